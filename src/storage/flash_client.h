// The storage interface: how the rest of the program uses drives and files.
// Queries run in the caller's task directly on the drive manager; requests
// that change files or volumes are mailed to the Flash task (service 8) and
// the synchronous ones wait for its reply.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "storage/drive_manager.h"
#include "storage/map_file_kinds.h"

// Request ids of the Flash task and the ids of their replies.
enum : int16_t {
    kFlashCheckMedia = 0,
    kFlashFlushWriteFile = 33,
    kFlashNoOperation = 38,
    kFlashDiscardData = 39,
    kFlashFormatDrive = 10004,
    kFlashEraseFile = 10009,
    kFlashCreateWriteFile = 10010,
    kFlashWriteFileData = 10011,
    kFlashCloseWriteFile = 10012,
    kFlashRenameFile = 10016,
    kFlashSetDriveLabel = 10017,
    kFlashCopyFile = 10018,
    kFlashVolumeCommand = 10020,

    kFlashFormatReply = 5,
    kFlashEraseReply = 10,
    kFlashCreateReply = 11,
    kFlashWriteReply = 12,
    kFlashCloseReply = 13,
    kFlashRenameReply = 26,
    kFlashLabelReply = 27,
    kFlashVolumeReply = 32,
};

// Requests carrying a file id (33, 10009, 10012).
class tFileIdRequest final : public tMail {
public:
    tFileIdRequest(int16_t id, int32_t fileId);
    int32_t fileId;
};

// Requests carrying a drive and a text (10004 label, 10017 label, 10020 text).
class tDriveTextRequest final : public tMail {
public:
    tDriveTextRequest(int16_t id, int16_t drive, const tString& text);
    int16_t drive;
    tString text;
};

class tRenameRequest final : public tMail {
public:
    tRenameRequest(int32_t fileId, const tString& name);
    int32_t fileId;
    tString name;
};

class tCreateWriteRequest final : public tMail {
public:
    tCreateWriteRequest();
    int16_t drive = -1;
    int32_t expectedLength = 0;
    tString path;
    int32_t time = 0;
    uint16_t attributes = 0;
    int32_t kind = 0;
};

class tWriteDataRequest final : public tMail {
public:
    tWriteDataRequest(int32_t fileId, tSizedByteBuffer data);
    int32_t fileId;
    tSizedByteBuffer data;
};

// Replies: a status, or a file id and a status.
class tFlashStatusReply final : public tMail {
public:
    tFlashStatusReply(int16_t id, int32_t status);
    int32_t status;
};

class tFlashFileReply final : public tMail {
public:
    tFlashFileReply(int16_t id, int32_t fileId, int32_t status);
    int32_t fileId;
    int32_t status;
};

class tFlashClient : public tServiceClient {
public:
    tFlashClient();
};

class tDriveManagerClient : public tFlashClient {
public:
    // Direct queries (statuses and failure defaults as the drive manager's).
    int32_t GetDriveCount(int16_t& count);
    int32_t GetDriveInfo(int16_t drive, tDriveInfo& info);
    int32_t GetDriveDetails(int16_t drive, tDriveInfo& info);
    int32_t GetDriveKind(int16_t drive, int32_t& kind);
    int32_t GetDriveName(int16_t drive, tString& name);
    int32_t GetDriveVolumeState(int16_t drive, int32_t& state);
    int32_t ValidateDriveFileName(int16_t drive, const tString& name);
    int32_t UnlockDriveWrites(int16_t drive, int32_t code);
    void SetMediaChecksSuspended(uint8_t suspended);
    int32_t GetCatalogFileCount(int16_t& count);
    int32_t GetCatalogFile(int16_t n, tCatalogFile& file);
    int32_t FindCatalogFile(int32_t fileId, tCatalogFile& file);
    int32_t ReadFileBytes(int32_t fileId, int32_t offset, int32_t length, tSizedByteBuffer& out);
    int32_t CopyFile(int32_t sourceFileId, int16_t destinationDrive, tMailboxHandle progress, int32_t& newFileId);
    void RemountDrives();
    void RebuildMapFolders(tString folders[kMapFolderCount]);
    void SubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber);
    void UnsubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber);
    void SubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber);
    void UnsubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber);
    void SubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber);
    void UnsubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber);
    // Self-tests of drive A: (drive_self_tests.h).
    int32_t DriveReadWriteSelfTest();
    int32_t HdvFileSelfTest(tGrowList<tString>& failures);

    // Requests to the Flash task. A failed call answers its mail status
    // (10000 and up) in place of a reply status.
    void FlushWriteFile(int32_t fileId);
    int32_t FormatDrive(int16_t drive, const tString& label);
    int32_t EraseFile(int32_t fileId);
    int32_t CreateWriteFile(int16_t drive, int32_t expectedLength, const tString& path, int32_t time,
                            uint16_t attributes, int32_t kind, int32_t& fileId);
    int32_t WriteFileData(int32_t fileId, tSizedByteBuffer data);
    int32_t CloseWriteFile(int32_t fileId);
    int32_t RenameCatalogFile(int32_t fileId, const tString& newName);
    int32_t SetDriveLabel(int16_t drive, const tString& label);
    int32_t DriveVolumeCommand(int16_t drive, const tString& text);

private:
    int32_t CallForStatus(tSharedRef<tMail> request, int16_t replyId, int32_t timeoutMs);
    int32_t CallForFile(tSharedRef<tMail> request, int16_t replyId, int32_t timeoutMs, int32_t& fileId);
};
