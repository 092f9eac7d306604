/*
 * Draws a dial gauge in two stages: RenderFace paints the fixed face into an off-screen surface,
 * and DrawAt copies that surface to the control's view and draws the needles over it. RenderFace
 * has to run first, because it stores the style and works out the centre, radii, text block and
 * used box that the drawing methods read. GaugeSetValue stores a clamped value and flags it; the
 * needle moves at the next DrawAt. Ticks, zones, labels and needles all go through AngleOfValue,
 * so they agree on where a value lies, with 0 degrees at the top and angles growing clockwise. The
 * style also reads and writes itself as a stream record, and DrawDigits paints a value as digits
 * straight onto the view.
 */
#include "ui/controls/dial_gauge.h"

#include <algorithm>
#include <cmath>

#include "foundation/math_util.h"
#include "graphics/bitmap_slot.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"

namespace {

// Four characters per letter mode, for the minimum, one quarter, three quarters and the maximum of
// the scale. Mode 1 reads "E  F": E at the minimum, F at the maximum, and blanks that LabelFor
// turns into no label.
const char kLetterTable[] = "    E  FC  HD  UNESW    ";
// Modes 0 to 4 are accepted, so the highest index used is 4 * 4 + 3 = 19, inside the 24
// characters.
constexpr int32_t kLetterModes = 5;

// Scheme colour numbers, one row per colourPreset, in the field order of tGaugeColours; reordering
// that struct would silently recolour every preset.
const tGaugeColours kPresets[5] = {
    {2, 4, 2, 43, 2, 45, 4, 32, 45, 2, 32},
    {2, 10, 31, 43, 2, 3, 31, 1, 3, 31, 1},
    {2, 44, 1, 43, 2, 2, 4, 1, 43, 1, 1},
    {2, 45, 1, 43, 2, 2, 4, 1, 2, 32, 1},
    {2, 10, 1, 43, 2, 2, 3, 43, 2, 1, 4},
};
// Indexed by a zone's place within its group, so both groups use the same three colours.
const int32_t kZoneColours[3] = {32, 11, 43};

// Brings any angle into 0..359. The C++ remainder keeps the sign of the dividend, so -30 stays -30
// after the modulo and needs the added 360 to become 330.
int32_t Wrap360(int32_t a)
{
    a %= 360;
    return a < 0 ? a + 360 : a;
}

// Narrows without clamping, unlike ClampCoordinate, so callers must stay within the int16_t range.
tScreenPoint Pt(int32_t x, int32_t y)
{
    return tScreenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

}  // namespace

// ---- style -------------------------------------------------------------------

tGaugeStyle::tGaugeStyle(int32_t type_, const tGaugeStyle& t) : tGaugeStyle(t)
{
    // Everything but the type comes from the template t; the scale is switched on whatever t
    // holds.
    type = type_;
    scaleShown = 1;
}

void tGaugeStyle::Write(tBufferedStream& s) const
{
    // The type leads the record because it decides whether anything follows: a kNoGauge record
    // ends here, and Read stops at the same point. From here on, order and widths must match Read
    // field by field. scaleShown is not stored.
    s.WriteI16(static_cast<int16_t>(type));
    if (type == kNoGauge) return;
    s.WriteI16(static_cast<int16_t>(digitalWindow))
        .WriteI16(static_cast<int16_t>(darkFace))
        .WriteI16(static_cast<int16_t>(colourPreset))
        .WriteI16(static_cast<int16_t>(needleKind));
    s.WriteString(name);
    s.WriteString(unit);
    s.WriteI32(startAngle).WriteI32(endAngle).WriteI32(minimum).WriteI32(maximum).WriteI32(minorStep).WriteI32(
        majorStep);
    s.WriteI16(static_cast<int16_t>(letterLabels))
        .WriteI16(static_cast<int16_t>(reverse))
        .WriteI16(static_cast<int16_t>(textSide));
    s.WriteU8(roundFace);
    for (const auto& group : zones)
        for (const tGaugeZone& z : group) s.WriteU8(z.enabled).WriteI32(z.start).WriteI32(z.end);
}

bool tGaugeStyle::Read(tBufferedStream& s)
{
    *this = tGaugeStyle();
    // The style was reset to its defaults above, so a failed first read or a kNoGauge record
    // leaves no values of the previous style behind.
    int16_t v = 0;
    s.ReadI16(v);
    if (!s.LastReadOk()) return false;
    type = v;
    if (type == kNoGauge) return true;
    // The 16-bit fields pass through temporaries because the members they end up in are wider than
    // the stored form.
    int16_t a = 0, b = 0, c = 0, d = 0;
    s.ReadI16(a).ReadI16(b).ReadI16(c).ReadI16(d);
    digitalWindow = a;
    darkFace = b;
    colourPreset = c;
    needleKind = d;
    s.ReadString(name);
    s.ReadString(unit);
    s.ReadI32(startAngle).ReadI32(endAngle).ReadI32(minimum).ReadI32(maximum).ReadI32(minorStep).ReadI32(majorStep);
    s.ReadI16(a).ReadI16(b).ReadI16(c);
    // The letter mode picks four characters of a 24-character table: a
    // stored mode outside it reads as numeric labels.
    letterLabels = (a >= 0 && a < kLetterModes) ? a : 0;
    reverse = b;
    textSide = c;
    s.ReadU8(roundFace);
    for (auto& group : zones)
        for (tGaugeZone& z : group) s.ReadU8(z.enabled).ReadI32(z.start).ReadI32(z.end);
    // Not part of the record, so a style that was read always shows its scale.
    scaleShown = 1;
    return s.LastReadOk();
}

// ---- helpers -----------------------------------------------------------------

void SplitLeadingDigit(int32_t n, int32_t& digit, int32_t& power)
{
    // Divides until one digit is left and counts the tens: 4700 gives digit 4 and power 1000.
    // Anything below 10, zero and negative numbers included, comes back unchanged with power 1.
    power = 1;
    while (n >= 10) {
        n /= 10;
        power *= 10;
    }
    digit = n;
}

tScreenPoint DoublePointOffset(tScreenPoint p, tScreenPoint o)
{
    // Doubles p and takes off half of o, the halves rounded toward zero: p (50, 40) with o (20,
    // 10) gives (90, 75).
    return Pt(2 * p.x - o.x / 2, 2 * p.y - o.y / 2);
}

// ---- gauge -------------------------------------------------------------------

tGaugeControl::tGaugeControl(tPlacement placement, const tSharedRef<tView>& view) : tControl(placement, view) {}

// Packs two facts into one number: bit 1 is set when the start angle is below the end angle, bit 0
// when the scale runs counter-clockwise. Modes 0 and 3 therefore pass through the top of the dial,
// modes 1 and 2 do not. ArcSpan and OnArc switch on these numbers.
int32_t tGaugeControl::ArcMode() const
{
    const bool rev = style.reverse != 0;
    return style.startAngle < style.endAngle ? (rev ? 3 : 2) : (rev ? 1 : 0);
}

int32_t tGaugeControl::ArcSpan() const
{
    // The result is the unsigned sweep in degrees; AngleOfValue adds the direction. Start 225 and
    // end 135 without reverse is mode 0 and gives 135 - 225 + 360 = 270. Equal angles count as no
    // sweep, so a full circle has to be stored as 0 to 360.
    const int32_t s = style.startAngle, e = style.endAngle;
    switch (ArcMode()) {
    case 0: return s == e ? 0 : e - s + 360;
    case 1: return s - e;
    case 2: return e - s;
    default: return s == e ? 0 : s - e + 360;
    }
}

// Expects an angle in 0..359. The modes that cross the top join their two tests with "or", since
// such an arc consists of a piece before 360 and a piece from 0 on.
bool tGaugeControl::OnArc(int32_t a) const
{
    const int32_t s = style.startAngle, e = style.endAngle;
    switch (ArcMode()) {
    case 0: return a >= s || a <= e;
    case 1: return a >= e && a <= s;
    case 2: return a >= s && a <= e;
    default: return a <= s || a >= e;
    }
}

int32_t tGaugeControl::AngleOfValue(float v) const
{
    const double range = static_cast<double>(style.maximum) - style.minimum;
    // A stored style may hold equal limits: every value sits at the start.
    if (range == 0) return Wrap360(style.startAngle);
    // On a scale of 0 to 100 from 225 to 135 degrees, 50 gives 2.7 * 50 + 225 = 360, wrapped to 0,
    // straight up. With reverse and the angles 135 to 225, 100 gives 135 - 270 = -135, wrapped to
    // 225, the end angle.
    const double d = style.reverse ? -1.0 : 1.0;
    const double a = ArcSpan() / range * (static_cast<double>(v) - style.minimum) * d + style.startAngle;
    return Wrap360(static_cast<int32_t>(std::trunc(a)));
}

// Returns an empty string where a tick is to have no label; DrawScale skips those.
tString tGaugeControl::LabelFor(int32_t v) const
{
    const bool dual = style.type == tGaugeStyle::kDualGauge;
    if (style.letterLabels > 0 && style.letterLabels < kLetterModes) {
        // 64-bit arithmetic keeps the difference and the products below from overflowing with
        // extreme limits.
        const int64_t range = static_cast<int64_t>(style.maximum) - style.minimum;
        const int64_t offset = static_cast<int64_t>(v) - style.minimum;
        int32_t slot = -1;
        // Multiplying instead of dividing makes the quarter tests exact. On 0 to 100 the values 0,
        // 25, 75 and 100 match and 50 gets no letter; on 0 to 10 no whole number is a quarter.
        if (offset == 0) slot = 0;
        else if (offset * 4 == range) slot = 1;
        else if (offset * 4 == range * 3) slot = 2;
        else if (offset == range) slot = 3;
        if (slot < 0) return tString();
        tString letter(kLetterTable[4 * style.letterLabels + slot]);
        // A blank in the table means that this position has no letter in the chosen mode.
        if (*letter.CharAt(0) == NarrowChar(' ')) return tString();
        return letter;
    }
    // A dual gauge leaves its minimum unlabelled; on a full circle that label would fall on the
    // same spot as the maximum's.
    if (dual && v == style.minimum) return tString();
    // The division drops the remainder, so 1500 is labelled 1. A dual gauge divides by 1000
    // whatever its major step is.
    return tString((showThousands || dual) ? v / 1000 : v);
}

// Works in face coordinates, around cx and cy. Sine and cosine are fixed-point with 16 fraction
// bits, hence the 64-bit product and the shift; the y part is subtracted because y grows downward.
tScreenPoint tGaugeControl::PointAt(int32_t angle, int32_t r) const
{
    return Pt(cx + static_cast<int32_t>((static_cast<int64_t>(IntSin(angle)) * r) >> 16),
              cy - static_cast<int32_t>((static_cast<int64_t>(IntCos(angle)) * r) >> 16));
}

void tGaugeControl::GaugeSetValue(float value, int32_t n)
{
    // An index other than 0, 1 or 2 is ignored without a report.
    if (n < 0 || n > 2) return;
    // Sorting the limits first matters because std::clamp needs its lower bound not to exceed the
    // upper one, and a style may hold them the other way round.
    const float lo = static_cast<float>(std::min(style.minimum, style.maximum));
    const float hi = static_cast<float>(std::max(style.minimum, style.maximum));
    values[n] = std::clamp(value, lo, hi);
    changed[n] = 1;
}

void tGaugeControl::RenderFace(const tGaugeStyle& s)
{
    faceView = tSharedRef<tView>::New();
    faceSurface = tCountedHandle();
    if (CreateSurface(PackSize(width, height), false, 2, faceSurface) != 0 || faceView.Get() == nullptr) {
        // Dropping the view tells DrawAt that there is no face to copy. The return comes before
        // the new style is taken over, so the previous style and geometry stay in force.
        faceView = tSharedRef<tView>();
        return;
    }
    tView& v = *faceView;
    v.SetSurface(faceSurface);
    v.SetClipRect(MakeRect(0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)));
    v.SetColorFromScheme(kColorBackground, 0);
    v.DrawFrame(0, 0, width - 1, height - 1, 0, 0);

