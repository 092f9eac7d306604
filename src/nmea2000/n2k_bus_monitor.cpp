/*
 * Keeps the list of devices on the NMEA 2000 bus current and acts on what they send. OnMessage
 * sorts each received message to a handler; the handlers find the sender through mAddressMap,
 * which address claims fill, and update the device list, fuel data, fluid alarms or GPS source.
 * Step does the timed work: polling for product information, asking for claims, sending the unit's
 * sonar values and flushing the frame log. An update image for the unit is collected in windows of
 * 32 blocks, during which mBusy mutes most other traffic. Start must run first, since messages are
 * dropped until the list is ready.
 */
#include "nmea2000/n2k_bus_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "sonar/sonar_message_handler.h"
#include "foundation/step_countdown.h"
#include "host/can_port.h"
#include "kernel/kernel_lock.h"
#include "nmea2000/n2k_decode.h"
#include "nmea2000/n2k_product_table.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/n2k_version.h"

namespace {

constexpr uint32_t kPgnIsoRequest = 59904;
constexpr uint32_t kPgnAddressClaim = 60928;
constexpr uint32_t kPgnProductInfo = 126996;
constexpr uint32_t kPgnProprietaryProductInfo = 130817;
constexpr uint32_t kPgnReprogramData = 130818;
constexpr uint32_t kPgnReprogramRequest = 130819;
constexpr uint32_t kPgnReprogramReply = 130820;
constexpr uint32_t kPgnGpsModuleConfig = 65293;
constexpr uint32_t kPgnClearFluidWarning = 65292;
constexpr uint32_t kPgnEngineTankConfig = 130834;
constexpr uint32_t kPgnSetEngineTank = 130835;
constexpr uint32_t kPgnFluidWarning = 130838;
constexpr int32_t kAlarmHighFluid = 35;
constexpr int32_t kAlarmLowFluid = 36;
constexpr int32_t kEventDeviceListChanged = 2;
// These codes go out as the second argument of SendReprogramStatus when the first is 0. With 1 as
// the first argument the second is the number of a missing block, as in CheckMissingBlocks.
constexpr uint32_t kStatusChecksumError = 1;
constexpr uint32_t kStatusNextWindow = 6;
constexpr uint32_t kStatusProgrammed = 8;

constexpr tN2kFieldKind kNibble{4, false};
constexpr size_t kMaxDevices = 252;
// A device that has not answered after this many polls is taken off the poll list, so a silent
// address does not hold up the others.
constexpr int32_t kMaxPolls = 6;

// The GNSS messages that go to the GPS server, with their row numbers.
struct tGpsPgn {
    uint32_t pgn;
    int32_t row;
};
constexpr tGpsPgn kGpsPgns[] = {{129539, 0}, {129029, 1}, {129540, 2}, {129026, 3}};

// A text field of the product information: 32 bytes at most, within the
// message, 0xFF read as 0, ending at the first 0.
tString ProductText(const uint8_t* data, uint16_t length, uint16_t at, bool mapFf)
{
    // One byte more than the longest text, zeroed, so the text is terminated even when all 32
    // bytes are used. With a length of 40 and a start at 36, four bytes at most are read.
    char text[33] = {};
    for (int i = 0; i < 32 && at + i < length; ++i) {
        uint8_t c = data[at + i];
        if (mapFf && c == 0xFF) c = 0;
        if (c == 0) break;
        text[i] = static_cast<char>(c);
    }
    return tString(text);
}

}  // namespace

bool N2kIsFuelProduct(uint16_t code)
{
    // A match in OnProductInfo sets mFuelDevicePresent, which makes Step ask the bus for the
    // engine and tank layout until a valid one has arrived.
    return code == 631 || code == 1781 || code == 3490 || code == 4088 || code == 5868 || code == 7507;
}

tN2kOwnSonarValues N2kUnitSonarValues()
{
    // The sonar-message handler keeps the sonar's latest depth below the
    // transducer (feet), the keel offset the unit adds to it, and the water
    // speed with the user's calibration applied (knots).
    tSonarMessageHandler& sonar = tSonarMessageHandler::The();
    tN2kOwnSonarValues own;
    float depth = 0.0f;
    float speed = 0.0f;
    uint8_t depthValid = 0;
    uint8_t speedValid = 0;
    sonar.LatestDepth(depth, depthValid);
    sonar.LatestWaterSpeed(speed, speedValid);
    // The numbers are copied whether or not they are valid, so a reader must test the flag first,
    // as SendOwnSonarValues does.
    own.depthValid = depthValid != 0;
    own.depthFeet = depth;
    own.offsetFeet = sonar.GetKeelOffset();
    own.speedValid = speedValid != 0;
    own.speedKnots = speed;
    return own;
}

tN2kBusMonitor::tN2kBusMonitor(tN2kStack& stack) : mStack(stack) {}

tN2kBusMonitor& tN2kBusMonitor::The()
{
    // Built on the first call and bound to the shared stack. The hooks set in Start are lambdas
    // without captures, so they reach the monitor through this function.
    static tN2kBusMonitor monitor(tN2kStack::The());
    return monitor;
}

void tN2kBusMonitor::PostEvent(int32_t event) const
{
    if (mHooks.postEvent != nullptr) mHooks.postEvent(event);
}

const tDataSourceId& tN2kBusMonitor::AddressSource(uint8_t address) const
{
    // The caller gets a reference to the map's slot: a later claim from the same address changes
    // what it sees. The handlers here that need the value for longer take a copy.
    return mAddressMap[address];
}

