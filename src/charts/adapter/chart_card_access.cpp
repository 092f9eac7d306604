#include "charts/adapter/chart_card_access.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "charts/adapter/chart_host.h"
#include "charts/engine/card_records.h"
#include "kernel/debug_log.h"
#include "kernel/sync.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"

namespace {

constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

struct tChartChannel {
    int32_t lastPosition = 0;
    // Bytes the byte reader took straight from the stream's block, ahead of
    // the stream's own read position (SyncChannel moves it on).
    int32_t pending = 0;
    int32_t openFile = -1;
    int64_t seeks = 0;
    tFileStream stream;
    tMutex lock;
    std::atomic<uint64_t> owner{0};  // the holding thread's number, 0 for none
    // The cursor that reads on where the last read ended: its handle (none
    // while the stream is closed) and offset.
    uint32_t nextHandle = kNoHandle;
    int32_t nextOffset = 0;
    // The chart's first bytes (its signature), read when the stream was
    // opened on file headFile (-1: none). The engine checks the signature
    // before and after each port query; these reads would otherwise move
    // the stream away from the data and back.
    uint8_t head[8] = {};
    int32_t headFile = -1;
};

struct tChartSetState {
    std::vector<tChartFileEntry> files;
    std::vector<uint8_t> entries;  // 200 bytes per chart set
    std::vector<std::vector<uint8_t>> blocks;  // the in-memory chart block of each set
};

// The channels and the set's tables, made on first use and kept for the
// run; reached through a plain pointer so that the byte reader's common
// path stays short.
struct tChartAccess {
    tChartChannel channels[kChartChannelCount];
    tChartSetState state;
};
tChartAccess* gAccess = nullptr;

tChartAccess& MakeAccess()
{
    static tChartAccess access;
    gAccess = &access;
    return access;
}

inline tChartAccess& Access() { return gAccess != nullptr ? *gAccess : MakeAccess(); }
inline tChartChannel* Channels() { return Access().channels; }
inline tChartSetState& State() { return Access().state; }

bool OpenChartStream(tFileStream& stream, const tChartFileEntry& entry)
{
    if (entry.memory != nullptr) {
        stream.OpenMemory(entry.memory, entry.memoryLength);
        return true;
    }
    return entry.fileNumber >= 0 && stream.Open(entry.fileNumber, true);
}

// The first read of a chart context takes its lock; reads after it by the
// same task go straight on.
// Each task runs on a thread of its own, named by a number handed out once
// per thread from a counter on its first read. (The address of a
// thread-local variable would not do: a thread started after another one
// ended may be given the ended one's storage, and so be taken for it.)
std::atomic<uint64_t> gLastThreadNumber{0};
thread_local uint64_t tThreadNumber __attribute__((tls_model("initial-exec"))) = 0;

uint64_t NumberThisThread()
{
    tThreadNumber = gLastThreadNumber.fetch_add(1, std::memory_order_relaxed) + 1;
    return tThreadNumber;
}

inline uint64_t ThisThread()
{
    const uint64_t n = tThreadNumber;
    return n != 0 ? n : NumberThisThread();
}

void HoldChannel(tChartChannel& channel)
{
    if (channel.owner.load(std::memory_order_relaxed) == ThisThread()) return;
    MutexLock(channel.lock);
    channel.owner.store(ThisThread(), std::memory_order_relaxed);
}

// Moves the stream's read position past the bytes the byte reader took
// from its block.
void SyncChannel(tChartChannel& channel)
{
    if (channel.pending == 0) return;
    channel.stream.Seek(channel.stream.Position() + channel.pending);
    channel.pending = 0;
}

uint32_t ReadThroughChannel(uint32_t handle, int32_t& offset, int32_t n)
{
    const auto index = int32_t(handle & 0xFFFFu);
    const auto channelIndex = int32_t(handle >> 16);
    tChartSetState& state = State();
    if (index >= int32_t(state.files.size()) || channelIndex >= kChartChannelCount) return 0;
    tChartChannel& channel = Channels()[channelIndex];
    HoldChannel(channel);
    SyncChannel(channel);
    const tChartFileEntry& entry = state.files[size_t(index)];
    const int64_t absolute = int64_t(entry.baseOffset) + offset;
    // Positions outside what a file can hold read as zeros.
    const bool addressable = absolute >= 0 && absolute <= INT32_MAX - 4;
    // A stream that a seek past a memory file's end closed is opened again.
    if (channel.openFile == index && channel.headFile == index && offset >= 0 &&
        offset <= int32_t(sizeof channel.head) - n && !channel.stream.IsClosed()) {
        uint32_t value = 0;
        for (int32_t i = 0; i < n; ++i) value |= uint32_t(channel.head[offset + i]) << (8 * i);
        offset += n;
        channel.nextHandle = kNoHandle;
        return value;
    }
    if (channel.openFile == index && !channel.stream.IsClosed() && channel.lastPosition != absolute && addressable) {
        channel.stream.Seek(int32_t(absolute));
        ++channel.seeks;
    }
    // A memory stream closes on a seek out of its block, which after a read
    // past its end is the block of zeros it hands out: it is opened again.
    if (channel.openFile != index || channel.stream.IsClosed()) {
        channel.stream.Close();
        OpenChartStream(channel.stream, entry);
        channel.headFile = -1;
        // Kept only when the whole head lies in the file: a read past a
        // memory file's end would close the stream.
        if (!channel.stream.IsClosed() && entry.baseOffset >= 0 &&
            int64_t(channel.stream.FileLength()) - entry.baseOffset >= int64_t(sizeof channel.head)) {
            channel.stream.Seek(entry.baseOffset);
            for (uint8_t& b : channel.head) {
                b = 0;
                channel.stream.ReadU8(b);
            }
            channel.headFile = index;
        }
        if (addressable) channel.stream.Seek(int32_t(absolute));
        channel.openFile = index;
        ++channel.seeks;
    }
    uint32_t value = 0;
    if (addressable && !channel.stream.IsClosed()) {
        for (int32_t i = 0; i < n; ++i) {
            uint8_t byte = 0;
            channel.stream.ReadU8(byte);
            value |= uint32_t(byte) << (8 * i);
        }
    }
    const int64_t next = absolute + n;
    channel.lastPosition = next <= INT32_MAX ? int32_t(next) : INT32_MAX;
    offset = int32_t(std::min<int64_t>(next - entry.baseOffset, INT32_MAX));
    const bool readsOn = addressable && !channel.stream.IsClosed() && next < INT32_MAX - 4;
    channel.nextHandle = readsOn ? handle : kNoHandle;
    channel.nextOffset = offset;
    return value;
}

uint32_t ReadRecord(wkRecordCursor* cursor, int32_t n)
{
    if (cursor->mode == kReadFromMemoryBlock) {
        // Bytes beyond the block read as zeros, as bytes beyond a file do.
        static const std::vector<uint8_t> kNone;
        const auto& blocks = State().blocks;
        const size_t file = cursor->handle & 0xFFFFu;
        const std::vector<uint8_t>& block = file < blocks.size() ? blocks[file] : kNone;
        uint32_t value = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t at = int64_t(cursor->offset) + i;
            if (at >= 0 && at < int64_t(block.size())) value |= uint32_t(block[size_t(at)]) << (8 * i);
        }
        cursor->offset = int32_t(std::min<int64_t>(int64_t(cursor->offset) + n, INT32_MAX));
        return value;
    }
    return ReadThroughChannel(cursor->handle, cursor->offset, n);
}

