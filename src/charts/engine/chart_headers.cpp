/*
 * Turns the header tables of first-format chart files into entries of one shared chart list, and
 * checks that a chart's parts agree. OpenChartSets clears the list and runs OpenHeaders on each
 * first-format set, which tests the signature, then reads, checks and appends headers until a slot
 * is empty or a step fails. The layout checks stand apart from that walk and go from the header's
 * own fields to the data directory and then the view data, since each step relies on the one
 * before.
 */
#include "charts/engine/chart_headers.h"

#include <cstdint>

namespace {

constexpr int32_t kFirstFormatType = 1;
constexpr uint32_t kCornerBias = 0x2000000u;
constexpr int32_t kMostZoomLevels = 30;

// The word is read in its own statement because C++ leaves the operand order of | open and both
// reads move the cursor. A word 0x3456 followed by a byte 0x12 gives 0x123456.
uint32_t U24(wkChartCursor* c)
{
    const uint32_t low = ChartReadWord(c);
    return low | uint32_t(ChartReadByte(c)) << 16;
}

// Appends the headers of one chart file; the result of the opening.
wkResult OpenHeaders(swkMapListV1* list, uint32_t file, int32_t* headerCount)
{
    const wkResult test = IsChartFile(file);
    if (test != kWkSuccess) return test;
    wkResult r = kWkSuccess;
    for (int32_t c = 0;; ++c) {
        swkChartHeaderV1 header;
        r = ReadChartHeaderV1(file, c, &header);
        // An empty slot ends the walk here, ahead of the capacity test, so a file whose last
        // header takes the last free entry still counts as complete.
        if (r != kWkSuccess) break;
        // A full list with headers left: the rest are not listed.
        if (list->count >= kChartListV1Capacity) {
            r = kWkHeaderListFull;
            break;
        }
        if (CheckChartHeaderV1(header) != kWkSuccess) {
            NoteChartDamage();
            r = kWkHeaderDamaged;
            break;
        }
        const wkResult built = BuildMapHeaderV1(&list->entries[list->count], c, int32_t(file), header.info);
        if (WkIsError(built)) {
            r = built;
            break;
        }
        list->entries[list->count].dataDirectory = int32_t(header.directory);
        ++list->count;
        ++*headerCount;
    }
    if (WkIsError(r)) return r;
    // The signature is tested again so that slots read from a file that no longer passes do not
    // end as success. Entries already appended stay in the list.
    if (IsChartFile(file) != kWkSuccess) return kWkHeaderNotAChart;
    return r == kWkHeaderEmptySlot ? kWkSuccess : r;
}

}  // namespace

void ClearChartListV1(swkMapListV1* list) { ClearMapListV1(list); }

wkResult IsChartFile(uint32_t file)
{
    wkChartCursor c{file, 4};
    const uint16_t first = ChartReadWord(&c);
    const uint16_t second = ChartReadWord(&c);
    return first == 0x9753 && second == 0x8642 ? kWkSuccess : kWkHeaderNotAChart;
}

wkResult ReadChartHeaderV1(uint32_t file, int32_t c, swkChartHeaderV1* header)
{
    wkChartCursor cursor{file, 0};
    const int32_t v = ChartReadWord(&cursor);
    // The first word locates the header table: the marker at v + 3, then four bytes per slot, a
    // 24-bit position and a kind byte, so slot 2 lies at v + 12. An early return leaves *header
    // untouched.
    cursor.offset = v + 3;
    if (ChartReadByte(&cursor) != kHeaderMarker) return kWkHeaderMarker;
    cursor.offset = v + 4 + 4 * c;
    const uint32_t position = U24(&cursor);
    if (ChartReadByte(&cursor) == 255) return kWkHeaderEmptySlot;
    cursor.offset = int32_t(position + 6);
    int32_t corners[4];
    for (int32_t& k : corners) {
        const uint32_t low = ChartReadWord(&cursor);
        // Corners are stored with the bias added: 0x2000000 means 0 and 0x1FFFFFF means -1. The
        // unsigned subtraction wraps and the cast brings back the sign.
        k = int32_t((low | uint32_t(ChartReadWord(&cursor)) << 16) - kCornerBias);
    }
    cursor.offset += 2;
    *header = swkChartHeaderV1{};
    header->file = int32_t(file);
    header->index = c;
    header->minX = corners[0];
    header->minY = corners[1];
    header->maxX = corners[2];
    header->maxY = corners[3];
    header->band = ChartReadWord(&cursor);
    header->bandCopy = header->band;
    header->directory = U24(&cursor);
    for (int32_t& v : header->info) {
        const uint32_t low = ChartReadWord(&cursor);
        v = int32_t(low | uint32_t(ChartReadWord(&cursor)) << 16);
    }
    return kWkSuccess;
}

