/*
 * Looks up the constant row of a data id and sorts data references into the categories that tell
 * where their values live. The lookups go through DataItemInfo, so an id outside the catalogue
 * gets the no-item row. DataItemCategory weighs id and source together, while IsDataItemAvailable
 * decides from page settings, presentation and model features. The only state changed here is the
 * diagnostic flag.
 */
#include "dataitems/data_item_catalogue.h"

#include <atomic>

#include "dataitems/data_item_state.h"
#include "host/product_model.h"
#include "kernel/sync.h"

namespace {

constexpr tLanguageText kNoItemText{{"---"}};
constexpr tDataItemInfo kNoItemRow{kUnitNoItem, 3, 1, &kNoItemText, &kNoItemText, &kNoItemText};

// Relaxed order is enough because the flag stands alone and announces no other data.
std::atomic<bool> gDiagnosticFlag{false};

bool IsInternal(const tDataSourceId& s)
{
    return s.sourceId == 0 && s.address == 0;
}

// This pair is the wildcard source, which names neither the unit itself nor a particular device.
bool IsAny(const tDataSourceId& s)
{
    return s.sourceId == -1 && s.address == 255;
}

bool InRange(int32_t id, int32_t first, int32_t last)
{
    return id >= first && id <= last;
}

}  // namespace

const tDataItemInfo& DataItemInfo(int32_t dataId)
{
    return IsDataItemId(dataId) ? DataItemCatalogue[dataId] : kNoItemRow;
}

uint32_t DataItemUnitKind(int32_t dataId)
{
    return DataItemInfo(dataId).unitKind;
}

uint8_t DataItemFormatKind(int32_t dataId)
{
    return DataItemInfo(dataId).formatKind;
}

uint8_t DataItemDecimals(int32_t dataId)
{
    return DataItemInfo(dataId).decimals;
}

// First match wins: Water Distance from a bus device is nobody's; then the
// ranges from the top, with any other id from a bus device (category 8)
// tried after the bus items and before the fuel computer's items.
int32_t DataItemCategory(const tDataItemRef& ref)
{
    const int32_t id = ref.dataId;
    const bool internal = IsInternal(ref.source);
    // A specific source is one particular device, neither the unit itself nor the wildcard.
    const bool specific = !internal && !IsAny(ref.source);
    if (id == kItemWaterDistance && specific) return kCategoryNone;
    // The source matters here: ground speed (id 1) is a GPS item from the unit itself, falls
    // through to the bus category from a specific device, and ends with no category under the
    // wildcard.
    if (InRange(id, 0, 6) && internal) return kCategoryGps;
    if (InRange(id, 7, 14)) return kCategoryNavigation;
    if (InRange(id, 15, 21)) return kCategoryArrival;
    if (InRange(id, 22, 26)) return kCategoryTrip;
    if (InRange(id, 27, 30)) return kCategoryClock;
    if (InRange(id, 34, 37) && internal) return kCategorySonar;
    if (InRange(id, 38, 40)) return kCategoryTemperature;
    if (InRange(id, 31, 33)) return kCategorySensors;
    if (InRange(id, 41, 89)) return kCategoryBus;
    // This must stand before the fuel range: id 90 from a specific device is a bus item, and only
    // otherwise a fuel item.
    if (specific) return kCategoryBus;
    if (InRange(id, 90, 101)) return kCategoryFuel;
    return kCategoryNone;
}

int32_t DataItemValueKind(int32_t dataId)
{
    if (InRange(dataId, 41, 54) || InRange(dataId, 69, 71) || InRange(dataId, 79, 82) || InRange(dataId, 90, 92)) {
        return kValueEngine;
    }
    if (dataId == 55 || dataId == 56 || dataId == 63 || dataId == 64) return kValueTank;
    return kValueOther;
}

// The end is one past the last id, so trip covers 22 to 26. A caller must set both values
// beforehand, since a category without a case leaves them as they were.
void DataItemFixedRange(int32_t category, int32_t& first, int32_t& end)
{
    switch (category) {
    case kCategoryNavigation: first = 7, end = 15; break;
    case kCategoryArrival: first = 15, end = 22; break;
    case kCategoryTrip: first = 22, end = 27; break;
    case kCategoryClock: first = 27, end = 31; break;
    case kCategoryFuel: first = 90, end = 102; break;
    default: break;
    }
}

int32_t DataItemInstanceCount(int32_t dataId)
{
    return InRange(dataId, 90, 92) ? 3 : 1;
}

int32_t DataSourceCategoryOfProduct(uint16_t productCode)
{
    return productCode == kOwnSensorProduct ? kCategoryGps : kCategoryBus;
}

bool IsDataItemAvailable(int32_t dataId, int32_t /*windowIndex*/, int32_t /*layoutIndex*/,
                         tPageSettingsRecord pageSettings, int32_t presentation, uint8_t dateFlag)
{
    // This comes before the switch, so a hidden item stays hidden whatever its own rule says.
    if (pageSettings.bytes[1] != 0 && dataId <= 30) return false;
    switch (dataId) {
    case kItemPosition:
    case kItemLongitude:
    case 72:
    case kNoDataItem: return false;
    // Latitude stands for the whole position, which is why the separate position and longitude ids
    // above are refused.
    case kItemLatitude: return presentation != 3;
    case kItemCdi: return presentation != 1;
    case kItemUtcArrival:
    case kItemTotalUtcArrival: return ModelIsFamily4();
    case kItemDate: return presentation == 1 || dateFlag != 0;
    case kItemInternalTemp:
    case kItemThermistor: return DataItemDiagnosticFlag();
    case kItemVoltage: return GetModelFlag0() != 0;
    case kItemDepth2: return GetModelFeature2() >= 2;
    case kItemWaterDistance:
    case kItemWaterSpeed: {
        // The lock is held until the return, so the model option is read under the data item
        // mutex.
        tMutexGuard lock(DataItemMutex());
        return GetModelOption() != 0;
    }
    // The feature value acts as a count: 2 offers the second temperature only, 3 offers the third
    // as well.
    case kItemTemp2: return GetModelFeature5() >= 2;
    case kItemTemp3: return GetModelFeature5() >= 3;
    case kItemTrimTabs: return presentation == 1;
    default: return true;
    }
}

void SetDataItemDiagnosticFlag(bool on)
{
    gDiagnosticFlag.store(on, std::memory_order_relaxed);
}

bool DataItemDiagnosticFlag()
{
    return gDiagnosticFlag.load(std::memory_order_relaxed);
}
