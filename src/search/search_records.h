// The records the search workers, the DataSearch replies, the search front
// end and the find pages pass back and forth: name-index keys, place texts,
// place filters, the result records of each search, the counted arrays that
// replies carry them in, the key-bounds binary search over sorted lists, and
// the stream forms the find pages keep in the user-data store.
//
// Names: the find pages, the front end and the DataSearch workers all use
// these records; where those places speak of other names, they mean these:
//
//   other name            record here            notes
//   tStreetName           tNameEntry             name, street type = detail,
//                                                prefix code = high nibble,
//                                                suffix code = low nibble
//   tLocality             tPlaceTexts            city, county = second text,
//                                                state = region text,
//                                                country = fourth text
//   tSearchArea           tPlaceFilter           any city = anyPlace
//   tAddressMatch         tAddressResult         display position = position,
//                                                reference position = reference
//   tStreetMatch          tStreetResult
//   tIntersectionMatch    tIntersectionResult
//   tNearestMatch         tNearbyResult
//   tNearestWaypoint      tNearbyWaypoint
//   tNameMatch            tNameListEntry
//   tRecentFind           tNameSlot              (recent_finds.h)
//   tCountedArray<T>      tCountedArray<T>
//
// Texts are compared two ways: order by collation (case ignored, an accented
// letter just after its base letter) and equality by exact characters.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "kernel/kernel_lock.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

// A 16-bit element count and a shared array block of elements. The block
// knows its own element count, so the last release destroys exactly the
// elements that were built (one object, an empty block, or an array).
template <class T>
struct tCountedArray {
    int16_t count = 0;
    tSharedRef<T> elements;

    // Shares other's block and copies its count.
    void Assign(const tCountedArray& other)
    {
        elements = other.elements;
        count = other.count;
    }
    // Count 0 and no block.
    void Clear()
    {
        elements = nullptr;
        count = 0;
    }
    // A new block of n empty elements (count n); false when memory ran out
    // (then empty).
    bool Allocate(int16_t n)
    {
        Clear();
        if (n <= 0) return true;
        elements = tSharedRef<T>::NewArray(n);
        if (!elements) return false;
        count = n;
        return true;
    }
    T& operator[](int32_t i) const { return elements[i]; }
};

// ----- key and query records ----------------------------------------------

struct tNamePair {
    tString first;
    tString second;
};

// The key of one name-index entry.
struct tNameEntry {
    tString name;
    tString detail;
    int32_t highNibble = 0;
    int32_t lowNibble = 0;

    // Exact equality of both texts and both numbers.
    [[nodiscard]] bool Equals(const tNameEntry& other) const;
    [[nodiscard]] bool NotEquals(const tNameEntry& other) const { return !Equals(other); }
    // The first two fields.
    [[nodiscard]] tNamePair Pair() const { return {name, detail}; }
    void Write(tBufferedStream& out) const;
    // Zero-extends the two stored bytes.
    void Read(tBufferedStream& in);
};

// The four texts of a place: city name, second text, region text, fourth
// text.
struct tPlaceTexts {
    tString city;
    tString second;
    tString region;
    tString fourth;

    [[nodiscard]] bool Equals(const tPlaceTexts& other) const;
    [[nodiscard]] bool NotEquals(const tPlaceTexts& other) const { return !Equals(other); }
    void Write(tBufferedStream& out) const;
    void Read(tBufferedStream& in);
};

// The place a street or intersection search is limited to.
struct tPlaceFilter {
    uint8_t anyPlace = 0;       // 0: the place texts must match
    tPlaceTexts place;
    uint8_t anyPostalCode = 0;  // 0: the postal code must match
    tString postalCode;

    void Write(tBufferedStream& out) const;
    void Read(tBufferedStream& in);
};

// -1, 0 or 1: name, then detail by collation, then the high and the low
// nibble as signed numbers.
[[nodiscard]] int32_t CompareNameEntries(const tNameEntry& a, const tNameEntry& b);
// -1, 0 or 1: city name, then fourth text, then region text by collation; the
// second text takes no part.
[[nodiscard]] int32_t ComparePlaceTexts(const tPlaceTexts& a, const tPlaceTexts& b);

// ----- result records --------------------------------------------------------

// A place of a merged index list: library index and entry index.
struct tIndexPosition {
    int16_t library = 0;
    int32_t entry = 0;
};

// The address of one record of a search index.
struct tIndexLocation {
    int16_t library = 0;
    uint32_t kindWord = 0;
    uint32_t sectionOffset = 0;
    int32_t record = 0;
};

