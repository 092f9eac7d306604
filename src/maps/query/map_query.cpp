/*
 * Answers questions about the map by reading feature records from the libraries: what lies under
 * the cursor, which features carry a name, what stands at an exact point and which line runs
 * nearest. The cursor query runs the drawing walk with hooks in its place, while the searches read
 * the block grids themselves. The state of a run lives in the job's query block, which must be set
 * up before a walk starts. In a cursor query an accepted point or street shrinks the hit radius,
 * so a later one must be at least as near to replace it.
 */
#include "maps/query/map_query.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "charts/chart_engine.h"
#include "dataitems/data_item_units.h"
#include "foundation/math_util.h"
#include "maps/database/database.h"
#include "maps/database/map_strings.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/drawing/map_lines_areas.h"
#include "maps/drawing/map_points.h"
#include "storage/file_stream.h"
#include "maps/query/station_now.h"

namespace {

constexpr uint8_t kSearchable = 0x02;      // first extra byte: takes part in queries at a point
constexpr uint8_t kNearestLineable = 0x04;  // first extra byte: nearest-line search
// House numbers are put before a street name only while one pixel covers fewer map units than
// this.
constexpr int32_t kHouseNumberUnitsPerPixel = 100;
constexpr int32_t kExactLookupMargin = 500;
constexpr float kNoLineValue = -10000.0f;
constexpr double kRawToFeet = 0.012815781;  // 3.2808 / 256: raw 16.8 metres to feet
constexpr const char* kSearchAll = "Search All";

// The scale of a record's point offsets: its own header value if that is not 0, else the unit of
// its block, else 3. Every offset of the record must be multiplied by the same unit, because each
// point builds on the one before it.
int32_t GeometryUnit(const tGeometry& g, int32_t blockUnit)
{
    if (g.headerValue != 0) return g.headerValue;
    return blockUnit > 0 ? blockUnit : 3;
}

int32_t JobUnit(const tMapDrawJob& job) { return job.walk.transform.unit > 0 ? job.walk.transform.unit : 3; }

// The world points of a point list: the first absolute, every later one an
// offset in the record's unit from the point before.
std::vector<tMercatorPoint> WorldPoints(const tGeometry& g, int32_t unit)
{
    std::vector<tMercatorPoint> out;
    if (g.points == nullptr || g.count <= 0) return out;
    out.resize(static_cast<size_t>(g.count));
    out[0] = g.points[0];
    for (int32_t i = 1; i < g.count; ++i) {
        // The sum is formed in 64 bits, and x is wrapped at each step so that a line running over
        // the date line stays within one turn. With unit 3, a previous y of 1000 and an offset of
        // 10, the point lies at y 1030.
        out[i].y = static_cast<int32_t>(int64_t{out[i - 1].y} + int64_t{g.points[i].y} * unit);
        out[i].x = WrapMercatorX(static_cast<int32_t>(int64_t{out[i - 1].x} + int64_t{g.points[i].x} * unit));
    }
    return out;
}

// Gives the precedence between kinds: lines and areas ask it whether something that outranks them
// has been found already. The empty object a query starts with has kind 0, which no caller lists,
// so it holds nothing back.
bool BestIsOneOf(const tMapDrawJob& job, std::initializer_list<int32_t> kinds)
{
    if (job.query.best == nullptr) return false;
    return std::find(kinds.begin(), kinds.end(), job.query.best->kind) != kinds.end();
}

void FeatureHook(tMapDrawJob& job, const tFeatureVisit& visit)
{
    if (visit.library == nullptr || visit.definition == nullptr || visit.stream == nullptr) return;
    // Must be set before the query functions run: they store it in their results and use it to
    // find the library's string table for names. One visit can cover several records, which those
    // functions read up to recordEnd.
    job.query.currentLibrary = visit.libraryIndex;
    switch (visit.definition->kind) {
    case 1:
        QueryPointFeature(job, *visit.library, *visit.definition, visit.definitionNumber, *visit.stream,
                          visit.recordEnd);
        break;
    case 2:
        QueryLineFeature(job, *visit.library, *visit.definition, visit.definitionNumber, *visit.stream,
                         visit.recordEnd);
        break;
    case 3:
        QueryAreaFeature(job, *visit.library, *visit.definition, visit.definitionNumber, *visit.stream,
                         visit.recordEnd);
        break;
    default:
        break;
    }
}

bool AbortHook(tMapDrawJob& job) { return job.query.Aborted(); }

void StartQuery(tMapDrawJob& job)
{
    job.walk.queryMode = 1;
    job.walk.query.feature = FeatureHook;
    job.walk.query.aborted = AbortHook;
    job.query.found = false;
    // A run starts with an empty object of kind 0, and found tells whether it was replaced. The
    // heap can refuse even this object, which is why readers of best test it for null. The hit
    // radii and the best area layer are not set here; the cursor query sets those itself.
    job.query.best = tSharedRef<tMapFeature>::New(kFeatureNone);
}

// The entry a search result keeps: the one with the smallest upper limit.
const tPointStyleEntry* SmallestEntry(const tPointStyle& style)
{
    const tPointStyleEntry* best = nullptr;
    for (int32_t i = 0; i < style.entryCount; ++i) {
        // The comparison is strict, so the first of several entries with equal limits wins. The
        // pointer leads into the style's own array and is good only as long as the style is held.
        if (best == nullptr || style.entries[i].upperScale < best->upperScale) best = &style.entries[i];
    }
    return best;
}

void FillPointFields(tPointFeature& f, const tMV7Library& library, const tFeatureDefinition& definition,
                     int16_t number, const tPointStyle& style, const tPointStyle& record,
                     const tPointStyleEntry& entry, const tMercatorPoint& at, int32_t i, int32_t unit)
{
    f.category = definition.name;
    f.subcategory = definition.secondName;
    f.label = entry.appearance;
    int16_t symbol = entry.appearance.symbol;
    // A style with bit 1 lets each record bring its own symbol, which replaces the entry's unless
    // it is -1. The choice has to be made before the next line, which turns the library's symbol
    // number into a bitmap index.
    if ((style.flags & 0x0002u) != 0 && record.symbol != -1) symbol = static_cast<int16_t>(record.symbol);
    f.symbol = library.MapBitmapIndex(symbol, number);
    f.bitmapSet = kLibrarySymbolSet;
    f.unit = unit;
    f.y = at.y;
    f.x = at.x;
    f.pointValue = record.geometry.FloatAt(i);
    // Tells whether the record has signed values at all, so that a stored angle of 0 differs from
    // no angle.
    f.angleFlag = record.geometry.signedValues != nullptr ? 1 : 0;
    f.angle = static_cast<int16_t>(record.geometry.SignedAt(i));
}

// The telephone block of a record: the point-of-interest texts.
void FillPoiTexts(tPointFeature& poi, int16_t libraryIndex, const tPointStyle& record)
{
    // phone2 is the telephone value, phone3 the title's text number, phone4 the title number that
    // also selects the mode, and phone5 the second text. phone1 is not part of these texts;
    // ReadPointFeatureAt reads it as the second name.
    FillPoiTexts(poi, record.phone2, libraryIndex, static_cast<int32_t>(record.phone3), record.phone4,
                 static_cast<int32_t>(record.phone5));
}

// A tide or current station's result: names, the screen point and the
// station; the caller adds the prediction.
template <class T, class... A>
tSharedRef<T> NewStation(const tMapDrawJob& job, const tFeatureDefinition& definition, const tPointStyle& record,
                         tScreenPoint screen, const tMercatorPoint& at, uint32_t station, A... args)
{
    // The extra arguments go to the constructor. A current station gets its flag this way: 1 for a
    // library's station, where a chart's station is built with 0.
    tSharedRef<T> f = tSharedRef<T>::New(args...);
    if (f == nullptr) return f;
    f->category = definition.name;
    f->subcategory = definition.secondName;
    BuildPointName(record, f->name);
    f->x = screen.x;
    f->y = screen.y;
    f->position = at;
    f->libraryIndex = job.query.currentLibrary;
    f->stationNumber = static_cast<int32_t>(station);
    return f;
}

// The result for a point of a record; null when none is made (a station that
// cannot be predicted, or a plain point while a station is the best).
tSharedRef<tMapFeature> PointResult(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                                    int16_t number, const tPointStyle& style, const tPointStyle& record,
                                    const tPointStyleEntry& entry, const tMercatorPoint& at, int32_t i,
                                    tScreenPoint screen, int32_t recordPosition, tFileStream& stream)
{
    const int32_t unit = GeometryUnit(record.geometry, JobUnit(job));
    const uint16_t presence = style.flags;
    // The field bits of the style, not of the record, choose the class, and the order of the tests
    // matters: exit data first, then tide, then current, then a plain point. A style that declares
    // both exit data and a tide station therefore gives a place.
    if ((presence & 0x0100u) != 0) {
        tSharedRef<tPlaceFeature> f = tSharedRef<tPlaceFeature>::New();
        if (f == nullptr) return nullptr;
        FillPointFields(*f, library, definition, number, style, record, entry, at, i, unit);
        FormatExitLabel(record, f->name);
        f->libraryIndex = job.query.currentLibrary;
        f->recordField = static_cast<int32_t>(record.value);
        f->recordPosition = recordPosition;
        if ((presence & 0x0020u) != 0) {
            // The address lies in tables elsewhere in the file, and the caller goes on reading
            // records from this same stream. Without the seek back, its next record would be read
            // from wherever the address tables left the stream.
            const int32_t back = stream.Position();
            ReadPlaceAddress(library, stream, record.addressReference, f->street, f->placeTexts);
            stream.Seek(back);
        }
        if ((presence & 0x0080u) != 0) FillPoiTexts(*f, static_cast<int16_t>(f->libraryIndex), record);
        return f;
    }
    if ((presence & 0x2000u) != 0) {
        tSharedRef<tTideStationFeature> f = NewStation<tTideStationFeature>(job, definition, record, screen, at,
                                                                             record.tideStation);
        // A station whose prediction fails gives no result, so the caller keeps its earlier best
        // and its hit radius.
        if (f == nullptr || !PredictTideNow(library, record.tideStation, f->now, f->high, f->low)) return nullptr;
        return f;
    }
    if ((presence & 0x4000u) != 0) {
        tSharedRef<tCurrentStationFeature> f = NewStation<tCurrentStationFeature>(job, definition, record, screen, at,
                                                                                 record.currentStation, uint8_t{1});
        if (f == nullptr || !PredictCurrentNow(library, record.currentStation, f->value)) return nullptr;
        return f;
    }
    // Once a station is the best, a plain point is not even built, however near it lies. Places
    // were answered further up and can still replace a station. A name search hands its results
    // away and leaves best empty, so nothing is held back there.
    if (BestIsOneOf(job, {kFeatureTideStation, kFeatureCurrentStation})) return nullptr;
    tSharedRef<tPointFeature> f = tSharedRef<tPointFeature>::New();
        if (f == nullptr) return nullptr;
    FillPointFields(*f, library, definition, number, style, record, entry, at, i, unit);
    BuildPointName(record, f->name);
    if ((presence & 0x1000u) != 0) {
        BuildSecondName(record, f->secondText);
        f->secondTextFlag = 1;
    }
    return f;
}

// The name a search compares: the exit label for exits, on one line.
tString SearchName(const tPointStyle& style, const tPointStyle& record)
{
    tString name;
    if ((style.flags & 0x0100u) != 0) {
        FormatExitLabel(record, name);
    } else {
        BuildPointName(record, name);
    }
    return OneLineName(name);
}

bool NameMatches(const tMapDrawJob& job, const tString& name)
{
    const tMapQueryState& q = job.query;
    if (job.walk.nameCompare == 0) return true;
    int32_t n = kMaxStringLength;
    // Without exactLength the search text is a beginning: Main against Main Street compares 4
    // characters and matches. With exactLength, or when the text is not shorter than the name, the
    // limit is the longest string, so the whole names must agree.
    if (!q.exactLength && q.searchText.Length() < name.Length()) n = q.searchText.Length();
    return name.CompareN(q.searchText, n) == 0;
}

bool ExactMatches(const tMapQueryState& q, const tPointStyle& style, const tPointStyle& record, const tString& name)
{
    if (name.Equals(q.searchText)) return true;
    if ((style.flags & 0x0100u) == 0) return false;
    // An exit can also be looked up by its road and label together. The text has to begin with I-
    // and hold the exit's label behind the road number, as in I-80 Exit 12 for the label Exit 12.
    // Requiring a position above 3 leaves room for that number and also turns down a label that
    // was not found.
    const tString exitPrefix("I-");
    if (q.searchText.CompareN(exitPrefix, 2) != 0 || q.searchText.Length() < 2) return false;
    tString label;
    FormatExitLabel(record, label);
    return q.searchText.FindSubstring(OneLineName(label)) > 3;
}

void HandResult(tMapDrawJob& job, tSharedRef<tMapFeature> result)
{
    if (result == nullptr || job.query.callback == nullptr) return;
    // The callback takes over the result and answers with the radius that still interests it.
    // SearchByName tests that radius after each ring, so a receiver that has enough results ends
    // the search by answering a smaller one.
    job.query.largestRadius = job.query.callback(job.query.callbackContext, std::move(result));
}

}  // namespace

