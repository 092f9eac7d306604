/*
 * Turns the sonar's settings into stored records and passes changes on to the running sonar.
 * Overloaded Read and Write functions fix the byte layout of each record type; LoadRecord and
 * StoreRecord pick the overload by type and hand it to the streamed-record helpers. The client's
 * methods add the group, the entry and the defaults, and most stores then call tSonar, either
 * through a general refresh or with the new values. The client's stores do not commit;
 * SonarResetPreset makes commit calls of its own. Since a stream may end early, a Read must leave
 * the fields it could not read as they were.
 */
#include "sonar/sonar_client.h"

#include "sonar/sonar.h"

#include <algorithm>
#include <cstring>

#include "host/product_model.h"
#include "kernel/service_registry.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

constexpr const char* kPresetNames[kSonarPresets] = {"User 1",        "User 2",        "Shallow water", "Deep water",
                                                     "Slow trolling", "Fast trolling", "Clear water",   "Brackish water"};

// Per-preset defaults: one row per preset, the same for all eight.
int32_t DefaultsRow(const int32_t* preset)
{
    return preset != nullptr && *preset >= 0 && *preset < kSonarPresets ? *preset : 0;
}

// Unlike DefaultsRow this does no range check: preset 9 reads and writes entry 9 with the defaults
// of row 0, and a null pointer means entry 0.
int32_t Entry(const int32_t* preset)
{
    return preset != nullptr ? *preset : 0;
}

// The row is ignored; only the product model changes the defaults, turning fish symbols and depths
// off when the feature value is above 1 or the selected model is 0.
tSonarItem5 DefaultItem5(int32_t /*row*/)
{
    tSonarItem5 r;
    if (GetModelFeature2() > 1 || SelectModel() == 0) {
        r.fishSymbols = 0;
        r.fishDepths = 0;
    }
    return r;
}

int16_t ReadI16(tBufferedStream& s)
{
    int16_t v = 0;
    s.ReadI16(v);
    return v;
}

// A float field read over its default when the stream still has it.
void ReadF32(tBufferedStream& s, float& v)
{
    uint32_t bits = 0;
    if (ReadChecked(s, bits)) std::memcpy(&v, &bits, sizeof v);
}

// Seeds the bool from the current value and stores exactly 0 or 1, which keeps the defaulted == of
// the records from seeing two different forms of on.
void ReadFlag(tBufferedStream& s, uint8_t& v)
{
    bool b = v != 0;
    if (ReadChecked(s, b)) v = b ? 1 : 0;
}

void WriteF32(tBufferedStream& s, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    s.WriteU32(bits);
}

// Each record: its stream form read over defaults, and written.
void Read(tBufferedStream& s, tSonarItem5& r)
{
    // A stream that ran out leaves the defaults of the fields not read.
    for (uint8_t* p : {&r.automaticChart, &r.primary50kHz, &r.fishSymbols, &r.fishDepths, &r.b4}) ReadFlag(s, *p);
}

void Write(tBufferedStream& s, const tSonarItem5& r)
{
    for (uint8_t v : {r.automaticChart, r.primary50kHz, r.fishSymbols, r.fishDepths, r.b4}) s.WriteBool(v != 0);
}

void Read(tBufferedStream& s, tSonarHuestripe& r)
{
    for (uint16_t& v : r.level) {
        // Levels are unsigned in memory but signed 16-bit in the stream; the casts keep the bit
        // pattern, so 40000 is stored as -25536 and comes back as 40000.
        int16_t x = static_cast<int16_t>(v);
        if (ReadChecked(s, x)) v = static_cast<uint16_t>(x);
    }
}

void Write(tBufferedStream& s, const tSonarHuestripe& r)
{
    for (uint16_t v : r.level) s.WriteI16(static_cast<int16_t>(v));
}

// Only the flag and the last two fields reach the record. The first, third and fourth are read
// just to keep the position, so this order must match Write, which puts 0 in those places.
void Read(tBufferedStream& s, tSonarProcessing& r)
{
    (void)ReadI16(s);
    ReadFlag(s, r.autoSensitivity);
    (void)ReadI16(s);
    (void)ReadI16(s);
    int16_t v = 0;
    if (ReadChecked(s, v)) r.noiseRejection = v;
    if (ReadChecked(s, v)) r.skimfilter = v;
}

void Write(tBufferedStream& s, const tSonarProcessing& r)
{
    s.WriteI16(0).WriteBool(r.autoSensitivity != 0).WriteI16(0).WriteI16(0);
    s.WriteI16(static_cast<int16_t>(r.noiseRejection)).WriteI16(static_cast<int16_t>(r.skimfilter));
}

