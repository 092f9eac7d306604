// The GroupManager on a recording page factory: every page it makes is a
// recording test page that notes the window events handed to it. Keys go in
// as key-server mails through the task's dispatch and idle step; timers are
// fired by hand from the ids the GroupManager asked for.
//
// Covered: key routing as a table of (pop-up stack, key sequence) -> events
// delivered; redraw coalescing; the 15-pop-up limit and the alarm pop-up on
// top; window selection; POWER held for a second powering off with the
// store committed; a short POWER stepping the backlight.
#include "storage/drive_manager.h"
#include "ui/services/group_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "faces/event_generator_messages.h"
#include "foundation/group_manager_requests.h"
#include "foundation/streams.h"
#include "graphics/resource_facade.h"
#include "graphics/display_settings.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "host/unit_idle.h"
#include "support/task_harness.h"
#include "ui/framework/window.h"
#include "faces/key_server.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// ---- the recording page factory ----------------------------------------------------------

class tRecordingPage final : public tCountedObject {
public:
    explicit tRecordingPage(tPageId key) : key(key) {}
    void Release() override {}
    tPageId key;
};

struct tFlags {
    uint8_t focusable;
    uint8_t showsData;
    uint8_t opaque;
};

struct tRecorder {
    std::vector<std::string> events;  // "<label>:<event>"
    std::vector<std::pair<int32_t, uint16_t>> timers;  // (ms, id) in the order asked for
    std::vector<uint16_t> stopped;                     // ids stopped, in order
    std::vector<std::string> tones;   // "click", "refused", "silent"
    std::map<std::pair<int32_t, int32_t>, tFlags> flags;
    std::map<std::pair<int32_t, int32_t>, tClipRect> bounds;  // pages without one cover nothing
    std::map<std::pair<int32_t, int32_t>, tClipRect> moving;  // the one moving part of a page
    int32_t made = 0;
    int32_t powerOffs = 0;
    uint32_t serial = 0;
    int64_t now = 0;
};
tRecorder gRec;

// Short names of the pages the tests use.
std::string Label(tPageId key)
{
    static const std::map<std::pair<int32_t, int32_t>, std::string> names = {
        {{0, 3002}, "W"},  {{0, 1000}, "S"}, {{0, 2000}, "G"}, {{0, 0}, "F"},
        {{1, 0}, "M"},     {{2, 0}, "A"},    {{2, 1}, "A1"},   {{3, 0}, "T"},
        {{1, 6}, "C"},     {{1, 30}, "D"},
    };
    const auto it = names.find({key.group, key.number});
    return it != names.end() ? it->second : std::to_string(key.group) + "/" + std::to_string(key.number);
}

constexpr int32_t kUnmakeable = 999;

int32_t MakePage(const tCountedHandle& /*surface*/, tPageId key, int16_t, int16_t, int16_t, int16_t, int32_t,
                 tMailboxHandle, const tDataItemRef&, tPageHandle& out, uint8_t& focusable, uint8_t& showsData,
                 uint8_t& opaque)
{
    ++gRec.made;
    if (key.number == kUnmakeable) return kPageStatusUnknown;
    const tSharedRef<tRecordingPage> page = tSharedRef<tRecordingPage>::New(key);
    if (out.window.Bind(tSharedRef<tCountedObject>(page)) != 0) return kPageStatusUnknown;
    out.serial = ++gRec.serial;
    const auto it = gRec.flags.find({key.group, key.number});
    const tFlags f = it != gRec.flags.end() ? it->second : tFlags{static_cast<uint8_t>(key.group == 0), 0, 0};
    focusable = f.focusable;
    showsData = f.showsData;
    opaque = f.opaque;
    return kPageStatusOk;
}

void Deliver(const tPageHandle& page, int32_t event)
{
    const auto* p = static_cast<const tRecordingPage*>(page.window.Object().Get());
    gRec.events.push_back(Label(p->key) + ":" + std::to_string(event));
}

void StartTimer(int32_t ms, uint16_t id, tMailboxHandle)
{
    gRec.timers.emplace_back(ms, id);
}

void StopTimer(uint16_t id, tMailboxHandle)
{
    gRec.stopped.push_back(id);
}

void PlayTone(int32_t tone, bool audible)
{
    gRec.tones.push_back(!audible ? "silent" : tone == kToneKeyClick ? "click" : "refused");
}

void PowerOff()
{
    ++gRec.powerOffs;
}

int64_t Now()
{
    return gRec.now;
}

bool Bounds(const tPageHandle& page, tClipRect& rect)
{
    const auto* p = static_cast<const tRecordingPage*>(page.window.Object().Get());
    const auto it = gRec.bounds.find({p->key.group, p->key.number});
    if (it == gRec.bounds.end()) return false;
    rect = it->second;
    return true;
}

int32_t MovingParts(const tPageHandle& page, tClipRect* parts, int32_t max)
{
    const auto* p = static_cast<const tRecordingPage*>(page.window.Object().Get());
    const auto it = gRec.moving.find({p->key.group, p->key.number});
    if (it == gRec.moving.end() || max < 1) return 0;
    parts[0] = it->second;
    return 1;
}

