// A unit text (narrow, with font-page markers) as the UTF-8 letters it shows,
// read through the unit's own character mapping (CodePointOfUnitChar): how
// tests write expected translations, Cyrillic ones included.
#pragma once

#include <string>

#include "foundation/collation.h"
#include "foundation/string.h"

inline std::string Utf8OfUnitText(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) {
        const uint32_t cp = CodePointOfUnitChar(*s.CharAt(i));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