    showThousands = 0;
    // Must come before the geometry below: ArcMode, OnArc and PointAt read the member, not the
    // parameter.
    style = s;
    for (int32_t i = 0; i < 3; ++i) {
        values[i] = 0;
        changed[i] = 0;
    }
    // A preset number outside 0..4 keeps the colours the gauge already has.
    if (style.colourPreset >= 0 && style.colourPreset < 5) colours = kPresets[style.colourPreset];
    arcMode = ArcMode();

    // Each radius derives from the one before. A 200 by 200 round face gives radius 98,
    // needleRadius 91, tickRadius 75 and hubRadius 7; with a labelHeight of 10, labelRadius is 63
    // and textLimit 60. labelHeight belongs to the control's own label, so font and label should
    // be set before the face is rendered.
    cx = static_cast<int16_t>(width / 2);
    cy = static_cast<int16_t>(height / 2);
    const int32_t c = std::min<int32_t>(width, height);
    radius = static_cast<int16_t>(c / 2 - 2);
    needleRadius = static_cast<int16_t>(radius * 93 / 100);
    tickRadius = static_cast<int16_t>((style.roundFace ? needleRadius : radius) * 83 / 100);
    hubRadius = static_cast<int16_t>(needleRadius / 16 + 2);
    labelRadius = static_cast<int16_t>(tickRadius - (labelHeight * 7 / 10) - 5);
    textLimit = static_cast<int16_t>(tickRadius - labelHeight - 5);
    // From here on LabelFor shortens the numbers by a factor of 1000, and the "x1000" line tells
    // the reader so.
    showThousands = style.majorStep > 999 ? 1 : 0;

