// Fuzz target: the places of interest of a library's search indexes (index
// entries, the index records and the point records they lead to) through
// the place search by name (request 24, every name and a prefix), the
// search around a position (request 89), the alphabetical name list
// (request 64) and its scroll both ways, and the exit location (request
// 57) of a listed place and of the first exit. The bytes open as the one
// loaded library; replies go to a mailbox of this run and are dropped.
#include <cstddef>
#include <cstdint>

#include "kernel/mail.h"
#include "map_library_input.h"
#include "search/data_search_mails.h"
#include "search/exit_searches.h"
#include "search/name_list.h"
#include "search/place_search.h"

namespace {

// The places of the last reply 25 (kept), everything else dropped.
tCountedArray<tNearbyResult> Drain(tMailbox& box)
{
    tCountedArray<tNearbyResult> places;
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) {
        if (const auto* reply = dynamic_cast<const tPlacesReply*>(mail.Get())) places.Assign(reply->places);
        mail = nullptr;
    }
    return places;
}

uint32_t StillClock() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tSharedRef<tMV7Library> lib = fuzz_map::LoadInputLibrary(data, size);
    if (lib == nullptr) return 0;
    PlaceSearchClock() = &StillClock;
    tMailbox box;
    if (lib->Usable() && lib->mSearchIndexCount > 0) {
        const tSearchIndexEntry& entry = lib->mSearchIndexes[0];
        tPlaceSearchRequest request(kSearchPlacesByName);
        request.fields.groupName = entry.name;
        request.fields.categoryName = entry.secondName;
        request.fields.categoryFlag = 1;
        request.fields.maxResults = 20;
        request.fields.reference = MercatorToLatLon(lib->mSouthWest);
        SearchPlacesByName(request, box.Handle());
        tCountedArray<tNearbyResult> places = Drain(box);
        tString prefix = places.count > 0 ? places[0].name.Mid(0, 1) : tString("A");
        prefix.AppendChar('*');
        request.fields.text = prefix;
        SearchPlacesByName(request, box.Handle());
        if (places.count > 0) {
            request.fields.text = places[0].name;
            request.fields.exact = 1;
            SearchPlacesByName(request, box.Handle());
        }
        request.fields.text = tString();
        request.fields.distanceLimit = 30;
        SearchPlacesNearby(request, box.Handle());
        (void)Drain(box);

        tNameListRequest names;
        names.query.groupName = entry.name;
        names.query.categoryName = entry.secondName;
        names.query.categoryFlag = 1;
        names.query.text = places.count > 0 ? places[0].name : tString("M");
        names.query.pageSize = 6;
        names.query.rowsBefore = 2;
        GetNameListPage(names, box.Handle());
        tSharedRef<tMail> mail;
        tCountedArray<tNameListEntry> page;
        while (MailboxGet(box, mail) == eMailStatus::kOk) {
            if (const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get())) page.Assign(reply->entries);
            mail = nullptr;
        }
        int16_t taken = 0;
        (void)ScrollNameList(names.query, page, 9, page, taken);
        (void)ScrollNameList(names.query, page, -4, page, taken);

        tStreetLocationRequest locate;
        if (places.count > 0) locate.feature = places[0].feature;
        LocateExitFeature(locate, box.Handle());
    }
    tExitDetailsRequest details;
    GetExitDetails(details, box.Handle());
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) {
        if (const auto* reply = dynamic_cast<const tExitDetailsReply*>(mail.Get())) {
            tStreetLocationRequest locate;
            locate.feature = reply->result.feature;
            LocateExitFeature(locate, box.Handle());
        }
        mail = nullptr;
    }
    (void)Drain(box);
    fuzz_map::UnloadInputLibrary();
    return 0;
}
