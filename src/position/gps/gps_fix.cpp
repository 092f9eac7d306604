// Fix processing: binary position, channel, satellite and DGPS messages,
// NMEA 0183 sentences kept per kind and turned into a fix at each RMC,
// NMEA 2000 fixes of the selected source, the jump filter, the EPE average,
// heading smoothing, rate of turn and climb rate, and the receiver time-out.
// Everything here runs under the state's lock.
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "faces/event_settings.h"
#include "position/navigation/follower_shared.h"
#include "position/gps/gps_state.h"
#include "position/nmea/nmea_reading.h"
#include "position/serial/serial_server.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kFeetPerMetre = 3.2808398950131235;
constexpr double kFeetPerCentimetre = 0.03280839895013123;
// One centimetre per second is 0.01 x 3600 / 1852 knots.
constexpr double kKnotsPerCentimetreSecond = 0.01943844492446589;
constexpr double kStandingSpeed = 0.3;   // knots; slower is published as 0
constexpr double kSmoothingSpeed = 3.5;  // knots; faster takes the course as given
constexpr double kHoldSpeed = 10.0;      // knots; faster starts the heading hold
constexpr double kRingSpeed = 0.6;       // knots; slower leaves the rings alone
// 20 / 2.9: a speed of 3.5 knots, 2.9 above kRingSpeed, gives 20 samples, and 1.6 knots gives 7.
constexpr double kRingSamplesPerKnot = 6.8965517241379315;
constexpr int32_t kMovementMetres = 2;
constexpr int32_t kCourseDeviationDegrees = 5;
constexpr int32_t kRingSumMinimum = 10;
constexpr uint32_t kRateSampleMaxAgeMs = 2000;

// The store's waypoint name length: names from sentences are cut to it.
constexpr int32_t kSerialWaypointNameLength = 14;
// Symbols of the waypoints the distress-call path makes.
constexpr int32_t kDistressSymbol = 110;
constexpr int32_t kOtherCallSymbol = 112;
constexpr int32_t kCommentPrefix = 8;

// Joins two words, the low one first. The joining is done unsigned, so the shift never touches a
// sign bit; the final cast turns FFFF FFFF into -1.
int32_t I32(const tBinaryGpsMessage& m, int32_t low)
{
    return static_cast<int32_t>(static_cast<uint32_t>(m.Word(low)) | (static_cast<uint32_t>(m.Word(low + 1)) << 16));
}

uint32_t U32(const tBinaryGpsMessage& m, int32_t low)
{
    return static_cast<uint32_t>(m.Word(low)) | (static_cast<uint32_t>(m.Word(low + 1)) << 16);
}

// Binary date and time words, or false when any lies outside its range
// (the time is then absent).
bool ReadBinaryDateTime(const tBinaryGpsMessage& m, tDateTime& out)
{
    const int32_t second = m.Word(18), minute = m.Word(17), hour = m.Word(16);
    const int32_t day = m.Word(13), month = m.Word(14), year = m.Word(15);
    // Second 60 is let through for a leap second.
    if (second > 60 || minute > 59 || hour > 23) return false;
    if (year < 1980 || year > 2099 || month < 1 || month > 12) return false;
    // The month is already known to be 1..12 here, so DaysInMonth is not asked about any other.
    if (day < 1 || day > DaysInMonth(month, year)) return false;
    // Written only after every check has passed; on false the caller's value is untouched.
    out = tDateTime{};
    out.second = static_cast<int16_t>(second);
    out.minute = static_cast<int16_t>(minute);
    out.hour = static_cast<int16_t>(hour);
    out.day = static_cast<int16_t>(day);
    out.month = static_cast<int16_t>(month);
    out.year = static_cast<int16_t>(year);
    return true;
}

// Brings a difference of millidegrees into -180000..180000.
double WrapMillidegrees(double d)
{
    while (d > 180000.0) d -= 360000.0;
    while (d < -180000.0) d += 360000.0;
    return d;
}

bool CommentPrefixEquals(const tString& a, const tString& b)
{
    const int32_t n = kCommentPrefix;
    // A text shorter than the prefix matches only an identical one; for longer texts the start
    // alone decides.
    if (a.Length() < n || b.Length() < n) return a.Length() == b.Length() && a.Equals(b);
    return a.Mid(0, n - 1).Equals(b.Mid(0, n - 1));
}

}  // namespace

// ---- binary messages ------------------------------------------------------------------------------

