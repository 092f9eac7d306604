// "Internal System Information" (1:7): the heap's use and peak, the
// mailbox and resource counters, the last 100 lines of the debug log
// (newest first), a graph of the heap use over the last minutes (the Tests
// service's history ring, one column a second, newest at the right) and
// two debug switches: the task-time overlay and the NMEA 2000 frame log.
// The page opens from the access code typed over the "Software Information"
// notice.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr int16_t kSystemInfoControlCount = 15;

enum eSystemInfoControl : int16_t {
    kInfoCpuClock = 0,
    kInfoThreadTimes = 1,
    kInfoFrameLog = 2,
    kInfoResourcesUsed = 4,
    kInfoResourcesPeak = 5,
    kInfoMailboxesUsed = 7,
    kInfoMailboxesPeak = 8,
    kInfoHistory = 10,
    kInfoHeapUsed = 11,
    kInfoHeapPeak = 12,
    kInfoDebugData = 14,
};

class tSystemInfoPage : public tWindow {
public:
    explicit tSystemInfoPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnControlClicked(int16_t index) override;
    void OnControlChanged(int16_t index) override;

private:
    // Applies the switch of a check box to what it stands for.
    void ApplySwitch(int16_t index);
    void DrawHistory();

    tPageControls<kSystemInfoControlCount> mControls;
};

// The bar height of one history sample in a graph h pixels high with the
// given full scale: ((sample / 16) * h) / (fullScale / 16), the last
// division unsigned.
[[nodiscard]] int32_t HistoryBarHeight(int32_t sample, int32_t h, int32_t fullScale);
