/*
 * Turns chart texts into soundings and map symbols by walking each text with a small case-blind
 * cursor. A depth label is split into sign, number and unit, converted through metres and cut into
 * whole and tenths. A light or mark label runs through an ordered prefix table, then a light
 * character and a colour, and SymbolForLabel maps the resulting tLightLabel to an icon number. The
 * chart colour at the position can turn a buoy into a light or into nothing.
 */
#include "charts/adapter/chart_labels.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charts/raster/wk_raster.h"

namespace {

constexpr int32_t kLandFillColour = 14;

// A cursor over a description, comparing without case.
struct tLabelCursor {
    std::string text;
    size_t at = 0;

    [[nodiscard]] bool Starts(const char* prefix) const
    {
        const size_t n = std::strlen(prefix);
        // Checked before the loop, so a prefix longer than the rest of the text fails without
        // reading past its end.
        if (at + n > text.size()) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::toupper(uint8_t(text[at + i])) != std::toupper(uint8_t(prefix[i]))) return false;
        return true;
    }
    // Moves the cursor only on a match, so a chain of calls joined by || takes just the first
    // prefix that fits.
    bool Take(const char* prefix)
    {
        if (!Starts(prefix)) return false;
        at += std::strlen(prefix);
        return true;
    }
    // The '\0' given at the end matches no blank, bracket or digit, so callers need no length
    // test.
    [[nodiscard]] char Peek() const { return at < text.size() ? text[at] : '\0'; }
    void SkipBlanks()
    {
        while (Peek() == ' ') ++at;
    }
};

// With taken set, the cursor position after the prefix goes into tLightLabel::taken; it counts
// from the start of the text, including leading blanks, digit and bracket. A colour of -1 means no
// further band.
struct tPrefixRule {
    const char* prefix;
    int32_t kind;
    int32_t colours[3];
    bool taken;
};

// In the order they are tried; "MO", "R LTS"/"R TR" and "LT MARKER" have
// rules of their own.
constexpr tPrefixRule kPrefixes[] = {
    {"!", kLabelDanger, {0, -1, -1}, true},
    {"MB", kLabelMooringBuoy, {0, -1, -1}, true},
    {"TANK", kLabelTank, {0, -1, -1}, false},
    {"MO", -1, {0, -1, -1}, false},
    {"ROT", kLabelLight, {0, -1, -1}, false},
    {"RACON", kLabelRadarBeacon, {kLabelRacon, -1, -1}, false},
    {"G", kLabelBuoy, {kLabelGreen, -1, -1}, true},
    {"R LTS", kLabelRadioLight, {0, -1, -1}, false},
    {"R TR", kLabelRadioLight, {0, -1, -1}, false},
    {"LFL", kLabelBandedBuoy, {kLabelRed, kLabelWhite, -1}, true},
    {"OR", kLabelBuoy, {kLabelOrange, -1, -1}, true},
    {"RW", kLabelBandedBuoy, {kLabelRed, kLabelWhite, -1}, true},
    {"R", kLabelBuoy, {kLabelRed, -1, -1}, true},
    {"YBY", kLabelBandedBuoy, {kLabelYellow, kLabelBlack, kLabelYellow}, true},
    {"YB", kLabelBandedBuoy, {kLabelYellow, kLabelBlack, -1}, true},
    {"YR", kLabelBandedBuoy, {kLabelYellow, kLabelRed, -1}, true},
    {"Y", kLabelBuoy, {kLabelYellow, -1, -1}, true},
    {"BYB", kLabelBandedBuoy, {kLabelBlack, kLabelYellow, kLabelBlack}, true},
    {"BRB", kLabelBandedBuoy, {kLabelBlack, kLabelRed, kLabelBlack}, true},
    {"BY", kLabelBandedBuoy, {kLabelBlack, kLabelYellow, -1}, true},
    {"BW", kLabelBandedBuoy, {kLabelBlack, kLabelWhite, -1}, true},
    {"B", kLabelBuoy, {kLabelBlack, -1, -1}, true},
    {"LT MARKER", kLabelLight, {kLabelRacon, -1, -1}, false},
};

void SetColours(tLightLabel& out, const int32_t (&colours)[3])
{
    for (int32_t i = 0; i < 3; ++i) out.colours[i] = colours[i];
}

}  // namespace

