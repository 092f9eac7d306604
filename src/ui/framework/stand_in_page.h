// The page that stands in for every page of a subsystem that is not part of
// this build yet: a plain window titled with the page's name, made under the
// page's own identifier, so that the GroupManager can stack, paint and close
// it like the real page. The real page classes replace it row by row in the
// page table (page_table.cpp).
#pragma once

#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tStandInPage : public tWindow {
public:
    // Display pages (group 0) take the position and size they are given;
    // the others centre a box of their own size on the view.
    tStandInPage(const tPageArgs& args, const char* pageName);

    // A display page fills its rectangle without the dialog transparency, as
    // the real pages' own pictures do, so nothing closed above it shows
    // through.
    void Paint() override;

    // The subject the factory handed over (data id 103 when none).
    tDataItemRef subject;
};

// Makes the stand-in for args.pageId, titled with its row's page name.
tSharedRef<tWindow> MakeStandInPage(const tPageArgs& args);

// True when the factory makes id as a stand-in: a page that services raise
// by themselves (not the user through a menu) is left unopened until its
// real class arrives, since the stand-in would only be an empty box.
[[nodiscard]] bool IsStandInPage(tPageId id);

// The stand-in's own size for pop-ups and set-up pages.
inline constexpr tPageSize kStandInPopupSize{360, 160};
