// The bus monitor: listens to the NMEA 2000 bus for the rest of the
// firmware. It keeps the device list from address claims and product
// information, asks new devices for their product information and silent
// ones for their claim, maps source addresses to data sources, picks the GPS
// source by PDOP among several GPS modules, and flushes the frame log.
//
// It also sends the unit's own depth and water speed every second, asks the
// fuel devices for their engine-and-tank layout, carries the unit's own
// update reception and the block queue of an update it sends, and gives the
// update notice (alarm 32) once when another product reports it needs one.
//
// One monitor (The()) runs in the EventGenerator task: each periodic step
// calls N2kDispatchReceived(N2kReceiveHandler) and then Step(), both under
// the EventGenerator core's mutex; other tasks take the same mutex before
// they read the device list. N2kTickDivider runs the stack's 10 ms tick from
// the 5 ms tick.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/data_item.h"
#include "dataitems/n2k_device_list.h"
#include "nmea2000/n2k_fuel_model.h"

class tN2kStack;

// Product codes with behaviour of their own.
inline constexpr uint16_t kN2kGpsModuleProduct = 8591;
inline constexpr uint16_t kN2kWaterSpeedProduct = 3919;

// The fuel devices (631, 1781, 3490, 4088, 5868, 7507).
[[nodiscard]] bool N2kIsFuelProduct(uint16_t code);

// The unit's own depth and water speed as the monitor sends them on the bus:
// depth below the transducer and its offset in feet, speed through the
// water in knots, each with its valid mark.
struct tN2kOwnSonarValues {
    bool depthValid = false;
    double depthFeet = 0.0;
    double offsetFeet = 0.0;
    bool speedValid = false;
    double speedKnots = 0.0;
};
// The unit's own depth (data item 34) and water speed (item 37) as the
// event generator's sonar-message handler keeps them: the sonar's latest
// depth below the transducer with the keel offset, and the calibrated water
// speed. This one function is where the monitor reads them.
tN2kOwnSonarValues N2kUnitSonarValues();

// The text of the update notice (alarm row 32).
inline constexpr const char* kN2kUpdateNoticeText = "A product on the NMEA 2000 bus needs to be updated.";
inline constexpr int32_t kN2kUpdateNoticeAlarm = 32;

class tN2kBusMonitor {
public:
    // What the monitor needs from its owner; each may be null.
    struct tHooks {
        void (*postEvent)(int32_t event) = nullptr;
        // Whether automatic GPS selection is on; the current GPS source and
        // a new choice (GPS server).
        bool (*autoGpsSelection)() = nullptr;
        tDataSourceId (*gpsSource)() = nullptr;
        void (*setGpsSource)(const tDataSourceId& source) = nullptr;
        // A GNSS message for the GPS server.
        void (*postGpsData)(uint32_t pgn, int32_t row, int32_t sourceId, uint16_t length, const uint8_t* data) =
            nullptr;
        // Whether the model writes the frame log.
        bool (*frameLogModel)() = nullptr;
        // The unit's own update: a reception began (called before the
        // first reply; it ends a programming screen still up), and a
        // complete, sound image asks for programming (show the programming
        // screen).
        void (*updateStarted)() = nullptr;
        void (*programmingRequested)(uint32_t byteCount) = nullptr;
        // Alarm table rows raised without text and cleared (35 high fluid,
        // 36 low fluid), and a row raised with a text (32, the update
        // notice).
        void (*raiseAlarm)(int32_t row) = nullptr;
        void (*clearAlarm)(int32_t row) = nullptr;
        void (*raiseAlarmText)(int32_t row, const char* text) = nullptr;
        // The unit's own depth and water speed (sent every second).
        tN2kOwnSonarValues (*ownSonarValues)() = &N2kUnitSonarValues;
        // Demo mode on or off again (the EventGenerator's ApplyDemoMode),
        // and whether it is on (the stored setting).
        void (*applyDemoMode)(bool on) = nullptr;
        bool (*demoMode)() = nullptr;
        // Stores the device list (user-data record group 107) after a
        // device was dropped from it.
        void (*saveDevices)() = nullptr;
    };
    // Reprogram replies of other devices go here while an update page sends
    // (page is the open page the hook was given with).
    using tReplyHook = void (*)(void* page, uint32_t pgn, uint8_t source, uint16_t length, const uint8_t* data);

