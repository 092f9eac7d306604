// "Time Settings" (menu page 1/2013): the unit's local time and date, the
// time and date display formats, and which daylight-saving rule is in force.
// On first use, with no time settings stored, the page chooses the rule from
// the boat's position. "Configure DST" opens the daylight-saving page through
// an opener the unit installs at start-up (the refused-key tone while none
// is installed).
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/time_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr tPageId kTimeDatePageId{1, 2013};

class tTimeDatePage : public tWindow {
public:
    enum : int16_t {
        kLocalTime = 0,
        kMonth = 1,
        kDay = 2,
        kYear = 3,
        kTwelveHour = 4,
        kTwentyFourHour = 5,
        kMonthFirst = 6,
        kDayFirst = 7,
        kYearFirst = 8,
        kTitle = 9,
        kDateFrame = 10,
        kTimeFormatFrame = 11,
        kDateFormatFrame = 12,
        kConfigureDst = 13,
        kDstState = 14,
        kDstRegion = 15,
        kControlCount = 16,
    };
    // What the answer of the open error window is for.
    enum class ePending : uint8_t { kNone, kBadDate, kBadTime };

    explicit tTimeDatePage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Update() override;
    void OnBroadcast(int32_t event) override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnChildResult(int16_t result) override;
    void Close() override;

    // The daylight-saving region chosen on first use at a position in whole
    // degrees (north and east positive); kDstRegionNone where no row of the
    // table covers it.
    [[nodiscard]] static int32_t AutomaticDstRegion(int32_t latitude, int32_t longitude);

    tDateTime shown;
    tDateTimeFormat format{};
    bool changed = false;
    ePending pending = ePending::kNone;

private:
    // The time of day of shown in Local Time, in the time format.
    void ShowTime();
    // The unit's local date and time into shown, the date lists and Local
    // Time.
    void ShowKeptTime();
    // Checks the typed time; false (error window open) when it is bad.
    bool TakeTypedTime();
    // The key goes on to the window's default unless a typed time is bad.
    bool TypedTimeBlocks(uint8_t pressed);
    void ShowDstState(const tTimeSettings& settings);

    tPageControls<kControlCount> mControls;
    int32_t mEvents[1] = {12};
};

// The page table's name of the same page.
using tTimeSettingsPage = tTimeDatePage;

// Opens the daylight-saving page over the time page.
using tConfigureDstOpener = void (*)(const tSharedRef<tWindow>& opener);
void SetConfigureDstOpener(tConfigureDstOpener open);
