/*
 * Keeps the settings records in the user-data store, each as a plain sequence of fields under its
 * group number, entry 0. One Form overload per record type fixes the field order for both
 * directions, and Read and Write run it over a memory stream. A load function first sets the
 * defaults and then lets Read lay the stored fields over them; Read may also write the record
 * back. Many store functions write first and then hand the new values to the running object that
 * uses them, on the caller's task. The page key settings differ, as they come from the overlay
 * source and are only read.
 */
#include "faces/event_settings.h"

#include <cstring>

#include "dataitems/overlay_sources.h"
#include "events/event_generator.h"
#include "faces/event_generator_messages.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "sonar/sonar_message_handler.h"
#include "events/trail_recorder.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "sonar/sonar.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

// One field of a record. Reading past the stored bytes leaves the field as
// it was, so a short record keeps its defaults from there on.
template <class T>
void Field(tBufferedStream& s, bool writing, T& v)
{
    // The branch is picked by the exact type of the field, so changing a member's type in its
    // struct also changes the stored layout. A type without a branch stops the build, because the
    // assertion depends on T.
    if (writing) {
        if constexpr (std::is_same_v<T, bool>) s.WriteBool(v);
        else if constexpr (std::is_same_v<T, uint8_t>) s.WriteU8(v);
        else if constexpr (std::is_same_v<T, int16_t>) s.WriteI16(v);
        else if constexpr (std::is_same_v<T, uint16_t>) s.WriteU16(v);
        else if constexpr (std::is_same_v<T, int32_t>) s.WriteI32(v);
        else if constexpr (std::is_same_v<T, uint32_t>) s.WriteU32(v);
        else if constexpr (std::is_same_v<T, double>) s.WriteDouble(v);
        else if constexpr (std::is_same_v<T, tString>) s.WriteString(v);
        else static_assert(sizeof(T) == 0, "no stream form");
    } else {
        if constexpr (std::is_same_v<T, bool>) s.ReadBool(v);
        else if constexpr (std::is_same_v<T, uint8_t>) s.ReadU8(v);
        else if constexpr (std::is_same_v<T, int16_t>) s.ReadI16(v);
        else if constexpr (std::is_same_v<T, uint16_t>) s.ReadU16(v);
        else if constexpr (std::is_same_v<T, int32_t>) s.ReadI32(v);
        else if constexpr (std::is_same_v<T, uint32_t>) s.ReadU32(v);
        else if constexpr (std::is_same_v<T, double>) s.ReadDouble(v);
        else if constexpr (std::is_same_v<T, tString>) {
            // The string is read into a temporary and taken over only if the read succeeded, so
            // that a failed read cannot damage the default in v.
            tString read;
            s.ReadString(read);
            if (s.LastReadOk()) v = read;
        } else static_assert(sizeof(T) == 0, "no stream form");
    }
}

// An f32 carried as its 32-bit pattern.
void F32Field(tBufferedStream& s, bool writing, float& v)
{
    // The pattern starts as that of v, so a read past the end puts the same value back. Copying
    // the bytes avoids a numeric conversion: 1.0f travels as 0x3F800000, not as 1.
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Field(s, writing, bits);
    if (!writing) std::memcpy(&v, &bits, sizeof v);
}

// The stream form of each record, both ways (writing: v is only read).
void Form(tBufferedStream& s, bool w, tSonarAlarmSettings& v)
{
    // The four switches share one byte: shallow and zone on gives 1 + 4 = 5. When reading, the
    // byte built from the defaults stays in place if nothing can be read, and unpacks to the same
    // switches.
    uint8_t flags = static_cast<uint8_t>((v.shallowOn ? 1 : 0) | (v.deepOn ? 2 : 0) | (v.zoneOn ? 4 : 0) |
                                         (v.fishOn ? 8 : 0));
    Field(s, w, flags);
    if (!w) {
        v.shallowOn = flags & 1;
        v.deepOn = (flags >> 1) & 1;
        v.zoneOn = (flags >> 2) & 1;
        v.fishOn = (flags >> 3) & 1;
    }
    F32Field(s, w, v.shallow);
    F32Field(s, w, v.deep);
    F32Field(s, w, v.zoneUpper);
    F32Field(s, w, v.zoneLower);
}

void Form(tBufferedStream& s, bool w, tSonarCalibration& v)
{
    F32Field(s, w, v.keelOffset);
    Field(s, w, v.speedPercent);
}

