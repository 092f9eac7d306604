#include "position/nmea/nmea_reading.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/math_util.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kFeetPerMetre = 3.2808398950131235;
constexpr int32_t kTwoDigitYearPivot = 80;

constexpr tWideChar kComma{0, ','};
constexpr tWideChar kStar{0, '*'};
constexpr tWideChar kCr{0, '\r'};

// The symbols and kinds the received waypoints get.
constexpr int32_t kReceivedWaypointSymbol = 10000;
constexpr int32_t kDistressSymbol = 110;
constexpr int32_t kOtherCallSymbol = 112;

// The last good position of the fix parser.
tLatLon gLastGoodPosition;

// A run of characters of a sentence, read in place: a field or a part of
// one. It lives as long as the sentence it points into.
class tField {
public:
    tField() = default;
    tField(const tWideChar* chars, int32_t length) : mChars(chars), mLength(length) {}
    // NOLINTNEXTLINE(google-explicit-constructor): a whole string reads as a field
    tField(const tString& text) : mChars(text.Chars()), mLength(text.Length()) {}

    [[nodiscard]] int32_t Length() const { return mLength; }
    [[nodiscard]] bool IsEmpty() const { return mLength == 0; }
    [[nodiscard]] const tWideChar* Chars() const { return mChars; }
    [[nodiscard]] int32_t ToInt() const { return WideCharsToInt(mChars, mLength); }
    [[nodiscard]] double ToDouble() const { return WideCharsToDouble(mChars, mLength); }
    // A string of the characters, for the fields kept in records.
    [[nodiscard]] tString Text() const
    {
        tString text;
        text.SetCapacity(mLength);
        for (int32_t i = 0; i < mLength; ++i) text.AppendWideChar(mChars[i]);
        return text;
    }

private:
    const tWideChar* mChars = nullptr;
    int32_t mLength = 0;
};

bool IsChar(tField s, int32_t i, char c)
{
    return i >= 0 && i < s.Length() && s.Chars()[i] == tWideChar{0, static_cast<uint8_t>(c)};
}

// True when the characters from `at` on are `text`.
bool CharsAre(tField s, int32_t at, const char* text)
{
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        if (!IsChar(s, at + i, text[i])) return false;
    }
    return true;
}

bool IsLetter(tField s, int32_t i)
{
    if (i < 0 || i >= s.Length()) return false;
    const tWideChar w = s.Chars()[i];
    return w.page == 0 && ((w.code >= 'A' && w.code <= 'Z') || (w.code >= 'a' && w.code <= 'z'));
}

// Printable ASCII: the only characters a sentence may hold.
bool IsPrintable(tWideChar c)
{
    return c.page == 0 && c.code >= 0x20 && c.code <= 0x7E;
}

// The value of a hexadecimal digit of either case, or -1.
int32_t HexDigit(tWideChar c)
{
    if (c.page != 0) return -1;
    if (c.code >= '0' && c.code <= '9') return c.code - '0';
    if (c.code >= 'A' && c.code <= 'F') return c.code - 'A' + 10;
    if (c.code >= 'a' && c.code <= 'f') return c.code - 'a' + 10;
    return -1;
}

// True when every character before the first CR (or the end) is printable.
bool PrintableToLineEnd(tField s)
{
    for (int32_t i = 0; i < s.Length() && !(s.Chars()[i] == kCr); ++i) {
        if (!IsPrintable(s.Chars()[i])) return false;
    }
    return true;
}

// Characters first..last of a field (clamped to it).
tField Part(tField text, int32_t first, int32_t last)
{
    const int32_t end = last < text.Length() - 1 ? last : text.Length() - 1;
    if (first < 0) first = 0;
    if (end < first) return tField();
    return tField(text.Chars() + first, end - first + 1);
}

int32_t IntOf(tField field, int32_t first, int32_t last)
{
    return Part(field, first, last).ToInt();
}

double DoubleOf(tField field, int32_t first, int32_t last)
{
    return Part(field, first, last).ToDouble();
}

// A character's two bytes as one number (in memory order), so that a
// character is matched in one comparison.
uint16_t CharBits(tWideChar c)
{
    uint16_t bits = 0;
    std::memcpy(&bits, &c, sizeof bits);
    return bits;
}

// The first index from `from` on (up to n) whose character is c, else n.
int32_t FindChar(const tWideChar* chars, int32_t from, int32_t n, tWideChar c)
{
    const uint16_t wanted = CharBits(c);
    while (from < n && CharBits(chars[from]) != wanted) ++from;
    return from;
}

