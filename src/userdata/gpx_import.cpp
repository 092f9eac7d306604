#include "userdata/gpx_import.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/date_time.h"
#include "foundation/math_util.h"
#include "foundation/shared_ref.h"
#include "kernel/debug_log.h"
#include "foundation/map_coordinates.h"
#include "storage/fat.h"
#include "userdata/data_store.h"
#include "userdata/transfer.h"
#include "userdata/user_records.h"
#include "userdata/xml_reader.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Mercator y grows without bound towards the poles: latitudes within this
// much of a pole are taken at this distance.
constexpr double kPoleMargin = 1e-6;
constexpr int16_t kImportedTrackLimit = 10000;
constexpr int32_t kAltitudeRange = 1000000;
constexpr int32_t kSymbolTextLimit = 255;

// Everything one pass over the file works on; the callbacks' user value.
// The first pass only checks the file (storing false): nothing reaches the
// store until the whole file is known to be good.
struct tImport {
    tDataStore* store = nullptr;
    bool storing = false;
    tMailboxHandle reply;
    int32_t now = 0;  // the creation time of waypoints without a time

    bool rootSeen = false;
    int32_t items = 0;  // waypoints, and routes and tracks with points, met
    bool refused = false;
    bool malformed = false;
    int32_t leftOut = 0;  // points, routes and tracks refused as malformed or without a usable position

    // The waypoint being read (wpt, rtept, LOC waypoint).
    tWaypointRecord waypoint;
    bool hasLatitude = false;
    bool hasLongitude = false;
    bool badPosition = false;
    bool hasTime = false;

    int16_t route = -1;  // the route being read; -1 none or refused
    bool routeOpen = false;
    int32_t routePoints = 0;    // usable points of it met so far
    bool routeStopped = false;  // a point of it was refused: no more are added

    int16_t track = -1;  // the track being read; -1 none or refused
    bool trackOpen = false;
    int32_t trackPoints = 0;   // points of it taken so far
    int32_t trackDropped = 0;  // points of it beyond the track's limit
    tPointList pending;  // track points not yet handed to the store
    bool join = true;    // the join bit of the next track point
    tMercatorPoint point;
    bool pointLatitude = false;
    bool pointLongitude = false;
    bool pointBad = false;

    int32_t lastPercent = -1;
};