    // The text block: name, unit and "x1000" one under the other.
    tTextSize nameSize, unitSize, thousandsSize;
    // k counts the text lines that will be drawn and decides below how far the block is moved.
    int32_t k = 0;
    int32_t blockWidth = 0;
    if (!style.name.IsEmpty() && MeasureText(font, style.name, nameSize) == 0) {
        ++k;
        blockWidth = std::max(blockWidth, nameSize.width);
    }
    if (!style.unit.IsEmpty() && MeasureText(font, style.unit, unitSize) == 0) {
        ++k;
        blockWidth = std::max(blockWidth, unitSize.width);
    }
    if (showThousands && MeasureText(font, tString("x1000"), thousandsSize) == 0) {
        ++k;
        blockWidth = std::max(blockWidth, thousandsSize.width);
    }
    int32_t h = nameSize.height > 0 ? nameSize.height : std::max(unitSize.height, thousandsSize.height);
    lineHeight = static_cast<int16_t>(h);
    // Indexed by textSide: above, below, right and left of the centre.
    static const int32_t kSideAngles[4] = {0, 180, 90, 270};
    const int32_t side = std::clamp(style.textSide, 0, 3);
    // Where the scale passes the chosen side, the text must stay inside the tick labels; on an
    // open side it may use the room out to needleRadius.
    const int32_t reach = OnArc(kSideAngles[side]) ? textLimit : needleRadius;
    int32_t u = (reach - hubRadius) / 2;
    int32_t bx = cx, by = cy;
    if (side <= 1) {
        // by is the middle of the first line and further lines go below it, so on a round face the
        // distance depends on the line count: u = 26 becomes 39 for one line and 13 for three.
        if (style.roundFace) u = k == 1 ? u * 3 / 2 : (k == 3 ? u / 2 : u);
        by = side == 0 ? cy - u : cy + u;
    } else {
        bx = side == 2 ? cx + u : cx - u;
        by = k == 1 ? cy : (k == 2 ? cy - h / 2 : cy - h);
    }
    // DrawScale adds lineHeight / 2 to this top edge to get back the middle of the first line.
    const int32_t blockTop = by - h / 2;
    textBlock = MakeRect(static_cast<int16_t>(bx - blockWidth / 2), static_cast<int16_t>(blockTop),
                         static_cast<int16_t>(bx - blockWidth / 2 + blockWidth - 1),
                         static_cast<int16_t>(blockTop + k * h - 1));