// The end of the field that follows the comma at `comma` when no comma
// comes after it: the first '*', else the first CR, after the comma; -1
// when the comma is last or neither follows.
int32_t LastFieldEnd(const tWideChar* chars, int32_t n, int32_t comma)
{
    if (comma >= n - 1) return -1;
    int32_t end = FindChar(chars, comma + 1, n, kStar);
    if (end < n) return end;
    end = FindChar(chars, comma + 1, n, kCr);
    return end < n ? end : -1;
}

// The bounds of the next field from index `from` on: the characters after
// the first ',' up to the next ',', else '*', else CR (first..end-1).
bool FindField(const tWideChar* chars, int32_t n, int32_t from, int32_t& first, int32_t& end)
{
    const int32_t comma = FindChar(chars, from < 0 ? 0 : from, n, kComma);
    if (comma >= n - 1) return false;
    first = comma + 1;
    end = FindChar(chars, comma + 1, n, kComma);
    if (end < n) return true;
    end = LastFieldEnd(chars, n, comma);
    return end >= 0;
}

// Reads the fields of a sentence without changing it: the position stands
// where NmeaNextField would have cut the sentence. The fields are read in
// place, so reading allocates nothing. `wanted` is the number of fields the
// reader is built for (more are read all the same, only slower).
class tFieldReader {
public:
    explicit tFieldReader(const tString& sentence, int32_t wanted = tNmeaFields::kTableFields)
        : mSentence(sentence), mFields(sentence, wanted)
    {
    }

    tField Next()
    {
        int32_t first = 0;
        int32_t end = 0;
        if (!mFields.Next(first, end)) return tField();
        return tField(mSentence.Chars() + first, end - first);
    }
    void Skip() { (void)Next(); }
    [[nodiscard]] bool AtStar() const { return IsChar(mSentence, mFields.Position(), '*'); }
    // Cuts what was read from the front of the sentence read.
    void ConsumeFrom(tString& sentence) const
    {
        if (mFields.Position() > 0) sentence.Erase(0, mFields.Position() - 1);
    }

private:
    const tString& mSentence;
    tNmeaFields mFields;
};

bool ReadTime(tFieldReader& reader, tDateTime& dateTime);
bool ReadDate(tFieldReader& reader, tDateTime& dateTime);
bool ReadLatLon(tFieldReader& reader, tLatLon& position);

void ReadNumber(tFieldReader& reader, double& value)
{
    const tField field = reader.Next();
    if (!field.IsEmpty()) value = field.ToDouble();
}

void ReadDegrees(tFieldReader& reader, double& radians)
{
    const tField field = reader.Next();
    if (!field.IsEmpty()) radians = field.ToDouble() * kRadiansPerDegree;
}

// A number read from a field as a 16-bit value, held to its range.
int16_t ShortOf(double value)
{
    if (!(value > -32768.0)) return value < 0.0 ? int16_t{-32768} : int16_t{0};
    return value < 32767.0 ? static_cast<int16_t>(value) : int16_t{32767};
}

double NumberOr(tFieldReader& reader, double value)
{
    ReadNumber(reader, value);
    return value;
}

// Distress texts by the two digits of the nature-of-distress code; null
// rows read as the undesignated text.
constexpr const char* kDistressTexts[] = {
    "Fire, explosion",
    "Flooding",
    "Collision",
    "Grounding",
    "Listing, in danger of capsizing",
    "Sinking",
    "Disabled and adrift",
    nullptr,
    "Abandoning Ship",
    "Piracy/Armed robbery attack",
    "Man Over Board",
    nullptr,
    "EPIRB emission",
};
constexpr const char* kUndesignatedDistress = "Undesignated distress";

// Names compared from character 3 on, with their kinds, in test order.
struct tNamedKind {
    const char* name;
    int32_t kind;
};
constexpr tNamedKind kSentenceNames[] = {
    {"WPL", kNmeaWpl},       {"RMC", kNmeaRmc},       {"GGA", kNmeaGga}, {"GSA", kNmeaGsa},
    {"GSV", kNmeaGsv1},      {"QXE", kNmeaStatus},    {"QXT", kNmeaMakerText}, {"RF1", kNmeaSirf},
    {"DSC", kNmeaDsc},       {"DSE", kNmeaDse},       {"DSI", kNmeaDsi}, {"DSR", kNmeaDsr},
};