void tN2kBusMonitor::Start(const tN2kDeviceList& stored)
{
    const tN2kDeviceList::tHooks hooks = {
        nullptr,
        [] { tN2kBusMonitor::The().PostEvent(kEventDeviceListChanged); },
        // A device leaves the list with its fluid-alarm record.
        [](const tDeviceInfo& entry) { tN2kBusMonitor::The().RemoveFluidAlarm(entry.source); },
        [](uint8_t address) { tN2kBusMonitor::The().mStack.SendIsoRequest(kPgnAddressClaim, address, 6); },
        [](const tN2kDeviceList&) {
            const tN2kBusMonitor& monitor = tN2kBusMonitor::The();
            if (monitor.mHooks.saveDevices != nullptr) monitor.mHooks.saveDevices();
        },
    };
    // The stored frame-log switch opens the log file when it is on; the
    // host port then keeps the received frames for the log.
    mFrameLog = LoadN2kFrameLogSetting();
    SetN2kFrameLogFlag(mFrameLog);
    // The whole list is replaced here, so the hooks and the ready mark are set after it.
    mDevices = stored;
    if (this != &The()) {
        // A monitor of another stack (tests) pings through its own stack.
        mDevices.SetHooks(tN2kDeviceList::tHooks{});
    } else {
        mDevices.SetHooks(hooks);
    }
    // OnMessage drops everything until this is set.
    mDevices.SetReady(true);
    for (int32_t i = 0; i < mDevices.Count(); ++i) {
        const tDataSourceId& s = mDevices.At(i).source;
        // Address 255 means the device has no address on the bus, so it can be neither polled nor
        // mapped. For the others the stored address is mapped now, so that their messages can be
        // matched before they send a new claim.
        if (s.address == 255) continue;
        AddToPollList(s.address);
        mAddressMap[s.address] = s;
    }
}

void tN2kBusMonitor::SelectDevice(const tDataSourceId& source)
{
    SetSelectedDevice(source.sourceId);
    // The texts of the device selected before are blanked at once; OnProductInfo fills them again
    // when the new device answers.
    mSelectedSoftware = tString();
    mSelectedModel = tString();
    if (source.address == 255) return;
    bool listed = false;
    for (tPollEntry& e : mPollList) {
        if (e.address != source.address) continue;
        // An entry already listed starts over with no answer and no polls, unlike in
        // AddToPollList, which leaves it as it is. Otherwise a device that had answered would be
        // dropped at the next pass without being asked for its texts.
        e = tPollEntry{source.address, 0, 0};
        listed = true;
    }
    if (!listed) mPollList.push_back(tPollEntry{source.address, 0, 0});
    // The next poll need not wait for the rest of the running period.
    mPollCountdown = 0;
}

void tN2kBusMonitor::AddToPollList(uint8_t address)
{
    for (const tPollEntry& e : mPollList) {
        if (e.address == address) return;
    }
    mPollList.push_back(tPollEntry{address, 0, 0});
}

void tN2kBusMonitor::OnMessage(uint32_t pgn, uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data)
{
    if (!mDevices.Ready() || data == nullptr) return;
    // In a PDU1 message the low byte of the number is the destination address. It is cleared so
    // that the number matches the constants: 0xEE23 becomes 0xEE00, which is 60928, the address
    // claim.
    if (N2kIsPdu1(pgn)) pgn &= ~0xFFu;
    // A proprietary PGN means what the unit's maker gave it only in that
    // maker's messages; other makers use the same numbers for other things.
    if (N2kIsProprietary(pgn) && !N2kIsUnitMakers(data, length)) return;
    const bool fromItself = source == ownAddress;
    const bool noAddress = ownAddress == 255;
    if (pgn == kPgnIsoRequest) return;
    if (pgn == kPgnAddressClaim) {
        if (!fromItself && !noAddress) OnAddressClaim(source, length, data);
        return;
    }
    // The update messages are handled ahead of the mBusy test below. mBusy is set for the whole of
    // a reception, so under that test the image blocks would be dropped and the transfer would
    // stall. Both handlers check for the unit's own address themselves.
    if (pgn == kPgnReprogramRequest) {
        OnReprogramRequest(source, ownAddress, length, data);
        return;
    }
    if (pgn == kPgnReprogramData) {
        OnImageBlock(source, ownAddress, length, data);
        return;
    }
    if (pgn == kPgnGpsModuleConfig) {
        OnGpsModuleConfig(source, length, data);
        return;
    }
    // From here on messages are ignored while an update is received, while the unit has no
    // address, or when they are its own.
    if (fromItself || noAddress || mBusy) return;
    switch (pgn) {
    case kPgnReprogramReply: OnReprogramReply(source, length, data); return;
    case kPgnFluidWarning: OnFluidWarning(source, length, data); return;
    case kPgnClearFluidWarning: OnClearFluidWarnings(); return;
    case kPgnEngineTankConfig:
    case kPgnSetEngineTank: OnEngineAndTank(source, length, data); return;
    default: break;
    }
    if (pgn == kPgnProductInfo || pgn == kPgnProprietaryProductInfo) {
        OnProductInfo(pgn, source, length, data);
        return;
    }
    // A negative row means that the message is not in the table of data messages. Kind 0 takes the
    // GNSS path, which also chooses the GPS source; the others go to the general decoder.
    const int32_t row = N2kDataPgnIndex(pgn);
    if (row < 0) return;
    if (N2kDataPgnKind(pgn) == 0) {
        OnGnss(pgn, row, source, length, data);
    } else {
        OnDeviceData(row, source, length, data);
    }
}

int32_t tN2kBusMonitor::SenderIndex(uint8_t source)
{
    const tDataSourceId s = mAddressMap[source];
    int32_t i = 0;
    // Only a fast find counts. Any other result, even a device found by a slower search, puts the
    // address in mClaimRequests, once however many messages come, and the caller drops the
    // message. Step then asks that address for its claim.
    if (N2kIsNoSource(s) || mDevices.Find(s, &i) != kFindFast) {
        bool listed = false;
        for (uint8_t a : mClaimRequests) listed = listed || a == source;
        if (!listed) mClaimRequests.push_back(source);
        return -1;
    }
    return i;
}