tImport& Of(void* user)
{
    return *static_cast<tImport*>(user);
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A text that is one decimal number and nothing else (white space around it
// aside): an optional sign, digits with an optional fraction, an optional
// exponent. False for anything else ("45,5", "0x2A", "12m", "inf", "")
// and for numbers that are not finite.
bool ParseNumber(const char* text, double& value)
{
    while (IsXmlSpace(*text)) ++text;
    const char* end = text + std::strlen(text);
    while (end > text && IsXmlSpace(end[-1])) --end;
    if (*text == '+' && text + 1 < end && text[1] != '-') ++text;
    // Digits or a point must come first: no "inf" or "nan".
    const char* p = *text == '-' ? text + 1 : text;
    if (p >= end || !((*p >= '0' && *p <= '9') || *p == '.')) return false;
    const auto result = std::from_chars(text, end, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// Converts a latitude or longitude text in degrees: false when it is missing
// or out of range.
bool ParseLatitude(const char* text, int32_t& y)
{
    double degrees = 0.0;
    if (!ParseNumber(text, degrees) || degrees < -90.0 || degrees > 90.0) return false;
    const double limit = 90.0 - kPoleMargin;
    degrees = degrees > limit ? limit : degrees < -limit ? -limit : degrees;
    y = LatLonToMercator(tLatLon{degrees * kRadiansPerDegree, 0.0}).y;
    return true;
}

bool ParseLongitude(const char* text, int32_t& x)
{
    double degrees = 0.0;
    if (!ParseNumber(text, degrees) || degrees < -180.0 || degrees > 180.0) return false;
    x = LatLonToMercator(tLatLon{0.0, degrees * kRadiansPerDegree}).x;
    return true;
}

// ----- waypoints -------------------------------------------------------------------

void* BeginWaypoint(const char*, int32_t, void* user)
{
    tImport& im = Of(user);
    im.waypoint = tWaypointRecord{};
    im.waypoint.symbol = kGpxDefaultSymbol;
    im.waypoint.altitude = kAltitudeUnknown;
    im.waypoint.kind = 0;
    im.waypoint.created = im.now;
    im.hasLatitude = im.hasLongitude = im.badPosition = im.hasTime = false;
    return user;
}

void* WaypointLatitude(const char* text, int32_t, void* user)
{
    tImport& im = Of(user);
    im.hasLatitude = true;
    if (!ParseLatitude(text, im.waypoint.position.y)) im.badPosition = true;
    return user;
}

void* WaypointLongitude(const char* text, int32_t, void* user)
{
    tImport& im = Of(user);
    im.hasLongitude = true;
    if (!ParseLongitude(text, im.waypoint.position.x)) im.badPosition = true;
    return user;
}

void* WaypointName(const char* text, int32_t length, void* user)
{
    Of(user).waypoint.name = XmlTextToString(text, length);
    return user;
}

void* WaypointComment(const char* text, int32_t length, void* user)
{
    Of(user).waypoint.comment = XmlTextToString(text, length);
    return user;
}

void* WaypointSymbol(const char* text, int32_t length, void* user)
{
    // Symbol names are short: the start of a long text is enough.
    char lowered[kSymbolTextLimit + 1];
    const int32_t n = length < kSymbolTextLimit ? length : kSymbolTextLimit;
    std::memcpy(lowered, text, static_cast<size_t>(n));
    lowered[n] = 0;
    const int32_t symbol = SymbolIdOfName(lowered);
    if (symbol != kGpxNoSymbol) Of(user).waypoint.symbol = symbol;
    return user;
}

void* WaypointAltitude(const char* text, int32_t, void* user)
{
    double metres = 0.0;
    if (ParseNumber(text, metres) && std::fabs(metres) < kAltitudeRange) Of(user).waypoint.altitude = RoundDouble(metres);
    return user;
}

void* WaypointTime(const char* text, int32_t, void* user)
{
    tImport& im = Of(user);
    int64_t seconds = 0;
    if (ParseXmlTime(text, seconds) && seconds >= INT32_MIN && seconds <= INT32_MAX) {
        im.waypoint.created = static_cast<int32_t>(seconds);
        im.hasTime = true;
    }
    return user;
}

enum class eStored { stored, skipped, refused };

// Stores the waypoint just read, or finds it stored. A waypoint without a
// usable position, or whose element was malformed, is skipped and counted.
eStored StoreCurrentWaypoint(tImport& im, int16_t& slot, bool wellFormed)
{
    ++im.items;
    if (!wellFormed || !im.hasLatitude || !im.hasLongitude || im.badPosition) {
        im.malformed = true;
        ++im.leftOut;
        return eStored::skipped;
    }
    if (!im.storing) return eStored::stored;
    // A waypoint whose file gives no time is made with the time of the
    // import, so the time cannot tell a second import of the same file from
    // the first: such a waypoint matches a stored one whatever its time.
    if (!im.hasTime && im.store->FindWaypoint(im.waypoint, true, slot)) return eStored::stored;
    if (FindOrAddWaypoint(im.waypoint, slot) == kTransferDone) return eStored::stored;
    im.refused = true;
    return eStored::refused;
}

void StoreWaypoint(void* user, bool wellFormed)
{
    int16_t slot = -1;
    (void)StoreCurrentWaypoint(Of(user), slot, wellFormed);
}

// ----- routes ----------------------------------------------------------------------

void* BeginRoute(const char*, int32_t, void* user)
{
    tImport& im = Of(user);
    im.routeOpen = true;
    im.routePoints = 0;
    im.routeStopped = false;
    im.route = -1;
    if (!im.storing) return user;
    int16_t slot = -1;
    if (im.store->NewRoute(slot) != 0) {
        im.route = -1;
        im.refused = true;
        return user;
    }
    im.route = slot;
    tString name;
    if (im.store->NextRouteName(0, name) != 0 || im.store->SetRouteName(slot, name) != 0) im.refused = true;
    return user;
}

void* RouteName(const char* text, int32_t length, void* user)
{
    tImport& im = Of(user);
    if (im.route >= 0 && im.store->SetRouteName(im.route, XmlTextToString(text, length)) != 0) im.refused = true;
    return user;
}

void StoreRoutePoint(void* user, bool wellFormed)
{
    tImport& im = Of(user);
    --im.items;  // a route point is part of its route, not an item of its own
    int16_t slot = -1;
    const eStored stored = StoreCurrentWaypoint(im, slot, wellFormed);
    if (stored != eStored::skipped) ++im.routePoints;
    if (im.route < 0 || im.routeStopped) return;
    // A point without a usable position is left out of the route, as a bad
    // track point is left out of its track; once the store refused a point
    // the route takes no more.
    if (stored == eStored::skipped) return;
    if (stored == eStored::refused) {
        im.routeStopped = true;
        return;
    }
    int16_t count = 0;
    (void)im.store->GetRoutePointCount(im.route, count);
    if (count >= kRoutePointLimit || im.store->InsertRoutePoint(im.route, count, slot) != 0) {
        im.refused = true;
        im.routeStopped = true;
    }
}

void FinishRoute(void* user, bool wellFormed)
{
    tImport& im = Of(user);
    im.routeOpen = false;
    if (!wellFormed) {
        // Its start tag or name was malformed.
        if (im.route >= 0) im.store->DeleteRoute(im.route);
        im.route = -1;
        im.malformed = true;
        ++im.leftOut;
        return;
    }
    // A route without points holds nothing to load: it is not counted, and
    // one left without points in the store (none in the file, or the store
    // refused them) is not kept.
    if (im.routePoints > 0) ++im.items;
    if (im.route < 0) return;
    int16_t held = 0;
    (void)im.store->GetRoutePointCount(im.route, held);
    if (held == 0 || IsDuplicateRoute(im.route)) {
        im.store->DeleteRoute(im.route);
    } else if (im.store->SaveRoute(im.route) != 0) {
        im.refused = true;
    }
    im.route = -1;
}

// ----- tracks ----------------------------------------------------------------------

void* BeginTrack(const char*, int32_t, void* user)
{
    tImport& im = Of(user);
    im.trackOpen = true;
    im.trackPoints = 0;
    im.trackDropped = 0;
    im.pending.count = 0;
    im.join = true;
    im.track = -1;
    if (!im.storing) return user;
    int16_t slot = -1;
    if (im.store->NewTrack(slot) != 0) {
        im.track = -1;
        im.refused = true;
        return user;
    }
    im.track = slot;
    if (im.store->SetTrackDisplay(slot, TrackDefaultAttribute(), TrackDefaultDisplayIndex()) != 0 ||
        im.store->SetTrackVisibility(slot, 1) != 0 || im.store->SetTrackPointLimit(slot, kImportedTrackLimit) != 0) {
        im.refused = true;
    }
    return user;
}

void* TrackName(const char* text, int32_t length, void* user)
{
    tImport& im = Of(user);
    if (im.track >= 0 && im.store->SetTrackName(im.track, XmlTextToString(text, length)) != 0) im.refused = true;
    return user;
}

void* BeginSegment(const char*, int32_t, void* user)
{
    Of(user).join = false;
    return user;
}

void* BeginTrackPoint(const char*, int32_t, void* user)
{
    tImport& im = Of(user);
    im.point = tMercatorPoint{};
    im.pointLatitude = im.pointLongitude = im.pointBad = false;
    return user;
}

void* TrackPointLatitude(const char* text, int32_t, void* user)
{
    tImport& im = Of(user);
    im.pointLatitude = true;
    if (!ParseLatitude(text, im.point.y)) im.pointBad = true;
    return user;
}

void* TrackPointLongitude(const char* text, int32_t, void* user)
{
    tImport& im = Of(user);
    im.pointLongitude = true;
    if (!ParseLongitude(text, im.point.x)) im.pointBad = true;
    return user;
}

void FlushTrackPoints(tImport& im)
{
    if (im.pending.count > 0 && im.track >= 0 && im.store->AppendTrackPoints(im.track, im.pending) != 0) {
        im.refused = true;
    }
    im.pending.count = 0;
}

void AddTrackPoint(void* user, bool wellFormed)
{
    tImport& im = Of(user);
    if (!wellFormed || !im.pointLatitude || !im.pointLongitude || im.pointBad) {
        // Skipped; the next point takes its join bit.
        im.malformed = true;
        ++im.leftOut;
        return;
    }
    // A track holds kImportedTrackLimit points: the file's first ones are
    // kept, the rest counted and dropped.
    if (im.trackPoints >= kImportedTrackLimit) {
        ++im.trackDropped;
        return;
    }
    ++im.trackPoints;
    if (im.track < 0) return;
    const int16_t i = im.pending.count;
    im.pending.points.Get()[i] = im.point;
    im.pending.SetFlag(i, im.join);
    im.pending.count = static_cast<int16_t>(i + 1);
    im.join = true;
    if (im.pending.count >= kTrackChunkPoints) FlushTrackPoints(im);
}

void FinishTrack(void* user, bool wellFormed)
{
    tImport& im = Of(user);
    im.trackOpen = false;
    if (!wellFormed) {
        // Its start tag or name was malformed.
        if (im.track >= 0) im.store->DeleteTrack(im.track);
        im.track = -1;
        im.malformed = true;
        ++im.leftOut;
        return;
    }
    // A track without points holds nothing to load: it is not counted, and
    // one left without points in the store (none in the file, or the store
    // refused them) is not kept.
    if (im.trackPoints > 0) ++im.items;
    if (im.track < 0) return;
    FlushTrackPoints(im);
    int16_t held = 0;
    (void)im.store->GetTrackPointCount(im.track, held);
    if (held == 0) {
        im.store->DeleteTrack(im.track);
        im.track = -1;
        return;
    }
    if (im.trackDropped > 0) {
        tString name;
        (void)im.store->GetTrackName(im.track, name);
        tSharedRef<char> narrow = name.ToText(nullptr);
        LogMessage("GPX: Track \"%s\" keeps its first %i points, %i dropped", narrow ? narrow.Get() : "",
                   static_cast<int>(kImportedTrackLimit), static_cast<int>(im.trackDropped));
        im.refused = true;
    }
    if (IsDuplicateTrack(im.track)) {
        im.store->DeleteTrack(im.track);
    } else if (im.store->SaveTrack(im.track) != 0) {
        im.refused = true;
    }
    im.track = -1;
}

void* BeginFile(const char*, int32_t, void* user)
{
    Of(user).rootSeen = true;
    return user;
}

// ----- element tables --------------------------------------------------------------

constexpr tXmlElement kWaypointTable[] = {
    {"lat", nullptr, WaypointLatitude, nullptr},
    {"lon", nullptr, WaypointLongitude, nullptr},
    {"name", nullptr, WaypointName, nullptr},
    {"desc", nullptr, WaypointComment, nullptr},
    {"type", nullptr, WaypointSymbol, nullptr},
    {"sym", nullptr, WaypointSymbol, nullptr},  // comes before "type" in GPX files: "type" wins
    {"time", nullptr, WaypointTime, nullptr},
    {"ele", nullptr, WaypointAltitude, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kLabelTable[] = {
    {"label_text", nullptr, RouteName, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

extern const tXmlElement kRouteExtensionsTable[];

constexpr tXmlElement kRouteTable[] = {
    {"name", nullptr, RouteName, nullptr},
    {"rtept", kWaypointTable, BeginWaypoint, StoreRoutePoint},
    {"extensions", kRouteExtensionsTable, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// The route extensions hold a label with the route's name, and the rows of
// the route table.
const tXmlElement kRouteExtensionsTable[] = {
    {"label", kLabelTable, nullptr, nullptr},
    {"name", nullptr, RouteName, nullptr},
    {"rtept", kWaypointTable, BeginWaypoint, StoreRoutePoint},
    {"extensions", kRouteExtensionsTable, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kTrackPointTable[] = {
    {"lat", nullptr, TrackPointLatitude, nullptr},
    {"lon", nullptr, TrackPointLongitude, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kSegmentTable[] = {
    {"trkpt", kTrackPointTable, BeginTrackPoint, AddTrackPoint},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kTrackTable[] = {
    {"name", nullptr, TrackName, nullptr},
    {"trkseg", kSegmentTable, BeginSegment, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kGpxTable[] = {
    {"wpt", kWaypointTable, BeginWaypoint, StoreWaypoint},
    {"rte", kRouteTable, BeginRoute, FinishRoute},
    {"trk", kTrackTable, BeginTrack, FinishTrack},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kLocNameTable[] = {
    {"id", nullptr, WaypointName, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kCoordinatesTable[] = {
    {"lat", nullptr, WaypointLatitude, nullptr},
    {"lon", nullptr, WaypointLongitude, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kLocWaypointTable[] = {
    {"lat", nullptr, WaypointLatitude, nullptr},
    {"lon", nullptr, WaypointLongitude, nullptr},
    {"name", kLocNameTable, nullptr, nullptr},
    {"desc", nullptr, WaypointComment, nullptr},
    {"type", nullptr, WaypointSymbol, nullptr},
    {"time", nullptr, WaypointTime, nullptr},
    {"coord", kCoordinatesTable, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kLocTable[] = {
    {"waypoint", kLocWaypointTable, BeginWaypoint, StoreWaypoint},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr tXmlElement kRootTable[] = {
    {"gpx", kGpxTable, BeginFile, nullptr},
    {"loc", kLocTable, BeginFile, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// The check pass reports the first half of the progress, the storing pass
// the second.
void PostProgress(int32_t percent, void* argument)
{
    tImport& im = Of(argument);
    const int32_t shown = im.storing ? 50 + percent / 2 : percent / 2;
    if (shown == im.lastPercent) return;
    im.lastPercent = shown;
    PostLoadProgress(1, 0, static_cast<int16_t>(shown), im.reply);
}

// Symbol names, tried in this order; the first found anywhere in the
// lower-cased text gives the id. "deertrack" comes before "deer", "fish2"
// before "fish" and "boatramp" before "boat" so the longer name wins.
constexpr struct {
    const char* name;
    int32_t id;
} kSymbolNames[] = {
    {"puzzle", 10068},      {"mystery", 10068},     {"locationless", 10063}, {"earthcache", 10062},
    {"webcam", 10070},      {"letterbox", 10066},   {"event", 10064},        {"multi", 10067},
    {"virtual", 10065},     {"traditional", 10069}, {"catch-all", 10068},    {"geocache", 10069},
    {"unknown", 10000},     {"diamond1", 10000},    {"diamond2", 10001},     {"diamond3", 10002},
    {"x1", 10003},          {"x2", 10004},          {"x3", 10005},           {"medical", 10006},
    {"house", 10007},       {"car", 10008},         {"store", 10009},        {"gas", 10010},
    {"food", 10011},        {"phone", 10012},       {"plane", 10013},        {"exit", 10014},
    {"stop", 10015},        {"caution", 10016},     {"trafficlight", 10017}, {"usaflag", 10018},
    {"man", 10019},         {"restroom", 10020},    {"tree", 10021},         {"mountains", 10022},
    {"campsite", 10023},    {"picnic", 10024},      {"deertrack", 10026},    {"deer", 10025},
    {"turkeytrack", 10027}, {"stand", 10028},       {"bridge", 10029},       {"skull", 10030},
    {"fish2", 10032},       {"fish", 10031},        {"dive", 10033},         {"wreck", 10034},
    {"anchor", 10035},      {"boatramp", 10037},    {"boat", 10036},         {"buoy", 10038},
    {"dam", 10039},         {"swimmer", 10040},     {"pier", 10041},         {"temporary", 10043},
    {"atv", 10044},         {"groundblind", 10045}, {"oaktree", 10046},      {"windmill", 10047},
    {"camera", 10048},      {"rub", 10049},         {"scrape", 10050},       {"dropping", 10051},
    {"roostree", 10052},    {"animalbed", 10053},   {"feeder", 10054},       {"foodplot", 10055},
    {"turkey", 10056},      {"duck", 10057},        {"upland", 10058},       {"rabbit", 10059},
    {"paw", 10060},         {"blood", 10061},       {"sun", 10071},          {"musicnote", 10072},
    {"camera", 10073},      {"star", 10074},        {"mug", 10075},          {"books", 10076},
    {"historical", 10077},  {"tools", 10078},       {"heart", 10079},        {"arena", 10080},
    {"golf", 10081},        {"money", 10082},
};
static_assert(sizeof(kSymbolNames) / sizeof(kSymbolNames[0]) == 86);

// Days from 1 January 2000 to the first of a month, by the firmware's
// calendar (every fourth year a leap year).
int64_t DaysBefore(int32_t year, int32_t month)
{
    tDateTime date;
    date.year = static_cast<int16_t>(year);
    date.month = static_cast<int16_t>(month);
    date.day = 1;
    return date.ToSeconds() / 86400;
}

bool Digits(const char*& p, int32_t n, int32_t& value)
{
    value = 0;
    for (int32_t i = 0; i < n; ++i, ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

bool Expect(const char*& p, char c)
{
    if (*p != c) return false;
    ++p;
    return true;
}

}  // namespace

int32_t SymbolIdOfName(char* text)
{
    if (text == nullptr) return kGpxNoSymbol;
    for (char* p = text; *p != 0; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    for (const auto& row : kSymbolNames) {
        if (std::strstr(text, row.name) != nullptr) return row.id;
    }
    return kGpxNoSymbol;
}

bool ParseXmlTime(const char* text, int64_t& seconds)
{
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(p, 4, year) || !Expect(p, '-') || !Digits(p, 2, month) || !Expect(p, '-') || !Digits(p, 2, day) ||
        !Expect(p, 'T') || !Digits(p, 2, hour) || !Expect(p, ':') || !Digits(p, 2, minute) || !Expect(p, ':') ||
        !Digits(p, 2, second)) {
        return false;
    }
    if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year) ||
        hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    if (*p == '.') {
        ++p;
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    int32_t offset = 0;
    if (*p == 'Z') {
        ++p;
    } else if (*p == '+' || *p == '-') {
        const int32_t sign = *p == '-' ? -1 : 1;
        ++p;
        int32_t oh = 0, om = 0;
        if (!Digits(p, 2, oh) || !Expect(p, ':') || !Digits(p, 2, om) || oh > 14 || om > 59) return false;
        offset = sign * (oh * 3600 + om * 60);
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p != 0) return false;
    seconds = (DaysBefore(year, month) + day - 1) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return true;
}

namespace {

// The file or memory block an import reads; each pass reads it from its
// start.
struct tSource {
    int16_t file = -1;
    const uint8_t* bytes = nullptr;
    int32_t size = 0;

    // Opens the source for a pass: true when its header check passed.
    bool Open(tXmlReader& reader) const { return file >= 0 ? reader.OpenFile(file) : reader.OpenMemory(bytes, size); }
};

// One pass over the whole source: the check pass (storing false) or the
// storing one. Answers how the walk ended.
eXmlStatus Pass(tXmlReader& reader, const tSource& source, tImport& im)
{
    if (!source.Open(reader)) {
        return reader.Status() == eXmlStatus::readFailed ? eXmlStatus::readFailed : eXmlStatus::noHeader;
    }
    const eXmlStatus status = reader.Parse(kRootTable, &im, PostProgress, &im);
    // A route or track the file ended inside is not what the file holds.
    if (im.routeOpen && im.route >= 0) im.store->DeleteRoute(im.route);
    if (im.trackOpen && im.track >= 0) im.store->DeleteTrack(im.track);
    return status;
}

// Reads the source twice: first to check all of it, then, when it is a
// GPX or LOC file that is whole and well-formed, to store what it holds.
// A file that is not such a file, ends early or holds anything malformed
// changes nothing in the store.
int32_t ImportFrom(tXmlReader& reader, const tSource& source, tMailboxHandle reply)
{
    tSharedRef<tImport> check = tSharedRef<tImport>::New();
    if (!check) return kTransferNoFile;
    check->store = &TheDataStore();
    check->reply = reply;
    const eXmlStatus checked = Pass(reader, source, *check);
    if (checked == eXmlStatus::readFailed) return kTransferNoFile;
    if (checked == eXmlStatus::noHeader || !check->rootSeen) {
        LogMessage("GPX: nothing imported: not a GPX or LOC file");
        return kTransferNotGpx;
    }
    if (checked == eXmlStatus::cutOff) {
        LogMessage("GPX: nothing imported: the file ends early");
        return kTransferDamaged;
    }
    if (check->malformed) {
        LogMessage("GPX: nothing imported: %i elements malformed or without a usable position",
                   static_cast<int>(check->leftOut));
        return kTransferDamaged;
    }
    if (checked != eXmlStatus::ok) {
        LogMessage("GPX: nothing imported: markup that is not well-formed");
        return kTransferDamaged;
    }
    if (check->items == 0) {
        LogMessage("GPX: nothing imported: the file holds no waypoints, routes or tracks");
        return kTransferNothing;
    }

    tSharedRef<tImport> import = tSharedRef<tImport>::New();
    if (!import || !import->pending.Allocate(kTrackChunkPoints)) return kTransferNoFile;
    tImport& im = *import;
    im.store = &TheDataStore();
    im.storing = true;
    im.reply = reply;
    im.lastPercent = check->lastPercent;
    const int64_t since2000 = static_cast<int64_t>(std::time(nullptr)) - 946684800;
    im.now = since2000 > 0 && since2000 < INT32_MAX ? static_cast<int32_t>(since2000) : 0;
    // The file was read whole a moment ago: only a medium that fails now
    // can end this pass early.
    if (Pass(reader, source, im) == eXmlStatus::readFailed) return kTransferNoFile;
    return im.refused ? kTransferRefused : kTransferDone;
}

}  // namespace

int32_t GpxImport(int16_t drive, const tString& name, tMailboxHandle reply)
{
    int32_t nameBytes = 0;
    tSharedRef<char> narrow = name.ToText(&nameBytes);
    if (!narrow || drive < 0 || drive > 25 || nameBytes > kGpxPathLimit - 3) return kTransferNoFile;
    char path[kGpxPathLimit + 1];
    std::snprintf(path, sizeof(path), "%c:\\%s", 'A' + drive, narrow.Get());

    const int handle = pc_open(path, kFatOpenRead, kFatModeReadOnly);
    if (handle < 0) return kTransferNoFile;
    // The reader's buffers live on the heap, not on the calling task's stack.
    tSharedRef<tXmlReader> reader = tSharedRef<tXmlReader>::New();
    int32_t result = kTransferNoFile;
    if (reader) {
        tSource source;
        source.file = static_cast<int16_t>(handle);
        result = ImportFrom(*reader, source, reply);
    }
    pc_close(handle);
    return result;
}

int32_t GpxImportMemory(const uint8_t* bytes, int32_t size, tMailboxHandle reply)
{
    tSharedRef<tXmlReader> reader = tSharedRef<tXmlReader>::New();
    if (!reader) return kTransferNoFile;
    tSource source;
    source.bytes = bytes;
    source.size = size;
    return ImportFrom(*reader, source, reply);
}
