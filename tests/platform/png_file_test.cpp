// Writing a picture file: it replaces the file whole, never writes through a
// symbolic link at its name, and leaves nothing behind when it fails.
#include "platform/png_writer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(PngFile, ReplacesWholeLeavesNoPartAndReplacesALinkWithoutWritingThroughIt)
{
    char pattern[] = "/tmp/unitsim-pngfile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string file = folder + "/a.png";
    const std::vector<std::uint8_t> longer(5000, 7), shorter = {1, 2, 3};

    ASSERT_TRUE(PngWriteFile(file, longer));
    ASSERT_TRUE(PngWriteFile(file, shorter));
    EXPECT_EQ(Slurp(file), std::string("\1\2\3"));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"a.png"});

    // A link at the name: the link goes, its target keeps what it held.
    const std::string target = folder + "/target";
    { std::ofstream(target) << "keep"; }
    const std::string link = folder + "/link.png";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(PngWriteFile(link, shorter));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Slurp(target), "keep");

    // A folder in the way: false, and no part left beside it.
    const std::string sub = folder + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_FALSE(PngWriteFile(sub, shorter));
    EXPECT_FALSE(PngWriteFile(folder + "/missing/b.png", shorter));
    EXPECT_EQ(Names(folder).size(), 4u);  // a.png, target, link.png, sub

    for (const std::string& name : Names(folder)) {
        const std::string path = folder + "/" + name;
        if (name == "sub") rmdir(path.c_str());
        else unlink(path.c_str());
    }
    rmdir(folder.c_str());
}

}  // namespace
