// Requests of the DataSearch task (service 5) and the client that posts them.
//
// Every request is a mail of its own class whose payload ends with the reply
// mailbox to which the worker posts its answer. The client posts a request
// and returns at once; the answer comes later as a mail to that mailbox. A
// post that fails (no DataSearch mailbox yet, a full queue) is not reported,
// and no answer will come.
//
// Requests and their answers (all service 5):
//   14 save the archive to "Data.usr"    progress 12, result 13
//   61 save the archive to a named file  progress 12, result 13
//   19 load "Data.usr"                   progress 17, result 18
//   62 load a named file (archive, GPX)  progress 17, result 18
//   16 pack user data for the serial link progress 12, result 13
//   15 unpack a received packet          progress 17, result 18
//   20 points of a stored trail          reply 21
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "storage/map_file_kinds.h"

enum : int16_t {
    kSearchSaveDefaultArchive = 14,
    kSearchLoadArchiveFromPacket = 15,
    kSearchSaveArchiveToPacket = 16,
    kSearchLoadDefaultArchive = 19,
    kSearchTrailPoints = 20,
    kSearchSaveArchive = 61,
    kSearchLoadUserData = 62,
};

// The archive file requests: content selection (section mask) and drive,
// the reply mailbox last.
class tArchiveFileRequest : public tMail {
public:
    explicit tArchiveFileRequest(int16_t id) : tMail(kServiceDataSearch, id) {}
    uint16_t mask = 0;
    uint16_t drive = 0;
    tMailboxHandle reply;
};

// Request 14: and the archive time.
class tSaveDefaultArchiveRequest final : public tArchiveFileRequest {
public:
    tSaveDefaultArchiveRequest() : tArchiveFileRequest(kSearchSaveDefaultArchive) {}
    uint32_t time = 0;  // seconds since 1 January 2000, 0 when unknown
};

// Request 61: and the file name and archive time.
class tSaveArchiveRequest final : public tArchiveFileRequest {
public:
    tSaveArchiveRequest() : tArchiveFileRequest(kSearchSaveArchive) {}
    tString name;
    uint32_t time = 0;
};

// Request 19.
class tLoadDefaultArchiveRequest final : public tArchiveFileRequest {
public:
    tLoadDefaultArchiveRequest() : tArchiveFileRequest(kSearchLoadDefaultArchive) {}
};

// Request 62: and the file name.
class tLoadUserDataRequest final : public tArchiveFileRequest {
public:
    tLoadUserDataRequest() : tArchiveFileRequest(kSearchLoadUserData) {}
    tString name;
};

// Requests 16 and 15: the serial packet (shared bytes and length) and the
// content selection.
class tArchivePacketRequest final : public tMail {
public:
    explicit tArchivePacketRequest(int16_t id) : tMail(kServiceDataSearch, id) {}
    tSizedByteBuffer packet;
    uint16_t mask = 0;
    tMailboxHandle reply;
};

// Request 20: the requester's tag and the track slot.
class tTrailPointsRequest final : public tMail {
public:
    tTrailPointsRequest() : tMail(kServiceDataSearch, kSearchTrailPoints) {}
    uint16_t tag = 0;
    uint16_t slot = 0;
    tMailboxHandle reply;
};

class tDataSearchClient : public tServiceClient {
public:
    tDataSearchClient();

    void SaveDefaultArchive(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply);     // 14
    void SaveArchive(uint16_t mask, uint16_t drive, const tString& name, uint32_t time,
                     tMailboxHandle reply);                                                             // 61
    void LoadDefaultArchive(uint16_t mask, uint16_t drive, tMailboxHandle reply);                      // 19
    void LoadUserData(uint16_t mask, uint16_t drive, const tString& name, tMailboxHandle reply);       // 62
    void SaveArchiveToPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply);     // 16
    void LoadArchiveFromPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply);   // 15
    void RequestTrailPoints(uint16_t tag, uint16_t slot, tMailboxHandle reply);                        // 20

private:
    void Post(const tSharedRef<tMail>& request);
    template <class T>
    void PostFileRequest(uint16_t mask, uint16_t drive, tMailboxHandle reply, const tString* name,
                         const uint32_t* time);
};
