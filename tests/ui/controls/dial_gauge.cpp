// Dial gauges: arc modes and needle angles, labels (x1000, letters), value
// clamping, the stored style's stream form (including faulty stored
// records), the helpers, and face and needle drawing.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"
#include "support/list_surface.h"
#include "ui/controls/dial_gauge.h"

namespace {

// Checks dial gauges by handing a style to a control and reading back angles, labels and pixels.
// Style builds a base record that the tests then alter. RenderFace takes it into the gauge,
// GaugeSetValue sets a needle's value and DrawAt puts the result on the surface, and the drawing
// test makes the calls in that order. The stream test needs no surface: it writes a style to a
// byte block, reads it back, then damages the block and reads again.
constexpr uint8_t kBackdrop = 200;

// The default range of 0..100 with a major step of 25 has five labelled values, and the label
// loops rely on that when they ask for i * 25.
tGaugeStyle Style(int32_t start, int32_t end, int32_t reverse, int32_t minimum = 0, int32_t maximum = 100)
{
    tGaugeStyle s;
    s.type = 7;
    s.startAngle = start;
    s.endAngle = end;
    s.reverse = reverse;
    s.minimum = minimum;
    s.maximum = maximum;
    s.minorStep = 5;
    s.majorStep = 25;
    s.roundFace = 1;
    return s;
}

}  // namespace

TEST(DialGauge, ArcModesAndAngles)
{
    listtest::tSurface s(200, 200, kBackdrop);
    struct tCase {
        int32_t start, end, reverse;
        int32_t mode, span;
        int32_t atMinimum, atHalf, atMaximum;
    };
    // Angles grow clockwise from the top, and reverse walks the arc the other way. From 225
    // forward to 135 the arc passes 0 and spans 270, so half the range is 225 + 135 = 360, given
    // as 0. Equal ends span 0, not a full circle, so all three values land on 40.
    const tCase cases[] = {
        {225, 135, 0, 0, 270, 225, 0, 135},
        {135, 225, 1, 3, 270, 135, 0, 225},
        {90, 270, 0, 2, 180, 90, 180, 270},
        {270, 90, 1, 1, 180, 270, 180, 90},
        {40, 40, 0, 0, 0, 40, 40, 40},
    };
    for (const tCase& c : cases) {
        tGaugeControl g(tPlacement{0, 0, 120, 120}, s.view);
        g.RenderFace(Style(c.start, c.end, c.reverse));
        EXPECT_EQ(g.ArcMode(), c.mode) << c.start << "-" << c.end;
        EXPECT_EQ(g.ArcSpan(), c.span) << c.start << "-" << c.end;
        EXPECT_EQ(g.AngleOfValue(0), c.atMinimum) << c.start << "-" << c.end;
        EXPECT_EQ(g.AngleOfValue(50), c.atHalf) << c.start << "-" << c.end;
        EXPECT_EQ(g.AngleOfValue(100), c.atMaximum) << c.start << "-" << c.end;
    }
    tGaugeControl g(tPlacement{0, 0, 120, 120}, s.view);
    g.RenderFace(Style(225, 135, 0));
    // The arc runs from 225 through 0 to 135, which leaves a gap of 90 degrees around 180.
    EXPECT_TRUE(g.OnArc(300));
    EXPECT_TRUE(g.OnArc(0));
    EXPECT_FALSE(g.OnArc(180));
    // Values beyond the range are pinned to its ends.
    g.GaugeSetValue(150, 0);
    EXPECT_EQ(g.values[0], 100);
    EXPECT_EQ(g.changed[0], 1);
    // Without the pinning, 150 would give 225 + 405 = 630, which is 270 and looks like a valid
    // reading.
    EXPECT_EQ(g.AngleOfValue(g.values[0]), 135);
    g.GaugeSetValue(-3, 1);
    EXPECT_EQ(g.values[1], 0);
    g.GaugeSetValue(5, 3);  // no such value: ignored
}