// ----- points -----------------------------------------------------------------------------

void QueryPointFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                       int16_t number, tFileStream& stream, int64_t recordEnd)
{
    // One loop serves three modes: a name search hands every match to the callback, an exact
    // lookup keeps a match in best, and the cursor query keeps the nearest point on the screen.
    // The first two leave the inner loop by continue, so the screen tests further down apply to
    // the cursor query alone.
    tMapQueryState& q = job.query;
    const auto* style = dynamic_cast<const tPointStyle*>(definition.style.Get());
    if (style == nullptr || style->entryCount <= 0) return;
    const bool search = job.walk.nameSearch != 0 || q.exactPoint;
    if (!search && (definition.extra1 & kSearchable) == 0) return;
    // The searches do not depend on the current scale and take the entry with the smallest upper
    // limit, and they ignore the searchable flag as well. The cursor query takes the entry
    // selected for its view and gives up when there is none.
    const tPointStyleEntry* entry = search ? SmallestEntry(*style) : SelectPointStyle(job, *style, true);
    if (entry == nullptr) return;
    while (stream.Position() < recordEnd && !stream.EndOfData() && !q.Aborted()) {
        const int32_t start = stream.Position();
        // The record starts as a copy of its style, because the style's flags word says which
        // fields follow in the stream; the other fields keep the style's values. The library index
        // has to be in place before a name is built, since name parts are looked up in that
        // library's string table.
        tPointStyle record = *style;
        record.libraryPosition = static_cast<int16_t>(q.currentLibrary);
        ReadFramedRecord(stream, record);
        // Records carry no separator, so after a failed read the start of the next one is unknown
        // and the rest of the run is dropped. A read that consumed nothing would repeat without
        // end and stops the run too.
        if (stream.Failed() || stream.Position() <= start) return;
        const int32_t unit = GeometryUnit(record.geometry, JobUnit(job));
        const std::vector<tMercatorPoint> points = WorldPoints(record.geometry, unit);
        if (points.empty()) continue;
        const tString name = SearchName(*style, record);
        for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i) {
            if (job.walk.nameSearch != 0) {
                if (!NameMatches(job, name)) continue;
                HandResult(job, PointResult(job, library, definition, number, *style, record, *entry, points[i], i,
                                            tScreenPoint{0, 0}, start, stream));
                continue;
            }
            if (q.exactPoint) {
                // The position must agree to the unit before the name is compared at all. The loop
                // does not stop at a match, so the last one in the run stands.
                if (!points[i].Equals(q.target) || !ExactMatches(q, *style, record, name)) continue;
                tSharedRef<tMapFeature> result = PointResult(job, library, definition, number, *style, record,
                                                             *entry, points[i], i, tScreenPoint{0, 0}, start, stream);
                if (result != nullptr) {
                    q.best = result;
                    q.found = true;
                }
                continue;
            }
            // A point whose own byte is lower than the third of the entry's four bytes is left out
            // of the cursor query.
            if (record.geometry.byteValues != nullptr &&
                record.geometry.byteValues[i] < entry->appearance.bytes2to5[2]) {
                continue;
            }
            tScreenPoint s;
            if (!job.view.WorldToScreenIfNear(points[i], s)) continue;
            // HitTestHighlights has already measured the highlighted points before the walk began,
            // so they are not measured a second time.
            if (IsHighlighted(job, points[i], name)) continue;
            // The order of the steps matters: symbol offset and query offset are added on the flat
            // screen, and the perspective is applied last. The target goes through offset and
            // perspective in the same order in QueryMapAtPoint, so both ends of the distance lie
            // in the same space.
            s = OffsetPointSymbol(job, entry->appearance, s);
            s.x = static_cast<int16_t>(s.x + q.offset.x);
            s.y = static_cast<int16_t>(s.y + q.offset.y);
            bool onScreen = true;
            if (job.view.perspective != 0) onScreen = job.view.ScreenToPerspective(s);
            if (!onScreen) continue;
            const int64_t dx = s.x - q.targetScreen.x;
            const int64_t dy = s.y - q.targetScreen.y;
            const int64_t d2 = dx * dx + dy * dy;
            // Squares are compared, which saves the root. With a radius of 10 the limit is 100: a
            // point 3 across and 4 down gives 25 and is taken, after which one at 26 is refused
            // and another at 25 replaces it.
            if (d2 > q.pointRadius2) continue;
            tSharedRef<tMapFeature> result =
                PointResult(job, library, definition, number, *style, record, *entry, points[i], i, s, start, stream);
            if (result == nullptr) continue;
            // The radius shrinks only after a result exists, so a station without a prediction
            // does not keep its neighbours from being found.
            q.pointRadius2 = static_cast<int32_t>(d2);
            q.best = result;
            q.found = true;
        }
    }
}

// titleNumber is a number and a mode in one. From 0 up it is appended to the title text, -1 shows
// the title text alone, -2 drops the title text and makes value the number of a map text for the
// telephone, and anything lower gives neither title nor telephone. The second text is appended in
// every mode. Title Route, number 12 and second text North give Route 12 North.
void FillPoiTexts(tPointFeature& poi, double value, int16_t libraryIndex, int32_t titleText, int32_t titleNumber,
                  int32_t secondText)
{
    tString title;
    if (titleNumber >= -1) title = ReadMapString(libraryIndex, titleText);
    if (titleNumber >= 0) {
        if (!title.IsEmpty()) title.AppendChar(' ');
        title.Append(tString(std::to_string(titleNumber).c_str()));
    }
    const tString second = ReadMapString(libraryIndex, secondText);
    if (!second.IsEmpty()) {
        if (!title.IsEmpty()) title.AppendChar(' ');
        title.Append(second);
    }
    poi.description = title;
    // A plain point keeps its second name in secondText, so its telephone goes elsewhere; a place
    // has its telephone there.
    tString& telephone = poi.kind == kFeaturePlace ? poi.secondText : poi.extraText;
    if (titleNumber == -2) {
        // A double outside the range of int32_t has no defined conversion, so the value is limited
        // before the cast.
        telephone = ReadMapString(libraryIndex, static_cast<int32_t>(std::clamp(value, -1.0, 2147483647.0)));
    } else if (titleNumber > -2) {
        telephone = FormatTelephoneText(value, titleNumber);
    }
}

// Splits the number from the right into four digits, three digits and the rest, padded with zeros:
// 1234567 becomes 000-123-4567. Zero, negative and non-finite values give an empty text.
tString FormatTelephoneText(double value, int32_t titleNumber)
{
    // Below -1 the number names a text of the map (or nothing): no digits.
    if (titleNumber < -1 || value <= 0.0 || !std::isfinite(value)) return {};
    // The limit keeps the cast to 64 bits within range and leaves at most 9 digits before the
    // first dash, so the text fits its buffer.
    const auto v = static_cast<int64_t>(std::min(value, 9.0e15));
    char text[40];
    std::snprintf(text, sizeof text, "%03lld-%03lld-%04lld", static_cast<long long>(v / 10000000),
                  static_cast<long long>((v / 10000) % 1000), static_cast<long long>(v % 10000));
    return tString(text);
}

// ----- lines ----------------------------------------------------------------------------

int32_t ScreenSegmentHitDistance(tScreenPoint a, tScreenPoint b, tScreenPoint target, int32_t width, int32_t& side)
{
    // The result is a squared distance in pixels from the target to the drawn band, so half the
    // width is taken off first. It is measured straight across the segment's longer axis, not at
    // right angles to the line. From (0,0) to (10,0) with width 2, a target at (4,5) lies 5 - 1 =
    // 4 away and gives 16. In side, bit 0 means that the target has the smaller x and bit 1 the
    // smaller y.
    const int64_t half = width / 2;
    const int64_t tx = target.x;
    const int64_t ty = target.y;
    side = (tx < b.x ? 1 : 0) | (ty < b.y ? 2 : 0);
    const bool alongX = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
    int64_t d2 = 0;
    const int64_t lo = alongX ? std::min(a.x, b.x) : std::min(a.y, b.y);
    const int64_t hi = alongX ? std::max(a.x, b.x) : std::max(a.y, b.y);
    const int64_t t = alongX ? tx : ty;
    if (t >= lo && t <= hi) {
        // The segment's other coordinate at the target, by linear interpolation.
        const int64_t span = hi - lo;
        int64_t across = 0;
        if (alongX) {
            // The span is 0 here only when both ends are the same point. Its y is then used as it
            // is, which avoids the division by 0.
            across = span == 0 ? a.y : a.y + (b.y - a.y) * (tx - a.x) / (b.x - a.x);
            side = (ty < across ? 2 : 0) | (tx < b.x ? 1 : 0);
            d2 = std::max<int64_t>(0, std::llabs(ty - across) - half);
        } else {
            across = span == 0 ? a.x : a.x + (b.x - a.x) * (ty - a.y) / (b.y - a.y);
            side = (tx < across ? 1 : 0) | (ty < b.y ? 2 : 0);
            d2 = std::max<int64_t>(0, std::llabs(tx - across) - half);
        }
        d2 *= d2;
    } else {
        // The target lies beyond one end, and this picks that end whichever way the segment runs:
        // below the range it is the end with the low coordinate, above it the other. With a at 10,
        // b at 2 and a target at 12, both comparisons are false and therefore equal, which gives
        // a.
        const tScreenPoint& e = (t < lo) == ((alongX ? a.x : a.y) == lo) ? a : b;
        const int64_t ex = std::max<int64_t>(0, std::llabs(tx - e.x) - half);
        const int64_t ey = std::max<int64_t>(0, std::llabs(ty - e.y) - half);
        d2 = ex * ex + ey * ey;
    }
    // INT32_MAX also stands for nothing found yet in the contour slots, and those compare with
    // less than, so a distance cut off here does not enter them.
    return static_cast<int32_t>(std::min<int64_t>(d2, INT32_MAX));
}