void tGpsState::NoteReceiverData(uint32_t now, bool clearAutoBaud)
{
    // The first data after a silence ends demo mode and the simulator, so that receiver fixes are
    // published again.
    if (!moduleResponding) {
        StoreDemoMode(false);
        simulator.on = 0;
        startCountdown = 2;
    }
    // Runs in the same call that sets the countdown, so the first message leaves 1 and the second
    // 0.
    if (startCountdown > 0) --startCountdown;
    moduleResponding = 1;
    if (clearAutoBaud) autoBaud = 0;
    // Each message moves the deadline on; CheckReceiverTimeout acts once none has done so for
    // kModuleTimeoutMs.
    moduleDeadline = now + kModuleTimeoutMs;
}

void tGpsState::OnPositionMessage(const tBinaryGpsMessage& m)
{
    // A message of another length is ignored before NoteReceiverData, so it does not count as a
    // sign of life either.
    if (m.wordCount != 49) return;
    const uint32_t now = Now();
    NoteReceiverData(now, false);

    const bool valid = m.Word(4) == 0;
    const uint16_t solution = m.Word(5);
    const bool differential = (solution & 0x4) != 0;
    const bool notTaken = (solution & 0x8) != 0;
    const uint8_t courseTrust = (solution & 0x2) == 0 ? 1 : 0;
    dgpsInUse = differential ? 1 : 0;
    fixTypeGiven = true;

    tDateTime when;
    const bool timed = ReadBinaryDateTime(m, when);
    // Called for messages without a usable fix too, with flags that say so. If the date or time
    // words were out of range, kNone tells it that `when` holds no time.
    const auto fixTime = static_cast<int32_t>(SyncTime(when, valid ? 1 : 0, notTaken ? 1 : 0,
                                                       timed ? tGpsTimeGroup::eFixTime::kDateAndTime
                                                             : tGpsTimeGroup::eFixTime::kNone));

    if (valid && !notTaken) {
        tGpsFixRecord record;
        // Position words count 1e-8 radian: 78539816 gives 0.78539816, which is 45 degrees.
        record.position.latitude = I32(m, 21) * 1e-8;
        record.position.longitude = I32(m, 23) * 1e-8;
        // Word 27 is signed and is taken off the height in centimetres: 30480 with a word of 0
        // gives 1000 feet. The subtraction is done in double and cannot overflow.
        record.altitude = (static_cast<double>(I32(m, 25)) - static_cast<int16_t>(m.Word(27))) * kFeetPerCentimetre;
        record.speed = U32(m, 28) * kKnotsPerCentimetreSecond;
        const double course = m.Word(30) * 0.001;
        const double ehpe = U32(m, 34) * 0.01;
        record.valid = 1;
        record.spare = 1;
        record.differential = differential ? 1 : 0;
        record.courseTrust = courseTrust;
        record.fixQuality = differential ? 2 : 0;
        record.simulated = 0;
        record.utcSeconds = fixTime;
        const bool dated = timed && tGpsTimeGroup::HasCountableDate(when, tGpsTimeGroup::eFixTime::kDateAndTime);
        record.undated = dated ? 0 : 1;
        // Smoothing must see the speed as measured, so the cut to 0 below 0.3 knots comes after
        // it. The rate of turn comes later still because it uses the smoothed heading.
        record.heading = SmoothSpeedHeading(record.speed, course, LatLonToMercator(record.position), courseTrust);
        if (record.speed < kStandingSpeed) record.speed = 0.0;
        UpdateRateOfTurn(record);
        UpdateClimbRate(record);
        fix = record;
        const double hdop = dops[kHdop];
        // Without differential corrections the estimate is combined with 8 metres per unit of HDOP
        // as a root of squares: HDOP 1.5 and 9 metres give the root of 144 + 81, which is 15. The
        // HDOP is the last one stored, not part of this message.
        epeMetres = differential ? ehpe : std::sqrt((8.0 * hdop) * (8.0 * hdop) + ehpe * ehpe);
    } else {
        // The record holds the last fix's position: it keeps that fix's
        // time, not this message's.
        fix.valid = 0;
    }
    fix.fresh = 1;
    // While the simulator runs, the receiver's fix is still recorded but not posted. The last
    // argument is false for a message without a fix, so that the old position does not enter the
    // jump filter.
    if (!simulator.on) PublishFix(fix, epeMetres, valid && !notTaken);
}

