// Import of GPX and LOC files: waypoints, routes and tracks made on a
// computer come to the unit on a card. The file is read with the streaming
// XML reader (xml_reader.h) against tables of the elements the unit knows;
// what it finds goes into the store (data_store.h) as new waypoints, routes
// and tracks, and records equal to stored ones are not added again, so a
// second import of the same file adds nothing.
//
// GPX: wpt, rte (name, rtept, extensions/label/label_text) and trk (name,
// trkseg, trkpt); a waypoint's lat and lon, name, desc (its comment), type
// and sym (its symbol), ele (altitude, whole metres) and time (its creation
// time). LOC: waypoint with name@id, coord@lat/lon, type and time.
//
// Runs in the DataSearch task as part of a load request and posts load
// progress mails (service 5, id 17) to the request's reply mailbox.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/mail.h"

// Symbol id of a waypoint that names none the unit knows, and the answer of
// SymbolIdOfName for such a name.
inline constexpr int32_t kGpxDefaultSymbol = 10000;
inline constexpr int32_t kGpxNoSymbol = 20000;
// Longest file name the import builds a path from.
inline constexpr int32_t kGpxPathLimit = 511;

// Imports the GPX or LOC file `name` from the root of drive `drive` (0 = A:).
// The file is read twice: once to check all of it, and only when it is
// whole and well-formed once more to store what it holds, so a file that
// is not good changes nothing in the store. Answers a transfer result code
// (userdata/transfer.h):
//   0 done (also for a well-formed file with nothing the unit can use);
//   1 the file could not be opened or read to its end;
//   4 the file is not a GPX or LOC file (no XML declaration, no gpx or loc
//     root): nothing imported;
//   5 the file is cut off, holds markup that is not well-formed (an
//     attribute given twice, say) or a waypoint, route point or track point
//     without a usable position (missing, or not a number in range):
//     nothing imported; the log says why;
//   3 the store refused a waypoint, route point, route or track, or a route
//     or track had more points than it holds (it keeps the file's first
//     ones; the log says how many were dropped): the import goes on with
//     the rest.
// Posts no result mail: the caller does.
[[nodiscard]] int32_t GpxImport(int16_t drive, const tString& name, tMailboxHandle reply);

// The same import from `size` bytes of memory (a file's content), for
// tests and the fuzzer.
[[nodiscard]] int32_t GpxImportMemory(const uint8_t* bytes, int32_t size, tMailboxHandle reply);

// The symbol id of a GPX "type" or "sym" text: the first name of the unit's
// symbol table found anywhere in the text, compared in lower case (the text
// is lower-cased in place); kGpxNoSymbol when none is.
[[nodiscard]] int32_t SymbolIdOfName(char* text);

// Seconds since 1 January 2000 (UTC) of an XML Schema date-time
// ("2024-05-01T12:34:56Z", fractions and "+02:00" offsets allowed, years 1970
// to 2099). False for anything else.
bool ParseXmlTime(const char* text, int64_t& seconds);
