// Without a window: a key script works the keys and writes screenshots of the
// test frame; the command line is read as documented.
#include "host/emulator_main.h"
#include "host/key_script.h"
#include "host/lcd.h"
#include "host/program_paths.h"
#include "host/test_frame.h"

#include "host/support/host_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Fixture for whole emulator runs inside the test process. Each test gets its own temporary
// folder, which is also the program's data folder, and starts with the test frame up.
class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        std::string error;
        // A failed ASSERT in SetUp skips the test body, so no test runs with a wrong data folder.
        ASSERT_TRUE(HostSetProgramPath("unitsim", folder.c_str(), error)) << error;
        TestFrameStart();
    }
    void TearDown() override
    {
        TestFrameStop();
        RunProgram({"rm", "-rf", folder});
    }

    // Fills the options by hand instead of parsing a command line, and returns the exit code of
    // the run. The script text and haveKeyScript are separate fields, so both must be set.
    int Run(const std::string& script, std::vector<std::string> exitShots = {})
    {
        tEmulatorOptions options;
        options.headless = true;
        options.keyScript = script;
        options.keyScriptSource = "--keys";
        options.haveKeyScript = true;
        options.exitShots = std::move(exitShots);
        return EmulatorRun(options);
    }

    std::string folder;
};

// The centre of a key's box on the test frame.
std::uint32_t KeyBox(const tPicture& p, int key)
{
    // The sampled point lies four pixels in from the box's left and top edges.
    tHostRect box = TestFrameKeyBox(key);
    return p.At(box.left + 4, box.top + 4);
}

std::uint32_t Swatch(const tPicture& p, int index)
{
    tHostRect s = TestFrameSwatch(index);
    return p.At(s.left + s.Width() / 2, s.top + s.Height() / 2);
}

// The test frame gives way only once a frame after it has been presented:
// its own presents, and its stop, do not count as the firmware's picture.
TEST_F(Headless, TheTestFrameGivesWayAtTheFirstFrameAfterIt)
{
    LcdCreate();
    EXPECT_FALSE(TestFrameGivenWay());
    // Presents the LCD's own frame buffer. The same pointer serves again after the stop, so the
    // two presents differ only in whether the test frame is up.
    std::uint8_t* pixels = nullptr;
    LcdGetFrameBuffer(&pixels);
    LcdPresent(&pixels);
    EXPECT_FALSE(TestFrameGivenWay()) << "a frame while the test frame is up";
    TestFrameStop();
    EXPECT_FALSE(TestFrameGivenWay()) << "the stop alone";
    LcdPresent(&pixels);
    EXPECT_TRUE(TestFrameGivenWay());
    // Starting again clears the given-way state, and it leaves a running test frame for the stop
    // in TearDown.
    TestFrameStart();
    EXPECT_FALSE(TestFrameGivenWay()) << "the test frame is up again";
    LcdDestroy();
}

TEST_F(Headless, ScriptedKeysShowInTheScreenshots)
{
    const std::string held = folder + "/held.png", after = folder + "/after.png",
                      end = folder + "/end.png";
    // The first shot is taken while MENU and ZIN are down. ENTER is pressed only after it, so its
    // box must still be dark there. ZIN is then released by name and MENU by the bare release,
    // which leaves no key down for the second shot and the exit shot.
    ASSERT_EQ(Run("idle; hold MENU; hold ZIN; idle; shot " + held + "; release ZIN; press ENTER 10; " +
                      "release; idle; shot " + after,
                  {end}),
              0);

    tPicture p;
    ASSERT_TRUE(ReadPicture(held, p));
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    // Colours are 0xRRGGBB; grey 51 is 0x33 in each component.
    const std::uint32_t lit = 0xFFFF00, unlit = 0x333333;  // yellow, grey 51
    EXPECT_EQ(KeyBox(p, kKeyMenu), lit);
    EXPECT_EQ(KeyBox(p, kKeyZoomIn), lit);
    EXPECT_EQ(KeyBox(p, kKeyEnter), unlit);
    EXPECT_EQ(KeyBox(p, kKeyUp), unlit);
    // The palette as the display shows it at the default brightness.
    EXPECT_EQ(Swatch(p, 0), 0x000000u);
    // The swatches checked up to 215 fit index = 36 x red + 6 x green + blue with levels 0 to 5 in
    // steps of 51. Index 36 is red level 1, 0x330000, and 215 = 180 + 30 + 5 is white.
    EXPECT_EQ(Swatch(p, 1), 0x000033u);
    EXPECT_EQ(Swatch(p, 36), 0x330000u);
    EXPECT_EQ(Swatch(p, 215), 0xFFFFFFu);
    // The 19 is 235 - 216, and 4864 / 39 truncates to 124, which is 0x7C. Index 255 gives 39 in
    // the same formula and so ends at 255, white.
    EXPECT_EQ(Swatch(p, 235), 0x7C7C7Cu);  // grey (19 x 255 + 19) / 39
    EXPECT_EQ(Swatch(p, 255), 0xFFFFFFu);

    for (const std::string& file : {after, end}) {
        ASSERT_TRUE(ReadPicture(file, p)) << file;
        for (int key = 0; key < kKeyCount; ++key)
            EXPECT_EQ(KeyBox(p, key), unlit) << file << " key " << key;
    }
}

