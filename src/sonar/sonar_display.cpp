/*
 * Keeps up to a fixed number of sonar pictures in one registry: histories, which are rings of raw
 * echo strengths, and views, which are coloured surfaces linked to a history. A ping enters
 * through SonarChartUpdateLocked, which stores it in the histories, paints it into the views,
 * moves their ring positions on together and then adds fish symbols. Scrolling or changed settings
 * instead rebuild a view from its linked history. The registry, rings and colour maps are shared
 * under the sonar mutex, which callers of the Locked functions must already hold. A history has to
 * be attached before a view can link to it.
 */
#include "sonar/sonar_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math_util.h"
#include "foundation/number_text.h"
#include "foundation/unit_settings.h"
#include "graphics/bitmap_slot.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "sonar/sonar.h"
#include "sonar/sonar_picture.h"
#include "userdata/data_storage_client.h"
#include "userdata/user_records.h"

namespace {

// Width and height in pixels of the fish symbols, indexed by size class plus the view's zoom
// shift, clamped to 0..5.
constexpr int32_t kFishSizes[6][2] = {{11, 7}, {15, 9}, {21, 13}, {29, 17}, {35, 21}, {43, 25}};
// Multiplies a depth before it is printed, indexed by the clamped unit setting: a depth of 60
// prints as 60, 10 or 18.
constexpr double kUnitFactor[3] = {1.0, 0.166666667, 0.3048};

// One type serves both kinds of display. A history fills strengths, entries and marks and has no
// surface; a view has a surface and a link and leaves those vectors empty. Code must test the
// history flag before touching either group.
class tSonarDisplay : public tCountedObject {
public:
    void Release() override;

    tMailboxHandle owner;
    bool history = false;
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    int32_t width = 0, height = 0;  // requested
    int32_t currentColumn = 0;      // where the next column goes
    int32_t offset = 0;             // a view's kept scroll offset (view rows)
    int32_t zoomShift = 0;
    int32_t channel = 0;
    // Set on histories alone; a view derives its own scale from the linked history and Shift(). A
    // range of 192 over 1920 rows gives 0.1 here and 0.4 per view row at shift 2.
    float depthPerPixel = 0.0f;
    // True while the registry holds this display; DisplayOf turns away handles to a display that
    // has been detached.
    bool attached = false;
    // History: strengths column by column (surfaceHeight bytes each).
    std::vector<uint8_t> strengths;
    // Same index as the columns of strengths, so the two must be written together.
    std::vector<tSonarColumnEntry> entries;
    std::vector<tSonarWaypointMark> marks;
    // View: its colour surface and the history it shows.
    tCountedHandle surface;
    // A history that has left the registry stays readable through this reference but receives no
    // more pings.
    tSharedRef<tSonarDisplay> linked;