// The GSV kind of a sentence from its message count and number, or
// kNmeaUnknown.
int32_t GsvKind(const tString& sentence)
{
    tFieldReader reader(sentence, 2);
    const int32_t total = reader.Next().ToInt();
    const int32_t index = reader.Next().ToInt() - 1;
    if (index >= 0 && index <= 3 && index < total) return kNmeaGsv1 + index;
    return kNmeaUnknown;
}

// A candidate position read from RMC or GGA.
struct tCandidate {
    tLatLon position;
    bool bad = true;
};

// Whether the kept sentence of the kind came in the receiver's epoch (the
// second) of the kept RMC.
bool OfTheRmcsEpoch(const tNmeaKeptSentences& kept, int32_t kind)
{
    return kept.slotEpoch[kind] == kept.slotEpoch[kNmeaRmc];
}

}  // namespace

bool NmeaCheckChecksum(const tString& sentence)
{
    const int32_t n = sentence.Length();
    const tWideChar* chars = sentence.Chars();
    if (n == 0 || !(chars[0] == tWideChar{0, '$'})) return false;
    // The sum runs to the '*'. A byte outside printable ASCII before it (a
    // NUL adds nothing to the sum; a CR ends the sentence without its '*')
    // is line noise, never part of a sentence.
    uint8_t sum = 0;
    int32_t stop = 1;
    if constexpr (std::endian::native == std::endian::little) {
        // Four characters at a time while all four are summed: each is a
        // 16-bit lane of page (low byte) and code (high byte).
        constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
        constexpr uint64_t kTop = 0x8000800080008000ull;
        for (; stop + 4 <= n; stop += 4) {
            uint64_t w = 0;
            std::memcpy(&w, chars + stop, sizeof w);
            const uint64_t codes = (w >> 8) & kLow;
            const uint64_t atLeastSpace = codes + 0x7FE07FE07FE07FE0ull;             // code >= 0x20
            const uint64_t atMostTilde = 0x807E807E807E807Eull - codes;              // code <= 0x7E
            const uint64_t notStar = (codes ^ 0x002A002A002A002Aull) + 0x7FFF7FFF7FFF7FFFull;  // code != '*'
            if ((w & kLow) != 0 || (atLeastSpace & atMostTilde & notStar & kTop) != kTop) break;
            uint64_t folded = codes ^ (codes >> 32);
            folded ^= folded >> 16;
            sum ^= static_cast<uint8_t>(folded);
        }
    }
    for (; stop < n; ++stop) {
        const tWideChar c = chars[stop];
        if (c.page != 0 || c.code < 0x20 || c.code > 0x7E || c.code == '*') break;
        sum ^= c.code;
    }
    if (stop >= n || !(chars[stop] == kStar)) return false;
    if (n - stop < 5) return false;
    if (!(chars[stop + 3] == kCr) || !(chars[stop + 4] == tWideChar{0, '\n'})) return false;
    // Receivers write the two digits in either case.
    return HexDigit(chars[stop + 1]) == (sum >> 4) && HexDigit(chars[stop + 2]) == (sum & 15);
}

tString NmeaNextField(tString& sentence)
{
    int32_t first = 0;
    int32_t end = 0;
    if (!FindField(sentence.Chars(), sentence.Length(), 0, first, end)) return tString();
    tString field = sentence.Mid(first, end - 1);
    sentence.Erase(0, end - 1);
    return field;
}

tNmeaFields::tNmeaFields(const tString& sentence, int32_t wanted)
    : mChars(sentence.Chars()), mLength(sentence.Length())
{
    // The commas the wanted fields need: each field ends at the comma after
    // it, where there is one.
    const int32_t capacity = std::clamp<int32_t>(wanted, 0, kTableFields) + 1;
    const int32_t n = mLength;
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four characters at a time: each is a 16-bit lane of page (low
        // byte) and code (high byte); a lane equal to ',' becomes zero, and
        // every lane that is not zero sets its top bit.
        constexpr uint64_t kCommas = 0x2C002C002C002C00ull;
        constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
        for (; i + 4 <= n && !mMore; i += 4) {
            uint64_t w = 0;
            std::memcpy(&w, mChars + i, sizeof w);
            const uint64_t x = w ^ kCommas;
            uint64_t commas = ~(((x & kLow15) + kLow15) | x) & ~kLow15;
            for (; commas != 0; commas &= commas - 1) {
                if (mCommaCount == capacity) {
                    mMore = true;
                    break;
                }
                mCommas[mCommaCount++] = static_cast<int16_t>(i + std::countr_zero(commas) / 16);
            }
        }
    }
    const uint16_t comma = CharBits(kComma);
    for (; i < n && !mMore; ++i) {
        if (CharBits(mChars[i]) != comma) continue;
        if (mCommaCount == capacity) {
            mMore = true;
        } else {
            mCommas[mCommaCount++] = static_cast<int16_t>(i);
        }
    }
    if (!mMore && mCommaCount > 0) mLastEnd = LastFieldEnd(mChars, n, mCommas[mCommaCount - 1]);
}

