// Helpers shared by the store model's source files.
#pragma once

#include <cstdint>

// UI language slots of the default-name words.
inline constexpr int32_t kStoreLanguages = 11;

// Inserts value into an ascending list before the first greater element;
// returns its position.
int16_t ListInsert(int16_t* list, int16_t& count, int16_t value);
// Removes the element at position p, closing the gap.
void ListRemoveAt(int16_t* list, int16_t& count, int16_t p);