    // No range check: c must lie in 0..surfaceWidth - 1, and the display must be a history, since
    // a view's strengths are empty.
    [[nodiscard]] uint8_t* Column(int32_t c) { return strengths.data() + static_cast<size_t>(c) * surfaceHeight; }
    // How many halvings turn history rows into view rows. History shift 2 and view shift 0 give 2,
    // so one view row stands for four history rows; a view shift above the history's gives 0,
    // never an enlargement.
    [[nodiscard]] int32_t Shift() const
    {
        return linked ? std::clamp(linked->zoomShift - zoomShift, 0, 15) : 0;
    }
};

// The first count slots of display are filled without gaps. They are plain pointers that own
// nothing, so a display must pass through Remove before it is destroyed.
struct tRegistry {
    tSonarDisplay* display[kSonarMaxDisplays] = {};
    int32_t count = 0;
    tSonarColourMap map[2];
    // The settings the maps were last built with; MapOf rebuilds when they differ, and -1 marks
    // them as not built.
    int32_t builtPalette = -1;
    int32_t builtContrast[2] = {-1, -1};
    int32_t globalDisplayFlag = 0;
};

// Built on first use; the contents are not protected by that and need the sonar mutex.
tRegistry& Registry()
{
    static tRegistry registry;
    return registry;
}

tMutex& SonarMutex()
{
    return tSonar::The().Mutex();
}

// Gives null for an empty handle as well as for a detached display. The cast is unchecked, so the
// handle must hold a sonar display and nothing else.
tSonarDisplay* DisplayOf(const tCountedHandle& handle)
{
    auto* d = static_cast<tSonarDisplay*>(handle.Object().Get());
    return d != nullptr && d->attached ? d : nullptr;
}

// The colour map of channel c for the sonar's current palette and contrast.
tSonarColourMap& MapOf(int32_t c, const tSonarDrawSettings& s)
{
    tRegistry& r = Registry();
    tSonarColourMap& map = r.map[c & 1];
    // The palette is one key for both channels, while contrast is kept per channel.
    if (r.builtPalette != s.palette || r.builtContrast[c & 1] != s.contrast) {
        tSonarPaletteBand custom;
        tSonarRegionsPalette regions;
        // The user palettes are loaded just for the settings that use them; otherwise the
        // default-constructed values are passed on.
        if (s.palette == kSonarUserPalette) LoadSonarCustomPalette(custom);
        if (s.palette == kSonarUserRegionsPalette) LoadSonarRegionsPalette(regions);
        map.Build(s.palette, s.chartLine, s.contrast, custom, regions, true);
        // The other channel's map has to follow a palette change here, because builtPalette is
        // shared: on its next use the palette would already match and its old colours would stay.
        // It keeps its own contrast.
        r.map[(c & 1) ^ 1].Build(s.palette, s.chartLine, r.map[(c & 1) ^ 1].Contrast(), custom, regions, false);
        r.builtPalette = s.palette;
        r.builtContrast[c & 1] = s.contrast;
    }
    return map;
}

// The threshold a view draws a history column with.
int32_t ColumnThreshold(const tSonarDrawSettings& s, const tSonarColumnEntry& e)
{
    if (s.autoSensitivity == 0) return s.chartLine;
    // The offset can raise the column's automatic sensitivity to at most 100, and the bottom
    // sensitivity is its floor: 90 with an offset of 20 becomes 100, not 110.
    int32_t sensitivity = std::min(100, e.autoSensitivity + s.offset0);
    sensitivity = std::max<int32_t>(sensitivity, e.bottomSensitivity);
    // Runs opposite to sensitivity: 100 gives kSonarGainMin, 0 gives kSonarGainMax, and 75 lies a
    // quarter of the way up from the minimum.
    return kSonarGainMin + (100 - sensitivity) * (kSonarGainMax - kSonarGainMin) / 100;
}

// Draws one history column into view column x of the view's surface, from
// the view's offset down; returns the strong count.
int32_t DrawViewColumn(tSonarDisplay& view, int32_t x, const uint8_t* column, const tSonarColumnEntry& e,
                       int32_t threshold, bool blank, bool firstPixel, const tSonarDrawSettings& s)
{
    tGraphicsContext* context = SurfaceContext(view.surface);
    if (context == nullptr || context->Pixels() == nullptr) return 0;
    const int32_t z = view.Shift();
    const int32_t historyRows = view.linked->surfaceHeight;
    const int32_t rows = historyRows >> z;
    uint8_t reduced[kSonarHistoryRows];
    // Takes the first sample of each group without averaging: at shift 2, view row 10 shows
    // history row 40, and 1920 rows become 480.
    for (int32_t k = 0; k < rows; ++k) reduced[k] = column[k << z];
    const int32_t start = std::max(0, view.offset);
    // An entry height of 0 means the column was never filled, and the full history height is used.
    // The result is at least 1 even after the shift.
    const int32_t height = std::max(1, std::min<int32_t>(e.height > 0 ? e.height : historyRows, historyRows) >> z);
    // Scrolling near or past the end shortens the drawn part: height 480, offset 400 and a 200-row
    // surface give 80 rows, and an offset of 500 gives none.
    const int32_t count = std::clamp(height - start, 0, view.surfaceHeight);
    tSonarColourMap& map = MapOf(view.channel, s);
    tSonarColumnArgs a;
    a.samples = reduced;
    a.startRow = start;
    a.count = count;
    a.height = height;
    a.threshold = threshold;
    a.surfaceRow = e.surfaceRow >> z;
    // Bottom row 0 stands for no bottom, so the bottom is put at the end of the history instead of
    // at the top.
    a.bottomRow = (e.bottomRow == 0 ? historyRows : e.bottomRow) >> z;
    a.blank = blank;
    a.strongThreshold = s.pos;
    a.lineMode = true;
    a.firstPixel = firstPixel;
    a.zoomShift = view.zoomShift;
    // The column is written downward in place, one byte per pixel, stepping by the surface width.
    uint8_t* pixels = context->Pixels() + x;
    const int32_t stride = context->Width();
    const int32_t strong = SonarDrawColumn(map, a, {pixels, stride, view.surfaceHeight, 0});
    // Rows below the drawn part must be overwritten too, or they would keep pixels from the column
    // that was here before.
    const uint8_t back = map.Band(2).background;
    for (int32_t r = std::max(0, count); r < view.surfaceHeight; ++r) pixels[static_cast<ptrdiff_t>(r) * stride] = back;
    return strong;
}

// Fish symbols of the view's channel, from the oldest record still inside
// the history; onlyNew draws only the records not drawn before.
void DrawFish(tSonarDisplay& view, const tSonarDrawSettings& s, bool onlyNew)
{
    if (!s.fishSymbols) return;
    tFishTracker& fish = tSonar::The().Echo(view.channel).Fish();
    if (fish.FishCount() == 0) return;
    tView v;
    v.SetSurface(view.surface);
    const int32_t z = view.Shift();
    // One view row covers 2 to the power z history rows, so it spans that many times the depth.
    const float perPixel = view.linked->depthPerPixel * static_cast<float>(1 << z);
    // Written as a negated test so that NaN is turned away along with zero and negative scales,
    // before the division below.
    if (!(perPixel > 0.0f)) return;
    const int32_t historyWidth = view.linked->surfaceWidth;
    int32_t unit = 0;
    if (fish.DepthLabels()) unit = std::clamp(LoadUnitSettings().units[2], 0, 2);
    for (int32_t i = 0; i < fish.FishCount(); ++i) {
        tFishRecord& f = fish.Fish(i);
        // Columns processed since the fish was recorded; 0 is the newest column.
        const int64_t age = static_cast<int64_t>(s.processed) - f.column;
        const bool wasDrawn = f.drawn != 0;
        f.drawn = 1;
        if (age < 0 || age >= historyWidth || age >= view.surfaceWidth) continue;
        if (onlyNew && wasDrawn) continue;
        // Age 0 lands just left of the current column. The second addition and modulo are needed
        // because % keeps the sign: width 300, current column 2 and age 5 give -4, which becomes
        // 296.
        const int32_t x = ((view.currentColumn - 1 - static_cast<int32_t>(age)) % view.surfaceWidth + view.surfaceWidth) %
                          view.surfaceWidth;
        const int32_t y = RoundFloat(f.depth / perPixel) - view.offset;
        const int32_t symbol = std::clamp(f.sizeClass + view.zoomShift, 0, 5);
        const int32_t w = kFishSizes[symbol][0], h = kFishSizes[symbol][1];
        v.SetColorFromScheme(kColorPen, 26);
        v.SetColorFromScheme(kColorBackground, 27);
        // The body is an ellipse and the tail a triangle starting one pixel inside it, so they
        // join. For the 29 x 17 symbol the radii are 10 and 8, and the tail runs from x + 9 to x +
        // 14.
        v.DrawEllipse(x, y, w / 2 - h / 4, h / 2, 3);
        const tScreenPoint tail[3] = {{static_cast<int16_t>(x + w / 2 - h / 4 - 1), static_cast<int16_t>(y)},
                                      {static_cast<int16_t>(x + w / 2), static_cast<int16_t>(y - h / 2)},
                                      {static_cast<int16_t>(x + w / 2), static_cast<int16_t>(y + h / 2)}};
        v.BeginPolygon();
        for (const auto& p : tail) v.PolygonVertex(p.x, p.y);
        v.ClosePolygon();
        v.FillPolygon();
        if (fish.DepthLabels()) {
            // The record's depth is relative to the upper limit of the range, so that limit and
            // the keel offset are added before the unit conversion. The choice of one decimal
            // below 10 is made on the converted value.
            const double depth = (fish.KeelOffset() + s.upper + f.depth) * kUnitFactor[unit];
            v.SetFont(10);
            v.SetColorFromScheme(kColorText, 26);
            v.SetColorFromScheme(kColorTextOutline, 27);
            v.DrawText(x - 10, y - 16, FormatNumberByMagnitude(depth, 3, depth < 10.0 ? 1 : 0), 0, 0);
        }
    }
}

// Redraws the whole view from its history with offset o.
void RedrawView(tSonarDisplay& view, int32_t o)
{
    if (!view.linked) return;
    // Kept in the view so that SonarRefreshViewsLocked can redraw at the same scroll position.
    view.offset = std::max(0, o);
    const tSonarDrawSettings s = tSonar::The().DrawSettingsLocked(view.channel);
    tSonarDisplay& h = *view.linked;
    const bool blank = s.fishSymbols && !s.keepWater;
    // Fills the requested width, not the margin columns of the surface. With 200 requested and a
    // 243-wide surface, columns 0 to 199 are drawn and the next ping goes to column 200.
    const int32_t columns = std::min(view.width, view.surfaceWidth);
    view.currentColumn = columns % view.surfaceWidth;
    const tSonarColumnEntry empty;
    std::vector<uint8_t> nothing(static_cast<size_t>(h.surfaceHeight), 0);
    for (int32_t k = 0; k < columns; ++k) {
        // Column k of the view is the history column columns - k back from
        // the history's next column; a view wider than its history shows
        // nothing left of the oldest column.
        if (columns - k > h.surfaceWidth) {
            (void)DrawViewColumn(view, k, nothing.data(), empty, 255, false, false, s);
            continue;
        }
        // The last drawn column, k = columns - 1, is the history's newest. With history width 480,
        // current column 10 and 200 columns, k = 0 gives -190, which wraps to 290.
        const int32_t hc = ((h.currentColumn - (columns - k)) % h.surfaceWidth + h.surfaceWidth) % h.surfaceWidth;
        const tSonarColumnEntry& e = h.entries[static_cast<size_t>(hc)];
        (void)DrawViewColumn(view, k, h.Column(hc), e, ColumnThreshold(s, e), blank && e.bottomFound != 0,
                             view.offset == 0, s);
    }
    // Comes after the columns, which would paint over the symbols. Fish already marked as drawn
    // are included because the redraw has just erased them.
    DrawFish(view, s, false);
}

// Fills the gap with the last entry, so the order of displays may change and an index into the
// registry does not survive this call. A display no longer listed just has its flag cleared, which
// lets Release follow an earlier detach. The caller holds the mutex.
void Remove(tSonarDisplay* d)
{
    tRegistry& r = Registry();
    for (int32_t i = 0; i < r.count; ++i) {
        if (r.display[i] != d) continue;
        r.display[i] = r.display[r.count - 1];
        r.display[--r.count] = nullptr;
        break;
    }
    d->attached = false;
}

}  // namespace

