// The latitude/longitude grid: spacing choice, label trimming of the texts
// FormatPosition writes, text angles, and where the lines fall on the
// surface, against proj (Mercator) and, on ED 1950, cs2cs (datum shift).
// Also writes the grid over the raster scene as a PNG for a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/bitmap_slot.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "plotter/grid_layer.h"
#include "plotter/raster_layer.h"
#include "plotter/support/raster_support.h"
#include "position/geodesy/position_text.h"
#include "position/viewport/map_viewport.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/task_harness.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Page-0 characters as bytes, others as '#'.
std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) {
        const tWideChar* c = s.CharAt(i);
        // The degree sign comes out as the single byte 0xB0, which is how the expected texts below
        // spell it.
        out += c->page == 0 ? char(c->code) : '#';
    }
    return out;
}

// Runs a command with input on stdin; its standard output.
std::string RunOracle(const std::string& command, const std::string& input)
{
    // Each call overwrites the same file, which works because pclose waits for the command to end
    // before the next call can start. The shell splits the command into arguments and applies the
    // redirection; only standard output is collected.
    const std::string in = ::testing::TempDir() + "grid_oracle_in.txt";
    FILE* f = std::fopen(in.c_str(), "w");
    std::fputs(input.c_str(), f);
    std::fclose(f);
    FILE* p = popen((command + " < '" + in + "'").c_str(), "r");
    std::string out;
    char buf[256];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    if (p != nullptr) pclose(p);
    return out;
}

bool HaveTool(const char* tool)
{
    // "command -v" is a shell builtin, so it has to go through std::system; status 0 means the
    // shell found the tool.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(GridSpacing, LargestEntryNotAboveTheTarget)
{
    struct Case {
        int32_t format;
        double target;  // degrees
        double spacing;
    };
    // An entry equal to the target counts (1.0 gives 1.0). A target below the smallest entry gets
    // that entry, so format 0 at 0.0001 gives 0.001, the one kind of result above its target.
    const Case cases[] = {
        {0, 100.0, 60.0},        {0, 0.7, 0.5},           {0, 0.0001, 0.001},    {0, 1.0, 1.0},
        {1, 0.3, 15.0 / 60},     {1, 0.0001, 0.1 / 60},   {2, 0.001, 5.0 / 3600}, {5, 20.0 / 3600, 15.0 / 3600},
        {3, 7.0, 6.0},           {3, 0.5, 30.0 / 60},     {17, 11.0, 10.0},
    };
    for (const Case& c : cases) {
        // GridSpacing takes and returns radians, so the target is converted going in and the
        // result coming out.
        EXPECT_NEAR(GridSpacing(c.format, c.target * kDeg) / kDeg, c.spacing, 1e-12) << c.format << " " << c.target;
    }
    // Formats 0, 1 and 2 label as themselves; the others tried here fall back to 2, whose texts
    // below run to seconds.
    EXPECT_EQ(GridLabelFormat(0), 0);
    EXPECT_EQ(GridLabelFormat(1), 1);
    EXPECT_EQ(GridLabelFormat(2), 2);
    EXPECT_EQ(GridLabelFormat(3), 2);
    EXPECT_EQ(GridLabelFormat(9), 2);
}

TEST(GridLabels, TrimmedTextsOfEachFormat)
{
    struct Case {
        int32_t format;
        double lat, lon;  // degrees
        const char* latText;
        const char* lonText;
    };
    // Trimming drops trailing zeros and whole zero parts from the right: 50 degrees 30.0 minutes
    // becomes 50\xB0 30', and 50.0 just 50\xB0. Zero minutes stay when seconds follow, as in
    // 00'30", and minutes keep two digits, as in 02.5'. Negative values appear without a sign. The
    // literals are split after \xB0 because a hex escape would otherwise swallow the digits that
    // follow it.
    const Case cases[] = {
        {0, 50.5, -4.25, "50.5\xB0", "4.25\xB0"},
        {0, 50.0, -4.0, "50\xB0", "4\xB0"},
        {0, 5.125, 120.001, "5.125\xB0", "120.001\xB0"},
        {0, -0.02, 0.0, "0.02\xB0", "0\xB0"},
        {1, 50.5, -4.0, "50\xB0" "30'", "4\xB0"},
        {1, 50.0 + 2.5 / 60, -4.0 - 0.1 / 60, "50\xB0" "02.5'", "4\xB0" "00.1'"},
        {1, 50.0 + 15.0 / 60, 179.0 + 59.0 / 60, "50\xB0" "15'", "179\xB0" "59'"},
        {2, 50.5, -4.0, "50\xB0" "30'", "4\xB0"},
        {2, 50.0 + 30.0 / 3600, -4.0 - 15.0 / 3600, "50\xB0" "00'30\"", "4\xB0" "00'15\""},
        {2, 50.0 + 1.0 / 60 + 5.0 / 3600, 4.0, "50\xB0" "01'05\"", "4\xB0"},
    };
    for (const Case& c : cases) {
        tCoordinateSettings settings;
        settings.format = c.format;
        tPositionFormatContext context = MakePositionFormatContext(settings, kMapFixInches, 0);
        tString l1, l2, l3;
        bool north = false;
        // l1 receives the latitude text and l2 the longitude. l3 and north are needed for the call
        // but not compared.
        ASSERT_EQ(FormatPosition(context, {c.lat * kDeg, c.lon * kDeg}, l1, l2, l3, north, ' ', c.format), 0);
        TrimGridLabel(l1, c.format);
        TrimGridLabel(l2, c.format);
        EXPECT_EQ(Narrow(l1), c.latText) << c.format << " " << c.lat;
        EXPECT_EQ(Narrow(l2), c.lonText) << c.format << " " << c.lon;
    }
}

TEST(GridLabels, TextAngleKeepsLabelsUpright)
{
    // Angles to 90 stay as they are, 91 to 270 lose 180 and larger ones lose 360. The result lies
    // in -89..90: 270 turns into 90, while 271 turns into -89.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {45, 45}, {90, 90}, {91, -89}, {135, -45},
                                                 {180, 0}, {270, 90}, {271, -89}, {359, -1}};
    for (const auto& [rotation, angle] : cases) EXPECT_EQ(GridTextAngle(rotation), angle) << rotation;
}