void LoadJobUnitSettings(tMapDrawJob& job)
{
    // The settings are read once for each job, so all texts of one query use the same units even
    // if the user changes them meanwhile.
    if (job.query.unitsLoaded) return;
    job.query.units = LoadUnitSettings();
    job.query.unitsLoaded = true;
}

namespace {

// Elevation unit for contour texts: feet, or metres; any other shows feet.
int32_t ContourUnit(tMapDrawJob& job)
{
    LoadJobUnitSettings(job);
    const int32_t u = job.query.units.units[kSettingAltitude];
    return u == kAltitudeMetres ? kAltitudeMetres : kAltitudeFeet;
}

tString ContourText(tMapDrawJob& job, int32_t value)
{
    // The value must already be in the unit that ContourUnit gives; only the unit's name is added
    // here, nothing is converted.
    tString text(value);
    text.Append(UnitName(kUnitsAltitude, ContourUnit(job), job.language));
    return text;
}

void StreetName(tMapDrawJob& job, const tMV7Library& library, const tLineStyle& style, const tLineStyle& record,
                tFileStream& stream, tString& name)
{
    const uint16_t m = style.flags;
    // With any of these three bits the name comes from the record itself and the stream is not
    // touched. Otherwise the record holds numbers of street names that have to be read from the
    // library, one number with bit 1 or a list with bit 2. With none of the bits set, name stays
    // as the caller passed it.
    if ((m & (0x0001u | 0x0100u | 0x0200u)) != 0) {
        BuildLineName(record, name, ContourUnit(job) == kAltitudeMetres ? 1 : 0);
        return;
    }
    // FormatStreetName moves the stream to the name tables, and the caller's loop goes on from the
    // record's end, so the position is kept and put back.
    const int32_t back = stream.Position();
    if ((m & 0x0002u) != 0) {
        FormatStreetName(job, library, stream, static_cast<int32_t>(record.firstValue), name);
    } else if ((m & 0x0004u) != 0) {
        name = tString();
        for (int32_t i = 0; i < record.values.count; ++i) {
            tString part;
            FormatStreetName(job, library, stream, static_cast<int32_t>(record.values.items[i]), part);
            // A road with several names shows all of them in record order, as in Main Street,
            // Route 5.
            if (i > 0) name.Append(tString(", "));
            name.Append(part);
        }
    }
    stream.Seek(back);
}

}  // namespace

void QueryLineFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                      int16_t /*number*/, tFileStream& stream, int64_t recordEnd)
{
    tMapQueryState& q = job.query;
    // Name searches and exact lookups are answered by points and areas; lines have only the cursor
    // query and the nearest-line search.
    if (job.walk.nameSearch != 0 || q.exactPoint) return;
    const auto* style = dynamic_cast<const tLineStyle*>(definition.style.Get());
    if (style == nullptr) return;
    // A style with bit 10 takes part whatever its definition's flag says and whatever was found
    // before. Other lines need the searchable flag and give way to a point, place or station that
    // is already the best when this run of records begins.
    const bool takesPart = (style->flags & 0x0400u) != 0 ||
                           ((definition.extra1 & kSearchable) != 0 &&
                            !BestIsOneOf(job, {kFeaturePoint, kFeaturePlace, 9, kFeatureTideStation,
                                               kFeatureCurrentStation}));
    if (!takesPart) return;
    const int32_t entry = SelectLineStyleEntry(job, *style);
    if (entry < 0) return;
    const tLineAppearance& pen = style->entries[entry].appearance;
    // At least one pixel, so that a pen too thin for this scale still counts as a line. Half of
    // this width widens the hit area on both sides.
    const int32_t width = std::max(1, LineWidthPixels(pen, job.view.metresPerPixel));
    const tRelatedPointDefinitions related = RelatedPointDefinitions(library, *style);
    while (stream.Position() < recordEnd && !stream.EndOfData() && !q.Aborted()) {
        const int32_t start = stream.Position();
        tLineStyle record = *style;
        record.libraryPosition = static_cast<int16_t>(q.currentLibrary);
        ReadLineRecord(stream, record, related, nullptr);
        if (stream.Failed() || stream.Position() <= start) return;
        const int32_t unit = GeometryUnit(record.geometry, JobUnit(job));
        const bool hasValue = record.HasLineValue();
        int32_t hitEnd = -1;
        int32_t hitDistance = INT32_MAX;
        // The segments as they are drawn: runs of sub-pixel steps merged, the
        // segment after a pen-up mark not measured, only what shows.
        DecodeScreenSegments(job, record.geometry, true, [&](const tScreenSegment& seg) {
            if (seg.penMove) return;
            // Screen points hold 16 bits. An end far outside would wrap round to the opposite side
            // when cast, so it is held at the border of the range instead.
            tScreenPoint a{static_cast<int16_t>(std::clamp(seg.x0, -32768, 32767)),
                           static_cast<int16_t>(std::clamp(seg.y0, -32768, 32767))};
            tScreenPoint b{static_cast<int16_t>(std::clamp(seg.x1, -32768, 32767)),
                           static_cast<int16_t>(std::clamp(seg.y1, -32768, 32767))};
            // The clipping works on copies: it only decides whether any part of the segment shows.
            // The distance is measured to the segment before clipping, so that its direction is
            // not changed by rounding at the window's edge.
            tScreenPoint ca = a;
            tScreenPoint cb = b;
            if (!job.view.ClipScreenSegmentCentred(ca, cb)) return;
            int32_t side = 0;
            const int32_t d2 = ScreenSegmentHitDistance(a, b, q.targetFlat, width, side);
            if (d2 > q.lineRadius2) {
                // Contour candidates come from compact lines only.
                if (hasValue && record.geometry.compact && d2 < q.contourDistance2[side & 3]) {
                    // Each of the four side values keeps its own nearest contour, so the later
                    // estimate can draw on lines all round the target. The value is stored in
                    // 256ths of a metre: 12 with a fraction of 128 becomes 3200, which is 12.5
                    // metres.
                    q.contourDistance2[side & 3] = d2;
                    q.contourValue[side & 3] = record.lineValue.integer * 256 + record.lineValue.fraction;
                }
                return;
            }
            // At equal distances the later segment wins. Its end index is kept because the house
            // number is worked out on exactly this segment.
            if (d2 <= hitDistance) {
                hitDistance = d2;
                hitEnd = seg.end;
            }
        });
        if (hitEnd < 0) continue;
        // A contour under the cursor gives a text only. It neither becomes the best feature nor
        // shrinks the radius, so a street beside it can still be found. A later contour that is
        // hit replaces the text.
        if (hasValue) {
            q.contourText = ContourText(job, LineValueShown(record, ContourUnit(job) == kAltitudeMetres ? 1 : 0));
            continue;
        }
        tSharedRef<tStreetFeature> street = tSharedRef<tStreetFeature>::New();
        if (street == nullptr) return;
        street->category = definition.name;
        street->subcategory = definition.secondName;
        street->unit = unit;
        street->lineValue = kNoLineValue;
        street->appearance = pen;
        StreetName(job, library, *style, record, stream, street->name);
        // Only a record with address ranges, seen from close enough, gets a number. The number's
        // text ends in a space or is empty, so the name can be appended directly, and a street
        // without a usable range keeps its plain name.
        if (record.geometry.shapes != nullptr && job.view.unitsPerPixel < kHouseNumberUnitsPerPixel) {
            tString number;
            InterpolateHouseNumber(number, record.geometry, unit, hitEnd, q.target);
            number.Append(street->name);
            street->name = number;
        }
        // From here on a line must be at least as near as this one; lines at the same distance
        // replace each other in walk order.
        q.lineRadius2 = hitDistance;
        q.best = street;
        q.found = true;
    }
}

// ----- areas ----------------------------------------------------------------------------

namespace {

// Even-odd in world units (x taken relative to the point so that rings
// across the date line count): the exact lookups, which walk no screen.
bool RingContains(const std::vector<tMercatorPoint>& ring, const tMercatorPoint& p)
{
    bool inside = false;
    const size_t n = ring.size();
    // j starts at the last point, so the edge that closes the ring is tested as well. An empty
    // ring does not enter the loop.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const int64_t xi = WrapMercatorX(ring[i].x - p.x);
        const int64_t xj = WrapMercatorX(ring[j].x - p.x);
        const int64_t yi = ring[i].y;
        const int64_t yj = ring[j].y;
        // A vertex exactly on the meridian counts with the positive side. A ring that crosses
        // there toggles once, and one that only touches it toggles twice or not at all, so the
        // result stays right at vertices.
        if ((xi < 0) != (xj < 0)) {
            // Crossing of the edge with x = 0 (the point's meridian).
            const double y = static_cast<double>(yi) + static_cast<double>(yj - yi) * static_cast<double>(-xi) /
                                                          static_cast<double>(xj - xi);
            if (y > static_cast<double>(p.y)) inside = !inside;
        }
    }
    return inside;
}

// Even-odd over the ring's merged edges as they are drawn (screen pixels,
// the ring closed back to its first point): an edge whose x range holds the
// target's x (one end before it, the other at or after it) and that crosses
// above the target toggles inside.
bool ScreenRingContains(const tMapDrawJob& job, const tGeometry& ring, tScreenPoint target)
{
    std::vector<std::pair<int32_t, int32_t>> v;
    DecodeScreenSegments(job, ring, false, [&](const tScreenSegment& seg) {
        // Each segment begins where the one before ended, so only the first adds its start; after
        // that the ends alone make up the ring.
        if (v.empty()) v.emplace_back(seg.x0, seg.y0);
        v.emplace_back(seg.x1, seg.y1);
    });
    // Steps smaller than a pixel are merged, so a ring far away can shrink to fewer than three
    // corners, and it then holds nothing.
    if (v.size() < 3) return false;
    bool inside = false;
    const int64_t tx = target.x;
    const int64_t ty = target.y;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const int64_t xi = v[i].first;
        const int64_t yi = v[i].second;
        const int64_t xj = v[j].first;
        const int64_t yj = v[j].second;
        // An edge counts only when its ends lie on different sides of the target's x, with an end
        // exactly on it counted to the right. This leaves out vertical edges, so den is not 0
        // further down.
        if ((xi < tx) == (xj < tx)) continue;
        // The crossing's y at the target's x, compared without division.
        const int64_t num = yi * (xj - xi) + (yj - yi) * (tx - xi);
        const int64_t den = xj - xi;
        // Both sides were multiplied by den, so the comparison turns round when den is negative.
        // For an edge with i at (0,0) and j at (10,10) and a target at (4,6), num is 40 and ty *
        // den is 60: the edge crosses at y 4, above the target, and toggles.
        if (den > 0 ? num < ty * den : num > ty * den) inside = !inside;
    }
    return inside;
}

}  // namespace

void QueryAreaFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                      int16_t number, tFileStream& stream, int64_t recordEnd)
{
    tMapQueryState& q = job.query;
    const auto* style = dynamic_cast<const tAreaStyle*>(definition.style.Get());
    if (style == nullptr) return;
    const bool nameSearch = job.walk.nameSearch != 0;
    if (!nameSearch && !q.exactPoint && (definition.extra1 & kSearchable) == 0) return;
    // Areas come last in precedence: any point, street, place or station found so far keeps them
    // out. Another area does not; between areas the layer decides.
    if (!nameSearch &&
        BestIsOneOf(job, {kFeaturePoint, kFeatureStreet, kFeaturePlace, kFeatureTideStation, kFeatureCurrentStation})) {
        return;
    }
    while (stream.Position() < recordEnd && !stream.EndOfData() && !q.Aborted()) {
        const int32_t start = stream.Position();
        tAreaStyle record = *style;
        ReadFramedRecord(stream, record);
        if (stream.Failed() || stream.Position() <= start) return;
        // The one-line form is used only for comparing. The result keeps the name as the record
        // has it, line breaks included.
        tString name = OneLineName(record.name);
        if (nameSearch) {
            if (!NameMatches(job, name)) continue;
            // A name search hands out an area as a point feature, because the receiver needs a
            // position and a symbol. The position is the first point of the first ring, which is
            // stored absolute, and the symbol comes from the pattern of the first fill layer, or
            // is kNoSymbol when the style has no layers.
            tSharedRef<tPointFeature> f = tSharedRef<tPointFeature>::New();
        if (f == nullptr) continue;
            f->name = record.name;
            f->category = definition.name;
            f->subcategory = definition.secondName;
            f->bitmapSet = kLibrarySymbolSet;
            f->symbol = style->layerCount > 0 ? library.MapBitmapIndex(
                                                    static_cast<int16_t>(style->layers[0].fill.pattern), number)
                                              : kNoSymbol;
            if (record.rings.count > 0) {
                const tGeometry& g = record.rings.rings[0];
                f->unit = GeometryUnit(g, JobUnit(job));
                if (g.points != nullptr && g.count > 0) {
                    f->y = g.points[0].y;
                    f->x = g.points[0].x;
                }
            }
            HandResult(job, f);
            continue;
        }
        bool inside = false;
        int32_t unit = JobUnit(job);
        for (int32_t r = 0; r < record.rings.count; ++r) {
            const tGeometry& g = record.rings.rings[r];
            // Each ring can have its own unit. The area keeps the unit of the last ring looked at.
            unit = GeometryUnit(g, JobUnit(job));
            if (g.count < 3) continue;
            // The query at a point tests what is drawn, in screen pixels.
            const bool holds = q.exactPoint ? RingContains(WorldPoints(g, unit), q.target)
                                            : ScreenRingContains(job, g, q.targetFlat);
            // Every ring that holds the target toggles the result, so a ring within another cuts a
            // hole: inside the outer ring alone gives true, inside both gives false again.
            if (holds) inside = !inside;
        }
        if (!inside) continue;
        if (q.exactPoint && !name.Equals(q.searchText)) continue;
        // The area on the higher layer wins, and on equal layers the later one, which replaces the
        // one before. The layer is recorded further down, only once the feature object exists.
        if (definition.topLayer < q.bestAreaLayer) continue;
        tSharedRef<tAreaFeature> area = tSharedRef<tAreaFeature>::New();
        if (area == nullptr) return;
        area->name = record.name;
        area->category = definition.name;
        area->subcategory = definition.secondName;
        area->unit = unit;
        if (style->layerCount > 0) area->fill = style->layers[0].fill;
        q.bestAreaLayer = static_cast<int16_t>(definition.topLayer);
        q.best = area;
        q.found = true;
    }
}

// ----- the query at a point ---------------------------------------------------------------

namespace {

void AnswerWith(tMapDrawJob& job, tMapPointAnswer& answer)
{
    // Relies on answer.contourText being filled already, since without a feature that text alone
    // decides whether anything was found.
    const tSharedRef<tMapFeature>& best = job.query.best;
    if (job.query.found && best != nullptr && best->kind != kFeatureNone) {
        // With no memory left for the handle, found becomes false although name and kind are still
        // filled in.
        answer.found = BindMapFeature(answer.feature, best);
        answer.name = best->name;
        if (best->kind == kFeaturePoint || best->kind == 9) {
            answer.secondText = static_cast<const tPointFeature&>(*best).secondText;
        }
        answer.kind = best->kind;
        answer.extra = best->word;
    } else {
        answer.feature = tCountedHandle();
        answer.name = tString();
        // A contour text can be an answer of its own. The cursor query may have set found for it,
        // but best is then still the empty object of kind 0, so control comes here.
        answer.found = !answer.contourText.IsEmpty();
    }
}

}  // namespace

// Highlighted points go before everything on the map: a hit here answers the query without a walk
// through the libraries. Each hit shrinks the radius, so the nearest highlight stands, and the
// later one of two at the same distance.
bool HitTestHighlights(tMapDrawJob& job, tMapPointAnswer& answer)
{
    tMapQueryState& q = job.query;
    const tGrowList<tCountedHandle>& list = job.points.highlights;
    bool hit = false;
    for (int32_t i = 0; i < list.count; ++i) {
        tSharedRef<tMapFeature> f(const_cast<tMapFeature*>(HeldMapFeature(list[i])));
        // Kinds 1 and 8 are the classes built on tPointFeature, which the cast in the next line
        // relies on. Screen symbols can be highlighted too, but have no map position to measure.
        if (f == nullptr || (f->kind != kFeaturePoint && f->kind != kFeaturePlace)) continue;
        const auto& p = static_cast<const tPointFeature&>(*f);
        int32_t d2 = INT32_MAX;
        if (!job.view.WorldToScreenOffset(tMercatorPoint{p.y, p.x}, q.offset, q.targetScreen, d2)) continue;
        if (d2 > q.pointRadius2) continue;
        q.pointRadius2 = d2;
        q.best = f;
        q.found = true;
        hit = true;
    }
    if (hit) AnswerWith(job, answer);
    return hit;
}

// The steps run from the cheapest to the dearest: a window with charts is passed to the chart
// engine, then the highlights are tested, and only then are the libraries walked. The walk uses
// the drawing code with the query hooks set, so features are met in the order in which they would
// be drawn.
void QueryMapAtPoint(tMapDrawJob& job, int32_t targetY, int32_t targetX, tScreenPoint offset, int32_t pointRadius,
                     int32_t lineRadius, tMapPointAnswer& answer)
{
    answer = tMapPointAnswer();
    // A window that shows charts is answered by the chart engine.
    const int32_t slot = job.viewSlot;
    if (slot >= 0 && slot < kViewSlots && TheDatabase().drawingFlags[slot][kSlotChartsDrawn] != 0 &&
        TheDatabase().slotOptions[slot].mapDetail != 0) {
        ChartQueryAtPoint(job, targetY, targetX, offset, pointRadius, lineRadius, answer);
        return;
    }
    tMapQueryState& q = job.query;
    // StartQuery leaves this value alone, so without the reset a layer from an earlier query would
    // keep lower areas out.
    q.bestAreaLayer = 0;
    // Nothing is drawn: the job keeps no view.
    job.drawView = nullptr;
    q.pointRadius2 = pointRadius * pointRadius;
    q.lineRadius2 = lineRadius * lineRadius;
    StartQuery(job);
    job.walk.nameSearch = 0;
    job.walk.nameCompare = 0;
    q.exactPoint = false;
    q.target = tMercatorPoint{targetY, targetX};
    q.offset = offset;
    tScreenPoint s = job.view.WorldToScreen(q.target);
    s.x = static_cast<int16_t>(s.x + offset.x);
    s.y = static_cast<int16_t>(s.y + offset.y);
    // Two forms of the target are kept. Lines and areas are decoded on the flat screen and use
    // targetFlat; points are moved into the perspective before measuring and use targetScreen.
    // Without perspective the two are equal.
    q.targetFlat = s;
    q.targetOnScreen = job.view.perspective != 0 ? job.view.ScreenToPerspective(s) : true;
    q.targetScreen = s;
    q.contourText = tString();
    if (HitTestHighlights(job, answer)) return;

    ResetBlockWalk(job);
    // Drawing goes through the layers pass by pass, but a query has to meet the features of all
    // passes in a single walk.
    job.walk.pass = kEveryPass;
    job.walk.bordersOnly = 0;
    for (int32_t i = 0; i < 4; ++i) {
        q.contourDistance2[i] = INT32_MAX;
        q.contourValue[i] = 0;
    }
    DrawLayerBlockArrays(job);
    job.walk.queryMode = 0;

    // No contour was hit, so a height is estimated from the nearest contour of each side. A
    // contour under the cursor has already given its own value and goes before the estimate.
    if (q.contourText.IsEmpty()) {
        double sumW = 0.0;
        double sumV = 0.0;
        for (int32_t i = 0; i < 4; ++i) {
            if (q.contourDistance2[i] == INT32_MAX) continue;
            // Each contour weighs one over its distance in pixels, with distances below one pixel
            // counted as one. A contour of 100 metres at 10 pixels and one of 200 metres at 30
            // pixels weigh 0.1 and 0.033, which gives 125 metres. A single contour gives its own
            // value.
            const double w = 1.0 / std::sqrt(std::max(1.0, static_cast<double>(q.contourDistance2[i])));
            sumW += w;
            sumV += w * q.contourValue[i];
        }
        if (sumW > 0.0) {
            // The raw value is turned into feet first, so metres need the factor back. In the
            // example of 125 metres, raw 32000 becomes 410 feet, or 125 with the factor 0.3048.
            const double factor = ContourUnit(job) == kAltitudeMetres ? 0.3048 : 1.0;
            q.contourText = ContourText(job, static_cast<int32_t>(std::lround(sumV / sumW * kRawToFeet * factor)));
            q.found = true;
        }
    }
    // Has to come before AnswerWith, which reads the text to decide on found.
    answer.contourText = q.contourText;
    AnswerWith(job, answer);
}

// ----- texts of place and street records --------------------------------------------------

void FormatExitLabel(const tPointStyle& record, tString& out)
{
    // The exit's own text is used if there is one, else its mile value: Exit 12 or Mile 34.
    // Searches compare names against this same text, so a change of wording here also changes what
    // they match.
    if (!record.exitText1.IsEmpty()) {
        out = tString("Exit");
        out.Append(tString(" "));
        out.Append(record.exitText1);
        return;
    }
    out = tString("Mile");
    out.Append(tString(" "));
    out.AppendInt(static_cast<int32_t>(record.exitValue1));
}

namespace {

// A table of the library body: packed count, then its entries; the
// position of entry 0, or -1 when index lies at or beyond the count.
int64_t TableEntry(const tMV7Library& library, tFileStream& s, uint32_t tableOffset, uint32_t index, int32_t size)
{
    // An offset of 0 stands for a library without this table. Offsets count from the library's
    // base within the file, not from the file's start.
    if (tableOffset == 0) return -1;
    s.Seek(static_cast<int32_t>(std::min<int64_t>(int64_t{library.mBase} + tableOffset, INT32_MAX)));
    int32_t count = 0;
    s.ReadPackedU32(count);
    if (s.EndOfData() || count <= 0 || index >= static_cast<uint32_t>(count)) return -1;
    // The entries begin right behind the packed count, whose length varies, so the start is known
    // only after reading it. Entry 5 of a table with 6-byte entries lies 30 bytes further on. The
    // stream itself is not moved there; the caller seeks.
    return int64_t{s.Position()} + int64_t{index} * size;
}

uint32_t ReadU24(tFileStream& s)
{
    uint8_t b[3] = {};
    s.ReadU8(b[0]).ReadU8(b[1]).ReadU8(b[2]);
    // The low byte comes first: the bytes 1, 2, 0 give 513.
    return b[0] | (b[1] << 8) | (b[2] << 16);
}

// Stream positions have 32 bits. A sum beyond that ends at INT32_MAX instead of turning into a
// negative position.
void SeekClamped(tFileStream& s, int64_t at) { s.Seek(static_cast<int32_t>(std::clamp<int64_t>(at, 0, INT32_MAX))); }

}  // namespace

