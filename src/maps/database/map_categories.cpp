/*
 * Turns stored category choices into enable bytes for the loaded libraries' feature definitions.
 * ScanCategories drives the work: it clears the presence marks, makes fresh tables, then passes
 * the definitions one by one to LinkSearchIndexes and CategoryEnableByte, which marks names
 * present again and stores a starting choice for new ones. The default-off and demo name tests
 * only compare strings and can be called at any time. The scan replaces the tables in the shared
 * database object, so readers must be kept out while it runs.
 */
#include "maps/database/map_categories.h"

#include "charts/adapter/chart_host.h"
#include "faces/event_settings.h"
#include "maps/database/database.h"
#include "maps/database/map_strings.h"
#include "storage/drive_manager.h"
#include "storage/map_file_kinds.h"
#include "userdata/feature_modes.h"
#include "userdata/data_store.h"

namespace {

constexpr const char* kRomDemoNames[] = {"POI", "Airports", "Public Lands", "Landmarks"};
// Aviation keeps the stored choice only with this feature-mode value.
constexpr int32_t kAviationFeatureMode = 2;
// Definition bits of the second extra byte.
constexpr uint8_t kHiddenDefinition = 0x01;
constexpr uint8_t kSubcategoryStartsOff = 0x10;

bool StartsWith(const tString& text, const tString& prefix)
{
    // Mid takes the index of the last character, not a length: a 7-character prefix such as
    // "Hunting" compares characters 0 to 6.
    return prefix.Length() <= text.Length() && text.Mid(0, prefix.Length() - 1) == prefix;
}

// The part of an entry before its '*' (the whole entry without one).
tString BeforeStar(const tString& entry)
{
    const int32_t star = entry.Find(tWideChar{0, '*'});
    // For "Topo*" the star is at 4, so characters 0 to 3 are kept. A star at 0 leaves nothing
    // before it and gets its own case, as there is no last index to pass.
    return star < 0 ? entry : (star == 0 ? tString() : entry.Mid(0, star - 1));
}

// The defaults describe a name the store does not know, so a read that leaves them untouched leads
// to the starting choice.
struct tAttribute {
    uint8_t shown = 0;
    uint8_t missing = 1;
};

tAttribute ReadCategory(tDataStore& store, const tString& name)
{
    tAttribute a;
    uint8_t present = 0;
    uint8_t property = 0;
    (void)store.GetNamedAttributes(name, a.shown, present, property, a.missing);
    return a;
}

tAttribute ReadSubcategory(tDataStore& store, const tString& name, const tString& sub)
{
    tAttribute a;
    uint8_t present = 0;
    uint8_t property = 0;
    (void)store.GetNamedSubAttributes(name, sub, a.shown, present, property, a.missing);
    return a;
}

}  // namespace

uint8_t CategoryEnableByte(tDataStore& store, const tFeatureDefinition& def, bool builtInStorage, bool demo,
                           int32_t featureMode)
{
    bool categoryOn = true;
    bool subcategoryOn = true;
    if (def.kind == 4 || def.name.IsEmpty()) {
        // Containers and nameless definitions are always drawn.
    } else if (!demo && builtInStorage && IsRomDemoCategory(def.name)) {
        // The store is neither read nor written here, so the user's choice for the same name on
        // other maps stays as it was.
        categoryOn = subcategoryOn = false;
    } else {
        const bool hasSub = !def.secondName.IsEmpty();
        tAttribute category = ReadCategory(store, def.name);
        // Treating the stored choice as missing makes the code below write the starting choice
        // over it. "Aviation" is in the default-off list, so that is 0.
        if (def.name == tString("Aviation") && featureMode != kAviationFeatureMode) category.missing = 1;
        tAttribute sub = hasSub ? ReadSubcategory(store, def.name, def.secondName) : tAttribute{1, category.missing};
        const bool flag = (def.extra1 & 1) != 0;
        (void)store.SetNamedPresence(def.name, true, flag);
        // Presence is marked before the starting choices are written, and for known names too,
        // because ScanCategories cleared the marks.
        if (hasSub) (void)store.SetNamedSubPresence(def.name, def.secondName, 1, flag ? 1 : 0);
        if (category.missing != 0) {
            category.shown = CategoryStartsOff(def.name) ? 0 : 1;
            (void)store.SetNamedAttribute(def.name, category.shown);
        }
        if (sub.missing != 0) {
            // The conditional binds more loosely than ||, so either the definition's own bit or
            // the name list gives 0.
            sub.shown = (def.extra2 & kSubcategoryStartsOff) != 0 || SubcategoryStartsOff(def.name, def.secondName) ? 0 : 1;
            if (hasSub) (void)store.SetNamedSubAttribute(def.name, def.secondName, sub.shown);
        }
        categoryOn = category.shown != 0;
        subcategoryOn = sub.shown != 0;
    }
    // Tested only after the store was updated, so a hidden definition's names are still marked
    // present and given their starting choice.
    if ((def.extra2 & kHiddenDefinition) != 0) return 0;
    // Both switches must be on for the shown bit; if either is off the byte still says present.
    return categoryOn && subcategoryOn ? kFeaturePresent | kFeatureShown : kFeaturePresent;
}

