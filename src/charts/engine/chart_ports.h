// The chart's service area: ports, tide and current stations and other
// service points ("objects"), their kinds, names, positions and services,
// the categories the services hang under, and the text and token tables
// (docs/chart-format.md, section 6).
//
// A wkPortContext is opened on a chart file once (OpenPortContext finds
// the service area and its sections); every query after it reads the card
// through the chart readers and checks the chart file's signature before
// and after its reads. Port numbers and object numbers are the same: 1 to
// the count of the object records. The context is the tide tables' context
// too: they read the same sections and call the same helpers.
//
// Other names of these operations in the engine's own sources:
//   QualityFromCode = ObjectClassOfCode
//   StartPortQuery  = SelectObjectClass + QueryRangeStart / QueryStepNext
//   ListPortServices = BuildCategoryTree + InsertServiceNode
//   CopyServiceSubList = ListCategoryChildren
//   FindPortsInArea = LocatePortArea + CollectAreaPorts
//   FindTokenData   = LocateTokenData
//   ReadFileU32     = ReadLongAsWords
#pragma once

#include <cstdint>

#include "charts/engine/card_reader.h"
#include "charts/engine/wk_result.h"
#include "charts/engine/wk_types.h"

// ----- result codes (family 0x100) -------------------------------------------
inline constexpr wkResult kWkPortNullContext = 0x00010001u;     // no context (or tree) given
inline constexpr wkResult kWkPortNumberRange = 0x00010002u;     // port / object number outside 1..count
inline constexpr wkResult kWkPortCapacity = 0x00010003u;        // a list or buffer capacity below 1
inline constexpr wkResult kWkPortOption = 0x00010004u;          // an option or level outside its values
inline constexpr wkResult kWkPortTreeCapacity = 0x00010005u;    // a node capacity below 1
inline constexpr wkResult kWkPortKindRange = 0x00010006u;       // a text-table kind outside 1..6
inline constexpr wkResult kWkPortNoSection = 0x00010008u;       // a table the operation needs is missing
inline constexpr wkResult kWkPortOffsetRange = 0x00010009u;     // an offset outside its table
inline constexpr wkResult kWkPortBadCode = 0x0001000Au;         // quality outside 1..7, or a code of no kind
inline constexpr wkResult kWkPortModeRange = 0x0001000Bu;       // query mode / search level outside 1..3
inline constexpr wkResult kWkPortPastTable = 0x0001000Cu;       // a list or text runs past its table
inline constexpr wkResult kWkPortFewSections = 0x0001000Du;     // a service directory of 8 sections or fewer
inline constexpr wkResult kWkPortEntrySize = 0x0001000Eu;       // a table entry size below 1
inline constexpr wkResult kWkPortNotFound = 0x00010011u;        // token or text not found
inline constexpr wkResult kWkPortServiceNumber = 0x00010012u;   // service number below 1
inline constexpr wkResult kWkPortTextIndex = 0x00010013u;       // text index outside the table
inline constexpr wkResult kWkPortNoTables = 0x10010001u;        // the chart has no port tables
inline constexpr wkResult kWkPortNoServices = 0x10010002u;      // none (services, main port)
inline constexpr wkResult kWkPortNoTreeServices = 0x10010004u;  // the port lists no services
inline constexpr wkResult kWkPortListFull = 0x10010005u;        // more than fitted
inline constexpr wkResult kWkPortListEmpty = 0x10010006u;       // the tree or the category is empty
inline constexpr wkResult kWkPortNoKindTable = 0x10010008u;     // no text table of that kind
inline constexpr wkResult kWkPortNoEntry = 0x1001000Cu;         // a category / service entry is absent
inline constexpr wkResult kWkPortNoRange = 0x1001000Eu;         // no position-index entry in the x range
inline constexpr wkResult kWkPortNoObjects = 0x1001000Fu;       // no object in the box
inline constexpr wkResult kWkPortMoreObjects = 0x10010010u;     // the list is full; more follow
inline constexpr wkResult kWkPortBadHeader = 0x10010011u;       // no valid service area header
inline constexpr wkResult kWkPortQualityMismatch = 0x10010012u; // the port is not of the filtered kind
inline constexpr wkResult kWkPortBadSignature = 0x10010013u;    // the file's signature does not match
inline constexpr wkResult kWkPortNoData = 0x10010014u;          // a listed service without data
inline constexpr wkResult kWkPortNoServiceList = 0x10010015u;   // the chart has no service list
inline constexpr wkResult kWkPortTokenNotFound = 0x10010020u;   // no token pair of that first code

