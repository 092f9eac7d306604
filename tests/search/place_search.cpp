// Places near a position (request 89) over the demo map's "Cities": the
// final list is the nearest places, nearest first, with distances and
// bearings held against geod (proj-bin) on the unit's sphere; the maximum
// keeps the nearest ones; a filter word keeps names that hold it in any
// case; the distance limit ends the growing squares; a request older than
// the last cancel posts nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "maps/database/database.h"
#include "maps/support/database_fixture.h"
#include "search/data_search_client.h"
#include "search/data_search_task.h"
#include "search/place_search.h"
#include "support/geod_oracle.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

class PlacesNearby : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        UseMapFolder({kDemoMapFile});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
    }
    void TearDown() override
    {
        DataSearchAbortState().placeSearch.set.store(0);
        MapDatabaseTest::TearDown();
    }

    static tPlaceSearchFields Request(int16_t maximum, int32_t limit, const char* filter = "")
    {
        struct {
            tPlaceSearchFields fields;
        } r;
        r.fields.serial = static_cast<uint32_t>(NextSequenceNumber());
        r.fields.requestNumber = 12;
        r.fields.groupName = tString("Cities");
        r.fields.text = tString(filter);
        r.fields.reference = tLatLon{56.0 * kDegree, 11.0 * kDegree};
        r.fields.maxResults = maximum;
        r.fields.distanceLimit = limit;
        return r.fields;
    }

    // Every reply of one search, in order.
    static std::vector<tSharedRef<tMail>> Run(const tPlaceSearchFields& fields)
    {
        std::vector<tSharedRef<tMail>> mails;
        EXPECT_TRUE(InTask([&] {
            tPlacesNearbyRequest request(kSearchPlacesNearby);
            request.fields = fields;
            tMailbox inbox;
            SearchPlacesNearby(request, inbox.Handle());
            mails = Drain(inbox);
        }));
        return mails;
    }

    // The final reply (the last one, marked final), or null.
    static const tPlacesReply* Final(const std::vector<tSharedRef<tMail>>& mails)
    {
        if (mails.empty()) return nullptr;
        const auto* last = dynamic_cast<const tPlacesReply*>(mails.back().Get());
        EXPECT_NE(last, nullptr);
        if (last == nullptr) return nullptr;
        EXPECT_EQ(last->id, kReplyPlaces);
        EXPECT_EQ(last->requestNumber, 12);
        EXPECT_EQ(last->final, 1);
        return last;
    }

    static std::vector<std::string> Names(const tPlacesReply& r)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < r.places.count; ++i) out.push_back(Text(r.places[i].name));
        return out;
    }
};

std::vector<tGeodLine> Geod(double lat, double lon, const tPlacesReply& r)
{
    std::vector<std::array<double, 4>> pairs;
    for (int32_t i = 0; i < r.places.count; ++i) {
        pairs.push_back({lat, lon, r.places[i].position.latitude / kDegree, r.places[i].position.longitude / kDegree});
    }
    return GeodInverse(pairs);
}

}  // namespace

TEST_F(PlacesNearby, TheNearestPlacesComeNearestFirstWithGeodDistances)
{
    if (IsSkipped()) return;
    const std::vector<tSharedRef<tMail>> mails = Run(Request(500, 30000));
    const tPlacesReply* all = Final(mails);
    ASSERT_NE(all, nullptr);
    ASSERT_GE(all->places.count, 10);
    const std::vector<tGeodLine> geod = Geod(56.0, 11.0, *all);
    ASSERT_EQ(geod.size(), static_cast<size_t>(all->places.count));
    for (int32_t i = 0; i < all->places.count; ++i) {
        SCOPED_TRACE(Text(all->places[i].name));
        const tNearbyResult& p = all->places[i];
        if (i > 0) {
            EXPECT_LE(all->places[i - 1].distance, p.distance);
        }
        EXPECT_NEAR(p.distance, geod[static_cast<size_t>(i)].nm, std::max(1e-3, geod[static_cast<size_t>(i)].nm * 1e-6));
        const double bearing = std::fmod(geod[static_cast<size_t>(i)].azimuthDeg + 360.0, 360.0) * kDegree;
        EXPECT_NEAR(std::remainder(p.bearing - bearing, 2 * 3.14159265358979323846), 0.0, 1e-4);
        EXPECT_NE(p.feature.Object().Get(), nullptr);
    }
    // The maximum keeps the nearest ones.
    for (int16_t maximum : {int16_t{1}, int16_t{3}, int16_t{7}}) {
        SCOPED_TRACE(maximum);
        const std::vector<tSharedRef<tMail>> few = Run(Request(maximum, 30000));
        const tPlacesReply* r = Final(few);
        ASSERT_NE(r, nullptr);
        std::vector<std::string> want = Names(*all);
        want.resize(static_cast<size_t>(maximum));
        EXPECT_EQ(Names(*r), want);
    }
}

TEST_F(PlacesNearby, AFilterWordKeepsNamesHoldingItInAnyCase)
{
    if (IsSkipped()) return;
    const std::vector<tSharedRef<tMail>> everything = Run(Request(500, 30000));
    const tPlacesReply* all = Final(everything);
    ASSERT_NE(all, nullptr);
    ASSERT_GT(all->places.count, 0);
    // A word from the middle of the farthest name, in lower case.
    const std::string far = Text(all->places[all->places.count - 1].name);
    ASSERT_GE(far.size(), 4u);
    std::string word = far.substr(1, 3);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto holds = [](std::string name, const std::string& w) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name.find(w) != std::string::npos;
    };
    std::vector<std::string> want;
    for (const std::string& n : Names(*all)) {
        if (holds(n, word)) want.push_back(n);
    }
    const std::vector<tSharedRef<tMail>> mails = Run(Request(500, 30000, word.c_str()));
    const tPlacesReply* r = Final(mails);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Names(*r), want) << word;
}

TEST_F(PlacesNearby, TheLimitEndsTheSquaresAndACancelPostsNothing)
{
    if (IsSkipped()) return;
    const std::vector<tSharedRef<tMail>> everything = Run(Request(500, 30000));
    const tPlacesReply* all = Final(everything);
    ASSERT_NE(all, nullptr);
    // Far south of the map: squares doubling from 3.24 nm until one
    // reaches the limit find nothing within 26 nm (the last square searched
    // has half-width 51.84 nm); without a limit they reach every place.
    struct tCase {
        int32_t limit;
        int16_t count;
    };
    const tCase cases[] = {{26, 0}, {30000, all->places.count}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.limit);
        tPlaceSearchFields far = Request(500, c.limit);
        far.reference = tLatLon{40.0 * kDegree, 11.0 * kDegree};
        const std::vector<tSharedRef<tMail>> mails = Run(far);
        const tPlacesReply* r = Final(mails);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->places.count, c.count);
    }

    const tPlaceSearchFields old = Request(500, 30000);
    (void)tDataSearchClient().CancelPlaceSearch();
    EXPECT_TRUE(Run(old).empty());
}