// Takes the mutex itself, so the display leaves the registry before its memory goes, and then lets
// go of the history it was linked to.
void tSonarDisplay::Release()
{
    tMutexGuard guard(SonarMutex());
    Remove(this);
    linked = nullptr;
}

// The display enters the registry after its buffers or link and surface exist and the handle is
// bound, so a refusal on the way leaves the registry as it was.
int32_t SonarAttachDisplay(int32_t width, int32_t height, int32_t zoomShift, int32_t scrollOffset, uint8_t noMargin,
                           uint8_t channel0, tMailboxHandle owner, tCountedHandle& out)
{
    // Done before the lock, since letting go of a display still held in out can lead to Release,
    // which takes the mutex itself.
    out = tCountedHandle();
    tMutexGuard guard(SonarMutex());
    tRegistry& r = Registry();
    if (r.count >= kSonarMaxDisplays || width <= 0 || height <= 0) return kSonarAttachRefused;
    auto display = tSharedRef<tSonarDisplay>::New();
    if (!display) return kSonarAttachRefused;
    tSonarDisplay& d = *display;
    d.history = noMargin != 0;
    d.width = width;
    d.height = height;
    d.surfaceWidth = d.history ? width : width + kSonarViewMarginWidth;
    d.surfaceHeight = d.history ? height : height + kSonarViewMarginHeight;
    d.zoomShift = zoomShift;
    d.channel = channel0 != 0 ? 0 : 1;
    d.owner = owner;
    if (d.history) {
        d.strengths.assign(static_cast<size_t>(d.surfaceWidth) * d.surfaceHeight, 0);
        d.entries.assign(static_cast<size_t>(d.surfaceWidth), tSonarColumnEntry{});
    } else {
        // The first history display of the owner and channel; the event
        // generator's history displays (no owner) serve every page.
        for (int32_t i = 0; i < r.count && !d.linked; ++i) {
            tSonarDisplay* h = r.display[i];
            if (h->history && h->channel == d.channel && (h->owner.slot < 0 || MailboxHandleEquals(h->owner, owner))) {
                d.linked = tSharedRef<tSonarDisplay>(h);
            }
        }
        if (!d.linked) return kSonarAttachNoHistory;
        if (CreateSurface(PackSize(d.surfaceWidth, d.surfaceHeight), false, kSurfaceOwn, d.surface) != 0) {
            return kSonarAttachRefused;
        }
    }
    // Binding can fail, so it comes before the display is listed and flagged as attached.
    if (out.Bind(tSharedRef<tCountedObject>(display)) != 0) return kSonarAttachRefused;
    d.attached = true;
    r.display[r.count++] = &d;
    const tSonarDrawSettings s = tSonar::The().DrawSettingsLocked(d.channel);
    if (d.history) {
        // A history needs its scale at once: without a positive one, DrawFish draws nothing in the
        // views linked to it.
        d.depthPerPixel = (s.lower - s.upper) / static_cast<float>(d.surfaceHeight);
    } else {
        RedrawView(d, scrollOffset);
    }
    return kSonarAttachOk;
}

