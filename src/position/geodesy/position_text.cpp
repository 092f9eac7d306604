/*
 * Writes a WGS 84 position as up to three lines of text in the chosen format and reads such lines
 * back. FormatPosition shifts a copy to the context's datum, hands it to the formatter for the
 * format and replaces the lines with a dashed placeholder when that fails. ParsePosition picks the
 * matching parser, which reads the text by position, and shifts the result back to WGS 84. The
 * placeholders, formatters and parsers share one column layout, so a change to one has to be made
 * in the others. Mercator metres skip the datum step in both directions.
 */
#include "position/geodesy/position_text.h"

#include <algorithm>
#include <cmath>

#include "foundation/math_util.h"
#include "position/geodesy/angles.h"
#include "position/geodesy/datums.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/loran.h"

namespace {

// These three factors turn radians into whole units of the last digit shown; 180 degrees is
// 18000000, 10800000 or 6480000, well inside an int32_t.
constexpr double kHundredThousandthsOfDegree = 5729577.951308233;  // per radian
constexpr double kThousandthsOfMinute = 3437746.770784939;
constexpr double kTenthsOfSecond = 2062648.0624709637;
// MapFixSet takes a reference beyond either of these two values as not set; a reference equal to
// them still counts.
constexpr int32_t kMapFixUnsetY = 0x3FFFFFFF;
constexpr int32_t kMapFixUnsetX = 39940650;
constexpr double kMapFixLimit = 999.99;
constexpr double kTdLimit = 99999.99;
constexpr int32_t kMercatorTextWidth = 9;
constexpr char kDegreeSign = '\xB0';

double MapFixUnitFactor(const tPositionFormatContext& context)
{
    // Units per metre: whatever is not centimetres is inches, and MapFixUnitText has to make the
    // same choice.
    return context.mapFixUnit == kMapFixCentimetres ? 100.0 : 39.37007874015748;
}

const char* MapFixUnitText(const tPositionFormatContext& context)
{
    return context.mapFixUnit == kMapFixCentimetres ? " cm" : "\"";
}

bool MapFixSet(const tPositionFormatContext& context)
{
    // The scale just has to be nonzero here; MapFixOffsets and MapFixToMercator refuse one below 1
    // themselves.
    return context.mapFixScale != 0 && context.mapFixReferenceY <= kMapFixUnsetY &&
           context.mapFixReferenceX <= kMapFixUnsetX;
}

void SetChar(tString& line, int32_t index, tWideChar c)
{
    if (index < line.Length()) *line.CharAt(index) = c;
}

bool IsGridFormat(int32_t format)
{
    return format >= kFormatFirstGrid && format <= kFormatLastGrid;
}

// Truncation toward zero of a double held to the 32-bit range (NaN gives 0).
int64_t TruncateClamped(double v)
{
    // NaN does not equal itself. The limits come before the cast because converting an
    // out-of-range double to an integer is undefined behaviour.
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483648LL;
    return static_cast<int64_t>(v);
}

int32_t ClampToInt32(int64_t v)
{
    if (v > 2147483647) return 2147483647;
    if (v < -2147483648LL) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The templates carry English letters in the columns the formatters use, and SetChar swaps in the
// letters of the context's language. Cases that return are complete; the degree formats break out
// to the shared lines at the end. A format with no case of its own that is not a grid leaves three
// empty lines.
void WritePlaceholder(const tPositionFormatContext& context, int32_t format, tString& line1, tString& line2,
                      tString& line3)
{
    const tDirectionLetters& letters = DirectionLetters(context.language);
    line1.Clear();
    line2.Clear();
    line3.Clear();
    switch (format) {
    case kFormatDegrees:
        line1 = tString("N  --.-----\xB0");
        line2 = tString("W ---.-----\xB0");
        break;
    case kFormatDegreesMinutes:
        line1 = tString("N  --\xB0--.---'");
        line2 = tString("W ---\xB0--.---'");
        break;
    case kFormatDegreesMinutesSeconds:
        line1 = tString("N  --\xB0--'--.-\"");
        line2 = tString("W ---\xB0--'--.-\"");
        break;
    case kFormatUtm:
        line1 = tString("--");
        line2 = tString(" ------ E");
        line3 = tString("------- N");
        SetChar(line2, 8, letters.east);
        SetChar(line3, 8, letters.north);
        return;
    case kFormatMgrs:
    case kFormatMgrsPlus10:
        line1 = tString("-----");
        line2 = tString("-----");
        line3 = tString("-----");
        return;
    case kFormatMapFix:
        line1 = tString("U: ---.--");
        line2 = tString("R: ---.--");
        SetChar(line1, 0, letters.up);
        SetChar(line2, 0, letters.right);
        line1.Append(tString(MapFixUnitText(context)));
        line2.Append(tString(MapFixUnitText(context)));
        return;
    case kFormatLoranTd:
        // The chain and secondaries come from the settings, so they can be shown without a
        // position; the time differences are dashed.
        line1.AppendIntPadded(context.loranGri, 4, '0');
        line1.AppendChar(static_cast<char>(context.loranSecondary1));
        line1.AppendChar(static_cast<char>(context.loranSecondary2));
        line2 = tString("-----.--");
        line3 = tString("-----.--");
        return;
    case kFormatBritishGrid:
    case kFormatIrishGrid:
        line1 = tString(format == kFormatBritishGrid ? "--" : "-");
        line2 = tString("----- E");
        line3 = tString("----- N");
        SetChar(line2, 6, letters.east);
        SetChar(line3, 6, letters.north);
        return;
    case kFormatMercatorMetres:
        line1 = tString("---------");
        line2 = tString("---------");
        return;
    default:
        if (IsGridFormat(format)) {
            line1 = tString("------- E");
            line2 = tString("------- N");
            SetChar(line1, 8, letters.east);
            SetChar(line2, 8, letters.north);
        }
        return;
    }
    // Degrees, minutes and seconds.
    SetChar(line1, 0, letters.north);
    SetChar(line2, 0, letters.west);
}

// One angle of formats 0..2: prefix blanks, the degree field of `width`
// characters filled with pad, then the fraction fields. Returns the rounded
// signed value in the format's units.
int32_t AppendAngle(tString& line, double angle, int32_t format, int32_t prefix, int32_t width, char pad)
{
    // The blanks leave column 0 for the direction letter, which FormatDegrees sets afterwards from
    // the returned sign.
    for (int32_t i = 0; i < prefix; ++i) line.AppendChar(' ');
    int32_t v = 0;
    switch (format) {
    case kFormatDegrees: {
        // Rounding once to the smallest unit and then splitting the integer keeps the fields
        // consistent: 12.345678 degrees is 1234568, shown as 12 and 34568.
        v = RoundDouble(angle * kHundredThousandthsOfDegree);
        const int32_t a = std::abs(v);
        line.AppendIntPadded(a / 100000, width, pad);
        line.AppendChar('.');
        line.AppendIntPadded(a % 100000, 5, '0');
        line.AppendChar(kDegreeSign);
        break;
    }
    case kFormatDegreesMinutes: {
        // The carry comes out right this way: 10 degrees 59.9996 minutes rounds to 660000 and
        // shows as 11 degrees 00.000, not as 60.000 minutes.
        v = RoundDouble(angle * kThousandthsOfMinute);
        const int32_t a = std::abs(v);
        line.AppendIntPadded(a / 60000, width, pad);
        line.AppendChar(kDegreeSign);
        line.AppendIntPadded((a % 60000) / 1000, 2, '0');
        line.AppendChar('.');
        line.AppendIntPadded(a % 1000, 3, '0');
        line.AppendChar('\'');
        break;
    }
    default: {
        // A degree has 36000 tenths of a second and a minute 600: 187265 splits into 5 degrees, 12
        // minutes and 06.5 seconds.
        v = RoundDouble(angle * kTenthsOfSecond);
        const int32_t a = std::abs(v);
        line.AppendIntPadded(a / 36000, width, pad);
        line.AppendChar(kDegreeSign);
        line.AppendIntPadded((a % 36000) / 600, 2, '0');
        line.AppendChar('\'');
        line.AppendIntPadded((a % 600) / 10, 2, '0');
        line.AppendChar('.');
        line.AppendIntPadded(a % 10, 1, '0');
        line.AppendChar('"');
        break;
    }
    }
    return v;
}

// |value| with two decimals: the whole part in `width` characters filled with
// pad, a point and two digits.
void AppendTwoDecimals(tString& line, double value, int32_t width, char pad)
{
    // The sign is dropped, so the caller has to show it by a letter or refuse negative values. 7.5
    // becomes 750 and prints as 7 and 50.
    const int32_t v = RoundDouble(std::fabs(value) * 100.0);
    line.AppendIntPadded(v / 100, width, pad);
    line.AppendChar('.');
    line.AppendIntPadded(v % 100, 2, '0');
}

// A signed number right-aligned in at least `width` characters; a longer
// number keeps all its digits.
void AppendRightAligned(tString& line, int32_t value, int32_t width)
{
    tString number;
    number.AppendInt(value);
    for (int32_t i = number.Length(); i < width; ++i) line.AppendChar(' ');
    line.Append(number);
}

int32_t FormatDegrees(const tPositionFormatContext& context, const tLatLon& position, int32_t format, char pad,
                      tString& line1, tString& line2)
{
    const tDirectionLetters& letters = DirectionLetters(context.language);
    // Three blanks and two digits, or two blanks and three digits: both degree fields end in
    // column 4, where ParseDegrees expects them.
    const int32_t latitude = AppendAngle(line1, position.latitude, format, 3, 2, pad);
    const int32_t longitude = AppendAngle(line2, position.longitude, format, 2, 3, pad);
    // The letters follow the rounded values, so a latitude just south of the equator that rounds
    // to zero shows north. A zero longitude shows west.
    SetChar(line1, 0, latitude >= 0 ? letters.north : letters.south);
    SetChar(line2, 0, longitude > 0 ? letters.east : letters.west);
    return 0;
}

int32_t FormatUtm(const tPositionFormatContext& context, const tLatLon& position, int32_t format, tString& line1,
                  tString& line2, tString& line3, bool& north)
{
    // UtmForward makes the same test, but returning here leaves north as the caller set it.
    if (position.latitude < kUtmSouthLimit || position.latitude > kUtmNorthLimit) return 1;
    tUtmPosition utm;
    // The MGRS formats leave north alone, since their band letter already tells the hemisphere.
    if (format == kFormatUtm) north = position.latitude >= 0.0;
    if (!UtmForward(context, position, utm)) return 1;
    line1.AppendIntPadded(utm.zone, 2, '0');
    if (format == kFormatUtm) {
        const tDirectionLetters& letters = DirectionLetters(context.language);
        line2.AppendChar(' ');
        line2.AppendIntPadded(utm.easting, 6, '0');
        line2.AppendChar(' ');
        line2.AppendWideChar(letters.east);
        line3.AppendIntPadded(utm.northing, 7, '0');
        line3.AppendChar(' ');
        line3.AppendWideChar(letters.north);
        return 0;
    }
    // The order matters: ParseMgrs reads the band at column 2, the column letter at 3 and the row
    // letter at 4.
    line1.AppendChar(MgrsBandLetter(position.latitude));
    line1.AppendChar(MgrsColumnLetter(utm));
    line1.AppendChar(MgrsRowLetter(utm, format));
    line2.AppendIntPadded(utm.easting % 100000, 5, '0');
    line3.AppendIntPadded(utm.northing % 100000, 5, '0');
    return 0;
}

int32_t FormatMapFix(const tPositionFormatContext& context, const tLatLon& position, char pad, tString& line1,
                     tString& line2)
{
    if (!MapFixSet(context)) return 1;
    const tMercatorPoint point = LatLonToMercator(position);
    double east = 0.0;
    double north = 0.0;
    if (!MapFixOffsets(context, point.y, point.x, east, north)) return 1;
    const double factor = MapFixUnitFactor(context);
    east *= factor;
    north *= factor;
    // The limit applies after the conversion to centimetres or inches. Written as a negation, the
    // test refuses NaN as well.
    if (!(std::fabs(east) <= kMapFixLimit) || !(std::fabs(north) <= kMapFixLimit)) return 1;
    const tDirectionLetters& letters = DirectionLetters(context.language);
    line1.AppendWideChar(north >= 0.0 ? letters.up : letters.down);
    line1.Append(tString(": "));
    AppendTwoDecimals(line1, north, 3, pad);
    line2.AppendWideChar(east >= 0.0 ? letters.right : letters.left);
    line2.Append(tString(": "));
    AppendTwoDecimals(line2, east, 3, pad);
    line1.Append(tString(MapFixUnitText(context)));
    line2.Append(tString(MapFixUnitText(context)));
    return 0;
}

int32_t FormatLoran(const tPositionFormatContext& context, const tLatLon& position, tString& line1, tString& line2,
                    tString& line3)
{
    double td1 = 0.0;
    double td2 = 0.0;
    if (!LoranTdFromPosition(context, position, td1, td2)) return 1;
    // The five-digit field has no place for a sign, so negative differences are refused, as are
    // NaN and values too wide for it.
    if (!(td1 >= 0.0 && td1 <= kTdLimit && td2 >= 0.0 && td2 <= kTdLimit)) return 1;
    line1.AppendIntPadded(context.loranGri, 4, '0');
    line1.AppendChar(static_cast<char>(context.loranSecondary1));
    line1.AppendChar(static_cast<char>(context.loranSecondary2));
    AppendTwoDecimals(line2, td1, 5, '0');
    AppendTwoDecimals(line3, td2, 5, '0');
    return 0;
}

int32_t FormatGrid(const tPositionFormatContext& context, const tLatLon& position, int32_t format, tString& line1,
                   tString& line2, tString& line3)
{
    int32_t row = 0;
    (void)GridIndexFromFormat(format, row);
    int32_t easting = 0;
    int32_t northing = 0;
    if (!GridForward(context, row, position, easting, northing)) return 1;
    const tDirectionLetters& letters = DirectionLetters(context.language);
    if (format == kFormatBritishGrid || format == kFormatIrishGrid) {
        if (format == kFormatBritishGrid) {
            char square[2];
            if (!BritishGridLetters(easting, northing, square)) return 1;
            line1.AppendChar(square[0]);
            line1.AppendChar(square[1]);
        } else {
            const char square = IrishGridLetter(easting, northing);
            if (square == '\0') return 1;
            line1.AppendChar(square);
        }
        // The letters name the 100 km square, leaving five digits: British 530000, 180000 becomes
        // TQ with 30000 and 80000.
        line2.AppendIntPadded(easting % 100000, 5, '0');
        line2.AppendChar(' ');
        line2.AppendWideChar(letters.east);
        line3.AppendIntPadded(northing % 100000, 5, '0');
        line3.AppendChar(' ');
        line3.AppendWideChar(letters.north);
        return 0;
    }
    line1.AppendIntPadded(easting, 7, '0');
    line1.AppendChar(' ');
    line1.AppendWideChar(letters.east);
    line2.AppendIntPadded(northing, 7, '0');
    line2.AppendChar(' ');
    line2.AppendWideChar(letters.north);
    return 0;
}

// ---- parsing ----------------------------------------------------------------

int32_t IntAt(const tString& line, int32_t first, int32_t last)
{
    // Callers pass the first and last column of the field, both included: 3 and 4 stand for the
    // two digits of a latitude's degrees.
    return line.Mid(first, last).ToInt();
}

double DoubleAt(const tString& line, int32_t first, int32_t last)
{
    return line.Mid(first, last).ToDouble();
}

bool CharIs(const tString& line, int32_t index, tWideChar c)
{
    return index < line.Length() && *line.CharAt(index) == c;
}

// Index of the line's character in a letter set; -1 when absent.
int32_t LetterIndex(const tString& line, int32_t index, const char* letters, int32_t count)
{
    if (index >= line.Length()) return -1;
    const tWideChar c = *line.CharAt(index);
    // A character from another page could have the same code as a letter, so it is rejected before
    // the comparison. Lower-case letters do not match either.
    if (c.page != 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<uint8_t>(letters[i]) == c.code) return i;
    }
    return -1;
}

bool ParseDegrees(const tPositionFormatContext& context, int32_t format, const tString& line1, const tString& line2,
                  tLatLon& position)
{
    const int32_t latitudeDegrees = IntAt(line1, 3, 4);
    const int32_t longitudeDegrees = IntAt(line2, 2, 4);
    double latitudeMinutes = 0.0;
    double longitudeMinutes = 0.0;
    switch (format) {
    case kFormatDegrees:
        // The field starts at the decimal point, so .50000 gives 0.5 and then 30 minutes; this
        // lets the checks below work in minutes for the three formats.
        latitudeMinutes = DoubleAt(line1, 5, 10) * 60.0;
        longitudeMinutes = DoubleAt(line2, 5, 10) * 60.0;
        break;
    case kFormatDegreesMinutes:
        latitudeMinutes = DoubleAt(line1, 6, 11);
        longitudeMinutes = DoubleAt(line2, 6, 11);
        break;
    default:
        latitudeMinutes = IntAt(line1, 6, 7) + DoubleAt(line1, 9, 12) / 60.0;
        longitudeMinutes = IntAt(line2, 6, 7) + DoubleAt(line2, 9, 12) / 60.0;
        break;
    }
    if (latitudeDegrees < 0 || latitudeDegrees > 89 || longitudeDegrees < 0 || longitudeDegrees > 180) return false;
    if (!(latitudeMinutes >= 0.0 && latitudeMinutes < 60.0 && longitudeMinutes >= 0.0 && longitudeMinutes < 60.0)) {
        return false;
    }
    // 180 degrees is accepted on its own, as anything more would leave the range of longitudes.
    if (longitudeDegrees == 180 && longitudeMinutes > 0.0) return false;
    const tDirectionLetters& letters = DirectionLetters(context.language);
    position.latitude = DegreesToRadians(latitudeDegrees + latitudeMinutes / 60.0);
    position.longitude = DegreesToRadians(longitudeDegrees + longitudeMinutes / 60.0);
    // The letter alone decides the sign, and a letter other than south or west is read as north or
    // east.
    if (CharIs(line1, 0, letters.south)) position.latitude = -position.latitude;
    if (CharIs(line2, 0, letters.west)) position.longitude = -position.longitude;
    return true;
}

// A position formatted on the edge of a UTM zone or MGRS band (or on the
// date line, where zones 60 and 1 meet) can come back from its text a hair to
// the other side; within this margin of an edge it belongs to both sides.
constexpr double kEdgeMargin = 1e-6;  // radians, a few metres

// Whether the parsed position belongs to the zone of the text.
bool InUtmZone(const tPositionFormatContext& context, const tLatLon& position, int32_t zone)
{
    // The unshifted position is tried first, then its eight neighbours. Latitude is varied too,
    // because UtmForward's zone exceptions begin and end at parallels. At 50 N, a point meant for
    // 6 E that parses as 5.9999999 falls in zone 31, and its eastern neighbour in 32.
    for (double dLat : {0.0, -kEdgeMargin, kEdgeMargin}) {
        for (double dLon : {0.0, -kEdgeMargin, kEdgeMargin}) {
            tUtmPosition check;
            const tLatLon nearby{position.latitude + dLat, WrapAngle(position.longitude + dLon)};
            if (UtmForward(context, nearby, check) && check.zone == zone) return true;
        }
    }
    return false;
}

bool ParseUtm(const tPositionFormatContext& context, const tString& line1, const tString& line2, const tString& line3,
              uint8_t hemisphere, tLatLon& position)
{
    const int32_t zone = line1.ToInt();
    if (zone < 1 || zone > 60) return false;
    // The easting starts at column 1, after the blank FormatUtm writes. The text does not state
    // the hemisphere, so the caller passes it in.
    UtmInverse(context, position, IntAt(line2, 1, 6), IntAt(line3, 0, 6), zone, hemisphere);
    // Typed coordinates can lie far outside the zone; converting the result back and comparing
    // zones refuses them. position has been overwritten by then.
    return InUtmZone(context, position, zone);
}

bool ParseMgrs(const tPositionFormatContext& context, int32_t format, const tString& line1, const tString& line2,
               const tString& line3, tLatLon& position)
{
    const int32_t zone = line1.ToInt();
    if (zone < 1 || zone > 60) return false;
    const int32_t band = LetterIndex(line1, 2, kMgrsLetters, kMgrsLetterCount);
    if (band < 0) return false;
    // Inverse of MgrsBandLetter: U has index 18 and covers 48 to 56 degrees; X, index 21, covers
    // twelve degrees, 72 to 84.
    const double bandSouth = DegreesToRadians(band * 8.0 - 96.0);
    const double bandNorth = DegreesToRadians(band * 8.0 - 96.0 + (band >= 21 ? 12.0 : 8.0));
    int32_t row = LetterIndex(line1, 4, kMgrsLetters, kMgrsLetterCount);
    if (row < 0) return false;
    // Undoes the lettering offsets modulo 20: adding 15 is the same as taking away the 5 of even
    // zones. V in zone 32 gives 19 + 15 = 34, and 34 % 20 = 14.
    if (zone % 2 == 0) row += 15;
    if (format == kFormatMgrsPlus10) row += 10;
    // 64-bit sums: the typed numbers may hold any 32-bit value.
    int64_t candidate = int64_t{line3.ToInt()} + (row % 20 - 100) * 100000;
    const int32_t column = LetterIndex(line1, 3, kMgrsLetters, kMgrsLetterCount);
    // Each zone uses one of three sets of eight column letters, so a letter from another set
    // contradicts the zone.
    if (column < 0 || (zone - 1) % 3 != column / 8) return false;
    // P has index 13, so 13 % 8 + 1 = 6 adds 600000 to the typed digits.
    const int32_t easting = ClampToInt32(int64_t{line2.ToInt()} + (column % 8 + 1) * 100000);
    bool placed = false;
    // The row letter fixes the northing just modulo 2000 km. The candidates climb from the far
    // south in steps of that size until the latitude falls in the lettered band, which is shorter
    // than one step. Row 14 with no further digits starts at -8600000 and reaches 5400000 after
    // seven steps.
    for (int32_t attempt = 0; attempt < 10 && !placed; ++attempt) {
        if (candidate < 0) {
            // Negative candidates lie south of the equator, where UTM northings are counted from
            // 10000000.
            UtmInverse(context, position, easting, ClampToInt32(candidate + 10000000), zone, 0);
        } else {
            UtmInverse(context, position, easting, ClampToInt32(candidate), zone, 1);
        }
        if (position.latitude >= bandSouth - kEdgeMargin && position.latitude < bandNorth + kEdgeMargin) {
            placed = true;
        } else {
            candidate += 2000000;
        }
    }
    if (!placed || position.latitude < kUtmSouthLimit || position.latitude > kUtmNorthLimit) return false;
    return InUtmZone(context, position, zone);
}

bool ParseMapFix(const tPositionFormatContext& context, const tString& line1, const tString& line2, tLatLon& position)
{
    if (!MapFixSet(context)) return false;
    const tDirectionLetters& letters = DirectionLetters(context.language);
    const double factor = MapFixUnitFactor(context);
    double north = DoubleAt(line1, 3, 8) / factor;
    double east = DoubleAt(line2, 3, 8) / factor;
    if (CharIs(line1, 0, letters.down)) north = -north;
    if (CharIs(line2, 0, letters.left)) east = -east;
    tMercatorPoint point;
    if (!MapFixToMercator(context, point, east, north)) return false;
    position = MercatorToLatLon(point);
    return true;
}

bool ParseGrid(const tPositionFormatContext& context, int32_t format, const tString& line1, const tString& line2,
               const tString& line3, tLatLon& position)
{
    // 64-bit sums, because the typed digits can be as large as an int32_t before the square
    // offsets are added.
    int64_t easting = 0;
    int64_t northing = 0;
    if (format == kFormatBritishGrid || format == kFormatIrishGrid) {
        easting = line2.ToInt();
        northing = line3.ToInt();
        const int32_t first = LetterIndex(line1, 0, kSquareLetters, kSquareLetterCount);
        if (first < 0) return false;
        if (format == kFormatBritishGrid) {
            const int32_t second = LetterIndex(line1, 1, kSquareLetters, kSquareLetterCount);
            if (second < 0) return false;
            // Undoes BritishGridLetters, with the - 2 and - 1 cancelling its + 7. T (8) and Q (5)
            // give 500000 and 0 east, 0 and 100000 north.
            easting += (first % 5 - 2) * 500000 + (second % 5) * 100000;
            northing += (first / 5 - 1) * 500000 + (second / 5) * 100000;
        } else {
            easting += (first % 5) * 100000;
            northing += (first / 5) * 100000;
        }
    } else {
        easting = IntAt(line1, 0, 6);
        northing = IntAt(line2, 0, 6);
    }
    int32_t row = 0;
    (void)GridIndexFromFormat(format, row);
    // Clamped values still lie outside the bounds of the grid rows, so GridInverse refuses them.
    return GridInverse(context, row, position, ClampToInt32(easting), ClampToInt32(northing));
}

}  // namespace

