// Loading the map sets: the map libraries of every drive opened into the
// database's library list, the background map's serial and date from its
// third identification text, the display order of the libraries, and the map
// data notices carried in the libraries.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "maps/mv7/mv7_library.h"

// Returns the leading decimal number of text and removes everything up to
// and including the first '~'; without a '~' after the first character the
// text becomes empty.
int32_t TakeLeadingNumber(tString& text);

// Serial and date of a background map from a "serial~month~day~year" text.
// A month outside 1..12 becomes 1, a day outside 1..31 becomes 1 and a year
// outside 2000..2065 becomes 2000; the date is that day at 00:00:00 in
// seconds since 1 January 2000.
void ReadBackgroundMark(tString text, int32_t& serial, int32_t& date);

// Sorts the list by descending sort rank, libraries of equal rank keeping
// their order, and stores each library's new position in it (and in the
// definition owners that name it).
void OrderLibraries(tGrowList<tSharedRef<tMV7Library>>& libraries);

inline constexpr int32_t kMaxMapNotices = 40;

struct tMapNotice {
    uint16_t key = 0;
    tString text;
};

// Reads a notice list (packed count, then {u16 order key, counted text}
// entries) appending to notices[count..room-1]; stops when room is reached
// or the data ends.
void ReadMapNotices(tBufferedStream& s, tMapNotice* notices, int32_t& count, int32_t room);

// Sorts the notices by ascending order key (equal keys keep their order)
// and joins their texts with line breaks, leaving out a text equal to the
// one before it.
tString JoinMapNotices(tMapNotice* notices, int32_t count);
// A map's data notice in a language slot: the translation of the notices of
// the maps that come with the program, any other notice as it is.
[[nodiscard]] tString MapNoticeText(const tString& text, int32_t language);

// Map files of exactly this length are the demo copy of the background map,
// loaded only in demo mode.
inline constexpr int32_t kDemoBackgroundMapLength = 765630;
// From this background-map serial on, the address tables of the other maps
// are no longer used and some built-in definitions are dropped.
inline constexpr int32_t kTrimmingSerial = 1002;
// The alarm row that shows the map data notices.
inline constexpr int32_t kMapNoticeAlarm = 33;
// The notice line when no world map could be read.
inline constexpr const char* kNoWorldMapText = "No world map could be read: only card maps are drawn";

// Rebuilds the database's library list from the catalogued files of every
// drive (the Database task calls it on each reload with the list held for
// writing):
//  - a file is taken when it is not being written; is an MV7 library (file
//    kind 10) or a background map (kind 1, only on the built-in storage or
//    the internal flash); is not on a card of a model with the alternate
//    bezel unless its map source is the card maps; is not the 765630-byte
//    demo background map outside demo mode; opens; carries the MV7 header
//    (signature, format word 5, version 2..9); and, on drives other than the
//    built-in storage, internal flash and host map folder, is exactly as
//    long as its header says;
//  - a companion "<name>.hdr" on the same drive is opened first and the map
//    file then reuses its definitions;
//  - only the background maps of the highest serial stay; from serial 1002
//    on the other maps lose their address tables and built-in libraries
//    their definitions 16, 19, 20, 21, 24, 26, 33, 34, 40 and 51..53;
//  - the list is ordered by descending sort rank, equal ranks in catalogue
//    order; the definition cache is emptied;
//  - the libraries' data notices are joined and shown once per run;
//  - a library whose block structure breaks (BlockStructureIntact) is not
//    used, nor one that the drawing found damaged (ReportUnreadableLibrary);
//  - a world map of the built-in storage that cannot be used is passed over
//    for the next place the storage looks (the copy beside the program
//    last) and the maps are loaded again; the host files passed over, here
//    or when the storage mounted, are named;
//  - a map file skipped because it cannot be opened, fails the header
//    checks or opens without definitions is named once per run in the log
//    and in the notice ("Map file NAME could not be read"); when the unit
//    has the built-in storage or a world map file is catalogued (and the
//    model's map source does not leave the built-in map out) but no world
//    map could be read, the notice says so once; lines found after the
//    notices were shown are raised as a notice of their own.
void LoadMapSets();

// The block structure of an opened library, walked as the drawing walks it
// (s reads the library's file): each block grid with cells lists as many
// cells as its columns and rows make; each block index lies in the body,
// holds as many entries as it counts and ends where its cell says; each
// entry names a definition of the library and records inside the body, a
// sub-block grid first, the others by rising top layer; sub-block grids are
// walked in turn (at most eight deep, none twice). False at the first
// break: LoadMapSets then leaves the library out and names its file.
bool BlockStructureIntact(const tMV7Library& lib, tFileStream& s);

// The check of a world map found by the background-map device: s reads the
// map's first bytes, length is its whole length in the file. True when its
// fixed header is an accepted MV7 header stating no more bytes than the file
// holds and its header sum and header-block CRC hold.
bool BackgroundMapUsable(tFileStream& s, int64_t length);

// A chart set the chart adapter found damaged: named once per run (by its
// catalogue name) in the log and in a notice line ("Chart set NAME is
// damaged and is not shown"). During a reload whose notices are held the
// line joins them; otherwise it is raised on its own.
void ReportDamagedChartSet(const tString& name);
inline constexpr const char* kDamagedChartSetText = " is damaged and is not shown";

// A chart set in use found damaged (while its charts are drawn or asked
// about), by catalogue file id and name: named as above and, as a library
// found damaged while drawn, left out from then on: a reload of the maps is
// asked for, whose chart set scan passes it over (ChartSetLeftOut).
void ReportDamagedChartSetInUse(int32_t fileId, const tString& name);
[[nodiscard]] bool ChartSetLeftOut(int32_t fileId, const tString& name);

// A library found damaged while it is drawn: its file is named once per
// run, in the log and in a notice line ("Map file NAME could not be read"),
// joining a reload's held notices or raised on its own, and a reload of the
// maps is asked for, which leaves the file out (the maps beneath it show
// where it lies). A world map of the built-in storage is instead passed
// over by that reload for the next place the storage looks, and named by
// its host path as when it fails to load.
void ReportUnreadableLibrary(const tMV7Library& library);

// A map reload holds its notices from the start of LoadMapSets to
// ShowHeldMapNotices, so that what the chart set scan finds after the map
// sets are loaded is shown in the same notice.
void HoldMapNotices();
void ShowHeldMapNotices();

// Where the joined map data notices go (null: raise the notice alarm).
using tMapNoticeSink = void (*)(const tString& text);
void SetMapNoticeSink(tMapNoticeSink sink);
// Back to the start of a run: the next load shows the notices again and
// names unreadable files again (tests).
void ResetMapNoticesShown();
