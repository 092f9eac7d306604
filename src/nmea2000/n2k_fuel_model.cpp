/*
 * Turns the readings of the registered engine, flow and level devices into fuel figures, and sends
 * capacity, fuel-used and reset commands for those devices. Sources are registered by position;
 * UpdateRemaining and then UpdateEconomy fill the member arrays, which ItemValue and IsItemValid
 * read together with live sums over the sources. Readings are looked up in the monitor's device
 * list when needed, so just the source ids are held here. The engine and tank counts follow the
 * current layout and decide which device instance belongs to a position.
 */
#include "nmea2000/n2k_fuel_model.h"

#include <cmath>
#include <new>

#include "sonar/sonar_message_handler.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_stack.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"

namespace {

constexpr int32_t kItemFuelRate = 48;
constexpr int32_t kItemFuelLevel = 55;
constexpr int32_t kItemFuelUsed = 69;
constexpr int32_t kItemTripFuel = 70;
constexpr int32_t kItemSeasonalFuel = 71;
constexpr int32_t kItemBusWaterSpeed = 85;
constexpr uint16_t kProductLegacyFlow = 631;
constexpr uint16_t kProductFlowSensor = 5868;

bool IsSet(const tDataSourceId& s)
{
    return !N2kIsNoSource(s);
}

// Speed and validity are read under one hold of the GPS state's lock, so both belong to the same
// fix. The speed is written to knots even when the result is false, so a caller has to test the
// result first.
bool DefaultGroundSpeed(double& knots)
{
    tGpsClient gps;
    tMutexGuard guard(gps.State().lock);
    knots = gps.State().fix.speed;
    return gps.State().fix.valid != 0;
}

}  // namespace

uint8_t FuelInstanceForPosition(int32_t position, int32_t count)
{
    // A single engine or tank is instance 0 at the centre. With two, port is 0, starboard is 1 and
    // the centre has no instance; with three, the position number is itself the instance.
    switch (count) {
    case 1: return position == kFuelCentre ? 0 : 255;
    case 2: return position == kFuelPort ? 0 : (position == kFuelStarboard ? 1 : 255);
    case 3: return position >= 0 && position <= 2 ? static_cast<uint8_t>(position) : 255;
    default: return 255;
    }
}

uint16_t FuelTenthsOfLitre(double gallons)
{
    // The two factors multiply to about 37.854 tenths of a litre per gallon, so 10 gallons give
    // 378.54 and go out as 379. The lower test is negated so that NaN, which fails every
    // comparison, ends as 0xFFFF just like zero and negative volumes. The upper limit, reached at
    // about 1731 gallons, keeps the cast in range.
    const double tenths = std::round(gallons * 10000.0 * 0.0037854117891);
    if (!(tenths >= 1.0) || tenths >= 65535.0) return 0xFFFF;
    return static_cast<uint16_t>(tenths);
}

tFuelModel::tFuelModel(tN2kBusMonitor& monitor) : mMonitor(monitor) {}

tFuelModel& tFuelModel::The()
{
    return tN2kBusMonitor::The().FuelModel();
}

void tFuelModel::Start(tGroundSpeed groundSpeed)
{
    // Until this has run the pointer is null, and UpdateEconomy then marks the ground speed as not
    // valid instead of calling it.
    mGroundSpeed = groundSpeed != nullptr ? groundSpeed : DefaultGroundSpeed;
}

void tFuelModel::Reset()
{
    // The reference member cannot be assigned again, so the object is destroyed and rebuilt in
    // place. The monitor and the speed function are copied to locals first, because the members
    // may not be read once the destructor has run.
    const tGroundSpeed keep = mGroundSpeed;
    tN2kBusMonitor& monitor = mMonitor;
    this->~tFuelModel();
    new (this) tFuelModel(monitor);
    mGroundSpeed = keep;
}

tN2kDeviceList& tFuelModel::Devices() const
{
    return mMonitor.DeviceList();
}

