// The names of the map categories and subcategories as the find and map
// category pages show them.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// A category or subcategory name of a loaded map in the language: the
// names of the unit's own maps are translated, any other name is shown as
// the map gives it. The map's name stays the key of the stored choices and
// of the searches.
[[nodiscard]] tString ShownCategoryName(const tString& name, int32_t language);
