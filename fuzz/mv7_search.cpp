// Fuzz target: the street-name, city and highway indexes and the street,
// address, intersection and exit searches over arbitrary library content
// (counts beyond the file, offsets past it, offsets that lead back into the
// tables). The bytes open as the one loaded library; every index look-up
// runs over it, then requests 37, 45, 35 and 54 with names taken from its
// own index, their replies posted to a mailbox of this run and dropped.
#include <cstddef>
#include <cstdint>

#include "kernel/mail.h"
#include "map_library_input.h"
#include "search/exit_searches.h"
#include "search/map_indexes.h"
#include "search/street_searches.h"

namespace {

void Drop(tMailbox& box)
{
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) mail = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tSharedRef<tMV7Library> lib = fuzz_map::LoadInputLibrary(data, size);
    if (lib == nullptr) return 0;
    int32_t n = 0;
    tIndexPosition first;
    tIndexPosition out;
    int32_t rank = 0;
    int16_t count = 0;
    int16_t row = 0;
    tNameEntry name;
    tNameEntry highway;
    tPlaceTexts city;
    (void)NameIndexCount(n);
    if (NameIndexFirst(first) == 0) {
        ReadNameEntryAt(first, name);
        (void)NameIndexRank(first, rank);
        (void)NameIndexStep(true, first, 0, out);
        (void)NameIndexStep(false, first, 1, out);
        (void)NameIndexFind(name, out);
        (void)NameIndexFindText(name.name, out);
        tCountedArray<tNameListRow> page;
        (void)NameListWindow(first, 9, 4, page, count, row);
    }
    (void)CityIndexCount(n);
    if (CityIndexFirst(first) == 0) {
        ReadCityEntryAt(first, city);
        (void)CityIndexRank(first, rank);
        (void)CityIndexStep(true, first, 0, out);
        (void)CityIndexFind(city, out);
        tCountedArray<tCityListRow> page;
        (void)CityListWindow(first, 9, 4, page, count, row);
    }
    (void)HighwayIndexCount(n);
    if (HighwayIndexFirst(first) == 0) {
        ReadHighwayEntryAt(first, highway);
        (void)HighwayIndexRank(first, rank);
        (void)HighwayIndexStep(false, first, 0, out);
        tCountedArray<tNameListRow> page;
        (void)HighwayListWindow(first, 9, 4, page, count, row);
        tCountedArray<tExitListRow> exits;
        (void)GetHighwayExits(highway, exits);
        int32_t total = 0;
        int32_t reference = 0;
        (void)GetExitsAround(tExitReference{first.library, first.entry, 0}, 4, 4, exits, reference, total);
        tExitReference exit;
        tString texts[3];
        int32_t direction = 0;
        (void)FindNextExit(highway, lib->mSouthWest, 1.0, true, exit, texts, direction);
        tNameEntry nearest;
        (void)FindNearbyHighwayName(lib->mSouthWest, nearest);
    }
    tMailbox box;
    tStreetSearchRequest streets;
    streets.street = name;
    streets.filter.anyPlace = 1;
    streets.filter.anyPostalCode = 1;
    FindFeaturesByName(streets, box.Handle());
    tAddressSearchRequest addresses;
    addresses.houseNumber = 1;
    addresses.street = name;
    addresses.place = city;
    FindAddresses(addresses, box.Handle());
    tIntersectionSearchRequest crossings;
    crossings.firstStreet = name.name;
    crossings.secondStreet = name.name;
    crossings.filter.anyPlace = 1;
    crossings.filter.anyPostalCode = 1;
    FindIntersections(crossings, box.Handle());
    tExitDetailsRequest details;
    details.exit = tExitReference{0, 0, 0};
    GetExitDetails(details, box.Handle());
    Drop(box);
    fuzz_map::UnloadInputLibrary();
    return 0;
}
