/*
 * Fetches numbered texts from a map library's file and keeps recent ones in a small cache shared
 * by its callers under one mutex. ReadMapString answers from the slot when number and library
 * index both match; otherwise it opens the library's file, has ReadLibraryString follow the offset
 * table to the text, tidies it and overwrites the slot. Slots are keyed by position in the library
 * list, so ClearMapStringCache must run whenever that list changes.
 */
#include "maps/database/map_strings.h"

#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/mv7/mv7_library.h"
#include "storage/file_stream.h"

namespace {

constexpr int32_t kCacheSlots = 32;

struct tCacheSlot {
    int32_t number = -1;
    int16_t library = -1;
    tString text;
};

struct tStringCache {
    tMutex mutex;
    tCacheSlot slots[kCacheSlots];
    tMapStringCacheCounts counts;
};

tStringCache& Cache()
{
    static tStringCache cache;
    return cache;
}

bool IsNarrow(const tString& text, int32_t i, char c)
{
    const tWideChar* w = text.CharAt(i);
    return w != nullptr && w->page == 0 && w->code == static_cast<uint8_t>(c);
}

// "I- 5" becomes "I-5".
tString JoinInterstateNumber(const tString& text)
{
    if (text.Length() <= 2 || !IsNarrow(text, 0, 'I') || !IsNarrow(text, 1, '-') || !IsNarrow(text, 2, ' ')) {
        return text;
    }
    // The last index is inclusive: Mid(0, 1) is "I-", and the rest is taken from index 3, past the
    // space.
    tString joined = text.Mid(0, 1);
    if (text.Length() > 3) joined.Append(text.Mid(3, text.Length() - 1));
    return joined;
}

}  // namespace

tString ReadLibraryString(tFileStream& s, const tMV7Library& library, int32_t number)
{
    // Table B holds the offsets from its start up to its data.
    const uint32_t start = library.mTableBStart;
    const uint32_t data = library.mTableBEnd;
    // Entries are four bytes: a table from 100 to 180 holds 20 offsets, so numbers 0 to 19 pass.
    if (number < 0 || start == 0 || data <= start || number >= static_cast<int64_t>(data - start) / 4) return {};
    s.Seek(static_cast<int32_t>(start + 4 * static_cast<uint32_t>(number)));
    uint32_t offset = 0;
    s.ReadU32(offset);
    if (s.IsClosed() || s.EndOfData()) return {};
    // Added in 64 bits so that a large offset cannot wrap and slip under the file length.
    const int64_t at = int64_t{data} + offset;
    if (at >= s.FileLength()) return {};
    s.Seek(static_cast<int32_t>(at));
    tString text;
    ReadCountedText(s, text);
    if (s.EndOfData()) return {};
    return text;
}

tString ReadMapString(int16_t libraryIndex, int32_t number)
{
    if (libraryIndex < 0 || number < 0) return {};
    tStringCache& cache = Cache();
    const tMutexGuard lock(cache.mutex);
    // Numbers 5 and 37 share slot 5; the later read evicts the earlier.
    tCacheSlot& slot = cache.slots[number % kCacheSlots];
    if (slot.number == number && slot.library == libraryIndex) {
        ++cache.counts.hits;
        return slot.text;
    }
    ++cache.counts.misses;
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    if (libraryIndex >= list.count || list[libraryIndex] == nullptr) return {};
    const tSharedRef<tMV7Library> library = list[libraryIndex];
    tFileStream s;
    if (!s.Open(library->mFileId, true)) return {};
    const tString text = JoinInterstateNumber(ReadLibraryString(s, *library, number));
    s.Close();
    slot.number = number;
    slot.library = libraryIndex;
    slot.text = text;
    return text;
}

tMapStringCacheCounts MapStringCacheCounts()
{
    tStringCache& cache = Cache();
    const tMutexGuard lock(cache.mutex);
    return cache.counts;
}

void ClearMapStringCache()
{
    tStringCache& cache = Cache();
    const tMutexGuard lock(cache.mutex);
    // The hit and miss counts are left running.
    for (tCacheSlot& slot : cache.slots) slot = tCacheSlot{};
}