void tN2kBusMonitor::AddWaterSpeed(double knots, bool valid)
{
    tSonarDataHandler::The().AddBusWaterSpeed(knots, valid);
}

void tN2kBusMonitor::OnDeviceData(int32_t row, uint8_t source, uint16_t length, const uint8_t* data)
{
    const int32_t i = SenderIndex(source);
    if (i < 0) return;
    mDevices.Touch(i);
    tN2kDecodeHooks hooks;
    hooks.fuel = &mFuel;
    hooks.waterSpeed = &tN2kBusMonitor::AddWaterSpeed;
    hooks.temperature = [](int32_t channel, float celsius, bool valid) {
        // The one reading is passed for all three channels, but only the channel it belongs to is
        // marked valid. With channel 1 the middle pair counts; a channel outside 0 to 2 gives no
        // valid sample.
        tSonarDataHandler::The().AddTemperatureSample(celsius, valid && channel == 0, celsius, valid && channel == 1,
                                                      celsius, valid && channel == 2);
    };
    // The lambda cannot hold this object and posts through The(), so a monitor of another stack
    // gets no change hook.
    if (this == &The()) hooks.changed = [] { tN2kBusMonitor::The().PostEvent(kEventDeviceListChanged); };
    N2kDecodeDeviceData(mDevices, i, row, data, length, hooks);
}

void tN2kBusMonitor::SendAlarmSettings(const tDataSourceId& source, bool emptyOn, bool fullOn, uint8_t emptyPercent,
                                       uint8_t fullPercent)
{
    const tDeviceInfo& d = mDevices.FindOrDefault(source);
    // The address comes from the list entry, not from the caller's source, whose address may be
    // out of date if the device has since claimed another.
    const uint8_t address = d.source.address;
    // Settings go only to a device its product information identified (the
    // product flag); a product code only implied from its data is a guess.
    if (address == 255 || d.flags[0] == 0) return;
    const uint8_t instance = d.deviceInstance;
    const uint8_t e = emptyOn ? 1 : 0;
    const uint8_t f = fullOn ? 1 : 0;
    switch (d.productCode) {
    case 1781:
        // In all three messages the full setting stands before the empty one, the reverse of this
        // method's own parameters, both for the switches and for the percentages. Swapping them
        // would compile without a warning.
        mStack.SendProprietary130836(address, 1, instance, 255, 255, 0xFFFFFFFFu, 255, 255, f, e, fullPercent,
                                     emptyPercent);
        break;
    case 5868:
        mStack.SendProprietary130837(address, 1, instance, 0xFFFF, 0xFFFF, 0xFFFF, 255, f, e, fullPercent,
                                     emptyPercent);
        break;
    case 4088:
        mStack.SendProprietary130831(address, 1, instance, 0x7FFF, 0xFFFF, 0xFFFF, 127, 127, 255, f, e, fullPercent,
                                     emptyPercent);
        break;
    default: break;
    }
}

void tN2kBusMonitor::OnAddressClaim(uint8_t source, uint16_t length, const uint8_t* data)
{
    if (length < 8) return;
    // The first four bytes, lowest first, make the source id: 78 56 34 12 gives 0x12345678. The
    // last byte is widened to unsigned before the shift, as a value of 0x80 or more would not fit
    // a signed int.
    const int32_t id = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
    const tDataSourceId s{id, source};
    mAddressMap[source] = s;
    int32_t i = 0;
    int32_t result = mDevices.Find(s, &i);
    // An unknown device gets an entry only while the list holds fewer than kMaxDevices. The index
    // taken after Update relies on the new entry being placed last.
    if (result == kFindMissing && static_cast<size_t>(mDevices.Count()) < kMaxDevices) {
        tDeviceInfo entry;
        entry.source = s;
        mDevices.Update(entry);
        i = mDevices.Count() - 1;
    }
    if (i >= 0 && i < mDevices.Count()) {
        mDevices.Touch(i);
        mDevices.CacheAddress(s, i);
        mDevices.SetInstance(i, data[4]);
        const int32_t state = mDevices.At(i).listValue;
        // A claim proves that the device is alive, so these three states turn to OK. Any other
        // state is left alone.
        if (state == kDeviceNotResponding || state == kDevicePinging || state == kDeviceUnknown) {
            mDevices.SetState(i, kDeviceOk);
        }
    }
    // A device that was new or had to be searched for is asked for its product information; one
    // found at once is not asked again.
    if (result != kFindFast) AddToPollList(source);
}