int32_t FormatPosition(const tPositionFormatContext& context, const tLatLon& position, tString& line1, tString& line2,
                       tString& line3, bool& north, char pad, int32_t format)
{
    if (format == kFormatOfContext) format = context.format;
    line1.Clear();
    line2.Clear();
    line3.Clear();
    if (format < 0 || format >= kFormatCount) return 1;
    // A copy, because the Mercator case needs the WGS 84 position.
    tLatLon onDatum = position;
    DatumFromWgs84(context.datum, onDatum);

    int32_t result = 1;
    // A position without a value (NaN) or outside -90..90, -180..180 degrees
    // (no normalised position is) shows the placeholder.
    const auto inRange = [](const tLatLon& p) {
        return std::fabs(p.latitude) <= kHalfPi && std::fabs(p.longitude) <= kPi;
    };
    // Both are checked: the formatters get the shifted position and the Mercator case the
    // original.
    const bool shown = inRange(position) && inRange(onDatum);
    // -1 matches no case and falls to default, where result stays 1 and the placeholder is
    // written.
    switch (shown ? format : -1) {
    case kFormatDegrees:
    case kFormatDegreesMinutes:
    case kFormatDegreesMinutesSeconds:
        result = FormatDegrees(context, onDatum, format, pad, line1, line2);
        break;
    case kFormatUtm:
    case kFormatMgrs:
    case kFormatMgrsPlus10:
        result = FormatUtm(context, onDatum, format, line1, line2, line3, north);
        break;
    case kFormatMapFix:
        result = FormatMapFix(context, onDatum, pad, line1, line2);
        break;
    case kFormatLoranTd:
        result = FormatLoran(context, onDatum, line1, line2, line3);
        break;
    case kFormatMercatorMetres: {
        // Always the WGS 84 metres of the map, whatever the datum.
        const tMercatorPoint point = LatLonToMercator(position);
        AppendRightAligned(line1, point.y, kMercatorTextWidth);
        AppendRightAligned(line2, point.x, kMercatorTextWidth);
        result = 0;
        break;
    }
    default:
        if (shown) result = FormatGrid(context, onDatum, format, line1, line2, line3);
        break;
    }
    if (result != 0) WritePlaceholder(context, format, line1, line2, line3);
    return result;
}