// Little-endian values of a set file, read through a stream of its own.
struct tSetFileReader {
    tFileStream stream;
    uint32_t At(int32_t position, int32_t n)
    {
        stream.Seek(position);
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t b = 0;
            stream.ReadU8(b);
            v |= uint32_t(b) << (8 * i);
        }
        return v;
    }
};

constexpr uint16_t kSetHeaderLength = 202;
// The second format's container mark at offset 4 (bytes "NCTS").
constexpr uint32_t kContainerMark = 0x5354434Eu;
constexpr uint32_t kBlockLimit = 1u << 20;  // the in-memory block is at most 1 MB

}  // namespace

namespace {

// Record cursors of mode 1 read the in-memory chart block; chart cursors
// always read the card.
inline bool ReadsMemoryBlock(const wkRecordCursor* cursor) { return cursor->mode == kReadFromMemoryBlock; }
inline bool ReadsMemoryBlock(const wkChartCursor*) { return false; }

// The common case first: the bytes at the cursor in the file the channel
// holds open, read by the task that holds it, straight from the block the
// stream holds. Gives the channel, or null when the case does not hold.
template <typename Cursor>
inline tChartChannel* ChannelReadingOn(const Cursor* cursor)
{
    const uint32_t channelIndex = cursor->handle >> 16;
    if (ReadsMemoryBlock(cursor) || channelIndex >= uint32_t(kChartChannelCount)) return nullptr;
    tChartChannel& channel = Channels()[channelIndex];
    if (channel.nextHandle != cursor->handle || channel.nextOffset != cursor->offset ||
        channel.owner.load(std::memory_order_relaxed) != ThisThread() || channel.stream.Data() == nullptr)
        return nullptr;
    return &channel;
}

// The bytes of the stream's block from the cursor on but for the block's
// last (the stream itself reads that one, so that its position stays inside
// the block and it fetches the next block, one lock per block).
inline int32_t BytesAheadInBlock(const tChartChannel& channel)
{
    return std::max(channel.stream.Capacity() - (channel.stream.ReadPosition() + channel.pending) - 1, 0);
}

inline const uint8_t* NextInBlock(const tChartChannel& channel)
{
    return channel.stream.Data() + channel.stream.ReadPosition() + channel.pending;
}

template <typename Cursor>
inline void MoveOnInBlock(tChartChannel& channel, Cursor* cursor, int32_t n)
{
    channel.pending += n;
    channel.lastPosition += n;
    cursor->offset += n;
    channel.nextOffset = cursor->offset;
}

// The reads that do not go on in the block: record cursors may read the
// memory block, chart cursors always read through their channel.
inline uint32_t ReadElsewhere(wkRecordCursor* cursor, int32_t n) { return ReadRecord(cursor, n); }
inline uint32_t ReadElsewhere(wkChartCursor* cursor, int32_t n)
{
    return ReadThroughChannel(cursor->handle, cursor->offset, n);
}

template <int32_t n, typename Cursor>
inline uint32_t ReadLittleEndian(Cursor* cursor)
{
    tChartChannel* channel = ChannelReadingOn(cursor);
    if (channel == nullptr || BytesAheadInBlock(*channel) < n) return ReadElsewhere(cursor, n);
    const uint8_t* at = NextInBlock(*channel);
    uint32_t value = 0;
    for (int32_t i = 0; i < n; ++i) value |= uint32_t(at[i]) << (8 * i);
    MoveOnInBlock(*channel, cursor, n);
    return value;
}

}  // namespace