bool tNmeaFields::NextPastTable(int32_t& first, int32_t& end) const
{
    int32_t foundFirst = 0;
    int32_t foundEnd = 0;
    if (!FindField(mChars, mLength, mPosition, foundFirst, foundEnd)) return false;
    first = foundFirst;
    end = foundEnd;
    return true;
}

int32_t NmeaClassifySentence(const tString& sentence)
{
    if (sentence.Length() <= 5) return kNmeaUnknown;
    if (CharsAre(sentence, 3, "WII")) return PrintableToLineEnd(sentence) ? kNmeaRockwell : kNmeaUnknown;
    if (!NmeaCheckChecksum(sentence) || !IsLetter(sentence, 1) || !IsLetter(sentence, 2)) return kNmeaUnknown;
    // Length > 5: the three name characters are there.
    const tWideChar* name = sentence.Chars() + 3;
    for (const tNamedKind& named : kSentenceNames) {
        if (!(name[0] == tWideChar{0, static_cast<uint8_t>(named.name[0])}) ||
            !(name[1] == tWideChar{0, static_cast<uint8_t>(named.name[1])}) ||
            !(name[2] == tWideChar{0, static_cast<uint8_t>(named.name[2])})) {
            continue;
        }
        if (named.kind != kNmeaGsv1) return named.kind;
        const int32_t kind = GsvKind(sentence);
        if (kind != kNmeaUnknown) return kind;
    }
    return kNmeaUnknown;
}

namespace {

bool ReadTime(tFieldReader& reader, tDateTime& dateTime)
{
    const tField field = reader.Next();
    if (field.Length() < 6) return false;
    const int32_t hour = IntOf(field, 0, 1);
    const int32_t minute = IntOf(field, 2, 3);
    const int32_t second = RoundFloat(static_cast<float>(DoubleOf(field, 4, field.Length() - 1)));
    // A second of 60 stands for a leap second or a fraction rounded up.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return false;
    dateTime.hour = static_cast<int16_t>(hour);
    dateTime.minute = static_cast<int16_t>(minute);
    dateTime.second = static_cast<int16_t>(second);
    return true;
}

bool ReadDate(tFieldReader& reader, tDateTime& dateTime)
{
    const tField field = reader.Next();
    if (field.Length() != 6) return false;
    const int32_t day = IntOf(field, 0, 1);
    const int32_t month = IntOf(field, 2, 3);
    // Two-digit years pivot at 80: 80..99 are 1980..1999 (GPS time begins
    // in 1980), 00..79 are 2000..2079. A date the clock cannot count is
    // left to the clock's steering to refuse.
    const int32_t yy = IntOf(field, 4, 5);
    const int32_t year = yy + (yy >= kTwoDigitYearPivot ? 1900 : 2000);
    if (yy < 0 || yy > 99 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) {
        return false;
    }
    dateTime.day = static_cast<int16_t>(day);
    dateTime.month = static_cast<int16_t>(month);
    dateTime.year = static_cast<int16_t>(year);
    return true;
}

// The hemisphere letter of a field: 'N', 'S', 'E' or 'W' alone, else 0.
char Hemisphere(tField field)
{
    if (field.Length() != 1) return 0;
    for (char c : {'N', 'S', 'E', 'W'}) {
        if (IsChar(field, 0, c)) return c;
    }
    return 0;
}

bool IsDigit(tField s, int32_t i)
{
    if (i < 0 || i >= s.Length()) return false;
    const tWideChar w = s.Chars()[i];
    return w.page == 0 && w.code >= '0' && w.code <= '9';
}

// The degrees and minutes of a plain angle field: `degreeDigits` digits of
// degrees, two digits of minutes below 60, then at most a point and the
// minutes' fraction digits. Anything else (a sign, an exponent, a second
// point, a letter, a blank, digits missing) is no angle: read as numbers,
// such a field would give a place the receiver never sent.
bool ReadDegreesMinutes(tField field, int32_t degreeDigits, int32_t& degrees, double& minutes)
{
    const int32_t whole = degreeDigits + 2;
    if (field.Length() < whole) return false;
    for (int32_t i = 0; i < field.Length(); ++i) {
        if (!IsDigit(field, i) && !(i == whole && IsChar(field, i, '.'))) return false;
    }
    degrees = IntOf(field, 0, degreeDigits - 1);
    minutes = DoubleOf(field, degreeDigits, field.Length() - 1);
    return minutes < 60.0;
}

// Whether degrees and minutes read from a latitude and a longitude field
// name a place on the globe: latitude degrees up to 89 (with minutes below
// 60) and a longitude of 180 degrees at most in all. A longitude of 180
// degrees and some minutes is no place a receiver can be at: taken as read
// it would lie off the globe's longitudes, so it is refused like any other
// malformed position.
bool OnTheGlobe(int32_t latitudeDegrees, int32_t longitudeDegrees, double longitudeMinutes)
{
    return latitudeDegrees <= 89 && longitudeDegrees + longitudeMinutes / 60.0 <= 180.0;
}

bool ReadLatLon(tFieldReader& reader, tLatLon& position)
{
    // All four fields are read, whatever they hold.
    const tField latitude = reader.Next();
    const char northSouth = Hemisphere(reader.Next());
    const tField longitude = reader.Next();
    const char eastWest = Hemisphere(reader.Next());
    int32_t latitudeDegrees = 0;
    int32_t longitudeDegrees = 0;
    double latitudeMinutes = 0.0;
    double longitudeMinutes = 0.0;
    if (!ReadDegreesMinutes(latitude, 2, latitudeDegrees, latitudeMinutes) ||
        !ReadDegreesMinutes(longitude, 3, longitudeDegrees, longitudeMinutes)) {
        return true;
    }
    if (!OnTheGlobe(latitudeDegrees, longitudeDegrees, longitudeMinutes)) return true;
    if ((northSouth != 'N' && northSouth != 'S') || (eastWest != 'E' && eastWest != 'W')) return true;
    const bool south = northSouth == 'S';
    const bool west = eastWest == 'W';
    double lat = (latitudeDegrees + latitudeMinutes / 60.0) * kRadiansPerDegree;
    double lon = (longitudeDegrees + longitudeMinutes / 60.0) * kRadiansPerDegree;
    if (south) lat = -lat;
    if (west) lon = -lon;
    if (lat == 0.0 && lon == 0.0) return true;
    position.latitude = lat;
    position.longitude = lon;
    return false;
}

}  // namespace

