// The bezel window on a private X server: keys from the host keyboard and the
// mouse reach the key server exactly once, the LCD's frame shows in the LCD
// rectangle with the colour transform, the screen copy reaches the clipboard
// and the window position survives a restart.
#include "host/emulator_bezel.h"
#include "host/emulator_control.h"
#include "host/emulator_main.h"
#include "host/emulator_window.h"
#include "host/lcd.h"
#include "host/program_paths.h"
#include "platform/profile_ini.h"
#include "support/oracle.h"
#include "support/test_time.h"
#include "faces/key_server.h"

#include "host/support/host_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;  // the large skin, 1020 x 836

struct tKeyEvent {
    int key;
    bool down;
    bool operator==(const tKeyEvent&) const = default;
};

void PrintTo(const tKeyEvent& e, std::ostream* os)
{
    *os << (e.down ? "down " : "up ") << e.key;
}

std::mutex gEventsMutex;
std::vector<tKeyEvent> gEvents;

void Record(tKeyCode key, bool down, void*)
{
    std::lock_guard<std::mutex> lock(gEventsMutex);
    gEvents.push_back({key, down});
}

std::vector<tKeyEvent> Events()
{
    std::lock_guard<std::mutex> lock(gEventsMutex);
    return gEvents;
}

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits up to timeoutMs (grown with the build and the machine) for check to
// hold.
template <typename F>
bool Eventually(F check, int timeoutMs = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledDeadlineMs(timeoutMs));
    while (!check()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(20);
    }
    return true;
}

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string why;
        if (!xvfb.Start(kScreenWidth, kScreenHeight, why))
            skip = why;
        else if (!HaveProgram("xdotool") || !HaveProgram("import"))
            skip = "xdotool or ImageMagick's import is not installed";
    }
    static void TearDownTestSuite() { xvfb.Stop(); }

    void SetUp() override
    {
        if (!skip.empty())
            ORACLE_MISSING() << skip;
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        std::string error;
        ASSERT_TRUE(HostSetProgramPath("unitsim", folder.c_str(), error)) << error;
        {
            std::lock_guard<std::mutex> lock(gEventsMutex);
            gEvents.clear();
        }
        KeyServerSetObserver(Record, nullptr);
    }
    void TearDown() override
    {
        Close();
        KeyServerSetObserver(nullptr, nullptr);
        if (!folder.empty())
            RunProgram({"rm", "-rf", folder});
    }

    // Opens the window on a thread of its own (its message loop runs there).
    void Open()
    {
        runner = std::thread([this] {
            tEmulatorOptions options;
            exitCode = EmulatorRun(options);
        });
        ASSERT_TRUE(Eventually([] { return EmulatorWindowHandle() != nullptr; }));
        std::string out;
        ASSERT_TRUE(Eventually([&] {
            out.clear();
            return RunProgram({"xdotool", "search", "--name", "^unitsim Emulator"}, &out) == 0 &&
                   !out.empty();
        }));
        windowId = out.substr(0, out.find('\n'));
    }
    void Close()
    {
        if (!runner.joinable())
            return;
        PostShutdownRequest();
        runner.join();
        EXPECT_EQ(exitCode, 0);
    }

    void Focus() { ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", windowId}), 0); }

    void Geometry(int& x, int& y)
    {
        std::string out;
        ASSERT_EQ(RunProgram({"xdotool", "getwindowgeometry", "--shell", windowId}, &out), 0);
        x = std::stoi(out.substr(out.find("X=") + 2));
        y = std::stoi(out.substr(out.find("Y=") + 2));
    }

    static inline tXvfb xvfb;
    static inline std::string skip;
    std::string folder;
    std::thread runner;
    int exitCode = -1;
    std::string windowId;
};