void Read(tBufferedStream& s, tSonarRange& r)
{
    ReadFlag(s, r.sonarOn);
    int16_t speed = r.chartSpeed;
    if (ReadChecked(s, speed)) r.chartSpeed = speed;
    ReadF32(s, r.upper);
    ReadF32(s, r.lower);
    ReadFlag(s, r.autoRange);
    ReadF32(s, r.pingSpeed);
}

void Write(tBufferedStream& s, const tSonarRange& r)
{
    s.WriteBool(r.sonarOn != 0).WriteI16(r.chartSpeed);
    WriteF32(s, r.upper);
    WriteF32(s, r.lower);
    s.WriteBool(r.autoRange != 0);
    WriteF32(s, r.pingSpeed);
}

void Read(tBufferedStream& s, tSonarItem12& r)
{
    for (int32_t& v : r.value) {
        int32_t x = v;
        if (ReadChecked(s, x)) v = x;
    }
}

void Write(tBufferedStream& s, const tSonarItem12& r)
{
    for (int32_t v : r.value) s.WriteI32(v);
}

void Read(tBufferedStream& s, tSonarItem77& r)
{
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 3; ++k) {
            int16_t o = r.offset[c][k], v = r.sensitivity[c][k];
            // Offset comes before sensitivity in the stream, the reverse of the struct. The pair
            // is taken only when both reads succeed, so a record ending between them keeps the
            // default for both.
            if (ReadChecked(s, o) && ReadChecked(s, v)) {
                r.offset[c][k] = o;
                r.sensitivity[c][k] = v;
            }
        }
    }
}

void Write(tBufferedStream& s, const tSonarItem77& r)
{
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 3; ++k) s.WriteI16(r.offset[c][k]).WriteI16(r.sensitivity[c][k]);
    }
}

void Read(tBufferedStream& s, tSonarSourceRecord& r)
{
    ReadFlag(s, r.sourceOn);
    int32_t id = r.fileId;
    if (ReadChecked(s, id)) r.fileId = id;
    ReadFlag(s, r.driveGpsSimulator);
}

void Write(tBufferedStream& s, const tSonarSourceRecord& r)
{
    s.WriteBool(r.sourceOn != 0).WriteI32(r.fileId).WriteBool(r.driveGpsSimulator != 0);
}

// Maps stream position to flag index: the first stored bool is flag[2], the second flag[0]. Read
// and Write share the table, so a change here moves the flags of records already stored.
constexpr int kTestOrder[7] = {2, 0, 1, 4, 3, 5, 6};

void Read(tBufferedStream& s, tSonarTestFlags& r)
{
    for (int i : kTestOrder) ReadFlag(s, r.flag[i]);
}

void Write(tBufferedStream& s, const tSonarTestFlags& r)
{
    for (int i : kTestOrder) s.WriteBool(r.flag[i] != 0);
}

void Read(tBufferedStream& s, tSonarFrequency& r)
{
    int32_t m = r.mode;
    if (ReadChecked(s, m)) r.mode = m;
    ReadFlag(s, r.flag);
}

void Write(tBufferedStream& s, const tSonarFrequency& r)
{
    s.WriteI32(r.mode).WriteBool(r.flag != 0);
}

void Read(tBufferedStream& s, tSonarPresetNames& r)
{
    for (tString& n : r.name) {
        tString t;
        s.ReadString(t);
        if (!s.LastReadOk()) return;
        n = t;
    }
}

void Write(tBufferedStream& s, const tSonarPresetNames& r)
{
    for (const tString& n : r.name) s.WriteString(n);
}

// Load: defaults, the stored record over them, written back when missing or
// short. Store: the record's stream form.
template <class R>
void LoadRecord(int32_t group, int32_t entry, R& out, const R& defaults)
{
    // Set before the read, because Read leaves fields alone once the stream runs out and the
    // write-back lambda writes this same object.
    out = defaults;
    LoadStreamedRecord(
        group, entry, [&out](tMemoryStream& s) { Read(s, out); }, [&out](tMemoryStream& s) { Write(s, out); });
}

// As in LoadRecord, the Write overload is found by type. It must be declared above the template:
// the records are global types, and argument-dependent lookup does not search this unnamed
// namespace.
template <class R>
void StoreRecord(int32_t group, int32_t entry, const R& in)
{
    StoreStreamedRecord(group, entry, [&in](tMemoryStream& s) { Write(s, in); });
}

tSonarPresetNames DefaultNames()
{
    tSonarPresetNames n;
    for (int32_t i = 0; i < kSonarPresets; ++i) n.name[i] = tString(kPresetNames[i]);
    return n;
}

// The running sonar takes a stored record at once.
void AppliedToSonar()
{
    tSonar::The().Refresh();
}

}  // namespace

bool SonarRangeValid(const tSonarRange& r)
{
    // A NaN limit fails too, since comparisons with NaN are false; equal limits fail the strict
    // test.
    return r.upper >= 0.0f && r.lower > r.upper;
}