namespace {

// Runs one field reader over the sentence (built for `wanted` fields) and
// cuts what it read.
template <class tRead>
auto ReadAndConsume(tString& sentence, int32_t wanted, tRead read)
{
    tFieldReader reader(sentence, wanted);
    const auto result = read(reader);
    reader.ConsumeFrom(sentence);
    return result;
}

}  // namespace

bool NmeaParseTime(tString& sentence, tDateTime& dateTime)
{
    return ReadAndConsume(sentence, 1, [&dateTime](tFieldReader& r) { return ReadTime(r, dateTime); });
}

bool NmeaParseDate(tString& sentence, tDateTime& dateTime)
{
    return ReadAndConsume(sentence, 1, [&dateTime](tFieldReader& r) { return ReadDate(r, dateTime); });
}

bool NmeaParseLatLon(tString& sentence, tLatLon& position)
{
    return ReadAndConsume(sentence, 4, [&position](tFieldReader& r) { return ReadLatLon(r, position); });
}

void NmeaParseNumber(tString& sentence, double& value)
{
    (void)ReadAndConsume(sentence, 1, [&value](tFieldReader& r) {
        ReadNumber(r, value);
        return 0;
    });
}

void NmeaParseDegrees(tString& sentence, double& radians)
{
    (void)ReadAndConsume(sentence, 1, [&radians](tFieldReader& r) {
        ReadDegrees(r, radians);
        return 0;
    });
}

int32_t NmeaParseWaypoint(tWaypointRecord& record, const tString& sentence, const tDateTime& created)
{
    tFieldReader reader(sentence);
    tLatLon position;
    if (ReadLatLon(reader, position)) return 1;
    record.position = LatLonToMercator(position);
    record.altitude = 0;
    record.name = reader.Next().Text();
    record.created = static_cast<int32_t>(created.ToSeconds());
    record.symbol = kReceivedWaypointSymbol;
    record.kind = 0;
    return 0;
}

tString NmeaDistressText(int32_t code)
{
    constexpr int32_t rows = static_cast<int32_t>(sizeof(kDistressTexts) / sizeof(kDistressTexts[0]));
    if (code >= 0 && code < rows && kDistressTexts[code] != nullptr) return tString(kDistressTexts[code]);
    return tString(kUndesignatedDistress);
}

