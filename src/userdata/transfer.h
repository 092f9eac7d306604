// User-data transfer: the user's waypoints, routes, map icons and tracks
// leave the unit and come back as a user-data archive file (".usr", default
// "Data.usr") on a card, or as the packed buffer of the serial link. The
// entry points run in the DataSearch task, one request at a time; each posts
// progress mails while it works and one result mail at the end, both to the
// reply mailbox of its request (service 5).
//
// Archive file (stream form, little-endian; string = u32 count <= 1024 and
// narrow text with page markers):
//   i16 version 2, i16 reserved 0,
//   i16 W, W x {i16 slot, waypoint transfer form},
//   i16 R, R x {string name, i16 P, bool direction, P x waypoint},
//   i16 I, I x icon transfer form,
//   i16 T, T x {string name, bool visible, i16 N, i16 limit,
//               point lists of at most 200 points until N points}.
// A section left out by the mask is written as a count of 0.
//
// Packed buffer: the same walk, always with all four sections; a text is an
// i32 character count c and c code bytes (no font page), booleans and join
// bits are 0x00 or 0xFF, a track's points come in chunks {i16 n, n x
// {i32 y, i32 x, u8 join}}.
//
// Reading checks the whole input before it stores anything: a cut-off or
// malformed archive or buffer answers 2 and leaves the store as it was.
// Records equal to stored ones are not added again, and a route or track
// equal to a stored one is dropped, so loading the same data twice adds
// nothing.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "storage/map_file_kinds.h"
#include "userdata/user_records.h"

// Section mask bits.
inline constexpr uint16_t kTransferWaypoints = 0x0001;
inline constexpr uint16_t kTransferRoutes = 0x0002;
inline constexpr uint16_t kTransferIcons = 0x0004;
inline constexpr uint16_t kTransferTracks = 0x0008;
inline constexpr uint16_t kTransferAll = 0x000F;

// Result codes of the transfer operations.
enum : int32_t {
    kTransferDone = 0,
    kTransferNoFile = 1,     // file not opened or created, writer failed, no buffer
    kTransferMalformed = 2,  // not version 2, cut off, a count out of range, an empty point chunk
    kTransferRefused = 3,    // the store refused a record
    // GPX and LOC files only; nothing was loaded:
    kTransferNotGpx = 4,   // not XML, or no gpx or loc root
    kTransferDamaged = 5,  // cut off, markup not well-formed, or an element without a usable position
    kTransferNothing = 6,  // a whole file that holds no waypoint, route or track
};

inline constexpr int16_t kArchiveVersion = 2;
inline constexpr int32_t kArchivePointChunk = 200;
// The export buffer's size.
inline constexpr int32_t kPackedBufferBytes = 0x60000;
// The default archive name.
inline constexpr const char* kDefaultArchiveName = "Data.usr";

// Mails of service 5 the transfers post.
enum : int16_t {
    kTransferSaveProgressId = 12,  // save or export progress: u16 percent
    kTransferSaveResultId = 13,    // save or export finished: i32 result
    kTransferLoadProgressId = 17,  // load or import progress: u16 percent
    kTransferLoadResultId = 18,    // load or import finished: i32 result
};

class tTransferProgressMail final : public tMail {
public:
    tTransferProgressMail(int16_t id, uint16_t percent);
    uint16_t percent;
};

class tTransferResultMail final : public tMail {
public:
    tTransferResultMail(int16_t id, int32_t result);
    int32_t result;
};

// Requests 15 and 16 carry the packet as a byte buffer with its length.
using tTransferBuffer = tSizedByteBuffer;

// Hands the packed user data to the serial link as one packet; false when it
// could not be sent. Until one is set the export answers 1.
using tTransferPacketSender = bool (*)(const tTransferBuffer& packet);
void SetTransferPacketSender(tTransferPacketSender sender);

// ----- entry points (the DataSearch task's requests) ----------------------------