    // The part of the face in use.
    if (style.roundFace) {
        faceOffset = Pt(0, 0);
        usedBox = MakeRect(0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1));
    } else {
        // Starts from the hub's square and grows it point by point, so the needle's pivot is
        // inside the box whatever the arc.
        int32_t l = cx - hubRadius, t = cy - hubRadius, r = cx + hubRadius, b = cy + hubRadius;
        auto take = [&](tScreenPoint p) {
            l = std::min<int32_t>(l, p.x);
            t = std::min<int32_t>(t, p.y);
            r = std::max<int32_t>(r, p.x);
            b = std::max<int32_t>(b, p.y);
        };
        take(PointAt(style.startAngle, radius));
        take(PointAt(style.endAngle, radius));
        // An arc reaches its extremes either at its ends or where it crosses a quarter angle, so
        // these few points bound all of it.
        for (int32_t a : {0, 90, 180, 270})
            if (OnArc(a)) take(PointAt(a, radius));
        if (k > 0) {
            take(Pt(textBlock.left, textBlock.top));
            take(Pt(textBlock.right, textBlock.bottom));
        }
        l = std::max(l, 0);
        t = std::max(t, 0);
        r = std::min(r, width - 1);
        b = std::min(b, height - 1);
        // DrawAt subtracts this offset, which puts the corner of the used part, not of the whole
        // surface, at the requested point.
        faceOffset = Pt(l, t);
        usedBox = MakeRect(static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                           static_cast<int16_t>(b));
    }

    // Overrides the preset, so it has to follow the preset's loading and precede all drawing in
    // these colours.
    if (style.darkFace > 0) {
        colours.face = 0;
        colours.minorTick = 2;
        colours.text1 = 2;
        colours.text2 = 1;
    }
    if (style.roundFace) {
        v.SetColorFromScheme(kColorPen, colours.bezelOutline);
        v.SetColorFromScheme(kColorBackground, colours.bezelFill);
        // The smaller disc drawn next covers the middle and leaves the bezel as a ring.
        v.DrawCircle(cx, cy, radius, 5);
        if (style.digitalWindow == 1) {
            v.SetColorFromScheme(kColorBackground, 6);
            v.DrawCircle(cx, cy, needleRadius, 3);
            const int32_t n = needleRadius;
            // Half the chord of a circle of radius n - 2 at height n / 2, so the window's corners
            // stay on the disc: n = 91 gives the root of 7921 - 2025, about 76. For n = 2 the
            // difference is -1, and the floor of 0 keeps it from turning into a huge unsigned
            // number.
            const int32_t halfWidth = IntSqrt(static_cast<uint32_t>(std::max((n - 2) * (n - 2) - (n / 2) * (n / 2), 0)));
            v.SetColorFromScheme(kColorBackground, 5);
            v.DrawFrame(cx - halfWidth, cy - n / 2, cx + halfWidth, cy + n / 2, 8, 0);
        } else {
            v.SetColorFromScheme(kColorBackground, colours.face);
            v.DrawCircle(cx, cy, needleRadius, 3);
        }
    }
    // A style with equal or swapped limits gets a face without ticks, zones or texts.
    if (style.minimum < style.maximum && style.scaleShown) DrawScale(v);
}

