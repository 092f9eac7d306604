// Page 1:34, "Data Information": what one live data item is and how its
// overlay box looks. Opened from the overlay data page for a box (size,
// display kind, caption, label; remove, move, gauge setup, every change
// handed back at once through the bundle), or for a bare data item by the
// device pages (description, caption and "Show Caption" only, on a shorter
// page).
//
// The caption is the text of the live value in its source's store, so a
// new caption names the value wherever it is shown; a caption confirmed with
// ENTER or EXIT is stored with the bus device list (record group 107).
#pragma once

#include <cstdint>

#include "dataitems/pages/overlay_edit.h"
#include "foundation/data_item.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

inline constexpr tPageId kOverlaySetupPageId{1, 34};
// The page number of the overlay data page, the opener whose boxes the page edits.
inline constexpr int32_t kOverlayDataPageNumber = 23;

class tOverlaySetupPage : public tWindow {
public:
    // For a box of the overlay data page.
    tOverlaySetupPage(const tSharedRef<tWindow>& opener, const tOverlayEditCallbacks& callbacks);
    // For a bare data item.
    tOverlaySetupPage(const tSharedRef<tWindow>& opener, const tDataItemRef& ref);
    ~tOverlaySetupPage() override;

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;

    // The gauge setup page's change entry: the box goes to the bundle's
    // replace entry and becomes this page's box.
    static void ChangeEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box);

    [[nodiscard]] const tOverlayItem& Box() const { return mCallbacks.box; }
    [[nodiscard]] bool FromOverlayPage() const { return mOpenerPage == kOverlayDataPageNumber; }

    static constexpr int16_t kControlCount = 12;
    enum eControl : int16_t {
        kRemove = 0,
        kMove = 1,
        kSize = 2,
        kChangeSize = 3,
        kStyle = 4,
        kGaugeSetup = 5,
        kCaption = 6,
        kShowCaption = 7,
        kDescriptionFrame = 8,
        kTitle = 9,
        kLabel = 10,
        kSetupFrame = 11,
    };

private:
    // ENTER or EXIT released: a caption just edited is kept with the device
    // list.
    void ConfirmKey(uint8_t pressed, bool enter);

    tPageControls<kControlCount> mControls;
    tString mDescription;
    int32_t mOpenerPage = 0;
    tDataItemValue mValue;
    tDataItemRef mRef;
    int32_t mCategory = 0;
    tOverlayEditCallbacks mCallbacks;
    int16_t mInner[4] = {};
};