double tFuelModel::Value(const tDataSourceId& source, int32_t dataId, uint8_t instance) const
{
    // An unset source reads as 0.0, which lets VesselSum add up all three positions without
    // testing which of them are in use.
    if (!IsSet(source)) return 0.0;
    return Devices().FindOrDefault(source).values.Find(dataId, instance).value;
}

uint8_t tFuelModel::AddressOf(const tDataSourceId& source) const
{
    // 255 stands for no device; SetTankCapacity, SetFuelUsed and ResetFuelUsed skip the sending
    // when they get it.
    if (!IsSet(source)) return 255;
    return Devices().FindOrDefault(source).source.address;
}

void tFuelModel::SetEngineSource(const tDeviceInfo& device, uint8_t instance)
{
    // The position comes from the engine count at this moment, and nothing here moves sources
    // already stored when the layout changes. Positions above 2 are dropped, which keeps the write
    // inside the three entries.
    const int32_t p = FuelPositionForInstance(instance, Engines());
    if (p <= 2) mEngine[p] = device.source;
}

void tFuelModel::SetFlowSource(const tDeviceInfo& device, uint8_t instance)
{
    const int32_t p = FuelPositionForInstance(instance, Engines());
    if (p > 2) return;
    // A legacy device with instance 1 is ignored while the list holds a flow sensor whose device
    // instance is 1. A flow sensor skips this test and simply overwrites the entry, so it wins
    // whichever of the two reports first.
    if (device.productCode == kProductLegacyFlow) {
        // A dedicated flow sensor of the same instance is preferred.
        tN2kDeviceList& list = Devices();
        for (int32_t i = 0; i < list.Count(); ++i) {
            const tDeviceInfo& e = list.At(i);
            if (e.productCode == kProductFlowSensor && e.deviceInstance == instance) return;
        }
    }
    mFlow[p] = device.source;
}

void tFuelModel::SetLevelSource(const tDeviceInfo& device, uint8_t instance)
{
    const int32_t p = FuelPositionForInstance(instance, Tanks());
    if (p <= 2) mLevel[p] = device.source;
}

tDataSourceId tFuelModel::GetEngineSource(int32_t position) const
{
    return position >= 0 && position <= 2 ? mEngine[position] : tDataSourceId{};
}

tDataSourceId tFuelModel::GetFlowSource(int32_t index) const
{
    return index >= 0 && index <= 2 ? mFlow[index] : tDataSourceId{};
}

tDataSourceId tFuelModel::GetLevelSource(int32_t position) const
{
    return position >= 0 && position <= 2 ? mLevel[position] : tDataSourceId{};
}

int32_t tFuelModel::CountSet(const tDataSourceId* sources)
{
    int32_t n = 0;
    for (int32_t i = 0; i < 3; ++i) n += IsSet(sources[i]) ? 1 : 0;
    return n;
}

int32_t tFuelModel::CountFlowSources() const
{
    return CountSet(mFlow);
}

bool tFuelModel::AnyValid(const uint8_t* marks)
{
    return marks[0] != 0 || marks[1] != 0 || marks[2] != 0;
}

void tFuelModel::UpdateRemaining()
{
    const int32_t tanks = Tanks();
    for (int32_t i = 0; i < 3; ++i) {
        // Each tank starts from its full capacity, so that is what remains when no source gives a
        // usable reading. A negative reading is passed over and leaves the validity mark as it
        // was.
        mRemaining[i] = mCapacity[i];
        const uint8_t instance = FuelInstanceForPosition(i, tanks);
        // The level is a percentage: 40 with a capacity of 100 gallons leaves 40 gallons. It
        // counts just where no flow source is set, and its instance follows the tank count.
        if (!IsSet(mFlow[i]) && IsSet(mLevel[i])) {
            const double level = Value(mLevel[i], kItemFuelLevel, instance);
            if (level >= 0.0) {
                mRemaining[i] = static_cast<float>(level * 0.01 * mCapacity[i]);
                mRemainingValid[i] = 1;
            }
        }
        // A flow source takes precedence: a capacity of 100 gallons with 30 used leaves 70. Its
        // instance follows the engine count, because SetFlowSource places it that way.
        if (IsSet(mFlow[i])) {
            const double used = Value(mFlow[i], kItemFuelUsed, FuelInstanceForPosition(i, Engines()));
            if (used >= 0.0) {
                mRemaining[i] = static_cast<float>(mCapacity[i] - used);
                mRemainingValid[i] = 1;
            }
        }
    }
}