void tGaugeControl::DrawScale(tView& v)
{
    const bool dual = style.type == tGaugeStyle::kDualGauge;
    const int32_t textFlags = (style.roundFace && style.darkFace <= 0) ? 3 : 0x403;
    v.SetFont(font);
    v.SetColorFromScheme(kColorText, colours.text1);
    v.SetColorFromScheme(kColorTextOutline, colours.text2);
    const int32_t x = (textBlock.left + textBlock.right) / 2;
    int32_t y = textBlock.top + lineHeight / 2;
    // Same order and same skipping of empty texts as in RenderFace, which sized the block for
    // these lines.
    for (const tString* t : {&style.name, &style.unit}) {
        if (t->IsEmpty()) continue;
        v.DrawText(x, y, *t, textFlags, 0);
        y += lineHeight;
    }
    if (showThousands && !dual) v.DrawText(x, y, tString("x1000"), textFlags, 0);

    const int32_t outer = style.roundFace ? needleRadius : radius;
    for (int32_t g = 0; g < 2; ++g)
        for (int32_t z = 0; z < 3; ++z) {
            const tGaugeZone& zone = style.zones[g][z];
            if (!zone.enabled || zone.start >= zone.end) continue;
            // Zones are cut to the scale; one that lies wholly outside, such as 120 to 150 on a
            // scale ending at 100, leaves lo above hi and is skipped.
            const int32_t lo = std::max(zone.start, style.minimum);
            const int32_t hi = std::min(zone.end, style.maximum);
            if (lo >= hi) continue;
            int32_t a0 = AngleOfValue(static_cast<float>(lo));
            int32_t a1 = AngleOfValue(static_cast<float>(hi));
            // On a reversed scale higher values have smaller angles, so the ends are swapped to
            // keep the segment running clockwise. A segment across the top gets 360 added to its
            // end: with 0 to 100 on 225 to 135 degrees, the zone 40 to 60 runs from 333 to 27,
            // passed on as 387.
            if (style.reverse) std::swap(a0, a1);
            if (a1 < a0) a1 += 360;
            v.SetColorFromScheme(kColorBackground, kZoneColours[z]);
            // The first group stops 2 pixels short of the rim; the second is drawn later, over it,
            // and reaches the rim.
            v.DrawRingSegment(cx, cy, tickRadius, outer - (g == 0 ? 2 : 0), a0, a1);
        }

    // A step of zero or less would keep the loop below from ever ending.
    const int32_t minor = style.minorStep > 0 ? style.minorStep : 1;
    const int32_t major = style.majorStep;
    // The 64-bit counter can step past a maximum near the int32_t limit without overflowing.
    for (int64_t value = style.minimum; value <= style.maximum; value += minor) {
        const int32_t val = static_cast<int32_t>(value);
        const int32_t a = AngleOfValue(static_cast<float>(val));
        // Major ticks count from the minimum, not from zero, and appear only where a minor step
        // lands: steps of 20 and 50 from 0 to 100 give major ticks at 0 and 100. A major step of 0
        // means none and must not reach the remainder.
        const bool isMajor = major != 0 && (static_cast<int64_t>(val) - style.minimum) % major == 0;
        const tScreenPoint outerPoint = PointAt(a, outer - 3);
        if (!isMajor) {
            const tScreenPoint p = PointAt(a, tickRadius + 2);
            v.SetColorFromScheme(kColorPen, colours.minorTick);
            v.DrawShape(p.x, p.y, outerPoint.x, outerPoint.y, 0, true, 0);
            continue;
        }
        const tScreenPoint p = PointAt(a, tickRadius - 5);
        // The same line is drawn twice, and the second pass in the minor colour has to come last
        // to lie on top of the first.
        v.SetColorFromScheme(kColorPen, colours.majorTick);
        v.DrawShape(p.x, p.y, outerPoint.x, outerPoint.y, 3, true, 0);
        v.SetColorFromScheme(kColorPen, colours.minorTick);
        v.DrawShape(p.x, p.y, outerPoint.x, outerPoint.y, 1, true, 0);
        const tString text = LabelFor(val);
        if (!text.IsEmpty()) {
            const tScreenPoint l = PointAt(a, labelRadius);
            v.DrawText(l.x, l.y, text, textFlags, 0);
        }
    }
}

