// The Sonar task: the tick on a manual clock posts one request at a time,
// the simulator and log playback drive pings end to end through the task's
// own mailbox, subscribers get their notifications, the GPS fix mail is
// checked before it is taken, sources fall back to the simulator, and the
// frequency modes and sensitivity clamps.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "position/gps/gps_mails.h"
#include "sonar/sonar.h"
#include "sonar/sonar_task.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

const std::string kDir = std::string(UNITSIM_SOURCE_DIR) + "/tests/sonar/fixtures/";

std::vector<uint8_t> Bytes(const std::string& name)
{
    std::ifstream in(kDir + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SonarTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InTask([] {
            for (int32_t g : {kSonarItem5Group, kSonarSensitivityGroup, kSonarSensitivity2Group, kSonarRangeGroup,
                              kSonarSourceGroup, kSonarFrequencyGroup, kSonarAutoFrequencyGroup, kSonarItem77Group,
                              kSonarTestGroup, kSonarStateGroup}) {
                (void)tDataStorageClient().DeleteRecordGroup(g);
            }
            tSonar::The().ResetForTest();
        }));
    }
    void TearDown() override
    {
        TickSetHandler(eTickSlot::kSonarPing, nullptr);
        SetUp();
    }

    // Runs every mail queued in the box through the Sonar task's dispatch,
    // including the ones the handlers post on the way; returns the ids seen.
    static std::vector<int16_t> Pump(tMailbox& box)
    {
        std::vector<int16_t> ids;
        for (int guard = 0; guard < 100; ++guard) {
            tSharedRef<tMail> mail;
            if (MailboxGet(box, mail) != eMailStatus::kOk) break;
            ids.push_back(mail->id);
            SonarDispatch(mail);
        }
        return ids;
    }
};

}  // namespace

TEST_F(SonarTaskTest, TickOnAManualClockPostsOneRequestAtATime)
{
    tMailbox* box = nullptr;
    ASSERT_TRUE(InTask([&] {
        box = new tMailbox;
        tSonar::The().SetOwnMailbox(box->Handle());
        tSonar::The().Refresh();
    }));
    TickSetHandler(eTickSlot::kSonarPing, tSonar::Tick);
    tManualClock clock(0);
    tTickTimer timer(clock);
    auto ticks = [&](int n) {
        for (int i = 0; i < 10 * n; ++i) timer.Step();
    };
    ticks(1);
    EXPECT_EQ(box->Count(), 1);
    ticks(5);  // the first is still in flight: nothing more
    EXPECT_EQ(box->Count(), 1);
    ASSERT_TRUE(InTask([&] {
        tSharedRef<tMail> mail;
        ASSERT_EQ(MailboxGet(*box, mail), eMailStatus::kOk);
        EXPECT_EQ(mail->id, kSonarPingTick);
        SonarDispatch(mail);  // live: posts request 4 and waits for it
    }));
    EXPECT_FALSE(tSonar::The().Ready());
    EXPECT_FALSE(tSonar::The().TickInFlight());
    ticks(5);  // not ready: the tick posts nothing while request 4 is queued
    EXPECT_EQ(box->Count(), 1);
    ASSERT_TRUE(InTask([&] {
        const std::vector<int16_t> ids = Pump(*box);
        EXPECT_EQ(ids, std::vector<int16_t>{kSonarProcessPing});
    }));
    EXPECT_TRUE(tSonar::The().Ready());
    ticks(1);
    EXPECT_EQ(box->Count(), 1);
    ASSERT_TRUE(InTask([&] {
        (void)Pump(*box);
        delete box;
    }));
}

