/*
 * Times runs over a course of gates and stores them on a card as files. Update takes each GPS fix,
 * starts a run at the start gate, counts laps there and saves the samples through SaveRun at the
 * finish gate. SaveConfig and LoadRecording both end in LoadRuns, which clears the run state and
 * rereads the folder to find the fastest run. Draw shows the gates, that best run as far as the
 * running time has come, and the current run. The state is shared under the core mutex, which
 * methods here take again while holding it, so it has to allow nesting.
 */
#include "events/gps_data_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "events/event_generator.h"
#include "sonar/sonar_message_handler.h"
#include "foundation/math_util.h"
#include "graphics/view.h"
#include "platform/host_clock.h"
#include "plotter/pages/vessel_icon.h"
#include "position/navigation/nav_geometry.h"
#include "position/viewport/map_viewport.h"
#include "storage/fat.h"

namespace {

constexpr int32_t kGpsDataDrive = 1;
constexpr int32_t kNumberedNames = 1000;
constexpr int32_t kGateStyle = 1;
constexpr int32_t kRunStyle = 8;
constexpr int32_t kRunWeight = 50;
constexpr int32_t kRunPenWidth = 7;  // the runs' thick translucent lines
constexpr int32_t kLabelFont = 2;
constexpr double kRadiansToDegrees = 57.29577951308232;

// ---- little-endian byte helpers -----------------------------------------------
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    // Low byte first whatever the processor's order: 0x1234 is stored as 34 12.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    // Shifting the unsigned copy keeps the bit pattern of negative values, which GetI32 turns back
    // into the same number.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float v)
{
    uint32_t u = 0;
    // Copies the bits and not the value: 1.0f becomes 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&u, &v, sizeof u);
    PutI32(out, static_cast<int32_t>(u));
}

uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t GetI32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before its shift, because a top byte of 0x80 or more would
    // not fit a signed int when moved up by 24 bits.
    return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                (uint32_t{p[3]} << 24));
}

float GetF32(const uint8_t* p)
{
    const auto u = static_cast<uint32_t>(GetI32(p));
    float v = 0.0f;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void PutPoint(std::vector<uint8_t>& out, const tMercatorPoint& p)
{
    // y comes before x in both file formats; GetPoint reads in the same order, so the two have to
    // change together.
    PutI32(out, p.y);
    PutI32(out, p.x);
}

tMercatorPoint GetPoint(const uint8_t* p)
{
    return tMercatorPoint{GetI32(p), GetI32(p + 4)};
}

std::string Narrow(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text.Get() != nullptr ? std::string(text.Get()) : std::string();
}

// "X:\GPSData" on the recording drive, and a recording's folder in it.
std::string GpsDataRoot()
{
    // Drive number 1 gives the letter B.
    return std::string(1, static_cast<char>('A' + kGpsDataDrive)) + ":\\GPSData";
}

// The name a directory search found: its long name when it spells the
// entry exactly, else the 8.3 name with its dot.
std::string FoundName(const tFatFindRecord& r)
{
    if (r.longName[0] != 0 && r.longNameExact != 0) return r.longName;
    // The short name fields are padded with spaces and may fill their width without a terminator,
    // hence strnlen and the trimming. "RUN001  " with "BIN" becomes "RUN001.BIN".
    std::string name(r.name, strnlen(r.name, 8));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string ext(r.extension, strnlen(r.extension, 3));
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? name : name + "." + ext;
}

bool FolderHasEntries(const std::string& folder)
{
    // An empty result means missing or without entries; the callers then try pc_mkdir and ignore
    // its result, as the folder may exist already. The search is closed only after it was opened
    // with success.
    tFatFindRecord record{};
    const std::string pattern = folder + "\\*.*";
    if (pc_findfirst(&record, pattern.c_str()) == 0) return false;
    pc_finddone(&record);
    return true;
}

// Time text of a run label: "m:ss" style from FormatTime (type 2, with
// seconds), then ".hh" of the hundredths.
tString TimeText(int32_t elapsed, bool trimLeading)
{
    tDateTime t;
    // Whole seconds go through the date formatter and the rest is cut to hundredths, not rounded:
    // 83456 ms gives 83 s and ".45".
    t.FromSeconds(elapsed / 1000);
    tString text = t.FormatTime(2, 0, true);
    if (trimLeading) {
        // Takes leading zeros and colons off one character at a time, so a text such as 0:05
        // becomes 5. Under one second nothing is left of it and the label starts with the point.
        while (text.Length() > 0) {
            const tWideChar* c = text.CharAt(0);
            if (c == nullptr || (c->code != '0' && c->code != ':')) break;
            text.Erase(0, 0);
        }
    }
    char hundredths[8];
    std::snprintf(hundredths, sizeof hundredths, ".%02i", (elapsed % 1000) / 10);
    text.Append(tString(hundredths));
    return text;
}

bool ToScreen(const tMapViewport& viewport, const tMercatorPoint& p, tScreenPoint offset, tScreenPoint& out)
{
    // The offset is added before the perspective step, which therefore works on the shifted point.
    // A false result can come from either viewport call, and out may have been changed by then, so
    // callers must not use it.
    if (!viewport.WorldToScreenIfNear(p, out)) return false;
    out.x = static_cast<int16_t>(out.x + offset.x);
    out.y = static_cast<int16_t>(out.y + offset.y);
    return viewport.ScreenToPerspective(out);
}

bool ClipToScreen(const tMapViewport& viewport, const tMercatorPoint& a, const tMercatorPoint& b,
                  tScreenPoint offset, tScreenPoint& sa, tScreenPoint& sb)
{
    // Same order as in ToScreen, for both ends of the clipped segment; if either end fails the
    // perspective step, the segment is not drawn.
    if (!viewport.ClipSegment(a, b, sa, sb)) return false;
    sa.x = static_cast<int16_t>(sa.x + offset.x);
    sa.y = static_cast<int16_t>(sa.y + offset.y);
    sb.x = static_cast<int16_t>(sb.x + offset.x);
    sb.y = static_cast<int16_t>(sb.y + offset.y);
    return viewport.ScreenToPerspective(sa) && viewport.ScreenToPerspective(sb);
}

void Label(tView& view, tScreenPoint at, const tString& text, int32_t colour)
{
    tLabelBoxColours colours;
    colours.fill = 15;
    // The last argument sets the running run's label apart from the others, -1 against 1.
    DrawLabelBox(view, at, text, kLabelFont, colours, colour, colour == kRunningRunColour ? -1 : 1);
}

int32_t SaturatingAdd(int32_t a, int32_t b)
{
    // Summed in 64 bits so that the overflow can be seen: 2147483000 + 1000 stays at 2147483647
    // and does not turn negative, which would keep the gates disarmed in Update.
    const int64_t sum = int64_t{a} + b;
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(sum);
}

uint32_t EventClock()
{
    return tEventGenerator::The().MillisecondClock();
}

float SonarDepth()
{
    float depth = 0.0f;
    uint8_t valid = 0;
    tSonarMessageHandler::The().LatestDepth(depth, valid);
    return depth;
}

}  // namespace