// ----- lines on the surface ------------------------------------------------------------

class GridDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, surface), 0);
        view.SetSurface(surface);
        // The colour is looked up at run time, so the line searches follow the scheme instead of a
        // fixed pixel value.
        GetSchemeColour(45, lineColour);
    }
    void TearDown() override { view.SetSurface(tCountedHandle()); }

    [[nodiscard]] uint8_t* Pixels() const { return view.Context()->Pixels(); }
    void Clear(uint8_t value) const { std::fill_n(Pixels(), 640 * 480, value); }

    // Columns (vertical) or rows whose pixels over the span first..last of
    // the other axis hold the line colour at least minimum times.
    [[nodiscard]] std::vector<int> Lines(bool vertical, int first, int last, int minimum) const
    {
        std::vector<int> found;
        for (int i = 0; i < (vertical ? 640 : 480); ++i) {
            int n = 0;
            // Pixels are one byte each, 640 to a row. For a column, i is the column and j walks
            // down the rows; for a row the roles swap.
            for (int j = first; j < last; ++j) n += Pixels()[vertical ? j * 640 + i : i * 640 + j] == lineColour;
            if (n >= minimum) found.push_back(i);
        }
        return found;
    }
    // 80% of rows 100..379; half the columns for rows (the labels sit on these lines).
    [[nodiscard]] std::vector<int> VerticalLines() const { return Lines(true, 100, 380, 224); }
    [[nodiscard]] std::vector<int> HorizontalLines() const { return Lines(false, 0, 640, 320); }

    tCountedHandle surface;
    tView view;
    // Lines() counts pixels equal to this value, so a test must clear the surface to a different
    // one before drawing.
    uint8_t lineColour = 0;
};

// The scene's view: 20 map units per pixel around 50.25 N 4.6 W.
void SceneViewport(tMapViewport& viewport)
{
    const tMercatorPoint centre = LatLonToMercator({50.25 * kDeg, -4.6 * kDeg});
    // The origin is the lower left corner, given as y then x: half of 480 rows and half of 640
    // columns, at 20 units each, put it 4800 units below and 6400 left of the centre.
    SetUpRasterViewport(viewport, {centre.y - 240 * 20, centre.x - 320 * 20}, 20.0);
}

