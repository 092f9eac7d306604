// Map categories: the user's stored choices of which feature categories
// (a definition's name) and subcategories (its second name) are shown,
// turned into one enable byte per feature definition of every loaded
// library (tFeatureEnableTable, database.h).
//
// Choices live in the user-data store as named attributes {shown, present,
// definition flag}, one per category and one per (category, subcategory),
// so they survive reloads and apply to every map using the same names. A
// name seen for the first time starts shown, except the categories that
// begin with a default-off name and the subcategories equal to one.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// Default-off names. A category entry may end in '*' (a prefix); a
// subcategory entry may read "category prefix,subcategory".
inline constexpr const char* kDefaultOffCategories[] = {"Aviation", "Hunting", "Topo Boundaries"};
inline constexpr const char* kDefaultOffSubcategories[] = {"Chart Borders"};

// True when a category seen for the first time starts switched off.
[[nodiscard]] bool CategoryStartsOff(const tString& category);
// True when a subcategory of category seen for the first time starts off
// (before the definition's own default-off bit is considered).
[[nodiscard]] bool SubcategoryStartsOff(const tString& category, const tString& subcategory);

// Names the definitions of the built-in background map that are hidden in
// normal mode whatever the user stored.
[[nodiscard]] bool IsRomDemoCategory(const tString& category);

class tDataStore;
struct tFeatureDefinition;

// The enable byte of one feature definition (0 hidden, 2 present, 3 present
// and shown), with the store's entries for its names marked present and,
// for names seen for the first time, given their starting choice. The
// built-in storage's demo categories are off outside demo mode; "Aviation"
// keeps the stored choice only with feature mode 2.
uint8_t CategoryEnableByte(tDataStore& store, const tFeatureDefinition& definition, bool builtInStorage, bool demo,
                           int32_t featureMode);

// Rebuilds the enable tables from the stored choices and links each
// library's search indexes to their feature definitions. Runs in the
// Database task with the library list held for writing.
void ScanCategories();