TEST_F(Window, HeldHostKeyGivesOneDownAndOneUp)
{
    Open();
    Focus();
    ASSERT_EQ(RunProgram({"xdotool", "keydown", "F1"}), 0);
    Sleep(700);  // long enough for the server's auto-repeat to start
    ASSERT_EQ(RunProgram({"xdotool", "keyup", "F1"}), 0);
    ASSERT_TRUE(Eventually([] { return Events().size() >= 2; }));
    Sleep(100);
    EXPECT_EQ(Events(), (std::vector<tKeyEvent>{{kKeyPages, true}, {kKeyPages, false}}));

    // The window's commands and keys outside the table send no key.
    ASSERT_EQ(RunProgram({"xdotool", "key", "Delete", "F5", "ctrl+c", "b"}), 0);
    ASSERT_EQ(RunProgram({"xdotool", "key", "a"}), 0);  // zoom out's second host key
    ASSERT_TRUE(Eventually([] { return Events().size() >= 4; }));
    Sleep(100);
    EXPECT_EQ(Events(), (std::vector<tKeyEvent>{{kKeyPages, true},
                                                {kKeyPages, false},
                                                {kKeyZoomOut, true},
                                                {kKeyZoomOut, false}}));
}

TEST_F(Window, DraggingOffABezelButtonReleasesItsKeyAtOnce)
{
    ASSERT_TRUE(ProfileWriteString(HostDataFile(".ini"), "WINDOW POSITION", "X", "100"));
    ASSERT_TRUE(ProfileWriteString(HostDataFile(".ini"), "WINDOW POSITION", "Y", "50"));
    Open();
    // The MENU button of the large skin: 819, 479, 81 x 73.
    const std::string x = std::to_string(100 + 819 + 40), y = std::to_string(50 + 479 + 36);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", x, y, "mousedown", "1"}), 0);
    ASSERT_TRUE(Eventually([] { return Events().size() >= 1; }));
    EXPECT_EQ(Events(), (std::vector<tKeyEvent>{{kKeyMenu, true}}));
    // Off the button (onto the bezel) while the mouse button is still down.
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(100 + 700),
                          std::to_string(50 + 700)}),
              0);
    ASSERT_TRUE(Eventually([] { return Events().size() >= 2; }));
    ASSERT_EQ(RunProgram({"xdotool", "mouseup", "1"}), 0);
    Sleep(200);
    EXPECT_EQ(Events(), (std::vector<tKeyEvent>{{kKeyMenu, true}, {kKeyMenu, false}}));
}

TEST_F(Window, FrameShowsInTheLcdRectangleThroughTheColourTransform)
{
    ASSERT_TRUE(ProfileWriteString(HostDataFile(".ini"), "WINDOW POSITION", "X", "100"));
    ASSERT_TRUE(ProfileWriteString(HostDataFile(".ini"), "WINDOW POSITION", "Y", "50"));
    // Three colours, contrast step 0 (factor 1/2) and brightness step 14
    // (term -16), computed by hand:
    //   index 1: 0x1040F0 -> R 16: 128 + 5 x -112 / 10 = 72, G 64: 96, B 240: 184
    //   index 2: 0x08FAFF -> R 8 and G 250, B 255 are outside 16..240: unchanged
    //   index 3: 0x808080 -> 128
    // then each minus 16.
    LcdFillPaletteRamp(0x1040F0, 0x1040F0, 1, 1);
    LcdFillPaletteRamp(0x08FAFF, 0x08FAFF, 2, 2);
    LcdFillPaletteRamp(0x808080, 0x808080, 3, 3);
    LcdSetContrast(0);
    LcdSetBrightness(14);
    const std::uint32_t expected[4] = {0x000000, 0x3850A8, 0x00EAEF, 0x707070};

    Open();
    // A test frame: vertical bands of indexes 1, 2, 3 and a 1-pixel frame of 0.
    std::vector<std::uint8_t> frame(kLcdAreaBytes, 0);
    for (int y = 1; y < 479; ++y)
        for (int x = 1; x < 639; ++x)
            frame[static_cast<std::size_t>(y * 640 + x)] = static_cast<std::uint8_t>(1 + x * 3 / 640);
    std::uint8_t* pixels = frame.data();

    const int left = 100 + 94, top = 50 + 140;  // the window plus the LCD origin
    tPicture screen;
    auto matches = [&] {
        // Presented again at each look: a frame presented before the window
        // made its LCD picture is dropped.
        LcdPresent(&pixels);
        if (!CaptureScreen(folder + "/screen.png", screen))
            return false;
        for (int y = 0; y < 480; y += 7)
            for (int x = 0; x < 640; x += 5) {
                int index = frame[static_cast<std::size_t>(y * 640 + x)];
                if (screen.At(left + x, top + y) != expected[index])
                    return false;
            }
        return screen.At(left + 639, top + 479) == expected[0];
    };
    EXPECT_TRUE(Eventually(matches, 5000));
    EXPECT_EQ(screen.At(left + 100, top + 100), expected[1]);
    EXPECT_EQ(screen.At(left + 300, top + 100), expected[2]);
    EXPECT_EQ(screen.At(left + 500, top + 100), expected[3]);
    // Outside the bezel's shape (the magenta corner) the screen shows through.
    EXPECT_NE(screen.At(100, 50), 0xFF00FFu);

    // Ctrl+C: the picture before the next frame goes to the clipboard.
    Focus();
    ASSERT_EQ(RunProgram({"xdotool", "key", "ctrl+c"}), 0);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(Eventually([&] {
        png = ReadClipboardPng(500);
        return !png.empty();
    }));
    tPicture copy;
    ASSERT_TRUE(DecodePicture(png, copy));
    ASSERT_EQ(copy.width, 640);
    EXPECT_EQ(copy.At(0, 0), expected[0]);
    EXPECT_EQ(copy.At(100, 100), expected[1]);
    EXPECT_EQ(copy.At(500, 400), expected[3]);
    LcdSetContrast(5);
    LcdSetBrightness(16);
}

