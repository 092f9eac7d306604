// Line rates of a host serial line, seen from the other end of a
// pseudo-terminal: standard rates through their constants, others (the
// loop-back test's 250000 bit/s) through termios2.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "platform/serial_tty.h"

namespace {

class SerialTtyRateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128];
        ASSERT_EQ(openpty(&mPeer, &mTerminal, name, nullptr, nullptr), 0);
        mPath = name;
    }
    void TearDown() override
    {
        close(mPeer);
        close(mTerminal);
    }
    int mPeer = -1;
    int mTerminal = -1;
    std::string mPath;
};

TEST_F(SerialTtyRateTest, AnyPositiveRateIsSetOnTheLine)
{
    tSerialTty tty;
    ASSERT_EQ(tty.Open(mPath.c_str()), 0);
    for (int32_t baud : {4800, 250000, 31250, 115200, 1000000}) {
        SCOPED_TRACE(baud);
        EXPECT_TRUE(SerialTtyRateSupported(baud));
        ASSERT_TRUE(tty.SetLine(baud));
        EXPECT_EQ(SerialTtyCustomRate(mPeer), baud);
    }
}

TEST_F(SerialTtyRateTest, ZeroAndNegativeRatesAreRefused)
{
    tSerialTty tty;
    ASSERT_EQ(tty.Open(mPath.c_str()), 0);
    for (int32_t baud : {0, -9600}) {
        EXPECT_FALSE(SerialTtyRateSupported(baud));
        EXPECT_FALSE(tty.SetLine(baud));
    }
}

}  // namespace