// Follows a chain: the address entry holds two 24-bit numbers, one for the place and one for the
// street; the street entry holds the offset of the street's text. All outputs are cleared first,
// and a broken link ends the chain with what was read so far, so a street without places is a
// possible answer. The stream is left wherever the last read ended, so a caller that still needs
// its position must restore it.
void ReadPlaceAddress(const tMV7Library& library, tFileStream& stream, uint32_t addressIndex, tString& street,
                      tString places[4])
{
    street = tString();
    for (int32_t i = 0; i < 4; ++i) places[i] = tString();
    const int64_t entry = TableEntry(library, stream, library.mAddressTableOffset, addressIndex, 6);
    if (entry < 0) return;
    SeekClamped(stream, entry);
    const uint32_t place = ReadU24(stream);
    const uint32_t streetIndex = ReadU24(stream);
    if (stream.EndOfData()) return;
    const int64_t streetEntry = TableEntry(library, stream, library.mStreetTableOffset, streetIndex, 4);
    if (streetEntry < 0) return;
    SeekClamped(stream, streetEntry);
    uint32_t offset = 0;
    stream.ReadU32(offset);
    SeekClamped(stream, int64_t{library.mBodyEnd} + offset);
    ReadCountedText(stream, street);
    // The number of places follows from the table's size at 4 bytes each. The comparison comes
    // first because the values are unsigned and a reversed pair would give a huge count.
    const uint32_t placeCount =
        library.mPlaceTableData > library.mPlaceTableStart ? (library.mPlaceTableData - library.mPlaceTableStart) / 4 : 0;
    if (place >= placeCount) return;
    tPlaceTableRecord record;
    if (!library.ReadPlaceRecord(stream, static_cast<int32_t>(place), record)) return;
    for (int32_t i = 0; i < 4; ++i) places[i] = record.texts[i];
}

namespace {

constexpr int32_t kStreetLanguages = 11;
constexpr int32_t kStreetPrefixes = 13;
constexpr int32_t kStreetSuffixes = 9;

// Both lists are indexed by half a byte, which can reach 15. They are shorter than that, so every
// use has to check the index first. Entry 0 is empty in each list and stands for no affix.
struct tStreetAffixes {
    const char* prefixes[kStreetPrefixes];
    const char* suffixes[kStreetSuffixes];
};

const tStreetAffixes kEnglishAffixes = {
    {"", "N ", "NE ", "E ", "SE ", "S ", "SW ", "W ", "NW ", "I-", "US ", "SH ", "Hwy "},
    {"", " N", " NE", " E", " SE", " S", " SW", " W", " NW"}};
// The row is the job's language number and the columns mean the same in every row, so a new row
// must keep their order. The spaces belong to the texts: prefixes bring their own gap behind them
// where one is wanted, and suffixes bring it in front.
const tStreetAffixes kStreetAffixes[kStreetLanguages] = {
    kEnglishAffixes,
    kEnglishAffixes,
    kEnglishAffixes,
    kEnglishAffixes,
    kEnglishAffixes,
    {{"", "N ", "N\xd8 ", "\xd8 ", "S\xd8 ", "S ", "SV ", "V ", "NV ", "I-", "US ", "SH ", "Hwy "},
     {"", " N", " N\xd8", " \xd8", " S\xd8", " S", " SV", " V", " NV"}},
    {{"", "N ", "NO ", "O ", "SO ", "S ", "SV ", "V ", "NV ", "I-", "US ", "SH ", "Hwy "},
     {"", " N", " NO", " O", " SO", " S", " SV", " V", " NV"}},
    {{"", "C ", "|1|RC ", "|1|RC ", "|1|%C ", "|1|% ", "|1|%H ", "|1|H ", "|1|RH|0| ", "I-", "US ", "SH ", "Hwy "},
     {"", " C", " |1|RC", " |1|RC", " |1|%C", " |1|%", " |1|%H", " |1|H", " |1|RH|0|"}},
    {{"", "S ", "SV ", "V ", "JV ", "J ", "JZ ", "Z ", "SZ ", "I-", "US", "SH ", "Hwy "},
     {"", " S", " SV", " V", " JV", " J", " JZ", " Z", " SZ"}},
    {{"", "N ", "NO ", "O ", "ZO ", "Z ", "ZW ", "W ", "NW ", "I-", "US ", "SH ", "Hwy "},
     {"", " N", " NO", " O", " ZO", " Z", " ZW", " W", " NW"}},
    {{"", "P ", "PI ", "I ", "EI ", "E ", "EL ", "L ", "PL ", "I-", "US ", "SH ", "Hwy "},
     {"", " P", " PI", " I", " EI", " E", " EL", " L", " PL"}},
};

}  // namespace

void FormatStreetName(const tMapDrawJob& job, const tMV7Library& library, tFileStream& stream, int32_t index,
                      tString& out)
{
    out = tString();
    // The index comes from a record, so it is checked against the table before use; a number
    // outside gives an empty name.
    if (index < 0 || static_cast<uint32_t>(index) >= library.mStreetNameCount || library.mStreetNameStart == 0) return;
    SeekClamped(stream, int64_t{library.mStreetNameStart} + int64_t{index} * 4);
    uint32_t offset = 0;
    stream.ReadU32(offset);
    if (stream.EndOfData()) return;
    // The table holds offsets that count from the end of the library's body, where the texts lie.
    SeekClamped(stream, int64_t{library.mBodyEnd} + offset);
    tString name;
    tString type;
    uint8_t code = 0;
    ReadCountedText(stream, name);
    // Below version 8 the name is followed by a type text and an affix code. From version 8 on
    // neither is read, so code stays 0, which selects the empty prefix and suffix, and the name
    // stands alone.
    if (library.Header().version < 8) {
        ReadCountedText(stream, type);
        stream.ReadU8(code);  // past the file's end a read gives 0
    }
    const int32_t language = job.language;
    const bool known = language >= 0 && language < kStreetLanguages;
    // The high half of the byte picks the prefix and the low half the suffix. Code 0x23 in English
    // is prefix 2 and suffix 3, so the name Main with the type St becomes NE Main St E. Numbers
    // beyond the lists, or an unknown language, add nothing.
    const int32_t prefix = code >> 4;
    const int32_t suffix = code & 15;
    if (known && prefix < kStreetPrefixes) out = tString(kStreetAffixes[language].prefixes[prefix]);
    out.Append(name);
    if (!type.IsEmpty()) {
        out.Append(tString(" "));
        out.Append(type);
    }
    if (known && suffix < kStreetSuffixes) out.Append(tString(kStreetAffixes[language].suffixes[suffix]));
}

// ----- house numbers ------------------------------------------------------------------------

void StepAddressRange(const tShape& range, tAddressRanges& running, bool& changed)
{
    running.parity = false;
    // The ranges are stored as differences, so each side first moves on by the step of the range
    // before. With start 100 and step 8, a next range that begins 2 further on starts at 110.
    // Ranges must therefore be stepped through in order, without leaving one out.
    for (int32_t side = 0; side < 2; ++side) running.start[side] += running.step[side];
    const int32_t type = range.kind;
    const int32_t t = range.values[0];
    const int32_t v = range.values[1];
    // The direction in which the numbers run; a step of 0 counts as upward.
    const int32_t sgn = v < 0 ? -1 : 1;
    changed = true;
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 8:
        running.start[0] += range.values[0];
        running.step[0] = range.values[1];
        running.start[1] += range.values[2];
        running.step[1] = range.values[3];
        // Only type 1 keeps both sides to odd or even numbers. Types 2 and 3 do so for a single
        // side, which InterpolateHouseNumber adds once it knows the side.
        running.parity = type == 1;
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        // Types 4 and 5 number the first side from t, 6 and 7 the second;
        // the other side runs one beside it. 5 and 7 step both sides alike.
        const int32_t lead = type <= 5 ? 0 : 1;
        const int32_t other = 1 - lead;
        // With type 4, a running start of 0, t 10 and v 8, the first side starts at 10 with step 8
        // and the other at 11 with step 7. With v -8 the other side starts at 9 with step -7.
        running.start[lead] = t + running.start[lead];
        running.step[lead] = (type == 4 || type == 6) ? v : v - sgn;
        running.start[other] = running.start[lead] + sgn;
        running.step[other] = v - sgn;
        running.parity = true;
        break;
    }
    default:
        // Any other type ends the numbering: starts and steps go back to their initial values, so
        // a later range does not build on the earlier numbers.
        running = tAddressRanges{};
        changed = false;
        break;
    }
    running.lastType = type;
}

// Walks along the line with its address ranges until the segment that was hit, picks the side of
// the road on which the target lies, and interpolates by length within the range. The text is the
// number and a space, or empty when no number can be given, so the caller can put it straight
// before the street name.
void InterpolateHouseNumber(tString& out, const tGeometry& geometry, int32_t unit, int32_t hitSegmentEnd,
                            const tMercatorPoint& target)
{
    out = tString();
    if (geometry.points == nullptr || geometry.shapes == nullptr || geometry.count < 2) return;
    tAddressRanges running;
    bool changed = false;
    tShape range = geometry.shapes[0];
    StepAddressRange(range, running, changed);
    // repeat is the number of segments the range spans, and 0 means that no numbering begins here.
    if (range.repeat == 0) return;
    int32_t segmentsLeft = range.repeat;
    double rangeLength = 0.0;
    double lengthBefore = 0.0;
    double along = 0.0;
    bool hit = false;
    int32_t side = 1;
    bool parity = false;
    int32_t chosenStart = 0;
    int32_t chosenStep = 0;
    int32_t rangeType = range.kind;
    int64_t py = geometry.points[0].y;
    int64_t px = geometry.points[0].x;
    bool skipNext = false;
    for (int32_t i = 1; i < geometry.count; ++i) {
        const int64_t dy = int64_t{geometry.points[i].y} * unit;
        const int64_t dx = int64_t{geometry.points[i].x} * unit;
        const int64_t sy = py;
        const int64_t sx = px;
        py += dy;
        px += dx;
        // An offset of zero is a pen-up mark. The mark and the step after it are moves, not road:
        // the position follows them, but they add no length and use up none of the range's
        // segments.
        if (dy == 0 && dx == 0) {
            skipNext = true;
            continue;
        }
        if (skipNext) {
            skipNext = false;
            continue;
        }
        // The index comes from the segments as drawn and can fall on a step that is skipped here,
        // so the first real segment at or after it is taken.
        if (!hit && i >= hitSegmentEnd) {
            hit = true;
            const double ty = static_cast<double>(target.y - sy);
            const double tx = static_cast<double>(WrapMercatorX(static_cast<int32_t>(target.x - sx)));
            // The straight distance from the segment's start to the target stands in for the way
            // along the road, and it is held within the range further down.
            along = std::round(std::sqrt(ty * ty + tx * tx));
            // The length of the range before this segment. The total goes on growing until the
            // range ends, since the fraction needs the whole length.
            lengthBefore = rangeLength;
            // The direction to the target minus the direction of the segment. Angles count 2880 to
            // a full turn, and the difference is folded into half a turn either way, so its sign
            // tells the side.
            int32_t a = IntAtan2(static_cast<int32_t>(std::clamp<double>(ty, INT32_MIN, INT32_MAX)),
                                 static_cast<int32_t>(std::clamp<double>(tx, INT32_MIN, INT32_MAX))) -
                        IntAtan2(static_cast<int32_t>(dy), static_cast<int32_t>(dx));
            while (a > 1440) a -= 2880;
            while (a < -1440) a += 2880;
            side = a > 0 ? 0 : 1;
            // Start and step are copied now, because they belong to the side and the range at the
            // hit.
            chosenStart = running.start[side];
            chosenStep = running.step[side];
            rangeType = range.kind;
            // Type 3 keeps only side 0 to odd or even numbers and type 2 only side 1;
            // running.parity covers the types that do it for both.
            parity = running.parity || (side == 0 ? rangeType == 3 : rangeType == 2);
        }
        rangeLength += std::sqrt(static_cast<double>(dy) * dy + static_cast<double>(dx) * dx);
        if (--segmentsLeft <= 0) {
            // With the hit made and the range at its end, its length is complete and the rest of
            // the line does not matter.
            if (hit) break;
            // Ranges are stored by point, so the one that begins at point i is entry i. The
            // entries between are passed over, as a range covers several segments.
            if (i < geometry.count) range = geometry.shapes[i];
            StepAddressRange(range, running, changed);
            segmentsLeft = range.repeat;
            rangeLength = 0.0;
            // The numbering ends before the segment that was hit, so out stays empty.
            if (segmentsLeft == 0) return;
        }
    }
    // A start of 0 or 1 with no step means that this side has no numbers.
    if (!hit || (chosenStart <= 1 && chosenStep == 0) || rangeLength <= 0.0) return;
    // Keeps the number within the range when the target lies beyond the end of the road.
    along = std::clamp(along, 0.0, std::max(0.0, rangeLength - lengthBefore));
    // For a start of 100, a step of 20 and a range 400 long, a target 100 into a segment that
    // begins at 100 is halfway along: 200 / 400 * 20 + 100 gives 110.
    int32_t number = static_cast<int32_t>(std::lround((along + lengthBefore) / rangeLength * chosenStep + chosenStart));
    // On a side with only odd or only even numbers, a result of the wrong kind moves up by one:
    // 111 on a side that starts at 100 becomes 112.
    if (parity && ((number ^ chosenStart) & 1) != 0) number += 1;
    out = tString(number);
    out.Append(tString(" "));
}