// ---- the fixture ------------------------------------------------------------------------------

constexpr int32_t kLayout = 9;
constexpr int32_t kSinglePage = 0;  // one full-screen window (W)
constexpr int32_t kSplitPage = 1;   // W left, S right
constexpr int32_t kQuadPage = 2;    // W, S, G, W in the four quarters

struct tItem {
    tPageId key;
    int16_t x, y, w, h;
};

class GroupManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRec = tRecorder{};
        char pattern[] = "/tmp/unitsim-gm-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        dataFile = folder + "/unit.dat";
        store = std::make_unique<tDataStore>();
        previousStore = DataStoreInstall(store.get());
        pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        ASSERT_EQ(surface.Bind(tSharedRef<tCountedObject>(context)), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
        ASSERT_TRUE(InTask([this] {
            store->StartStore(dataFile.c_str());
            AddPage(kSinglePage, {{{0, 3002}, 0, 0, 640, 480}});
            AddPage(kSplitPage, {{{0, 3002}, 0, 0, 320, 480}, {{0, 1000}, 320, 0, 320, 480}});
            AddPage(kQuadPage, {{{0, 3002}, 0, 0, 320, 240},
                                {{0, 1000}, 320, 0, 320, 240},
                                {{0, 2000}, 0, 240, 320, 240},
                                {{0, 3002}, 320, 240, 320, 240}});
            mailbox = new tMailbox;
            gm = std::make_unique<tGroupManager>();
            tGroupManagerHooks hooks;
            hooks.makePage = MakePage;
            hooks.deliver = Deliver;
            hooks.startTimer = StartTimer;
            hooks.stopTimer = StopTimer;
            hooks.playTone = PlayTone;
            hooks.powerOff = PowerOff;
            hooks.now = Now;
            hooks.bounds = Bounds;
            hooks.movingParts = MovingParts;
            gm->Reset(hooks, mailbox->Handle());
            gm->AttachScreen(view, surface);
        }));
    }

    void TearDown() override
    {
        ASSERT_TRUE(InTask([this] {
            gm->Reset(tGroupManagerHooks{}, kMailboxNone);
            gm.reset();
            delete mailbox;
        }));
        DataStoreInstall(previousStore);
        store.reset();
        std::remove(dataFile.c_str());
        rmdir(folder.c_str());
    }

    static void AddPage(int32_t page, std::initializer_list<tItem> items)
    {
        tDataStorageClient client;
        for (const tItem& it : items) {
            const int32_t key[2] = {it.key.group, it.key.number};
            const int16_t position[2] = {it.x, it.y};
            const int16_t size[2] = {it.w, it.h};
            int16_t index = 0;
            ASSERT_EQ(client.AddWindowItem(kLayout, page, key, position, size, tDataItemRef{}, index), kStoreOk);
        }
    }

    // Runs the task's idle step until it reports idle.
    void RunIdle()
    {
        for (int i = 0; i < 1000 && !gm->Idle(); ++i) {
        }
    }

    void Post(const tSharedRef<tMail>& mail)
    {
        tSharedRef<tMail> m = mail;
        gm->Dispatch(m);
        RunIdle();
    }

    // Key steps: "d:UP" press, "u:UP" release, "t:300" fires the last timer
    // asked for with 300 ms.
    void Run(const std::string& steps)
    {
        std::istringstream in(steps);
        std::string step;
        while (in >> step) {
            const char op = step[0];
            const std::string arg = step.substr(2);
            if (op == 't') {
                const int32_t ms = std::stoi(arg);
                for (auto it = gRec.timers.rbegin(); it != gRec.timers.rend(); ++it) {
                    if (it->first != ms) continue;
                    Post(tSharedRef<tMail>(tSharedRef<tEgTimerExpiredMail>::New(static_cast<int16_t>(it->second))));
                    break;
                }
                continue;
            }
            const int32_t key = KeyCode(arg);
            if (op == 'd') {
                Post(tSharedRef<tMail>(tSharedRef<tKeyDownMail>::New(0, key)));
            } else {
                Post(tSharedRef<tMail>(tSharedRef<tKeyUpMail>::New(0, key)));
            }
        }
    }

    static int32_t KeyCode(const std::string& name)
    {
        static const std::map<std::string, int32_t> codes = {
            {"UP", kKeyUp},       {"DOWN", kKeyDown},   {"LEFT", kKeyLeft},   {"RIGHT", kKeyRight},
            {"MENU", kKeyMenu},   {"EXIT", kKeyExit},   {"ENTER", kKeyEnter}, {"WPT", kKeyWaypoint},
            {"PAGES", kKeyPages}, {"ZOUT", kKeyZoomOut}, {"ZIN", kKeyZoomIn}, {"POWER", kKeyPower},
        };
        return codes.at(name);
    }

    // The key events (1..30) delivered since the last call.
    static std::string KeyEvents()
    {
        std::string out;
        for (const std::string& e : gRec.events) {
            const int32_t event = std::stoi(e.substr(e.find(':') + 1));
            if (event < 1 || event > 30) continue;
            if (!out.empty()) out += ' ';
            out += e;
        }
        gRec.events.clear();
        return out;
    }

    // Pop-up keys, bottom first.
    std::string Stack() const
    {
        std::string out;
        for (int16_t p = 0; p < gm->popupCount; ++p) {
            if (!out.empty()) out += ' ';
            out += Label(gm->popups[p].key);
        }
        return out;
    }

    std::string folder;
    std::string dataFile;
    std::unique_ptr<tDataStore> store;
    tDataStore* previousStore = nullptr;
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle surface;
    tSharedRef<tView> view;
    tMailbox* mailbox = nullptr;
    std::unique_ptr<tGroupManager> gm;
};