const char* SonarDefaultPresetName(int32_t preset)
{
    return kPresetNames[DefaultsRow(&preset)];
}

tSonarClient::tSonarClient() : tServiceClient(kServiceSonar) {}

int32_t tSonarClient::LoadSonarState()
{
    int32_t preset = 0;
    // When the entry is missing or short, the write-back lambda also sets preset to 0, so a partly
    // read value is not used. A complete entry out of range is clamped only in the result: a
    // stored 12 returns 7 and stays 12 in the store.
    LoadStreamedRecord(
        kSonarStateGroup, 0, [&preset](tMemoryStream& s) { s.ReadI32(preset); },
        [&preset](tMemoryStream& s) { s.WriteI32(preset = 0); });
    return std::clamp(preset, 0, kSonarPresets - 1);
}

void tSonarClient::StoreSonarState(int32_t preset)
{
    const int32_t p = std::clamp(preset, 0, kSonarPresets - 1);
    StoreStreamedRecord(kSonarStateGroup, 0, [p](tMemoryStream& s) { s.WriteI32(p); });
    AppliedToSonar();
}

void tSonarClient::LoadSonarItem5(const int32_t* preset, tSonarItem5& out)
{
    LoadRecord(kSonarItem5Group, Entry(preset), out, DefaultItem5(DefaultsRow(preset)));
}

void tSonarClient::StoreSonarItem5(const int32_t* preset, const tSonarItem5& in)
{
    StoreRecord(kSonarItem5Group, Entry(preset), in);
    AppliedToSonar();
}

void tSonarClient::LoadSonarItem94(const int32_t* preset, tSonarHuestripe& out)
{
    LoadRecord(kSonarHuestripe1Group, Entry(preset), out, tSonarHuestripe{});
}

void tSonarClient::StoreSonarItem94(const int32_t* preset, const tSonarHuestripe& in)
{
    // The old levels are fetched first to see whether anything changed; that load may itself write
    // defaults for a missing entry. The new record is written either way, and only the refresh
    // depends on the comparison.
    tSonarHuestripe before;
    LoadSonarItem94(preset, before);
    StoreRecord(kSonarHuestripe1Group, Entry(preset), in);
    if (!(before == in)) AppliedToSonar();  // the colour maps and the views follow
}

void tSonarClient::LoadSonarItem95(const int32_t* preset, tSonarHuestripe& out)
{
    LoadRecord(kSonarHuestripe0Group, Entry(preset), out, tSonarHuestripe{});
}

void tSonarClient::StoreSonarItem95(const int32_t* preset, const tSonarHuestripe& in)
{
    tSonarHuestripe before;
    LoadSonarItem95(preset, before);
    StoreRecord(kSonarHuestripe0Group, Entry(preset), in);
    if (!(before == in)) AppliedToSonar();  // the colour maps and the views follow
}

void tSonarClient::LoadSonarItem71(const int32_t* preset, tSonarProcessing& out)
{
    LoadRecord(kSonarSensitivity2Group, Entry(preset), out, tSonarProcessing{});
}

void tSonarClient::StoreSonarItem71(const int32_t* preset, const tSonarProcessing& in)
{
    StoreRecord(kSonarSensitivity2Group, Entry(preset), in);
    AppliedToSonar();
}

void tSonarClient::LoadSonarItem6(const int32_t* preset, tSonarProcessing& out)
{
    LoadRecord(kSonarSensitivityGroup, Entry(preset), out, tSonarProcessing{});
}

void tSonarClient::StoreSonarItem6(const int32_t* preset, const tSonarProcessing& in)
{
    StoreRecord(kSonarSensitivityGroup, Entry(preset), in);
    AppliedToSonar();
}

void tSonarClient::LoadSonarRange(const int32_t* preset, tSonarRange& out)
{
    LoadRecord(kSonarRangeGroup, Entry(preset), out, tSonarRange{});
    if (!SonarRangeValid(out)) {
        // A stored range no depth computation can use: the preset's
        // defaults take its place, in the store too.
        const tSonarRange defaults;
        // Only the two limits are replaced, so the stored on/off state, chart speed, auto range
        // and ping speed survive. A stored 50..20, for example, becomes 0..113.74408.
        out.upper = defaults.upper;
        out.lower = defaults.lower;
        // Goes to the store directly: StoreSonarRange would also refresh the running sonar, which
        // a load does not do.
        StoreRecord(kSonarRangeGroup, Entry(preset), out);
    }
}

bool tSonarClient::StoreSonarRange(const int32_t* preset, const tSonarRange& in)
{
    if (!SonarRangeValid(in)) return false;
    StoreRecord(kSonarRangeGroup, Entry(preset), in);
    AppliedToSonar();
    return true;
}

