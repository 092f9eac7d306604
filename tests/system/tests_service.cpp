// The Tests service's state: the supply monitor and battery check, the
// history ring and its timer chain, the version and the sentence checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "dataitems/data_item_catalogue.h"
#include "faces/tests_client.h"
#include "faces/tests_state.h"
#include "foundation/heap.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "support/page_driver.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/scroll_list.h"
#include "ui/services/debug_overlay.h"
#include "foundation/streams.h"
#include "host/emulator_control.h"
#include "storage/drive_manager.h"
#include "storage/support/device_test_support.h"
#include "support/oracle.h"
#include "support/task_harness.h"
#include "system/pages/system_info_page.h"
#include "system/tests_task.h"
#include "kernel/init_server.h"
#include "ui/services/audio_client.h"
#include "ui/services/audio_task.h"
#include "ui/services/sounds.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

class TestsService : public ::testing::Test {
protected:
    void SetUp() override { tTestsService::The().Reset(); }
    void TearDown() override { tTestsService::The().Reset(); }
};

TEST_F(TestsService, SupplyReads1470UntilTheFirstTickAnd1170After)
{
    tTestsService& service = tTestsService::The();
    int32_t hundredths = 0;
    bool external = false;
    EXPECT_EQ(tTestsClient().TestsGetSupplyVoltage(hundredths, external), 0);
    EXPECT_EQ(hundredths, 1470);
    EXPECT_TRUE(external);
    // The first reading fills the whole average, so it is the value at once.
    service.FeedSupplyReading(kTestsTickSupplyReading, 0, 5);
    EXPECT_EQ(tTestsClient().TestsGetSupplyVoltage(hundredths, external), 0);
    EXPECT_EQ(hundredths, 1170);
    float volts = 0;
    tTestsClient().TestsGetSupplyVolts(volts, external);
    EXPECT_FLOAT_EQ(volts, 11.7f);
    // The average of ten: one reading of 1270 moves it by a tenth.
    service.FeedSupplyReading(1270, 0, 10);
    EXPECT_EQ(service.supplyVoltage.load(), 1180);
}

TEST_F(TestsService, BatteryLowFollowsTheSettledMinimumWithHysteresis)
{
    // Kind 1 readings before the settling time count as they are.
    struct tCase {
        int32_t reading;
        uint8_t low;
    };
    const tCase sequence[] = {{255, 0}, {221, 0}, {220, 1}, {230, 1}, {240, 1}, {241, 0}, {225, 0}, {0, 1}};
    tTestsService& service = tTestsService::The();
    service.batteryAbsent = 1;
    for (const tCase& c : sequence) {
        service.FeedSupplyReading(c.reading, 1, 1000);
        EXPECT_EQ(service.batteryLow.load(), c.low) << "reading " << c.reading;
        if (c.reading == 241) {
            EXPECT_EQ(service.batteryAbsent.load(), 0);
        }
    }
    // The external supply keeps the averaged voltage: battery readings never
    // replace it.
    EXPECT_EQ(service.supplyVoltage.load(), kTestsInitialSupply);
}

TEST_F(TestsService, AfterSettlingALowBucketMinimumKeepsTheBatteryLow)
{
    tTestsService& service = tTestsService::The();
    // 25 readings fill a bucket; one reading of 215 among them is its minimum.
    for (int32_t i = 0; i < 25; ++i) service.FeedSupplyReading(i == 3 ? 215 : 1200, 1, 1000);
    EXPECT_EQ(service.batteryLow.load(), 0);  // the last reading counts alone
    // Settled: the smallest of the reading and the bucket minima.
    service.FeedSupplyReading(1200, 1, kBatterySettleMs);
    EXPECT_EQ(service.batteryLow.load(), 1);
    // A reading of 100 or less is left out of the minima.
    service.FeedSupplyReading(50, 1, kBatterySettleMs);
    EXPECT_EQ(service.batteryLow.load(), 1);
}

TEST_F(TestsService, RingHolds639SamplesNewestLast)
{
    tTestsService& service = tTestsService::The();
    for (int32_t i = 0; i < kTestsRingSize; ++i) service.TakeSample();
    tMutexGuard guard(service.Mutex());
    EXPECT_EQ(service.RingNewest(), 0);
    EXPECT_EQ(service.RingOldest(), 1);
    EXPECT_EQ(service.Sample(0), MemBytesInUse());
}