TEST_F(SonarTaskTest, SimulatorPingsReachTheSubscribers)
{
    ASSERT_TRUE(InTask([] {
        tMailbox box;
        tMailbox subscriber;
        tSonar& sonar = tSonar::The();
        sonar.SetOwnMailbox(box.Handle());
        sonar.Refresh();
        sonar.SelectSource(1, -1, 0);
        ASSERT_TRUE(sonar.SourceActive());
        ASSERT_TRUE(sonar.Source().Simulator());
        EXPECT_TRUE(sonar.Subscribe(eSonarList::kColumn, 7, subscriber.Handle(), 200));
        EXPECT_TRUE(sonar.Subscribe(eSonarList::kColumn, 8, subscriber.Handle(), -1));
        EXPECT_FALSE(sonar.Subscribe(eSonarList::kColumn, 9, subscriber.Handle(), -1));  // the list holds 2
        EXPECT_TRUE(sonar.Subscribe(eSonarList::kDepth, 1, subscriber.Handle()));
        EXPECT_TRUE(sonar.Subscribe(eSonarList::kTemperatures, 2, subscriber.Handle()));
        for (int ping = 0; ping < 20; ++ping) {
            sonar.OnPingTick();
            const std::vector<int16_t> ids = Pump(box);
            // Source step, its depth and temperatures, then the column.
            ASSERT_EQ(ids, (std::vector<int16_t>{kSonarSourceStep, kSonarDepth, kSonarTemperatures,
                                                 kSonarProcessPing}))
                << ping;
            ASSERT_TRUE(sonar.Ready());
            const float want = sonar.Source().Sim().Depth();
            std::vector<tSharedRef<tMail>> mails = Drain(subscriber);
            int columns200 = 0;
            int columns1920 = 0;
            std::vector<uint8_t> reduced, full;
            for (auto& m : mails) {
                auto* n = dynamic_cast<tSonarNotifyMail*>(m.Get());
                ASSERT_NE(n, nullptr);
                if (n->id == kSonarNotifyColumn) {
                    (n->sampleCount == 200 ? columns200 : columns1920) += 1;
                    (n->sampleCount == 200 ? reduced : full)
                        .assign(n->samples.Get(), n->samples.Get() + n->sampleCount);
                    EXPECT_EQ(n->subscriberValue, n->sampleCount == 200 ? 7 : 8);
                    EXPECT_EQ(n->sampleCount == 200 || n->sampleCount == 1920, true);
                }
                if (n->id == kSonarNotifyDepth) {
                    EXPECT_FLOAT_EQ(n->value[0], want);
                    EXPECT_EQ(n->valid[0], 1);
                }
                if (n->id == kSonarNotifyTemperatures) {
                    EXPECT_EQ(n->valid[0], 1);
                    EXPECT_EQ(n->valid[1], 0);
                }
            }
            EXPECT_EQ(columns200, 1);
            EXPECT_EQ(columns1920, 1);
            // The reduced column holds the strongest sample of each span of
            // 9.6 samples, so that no echo is lost by thinning.
            ASSERT_EQ(reduced.size(), 200u);
            ASSERT_EQ(full.size(), 1920u);
            for (int32_t i = 0; i < 200; ++i) {
                const auto from = full.begin() + i * 1920 / 200;
                const auto to = full.begin() + (i + 1) * 1920 / 200;
                ASSERT_EQ(reduced[static_cast<size_t>(i)], *std::max_element(from, to)) << i;
            }
        }
        EXPECT_EQ(sonar.Processed(1), 20u);
        sonar.SetOwnMailbox(kMailboxNone);
    }));
}

TEST_F(SonarTaskTest, PlaybackDepthFollowsTheTruthMean)
{
    const std::vector<uint8_t> bytes = Bytes("scene_raw.slg");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(InTask([&] {
        tMailbox box;
        tSonar& sonar = tSonar::The();
        sonar.SetOwnMailbox(box.Handle());
        sonar.Refresh();
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
        std::memcpy(block.Get(), bytes.data(), bytes.size());
        ASSERT_TRUE(sonar.PlayLogForTest(block, static_cast<int32_t>(bytes.size())));
        // The scene's bottom of every record, in playing order (0 where the
        // record has none).
        std::vector<float> bottoms;
        std::ifstream json(kDir + "scene_raw.slg.json");
        for (std::string line; std::getline(json, line);) {
            const size_t at = line.find("\"bottom\": ");
            if (line.rfind("{\"altitude", 0) == 0 && at != std::string::npos) {
                bottoms.push_back(std::strtof(line.c_str() + at + 10, nullptr));
            }
        }
        std::vector<float> truth;
        int checked = 0;
        int found = 0;  // pings accepted in a row
        float lastDigital = -1.0f;
        for (int ping = 0; ping < 120; ++ping) {
            sonar.OnPingTick();
            (void)Pump(box);
            ASSERT_LT(static_cast<size_t>(ping), bottoms.size());
            const tSonarPingBlock block1 = sonar.PingBlock(sonar.ActiveChannel());
            const tBottomTracker& tracker = sonar.Echo(sonar.ActiveChannel()).Tracker();
            // A ping the tracker accepted moves the digital depth; a miss keeps it.
            const bool accepted = !tracker.Searching() && !tracker.Lost() && block1.digitalDepth != lastDigital;
            lastDigital = block1.digitalDepth;
            found = accepted && bottoms[ping] > 0.0f ? found + 1 : 0;
            if (accepted) truth.push_back(bottoms[ping]);
            // After 8 accepted pings in a row the history holds exactly their depths.
            if (truth.size() >= 8 && found >= 8) {
                float mean = 0;
                for (size_t i = truth.size() - 8; i < truth.size(); ++i) mean += truth[i];
                mean /= 8;
                const float rawPerSample = block1.digitalLL * 0.0005f;
                EXPECT_NEAR(block1.digitalDepth, mean, rawPerSample + 1e-4f) << ping;
                ++checked;
            }
        }
        EXPECT_GT(checked, 50);
        sonar.SetOwnMailbox(kMailboxNone);
    }));
}