TEST(DialGauge, Labels)
{
    listtest::tSurface s(200, 200, kBackdrop);
    tGaugeControl rpm(tPlacement{0, 0, 120, 120}, s.view);
    tGaugeStyle st = Style(225, 135, 0, 0, 6000);
    st.minorStep = 500;
    st.majorStep = 1000;
    rpm.RenderFace(st);
    // A maximum of 6000 switches the labels to thousands, so 2000 reads "2".
    EXPECT_EQ(rpm.showThousands, 1);
    EXPECT_EQ(rpm.LabelFor(0), tString("0"));
    EXPECT_EQ(rpm.LabelFor(2000), tString("2"));

    tGaugeControl fuel(tPlacement{0, 0, 120, 120}, s.view);
    tGaugeStyle f = Style(270, 90, 0);
    f.letterLabels = 1;
    fuel.RenderFace(f);
    const char* expected[] = {"E", "", "", "", "F"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(fuel.LabelFor(i * 25), tString(expected[i])) << i * 25;
    // The style has changed, so the face is rendered again before its labels are asked for. In
    // mode 4 the middle value, 50, has no letter.
    f.letterLabels = 4;
    fuel.RenderFace(f);
    const char* compass[] = {"N", "E", "", "S", "W"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(fuel.LabelFor(i * 25), tString(compass[i])) << i * 25;
}

TEST(DialGauge, StyleStream)
{
    tGaugeStyle st = Style(225, 135, 1, -10, 90);
    st.name = tString("Oil");
    st.unit = tString("psi");
    st.letterLabels = 2;
    st.needleKind = 3;
    st.colourPreset = 4;
    st.textSide = 2;
    st.zones[1][2] = tGaugeZone{1, 70, 90};
    uint8_t block[512] = {};
    tMemoryStream out;
    out.SetBuffer(block, sizeof block);
    st.Write(out);
    const int32_t written = out.WritePosition();
    // i16 x 5, two strings (u32 length + bytes), i32 x 6, i16 x 3, u8, 6 zones.
    EXPECT_EQ(written, 10 + 4 + 3 + 4 + 3 + 24 + 6 + 1 + 6 * 9);

    tMemoryStream in;
    // The reader gets the 109 written bytes, not the whole block, so reading beyond the record
    // cannot pass unnoticed as zeros.
    in.SetBuffer(block, written);
    tGaugeStyle back;
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(back.name, st.name);
    EXPECT_EQ(back.unit, st.unit);
    EXPECT_EQ(back.minimum, -10);
    EXPECT_EQ(back.reverse, 1);
    EXPECT_EQ(back.letterLabels, 2);
    EXPECT_EQ(back.needleKind, 3);
    EXPECT_EQ(back.textSide, 2);
    EXPECT_EQ(back.zones[1][2].end, 90);
    EXPECT_EQ(back.scaleShown, 1);

    // No gauge: the type alone.
    tGaugeStyle none;
    tMemoryStream n;
    uint8_t small[8] = {};
    n.SetBuffer(small, sizeof small);
    none.Write(n);
    EXPECT_EQ(n.WritePosition(), 2);
    tMemoryStream nin;
    nin.SetBuffer(small, 2);
    tGaugeStyle read;
    // Set to 5 beforehand so that the 0 below proves Read resets fields which a two-byte record
    // does not hold.
    read.minimum = 5;
    EXPECT_TRUE(read.Read(nin));
    EXPECT_EQ(read.type, 15);
    EXPECT_EQ(read.minimum, 0);

    // A stored letter mode past the table reads as numeric labels; a
    // truncated record reports failure.
    block[10 + 7 + 7 + 24] = 9;
    tMemoryStream bad;
    bad.SetBuffer(block, written);
    ASSERT_TRUE(back.Read(bad));
    EXPECT_EQ(back.letterLabels, 0);
    tMemoryStream cut;
    // 20 bytes end inside the second string's length: 10 + 7 are used before it, which leaves 3 of
    // its 4 bytes.
    cut.SetBuffer(block, 20);
    EXPECT_FALSE(back.Read(cut));
}

TEST(DialGauge, Helpers)
{
    const int32_t cases[][3] = {{3456, 3, 1000}, {7, 7, 1}, {10, 1, 10}, {99, 9, 10}, {0, 0, 1}};
    for (const auto& c : cases) {
        int32_t digit = -1, power = -1;
        SplitLeadingDigit(c[0], digit, power);
        EXPECT_EQ(digit, c[1]) << c[0];
        EXPECT_EQ(power, c[2]) << c[0];
    }
    // The expected point fits twice the first less half the second, with the half cut to a whole
    // number: 2 * 10 - 3 = 17 and 2 * 20 - 4 = 36.
    const tScreenPoint p = DoublePointOffset(tScreenPoint{10, 20}, tScreenPoint{6, 9});
    EXPECT_EQ(p.x, 17);
    EXPECT_EQ(p.y, 36);
}

TEST(DialGauge, FaceAndNeedles)
{
    listtest::tSurface s(420, 150, kBackdrop);
    struct tCase {
        int32_t kind;
        int16_t x;
    };
    const tCase kinds[] = {{0, 0}, {2, 140}, {4, 280}};
    for (const tCase& k : kinds) {
        tGaugeControl g(tPlacement{0, 0, 140, 140}, s.view);
        tGaugeStyle st = Style(225, 135, 0);
        st.name = tString("Speed");
        st.unit = tString("kn");
        st.needleKind = k.kind;
        st.colourPreset = 1;
        st.zones[0][2] = tGaugeZone{1, 80, 100};
        g.RenderFace(st);
        ASSERT_NE(g.faceView.Get(), nullptr);
        g.GaugeSetValue(60, 0);
        g.DrawAt(tScreenPoint{k.x, 5});
    }
    // The needle of the first gauge at 60 of 0..100 points to 225 + 162 =
    // 27 degrees: the needle colour lies along that direction and not the
    // opposite one.
    uint8_t needle = 0;
    ResourceManager().GetSchemeColour(43, needle);
    // The centre is half of 140 across, and half of 140 plus the 5 rows of DrawAt down. The tip is
    // then (83, 49) and its mirror point (57, 101).
    const int32_t cx = 70, cy = 75;
    const int32_t r = 30;
    const int32_t tipX = cx + static_cast<int32_t>(r * 0.454), tipY = cy - static_cast<int32_t>(r * 0.891);
    EXPECT_EQ(s.At(tipX, tipY), needle);
    EXPECT_NE(s.At(cx - (tipX - cx), cy + (cy - tipY)), needle);
    EXPECT_TRUE(s.WritePng("dial_gauge.png"));

    // Equal limits from a stored style: no scale, the needle at the start.
    tGaugeControl flat(tPlacement{0, 0, 80, 80}, s.view);
    // The range is 0 wide, so a value has no share of the arc; 70 is pinned to 50. This gauge is
    // drawn after the picture is written and does not appear in it.
    flat.RenderFace(Style(200, 100, 0, 50, 50));
    flat.GaugeSetValue(70, 0);
    EXPECT_EQ(flat.AngleOfValue(flat.values[0]), 200);
    flat.DrawAt(tScreenPoint{0, 0});
}