// The handle still refers to the object afterwards, but DisplayOf no longer accepts it, so later
// calls with it find no display.
void SonarDetachDisplay(const tCountedHandle& display)
{
    tMutexGuard guard(SonarMutex());
    tSonarDisplay* d = DisplayOf(display);
    if (d != nullptr) Remove(d);
}

// Removes slot 0 repeatedly, since Remove moves the last display into it. Resetting the build keys
// makes the next drawing build the colour maps afresh.
void SonarDetachAllDisplays()
{
    tMutexGuard guard(SonarMutex());
    tRegistry& r = Registry();
    while (r.count > 0) Remove(r.display[0]);
    r.builtPalette = -1;
    r.builtContrast[0] = r.builtContrast[1] = -1;
}

int32_t SonarDisplayCount()
{
    tMutexGuard guard(SonarMutex());
    return Registry().count;
}

void SonarDrawView(const tCountedHandle& display, int32_t scrollOffset)
{
    tMutexGuard guard(SonarMutex());
    tSonarDisplay* d = DisplayOf(display);
    // A history has no surface to draw on, so the call ignores it.
    if (d == nullptr || d->history) return;
    RedrawView(*d, scrollOffset);
}

void SonarRefreshViewsLocked(int32_t channel)
{
    tRegistry& r = Registry();
    for (int32_t i = 0; i < r.count; ++i) {
        tSonarDisplay* d = r.display[i];
        // Histories have no picture to redraw, but their depth scale follows the current limits
        // here, whichever channel was asked for.
        if (d->history) {
            const tSonarDrawSettings s = tSonar::The().DrawSettingsLocked(d->channel);
            d->depthPerPixel = (s.lower - s.upper) / static_cast<float>(d->surfaceHeight);
            continue;
        }
        if (channel < 0 || d->channel == channel) RedrawView(*d, d->offset);
    }
}