int32_t NmeaParseDistressCall(tWaypointRecord& record, const tString& sentence, const tDateTime& now)
{
    // Fields 1..11: format, address, category, nature of distress, type of
    // communication, position, time, vessel identity, nature,
    // acknowledgement, expansion indicator.
    tFieldReader reader(sentence);
    tField fields[12];
    for (int32_t i = 1; i <= 11; ++i) fields[i] = reader.Next();
    const tField address = fields[2];
    const tField category = fields[3];
    const tField position = fields[6];
    const tField time = fields[7];
    const tField nature = fields[9];
    if (address.IsEmpty()) return kDistressIgnored;

    record.altitude = 0;
    record.name = address.Text();
    record.symbol = category.Length() == 2 && CharsAre(category, 0, "12") ? kDistressSymbol : kOtherCallSymbol;
    record.kind = 0;

    if (position.Length() == 10) {
        const int32_t quadrant = IntOf(position, 0, 0);
        int32_t latitudeDegrees = 0;
        int32_t longitudeDegrees = 0;
        double latitudeMinutes = 0.0;
        double longitudeMinutes = 0.0;
        if (!IsDigit(position, 0) || !ReadDegreesMinutes(Part(position, 1, 4), 2, latitudeDegrees, latitudeMinutes) ||
            !ReadDegreesMinutes(Part(position, 5, 9), 3, longitudeDegrees, longitudeMinutes)) {
            return kDistressIgnored;
        }
        if (!OnTheGlobe(latitudeDegrees, longitudeDegrees, longitudeMinutes)) return kDistressIgnored;
        tLatLon p;
        p.latitude = (latitudeDegrees + latitudeMinutes / 60.0) * kRadiansPerDegree;
        p.longitude = (longitudeDegrees + longitudeMinutes / 60.0) * kRadiansPerDegree;
        if (quadrant & 2) p.latitude = -p.latitude;
        if (quadrant & 1) p.longitude = -p.longitude;
        record.position = LatLonToMercator(p);
    }
    if (time.Length() == 4) {
        const int32_t hour = IntOf(time, 0, 1);
        const int32_t minute = IntOf(time, 2, 3);
        // An unknown time (88 88) or any other value off the clock is absent.
        if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) {
            tDateTime at = now;
            at.hour = static_cast<int16_t>(hour);
            at.minute = static_cast<int16_t>(minute);
            at.second = 0;
            record.created = static_cast<int32_t>(at.ToSeconds());
        }
    }
    if (nature.Length() == 2) record.comment = NmeaDistressText(nature.ToInt());
    return IsChar(fields[11], 0, 'E') ? kDistressExpansionFollows : kDistressDone;
}

int32_t NmeaParseDistressExpansion(tWaypointRecord& pending, const tString& sentence)
{
    tFieldReader reader(sentence);
    const int32_t total = reader.Next().ToInt();
    const int32_t number = reader.Next().ToInt();
    reader.Skip();  // query flag
    if (reader.Next().Text().NotEquals(pending.name)) return kExpansionOther;

    for (int32_t pair = 0; pair < 10 && !reader.AtStar(); ++pair) {
        const int32_t code = reader.Next().ToInt();
        tField data = reader.Next();
        if ((code == 2 || code == 3) && !data.IsEmpty()) data = tField(data.Chars(), data.Length() - 1);
        switch (code) {
        case 0: {
            const double latitudeExtra = IntOf(data, 0, 3) * 0.0001 / 60.0 * kRadiansPerDegree;
            const double longitudeExtra = IntOf(data, 4, 7) * 0.0001 / 60.0 * kRadiansPerDegree;
            tLatLon p = MercatorToLatLon(pending.position);
            p.latitude += p.latitude > 0.0 ? latitudeExtra : -latitudeExtra;
            p.longitude += p.longitude > 0.0 ? longitudeExtra : -longitudeExtra;
            pending.position = LatLonToMercator(p);
            break;
        }
        case 2:
            pending.comment.Append(tString("\nVessel Speed:  "));
            pending.comment.Append(data.Text());
            pending.comment.Append(tString(" Knots"));
            break;
        case 3:
            pending.comment.Append(tString("\nVessel Course(true):  "));
            pending.comment.Append(data.Text());
            pending.comment.Append(tString(" Degs"));
            break;
        case 6:
            pending.comment.Append(tString("\nNumber of People on vessel:  "));
            pending.comment.Append(data.Text());
            break;
        default:
            break;
        }
    }
    return number < total ? kExpansionMore : kExpansionComplete;
}