void tGaugeControl::DrawNeedle(tView& v, tScreenPoint centre, int32_t n)
{
    const bool dual = style.type == tGaugeStyle::kDualGauge;
    const int32_t angle = AngleOfValue(values[n]);
    // On a 200 by 200 gauge needle 0 is 75 long and the others start from needleRadius, 91. Most
    // shapes below take a further quarter off on a dual gauge, which makes needle 0 56 long.
    int32_t length = n == 0 ? std::min<int32_t>(width, height) / 2 * 75 / 100 : needleRadius;
    int32_t base = hubRadius - 2;
    // Needle 2 is a plain line whatever the style says; a stored kind outside 0..4 is pulled to
    // the nearest valid one.
    int32_t kind = n == 2 ? 1 : std::clamp(style.needleKind, 0, 4);
    int32_t edge = colours.needleEdge;
    const int32_t cosA = IntCos(angle), sinA = IntSin(angle);
    // Like PointAt, but around the given centre, since needles are drawn on the control's view and
    // not on the face surface.
    auto at = [&](int32_t a, int32_t r) {
        return Pt(centre.x + static_cast<int32_t>((static_cast<int64_t>(IntSin(a)) * r) >> 16),
                  centre.y - static_cast<int32_t>((static_cast<int64_t>(IntCos(a)) * r) >> 16));
    };
    // A point b pixels from the centre at right angles to the needle; for a needle pointing up,
    // sign 1 is to the right and -1 to the left.
    auto side = [&](int32_t b, int32_t sign) {
        return Pt(centre.x + sign * static_cast<int32_t>((static_cast<int64_t>(cosA) * b) >> 16),
                  centre.y + sign * static_cast<int32_t>((static_cast<int64_t>(sinA) * b) >> 16));
    };
    // A bar with parallel sides up to nine tenths of its length, then a point. Pointing up with b
    // = 5 and len = 75, one side runs from (-5, 0) to (-5, -67) and the tip is at (0, -75),
    // relative to the centre.
    auto kite = [&](int32_t a, int32_t len, int32_t b, int32_t colour) {
        const tScreenPoint p1 = side(b, -1), p2 = side(b, 1);
        const tScreenPoint tip = at(a, len);
        const tScreenPoint along = Pt(tip.x - centre.x, tip.y - centre.y);
        const tScreenPoint s1 = Pt(p1.x + along.x * 9 / 10, p1.y + along.y * 9 / 10);
        const tScreenPoint s2 = Pt(p2.x + along.x * 9 / 10, p2.y + along.y * 9 / 10);
        const tScreenPoint poly[5] = {p1, s1, tip, s2, p2};
        v.SetColorFromScheme(kColorBackground, colour);
        v.BeginPolygon();
        for (const tScreenPoint& p : poly) v.PolygonVertex(p.x, p.y);
        v.ClosePolygon();
        v.FillPolygon();
        // The outline follows the fill, which would otherwise cover its inner half.
        v.SetColorFromScheme(kColorPen, edge);
        for (int32_t i = 0; i < 5; ++i) {
            const tScreenPoint a1 = poly[i], b1 = poly[(i + 1) % 5];
            v.DrawShape(a1.x, a1.y, b1.x, b1.y, 1, true, 0);
        }
    };
    switch (kind) {
    case 1: {
        if (dual || n == 2) length = length * 75 / 100;
        const tScreenPoint tip = at(angle, length);
        v.SetColorFromScheme(kColorPen, colours.text1);
        v.DrawShape(centre.x, centre.y, tip.x, tip.y, 2, true, 0);
        edge = colours.text1;
        break;
    }
    case 2:
        base = hubRadius - 3;
        if (dual) length = length * 75 / 100;
        kite(angle, length, base, colours.needle);
        break;
    case 3: {
        // This shape takes its size from the hub alone, not from length: hubRadius 7 gives b = 8
        // and a tip 56 pixels out. The lower bounds of 1 keep the polygon from collapsing on a
        // tiny gauge.
        base = hubRadius * 3 / 2 - 2;
        const int32_t b = std::max(base, 1);
        // Head: tip 7 B out, corners 5 B out and B to each side; a shaft of
        // half-width B / 2 back to 2 B behind the centre.
        auto off = [&](int32_t along, int32_t across) {
            // Turns needle coordinates into view coordinates; both terms are summed before the
            // shift, so they are rounded once.
            const int32_t x = static_cast<int32_t>((static_cast<int64_t>(sinA) * along + static_cast<int64_t>(cosA) * across) >> 16);
            const int32_t y = static_cast<int32_t>((-static_cast<int64_t>(cosA) * along + static_cast<int64_t>(sinA) * across) >> 16);
            return Pt(centre.x + x, centre.y + y);
        };
        const int32_t half = std::max(b / 2, 1);
        const tScreenPoint poly[7] = {off(7 * b, 0),      off(5 * b, b),  off(5 * b, half), off(-2 * b, half),
                                      off(-2 * b, -half), off(5 * b, -half), off(5 * b, -b)};
        v.SetColorFromScheme(kColorBackground, colours.needle);
        v.BeginPolygon();
        for (const tScreenPoint& p : poly) v.PolygonVertex(p.x, p.y);
        v.ClosePolygon();
        v.FillPolygon();
        v.SetColorFromScheme(kColorPen, edge);
        for (int32_t i = 0; i < 7; ++i)
            v.DrawShape(poly[i].x, poly[i].y, poly[(i + 1) % 7].x, poly[(i + 1) % 7].y, 1, true, 0);
        break;
    }
    case 4:
        kite(angle, length * 60 / 100, hubRadius - 2, colours.needle);
        // A shorter counterpart in the text colour points the opposite way.
        kite(Wrap360(angle + 180), length * 50 / 100, hubRadius - 3, colours.text1);
        break;
    default: {
        if (dual) length = length * 75 / 100;
        const tScreenPoint tri[3] = {side(base, -1), side(base, 1), at(angle, length)};
        v.SetColorFromScheme(kColorBackground, colours.needle);
        v.DrawTriangle(tri, 2, 0, Pt(0, 0), 0, 0);
        break;
    }
    }
    // The hub is drawn after the needle so that it hides the needle's root at the pivot.
    v.SetColorFromScheme(kColorPen, 1);
    v.SetColorFromScheme(kColorBackground, 2);
    v.DrawCircle(centre.x, centre.y, hubRadius, 4);
    v.SetColorFromScheme(kColorPen, 7);
    v.SetColorFromScheme(kColorBackground, 6);
}