void tGpsState::OnChannelSummary(const tBinaryGpsMessage& m)
{
    if (m.wordCount != 45) return;
    for (int32_t i = 0; i < kGpsChannelCount; ++i) {
        // Each channel takes three words from word 9 on: channel 2 starts at word 15. The 45 words
        // hold 12 such groups.
        const int32_t w = 9 + 3 * i;
        const uint16_t status = m.Word(w);
        channels[i].measurementValid = (status & 0x4) != 0 ? 1 : 0;
        channels[i].used = (status & 0x1) != 0 ? 1 : 0;
        channels[i].differential = (status & 0x8) != 0 ? 1 : 0;
        channels[i].satelliteNumber = static_cast<int16_t>(m.Word(w + 1));
        channels[i].signal = static_cast<int16_t>(m.Word(w + 2));
    }
    PostSatelliteMails();
}

void tGpsState::OnVisibleSatellites(const tBinaryGpsMessage& m)
{
    if (m.wordCount != 45) return;
    for (int32_t i = 0; i < kGpsDopCount; ++i) dops[i] = static_cast<float>(m.Word(3 + i) * 0.01);
    const int16_t count = static_cast<int16_t>(m.Word(8));
    // A count word above 32767 turns negative in the cast, hence the lower test. A refused count
    // empties the list, but the DOP values above are already taken.
    if (count < 0 || count > kGpsChannelCount) {
        satelliteCount = 0;
        return;
    }
    satelliteCount = count;
    for (int32_t i = 0; i < count; ++i) {
        satellites[i].satelliteNumber = static_cast<int16_t>(m.Word(9 + 3 * i));
        // Azimuth is read unsigned and elevation signed, since a satellite may be below the
        // horizon: the word FFFF is 6.5535 in one and -0.0001 in the other.
        satellites[i].azimuth = m.Word(10 + 3 * i) * 0.0001;
        satellites[i].elevation = static_cast<int16_t>(m.Word(11 + 3 * i)) * 0.0001;
    }
}

void tGpsState::OnDgpsStatus(const tBinaryGpsMessage& m)
{
    if (m.wordCount != 19) return;
    differentialOff = (m.Word(3) & 0x1) != 0 ? 1 : 0;
    dgpsStation = static_cast<int16_t>(m.Word(4));
    dgpsAge = static_cast<int16_t>(m.Word(5));
    PostStatusMails();
}

void tGpsState::SetBeaconStatus(uint16_t a, uint16_t b, uint16_t rateIndex, float frequencyKhz)
{
    // Each status restarts the beacon's lifetime; ProcessFix moves the same deadline for a
    // differential fix.
    beaconDeadline = Now() + kBeaconLifetimeMs;
    beaconValueA = static_cast<int16_t>(a);
    beaconValueB = static_cast<int16_t>(b);
    beaconRateIndex = static_cast<int16_t>(rateIndex);
    beaconFrequencyKhz = frequencyKhz;
    beaconStatusSeen = 1;
    PostStatusMails();
}

// ---- NMEA 0183 ------------------------------------------------------------------------------------

void tGpsState::StoreSerialWaypoint(tWaypointRecord& record, bool replaceOwn)
{
    // Cut before the search below, because a longer name would not equal the cut name under which
    // an earlier copy was stored.
    if (record.name.Length() > kSerialWaypointNameLength) {
        record.name = record.name.Mid(0, kSerialWaypointNameLength - 1);
    }
    tDataStorageClient store;
    int16_t replace = -1;
    if (replaceOwn) {
        // Only a waypoint this path made (a distress or other call symbol)
        // with the same name and comment start is replaced.
        int16_t count = 0;
        (void)store.GetWaypointCount(count);
        // n counts the waypoints and slot is the store's index for one of them. The loop ends at
        // the first match and passes over entries that cannot be read.
        for (int16_t n = 0; n < count && replace < 0; ++n) {
            int16_t slot = -1;
            tWaypointRecord stored;
            if (store.GetWaypointIndexAt(n, slot) != kStoreOk || store.GetWaypoint(slot, stored) != kStoreOk) continue;
            if ((stored.symbol == kDistressSymbol || stored.symbol == kOtherCallSymbol) &&
                stored.name.Equals(record.name) && CommentPrefixEquals(stored.comment, record.comment)) {
                replace = slot;
            }
        }
    }
    int32_t status;
    if (replace >= 0) {
        status = store.ReplaceWaypoint(replace, record);
    } else {
        int16_t slot = -1;
        status = store.AddWaypoint(record, slot);
    }
    // A full store changes nothing and broadcasts nothing.
    if (status == kStoreOk) BroadcastWaypointsChanged();
}