uint8_t ChartRecordReadByte(wkRecordCursor* cursor) { return uint8_t(ReadLittleEndian<1>(cursor)); }
uint16_t ChartRecordReadWord(wkRecordCursor* cursor) { return uint16_t(ReadLittleEndian<2>(cursor)); }
uint32_t ChartRecordReadLong(wkRecordCursor* cursor) { return ReadLittleEndian<4>(cursor); }

const uint8_t* ChartRecordBytesAhead(const wkRecordCursor* cursor, int32_t* count)
{
    const tChartChannel* channel = ChannelReadingOn(cursor);
    *count = channel != nullptr ? BytesAheadInBlock(*channel) : 0;
    return *count > 0 ? NextInBlock(*channel) : nullptr;
}

void ChartRecordSkipAhead(wkRecordCursor* cursor, int32_t n)
{
    tChartChannel* channel = ChannelReadingOn(cursor);
    if (channel != nullptr && n > 0 && n <= BytesAheadInBlock(*channel)) MoveOnInBlock(*channel, cursor, n);
}

uint8_t ChartReadByte(wkChartCursor* cursor) { return uint8_t(ReadLittleEndian<1>(cursor)); }
uint16_t ChartReadWord(wkChartCursor* cursor) { return uint16_t(ReadLittleEndian<2>(cursor)); }