TEST_F(GridDrawTest, LinesWhereProjAndCs2csPutThem)
{
    if (!HaveTool("proj") || !HaveTool("cs2cs")) ORACLE_MISSING() << "proj-bin needed";
    tMapViewport viewport;
    SceneViewport(viewport);
    struct Case {
        int32_t datum;
        const char* toWgs84;  // cs2cs source definition; empty for WGS 84
    };
    // WGS 84 has to come first: its columns are kept and the second case is measured against them.
    const Case cases[] = {{0, ""}, {52, "+proj=longlat +ellps=intl +towgs84=-87,-98,-121"}};
    std::vector<int> wgsColumns;
    for (const Case& c : cases) {
        tCoordinateSettings settings;
        settings.format = kFormatDegreesMinutes;
        settings.datum = c.datum;
        Clear(0);
        ASSERT_TRUE(InTask([&] { DrawGrid(view, viewport, settings, 0); }));
        const std::vector<int> columns = VerticalLines();
        const std::vector<int> rows = HorizontalLines();
        // 12800 x 9600 map units: two-minute lines, 3 or 4 each way.
        ASSERT_GE(columns.size(), 2u) << c.datum;
        ASSERT_GE(rows.size(), 2u) << c.datum;
        // Grid values on the datum near the centre, shifted to WGS 84 by
        // cs2cs, projected by proj.
        const double spacing = 2.0 / 60;
        std::string points;
        // Points alternate, first one on a meridian at 50.25 N, then one on a parallel at 4.6 W,
        // and the parse of proj's output relies on that order. Nine lines each way span about 16
        // minutes, more than the view shows.
        for (int k = -4; k <= 4; ++k) {
            char line[96];
            std::snprintf(line, sizeof line, "%.10f %.10f\n", std::floor(-4.6 / spacing + k) * spacing, 50.25);
            points += line;
            std::snprintf(line, sizeof line, "%.10f %.10f\n", -4.6, std::floor(50.25 / spacing + k) * spacing);
            points += line;
        }
        std::string wgs = points;
        if (*c.toWgs84 != '\0') {
            wgs = RunOracle(std::string("cs2cs -f %.10f ") + c.toWgs84 + " +to +proj=longlat +datum=WGS84", points);
        }
        std::string cleaned;  // cs2cs adds a height column
        for (size_t at = 0; at < wgs.size();) {
            const size_t end = wgs.find('\n', at);
            double lon = 0, lat = 0;
            // Reading just two numbers drops the height; a line without two numbers is skipped.
            if (std::sscanf(wgs.c_str() + at, "%lf %lf", &lon, &lat) == 2) {
                char line[96];
                std::snprintf(line, sizeof line, "%.10f %.10f\n", lon, lat);
                cleaned += line;
            }
            at = end == std::string::npos ? wgs.size() : end + 1;
        }
        // The sphere's radius puts proj's metres on the same scale as the map units, so the
        // results can be set against the viewport origin directly. Two minutes of longitude come
        // to about 3698 units, or 185 pixels here.
        const std::string merc = RunOracle("proj +proj=merc +R=6356752.3142 -f %.3f", cleaned);
        std::vector<double> xs, ys;
        int index = 0;
        // The index advances for every output line, parsed or not, so that even lines stay
        // meridians and odd ones parallels.
        for (size_t at = 0; at < merc.size(); ++index) {
            const size_t end = merc.find('\n', at);
            double x = 0, y = 0;
            if (std::sscanf(merc.c_str() + at, "%lf %lf", &x, &y) == 2) {
                // Columns count from the left edge. Rows count down from the top while Mercator y
                // grows upward from the origin, hence the subtraction from the height: a point at
                // the origin's y lands at 480, one at the top edge at 0.
                if (index % 2 == 0) xs.push_back((x - viewport.origin.x) * viewport.xScale);
                else ys.push_back((viewport.height - (y - viewport.origin.y)) * viewport.yScale);
            }
            at = end == std::string::npos ? merc.size() : end + 1;
        }
        // Stops here if a tool printed too little, before any distance is taken.
        ASSERT_EQ(xs.size(), 9u);
        for (int column : columns) {
            double best = 1e9;
            // The nearest expected line is unambiguous, since neighbours lie about 185 pixels
            // apart. Expected lines outside the view have no column and are not looked for.
            for (double x : xs) best = std::min(best, std::fabs(x - column));
            EXPECT_LE(best, 1.5) << "datum " << c.datum << " column " << column;
        }
        for (int row : rows) {
            double best = 1e9;
            for (double y : ys) best = std::min(best, std::fabs(y - row));
            EXPECT_LE(best, 1.5) << "datum " << c.datum << " row " << row;
        }
        if (c.datum == 0) {
            wgsColumns = columns;
        } else {
            // The datum moved the lines by several pixels.
            ASSERT_EQ(columns.size(), wgsColumns.size());
            // Columns are found left to right, so with equal counts index 0 is the leftmost line
            // of both datums. Three pixels is twice the tolerance above, so a grid that ignored
            // the datum could not pass both checks.
            EXPECT_GE(std::abs(columns[0] - wgsColumns[0]), 3);
        }
    }
}

