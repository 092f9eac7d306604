// The generated translation catalogue (ui_text_catalogue.cpp, written by
// tools/lang/langtool.py from po/<language>.po): one entry per English text
// and context, and an open-addressed hash index over the entries.
#pragma once

#include <cstdint>

struct tUiTextEntry {
    const char* context;  // null for none
    const char* english;
    const char* text[10];  // slots 1..10; null where the catalogue has none
};

inline constexpr uint16_t kUiTextNoEntry = 0xFFFF;

extern const tUiTextEntry kUiTextEntries[];
extern const int32_t kUiTextEntryCount;
// 1 << kUiTextIndexBits slots, each an entry number or kUiTextNoEntry; at
// least one slot is always empty.
extern const int32_t kUiTextIndexBits;
extern const uint16_t kUiTextIndex[];
