// The running unit keeps the NMEA 2000 frame-log switch in its user-data
// store (record group 118, entry 0, one bool): switching the log on opens
// the log file in the data folder and stores 1, switching it off closes the
// file and stores 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "app/startup.h"
#include "foundation/streams.h"
#include "host/can_port.h"
#include "host/emulator_control.h"
#include "support/servers_off.h"
#include "host/program_paths.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "support/end_after_tests.h"
#include "support/monitor_read.h"
#include "support/program_run.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

// The stored record's bytes ("" when there is none).
std::string StoredSwitch()
{
    std::string bytes;
    EXPECT_TRUE(InTask([&] {
        tMemoryStream in;
        if (tDataStorageClient().ReadRecord(kN2kFrameLogGroup, 0, in) != kStoreOk) return;
        for (uint8_t b = 0; in.ReadU8(b).LastReadOk();) bytes.push_back(static_cast<char>(b));
    }));
    return bytes;
}

}  // namespace

TEST(FrameLogSetting, SwitchIsKeptInTheUserDataStore)
{
    const std::string folder = MakeScratchFolder("framelog");
    ASSERT_FALSE(folder.empty());
    std::string error;
    ASSERT_TRUE(HostSetProgramPath("unitsim", folder.c_str(), error)) << error;
    ServersOff();
    EmulatorBeginRun();
    EndProcessAfterTests();
    ASSERT_TRUE(StartOperatingSystem());
    // The monitor has read the switch once it has started (its list is
    // ready then); reading it stored the default, off.
    ASSERT_TRUE(WaitUntil([] { return MonitorRead([](tN2kBusMonitor& m) { return m.DeviceList().Ready(); }); },
                          20000));
    EXPECT_EQ(StoredSwitch(), std::string(1, '\0'));
    EXPECT_LT(N2kFrameLogFile(), 0);

    ASSERT_TRUE(InTask([] { SetN2kFrameLogSetting(true); }));
    EXPECT_EQ(StoredSwitch(), std::string(1, '\1'));
    EXPECT_GE(N2kFrameLogFile(), 0);
    struct stat st{};
    EXPECT_EQ(stat((folder + "/DebugNMEA2k.txt").c_str(), &st), 0);

    ASSERT_TRUE(InTask([] { SetN2kFrameLogSetting(false); }));
    EXPECT_EQ(StoredSwitch(), std::string(1, '\0'));
    EXPECT_LT(N2kFrameLogFile(), 0);

    PostShutdownRequest();
    EXPECT_TRUE(EmulatorWaitForExit(10000));
    if (!HasFailure()) RemoveScratchFolder(folder);
}