void tFuelModel::UpdateEconomy()
{
    const int32_t engines = Engines();
    double rate[3];
    for (int32_t i = 0; i < 3; ++i) rate[i] = Value(mEngine[i], kItemFuelRate, FuelInstanceForPosition(i, engines));
    // A registered bus sensor takes precedence over the sonar's own water speed, and its value
    // counts as valid as soon as the source is set.
    if (IsSet(mWaterSpeedSource)) {
        mWaterSpeed = static_cast<float>(Value(mWaterSpeedSource, kItemBusWaterSpeed, 0));
        mWaterSpeedValid = 1;
    } else {
        float speed = 0.0f;
        uint8_t valid = 0;
        tSonarDataHandler::The().LatestWaterSpeed(speed, valid);
        mWaterSpeed = speed;
        mWaterSpeedValid = valid;
    }
    double ground = 0.0;
    const bool groundValid = mGroundSpeed != nullptr && mGroundSpeed(ground);
    mGroundSpeedKnots = static_cast<float>(ground);
    mGroundSpeedValid = groundValid ? 1 : 0;
    for (int32_t i = 0; i < 3; ++i) {
        const bool engine = IsSet(mEngine[i]);
        // Economy is speed divided by fuel rate, so 20 knots at a rate of 8 give 2.5. A rate of
        // exactly 0 would divide by zero and yields 0 instead; validity depends on the source and
        // the speed, not on the rate.
        mWaterEconomy[i] = rate[i] == 0.0 ? 0.0f : static_cast<float>(mWaterSpeed / rate[i]);
        mWaterEconomyValid[i] = engine && mWaterSpeedValid != 0 ? 1 : 0;
        mGpsEconomy[i] = rate[i] == 0.0 ? 0.0f : static_cast<float>(ground / rate[i]);
        mGpsEconomyValid[i] = engine && groundValid ? 1 : 0;
    }
}

double tFuelModel::VesselSum(int32_t dataId, const tDataSourceId* sources) const
{
    const int32_t engines = Engines();
    double sum = 0.0;
    for (int32_t i = 0; i < 3; ++i) sum += Value(sources[i], dataId, FuelInstanceForPosition(i, engines));
    return sum;
}

double tFuelModel::VesselRate() const
{
    return VesselSum(kItemFuelRate, mEngine);
}

double tFuelModel::VesselRemaining() const
{
    return static_cast<double>(mRemaining[0]) + mRemaining[1] + mRemaining[2];
}

double tFuelModel::ItemValue(int32_t dataId, uint8_t instance) const
{
    const int32_t pe = FuelPositionForInstance(instance, Engines());
    const int32_t pt = FuelPositionForInstance(instance, Tanks());
    // The rate is summed from the device list at the time of the call, while speeds and remaining
    // fuel date from the last update. Range items multiply economy by the fuel left: speed 20,
    // rate 10 and 50 gallons give 100. The rate > 0 tests keep a stopped boat from dividing by
    // zero.
    const double rate = VesselRate();
    switch (dataId) {
    case 90: return pe <= 2 ? mWaterEconomy[pe] : 0.0;
    case 91: return pe <= 2 ? mGpsEconomy[pe] : 0.0;
    case 92: return pt <= 2 ? mRemaining[pt] : 0.0;
    case 93: return rate > 0.0 ? mWaterSpeed / rate * VesselRemaining() : 0.0;
    case 94: return rate > 0.0 ? mGroundSpeedKnots / rate * VesselRemaining() : 0.0;
    case 95: return VesselSum(kItemFuelUsed, mFlow);
    case 96: return VesselSum(kItemTripFuel, mFlow);
    case 97: return VesselSum(kItemSeasonalFuel, mFlow);
    case 98: return rate;
    case 99: return rate > 0.0 ? mWaterSpeed / rate : 0.0;
    case 100: return rate > 0.0 ? mGroundSpeedKnots / rate : 0.0;
    case 101: return VesselRemaining();
    default: return 0.0;
    }
}