// Request 61: writes an archive file; final mail 13.
void UserDataSave(uint16_t mask, uint16_t drive, const tString& name, uint32_t time, tMailboxHandle reply);
// Request 14: UserDataSave with "Data.usr".
void UserDataSaveDefault(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply);
// Request 62: reads an archive file, or a GPX/LOC file by its extension;
// final mail 18.
void UserDataLoad(uint16_t mask, uint16_t drive, const tString& name, tMailboxHandle reply);
// Request 19: UserDataLoad with "Data.usr".
void UserDataLoadDefault(uint16_t mask, uint16_t drive, tMailboxHandle reply);
// Request 16: packs all user data into the buffer and sends it over the
// serial link; final mail 13.
void UserDataExport(tTransferBuffer& buffer, uint16_t mask, tMailboxHandle reply);
// Request 15: unpacks a received buffer into the store; final mail 18.
void UserDataImport(tTransferBuffer& buffer, uint16_t mask, tMailboxHandle reply);

// ----- archive engine -------------------------------------------------------------

// Writes the archive into any stream; the caller judges the stream's state.
int32_t WriteUserDataArchive(uint16_t mask, tBufferedStream& stream, tMailboxHandle reply);
// Reads an archive: 0, 2 or 3.
int32_t ReadUserDataArchive(uint16_t mask, tBufferedStream& stream, tMailboxHandle reply);
// Fills the buffer with a fresh block holding the packed form of all four
// sections and sets its length: 0, or 1 (length 0) when the block cannot be
// had or the data does not fit in it.
int32_t PackUserData(tTransferBuffer& buffer, tMailboxHandle reply);
// Unpacks buffer.length bytes of the buffer: 0, 2 or 3.
int32_t UnpackUserData(const tTransferBuffer& buffer, uint16_t mask, tMailboxHandle reply);
// The packed form of a waypoint at destination, room bytes at most: the
// number of bytes written, or 0 when it does not fit.
int16_t PackWaypoint(uint8_t* destination, int32_t room, const tWaypointRecord& record);
// Reads a packed waypoint of at most `available` bytes: the number of bytes
// read, or 0 when it is cut off or malformed (record then undefined).
int16_t UnpackWaypoint(const uint8_t* source, int32_t available, tWaypointRecord& record);

// ----- matching helpers (also used by the GPX import) -------------------------------

// The first stored waypoint, in index-list order, equal in all seven fields.
bool FindEqualWaypoint(const tWaypointRecord& record, int16_t& slot);
// Whether some stored icon has the same position and symbol.
bool FindEqualIcon(const tIconRecord& record);
// Whether another used route has the same name, direction and points.
bool IsDuplicateRoute(int16_t slot);
// Whether another used track has the same name, visibility, point limit
// and points (with their join bits).
bool IsDuplicateTrack(int16_t slot);
// An equal stored waypoint, or the record added in the lowest free slot:
// 0, or 3 when the store refused it.
int32_t FindOrAddWaypoint(const tWaypointRecord& record, int16_t& slot);

// ----- progress ---------------------------------------------------------------------

// Posts mail 12 (save) or 17 (load) with (stage x 100 + percent) / total.
void PostSaveProgress(int16_t total, int16_t stage, int16_t percent, tMailboxHandle reply);
void PostLoadProgress(int16_t total, int16_t stage, int16_t percent, tMailboxHandle reply);
// Posts a result mail (13 or 18).
void PostTransferResult(int16_t id, int32_t result, tMailboxHandle reply);
// The number of selected sections among the four mask bits.
[[nodiscard]] int16_t TransferStageCount(uint16_t mask);
// The stage index of a section bit: the selected sections before it.
[[nodiscard]] int16_t TransferStageOf(uint16_t mask, uint16_t section);

// ----- station-search cancel marks ----------------------------------------------------

void SetTideRequestCancelMark(uint16_t mark);
void SetCurrentRequestCancelMark(uint16_t mark);
[[nodiscard]] uint16_t TideRequestCancelMark();
[[nodiscard]] uint16_t CurrentRequestCancelMark();
