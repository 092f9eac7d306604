// The storage pages of the factory test chain.
//
// "HD Card Test" (1:41, models with the skin flag): drive 0 must be the
// unit's hard drive (kind 7); a write-and-read-back test and the drive
// information file test fill the "Status" list. The test runs once by
// itself on the first blink event after the page was painted; the arrows
// and MENU run it again.
// "MMC Card Test" (1:18, the chain's last page): every card slot must hold a
// card, and a unit without a card slot fails ("No card slot"); the page shows the software version below. ZOOM OUT (on the press)
// is the factory's final step: the user data is erased, demo mode stored
// and the unit switched off.
//
// Both toggle the palette mode on every run that passes, and hand back to
// the chain (RunFactoryTestSequence) when left with EXIT.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

// Drive kinds the pages look at.
inline constexpr int32_t kDriveKindHardDrive = 7;
inline constexpr int32_t kDriveKindDiskImage = 2;
inline constexpr int32_t kDriveKindCard = 3;

enum eHdTestControl : int16_t { kHdTitle = 0, kHdDriveField = 1, kHdStatusList = 2 };
enum eMmcTestControl : int16_t { kMmcTitle = 0, kMmcCardB = 1, kMmcCardA = 2 };

class tHdCardTestPage : public tWindow {
public:
    explicit tHdCardTestPage(const tSharedRef<tWindow>& opener);
    ~tHdCardTestPage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void Update() override;
    void OnBroadcast(int32_t event) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t /*pressed*/) override {}
    void OnPagesKey(uint8_t /*pressed*/) override {}
    void OnManOverboard(uint8_t /*pressed*/) override {}
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

    void RunTest();
    [[nodiscard]] tString DriveText();
    // The rows of "Status", in order.
    [[nodiscard]] int32_t StatusRowCount();
    [[nodiscard]] tString StatusRow(int32_t row);

    tGrowList<tString> report;
    bool filled = false;
    bool tested = false;
    // From the fill until the test has run (at the next once-a-second tick
    // after the first paint) the unit counts as busy, so that a key
    // script's wait does not take "Testing..." for the result.
    bool awaitingTest = false;
    int32_t paintCount = 0;

private:
    void KeyTest(uint8_t pressed);
    void AddRow(const tString& text);

    tPageControls<3> mControls;
};

class tMmcCardTestPage : public tWindow {
public:
    explicit tMmcCardTestPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void Update() override;
    void Paint() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t /*pressed*/) override {}
    void OnEnterKey(uint8_t /*pressed*/) override {}
    void OnPagesKey(uint8_t /*pressed*/) override {}
    void OnManOverboard(uint8_t /*pressed*/) override {}
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

    // 1 when there is a card slot and every one holds a card.
    bool RunTest();
    [[nodiscard]] tString FieldText(int16_t index);

    // The final step's last action (TestsPowerOff unless replaced: tests).
    using tPowerOff = void (*)();
    static tPowerOff powerOff;

private:
    void KeyTest(uint8_t pressed);

    tPageControls<3> mControls;
};

// The factory's final step: the drive value kept, demo mode off, the sonar's
// automatic range off, the whole user-data store erased, demo mode stored and
// committed, the unit switched off through powerOff.
void FactoryFinalStep(void (*powerOff)());