// ---- file formats ---------------------------------------------------------------

std::vector<uint8_t> EncodeRunFile(const tGpsDataRun& run, int16_t colour)
{
    std::vector<uint8_t> out;
    out.reserve(kGpsRunHeaderSize + run.samples.size() * kGpsRunRecordSize);
    // The header and record sizes lead the file, so DecodeRunFile can step through files whose
    // records are longer or shorter than these.
    PutU16(out, kGpsRunHeaderSize);
    PutU16(out, kGpsRunRecordSize);
    PutU16(out, static_cast<uint16_t>(colour));
    PutI32(out, run.samples.empty() ? 0 : run.samples.back().elapsed);
    PutI32(out, 0);
    // 14 bytes have been written so far; the remainder of the header is filled with zeros so that
    // the first record starts where the first field says.
    out.resize(kGpsRunHeaderSize, 0);
    for (const tGpsDataSample& s : run.samples) {
        // The fields of one record add up to 30 bytes, and kGpsRunRecordSize has to match that
        // because the decoder steps by it. The depth is not written.
        PutI32(out, s.elapsed);
        PutI32(out, s.dateTime);
        PutPoint(out, s.position);
        PutF32(out, s.track);
        PutF32(out, s.groundSpeed);
        PutI32(out, 0);
        PutU16(out, static_cast<uint16_t>(s.altitude));
    }
    return out;
}

bool DecodeRunFile(const uint8_t* bytes, size_t length, tGpsDataRun& run)
{
    // Cleared before any check, so a rejected file leaves an empty run and not the samples of an
    // earlier one.
    run.samples.clear();
    if (bytes == nullptr || length < 4) return false;
    const int32_t header = GetU16(bytes);
    const int32_t record = GetU16(bytes + 2);
    // The lower limits protect what follows: the leading fields of a record are read without
    // further checks, and the record size is a divisor.
    if (header < kGpsRunHeaderMinimum || record < kGpsRunMinimumRecord) return false;
    if (length >= 6) run.colour = static_cast<int16_t>(GetU16(bytes + 4));
    if (length <= static_cast<size_t>(header)) return false;
    // The division drops a record cut off at the end of the file. With a header of 32, records of
    // 30 and 100 bytes in all, two records are read and the last 8 bytes are ignored.
    const size_t count = (length - static_cast<size_t>(header)) / static_cast<size_t>(record);
    run.samples.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + header + i * static_cast<size_t>(record);
        tGpsDataSample s;
        s.elapsed = GetI32(p);
        s.dateTime = GetI32(p + 4);
        s.position = GetPoint(p + 8);
        s.track = GetF32(p + 16);
        s.groundSpeed = GetF32(p + 20);
        // A field is read only when the record holds all of it; the rest
        // read as 0.
        if (record >= 28) s.reserved = GetI32(p + 24);
        // Each limit is the field's offset plus its size: 28 + 2 here, 30 + 8 for the two words,
        // 38 + 4 for the depth. A record of 30 bytes thus yields an altitude but no depth.
        if (record >= 30) s.altitude = static_cast<int16_t>(GetU16(p + 28));
        if (record >= 38) {
            s.zero[0] = GetI32(p + 30);
            s.zero[1] = GetI32(p + 34);
        }
        if (record >= 42) s.depth = GetF32(p + 38);
        run.samples.push_back(s);
    }
    // True promises at least one sample; LoadRuns relies on that when it takes samples.back().
    return !run.samples.empty();
}

