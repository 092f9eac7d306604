/*
 * Gives other tasks their way into the map database, by two routes. Reload and rescan requests and
 * the chart queries travel as mails to the Database task; the first two return without waiting for
 * the work, the chart queries wait for a reply. The plain Database functions for features, names
 * and flags call the database directly in the caller's task, and several clear their outputs when
 * that fails.
 */
#include "maps/database/database_client.h"

#include "maps/database/database.h"

namespace {

// Reports nothing back: if no mail can be made or the send fails, the caller is not told.
void Post(tDatabaseClient& client, int16_t id)
{
    const tSharedRef<tMail> mail = tSharedRef<tMail>::New(kServiceDatabase, id);
    if (mail != nullptr) (void)MailboxSend(client.GetServerHandle(), mail, kMailCallTimeoutMs);
}

}  // namespace

void tDatabaseClient::DatabasePostRequest12()
{
    // Counted before posting. Were it the other way round, the Database task could begin the
    // reload with a mark of 4 while the count then rose to 5, and the request would look pending
    // until another reload.
    NoteMapReloadRequest();
    Post(*this, kDatabaseReload);
}

void tDatabaseClient::DatabasePostRequest14()
{
    Post(*this, kDatabaseRescanCategories);
}

// Returns a mail status when the exchange itself fails, otherwise the status in the reply. The
// outputs are cleared first, so any failure leaves found and value at 0.
int32_t tDatabaseClient::QueryChartValueAt(const tMercatorPoint& position, double a, double b, int32_t c,
                                           uint8_t& found, double& value)
{
    found = 0;
    value = 0.0;
    tSharedRef<tChartValueRequest> request = tSharedRef<tChartValueRequest>::New();
    if (request == nullptr) return static_cast<int32_t>(eMailStatus::kQueueFull);
    request->position = position;
    request->a = a;
    request->b = b;
    request->c = c;
    tSharedRef<tMail> reply;
    const eMailStatus status = Call(request, kDatabaseChartValueReply, reply, kMailCallTimeoutMs);
    if (status != eMailStatus::kOk) return static_cast<int32_t>(status);
    const auto* answer = dynamic_cast<const tChartValueReply*>(reply.Get());
    if (answer == nullptr) return static_cast<int32_t>(eMailStatus::kMismatch);
    if (answer->status == 0) {
        found = answer->found;
        value = answer->value;
    }
    return answer->status;
}

int32_t tDatabaseClient::ChartDetails(int16_t id, int16_t replyId, const tCountedHandle& object,
                                      tChartDetailRecord& out)
{
    tSharedRef<tChartObjectRequest> request = tSharedRef<tChartObjectRequest>::New(id);
    int32_t status = static_cast<int32_t>(eMailStatus::kQueueFull);
    tSharedRef<tMail> reply;
    if (request != nullptr) {
        request->object = object;
        status = static_cast<int32_t>(Call(request, replyId, reply, kMailCallTimeoutMs));
    }
    // After a failed call the reply may be null; the cast then yields null, and the status already
    // set is kept rather than turned into a mismatch.
    const auto* answer = dynamic_cast<const tChartDetailReply*>(reply.Get());
    if (status == 0 && answer == nullptr) status = static_cast<int32_t>(eMailStatus::kMismatch);
    if (status == 0) status = answer->status;
    if (status != 0) {
        // On failure only the numbers are zeroed; the record's other fields keep what the caller
        // had in them.
        for (int32_t& n : out.numbers) n = 0;
        return status;
    }
    out = answer->record;
    return 0;
}

int32_t tDatabaseClient::GetPortServices(const tCountedHandle& object, tChartDetailRecord& out)
{
    return ChartDetails(kDatabasePortServices, kDatabasePortServicesReply, object, out);
}

int32_t tDatabaseClient::GetChartObjects(const tCountedHandle& object, tChartDetailRecord& out)
{
    return ChartDetails(kDatabaseChartObjects, kDatabaseChartObjectsReply, object, out);
}

bool tPlaceRecord::IsCity() const
{
    static const tString kCities("Cities");
    // Picks the one text to test: a category of at least six characters is used, else the
    // subcategory. "Cities (Large)" passes by its first six characters, while "Harbours" fails
    // without the subcategory being looked at.
    const tString& text = category.Length() >= kCities.Length() ? category : subcategory;
    return text.Length() >= kCities.Length() && text.Mid(0, kCities.Length() - 1) == kCities;
}

int32_t DatabaseGetFeatureKind(const tCountedHandle& feature, int32_t& kind)
{
    const int32_t status = GetFeatureKind(feature, kind);
    if (status != 0) kind = 0;
    return status;
}

// GetPlaceRecord leaves the record untouched on failure, so a reused one would still show the
// previous place; the fields reset here prevent that for name, position, symbol and the first four
// texts.
int32_t DatabaseGetPlaceRecord(const tCountedHandle& feature, tPlaceRecord& record)
{
    const int32_t status = GetPlaceRecord(feature, record);
    if (status != 0) {
        record.name = tString();
        for (int32_t i = 0; i < 4; ++i) record.texts[i] = tString();
        record.position = tMercatorPoint{};
        record.bitmapSet = 0;
        record.symbol = 20000;
    }
    return status;
}

void DatabaseSetCurrentFeatureList(int16_t count, tSharedRef<tCountedHandle> features)
{
    SetCurrentFeatureList(count, std::move(features));
}

int32_t DatabaseHasFlaggedLibrary(uint8_t& flagged)
{
    const int32_t status = HasFlaggedLibrary(flagged);
    if (status != 0) flagged = 0;
    return status;
}

int32_t DatabaseCountIndexedNames(const tString& category, const tString& subcategory, bool matchSubcategory,
                                  const tString& prefix, int32_t& count)
{
    return CountIndexedNames(category, subcategory, matchSubcategory, prefix, count);
}

// Drops the status, so a failed query reads as false.
bool DatabaseHasFlaggedLibrary()
{
    uint8_t flagged = 0;
    (void)DatabaseHasFlaggedLibrary(flagged);
    return flagged != 0;
}

void DatabasePostRequest12()
{
    tDatabaseClient().DatabasePostRequest12();
}
