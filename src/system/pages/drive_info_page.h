// "Drive Information" (1:10), a child of Browse Files: a drive's total size
// and free space (or "Not Formatted" / "Not Ready"), its volume label (ENTER
// sets it) and Format after a warning.
//
// "Storage Used" (1:19): how full the user-data store is, as one bar from
// "Empty" to "Full", read when the page opens.
//
// The unrecognised card pop-up (1:22): the event generator opens it when a
// card is inserted that holds no volume the unit reads, and removes it when
// a card is removed; EXIT closes it.
//
// Other names of the same operations:
//   OnDataChanged         Update
//   OnControlActivated    OnControlChanged
//   OnValueChosen         OnControlClicked
//   tCardFormatPopup      tUnrecognizedCardPopup
#pragma once

#include <cstdint>

#include "system/pages/file_page.h"

// The format result's message; empty for 0 (the drive shows its new state).
[[nodiscard]] tString FormatResultText(int32_t result, int32_t language);

class tDriveInfoPage : public tFilePage {
public:
    enum eControl : int16_t {
        kLabel = 0, kFormat = 1, kFreeCaption = 2, kFree = 3, kTotalCaption = 4, kTotal = 5, kState = 6, kTitle = 7
    };

    tDriveInfoPage(const tSharedRef<tWindow>& opener, int16_t drive);

    void SetUp() override;
    void Update() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;

    int16_t drive = -1;
    int16_t pendingQuestion = 0;
};

class tStorageUsedPage : public tFilePage {
public:
    enum eControl : int16_t { kBar = 0, kTitle = 1, kEmpty = 2, kFull = 3 };

    explicit tStorageUsedPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
};

// The bar value of a store usage fraction: rounded percent, 0 to 100.
[[nodiscard]] int32_t StorageUsedPercent(float fraction);

// The pop-up's frame (inclusive edges), text anchor and icon centre around a
// wrapped text of textWidth x textHeight pixels; an icon (iconSize above 0)
// makes the frame at least its height and moves the text right.
struct tCardPopupLayout {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    int32_t iconX = 0;
    int32_t iconY = 0;
};
[[nodiscard]] tCardPopupLayout CardPopupLayout(int32_t textWidth, int32_t textHeight, int32_t iconSize);

class tUnrecognizedCardPopup : public tWindow {
public:
    explicit tUnrecognizedCardPopup(const tPageArgs& args);

    void Fill() override;
    void Paint() override;

    int16_t iconSize = 0;
    int16_t iconX = 0;
    int16_t iconY = 0;
    int16_t anchorX = 0;
    int16_t anchorY = 0;
    tString message;
};