std::vector<uint8_t> EncodeConfig(const tGpsConfig& config)
{
    // Two 16-bit words come first, then start and finish gate at offset 4, laps at 36, the number
    // of further gates at 40 and those gates from 44 on, 16 bytes each. Five gates give 44 + 3 *
    // 16 = 92 bytes. DecodeConfig uses these offsets as plain numbers, so both must change
    // together.
    std::vector<uint8_t> out;
    PutU16(out, 0);
    PutU16(out, 1);
    for (size_t g = 0; g < 2; ++g) {
        // The first two places are always present in the file; a missing gate is written as zeros.
        const tMercatorSegment gate = g < config.gates.size() ? config.gates[g] : tMercatorSegment{};
        PutPoint(out, gate.from);
        PutPoint(out, gate.to);
    }
    PutI32(out, config.laps);
    // The size is unsigned, so subtracting 2 from a shorter list would wrap to a huge count.
    const size_t further = config.gates.size() > 2 ? config.gates.size() - 2 : 0;
    PutI32(out, static_cast<int32_t>(further));
    for (size_t g = 2; g < config.gates.size(); ++g) {
        PutPoint(out, config.gates[g].from);
        PutPoint(out, config.gates[g].to);
    }
    return out;
}

bool DecodeConfig(const uint8_t* bytes, size_t length, tGpsConfig& config)
{
    if (bytes == nullptr || length < kGpsConfigHeaderSize) return false;
    // Accepts 0 as well as the 1 that EncodeConfig writes in the second word.
    if (GetU16(bytes) != 0 || GetU16(bytes + 2) > 1) return false;
    const int32_t further = GetI32(bytes + 40);
    // The count comes from the file, so its range is checked before it is multiplied and compared
    // with the bytes at hand. Negative counts are refused as well.
    if (further < 0 || further > kGpsConfigMaxGates ||
        length < kGpsConfigHeaderSize + static_cast<size_t>(further) * 16) {
        return false;
    }
    tGpsConfig read;
    read.laps = GetI32(bytes + 36);
    read.gates.push_back({GetPoint(bytes + 4), GetPoint(bytes + 12)});
    read.gates.push_back({GetPoint(bytes + 20), GetPoint(bytes + 28)});
    for (int32_t g = 0; g < further; ++g) {
        const uint8_t* p = bytes + kGpsConfigHeaderSize + g * 16;
        read.gates.push_back({GetPoint(p), GetPoint(p + 8)});
    }
    // Filled in a local first, so a refused file leaves the caller's configuration untouched.
    config = std::move(read);
    return true;
}

// The name becomes a folder below GPSData, so separators, a drive colon and ".." are refused to
// keep it inside. The limit of 200 bytes keeps the path within MakeNumberedName's buffers:
// "B:\GPSData\" and the name take at most 211 of the 300 characters of base.
bool GpsRecordingNamePlain(const tString& name)
{
    const std::string text = Narrow(name);
    if (text.empty() || text.size() > 200) return false;
    if (text.find_first_of("\\/:") != std::string::npos) return false;
    return text.find("..") == std::string::npos;
}