TEST_F(TestsService, OnlyTheNewestTimerTagTakesASample)
{
    ASSERT_TRUE(InTask([] {
        tTestsService& service = tTestsService::The();
        service.OnEventGeneratorReady();
        const uint16_t tag = service.TimerTag();
        EXPECT_EQ(tag, 1);
        service.OnSampleTimer(static_cast<uint16_t>(tag + 5));
        EXPECT_EQ(service.RingNewest(), 0);
        EXPECT_EQ(service.TimerTag(), tag);
        service.OnSampleTimer(tag);
        EXPECT_EQ(service.RingNewest(), 1);
        EXPECT_EQ(service.TimerTag(), tag + 1);
        // The expired tag is stale now.
        service.OnSampleTimer(tag);
        EXPECT_EQ(service.RingNewest(), 1);
    }));
}

TEST_F(TestsService, VersionInformation)
{
    tString product, build;
    int32_t first = -1, second = -1;
    int16_t version[3] = {};
    EXPECT_EQ(tTestsClient().TestsGetVersionInfo(product, first, second, version, build), 0);
    EXPECT_EQ(first, 56);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 2);
    EXPECT_EQ(version[2], 0);
    EXPECT_EQ(build, tString("Nov 22 2005  10:02:08"));
    EXPECT_GT(product.Length(), 0);
}

TEST(NmeaChecksum, AppendsTheSumAfterTheLeadingMark)
{
    struct tCase {
        const char* text;
        const char* expected;
    };
    const tCase cases[] = {
        {"abc", "abc*60"},
        {"$abc", "$abc*60"},
        {"!abc", "!abc*60"},
        {"", "*00"},
        {"$PKEY,1", "$PKEY,1*1A"},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A", "$GPGLL,4916.45,N,12311.12,W,225444,A*31"},
    };
    for (const tCase& c : cases) {
        char buffer[64] = {};
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        ASSERT_TRUE(AppendNmeaChecksum(buffer, sizeof buffer)) << c.text;
        EXPECT_STREQ(buffer, c.expected);
    }
    char tight[6] = "$abc";
    EXPECT_FALSE(AppendNmeaChecksum(tight, sizeof tight));
    EXPECT_STREQ(tight, "$abc");
}

