// User-data archive files, the packed buffer of the serial link, and the
// transfer requests that save, load, export and import them.
#include "userdata/transfer.h"

void UserDataSave(uint16_t, uint16_t, const tString&, uint32_t, tMailboxHandle reply)
{
    PostTransferResult(kTransferSaveResultId, kTransferNoFile, reply);
}

void UserDataSaveDefault(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply)
{
    UserDataSave(mask, drive, tString(kDefaultArchiveName), time, reply);
}

void UserDataLoad(uint16_t, uint16_t, const tString&, tMailboxHandle reply)
{
    PostTransferResult(kTransferLoadResultId, kTransferNoFile, reply);
}

void UserDataLoadDefault(uint16_t mask, uint16_t drive, tMailboxHandle reply)
{
    UserDataLoad(mask, drive, tString(kDefaultArchiveName), reply);
}

void UserDataExport(tTransferBuffer& buffer, uint16_t, tMailboxHandle reply)
{
    buffer.length = 0;
    PostTransferResult(kTransferSaveResultId, kTransferNoFile, reply);
}

void UserDataImport(tTransferBuffer&, uint16_t, tMailboxHandle reply)
{
    PostTransferResult(kTransferLoadResultId, kTransferMalformed, reply);
}

int32_t WriteUserDataArchive(uint16_t, tBufferedStream&, tMailboxHandle)
{
    return kTransferDone;
}

int32_t ReadUserDataArchive(uint16_t, tBufferedStream&, tMailboxHandle)
{
    return kTransferMalformed;
}

int32_t PackUserData(tTransferBuffer& buffer, tMailboxHandle)
{
    buffer.length = 0;
    return kTransferNoFile;
}

int32_t UnpackUserData(const tTransferBuffer&, uint16_t, tMailboxHandle)
{
    return kTransferMalformed;
}

int16_t PackWaypoint(uint8_t*, int32_t, const tWaypointRecord&)
{
    return 0;
}

int16_t UnpackWaypoint(const uint8_t*, int32_t, tWaypointRecord&)
{
    return 0;
}