// One stored waypoint near a position (request 22).
struct tNearbyWaypoint {
    tString name;
    int32_t word = 0;      // the waypoint record's second trailing word
    uint16_t slot = 0;     // 0..999
    float distance = 0;    // sea miles
    float bearing = 0;     // radians 0..2 pi
    tLatLon position;
};

// One place of a place search (requests 24 and 89).
struct tNearbyResult {
    tString name;
    tCountedHandle feature;
    int32_t indexKind = 0;
    int32_t featureKind = 0;
    int32_t category = 0;
    float distance = 0;  // sea miles
    tLatLon position;
    float bearing = 0;   // radians 0..2 pi
};

// Request 37.
struct tStreetResult {
    tNameEntry street;
    tPlaceTexts place;
    tString postalCode;
    tMercatorPoint position;
};

// Request 45.
struct tAddressResult {
    int32_t houseNumber = 0;
    tNameEntry street;
    tPlaceTexts place;
    tString postalCode;
    tMercatorPoint position;   // where the cursor shows the address
    tMercatorPoint reference;  // where distances and go-tos start from
};

// Request 35.
struct tIntersectionResult {
    tNameEntry first;
    tNameEntry second;
    tPlaceTexts place;
    tString postalCode;
    tMercatorPoint position;
};

// Request 64: one row of a category's alphabetical name list.
struct tNameListEntry {
    tString name;
    int32_t library = 0;
    uint32_t kindWord = 0;
    uint32_t baseOffset = 0;
    int32_t position = 0;
    tCountedHandle feature;
    int32_t indexKind = 0;
    int32_t featureKind = 0;
    int32_t category = 0;
    int32_t occurrences = 0;
    uint8_t samePlace = 0;
};

// A row of the name and street list windows.
struct tNameListRow {
    tNameEntry entry;
    tIndexPosition position;
    int32_t value = 0;
};

// A row of the city list window.
struct tCityListRow {
    tPlaceTexts place;
    tIndexPosition position;
    int32_t value = 0;
};

// A row of the highway exit lists.
struct tExitListRow {
    int32_t words[3] = {};
    tString texts[3];
};

// One service group of a highway exit.
struct tServiceGroup {
    tString names;
    uint32_t value = 0;
    tString description;
    uint32_t category = 0;
    uint32_t itemCount = 0;
    tSharedRef<tString> items;  // itemCount texts
};

// The details of one feature (request 54, and kept by the front end).
// Assignment copies the texts, shares the handle and the group array.
struct tSearchResult {
    tString texts[3];
    tCountedHandle feature;
    int32_t positionY = 0;
    int32_t positionX = 0;
    int32_t featureKind = 0;
    int32_t groupCount = 0;
    tSharedRef<tServiceGroup> groups;

    void Assign(const tSearchResult& other) { *this = other; }
};

// ----- street and place texts ---------------------------------------------

// A street as every find page writes it: the prefix direction's text, the
// name, a blank and the street type when there is one, the suffix
// direction's text (prefix 9 joins "I-" to the name without a blank). Codes
// outside the direction tables add nothing.
[[nodiscard]] tString FormatStreetName(const tNameEntry& street, int32_t language);
// Where a place lies: the city (or, in the USA without a city, the county
// and " County"), then ", " and the state, then ", " and the country unless
// the state has two letters.
[[nodiscard]] tString FormatLocality(const tPlaceTexts& place);
// The short form of a city field and of city rows: the city, and ", " and
// the state only when the state has two letters.
[[nodiscard]] tString FormatCityField(const tPlaceTexts& place);

// ----- doubly linked result lists -----------------------------------------

// One node of a tResultList: every link is a counted reference, so a node
// lives while a list or a cursor holds it.
template <class T>
struct tResultNode {
    T payload{};
    tSharedRef<tResultNode> previous;
    tSharedRef<tResultNode> next;
};

// A doubly linked list of counted nodes. Links change under the kernel lock;
// a node that leaves the list loses both links, so no cycle keeps it alive.
template <class T>
class tResultList {
public:
    using tNode = tResultNode<T>;
    using tRef = tSharedRef<tNode>;

    tResultList() = default;
    tResultList(const tResultList&) = delete;
    tResultList& operator=(const tResultList&) = delete;
    ~tResultList() { Clear(); }

    [[nodiscard]] int16_t Count() const { return count; }
    [[nodiscard]] const tRef& First() const { return first; }
    [[nodiscard]] const tRef& Last() const { return last; }