TEST_F(Headless, FailuresShowInTheExitCode)
{
    // A script that does not parse gives 2, and a screenshot that cannot be written gives 1,
    // whether the script or the exit list asked for it.
    EXPECT_EQ(Run("press NOKEY"), 2);
    EXPECT_EQ(Run("shot " + folder + "/no/such/folder/a.png"), 1);
    EXPECT_EQ(Run("wait 1", {folder + "/missing/end.png"}), 1);
    EXPECT_EQ(Run("exit"), 0);
}

TEST(EmulatorOptions, CommandLine)
{
    const std::string folder = MakeTempFolder();
    const std::string file = folder + "/keys.txt";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // parser reads it.
    std::ofstream(file) << "press ENTER\nshot a.png\n";
    const char* argv[] = {"unitsim", "--headless", "--keys-file", file.c_str(),
                          "--screenshot", "end.png", "--screenshot=last.png", "--data-dir",
                          "/tmp", "LCDTEST"};
    tEmulatorOptions o;
    std::string error;
    // The count must match the array by hand: ten entries here, four in the second call.
    ASSERT_TRUE(ParseEmulatorOptions(10, argv, o, error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.haveKeyScript);
    EXPECT_EQ(o.keyScript, "press ENTER\nshot a.png\n");
    // A repeated --screenshot adds to the list in the order given, in both the spaced and the =
    // form.
    EXPECT_EQ(o.exitShots, (std::vector<std::string>{"end.png", "last.png"}));
    EXPECT_EQ(o.dataDir, "/tmp");
    EXPECT_EQ(o.firmwareArgs, std::vector<std::string>{"LCDTEST"});
    // The Ethernet addresses: their defaults, and the values given.
    EXPECT_EQ(o.ownAddress, "10.0.0.2");
    EXPECT_EQ(o.testPeer, "10.0.0.1");
    const char* addresses[] = {"unitsim", "--own-address", "192.168.1.20", "--test-peer=192.168.1.1"};
    tEmulatorOptions n;
    ASSERT_TRUE(ParseEmulatorOptions(4, addresses, n, error)) << error;
    EXPECT_EQ(n.ownAddress, "192.168.1.20");
    EXPECT_EQ(n.testPeer, "192.168.1.1");

    const struct {
        std::vector<const char*> args;
        const char* error;
    } bad[] = {
        {{"unitsim", "--keys"}, "option --keys needs a value"},
        {{"unitsim", "--bogus"}, "unknown option --bogus"},
        {{"unitsim", "--keys", "a", "--keys", "b"}, "only one key script may be given"},
        {{"unitsim", "--keys-file", "/nonexistent/x"}, "cannot read key script '/nonexistent/x': No such file or directory"},
        {{"unitsim", "--screenshot="}, "option --screenshot needs a file name"},
        {{"unitsim", "--own-address", "10.0.0"}, "option --own-address needs an IPv4 address such as 10.0.0.2, not \"10.0.0\""},
        {{"unitsim", "--test-peer", "peer.local"}, "option --test-peer needs an IPv4 address such as 10.0.0.2, not \"peer.local\""},
        {{"unitsim", "--test-peer"}, "option --test-peer needs a value"},
    };
    // The options still hold the values of the first parse, so only the result and the message are
    // checked for these rows.
    for (const auto& b : bad) {
        EXPECT_FALSE(ParseEmulatorOptions(static_cast<int>(b.args.size()), b.args.data(), o, error));
        EXPECT_EQ(error, b.error);
    }
    RunProgram({"rm", "-rf", folder});
}

TEST(EmulatorOptions, DataFilesAreNamedAfterTheStartedName)
{
    std::string error;
    const std::string folder = MakeTempFolder();
    // Only the extension of the last path part is dropped; the dot in some.dir must not count. The
    // debug log keeps its fixed name.
    ASSERT_TRUE(HostSetProgramPath("/opt/some.dir/ModelAStretch.bin", folder.c_str(), error));
    EXPECT_EQ(HostProgramBaseName(), "ModelAStretch");
    EXPECT_EQ(HostDataFile(".ini"), folder + "/ModelAStretch.ini");
    EXPECT_EQ(HostDebugLogFile(), folder + "/debug.txt");
    // A data folder below a plain file cannot be made.
    RunProgram({"touch", folder + "/plain"});
    EXPECT_FALSE(HostSetProgramPath("unitsim", (folder + "/plain/data").c_str(), error));
    // Without a data folder, the files go beside the executable itself.
    ASSERT_TRUE(HostSetProgramPath("./unitsim", nullptr, error));
    EXPECT_EQ(HostDataFile(".dat"), std::string(UNITSIM_BINARY_DIR) + "/tests/host/unitsim.dat");
    RunProgram({"rm", "-rf", folder});
}

} // namespace
