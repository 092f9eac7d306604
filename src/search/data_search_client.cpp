#include "search/data_search_client.h"

tDataSearchClient::tDataSearchClient() : tServiceClient(kServiceDataSearch) {}

void tDataSearchClient::Post(const tSharedRef<tMail>& request)
{
    if (request == nullptr) return;
    (void)MailboxSend(GetServerHandle(), request, kMailCallTimeoutMs);
}

void tDataSearchClient::SaveDefaultArchive(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply)
{
    tSharedRef<tSaveDefaultArchiveRequest> r = tSharedRef<tSaveDefaultArchiveRequest>::New();
    if (r == nullptr) return;
    r->mask = mask;
    r->drive = drive;
    r->time = time;
    r->reply = reply;
    Post(r);
}

void tDataSearchClient::SaveArchive(uint16_t mask, uint16_t drive, const tString& name, uint32_t time,
                                    tMailboxHandle reply)
{
    tSharedRef<tSaveArchiveRequest> r = tSharedRef<tSaveArchiveRequest>::New();
    if (r == nullptr) return;
    r->mask = mask;
    r->drive = drive;
    r->name = name;
    r->time = time;
    r->reply = reply;
    Post(r);
}

void tDataSearchClient::LoadDefaultArchive(uint16_t mask, uint16_t drive, tMailboxHandle reply)
{
    tSharedRef<tLoadDefaultArchiveRequest> r = tSharedRef<tLoadDefaultArchiveRequest>::New();
    if (r == nullptr) return;
    r->mask = mask;
    r->drive = drive;
    r->reply = reply;
    Post(r);
}

void tDataSearchClient::LoadUserData(uint16_t mask, uint16_t drive, const tString& name, tMailboxHandle reply)
{
    tSharedRef<tLoadUserDataRequest> r = tSharedRef<tLoadUserDataRequest>::New();
    if (r == nullptr) return;
    r->mask = mask;
    r->drive = drive;
    r->name = name;
    r->reply = reply;
    Post(r);
}

namespace {

tSharedRef<tArchivePacketRequest> PacketRequest(int16_t id, const tSizedByteBuffer& packet, uint16_t mask,
                                                tMailboxHandle reply)
{
    tSharedRef<tArchivePacketRequest> r = tSharedRef<tArchivePacketRequest>::New(id);
    if (r == nullptr) return r;
    r->packet = packet;
    r->mask = mask;
    r->reply = reply;
    return r;
}

}  // namespace

void tDataSearchClient::SaveArchiveToPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply)
{
    Post(PacketRequest(kSearchSaveArchiveToPacket, packet, mask, reply));
}

void tDataSearchClient::LoadArchiveFromPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply)
{
    Post(PacketRequest(kSearchLoadArchiveFromPacket, packet, mask, reply));
}

void tDataSearchClient::RequestTrailPoints(uint16_t tag, uint16_t slot, tMailboxHandle reply)
{
    tSharedRef<tTrailPointsRequest> r = tSharedRef<tTrailPointsRequest>::New();
    if (r == nullptr) return;
    r->tag = tag;
    r->slot = slot;
    r->reply = reply;
    Post(r);
}