void Form(tBufferedStream& s, bool w, tSonarLogSettings& v)
{
    // The stream carries a bool while the struct holds a number, so any nonzero value comes back
    // as 1. The assignment after Field also runs when writing, where it touches only the copy made
    // by Write.
    bool on = v.loggingOn != 0;
    Field(s, w, on);
    v.loggingOn = on ? 1 : 0;
    Field(s, w, v.fileName);
    Field(s, w, v.startTime);
    Field(s, w, v.recordLength);
}

void Form(tBufferedStream& s, bool w, tNavigationAlarmSettings& v)
{
    // The order of these lines is the stored layout. A new field belongs at the end: an older
    // record then runs out there and keeps its default, whereas a field put in the middle would
    // shift those behind it.
    Field(s, w, v.anchorOn);
    Field(s, w, v.anchorDistance);
    Field(s, w, v.arrivalOn);
    Field(s, w, v.arrivalDistance);
    Field(s, w, v.offCourseOn);
    Field(s, w, v.offCourseDistance);
    Field(s, w, v.passedOn);
    Field(s, w, v.fifthFlag);
}

void Form(tBufferedStream& s, bool w, tTimerSettings& v)
{
    Field(s, w, v.running);
    Field(s, w, v.alarmOn);
    Field(s, w, v.seconds);
}

void Form(tBufferedStream& s, bool w, tAlarmClockSettings& v)
{
    Field(s, w, v.on);
    Field(s, w, v.second);
    Field(s, w, v.minute);
    Field(s, w, v.hour);
}

void Form(tBufferedStream& s, bool w, tTripComputerSettings& v)
{
    Field(s, w, v.on);
    Field(s, w, v.minimumSpeed);
}

void Form(tBufferedStream& s, bool w, tTripData& v)
{
    Field(s, w, v.movingSeconds);
    Field(s, w, v.tripDistance);
    Field(s, w, v.odometer);
    Field(s, w, v.maximumSpeed);
    Field(s, w, v.samples);
    Field(s, w, v.averageSpeed);
}

void Form(tBufferedStream& s, bool w, tTrailSettings& v)
{
    Field(s, w, v.on);
    Field(s, w, v.mode);
    Field(s, w, v.interval);
    Field(s, w, v.distance);
}

void Form(tBufferedStream& s, bool w, tNavigationAlarmLatches& v)
{
    Field(s, w, v.anchor);
    Field(s, w, v.offCourse);
    Field(s, w, v.arrival);
    Field(s, w, v.passed);
}

void Form(tBufferedStream& s, bool w, tTripRecord& v)
{
    Field(s, w, v.distance);
    Field(s, w, v.operatingCount);
}

void Form(tBufferedStream& s, bool w, tSettingsItem99& v)
{
    // The loops take their lengths from the arrays, so resizing values would move second, sixth
    // and reals within the stored record.
    Field(s, w, v.first);
    for (int32_t& x : v.values) Field(s, w, x);
    Field(s, w, v.second);
    Field(s, w, v.sixth);
    for (double& x : v.reals) Field(s, w, x);
}

// Lets single numbers and bools pass through Read and Write like whole records. Overloads of Form
// must stand above those two templates, which look the name up from where they are defined.
template <class T>
void Form(tBufferedStream& s, bool w, T& v)
    requires std::is_arithmetic_v<T>
{
    Field(s, w, v);
}

template <class T>
void Write(int32_t group, const T& value)
{
    // Form takes a reference it may change, hence the copy. The result of WriteRecord is dropped,
    // so store functions go on to update the running objects even when the record was not saved.
    tMemoryStream out;
    T copy = value;
    Form(out, true, copy);
    (void)tDataStorageClient().WriteRecord(group, 0, out);
}

// out holds the defaults on entry.
template <class T>
void Read(int32_t group, T& out)
{
    tMemoryStream in;
    if (tDataStorageClient().ReadRecord(group, 0, in) == kStoreOk) {
        Form(in, false, out);
        // Only a read that ends without either condition leaves the store alone. Otherwise out,
        // now a mix of stored fields and defaults, is written back. If a sonar alarm record ended
        // after shallow, deep would stay 100 and the zone 20 to 40, and the full record would be
        // saved. Loading can therefore write.
        if (!in.Failed() && !in.EndOfData()) return;
    }
    Write(group, out);
}

