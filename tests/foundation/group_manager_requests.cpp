// GroupManager requests as the GroupManager receives them: one mail per
// request with its id and payload, the window use carried by request 4, the
// two stored values and their loaders.
#include "foundation/group_manager_requests.h"

#include <gtest/gtest.h>

#include "support/task_harness.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/streams.h"
#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "userdata/data_storage_client.h"

namespace {

// ---- running code in a task --------------------------------------------------

// Tasks and mailboxes outlive the tests (tasks are never deleted, and the
// registry names the mailboxes): kept reachable for the leak checker.
template <class T>
T* Keep(T* object)
{
    // The vector is allocated and never deleted, so its entries stay reachable even after static
    // destructors have run. Each T has a vector of its own.
    static auto* kept = new std::vector<void*>;
    kept->push_back(object);
    return object;
}

// Runs body in a task of its own and waits until the task has ended.
void RunInTask(const std::function<void()>& body)
{
    ASSERT_TRUE(InTask(body));
}

// ---- a GroupManager stand-in that only collects the mails -------------------

class GroupManagerRequests : public ::testing::Test {
protected:
    // A fresh mailbox registered as the GroupManager: the newest registration
    // is the one clients find.
    void SetUp() override
    {
        RunInTask([this] {
            box = Keep(new tMailbox);
            (void)RegisterService(kServiceGroupManager, kServicePriority, box->Handle());
        });
    }

    std::vector<tSharedRef<tMail>> Take()
    {
        // Empties the mailbox in the order of arrival and stops at the first status other than
        // kOk, so an empty mailbox gives an empty vector.
        std::vector<tSharedRef<tMail>> mails;
        tSharedRef<tMail> mail;
        while (MailboxGet(*box, mail) == eMailStatus::kOk) mails.push_back(std::move(mail));
        return mails;
    }

    // Sends one request from a task and returns the one mail it made.
    tSharedRef<tMail> One(const std::function<void(tGroupManagerClient&)>& send)
    {
        // The client lives only inside the task. RunInTask returns after the task has ended, so
        // whatever the request posted is already in the mailbox when Take runs.
        RunInTask([&] {
            tGroupManagerClient client;
            send(client);
        });
        std::vector<tSharedRef<tMail>> mails = Take();
        // ASSERT cannot be used in a function that returns a value, so the size is only expected
        // here and the empty case is caught before mails[0] is touched.
        EXPECT_EQ(mails.size(), 1u);
        if (mails.empty()) return {};
        EXPECT_EQ(mails[0]->service, kServiceGroupManager);
        return mails[0];
    }

