/*
 * Turns the drive catalogue's raster files into a table of checked tile trees and puts their
 * colours into the display palette. LoadRasterTable opens each candidate, ReadRasterFile checks
 * the header and colours and hands the tree to tTileReader, and a file that passes then gets its
 * palette entries. RescanRasterFiles publishes the finished table by swapping one reference, while
 * the load counter and the log of skipped files carry on from one rescan to the next. Pixel data
 * stays on the card at this stage; DecodeRasterPixels unpacks it later, tile by tile, and keeps no
 * state.
 */
#include "plotter/raster_files.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "graphics/resource_facade.h"
#include "kernel/debug_log.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"

namespace {

// The table the layer draws from (under the Plotter mutex).
tSharedRef<tRasterTable> gRasterTable;
// Numbers the loaded files (the Plotter task loads, one at a time).
uint32_t gLoadSerial = 0;
// The files already named in the log as skipped, with the reason given: a
// rescan (every card change) names a file again only for a new reason.
std::unordered_map<int32_t, std::string> gSkipLogged;

constexpr int32_t kHeaderBytes = 20;
constexpr int32_t kTileRecordBytes = 16;

// Reads a tile tree depth-first. Children of one tile take consecutive
// places in the file's tiles, so a tile names them by its first child.
class tTileReader {
public:
    tTileReader(tFileStream& stream, int32_t fileLength, std::vector<tRasterTile>& tiles)
        : mStream(stream), mFileLength(fileLength), mTiles(tiles)
    {
    }

    // Reads the record at the stream's position into tiles[index] (whose
    // box is set) and then its children.
    tRasterStatus ReadTile(size_t index, int32_t depth)
    {
        if (depth > kRasterMaxDepth) return tRasterStatus::TooDeep;
        const int32_t at = mStream.Position();
        if (at < 0 || at > mFileLength - kTileRecordBytes) return tRasterStatus::Truncated;
        // Works on a copy, because the push_back calls below can move the vector's storage and
        // leave a reference to tiles[index] dangling.
        tRasterTile t = mTiles[index];
        mStream.ReadI16(t.width).ReadI16(t.height).ReadI32(t.dataOffset).ReadI32(t.dataLength);
        mStream.ReadI16(t.columns).ReadI16(t.rows);
        if (mStream.EndOfData()) return tRasterStatus::Truncated;
        if (t.width <= 0 || t.height <= 0 || int32_t{t.width} * t.height > kRasterMaxTilePixels) {
            return tRasterStatus::BadTileSize;
        }
        // Run-length data of w x h pixels never needs more than w x h bytes
        // (bar runs of 0); twice that bounds what a draw reads.
        if (t.dataOffset < 0 || t.dataLength <= 0 || t.dataOffset > mFileLength - t.dataLength ||
            t.dataLength > 2 * int32_t{t.width} * t.height) {
            return tRasterStatus::BadTileData;
        }
        if (t.columns < 0 || t.rows < 0 || int32_t{t.columns} * t.rows > kRasterMaxChildren) {
            return tRasterStatus::BadChildGrid;
        }
        t.childCount = int32_t{t.columns} * t.rows;
        const int32_t offsetsAt = at + kTileRecordBytes;
        if (t.childCount > (mFileLength - offsetsAt) / 4) return tRasterStatus::Truncated;
        if (static_cast<int64_t>(mTiles.size()) + t.childCount > kRasterMaxTiles) return tRasterStatus::TooManyTiles;
        // For a tile without children this is merely the next free index, so childCount has to be
        // checked before firstChild is used.
        t.firstChild = static_cast<int32_t>(mTiles.size());
        mTiles[index] = t;
        // All children get their places before the first is read, since reading one appends its
        // own children. A root with 2 x 2 children holds places 1 to 4, and the first child's
        // children start at 5; mixing the two steps would break firstChild + k.
        for (int32_t r = 0; r < t.rows; ++r) {
            for (int32_t c = 0; c < t.columns; ++c) {
                tRasterTile child;
                RasterChildBox(t, r, c, child);
                mTiles.push_back(child);
            }
        }
        for (int32_t k = 0; k < t.childCount; ++k) {
            // The recursion leaves the stream somewhere inside the child's subtree, so each turn
            // seeks back to its own slot in the offset list.
            mStream.Seek(offsetsAt + 4 * k);
            int32_t offset = 0;
            mStream.ReadI32(offset);
            if (mStream.EndOfData()) return tRasterStatus::Truncated;
            // The insert comes last, so an offset is recorded once it has passed the range test.
            // Refusing a repeated one stops a record that names an ancestor from recursing in
            // circles.
            if (offset < 0 || offset > mFileLength - kTileRecordBytes || !mSeen.insert(offset).second) {
                return tRasterStatus::BadChildOffset;
            }
            mStream.Seek(offset);
            const tRasterStatus s = ReadTile(static_cast<size_t>(t.firstChild + k), depth + 1);
            if (s != tRasterStatus::Ok) return s;
        }
        return tRasterStatus::Ok;
    }