// The ring position stays where it is, and the views keep their old pixels until they are redrawn.
void SonarClearHistoriesLocked()
{
    tRegistry& r = Registry();
    for (int32_t i = 0; i < r.count; ++i) {
        tSonarDisplay& h = *r.display[i];
        if (!h.history) continue;
        std::fill(h.strengths.begin(), h.strengths.end(), 0);
        std::fill(h.entries.begin(), h.entries.end(), tSonarColumnEntry{});
    }
}

void SonarRescaleHistoriesLocked(float oldLower, float newLower)
{
    // Negated tests also reject NaN, so the ratio below is finite in sign and never divides by
    // zero.
    if (!(oldLower > 0.0f) || !(newLower > 0.0f)) return;
    tRegistry& r = Registry();
    for (int32_t i = 0; i < r.count; ++i) {
        tSonarDisplay& h = *r.display[i];
        if (!h.history || h.surfaceHeight <= 0) continue;
        const int32_t height = h.surfaceHeight;
        // The row count the old picture would take at the new range. Going from 100 to 200 turns
        // 1920 rows into 960: row k then shows old row 2k, and rows from 960 down are empty. The
        // depth scale is not updated here; SonarRefreshViewsLocked does that.
        const int32_t scaled = std::max(1, RoundFloat(static_cast<float>(height) * oldLower / newLower));
        // Row k of the new picture shows old row k x height / scaled (rows
        // repeated or dropped, nearest row); rows a shrink leaves uncovered
        // hold nothing.
        std::vector<uint8_t> old(static_cast<size_t>(height));
        for (int32_t c = 0; c < h.surfaceWidth; ++c) {
            uint8_t* column = h.Column(c);
            // The column is rewritten in place, so its old rows are read from a copy.
            std::copy(column, column + height, old.begin());
            for (int32_t k = 0; k < height; ++k) {
                const int64_t from = static_cast<int64_t>(k) * height / scaled;
                column[k] = from < height ? old[static_cast<size_t>(from)] : 0;
            }
        }
        auto rescale = [&](int32_t v) {
            return static_cast<int32_t>(std::ceil(static_cast<double>(scaled) * v / height));
        };
        for (tSonarColumnEntry& e : h.entries) {
            // Height 0 marks a column that no ping has filled, with nothing to rescale.
            if (e.height == 0) continue;
            e.surfaceRow = static_cast<int16_t>(rescale(e.surfaceRow));
            // 0 must keep meaning no bottom, so it is left alone, and a real bottom row is kept at
            // 1 or more.
            if (e.bottomRow != 0) e.bottomRow = static_cast<int16_t>(std::max(1, rescale(e.bottomRow)));
            // After a shrink the smaller height makes DrawViewColumn fill the rest with
            // background.
            e.height = static_cast<int16_t>(std::min(height, rescale(e.height)));
        }
    }
}