// ----- the service area -------------------------------------------------------
// Section types of the service area.
inline constexpr int32_t kSectionKindTexts = 1;   // text-table directory by kind
inline constexpr int32_t kSectionTokens = 2;      // token pairs and their data tables
inline constexpr int32_t kSectionTexts = 3;       // indexed texts
inline constexpr int32_t kSectionCells = 4;       // coordinate cells
inline constexpr int32_t kSectionNames = 5;       // port names
inline constexpr int32_t kSectionCategories = 6;  // categories
inline constexpr int32_t kSectionListings = 7;    // listing entries (services)
inline constexpr int32_t kSectionPositions = 8;   // position index, ascending x
inline constexpr int32_t kSectionObjectIndex = 9; // object index
inline constexpr int32_t kSectionObjects = 10;    // object records and data
inline constexpr int32_t kSectionServices = 11;   // service data
inline constexpr int32_t kServiceSectionSlots = 32;  // types 1..31 are kept

// One section: chart positions of its header and its end, its entries'
// size and count (entries begin 12 bytes after start).
struct wkServiceSection {
    int32_t start = 0;
    int32_t end = 0;
    int32_t entrySize = 0;
    int32_t count = 0;
};

// Object search state: indices into the object index, -1 for none.
struct swkObjectSearch {
    int32_t first = -1;
    int32_t last = -1;
    int32_t previous = -1;
    int32_t next = -1;
};

// A box in engine metres; x1 below x0 crosses 180 degrees.
struct wkPortBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A run of position-index entries, numbered from 1 ({0, 0}: none).
struct swkPositionRange {
    int32_t first = 0;
    int32_t last = 0;
};

// A node of a category / service tree; node 0 is the root.
struct swkCategoryNode {
    int32_t value = 0;    // listing entry (service) number, or category number
    int32_t listing = 0;  // 1 for a listing entry, 0 for a category
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
};

// A tree in the caller's node storage.
struct swkServiceTree {
    swkCategoryNode* nodes = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};

// A flat list entry of a tree level: {listing flag, number}.
struct swkServicePair {
    int32_t listing = 0;
    int32_t value = 0;
};

// A port's services: their count and the position of the first
// {u16 service number, u32 data position} item.
struct swkServiceSummary {
    int32_t count = 0;
    int32_t position = 0;
};

struct wkPortContext {
    uint32_t file = 0;       // chart file handle (a wkChartCursor handle)
    int32_t serviceMode = 0; // 1 first format (base at offset 54), 2 second (data record)
    int32_t base = 0;        // chart position of the service area
    int32_t areaEnd = 0;     // chart position one past the area
    wkServiceSection sections[kServiceSectionSlots];
    int32_t quality = 7;     // kind filter: 1..6, 7 any
    int32_t mode = 3;        // search level: 1 main ports, 2 secondary, 3 all
    swkObjectSearch query;   // the context's own query state
    // The running area search of FindPortsInArea.
    wkPortBox area;
    swkPositionRange range;
    int32_t areaHalf = 0;    // 0 the box (or its part east of x0), 1 the part west of x1; 2 done
    int32_t rangeReady = 0;  // range holds the half's run
    // The selected service text table (SelectPortTable).
    int32_t textKind = 0;
    int32_t textTable = 0;   // chart position of the table's header
    int32_t textBase = 0;    // chart position its text offsets count from
    int32_t textCount = 0;
    int32_t textEntrySize = 0;
    // Seconds the tide tables subtract from the times they compute
    // (SetPortTimeOffset).
    int64_t timeOffset = 0;
};

// Clears a port context: no file, every port kind, all search levels, no
// table positions, time offset 0.
void ResetPortContext(wkPortContext* context);

// Clears the context (ResetPortContext), then finds the service area of a
// chart file and reads its section directory.
// kWkPortBadSignature for a file that is no chart, kWkPortBadHeader for a
// first-format file whose port data position is below 58, kWkPortNoTables
// for a chart without a service area, kWkPortFewSections for a directory
// of 8 sections or fewer.
wkResult OpenPortContext(wkPortContext* context, uint32_t file);

// Keeps a time offset given as hours x 10000 + minutes x 100 + seconds
// (negative for west) in seconds; beyond +-9999:59:59 it keeps 0.
void SetPortTimeOffset(wkPortContext* context, int32_t hhmmss);

// ----- helpers of the object index and categories ------------------------------
uint32_t ReadFileU32(wkChartCursor* cursor);
wkResult CheckServiceSignature(uint32_t file);
wkResult FindServiceSection(int32_t type, int32_t* position, uint32_t file);
wkResult HasServiceList(const wkPortContext* context);
wkResult ObjectClassOfCode(uint16_t code, int32_t* cls);
wkResult ObjectNumberFromOffset(const wkPortContext* context, uint32_t offset, int32_t* number, int32_t* cls);
wkResult ObjectOffsetFromNumber(const wkPortContext* context, int32_t number, uint32_t* offset);
wkResult ReadCategoryToken(const wkPortContext* context, int32_t table, int32_t entry, uint16_t* token);
// The parent category (table 6) or the category (table 7) of an entry.
wkResult ReadCategoryParent(const wkPortContext* context, int32_t table, int32_t entry, uint16_t* parent);
wkResult FindMainPortNumber(const wkPortContext* context, int32_t number, int32_t* mainNumber);
wkResult IsObjectSelected(const wkPortContext* context, int32_t number, int32_t* selected);
wkResult NextMatchingObject(const wkPortContext* context, int32_t index, swkObjectSearch* state);
wkResult PreviousMatchingObject(const wkPortContext* context, int32_t index, swkObjectSearch* state);
wkResult SelectObjectClass(wkPortContext* context, int32_t cls, int32_t level, swkObjectSearch* state);
wkResult FindPositionRange(const wkPortContext* context, const wkPortBox* box, swkPositionRange* range);
wkResult CollectObjectsInRange(const wkPortContext* context, const wkPortBox* box, swkPositionRange* range,
                               int32_t* numbers, int32_t* count, int32_t capacity);
