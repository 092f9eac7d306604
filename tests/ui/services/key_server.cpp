// The key server: key mails to at most two subscribers in order, the key
// echo sentence (checksums computed with python3 at test-writing time), and
// pointer events with their jitter bounds and release de-duplication.
#include "faces/key_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/task_harness.h"

namespace {

// Every test starts and ends with an empty subscriber list, because KeyServer keeps its state in
// statics that outlive a single test. Mailboxes are created, used and deleted inside InTask; only
// the key presses go through RunInInterrupt.
class KeyServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InTask([this] {
            KeyServer::Reset();
            first = new tMailbox;
            second = new tMailbox;
            third = new tMailbox;
        }));
    }
    void TearDown() override
    {
        // Reset comes before the deletes so that the server no longer holds handles to mailboxes
        // that are about to go away.
        ASSERT_TRUE(InTask([this] {
            KeyServer::Reset();
            delete first;
            delete second;
            delete third;
        }));
    }

    // "d<key>" / "u<key>" / "p<x>,<y>" (pressed) / "r<x>,<y>" (released) for
    // the mails queued in box.
    static std::vector<std::string> Mails(tMailbox& box)
    {
        // Drain empties the box, so each call returns just the mails queued since the previous
        // one. The id is checked before each static_cast, and mails with any other id are skipped
        // without a trace in the result.
        std::vector<std::string> out;
        for (const tSharedRef<tMail>& m : Drain(box)) {
            if (m->id == kKeyDownMailId) {
                out.push_back("d" + std::to_string(static_cast<const tKeyDownMail*>(m.Get())->key));
            } else if (m->id == kKeyUpMailId) {
                out.push_back("u" + std::to_string(static_cast<const tKeyUpMail*>(m.Get())->key));
            } else if (m->id == kPointerMailId) {
                const auto* p = static_cast<const tPointerMail*>(m.Get());
                out.push_back((p->pressed != 0 ? "p" : "r") + std::to_string(p->x) + "," + std::to_string(p->y));
            }
        }
        return out;
    }

    // Owned by the fixture: made afresh in SetUp and deleted in TearDown. Tests pass only their
    // handles to the server.
    tMailbox* first = nullptr;
    tMailbox* second = nullptr;
    tMailbox* third = nullptr;
};

TEST_F(KeyServerTest, PressAndReleaseReachEverySubscriberInOrder)
{
    ASSERT_TRUE(InTask([this] {
        KeyServer::Subscribe(0, first->Handle());
        KeyServer::Subscribe(7, second->Handle());
        KeyServer::Subscribe(0, third->Handle());  // the list holds two
        EXPECT_EQ(KeyServer::SubscriberCount(), 2);
    }));
    RunInInterrupt([] {
        KeyServerKeyDown(kKeyPower);
        KeyServerKeyUp(kKeyPower);
        KeyServerKeyDown(static_cast<tKeyCode>(12));  // no such key: ignored
    });
    ASSERT_TRUE(InTask([this] {
        EXPECT_EQ(Mails(*first), (std::vector<std::string>{"d11", "u11"}));
        // Drained directly instead of through Mails, because the strings drop eventId. The 7 given
        // to Subscribe must come back in the mail. The size check is an ASSERT so that mails[0] is
        // not read from an empty vector.
        const std::vector<tSharedRef<tMail>> mails = Drain(*second);
        ASSERT_EQ(mails.size(), 2u);
        EXPECT_EQ(static_cast<const tKeyDownMail*>(mails[0].Get())->eventId, 7);
        EXPECT_TRUE(Mails(*third).empty());

        KeyServer::Unsubscribe(7, second->Handle());
        // The third mailbox was turned away when the list was full, so removing it must leave the
        // count at 1, the entry for first.
        KeyServer::Unsubscribe(7, third->Handle());  // not subscribed: nothing
        EXPECT_EQ(KeyServer::SubscriberCount(), 1);
        KeyServer::UnsubscribeAll();
        EXPECT_EQ(KeyServer::SubscriberCount(), 0);
    }));
}

