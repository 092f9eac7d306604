// First-format chart texts read as soundings and as light and mark
// symbols, and the view extent that decides which station marks a chart
// window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "charts/adapter/chart_host.h"
#include "charts/adapter/chart_labels.h"
#include "charts/adapter/chart_view.h"
#include "charts/raster/wk_raster.h"
#include "graphics/builtin_bitmaps.h"

namespace {

TEST(ChartDepthLabels, ReadInTheTargetUnit)
{
    const struct {
        const char* text;
        int32_t unit;
        wkResult result;
        int32_t whole, tenths, flags;
    } cases[] = {
        {"12.3", kDepthFeet, kWkSuccess, 40, 3, 0},                            // 40.354 ft
        {"45", kDepthFeet, kWkSuccess, 147, 6, kDepthNoTenths},                // above 30 m: no tenths
        {"-1.5", kDepthMetres, kWkSuccess, 1, 5, kDepthNegative},              // drying height
        {"12 M", kDepthMetres, kNotADepth, 0, 0, 0},                           // a text
        {"7'", kDepthMetres, kWkSuccess, 2, 1, 0},                             // 7 ft = 2.134 m
        {"7'", kDepthFeet, kWkSuccess, 7, 0, kDepthNoTenths},
        {"  3 FMS ", kDepthMetres, kWkSuccess, 5, 4, 0},                       // 1.8281 m a fathom
        {"10 fm", kDepthFathoms, kWkSuccess, 10, 0, kDepthNoTenths},
        {"20 FT", kDepthMetres, kWkSuccess, 6, 0, kDepthNoTenths},             // 6.096 m
        {"5.5 MT", kDepthFathoms, kWkSuccess, 3, 0, kDepthNoTenths},           // 3.0086 fm
        {"1.2.3", kDepthMetres, kNotADepth, 0, 0, 0},
        {"-", kDepthMetres, kNotADepth, 0, 0, 0},
        {"8 FT X", kDepthMetres, kNotADepth, 0, 0, 0},
        {"33.3", kDepthMetres, kWkSuccess, 33, 3, kDepthNoTenths},
        {"17.5", kDepthFathoms, kWkSuccess, 9, 5, 0},                          // 9.573 fm
        {"17.5 FM", kDepthFathoms, kWkSuccess, 17, 5, kDepthNoTenths},         // above 16.41 fm
        {"1234567890 FT      X", kDepthFeet, kWkSuccess, 1234567890, 0, kDepthNoTenths},  // 19 characters read
        {"12345678901234567", kDepthMetres, kNotADepth, 0, 0, 0},              // beyond the integer part
    };
    for (const auto& c : cases) {
        tDepthLabel d;
        EXPECT_EQ(ParseDepthLabel(c.text, c.unit, d), c.result) << c.text;
        if (c.result != kWkSuccess) continue;
        EXPECT_EQ(d.whole, c.whole) << c.text;
        EXPECT_EQ(d.tenths, c.tenths) << c.text;
        EXPECT_EQ(d.flags, c.flags) << c.text;
    }
}

// A picture with a land-coloured square at (20..29, 20..29).
struct tLandPicture {
    std::vector<uint32_t> words = std::vector<uint32_t>(64 / 8 * 64, 0);
    wkBitmap bm;
    tLandPicture()
    {
        InitBitmap(&bm, 64, 64, words.data());
        SetColour(&bm, 14);
        FillRect(&bm, 20, 20, 10, 10);
    }
};

TEST(ChartLightLabels, DescriptionsBecomeSymbols)
{
    tLandPicture picture;
    const struct {
        const char* text;
        bool onLand;
        int32_t kind;
        int32_t icon;
    } cases[] = {
        {"1 G", false, kLabelBuoy, 12},
        {"[RW]", false, kLabelBandedBuoy, 3},
        {"BYB", false, kLabelBandedBuoy, 7},
        {"YBY", false, kLabelBandedBuoy, 4},
        {"FL(2)R", false, kLabelLight, 22},
        {"Q W", false, kLabelLight, 20},
        {"G", true, kLabelNone, 17},
        {"G FL G", true, kLabelLight, 21},
        {"!", false, kLabelDanger, 15},
        {"MB", false, kLabelMooringBuoy, 16},
        {"RACON", false, kLabelRadarBeacon, 18},
        {"R LTS", false, kLabelRadioLight, 19},
        {"TANK", false, kLabelTank, 17},
        {"OR", false, kLabelBuoy, 13},
        {"Y", false, kLabelBuoy, 11},
        {"B", false, kLabelBuoy, 10},
        {"R", false, kLabelBuoy, 14},
        {"YB", false, kLabelBandedBuoy, 5},
        {"YR", false, kLabelBandedBuoy, 6},
        {"BY", false, kLabelBandedBuoy, 8},
        {"BW", false, kLabelBandedBuoy, 9},
        {"BRB", false, kLabelBandedBuoy, 4},
        {"MO(A)", false, kLabelBandedBuoy, 3},
        {"ISO Y", false, kLabelLight, 23},
        {"XYZ", false, kLabelNone, 17},
        {"", false, kLabelNone, 17},
    };
    for (const auto& c : cases) {
        tLightLabel label;
        const int32_t x = c.onLand ? 25 : 5;
        ASSERT_TRUE(ParseLightLabel(&picture.bm, c.text, x, x, label));
        EXPECT_EQ(label.onLand, c.onLand) << c.text;
        EXPECT_EQ(label.kind, c.kind) << c.text;
        EXPECT_EQ(SymbolForLabel(label), c.icon) << c.text;
    }
}

// The symbol a description becomes is painted in the colours the
// description names: the icon of bitmap set 2 that the label gets holds
// every named colour, and none of red, green and yellow that it does not
// name (black and white also stand for outlines and posts). The expected
// colours come from the description's letters, not from the icon numbers.
TEST(ChartLightLabels, EachSymbolIsPaintedInTheColoursItsDescriptionNames)
{
    // Palette indices of the standard colours the symbols use.
    constexpr uint8_t kBlack = 0, kGreen = 10, kRed = 12, kYellow = 14, kWhite = 15;
    tLandPicture picture;
    const struct {
        const char* text;
        std::vector<uint8_t> named;
    } cases[] = {
        {"1 G", {kGreen}},
        {"G", {kGreen}},
        {"R", {kRed}},
        {"[RW]", {kRed, kWhite}},
        {"MO(A)", {kRed, kWhite}},
        {"BYB", {kBlack, kYellow}},
        {"BRB", {kBlack, kRed}},
        {"BRB FL(2)", {kBlack, kRed}},
        {"YB VQ", {kYellow, kBlack}},
        {"YR", {kYellow, kRed}},
        {"BY", {kBlack, kYellow}},
        {"BW", {kBlack, kWhite}},
        {"B", {kBlack}},
        {"Y", {kYellow}},
        {"OR", {kRed, kYellow}},  // orange: red and yellow dots
        {"FL(2)R", {kRed}},
        {"Q W", {kWhite}},
        {"ISO Y", {kYellow}},
        {"OC G", {kGreen}},
        {"FL(2)WRG 5s", {kWhite}},
    };
    for (const auto& c : cases) {
        tLightLabel label;
        ASSERT_TRUE(ParseLightLabel(&picture.bm, c.text, 5, 5, label));
        const int32_t icon = SymbolForLabel(label);
        const tBuiltinImage* image = FindBuiltinImage(kMapSymbolSet, icon);
        ASSERT_NE(image, nullptr) << c.text << " icon " << icon;
        int32_t count[256] = {};
        for (int32_t i = 0; i < int32_t(image->width) * image->height; ++i) ++count[image->pixels[i]];
        for (const uint8_t colour : c.named)
            EXPECT_GE(count[colour], 12) << c.text << " icon " << icon << " lacks colour " << int(colour);
        for (const uint8_t colour : {kRed, kGreen, kYellow})
            if (std::find(c.named.begin(), c.named.end(), colour) == c.named.end()) {
                EXPECT_EQ(count[colour], 0) << c.text << " icon " << icon << " shows colour " << int(colour);
            }
    }
}

TEST(ChartLightLabels, LandIsTheFirstColouredNeighbour)
{
    tLandPicture picture;
    EXPECT_TRUE(IsOnLand(25, 25, &picture.bm));
    EXPECT_TRUE(IsOnLand(19, 25, &picture.bm)) << "the right neighbour is land";
    EXPECT_FALSE(IsOnLand(17, 25, &picture.bm));
    SetColour(&picture.bm, 3);
    FillRect(&picture.bm, 40, 40, 4, 4);
    EXPECT_FALSE(IsOnLand(41, 41, &picture.bm)) << "another colour decides: not land";
    EXPECT_FALSE(IsOnLand(25, 25, nullptr));
}

// Minutes of latitude per 256 pixels of a 480-pixel window, and the station
// marks each extent keeps.
TEST(ChartViewExtents, DecideThePortAndStationMarks)
{
    const struct {
        double extent;
        uint8_t ports, stations, boxes;
    } cases[] = {
        {0.3, 1, 1, 1},
        {0.5, 1, 1, 0},
        {5, 0, 1, 0},
        {13, 0, 0, 0},
    };
    constexpr double kMinute = M_PI / (180 * 60);
    for (const auto& c : cases) {
        const double south = 0.88;
        const double north = south + c.extent * 480 / 256 * kMinute;
        const double extent = ChartViewExtent(south, north, 480);
        EXPECT_NEAR(extent, c.extent, 1e-9);
        uint8_t flags[kChartCategoryCount] = {1, 1, 1, 1, 1, 1, 1, 1};
        ApplyViewExtent(extent, flags);
        EXPECT_EQ(flags[kChartPorts], c.ports) << c.extent;
        EXPECT_EQ(flags[kChartTidesShown], c.stations) << c.extent;
        EXPECT_EQ(flags[kChartTideBoxes], c.boxes) << c.extent;
    }
    EXPECT_EQ(ChartViewExtent(0.5, 0.5, 480), 0.125) << "at least 0.125";
}

}  // namespace