    // A fluid warning of one sender.
    struct tFluidAlarm {
        tDataSourceId source;
        uint8_t instance = 0;
        int32_t lowState = 0;
        int32_t level = 0;
        int32_t highState = 0;
        friend bool operator==(const tFluidAlarm&, const tFluidAlarm&) = default;
    };
    // The engine-and-tank layout the fuel devices report: configuration
    // type and the capacities of the port, centre and starboard tanks in US
    // gallons.
    struct tTankLayout {
        uint8_t type = 0;
        bool valid = false;
        bool changed = false;
        double capacity[3] = {};
        bool capacityValid[3] = {};
    };
    // The record of the device with that source's NAME (whatever address
    // it has now), or an empty one.
    [[nodiscard]] tFluidAlarm GetFluidAlarm(const tDataSourceId& source) const;
    // The fluid-alarm records in the order their senders were first heard
    // (the NMEA 2000 Alarms page lists these devices); one per NAME.
    [[nodiscard]] const std::vector<tFluidAlarm>& FluidAlarms() const { return mFluidAlarms; }
    // Removes the record of the device with that source's NAME.
    void RemoveFluidAlarm(const tDataSourceId& source);
    [[nodiscard]] const tTankLayout& TankLayout() const { return mTanks; }
    // Whether the layout changed since the last call (the mark clears).
    bool TakeTankLayoutChanged()
    {
        const bool changed = mTanks.changed;
        mTanks.changed = false;
        return changed;
    }

    // The unit's own update reception. The transfer is bound to the source
    // that asked for it; it ends with status 1 when no window completes for
    // kUpdateStallMs. The image is only kept and the programming request
    // recorded: nothing is run or written over the program.
    static constexpr uint32_t kUpdateMaxLength = 8u << 20;
    static constexpr int32_t kUpdateStallChecks = 286;  // about 30 s of 105 ms checks
    struct tUpdate {
        bool receiving = false;
        uint8_t source = 255;
        uint8_t header[3] = {};
        uint16_t checksum = 0;
        uint32_t length = 0;
        bool first = false;
        uint16_t firstBlock = 0;
        uint16_t lastBlock = 31;
        uint32_t windows = 0;
        std::vector<uint8_t> image;
        struct tSlot {
            uint8_t marker = 0;
            uint16_t block = 0;
            uint8_t data[128] = {};
        } slots[32];
        int32_t stall = 0;
        int32_t sinceProgress = 0;
        bool checksumFailed = false;
        bool programmingRequested = false;
        uint32_t programmingBytes = 0;
    };
    [[nodiscard]] const tUpdate& Update() const { return mUpdate; }
    // How far a reception of the unit's own image has come, as the page
    // showing it paints it: kept under the kernel lock, so that the page
    // can repaint all through a reception without taking the core mutex
    // from the monitor.
    struct tReceptionProgress {
        bool receiving = false;
        uint16_t firstBlock = 0;
        uint32_t length = 0;
    };
    [[nodiscard]] tReceptionProgress ReceptionProgress() const;
    [[nodiscard]] bool Busy() const { return mBusy; }
    void OnReprogramRequest(uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data);
    void OnImageBlock(uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data);
    void CheckMissingBlocks();

    // An update the unit sends: the image, its id and the queue of block
    // numbers still to go out. The update page fills it under the
    // EventGenerator's mutex; Step sends from it every 21 steps while
    // sending is active.
    struct tSending {
        bool active = false;
        uint16_t imageId = 0;
        std::vector<uint8_t> image;
        std::vector<uint16_t> blocks;
    };
    tSending& Sending() { return mSending; }
    void SendQueuedBlocks();