    // ReadTile records the children's offsets but not the one it starts from, so the root's must
    // be entered here first.
    void MarkSeen(int32_t offset) { mSeen.insert(offset); }

private:
    tFileStream& mStream;
    int32_t mFileLength;
    std::vector<tRasterTile>& mTiles;
    std::unordered_set<int32_t> mSeen;
};

}  // namespace

const char* RasterStatusText(tRasterStatus status)
{
    switch (status) {
    case tRasterStatus::Ok: return "ok";
    case tRasterStatus::Truncated: return "file ends inside a record";
    case tRasterStatus::EmptyBox: return "empty corner box";
    case tRasterStatus::BadPaletteCount: return "palette count out of range";
    case tRasterStatus::BadTileSize: return "bad tile size";
    case tRasterStatus::BadTileData: return "tile data outside the file";
    case tRasterStatus::BadChildGrid: return "bad child grid";
    case tRasterStatus::TooDeep: return "tiles nested too deep";
    case tRasterStatus::TooManyTiles: return "too many tiles";
    case tRasterStatus::BadChildOffset: return "bad child offset";
    case tRasterStatus::Unreadable: return "file cannot be read";
    }
    return "?";
}

void RasterChildBox(const tRasterTile& parent, int32_t row, int32_t column, tRasterTile& child)
{
    // The spans are 64-bit, as a box from -2000000000 to 2000000000 is wider than an int32 holds.
    // The divisions drop remainders: 10 units over 3 columns give boxes 0 to 3, 3 to 6 and 6 to 9,
    // and the last unit belongs to no child.
    const int64_t w = int64_t{parent.east} - parent.west;
    const int64_t h = int64_t{parent.north} - parent.south;
    const int64_t cw = parent.columns > 0 ? w / parent.columns : 0;
    const int64_t rh = parent.rows > 0 ? h / parent.rows : 0;
    child.south = static_cast<int32_t>(parent.south + row * rh);
    child.west = static_cast<int32_t>(parent.west + column * cw);
    child.north = static_cast<int32_t>(child.south + rh);
    child.east = static_cast<int32_t>(child.west + cw);
}

tRasterStatus ReadRasterFile(tFileStream& stream, int32_t fileLength, tRasterFile& file)
{
    file.tiles.clear();
    file.colours.clear();
    file.paletteCount = 0;
    if (fileLength < kHeaderBytes) return tRasterStatus::Truncated;
    stream.Seek(0);
    stream.ReadI32(file.northEast.y).ReadI32(file.northEast.x).ReadI32(file.southWest.y).ReadI32(file.southWest.x);
    int32_t n = 0;
    stream.ReadI32(n);
    if (stream.EndOfData()) return tRasterStatus::Truncated;
    if (file.northEast.y <= file.southWest.y || file.northEast.x <= file.southWest.x) return tRasterStatus::EmptyBox;
    if (n > kRasterMaxPaletteCount) return tRasterStatus::BadPaletteCount;
    if (n < 0) n = 0;
    if (n > (fileLength - kHeaderBytes) / 3) return tRasterStatus::Truncated;
    file.paletteCount = n;
    file.colours.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t first = 0, second = 0, third = 0;
        stream.ReadU8(first).ReadU8(second).ReadU8(third);
        file.colours[static_cast<size_t>(i)] = (uint32_t{first} << 16) | (uint32_t{third} << 8) | second;
    }
    if (stream.EndOfData()) return tRasterStatus::Truncated;
    // The root record carries no box of its own, so the header's corners supply it, and it has to
    // be set before ReadTile derives the children's boxes from it.
    tRasterTile root;
    root.north = file.northEast.y;
    root.east = file.northEast.x;
    root.south = file.southWest.y;
    root.west = file.southWest.x;
    file.tiles.push_back(root);
    tTileReader reader(stream, fileLength, file.tiles);
    const int32_t rootAt = kHeaderBytes + 3 * n;
    reader.MarkSeen(rootAt);
    stream.Seek(rootAt);
    return reader.ReadTile(0, 0);
}