TEST(NmeaChecksum, SentencesPassTheDecoderCheck)
{
    if (std::system("/usr/bin/python3 -c 'import pynmea2' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-nmea2 needed";
    }
    const char* bodies[] = {"$PKEY,ENTER,1", "$GPGLL,4916.45,N,12311.12,W,225444,A",
                            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"};
    for (const char* body : bodies) {
        char buffer[96] = {};
        std::snprintf(buffer, sizeof buffer, "%s", body);
        ASSERT_TRUE(AppendNmeaChecksum(buffer, sizeof buffer));
        const std::string command = std::string("/usr/bin/python3 -c 'import pynmea2,sys; pynmea2.parse(sys.argv[1], "
                                                "check=True)' '") + buffer + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << buffer;
    }
}

}  // namespace

namespace {

TEST(SystemInfoHistory, BarHeightScalesTheSampleToTheGraph)
{
    struct tCase {
        int32_t sample, h, fullScale, bar;
    };
    const tCase cases[] = {
        {0, 254, 54525952, 0},        {54525952, 254, 54525952, 254}, {27262976, 254, 54525952, 127},
        {4027056, 254, 54525952, 18}, {15, 254, 200, 0},              {200, 254, 200, 254},
        {100, 100, 100, 100},          {50, 254, 10, 0},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(HistoryBarHeight(c.sample, c.h, c.fullScale), c.bar) << c.sample << " " << c.fullScale;
    }
}

}  // namespace

namespace {

TEST(TestsBurnIn, AnAbsentRecordReadsFalseAndIsStored)
{
    char path[512];
    std::snprintf(path, sizeof path, "%s/tests_burn_in_%d.dat", UNITSIM_BINARY_DIR, static_cast<int>(getpid()));
    std::remove(path);
    auto store = std::make_unique<tDataStore>();
    store->StartStore(path);
    tDataStore* previous = DataStoreInstall(store.get());
    ASSERT_TRUE(InTask([] {
        tMemoryStream probe;
        EXPECT_NE(tDataStorageClient().ReadRecord(kReceiverTestModeGroup, 0, probe), kStoreOk);
        EXPECT_FALSE(tTestsClient().TestsGetGpsBurnIn());
        tMemoryStream stored;
        ASSERT_EQ(tDataStorageClient().ReadRecord(kReceiverTestModeGroup, 0, stored), kStoreOk);
        bool on = true;
        stored.ReadBool(on);
        EXPECT_FALSE(on);
        tTestsClient().TestsSetGpsBurnIn(1);
        EXPECT_TRUE(tTestsClient().TestsGetGpsBurnIn());
        EXPECT_EQ(tTestsService::The().gpsBurnIn, 1);
        tTestsClient().TestsSetGpsBurnIn(0);
        EXPECT_FALSE(tTestsClient().TestsGetGpsBurnIn());
    }));
    (void)DataStoreInstall(previous);
    store.reset();
    std::remove(path);
}

// Switching off writes back what a card still holds back: a file written but
// not yet flushed is on the card, as mtools reads it, once the unit is off;
// and the program is asked to end.
TEST(TestsPowerOff, WritesTheCardsBackThenEndsTheProgram)
{
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) ORACLE_MISSING() << "dosfstools and mtools needed";
    constexpr int16_t kDrive = 3;
    tTempDir dir;
    std::vector<uint8_t> image = MakeFatImage(dir, 8192, {});
    ASSERT_FALSE(image.empty());
    // Whole 512-byte units: a file cut off while being written keeps whole units.
    const std::vector<uint8_t> bytes = Pattern(136 * 512, 11);
    const std::string path = dir.File("card.img");
    ASSERT_TRUE(InTask([&] {
        tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(image, kDeviceMemoryCard, kDrive);
        ASSERT_NE(card, nullptr);
        // A file still being written, its blocks handed to the card.
        int16_t file = -1;
        ASSERT_EQ(card->CreateFile(100, tString("TRACK.BIN"), 0, 0x20, 0, static_cast<int32_t>(bytes.size()), file),
                  0);
        const int32_t unit = card->transferUnit;
        std::vector<uint8_t> padded(bytes);
        padded.resize((bytes.size() + static_cast<size_t>(unit) - 1) / static_cast<size_t>(unit) *
                      static_cast<size_t>(unit));
        int64_t room = 0;
        for (size_t at = 0; at < padded.size(); at += static_cast<size_t>(unit)) {
            while (static_cast<int64_t>(at) + unit > room) {
                ASSERT_TRUE(card->AppendBlock(file));
                room += card->GetBlockSize();
            }
            card->WriteBlock(file, static_cast<int32_t>(at), padded.data() + at);
        }
        // Not yet written back: the card as it stands does not hold the file.
        WriteFileBytes(path, card->image);
        EXPECT_NE(MtoolsRead(dir, path, 0, "::/TRACK.BIN"), bytes);

        EmulatorBeginRun();
        TestsPowerOff();
        EXPECT_TRUE(EmulatorExitRequested());
        EmulatorBeginRun();
        WriteFileBytes(path, card->image);
        EXPECT_EQ(MtoolsRead(dir, path, 0, "::/TRACK.BIN"), bytes);
        EmptyDrive(kDrive);
    }));
}

}  // namespace

// ---- The "Internal System Information" page -----------------------------------------

namespace {

class SystemInfoPage : public ::testing::Test, public tPageDriver {
protected:
    void SetUp() override
    {
        DropRequests();
        ASSERT_TRUE(InTask([] {
            static bool registered = false;
            if (!registered) RegisterBuiltinBitmaps();
            registered = true;
        }));
        mPixels.assign(640 * 480, 0);
        mContext = tSharedRef<tGraphicsContext>::New(mPixels.data(), 640, 480, &ResourceManager());
        ASSERT_EQ(mSurface.Bind(tSharedRef<tCountedObject>(mContext)), 0);
        mView = tSharedRef<tView>::New();
        mView->SetSurface(mSurface);
        UseStartDisplaySettings();
        SetDataItemDiagnosticFlag(false);
        SetLogOverlayFlag(0);
    }
    void TearDown() override
    {
        Release();
        DropRequests();
        SetDataItemDiagnosticFlag(false);
        SetLogOverlayFlag(0);
    }
    static std::string Text(const tString& s)
    {
        const tSharedRef<char> t = s.ToText();
        return t ? std::string(t.Get()) : std::string();
    }
    // The processor clock as /proc/cpuinfo states it, read here on its own.
    static int32_t CpuinfoMhz()
    {
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("cpu MHz", 0) != 0) continue;
            return static_cast<int32_t>(std::lround(std::stod(line.substr(line.find(':') + 1))));
        }
        return 0;
    }

    std::vector<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
};

}  // namespace

