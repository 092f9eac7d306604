/*
 * Converts map view and map settings records between their structs and the byte layouts kept in
 * the store, and supplies defaults for whatever a stored entry lacks. A load fills the struct with
 * defaults first, then lets tFieldReader overwrite fields in stream order, and writes the result
 * back if the entry was absent or short. A save serialises into a memory stream and hands that to
 * the store. Settings are also committed after a successful write, while map views are not. Each
 * write function and its read counterpart must list the same fields in the same order and widths.
 */
#include "userdata/map_settings.h"

#include <bit>

#include "host/product_model.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int32_t kRangeFamily3 = 3;

// Reads fields in order until the data ends: once a field cannot be read in
// full, it and every later field keep their values (a shorter value after a
// longer one that failed must not take the left-over bytes).
class tFieldReader {
public:
    explicit tFieldReader(tBufferedStream& in) : mIn(in) {}

    template <class T>
    tFieldReader& Plain(T& field)
    {
        if (Done()) return *this;
        // The read goes into a copy, so a value that is cut off partway can't leave the field half
        // changed.
        T v = field;
        if (ReadChecked(mIn, v)) field = v;
        return *this;
    }
    // An i32 field stored as i16: sign-extended.
    template <class T>
    tFieldReader& Short(T& field)
    {
        // Plain may return without reading, and an earlier read's success would then still show in
        // LastReadOk; the added Done test below keeps the field's full 32-bit value instead of
        // this truncated copy. A stored 0xFFFF comes back as -1.
        int16_t v = static_cast<int16_t>(field);
        Plain(v);
        if (mIn.LastReadOk() && !Done()) field = static_cast<T>(v);
        return *this;
    }
    tFieldReader& Point(tMercatorPoint& p)
    {
        // A point is two i32 values, read into a copy so that a new northing is not paired with an
        // old easting when the data stops between them.
        if (Done()) return *this;
        tMercatorPoint read = p;
        ReadMercatorPoint(mIn, read);
        if (mIn.LastReadOk()) p = read;
        return *this;
    }
    tFieldReader& Float(float& field)
    {
        // Seeded with the field's own bits, so a skipped or failed read converts back to the same
        // float.
        uint32_t bits = std::bit_cast<uint32_t>(field);
        Plain(bits);
        field = std::bit_cast<float>(bits);
        return *this;
    }

private:
    [[nodiscard]] bool Done() const { return mIn.EndOfData() || mIn.Failed(); }
    tBufferedStream& mIn;
};

// Reads the whole entry over out; true when it was there and complete.
template <class Read>
bool ReadEntry(tDataStorageClient& store, int32_t group, int32_t entry, Read read)
{
    tMemoryStream in;
    // On this return the read callback has not run, so the caller's struct still holds its
    // defaults.
    if (store.ReadRecord(group, entry, in) != kStoreOk) return false;
    read(in);
    // False here does not mean nothing was read: the fields that were present are already in the
    // caller's struct, which is what lets the loaders write back a merged record.
    return !in.Failed() && !in.EndOfData();
}

}  // namespace

tMapView DefaultMapView()
{
    tMapView view;
    if (SelectModel() == kRangeFamily3) view.range = kDefaultMapRangeFamily3;
    return view;
}

tMapSettings DefaultMapSettings(int32_t entry)
{
    tMapSettings settings;
    settings.rangeRings = entry == 4;
    settings.viewDestination = entry == 1;
    return settings;
}

tBufferedStream& WriteMapView(tBufferedStream& out, const tMapView& v)
{
    out.WriteI16(0).WriteBool(v.cursorShown);
    WriteMercatorPoint(out, v.cursorPosition);
    WriteMercatorPoint(out, v.selectedPosition);
    WriteMercatorPoint(out, v.centre);
    out.WriteI16(static_cast<int16_t>(v.mode)).WriteBool(v.markSet);
    WriteMercatorPoint(out, v.markPosition);
    out.WriteU16(v.routeIndex).WriteU16(v.routePointCount);
    out.WriteI16(static_cast<int16_t>(v.returnPageGroup)).WriteI16(static_cast<int16_t>(v.returnPageId));
    out.WriteI16(0).WriteBool(v.savedCursorShown);
    WriteMercatorPoint(out, v.savedCursorPosition);
    WriteMercatorPoint(out, v.savedCentre);
    out.WriteBool(v.showCursorInfo).WriteDouble(v.range).WriteDouble(v.savedRange);
    out.WriteU16(v.reservedA).WriteU16(v.reservedB).WriteI16(static_cast<int16_t>(v.reservedC)).WriteBool(v.reservedD);
    return out;
}