// The node index of the first node with that flag and value in the subtree
// of `node` (itself, its first child, its next siblings); -1 for none.
int32_t FindCategoryNode(const swkServiceTree* tree, int32_t node, int32_t listing, int32_t value);
int32_t AddCategoryChain(const wkPortContext* context, swkServiceTree* tree, int32_t entry);
wkResult BuildCategoryTree(const wkPortContext* context, int32_t number, swkServiceTree* tree);
wkResult ListCategoryChildren(const swkServiceTree* tree, int32_t listing, int32_t value, swkServicePair* pairs,
                              int32_t* count, int32_t capacity);

// ----- port queries -------------------------------------------------------------
wkResult StartPortQuery(wkPortContext* context, int32_t quality, int32_t mode, swkObjectSearch* state);
wkResult RestartPortQuery(wkPortContext* context, int32_t quality);
// The ports in the box that pass the kind filter and the search level, up
// to the capacity. restart 1 starts a new search; 0 goes on after
// kWkPortMoreObjects. A box across 180 degrees searches both sides.
wkResult FindPortsInArea(wkPortContext* context, const wkPortBox* box, int32_t restart, int32_t* ports,
                         int32_t* count, int32_t capacity);
wkResult QualityFromCode(uint16_t code, int32_t* quality);
wkResult ReadPortCode(const wkPortContext* context, int32_t port, uint16_t* code);
wkResult GetPortQuality(const wkPortContext* context, int32_t port, int32_t* quality);
// Copies the name, stopping at a zero byte or after size - 1 characters;
// the buffer always ends with a terminator at size - 1 or before.
wkResult ReadPortName(const wkPortContext* context, int32_t port, char* buffer, int32_t size);
wkResult ReadPortCoordinates(const wkPortContext* context, int32_t port, wkMetrePoint* cell);
wkResult ReadPortPosition(const wkPortContext* context, int32_t port, wkMetrePoint* position);
wkResult ReadServiceSummary(const wkPortContext* context, int32_t dataPosition, swkServiceSummary* summary);
wkResult ReadPortServices(const wkPortContext* context, int32_t port, swkServiceSummary* summary);
wkResult FindPortService(const wkPortContext* context, int32_t port, int32_t service, uint32_t* dataPosition);
wkResult ListPortServices(const wkPortContext* context, int32_t port, swkServiceTree* tree);
wkResult CopyServiceList(const swkServiceTree* tree, swkServicePair* pairs, int32_t* count, int32_t capacity);
wkResult CopyServiceSubList(const swkServiceTree* tree, int32_t option, int32_t category, swkServicePair* pairs,
                            int32_t* count, int32_t capacity);
wkResult SelectPortTable(wkPortContext* context, int32_t kind);
wkResult FindServiceIndex(const wkPortContext* context, int32_t level, int32_t service, int32_t* index);
wkResult ReadServiceName(const wkPortContext* context, int32_t level, int32_t service, char* buffer, int32_t size);
// The text of a service's data position (a counted text of the service
// data section), copied like a port name.
wkResult ReadServiceData(const wkPortContext* context, uint32_t dataPosition, char* buffer, int32_t size);

// ----- tokens and indexed texts -------------------------------------------------
wkResult TokenToCode(const wkPortContext* context, uint16_t first, uint16_t* second);
wkResult FindTokenData(const wkPortContext* context, uint16_t second, int32_t* tablePosition);
wkResult ReadTokenEntry(const wkPortContext* context, uint16_t second, int32_t entryOffset, uint16_t* value,
                        uint16_t* a, uint32_t* b, uint16_t* c);
// Up to capacity characters of the entry's text from the read position on;
// the read position advances by the characters copied.
wkResult ReadTokenTextPart(const wkPortContext* context, uint16_t second, int32_t entryOffset,
                           int32_t* readPosition, char* text, int32_t* count, int32_t capacity);
wkResult ReadTokenText(const wkPortContext* context, uint16_t second, int32_t entryOffset, int32_t* readPosition,
                       char* text, int32_t* count, int32_t capacity);
wkResult ReadIndexedText(const wkPortContext* context, int32_t index, char* text, int32_t* count, int32_t capacity);
wkResult ReadIndexedTextFrom(const wkPortContext* context, int32_t index, char* text, int32_t* count, int32_t start,
                             int32_t capacity);
