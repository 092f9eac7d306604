// The program itself, started headless in a folder of its own: it comes up,
// powers down when asked (by its key script's end or by SIGTERM), saves and
// ends with exit code 0; started through a link named after a model it runs
// as that model, with files of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/product_model.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/program_run.h"
#include "support/test_time.h"

namespace {

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("end");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { RemoveScratchFolder(folder); }

    static pid_t Start(const std::vector<std::string>& argv, const std::string& output = "/dev/null")
    {
        return StartProgram(argv, output);
    }
    static int Wait(pid_t pid) { return WaitProgram(pid); }
    static int Run(const std::vector<std::string>& argv) { return RunProgram(argv); }

    std::string Log() const
    {
        std::ifstream in(folder + "/debug.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool Has(const std::string& text, const std::string& line)
    {
        return text.find(line + "\n") != std::string::npos;
    }

    off_t FileSize(const std::string& name) const
    {
        struct stat st {};
        return ::stat((folder + "/" + name).c_str(), &st) == 0 ? st.st_size : -1;
    }

    std::string folder;
};

TEST_F(ProgramEnd, KeyScriptEndPowersDownAndExitsWithZero)
{
    // The script ends a tenth of a second in, while the unit may still be
    // starting: the power-down it asks for then is what is tested.
    EXPECT_EQ(Run({kProgram, "--headless", "--data-dir", folder, "--keys", "wait 100; press MENU 50"}), 0);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Init: model unitsim, family 0")) << log;
    EXPECT_TRUE(Has(log, "Init: task LookAheadCache")) << log;
    EXPECT_TRUE(Has(log, "GM: shutdown")) << log;
    EXPECT_TRUE(Has(log, "Exit: code 0")) << log;
    EXPECT_EQ(FileSize("unitsim.dat"), 2 * 1024 * 1024);
}

TEST_F(ProgramEnd, SigtermPowersDownAndExitsWithZero)
{
    const pid_t pid = Start({kProgram, "--headless", "--data-dir", folder});
    ASSERT_GT(pid, 0);
    const int64_t deadline = HostMonotonicMs() + ScaledDeadlineMs(10000);
    // Once the GroupManager serves its mailbox, SIGTERM powers the unit down.
    while (!Has(Log(), "GM: started") && HostMonotonicMs() < deadline) HostSleepMs(10);
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "GM: shutdown")) << log;
    EXPECT_TRUE(Has(log, "Exit: code 0")) << log;
}

TEST_F(ProgramEnd, LinkNamedAfterAModelRunsAsThatModel)
{
    const tModelRow& row = kModelTable[20];
    const std::string name = std::string(row.name) + "Stretch";
    const std::string link = folder + "/" + name;
    ASSERT_EQ(symlink(kProgram.c_str(), link.c_str()), 0);
    EXPECT_EQ(Run({link, "--headless", "--data-dir", folder, "--keys", "idle"}), 0);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Init: model " + name + ", family " + std::to_string(row.family))) << log;
    EXPECT_EQ(FileSize(name + ".dat"), 2 * 1024 * 1024);
    EXPECT_EQ(FileSize("unitsim.dat"), -1);
}

}  // namespace