void NmeaKeepSentence(tNmeaKeptSentences& kept, int32_t kind, const tString& sentence, uint32_t expiry)
{
    if (kind < 0 || kind >= kNmeaSentenceSlots) return;
    if (kind == kNmeaRmc || kind == kNmeaGga) {
        const tField time = tFieldReader(sentence, 1).Next();
        const int32_t n = std::min(time.Length(), tNmeaKeptSentences::kEpochTimeChars);
        bool same = !time.IsEmpty() && n == kept.epochTimeLength;
        for (int32_t i = 0; same && i < n; ++i) {
            same = kept.epochTime[i] == static_cast<uint16_t>((time.Chars()[i].page << 8) | time.Chars()[i].code);
        }
        if (time.IsEmpty()) {
            // An RMC without a time is an epoch of its own.
            if (kind == kNmeaRmc) {
                ++kept.epoch;
                kept.epochTimeLength = -1;
            }
        } else if (!same) {
            ++kept.epoch;
            kept.epochTimeLength = n;
            for (int32_t i = 0; i < n; ++i) {
                kept.epochTime[i] = static_cast<uint16_t>((time.Chars()[i].page << 8) | time.Chars()[i].code);
            }
        }
    }
    kept.sentences[kind] = sentence;
    kept.expiry[kind] = expiry;
    kept.slotEpoch[kind] = kept.epoch;
}