tBufferedStream& ReadMapView(tBufferedStream& in, tMapView& v)
{
    // Takes up the two filler i16 values that WriteMapView writes as 0; without these reads every
    // later field would be taken from the wrong offset.
    int16_t ignored = 0;
    tFieldReader r(in);
    r.Plain(ignored).Plain(v.cursorShown).Point(v.cursorPosition).Point(v.selectedPosition).Point(v.centre);
    r.Short(v.mode).Plain(v.markSet).Point(v.markPosition).Plain(v.routeIndex).Plain(v.routePointCount);
    r.Short(v.returnPageGroup).Short(v.returnPageId).Plain(ignored).Plain(v.savedCursorShown);
    r.Point(v.savedCursorPosition).Point(v.savedCentre).Plain(v.showCursorInfo).Plain(v.range).Plain(v.savedRange);
    r.Plain(v.reservedA).Plain(v.reservedB).Short(v.reservedC).Plain(v.reservedD);
    return in;
}

tBufferedStream& WriteMapSettings(tBufferedStream& out, const tMapSettings& s)
{
    out.WriteI16(static_cast<int16_t>(s.orientation)).WriteBool(s.rangeRings).WriteBool(s.autoZoom);
    out.WriteBool(s.viewDestination).WriteBool(s.optionC).WriteBool(s.compassOverlay);
    out.WriteBool(s.headingLineMarks).WriteBool(s.headingLineTimeMarks);
    out.WriteU32(std::bit_cast<uint32_t>(s.headingLineLength));
    out.WriteBool(s.optionD).WriteBool(s.optionE).WriteBool(s.optionF);
    return out;
}

tBufferedStream& ReadMapSettings(tBufferedStream& in, tMapSettings& s)
{
    tFieldReader r(in);
    r.Short(s.orientation).Plain(s.rangeRings).Plain(s.autoZoom).Plain(s.viewDestination).Plain(s.optionC);
    r.Plain(s.compassOverlay).Plain(s.headingLineMarks).Plain(s.headingLineTimeMarks).Float(s.headingLineLength);
    r.Plain(s.optionD).Plain(s.optionE).Plain(s.optionF);
    return in;
}

void LoadMapView(int32_t entry, tMapView& out)
{
    out = DefaultMapView();
    tDataStorageClient store;
    // An entry that ends after centre, at byte 27, keeps those fields, takes defaults for the rest
    // and is rewritten as the full 89 bytes.
    if (ReadEntry(store, kMapViewGroup, entry, [&](tBufferedStream& in) { ReadMapView(in, out); })) return;
    tMemoryStream stream;
    WriteMapView(stream, out);
    (void)store.WriteRecord(kMapViewGroup, entry, stream);
}

void SaveMapView(int32_t entry, const tMapView& view, bool autoZoomOn)
{
    tMapView saved = view;
    tDataStorageClient store;
    if (autoZoomOn && !view.cursorShown) {
        // Starts from the defaults because the stored entry may end before its range field; the
        // default range is then what gets saved.
        tMapView stored = DefaultMapView();
        tMemoryStream in;
        if (store.ReadRecord(kMapViewGroup, entry, in) == kStoreOk) {
            ReadMapView(in, stored);
            saved.range = stored.range;
        }
    }
    tMemoryStream stream;
    WriteMapView(stream, saved);
    (void)store.WriteRecord(kMapViewGroup, entry, stream);
}

void LoadMapSettings(int32_t entry, tMapSettings& out)
{
    out = DefaultMapSettings(entry);
    tDataStorageClient store;
    if (ReadEntry(store, kMapSettingsGroup, entry, [&](tBufferedStream& in) { ReadMapSettings(in, out); })) return;
    tMemoryStream stream;
    WriteMapSettings(stream, out);
    // Commits only what the store accepted. Both results are dropped, since out is already
    // complete for the caller whatever the store answers.
    if (store.WriteRecord(kMapSettingsGroup, entry, stream) == kStoreOk) {
        (void)store.CommitRecord(kMapSettingsGroup, entry);
    }
}

void StoreMapSettings(int32_t entry, const tMapSettings& settings)
{
    tMemoryStream stream;
    WriteMapSettings(stream, settings);
    tDataStorageClient store;
    if (store.WriteRecord(kMapSettingsGroup, entry, stream) == kStoreOk) {
        (void)store.CommitRecord(kMapSettingsGroup, entry);
    }
}