    tMailbox* box = nullptr;
};

template <class M>
const M& As(const tSharedRef<tMail>& mail)
{
    // Nothing checks M against the mail, so the caller must name the type that belongs to the
    // request it sent.
    return *static_cast<const M*>(mail.Get());
}

TEST_F(GroupManagerRequests, EachRequestPostsItsIdAndPayload)
{
    // A null check means that the request has no payload to compare; the loop tests for it before
    // calling.
    struct tCase {
        int16_t id;
        std::function<void(tGroupManagerClient&)> send;
        std::function<void(const tSharedRef<tMail>&)> check;
    };
    const tPopupId popup{2, 7};
    // Compares with the literal values of popup above, so the two must be changed together.
    auto samePopup = [](const tPopupId& p) { return p.type == 2 && p.id == 7; };
    // The ids are written as numbers rather than taken from the kGm constants, so a renumbered
    // request fails here. The requests for a popup window, the flag and the language are not in
    // the table and have tests of their own below.
    const std::vector<tCase> cases = {
        {0, [](auto& c) { c.RunStartupSequence(); }, nullptr},
        {1, [](auto& c) { c.ShowPage(3, 4); },
         [](auto& m) { EXPECT_EQ(As<tGmShowPageMail>(m).first, 3); EXPECT_EQ(As<tGmShowPageMail>(m).second, 4); }},
        {2, [&](auto& c) { c.OpenPopup(popup); }, [&](auto& m) { EXPECT_TRUE(samePopup(As<tGmOpenPopupMail>(m).popup)); }},
        {3, [&](auto& c) { c.OpenPopupWithOptions(popup, tPopupOptions{}); },
         [&](auto& m) {
             const auto& mail = As<tGmPopupWithOptionsMail>(m);
             EXPECT_TRUE(samePopup(mail.popup));
             EXPECT_EQ(mail.options.first, -1);  // the defaults
             EXPECT_EQ(mail.options.second, 255);
             EXPECT_EQ(mail.options.third, 103);
             EXPECT_EQ(mail.options.fourth, 0);
         }},
        {5, [&](auto& c) { c.ClosePopup(popup); }, [&](auto& m) { EXPECT_TRUE(samePopup(As<tGmClosePopupMail>(m).popup)); }},
        {6, [](auto& c) { c.CloseAllPopups(); }, nullptr},
        {7, [&](auto& c) { c.SetPopupValue(popup, 9); },
         [&](auto& m) { EXPECT_TRUE(samePopup(As<tGmSetPopupValueMail>(m).popup)); EXPECT_EQ(As<tGmSetPopupValueMail>(m).value, 9); }},
        {8, [](auto& c) { c.SetAllPopupsValue(5); }, [](auto& m) { EXPECT_EQ(As<tGmSetAllPopupsValueMail>(m).value, 5); }},
        {9, [](auto& c) { c.ClearTransientPopups(); }, nullptr},
        {10, [](auto& c) { c.FocusWindow(-3, 12); },
         [](auto& m) { EXPECT_EQ(As<tGmFocusWindowMail>(m).first, -3); EXPECT_EQ(As<tGmFocusWindowMail>(m).second, 12); }},
        {11, [](auto& c) { c.RequestRefresh(2); }, [](auto& m) { EXPECT_EQ(As<tGmRequestRefreshMail>(m).value, 2); }},
        {12, [](auto& c) { c.SetDisplayValues(1, -2, 3); },
         [](auto& m) {
             // Three different values, one of them negative, show that both the order and the sign
             // survive in the mail.
             const auto& v = As<tGmDisplayValuesMail>(m).values;
             EXPECT_EQ(v[0], 1); EXPECT_EQ(v[1], -2); EXPECT_EQ(v[2], 3);
         }},
        {13, [](auto& c) { c.PlayTone(); }, nullptr},
        {14, [](auto& c) { c.ApplyDisplaySettings(); }, nullptr},
        {15, [&](auto& c) { c.SetPopupOptions(popup, 40, 41, 42); },
         [&](auto& m) {
             const auto& mail = As<tGmPopupOptionsMail>(m);
             EXPECT_TRUE(samePopup(mail.popup));
             EXPECT_EQ(mail.first, 40); EXPECT_EQ(mail.second, 41); EXPECT_EQ(mail.third, 42);
         }},
        {16, [&](auto& c) { c.SetPopupParameter(popup, 200); },
         [&](auto& m) { EXPECT_EQ(As<tGmSetPopupParameterMail>(m).value, 200); }},
        {18, [](auto& c) { c.SendRequest18(29); }, [](auto& m) { EXPECT_EQ(As<tGmWindowKeyEventMail>(m).value, 29); }},
        {19, [](auto& c) { c.RequestShutdown(); }, nullptr},
        {21, [](auto& c) { c.PlayKeyClick(); }, nullptr},
        {22, [](auto& c) { c.SendRequest22(); }, nullptr},
        {23, [](auto& c) { c.SendRequest23(tWindowRef{4, 5, 6}, 2); },
         [](auto& m) {
             // The window's three fields and the extra argument all differ (4, 5, 6 and 2), so two
             // swapped fields cannot go unnoticed.
             const auto& mail = As<tGmRepaintMail>(m);
             EXPECT_EQ(mail.window.slot, 4); EXPECT_EQ(mail.window.generation, 5);
             EXPECT_EQ(mail.window.value, 6); EXPECT_EQ(mail.value, 2);
         }},
        {24, [](auto& c) { c.SendRequest24(); }, nullptr},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.id);
        // One drains the mailbox for each case, so a mail left over from one request cannot be
        // taken for the next one's.
        tSharedRef<tMail> mail = One(c.send);
        // Must stop the test here, since the lines below dereference the mail.
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->id, c.id);
        if (c.check) c.check(mail);
    }
}

// A window whose Release calls are counted.
class tCountingWindow final : public tCountedObject {
public:
    // The counter belongs to the test and must outlive the window; that way it can still be read
    // once the window is destroyed. It is atomic because Release runs on whichever thread drops
    // the last handle.
    explicit tCountingWindow(std::atomic<int>* released) : mReleased(released) {}
    void Release() override { ++*mReleased; }

private:
    std::atomic<int>* mReleased;
};

