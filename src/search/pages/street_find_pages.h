// The street finders: Find Address with its Addresses list, Find Streets
// with its Streets Found and Intersections lists, and how a found position
// is shown under the map cursor.
//
//   page                   id          opened by
//   tFindAddressPage       1/2048      the page factory (menu Find Address)
//   tAddressListPage       1/2049      Find Address, with the answer
//   tFindStreetsPage       1/2041      the page factory (menu Find Streets)
//   tStreetListPage        1/2046      Find Streets, with the street answer
//   tIntersectionsPage     1/2042      Find Streets, with the crossing answer
#pragma once

#include <cstdint>
#include <vector>

#include "search/search_records.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr tPageId kFindAddressPageId{1, 2048};
inline constexpr tPageId kAddressListPageId{1, 2049};
inline constexpr tPageId kFindStreetsPageId{1, 2041};
inline constexpr tPageId kStreetListPageId{1, 2046};
inline constexpr tPageId kIntersectionsPageId{1, 2042};

// The largest map range a shown result keeps.
inline constexpr double kShowResultMaxRange = 2000.0;

// The active map window's view gets its cursor on at position, the
// find-mode word, a range of at most 2000 and the current layout and page
// to return to; it is stored under its number. The caller brings the map
// forward.
void ShowResultOnMap(const tMercatorPoint& position);
// The same for map view number.
void ShowPositionInView(int32_t number, const tMercatorPoint& position);

// A row of the Addresses list: number, street, then on a second line the
// place, two blanks and the postal code.
[[nodiscard]] tString AddressRowText(const tAddressResult& match, int32_t language);
// A row of Streets Found: street, place and postal code on one line.
[[nodiscard]] tString StreetFoundRowText(const tStreetResult& match, int32_t language);
// The place of an Intersections row: the city (or a USA county) and a
// two-letter state; never the country.
[[nodiscard]] tString IntersectionPlaceText(const tPlaceTexts& place);
// "first + second" of an intersection.
[[nodiscard]] tString IntersectionLabel(const tIntersectionResult& match, int32_t language);
// An Intersections row before wrapping.
[[nodiscard]] tString IntersectionRowText(const tIntersectionResult& match, int32_t language);

// Orders matches nearest first by whole sea miles from origin, in place:
// the exchange sort of the Addresses page (a match is exchanged only with a
// strictly nearer one, so equal distances keep their order unless a nearer
// match passes them). distances gets the rounded distance of each match.
void SortAddressesByDistance(tCountedArray<tAddressResult>& matches, const tLatLon& origin,
                             std::vector<int32_t>& distances);

class tFindAddressPage : public tWindow {
public:
    enum : int16_t { kAddress = 0, kStreet = 1, kCity = 2, kFind = 3, kTitle = 4, kControlCount = 5 };

    explicit tFindAddressPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Close() override;
    void OnDeactivate() override;
    void OnChildResult(int16_t result) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnControlClicked(int16_t index) override;
    void OnBroadcast(int32_t event) override;

    // The Find By Name page's choices.
    void SetStreet(const tNameEntry& street);
    void SetCity(const tPlaceTexts& city);

    tFindAddressQuery query;

private:
    void RefreshStreet();
    void RefreshCity();
    void ReadHouseNumber();

    tPageControls<kControlCount> mControls;
};

class tAddressListPage : public tWindow {
public:
    enum : int16_t { kList = 0, kTitle = 1, kControlCount = 2 };
    static constexpr int16_t kFindChoice = 1;
    static constexpr int16_t kGoToChoice = 2;

    tAddressListPage(const tSharedRef<tWindow>& opener, const tCountedArray<tAddressResult>& matches,
                     uint8_t limitReached);

    void SetUp() override;
    void Fill() override;
    void OnEditChoice(int16_t index) override;
    void OnChildResult(int16_t result) override;

    tCountedArray<tAddressResult> matches;
    uint8_t limitReached = 0;
    std::vector<int32_t> distances;

private:
    tPageControls<kControlCount> mControls;
};

class tFindStreetsPage : public tWindow {
public:
    enum : int16_t {
        kFirst = 0,
        kSecond = 1,
        kCity = 2,
        kFindStreet = 3,
        kPostalCode = 4,
        kFindIntersection = 5,
        kTitle = 6,
        kControlCount = 7
    };
    enum class eQuestion : int32_t { kNone, kCity, kPostalCode };

    explicit tFindStreetsPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Close() override;
    void OnDeactivate() override;
    void OnChildResult(int16_t result) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void OnBroadcast(int32_t event) override;

    void SetFirstStreet(const tNameEntry& street);
    void SetSecondStreet(const tNameEntry& street);
    void SetCity(const tPlaceTexts& city);

    tFindStreetsQuery query;
    eQuestion question = eQuestion::kNone;

private:
    void RefreshStreets();
    void RefreshArea();
    void OpenStreetChooser(bool first);

    tPageControls<kControlCount> mControls;
};

class tStreetListPage : public tWindow {
public:
    enum : int16_t { kList = 0, kTitle = 1, kControlCount = 2 };

    tStreetListPage(const tSharedRef<tWindow>& opener, const tCountedArray<tStreetResult>& matches);

    void SetUp() override;
    void Fill() override;
    void OnEditChoice(int16_t index) override;

    tCountedArray<tStreetResult> matches;

private:
    tPageControls<kControlCount> mControls;
};

class tIntersectionsPage : public tWindow {
public:
    enum : int16_t { kList = 0, kTitle = 1, kControlCount = 2 };
    static constexpr int16_t kFindChoice = 1;
    static constexpr int16_t kGoToChoice = 2;

    tIntersectionsPage(const tSharedRef<tWindow>& opener, const tCountedArray<tIntersectionResult>& matches);

    void SetUp() override;
    void Fill() override;
    void OnEditChoice(int16_t index) override;
    void OnChildResult(int16_t result) override;

    tCountedArray<tIntersectionResult> matches;

private:
    tPageControls<kControlCount> mControls;
};

// Page-factory makers of the two finders.
[[nodiscard]] tSharedRef<tWindow> MakeFindAddressPage(const tPageArgs& args);
[[nodiscard]] tSharedRef<tWindow> MakeFindStreetsPage(const tPageArgs& args);