bool tFuelModel::IsItemValid(int32_t dataId, uint8_t instance) const
{
    const int32_t pe = FuelPositionForInstance(instance, Engines());
    const int32_t pt = FuelPositionForInstance(instance, Tanks());
    // Vessel totals need at least two contributing devices, since with one they would just repeat
    // the single figure. The range items 93 and 94 have no such condition and need one valid
    // economy and one valid remaining figure.
    const bool twoEngines = CountSet(mEngine) >= 2;
    switch (dataId) {
    case 90: return pe <= 2 && mWaterEconomyValid[pe] != 0;
    case 91: return pe <= 2 && mGpsEconomyValid[pe] != 0;
    case 92: return pt <= 2 && mRemainingValid[pt] != 0;
    case 93: return AnyValid(mWaterEconomyValid) && AnyValid(mRemainingValid);
    case 94: return AnyValid(mGpsEconomyValid) && AnyValid(mRemainingValid);
    case 95:
    case 96:
    case 97: return CountSet(mFlow) >= 2;
    case 98: return twoEngines;
    case 99: return twoEngines && AnyValid(mWaterEconomyValid);
    case 100: return twoEngines && AnyValid(mGpsEconomyValid);
    case 101: return CountSet(mLevel) >= 2 && AnyValid(mRemainingValid);
    default: return false;
    }
}

double tFuelModel::TankCapacity(int32_t position) const
{
    return position >= 0 && position <= 2 ? mCapacity[position] : 0.0;
}

bool tFuelModel::TankCapacityValid(int32_t position) const
{
    return position >= 0 && position <= 2 && mCapacityValid[position] != 0;
}

double tFuelModel::Remaining(int32_t position) const
{
    return position >= 0 && position <= 2 ? mRemaining[position] : 0.0;
}

void tFuelModel::SetTankCapacity(int32_t tank, double gallons, bool send)
{
    if (tank < 0 || tank > 2) return;
    // The capacity is stored and marked valid before the send flag is looked at, so a call without
    // sending still affects the next UpdateRemaining.
    mCapacity[tank] = static_cast<float>(gallons);
    mCapacityValid[tank] = 1;
    if (!send) return;
    tN2kStack& stack = mMonitor.Stack();
    const int32_t tanks = Tanks();
    if (tanks < 2) tank = kFuelCentre;
    const uint8_t instance = FuelInstanceForPosition(tank, tanks);
    const uint16_t volume = FuelTenthsOfLitre(gallons);
    const uint8_t flow = AddressOf(mFlow[tank]);
    if (flow != 255) stack.SendProprietary130837(flow, 1, instance, volume, 0xFFFF, 0xFFFF, 255, 255, 255, 127, 127);
    const uint8_t level = AddressOf(mLevel[tank]);
    if (level != 255) {
        stack.SendProprietary130836(level, 1, instance, 255, 255, volume, 255, 255, 255, 255, 127, 127);
    }
    // The whole layout to everyone; an unused tank goes out as not available.
    uint16_t a = 0xFFFF;
    uint16_t b = 0xFFFF;
    uint16_t c = 0xFFFF;
    // Capacities are rounded to tenths of a litre as in FuelTenthsOfLitre. The slots fill from the
    // front: one tank uses the first, two tanks send port then starboard, and three send port,
    // centre, starboard.
    auto config = [this](int32_t p) {
        const double tenths = std::round(static_cast<double>(mCapacity[p]) * 37.85412);
        return tenths >= 1.0 && tenths < 65535.0 ? static_cast<uint16_t>(tenths) : uint16_t{0xFFFF};
    };
    if (tanks == 1) {
        a = config(kFuelCentre);
    } else if (tanks == 2) {
        a = config(kFuelPort);
        b = config(kFuelStarboard);
    } else if (tanks == 3) {
        a = config(kFuelPort);
        b = config(kFuelCentre);
        c = config(kFuelStarboard);
    }
    stack.SendSetEngineAndTank(255, a, b, c, static_cast<uint8_t>(Layout()));
}

