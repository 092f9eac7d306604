/*
 * Loads and stores three kinds of settings record as flat field streams in the user-data store. A
 * load puts defaults in the caller's output, then hands LoadOrComplete a reader and a writer that
 * both capture that output, so a partial read carries over into the record written back. A store
 * serialises the caller's values and goes through the same StoreAndCommit. The streams carry no
 * field tags, so each reader must take fields in exactly the order its writer puts them.
 */
#include "maps/database/map_options.h"

#include "foundation/streams.h"
#include "host/product_model.h"
#include "userdata/data_storage_client.h"

namespace {

// Writes stream as (group, entry) and commits it.
void StoreAndCommit(tDataStorageClient& store, int32_t group, int32_t entry, const tMemoryStream& stream)
{
    // A failed write skips the commit, and neither result reaches the caller.
    if (store.WriteRecord(group, entry, stream) == kStoreOk) (void)store.CommitRecord(group, entry);
}

// The load rule shared by the three records: read over the defaults already
// in the output; when the entry is missing or short, write the output back.
template <class Read, class Write>
bool LoadOrComplete(int32_t group, int32_t entry, Read read, Write write)
{
    tDataStorageClient store;
    tMemoryStream in;
    if (store.ReadRecord(group, entry, in) == kStoreOk && read(in)) return true;
    tMemoryStream out;
    // The writer sees whatever the reader managed to fill in before it failed, so stored fields
    // survive next to the defaults.
    write(out);
    StoreAndCommit(store, group, entry, out);
    return false;
}

// Reads an i16 into a wider field, sign-extended; the field keeps its value
// when the stream has ended.
template <class T>
bool ReadWidened(tBufferedStream& in, T& field)
{
    // Starts from the current value, and the field is assigned only after the read is known to be
    // good.
    int16_t v = static_cast<int16_t>(field);
    in.ReadI16(v);
    if (!in.LastReadOk()) return false;
    field = static_cast<T>(v);
    return true;
}

bool ReadFlag(tBufferedStream& in, uint8_t& field)
{
    bool v = field != 0;
    in.ReadBool(v);
    if (!in.LastReadOk()) return false;
    field = v ? 1 : 0;
    return true;
}

}  // namespace

void LoadPlotterItem28(uint8_t& changeBoth)
{
    changeBoth = 0;
    LoadOrComplete(
        kChangeBothMapsGroup, 0, [&](tBufferedStream& in) { return ReadFlag(in, changeBoth); },
        [&](tBufferedStream& out) { out.WriteBool(changeBoth != 0); });
}

void StorePlotterItem28(uint8_t changeBoth)
{
    tMemoryStream out;
    out.WriteBool(changeBoth != 0);
    tDataStorageClient store;
    StoreAndCommit(store, kChangeBothMapsGroup, 0, out);
}

namespace {

void WriteCategories(tBufferedStream& out, const tMapCategories& c)
{
    for (uint8_t f : c.flag) out.WriteBool(f != 0);
}

}  // namespace

void LoadMapCategories(int32_t window, tMapCategories& out)
{
    out = tMapCategories{};
    LoadOrComplete(
        kMapCategoriesGroup, window,
        [&](tBufferedStream& in) {
            for (uint8_t& f : out.flag) {
                // Stopping at the first failed read keeps the remaining defaults: an entry of
                // three flags sets 0 to 2 and leaves 3 to 8 at 0, 1, 0, 1, 1, 0.
                if (!ReadFlag(in, f)) return false;
            }
            return true;
        },
        [&](tBufferedStream& s) { WriteCategories(s, out); });
}

void StoreMapCategories(int32_t window, const tMapCategories& categories)
{
    tMemoryStream out;
    WriteCategories(out, categories);
    tDataStorageClient store;
    StoreAndCommit(store, kMapCategoriesGroup, window, out);
}

tMapDataOptions DefaultMapOptions()
{
    tMapDataOptions options;
    options.datasetChoice = GetModelSkinFlag() ? kMapSourceCardMaps : kMapSourceStandard;
    return options;
}

void WriteMapOptions(tBufferedStream& out, const tMapDataOptions& o)
{
    // The casts keep only the low 16 bits, so mapDetail and datasetChoice must fit an i16 to come
    // back unchanged.
    out.WriteI16(static_cast<int16_t>(o.mapDetail)).WriteBool(o.drawBoundaries != 0);
    out.WriteI16(static_cast<int16_t>(o.datasetChoice)).WriteBool(o.fillWaterWhite != 0);
    out.WriteString(o.chartName).WriteBool(o.presentationMode != 0);
    out.WriteI16(static_cast<int16_t>(o.safetyContour)).WriteBool(o.lastFlag != 0);
}

bool ReadMapOptions(tBufferedStream& in, tMapDataOptions& o)
{
    if (!ReadWidened(in, o.mapDetail) || !ReadFlag(in, o.drawBoundaries)) return false;
    if (!ReadWidened(in, o.datasetChoice) || !ReadFlag(in, o.fillWaterWhite)) return false;
    // Reads into a copy so that a string cut short cannot replace the chart name already in the
    // output.
    tString name = o.chartName;
    in.ReadString(name);
    if (!in.LastReadOk() || in.Failed()) return false;
    o.chartName = name;
    if (!ReadFlag(in, o.presentationMode)) return false;
    int16_t contour = static_cast<int16_t>(o.safetyContour);
    in.ReadI16(contour);
    if (!in.LastReadOk()) return false;
    // Casting back to unsigned restores the upper half of the range: 40000 is stored as -25536 and
    // returns as 40000.
    o.safetyContour = static_cast<uint16_t>(contour);
    return ReadFlag(in, o.lastFlag);
}

bool LoadMapOptions(int32_t window, tMapDataOptions& out)
{
    out = DefaultMapOptions();
    return LoadOrComplete(
        kMapOptionsGroup, window, [&](tBufferedStream& in) { return ReadMapOptions(in, out); },
        [&](tBufferedStream& s) { WriteMapOptions(s, out); });
}

int32_t ChosenMapSource()
{
    tMapDataOptions options;
    (void)LoadMapOptions(0, options);
    // Valid whether or not the load succeeded, since the defaults were set first.
    return options.datasetChoice;
}

void StoreMapOptions(int32_t window, const tMapDataOptions& options)
{
    tMemoryStream out;
    WriteMapOptions(out, options);
    tDataStorageClient store;
    StoreAndCommit(store, kMapOptionsGroup, window, out);
}