// Every refusal comes before the result is filled, so a text that is no depth leaves out zeroed.
// The number is kept as a magnitude: "-1.5" in metres gives whole 1, tenths 5 and kDepthNegative.
wkResult ParseDepthLabel(const char* text, int32_t targetUnit, tDepthLabel& out)
{
    out = tDepthLabel{};
    if (text == nullptr) return kNotADepth;
    std::string s(text, strnlen(text, 19));
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    const size_t numberStart = i;
    int32_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (std::isdigit(uint8_t(s[i]))) {
            ++digits;
        } else if (s[i] == '.') {
            if (point) return kNotADepth;
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return kNotADepth;
    const double value = std::strtod(s.substr(numberStart, i - numberStart).c_str(), nullptr);
    while (i < s.size() && s[i] == ' ') ++i;
    tLabelCursor unit{s.substr(i), 0};
    // A number without a unit counts as metres. "FMS" is tried before "FM", or the "S" left over
    // would fail the end test below.
    int32_t labelUnit = kDepthMetres;
    if (unit.Take("MT")) {
        labelUnit = kDepthMetres;
    } else if (unit.Take("FT") || unit.Take("'")) {
        labelUnit = kDepthFeet;
    } else if (unit.Take("FMS") || unit.Take("FM")) {
        labelUnit = kDepthFathoms;
    }
    unit.SkipBlanks();
    if (unit.at != unit.text.size()) return kNotADepth;
    double v = value;
    if (labelUnit != targetUnit) {
        // Through metres; fathoms are read with 1.8281 metres as the chart
        // makers' tables give them.
        if (labelUnit == kDepthFeet) v *= 0.3048;
        if (labelUnit == kDepthFathoms) v *= 1.8281;
        if (targetUnit == kDepthFeet) v *= 3.2808398544653277;
        if (targetUnit == kDepthFathoms) v *= 0.5470160377285899;
    }
    // A number whose integer part does not fit is no depth.
    if (!(v * 1000 + 0.5 < double(INT32_MAX) * 1000)) return kNotADepth;
    // Adding a half rounds to the nearest thousandth, so a small binary error cannot cost a tenth;
    // the tenths are then cut, not rounded. "3 FMS" in metres is 5.4843, so 5484 thousandths,
    // whole 5 and tenths 4.
    const auto thousandths = int64_t(v * 1000 + 0.5);
    out.whole = int32_t(thousandths / 1000);
    out.tenths = int32_t((thousandths % 1000) / 100);
    // The limit is 30 metres in each unit. Above it the tenths digit stays in out and only the
    // flag says not to show it.
    const double limit = targetUnit == kDepthFeet ? 98.42519563395983
                                                  : (targetUnit == kDepthFathoms ? 16.410481131857697 : 30.0);
    if (out.tenths == 0 || v > limit) out.flags |= kDepthNoTenths;
    if (negative) out.flags |= kDepthNegative;
    return kWkSuccess;
}

bool IsOnLand(int32_t x, int32_t y, const wkBitmap* bm)
{
    if (bm == nullptr) return false;
    // The position comes first, then its four neighbours. The first pixel that is neither 0 nor
    // 255 decides, so another colour at the position itself gives false even with land beside it.
    const int32_t around[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : around) {
        const uint8_t v = ReadPixel(bm, x + d[0], y + d[1]);
        // 255: outside the picture, which tells nothing.
        if (v != 0 && v != 255) return v == kLandFillColour;
    }
    return false;
}

// Returns true for any text; one that fits nothing keeps kLabelNone. For "[R] FL G" the bracket is
// passed, "R" makes a red buoy with taken 2, and "] " raises taken to 4. "FL" then sets light 1
// and "G" a green light, and off land SymbolForLabel gives 14.
bool ParseLightLabel(const wkBitmap* bm, const char* text, int32_t x, int32_t y, tLightLabel& out)
{
    out = tLightLabel{};
    out.onLand = IsOnLand(x, y, bm);
    tLabelCursor c{text != nullptr ? std::string(text) : std::string(), 0};
    c.SkipBlanks();
    if (std::isdigit(uint8_t(c.Peek()))) ++c.at;
    c.SkipBlanks();
    if (c.Peek() == '[' || c.Peek() == '(') {
        ++c.at;
        c.SkipBlanks();
    }
    // The first fitting rule wins, so longer prefixes stand before their own beginnings: with "Y"
    // ahead of "YBY", that text would end as a plain yellow buoy.
    for (const tPrefixRule& rule : kPrefixes) {
        if (std::strcmp(rule.prefix, "LT MARKER") == 0) {
            // These words may stand anywhere from the cursor on. The cursor stays where it is, and
            // taken becomes the number of characters before them.
            const size_t found = [&] {
                for (size_t p = c.at; p < c.text.size(); ++p) {
                    tLabelCursor probe{c.text, p};
                    if (probe.Starts("LT MARKER")) return p;
                }
                return std::string::npos;
            }();
            if (found == std::string::npos) continue;
            out.kind = rule.kind;
            SetColours(out, rule.colours);
            out.taken = int32_t(found);
            break;
        }
        if (!c.Starts(rule.prefix)) continue;
        if (std::strcmp(rule.prefix, "MO") == 0) {
            c.Take("MO");
            c.SkipBlanks();
            if (c.Peek() == '(') {
                ++c.at;
                c.SkipBlanks();
            }
            // Only a group beginning with "A" makes a red and white buoy. Otherwise the kind stays
            // kLabelNone, and a light character after the group can still make it a light.
            if (c.Starts("A")) {
                out.kind = kLabelBandedBuoy;
                out.colours[0] = kLabelRed;
                out.colours[1] = kLabelWhite;
            }
            const size_t close = c.text.find(')', c.at);
            c.at = close == std::string::npos ? c.text.size() : close + 1;
            break;
        }
        c.Take(rule.prefix);
        out.kind = rule.kind;
        SetColours(out, rule.colours);
        if (rule.kind == kLabelRadioLight) {
            out.light = 1;
            out.lightColour = kLabelRed;
        }
        if (rule.taken) out.taken = int32_t(c.at);
        break;
    }
    auto skipCounted = [&](bool bracket) {
        const size_t before = c.at;
        c.SkipBlanks();
        if (bracket && (c.Peek() == ']' || c.Peek() == ')')) ++c.at;
        c.SkipBlanks();
        // A taken of 0 means no colour code was counted, so it must not grow here.
        if (out.taken > 0) out.taken += int32_t(c.at - before);
    };
    skipCounted(true);
    // "FL" must come before "F", or the "L" left over would hide the colour that follows.
    if (c.Take("FL") || c.Take("F") || c.Take("ISO") || c.Take("Q") || c.Take("VQ") || c.Take("OC")) out.light = 1;
    c.SkipBlanks();
    if (c.Peek() == '(') {
        // A bracketed group, as in "FL (2) R", is skipped to reach the colour; an unclosed one
        // uses up the rest of the text.
        const size_t close = c.text.find(')', c.at);
        c.at = close == std::string::npos ? c.text.size() : close + 1;
    } else if (c.Peek() == ')') {
        ++c.at;
    }
    c.SkipBlanks();
    if (c.Take("W")) {
        out.light = 2;
        out.lightColour = kLabelBlack;
    } else if (c.Take("G")) {
        out.lightColour = kLabelGreen;
    } else if (c.Take("R")) {
        out.lightColour = kLabelRed;
    } else if (c.Take("Y")) {
        out.lightColour = kLabelYellow;
    }
    if (out.kind == kLabelNone && out.light != 0) out.kind = kLabelLight;
    const bool buoy = out.kind == kLabelMooringBuoy || out.kind == kLabelBuoy || out.kind == kLabelBandedBuoy;
    // A buoy cannot stand on land: with a light it becomes a plain light and loses its colour
    // code, without one it becomes kLabelNone.
    if (buoy && out.onLand) {
        if (out.light != 0) {
            out.kind = kLabelLight;
            out.colours[0] = kLabelBlack;
            out.taken = 0;
        } else {
            out.kind = kLabelNone;
        }
    }
    return true;
}

int32_t SymbolForLabel(const tLightLabel& label)
{
    const int32_t* col = label.colours;
    switch (label.kind) {
    case kLabelDanger: return 15;
    case kLabelMooringBuoy: return 16;
    case kLabelRadarBeacon: return 18;
    case kLabelRadioLight: return 19;
    case kLabelBuoy:
        switch (col[0]) {
        case kLabelRed: return 14;
        case kLabelGreen: return 12;
        case kLabelOrange: return 13;
        case kLabelYellow: return 11;
        default: return 10;
        }
    case kLabelBandedBuoy:
        if (col[0] < 0) return 3;
        // Of the three-band marks only black, yellow, black has its own icon; "YBY" and "BRB"
        // share 4.
        if (col[2] >= 0) return col[0] == kLabelBlack && col[1] == kLabelYellow && col[2] == kLabelBlack ? 7 : 4;
        if (col[0] == kLabelRed && col[1] == kLabelWhite) return 3;
        if (col[0] == kLabelYellow && col[1] == kLabelBlack) return 5;
        if (col[0] == kLabelYellow && col[1] == kLabelRed) return 6;
        if (col[0] != kLabelBlack) return 3;
        if (col[1] == kLabelYellow) return 8;
        if (col[1] == kLabelWhite) return 9;
        return 3;
    case kLabelLight:
        switch (label.lightColour) {
        case kLabelBlack: return 20;
        case kLabelRed: return 22;
        case kLabelGreen: return 21;
        case kLabelYellow: return 23;
        default: return 24;
        }
    // kLabelTank and kLabelNone both end here.
    default: return 17;
    }
}