    // A new node holding payload at the front; false when memory ran out.
    bool PushFront(const T& payload)
    {
        tRef node = tRef::New();
        if (!node) return false;
        node->payload = payload;
        PushFront(node);
        return true;
    }
    void PushFront(const tRef& node)
    {
        KernelLock();
        node->next = first;
        node->previous = nullptr;
        if (first) {
            first->previous = node;
        } else {
            last = node;
        }
        first = node;
        ++count;
        KernelUnlock();
    }
    // The node must be in this list.
    void Remove(const tRef& node)
    {
        KernelLock();
        const tRef keep = node;  // the list's own references may be the last
        if (keep->next) keep->next->previous = keep->previous;
        if (keep->previous) keep->previous->next = keep->next;
        if (last == keep) last = keep->previous;
        if (first == keep) first = keep->next;
        keep->previous = nullptr;
        keep->next = nullptr;
        --count;
        KernelUnlock();
    }
    // The node after node, or the first node for none; none at the end.
    [[nodiscard]] tRef Next(const tRef& node) const
    {
        KernelLock();
        tRef r = node ? node->next : first;
        KernelUnlock();
        return r;
    }
    // The node before node, or the last node for none; none at the start.
    [[nodiscard]] tRef Prev(const tRef& node) const
    {
        KernelLock();
        tRef r = node ? node->previous : last;
        KernelUnlock();
        return r;
    }
    // Unlinks node after node from the front, so that a long list is freed
    // without deep recursion.
    void Clear()
    {
        KernelLock();
        while (first) {
            first->previous = nullptr;
            tRef following = first->next;
            first = following;
        }
        last = nullptr;
        count = 0;
        KernelUnlock();
    }

private:
    int16_t count = 0;
    tRef last;
    tRef first;
};

// A payload of the street-name lists: the name and its index range words
// (the map library's index first).
struct tStreetNameRange {
    tString name;
    int32_t words[6] = {};
};

// ----- key-bounds binary search ------------------------------------------

// Fills out with entry i of the caller's list.
using tNameEntryReader = void (*)(void* context, int32_t i, tNameEntry& out);
using tPlaceTextsReader = void (*)(void* context, int32_t i, tPlaceTexts& out);

// Finds where key lies in a sorted list of n entries read through reader:
// both outputs name the matching entry when one compares equal to the key
// (by the record order, so letter case does not count); otherwise lower is
// the last entry ordered before the key (-1 when none) and upper the first
// entry after it (n when none). With wrap, -1 becomes n - 1 and n becomes 0.
// A record whose index lies outside the list is returned empty. Reads about
// log2(n) + 2 entries.
void FindNameEntryBounds(const tNameEntry& key, int32_t n, bool wrap, void* context, tNameEntryReader reader,
                         int32_t& lowerIndex, tNameEntry& lower, int32_t& upperIndex, tNameEntry& upper);
void FindPlaceTextsBounds(const tPlaceTexts& key, int32_t n, bool wrap, void* context, tPlaceTextsReader reader,
                          int32_t& lowerIndex, tPlaceTexts& lower, int32_t& upperIndex, tPlaceTexts& upper);

// ----- the find pages' stored queries ------------------------------------

inline constexpr int32_t kFindStreetsQueryGroup = 69;
inline constexpr int32_t kFindAddressQueryGroup = 78;

// Record 78, entry 0: the Find Address page's last query.
struct tFindAddressQuery {
    int32_t houseNumber = 0;
    uint8_t streetSet = 0;
    tNameEntry street;
    uint8_t anyCity = 1;
    tPlaceTexts city;

    void Write(tBufferedStream& out) const;
    // False when the bytes run out or a text is malformed; the query is then
    // the defaults.
    bool Read(tBufferedStream& in);
};

// Record 69, entry 0: the Find Streets page's last query.
struct tFindStreetsQuery {
    uint8_t firstSet = 0;
    tNameEntry first;
    uint8_t secondSet = 0;
    tNameEntry second;
    tPlaceFilter area{1, {}, 1, tString("00000")};

    void Write(tBufferedStream& out) const;
    bool Read(tBufferedStream& in);
};

// Read the record into query; a missing, short or damaged record gives the
// defaults, which are stored at once.
void LoadFindAddressQuery(tFindAddressQuery& query);
void StoreFindAddressQuery(const tFindAddressQuery& query);
void LoadFindStreetsQuery(tFindStreetsQuery& query);
void StoreFindStreetsQuery(const tFindStreetsQuery& query);