TEST_F(GroupManagerRequests, PopupWindowMailCarriesOneUseOfTheWindow)
{
    std::atomic<int> released{0};
    tCountedHandle window;
    // The reference passed in is a temporary, so afterwards the handle is what keeps the window
    // alive.
    ASSERT_EQ(window.Bind(tSharedRef<tCountedObject>(tSharedRef<tCountingWindow>::New(&released))), 0);
    tPopupWindow record;
    record.window = window;
    record.slot = 3;
    record.generation = 4;
    record.value = 5;

    tSharedRef<tMail> mail = One([&](tGroupManagerClient& c) { c.OpenPopupWindow({1, 2}, record, 6); });
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->id, kGmOpenPopupWindow);
    const auto& sent = As<tGmPopupWindowMail>(mail);
    EXPECT_TRUE(sent.window.window.SameObject(window));
    EXPECT_EQ(sent.window.slot, 3);
    EXPECT_EQ(sent.window.generation, 4);
    EXPECT_EQ(sent.window.value, 5);
    EXPECT_EQ(sent.flag, 6);
    // The count goes from 1 at the bind to 2 with record.window and 3 with the copy in the mail.
    // The client and its task have ended and hold no use of their own.
    EXPECT_EQ(window.UseCount(), 3);  // window, record, mail

    // Take moved the mail out of the mailbox and One's vector is gone, so this is the last
    // reference: destroying the mail gives its window use back.
    mail = nullptr;  // the GroupManager is done with it
    EXPECT_EQ(window.UseCount(), 2);
    // Cleared by assignment rather than left to the end of the scope, so that the count goes from
    // 2 to 0 and Release runs before the check below.
    record.window = tCountedHandle();
    window = tCountedHandle();
    EXPECT_EQ(released.load(), 1);
}

TEST_F(GroupManagerRequests, UndeliverableRequestsAreDroppedWithTheirWindowUse)
{
    RunInTask([this] { box->Reset(); });  // the registered handle is stale now
    std::atomic<int> released{0};
    tCountedHandle window;
    ASSERT_EQ(window.Bind(tSharedRef<tCountedObject>(tSharedRef<tCountingWindow>::New(&released))), 0);
    tPopupWindow record;
    record.window = window;
    RunInTask([&] {
        // Neither call reports the failure to the client's caller here; the test sees it only
        // through the empty mailbox and the window's count.
        tGroupManagerClient client;
        client.OpenPopupWindow({1, 2}, record, 0);
        client.ShowPage(1, 2);
    });
    EXPECT_TRUE(Take().empty());
    // Only window and record still count, so the undelivered mail has given up its third use.
    // Release has not run because these two remain.
    EXPECT_EQ(window.UseCount(), 2);
    EXPECT_EQ(released.load(), 0);

    // The emulator's close path learns that nobody took the request.
    InterruptEnter();
    EXPECT_EQ(GroupManagerPostShutdown(), eMailStatus::kBadHandle);
    InterruptExit();
}

TEST_F(GroupManagerRequests, ShutdownFromAnInterrupt)
{
    InterruptEnter();
    // EXPECT rather than ASSERT, so that InterruptExit is reached even when the post fails and the
    // interrupt state stays balanced.
    EXPECT_EQ(GroupManagerPostShutdown(), eMailStatus::kOk);
    InterruptExit();
    std::vector<tSharedRef<tMail>> mails = Take();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]->id, kGmShutdown);
}

// ---- stored values ------------------------------------------------------------

std::vector<uint8_t> Record(int32_t group)
{
    std::vector<uint8_t> bytes;
    tDataStorageClient store;
    tMemoryStream stream;
    // A missing record and an empty one both come back as an empty vector, so callers cannot tell
    // them apart. Like Store and the loaders, this is called from inside a task.
    if (store.ReadRecord(group, 0, stream) != kStoreOk) return {};
    uint8_t b = 0;
    while (ReadChecked(stream, b)) bytes.push_back(b);
    return bytes;
}

