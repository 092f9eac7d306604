// The devices heard on the NMEA 2000 bus: who each one is (the low word of
// its ISO NAME and its current source address), what it calls itself, its
// product, its instance and whether it is still present.
//
// Fields of the shared tDeviceInfo as the list uses them:
//     source        {low 32 bits of the NAME, current address}
//     listValue     the state: 0 OK, 1 Unconfigured, 2 Configuring,
//                   3 Not Responding, 4 Pinging, 5 Uncalibrated,
//                   6 Calibrating, 7 Unknown, 8 Not Found
//     flags[0]      product flag (set from the product information)
//     flags[1]      named by the user
//
// Look-ups by source go through a memo of the last find and a per-address
// cache of entry indexes, so devices with stable addresses are found in
// O(1). The list has no lock: the bus monitor's owner (the EventGenerator
// core) guards it with its mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/device_info.h"
#include "foundation/group_manager_requests.h"

class tBufferedStream;

// Device states.
enum : int32_t {
    kDeviceOk = 0,
    kDeviceUnconfigured = 1,
    kDeviceConfiguring = 2,
    kDeviceNotResponding = 3,
    kDevicePinging = 4,
    kDeviceUncalibrated = 5,
    kDeviceCalibrating = 6,
    kDeviceUnknown = 7,
    kDeviceNotFound = 8,
};

// Whether a source is the "none" marker {-1, 255}. The id alone is no marker:
// it is the low word of a device's NAME, and a NAME may end in 32 ones.
[[nodiscard]] inline bool N2kIsNoSource(const tDataSourceId& s)
{
    return s.sourceId == -1 && s.address == 255;
}

// The device status pop-up.
inline constexpr tPopupId kDeviceStatusPopup{1, 45};

// Find results.
inline constexpr int32_t kFindFast = 0;
inline constexpr int32_t kFindSearched = 1;
inline constexpr int32_t kFindNone = 3;
inline constexpr int32_t kFindMissing = 4;

// Silence after which a device is pinged, then reported, then removed.
inline constexpr uint32_t kDeviceSilenceMs = 4000;

class tN2kDeviceList {
public:
    // What the list asks of its owner: the time, event 2, the removal hook,
    // the ISO request for a silent device's claim, and saving the list.
    struct tHooks {
        uint32_t (*now)() = nullptr;
        void (*changed)() = nullptr;
        void (*removed)(const tDeviceInfo& entry) = nullptr;
        void (*ping)(uint8_t address) = nullptr;
        void (*save)(const tN2kDeviceList& list) = nullptr;
        // Opens the device status pop-up (tests catch it here; without it
        // the GroupManager is asked).
        void (*openStatus)(const tPopupOptions& options) = nullptr;
    };

    tN2kDeviceList();
    tN2kDeviceList(const tN2kDeviceList& other);
    tN2kDeviceList& operator=(const tN2kDeviceList& other) = default;

    void SetHooks(const tHooks& hooks) { mHooks = hooks; }

    [[nodiscard]] bool Ready() const { return mReady != 0; }
    void SetReady(bool ready) { mReady = ready ? 1 : 0; }
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(mEntries.size()); }

    int32_t Find(const tDataSourceId& source, int32_t* index);
    const tDeviceInfo& FindOrDefault(const tDataSourceId& source);
    int32_t FindIndex(const tDataSourceId& source);
    [[nodiscard]] const tDeviceInfo& At(int32_t i) const;
    [[nodiscard]] int32_t CountProduct(uint16_t code) const;
    [[nodiscard]] bool HasProductAt(uint16_t code, uint8_t address) const;
    [[nodiscard]] const tDeviceInfo& NthWithProduct(uint16_t code, int32_t n) const;

    void SetName(const tDataSourceId& source, const tString& text);
    void SetNamed(const tDataSourceId& source, uint8_t flag);
    void SetProduct(const tDeviceInfo& from);
    // Sets the state; state 2 (configuring) then opens the device status
    // pop-up for the source, found or not (OpenDeviceStatus).
    void SetStateById(const tDataSourceId& source, int32_t state);
    // Asks the GroupManager for pop-up 1:45 with {source, 103, 0}.
    void OpenDeviceStatus(const tDataSourceId& source);
    void TouchById(const tDataSourceId& source);

    void Touch(int32_t i);
    void SetProductCode(int32_t i, uint16_t code);
    void SetInstance(int32_t i, uint8_t instance);
    void SetState(int32_t i, int32_t state);
    void CacheAddress(const tDataSourceId& source, int32_t i);

    // Stores the text of value (its data id and instance) in the store of
    // source's entry; nothing when either is missing.
    void SetValueText(const tDataSourceId& source, const tDataItemValue& value);
    // The store of source's entry for producers to append to and update;
    // null when the source is not listed.
    tDataItemStore* StoreOf(const tDataSourceId& source);

    void Update(const tDeviceInfo& entry);
    void Remove(int32_t i);
    // The presence check, every 3 s: first each entry's stale values expire
    // (tDataItemStore::ExpireOld); hold keeps silent devices (only their time
    // is renewed).
    void ExpireSilent(bool hold);
    void Clear();

    // The empty entry returned when nothing is found.
    static const tDeviceInfo& Empty();