TEST_F(SonarTaskTest, GpsFixMailIsCheckedBeforeItIsTaken)
{
    ASSERT_TRUE(InTask([] {
        tSonar& sonar = tSonar::The();
        tGpsFixRecord fix;
        fix.valid = 1;
        fix.speed = 4.5;
        // Another class under the fix's service and id, and the fix's class
        // under another id, are both refused.
        tSonarSignalMail foreign(kGpsFixMailId);
        foreign.service = kServiceGps;
        sonar.OnGpsMail(foreign);
        tGpsFixMail wrongId(0, fix);
        wrongId.id = 3;
        sonar.OnGpsMail(wrongId);
        tGpsFixRecord out;
        EXPECT_FALSE(sonar.LatestFix(out));
        sonar.OnGpsMail(tGpsFixMail(2, fix));
        ASSERT_TRUE(sonar.LatestFix(out));
        EXPECT_EQ(out.speed, 4.5);
    }));
}

TEST_F(SonarTaskTest, SourcesFallBackToTheSimulator)
{
    ASSERT_TRUE(InTask([] {
        tSonar& sonar = tSonar::The();
        // Off: neither built-in chart exists here, so the simulator plays.
        sonar.SelectSource(0, -1, 1);
        EXPECT_TRUE(sonar.SourceActive());
        EXPECT_TRUE(sonar.BuiltInChart());
        EXPECT_TRUE(sonar.Source().Simulator());
        // Off again while the built-in chart plays: nothing changes.
        sonar.SelectSource(0, -1, 0);
        EXPECT_TRUE(sonar.BuiltInChart());
        // A log that cannot be opened stores the source as off and falls back.
        sonar.SelectSource(1, 4242, 1);
        EXPECT_TRUE(sonar.SourceActive());
        EXPECT_TRUE(sonar.BuiltInChart());
        EXPECT_TRUE(sonar.Source().Simulator());
        tSonarSourceRecord stored;
        tSonarClient().LoadSonarSource(stored);
        EXPECT_EQ(stored.sourceOn, 0);
        EXPECT_EQ(stored.fileId, 4242);
    }));
}