int32_t FormatPositionTwoLines(const tPositionFormatContext& context, const tLatLon& position, tString& line1,
                               tString& line2)
{
    tString p1;
    tString p2;
    tString p3;
    bool north = false;
    const int32_t result = FormatPosition(context, position, p1, p2, p3, north, ' ', kFormatOfContext);
    // indent is the width of the first field plus one blank, so that the third line sits under the
    // second: UTM 2 + 1, MGRS 5 + 1, Loran 6 + 1, Irish 1 + 1. -1 marks formats that already fit
    // two lines.
    int32_t indent = -1;
    switch (context.format) {
    case kFormatUtm:
    case kFormatBritishGrid:
        indent = 3;
        break;
    case kFormatMgrs:
    case kFormatMgrsPlus10:
        indent = 6;
        break;
    case kFormatLoranTd:
        indent = 7;
        break;
    case kFormatIrishGrid:
        indent = 2;
        break;
    default:
        break;
    }
    if (indent < 0) {
        line1 = p1;
        line2 = p2;
        return result;
    }
    line1 = p1;
    line1.AppendChar(' ');
    line1.Append(p2);
    line2.Clear();
    for (int32_t i = 0; i < indent; ++i) line2.AppendChar(' ');
    line2.Append(p3);
    return result;
}