void tN2kBusMonitor::OnProductInfo(uint32_t pgn, uint8_t source, uint16_t length, const uint8_t* data)
{
    for (tPollEntry& e : mPollList) {
        // The entry is only marked here; the next poll pass in Step removes it.
        if (e.address == source) e.answered = 1;
    }
    const bool proprietary = pgn == kPgnProprietaryProductInfo;
    if (proprietary) {
        // An address is in mVersionList once its standard product information held a version text.
        // The maker's own message is then ignored, so that it does not replace the better answer.
        // Step empties the list when no polls are left.
        for (uint8_t a : mVersionList) {
            if (a == source) return;
        }
    }
    const tDataSourceId s = mAddressMap[source];
    if (N2kIsNoSource(s) || length < 4) return;
    mDevices.TouchById(s);
    tDeviceInfo from;
    from.source = s;
    // Bytes 2-3: the product code, or in the maker's own message the image
    // id. Only a product of the product table counts: the entry then takes
    // its code and is marked identified; any other keeps no product code.
    bool reported = false;
    const uint16_t number = N2kReadU16(data, length, 2, reported);
    const tN2kProduct* product = nullptr;
    if (reported) product = proprietary ? N2kProductByImage(number) : N2kProductByCode(number);
    // Three outcomes are possible: a product in the table gives its code and the identified mark,
    // a fuel code outside the table gives the code without the mark, and anything else gives 0.
    uint16_t code = product != nullptr ? product->productCode : 0;
    // The fuel pages tell an engine with its own fuel gauge by its fuel-class
    // code, which the update table does not list: such a code is kept too,
    // without the identified mark (no update image is meant for it).
    if (product == nullptr && reported && !proprietary && N2kIsFuelProduct(number)) code = number;
    from.productCode = code;
    from.flags[0] = product != nullptr ? 1 : 0;
    // Only what the message holds is read; a short message gives empty
    // texts. A listed product without a model text is shown by its name.
    from.name = ProductText(data, length, 4, !proprietary);
    if (from.name.Length() == 0 && product != nullptr) from.name = tString(product->name);
    if (!proprietary && ProductText(data, length, 36, true).Length() > 0) {
        bool listed = false;
        for (uint8_t a : mVersionList) listed = listed || a == source;
        if (!listed) mVersionList.push_back(source);
    }
    // Makes Step ask once for the GNSS messages in kGpsPgns; Step clears the flag when it does.
    if (proprietary && code == kN2kGpsModuleProduct) mGpsModulePresent = true;
    if (!proprietary && code == kN2kWaterSpeedProduct) mFuel.SetWaterSpeedSource(s);
    if (N2kIsFuelProduct(code)) mFuelDevicePresent = true;
    if (IsSelectedDevice(s)) {
        if (proprietary) {
            // Bytes 36-38: the version as three decimal numbers.
            if (length >= 39) {
                char text[16];
                std::snprintf(text, sizeof text, "%u.%u.%u", data[36], data[37], data[38]);
                mSelectedSoftware = tString(text);
            }
        } else {
            mSelectedSoftware = ProductText(data, length, 36, true);
            mSelectedModel = ProductText(data, length, 68, true);
        }
    }
    mDevices.SetProduct(from);
    PostEvent(kEventDeviceListChanged);
}

void tN2kBusMonitor::OnGnss(uint32_t pgn, int32_t row, uint8_t source, uint16_t length, const uint8_t* data)
{
    const int32_t i = SenderIndex(source);
    if (i < 0) return;
    const tDataSourceId s = mAddressMap[source];
    mDevices.Touch(i);
    // A device that sends GNSS data but has not been identified is taken for a GPS module. Only
    // the code is set, so the missing mark still keeps SendAlarmSettings from writing to it.
    if (mDevices.At(i).flags[0] == 0) mDevices.SetProductCode(i, kN2kGpsModuleProduct);

    // GPS source selection.
    const tDataSourceId current = mHooks.gpsSource != nullptr ? mHooks.gpsSource() : tDataSourceId{};
    const int32_t found = mDevices.FindIndex(current);
    tDataSourceId chosen = current;
    // With no GPS source chosen, or one that is no longer listed, the sender takes its place. The
    // local copy is changed too, so that the comparison below treats the sender as the current
    // source.
    if (found == kFindNone || found == kFindMissing) {
        chosen = s;
        if (mHooks.setGpsSource != nullptr) mHooks.setGpsSource(s);
    }
    const bool automatic = mHooks.autoGpsSelection != nullptr && mHooks.autoGpsSelection();
    // Only row 1, message 129029, carries the PDOP read here, and a choice needs more than one
    // module. Step refreshes that count with its presence check.
    if (row == 1 && automatic && mGpsModules > 1) {
        bool valid = false;
        const int16_t pdop = N2kReadI16(data, length, 36, valid);
        if (valid && pdop >= 0) {
            const bool isCurrent = chosen.sourceId == s.sourceId;
            if (isCurrent) {
                // The current source rewrites the mark even when its value gets worse, so others
                // can then overtake it. If it goes from 180 to 260, a module with 200 wins; had
                // the mark stayed at 180, it would not. A PDOP of 0 from another module does not
                // win.
                mBestPdop = static_cast<uint16_t>(pdop);
            } else if (pdop != 0 && static_cast<uint16_t>(pdop) < mBestPdop) {
                mBestPdop = static_cast<uint16_t>(pdop);
                if (mHooks.setGpsSource != nullptr) mHooks.setGpsSource(s);
                PostEvent(kEventDeviceListChanged);
            }
        }
    }
    // The data is posted for whichever module sent it, not only for the chosen one; the source id
    // lets the receiver tell them apart.
    if (mHooks.postGpsData != nullptr) mHooks.postGpsData(pgn, row, s.sourceId, length, data);
    if (mDevices.At(i).listValue != kDeviceOk) {
        mDevices.SetState(i, kDeviceOk);
        PostEvent(kEventDeviceListChanged);
    }
}