// The counters come from the kernel and the host, the log lines stand in
// full beside each other (newest first), and "Debug Thread Times" offers the
// debug live-data items.
TEST_F(SystemInfoPage, ShowsTheKernelsCountsTheLogAndOffersTheDebugItems)
{
    const char* lines[] = {"System page line one: the first of three", "System page line two",
                           "System page line three, the newest"};
    for (const char* line : lines) LogMessage("%s", line);
    tWindow* page = OpenPage(tPageId{1, 7}, mView);
    ASSERT_NE(page, nullptr);
    Send(page, kWindowRedrawFirst + 2);
    struct tLabels {
        std::string mailboxesUsed, mailboxesPeak, resourcesUsed, resourcesPeak;
        int32_t clock = -1;
        std::vector<std::string> rows;
    } shown;
    int16_t mailboxes = 0;
    int16_t mailboxPeak = 0;
    ASSERT_TRUE(InTask([&] {
        shown.mailboxesUsed = Text(page->ControlAt(kInfoMailboxesUsed)->label);
        shown.mailboxesPeak = Text(page->ControlAt(kInfoMailboxesPeak)->label);
        shown.resourcesUsed = Text(page->ControlAt(kInfoResourcesUsed)->label);
        shown.resourcesPeak = Text(page->ControlAt(kInfoResourcesPeak)->label);
        shown.clock = static_cast<tNumberField*>(page->ControlAt(kInfoCpuClock))->GetInt();
        auto* list = static_cast<tScrollList*>(page->ControlAt(kInfoDebugData));
        for (int32_t r = 0; r < 3; ++r) shown.rows.push_back(Text(list->GetRowText(r)));
        mailboxes = MailboxRegisteredCount();
        mailboxPeak = MailboxRegisteredPeak();
    }));
    EXPECT_GT(mailboxes, 0);
    EXPECT_EQ(shown.mailboxesUsed, std::to_string(mailboxes) + " Used");
    // The peak so far: at least what is registered, at most the peak read
    // after it (the reading task registers a mailbox of its own).
    ASSERT_GT(shown.mailboxesPeak.size(), 5u);
    EXPECT_EQ(shown.mailboxesPeak.substr(shown.mailboxesPeak.size() - 5), " Peak");
    EXPECT_GE(std::stoi(shown.mailboxesPeak), mailboxes);
    EXPECT_LE(std::stoi(shown.mailboxesPeak), mailboxPeak);
    // The paint itself holds the window mutex: at least one is held.
    ASSERT_GT(shown.resourcesUsed.size(), 5u);
    const int32_t held = std::stoi(shown.resourcesUsed);
    EXPECT_GE(held, 1);
    EXPECT_EQ(shown.resourcesUsed, std::to_string(held) + " Used");
    EXPECT_GE(std::stoi(shown.resourcesPeak), held);
    EXPECT_EQ(shown.clock, CpuinfoMhz());
    EXPECT_EQ(shown.rows, (std::vector<std::string>{lines[2], lines[1], lines[0]}));
    // The counts' words follow the page's language (German, slot 2).
    ASSERT_TRUE(InTask([&] { page->language = 2; }));
    Send(page, kWindowRedrawFirst + 2);
    std::string used, peak;
    ASSERT_TRUE(InTask([&] {
        used = Text(page->ControlAt(kInfoMailboxesUsed)->label);
        peak = Text(page->ControlAt(kInfoMailboxesPeak)->label);
        page->language = 0;
    }));
    EXPECT_NE(used.find(" belegt"), std::string::npos) << used;
    EXPECT_NE(peak.find(" Spitze"), std::string::npos) << peak;

    // "Debug Thread Times": RIGHT from the clock, ENTER.
    const tPageSettingsRecord settings{};
    EXPECT_FALSE(IsDataItemAvailable(kItemInternalTemp, 0, 0, settings, 1, 0));
    Press(page, kWindowRightPress);
    ASSERT_EQ(page->focusIndex, kInfoThreadTimes);
    Press(page, kWindowEnterPress);
    EXPECT_NE(LogOverlayFlag(), 0);
    EXPECT_TRUE(IsDataItemAvailable(kItemInternalTemp, 0, 0, settings, 1, 0));
    EXPECT_TRUE(IsDataItemAvailable(kItemThermistor, 0, 0, settings, 1, 0));
    Press(page, kWindowEnterPress);
    EXPECT_FALSE(IsDataItemAvailable(kItemThermistor, 0, 0, settings, 1, 0));
}