void CopyChartSetEntry(int32_t index, uint8_t* destination)
{
    const std::vector<uint8_t>& entries = State().entries;
    if (destination == nullptr || index < 0 || size_t(index + 1) * kChartSetEntryBytes > entries.size()) return;
    std::memcpy(destination, entries.data() + size_t(index) * kChartSetEntryBytes, kChartSetEntryBytes);
}

namespace {
std::atomic<uint32_t> gFileTableGeneration{0};
}  // namespace

void SetChartFileTable(const std::vector<tChartFileEntry>& entries)
{
    gFileTableGeneration.fetch_add(1, std::memory_order_relaxed);
    tChartSetState& state = State();
    state.files = entries;
    state.entries.assign(entries.size() * kChartSetEntryBytes, 0);
    state.blocks.assign(entries.size(), {});
    // The channels start closed; a hold of the calling thread on one ends
    // with the files it read.
    for (int32_t c = 0; c < kChartChannelCount; ++c) CloseChartChannel(c);
}

int32_t ChartFileCount() { return int32_t(State().files.size()); }

uint32_t ChartFileTableGeneration() { return gFileTableGeneration.load(std::memory_order_relaxed); }

tChartFileEntry ChartFileAt(int32_t index)
{
    const auto& files = State().files;
    return index >= 0 && index < int32_t(files.size()) ? files[size_t(index)] : tChartFileEntry{};
}

void CloseChartChannel(int32_t index)
{
    if (index < 0 || index >= kChartChannelCount) return;
    tChartChannel& channel = Channels()[index];
    const bool ours = channel.owner.load(std::memory_order_relaxed) == ThisThread();
    channel.pending = 0;
    channel.stream.Close();
    channel.lastPosition = 0;
    channel.openFile = -1;
    channel.nextHandle = kNoHandle;
    if (ours) {
        channel.owner.store(0, std::memory_order_relaxed);
        MutexUnlock(channel.lock);
    }
    ReportNotedChartDamage();
}

void ReportNotedChartDamage()
{
    // A set held in memory (no catalogue file) has no name to give.
    const std::vector<tChartFileEntry>& files = State().files;
    if (files.empty() || files[0].fileNumber < 0 || !TakeChartDamage()) return;
    tCatalogFile file;
    if (TheDriveManager().FindCatalogFile(files[0].fileNumber, file) != 0) return;
    LogMessage("chart set: damaged data refused");
    if (ChartHost().damagedChartSetInUse != nullptr) ChartHost().damagedChartSetInUse(file.fileId, file.name);
}

void HoldChartChannel(int32_t index)
{
    if (index >= 0 && index < kChartChannelCount) HoldChannel(Channels()[index]);
}

bool IsSecondFormatName(const char* name)
{
    if (name == nullptr) return false;
    const size_t n = std::strlen(name);
    for (size_t i = 1; i + 3 <= n; ++i) {
        if (std::tolower(uint8_t(name[i])) == 'n' && std::tolower(uint8_t(name[i + 1])) == 'v' && name[i + 2] == '2')
            return true;
    }
    return false;
}