void tN2kBusMonitor::Step(uint32_t elapsed)
{
    if (IsCanEnabled()) {
        // In these tests Every stands before the other conditions, so its countdown runs on even
        // when there is nothing to do. With the order turned round, the countdown would stop
        // whenever the condition was false.
        if (Every(mSensorCountdown, elapsed, 201)) {
            mFuel.UpdateRemaining();
            mFuel.UpdateEconomy();
            SendOwnSonarValues();
        }
        if (Every(mPresenceCountdown, elapsed, 601)) {
            mGpsModules = static_cast<uint8_t>(mDevices.CountProduct(kN2kGpsModuleProduct));
            mDevices.ExpireSilent(mExpiryHold);
        }
        // The flag is cleared only when the stack accepts the request; until then each step tries
        // again.
        if (mRequestClaims && mStack.SendIsoRequest(kPgnAddressClaim, 255, 6) == kN2kOk) mRequestClaims = false;
        if (Every(mConfigCountdown, elapsed, 401) && mFuelDevicePresent && !mTanks.valid) {
            mStack.SendIsoRequest(kPgnEngineTankConfig, 255, 6);
        }
        if (Every(mGpsCountdown, elapsed, 201) && mGpsModulePresent) {
            mGpsModulePresent = false;
            for (const tGpsPgn& g : kGpsPgns) mStack.SendIsoRequest(g.pgn, 255, 6);
        }
        if (Every(mPollCountdown, elapsed, 41)) {
            for (size_t i = 0; i < mPollList.size();) {
                if (mPollList[i].answered != 0 || mPollList[i].polls >= kMaxPolls) {
                    // The last entry is moved into the gap and the index stays where it is,
                    // because the moved entry has not been checked yet. The order of the list does
                    // not matter.
                    mPollList[i] = mPollList.back();
                    mPollList.pop_back();
                } else {
                    ++i;
                }
            }
            if (mPollList.empty()) {
                mVersionList.clear();
            } else {
                // One device is polled per pass, in turn. The index only grows and is reduced by
                // the current size, so it stays in range after entries have been removed.
                tPollEntry& e = mPollList[mPollIndex++ % mPollList.size()];
                if (e.address != 255) {
                    mStack.SendIsoRequest(kPgnProductInfo, e.address, 6);
                    mStack.SendIsoRequest(kPgnProprietaryProductInfo, e.address, 6);
                    ++e.polls;
                }
            }
        }
        if (Every(mLogCountdown, elapsed, 61)) {
            FlushFrameLog();
            if (!mClaimRequests.empty()) {
                mStack.SendIsoRequest(kPgnAddressClaim, mClaimRequests.front(), 6);
                // The request is removed whether or not it could be sent. If the device is still
                // unknown, its next data message queues the address again.
                mClaimRequests.erase(mClaimRequests.begin());
            }
        }
        if (Every(mMissingCountdown, elapsed, 21)) CheckMissingBlocks();
    }
    // The blocks of an update the unit sends go out whether or not the CAN
    // interface is enabled (the senders then refuse them and they wait).
    if (Every(mBlockCountdown, elapsed, 21) && mSending.active) SendQueuedBlocks();
}

uint32_t tN2kBusMonitor::StepsToNextWork() const
{
    // Countdowns whose action would do nothing now are left to count on:
    // they catch up at the next step that runs, as the others do.
    uint32_t next = StepsUntilDue(mSensorCountdown);
    next = std::min(next, StepsUntilDue(mPresenceCountdown));
    // The request for claims goes out once the unit has its own address
    // (the claim's progress wakes the step before that).
    if (mRequestClaims && mStack.GetOwnAddress(0) < 252) next = 1;
    if (mFuelDevicePresent && !mTanks.valid) next = std::min(next, StepsUntilDue(mConfigCountdown));
    if (mGpsModulePresent) next = std::min(next, StepsUntilDue(mGpsCountdown));
    if (!mPollList.empty()) next = std::min(next, StepsUntilDue(mPollCountdown));
    if (mFrameLog || !mClaimRequests.empty()) next = std::min(next, StepsUntilDue(mLogCountdown));
    if (mUpdate.receiving) next = std::min(next, StepsUntilDue(mMissingCountdown));
    if (mSending.active) next = std::min(next, StepsUntilDue(mBlockCountdown));
    return next;
}

void tN2kBusMonitor::SendQueuedBlocks()
{
    // At most half the queue (rounded up) per pass; a refused block stays
    // at the head and ends the pass.
    size_t sent = 0;
    // The queue shrinks while the count grows, which gives the half. With five blocks the tests
    // are 0 < 5, 1 < 4, 2 < 3 and 3 < 2, so three go out. A block leaves the queue only after the
    // stack has accepted it.
    while (!mSending.blocks.empty() && sent < mSending.blocks.size()) {
        const uint16_t block = mSending.blocks.front();
        if (mStack.SendReprogramData(mSending.imageId, block, mSending.image.data(),
                                     static_cast<uint32_t>(mSending.image.size())) != kN2kOk) {
            return;
        }
        mSending.blocks.erase(mSending.blocks.begin());
        ++sent;
    }
}

void tN2kBusMonitor::SendOwnSonarValues()
{
    const tN2kOwnSonarValues own =
        mHooks.ownSonarValues != nullptr ? mHooks.ownSonarValues() : tN2kOwnSonarValues{};
    // Depth in centimetres and its offset in millimetres, each cut to a whole
    // number; a value the fields cannot carry goes out as not available.
    uint32_t depth = 0xFFFFFFFFu;
    int16_t offset = 0x7FFF;
    if (own.depthValid) {
        // A depth of 10 feet is 304.8 cm and goes out as 304; an offset of -1.5 feet is -457.2 mm
        // and goes out as -457. The range tests come before the casts, as casting a value that
        // does not fit is undefined. They are also false for NaN, which leaves the not-available
        // value.
        const double cm = own.depthFeet * 0.3048 * 100.0;
        const double mm = own.offsetFeet * 0.3048 * 1000.0;
        if (cm >= 0.0 && cm < 4294967293.0) depth = static_cast<uint32_t>(cm);
        if (mm > -32767.0 && mm < 32766.0) offset = static_cast<int16_t>(mm);
    }
    mStack.SendWaterDepth(depth, offset);
    // The unit sends its own speed only while no device on the bus is the water speed source. 5
    // knots are 9.26 km/h, or 257.2 cm/s, sent as 257.
    if (own.speedValid && N2kIsNoSource(mFuel.WaterSpeedSource())) {
        const double cms = own.speedKnots * 1.852 * (1000.0 / 36.0);
        if (cms >= 0.0 && cms < 65533.0) mStack.SendSpeed(static_cast<uint16_t>(cms), 0xFFFF);
    }
}

void tN2kBusMonitor::OnGpsModuleConfig(uint8_t source, uint16_t length, const uint8_t* data)
{
    const tDataSourceId s = mAddressMap[source];
    mDevices.TouchById(s);
    if (!IsSelectedDevice(s)) return;
    bool valid = false;
    const auto byte4 = static_cast<uint8_t>(N2kReadI8(data, length, 4, valid));
    if (!valid) return;
    // Bits 4 and 5 of the byte hold the setting, 0 to 3: 0x25 gives 2.
    mGpsModuleConfig = (byte4 >> 4) & 3u;
    PostEvent(kEventDeviceListChanged);
}