void Store(int32_t group, const std::vector<uint8_t>& bytes)
{
    // The old group is deleted first so that nothing of an earlier record remains; the result is
    // ignored because the group may not exist.
    tDataStorageClient store;
    (void)store.DeleteRecordGroup(group);
    tMemoryStream stream;
    // With no bytes the loop writes nothing and a record of length zero is stored, which differs
    // from having no record at all.
    for (uint8_t b : bytes) stream.WriteU8(b);
    ASSERT_EQ(store.WriteRecord(group, 0, stream), kStoreOk);
}

TEST_F(GroupManagerRequests, LoadersFallBackToDefaultsAndStoreThem)
{
    struct tCase {
        const char* legend;
        bool present;
        std::vector<uint8_t> stored;
        bool option;                       // what LoadGroupManagerOption gives
        std::vector<uint8_t> optionAfter;  // record (44, 0) afterwards
    };
    // A missing or empty record gives true and is replaced by {1}, while a stored 0 or 1 is
    // returned and left as it was.
    const tCase options[] = {
        {"missing", false, {}, true, {1}},
        {"empty record", true, {}, true, {1}},
        {"stored off", true, {0}, false, {0}},
        {"stored on", true, {1}, true, {1}},
    };
    for (const tCase& c : options) {
        SCOPED_TRACE(c.legend);
        bool option = false;
        RunInTask([&] {
            // Deleting the group first makes the missing case hold whatever the case before it
            // stored.
            tDataStorageClient store;
            (void)store.DeleteRecordGroup(kGroupManagerOptionGroup);
            if (c.present) Store(kGroupManagerOptionGroup, c.stored);
            option = LoadGroupManagerOption();
        });
        EXPECT_EQ(option, c.option);
        std::vector<uint8_t> after;
        // Read back in a second task, after the loader's has ended, so the comparison is with the
        // record in the store.
        RunInTask([&] { after = Record(kGroupManagerOptionGroup); });
        EXPECT_EQ(after, c.optionAfter);
    }

    struct tLanguageCase {
        const char* legend;
        bool present;
        std::vector<uint8_t> stored;
        int32_t slot;
        std::vector<uint8_t> after;
    };
    // The slot is stored as two bytes, low byte first, so {7, 0} is slot 7. A single byte is too
    // short and is replaced by the default {0, 0}, whereas 0xFFFF reads as -1 and is kept.
    const tLanguageCase languages[] = {
        {"missing", false, {}, 0, {0, 0}},
        {"short", true, {3}, 0, {0, 0}},
        {"slot 7", true, {7, 0}, 7, {7, 0}},
        {"0xFFFF", true, {0xFF, 0xFF}, -1, {0xFF, 0xFF}},
    };
    for (const tLanguageCase& c : languages) {
        SCOPED_TRACE(c.legend);
        // No case expects 99, so a loader that never ran cannot pass.
        int32_t slot = 99;
        RunInTask([&] {
            tDataStorageClient store;
            (void)store.DeleteRecordGroup(kLanguageGroup);
            if (c.present) Store(kLanguageGroup, c.stored);
            slot = LoadLanguage();
        });
        EXPECT_EQ(slot, c.slot);
        std::vector<uint8_t> after;
        RunInTask([&] { after = Record(kLanguageGroup); });
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(GroupManagerRequests, FlagAndLanguageAreStoredBeforeTheRequest)
{
    std::vector<uint8_t> flag, language;
    RunInTask([&] {
        tGroupManagerClient client;
        client.SetFlag(0);
        client.SetLanguage(4);
        flag = Record(kGroupManagerOptionGroup);
        language = Record(kLanguageGroup);
    });
    EXPECT_EQ(flag, std::vector<uint8_t>{0});
    EXPECT_EQ(language, (std::vector<uint8_t>{4, 0}));
    std::vector<tSharedRef<tMail>> mails = Take();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0]->id, kGmSetFlag);
    EXPECT_EQ(As<tGmSetFlagMail>(mails[0]).value, 0);
    EXPECT_EQ(mails[1]->id, kGmSetLanguage);
    EXPECT_EQ(As<tGmSetLanguageMail>(mails[1]).value, 4);
    // Both start at values other than the expected ones, and the expected false and 4 also differ
    // from the loaders' defaults of true and 0, so a fallback would be noticed.
    bool option = true;
    int32_t slot = -1;
    RunInTask([&] {
        option = LoadGroupManagerOption();
        slot = LoadLanguage();
    });
    EXPECT_FALSE(option);
    EXPECT_EQ(slot, 4);
}

}  // namespace