TEST_F(GridDrawTest, NoGridOnWideViewsPolesAndTheDateLine)
{
    tMapViewport wide;
    // One unit per pixel more than the limit allows makes the view 640 units too wide.
    SetUpRasterViewport(wide, {0, 0}, (kGridMaxMapWidth + 640.0) / 640.0);
    Clear(0);
    ASSERT_TRUE(InTask([&] { DrawGridLayer(view, wide, 0); }));
    EXPECT_TRUE(std::all_of(Pixels(), Pixels() + 640 * 480, [](uint8_t p) { return p == 0; }));
    // A view reaching past the north pole draws, and ends, without trouble.
    tMapViewport polar;
    // The origin lies 480 rows of 3000 units below kMercatorPoleY, which puts the top edge at that
    // value.
    SetUpRasterViewport(polar, {kMercatorPoleY - 480 * 3000, 0}, 3000.0);
    tCoordinateSettings settings;
    Clear(0);
    ASSERT_TRUE(InTask([&] { DrawGrid(view, polar, settings, 0); }));
    // A view across the date line: lines on both sides of it, 2' apart at
    // 20 units per pixel (the 180 degree line among them).
    tMapViewport dateLine;
    // This point is the lower left corner, not the centre. The date line is 0.01 degree to its
    // right, about 1110 units or 55 columns, and the rest of the view lies beyond it.
    const tMercatorPoint east = LatLonToMercator({10.0 * kDeg, 179.99 * kDeg});
    SetUpRasterViewport(dateLine, {east.y, east.x}, 20.0);
    settings.format = kFormatDegreesMinutes;
    Clear(0);
    ASSERT_TRUE(InTask([&] { DrawGrid(view, dateLine, settings, 0); }));
    const std::vector<int> columns = VerticalLines();
    ASSERT_GE(columns.size(), 2u);
    const tMercatorPoint dateLineX = LatLonToMercator({10.0 * kDeg, 180.0 * kDeg});
    const int expected = int(std::lround((dateLineX.x - east.x) * dateLine.xScale));
    // One pixel either way allows for rounding.
    EXPECT_TRUE(std::any_of(columns.begin(), columns.end(), [&](int x) { return std::abs(x - expected) <= 1; }))
        << expected;
}

class GridOverRasterTest : public RasterCardTest {};

TEST_F(GridOverRasterTest, WritesAPngOfTheGridOverTheScene)
{
    PutFiles({{"SCENE.LRM", ReadFixture("scene_rle.lrm")}});
    tCountedHandle surface;
    ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, surface), 0);
    tView view;
    view.SetSurface(surface);
    tMapViewport viewport;
    SceneViewport(viewport);
    // The whole scene box in view: 160 units per pixel.
    const tMercatorPoint centre = LatLonToMercator({50.25 * kDeg, -4.6 * kDeg});
    SetUpRasterViewport(viewport, {centre.y - 240 * 160, centre.x - 320 * 160}, 160.0);
    ASSERT_TRUE(InTask([&] {
        // The rescan comes before the table is fetched, so that the table reflects the file just
        // put on the card.
        RescanRasterFiles();
        tSharedRef<tRasterTable> table = RasterTableReference();
        std::fill_n(view.Context()->Pixels(), 640 * 480, uint8_t(15));
        // The raster goes down first and the grid after it, otherwise the image would cover the
        // lines.
        DrawRasterLayer(view, viewport, table.Get());
        tCoordinateSettings settings;
        settings.format = kFormatDegreesMinutes;
        DrawGrid(view, viewport, settings, 0);
    }));
    std::string path = UNITSIM_BINARY_DIR;
    path += "/grid_over_raster.png";
    // Only the writing is checked; the picture itself is for the eye.
    EXPECT_TRUE(WritePng(path, 640, 480, view.Context()->Pixels()));
    view.SetSurface(tCountedHandle());
}

}  // namespace
