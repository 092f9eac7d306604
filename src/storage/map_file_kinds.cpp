/*
 * Turns the last three characters of a file name into a kind code by searching one constant table;
 * both name overloads end in DetectMapFileKind.
 */
#include "storage/map_file_kinds.h"

#include <cstring>

namespace {

struct tKindRow {
    const char* extension;
    int32_t kind;
};

// Column by column, top to bottom: the first equal extension decides.
constexpr tKindRow kKindRows[] = {
    {"mp3", 23}, {"ogg", 21}, {"m3u", 28}, {"mv7", 10}, {"lcm", 10}, {"lrm", 14}, {"slg", 2},  {"mlb", 17},
    {"mdr", 16}, {"usr", 3},  {"loc", 29}, {"gpx", 29}, {"txt", 4},  {"laf", 5},  {"bt1", 8},  {"bt2", 7},
    {"ldr", 9},  {"lop", 11}, {"nav", 12}, {"001", 12}, {"nv2", 12}, {"lcf", 13}, {"mb7", 1},  {"blg", 15},
    {"png", 18}, {"jpg", 19}, {"wav", 20}, {"wma", 22}, {"aac", 24}, {"luf", 25}, {"spx", 26}, {"csv", 30},
};

}  // namespace

int32_t DetectMapFileKind(const tString& extension)
{
    // A lower-case copy is compared, because the table's extensions are in lower case: "GPX" finds
    // 29.
    tString lower(extension);
    lower.ToLower();
    if (lower.Length() != 3) return 0;
    for (const tKindRow& row : kKindRows) {
        bool equal = true;
        for (int32_t i = 0; i < 3 && equal; ++i) equal = *lower.CharAt(i) == NarrowChar(row.extension[i]);
        if (equal) return row.kind;
    }
    return 0;
}

int32_t MapFileKindOfName(const tString& name)
{
    const int32_t n = name.Length();
    // No dot is looked for: "xmp3" gives 23, while a bare "mp3" is too short and gives 0.
    if (n <= 3) return 0;
    return DetectMapFileKind(name.Mid(n - 3, n - 1));
}

int32_t MapFileKindOfName(const char* name)
{
    if (name == nullptr) return 0;
    const size_t n = std::strlen(name);
    if (n <= 3) return 0;
    return DetectMapFileKind(tString(name + n - 3));
}