void tGaugeControl::DrawAt(tScreenPoint point)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    drawPosition = point;
    // With the used part starting at (20, 0) on the surface, a point of (100, 50) gives the origin
    // (80, 50), and the visible gauge begins exactly at the point.
    const tScreenPoint origin = Pt(point.x - faceOffset.x, point.y - faceOffset.y);
    if (faceView.Get() != nullptr)
        v.CopySurfaceRect(Pt(width, height), faceSurface, Pt(0, 0), origin, false);
    // A face with a digital window has no needles; its value is shown through DrawDigits, which
    // the caller invokes with a position.
    if (style.digitalWindow != 1) {
        v.PushState();
        // Keeps needle tails and wide shapes from painting outside the used part, where the face
        // copy would not belong to the gauge.
        v.SetClipRect(MakeRect(static_cast<int16_t>(origin.x + usedBox.left), static_cast<int16_t>(origin.y + usedBox.top),
                               static_cast<int16_t>(origin.x + usedBox.right),
                               static_cast<int16_t>(origin.y + usedBox.bottom)));
        const tScreenPoint centre = Pt(origin.x + cx, origin.y + cy);
        if (style.type == tGaugeStyle::kDualGauge) {
            // Needle 0 goes last so that it and its hub lie on top of the others.
            DrawNeedle(v, centre, 2);
            DrawNeedle(v, centre, 1);
        }
        DrawNeedle(v, centre, 0);
        v.PopState();
    }
    v.SetColorFromScheme(kColorText, 7);
    v.SetColorFromScheme(kColorTextOutline, 8);
    v.SetColorFromScheme(kColorBackground, 6);
}