// Picks the lowest free number, not the one after the highest: with Run000, Run001 and Run003
// present the result is Run002. The return value is the full path, while name gets its last part
// only.
tString MakeNumberedName(int32_t drive, const char* folder, const char* prefix, bool create, tString& name)
{
    char base[300];
    std::snprintf(base, sizeof base, "%c:\\%s", 'A' + drive, folder);
    if (!FolderHasEntries(base)) (void)pc_mkdir(base);
    bool used[kNumberedNames] = {};
    const size_t prefixLength = std::strlen(prefix);
    tFatFindRecord record{};
    const std::string pattern = std::string(base) + "\\" + prefix + "*";
    if (pc_findfirst(&record, pattern.c_str()) != 0) {
        do {
            const std::string found = FoundName(record);
            if (found.size() <= prefixLength) continue;
            int32_t n = 0;
            size_t i = prefixLength;
            bool digits = false;
            // Reads the digits after the prefix and stops at the first other character, so
            // Run012.bin counts as 12. Stopping once n reaches 1000 keeps long digit strings from
            // overflowing n, and the test below keeps them out of the table.
            while (i < found.size() && found[i] >= '0' && found[i] <= '9' && n < kNumberedNames) {
                n = n * 10 + (found[i] - '0');
                digits = true;
                ++i;
            }
            // Without the digits flag, a name with no number after the prefix would mark 0 as
            // taken.
            if (digits && n < kNumberedNames) used[n] = true;
        } while (pc_findnext(&record) != 0);
        pc_finddone(&record);
    }
    int32_t n = 0;
    while (n < kNumberedNames && used[n]) ++n;
    char path[340];
    std::snprintf(path, sizeof path, "%s\\%s%03i", base, prefix, static_cast<int>(n));
    const char* last = std::strrchr(path, '\\');
    name = tString(last != nullptr ? last + 1 : path);
    // Only a recording's folder is created here; SaveRun passes false because its path becomes a
    // file.
    if (create) (void)pc_mkdir(path);
    return tString(path);
}

// ---- the recorder -------------------------------------------------------------------

tGpsDataRecorder& tGpsDataRecorder::The()
{
    static tGpsDataRecorder recorder;
    return recorder;
}

uint32_t tGpsDataRecorder::Clock() const
{
    return mClock != nullptr ? mClock() : EventClock();
}

void tGpsDataRecorder::SetClockSource(uint32_t (*clock)())
{
    tMutexGuard guard(CoreMutex());
    mClock = clock;
}

void tGpsDataRecorder::SetDepthSource(float (*depth)())
{
    tMutexGuard guard(CoreMutex());
    mDepth = depth;
}

void tGpsDataRecorder::MakeBest(const tGpsDataRun& run)
{
    // run must not be an element of mBestRuns, which is emptied before the copy. The index is that
    // of the last entry of mAllRuns, so the run has to be the one appended there most recently, as
    // it is for both callers.
    mBestRuns.clear();
    mBestRuns.push_back(run);
    mBestTime = run.totalTime;
    mBestIndex = static_cast<int32_t>(mAllRuns.size()) - 1;
}

void tGpsDataRecorder::Update(const tGpsRecorderFix& fix)
{
    tMutexGuard guard(CoreMutex());
    // An invalid fix changes nothing, not even mLastPosition, so the next valid fix is joined to
    // the last valid one across the gap.
    if (!fix.valid) return;
    const tMercatorPoint here = LatLonToMercator(fix.position);
    // Differences modulo 2^32: a run that spans the wrap keeps its time.
    int32_t elapsed = static_cast<int32_t>(Clock() - mRunStart);
    // The point (0, 0) stands for no earlier position; LoadRuns sets it, so the first fix after
    // that cannot cross a gate.
    const bool last = mLastPosition.x != 0 || mLastPosition.y != 0;
    if (!mName.IsEmpty() && !mSuspended) {
        // A gate counts as crossed when the straight line from the last fix to this one cuts it.
        // Gate numbers of -1 or beyond the list never match.
        auto crosses = [&](int32_t gate) {
            return last && gate >= 0 && gate < static_cast<int32_t>(mGates.size()) &&
                   SegmentsIntersect(mGates[gate].from, mGates[gate].to, mLastPosition, here);
        };
        // After a crossing mDistance starts again from 0, and no gate is tested until enough way
        // has been made. Otherwise fixes scattering around the line would count one passage
        // several times.
        if (mDistance > kGateRearmMetres) {
            if (!mRunning) {
                if (crosses(mStartGate)) {
                    // A finished run is compared with the best only when the next one starts.
                    // Until then mCurrent still holds it for drawing, and the earlier best run
                    // stays on the map. The comparison has to precede the clearing of the samples.
                    if (!mCurrent.samples.empty() && mCurrent.totalTime < mBestTime) MakeBest(mCurrent);
                    mCurrent.samples.clear();
                    mRunning = true;
                    mRunStart = Clock();
                    // elapsed was worked out from the old start, so it is set to 0 for the first
                    // sample, which is appended further down in this same call.
                    elapsed = 0;
                    mDistance = 0;
                }
            } else if (mLapCounter < mLaps - 1) {
                if (crosses(mStartGate)) {
                    // Laps are counted at the start gate, and the finish gate is tested only in
                    // the last lap. With 3 laps the start gate is crossed twice more before the
                    // finish counts; with 1 lap the finish counts at once.
                    ++mLapCounter;
                    mDistance = 0;
                }
            } else if (crosses(mFinishGate)) {
                // The closing sample goes in before SaveRun writes the file, and the total time is
                // taken from it. As mRunning is then cleared, the append at the end of the block
                // does not add it twice.
                AppendSample(elapsed, fix, here);
                mCurrent.name = SaveRun();
                mCurrent.totalTime = mCurrent.samples.back().elapsed;
                mAllRuns.push_back(mCurrent);
                mRunning = false;
                mLapCounter = 0;
                mDistance = 0;
            }
        }
        // Distance adds up between runs too, since the start gate also needs the way made before
        // it is tested.
        if (last) mDistance = SaturatingAdd(mDistance, IntHypot(here.x - mLastPosition.x, here.y - mLastPosition.y));
        if (mRunning) AppendSample(elapsed, fix, here);
    }
    // Kept up to date even while suspended or without a name, so that resuming does not draw a
    // long line from an old position through a gate.
    mLastPosition = here;
}

