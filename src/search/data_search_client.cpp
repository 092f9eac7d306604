#include "search/data_search_client.h"

tDataSearchClient::tDataSearchClient() : tServiceClient(kServiceDataSearch) {}

void tDataSearchClient::Post(const tSharedRef<tMail>& request)
{
    if (request == nullptr) return;
    (void)MailboxSend(GetServerHandle(), request, kMailCallTimeoutMs);
}

template <class T>
void tDataSearchClient::PostFileRequest(uint16_t mask, uint16_t drive, tMailboxHandle reply, const tString* name,
                                        const uint32_t* time)
{
    tSharedRef<T> r = tSharedRef<T>::New();
    if (r == nullptr) return;
    r->mask = mask;
    r->drive = drive;
    r->reply = reply;
    if constexpr (requires { r->name; }) r->name = *name;
    if constexpr (requires { r->time; }) r->time = *time;
    Post(r);
}

void tDataSearchClient::SaveDefaultArchive(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply)
{
    PostFileRequest<tSaveDefaultArchiveRequest>(mask, drive, reply, nullptr, &time);
}

void tDataSearchClient::SaveArchive(uint16_t mask, uint16_t drive, const tString& name, uint32_t time,
                                    tMailboxHandle reply)
{
    PostFileRequest<tSaveArchiveRequest>(mask, drive, reply, &name, &time);
}

void tDataSearchClient::LoadDefaultArchive(uint16_t mask, uint16_t drive, tMailboxHandle reply)
{
    PostFileRequest<tLoadDefaultArchiveRequest>(mask, drive, reply, nullptr, nullptr);
}

void tDataSearchClient::LoadUserData(uint16_t mask, uint16_t drive, const tString& name, tMailboxHandle reply)
{
    PostFileRequest<tLoadUserDataRequest>(mask, drive, reply, &name, nullptr);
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