// ---- key routing --------------------------------------------------------------------------------

struct tRoutingCase {
    const char* name;
    int32_t page;
    std::vector<tPageId> popups;  // pushed bottom first
    const char* setup;            // "multi" (focused window multi-key), "inactive" (top pop-up off),
                                  // "repeat" (UP repeats every 200 ms on the focused window)
    const char* keys;
    const char* delivered;
};

const tRoutingCase kRoutingCases[] = {
    {"arrow to the focused window", kSinglePage, {}, "", "d:UP u:UP", "W:1 W:2"},
    {"menu pop-up takes every key", kSinglePage, {{1, 0}}, "", "d:ENTER u:ENTER d:LEFT u:LEFT", "M:9 M:10 M:5 M:6"},
    {"alarm on top passes arrows to the menu", kSinglePage, {{1, 0}, {2, 0}}, "", "d:UP u:UP d:EXIT u:EXIT",
     "M:1 M:2 A:11 A:12"},
    {"alarm alone passes arrows to the window", kSinglePage, {{2, 0}}, "", "d:DOWN u:DOWN d:ENTER u:ENTER",
     "W:3 W:4 A:9 A:10"},
    {"steering overlay takes arrows and EXIT only", kSinglePage, {{3, 0}}, "",
     "d:RIGHT u:RIGHT d:EXIT u:EXIT d:ENTER u:ENTER d:MENU u:MENU", "T:7 T:8 T:11 T:12 W:9 W:10 W:17 W:18"},
    {"inactive pop-up is skipped", kSinglePage, {{1, 0}}, "inactive", "d:UP u:UP", "W:1 W:2"},
    {"split page: keys go to the focused window only", kSplitPage, {}, "", "d:PAGES u:PAGES", "W:15 W:16"},
    {"second key while one is held: only its release", kSinglePage, {}, "", "d:UP d:DOWN u:DOWN u:UP",
     "W:1 W:4 W:2"},
    {"multi-key window gets every press", kSinglePage, {}, "multi", "d:UP d:DOWN u:DOWN u:UP",
     "W:1 W:3 W:4 W:1 W:2"},
    {"short zoom press: press and release at release", kSinglePage, {}, "", "d:ZIN u:ZIN", "W:21 W:22"},
    {"held zoom: press at 300 ms and again at release", kSinglePage, {}, "", "d:ZOUT t:300 u:ZOUT",
     "W:23 W:23 W:24"},
    {"zoom chord", kSinglePage, {}, "", "d:ZIN d:ZOUT u:ZIN u:ZOUT", "W:25 W:26"},
    {"zoom chord released in the other order", kSinglePage, {}, "", "d:ZOUT d:ZIN u:ZIN u:ZOUT", "W:25 W:26"},
    {"POWER press and release once each", kSinglePage, {}, "", "d:POWER u:POWER", "W:27 W:28"},
    {"auto-repeat after 500 ms, then every 200 ms", kSinglePage, {}, "repeat", "d:UP t:500 t:200 u:UP",
     "W:1 W:1 W:1 W:2"},
    {"no repeat without a registration", kSinglePage, {}, "", "d:UP t:500 u:UP", "W:1 W:2"},
};

void PrintTo(const tRoutingCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeyRouting : public GroupManagerTest, public ::testing::WithParamInterface<tRoutingCase> {};

TEST_P(KeyRouting, DeliversTheEventsOfTheTable)
{
    const tRoutingCase& c = GetParam();
    ASSERT_TRUE(InTask([&] {
        gm->ShowPage(kLayout, c.page);
        for (const tPageId& key : c.popups) gm->OpenPopup(key, UnitDataItem());
        const std::string setup = c.setup;
        if (setup == "multi") gm->SetMultiKey(tPageId{0, 3002}, 1);
        if (setup == "inactive") gm->SetPopupValue(c.popups.back(), 0);
        if (setup == "repeat") gm->SetKeyRepeat(tPageId{0, 3002}, kKeyUp, 1, 200);
        RunIdle();
        (void)KeyEvents();
        Run(c.keys);
        EXPECT_EQ(KeyEvents(), c.delivered) << c.name;
    }));
}

INSTANTIATE_TEST_SUITE_P(Table, KeyRouting, ::testing::ValuesIn(kRoutingCases),
                         [](const ::testing::TestParamInfo<tRoutingCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                             }
                             return name;
                         });