bool DecodeRasterPixels(const uint8_t* data, int32_t length, int32_t width, int32_t height, std::vector<uint8_t>& out)
{
    if (width <= 0 || height <= 0 || length < 0) return false;
    const int64_t total = int64_t{width} * height;
    if (total > kRasterMaxTilePixels) return false;
    // Each stored byte gives at most 127 pixels.
    if (length != total && int64_t{length} * 127 < total) return false;
    // From here on a failure leaves out resized and perhaps partly filled, so the caller must drop
    // it when the result is false.
    out.resize(static_cast<size_t>(total));
    // The length alone tells the two forms apart, so run-length data of exactly width x height
    // bytes would be copied as raw.
    if (length == total) {
        std::copy(data, data + length, out.begin());
        return true;
    }
    // For 5 x 1 pixels the bytes 5, 0x82, 7, 0x81 give 5 5 5 7 7: 5 is written and repeated twice,
    // then 7 is written and repeated once. A repeat byte at the very start writes 128.
    uint8_t run = 128;
    int64_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = data[i];
        if ((c & 0x80) == 0) {
            if (n >= total) return false;
            run = c;
            out[static_cast<size_t>(n++)] = c;
        } else {
            const int32_t count = c & 0x7F;
            if (count > total - n) return false;
            std::fill_n(out.begin() + n, count, run);
            n += count;
        }
    }
    return n == total;
}

bool AssignRasterPalette(tRasterFile& file, int32_t& next)
{
    // With next at 22, a file of 100 colours takes entries 22 to 121. One of 60 would then end
    // past 172 and is refused, and one of 50 after it still fits exactly, moving next to 172.
    if (next < kRasterPaletteFirst || next + file.paletteCount > kRasterPaletteEnd) return false;
    file.paletteBase = static_cast<uint8_t>(next);
    next += file.paletteCount;
    return true;
}

void LoadRasterPalette(const tRasterFile& file)
{
    for (int32_t i = 0; i < file.paletteCount; ++i) {
        const uint32_t c = file.colours[static_cast<size_t>(i)];
        PaletteSetEntry(static_cast<uint8_t>(file.paletteBase + i), static_cast<uint8_t>(c >> 16),
                        static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
    }
}

tSharedRef<tRasterTable> LoadRasterTable()
{
    tSharedRef<tRasterTable> table = tSharedRef<tRasterTable>::New();
    int32_t nextBase = kRasterPaletteFirst;
    tDriveManagerClient drives;
    int16_t count = 0;
    if (!table || drives.GetCatalogFileCount(count) != 0) count = 0;
    bool driveReady = true;
    for (int16_t i = 0; i < count && driveReady; ++i) {
        tCatalogFile entry;
        if (drives.GetCatalogFile(i, entry) != 0) break;
        tDriveInfo info;
        (void)drives.GetDriveInfo(entry.drive, info);
        // Looked up before the filter, so files of other kinds count too. The current file is
        // still tried; a false value ends the loop ahead of the next one.
        driveReady = info.mounted != 0 && info.volumeReady != 0;
        if (entry.beingWritten != 0 || entry.kind != kRasterFileKind) continue;
        tRasterFile file;
        file.fileId = entry.fileId;
        tFileStream stream;
        tRasterStatus status = tRasterStatus::Unreadable;
        if (stream.Open(entry.fileId, true)) {
            status = ReadRasterFile(stream, stream.FileLength(), file);
            // A read the card failed closes the stream and hands out zeros:
            // what the reader made of them is not the file's fault.
            if (status != tRasterStatus::Ok && stream.IsClosed()) status = tRasterStatus::Unreadable;
        }
        stream.Close();
        char reason[96];
        if (status != tRasterStatus::Ok) {
            std::snprintf(reason, sizeof reason, "%s", RasterStatusText(status));
        } else if (!AssignRasterPalette(file, nextBase)) {
            std::snprintf(reason, sizeof reason, "%d colours do not fit the palette from entry %d",
                          static_cast<int>(file.paletteCount), static_cast<int>(nextBase));
        } else {
            reason[0] = '\0';
        }
        if (reason[0] != '\0') {
            auto [logged, isNew] = gSkipLogged.try_emplace(entry.fileId, reason);
            if (isNew || logged->second != reason) {
                logged->second = reason;
                LogMessage("raster file %d skipped: %s", static_cast<int>(entry.fileId), reason);
            }
            continue;
        }
        // Forgets an earlier refusal, so a file that goes bad again later is logged again even for
        // the same reason.
        gSkipLogged.erase(entry.fileId);
        // Counting up first makes the first serial 1, which keeps it apart from the 0 of an unused
        // tile cache entry.
        file.serial = ++gLoadSerial;
        LoadRasterPalette(file);
        table->files.push_back(std::move(file));
    }
    // The loaded colours keep their entries through display-settings
    // changes; the shaded copies move past them.
    PaletteReserveEntries(kRasterPaletteFirst, nextBase);
    return table;
}

void RescanRasterFiles()
{
    gRasterTable = LoadRasterTable();
}

tSharedRef<tRasterTable> RasterTableReference()
{
    return gRasterTable;
}

void ClearRasterTable()
{
    // The load counter is not reset, so tiles still cached from an earlier load do not match files
    // loaded later.
    gRasterTable = nullptr;
    PaletteReserveEntries(kRasterPaletteFirst, kRasterPaletteFirst);
}