int32_t SonarChartUpdateLocked(const tSonarPingPicture& ping)
{
    tRegistry& r = Registry();
    const int32_t c = ping.channel & 1;
    const tSonarDrawSettings s = tSonar::The().DrawSettingsLocked(c);
    // The histories take the column and its entry.
    for (int32_t i = 0; i < r.count; ++i) {
        tSonarDisplay& h = *r.display[i];
        if (!h.history || h.channel != c) continue;
        // A ping brings kSonarHistoryRows samples; a shorter history takes the top part, and a
        // taller one has its remaining rows zeroed below.
        const int32_t n = std::min(h.surfaceHeight, kSonarHistoryRows);
        uint8_t* column = h.Column(h.currentColumn);
        std::memcpy(column, ping.samples, static_cast<size_t>(n));
        if (n < h.surfaceHeight) std::memset(column + n, 0, static_cast<size_t>(h.surfaceHeight - n));
        tSonarColumnEntry& e = h.entries[static_cast<size_t>(h.currentColumn)];
        e.bottomSensitivity = ping.bottomSensitivity;
        e.autoSensitivity = ping.autoSensitivity;
        e.surfaceRow = static_cast<int16_t>(ping.surfaceRow);
        e.bottomRow = static_cast<int16_t>(ping.bottomRow);
        e.height = static_cast<int16_t>(n);
        e.positionValid = ping.positionValid;
        e.position = ping.position;
        e.bottomFound = ping.bottomFound;
        e.digitalDepth = ping.digitalDepth;
        const int32_t col = h.currentColumn;
        // The ring has come round to this column, which now shows another ping, so waypoint marks
        // on its former contents must go.
        std::erase_if(h.marks, [col](const tSonarWaypointMark& m) { return m.column == col; });
    }
    // The views draw it at their current column.
    int32_t measure = kSonarHistoryRows + 1;
    // Holds no sensitivities because the new column is drawn with the current chart line, not
    // through ColumnThreshold.
    tSonarColumnEntry entry;
    entry.surfaceRow = static_cast<int16_t>(ping.surfaceRow);
    entry.bottomRow = static_cast<int16_t>(ping.bottomRow);
    entry.height = kSonarHistoryRows;
    const bool blank = ping.bottomFound != 0 && s.fishSymbols && !s.keepWater;
    for (int32_t i = 0; i < r.count; ++i) {
        tSonarDisplay& v = *r.display[i];
        if (v.history || v.channel != c || !v.linked) continue;
        const int32_t strong =
            DrawViewColumn(v, v.currentColumn, ping.samples, entry, s.chartLine, blank, v.offset <= 0, s);
        measure = std::min(measure, 4 * strong);
    }
    if (measure > kSonarHistoryRows) {
        // Without a usable measure from the views, the ping is drawn into a scratch column just
        // for its strong count, which is taken without the factor 4. The colours are dropped.
        uint8_t colours[kSonarHistoryRows];
        tSonarColumnArgs a;
        a.samples = ping.samples;
        a.count = kSonarHistoryRows;
        a.height = kSonarHistoryRows;
        a.threshold = s.chartLine;
        a.surfaceRow = ping.surfaceRow;
        a.bottomRow = ping.bottomRow == 0 ? kSonarHistoryRows : ping.bottomRow;
        a.blank = blank;
        a.strongThreshold = s.pos;
        a.firstPixel = true;
        measure = SonarDrawColumn(MapOf(c, s), a, {colours, 1, kSonarHistoryRows, 0});
    }
    // Every display of the channel moves one column on (back when playing
    // backward); the views then draw the new fish.
    for (int32_t i = 0; i < r.count; ++i) {
        tSonarDisplay& d = *r.display[i];
        if (d.channel != c) continue;
        // Moves on after all writing is done, since histories and views both used currentColumn
        // for this ping; histories and views step together so that they stay aligned.
        const int32_t step = s.forward != 0 ? 1 : -1;
        d.currentColumn = ((d.currentColumn + step) % d.surfaceWidth + d.surfaceWidth) % d.surfaceWidth;
    }
    // Follows the step because DrawFish counts ages back from the column before the current one.
    for (int32_t i = 0; i < r.count; ++i) {
        tSonarDisplay& v = *r.display[i];
        if (!v.history && v.channel == c && v.linked) DrawFish(v, s, true);
    }
    return measure;
}