namespace {

// Links the library's unlinked search indexes with definition j's names.
void LinkSearchIndexes(tMV7Library& lib, int16_t j, const tFeatureDefinition& def)
{
    for (uint32_t i = 0; i < lib.mSearchIndexCount; ++i) {
        tSearchIndexEntry& entry = lib.mSearchIndexes[static_cast<int32_t>(i)];
        // Only unlinked entries are claimed. ScanCategories counts j upwards, so an entry gets the
        // lowest matching definition, and a later scan leaves the link alone.
        if (entry.firstDefinition == -1 && entry.name == def.name && entry.secondName == def.secondName) {
            entry.firstDefinition = j;
        }
    }
}

// The chart category (kChartCategory, charts/adapter/chart_host.h) and its
// subcategories are marked present when a vector chart set is catalogued.
void MarkChartCategories(tDataStore& store)
{
    tDriveManager& drives = TheDriveManager();
    int16_t count = 0;
    drives.GetCatalogFileCount(count);
    for (int16_t i = 0; i < count; ++i) {
        tCatalogFile file;
        if (drives.GetCatalogFile(i, file) != 0 || file.beingWritten != 0 || file.kind != kFileKindChart) continue;
        const tString chart(kChartCategory);
        (void)store.SetNamedPresence(chart, true, false);
        for (const char* sub : kChartSubcategories) (void)store.SetNamedSubPresence(chart, tString(sub), 1, 0);
        // One finished chart file is enough; further files would only set the same marks again.
        return;
    }
}

}  // namespace

bool CategoryStartsOff(const tString& category)
{
    for (const char* entry : kDefaultOffCategories) {
        // The match is by prefix even for an entry without a star: "Hunting" also covers a
        // category named "Hunting Units".
        if (StartsWith(category, BeforeStar(tString(entry)))) return true;
    }
    return false;
}

bool SubcategoryStartsOff(const tString& category, const tString& subcategory)
{
    for (const char* text : kDefaultOffSubcategories) {
        tString entry(text);
        const int32_t comma = entry.Find(tWideChar{0, ','});
        // An entry "Aviation*,Airspace" has its comma at 9: characters 0 to 8 give the category
        // prefix "Aviation", and the rest from 10 on must equal the subcategory. An entry without
        // a comma applies to any category.
        if (comma >= 0) {
            const tString part = comma == 0 ? tString() : entry.Mid(0, comma - 1);
            if (!StartsWith(category, BeforeStar(part))) continue;
            entry = comma + 1 < entry.Length() ? entry.Mid(comma + 1, entry.Length() - 1) : tString();
        }
        if (entry == subcategory) return true;
    }
    return false;
}

bool IsRomDemoCategory(const tString& category)
{
    for (const char* name : kRomDemoNames) {
        // The name may stand anywhere in the category, so "Public Lands East" counts as well.
        if (category.FindSubstring(tString(name)) >= 0) return true;
    }
    return false;
}

void ScanCategories()
{
    tDatabase& db = TheDatabase();
    db.demoMode = LoadDemoMode() ? 1 : 0;
    ClearNameWordCache();
    MapSearchCategoriesRescanned();
    tDataStore& store = TheDataStore();
    // The store's mutex keeps compaction out while the attributes change.
    const tMutexGuard compaction(store.Mutex());
    // Names that no loaded definition marks again below stay without presence, so categories of
    // removed maps drop out.
    store.ClearNamedPresence();
    tFeatureModeRecord modes;
    LoadFeatureModes(modes);

    db.enableTables = tGrowList<tFeatureEnableTable>();
    // If the array cannot be made the table count stays 0, the loop below does nothing and only
    // the chart categories are marked.
    if (db.libraries.count > 0) {
        tSharedRef<tFeatureEnableTable> tables = tSharedRef<tFeatureEnableTable>::NewArray(db.libraries.count);
        if (tables != nullptr) {
            db.enableTables.elements = tables;
            db.enableTables.count = db.enableTables.capacity = db.libraries.count;
        }
    }
    for (int32_t l = 0; l < db.enableTables.count; ++l) {
        tMV7Library& lib = *db.libraries[l];
        tFeatureEnableTable& table = db.enableTables[l];
        const int16_t n = lib.DefinitionCount();
        table.bytes = n > 0 ? tSharedRef<uint8_t>::NewArray(n) : tSharedRef<uint8_t>();
        if (table.bytes == nullptr) continue;
        // Set only once the bytes exist, so the count does not promise bytes that were refused.
        table.count = n;
        for (int16_t j = 0; j < n; ++j) {
            // Written first so that a definition that cannot be read counts as hidden.
            table.bytes[j] = 0;
            const tSharedRef<tFeatureDefinition> def = lib.GetFeatureDefinition(j);
            if (def == nullptr) continue;
            LinkSearchIndexes(lib, j, *def);
            table.bytes[j] = CategoryEnableByte(store, *def, lib.mBuiltInStorage != 0, db.demoMode != 0, modes.value);
        }
    }
    MarkChartCategories(store);
}
