// A unit string as host text, for tests that compare names.
#pragma once

#include <string>

#include "foundation/string.h"

inline std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> t = s.ToText(&n);
    return t ? std::string(t.Get(), static_cast<size_t>(n)) : std::string();
}