// ----- searches -------------------------------------------------------------------------------

namespace {

constexpr uint8_t kSearchableArray = 0x01;  // block-array flag: searched
constexpr uint8_t kNearestLineSource = 2;

struct tGridCell {
    tMercatorBox box;  // y0, x0, y1, x1
    int32_t data = 0;  // position of the cell's block
    int32_t size = 0;
};

// Reads a block grid at the stream's position: its non-empty cells. An
// empty list for a grid whose cell height or width is 0 or less.
std::vector<tGridCell> ReadGridCells(tFileStream& s)
{
    std::vector<tGridCell> out;
    tBlockGridHead head;
    ReadBlockGridHead(s, head);
    auto& [origin, cell, columns, rows, cells] = head;  // cell x: width, y: height
    if (s.EndOfData() || cell.x <= 0 || cell.y <= 0 || columns <= 0 || rows <= 0 || cells <= 0) return out;
    // The stated number of cells cannot exceed what the grid has room for. cells is a reference
    // into head, so the loops below use the lowered value.
    cells = std::min(cells, int32_t{columns} * rows);
    int32_t read = 0;
    for (int32_t r = 0; r < rows && read < cells && !s.EndOfData(); ++r) {
        for (int32_t c = 0; c < columns && read < cells; ++c, ++read) {
            int32_t offset = 0;
            int32_t size = 0;
            s.ReadPackedU32(offset).ReadPackedU32(size);
            // An empty cell gives no entry but still counts as read, because the loop's own step
            // advances the counter. Cells are stored row by row, so the place in the list alone
            // tells where a cell lies.
            if (size <= 0 || offset < 0) continue;
            // With an origin y of 1000 and a cell height of 500, row 2 covers 2000 to 2500. The
            // sums are formed in 64 bits and limited afterwards, as origin and size come from the
            // file.
            const int64_t y0 = int64_t{origin.y} + int64_t{r} * cell.y;
            const int64_t x0 = int64_t{origin.x} + int64_t{c} * cell.x;
            tGridCell g;
            g.box = {static_cast<int32_t>(std::clamp<int64_t>(y0, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(y0 + cell.y, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(x0 + cell.x, INT32_MIN, INT32_MAX))};
            g.data = offset;
            g.size = size;
            out.push_back(g);
        }
    }
    if (s.EndOfData()) {
        // A directory cut short is dropped as a whole, since its offsets count from an end that
        // was not reached.
        out.clear();
        return out;
    }
    const int32_t dataStart = s.Position();
    // Offsets count from the end of the directory. Its numbers are packed, so that place is known
    // only after the last one is read, and the offsets become positions in this second pass.
    for (tGridCell& g : out) g.data = static_cast<int32_t>(std::min<int64_t>(int64_t{dataStart} + g.data, INT32_MAX));
    return out;
}

struct tBlockEntry {
    int32_t definition = 0;
    int32_t record = 0;  // position
    int32_t size = 0;
};

// A block's feature list: packed count and entries {definition, record
// offset, record size}; records lie after the list.
std::vector<tBlockEntry> ReadBlockEntries(tFileStream& s, int32_t blockStart)
{
    std::vector<tBlockEntry> out;
    s.Seek(blockStart);
    int32_t count = 0;
    s.ReadPackedU32(count);
    // An entry is three packed numbers of at least one byte each, so a count whose triple exceeds
    // the remaining bytes cannot be true. It is refused before any memory is reserved for it.
    if (s.EndOfData() || count <= 0 || int64_t{count} * 3 > StreamRemaining(s)) return out;
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count && !s.EndOfData(); ++i) {
        tBlockEntry e;
        s.ReadPackedU32(e.definition).ReadPackedU32(e.record).ReadPackedU32(e.size);
        out.push_back(e);
    }
    if (s.EndOfData()) {
        out.clear();
        return out;
    }
    const int64_t base = s.Position();
    // As with the grid cells, record offsets count from the end of the list and become positions
    // only now.
    for (tBlockEntry& e : out) e.record = static_cast<int32_t>(std::min<int64_t>(base + e.record, INT32_MAX));
    return out;
}

bool BoxInside(const tMercatorBox& inner, const int32_t outer[4])
{
    // The outer box is given as y0, x0, y1, x1, the order of queryBox and previousBox. Touching
    // edges still count as inside.
    return inner.y0 >= outer[0] && inner.x0 >= outer[1] && inner.y1 <= outer[2] && inner.x1 <= outer[3];
}

bool BoxesMeet(const tMercatorBox& a, const int32_t b[4])
{
    return a.y0 <= b[2] && a.y1 >= b[0] && a.x0 <= b[3] && a.x1 >= b[1];
}

bool BoxHolds(const tMercatorBox& box, const tMercatorPoint& p)
{
    // All four edges belong to the box, so a point on the border of two cells is looked up in
    // both.
    return p.y >= box.y0 && p.y <= box.y1 && p.x >= box.x0 && p.x <= box.x1;
}

// Grid offsets already searched in this run, and the nesting depth: a
// sub-block grid that leads back to one already read, or lies deeper than
// kMaxBlockDepth, is not read.
struct tGridGuard {
    // These are positions within one stream, so a guard must not be carried over to another
    // library; each of the two entry functions makes a new one.
    std::vector<int32_t> visited;

    bool Enter(int32_t at, int32_t depth)
    {
        if (depth > kMaxBlockDepth || std::find(visited.begin(), visited.end(), at) != visited.end()) return false;
        visited.push_back(at);
        return true;
    }
};

bool DefinitionWanted(const tMapDrawJob& job, const tFeatureDefinition& definition, uint8_t enable)
{
    const tMapQueryState& q = job.query;
    if ((enable & kFeaturePresent) == 0) return false;
    // Definitions with this flag are left out of a search over a whole category and are found only
    // when their subcategory is asked for by name.
    if (q.subcategory.IsEmpty() && (enable & kFeatureSearchTested) != 0) return false;
    // Search All lifts the test of the category only; a named subcategory still has to match.
    if (!q.category.Equals(tString(kSearchAll)) && !definition.name.Equals(q.category)) return false;
    if (!q.subcategory.IsEmpty() && !definition.secondName.Equals(q.subcategory)) return false;
    return true;
}

void SearchGrid(tMapDrawJob& job, const tMV7Library& library, tFileStream& s, uint8_t flags, int32_t depth,
                tGridGuard& guard)
{
    tMapQueryState& q = job.query;
    // The stream must stand at the head of the grid, whose position also identifies it for the
    // guard.
    if (!guard.Enter(s.Position(), depth)) return;
    const bool nameSearch = job.walk.nameSearch != 0;
    const tDatabase& db = TheDatabase();
    const int32_t libraryIndex = q.currentLibrary;
    const tFeatureEnableTable* enable =
        libraryIndex >= 0 && libraryIndex < db.enableTables.count ? &db.enableTables[libraryIndex] : nullptr;
    const std::vector<tGridCell> cells = ReadGridCells(s);
    for (const tGridCell& cell : cells) {
        // An exact lookup is done with its first find, while a name search goes on, since every
        // match is wanted.
        if (q.Aborted() || (q.found && !nameSearch)) return;
        bool touched = false;
        if (nameSearch) {
            if (!job.view.BoxVisible({cell.box.y0, cell.box.x0}, {cell.box.y1, cell.box.x1})) continue;
            // A cell that meets the previous ring's box was searched in that ring with all its
            // features. Its points and areas are skipped now, or they would be handed out twice.
            // Its sub-grids are still entered, because their smaller cells can lie outside the
            // earlier box.
            touched = BoxesMeet(cell.box, q.previousBox);
            // A cell wholly inside the previous box is skipped together with its sub-grids, as
            // nothing in it can be new.
            if (BoxInside(cell.box, q.previousBox)) continue;
        } else if (q.exactPoint && !BoxHolds(cell.box, q.target)) {
            continue;
        }
        // The list is read to its end before any entry is followed, because the queries and the
        // nested grids move the stream.
        const std::vector<tBlockEntry> entries = ReadBlockEntries(s, cell.data);
        for (const tBlockEntry& e : entries) {
            if (q.Aborted() || (q.found && !nameSearch)) return;
            if (e.definition < 0 || e.definition > INT16_MAX) continue;
            const tSharedRef<tFeatureDefinition> definition =
                library.GetFeatureDefinition(static_cast<int16_t>(e.definition));
            if (definition == nullptr) continue;
            // Kind 4 is not a feature but a finer grid stored in the place of a record. It is
            // entered before the category test, which applies to the definitions inside it.
            if (definition->kind == 4) {
                s.Seek(e.record);
                SearchGrid(job, library, s, flags, depth + 1, guard);
                continue;
            }
            // Without an enable table the flags count as 0, which means not present, so a name
            // search finds nothing in that library. An exact lookup does not ask the table at all.
            if (nameSearch &&
                !DefinitionWanted(job, *definition, enable != nullptr ? enable->At(e.definition) : uint8_t{0})) {
                continue;
            }
            const int64_t end = int64_t{e.record} + e.size;
            if (definition->kind == 1 && !touched) {
                s.Seek(e.record);
                QueryPointFeature(job, library, *definition, static_cast<int16_t>(e.definition), s, end);
            } else if (definition->kind == 3 && !touched && !q.exactPoint) {
                s.Seek(e.record);
                QueryAreaFeature(job, library, *definition, static_cast<int16_t>(e.definition), s, end);
            }
        }
    }
}

// Works like SearchGrid but looks only at lines flagged for this search. It does not stop at a
// find, since a line in a later cell can lie nearer.
void NearestGrid(tMapDrawJob& job, const tMV7Library& library, tFileStream& s, int32_t depth, tGridGuard& guard)
{
    tMapQueryState& q = job.query;
    if (!guard.Enter(s.Position(), depth)) return;
    const std::vector<tGridCell> cells = ReadGridCells(s);
    for (const tGridCell& cell : cells) {
        if (job.cancelled != 0 || q.Aborted()) return;
        if (!BoxesMeet(cell.box, q.queryBox)) continue;
        const std::vector<tBlockEntry> entries = ReadBlockEntries(s, cell.data);
        for (const tBlockEntry& e : entries) {
            if (e.definition < 0 || e.definition > INT16_MAX) continue;
            const tSharedRef<tFeatureDefinition> definition =
                library.GetFeatureDefinition(static_cast<int16_t>(e.definition));
            if (definition == nullptr) continue;
            if (definition->kind == 4) {
                s.Seek(e.record);
                NearestGrid(job, library, s, depth + 1, guard);
            } else if (definition->kind == 2 && (definition->extra1 & kNearestLineable) != 0) {
                s.Seek(e.record);
                NearestSegmentOfLine(job, library, *definition, s, int64_t{e.record} + e.size);
            }
        }
    }
}

void SetSearchViewport(tMapDrawJob& job)
{
    const tMapQueryState& q = job.query;
    const int32_t centreY = static_cast<int32_t>((int64_t{q.boxLow.y} + q.boxHigh.y) / 2);
    // The width is taken as a wrapped difference, so a box over the date line gets its centre on
    // the right side. Counted in degrees for illustration, 170 to -170 is 20 wide and has its
    // centre at 180, not at 0.
    const int32_t centreX = WrapMercatorX(
        static_cast<int32_t>(int64_t{q.boxLow.x} + WrapMercatorX(static_cast<int32_t>(int64_t{q.boxHigh.x} - q.boxLow.x)) / 2));
    // The view is laid over the search box so that the walk can use BoxVisible to leave out
    // libraries, block arrays and cells outside the ring.
    job.view.Setup(q.boxLow.y, q.boxLow.x, q.boxHigh.y, q.boxHigh.x, 641, 481, 0, centreY, centreX, 1.0f, false, 0, 0);
}

}  // namespace

// The stream must stand at the head of the grid. The guard made here lasts for the whole run with
// its nested grids, but not for the next block array.
void SearchBlockGrid(tMapDrawJob& job, const tMV7Library& library, tFileStream& stream, uint8_t flags, int32_t depth)
{
    tGridGuard guard;
    SearchGrid(job, library, stream, flags, depth, guard);
}

void NearestLineInGrid(tMapDrawJob& job, const tMV7Library& library, tFileStream& stream, int32_t depth)
{
    tGridGuard guard;
    NearestGrid(job, library, stream, depth, guard);
}

void SearchLibraries(tMapDrawJob& job)
{
    // Narrows down from library to block array to cell, and opens a file only for an array that
    // can hold an answer. Name searches test against the view, exact lookups against the target
    // point itself.
    tMapQueryState& q = job.query;
    SetSearchViewport(job);
    const tDatabase& db = TheDatabase();
    const bool nameSearch = job.walk.nameSearch != 0;
    for (int32_t i = 0; i < db.libraries.count; ++i) {
        const tSharedRef<tMV7Library> library = db.libraries[i];
        if (library == nullptr || !library->Usable()) continue;
        const tMercatorBox libraryBox{library->mSouthWest.y, library->mSouthWest.x, library->mNorthEast.y,
                                      library->mNorthEast.x};
        if (nameSearch && !job.view.BoxVisible(library->mSouthWest, library->mNorthEast)) continue;
        if (q.exactPoint && !BoxHolds(libraryBox, q.target)) continue;
        for (uint32_t a = 0; a < library->mBlockArrayCount; ++a) {
            const tBlockArray& array = library->mBlockArrays[a];
            if ((array.flags & kSearchableArray) == 0) continue;
            const tMercatorBox box{array.southWest.y, array.southWest.x, array.northEast.y, array.northEast.x};
            if (nameSearch && !job.view.BoxVisible(array.southWest, array.northEast)) continue;
            if (q.exactPoint && !BoxHolds(box, q.target)) continue;
            tFileStream s;
            if (!OpenLibraryStream(*library, s)) continue;
            s.Seek(static_cast<int32_t>(std::min<uint32_t>(array.blockGrid, INT32_MAX)));
            // The array's unit goes into the walk's transform, where JobUnit reads it for records
            // without a unit of their own. It has to be set before the grid is searched, or points
            // would be scaled with the unit of the array before.
            SetBlockTransform(job.walk.transform, job.view, array.northEast.y - array.southWest.y,
                              array.drawWord != 0 ? array.drawWord : 3);
            q.currentLibrary = i;
            SearchBlockGrid(job, *library, s, array.flags);
            s.Close();
            if (q.exactPoint && q.found) return;
            if (q.Aborted()) return;
        }
    }
}

namespace {

// The point record at a position with the definition's style; false when
// there is none.
bool ReadPointRecordAt(const tMV7Library& library, tFileStream& stream, int16_t definition, int64_t position,
                       tSharedRef<tFeatureDefinition>& def, tPointStyle& record)
{
    if (definition < 0 || definition >= library.DefinitionCount() || position < 0 ||
        position >= stream.FileLength()) {
        return false;
    }
    def = library.GetFeatureDefinition(definition);
    const auto* style = def == nullptr ? nullptr : dynamic_cast<const tPointStyle*>(def->style.Get());
    if (style == nullptr || style->entryCount <= 0) return false;
    stream.Seek(static_cast<int32_t>(position));
    // The record is read over a copy of the style, which says which fields are present. A position
    // that does not belong to this definition is read all the same, so the caller must pass a
    // matching pair.
    record = *style;
    ReadFramedRecord(stream, record);
    // True promises at least one point, so callers can use points[0] without a test.
    return !stream.Failed() && record.geometry.points != nullptr && record.geometry.count > 0;
}

// The line record at a position with the definition's style, its name and
// its first point; false when there is none.
bool ReadLineRecordAt(const tMV7Library& library, int32_t libraryIndex, tFileStream& stream, int16_t definition,
                      int64_t position, tSharedRef<tFeatureDefinition>& def, tLineStyle& record, tString& name)
{
    if (definition < 0 || definition >= library.DefinitionCount() || position < 0 ||
        position >= stream.FileLength()) {
        return false;
    }
    def = library.GetFeatureDefinition(definition);
    const auto* style = def == nullptr ? nullptr : dynamic_cast<const tLineStyle*>(def->style.Get());
    if (style == nullptr) return false;
    stream.Seek(static_cast<int32_t>(position));
    record = *style;
    record.libraryPosition = static_cast<int16_t>(libraryIndex);
    ReadLineRecord(stream, record, RelatedPointDefinitions(library, *style), nullptr);
    if (stream.Failed() || record.geometry.points == nullptr || record.geometry.count <= 0) return false;
    // StreetName needs a job for language and units. This one is made for the call and uses the
    // job's initial language, not that of a window.
    tMapDrawJob job;
    job.query.currentLibrary = libraryIndex;
    StreetName(job, library, *style, record, stream, name);
    name = OneLineName(name);
    return true;
}

}  // namespace

// at and name are written only on success, so a caller can pass the same variables to a second
// attempt.
bool ReadLinePositionAt(const tMV7Library& library, tFileStream& stream, int16_t definition, int64_t position,
                        tMercatorPoint& at, tString* name)
{
    tSharedRef<tFeatureDefinition> def;
    tLineStyle record;
    tString own;
    // The library's place in the list: a name made of string-table words
    // is read through it.
    int32_t index = -1;
    const tDatabase& db = TheDatabase();
    for (int32_t l = 0; l < db.libraries.count && index < 0; ++l) {
        if (db.libraries[l].Get() == &library) index = l;
    }
    if (!ReadLineRecordAt(library, index, stream, definition, position, def, record, own)) return false;
    at = record.geometry.points[0];
    if (name != nullptr) *name = own;
    return true;
}

tSharedRef<tMapFeature> ReadLineFeatureAt(const tMV7Library& library, int32_t libraryIndex, tFileStream& stream,
                                          int16_t definition, int64_t position)
{
    tSharedRef<tFeatureDefinition> def;
    tLineStyle record;
    tString name;
    if (!ReadLineRecordAt(library, libraryIndex, stream, definition, position, def, record, name)) return nullptr;
    tSharedRef<tStreetFeature> street = tSharedRef<tStreetFeature>::New();
    if (street == nullptr) return nullptr;
    street->name = name;
    street->category = def->name;
    street->subcategory = def->secondName;
    // No block is known here, so a record without a unit of its own gets 1. The appearance stays
    // at its initial values, as there is no scale by which to choose an entry.
    street->unit = GeometryUnit(record.geometry, 1);
    street->lineValue = kNoLineValue;
    return street;
}

bool ReadPointPositionAt(const tMV7Library& library, tFileStream& stream, int16_t definition, int64_t position,
                         tMercatorPoint& at, tString* name)
{
    tSharedRef<tFeatureDefinition> def;
    tPointStyle record;
    if (!ReadPointRecordAt(library, stream, definition, position, def, record)) return false;
    at = record.geometry.points[0];
    // The cast needs no test, since ReadPointRecordAt succeeds only for a definition whose style
    // is a point style.
    if (name != nullptr) *name = SearchName(*static_cast<const tPointStyle*>(def->style.Get()), record);
    return true;
}

tString IndexItemName(const tMV7Library& library, tFileStream& stream, const tNumberedReference& item)
{
    // An index text of 1 to 31 characters is taken as the name. An empty or longer one is not
    // used, and the name is read from the record itself.
    if (item.text.Length() >= 1 && item.text.Length() <= 31) return item.text;
    tMercatorPoint at;
    tString name;
    const auto definition = static_cast<int16_t>(item.number);
    const int64_t position = int64_t{library.RecordBase()} + item.value;
    // The index does not say whether the record is a point or a line, so it is tried as a point
    // first. Each reader checks the class of the style and refuses the other kind. When both fail
    // the name stays empty.
    if (!ReadPointPositionAt(library, stream, definition, position, at, &name)) {
        (void)ReadLinePositionAt(library, stream, definition, position, at, &name);
    }
    return name;
}

tSharedRef<tMapFeature> ReadPointFeatureAt(const tMV7Library& library, int32_t libraryIndex, tFileStream& stream,
                                           int16_t definition, int64_t position)
{
    tSharedRef<tFeatureDefinition> def;
    tPointStyle record;
    if (!ReadPointRecordAt(library, stream, definition, position, def, record)) return nullptr;
    record.libraryPosition = static_cast<int16_t>(libraryIndex);
    const auto& style = *static_cast<const tPointStyle*>(def->style.Get());
    const tPointStyleEntry* entry = SmallestEntry(style);
    if (entry == nullptr) return nullptr;
    tMapDrawJob job;
    // PointResult takes the library index from the job, for the feature it builds and for its
    // texts. The screen point is 0, as no window is involved.
    job.query.currentLibrary = libraryIndex;
    tSharedRef<tMapFeature> result = PointResult(job, library, *def, definition, style, record, *entry,
                                                 record.geometry.points[0], 0, tScreenPoint{0, 0},
                                                 static_cast<int32_t>(position), stream);
    // A point of interest found through an index shows its telephone
    // block: the string-table text that stands for its second name, its
    // title and its telephone.
    auto* point = dynamic_cast<tPointFeature*>(result.Get());
    // Only a plain point is filled in here. A place has already received these texts in
    // PointResult, and its secondText holds the telephone, which the next line would overwrite.
    if (point != nullptr && point->kind == kFeaturePoint && (style.flags & 0x0080u) != 0) {
        point->secondText = ReadMapString(static_cast<int16_t>(libraryIndex), static_cast<int32_t>(record.phone1));
        point->secondTextFlag = 1;
        FillPoiTexts(*point, static_cast<int16_t>(libraryIndex), record);
    }
    return result;
}

// Searches in growing rings around the centre, so near matches reach the callback before far ones;
// within one ring they come in file order. Each ring leaves out the cells that the ring before has
// covered. The results go to the callback alone, so best and found say nothing about the outcome.
void SearchByName(tMapDrawJob& job, const tLatLon& centre, const tMercatorPoint& centreMercator,
                  const tString& category, const tString& subcategory, const tString& text, bool nameCompare,
                  bool exactLength, tSearchCallback callback, void* context, double largestRadiusNm)
{
    tMapQueryState& q = job.query;
    StartQuery(job);
    job.walk.nameSearch = 1;
    job.walk.nameCompare = nameCompare ? 1 : 0;
    job.walk.subcategoryNamed = subcategory.IsEmpty() ? 0 : 1;
    q.exactLength = exactLength;
    q.exactPoint = false;
    q.searchText = text;
    q.category = category;
    q.subcategory = subcategory;
    q.target = centreMercator;
    q.callback = callback;
    q.callbackContext = context;
    // Starts without a limit; the callback's answers replace it as matches come in.
    q.largestRadius = kWorldWidthNm;
    const int32_t empty[4] = {1073741823, 19970325, 1073741823, 19970325};
    // A box without extent stands for nothing searched yet, so the first ring leaves no cells out
    // as already done.
    std::copy(empty, empty + 4, q.previousBox);
    double x = kFirstRingNm;
    do {
        // Each ring has twice the radius of the last, up to the width of the world. Starting from
        // a first value x, the rings are 2x, 4x, 8x and so on.
        const double r = std::min(2.0 * x, kWorldWidthNm);
        tLatLon east = centre;
        // Half the box's width is found by going r nautical miles due east and taking the
        // difference in map units. This allows for the Mercator scale, which grows with latitude.
        // The same length is then used north and south.
        ProjectLatLon(east, r, M_PI / 2.0);
        const tMercatorPoint edge = LatLonToMercator(east);
        int64_t h = int64_t{edge.x} - centreMercator.x;
        // East of the date line the edge's x is smaller than the centre's, and one full turn puts
        // that right.
        if (h <= 0) h += kMercatorTurn;
        h = std::min<int64_t>(h, INT32_MAX / 4);
        q.boxLow = {static_cast<int32_t>(std::max<int64_t>(centreMercator.y - h, INT32_MIN)),
                    WrapMercatorX(static_cast<int32_t>(centreMercator.x - h))};
        q.boxHigh = {static_cast<int32_t>(std::min<int64_t>(centreMercator.y + h, INT32_MAX)),
                     WrapMercatorX(static_cast<int32_t>(centreMercator.x + h))};
        SearchLibraries(job);
        q.previousBox[0] = q.boxLow.y;
        q.previousBox[1] = q.boxLow.x;
        q.previousBox[2] = q.boxHigh.y;
        q.previousBox[3] = q.boxHigh.x;
        if (q.Aborted()) break;
        // The next round starts from the radius just searched. The loop ends when that radius
        // reaches the callback's limit, the caller's limit or the width of the world, so the last
        // ring can reach beyond a limit.
        x = r;
    } while (x < q.largestRadius && x < largestRadiusNm && x < kWorldWidthNm);
    job.walk.queryMode = 0;
    job.walk.nameSearch = 0;
}

bool FindFeatureAtPoint(tMapDrawJob& job, const tMercatorPoint& position, const tString& name,
                        tCountedHandle& feature)
{
    tMapQueryState& q = job.query;
    StartQuery(job);
    job.walk.nameSearch = 0;
    job.walk.nameCompare = 0;
    q.exactPoint = true;
    q.exactLength = true;
    q.target = position;
    q.searchText = name;
    // The margin only gives the view an extent. An exact lookup tests boxes against the target and
    // demands the same position, so a point 1 unit away is not found.
    q.boxLow = {position.y - kExactLookupMargin, position.x - kExactLookupMargin};
    q.boxHigh = {position.y + kExactLookupMargin, position.x + kExactLookupMargin};
    SearchLibraries(job);
    job.walk.queryMode = 0;
    // Put back so that a later query with this job does not run as an exact lookup.
    q.exactPoint = false;
    // The handle is emptied before the result is examined, so a failed lookup does not leave the
    // caller with an older feature.
    feature = tCountedHandle();
    if (!q.found || q.best == nullptr || q.best->kind == kFeatureNone) return false;
    return BindMapFeature(feature, q.best);
}

void NearestSegmentOfLine(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                          tFileStream& stream, int64_t recordEnd)
{
    tMapQueryState& q = job.query;
    const auto* style = dynamic_cast<const tLineStyle*>(definition.style.Get());
    if (style == nullptr) return;
    const int64_t ty = q.target.y;
    const int64_t tx = q.target.x;
    const tRelatedPointDefinitions related = RelatedPointDefinitions(library, *style);
    while (stream.Position() < recordEnd && !stream.EndOfData() && job.cancelled == 0) {
        const int32_t start = stream.Position();
        tLineStyle record = *style;
        ReadLineRecord(stream, record, related, nullptr);
        if (stream.Failed() || stream.Position() <= start) return;
        const std::vector<tMercatorPoint> points = WorldPoints(record.geometry, GeometryUnit(record.geometry, 3));
        for (int32_t i = 1; i < static_cast<int32_t>(points.size()); ++i) {
            // Two equal points in a row are the pen-up mark. The extra step passes over the move
            // that follows, which is not part of the line.
            if (points[i].Equals(points[i - 1])) {
                ++i;
                continue;
            }
            const int64_t ay = points[i - 1].y;
            const int64_t ax = points[i - 1].x;
            const int64_t by = points[i].y;
            const int64_t bx = points[i].x;
            const int64_t dy = by - ay;
            const int64_t dx = bx - ax;
            int64_t d = 0;
            if (std::llabs(dx) < std::llabs(dy) && ty >= std::min(ay, by) && ty <= std::max(ay, by)) {
                // The distance runs straight across the longer axis. For a line from (0,0) to
                // (100,50), written as x and y, and a target at (40,30), the line has y 20 at x 40
                // and the distance is 10. The strict comparison above makes sure that dy is not 0
                // in this division.
                d = std::llabs(tx - (ax + dx * (ty - ay) / dy));
            } else if (std::llabs(dx) >= std::llabs(dy) && tx >= std::min(ax, bx) && tx <= std::max(ax, bx)) {
                d = dx == 0 ? std::llabs(ty - ay) : std::llabs(ty - (ay + dy * (tx - ax) / dx));
            } else {
                // Beyond the ends the larger of the two axis distances counts. For a flat line
                // from x 0 to 100 at y 0 and a target at (110,5), that is the larger of 10 and 5,
                // so 10. No root is needed, and bestDistance uses the same measure.
                d = std::max({std::min(std::llabs(ty - ay), std::llabs(ty - by)),
                              std::min(std::llabs(tx - ax), std::llabs(tx - bx))});
            }
            // bestDistance starts as the search radius, so lines farther away are not taken. At
            // equal distance the later segment wins.
            if (d > q.bestDistance) continue;
            q.bestDistance = static_cast<int32_t>(d);
            q.found = true;
            q.lineLibrary = static_cast<int16_t>(q.currentLibrary);
            // The earlier line's numbers must go even if this line has none, or they would be
            // reported for the wrong line. A nearest line without street numbers is still found,
            // with a count of 0.
            q.attributeCount = 0;
            q.attributes = nullptr;
            const tU32List* list = nullptr;
            tU32List single;
            if ((style->flags & 0x0002u) != 0) {
                single.count = 1;
                single.items = tSharedRef<uint32_t>::NewArray(1);
                if (single.items != nullptr) single.items[0] = record.firstValue;
                list = &single;
            } else if ((style->flags & 0x0004u) != 0) {
                list = &record.values;
            }
            if (list != nullptr && list->count > 0 && list->items != nullptr) {
                // The numbers are copied into an array of their own, as the record ends with this
                // round of the loop. The count is set only when the array exists, so the two
                // agree.
                q.attributes = tSharedRef<int32_t>::NewArray(list->count);
                if (q.attributes != nullptr) {
                    q.attributeCount = list->count;
                    for (int32_t k = 0; k < list->count; ++k) q.attributes[k] = static_cast<int32_t>(list->items[k]);
                }
            }
        }
    }
}

void NearestLineInLibraries(tMapDrawJob& job)
{
    tMapQueryState& q = job.query;
    const tDatabase& db = TheDatabase();
    for (int32_t i = 0; i < db.libraries.count; ++i) {
        const tSharedRef<tMV7Library> library = db.libraries[i];
        // Libraries up to version 2 do not take part in this search.
        if (library == nullptr || !library->Usable() || library->Header().version <= 2) continue;
        // The built-in map is left out while detailed search is on, so only the other libraries
        // answer.
        if (library->mBuiltInMap != 0 && db.detailedSearch != 0) continue;
        const tMercatorBox box{library->mSouthWest.y, library->mSouthWest.x, library->mNorthEast.y,
                               library->mNorthEast.x};
        if (!BoxesMeet(box, q.queryBox)) continue;
        for (uint32_t a = 0; a < library->mBlockArrayCount; ++a) {
            const tBlockArray& array = library->mBlockArrays[a];
            // The array must be open to searches and come from source 2; arrays of other sources
            // are passed over even if they hold lines.
            if ((array.flags & kSearchableArray) == 0 || array.source != kNearestLineSource) continue;
            const tMercatorBox arrayBox{array.southWest.y, array.southWest.x, array.northEast.y, array.northEast.x};
            if (!BoxesMeet(arrayBox, q.queryBox)) continue;
            tFileStream s;
            if (!OpenLibraryStream(*library, s)) continue;
            s.Seek(static_cast<int32_t>(std::min<uint32_t>(array.blockGrid, INT32_MAX)));
            q.currentLibrary = i;
            NearestLineInGrid(job, *library, s);
            s.Close();
        }
    }
}

// The radius is both half the side of the square searched and the greatest distance accepted, in
// map units. The outputs are written only when a line was found. StartQuery is not used here, so
// best keeps whatever the job held before.
bool FindNearestLine(tMapDrawJob& job, const tMercatorPoint& position, int32_t radius, int16_t& library,
                     int32_t& attributeCount, tSharedRef<int32_t>& attributes)
{
    tMapQueryState& q = job.query;
    job.walk.queryMode = 1;
    job.walk.nameSearch = 0;
    job.walk.nameCompare = 0;
    q.found = false;
    q.target = position;
    q.queryBox[0] = position.y - radius;
    q.queryBox[1] = position.x - radius;
    q.queryBox[2] = position.y + radius;
    q.queryBox[3] = position.x + radius;
    q.bestDistance = radius;
    q.lineLibrary = -1;
    q.attributeCount = 0;
    q.attributes = nullptr;
    NearestLineInLibraries(job);
    job.walk.queryMode = 0;
    if (!q.found) return false;
    library = q.lineLibrary;
    attributeCount = q.attributeCount;
    attributes = q.attributes;
    return true;
}