TEST_F(SonarTaskTest, FrequencyModesChooseTheChannel)
{
    struct {
        int32_t mode;
        uint8_t allow;
        int32_t channel;
        uint8_t alternating;
        uint8_t primary50kHz;
    } const cases[] = {{1, 0, 0, 0, 1}, {0, 0, 1, 0, 0}, {2, 1, 1, 1, 0}, {3, 0, 1, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(InTask([&] {
            tSonar& sonar = tSonar::The();
            sonar.ResetForTest();
            sonar.Refresh();
            sonar.SetDualAlternate(c.allow);
            tSonarClient().StoreSonarItem70(tSonarFrequency{c.mode, 0});
            EXPECT_EQ(sonar.ActiveChannel(), c.channel) << c.mode;
            EXPECT_EQ(sonar.GetAlternating(), c.alternating) << c.mode;
            int32_t mode = 0;
            uint8_t flag = 0;
            sonar.GetFrequencyMode(mode, flag);
            // Automatic takes record 72's values.
            tSonarFrequency automatic;
            tSonarClient().LoadSonarItem72(automatic);
            EXPECT_EQ(mode, c.mode == 3 ? automatic.mode : c.mode);
            if (mode != 2) {
                const int32_t preset = 0;
                tSonarItem5 item5;
                tSonarClient().LoadSonarItem5(&preset, item5);
                EXPECT_EQ(item5.primary50kHz, c.primary50kHz) << c.mode;
            }
        }));
    }
}

// Frequency mode 2 with alternation allowed (the frequency split) pings both
// channels by turns, with a source as without: each channel's pane gets every
// other column of the simulator or the played log. Without alternation the
// primary channel (200 kHz) takes every column.
TEST_F(SonarTaskTest, AlternatingChannelsEachTakeEveryOtherColumn)
{
    const std::vector<uint8_t> log = Bytes("scene_raw.slg");
    ASSERT_FALSE(log.empty());
    struct {
        const char* what;
        bool playLog;
        uint8_t allow;
        uint32_t channel0, channel1;
    } const cases[] = {
        {"simulator, split", false, 1, 20, 20},
        {"log, split", true, 1, 20, 20},
        {"simulator, one pane", false, 0, 0, 40},
        {"log, one pane", true, 0, 0, 40},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(InTask([&] {
            tMailbox box;
            tSonar& sonar = tSonar::The();
            sonar.ResetForTest();
            sonar.SetOwnMailbox(box.Handle());
            sonar.Refresh();
            if (c.playLog) {
                tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(log.size()));
                std::memcpy(block.Get(), log.data(), log.size());
                ASSERT_TRUE(sonar.PlayLogForTest(block, static_cast<int32_t>(log.size())));
            } else {
                sonar.SelectSource(1, -1, 0);
            }
            ASSERT_TRUE(sonar.SourceActive());
            int32_t mode = 0;
            uint8_t flag = 0;
            sonar.GetFrequencyMode(mode, flag);
            ASSERT_EQ(mode, 2) << "the automatic frequency mode of a new unit";
            sonar.SetDualAlternate(c.allow);
            for (int ping = 0; ping < 40; ++ping) {
                sonar.OnPingTick();
                (void)Pump(box);
                ASSERT_TRUE(sonar.Ready()) << ping;
            }
            EXPECT_EQ(sonar.Processed(0), c.channel0) << c.what;
            EXPECT_EQ(sonar.Processed(1), c.channel1) << c.what;
            sonar.SetOwnMailbox(kMailboxNone);
        }));
    }
}