// Held mutexes are counted from the first hold to the last release; nested
// holds and a failed try count once.
TEST(KernelCounts, MutexesHeldAndTheirPeak)
{
    ASSERT_TRUE(InTask([] {
        static tMutex a;
        static tMutex b;
        const int16_t before = MutexHeldCount();
        MutexLock(a);
        MutexLock(a);
        EXPECT_EQ(MutexHeldCount(), before + 1);
        EXPECT_TRUE(MutexTryLock(b));
        EXPECT_EQ(MutexHeldCount(), before + 2);
        EXPECT_GE(MutexHeldPeak(), before + 2);
        MutexUnlock(b);
        MutexUnlock(a);
        EXPECT_EQ(MutexHeldCount(), before + 1);
        MutexUnlock(a);
        EXPECT_EQ(MutexHeldCount(), before);
    }));
}

// ---- The self-test requests over the service's mailbox ------------------------------

namespace {

// The Tests service's mailbox attached as at start-up, and a task that hands
// each of its mails to the service's handler as the start-up task does.
void ServeTestsOnce()
{
    static const bool started = [] {
        static tMailbox shared;
        static tMailbox own;
        static tInitServerSetup setup{shared.Handle()};
        InitServerAttach(&setup, own, kServiceTests, TestsHandleMail);
        StartTask("TestsInit", 60, [] {
            for (;;) {
                if (MailboxWait(shared, -1) != eMailStatus::kOk) continue;
                tSharedRef<tMail> mail;
                if (MailboxGet(shared, mail) == eMailStatus::kOk && mail) setup.handler(mail);
            }
        });
        return true;
    }();
    (void)started;
}

class TestsRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServeTestsOnce();
        std::snprintf(mPath, sizeof mPath, "%s/tests_requests_%d.dat", UNITSIM_BINARY_DIR, static_cast<int>(getpid()));
        std::remove(mPath);
        mStore = std::make_unique<tDataStore>();
        mStore->StartStore(mPath);
        mPrevious = DataStoreInstall(mStore.get());
    }
    void TearDown() override
    {
        (void)DataStoreInstall(mPrevious);
        mStore.reset();
        std::remove(mPath);
    }

    char mPath[512] = {};
    std::unique_ptr<tDataStore> mStore;
    tDataStore* mPrevious = nullptr;
};

}  // namespace

TEST_F(TestsRequests, StoreChecksSyncPointAndTheEmptyOperations)
{
    ASSERT_TRUE(InTask([] {
        tTestsClient tests;
        EXPECT_EQ(tests.TestsSyncPoint(), 0);
        for (eTestsRequest id : {kTestsEmptyFirst, kTestsEmptySecond, kTestsEmptyThird, kTestsEmptyFourth,
                                 kTestsEmptyFifth}) {
            EXPECT_EQ(tests.TestsEmptyOperation(id), 0) << id;
        }
        // The write check leaves no record behind.
        EXPECT_EQ(tests.TestsStoreWriteCheck(tString("check text")), 0);
        tString text("left over");
        EXPECT_EQ(tests.TestsStoreReadCheck(text), 0);
        EXPECT_EQ(text, tString());
        tMemoryStream probe;
        EXPECT_NE(tDataStorageClient().ReadRecord(kTestsStoreCheckGroup, 0, probe), kStoreOk);
        // A record that is there is read back.
        tMemoryStream out;
        out.WriteString(tString("stored by hand"));
        ASSERT_EQ(tDataStorageClient().WriteRecord(kTestsStoreCheckGroup, 0, out), kStoreOk);
        EXPECT_EQ(tests.TestsStoreReadCheck(text), 0);
        EXPECT_EQ(text, tString("stored by hand"));
        (void)tDataStorageClient().DeleteRecordGroup(kTestsStoreCheckGroup);
    }));
}