void tGpsState::OnNmeaSentence(const tString& sentence, int32_t framer)
{
    const int32_t kind = NmeaClassifySentence(sentence);
    const tSerialServer& serial = Serial();
    const tSerialPortSettings& ports = serial.portSettings;
    // The kind is used as an index into the kept sentences, so anything outside the slots must
    // leave here.
    if (kind < 0 || kind >= kNmeaSentenceSlots) return;
    // Rests on the order of the kind numbers: up to kNmeaGsv4 a sentence from framer 1 needs port
    // 1 to be set as a GPS input.
    if (kind <= kNmeaGsv4 && framer == 1 && !ports.port1GpsInput) return;

    if (ports.port1NmeaInput) {
        if (kind == kNmeaWpl) {
            tWaypointRecord record;
            if (NmeaParseWaypoint(record, sentence, FollowerDateTime()) == 0) StoreSerialWaypoint(record, false);
            return;
        }
        if (kind == kNmeaDsc) {
            // An empty name means that no call is waiting. Each new call clears it first, so an
            // expansion can only complete the latest call and never an older one.
            pendingDsc.name = tString();
            tWaypointRecord record;
            const int32_t result = NmeaParseDistressCall(record, sentence, FollowerDateTime());
            if (result == kDistressExpansionFollows) {
                if (record.name.Length() > kSerialWaypointNameLength) {
                    record.name = record.name.Mid(0, kSerialWaypointNameLength - 1);
                }
                // The call is held back instead of stored, since its expansion sentence still has
                // to refine it.
                pendingDsc = record;
            } else if (result == kDistressDone) {
                StoreSerialWaypoint(record, false);
            }
            return;
        }
        if (kind == kNmeaDse && pendingDsc.name.Length() > 0) {
            if (NmeaParseDistressExpansion(pendingDsc, sentence) == kExpansionComplete) {
                // pendingDsc keeps its name, so a repeated expansion comes here again; replacing
                // lets it update the waypoint it made before instead of adding a second one.
                StoreSerialWaypoint(pendingDsc, true);
                return;
            }
        }
    }

    // The receiver line's framer (0) frames sentences only while the
    // receiver speaks NMEA 0183: its sentences are taken even when a binary
    // frame later in the same read has switched the line over since.
    if (!(framer == 0 || serial.receiverSpeaksNmea || ports.port1GpsInput || ports.port1NmeaInput ||
          ports.port2GpsInput)) {
        return;
    }

    const uint32_t now = Now();
    NmeaKeepSentence(kept, kind, sentence, now + kSentenceLifetimeMs);
    // Only RMC starts a fix. The other kinds just wait in their slots, so they count for a fix if
    // they came before its RMC and have not expired.
    if (kind != kNmeaRmc) return;

    // Must come before ProcessFix, whose NoteReceiverData sets moduleResponding and would hide
    // that the receiver had been silent.
    if (!moduleResponding) {
        autoBaud = 0;
        SwitchReceiverProtocol();
    }
    for (int32_t i = 0; i < kNmeaSentenceSlots; ++i) {
        // Expired sentences go before parsing, so that old satellite or accuracy data is not mixed
        // into the new fix.
        if (kept.sentences[i].Length() > 0 && Reached(kept.expiry[i])) kept.sentences[i] = tString();
    }
    if (kept.sentences[kNmeaGsa].Length() > 0) fixTypeGiven = true;
    NmeaParseKeptSentences(kept, work);
    ProcessFix(now);
}

namespace {
// Atomic because the decoder may be set in one task while another handles a message; it is null
// until one is set.
std::atomic<tGnssMessageDecoder> gGnssDecoder{nullptr};
}  // namespace

void SetGnssMessageDecoder(tGnssMessageDecoder decoder)
{
    gGnssDecoder.store(decoder);
}

void tGpsState::OnN2kMessage(const tN2kMessageData& message, int32_t kind, int32_t device)
{
    if (device != sourceDevice.sourceId) return;
    // Loaded once, so that the null test and the call see the same pointer.
    const tGnssMessageDecoder decoder = gGnssDecoder.load();
    if (decoder != nullptr) (void)decoder(kind, message, work);
    fixTypeGiven = true;
    ProcessFix(Now());
}