TEST_F(SonarTaskTest, SensitivityAdjustmentClamps)
{
    struct {
        const char* what;
        int32_t kind;
        uint8_t channel0;
        int32_t change;
        int16_t value;
        int16_t offsetChange;
        uint8_t clamped;
    } const cases[] = {
        {"+50 from 70 clamps at 100", 0, 1, 50, 100, 30, 1},
        {"-80 from 70 clamps at 0", 1, 1, -80, 0, -70, 1},
        {"+10 from 95 on channel 1", 2, 0, 10, 100, 5, 1},
        {"-5 within range", 0, 0, -5, 90, -5, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(InTask([&] {
            tSonar& sonar = tSonar::The();
            sonar.ResetForTest();
            // Auto sensitivity off on both channels.
            const int32_t preset = 0;
            tSonarProcessing off;
            off.autoSensitivity = 0;
            tSonarClient().StoreSonarItem71(&preset, off);
            tSonarClient().StoreSonarItem6(&preset, off);
            sonar.Refresh();
            const tSonarItem77 before = sonar.Sensitivities();
            const int ch = c.channel0 ? 0 : 1;
            const int32_t start = before.sensitivity[ch][c.kind];
            uint8_t clamped = 9;
            sonar.AdjustSensitivity(c.kind, c.channel0, c.change, clamped);
            const tSonarItem77 after = sonar.Sensitivities();
            const int32_t expected = c.value;
            EXPECT_EQ(after.sensitivity[ch][c.kind], expected == 90 ? start - 5 : expected) << c.what;
            EXPECT_EQ(after.offset[ch][c.kind] - before.offset[ch][c.kind],
                      c.offsetChange == -5 ? -5 : c.offsetChange)
                << c.what;
            EXPECT_EQ(clamped, c.clamped) << c.what;
            tSonarItem77 stored;
            tSonarClient().LoadSonarItem77(&preset, stored);
            EXPECT_TRUE(stored == after) << c.what;
        }));
    }
}

// The tick from the test thread (as the tick thread would), the Sonar task
// serving its mailbox and a page task using the facade, all at once: the
// tick only posts, so nothing it touches races the task; pings keep flowing
// and at most one request is ever in flight.
TEST_F(SonarTaskTest, SoakTickTaskAndFacadeTogether)
{
    std::atomic<bool> stop{false};
    std::atomic<tMailboxHandle*> own{nullptr};
    tMailboxHandle handle;
    tTestTask* sonarTask = SpawnTask("SonarSoak", 60, [&] {
        tMailbox box;
        handle = box.Handle();
        tSonar::The().SetOwnMailbox(box.Handle());
        tSonar::The().Refresh();
        tSonar::The().SelectSource(1, -1, 0);
        own = &handle;
        while (!stop.load()) {
            if (MailboxWait(box, -1) != eMailStatus::kOk) continue;
            tSharedRef<tMail> mail;
            if (MailboxGet(box, mail) != eMailStatus::kOk) continue;
            SonarDispatch(mail);
        }
        tSonar::The().SetOwnMailbox(kMailboxNone);
        (void)Drain(box);
    });
    ASSERT_TRUE(WaitUntil([&] { return own.load() != nullptr; }));
    tTestTask* page = SpawnTask("SonarSoakPage", 50, [&] {
        for (int i = 0; i < 300 && !stop.load(); ++i) {
            uint8_t clamped = 0;
            tSonar::The().AdjustSensitivity(i % 3, static_cast<uint8_t>(i & 1), (i % 7) - 3, clamped);
            float depth = 0;
            uint8_t valid = 0;
            tSonar::The().GetDepth(depth, valid);
            tSonar::The().SetPlaybackDirection(1);
        }
    });
    const uint32_t before = tSonar::The().Processed(1);
    for (int tick = 0; tick < 400; ++tick) {
        RunInInterrupt([] { tSonar::The().TickOnce(); });
        // Let the tasks run between ticks: until the ping is done.
        (void)WaitUntil([] { return !tSonar::The().TickInFlight() && tSonar::The().Ready(); }, 1000);
    }
    EXPECT_TRUE(WaitForExit({page}));
    EXPECT_GT(tSonar::The().Processed(1), before + 50);
    stop = true;
    RunInInterrupt([&] { (void)MailboxSend(handle, tSharedRef<tSonarSignalMail>::New(66), -1); });
    EXPECT_TRUE(WaitForExit({sonarTask}));
}

TEST_F(SonarTaskTest, TestPingSetsTheChannelsBlockSensitivityAndGain)
{
    struct {
        const char* what;
        tSonarTestPing ping;
        int16_t receiveGain;
        int16_t secondGain;
        uint8_t chartLine;
    } const cases[] = {
        {"50 kHz tuning", {1, 1, 200, 100, 66, 200, 0, 20, 100}, 66, 12, 3},
        {"200 kHz at 40 percent", {1, 0, 200, 100, 66, 50, 0, 20, 40}, 66, 12, 121},
        {"a gain above 99 is cut", {1, 0, 0, 100, 150, 50, 3, 72, 0}, 99, 12, 200},
        {"a lower gain lowers the second value", {0, 1, 25, 33, 5, 15, 2, 12, 80}, 5, 5, 42},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(InTask([&] {
            tSonar& sonar = tSonar::The();
            sonar.ResetForTest();
            sonar.SetTestPing(c.ping);
            const int32_t channel = c.ping.channel0 != 0 ? 0 : 1;
            EXPECT_EQ(sonar.ActiveChannel(), channel) << c.what;
            const tSonarPingBlock block = sonar.PingBlock(channel);
            EXPECT_EQ(block.bLen, c.ping.bLen) << c.what;
            EXPECT_EQ(block.period, c.ping.period) << c.what;
            EXPECT_EQ(block.rcvInt, c.ping.rcvInt) << c.what;
            EXPECT_EQ(block.cCor, c.ping.cCor) << c.what;
            EXPECT_EQ(block.noiseWindowLength, c.ping.noiseWindowLength) << c.what;
            EXPECT_EQ(block.chartSensitivity, c.ping.sensitivity) << c.what;
            EXPECT_EQ(block.chartLine, c.chartLine) << c.what;
            EXPECT_EQ(sonar.Sensitivities().sensitivity[channel][0], c.ping.sensitivity) << c.what;
            EXPECT_EQ(sonar.ReceiveGain(), c.receiveGain) << c.what;
            // The values read back: the second gain value in place of the gain.
            tSonarTestPing expected = c.ping;
            expected.gain = c.secondGain;
            expected.sensitivity = 100;
            tSonarTestPing values = sonar.GetPingValues();
            values.sensitivity = 100;
            EXPECT_TRUE(values == expected) << c.what;
        }));
    }
    // The override is the sonar's test flag.
    ASSERT_TRUE(InTask([] {
        tSonar::The().SetTestFlag(1);
        EXPECT_EQ(tSonar::The().TestFlag(), 1);
        tSonar::The().ResetForTest();
        EXPECT_EQ(tSonar::The().TestFlag(), 0);
    }));
}
