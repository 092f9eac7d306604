// "Edit Trail": makes a trail or edits one (name, colour, line pattern,
// maximum points, active, visible) with a live preview of the line; deletes
// it, or turns it into a route to follow ("Navigate"). Everything is written
// when the page closes.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

inline constexpr tPageId kEditTrailPageId{1, 2022};
// The ZOOM IN press on this page that switches the GPS simulator on to
// replay the trail (the earlier ones only count).
inline constexpr int32_t kTrailReplayPresses = 10;

// The pattern entry's text: "*" where bit i (bit 0 first) is set, else a
// blank; sixteen characters.
[[nodiscard]] tString TrailPatternText(uint16_t pattern);
// Bit i is set when character i (at most 16) is not a blank.
[[nodiscard]] uint16_t TrailPatternFromText(const tString& text);

class tEditTrailPage : public tWindow {
public:
    enum : int16_t {
        kName = 0,
        kColour = 1,
        kPattern = 2,
        kMaxPoints = 3,
        kDelete = 4,
        kNavigate = 5,
        kActive = 6,
        kVisible = 7,
        kUnusedSlot = 8,
        kPreviewFrame = 9,
        kTitle = 10,
        kControlCount = 11,
    };

    // slot 0xFFFF makes a new trail.
    tEditTrailPage(const tSharedRef<tWindow>& opener, uint16_t slot);

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Paint() override;
    void Fill() override;
    void OnBroadcast(int32_t event) override;

    [[nodiscard]] uint16_t Slot() const { return mSlot; }
    [[nodiscard]] uint16_t Pattern() const { return mPattern; }
    [[nodiscard]] uint8_t Colour() const { return mColour; }
    [[nodiscard]] bool DeleteConfirmed() const { return mFlag; }
    // Pattern and colour from the controls.
    void ReadDisplay();
    // Draws the preview line inside the frame (done by Paint).
    void DrawPreview();

private:
    void Save();
    void MakeRouteFromTrail();

    tPageControls<kControlCount> mControls;
    int32_t mEvents[1] = {};
    uint16_t mSlot;
    bool mFlag = false;
    uint16_t mPattern = 0xFFFF;
    uint8_t mColour = 13;
    int32_t mZoomPresses = 0;
};