void tGpsState::ProcessFix(uint32_t now)
{
    NoteReceiverData(now, true);
    // A reference: the smoothed heading and the zeroed speed below are written back into work.fix.
    tGpsFixRecord& w = work.fix;
    // Quality is 0 without corrections; with them it is 2 when lastQueryKind is 0 and otherwise 1.
    w.fixQuality = !w.differential ? 0 : (Serial().lastQueryKind == 0 ? 2 : 1);
    // Here the rate of turn uses the heading as received, before SmoothSpeedHeading replaces it
    // below.
    UpdateRateOfTurn(w);
    UpdateClimbRate(w);
    // A fix without a usable date steers the time of day only; one without
    // a time leaves the clock alone.
    const tGpsTimeGroup::eFixTime parts = !work.hasTime ? tGpsTimeGroup::eFixTime::kNone
                                          : work.hasDate ? tGpsTimeGroup::eFixTime::kDateAndTime
                                                         : tGpsTimeGroup::eFixTime::kTimeOfDay;
    const auto fixTime = static_cast<int32_t>(SyncTime(work.dateTime, w.valid, 0, parts));

    if (w.valid) {
        w.utcSeconds = fixTime;
        w.undated = tGpsTimeGroup::HasCountableDate(work.dateTime, parts) ? 0 : 1;
        w.heading = SmoothSpeedHeading(w.speed, w.heading, LatLonToMercator(w.position), w.courseTrust);
        if (w.speed < kStandingSpeed) w.speed = 0.0;
        fix = w;
        epeMetres = work.epeMetres;
    } else {
        // The last position stays in the record. Speed 0 adds nothing to the rings and the
        // unchanged point shows no movement, so with track smoothing on the heading comes from the
        // hold or the rings.
        fix.valid = 0;
        fix.differential = 0;
        fix.fixQuality = 0;
        // A void (or refused) sentence's time and date are no fix's: the
        // record holds the last fix's position and keeps its time.
        fix.heading = SmoothSpeedHeading(0.0, 0.0, LatLonToMercator(fix.position), 0);
    }
    fix.fresh = 1;
    // Taking off the age makes the lifetime run from when the correction arrived, not from this
    // fix.
    if (w.differential) beaconDeadline = now + kBeaconLifetimeMs - work.dgpsAge;
    if (!simulator.on) PublishFix(fix, epeMetres, w.valid != 0);

    differentialOff = 0;
    PostStatusMails();
    for (int32_t i = 0; i < kGpsChannelCount; ++i) {
        channels[i] = work.channels[i];
        satellites[i] = work.satellites[i];
    }
    for (int32_t i = 0; i < kGpsDopCount; ++i) dops[i] = work.dops[i];
    satelliteCount = work.satelliteCount;
    PostSatelliteMails();
}

// ---- publishing -----------------------------------------------------------------------------------

void tGpsState::PublishFix(tGpsFixRecord record, double epe, bool receiverPosition)
{
    // Exactly 0, 0 stands for no position, and nothing is posted. The record is a copy, so the
    // changes below reach the mails but not the stored fix.
    if (record.position.latitude == 0.0 && record.position.longitude == 0.0) return;
    // The jump filter compares consecutive positions of the receiver only:
    // the stored last position, a position given to initialise the
    // receiver, the simulator's and the record republished while the
    // receiver is silent are none of its fixes. So the first fix after
    // power-up, or after a silence, is taken wherever it lies.
    if (receiverPosition) {
        const tMercatorPoint point = LatLonToMercator(record.position);
        if (havePreviousPosition) {
            // The subtraction is done in double because the difference of two integer coordinates
            // could overflow. The wrap of dx below makes a step across the 180th meridian a short
            // one.
            const double dy = static_cast<double>(point.y) - previousPosition.y;
            const double dx = WrapMercatorX(point.x - previousPosition.x);
            // Mercator stretches distances by 1 / cos(latitude), and k takes that out: at 60
            // degrees k is 0.5, so 2000 map units count as 1000. Squares are compared, which saves
            // the root.
            const double k = std::cos(record.position.latitude);
            if ((dy * dy + dx * dx) * k * k > kJumpLimitSquared) record.valid = 0;
        }
        // Stored even when the fix was refused, so a real move costs a single fix: the next one is
        // compared with the new place and passes.
        previousPosition = point;
        havePreviousPosition = 1;
    }
    // Invalid, simulated and zero estimates stay out of the average; such records are posted with
    // the average reached before.
    if (record.valid && !record.simulated && epe > 0.001) epeFilter.AddScaled(static_cast<float>(epe * kFeetPerMetre));
    record.epe = epeFilter.AverageScaled();
    PostFixMails(record);
    // Counts fixes that also passed the jump filter. Relaxed order is enough for a counter that
    // guards no other data.
    if (record.valid && !record.simulated) receiverFixes.fetch_add(1, std::memory_order_relaxed);
}

