/*
 * Loads and stores the GPS settings as user-data records, either one-byte flags or streamed
 * structures. A flag's default comes from a small table and is passed along with the load. A
 * structure is reset to its member defaults, then handed to the record store with two callbacks,
 * one decoding over those defaults and one encoding the result. Each Write and Read pair must keep
 * the same field order and widths, since the stream holds bare values.
 */
#include "position/gps/gps_settings.h"

#include "foundation/streams.h"
#include "userdata/settings_records.h"

namespace {

struct tFlagRow {
    int32_t group;
    bool fallback;
};

constexpr tFlagRow kGpsFlags[] = {
    {kPositionPinningGroup, false}, {kUseWaasGroup, true},          {kExternalAntennaGroup, false},
    {kTrackSmoothingGroup, true},   {kAutoGpsSelectionGroup, true},
};

}  // namespace

bool GpsFlagDefault(int32_t group)
{
    for (const tFlagRow& row : kGpsFlags) {
        if (row.group == group) return row.fallback;
    }
    return false;
}

bool LoadGpsFlag(int32_t group)
{
    return LoadBoolRecord(group, GpsFlagDefault(group));
}

void StoreGpsFlag(int32_t group, bool value)
{
    StoreBoolRecord(group, value);
}

void tGpsSimulatorSettings::Write(tBufferedStream& out) const
{
    out.WriteDouble(position.latitude).WriteDouble(position.longitude).WriteDouble(course);
    out.WriteDouble(speed).WriteDouble(altitude).WriteBool(on != 0).WriteBool(selfDriven != 0);
}

void tGpsSimulatorSettings::Read(tBufferedStream& in)
{
    // The fields are bytes but the stream reads into bools. Seeding the locals from the fields
    // lets a record that ends early leave the defaults, such as selfDriven = 1, in place.
    bool onFlag = on != 0;
    bool selfFlag = selfDriven != 0;
    in.ReadDouble(position.latitude).ReadDouble(position.longitude).ReadDouble(course);
    in.ReadDouble(speed).ReadDouble(altitude).ReadBool(onFlag).ReadBool(selfFlag);
    on = onFlag ? 1 : 0;
    selfDriven = selfFlag ? 1 : 0;
}

void LoadSimulatorSettings(tGpsSimulatorSettings& settings)
{
    settings = tGpsSimulatorSettings{};
    // A short record keeps the fields it held over the defaults, and the
    // values then held are written back.
    LoadStreamedRecord(
        kGpsSimulatorGroup, 0, [&](tMemoryStream& in) { settings.Read(in); },
        [&](tMemoryStream& out) { settings.Write(out); });
}

void StoreSimulatorSettings(const tGpsSimulatorSettings& settings)
{
    StoreStreamedRecord(kGpsSimulatorGroup, 0, [&](tMemoryStream& out) { settings.Write(out); });
}

void tWaasParams::Write(tBufferedStream& out) const
{
    // Only the low 16 bits of mode are kept: 40000 would come back as -25536.
    out.WriteI16(static_cast<int16_t>(mode)).WriteU16(second).WriteI32(third);
    out.WriteI32(fourth).WriteI32(fifth).WriteI32(sixth);
}

void tWaasParams::Read(tBufferedStream& in)
{
    int16_t shortMode = static_cast<int16_t>(mode);
    in.ReadI16(shortMode).ReadU16(second).ReadI32(third).ReadI32(fourth).ReadI32(fifth).ReadI32(sixth);
    mode = shortMode;
}

void LoadWaasParams(tWaasParams& params)
{
    params = tWaasParams{};
    LoadStreamedRecord(
        kWaasParamsGroup, 0, [&](tMemoryStream& in) { params.Read(in); },
        [&](tMemoryStream& out) { params.Write(out); });
}

void StoreWaasParams(const tWaasParams& params)
{
    StoreStreamedRecord(kWaasParamsGroup, 0, [&](tMemoryStream& out) { params.Write(out); });
}