void tSonarClient::LoadSonarItem12(const int32_t* preset, tSonarItem12& out)
{
    LoadRecord(kSonarItem12Group, Entry(preset), out, tSonarItem12{});
}

void tSonarClient::StoreSonarItem12(const int32_t* preset, const tSonarItem12& in)
{
    tSonarItem12 before;
    LoadSonarItem12(preset, before);
    StoreRecord(kSonarItem12Group, Entry(preset), in);
    if (!(before == in)) AppliedToSonar();  // the colour maps and the views follow
}

void tSonarClient::LoadSonarItem77(const int32_t* preset, tSonarItem77& out)
{
    LoadRecord(kSonarItem77Group, Entry(preset), out, tSonarItem77{});
}

// Unlike the other per-preset stores, this makes no call to the running sonar.
void tSonarClient::StoreSonarItem77(const int32_t* preset, const tSonarItem77& in)
{
    StoreRecord(kSonarItem77Group, Entry(preset), in);
}

void tSonarClient::LoadSonarItem109(tSonarPresetNames& out)
{
    // All eight names share entry 0. The struct has no names of its own to start from, so the
    // table supplies them.
    LoadRecord(kSonarNamesGroup, 0, out, DefaultNames());
}

void tSonarClient::StoreSonarItem109(const tSonarPresetNames& in)
{
    StoreRecord(kSonarNamesGroup, 0, in);
}

void tSonarClient::LoadSonarSource(tSonarSourceRecord& out)
{
    LoadRecord(kSonarSourceGroup, 0, out, tSonarSourceRecord{});
}

void tSonarClient::WriteSonarSource(const tSonarSourceRecord& in)
{
    StoreRecord(kSonarSourceGroup, 0, in);
}

void tSonarClient::StoreSonarSource(const tSonarSourceRecord& in)
{
    WriteSonarSource(in);
    tSonar::The().SelectSource(in.sourceOn, in.fileId, in.driveGpsSimulator);
}

void tSonarClient::LoadSonarItem16(tSonarTestFlags& out)
{
    LoadRecord(kSonarTestGroup, 0, out, tSonarTestFlags{});
}

void tSonarClient::StoreSonarItem16(const tSonarTestFlags& in)
{
    StoreRecord(kSonarTestGroup, 0, in);
    AppliedToSonar();
}

void tSonarClient::LoadSonarItem70(tSonarFrequency& out)
{
    LoadRecord(kSonarFrequencyGroup, 0, out, tSonarFrequency{3, 0});
}

void tSonarClient::StoreSonarItem70(const tSonarFrequency& in)
{
    StoreRecord(kSonarFrequencyGroup, 0, in);
    tSonar::The().ApplyFrequencyMode(in);
}

void tSonarClient::LoadSonarItem72(tSonarFrequency& out)
{
    // Mode 2 replaces the struct's own default of 3, which is the one group 70 uses.
    LoadRecord(kSonarAutoFrequencyGroup, 0, out, tSonarFrequency{2, 0});
}

void tSonarClient::StoreSonarItem72(const tSonarFrequency& in)
{
    StoreRecord(kSonarAutoFrequencyGroup, 0, in);
    tSonar::The().ApplyAutoFrequency(in);
}

void SonarResetPreset(int32_t preset)
{
    const int32_t p = std::clamp(preset, 0, kSonarPresets - 1);
    // The result of the range store can be dropped: the default range 0..113.74408 passes
    // SonarRangeValid. Calling the client's stores rather than StoreRecord also refreshes the
    // running sonar.
    tSonarClient sonar;
    (void)sonar.StoreSonarRange(&p, tSonarRange{});
    sonar.StoreSonarItem5(&p, DefaultItem5(p));
    sonar.StoreSonarItem94(&p, tSonarHuestripe{});
    sonar.StoreSonarItem95(&p, tSonarHuestripe{});
    sonar.StoreSonarItem6(&p, tSonarProcessing{});
    sonar.StoreSonarItem71(&p, tSonarProcessing{});
    sonar.StoreSonarItem12(&p, tSonarItem12{});
    tSonarPresetNames names;
    // The names are one record, so the other seven are loaded first and written back unchanged.
    sonar.LoadSonarItem109(names);
    names.name[p] = tString(kPresetNames[p]);
    sonar.StoreSonarItem109(names);
    sonar.StoreSonarItem77(&p, tSonarItem77{});
    tDataStorageClient store;
    for (int32_t group : {kSonarItem5Group, kSonarRangeGroup, kSonarHuestripe0Group, kSonarHuestripe1Group,
                          kSonarSensitivityGroup, kSonarSensitivity2Group, kSonarItem12Group}) {
        (void)store.CommitRecord(group, p);
    }
    (void)store.CommitRecord(kSonarNamesGroup, 0);
}
