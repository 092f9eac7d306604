// The user's own data: waypoints, map icons, routes, tracks and point lists,
// with their equality, their transfer form (the user-data archive) and their
// data-file form (the payload of one data-file object per record).
//
// Transfer forms, field after field through a tBufferedStream:
//   waypoint   i32 y, i32 x, i32 altitude, string name, string comment,
//              i32 created, i32 symbol, i16 kind
//   icon       i32 y, i32 x, i32 symbol
//   point list i16 n, then n times i32 y, i32 x, u8 join bit
//
// Data-file payloads:
//   0 waypoint      i16 slot, short text name, i32 y, i32 x, i32 altitude,
//                   i32 created, u16 symbol, u8 kind, string comment
//                   (the comment was added later: a payload that ends before
//                   it gives an empty comment)
//   1 icon          i32 y, i32 x, i32 symbol
//   2 route         i16 slot, string name, u8 direction, i16 count,
//                   count x i16 waypoint slot, i32 flags
//   7 record entry  i16 group, i16 entry, i16 length L, L bytes
// (3 track header and 4 track points belong to the track store.)
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

class tObjectStore;

inline constexpr int32_t kRoutePointLimit = 100;
inline constexpr int32_t kPointListLimit = 9999;
inline constexpr int32_t kShortTextLimit = 128;
inline constexpr int32_t kAltitudeUnknown = -10000;

struct tWaypointRecord {
    tMercatorPoint position;
    int32_t altitude = 0;
    tString name;
    tString comment;  // up to three fields separated by '~'
    int32_t created = 0;  // seconds since 1 January 2000
    int32_t symbol = 0;
    int32_t kind = 0;  // 0 a user waypoint (saved, marked or imported; editable), 1 a generated route point (removed with its route), 2 made where no map data was

    void Assign(const tWaypointRecord& other) { *this = other; }
    [[nodiscard]] bool Equals(const tWaypointRecord& other) const;
    // Field n (0, 1 or 2) of the comment; out is emptied first.
    void GetCommentField(int32_t n, tString& out) const;
    // The comment becomes the decimal text of value.
    void SetCommentNumber(int32_t value);
};

struct tIconRecord {
    tMercatorPoint position;
    int32_t symbol = 0;

    [[nodiscard]] bool Equals(const tIconRecord& other) const
    {
        return position == other.position && symbol == other.symbol;
    }
};

struct tRouteRecord {
    tString name;
    uint8_t direction = 0;
    int16_t count = 0;
    int16_t points[kRoutePointLimit] = {};  // waypoint slots in travel order
    int32_t flags = 0;
};

// The default colour and display style of a track.
[[nodiscard]] constexpr uint8_t TrackDefaultDisplayIndex()
{
    return 13;
}
[[nodiscard]] constexpr uint16_t TrackDefaultAttribute()
{
    return 0xFFFF;
}

struct tTrackRecord {
    tString name;
    uint16_t colour = TrackDefaultAttribute();
    uint8_t display = TrackDefaultDisplayIndex();
    int16_t pointLimit = 0;
    uint8_t visible = 1;
    int32_t spare = 0;
};

// Points with one join bit each: a set bit joins the point to the one before
// it, a clear bit starts a new segment. Copies share the arrays.
struct tPointList {
    int16_t count = 0;
    tSharedRef<tMercatorPoint> points;
    tSharedRef<uint32_t> joins;

    // n > 0: fresh arrays with room for n points (join bits cleared); n <= 0:
    // no arrays. The count is not changed. False when memory ran out (the
    // list then has no arrays).
    bool Allocate(int16_t n);
    // For 0 < n < 10000: count = n with fresh room for n; else nothing.
    void SetCount(int16_t n);
    // Room in the arrays (points).
    [[nodiscard]] int32_t Room() const;
    [[nodiscard]] bool IsFlagSet(int16_t i) const;
    void SetFlag(int16_t i, bool joined);
    // Copies n points of src from srcStart to dstStart with their join bits;
    // the ranges are clamped to both lists' room.
    void CopyRange(int16_t dstStart, const tPointList& src, int16_t srcStart, int16_t n);
    [[nodiscard]] bool Equals(const tPointList& other) const;
};

// Transfer forms.
void WriteWaypoint(tBufferedStream& s, const tWaypointRecord& r);
void ReadWaypoint(tBufferedStream& s, tWaypointRecord& r);
void WriteIcon(tBufferedStream& s, const tIconRecord& r);
void ReadIcon(tBufferedStream& s, tIconRecord& r);
void WritePointList(tBufferedStream& s, const tPointList& list);
// A count of 0 or less reads nothing more and keeps the list; a count of
// 10000 or more marks the stream failed and keeps the list.
void ReadPointList(tBufferedStream& s, tPointList& list);

// Short text: a count byte (at most 128) and the narrow text. A longer text
// is cut before the character that would pass 128 bytes, never inside a
// page marker.
void WriteShortText(tBufferedStream& s, const tString& text);
void ReadShortText(tBufferedStream& s, tString& text);

// Data-file forms. Writers return 0 with the new object's address, or 1 when
// the object store refused the object. Readers read the payload of the
// object just read from the store's stream; false when it is malformed (it
// ends early or holds a value out of range).
int32_t WriteWaypointObject(tObjectStore& store, int16_t slot, const tWaypointRecord& r, int32_t& address);
bool ReadWaypointObject(tBufferedStream& s, int16_t& slot, tWaypointRecord& r);
int32_t WriteIconObject(tObjectStore& store, const tIconRecord& r, int32_t& address);
bool ReadIconObject(tBufferedStream& s, tIconRecord& r);
int32_t WriteRouteObject(tObjectStore& store, int16_t slot, const tRouteRecord& r, int32_t& address);
bool ReadRouteObject(tBufferedStream& s, int16_t& slot, tRouteRecord& r);
int32_t WriteRecordEntryObject(tObjectStore& store, int32_t group, int32_t entry, const uint8_t* bytes,
                               int32_t length, int32_t& address);
// bytes receives a fresh block of length bytes (null for length 0).
bool ReadRecordEntryObject(tBufferedStream& s, int32_t& group, int16_t& entry, tSharedRef<uint8_t>& bytes,
                           int16_t& length);
