// The service registry: servers announce their mailbox under a service number
// and clients look the number up. Code that needs a service that may not have
// started yet watches its number and is sent a service-available mail as soon
// as a mailbox is registered for it (at once when one already is).
//
// The registry is a passive object: its operations run in the calling task
// under the registry's own tMutex, so only tasks call them. Entries are only
// ever added; within a number they are kept in descending priority, the
// newest first among equals, and the first entry is "the" server.
#pragma once

#include <cstdint>

#include "kernel/mail.h"

inline constexpr int32_t kServiceNumbers = 40;  // 0..39
inline constexpr uint8_t kServicePriority = 128;  // what every server of the system registers with
inline constexpr int32_t kServiceWatchers = 50;  // per watcher list

// Service numbers of the system's servers.
enum eServiceNumber : int32_t {
    kServiceComponentServer = 1,
    kServiceAlarms = 2,
    kServiceAudio = 3,
    kServiceDatabase = 4,
    kServiceDataSearch = 5,
    kServiceDataStorage = 6,
    kServiceFlash = 8,
    kServiceGps = 9,
    kServiceGraphics = 10,
    kServiceGroupManager = 11,
    kServiceKeyServer = 12,
    kServiceModeServer = 13,
    kServiceMenuServer = 14,
    kServiceNavigation = 16,
    kServicePlotter = 17,
    kServiceSerialServer = 19,
    kServiceSonar = 20,
    kServiceSunMoon = 21,
    kServiceTests = 22,
    kServicePageManager = 24,  // has a client but no server
    kServiceEventGenerator = 25,
};

// Six bytes a server registers with, passed on unchanged to watchers.
struct tServiceData {
    uint8_t bytes[6] = {};
};

// Notification mails of service 1 (kServiceComponentServer).
inline constexpr int16_t kServiceRegisteredId = 0;
inline constexpr int16_t kServiceAvailableId = 1;

// Service registered (id 0): the number, the mailbox just registered and its
// data. Service available (id 1): the number and the new first entry's
// handle and data (none and zeros when the number has no entry).
class tServiceNoticeMail final : public tMail {
public:
    tServiceNoticeMail(int16_t id, int32_t number, tMailboxHandle handle, const tServiceData& data)
        : tMail(kServiceComponentServer, id), number(number), handle(handle), data(data)
    {
    }

    int32_t number;
    tMailboxHandle handle;
    tServiceData data;
};

// Adds handle as a server of number (once: registering the same handle again
// adds nothing), then tells the number's registration watchers and, when
// the first entry changed, its availability watchers. Returns 0, or 1 for a
// number of 40 or more (nothing changes). Undeliverable notices are dropped.
int32_t RegisterService(int32_t number, uint8_t priority, tMailboxHandle handle, const tServiceData& data = {});

// Adds an availability watcher of number; when the number already has a
// server, posts a service-available mail to the watcher at once (after
// leaving the registry's mutex). Nothing for a number of 40 or more. A full
// watcher list (50) drops the watcher.
void WatchService(int32_t number, tMailboxHandle watcher);

// Adds a registration watcher of number: it hears of every registration
// under the number, and at once of the current first entry when there is one.
void WatchServiceRegistrations(int32_t number, tMailboxHandle watcher);

// The first entry of number: 0 with its handle and data; 1 with handle none
// (data untouched) when nothing is registered; 1 with handle none and zero
// data for a number of 40 or more.
int32_t LookupService(int32_t number, tMailboxHandle* handle, tServiceData* data);

// Entries registered under number (0 for a number of 40 or more).
[[nodiscard]] int32_t ServiceEntryCount(int32_t number);

// The first entry's handle of number, read under the kernel lock only
// (without the registry's mutex), as clients do when they are constructed;
// none when there is none. Any thread may call it.
[[nodiscard]] tMailboxHandle ServiceFirstHandle(int32_t number);
