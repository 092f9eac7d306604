// The program itself, started headless in a folder of its own: it comes up,
// powers down when asked (by its key script's end or by SIGTERM), saves and
// ends with exit code 0; started through a link named after a model it runs
// as that model, with files of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/product_model.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

extern char** environ;

namespace {

const std::string kProgram = std::string(UNITSIM_BINARY_DIR) + "/src/app/unitsim";

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/unitsim-end-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { Run({"/bin/rm", "-rf", folder}); }

    // Starts argv (no shell) with standard output and error sent to a file.
    static pid_t Start(const std::vector<std::string>& argv, const std::string& output = "/dev/null")
    {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Waits (bounded) for the process; its exit code, or -1.
    static int Wait(pid_t pid, int64_t timeoutMs = 20000)
    {
        const int64_t deadline = HostMonotonicMs() + timeoutMs;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (HostMonotonicMs() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            HostSleepMs(10);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static int Run(const std::vector<std::string>& argv) { return Wait(Start(argv)); }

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
    const int64_t deadline = HostMonotonicMs() + 10000;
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
    EXPECT_EQ(Run({link, "--headless", "--data-dir", folder, "--keys", "wait 50"}), 0);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Init: model " + name + ", family " + std::to_string(row.family))) << log;
    EXPECT_EQ(FileSize(name + ".dat"), 2 * 1024 * 1024);
    EXPECT_EQ(FileSize("unitsim.dat"), -1);
}

}  // namespace