// The heap's lines read back what was written and keep what they held. The
// request answers no fault; the words are compared around the test itself,
// with the kernel held, since the request's own task and mail (and any other
// task) change the heap's bookkeeping words at its start.
TEST_F(TestsRequests, MemoryTestFindsNoFaultInTheHeapAndLeavesItAsItWas)
{
    void* block = MemAlloc(4096);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 4096);
    ASSERT_TRUE(InTask([] {
        bool addressFault = true;
        bool dataFault = true;
        EXPECT_EQ(tTestsClient().TestsMemoryTest(0, addressFault, dataFault), 0);
        EXPECT_FALSE(addressFault);
        EXPECT_FALSE(dataFault);
    }));
    std::vector<uint16_t> before;
    std::vector<uint16_t> after;
    {
        const tKernelLockGuard lock;
        uint32_t committed = 0;
        const char* base = MemCommittedRegion(committed);
        ASSERT_NE(base, nullptr);
        ASSERT_GT(committed, 4096u);
        // The words the test writes: 2^k - 1, and the first.
        const auto words = [&] {
            std::vector<uint16_t> read;
            for (uint32_t w = 1; 2 * w <= committed; w *= 2) read.push_back(reinterpret_cast<const uint16_t*>(base)[w - 1]);
            return read;
        };
        before = words();
        bool addressFault = true;
        bool dataFault = true;
        EXPECT_FALSE(TestsHeapMemoryTest(addressFault, dataFault));
        EXPECT_FALSE(addressFault);
        EXPECT_FALSE(dataFault);
        after = words();
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(std::count(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 4096, 0x5A), 4096);
    MemFree(block);
}

// An address line that does not switch: a page mapped twice in a row, so a
// word and the word one page further are the same memory.
TEST(TestsMemoryLines, AMissingAddressLineIsFound)
{
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = memfd_create("tests-lines", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, page), 0);
    char* area = static_cast<char*>(mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_NE(mmap(area, page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    ASSERT_NE(mmap(area + page, page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    auto* words = reinterpret_cast<volatile uint16_t*>(area);
    bool addressFault = false;
    bool dataFault = true;
    // One page alone: sound.
    EXPECT_FALSE(TestsMemoryLines(words, static_cast<uint32_t>(page), addressFault, dataFault));
    EXPECT_FALSE(addressFault);
    EXPECT_FALSE(dataFault);
    // Both mappings: the highest line aliases the word below it.
    EXPECT_TRUE(TestsMemoryLines(words, static_cast<uint32_t>(2 * page), addressFault, dataFault));
    EXPECT_TRUE(addressFault);
    EXPECT_FALSE(dataFault);
    munmap(area, 2 * page);
    close(fd);
}

// The wait is answered when the event comes; meanwhile the service's task
// serves other requests.
TEST_F(TestsRequests, WaitTestEventReturnsWhenTheEventIsSignalled)
{
    std::atomic<int32_t> result{-1};
    tTestTask* waiter = SpawnTask("TestsWaiter", 40, [&result] { result = tTestsClient().TestsWaitTestEvent(); });
    ASSERT_TRUE(WaitUntil([] { return tTestsService::The().TestEventWaiting(); }));
    ASSERT_TRUE(InTask([] { EXPECT_EQ(tTestsClient().TestsSyncPoint(), 0); }));
    EXPECT_EQ(result.load(), -1);
    tTestsClient().TestsSignalTestEvent();
    ASSERT_TRUE(WaitForExit({waiter}));
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(tTestsService::The().TestEventWaiting());
}

// The test tone: a repeated tone of the asked frequency at the asked volume,
// then a short silence in its place.
TEST_F(TestsRequests, PlayTestToneRepeatsTheToneAtTheVolumeAndStops)
{
    ASSERT_TRUE(InTask([] {
        tTestsClient tests;
        EXPECT_EQ(tests.TestsPlayTestTone(1, 880, 512), 0);
        tAudioSettings settings;
        tAudioClient().GetAudioSettings(settings);
        EXPECT_EQ(settings.volume, 512);
        const tSharedRef<tSound> sound = tAudioPlayer::The().CurrentSound();
        ASSERT_TRUE(sound);
        ASSERT_EQ(sound->Count(), 3);
        const tSoundElement* tone = sound->NextElement(sound->Head().Get());
        ASSERT_NE(tone, nullptr);
        ASSERT_EQ(tone->kind, kSoundTone);
        EXPECT_EQ(static_cast<const tToneElement*>(tone)->frequency, 880);
        EXPECT_EQ(static_cast<const tToneElement*>(tone)->duration, 20);
        EXPECT_EQ(sound->Tail()->kind, kSoundLoopBack);
        EXPECT_EQ(tests.TestsPlayTestTone(0, 880, 1024), 0);
        tAudioClient().GetAudioSettings(settings);
        EXPECT_EQ(settings.volume, 1024);
        const tSharedRef<tSound> silence = tAudioPlayer::The().CurrentSound();
        if (silence) {
            ASSERT_EQ(silence->Count(), 1);
            EXPECT_EQ(static_cast<const tToneElement*>(silence->Head().Get())->frequency, 0);
        }
    }));
}