wkResult CheckChartHeaderV1(const swkChartHeaderV1& h)
{
    const int32_t* info = h.info;
    const bool cornersAgree = h.minX == info[0] && h.minY == info[1] && h.maxX == info[2] && h.maxY == info[3];
    const bool levels = info[7] >= 0 && info[7] <= kMostZoomLevels && info[8] <= 0 && info[8] >= -kMostZoomLevels;
    return cornersAgree && levels ? kWkSuccess : kWkHeaderDamaged;
}

wkResult CheckChartLayoutV1(uint32_t file, const swkChartHeaderV1& h)
{
    const int32_t* info = h.info;
    const bool square = info[4] == info[5] && int64_t(info[2]) - info[0] == int64_t(info[3]) - info[1];
    // The shift count is range-checked before the shift, which runs in 64 bits. A size of 1024
    // passes with info[8] at -20 (2^30) and fails at -21 (2^31).
    const bool fits = info[4] >= 1 && info[8] <= 0 && info[8] >= -kMostZoomLevels &&
                      (int64_t(info[4]) << -info[8]) <= INT32_MAX;
    if (!square || !fits) return kWkHeaderDamaged;
    if (const wkResult r = CheckDataDirectoryV1(file, h.directory); r != kWkSuccess) return r;
    return CheckViewDataV1(file, h.directory, info[4], uint32_t(info[6]));
}

uint32_t ChartFileLengthV1(uint32_t file)
{
    wkChartCursor c{file, 12};
    const uint32_t low = ChartReadWord(&c);
    return low | uint32_t(ChartReadWord(&c)) << 16;
}

wkResult CheckDataDirectoryV1(uint32_t file, uint32_t directory)
{
    const uint32_t length = ChartFileLengthV1(file);
    if (directory >= length) return kWkHeaderDamaged;
    wkChartCursor c{file, int32_t(directory)};
    bool listed[256] = {};
    // The test below knows 19 kinds and lets none repeat, so a sound directory has its end entry
    // by the twentieth place.
    for (int32_t i = 0; i < 255; ++i) {
        const uint32_t position = U24(&c);
        const uint8_t kind = ChartReadByte(&c);
        if (kind == 255) return kWkSuccess;
        // Each of the format's kinds is listed once at most.
        const bool known = (kind >= 1 && kind <= 4) || (kind >= 17 && kind <= 19) || (kind >= 52 && kind <= 63);
        if (!known || listed[kind] || position >= length) return kWkHeaderDamaged;
        listed[kind] = true;
    }
    return kWkHeaderDamaged;
}

wkResult OpenChartSets(swkMapListV1* list, const int32_t* sets, int32_t count, int32_t* headerCount)
{
    if (list == nullptr || sets == nullptr || headerCount == nullptr) return kWkHeaderNull;
    if (count < 1) return kWkHeaderCount;
    ClearChartListV1(list);
    *headerCount = 0;
    wkResult last = kWkSuccess;
    wkResult error = kWkSuccess;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t entry[kChartSetEntryBytes] = {};
        CopyChartSetEntry(sets[i], entry);
        if (entry[0] > kFirstFormatType) continue;
        last = OpenHeaders(list, uint32_t(sets[i]), headerCount);
        // An error sticks even when later sets open well; an outcome that WkIsError does not count
        // lives only in last and gives way to the next set's.
        if (WkIsError(last)) error = last;
    }
    return error != kWkSuccess ? error : last;
}
