// The fuel model: what the fuel devices and engines on the bus report,
// turned into the boat's fuel figures (data items 90-101): fuel remaining
// per tank, economy against water and GPS speed, range and vessel totals.
// It knows the engine-and-tank layout, maps device instances to the port,
// centre and starboard positions, keeps which device serves each position
// and sends the fuel pages' configuration commands.
//
// One model lives in the bus monitor; it runs in the EventGenerator task
// under the core mutex, where the pages and the data-item getters read it.
//
// Decisions where the figures could be read two ways:
//  - item 98 (vessel fuel rate) sums the Fuel Rate (48) of the ENGINE
//    sources, the devices that report engine data, and is valid with two
//    engine sources, so value and validity count the same devices;
//  - ResetFuelUsed positions the flow sources by the ENGINE count, as they
//    are registered;
//  - a tank position without a capacity goes out as 0xFFFF (not
//    available) in the layout command.
#pragma once

#include <cstdint>

#include "foundation/data_item.h"
#include "foundation/device_info.h"
#include "dataitems/n2k_device_list.h"

class tN2kBusMonitor;
class tN2kDeviceList;

// The positions and FuelPositionForInstance are the device list's
// (dataitems/n2k_device_list.h). The instance of a position for a count
// (255 for none).
[[nodiscard]] uint8_t FuelInstanceForPosition(int32_t position, int32_t count);
// US gallons to tenths of a litre, 0xFFFF when it rounds to 0 or does not fit.
[[nodiscard]] uint16_t FuelTenthsOfLitre(double gallons);

class tFuelModel {
public:
    static constexpr int32_t kFirstItem = 90;
    static constexpr int32_t kLastItem = 101;

    explicit tFuelModel(tN2kBusMonitor& monitor);
    // The bus monitor's model.
    [[nodiscard]] static tFuelModel& The();

    // Ground speed of the GPS source (knots) and its validity; replaced by
    // tests.
    using tGroundSpeed = bool (*)(double& knots);
    void Start(tGroundSpeed groundSpeed = nullptr);

    // The engine-and-tank layout type (0..5; 0 at start): the one global
    // value of n2k_device_list.h (SetVesselConfiguration).
    [[nodiscard]] static int32_t Layout() { return VesselConfiguration(); }
    [[nodiscard]] static int32_t Engines() { return VesselEngineCount(VesselConfiguration()); }
    [[nodiscard]] static int32_t Tanks() { return VesselTankCount(VesselConfiguration()); }

    // Source registration by the PGN decoder, for a device and its instance.
    void SetEngineSource(const tDeviceInfo& device, uint8_t instance);
    void SetFlowSource(const tDeviceInfo& device, uint8_t instance);
    void SetLevelSource(const tDeviceInfo& device, uint8_t instance);
    void SetWaterSpeedSource(const tDataSourceId& source) { mWaterSpeedSource = source; }
    [[nodiscard]] const tDataSourceId& WaterSpeedSource() const { return mWaterSpeedSource; }
    [[nodiscard]] tDataSourceId GetEngineSource(int32_t position) const;
    [[nodiscard]] tDataSourceId GetFlowSource(int32_t index) const;
    [[nodiscard]] tDataSourceId GetLevelSource(int32_t position) const;
    [[nodiscard]] int32_t CountFlowSources() const;

    // The once-a-second update, in this order.
    void UpdateRemaining();
    void UpdateEconomy();

    // Items 90..101 (others: 0, not valid).
    [[nodiscard]] bool IsItemValid(int32_t dataId, uint8_t instance) const;
    [[nodiscard]] double ItemValue(int32_t dataId, uint8_t instance) const;

    [[nodiscard]] double TankCapacity(int32_t position) const;
    [[nodiscard]] bool TankCapacityValid(int32_t position) const;
    [[nodiscard]] double Remaining(int32_t position) const;

    // Commands of the fuel pages (capacities and volumes in US gallons).
    void SetTankCapacity(int32_t tank, double gallons, bool send);
    void SetFuelUsed(int32_t engine, double gallons, uint8_t command);
    void FillTank(int32_t engine, double gallons, bool calibrate);
    void ResetFuelUsed(bool seasonal);
    void ResetCalibration(int32_t tank);

    // Back to the start state (tests).
    void Reset();

private:
    [[nodiscard]] tN2kDeviceList& Devices() const;
    [[nodiscard]] double Value(const tDataSourceId& source, int32_t dataId, uint8_t instance) const;
    [[nodiscard]] uint8_t AddressOf(const tDataSourceId& source) const;
    [[nodiscard]] double VesselSum(int32_t dataId, const tDataSourceId* sources) const;
    [[nodiscard]] double VesselRate() const;
    [[nodiscard]] double VesselRemaining() const;
    [[nodiscard]] static int32_t CountSet(const tDataSourceId* sources);
    [[nodiscard]] static bool AnyValid(const uint8_t* marks);

    tN2kBusMonitor& mMonitor;
    tGroundSpeed mGroundSpeed = nullptr;
    tDataSourceId mWaterSpeedSource;
    tDataSourceId mEngine[3];
    tDataSourceId mFlow[3];
    tDataSourceId mLevel[3];
    float mWaterSpeed = 0.0f;
    uint8_t mWaterSpeedValid = 0;
    float mGroundSpeedKnots = 0.0f;
    uint8_t mGroundSpeedValid = 0;
    float mCapacity[3] = {};
    uint8_t mCapacityValid[3] = {};
    float mRemaining[3] = {};
    uint8_t mRemainingValid[3] = {};
    float mGpsEconomy[3] = {};
    uint8_t mGpsEconomyValid[3] = {};
    float mWaterEconomy[3] = {};
    uint8_t mWaterEconomyValid[3] = {};
};