void SonarDrawWaypointMarks(tView& target, const tCountedHandle& display, tClipRect rect)
{
    tMutexGuard guard(SonarMutex());
    tSonarDisplay* d = DisplayOf(display);
    if (d == nullptr || d->history || !d->linked) return;
    // The rectangle includes its right and bottom edges, hence the + 1; the copy is also limited
    // to the surface size.
    const int32_t w = std::min<int32_t>(rect.right - rect.left + 1, d->surfaceWidth);
    const int32_t h = std::min<int32_t>(rect.bottom - rect.top + 1, d->surfaceHeight);
    if (w <= 0 || h <= 0) return;
    // Playing forward the newest column lies just left of the current one
    // and shows at the right edge; playing backward just right of it, and
    // the chart runs on from the left edge.
    const bool forward = tSonar::The().DrawSettingsLocked(d->channel).forward != 0;
    // May lie outside the surface, which the wrapped copy allows for: playing forward with current
    // column 50 and w 200 gives -150.
    const int32_t first = forward ? d->currentColumn - w : d->currentColumn + 1;
    target.CopySurfaceWrapped({rect.left, rect.top}, {static_cast<int16_t>(w), static_cast<int16_t>(h)}, d->surface,
                              {static_cast<int16_t>(first), 0}, 0);
    const tSonarDisplay& hist = *d->linked;
    target.PushState();
    // Keeps frames and names of marks near an edge inside the copied area; PopState ends the
    // restriction.
    target.SetClipRect({rect.left, rect.top, static_cast<int16_t>(rect.left + w - 1), static_cast<int16_t>(rect.top + h - 1)});
    for (const tSonarWaypointMark& m : hist.marks) {
        const int32_t age = ((hist.currentColumn - 1 - m.column) % hist.surfaceWidth + hist.surfaceWidth) % hist.surfaceWidth;
        const int32_t x = rect.left + w - 1 - age;
        if (x < rect.left) continue;
        target.SetColorFromScheme(kColorPen, 3);
        target.SetColorFromScheme(kColorBackground, 3);
        target.DrawFrame(x - 3, rect.top, x + 3, rect.top + h - 1, 0, 0);
        target.SetFont(12);
        target.SetColorFromScheme(kColorText, 15);
        target.DrawText(x - 12, rect.top + 12, m.name, 0x402, 0);
    }
    target.PopState();
}