TEST_F(GroupManagerTest, KeysBeforeThePageAreDroppedWithoutATone)
{
    ASSERT_TRUE(InTask([this] {
        Run("d:UP u:UP d:POWER u:POWER");
        EXPECT_TRUE(gRec.events.empty());
        EXPECT_TRUE(gRec.tones.empty());
        gm->ShowPage(kLayout, kSinglePage);
        gRec.tones.clear();
        Run("d:UP u:UP");
        EXPECT_EQ(gRec.tones, (std::vector<std::string>{"click"}));
        int32_t words[3] = {0, 0, 0};  // key sounds and refused tone off
        gm->AudioSettingsChanged(words);
        gm->PlayRefusedTone();
        Run("d:UP u:UP");
        EXPECT_EQ(gRec.tones, (std::vector<std::string>{"click", "silent", "silent"}));
    }));
}

// ---- redraws -------------------------------------------------------------------------------------

TEST_F(GroupManagerTest, TwoLevelZeroRequestsArmOneTimerAndGiveOneRedraw)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        RunIdle();
        const int32_t before = gm->redrawCount;
        gRec.timers.clear();
        gm->RequestRefresh(0);
        gm->RequestRefresh(0);
        RunIdle();
        ASSERT_EQ(gRec.timers.size(), 1u);
        EXPECT_EQ(gRec.timers[0].first, kRedrawDelayMs);
        EXPECT_EQ(gm->redrawCount, before);
        TheDriveManager().ShowDriveActivity(0, 73);
        EXPECT_TRUE(TheDriveManager().ActivityIndicatorDrawn());
        Run("t:200");
        EXPECT_EQ(gm->redrawCount, before + 1);
        // The redraw's status overlay lets the drive icon show again.
        EXPECT_FALSE(TheDriveManager().ActivityIndicatorDrawn());
        // Only the focused window changed: it alone is redrawn, as event 43.
        EXPECT_EQ(gRec.events.back(), "W:43");
        Run("t:200");  // the same expiry again: nothing waits for it
        EXPECT_EQ(gm->redrawCount, before + 1);
    }));
}

TEST_F(GroupManagerTest, LevelOneWaitsForInputAndActsAsLevelZeroWithFourPopups)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        for (int32_t n = 100; n < 103; ++n) gm->OpenPopup(tPageId{1, n}, UnitDataItem());
        RunIdle();
        gRec.timers.clear();
        gm->RequestRefresh(1);
        EXPECT_TRUE(gRec.timers.empty());
        const int32_t before = gm->redrawCount;
        RunIdle();
        EXPECT_EQ(gm->redrawCount, before + 1);

        gm->OpenPopup(tPageId{1, 103}, UnitDataItem());
        RunIdle();
        gRec.timers.clear();
        gm->RequestRefresh(1);
        ASSERT_EQ(gRec.timers.size(), 1u);
        EXPECT_EQ(gRec.timers[0].first, kRedrawDelayMs);
    }));
}

TEST_F(GroupManagerTest, OpaquePopupHidesTheWindowsAndOnlyItIsDrawn)
{
    gRec.flags[{1, 7}] = tFlags{0, 0, 1};
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSplitPage);
        gm->OpenPopup(tPageId{1, 0}, UnitDataItem());
        gm->OpenPopup(tPageId{1, 7}, UnitDataItem());
        gRec.events.clear();
        gm->RedrawScreen();
        EXPECT_EQ(gRec.events, (std::vector<std::string>{"W:49", "S:49", "1/7:42"}));
        gm->ClosePopup(tPageId{1, 7});
        gRec.events.clear();
        gm->RedrawScreen();
        // Unfocused window, focused window under an active pop-up, then the menu on top.
        EXPECT_EQ(gRec.events, (std::vector<std::string>{"S:41", "W:44", "M:42"}));
    }));
}

// Where a pop-up lies over another, that part is filled with the colour the
// shading tends to before the upper one draws, so the text beneath does not
// show through; the rest of the lower pop-up, and the steering overlay drawn
// over the whole screen, stay as they were.
TEST_F(GroupManagerTest, APopupOverAnotherCoversItsPartBeforeDrawing)
{
    constexpr uint8_t kBackdrop = 0xEE;
    gRec.bounds[{1, 0}] = tClipRect{10, 10, 199, 199};
    gRec.bounds[{1, 7}] = tClipRect{100, 120, 299, 319};
    gRec.bounds[{3, 0}] = tClipRect{0, 0, 639, 479};
    uint8_t cover = 0;
    ASSERT_EQ(ResourceManager().GetSchemeColour(6, cover), 0);
    ASSERT_NE(cover, kBackdrop);
    const auto at = [this](int32_t x, int32_t y) { return pixels.Get()[y * 640 + x]; };
    ASSERT_TRUE(InTask([&] {
        gm->ShowPage(kLayout, kSinglePage);
        gm->OpenPopup(tPageId{3, 0}, UnitDataItem());
        gm->OpenPopup(tPageId{1, 0}, UnitDataItem());
        gm->OpenPopup(tPageId{1, 7}, UnitDataItem());
        std::memset(pixels.Get(), kBackdrop, 640 * 480);
        gm->RedrawScreen();
    }));
    EXPECT_EQ(at(100, 120), cover);  // the corners of the part covered
    EXPECT_EQ(at(199, 199), cover);
    EXPECT_EQ(at(150, 150), cover);
    EXPECT_EQ(at(99, 150), kBackdrop);   // the menu beside the pop-up
    EXPECT_EQ(at(150, 119), kBackdrop);  // and above it
    EXPECT_EQ(at(200, 150), kBackdrop);  // the pop-up over the page (and the steering overlay)
    EXPECT_EQ(at(5, 5), kBackdrop);      // the steering overlay alone
}

