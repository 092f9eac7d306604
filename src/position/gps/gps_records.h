// The records that carry receiver data into the GPS service and out to its
// subscribers: the published fix, the channel and satellite tables, a binary
// receiver message as the serial framer delivers it, the kept NMEA 0183
// sentences and the NMEA work area the sentence and NMEA 2000 decoders fill.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

// Channels and satellites a receiver reports at most.
inline constexpr int32_t kGpsChannelCount = 12;
// Dilution-of-precision values, in this order.
enum tGpsDop : int32_t { kGdop = 0, kPdop = 1, kHdop = 2, kVdop = 3, kTdop = 4, kGpsDopCount = 5 };

// Everything published about one position step.
struct tGpsFixRecord {
    uint8_t fresh = 0;         // refreshed by a message in this step (0: published because the receiver is silent)
    uint8_t valid = 0;         // the position may be used
    uint8_t courseTrust = 0;   // the course reported with the fix may be trusted
    uint8_t differential = 0;  // differential corrections were used
    uint8_t simulated = 0;     // made by the simulator
    uint8_t spare = 0;         // set by the binary-receiver and simulator paths; not read here
    tLatLon position;          // radians
    double altitude = 0.0;     // feet above mean sea level
    double speed = 0.0;        // knots over ground
    double climbRate = 0.0;    // feet per minute
    double heading = 0.0;      // course over ground after smoothing, radians 0..2 pi
    double epe = 0.0;          // estimated position error, feet, averaged
    double rateOfTurn = 0.0;   // degrees per second
    int32_t fixQuality = 0;    // 0 without differential corrections; 1 or 2 with them
    // The fix's own UTC time, seconds since 2000: the receiver's time of the
    // position (or the clock's when the receiver gave none); -1 for a record
    // that is no fix of its own (republished while the receiver is silent,
    // simulated). A record that is not valid keeps the time of the fix whose
    // position it holds.
    int32_t utcSeconds = -1;
    // The receiver gave no date the clock can count (none, or one before
    // 2000): utcSeconds's date is the clock's day nearest to its time of
    // day, not the receiver's.
    uint8_t undated = 0;
};

// One receiver channel.
struct tGpsChannelStatus {
    uint8_t measurementValid = 0;
    uint8_t used = 0;          // used in the solution
    uint8_t differential = 0;  // differential corrections available
    int16_t satelliteNumber = 0;
    int16_t signal = 0;        // signal strength
};

// One satellite in view.
struct tGpsSatelliteInfo {
    int16_t satelliteNumber = 0;
    double azimuth = 0.0;    // radians
    double elevation = 0.0;  // radians
};

// One binary receiver message: id, data word count, flags and the data words
// (a counted array of `wordCount` 16-bit words; null when the count is 0).
// Words are numbered from 0 in the data part; a 32-bit value takes two
// words, low word first.
struct tBinaryGpsMessage {
    int16_t messageId = 0;
    int16_t wordCount = 0;
    int16_t flags = 0;
    tSharedRef<uint16_t> words;

    // The data word i, or 0 outside 0..wordCount-1.
    [[nodiscard]] uint16_t Word(int32_t i) const
    {
        return (i >= 0 && i < wordCount && words.Get() != nullptr) ? *words.At(i) : uint16_t{0};
    }
};

// Sentence kinds of received NMEA 0183 sentences (the kept-sentence slot of
// each); kinds 16 and 17 are never given, kNmeaUnknown marks a sentence that
// is not recognised.
enum tNmeaSentenceKind : int32_t {
    kNmeaRmc = 0,
    kNmeaGga = 1,
    kNmeaGsa = 2,
    kNmeaGsv1 = 3,  // GSV message 1..4 of its group: kNmeaGsv1 + message number - 1
    kNmeaGsv2 = 4,
    kNmeaGsv3 = 5,
    kNmeaGsv4 = 6,
    kNmeaStatus = 7,     // the maker's receiver status sentence ($PJQXE)
    kNmeaWpl = 8,
    kNmeaMakerText = 9,  // the maker's other sentence ($PJQXT), only kept
    kNmeaRockwell = 10,  // $PRWII...
    kNmeaSirf = 11,      // $PSRF1...
    kNmeaDsc = 12,
    kNmeaDse = 13,
    kNmeaDsi = 14,
    kNmeaDsr = 15,
    kNmeaUnknown = 18,
};
inline constexpr int32_t kNmeaSentenceSlots = 17;

// The sentences kept per kind, each with the tick time (ms) when it expires.
// An empty slot holds no sentence.
//
// Each kept sentence also carries the receiver's epoch it arrived in: the
// epoch changes when an RMC or GGA brings a time field other than the one
// before (or an RMC brings none). Sentences without a time of their own
// (GSA) take the epoch of the latest timed sentence before them.
struct tNmeaKeptSentences {
    tString sentences[kNmeaSentenceSlots];
    uint32_t expiry[kNmeaSentenceSlots] = {};
    uint32_t slotEpoch[kNmeaSentenceSlots] = {};
    uint32_t epoch = 0;
    // The time field that opened the epoch (its first characters), kept
    // without allocating.
    static constexpr int32_t kEpochTimeChars = 16;
    uint16_t epochTime[kEpochTimeChars] = {};
    int32_t epochTimeLength = -1;  // -1: none yet
};

// What the NMEA 0183 and NMEA 2000 decoders build before the common fix step
// publishes it.
struct tNmeaWorkArea {
    tGpsFixRecord fix;
    tDateTime dateTime;  // UTC of the fix
    // Whether this fix brought its time of day and its date; fields it did
    // not bring keep older values and are not the fix's own. A date counts
    // only with a time of day.
    uint8_t hasTime = 1;
    uint8_t hasDate = 1;
    tGpsChannelStatus channels[kGpsChannelCount];
    tGpsSatelliteInfo satellites[kGpsChannelCount];
    int16_t satelliteCount = 0;
    float dops[kGpsDopCount] = {};
    uint16_t dgpsAge = 0;
    int16_t dgpsStation = 0;
    double epeMetres = 0.0;  // estimated position error from the maker's status sentence
    tString receiverText;    // the receiver's build text ("Unknown" when it gave none)
};