int32_t SonarGetColumnInfo(const tCountedHandle& display, int32_t fromRight, tSonarColumnInfo& out)
{
    // Cleared first, so a handle without a display leaves default values along with the result -1.
    out = {};
    tMutexGuard guard(SonarMutex());
    tSonarDisplay* d = DisplayOf(display);
    if (d == nullptr) return -1;
    // An attached view has a link: attaching fails without one, and Release detaches the view
    // before clearing it.
    tSonarDisplay& h = d->history ? *d : *d->linked;
    const int32_t back = std::clamp(fromRight, 0, h.surfaceWidth - 1);
    const int32_t column = ((h.currentColumn - 1 - back) % h.surfaceWidth + h.surfaceWidth) % h.surfaceWidth;
    const tSonarColumnEntry& e = h.entries[static_cast<size_t>(column)];
    out.positionValid = e.positionValid;
    out.position = e.position;
    out.bottomFound = e.bottomFound;
    out.digitalDepth = e.digitalDepth;
    // This is a ring index, the form SonarMarkWaypoint expects. It stops meaning the same ping
    // once the ring has come round to it.
    return column;
}

void SonarMarkWaypoint(const tCountedHandle& display, int32_t column, int32_t /*language*/, int32_t symbol,
                       int32_t created, int32_t& status, int16_t& slot)
{
    slot = 0;
    tMutexGuard guard(SonarMutex());
    tSonarDisplay* d = DisplayOf(display);
    if (d == nullptr || (!d->history && !d->linked)) {
        status = 4;
        return;
    }
    tSonarDisplay& h = d->history ? *d : *d->linked;
    // The range is tested before the entry is read; a column without a position gives the same
    // status.
    if (column < 0 || column >= h.surfaceWidth || h.entries[static_cast<size_t>(column)].positionValid == 0) {
        status = 1;
        return;
    }
    // The store is used with the mutex held, so no ping can overwrite the column between reading
    // its position and adding the mark.
    tDataStorageClient store;
    tWaypointRecord w;
    w.position = h.entries[static_cast<size_t>(column)].position;
    w.altitude = -10000;
    (void)store.NextWaypointName(w.name);
    w.symbol = symbol;
    w.created = created;
    status = store.AddWaypoint(w, slot);
    // A failure of the store is passed on as the status and leaves no mark on the history.
    if (status != 0) return;
    tSonarWaypointMark mark;
    mark.slot = slot;
    mark.column = column;
    mark.name = w.name;
    mark.symbol = symbol;
    h.marks.push_back(mark);
}

void SonarSetGlobalDisplayFlag(int32_t flag)
{
    tMutexGuard guard(SonarMutex());
    Registry().globalDisplayFlag = flag;
}

int32_t SonarGetPageKind()
{
    tDataStorageClient store;
    int32_t layout = 0, window = 0;
    int16_t item = 0;
    int32_t page[2] = {};
    int16_t position[2] = {}, size[2] = {};
    tDataItemRef ref;
    // The order matters: each call uses what the earlier ones found, from layout to window to
    // item, and the first failure ends the chain.
    if (store.GetCurrentPageLayout(layout) != 0 || store.GetLayoutActiveWindow(layout, window) != 0 ||
        store.GetWindowSelectedItem(layout, window, item) != 0 ||
        store.GetWindowItem(layout, window, item, page, position, size, ref) != 0) {
        return 4;
    }
    if (layout == 2 && page[1] == 1005) {
        // Taken for the flag alone, after the store has been read.
        tMutexGuard guard(SonarMutex());
        return Registry().globalDisplayFlag == 1 ? 2 : 1;
    }
    return 0;
}

void SonarAttachHistoryDisplays(tCountedHandle (&handles)[2])
{
    // Letting go of the old displays first frees their places in the registry, whose size is
    // limited, before new ones are attached.
    handles[0] = tCountedHandle();
    handles[1] = tCountedHandle();
    tSonarClient sonar;
    int32_t preset = sonar.LoadSonarState();
    tSonarItem5 item5;
    sonar.LoadSonarItem5(&preset, item5);
    // 1 selects channel 0 for the full-width history, and the flipped value gives the other
    // channel to the half-width one. If an attach fails, its handle stays empty.
    const uint8_t primary = item5.primary50kHz != 0 ? 1 : 0;
    (void)SonarAttachDisplay(kLcdWidth, kSonarHistoryRows, kSonarHistoryZoomShift, 0, 1, primary, kMailboxNone,
                             handles[0]);
    (void)SonarAttachDisplay(kLcdWidth / 2, kSonarHistoryRows, kSonarHistoryZoomShift, 0, 1, primary ^ 1, kMailboxNone,
                             handles[1]);
}
