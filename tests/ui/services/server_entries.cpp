// The MenuServer's and ModeServer's task-table entries: each registers its
// service with a mailbox of its own, so that the GroupManager, which counts
// only services with a mailbox, hears that it is there, and hands no slot or
// handler back to start-up. The ModeServer's mailbox forwards to start-up's.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/init_server.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "support/task_harness.h"
#include "ui/services/menu_server_task.h"
#include "ui/services/mode_server_task.h"

namespace {

class tProbeMail final : public tMail {
public:
    explicit tProbeMail(int32_t service) : tMail(service, 3) {}
};

TEST(ServerEntries, RegisterWithAMailboxAndHandNoHandlerBack)
{
    const struct {
        const char* name;
        tInitServerEntry entry;
        int32_t service;
        bool forwards;
    } cases[] = {
        {"MenuServer", MenuServerTask, kServiceMenuServer, false},
        {"ModeServer", ModeServerTask, kServiceModeServer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            tMailbox shared;
            tInitServerSetup setup{shared.Handle()};
            c.entry(&setup);
            EXPECT_EQ(setup.slot, -1);
            EXPECT_EQ(setup.handler, nullptr);

            tMailboxHandle handle;
            tServiceData data;
            ASSERT_EQ(LookupService(c.service, &handle, &data), 0);
            EXPECT_GE(handle.slot, 0);
            EXPECT_EQ(ServiceEntryCount(c.service), 1);

            // A watcher hears of the service with its mailbox.
            tMailbox watcher;
            WatchService(c.service, watcher.Handle());
            const std::vector<tSharedRef<tMail>> notices = Drain(watcher);
            ASSERT_EQ(notices.size(), 1u);
            ASSERT_EQ(notices[0]->id, kServiceAvailableId);
            const auto* notice = static_cast<const tServiceNoticeMail*>(notices[0].Get());
            EXPECT_EQ(notice->number, c.service);
            EXPECT_GE(notice->handle.slot, 0);

            if (c.forwards) {
                const tSharedRef<tMail> probe(tSharedRef<tProbeMail>::New(c.service));
                ASSERT_EQ(MailboxSend(handle, probe, kMailCallTimeoutMs), eMailStatus::kOk);
                EXPECT_EQ(Drain(shared).size(), 1u);
            }
        }));
    }
}

}  // namespace