// x and y are the middle of the row of digits in view coordinates, not relative to the gauge.
void tGaugeControl::DrawDigits(float value, int32_t x, int32_t y)
{
    if (view.Get() == nullptr) return;
    tView& v = *view;
    tString text;
    FloatToString(text, value, 7, 0, '0');
    tTextSize size;
    // The width of "0" serves as the cell width for every character, so the digits keep their
    // places as the value changes.
    if (MeasureText(font, tString("0"), size) != 0) return;
    // Leading characters are dropped until the row is narrower than this limit, but one always
    // stays. With digits 10 wide, 42 starts as "0000042", 7 * 13 - 3 = 88 pixels; at a limit of 60
    // four remain, 49 pixels wide, reading "0042". A larger number loses its high digits the same
    // way.
    const int32_t limit = std::min<int32_t>(width, height);
    while (text.Length() > 1 && text.Length() * (size.width + 3) - 3 >= limit) text = text.Mid(1, text.Length() - 1);
    const int32_t n = text.Length();
    const int32_t total = n * (size.width + 3) - 3;
    int32_t left = x - total / 2;
    v.SetFont(font);
    for (int32_t i = 0; i < n; ++i, left += size.width + 3) {
        // Each cell is filled with the face colour first, which erases the digit drawn there
        // before; no face copy is needed between two values.
        v.SetColorFromScheme(kColorBackground, colours.face);
        v.DrawFrame(left, y - size.height / 2, left + size.width - 1, y - size.height / 2 + size.height - 1, 0, 0);
        v.SetColorFromScheme(kColorText, colours.digital);
        // Mid takes the first and the last index, both included, so (i, i) is a single character.
        v.DrawText(left, y - size.height / 2, text.Mid(i, i), 0, 0);
    }
}