void tN2kBusMonitor::OnReprogramReply(uint8_t source, uint16_t length, const uint8_t* data)
{
    if (!N2kIsUnitMakers(data, length) || mUpdate.receiving) return;
    // An open update page takes the reply and no notice is shown. Without one, the user is told
    // once; mNoticeGiven holds back the notice for later replies.
    if (mReplyHook != nullptr && mReplyPage != nullptr) {
        mReplyHook(mReplyPage, kPgnReprogramReply, source, length, data);
        return;
    }
    if (mNoticeGiven) return;
    mNoticeGiven = true;
    if (mHooks.raiseAlarmText != nullptr) mHooks.raiseAlarmText(kN2kUpdateNoticeAlarm, kN2kUpdateNoticeText);
}

// --- Fluid warnings and the engine-and-tank layout --------------------------

void tN2kBusMonitor::Raise(int32_t row) const
{
    if (mHooks.raiseAlarm != nullptr) mHooks.raiseAlarm(row);
}

void tN2kBusMonitor::ClearRow(int32_t row) const
{
    if (mHooks.clearAlarm != nullptr) mHooks.clearAlarm(row);
}

// Fluid-alarm records are kept per device NAME (the source id): a device
// that claims another address keeps its one record.
static bool SameFluidSender(const tDataSourceId& a, const tDataSourceId& b)
{
    // Two unknown sources do not match each other, so a sender without a NAME finds no record.
    return !N2kIsNoSource(a) && !N2kIsNoSource(b) && a.sourceId == b.sourceId;
}

tN2kBusMonitor::tFluidAlarm tN2kBusMonitor::GetFluidAlarm(const tDataSourceId& source) const
{
    for (const tFluidAlarm& a : mFluidAlarms) {
        if (SameFluidSender(a.source, source)) return a;
    }
    return tFluidAlarm{};
}

void tN2kBusMonitor::RemoveFluidAlarm(const tDataSourceId& source)
{
    std::erase_if(mFluidAlarms, [&](const tFluidAlarm& a) { return SameFluidSender(a.source, source); });
}

void tN2kBusMonitor::OnClearFluidWarnings()
{
    // The rows are cleared once per record, and with no record they are not touched. State 3 is
    // the same cleared state that OnFluidWarning stores.
    for (tFluidAlarm& a : mFluidAlarms) {
        ClearRow(kAlarmHighFluid);
        ClearRow(kAlarmLowFluid);
        a.highState = 3;
        a.lowState = 3;
    }
}

void tN2kBusMonitor::OnFluidWarning(uint8_t source, uint16_t length, const uint8_t* data)
{
    const tDataSourceId s = mAddressMap[source];
    // Warnings count for listed devices only: a record leaves with its
    // device, so the records never outnumber the list.
    const int32_t found = mDevices.FindIndex(s);
    if (found != kFindFast && found != kFindSearched) return;
    mDevices.TouchById(s);
    // Byte 5: the high-level state in the high nibble, the low-level state
    // in the low one; a state, instance or level that is not available is
    // none (0, 255, 0).
    tFluidAlarm record;
    record.source = s;
    bool valid = false;
    // The offset is counted in bits: 44 is the upper half of byte 5. A byte of 0x23 gives high
    // state 2, which raises its alarm, and low state 3, which clears its own.
    const auto high = static_cast<int32_t>(N2kReadField(data, length, 5 * 8 + 4, kNibble, valid));
    record.highState = valid ? high : 0;
    const auto low = static_cast<int32_t>(N2kReadField(data, length, 5 * 8, kNibble, valid));
    record.lowState = valid ? low : 0;
    const uint8_t instance = N2kReadU8(data, length, 6, valid);
    record.instance = valid ? instance : uint8_t{255};
    const int8_t level = N2kReadI8(data, length, 7, valid);
    record.level = valid ? level : 0;
    bool stored = false;
    for (tFluidAlarm& a : mFluidAlarms) {
        if (!SameFluidSender(a.source, s)) continue;
        stored = true;
        // A repeat with the same content posts no event, so a device that sends its warning over
        // and over does not keep redrawing the list. The alarm below is still raised each time.
        if (!(a == record)) {
            a = record;
            PostEvent(kEventDeviceListChanged);
        }
    }
    if (!stored) {
        mFluidAlarms.push_back(record);
        PostEvent(kEventDeviceListChanged);
    }
    if (record.highState == 2) Raise(kAlarmHighFluid);
    if (record.highState == 3 || record.lowState == 3) {
        for (tFluidAlarm& a : mFluidAlarms) {
            if (!SameFluidSender(a.source, s)) continue;
            if (record.highState == 3) {
                ClearRow(kAlarmHighFluid);
                a.highState = 3;
            }
            if (record.lowState == 3) {
                ClearRow(kAlarmLowFluid);
                a.lowState = 3;
            }
        }
    }
    if (record.lowState == 2) Raise(kAlarmLowFluid);
}