void FormatPositionPlaceholder(const tPositionFormatContext& context, tString& line1, tString& line2, tString& line3)
{
    WritePlaceholder(context, context.format, line1, line2, line3);
}

int32_t ParsePosition(const tPositionFormatContext& context, tLatLon& position, const tString& line1,
                      const tString& line2, const tString& line3, uint8_t hemisphere)
{
    const int32_t format = context.format;
    bool ok = false;
    switch (format) {
    case kFormatDegrees:
    case kFormatDegreesMinutes:
    case kFormatDegreesMinutesSeconds:
        ok = ParseDegrees(context, format, line1, line2, position);
        break;
    case kFormatUtm:
        ok = ParseUtm(context, line1, line2, line3, hemisphere, position);
        break;
    case kFormatMgrs:
    case kFormatMgrsPlus10:
        ok = ParseMgrs(context, format, line1, line2, line3, position);
        break;
    case kFormatMapFix:
        ok = ParseMapFix(context, line1, line2, position);
        break;
    case kFormatLoranTd:
        ok = LoranPositionFromTds(context, position, line2.ToDouble(), line3.ToDouble());
        break;
    case kFormatMercatorMetres: {
        // The text is WGS 84 metres: no datum step, as when formatting.
        tMercatorPoint point;
        point.y = line1.ToInt();
        point.x = std::clamp(line2.ToInt(), -(kMercatorHalfTurn + 1), kMercatorHalfTurn + 1);
        position = MercatorToLatLon(point);
        return 0;
    }
    default:
        if (!IsGridFormat(format)) return 1;
        ok = ParseGrid(context, format, line1, line2, line3, position);
        break;
    }
    // A failed parser may already have changed position, so it holds no usable value after a
    // result of 1.
    if (!ok) return 1;
    DatumToWgs84(context.datum, position);
    return 0;
}