// A double click on the bezel switches to stretched mode: the window becomes
// rectangular, the bezel's see-through corners show the window's dark grey
// (never the key colour) and the logo stays; a second one goes back to the
// shaped window.
TEST_F(Window, DoubleClickOnTheBezelSwitchesStretchedModeWithTheWholeBezel)
{
    ASSERT_TRUE(ProfileWriteString(HostDataFile(".ini"), "WINDOW POSITION", "X", "100"));
    ASSERT_TRUE(ProfileWriteString(HostDataFile(".ini"), "WINDOW POSITION", "Y", "50"));
    Open();
    tHostCanvas logo;
    ASSERT_TRUE(LoadEmulatorPicture(10808, logo));
    const std::uint32_t logoCentre = logo.Row(logo.height / 2)[logo.width / 2] & 0xFFFFFF;
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    auto doubleClick = [] {
        // On the bezel below the LCD, where no button is.
        ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", "400", "750", "click", "--repeat", "2", "--delay", "80",
                              "1"}),
                  0);
    };
    // The two clicks make a double click only when the program takes the
    // second within its double-click time of the first; on a loaded machine
    // it can take them apart, and then neither switches. Such a pair is sent
    // again.
    auto switchedBy = [&](auto check) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            doubleClick();
            if (Eventually(check, 5000)) return true;
        }
        return false;
    };
    tPicture screen;
    auto stretched = [&] {
        return CaptureScreen(folder + "/stretched.png", screen) && near(screen.At(100, 50), kEmulatorBackground);
    };
    ASSERT_TRUE(switchedBy(stretched)) << std::hex << screen.At(100, 50);
    int magenta = 0;
    for (int y = 50; y < 50 + 836; y += 2)
        for (int x = 100; x < 100 + 1020; x += 2)
            if (near(screen.At(x, y), 0xFF00FF))
                ++magenta;
    EXPECT_EQ(magenta, 0);
    // The logo button's picture (820, 247, 176 x 53) is on the bezel.
    EXPECT_TRUE(near(screen.At(100 + 820 + logo.width / 2, 50 + 247 + logo.height / 2), logoCentre))
        << std::hex << screen.At(100 + 820 + logo.width / 2, 50 + 247 + logo.height / 2);

    auto shaped = [&] {
        return CaptureScreen(folder + "/shaped.png", screen) && !near(screen.At(100, 50), kEmulatorBackground);
    };
    EXPECT_TRUE(switchedBy(shaped));
    EXPECT_NE(screen.At(100, 50), 0xFF00FFu);
    EXPECT_TRUE(Events().empty());
}