void tN2kBusMonitor::OnEngineAndTank(uint8_t source, uint16_t length, const uint8_t* data)
{
    mDevices.TouchById(mAddressMap[source]);
    bool valid = false;
    const uint8_t byte9 = N2kReadU8(data, length, 9, valid);
    const uint8_t type = byte9 & 0xF;
    bool changed = byte9 != mTanks.type;
    auto store = [&](int slot, int at) {
        // The lambda has its own flag so that the outer one keeps telling whether byte 9 was
        // present. A capacity that is not available leaves the stored one alone.
        bool known = false;
        const uint16_t raw = N2kReadU16(data, length, at, known);
        if (!known) return;
        // The raw value counts tenths of a litre: 1000 is 0.1 cubic metre, or 26.4 US gallons.
        // Changes are compared in whole gallons, so going from 26.4 to 26.9 stores the new value
        // but does not report a change.
        const double gallons = raw * 0.0001 * 264.172052;
        if (static_cast<int64_t>(mTanks.capacity[slot]) != static_cast<int64_t>(gallons)) changed = true;
        mTanks.capacity[slot] = gallons;
        mTanks.capacityValid[slot] = true;
    };
    store(type == 0 || type == 2 || type == 4 ? 1 : 0, 3);
    store(type == 1 || type == 3 ? 2 : 1, 5);
    store(2, 7);
    mTanks.valid = valid;
    if (valid) {
        mTanks.type = type;
        SetVesselConfiguration(type);
    }
    for (int32_t t = 0; t < 3; ++t) {
        if (mTanks.capacityValid[t]) mFuel.SetTankCapacity(t, mTanks.capacity[t], false);
    }
    if (changed) {
        mTanks.changed = true;
        PostEvent(kEventDeviceListChanged);
    }
}

// --- The unit's own update ----------------------------------------------

void tN2kBusMonitor::OnReprogramRequest(uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data)
{
    if (source == ownAddress || length < 14 || !N2kIsUnitMakers(data, length) || mUpdate.receiving) return;
    if ((data[2] | data[3] << 8) != kUnitImageId) return;
    const uint32_t imageLength = data[9] | data[10] << 8 | static_cast<uint32_t>(data[11]) << 16 |
                                 static_cast<uint32_t>(data[12]) << 24;
    // An image must hold more than its 256-byte header and stay within what
    // the unit can take; otherwise the request is refused and nothing
    // changes.
    if (imageLength <= 256 || imageLength > kUpdateMaxLength) return;
    std::vector<uint8_t> image;
    try {
        // The buffer is filled up to whole windows of 32 blocks of 128 bytes: 5000 bytes need
        // 8192, and exactly 4096 also give 8192. It is allocated before mUpdate is touched, so
        // running out of memory leaves the old state as it was.
        image.assign((imageLength / 4096 + 1) * 4096, 0xFF);
    } catch (const std::bad_alloc&) {
        return;
    }
    tUpdate& u = mUpdate;
    u = tUpdate{};
    u.source = source;
    std::memcpy(u.header, data + 4, 3);
    u.checksum = static_cast<uint16_t>(data[7] | data[8] << 8);
    u.length = imageLength;
    u.first = (data[13] & 1) != 0;
    u.image = std::move(image);
    // The hook runs before the first reply, so that the sender finds the
    // unit's screen already given back to the transfer.
    if (mHooks.updateStarted != nullptr) mHooks.updateStarted();
    mStack.SendReprogramStatus(0, kStatusNextWindow);
    u.receiving = true;
    mBusy = true;
    // The check for missing blocks starts its period afresh, so the sender has time to deliver
    // before it is asked again.
    mMissingCountdown = 20;
    PublishReception();
}

void tN2kBusMonitor::PublishReception()
{
    // The progress is copied under the kernel lock so that ReceptionProgress can be called from
    // another thread without touching mUpdate. Each change of the receiving state or the window
    // must therefore be followed by this call.
    tKernelLockGuard lock;
    mReceptionShown.receiving = mUpdate.receiving;
    mReceptionShown.firstBlock = mUpdate.firstBlock;
    mReceptionShown.length = mUpdate.length;
}

tN2kBusMonitor::tReceptionProgress tN2kBusMonitor::ReceptionProgress() const
{
    tKernelLockGuard lock;
    return mReceptionShown;
}

void tN2kBusMonitor::OnImageBlock(uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data)
{
    tUpdate& u = mUpdate;
    // Blocks count only from the source the transfer is bound to.
    if (!u.receiving || source == ownAddress || source != u.source || length < 134 || !N2kIsUnitMakers(data, length)) {
        return;
    }
    if ((data[2] | data[3] << 8) != kUnitImageId) return;
    const uint16_t block = static_cast<uint16_t>(data[4] | data[5] << 8);
    // Blocks outside the current window are dropped, such as late repeats of an earlier one.
    // Within it they may come in any order, and a repeat overwrites its slot: in the window 32 to
    // 63, block 37 goes to slot 5.
    if (block < u.firstBlock || block > u.lastBlock) return;
    tUpdate::tSlot& slot = u.slots[block % 32];
    slot.block = block;
    std::memcpy(slot.data, data + 6, 128);
    slot.marker = 0xFF;
    // The window is copied only when all 32 slots are filled, so the last one needs its full 32
    // blocks too, even if the image ends within it.
    for (const tUpdate::tSlot& s : u.slots) {
        if (s.marker != 0xFF) return;
    }
    for (int k = 0; k < 32; ++k) {
        const size_t at = static_cast<size_t>(u.firstBlock) * 128 + static_cast<size_t>(k) * 128;
        if (at + 128 <= u.image.size()) std::memcpy(u.image.data() + at, u.slots[k].data, 128);
        u.slots[k].marker = 0;
        u.slots[k].block = 0;
    }
    ++u.windows;
    u.firstBlock = static_cast<uint16_t>(u.firstBlock + 32);
    u.lastBlock = static_cast<uint16_t>(u.lastBlock + 32);
    u.stall = 0;
    u.sinceProgress = 0;
    PublishReception();
    // An image of 5000 bytes has its last byte in block 39. After the first window 32 <= 39 asks
    // for another; after the second 64 is past the end and the checksum is tested.
    if (u.firstBlock <= u.length / 128) {
        mStack.SendReprogramStatus(0, kStatusNextWindow);
        return;
    }
    uint32_t sum = 0;
    // The sum leaves out the 256-byte header and uses the announced length, so the 0xFF filling
    // does not count. Only the low 16 bits are compared: a sum of 0x12345 matches 0x2345.
    for (uint32_t i = 256; i < u.length; ++i) sum += u.image[i];
    EndUpdate((sum & 0xFFFF) == u.checksum);
}

