// Reading of received NMEA 0183 sentences.
//
// A received sentence is the text from its '$' to its CR LF. These plain
// functions check and classify it, read its fields one by one (each read
// consumes the field from the front of the sentence), turn waypoint and
// distress-call sentences into waypoint records, and turn the position
// sentences the GPS service keeps into its NMEA work area. Bad input never
// fails loudly: a bad checksum classifies as kNmeaUnknown, a bad position
// leaves its target alone, an unreadable number reads as 0, and a time or
// date field out of range is treated as absent (its target keeps its value).
//
// The only state is the last good position of NmeaParseKeptSentences, a
// static that starts at (0, 0); the GPS service calls it under its lock.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"
#include "position/gps/gps_records.h"
#include "userdata/user_records.h"

// Checks the '$', the XOR of the characters between it and the '*' (all of
// them printable ASCII), the two hexadecimal digits of either case after the
// '*' and the CR LF after them.
[[nodiscard]] bool NmeaCheckChecksum(const tString& sentence);

// The next field after the first ',' of the sentence, up to the following
// ',', else '*', else CR. The sentence loses everything before that
// delimiter. Without a ',' (or with a ',' last) or without a delimiter after
// it, the result is empty and the sentence stays as it is.
tString NmeaNextField(tString& sentence);

// The fields of a sentence read in order without changing it: the k-th
// field is what the k-th NmeaNextField on a copy of the sentence gives.
// The sentence is split once, at construction, into a table of its commas
// (the first `wanted` fields, or all when it has up to kTableFields), so
// that reading a field scans nothing; fields past the table are found by
// scanning on from the reading position. The sentence must outlive it.
class tNmeaFields {
public:
    static constexpr int32_t kTableFields = 31;

    explicit tNmeaFields(const tString& sentence, int32_t wanted = kTableFields);

    // The bounds of the next field (first .. end - 1). False when there is
    // none: the bounds are not set and the reading position stays.
    bool Next(int32_t& first, int32_t& end)
    {
        if (mNext + 1 < mCommaCount) {
            first = mCommas[mNext] + 1;
            end = mCommas[mNext + 1];
        } else if (mNext + 1 == mCommaCount && !mMore) {
            if (mLastEnd < 0) return false;
            first = mCommas[mNext] + 1;
            end = mLastEnd;
        } else if (!mMore || !NextPastTable(first, end)) {
            return false;
        }
        ++mNext;
        mPosition = end;
        return true;
    }
    // The delimiter after the last field read (0 before the first): where
    // NmeaNextField would have cut the sentence.
    [[nodiscard]] int32_t Position() const { return mPosition; }

private:
    // A sentence with more commas than the table holds is read on from the
    // reading position.
    bool NextPastTable(int32_t& first, int32_t& end) const;

    const tWideChar* mChars;
    int32_t mLength;
    // The commas from the first on; field k begins after comma k - 1.
    int16_t mCommas[kTableFields + 1];
    int32_t mCommaCount = 0;
    // More commas follow the table's last one.
    bool mMore = false;
    // The end of the field after the sentence's last comma, or -1 when it
    // has none (a comma last, or no '*' or CR after it).
    int32_t mLastEnd = -1;
    int32_t mNext = 0;  // the field read next, from 0
    int32_t mPosition = 0;
};

// The sentence kind (tNmeaSentenceKind): 0..15, or kNmeaUnknown. A $PRWII
// sentence is kNmeaRockwell without the checksum test (but, like every
// sentence, only when it holds printable ASCII alone).
[[nodiscard]] int32_t NmeaClassifySentence(const tString& sentence);

// hhmmss[.sss]: hour, minute and second (rounded) are set when the field has
// at least 6 characters and reads as a time of day (second up to 60).
// Returns true when set.
bool NmeaParseTime(tString& sentence, tDateTime& dateTime);
// ddmmyy: day, month and year are set when the field has exactly 6
// characters and names a day of the calendar. Two-digit years pivot at 80:
// 80..99 are 1980..1999, 00..79 are 2000..2079. Returns true when set.
bool NmeaParseDate(tString& sentence, tDateTime& dateTime);
// Four fields: ddmm.mmmm, N/S, dddmm.mmmm, E/W. Returns true when the
// position is bad (position unchanged): a field malformed, latitude degrees
// above 89, a longitude beyond 180 degrees, or both exactly 0. All four
// fields are consumed.
bool NmeaParseLatLon(tString& sentence, tLatLon& position);
// The field as a number, set when the field is not empty.
void NmeaParseNumber(tString& sentence, double& value);
// The field in degrees as radians, set when the field is not empty.
void NmeaParseDegrees(tString& sentence, double& radians);

// WPL into a waypoint created at `created`: 0 done, 1 bad position (record
// unchanged).
int32_t NmeaParseWaypoint(tWaypointRecord& record, const tString& sentence, const tDateTime& created);

// Results of NmeaParseDistressCall.
inline constexpr int32_t kDistressIgnored = 0;
inline constexpr int32_t kDistressExpansionFollows = 1;
inline constexpr int32_t kDistressDone = 2;
// A DSC call into a waypoint, `now` giving the date for the call's time.
int32_t NmeaParseDistressCall(tWaypointRecord& record, const tString& sentence, const tDateTime& now);

// Results of NmeaParseDistressExpansion.
inline constexpr int32_t kExpansionOther = 0;
inline constexpr int32_t kExpansionMore = 1;
inline constexpr int32_t kExpansionComplete = 2;
// A DSE sentence into the pending distress waypoint (matched by its name).
int32_t NmeaParseDistressExpansion(tWaypointRecord& pending, const tString& sentence);

// The distress text of a DSC nature-of-distress code.
[[nodiscard]] tString NmeaDistressText(int32_t code);

// Keeps a classified sentence in the slot of its kind until expiry (tick
// ms) and notes the receiver's epoch it belongs to.
void NmeaKeepSentence(tNmeaKeptSentences& kept, int32_t kind, const tString& sentence, uint32_t expiry);

// The kept status, RMC, GGA, GSV and GSA sentences into the work area. A GSA
// whose fix type says "no fix" clears the RMC's validity only when it is of
// the RMC's epoch: an older one (a receiver that sends GSA rarely or after
// its RMC) does not veto a newer fix. The position is the RMC's, else that
// of the GGA of the RMC's epoch; without either the work area holds no fix
// (as for a void RMC) at the last good position.
void NmeaParseKeptSentences(const tNmeaKeptSentences& kept, tNmeaWorkArea& work);