bool MapFixOffsets(const tPositionFormatContext& context, int32_t y, int32_t x, double& east, double& north)
{
    if (context.mapFixScale < 1) {
        east = 0.0;
        north = 0.0;
        return false;
    }
    const tLatLon reference = MercatorToLatLon(tMercatorPoint{context.mapFixReferenceY, context.mapFixReferenceX});
    // Mercator stretches lengths by 1 / cos(latitude), so the cosine brings them back to ground
    // metres and the scale to metres on paper. At latitude 60 and scale 50000, 1000 map units
    // become 0.5 / 50000 * 1000 = 0.01 m.
    const double c = CachedCos(reference.latitude);
    // The subtraction is done in double, as two far-apart int32_t coordinates could overflow.
    east = c / context.mapFixScale * (static_cast<double>(x) - context.mapFixReferenceX);
    north = c / context.mapFixScale * (static_cast<double>(y) - context.mapFixReferenceY);
    return true;
}

bool MapFixToMercator(const tPositionFormatContext& context, tMercatorPoint& point, double east, double north)
{
    if (context.mapFixScale < 1) {
        point = tMercatorPoint{0, 0};
        return false;
    }
    const tLatLon reference = MercatorToLatLon(tMercatorPoint{context.mapFixReferenceY, context.mapFixReferenceX});
    // The reciprocal of the factor in MapFixOffsets: at latitude 60 and scale 50000, 0.01 m
    // becomes 1000.
    const double k = context.mapFixScale / CachedCos(reference.latitude);
    // The product is limited first, then added to the reference in 64 bits and limited again, so
    // neither step can overflow.
    point.x = ClampToInt32(TruncateClamped(k * east) + context.mapFixReferenceX);
    point.y = ClampToInt32(TruncateClamped(k * north) + context.mapFixReferenceY);
    return true;
}
