// Reaching the map database from other tasks. Most questions are plain
// calls on the one database object in the caller's task (database.h); a few
// travel as mail to the Database task (service 4): the reload (12) and the
// category rescan (14) without waiting, and the chart queries 10008 to 10010,
// which wait for their reply.
//
// Other names, and where they live here:
//   | name                                   | here                          |
//   | DatabaseHasFlaggedLibrary etc.         | the forwarding functions below|
//   | the request and reply mail releases    | tSharedRef<mail>'s deleter    |
//   | CountedHandleArrayItem / ...Delete     | tSharedRef<tCountedHandle>    |
//   | PortServiceListItem, ChartObjectListItem | tChartDetailRecord::entries[n] |
#pragma once

#include <cstdint>

#include "charts/chart_engine.h"
#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "foundation/map_coordinates.h"

enum eDatabaseMail : int16_t {
    kDatabaseReload = 12,
    kDatabaseRescanCategories = 14,
    kDatabaseChartValue = 10008,
    kDatabasePortServices = 10009,
    kDatabaseChartObjects = 10010,
    kDatabaseChartValueReply = 9,
    kDatabasePortServicesReply = 10,
    kDatabaseChartObjectsReply = 11,
};
inline constexpr int32_t kDatabaseRequestIds = 24;       // ids 0..23
inline constexpr int32_t kDatabaseNotificationIds = 15;  // ids 10000..10014

// 10008: the chart value at a position.
class tChartValueRequest final : public tMail {
public:
    tChartValueRequest() : tMail(kServiceDatabase, kDatabaseChartValue) {}
    tMercatorPoint position;
    double a = 0.0;
    double b = 0.0;
    int32_t c = 0;
};

class tChartValueReply final : public tMail {
public:
    tChartValueReply() : tMail(kServiceDatabase, kDatabaseChartValueReply) {}
    uint8_t found = 0;
    double value = 0.0;
    int32_t status = 0;
};

// 10009 and 10010: a chart object's details; the request owns its handle.
class tChartObjectRequest final : public tMail {
public:
    explicit tChartObjectRequest(int16_t id) : tMail(kServiceDatabase, id) {}
    tCountedHandle object;
};

class tChartDetailReply final : public tMail {
public:
    explicit tChartDetailReply(int16_t id) : tMail(kServiceDatabase, id) {}
    tChartDetailRecord record;
    int32_t status = 1;
};

class tDatabaseClient : public tServiceClient {
public:
    tDatabaseClient() : tServiceClient(kServiceDatabase) {}

    // Posts request 12 (reload all map sets) or 14 (rescan the categories)
    // without waiting.
    void DatabasePostRequest12();
    void DatabasePostRequest14();

    // Request 10008: the call's status, or the reply's when the call
    // succeeded; found 0 and value 0.0 unless the reply answered (status 0).
    int32_t QueryChartValueAt(const tMercatorPoint& position, double a, double b, int32_t c, uint8_t& found,
                              double& value);
    // Requests 10009 and 10010: on a failed call or a non-zero reply status
    // the record's numbers become 0 (title and entries stay).
    int32_t GetPortServices(const tCountedHandle& object, tChartDetailRecord& out);
    int32_t GetChartObjects(const tCountedHandle& object, tChartDetailRecord& out);

private:
    int32_t ChartDetails(int16_t id, int16_t replyId, const tCountedHandle& object, tChartDetailRecord& out);
};

// What DatabaseGetPlaceRecord gives for a map feature.
struct tPlaceRecord {
    tString name;
    tMercatorPoint position;
    int32_t bitmapSet = 0;
    int32_t symbol = 20000;
    tString texts[5];  // four place texts, then the street
    tString category;
    tString subcategory;
    int16_t angle = 0;
    tString furtherTexts[3];  // second text (a place's telephone), description, extra text
    int32_t unit = 0;
    int32_t word = 0;
    float elevation = -10000.0f;  // the point's value: feet, -10000 for none

    // True when the category, or else the subcategory, begins with exactly
    // "Cities" (case counts).
    [[nodiscard]] bool IsCity() const;
};

// ----- forwarding functions (the caller's task) ----------------------------

int32_t DatabaseGetFeatureKind(const tCountedHandle& feature, int32_t& kind);
// 0 filled; non-zero when the handle holds no feature, with the record's
// name, first four texts and position emptied, bitmap set 0 and symbol
// 20000 (the rest stays).
int32_t DatabaseGetPlaceRecord(const tCountedHandle& feature, tPlaceRecord& record);
void DatabaseSetCurrentFeatureList(int16_t count, tSharedRef<tCountedHandle> features);
int32_t DatabaseHasFlaggedLibrary(uint8_t& flagged);
int32_t DatabaseCountIndexedNames(const tString& category, const tString& subcategory, bool matchSubcategory,
                                  const tString& prefix, int32_t& count);

// Convenience for callers that only want the answer: true when a loaded
// library carries the flagged-line flag.
[[nodiscard]] bool DatabaseHasFlaggedLibrary();
// Posts request 12 from a client made for the call.
void DatabasePostRequest12();
