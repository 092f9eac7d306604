// The program's options as a user meets them: a data folder that does not
// exist yet is made (and screenshots may go into it); a folder that cannot be made or used, a serial line that
// cannot be opened, a key script file that cannot be read and a screenshot
// that cannot be written each end the program before the unit starts, with
// exit code 2 and one clear line on standard error; without a sound device
// the unit runs silently with one line saying so and nothing from the sound
// library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "support/program_run.h"

namespace {

class ProgramOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("options");
        ASSERT_FALSE(folder.empty());
        std::ofstream(folder + "/plain.txt") << "not a device\n";
        std::ofstream(folder + "/empty.conf");
        ASSERT_EQ(mkdir((folder + "/data").c_str(), 0700), 0);
    }
    void TearDown() override { RemoveScratchFolder(folder); }

    // Runs the program with env set for it; its exit code and what it wrote.
    std::pair<int, std::string> Run(std::vector<std::string> args,
                                     const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        args.insert(args.begin(), kProgram);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        const std::string output = folder + "/output.txt";
        const pid_t pid = StartProgram(args, output);
        for (const auto& [name, value] : env) unsetenv(name.c_str());
        const int code = WaitProgram(pid);
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        return {code, text.str()};
    }

    std::string folder;
};

TEST_F(ProgramOptions, EachFaultEndsTheProgramWithOneClearLine)
{
    const std::string data = folder + "/data";
    struct tCase {
        std::vector<std::string> args;
        int code;
        std::string says;
    } const cases[] = {
        {{"--data-dir", folder + "/plain.txt/data"},
         2,
         "unitsim: cannot make the data folder '" + folder + "/plain.txt/data': Not a directory\n"},
        {{"--data-dir", folder + "/plain.txt"}, 2, "unitsim: data folder '" + folder + "/plain.txt' is not a folder\n"},
        {{"--data-dir", data, "--keys", "idle", "--serial", "1=" + folder + "/ttyNone"},
         2,
         "unitsim: serial port 1: cannot use '" + folder + "/ttyNone': No such file or directory\n"},
        {{"--data-dir", data, "--keys", "idle", "--serial", "3=" + folder + "/plain.txt"},
         2,
         "unitsim: serial port 3: cannot use '" + folder + "/plain.txt': not a serial device\n"},
        {{"--data-dir", data, "--keys-file", folder},
         2,
         "unitsim: cannot read key script '" + folder + "': Is a directory\n"},
        {{"--data-dir", data, "--keys-file", folder + "/none.keys"},
         2,
         "unitsim: cannot read key script '" + folder + "/none.keys': No such file or directory\n"},
        {{"--data-dir", data, "--keys", "idle\nshot " + folder + "/none/a.png"},
         2,
         "unitsim: key script line 2: cannot write '" + folder + "/none/a.png': folder '" + folder +
             "/none': No such file or directory\n"},
        {{"--data-dir", data, "--keys", "idle", "--screenshot", folder + "/"},
         2,
         "unitsim: screenshot: cannot write '" + folder + "/': it is a folder\n"},
    };
    for (const tCase& c : cases) {
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[3 % args.size()] + " " + args.back());
        const auto [code, said] = Run(args);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(said.substr(0, said.find('\n') + 1), c.says) << said;
        // Refused before the unit started: nothing made in its data folder.
        EXPECT_FALSE(std::ifstream(data + "/unitsim.dat").good());
    }
}

// The data folder is made with the parents it lacks (as the help says), the
// folder itself for its owner only.
TEST_F(ProgramOptions, AMissingDataFolderIsMadeForItsOwnerOnlyAndTakesScreenshots)
{
    for (const std::string& data : {folder + "/unit", folder + "/missing/parents/unit/"}) {
        SCOPED_TRACE(data);
        const auto [code, said] = Run({"--headless", "--data-dir", data, "--keys", "idle; shot " + data + "/a.png"});
        EXPECT_EQ(code, 0) << said;
        struct stat st {};
        ASSERT_EQ(stat(data.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(stat((data + "/unitsim.dat").c_str(), &st), 0);
        EXPECT_EQ(stat((data + "/a.png").c_str(), &st), 0);
    }
}

TEST_F(ProgramOptions, WithoutASoundDeviceTheUnitRunsSilentlyWithOneLineSayingSo)
{
    const std::string notice = "unitsim: no sound device: the unit runs silently\n";
    // The key click after power-up plays a sound. The servers are off: a
    // port of theirs that is taken would be said too.
    const std::vector<std::string> args = {"--headless", "--data-dir", folder + "/data", "--http", "off", "--ftp",
                                           "off",        "--keys",     "idle; press MENU; idle"};
    // The sound library finds no device in an empty configuration.
    auto [code, said] = Run(args, {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", folder + "/empty.conf"}});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said, notice);

    // A device (SDL's file writer) plays, and nothing is said about sound.
    std::tie(code, said) = Run(args, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder + "/sound.raw"}});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said.find("no sound device"), std::string::npos) << said;
    struct stat st {};
    EXPECT_EQ(stat((folder + "/sound.raw").c_str(), &st), 0);
}

}  // namespace
