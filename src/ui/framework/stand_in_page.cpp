/*
 * Makes a plain titled window for any page identifier whose table row names this maker. The group
 * decides both its size and how it paints.
 */
#include "ui/framework/stand_in_page.h"

#include "ui/framework/page_table.h"

namespace {

tPageSize SizeFor(const tPageArgs& args)
{
    return args.pageId.group == kPageGroupDisplay ? args.size : kStandInPopupSize;
}

}  // namespace

tStandInPage::tStandInPage(const tPageArgs& args, const char* pageName)
    : tWindow(args.pageId, args.position, SizeFor(args), args.pageId.group == kPageGroupDisplay ? 0 : 1,
              args.owner, args.windowMutex, args.view, args.pageManager, args.language),
      subject(args.subject)
{
    title = tString(pageName);
}

void tStandInPage::Paint()
{
    // Pop-ups and set-up pages keep the base class's painting; only display pages go on to the
    // border and controls drawn below.
    if (pageId.group != kPageGroupDisplay) {
        tWindow::Paint();
        return;
    }
    if (paintSuppressed != 0) return;
    DrawBorder(1, 0, -1);
    DrawControls();
}

tSharedRef<tWindow> MakeStandInPage(const tPageArgs& args)
{
    const tPageClassRow* row = FindPageClass(args.pageId);
    return tSharedRef<tWindow>(tSharedRef<tStandInPage>::New(args, row != nullptr ? row->pageName : ""));
}

bool IsStandInPage(tPageId id)
{
    const tPageClassRow* row = FindPageClass(id);
    // Compares the row's maker itself, so giving a row another maker changes the answer with no
    // second list to update.
    return row != nullptr && row->make == MakeStandInPage;
}
