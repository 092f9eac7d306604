// Configure Map Fix as a user leaves it: the origin typed in degrees and
// minutes while "Map Fix" is the format, the format kept however the page is
// left, the scale and the origin stored only by a valid close.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plotter/pages/map_fix_page.h"
#include "plotter/pages/timer_pages.h"
#include "position/geodesy/coordinate_settings.h"
#include "support/page_test_screen.h"
#include "support/task_harness.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "userdata/data_store.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

class MapFixPage : public StoreScreenTest {
protected:
    // A Map Fix page over a page of its own.
    tSharedRef<tMapFixPage> Open()
    {
        tPageArgs args;
        args.pageId = tPageId{1, 2021};
        args.windowMutex = &mutex;
        args.view = view;
        opener = tSharedRef<tWindow>(tSharedRef<tAlarmClockPage>::New(args));
        auto page = tSharedRef<tMapFixPage>::New(opener);
        page->SetUp();
        page->Fill();
        return page;
    }
    static void Store(int32_t format, const tLatLon& origin, int32_t scale)
    {
        tCoordinateSettings s = LoadCoordinateSettings();
        s.format = format;
        const tMercatorPoint point = LatLonToMercator(origin);
        s.mapFixReferenceY = point.y;
        s.mapFixReferenceX = point.x;
        s.mapFixScale = scale;
        (void)SaveCoordinateSettings(s);
    }
    static tEntryField* Field(tWindow& page, int16_t index) { return static_cast<tEntryField*>(page.ControlAt(index)); }
    tSharedRef<tWindow> opener;
};

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
    return out;
}

const tLatLon kOrigin{36.5 * kRadiansPerDegree, -95.25 * kRadiansPerDegree};

TEST_F(MapFixPage, TheStoredFormatStaysHoweverThePageIsLeft)
{
    struct tCase {
        const char* name;
        int32_t format;
        int32_t typedFormat;  // the format of the origin fields
        const char* zone;     // typed into the first field, or null
        bool closes;          // by the first close
    };
    const tCase cases[] = {
        {"map fix, left unchanged", kFormatMapFix, kFormatDegreesMinutes, nullptr, true},
        {"map fix, cancelled after a bad origin", kFormatMapFix, kFormatDegreesMinutes, "N  9- --.---", false},
        {"UTM keeps its own fields", kFormatUtm, kFormatUtm, nullptr, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            Store(c.format, kOrigin, 24000);
            auto page = Open();
            EXPECT_EQ(page->context.format, c.typedFormat);
            // Opening stores nothing.
            EXPECT_EQ(LoadCoordinateSettings().format, c.format);
            EXPECT_EQ(page->ControlAt(tMapFixPage::kHemisphere)->visible, c.typedFormat == kFormatUtm ? 1 : 0);
            if (c.zone != nullptr) Field(*page, tMapFixPage::kZone)->SetText(tString(c.zone));
            page->Close();
            EXPECT_EQ(page->closeRequested != 0, c.closes);
            if (!c.closes) {
                page->OnChildResult(1);  // "Change" keeps the page
                EXPECT_EQ(page->closeRequested, 0);
                page->OnChildResult(2);  // "Cancel" closes it
                EXPECT_NE(page->closeRequested, 0);
            }
            const tCoordinateSettings after = LoadCoordinateSettings();
            EXPECT_EQ(after.format, c.format);
            EXPECT_EQ(after.mapFixScale, 24000);
            const tMercatorPoint kept = LatLonToMercator(kOrigin);
            EXPECT_NEAR(after.mapFixReferenceY, kept.y, 2);
            EXPECT_NEAR(after.mapFixReferenceX, kept.x, 2);
        }));
    }
}

TEST_F(MapFixPage, ScaleAndOriginAreStoredByAValidClose)
{
    struct tCase {
        const char* name;
        int32_t format;
        int32_t scale;
        tLatLon waypoint;  // taken as the origin
    };
    const tCase cases[] = {
        {"scale 0 with a waypoint north-west", kFormatMapFix, 0, {47.6 * kRadiansPerDegree, -122.3 * kRadiansPerDegree}},
        {"a full scale south-east", kFormatDegreesMinutes, 999999, {-33.9 * kRadiansPerDegree, 151.2 * kRadiansPerDegree}},
        // Mercator metres write negative numbers with '-': only the parse
        // decides there.
        {"mercator metres south-west", kFormatMercatorMetres, 50000, {-12.5 * kRadiansPerDegree, -77.0 * kRadiansPerDegree}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            Store(c.format, kOrigin, 24000);
            auto page = Open();
            const std::string before = Narrow(Field(*page, tMapFixPage::kZone)->GetText());
            page->ShowOrigin(c.waypoint);
            EXPECT_NE(Narrow(Field(*page, tMapFixPage::kZone)->GetText()), before);
            auto* scale = static_cast<tNumberField*>(page->ControlAt(tMapFixPage::kScale));
            scale->SetInt(c.scale);
            // Shown, not yet stored.
            EXPECT_NEAR(LoadCoordinateSettings().mapFixReferenceY, LatLonToMercator(kOrigin).y, 2);
            page->Close();
            ASSERT_NE(page->closeRequested, 0);
            const tCoordinateSettings after = LoadCoordinateSettings();
            EXPECT_EQ(after.format, c.format);
            EXPECT_EQ(after.mapFixScale, c.scale);
            // The origin as typed: degrees and minutes to the thousandth of
            // a minute (under 2 m), Mercator metres to the metre.
            const tLatLon stored = MercatorToLatLon(tMercatorPoint{after.mapFixReferenceY, after.mapFixReferenceX});
            EXPECT_NEAR(stored.latitude, c.waypoint.latitude, 0.0005 / 60 * kRadiansPerDegree * 2);
            EXPECT_NEAR(stored.longitude, c.waypoint.longitude, 0.0005 / 60 * kRadiansPerDegree * 2);
        }));
    }
}

}  // namespace
