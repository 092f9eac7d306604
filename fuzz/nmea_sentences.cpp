// Fuzz target: the NMEA 0183 sentence readers on arbitrary received text.
// Each input line (up to LF) becomes one sentence as the serial framer hands
// it on (the line's bytes, then CR LF); every line is checked, classified,
// read field by field and through the time, date, position and number
// readers, and parsed as a waypoint, a distress call and an expansion. The
// lines are also kept by their kind, and by their order, and the kept sets
// are read into a work area.
#include <cstddef>
#include <cstdint>

#include "position/nmea/nmea_reading.h"

namespace {

tString LineText(const uint8_t* data, size_t n)
{
    tString s;
    for (size_t i = 0; i < n; ++i) s.AppendChar(static_cast<char>(data[i]));
    s.AppendChar('\r');
    s.AppendChar('\n');
    return s;
}

void ReadOne(const tString& sentence, tNmeaKeptSentences& byKind, tNmeaKeptSentences& byOrder, int32_t index,
             tWaypointRecord& pending)
{
    (void)NmeaCheckChecksum(sentence);
    const int32_t kind = NmeaClassifySentence(sentence);
    NmeaKeepSentence(byKind, kind, sentence, 0);
    byOrder.sentences[index % kNmeaSentenceSlots] = sentence;

    tString fields(sentence);
    for (int32_t left = fields.Length(); left > 0;) {
        (void)NmeaNextField(fields);
        if (fields.Length() == left) break;  // no field left to read
        left = fields.Length();
    }
    tString readers(sentence);
    tDateTime dateTime;
    tLatLon position;
    double number = 0.0;
    (void)NmeaParseTime(readers, dateTime);
    (void)NmeaParseDate(readers, dateTime);
    (void)NmeaParseLatLon(readers, position);
    NmeaParseNumber(readers, number);
    NmeaParseDegrees(readers, number);

    tWaypointRecord waypoint;
    (void)NmeaParseWaypoint(waypoint, sentence, dateTime);
    tWaypointRecord call;
    if (NmeaParseDistressCall(call, sentence, dateTime) == kDistressExpansionFollows) pending = call;
    // Take the expansion's vessel identity as the pending name so that its
    // pairs are read too.
    tString identity(sentence);
    for (int32_t i = 0; i < 4; ++i) pending.name = NmeaNextField(identity);
    (void)NmeaParseDistressExpansion(pending, sentence);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    tNmeaKeptSentences byKind;
    tNmeaKeptSentences byOrder;
    tWaypointRecord pending;
    int32_t index = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n') continue;
        ReadOne(LineText(data + start, i - start), byKind, byOrder, index++, pending);
        start = i + 1;
    }
    tNmeaWorkArea work;
    NmeaParseKeptSentences(byKind, work);
    NmeaParseKeptSentences(byOrder, work);
    return 0;
}