void tGpsState::ClearHeadingHistory()
{
    // With zeros in both rings the sums stay under kRingSumMinimum, so SmoothSpeedHeading falls
    // back to this heading of 0 until samples arrive.
    heldHeading = 0.0;
    std::memset(northRing, 0, sizeof northRing);
    std::memset(eastRing, 0, sizeof eastRing);
}

double tGpsState::SmoothSpeedHeading(double speed, double course, tMercatorPoint point, uint8_t courseTrust)
{
    // The first point becomes its own predecessor, so it shows no movement. A point at 0, 0 does
    // not count as the first one.
    if (smoothingFirst) {
        smoothingPrevious = point;
        if (point.x != 0 || point.y != 0) smoothingFirst = 0;
    }
    const int32_t dy = point.y - smoothingPrevious.y;
    const int32_t dx = WrapMercatorX(point.x - smoothingPrevious.x);
    smoothingPrevious = point;

    int32_t g = static_cast<int32_t>(std::lround(course * kDegreesPerRadian));
    // A trusted course (three-dimensional receiver fixes, the seeded
    // history) is never replaced by the direction of movement.
    if (!courseTrust && (std::abs(dx) > kMovementMetres || std::abs(dy) > kMovementMetres)) {
        // East comes first and north second, which gives a compass bearing: movement due east is
        // 90.
        const int32_t h = IntAtan2Deg(dx, dy);
        int32_t l = g - h;
        // Compares the two directions the short way round: 350 against -10 differs by 360, which
        // becomes 0, so the course stays. 90 against 100 differs by -10, more than 5 degrees, so
        // the movement wins.
        if (l > 180) l -= 360;
        if (std::abs(l) > kCourseDeviationDegrees) g = h;
    }
    // The shift takes IntCos as scaled by 65536, so samples run from -100 to 100 and fit the
    // ring's signed bytes: north gives 100 and 60 degrees gives 50.
    const auto n = static_cast<int8_t>((IntCos(g) * 100) >> 16);
    const auto e = static_cast<int8_t>((IntSin(g) * 100) >> 16);
    const uint32_t now = Now();

    if (speed >= kSmoothingSpeed || !trackSmoothing) {
        // Only speeds above 10 knots extend the hold; between 3.5 and 10 the course is passed on
        // while an earlier hold runs out.
        if (speed > kHoldSpeed) headingHoldDeadline = now + kHeadingHoldMs;
        heldHeading = course;
        // The whole ring is filled with the current direction, so that slowing down starts from it
        // and not from old samples.
        std::memset(northRing, static_cast<uint8_t>(n), sizeof northRing);
        std::memset(eastRing, static_cast<uint8_t>(e), sizeof eastRing);
        return course;
    }
    // Shortly after a fast run the heading stays frozen, so that the noisy course of a vehicle
    // coming to a stop does not turn it.
    if (!Reached(headingHoldDeadline)) return heldHeading;
    if (speed > kRingSpeed) {
        // Faster movement replaces more of the ring: 2 knots gives 1.4 x 6.9, rounded to 10
        // samples, while 0.65 knots rounds to 0 and leaves it alone.
        int32_t u = static_cast<int32_t>(std::lround((speed - kRingSpeed) * kRingSamplesPerKnot));
        if (u > kHeadingRingLength) u = kHeadingRingLength;
        if (u > 0) {
            // The newest samples are at the front. The ranges overlap, which memmove allows; if u
            // is the full length nothing is moved and the ring is simply refilled.
            std::memmove(northRing + u, northRing, static_cast<size_t>(kHeadingRingLength - u));
            std::memmove(eastRing + u, eastRing, static_cast<size_t>(kHeadingRingLength - u));
            std::memset(northRing, static_cast<uint8_t>(n), static_cast<size_t>(u));
            std::memset(eastRing, static_cast<uint8_t>(e), static_cast<size_t>(u));
        }
    }
    // Summing the north and east parts avoids the jump at 360: 350 and 10 degrees average to 0,
    // not 180.
    int32_t sumNorth = 0, sumEast = 0;
    for (int32_t i = 0; i < kHeadingRingLength; ++i) {
        sumNorth += northRing[i];
        sumEast += eastRing[i];
    }
    // Samples that cancel out leave no direction worth using, and the held heading is returned
    // instead.
    if (std::abs(sumNorth) >= kRingSumMinimum || std::abs(sumEast) >= kRingSumMinimum) {
        double heading = IntAtan2Deg(sumEast, sumNorth) * kRadiansPerDegree;
        if (heading < 0.0) heading += 2.0 * std::numbers::pi;
        return heading;
    }
    return heldHeading;
}