// The fallback is also what gets stored when the group has no readable record, so later loads find
// it there.
template <class T>
T ReadScalar(int32_t group, T fallback)
{
    T value = fallback;
    Read(group, value);
    return value;
}

}  // namespace

// ---- sonar records ------------------------------------------------------------------------------

void LoadSonarItem9(tSonarAlarmSettings& alarms)
{
    // Clearing comes first because a short record leaves fields untouched, and the caller's old
    // contents would otherwise show through. The four limits then get defaults of their own.
    alarms = {};
    alarms.shallow = 1.0f;
    alarms.deep = 100.0f;
    alarms.zoneUpper = 20.0f;
    alarms.zoneLower = 40.0f;
    Read(kSonarAlarmGroup, alarms);
}

void StoreSonarItem9(const tSonarAlarmSettings& alarms)
{
    // Both the sonar object and its data handler are given the settings, so a change has to reach
    // the two of them.
    Write(kSonarAlarmGroup, alarms);
    tSonar::The().SetAlarmSettings(alarms);
    tSonarDataHandler::The().SetAlarmSettings(alarms);
}

void LoadSonarCalibration(tSonarCalibration& calibration)
{
    calibration = {};
    Read(kSonarCalibrationGroup, calibration);
}

// Here only the data handler is told of the new values; tSonar is not called.
void StoreSonarCalibration(const tSonarCalibration& calibration)
{
    Write(kSonarCalibrationGroup, calibration);
    tSonarDataHandler::The().SetCalibration(calibration);
}

void LoadSonarLogSettings(tSonarLogSettings& settings)
{
    // The log's defaults first: the fields the record does not carry keep
    // them.
    SetSonarLogDefaults(settings);
    Read(kSonarLogSettingsGroup, settings);
}

void StoreSonarLogSettings(const tSonarLogSettings& settings)
{
    // The running log is reached in two places, the sonar object and the data handler's recorder,
    // and both get the same settings.
    Write(kSonarLogSettingsGroup, settings);
    tSonar::The().SetLogSettings(settings);
    tSonarDataHandler::The().Recorder().Configure(settings);
}

// ---- navigation and trail records ---------------------------------------------------------------

void LoadNavigationItem24(tNavigationAlarmSettings& out)
{
    out = {};
    Read(kNavigationAlarmGroup, out);
}

void StoreNavigationItem24(const tNavigationAlarmSettings& in)
{
    Write(kNavigationAlarmGroup, in);
    // The commit names the record only by group and entry, so it must follow the Write that puts
    // the new contents there.
    CommitSettingsRecord(kNavigationAlarmGroup, 0);
    (void)tNavigationFollower::The().ApplyAlarmSettings(in);
}

uint16_t LoadActiveTrail()
{
    // Without a stored record the result is kNoActiveTrail, which Read then saves as well.
    return ReadScalar<uint16_t>(kActiveTrailGroup, kNoActiveTrail);
}

void StoreActiveTrail(uint16_t slot)
{
    Write(kActiveTrailGroup, slot);
    CommitSettingsRecord(kActiveTrailGroup, 0);
    // The recorder changes trail last, once the new slot has been written and committed.
    tTrailRecorder::The().SetActiveTrail(slot);
}

void LoadSettingsItem38(tTimerSettings& out)
{
    out = {};
    Read(kUpTimerGroup, out);
}

// The up and down timers share one record form; only the group and the follower's setter tell them
// apart, so the two pairs must not be crossed.
void StoreSettingsItem38(const tTimerSettings& in)
{
    Write(kUpTimerGroup, in);
    tNavigationFollower::The().SetUpTimer(in);
}

void LoadSettingsItem39(tTimerSettings& out)
{
    out = {};
    Read(kDownTimerGroup, out);
}

void StoreSettingsItem39(const tTimerSettings& in)
{
    Write(kDownTimerGroup, in);
    tNavigationFollower::The().SetDownTimer(in);
}

void LoadSettingsItem40(tAlarmClockSettings& out)
{
    out = {};
    Read(kAlarmClockGroup, out);
}

void StoreSettingsItem40(const tAlarmClockSettings& in)
{
    Write(kAlarmClockGroup, in);
    tNavigationFollower::The().SetAlarmClock(in);
}