void tN2kBusMonitor::EndUpdate(bool sound)
{
    tUpdate& u = mUpdate;
    // Normal traffic is let through again on both outcomes, before the sender is told the result.
    mBusy = false;
    u.receiving = false;
    u.checksumFailed = !sound;
    PublishReception();
    if (sound) {
        mStack.SendReprogramStatus(0, kStatusProgrammed);
        // The screen first, then the request is recorded (only recorded:
        // the image is never run here).
        const uint32_t bytes = u.length - 256;
        if (mHooks.programmingRequested != nullptr) mHooks.programmingRequested(bytes);
        u.programmingRequested = true;
        u.programmingBytes = bytes;
    } else {
        mStack.SendReprogramStatus(0, kStatusChecksumError);
    }
    RestoreDemoMode();
}

void tN2kBusMonitor::LeaveDemoMode()
{
    const bool on = mHooks.demoMode != nullptr && mHooks.demoMode();
    // The state is saved before demo mode is switched off, so that RestoreDemoMode can bring it
    // back when the transfer ends. It is saved even when it is off.
    SaveDemoMode(on);
    if (on && mHooks.applyDemoMode != nullptr) mHooks.applyDemoMode(false);
}

void tN2kBusMonitor::RestoreDemoMode() const
{
    if (mDemoModeSaved && mHooks.applyDemoMode != nullptr) mHooks.applyDemoMode(mSavedDemoMode);
}

void tN2kBusMonitor::CheckMissingBlocks()
{
    tUpdate& u = mUpdate;
    if (!u.receiving) return;
    // A transfer that makes no progress for a stated time ends, so that the
    // monitor does not stay muted.
    if (++u.sinceProgress > kUpdateStallChecks) {
        mBusy = false;
        u.receiving = false;
        u.image.clear();
        PublishReception();
        mStack.SendReprogramStatus(0, kStatusChecksumError);
        RestoreDemoMode();
        return;
    }
    // The first six checks after a completed window only count, and the seventh asks for blocks.
    // At most two missing ones are named, then the count starts again, which keeps the requests
    // from flooding the bus.
    if (u.stall++ <= 5) return;
    int sent = 0;
    for (int k = 0; k < 32 && sent < 2; ++k) {
        if (u.slots[k].marker == 0xFF) continue;
        mStack.SendReprogramStatus(1, static_cast<uint32_t>(u.firstBlock) + static_cast<uint32_t>(k));
        ++sent;
    }
    u.stall = 0;
}

void tN2kBusMonitor::SetFrameLog(bool on)
{
    if (on && !mFrameLog) {
        // Frames that came in while the log was off are not written.
        tKernelLockGuard lock;
        // The read position is moved before the flag goes on, so the first flush starts with
        // frames received from now on.
        mFrameLogRead = N2kFrameRingWritePosition();
    }
    mFrameLog = on;
    SetN2kFrameLogFlag(on);
}

void tN2kBusMonitor::FlushFrameLog()
{
    const bool model = mHooks.frameLogModel == nullptr || mHooks.frameLogModel();
    const int fd = N2kFrameLogFile();
    if (!model || !mFrameLog || fd < 0) return;
    int write = 0;
    {
        tKernelLockGuard lock;
        // The end is read once, so frames that arrive during the flush wait for the next one and
        // the loop comes to an end.
        write = N2kFrameRingWritePosition();
    }
    while (mFrameLogRead != write) {
        tCanFrame f;
        {
            tKernelLockGuard lock;
            // The frame is copied under the lock and then formatted and written without it, so
            // that slow file output does not hold up the rest of the system.
            f = *N2kFrameRingEntry(mFrameLogRead);
        }
        // The message number is 17 bits wide and starts at bit 8, with the source address below
        // it: identifier 0x09F80102 is message 129025 from address 2.
        uint32_t pgn = (f.identifier >> 8) & 0x1FFFF;
        if (N2kIsPdu1(pgn)) pgn &= ~0xFFu;
        char text[8];
        for (int i = 0; i < 8; ++i) text[i] = std::isalnum(f.data[i]) != 0 ? static_cast<char>(f.data[i]) : '.';
        char line[128];
        const int n = std::snprintf(line, sizeof line,
                                    "%d\t%d\t%2.2X  %2.2X  %2.2X  %2.2X  %2.2X  %2.2X  %2.2X  %2.2X\t%c%c%c%c%c%c%c%c\t%d\r\n",
                                    static_cast<int>(pgn), static_cast<int>(f.identifier & 0xFF), f.data[0], f.data[1],
                                    f.data[2], f.data[3], f.data[4], f.data[5], f.data[6], f.data[7], text[0], text[1],
                                    text[2], text[3], text[4], text[5], text[6], text[7], static_cast<int>(f.timeStamp));
        // On a failed write the position is not advanced, so the same frame is tried again at the
        // next flush.
        if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) < 0) break;
        mFrameLogRead = (mFrameLogRead + 1) % kN2kFrameRingLength;
    }
}

void N2kReceiveHandler(uint32_t pgn, uint8_t source, uint8_t ownAddress, uint16_t length, const uint8_t* data)
{
    // A plain function that passes the message on to the shared monitor, for a caller that cannot
    // hold an object.
    tN2kBusMonitor::The().OnMessage(pgn, source, ownAddress, length, data);
}

void N2kTickDivider()
{
    static bool odd = false;
    if (!IsCanEnabled()) return;
    // Every second call made while CAN is enabled runs N2kTick: the first only sets the flag, the
    // second ticks. Calls made while it is disabled do not change the flag, so the alternation
    // goes on where it stopped.
    odd = !odd;
    if (!odd) N2kTick();
}