private:
    [[nodiscard]] uint32_t Now() const;
    void Changed() const;
    uint8_t& CacheSlot(uint8_t address);

    std::vector<tDeviceInfo> mEntries;
    uint8_t mReady = 0;
    uint8_t mCopying = 0;
    int32_t mMemoIndex = 255;
    int32_t mMemoId = -1;
    uint8_t mMemoAddress = 255;
    std::vector<uint8_t> mAddressCache[8];
    tHooks mHooks;
};

// The temporary list a stored device list is read into and written from.
using tBusDeviceTable = tN2kDeviceList;

// Stream form of the list (user-data record group 107): i32 number of
// entries that follow, then per entry i32 id, i32 address, its store in the
// data-item store form (dataitems/data_item_store.h: i16 count, then per
// value i16 data id, i8 instance, bool text present, the text), bool named
// and the name when named. Entries with source {-1, 255} or {0, 0} are
// skipped, and the count is of what is written.
void WriteDeviceList(tBufferedStream& stream, const tN2kDeviceList& list);
// Adds every readable entry with Update (time of reading), its store holding
// the written (data id, instance, text) entries, invalid. Stops at the first
// short or malformed entry; false then.
bool ReadDeviceList(tBufferedStream& stream, tN2kDeviceList& list);

// The vessel's engine and tank layout (0 to 5): engines 1, 1, 2, 2, 3, 3 and
// tanks 1, 2, 1, 2, 1, 3 by setting; above 5 none.
void SetVesselConfiguration(int32_t setting);
[[nodiscard]] int32_t VesselConfiguration();
[[nodiscard]] int32_t VesselEngineCount(int32_t setting);
[[nodiscard]] int32_t VesselTankCount(int32_t setting);

// Vessel positions of engines and tanks: 0 port, 1 centre, 2 starboard, 4
// none. The position of an instance for a count of engines or tanks
// (1: 0 centre; 2: 0 port, 1 starboard; 3: 0, 1, 2 port, centre,
// starboard; anything else none), and the instance of a position (255 for
// none).
inline constexpr int32_t kFuelPort = 0;
inline constexpr int32_t kFuelCentre = 1;
inline constexpr int32_t kFuelStarboard = 2;
inline constexpr int32_t kFuelNone = 4;
[[nodiscard]] int32_t FuelPositionForInstance(int32_t instance, int32_t count);

// The fluid of a fluid-level item (data ids 55-68, level and capacity by
// type): 0 fuel, 1 water, 2 gray water, 3 live well, 4 oil, 5 black water,
// 6 unknown (also for any other id), and its word.
inline constexpr int32_t kFluidTypes = 7;
[[nodiscard]] int32_t FluidTypeOfItem(int32_t dataId);
[[nodiscard]] tString FluidTypeWord(int32_t type, int32_t language);
// The value a device stored last (the shared empty value when none).
[[nodiscard]] const tDataItemValue& NewestDeviceValue(const tDeviceInfo& entry);

// The instance suffix of a data item's label (also known to the fuel pages
// as FuelPositionLabel): " : PORT" / " (P)" and so on
// for engine and tank items by the vessel layout, " n" for bus temperature
// sensors (id 84) when several are listed; empty otherwise. Reads the bus
// list: callers hold DataItemMutex.
[[nodiscard]] tString DataItemInstanceSuffix(int32_t dataId, uint8_t instance, int32_t language, bool shortForm);

// The label pages show for a device in a UI language: its name, and unless
// it was named by the user or plain is set, for the products with generated
// labels (2, 484, 1781, 4088, 5868, 8591):
//  - a fluid sender (1781) has "Fluid" in its name replaced by the fluid of
//    its newest value ("Fuel Level");
//  - when several such devices count (engine interfaces, flow sensors and
//    oil senders by the layout's engines, fuel senders by its tanks, the
//    others by the listed devices of the product): " (Unconfigured)" for an
//    instance above 252, a blank and the layout position ("PORT", "CNTR",
//    "STBD", or "Unconfigured" for none) for the layout-counted ones, a
//    blank and the instance for the others;
//  - the GPS module (8591) that is the GPS source, with another listed,
//    " (Active)".
// Reads the bus list and the GPS source: callers hold DataItemMutex.
[[nodiscard]] tString DeviceLabel(const tDeviceInfo& entry, bool plain = false, int32_t language = 0);