void tFuelModel::SetFuelUsed(int32_t engine, double gallons, uint8_t command)
{
    if (engine < 0 || engine > 2) return;
    // In these layouts, with two or more flow sources, the given volume is shared out by what each
    // engine has used. With 30 of a total of 100 on this engine, an entry of 50 gallons becomes
    // 15. A total of 0 leaves the volume unchanged, which also avoids the division.
    if ((Layout() == 0 || Layout() == 2 || Layout() == 4) && CountSet(mFlow) >= 2) {
        const double total = VesselSum(kItemFuelUsed, mFlow);
        const double own = Value(mFlow[engine], kItemFuelUsed, FuelInstanceForPosition(engine, Engines()));
        if (total > 0.0) gallons = own / total * gallons;
    }
    const uint8_t address = AddressOf(mFlow[engine]);
    if (address == 255) return;
    const uint8_t instance = FuelInstanceForPosition(engine, Engines());
    const uint16_t volume = FuelTenthsOfLitre(gallons);
    tN2kStack& stack = mMonitor.Stack();
    stack.SendProprietary130837(address, command, instance, 0xFFFF, 0xFFFF, volume, 255, 255, 255, 127, 127);
    // Commands 8 and 11, the two that FillTank passes, become code 6 in the second message; other
    // commands become code 1.
    const uint8_t code = command == 11 || command == 8 ? 6 : 1;
    stack.SendProprietary130831(address, code, instance, 0x7FFF, volume, 0xFFFF, 127, 127, 255, 255, 255, 127, 127);
}

void tFuelModel::FillTank(int32_t engine, double gallons, bool calibrate)
{
    SetFuelUsed(engine, gallons, calibrate ? 11 : 8);
}

void tFuelModel::ResetFuelUsed(bool seasonal)
{
    tN2kStack& stack = mMonitor.Stack();
    for (int32_t p = 0; p < 3; ++p) {
        const uint8_t address = AddressOf(mFlow[p]);
        if (address == 255) continue;
        const uint8_t i = FuelInstanceForPosition(p, Engines());
        stack.SendProprietary130837(address, seasonal ? 15 : 14, i, 0xFFFF, 0xFFFF, 0xFFFF, 255, 255, 255, 127, 127);
        stack.SendProprietary130831(address, seasonal ? 9 : 8, i, 0x7FFF, 0xFFFF, 0xFFFF, 127, 127, 255, 255, 255, 127,
                                    127);
    }
}

void tFuelModel::ResetCalibration(int32_t tank)
{
    if (tank < 0 || tank > 2) return;
    // Address 255 with instance 127 is used unless there are at least two tanks and the layout is
    // not 1. Unlike the other commands this one is sent even when the address is 255.
    uint8_t address = 255;
    uint8_t instance = 127;
    if (Tanks() >= 2 && Layout() != 1) {
        address = AddressOf(mFlow[tank]);
        instance = FuelInstanceForPosition(tank, Tanks());
    }
    mMonitor.Stack().SendProprietary130837(address, 16, instance, 0xFFFF, 0xFFFF, 0xFFFF, 255, 255, 255, 127, 127);
}