void tGpsDataRecorder::AppendSample(int32_t elapsed, const tGpsRecorderFix& fix, const tMercatorPoint& position)
{
    tGpsDataSample s;
    s.elapsed = elapsed;
    s.dateTime = static_cast<int32_t>(fix.dateTime.ToSeconds());
    s.position = position;
    s.track = static_cast<float>(fix.track);
    s.groundSpeed = static_cast<float>(fix.groundSpeed);
    const double altitude = std::round(fix.altitude);
    // Limited before the cast, because converting a double outside the range of int16_t is
    // undefined; 40000 is stored as 32767.
    s.altitude = static_cast<int16_t>(std::clamp(altitude, -32768.0, 32767.0));
    s.depth = mDepth != nullptr ? mDepth() : SonarDepth();
    mCurrent.samples.push_back(s);
}

tString tGpsDataRecorder::SaveRun()
{
    const std::string folder = "GPSData\\" + Narrow(mName);
    tString name;
    // The folder is given without its drive, which MakeNumberedName puts in front. The ending is
    // added afterwards, as the number search looks at the digits only.
    tString path = MakeNumberedName(kGpsDataDrive, folder.c_str(), "Run", false, name);
    path.Append(tString(".bin"));
    const std::string file = Narrow(path);
    // Created truncated: a shorter run never keeps the tail of an older file.
    const int h = pc_open(file.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
    if (h >= 0) {
        const std::vector<uint8_t> bytes = EncodeRunFile(mCurrent, mCurrent.colour);
        (void)pc_write(h, bytes.data(), static_cast<int32_t>(bytes.size()));
        (void)pc_close(h);
    }
    // The full path is returned whether or not the file could be opened.
    return path;
}

bool tGpsDataRecorder::ReadRunFile(tGpsDataRun& run, const tString& path)
{
    run.samples.clear();
    const std::string file = Narrow(path);
    const int h = pc_open(file.c_str(), kFatOpenRead, 0);
    if (h < 0) return false;
    tFatStat stat{};
    std::vector<uint8_t> bytes;
    if (pc_stat_handle(h, &stat) == 0) {
        // A file above the limit is read only in part; the record cut off there is then dropped by
        // DecodeRunFile.
        bytes.resize(std::min<uint32_t>(stat.size, kGpsRunFileLimit));
        const int32_t got = bytes.empty() ? 0 : pc_read(h, bytes.data(), static_cast<int32_t>(bytes.size()));
        // Shrinks the buffer to what was really read, so a short read is not decoded as zeros and
        // a failed one leaves nothing to decode.
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    (void)pc_close(h);
    return DecodeRunFile(bytes.data(), bytes.size(), run);
}

void tGpsDataRecorder::LoadRuns(int32_t laps, const tString& folder)
{
    // Expects the caller to hold the core mutex. Apart from the gates and the name, which the
    // callers set, the recording starts afresh here, with the best time at kNoBestTime so that the
    // first readable run becomes the best.
    mLapCounter = 0;
    mLaps = laps;
    mLastPosition = {};
    mCurrent.colour = kCurrentRunColour;
    mCurrent.samples.clear();
    mBestTime = kNoBestTime;
    mBestIndex = -1;
    mAllRuns.clear();
    mBestRuns.clear();
    const std::string base = Narrow(folder);
    const std::string pattern = base + "\\Run*.bin";
    // The names are collected first, so the directory search is closed before the files are
    // opened.
    std::vector<std::string> names;
    tFatFindRecord record{};
    if (pc_findfirst(&record, pattern.c_str()) != 0) {
        do {
            if ((record.attribute & kFatAttrDirectory) == 0) names.push_back(FoundName(record));
        } while (pc_findnext(&record) != 0);
        pc_finddone(&record);
    }
    for (const std::string& entry : names) {
        tGpsDataRun run;
        if (!ReadRunFile(run, tString((base + "\\" + entry).c_str()))) continue;
        run.name = tString(entry.c_str());
        run.totalTime = run.samples.back().elapsed;
        mAllRuns.push_back(run);
        // The run has to be in mAllRuns already, since MakeBest takes its index from there. On
        // equal times the run found first stays the best.
        if (run.totalTime < mBestTime) MakeBest(run);
    }
}

bool tGpsDataRecorder::SaveConfig(const tString& name, int32_t laps)
{
    tMutexGuard guard(CoreMutex());
    if (!GpsRecordingNamePlain(name)) return false;
    const std::string root = GpsDataRoot();
    if (!FolderHasEntries(root)) (void)pc_mkdir(root.c_str());
    const std::string folder = root + "\\" + Narrow(name);
    (void)pc_mkdir(folder.c_str());
    const std::string file = folder + "\\Config.bin";
    const int h = pc_open(file.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
    if (h >= 0) {
        tGpsConfig config;
        config.laps = laps;
        config.gates = mGates;
        // The file has fixed places for a start and a finish gate, so a shorter list is filled up
        // with zero gates.
        if (config.gates.size() < 2) config.gates.resize(2);
        const std::vector<uint8_t> bytes = EncodeConfig(config);
        (void)pc_write(h, bytes.data(), static_cast<int32_t>(bytes.size()));
        (void)pc_close(h);
    }
    // The runs are reread even when the configuration could not be written; the result tells only
    // whether its file was opened.
    LoadRuns(laps, tString(folder.c_str()));
    mName = name;
    return h >= 0;
}

bool tGpsDataRecorder::LoadRecording(const tString& name)
{
    tMutexGuard guard(CoreMutex());
    if (!GpsRecordingNamePlain(name)) return false;
    const std::string folder = GpsDataRoot() + "\\" + Narrow(name);
    // FAT names ignore case, so this finds the Config.bin that SaveConfig writes.
    const std::string file = folder + "\\config.bin";
    const int h = pc_open(file.c_str(), kFatOpenRead, 0);
    if (h < 0) return false;
    // Room for the largest configuration that DecodeConfig accepts.
    std::vector<uint8_t> bytes(kGpsConfigHeaderSize + kGpsConfigMaxGates * 16);
    const int32_t got = pc_read(h, bytes.data(), static_cast<int32_t>(bytes.size()));
    (void)pc_close(h);
    tGpsConfig config;
    if (got <= 0 || !DecodeConfig(bytes.data(), static_cast<size_t>(got), config)) return false;
    // Reached only after a good decode, so a failed load leaves the present gates, runs and name
    // as they were. EncodeConfig puts start and finish in the first two places, hence the fixed
    // indexes.
    mGates = config.gates;
    mStartGate = 0;
    mFinishGate = 1;
    LoadRuns(config.laps, tString(folder.c_str()));
    mName = name;
    return true;
}

bool tGpsDataRecorder::SetStartAndFinish(const tString& name, const tLatLon& start, double startHeading,
                                         const tLatLon& finish, double finishHeading, int32_t laps)
{
    tMutexGuard guard(CoreMutex());
    // A gate is a line across the heading, reaching kGateHalfWidthNm to either side of the centre.
    // Headings are in radians: for heading 0 the ends lie at bearings pi/2 and -pi/2, east and
    // west of the point.
    auto gate = [](const tLatLon& centre, double heading) {
        auto end = [&](double bearing) {
            if (bearing >= 2 * M_PI) bearing -= 2 * M_PI;
            // Going through Mercator and back puts the centre on the whole-number grid in which
            // gates are stored.
            tLatLon p = MercatorToLatLon(LatLonToMercator(centre));
            ProjectLatLon(p, kGateHalfWidthNm, bearing);
            return LatLonToMercator(p);
        };
        return tMercatorSegment{end(heading + M_PI / 2), end(heading - M_PI / 2)};
    };
    // Replaces the whole list, gates from AddGate included.
    mGates.clear();
    mGates.push_back(gate(start, startHeading));
    mGates.push_back(gate(finish, finishHeading));
    mStartGate = 0;
    mFinishGate = 1;
    return SaveConfig(name, laps);
}

int32_t tGpsDataRecorder::StartRecording(int32_t laps)
{
    tMutexGuard guard(CoreMutex());
    // The results are 1 without a start gate, 2 without a finish gate and 0 once recording is set
    // up.
    if (mStartGate < 0) return 1;
    if (mFinishGate < 0) return 2;
    tString name = mName;
    // An unnamed recording gets the first free Ghost folder, such as Ghost000; a named one is
    // reused, and SaveConfig rereads its runs.
    if (name.IsEmpty()) (void)MakeNumberedName(kGpsDataDrive, "GPSData", "Ghost", true, name);
    (void)SaveConfig(name, laps);
    // Update ignores the gates while this is set, so recording resumes here after ClearGates.
    mSuspended = false;
    mEndSelected = false;
    mSelectedGate = 0;
    mSelectedFromEnd = false;
    return 0;
}

void tGpsDataRecorder::AddGate(const tMercatorPoint& from, const tMercatorPoint& to)
{
    tMutexGuard guard(CoreMutex());
    mGates.push_back({from, to});
}

bool tGpsDataRecorder::SelectGateEnd(const tMercatorPoint& point, int32_t limit)
{
    tMutexGuard guard(CoreMutex());
    int32_t best = std::numeric_limits<int32_t>::max();
    bool found = false;
    for (size_t g = 0; g < mGates.size(); ++g) {
        const tMercatorPoint ends[2] = {mGates[g].from, mGates[g].to};
        for (int e = 0; e < 2; ++e) {
            const int32_t d = IntHypot(ends[e].x - point.x, ends[e].y - point.y);
            // The found flag lets the first usable distance in whatever its size; later ends have
            // to be strictly nearer, so on a tie the earlier one stays.
            if (d >= 0 && (!found || d < best)) {
                best = d;
                found = true;
                mSelectedGate = static_cast<int32_t>(g);
                mSelectedFromEnd = e == 0;
            }
        }
    }
    // The nearest end becomes the selection even when it lies beyond the limit; the limit decides
    // only the return value.
    mEndSelected = found;
    return found && best < limit;
}

void tGpsDataRecorder::MoveSelectedGateEnd(const tMercatorPoint& point)
{
    tMutexGuard guard(CoreMutex());
    // The gates may have been replaced since the selection was made, so the index is checked
    // again.
    if (!mEndSelected || mSelectedGate < 0 || mSelectedGate >= static_cast<int32_t>(mGates.size())) return;
    (mSelectedFromEnd ? mGates[mSelectedGate].from : mGates[mSelectedGate].to) = point;
}

void tGpsDataRecorder::DeleteSelectedGate(int32_t limit)
{
    tMutexGuard guard(CoreMutex());
    const int32_t g = mSelectedGate;
    if (mEndSelected && g >= 0 && g < static_cast<int32_t>(mGates.size()) && g != mStartGate && g != mFinishGate) {
        const tMercatorSegment& s = mGates[g];
        // Only a gate whose two ends have been brought closer together than the limit is deleted,
        // and start and finish are exempt from it.
        if (IntHypot(s.to.x - s.from.x, s.to.y - s.from.y) < limit) {
            mGates.erase(mGates.begin() + g);
            // The erase moves later gates down by one, so the indexes follow: with the finish at
            // 3, deleting gate 2 makes it 2.
            if (mStartGate > g) --mStartGate;
            if (mFinishGate > g) --mFinishGate;
        }
    }
    mEndSelected = false;
}

void tGpsDataRecorder::ClearGates()
{
    tMutexGuard guard(CoreMutex());
    mGates.clear();
    mStartGate = -1;
    mFinishGate = -1;
    mSuspended = true;
}

void tGpsDataRecorder::Reset()
{
    tMutexGuard guard(CoreMutex());
    // An empty name is enough to make Update ignore the gates. The start and finish indexes keep
    // their values, and crosses checks them against the emptied list.
    mName = tString();
    mCurrent.samples.clear();
    mGates.clear();
}

bool tGpsDataRecorder::FindNearestSample(const tMercatorPoint& point, int32_t limit, int32_t& elapsed)
{
    tMutexGuard guard(CoreMutex());
    // elapsed stays untouched here, but otherwise it gets the nearest sample's time even when that
    // sample is too far away, so callers must look at the result first.
    if (mBestRuns.empty() || mBestRuns.front().samples.empty()) return false;
    int32_t best = std::numeric_limits<int32_t>::max();
    for (const tGpsDataSample& s : mBestRuns.front().samples) {
        const int32_t d = IntHypot(s.position.x - point.x, s.position.y - point.y);
        if (d < best) {
            best = d;
            elapsed = s.elapsed;
        }
    }
    return best < limit;
}

void tGpsDataRecorder::Draw(const tMapViewport& viewport, tView& view, tScreenPoint a, tScreenPoint b,
                            int32_t timeMark)
{
    tMutexGuard guard(CoreMutex());
    const tScreenPoint offset{static_cast<int16_t>(a.x - b.x), static_cast<int16_t>(a.y - b.y)};
    DrawGates(viewport, view, offset);
    if (mName.IsEmpty()) return;
    // Taken once, so the best run and the current one are drawn for the same moment.
    const int32_t runningElapsed = mRunning ? static_cast<int32_t>(Clock() - mRunStart) : 0;
    for (const tGpsDataRun& run : mBestRuns) DrawRun(viewport, view, offset, run, run.colour, true, timeMark, runningElapsed);
    DrawRun(viewport, view, offset, mCurrent, kRunningRunColour, false, timeMark, runningElapsed);
}

void tGpsDataRecorder::DrawGates(const tMapViewport& viewport, tView& view, tScreenPoint offset)
{
    for (size_t g = 0; g < mGates.size(); ++g) {
        const auto index = static_cast<int32_t>(g);
        view.SetColor(0, index == mStartGate ? 2 : index == mFinishGate ? 1 : 0);
        tScreenPoint sa;
        tScreenPoint sb;
        if (ClipToScreen(viewport, mGates[g].from, mGates[g].to, offset, sa, sb)) {
            view.DrawShape(sa.x, sa.y, sb.x, sb.y, kGateStyle, true, 0);
        }
    }
    if (mEndSelected && mSelectedGate >= 0 && mSelectedGate < static_cast<int32_t>(mGates.size())) {
        const tMercatorSegment& s = mGates[mSelectedGate];
        tScreenPoint at;
        if (ToScreen(viewport, mSelectedFromEnd ? s.from : s.to, offset, at)) {
            view.SetColor(0, 0);
            // The radius follows the clock's last digit, from 2 to 11, so the marker changes size
            // between redraws.
            const auto pulse = static_cast<int32_t>(static_cast<uint32_t>(HostMonotonicMs()) % 10);
            view.DrawCircle(at.x, at.y, 2 + pulse, 0);
        }
    }
}

void tGpsDataRecorder::DrawRun(const tMapViewport& viewport, tView& view, tScreenPoint offset,
                               const tGpsDataRun& run, int32_t colour, bool stored, int32_t timeMark,
                               int32_t runningElapsed)
{
    const std::vector<tGpsDataSample>& samples = run.samples;
    if (samples.empty()) return;
    view.SetColor(0, colour);
    view.SetPenWidth(kRunPenWidth);
    // A name of at most 4 characters has no room for more than the ending, so such a run counts as
    // labelled already; this covers the current run before it is saved.
    bool labelled = run.name.Length() <= 4;
    size_t reached = samples.size() - 1;
    for (size_t i = 1; i < samples.size(); ++i) {
        // During a run the stored one is drawn only as far as the same elapsed time. With samples
        // at 0, 1000 and 2000 ms and 1500 ms gone, the line ends at 1000 and the icon below goes
        // to the sample at 2000.
        if (mRunning && samples[i].elapsed > runningElapsed) {
            reached = i;
            break;
        }
        tScreenPoint sa;
        tScreenPoint sb;
        if (ClipToScreen(viewport, samples[i - 1].position, samples[i].position, offset, sa, sb)) {
            view.DrawShape(sa.x, sa.y, sb.x, sb.y, kRunStyle, true, kRunWeight);
        }
        // The name and time go to the first sample past the time mark, once per run, even if that
        // point turns out to be off the screen.
        if (!labelled && samples[i].elapsed > timeMark) {
            labelled = true;
            tScreenPoint at;
            if (ToScreen(viewport, samples[i].position, offset, at)) {
                tString text = run.name.Mid(0, run.name.Length() - 5);
                text.AppendChar('\n');
                text.Append(TimeText(samples[i].elapsed, true));
                Label(view, at, text, colour);
            }
        }
    }
    // The run in progress gets no icon or time of its own; once finished it is treated like a
    // stored one.
    if (!stored && mRunning) return;
    const tGpsDataSample& s = samples[reached];
    tScreenPoint at;
    if (!ToScreen(viewport, s.position, offset, at)) return;
    // The track is in radians and the map's rotation in degrees: pi/2 on a map turned by 30 gives
    // 60.
    const auto heading = static_cast<int32_t>(std::lround(s.track * kRadiansToDegrees)) - viewport.rotation;
    DrawVesselIcon(view, tScreenPoint{0, 0}, at, heading, false, &viewport, 2, colour);
    if (reached == samples.size() - 1) {
        view.SetColor(1, colour);
        Label(view, at, TimeText(s.elapsed, false), colour);
    }
}

tGpsDataRecorder::tState tGpsDataRecorder::Snapshot()
{
    // The copy is made under the mutex, so its fields belong together and stay valid while Update
    // goes on.
    tMutexGuard guard(CoreMutex());
    tState s;
    s.name = mName;
    s.running = mRunning;
    s.suspended = mSuspended;
    s.lapCounter = mLapCounter;
    s.laps = mLaps;
    s.bestTime = mBestTime;
    s.bestIndex = mBestIndex;
    s.distance = mDistance;
    s.startGate = mStartGate;
    s.finishGate = mFinishGate;
    s.gates = mGates;
    s.allRuns = mAllRuns;
    s.bestRuns = mBestRuns;
    s.current = mCurrent;
    return s;
}

void tGpsDataRecorder::ResetForTest()
{
    tMutexGuard guard(CoreMutex());
    *this = tGpsDataRecorder();
}