bool OpenChartSetFile(int32_t index, swkChartFileRef* listEntry)
{
    // The open fills the entry in: whatever it ends with is a new table.
    struct tNewGeneration {
        ~tNewGeneration() { gFileTableGeneration.fetch_add(1, std::memory_order_relaxed); }
    } newGeneration;
    tChartSetState& state = State();
    if (index < 0 || index >= int32_t(state.files.size()) || listEntry == nullptr) return false;
    tChartFileEntry& file = state.files[size_t(index)];
    tSetFileReader reader;
    if (!OpenChartStream(reader.stream, file)) {
        LogMessage("chart set %d: file %d cannot be opened", index, file.fileNumber);
        return false;
    }
    const int32_t length = reader.stream.FileLength();
    uint32_t header = 0;
    // The length the file states for itself: a file shorter than that was
    // cut off.
    uint32_t statedLength = 0;
    if (file.formatFlag != 0) {
        header = reader.At(0, 4);
        if (reader.At(4, 4) != kContainerMark) {
            LogMessage("chart set %d: no container mark", index);
            return false;
        }
        statedLength = reader.At(8, 4);
    } else {
        if (reader.At(0, 2) != 58 || reader.At(4, 2) != 0x9753 || reader.At(6, 2) != 0x8642) {
            LogMessage("chart set %d: not a first-format chart file", index);
            return false;
        }
        header = reader.At(8, 4);
        statedLength = reader.At(12, 4);
    }
    if (statedLength > uint32_t(length)) {
        LogMessage("chart set %d: %d of the %u bytes the file states", index, int(length), unsigned(statedLength));
        return false;
    }
    // The set header's length holds the chart-set entry and stays in the file.
    if (header < 4 || int64_t(header) + kSetHeaderLength > length || reader.At(int32_t(header), 2) < kSetHeaderLength ||
        int64_t(header) + reader.At(int32_t(header), 2) > length) {
        LogMessage("chart set %d: no set header", index);
        return false;
    }
    uint8_t* entry = state.entries.data() + size_t(index) * kChartSetEntryBytes;
    reader.stream.Seek(int32_t(header) + 2);
    reader.stream.ReadBytes(entry, kChartSetEntryBytes);
    const uint8_t type = entry[0];
    const bool second = type == kChartSetTypeSecond;
    const bool first = type == kChartSetTypeFirst || type == kChartSetTypeFirstAlt;
    if ((file.formatFlag != 0 && !second) || (file.formatFlag == 0 && !first)) {
        LogMessage("chart set %d: set header type %u disagrees with the file name", index, unsigned(type));
        return false;
    }
    auto field = [&](int32_t at) {
        uint32_t v = 0;
        std::memcpy(&v, entry + at, 4);
        return v;
    };
    const uint32_t base = field(4);
    const uint32_t dataLength = field(8);
    const uint32_t windowStart = field(12);
    const uint32_t windowEnd = field(16);
    if (base > uint32_t(length) || (!second && base != 0) || dataLength > uint32_t(length) - base) {
        LogMessage("chart set %d: chart data outside the file", index);
        return false;
    }
    if (second) {
        // The chart data repeats its length at position 12 (0: not given,
        // as the engine takes it too); the memory window lies inside the
        // data.
        const uint32_t repeated = reader.At(int32_t(base + 12), 4);
        if (repeated != 0 && repeated != dataLength) {
            LogMessage("chart set %d: the chart data's length disagrees with the set header", index);
            return false;
        }
        if (windowStart > windowEnd || windowEnd > dataLength || windowEnd - windowStart > kBlockLimit) {
            LogMessage("chart set %d: memory window outside the chart data", index);
            return false;
        }
    }
    file.baseOffset = int32_t(base);
    listEntry->file = index;
    listEntry->windowStart = 0;
    listEntry->windowEnd = 0;
    std::vector<uint8_t>& block = state.blocks[size_t(index)];
    block.clear();
    if (second && windowEnd > windowStart) {
        // The block holds what the window names, within the chart data.
        block.resize(windowEnd - windowStart);
        reader.stream.Seek(int32_t(base + windowStart));
        reader.stream.ReadBytes(block.data(), int32_t(block.size()));
        listEntry->windowStart = windowStart;
        listEntry->windowEnd = windowEnd;
    }
    return true;
}

int32_t ChartMemoryBlockSize(int32_t index)
{
    const auto& blocks = State().blocks;
    return index >= 0 && index < int32_t(blocks.size()) ? int32_t(blocks[size_t(index)].size()) : 0;
}
int32_t ChartChannelPosition(int32_t channel) { return Channels()[channel].lastPosition; }
int32_t ChartChannelFile(int32_t channel) { return Channels()[channel].openFile; }
int64_t ChartChannelSeeks(int32_t channel) { return Channels()[channel].seeks; }