void NmeaParseKeptSentences(const tNmeaKeptSentences& kept, tNmeaWorkArea& work)
{
    tGpsFixRecord& fix = work.fix;

    // The maker's status sentence: EPE, one extra satellite, the build text.
    tFieldReader status(kept.sentences[kNmeaStatus]);
    ReadNumber(status, work.epeMetres);
    const double extraNumber = NumberOr(status, 0.0);
    double extraElevation = 0.0;
    double extraAzimuth = 0.0;
    ReadDegrees(status, extraElevation);
    ReadDegrees(status, extraAzimuth);
    const double extraSignal = NumberOr(status, 0.0);
    if (!kept.sentences[kNmeaStatus].IsEmpty()) {
        const tField text = status.Next();
        work.receiverText = CharsAre(text, 0, "Build:") ? text.Text() : tString("Unknown");
    }

    // RMC: validity, time, first candidate, speed, course, date.
    tFieldReader rmc(kept.sentences[kNmeaRmc]);
    fix.valid = 0;
    fix.courseTrust = 0;
    fix.differential = 0;
    tCandidate fromRmc;
    work.hasTime = ReadTime(rmc, work.dateTime) ? 1 : 0;
    const tField rmcStatus = rmc.Next();
    if (rmcStatus.Length() == 1 && IsChar(rmcStatus, 0, 'A')) fix.valid = 1;
    fromRmc.bad = ReadLatLon(rmc, fromRmc.position);
    ReadNumber(rmc, fix.speed);
    ReadDegrees(rmc, fix.heading);
    work.hasDate = ReadDate(rmc, work.dateTime) ? 1 : 0;

    // GGA: second candidate, differential, HDOP, altitude, DGPS age and station.
    tFieldReader gga(kept.sentences[kNmeaGga]);
    tDateTime ignoredTime;
    (void)ReadTime(gga, ignoredTime);
    tCandidate fromGga;
    fromGga.bad = ReadLatLon(gga, fromGga.position);
    fix.differential = gga.Next().ToInt() == 2 ? 1 : 0;
    gga.Skip();  // satellites in use
    work.dops[kHdop] = static_cast<float>(NumberOr(gga, work.dops[kHdop]));
    bool altitudePresent = false;
    const tField altitude = gga.Next();
    if (!altitude.IsEmpty()) {
        fix.altitude = altitude.ToDouble() * kFeetPerMetre;
        altitudePresent = true;
    }
    gga.Skip();  // unit
    // The altitude stands above mean sea level (the geoid) already; the
    // geoid's separation from the ellipsoid is not taken off it again.
    gga.Skip();  // geoid separation
    gga.Skip();  // unit
    const tField age = gga.Next();
    if (!age.IsEmpty()) work.dgpsAge = static_cast<uint16_t>(age.ToInt());
    const tField station = gga.Next();
    if (!station.IsEmpty()) work.dgpsStation = static_cast<int16_t>(station.ToInt());

    // GSV: the satellites in view, when the whole group is kept.
    for (int32_t i = 0; i < kGpsChannelCount; ++i) {
        work.channels[i] = tGpsChannelStatus{};
        work.satellites[i] = tGpsSatelliteInfo{};
    }
    work.satelliteCount = 0;
    int32_t stored = 0;
    const int32_t messages = tFieldReader(kept.sentences[kNmeaGsv1], 1).Next().ToInt();
    bool groupKept = messages >= 1 && messages <= 4;
    for (int32_t i = 0; groupKept && i < messages; ++i) groupKept = !kept.sentences[kNmeaGsv1 + i].IsEmpty();
    if (groupKept) {
        for (int32_t i = 0; i < kGpsChannelCount; ++i) work.channels[i].signal = 0;
        for (int32_t i = 0; i < messages; ++i) {
            tFieldReader gsv(kept.sentences[kNmeaGsv1 + i]);
            gsv.Skip();
            gsv.Skip();
            work.satelliteCount = static_cast<int16_t>(gsv.Next().ToInt());
            while (stored < kGpsChannelCount) {
                const tField number = gsv.Next();
                if (number.IsEmpty()) break;
                const auto satellite = static_cast<int16_t>(number.ToInt());
                double elevation = 0.0;
                double azimuth = 0.0;
                ReadDegrees(gsv, elevation);
                ReadDegrees(gsv, azimuth);
                const double signal = NumberOr(gsv, 0.0);
                work.satellites[stored] = tGpsSatelliteInfo{satellite, azimuth, elevation};
                work.channels[stored].satelliteNumber = satellite;
                work.channels[stored].signal = ShortOf(signal);
                ++stored;
            }
        }
    }

    // The status sentence's extra satellite.
    if (extraNumber > 0.0 && stored < kGpsChannelCount) {
        const auto satellite = ShortOf(extraNumber);
        work.satellites[stored] = tGpsSatelliteInfo{satellite, extraAzimuth, extraElevation};
        tGpsChannelStatus& channel = work.channels[stored];
        channel.satelliteNumber = satellite;
        channel.signal = ShortOf(extraSignal);
        channel.measurementValid = fix.differential;
        channel.used = fix.differential;
        ++stored;
        work.satelliteCount = static_cast<int16_t>(work.satelliteCount + 1);
    }

    // GSA: fix type, satellites used, DOPs.
    tFieldReader gsa(kept.sentences[kNmeaGsa]);
    gsa.Skip();  // mode
    const bool gsaOfThisEpoch = OfTheRmcsEpoch(kept, kNmeaGsa);
    switch (gsa.Next().ToInt()) {
    case 1:
        if (gsaOfThisEpoch) fix.valid = 0;
        fix.courseTrust = 0;
        break;
    case 2:
        fix.courseTrust = 0;
        break;
    case 3:
        fix.courseTrust = altitudePresent ? 1 : 0;
        break;
    default:
        break;
    }
    for (int32_t j = 0; j < kGpsChannelCount; ++j) {
        const tField field = gsa.Next();
        if (field.IsEmpty()) continue;
        const auto satellite = static_cast<int16_t>(field.ToInt());
        if (stored == 0) {
            work.channels[j] = tGpsChannelStatus{1, 1, fix.differential, satellite, work.channels[j].signal};
            work.satellites[j].satelliteNumber = satellite;
            continue;
        }
        for (tGpsChannelStatus& channel : work.channels) {
            if (channel.satelliteNumber != satellite) continue;
            channel.measurementValid = 1;
            channel.used = 1;
            channel.differential = fix.differential;
            break;
        }
    }
    work.dops[kPdop] = static_cast<float>(NumberOr(gsa, work.dops[kPdop]));
    work.dops[kHdop] = static_cast<float>(NumberOr(gsa, work.dops[kHdop]));
    work.dops[kVdop] = static_cast<float>(NumberOr(gsa, work.dops[kVdop]));

    // The position: RMC's, else that of the GGA of the RMC's own second.
    // A GGA of an earlier second (a receiver that sends its GGA after the
    // RMC, or none this second) is a place the boat has left: without a
    // position of this second the step is no fix, as a void one is, and
    // keeps the last good position.
    const bool ggaUsable = !fromGga.bad && OfTheRmcsEpoch(kept, kNmeaGga);
    if (fromRmc.bad && !ggaUsable) {
        fix.valid = 0;
        fix.courseTrust = 0;
        fix.differential = 0;
        fix.position = gLastGoodPosition;
        return;
    }
    fix.position = fromRmc.bad ? fromGga.position : fromRmc.position;
    gLastGoodPosition = fix.position;
}
