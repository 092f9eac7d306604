// The factory test chain in the running program: the word TEST on the
// command line opens the chain's first page this build has (Backlight/Audio),
// EXIT hands on to the Ethernet Card Test (this model has no CAN port), and a
// test key there without a network shows that the peer cannot be found.
// Each screen is compared with its reviewed picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/png_io.h"
#include "support/program_run.h"

namespace {

TEST(FactoryChain, TestWordRunsTheChainToTheEthernetPage)
{
    const std::string folder = MakeScratchFolder("chain");
    ASSERT_FALSE(folder.empty());
    const std::string keys = "wait 3000; shot " + folder + "/backlight.png; press EXIT; wait 1000; shot " + folder +
                             "/ethernet.png; press UP; wait 2500; shot " + folder + "/no_peer.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "TEST",
                          "--keys", keys}),
              0);
    for (const char* name : {"backlight", "ethernet", "no_peer"}) {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ReadPng(folder + "/" + name + ".png", width, height, pixels)) << name;
        EXPECT_EQ(CompareGoldenPicture("app", std::string("factory_") + name, width, height, pixels.data()), "")
            << name;
    }
    RemoveScratchFolder(folder);
}

}  // namespace
