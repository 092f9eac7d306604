// Import of GPX and LOC files: waypoints, routes and tracks made on a
// computer come to the unit on a card. The file is read with the streaming
// XML reader (xml_reader.h) against tables of the elements the unit knows;
// what it finds goes into the store (data_store.h) as new waypoints, routes
// and tracks, and records equal to stored ones are not added again.
//
// Runs in the DataSearch task as part of a load request and posts load
// progress mails (service 5, id 17) to the request's reply mailbox.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/mail.h"

// Imports the GPX or LOC file `name` from the root of drive `drive` (0 = A:).
// Answers a transfer result code (userdata/transfer.h): 0 done; 1 the file
// could not be opened or read; 2 the file is not a GPX or LOC file, is cut
// off or malformed, or holds a position out of range (what was whole in it
// is imported); 3 the store refused a waypoint, route point, route or track
// (the import goes on with the rest). Posts no result mail: the caller does.
[[nodiscard]] int32_t GpxImport(int16_t drive, const tString& name, tMailboxHandle reply);