// Ctrl+K opens the key help, a dialog of its own drawn without the host's
// fonts; Esc closes it and reaches no key of the unit.
TEST_F(Window, CtrlKShowsTheKeyHelp)
{
    Open();
    Focus();
    ASSERT_EQ(RunProgram({"xdotool", "key", "ctrl+k"}), 0);
    ASSERT_TRUE(Eventually([] { return EmulatorKeyHelpHandle() != nullptr; }));
    std::string out;
    ASSERT_TRUE(Eventually([&] {
        out.clear();
        return RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Key Help$"}, &out) == 0 && !out.empty();
    }));
    // The dialog can still be taking the focus over when it is first found: a
    // key sent to the window that just lost it fails as a bad window and is
    // not delivered, so it is sent again.
    ASSERT_TRUE(Eventually([] { return RunProgram({"xdotool", "key", "Escape"}) == 0; }));
    EXPECT_TRUE(Eventually([] { return EmulatorKeyHelpHandle() == nullptr; }));
    Sleep(200);
    EXPECT_TRUE(Events().empty());
    // Esc is the unit's EXIT again. The focus can still be on the closed
    // dialog's window, so the key is sent until it is delivered.
    Focus();
    ASSERT_TRUE(Eventually([] { return RunProgram({"xdotool", "key", "Escape"}) == 0; }));
    ASSERT_TRUE(Eventually([] { return Events().size() >= 2; }));
    EXPECT_EQ(Events(), (std::vector<tKeyEvent>{{kKeyExit, true}, {kKeyExit, false}}));
}

// The key help opened and closed again and again while the unit presents
// frames from its own thread, each of which wakes the window's loop: the
// program lives on (an X request aimed at a help window that was already
// gone used to end it).
TEST_F(Window, TheKeyHelpOpensAndClosesWhileFramesArrive)
{
    Open();
    Focus();
    std::atomic<bool> stop{false};
    std::thread frames([&stop] {
        std::vector<std::uint8_t> frame(kLcdAreaBytes, 0);
        for (int n = 0; !stop.load(); ++n) {
            frame[static_cast<std::size_t>(n % kLcdAreaBytes)] = static_cast<std::uint8_t>(n);
            std::uint8_t* pixels = frame.data();
            LcdPresent(&pixels);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 25 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(Eventually([] { return RunProgram({"xdotool", "key", "ctrl+k"}) == 0; }));
        EXPECT_TRUE(Eventually([] { return EmulatorKeyHelpHandle() != nullptr; }));
        // Esc until the dialog has the focus and closes.
        EXPECT_TRUE(Eventually([] {
            (void)RunProgram({"xdotool", "key", "Escape"});
            return EmulatorKeyHelpHandle() == nullptr;
        }));
        Focus();
    }
    stop.store(true);
    frames.join();
}

TEST_F(Window, PositionSurvivesARestart)
{
    Open();
    int x = 0, y = 0;
    Geometry(x, y);
    EXPECT_EQ(x, (kScreenWidth - 1020) / 2);  // no profile yet: centred
    EXPECT_EQ(y, (kScreenHeight - 836) / 2);
    ASSERT_EQ(RunProgram({"xdotool", "windowmove", "--sync", windowId, "40", "60"}), 0);
    Sleep(200);
    Close();
    char text[20];
    ProfileGetString(HostDataFile(".ini"), "WINDOW POSITION", "X", "", text, sizeof text);
    EXPECT_STREQ(text, "40");
    ProfileGetString(HostDataFile(".ini"), "WINDOW POSITION", "Y", "", text, sizeof text);
    EXPECT_STREQ(text, "60");

    Open();
    Geometry(x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 60);
    Close();

    // A position wholly off the screen starts centred again.
    ASSERT_TRUE(ProfileWriteString(HostDataFile(".ini"), "WINDOW POSITION", "X", "-1020"));
    Open();
    Geometry(x, y);
    EXPECT_EQ(x, (kScreenWidth - 1020) / 2);
}

} // namespace
