#include "kernel/component_server.h"

#include <array>

#include "kernel/mail.h"
#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"

namespace {

// Requests 0..13 and notifications 10000..10003: the unit defines the ids,
// but none of them does anything.
constexpr std::array<tMailHandler, 14> kRequests{};
constexpr std::array<tMailHandler, 4> kNotifications{};

constexpr tServerTables kTables{kServiceComponentServer, kRequests, kNotifications};

class tComponentServer {
public:
    void Run()
    {
        tMailbox mailbox;
        (void)RegisterService(kServiceComponentServer, kServicePriority, mailbox.Handle());
        for (;;) {
            if (MailboxWait(mailbox, -1) != eMailStatus::kOk) continue;
            tSharedRef<tMail> mail;
            if (MailboxGet(mailbox, mail) != eMailStatus::kOk) continue;
            (void)ServerDispatch(kTables, mail);
        }
    }
};

constinit tComponentServer gComponentServer;

}  // namespace

void ComponentServerTask(int32_t /*arg*/)
{
    gComponentServer.Run();
}