TEST_F(KeyServerTest, EchoSentenceCarriesTheChecksumAndFitsItsBuffer)
{
    struct tCase {
        int32_t key;
        const char* sentence;
    };
    const tCase cases[] = {
        {0, "$PJQXKEY,0*58\r\n"},
        {11, "$PJQXKEY,11*68\r\n"},
        {13, "$PJQXKEY,13*6A\r\n"},
    };
    for (const tCase& c : cases) {
        char buffer[32];
        const int32_t n = FormatKeyEcho(c.key, buffer, static_cast<int32_t>(sizeof buffer));
        // Building the string from the returned length checks the count together with the text.
        // The checksum is the XOR of the characters between $ and *: up to the comma it is 68 hex,
        // and '0' (30 hex) makes it 58, while the two equal digits of 11 cancel out and leave 68.
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.sentence);
    }
    // A sentence that does not fit the 20-byte sentence buffer, or a caller's
    // buffer too small for checksum and line end, gives nothing.
    char buffer[32];
    // The smallest int32_t has 11 characters with its sign; after the 9 of "$PJQXKEY," that makes
    // 20, which leaves no room for a terminator in 20 bytes.
    EXPECT_EQ(FormatKeyEcho(-2147483647 - 1, buffer, 32), 0);
    EXPECT_EQ(FormatKeyEcho(11, buffer, 15), 0);
    // The full sentence for key 11 is 16 characters, yet a 16-byte buffer is refused: one byte
    // more is needed, so 17 is the smallest size that works.
    EXPECT_EQ(FormatKeyEcho(11, buffer, 16), 0);
    EXPECT_EQ(FormatKeyEcho(11, buffer, 17), 16);
}

TEST_F(KeyServerTest, PointerReleasesAreReportedOnceAndJitterStaysOnScreen)
{
    ASSERT_TRUE(InTask([this] {
        KeyServer::Subscribe(0, first->Handle());
        KeyServer::SendPointerEvent(0, 5, 5);  // nothing pressed yet: no release to report
        KeyServer::SendPointerEvent(1, 10, 20);
        KeyServer::SendPointerEvent(0, 10, 20);
        // A second release in a row is dropped, so the five calls yield three mails: press,
        // release, press.
        KeyServer::SendPointerEvent(0, 10, 20);
        KeyServer::SendPointerEvent(1, 11, 21);
        EXPECT_EQ(Mails(*first), (std::vector<std::string>{"p10,20", "r10,20", "p11,21"}));

        struct tCorner {
            int32_t x;
            int32_t y;
        };
        // Opposite corners of a 640 by 480 screen, where an offset of up to 2 could leave the
        // screen on either axis, for example x = -2 or x = 641. Draining after each corner keeps
        // its mails from being compared with the next one.
        for (const tCorner corner : {tCorner{0, 0}, tCorner{639, 479}}) {
            KeyServer::PointerPress(corner.x, corner.y);
            for (int i = 0; i < 200; ++i) KeyServer::PointerTick();
            for (const tSharedRef<tMail>& m : Drain(*first)) {
                const auto* p = static_cast<const tPointerMail*>(m.Get());
                EXPECT_GE(p->x, 0);
                EXPECT_GE(p->y, 0);
                EXPECT_LE(p->x, 639);
                EXPECT_LE(p->y, 479);
                EXPECT_LE(std::abs(p->x - corner.x), 2);
                EXPECT_LE(std::abs(p->y - corner.y), 2);
            }
        }
    }));
}

TEST_F(KeyServerTest, FullSubscriberQueueGetsNoPointerMailAndTheReleaseIsSentAgain)
{
    ASSERT_TRUE(InTask([this] {
        KeyServer::Subscribe(0, first->Handle());
        KeyServer::SendPointerEvent(1, 1, 1);
        // Filled through MailboxSend directly, so the server's own pressed state stays as the
        // press above left it.
        for (int i = 0; i < KeyServer::kPointerBacklogLimit; ++i) {
            (void)MailboxSend(first->Handle(), tSharedRef<tMail>(tSharedRef<tKeyUpMail>::New(0, 0)), -1);
        }
        KeyServer::SendPointerEvent(0, 1, 1);  // not posted
        (void)Drain(*first);
        // A release that was not posted must not count as reported; otherwise this call would be
        // dropped as a repeat. The mail carries the position of this call, 2,2, not the 1,1 of the
        // one that was held back.
        KeyServer::SendPointerEvent(0, 2, 2);  // the release goes out now
        EXPECT_EQ(Mails(*first), (std::vector<std::string>{"r2,2"}));
    }));
}

}  // namespace