// Each redraw hands the idle wait the moving parts of what is on the
// screen: the windows' and the pop-ups' over them; under an opaque pop-up
// only those of it and the pop-ups above it.
TEST_F(GroupManagerTest, RedrawHandsOverTheMovingPartsOnTheScreen)
{
    gRec.moving[{0, 1000}] = tClipRect{323, 25, 636, 476};  // the split page's right window
    gRec.moving[{1, 0}] = tClipRect{10, 10, 20, 20};
    gRec.moving[{1, 7}] = tClipRect{30, 30, 40, 40};
    const auto parts = [] {
        std::vector<std::array<int, 4>> out;
        for (const tMovingPart& p : EmulatorMovingParts()) out.push_back({p.left, p.top, p.right, p.bottom});
        return out;
    };
    using tParts = std::vector<std::array<int, 4>>;
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        gm->RedrawScreen();
    }));
    EXPECT_EQ(parts(), tParts{});
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSplitPage);
        gm->OpenPopup(tPageId{1, 0}, UnitDataItem());
        gm->RedrawScreen();
    }));
    EXPECT_EQ(parts(), (tParts{{323, 25, 636, 476}, {10, 10, 20, 20}}));
    gRec.flags[{1, 7}] = tFlags{0, 0, 1};
    ASSERT_TRUE(InTask([this] {
        gm->OpenPopup(tPageId{1, 7}, UnitDataItem());
        gm->RedrawScreen();
    }));
    EXPECT_EQ(parts(), (tParts{{30, 30, 40, 40}}));
    ASSERT_TRUE(InTask([this] {
        gm->ClosePopup(tPageId{1, 7});
        gm->ShowPage(kLayout, kSinglePage);
        gm->RedrawScreen();
    }));
    EXPECT_EQ(parts(), (tParts{{10, 10, 20, 20}}));
}

// ---- the pop-up stack ----------------------------------------------------------------------------

TEST_F(GroupManagerTest, StackHoldsFifteenPopupsAndKeepsTheAlarmOnTop)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        gm->OpenPopup(tPageId{2, 0}, UnitDataItem());
        gm->OpenPopup(tPageId{1, 0}, UnitDataItem());
        EXPECT_EQ(Stack(), "M A");
        gm->OpenPopup(tPageId{2, 1}, UnitDataItem());  // a new alarm replaces the old one
        EXPECT_EQ(Stack(), "M A1");
        gm->OpenPopup(tPageId{1, 6}, UnitDataItem());
        gm->OpenPopup(tPageId{1, 6}, UnitDataItem());  // never twice
        EXPECT_EQ(Stack(), "M C A1");
        const int32_t made = gRec.made;
        gm->OpenPopup(tPageId{1, kUnmakeable}, UnitDataItem());  // taken off again
        EXPECT_EQ(gRec.made, made + 1);
        EXPECT_EQ(Stack(), "M C A1");

        for (int32_t n = 100; gm->popupCount < kMaxPopups; ++n) gm->OpenPopup(tPageId{1, n}, UnitDataItem());
        EXPECT_EQ(gm->popupCount, 15);
        EXPECT_EQ(Label(gm->popups[14].key), "A1");
        const int32_t full = gRec.made;
        gm->OpenPopup(tPageId{1, 200}, UnitDataItem());
        gm->OpenPopup(tPageId{2, 0}, UnitDataItem());
        tPageHandle ready;
        const tSharedRef<tRecordingPage> page = tSharedRef<tRecordingPage>::New(tPageId{1, 201});
        ASSERT_EQ(ready.window.Bind(tSharedRef<tCountedObject>(page)), 0);
        gm->OpenPopupWindow(tPageId{1, 201}, ready, 0);
        EXPECT_EQ(gRec.made, full);
        EXPECT_EQ(gm->popupCount, 15);
        EXPECT_EQ(gm->FindPopup(tPageId{1, 201}), -1);

        gm->ClosePopup(tPageId{1, 300});  // not on the stack: nothing
        gm->ClosePopup(tPageId{1, 6});
        EXPECT_EQ(gm->popupCount, 14);
        gm->OpenPopupWindow(tPageId{1, 201}, ready, 1);
        EXPECT_EQ(gm->popupCount, 15);
        EXPECT_EQ(gm->FindPopup(tPageId{1, 201}), 13);  // under the alarm
        EXPECT_EQ(gm->popups[13].multiKey, 1);
        gm->CloseAllPopups();
        EXPECT_EQ(gm->popupCount, 0);
    }));
}