    // The update page's reply hook and the page it belongs to (null, null
    // when none).
    void SetReplyHook(tReplyHook hook, void* page)
    {
        mReplyHook = hook;
        mReplyPage = page;
    }
    [[nodiscard]] bool UpdateNoticeGiven() const { return mNoticeGiven; }
    // Whether an update page that sends is open (its hook is installed).
    [[nodiscard]] bool UpdatePageOpen() const { return mReplyPage != nullptr; }
    // The demo mode the update page switched off; applied again when a
    // reception of the unit's own image ends. Nothing is applied when no
    // page saved one.
    void SaveDemoMode(bool on)
    {
        mSavedDemoMode = on;
        mDemoModeSaved = true;
    }
    // Saves the demo mode in force and leaves it while an update runs.
    void LeaveDemoMode();
    // Applies the saved demo mode again (nothing when none was saved).
    void RestoreDemoMode() const;

    // The device whose versions and GPS-module configuration are shown
    // (the Device Configuration page sets it), its versions and the
    // module configuration (2 bits, 2 until heard).
    void SetSelectedDevice(int32_t sourceId)
    {
        mSelectedDevice = sourceId;
        mDeviceSelected = true;
    }
    [[nodiscard]] int32_t SelectedDevice() const { return mSelectedDevice; }
    // The Device Configuration page's device: selected, its versions
    // emptied and its product information asked for at the next poll.
    void SelectDevice(const tDataSourceId& source);
    // Has the device list stored (user-data record group 107).
    void SaveDevices() const
    {
        if (mHooks.saveDevices != nullptr) mHooks.saveDevices();
    }
    [[nodiscard]] uint32_t GpsModuleConfig() const { return mGpsModuleConfig; }
    [[nodiscard]] const tString& SelectedSoftwareVersion() const { return mSelectedSoftware; }
    [[nodiscard]] const tString& SelectedModelVersion() const { return mSelectedModel; }
    [[nodiscard]] bool FuelDevicePresent() const { return mFuelDevicePresent; }
    [[nodiscard]] const tDataSourceId& WaterSpeedSource() const { return mFuel.WaterSpeedSource(); }
    [[nodiscard]] tFuelModel& FuelModel() { return mFuel; }
    [[nodiscard]] tN2kStack& Stack() { return mStack; }
    // A water speed of the bus (knots, not calibrated) for the water
    // distance log; a not-available one adds nothing.
    static void AddWaterSpeed(double knots, bool valid);
    // The fluid alarms page's command: the alarm settings of a device, as
    // PGN 130836 (fluid senders), 130837 (flow sensors) or 130831 (engine
    // interfaces) by its product.
    void SendAlarmSettings(const tDataSourceId& source, bool emptyOn, bool fullOn, uint8_t emptyPercent,
                           uint8_t fullPercent);

    struct tPollEntry {
        uint8_t address = 255;
        uint8_t answered = 0;
        int32_t polls = 0;
    };

    explicit tN2kBusMonitor(tN2kStack& stack);

    static tN2kBusMonitor& The();

    void SetHooks(const tHooks& hooks) { mHooks = hooks; }

    // Takes the stored device list (record group 107, as the event generator
    // reads it at start; ready from then on) and polls its devices for
    // product information.
    void Start(const tN2kDeviceList& stored);

    void OnMessage(uint32_t pgn, uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data);
    // One periodic step; elapsed counts the steps since the last one (the
    // event generator skips steps in which nothing is due).
    void Step(uint32_t elapsed = 1);
    // Steps from the last step until one that has work to do (1: the next).
    [[nodiscard]] uint32_t StepsToNextWork() const;

    tN2kDeviceList& DeviceList() { return mDevices; }
    [[nodiscard]] const tDataSourceId& AddressSource(uint8_t address) const;
    [[nodiscard]] const std::vector<tPollEntry>& PollList() const { return mPollList; }
    [[nodiscard]] uint16_t BestPdop() const { return mBestPdop; }
    [[nodiscard]] uint8_t GpsModuleCount() const { return mGpsModules; }
    // Raised by pages that must keep silent devices listed while they work.
    void SetExpiryHold(bool hold) { mExpiryHold = hold; }
    // The busy flag mutes most traffic while the unit takes its own image.
    void SetBusy(bool busy) { mBusy = busy; }

