// The chart engine's frame: result codes, the working storage the maps'
// workspace hands over, and the lock over the engine's static state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/engine/wk_engine.h"
#include "kernel/task.h"
#include "maps/database/map_drawing_task.h"
#include "../support/task_harness.h"

namespace {

TEST(ChartEngineFrame, ResultCodesBySeverityAndFamily)
{
    struct tCase {
        wkResult code;
        bool error;
        bool success;
        uint32_t family;
    };
    const tCase cases[] = {
        {kWkSuccess, false, true, 0},
        {kWkLatitudeRange, true, false, kWkFamilyGeodesy},
        {kWkGeodesyNull, true, false, kWkFamilyGeodesy},
        {kWkSamePoints, false, false, kWkFamilyGeodesy},
        {kWkRotationNull, true, false, kWkFamilyRaster},
        {kWkListNull, true, false, kWkFamilyRotation},
        {kWkListMalformed, true, false, kWkFamilyRotation},
        {kWkMapLatitudeRangeV1, true, false, kWkFamilyChartV1},
        {kWkMapOutsideV1, false, false, kWkFamilyChartV1},
        {kWkMapLatitudeRange, true, false, kWkFamilyChart},
        {kWkMapSaturated, false, false, kWkFamilyChart},
        {kWkMapScaleZero, true, false, kWkFamilyChart},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(WkIsError(c.code), c.error);
        EXPECT_EQ(WkIsSuccess(c.code), c.success);
        EXPECT_EQ(WkIsUsable(c.code), !c.error);
        EXPECT_EQ(WkFamily(c.code), c.family);
    }
}

// The maps' workspace allocates the sine table and leaves it at 0; handing
// it over fills it, and the engine reads that table from then on.
TEST(ChartEngineFrame, WorkspaceSineTableIsFilledOnHandOver)
{
    ASSERT_NE(GetChartContext(0), nullptr);
    const tChartWorkBlocks blocks = ChartWorkspaceBlocks();
    ASSERT_NE(blocks.sines, nullptr);
    ASSERT_EQ(kChartSineCount, kWkSineCount);
    ASSERT_EQ(kChartWorkBlockA, kWkFillWorkAreaB);
    ASSERT_EQ(kChartWorkBlockB, kWkFillWorkAreaA);
    EXPECT_EQ(blocks.sines[15708], 0.0);

    InstallWorkingStorage({std::span<double>(blocks.sines, kChartSineCount),
                           std::span<uint8_t>(blocks.blockB, kChartWorkBlockB),
                           std::span<uint8_t>(blocks.blockA, kChartWorkBlockA)});
    EXPECT_TRUE(SineTableReady());
    EXPECT_DOUBLE_EQ(blocks.sines[15708], std::sin(1.5708));
    EXPECT_DOUBLE_EQ(blocks.sines[1234], std::sin(0.1234));
    EXPECT_EQ(WorkingStorage().fillAreaA.size(), static_cast<size_t>(kWkFillWorkAreaA));
    blocks.sines[2000] = 0.25;
    EXPECT_EQ(TableSin(0.2), 0.25);

    // Withdrawn before the maps free it: the engine no longer reads it.
    InstallWorkingStorage({});
    EXPECT_FALSE(SineTableReady());
    EXPECT_NEAR(TableSin(0.2), std::sin(0.2), 1e-4);
    ReleaseChartWorkspace();
}

// A task that holds the engine lock keeps another task out of the engine's
// static state until it lets go.
TEST(ChartEngineFrame, EngineLockKeepsTasksApart)
{
    std::vector<double> table(kWkSineCount, 0.0);
    std::vector<std::string> log;
    tTestTask* second = SpawnTask("Second", 60, [&] {
        InstallWorkingStorage({std::span<double>(table), {}, {}});
        log.push_back(SineTableReady() ? "second-installed" : "second-not-ready");
    }, false);
    tTestTask* first = SpawnTask("First", 30, [&] {
        const tMutexGuard guard(EngineStateMutex());
        TaskMakeReady(second);  // runs at once and waits for the lock
        log.push_back(table[100] == 0.0 ? "first-still-alone" : "first-disturbed");
    });
    ASSERT_TRUE(WaitForExit({second, first}));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "first-still-alone");
    EXPECT_EQ(log[1], "second-installed");
    InstallWorkingStorage({});
}

}  // namespace