void tGpsState::UpdateRateOfTurn(tGpsFixRecord& record)
{
    const uint32_t now = Now();
    // Unsigned subtraction stays right when the tick count wraps.
    const uint32_t elapsed = now - previousHeadingTime;
    // Zero would divide by zero below, and after 2 seconds or more the previous heading says
    // nothing about the present turn, so the average restarts at 0.
    if (elapsed > 0 && elapsed < kRateSampleMaxAgeMs) {
        // Millidegrees per millisecond are degrees per second. From 359 to 1 degree the difference
        // of -358000 wraps to 2000, which over 1000 ms is 2 degrees per second.
        const double turn = WrapMillidegrees((record.heading - previousHeading) * 57295.77951308232);
        rateOfTurnFilter.AddScaled(static_cast<float>(turn / elapsed));
    } else {
        rateOfTurnFilter.RestartScaled(0.0f);
    }
    record.rateOfTurn = rateOfTurnFilter.AverageScaled();
    previousHeading = record.heading;
    previousHeadingTime = now;
}

void tGpsState::UpdateClimbRate(tGpsFixRecord& record)
{
    const uint32_t now = Now();
    const uint32_t elapsed = now - previousAltitudeTime;
    if (elapsed > 0 && elapsed < kRateSampleMaxAgeMs) {
        // 60000 turns feet per millisecond into feet per minute: 5 feet in 1000 ms is 300.
        climbFilter.AddScaled(static_cast<float>((record.altitude - previousAltitude) * 60000.0 / elapsed));
    } else {
        climbFilter.RestartScaled(0.0f);
    }
    record.climbRate = climbFilter.AverageScaled();
    previousAltitude = record.altitude;
    previousAltitudeTime = now;
}

// ---- receiver time-out ----------------------------------------------------------------------------

void tGpsState::CheckReceiverTimeout()
{
    const uint32_t now = Now();
    // Deadlines that have passed are brought up to now, so that they stay
    // passed however long the silence lasts (the tick count wraps).
    if (Reached(beaconDeadline)) beaconDeadline = now;
    if (Reached(headingHoldDeadline)) headingHoldDeadline = now;
    for (int32_t i = 0; i < kNmeaSentenceSlots; ++i) {
        // Repeated here because OnNmeaSentence drops expired sentences only when an RMC arrives.
        if (kept.sentences[i].Length() > 0 && Reached(kept.expiry[i])) kept.sentences[i] = tString();
    }
    if (!Reached(moduleDeadline)) return;
    // The deadline stays passed during a silence, so every further check comes through here and
    // switches the protocol again until data arrives.
    moduleDeadline = now;
    if (moduleResponding) {
        moduleResponding = 0;
        // Ends the jump filter's memory, since the receiver may have moved any distance before it
        // speaks again.
        havePreviousPosition = 0;
        autoBaud = 0;
        satelliteCount = 0;
        for (tGpsChannelStatus& channel : channels) channel = tGpsChannelStatus{};
        PostSatelliteMails();
    } else {
        // The receiver was already silent at an earlier check, so automatic baud detection is
        // turned on; NoteReceiverData or the next RMC ends it.
        autoBaud = 1;
    }
    SwitchReceiverProtocol();
    fix.fresh = 0;
    if (!simulator.on && receiverInitialised) {
        fix.valid = 0;
        fix.courseTrust = 0;
        fix.differential = 0;
        fix.simulated = 0;
        fix.fixQuality = 0;
        // -1 marks the record as having no time.
        fix.utcSeconds = -1;
        // An estimate of 0 leaves the average as it is, and false keeps the repeated position out
        // of the jump filter.
        PublishFix(fix, 0.0, false);
    }
}
