#include "search/data_search_task.h"

#include "kernel/service_registry.h"
#include "search/data_search_client.h"
#include "userdata/trail_simplify.h"
#include "userdata/transfer.h"

namespace {

template <class T>
T& As(tSharedRef<tMail>& mail)
{
    return static_cast<T&>(*mail);
}

void HandleSaveDefaultArchive(tSharedRef<tMail>& mail)
{
    const auto& r = As<tSaveDefaultArchiveRequest>(mail);
    UserDataSaveDefault(r.mask, r.drive, r.time, r.reply);
}

void HandleSaveArchive(tSharedRef<tMail>& mail)
{
    const auto& r = As<tSaveArchiveRequest>(mail);
    UserDataSave(r.mask, r.drive, r.name, r.time, r.reply);
}

void HandleLoadDefaultArchive(tSharedRef<tMail>& mail)
{
    const auto& r = As<tLoadDefaultArchiveRequest>(mail);
    UserDataLoadDefault(r.mask, r.drive, r.reply);
}

void HandleLoadUserData(tSharedRef<tMail>& mail)
{
    const auto& r = As<tLoadUserDataRequest>(mail);
    UserDataLoad(r.mask, r.drive, r.name, r.reply);
}

// The worker gets its own reference to the packet and releases it.
void HandleSaveArchiveToPacket(tSharedRef<tMail>& mail)
{
    const auto& r = As<tArchivePacketRequest>(mail);
    tSizedByteBuffer packet = r.packet;
    UserDataExport(packet, r.mask, r.reply);
}

void HandleLoadArchiveFromPacket(tSharedRef<tMail>& mail)
{
    const auto& r = As<tArchivePacketRequest>(mail);
    tSizedByteBuffer packet = r.packet;
    UserDataImport(packet, r.mask, r.reply);
}

void HandleTrailPoints(tSharedRef<tMail>& mail)
{
    const auto& r = As<tTrailPointsRequest>(mail);
    SimplifyTrail(r.tag, r.slot, r.reply);
}

const tMailHandler* RequestTable()
{
    static const tMailHandler* table = [] {
        static tMailHandler t[kDataSearchRequestIds] = {};
        t[kSearchSaveDefaultArchive] = &HandleSaveDefaultArchive;
        t[kSearchLoadArchiveFromPacket] = &HandleLoadArchiveFromPacket;
        t[kSearchSaveArchiveToPacket] = &HandleSaveArchiveToPacket;
        t[kSearchLoadDefaultArchive] = &HandleLoadDefaultArchive;
        t[kSearchTrailPoints] = &HandleTrailPoints;
        t[kSearchSaveArchive] = &HandleSaveArchive;
        t[kSearchLoadUserData] = &HandleLoadUserData;
        return t;
    }();
    return table;
}

}  // namespace

const tServerTables& DataSearchTables()
{
    static const tMailHandler notifications[kDataSearchNotificationIds] = {};
    static const tServerTables tables{kServiceDataSearch,
                                      {RequestTable(), kDataSearchRequestIds},
                                      {notifications, kDataSearchNotificationIds}};
    return tables;
}

void DataSearchTask(int32_t /*arg*/)
{
    // Kept for the run: tasks never end.
    auto* mailbox = new tMailbox;
    (void)RegisterService(kServiceDataSearch, kServicePriority, mailbox->Handle());
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        if (MailboxGet(*mailbox, mail) != eMailStatus::kOk || mail == nullptr) continue;
        (void)ServerDispatch(DataSearchTables(), mail);
    }
}
