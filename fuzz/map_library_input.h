// The input of the map fuzz targets: the bytes open as the database's one
// loaded library, every definition enabled for drawing and searching, and
// the streams the drawing walk and the searches open read the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/shared_ref.h"
#include "maps/database/database.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/mv7/mv7_library.h"
#include "storage/file_stream.h"

namespace fuzz_map {

inline tSharedRef<uint8_t> gBytes;
inline int32_t gLength = 0;

inline bool OpenInputBytes(const tMV7Library& /*library*/, tFileStream& s)
{
    s.OpenMemory(gBytes, gLength);
    return true;
}

// Loads the input as the only library (added to the database when usable);
// null when the input is too large to take.
inline tSharedRef<tMV7Library> LoadInputLibrary(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return {};
    gBytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size));
    if (gBytes == nullptr) return {};
    if (size > 0) std::memcpy(gBytes.Get(), data, size);
    gLength = static_cast<int32_t>(size);
    MV7ResetBitmapRegistry();
    MV7ClearDefinitionCache();
    SetLibraryStreamOpener(&OpenInputBytes);

    tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
    {
        tFileStream s;
        s.OpenMemory(gBytes, gLength);
        lib->OpenStream(s, tString("fuzz.mv7"), 0, 0);
    }
    tDatabase& db = TheDatabase();
    db = tDatabase();
    if (lib->Usable()) {
        (void)db.libraries.Append(lib);
        tFeatureEnableTable table;
        table.count = lib->DefinitionCount();
        table.bytes = tSharedRef<uint8_t>::NewArray(table.count);
        if (table.bytes != nullptr) std::memset(table.bytes.Get(), kFeatureShown | kFeaturePresent, size_t(table.count));
        (void)db.enableTables.Append(table);
    }
    return lib;
}

inline void UnloadInputLibrary()
{
    TheDatabase() = tDatabase();
    SetLibraryStreamOpener(nullptr);
    MV7ClearDefinitionCache();
    gBytes = nullptr;
}

}  // namespace fuzz_map