void LoadSettingsItem41(tTripComputerSettings& out)
{
    out = {};
    Read(kTripComputerGroup, out);
}

void StoreSettingsItem41(const tTripComputerSettings& in)
{
    Write(kTripComputerGroup, in);
    tNavigationFollower::The().SetTripSettings(in);
}

void LoadSettingsItem42(tTripData& out)
{
    out = {};
    Read(kTripDataGroup, out);
}

// Saves only. The follower is not told, unlike with the trip computer settings above.
void StoreSettingsItem42(const tTripData& in)
{
    Write(kTripDataGroup, in);
}

void LoadSettingsItem43(tTrailSettings& out)
{
    out = {};
    Read(kTrailSettingsGroup, out);
}

void StoreSettingsItem43(const tTrailSettings& in)
{
    Write(kTrailSettingsGroup, in);
    tTrailRecorder::The().SetSettings(in);
}

bool LoadSettingsItem65()
{
    return ReadScalar<bool>(kRequireWaasGroup, false);
}

void StoreSettingsItem65(bool on)
{
    Write(kRequireWaasGroup, on);
    // The follower is switched at once, so the change does not wait for the next load of the
    // record.
    tNavigationFollower::The().SetDifferentialOnly(on);
}

void LoadSettingsItem76(tNavigationAlarmLatches& out)
{
    out = {};
    Read(kNavigationLatchGroup, out);
}

void StoreSettingsItem76(const tNavigationAlarmLatches& in)
{
    Write(kNavigationLatchGroup, in);
    tNavigationFollower::The().SetAlarmLatches(in);
}

bool LoadSettingsItem83()
{
    return ReadScalar<bool>(kShowWaasAlarmGroup, false);
}

void StoreSettingsItem83(bool on)
{
    Write(kShowWaasAlarmGroup, on);
    tNavigationFollower::The().SetWaasAlarms(on);
}

// ---- core records -------------------------------------------------------------------------------

tPageKeySettings LoadPageKeySettings()
{
    // The words count only when the record holds all three.
    const tPageSettingsRecord record = OverlayPageSettings();
    tPageKeySettings settings;
    static_assert(sizeof settings.word <= sizeof record.bytes);
    // All or nothing, unlike the field-by-field reading above: a record too short for every word
    // leaves the struct as constructed. The assertion before it keeps the copy within the record's
    // buffer.
    if (record.stored < static_cast<int32_t>(sizeof settings.word)) return settings;
    std::memcpy(settings.word, record.bytes, sizeof settings.word);
    return settings;
}

bool LoadDemoMode()
{
    return ReadScalar<bool>(kDemoModeGroup, false);
}

void StoreDemoMode(bool on)
{
    // The record is written before the mail goes out, so a LoadDemoMode made while the mail is
    // handled reads the store after this write. The mode itself changes on the EventGenerator
    // task, so it may not have changed yet when this function returns.
    Write(kDemoModeGroup, on);
    tServiceClient events(kServiceEventGenerator);
    tSharedRef<tMail> mail(tSharedRef<tEgDemoModeMail>::New(static_cast<uint8_t>(on ? 1 : 0)));
    if (mail) (void)MailboxSend(events.GetServerHandle(), mail, kMailCallTimeoutMs);
}

void LoadTripRecord(tTripRecord& out)
{
    out = {};
    Read(kTripRecordGroup, out);
}

void StoreTripRecord(const tTripRecord& in)
{
    Write(kTripRecordGroup, in);
}

uint16_t LoadSettingsItem89()
{
    return ReadScalar<uint16_t>(kNewWaypointValueGroup, 10000);
}

void StoreSettingsItem89(uint16_t value)
{
    Write(kNewWaypointValueGroup, value);
    // The core gets the value directly, not by mail, so it has it when this returns.
    tEventGenerator::The().SetNewWaypointValue(value);
}

void LoadSettingsItem99(tSettingsItem99& out)
{
    out = {};
    Read(kSettingsItem99Group, out);
}

void StoreSettingsItem99(const tSettingsItem99& in)
{
    Write(kSettingsItem99Group, in);
}

// Yields 80, and saves it, when no value can be read.
int32_t LoadSettingsItem100()
{
    return ReadScalar<int32_t>(kSettingsItem100Group, 80);
}

void StoreSettingsItem100(int32_t value)
{
    Write(kSettingsItem100Group, value);
}