// Two pop-ups of one id (Average Waypoint and the Edit Waypoint page it hands
// over to): a close that names its window takes that window's entry only,
// whichever of them is on top; a close naming a window that is not stacked
// closes nothing; a close by id alone takes the topmost of the id.
TEST_F(GroupManagerTest, ClosingByWindowLeavesAnotherPopupOfTheSameId)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        const tPageId shared{1, 2007};
        const tMailboxHandle manager{3, 1};
        tPageHandle pages[2];
        for (uint32_t n = 0; n < 2; ++n) {
            const tSharedRef<tRecordingPage> page = tSharedRef<tRecordingPage>::New(shared);
            ASSERT_EQ(pages[n].window.Bind(tSharedRef<tCountedObject>(page)), 0);
            pages[n].managerMailbox = manager;
            pages[n].serial = 500 + n;
        }
        struct tCase {
            int32_t closing;  // index into pages, -1 a window never stacked
            int32_t stays;    // serial of the entry left, -1 both stay
        };
        const tCase cases[] = {{0, 501}, {1, 500}, {-1, -1}};
        for (const tCase& c : cases) {
            SCOPED_TRACE(c.closing);
            gm->OpenPopupWindow(shared, pages[0], 0);
            gm->OpenPopupWindow(shared, pages[1], 0);  // opened before the first one's close arrives
            const int32_t tag = c.closing >= 0 ? static_cast<int32_t>(pages[c.closing].serial) : 777;
            gm->ClosePopupWindow(shared, manager, tag);
            if (c.stays >= 0) {
                ASSERT_EQ(gm->popupCount, 1);
                EXPECT_EQ(static_cast<int32_t>(gm->popups[0].page.serial), c.stays);
            } else {
                EXPECT_EQ(gm->popupCount, 2);
            }
            gm->CloseAllPopups();
        }
        gm->OpenPopupWindow(shared, pages[0], 0);
        gm->OpenPopupWindow(shared, pages[1], 0);
        gm->ClosePopup(shared);
        ASSERT_EQ(gm->popupCount, 1);
        EXPECT_EQ(gm->popups[0].page.serial, 500u);
        gm->CloseAllPopups();
    }));
}

TEST_F(GroupManagerTest, TestLayoutRefusesItsPopups)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        gm->currentLayout = kTestLayout;
        gm->OpenPopup(tPageId{1, 13}, UnitDataItem());
        gm->OpenPopup(tPageId{1, 2013}, UnitDataItem());
        EXPECT_EQ(gm->popupCount, 0);
    }));
}

// ---- pages and window selection ----------------------------------------------------------------------

TEST_F(GroupManagerTest, ShowPageKeepsTheWindowsWhenTheLayoutHasNone)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSplitPage);
        EXPECT_EQ(gm->windowCount, 2);
        gm->ShowPage(kLayout, 14);  // no such page
        EXPECT_EQ(gm->windowCount, 2);
        EXPECT_EQ(gm->currentPage, kSplitPage);
    }));
}

TEST_F(GroupManagerTest, StoredFocusOnAWindowThatCannotTakeItFallsToTheFirstFocusable)
{
    gRec.flags[{0, 3002}] = tFlags{0, 0, 0};
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient client;
        ASSERT_EQ(client.SetWindowSelectedItem(kLayout, kSplitPage, 0), kStoreOk);
        gm->ShowPage(kLayout, kSplitPage);
        EXPECT_EQ(gm->GetFocusedWindow(), 1);
        int16_t stored = -1;
        (void)client.GetWindowSelectedItem(kLayout, kSplitPage, stored);
        EXPECT_EQ(stored, 1);
    }));
}

TEST_F(GroupManagerTest, WindowSelectionMovesTheFocusByDirection)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kQuadPage);
        ASSERT_EQ(gm->GetFocusedWindow(), 0);
        gm->OpenPopup(tPageId{1, 0}, UnitDataItem());
        gm->StartWindowSelection();
        EXPECT_EQ(gm->popupCount, 0);  // pop-ups other than the steering overlay go
        EXPECT_EQ(gm->selectionActive, 1);
        gRec.tones.clear();
        struct tMove {
            const char* keys;
            int16_t focus;
            bool refused;
        };
        const tMove moves[] = {
            {"d:RIGHT u:RIGHT", 1, false}, {"d:DOWN u:DOWN", 3, false}, {"d:DOWN u:DOWN", 3, true},
            {"d:LEFT u:LEFT", 2, false},   {"d:UP u:UP", 0, false},
        };
        for (const tMove& m : moves) {
            gRec.tones.clear();
            Run(m.keys);
            EXPECT_EQ(gm->GetFocusedWindow(), m.focus) << m.keys;
            const bool refused = std::find(gRec.tones.begin(), gRec.tones.end(), "refused") != gRec.tones.end();
            EXPECT_EQ(refused, m.refused) << m.keys;
        }
        EXPECT_EQ(KeyEvents(), "");  // the pages got none of these keys
        Run("d:RIGHT u:RIGHT d:ENTER u:ENTER");
        EXPECT_EQ(gm->selectionActive, 0);
        int16_t stored = -1;
        (void)tDataStorageClient().GetWindowSelectedItem(kLayout, kQuadPage, stored);
        EXPECT_EQ(stored, 1);
    }));
}

