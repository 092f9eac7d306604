// Fuzz target: opening an MV7 map library from arbitrary file content (as a
// card file and as a file of the built-in storage), then asking it for every
// definition and bitmap column it claims to hold and for the texts of its
// string table; and the style, geometry and index record readers run
// straight over the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/shared_ref.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/mv7/mv7_library.h"
#include "maps/mv7/mv7_records.h"
#include "maps/database/map_strings.h"
#include "storage/file_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size));
    if (bytes == nullptr) return 0;
    if (size > 0) std::memcpy(bytes.Get(), data, size);
    MV7ResetBitmapRegistry();
    MV7ClearDefinitionCache();
    for (int32_t deviceKind : {-1, 0}) {
        tMV7Library lib;
        tFileStream s;
        s.OpenMemory(bytes, static_cast<int32_t>(size));
        lib.OpenStream(s, tString("fuzz.mv7"), 0, 0, deviceKind);
        for (int16_t d = -1; d <= lib.DefinitionCount(); ++d) {
            (void)lib.GetFeatureDefinition(d);
            (void)lib.MapBitmapIndex(static_cast<int16_t>(0x8000 | (d & 0x7FFF)), d);
            (void)lib.MapBitmapIndex(d, d);
        }
        MV7ClearDefinitionCache();
        tFileStream strings;
        strings.OpenMemory(bytes, static_cast<int32_t>(size));
        for (int32_t n = -1; n < 8; ++n) (void)ReadLibraryString(strings, lib, n);
    }

    for (uint16_t kind : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{6}}) {
        tSharedRef<tMV7Record> style = NewStyleRecord(kind);
        tFileStream r;
        r.OpenMemory(bytes, static_cast<int32_t>(size));
        ReadFramedRecord(r, *style);
        // A feature read over the style.
        ReadFramedRecord(r, *style);
    }
    for (uint16_t version : {uint16_t{7}, uint16_t{8}}) {
        tFileStream r;
        r.OpenMemory(bytes, static_cast<int32_t>(size));
        tNamedRangeList ranges;
        tPackedTripleList triples;
        tAreaBox box;
        tNumberedReference reference;
        ReadNamedRangeList(r, version, ranges);
        ReadPackedTripleList(r, triples);
        ReadAreaBox(r, box);
        ReadNumberedReference(r, version, reference);
    }
    return 0;
}
