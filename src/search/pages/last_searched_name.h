// The name last searched for on the find pages, kept in the user-data store
// (record group 82, entry 0: one text in its stream form).
#pragma once

#include <cstdint>

#include "foundation/string.h"

inline constexpr int32_t kLastSearchedNameGroup = 82;

// The stored name; when the record is missing or cannot be read, a single
// blank, which is then stored in its place.
[[nodiscard]] tString LoadLastName();
// Writes name to the record and commits it.
void SaveLastName(const tString& name);
