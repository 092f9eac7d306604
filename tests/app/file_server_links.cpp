// The file server over a host folder card ("Maps0" beside the flash image):
// its own files are listed by their names alone and served; links placed in
// the folder, to files or folders outside it, are neither listed nor served.
// curl is the client.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

int Curl(const std::string& arguments)
{
    return std::system(("curl -sS --max-time 20 " + arguments + " 2>/dev/null").c_str());
}

TEST(FileServerLinks, LinksInAHostFolderCardLeadNowhere)
{
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    const std::string folder = MakeScratchFolder("ftplinks");
    ASSERT_FALSE(folder.empty());
    const fs::path root = fs::path(folder) / "Maps0";
    const fs::path outside = fs::path(folder) / "outside";
    fs::create_directories(root);
    fs::create_directories(outside / "Charts");
    std::ofstream(root / "GOOD.BIN", std::ios::binary) << "served bytes";
    std::ofstream(outside / "SECRET.BIN", std::ios::binary) << "outside";
    std::ofstream(outside / "Charts" / "LEAK.BIN", std::ios::binary) << "outside chart";
    fs::create_symlink("../outside/SECRET.BIN", root / "RELATIVE.BIN");
    fs::create_symlink(outside / "SECRET.BIN", root / "ABSOLUTE.BIN");
    fs::create_symlink("/etc/passwd", root / "PASSWD");
    fs::create_symlink("GOOD.BIN", root / "INSIDE.BIN");
    // The chart subfolder the card reads, as a link to a folder outside.
    fs::create_symlink(outside, root / "VecChart");

    // The unit stays up for the clients (stopped at the end).
    const pid_t pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp",
                                    "127.0.0.1:0", "--keys", "wait 60000"},
                                   folder + "/output.txt");
    ASSERT_GT(pid, 0);
    const uint16_t port = LoggedServerPort(folder, "file server: ftp://127.0.0.1:");
    ASSERT_NE(port, 0) << ReadWholeFile(folder + "/debug.txt");
    const std::string base = "ftp://127.0.0.1:" + std::to_string(port) + "/";

    // Every drive's names; the folder card is the one that holds GOOD.BIN.
    ASSERT_EQ(Curl("-l -o " + folder + "/drives.txt " + base), 0);
    std::string drive;
    std::string names;
    for (const char letter : ReadWholeFile(folder + "/drives.txt")) {
        if (letter < 'A' || letter > 'Z') continue;
        const std::string list = folder + "/names-" + letter + ".txt";
        ASSERT_EQ(Curl("-l -o " + list + " " + base + letter + "/"), 0) << letter;
        const std::string these = ReadWholeFile(list);
        if (these.find("GOOD.BIN") != std::string::npos) drive = std::string(1, letter);
        names += these;
    }
    ASSERT_FALSE(drive.empty()) << names;
    // Names are the card's own: no host path shows through.
    EXPECT_EQ(names.find(folder), std::string::npos) << names;
    const std::string got = folder + "/good.bin";
    ASSERT_EQ(Curl("-o " + got + " " + base + drive + "/GOOD.BIN"), 0);
    EXPECT_EQ(ReadWholeFile(got), "served bytes");

    const std::vector<std::string> links = {"RELATIVE.BIN", "ABSOLUTE.BIN", "PASSWD", "INSIDE.BIN",
                                            "LEAK.BIN",     "SECRET.BIN",   "VecChart"};
    for (const std::string& name : links) {
        EXPECT_EQ(names.find(name), std::string::npos) << name << " listed:\n" << names;
        const std::string out = folder + "/fetched-" + name;
        EXPECT_NE(Curl("-o " + out + " " + base + drive + "/" + name), 0) << name;
        EXPECT_TRUE(ReadWholeFile(out).empty()) << name;
    }

    kill(pid, SIGTERM);
    (void)WaitProgram(pid);
    RemoveScratchFolder(folder);
}

}  // namespace