TEST_F(GroupManagerTest, SelectionWithOneCandidateEndsAtOnce)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        gm->StartWindowSelection();
        EXPECT_EQ(gm->selectionActive, 0);
        gm->StartDataWindowSelection(0, 0);  // no window shows data: the data viewer opens at once
        EXPECT_EQ(Stack(), "D");
    }));
}

TEST_F(GroupManagerTest, FocusNextWindowWrapsAndRefusesWithOneWindow)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSplitPage);
        gm->FocusNextWindow();
        EXPECT_EQ(gm->GetFocusedWindow(), 1);
        gm->FocusNextWindow();
        EXPECT_EQ(gm->GetFocusedWindow(), 0);
        gm->ShowPage(kLayout, kSinglePage);
        gRec.tones.clear();
        gm->FocusNextWindow();
        EXPECT_EQ(gRec.tones, (std::vector<std::string>{"refused"}));
    }));
}

TEST_F(GroupManagerTest, AWindowWithoutAPageGetsTheFallbackPage)
{
    ASSERT_TRUE(InTask([this] {
        AddPage(5, {{{0, kUnmakeable}, 0, 0, 640, 480}});
        gm->ShowPage(kLayout, 5);
        EXPECT_EQ(gm->windowCount, 1);
        EXPECT_EQ(gm->windows[0].fallback, 1);
        EXPECT_TRUE(gm->windows[0].HasWindow());
        EXPECT_EQ(gm->windows[0].key, (tPageId{0, kUnmakeable}));  // the window keeps its own key
        EXPECT_EQ(gRec.events.front(), "F:0");
    }));
}

// ---- pop-up help and repaint requests --------------------------------------------------------------

TEST_F(GroupManagerTest, PopupHelpShowsThreeSecondsAfterTheLastKeyAndGoesWithTheNext)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSplitPage);
        gm->SetPopupHelp(1);
        Run("d:UP u:UP");
        ASSERT_FALSE(gRec.timers.empty());
        EXPECT_EQ(gRec.timers.back().first, kIdleHelpMs);
        gRec.events.clear();
        Run("t:3000");
        EXPECT_EQ(gm->helpShowing, 1);
        ASSERT_FALSE(gRec.events.empty());
        EXPECT_EQ(gRec.events.back(), "W:45");
        gRec.events.clear();
        Run("d:DOWN");
        EXPECT_EQ(gm->helpShowing, 0);
        ASSERT_FALSE(gRec.events.empty());
        EXPECT_NE(gRec.events.back(), "W:45");
        Run("u:DOWN t:3000");  // the release armed a new help timer
        EXPECT_EQ(gm->helpShowing, 1);
        // On a page of one window the help variant of the focused-only redraw.
        gm->ShowPage(kLayout, kSinglePage);
        RunIdle();
        gRec.events.clear();
        gm->helpShowing = 0;
        Run("d:UP u:UP t:3000");
        ASSERT_FALSE(gRec.events.empty());
        EXPECT_EQ(gRec.events.back(), "W:46");
        gm->SetPopupHelp(0);
        gRec.timers.clear();
        Run("d:UP u:UP");
        for (const auto& t : gRec.timers) EXPECT_NE(t.first, kIdleHelpMs);
    }));
}

// The event generator's timer table is shared by every timer of the unit:
// short presses as fast as a key script gives them leave no more timers
// running than the GroupManager has slots, and the timers it still waits
// for keep running.
TEST_F(GroupManagerTest, TimersLetGoOfAreStoppedSoKeysCannotFillTheTimerTable)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        gm->SetPopupHelp(1);
        gm->SetKeyRepeat(tPageId{0, 3002}, kKeyUp, 1, 200);
        RunIdle();
        gRec.timers.clear();
        for (int i = 0; i < 60; ++i) {
            Run("d:UP u:UP");
            gm->RequestRefresh(0);
            RunIdle();
        }
        std::vector<uint16_t> running;
        for (const auto& t : gRec.timers) {
            if (std::find(gRec.stopped.begin(), gRec.stopped.end(), t.second) == gRec.stopped.end())
                running.push_back(t.second);
        }
        EXPECT_LE(running.size(), static_cast<size_t>(kTimerSlotCount));
        const auto waitedFor = [this](uint16_t id) {
            return std::find(std::begin(gm->timers), std::end(gm->timers), id) != std::end(gm->timers);
        };
        EXPECT_EQ(std::count_if(running.begin(), running.end(), waitedFor), static_cast<ptrdiff_t>(running.size()));
        gRec.events.clear();
        Run("t:3000");
        EXPECT_EQ(gm->helpShowing, 1);
    }));
}