    // The frame-log switch as the system page changes it (under the event
    // generator's mutex): on, the frames received from now on are written.
    void SetFrameLog(bool on);

private:
    void OnAddressClaim(uint8_t source, uint16_t length, const uint8_t* data);
    void OnGpsModuleConfig(uint8_t source, uint16_t length, const uint8_t* data);
    void OnReprogramReply(uint8_t source, uint16_t length, const uint8_t* data);
    void SendOwnSonarValues();
    void OnProductInfo(uint32_t pgn, uint8_t source, uint16_t length, const uint8_t* data);
    void OnGnss(uint32_t pgn, int32_t row, uint8_t source, uint16_t length, const uint8_t* data);
    void OnDeviceData(int32_t row, uint8_t source, uint16_t length, const uint8_t* data);
    // The index of the sender's entry when it is found quickly; otherwise
    // its claim is asked for and -1 returned.
    int32_t SenderIndex(uint8_t source);
    void AddToPollList(uint8_t address);
    [[nodiscard]] bool IsSelectedDevice(const tDataSourceId& s) const
    {
        return mDeviceSelected && !N2kIsNoSource(s) && s.sourceId == mSelectedDevice;
    }
    void PostEvent(int32_t event) const;
    void FlushFrameLog();

    void EndUpdate(bool sound);
    // Copies the reception's progress for ReceptionProgress.
    void PublishReception();
    void OnFluidWarning(uint8_t source, uint16_t length, const uint8_t* data);
    void OnClearFluidWarnings();
    void OnEngineAndTank(uint8_t source, uint16_t length, const uint8_t* data);
    void Raise(int32_t row) const;
    void ClearRow(int32_t row) const;

    std::vector<tFluidAlarm> mFluidAlarms;
    tTankLayout mTanks;

    tN2kStack& mStack;
    tUpdate mUpdate;
    int32_t mMissingCountdown = 20;
    tHooks mHooks;
    tN2kDeviceList mDevices;
    tDataSourceId mAddressMap[256];
    std::vector<tPollEntry> mPollList;
    std::vector<uint8_t> mClaimRequests;
    std::vector<uint8_t> mVersionList;
    bool mFrameLog = false;
    bool mBusy = false;
    bool mExpiryHold = false;
    bool mRequestClaims = true;
    bool mGpsModulePresent = false;
    uint8_t mGpsModules = 0;
    uint16_t mBestPdop = 0xFFFF;
    uint32_t mPollIndex = 0;
    int mFrameLogRead = 0;
    // Countdowns, each reloaded when it was 0 before the decrement.
    int32_t mGpsCountdown = 200;
    int32_t mPresenceCountdown = 600;
    int32_t mPollCountdown = 40;
    int32_t mLogCountdown = 60;
    int32_t mSensorCountdown = 200;
    int32_t mConfigCountdown = 400;
    int32_t mBlockCountdown = 20;

    tSending mSending;
    tReplyHook mReplyHook = nullptr;
    void* mReplyPage = nullptr;
    tReceptionProgress mReceptionShown;
    bool mNoticeGiven = false;
    bool mSavedDemoMode = false;
    bool mDemoModeSaved = false;
    bool mFuelDevicePresent = false;
    tFuelModel mFuel{*this};
    // Any id may be selected, -1 as well (a NAME whose low word is all
    // ones), so whether one is selected is kept apart.
    int32_t mSelectedDevice = -1;
    bool mDeviceSelected = false;
    uint32_t mGpsModuleConfig = 2;
    tString mSelectedSoftware;
    tString mSelectedModel;
};

// The handler handed to N2kDispatchReceived: the one monitor's OnMessage.
void N2kReceiveHandler(uint32_t pgn, uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data);

// Every 5 ms tick: the stack's 10 ms tick on every second call (starting
// with the second) while the CAN interface is enabled.
void N2kTickDivider();