TEST_F(GroupManagerTest, RepaintOfTheTopPopupRedrawsAtOnceAndAnyOtherWaitsForTheIdleStep)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        gm->OpenPopup(tPageId{1, 0}, UnitDataItem());
        gm->OpenPopup(tPageId{1, 6}, UnitDataItem());
        RunIdle();
        const tPageHandle& top = gm->popups[1].page;
        const tPageHandle& below = gm->popups[0].page;
        int32_t before = gm->redrawCount;
        // The at-once redraw paints the top pop-up alone: the screen beneath
        // is left as it was, which incremental pop-ups (menus) rely on.
        const uint32_t passes = GroupManagerScreenPasses();
        gm->RepaintWindow(top.managerMailbox, static_cast<int32_t>(top.serial), 2);
        EXPECT_EQ(gm->redrawCount, before + 1);
        EXPECT_EQ(GroupManagerScreenPasses(), passes);
        EXPECT_EQ(gm->redrawPending, 1);  // and a full one 200 ms later
        EXPECT_EQ(gm->pendingLevel, 0);
        RunIdle();
        before = gm->redrawCount;
        gm->RequestRefresh(2);
        RunIdle();
        EXPECT_NE(GroupManagerScreenPasses(), passes);
        before = gm->redrawCount;
        gm->RepaintWindow(below.managerMailbox, static_cast<int32_t>(below.serial), 2);
        EXPECT_EQ(gm->redrawCount, before);
        EXPECT_EQ(gm->pendingLevel, 2);
        RunIdle();
        EXPECT_EQ(gm->redrawCount, before + 1);
    }));
}

// ---- power-up -----------------------------------------------------------------------------------------

TEST_F(GroupManagerTest, PowerUpWaitsForAllFourConditionsThenShowsTheStartLayout)
{
    ASSERT_TRUE(InTask([this] {
        gm->RequestStartup();
        gm->firstDriveEventSeen = 1;
        gm->storeReady = 1;
        gm->TryPowerUp();
        EXPECT_FALSE(gm->PoweredUp());
        EXPECT_EQ(gm->windowCount, 0);
        gm->modeServerReady = 1;
        gm->TryPowerUp();
        ASSERT_TRUE(gm->PoweredUp());
        // No marker file on the second card: page 0 of the start layout.
        EXPECT_EQ(gm->currentLayout, kStartLayout);
        EXPECT_EQ(gm->currentPage, 0);
        EXPECT_GT(gm->windowCount, 0);
        EXPECT_EQ(gm->startupRequested, 0);
        const int16_t windows = gm->windowCount;
        gm->TryPowerUp();  // no new request: nothing happens
        EXPECT_EQ(gm->windowCount, windows);
    }));
}

TEST_F(GroupManagerTest, TestRunModeShowsTheTestLayoutAndKeepsTheStoredChoice)
{
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient client;
        ASSERT_EQ(client.SetCurrentPageLayout(kLayout), kStoreOk);
        ASSERT_EQ(client.SetLayoutActiveWindow(kLayout, kSplitPage), kStoreOk);
        gm->SetRunMode(kRunModeTest);
        gm->firstDriveEventSeen = gm->storeReady = gm->modeServerReady = 1;
        gm->RequestStartup();
        EXPECT_EQ(gm->currentLayout, kTestLayout);
        EXPECT_GT(gm->windowCount, 0);
        int32_t layout = -1;
        int32_t page = -1;
        (void)client.GetCurrentPageLayout(layout);
        (void)client.GetLayoutActiveWindow(layout, page);
        EXPECT_EQ(layout, kLayout);
        EXPECT_EQ(page, kSplitPage);
    }));
}

// ---- POWER -------------------------------------------------------------------------------------------

TEST_F(GroupManagerTest, PowerHeldForASecondCommitsTheStoreAndPowersOff)
{
    ASSERT_TRUE(InTask([this] {
        gm->ShowPage(kLayout, kSinglePage);
        tMemoryStream record;
        record.WriteI32(0x5EED);
        ASSERT_EQ(tDataStorageClient().WriteRecord(150, 0, record), kStoreOk);  // not committed
        Run("d:POWER");
        EXPECT_EQ(gRec.powerOffs, 0);
        ASSERT_FALSE(gRec.timers.empty());
        EXPECT_EQ(gRec.timers.back().first, kPowerHoldMs);
        Run("t:1000");
        EXPECT_EQ(gRec.powerOffs, 1);
        Run("u:POWER");
    }));
    // A fresh store on the same file finds the record.
    auto reopened = std::make_unique<tDataStore>();
    DataStoreInstall(reopened.get());
    ASSERT_TRUE(InTask([&] {
        reopened->StartStore(dataFile.c_str());
        tMemoryStream read;
        ASSERT_EQ(tDataStorageClient().ReadRecord(150, 0, read), kStoreOk);
        int32_t value = 0;
        read.ReadI32(value);
        EXPECT_EQ(value, 0x5EED);
    }));
    DataStoreInstall(store.get());
}

TEST_F(GroupManagerTest, ShortPowerStepsTheBacklight)
{
    ASSERT_TRUE(InTask([this] {
        // The fixture hands the GroupManager a ready view, so the palette is
        // switched on here as making the view does on the unit.
        SetPaletteMode(1);
        gm->ShowPage(kLayout, kSinglePage);
        const int16_t expected[] = {10, 5, 0, 16};
        for (int16_t level : expected) {
            Run("d:POWER u:POWER");
            tDisplaySettings settings;
            DisplaySettingsLoad(settings);
            EXPECT_EQ(settings.brightness, level);
        }
        EXPECT_EQ(gRec.powerOffs, 0);
    }));
}

}  // namespace
