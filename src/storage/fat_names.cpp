// Names: making 8.3 names from path components, the long-name checksum,
// matching short and long names against (possibly wildcard) patterns, and
// the passage between long names (UTF-16 on the volume) and the unit's text.
#include <cstring>

#include "foundation/collation.h"
#include "storage/fat_internal.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Characters that other systems refuse in short names although long names
// may hold them; a long name's short form gets '_' in their place.
bool ShortNameRefuses(uint16_t c) { return c != 0 && c < 0x80 && std::strchr("+,;=[]", char(c)) != nullptr; }

// Characters no name may hold.
bool NameRefuses(uint16_t c) { return c < 0x20 || (c < 0x80 && std::strchr("\"*/:<>?\\|", char(c)) != nullptr); }

// The upper-case form of a UTF-16 unit for comparing names: ASCII, ISO
// 8859-1, Latin Extended-A and the basic Cyrillic letters.
uint16_t Fold(uint16_t u)
{
    if (u >= 'a' && u <= 'z') return uint16_t(u - 32);
    if (u < 0x80) return u;
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return uint16_t(u - 0x20);
    if (u == 0xFF) return 0x178;
    if (u >= 0x100 && u <= 0x17F) {
        if (u == 0x130 || u == 0x131 || u == 0x138 || u == 0x149 || u == 0x17F) return u;
        const bool oddCapitals = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        if (oddCapitals) return (u & 1) != 0 ? u : uint16_t(u - 1);
        return (u & 1) != 0 ? uint16_t(u - 1) : u;
    }
    if (u >= 0x430 && u <= 0x44F) return uint16_t(u - 0x20);
    if (u >= 0x450 && u <= 0x45F) return uint16_t(u - 0x50);
    return u;
}

// The component as UTF-16 units; -1 when it holds more than a long name may.
int Decode(const char* component, int length, uint16_t* units)
{
    uint8_t page = 0;
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const char c = component[i];
        if (c == '|' && i + 2 < length && component[i + 1] >= '0' && component[i + 1] <= '9' &&
            component[i + 2] == '|') {
            page = component[i + 1] == '1' ? 1 : 0;
            i += 2;
            continue;
        }
        if (n >= kFatLongNameMax) return -1;
        units[n++] = uint16_t(CodePointOfUnitChar(tWideChar{page, static_cast<uint8_t>(c)}));
    }
    units[n] = 0;
    return n;
}

}  // namespace

bool FatMakeName(const char* component, int length, tFatName* out)
{
    std::memset(out->name, ' ', sizeof out->name);
    std::memset(out->ext, ' ', sizeof out->ext);
    out->isLong = false;
    out->wildcard = false;
    out->units[0] = 0;
    out->unitCount = 0;
    if (length <= 0) return false;
    const int count = Decode(component, length, out->units);
    if (count <= 0) return false;
    out->unitCount = count;
    const uint16_t* u = out->units;

    if (u[0] == '.' && count <= 3) {
        if (count == 1) {
            out->name[0] = '.';
            return true;
        }
        if (count == 2 && u[1] == '.') {
            out->name[0] = out->name[1] = '.';
            return true;
        }
        return false;
    }

    int lastDot = -1;
    int nameEnd = count;
    for (int i = 0; i < count; ++i) {
        if (u[i] != '.') continue;
        if (lastDot >= 0) out->isLong = true;  // a second dot
        if (nameEnd == count) nameEnd = i;
        lastDot = i;
    }

    auto fill = [&](char* field, int fieldSize, int from, int to) {
        int stored = 0;
        for (int i = from; i < to; ++i) {
            uint16_t c = u[i];
            if (c == ' ') {
                for (int j = i + 1; j < to; ++j)
                    if (u[j] != ' ') out->isLong = true;
                continue;
            }
            if (stored >= fieldSize) {
                out->isLong = true;
                break;
            }
            if (c == '*') {
                field[stored++] = '*';
                out->wildcard = true;
                break;
            }
            if (c == '?') out->wildcard = true;
            // Short names hold plain ASCII: anything else is spelled by the
            // long name alone.
            if (c >= 0x80 || ShortNameRefuses(c)) {
                c = '_';
                out->isLong = true;
            }
            field[stored++] = Upper(char(c));
        }
    };
    fill(out->name, 8, 0, nameEnd);
    if (lastDot >= 0) fill(out->ext, 3, lastDot + 1, count);
    if (out->wildcard && out->ext[0] == ' ' && out->ext[1] == ' ' && out->ext[2] == ' ') out->ext[0] = '*';

    // Lower case alone does not make a name long: the short name is its upper
    // case form, and a long-name set or the lower-case flags keep the spelling.
    if (out->isLong) {
        int firstSpace = 8;
        for (int i = 0; i < 8; ++i) {
            if (out->name[i] == ' ') {
                firstSpace = i;
                break;
            }
        }
        const int at = firstSpace < 6 ? firstSpace : 6;
        out->name[at] = '~';
        out->name[at + 1] = '1';
    }
    return true;
}

bool FatNameUsable(const tFatName& n)
{
    for (int i = 0; i < 11; ++i) {
        const char c = i < 8 ? n.name[i] : n.ext[i - 8];
        if (NameRefuses(static_cast<unsigned char>(c))) return false;
    }
    // Spaces are never stored, so a blank first character means a blank name.
    if (n.name[0] == ' ') return false;
    for (int i = 0; i < n.unitCount; ++i)
        if (NameRefuses(n.units[i])) return false;
    return true;
}

uint8_t FatShortChecksum(const uint8_t* name11)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

tFatShortPattern::tFatShortPattern(const char* pattern11)
{
    for (int i = 0; i < 11; ++i) {
        upper[i] = Upper(pattern11[i]);
        if (pattern11[i] == '*' || pattern11[i] == '?') plain = false;
    }
}

bool tFatShortPattern::Matches(const uint8_t* entry11) const
{
    if (entry11[0] == kDirDeleted) return false;
    // A stored first byte 0x05 stands for a name that begins with 0xE5.
    const bool firstMatches = static_cast<uint8_t>(upper[0]) == entry11[0] ||
                              (static_cast<uint8_t>(upper[0]) == kDirDeleted && entry11[0] == 0x05);
    if (plain) return firstMatches && std::memcmp(upper + 1, entry11 + 1, 10) == 0;
    auto field = [&](int from, int n) {
        for (int i = from; i < from + n; ++i) {
            const char pc = upper[i];
            if (pc == '*') return true;
            if (pc == '?') continue;
            if (i == 0 ? !firstMatches : static_cast<uint8_t>(pc) != entry11[i]) return false;
        }
        return true;
    };
    return field(0, 8) && field(8, 3);
}

bool FatShortMatch(const char* pattern11, const uint8_t* entry11)
{
    return tFatShortPattern(pattern11).Matches(entry11);
}

bool FatLongMatch(const uint16_t* pattern, const uint16_t* name)
{
    auto find = [](const uint16_t* from, uint16_t what) -> const uint16_t* {
        for (; *from != 0; ++from)
            if (*from == what) return from;
        return nullptr;
    };
    int p = 0;
    int n = 0;
    for (int guard = 0; guard < 2 * (kFatLongNameMax + 1); ++guard) {
        const uint16_t pc = pattern[p];
        const uint16_t nc = name[n];
        if (pc == 0) return nc == 0;
        if (pc == '*') {
            const uint16_t* dot = find(pattern + p + 1, '.');
            if (pattern[p + 1] == 0 || dot == nullptr) return true;
            // Both texts skip to their next '.'.
            const uint16_t* nameDot = find(name + n, '.');
            if (nameDot == nullptr) return false;
            p = int(dot - pattern);
            n = int(nameDot - name);
            continue;
        }
        if (nc == 0) return false;
        if (pc != '?' && Fold(pc) != Fold(nc)) return false;
        ++p;
        ++n;
    }
    return false;
}

void FatShortUnits(const uint8_t* name11, uint8_t caseFlags, uint16_t* out)
{
    auto cased = [](uint8_t c, bool lower) {
        return uint16_t(lower && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    int k = 0;
    for (int i = 0; i < 8 && name11[i] != ' '; ++i)
        out[k++] = cased(i == 0 && name11[i] == 0x05 ? kDirDeleted : name11[i], (caseFlags & kCaseLowerBase) != 0);
    if (name11[8] != ' ') {
        out[k++] = '.';
        for (int i = 8; i < 11 && name11[i] != ' '; ++i)
            out[k++] = cased(name11[i], (caseFlags & kCaseLowerExt) != 0);
    }
    out[k] = 0;
}

int FatCaseFlags(const tFatName& n)
{
    if (n.isLong) return -1;
    int flags = 0;
    bool lower = false;
    bool upper = false;
    bool extension = false;
    for (int i = 0; i <= n.unitCount; ++i) {
        const uint16_t c = n.units[i];
        if (c == '.' || c == 0) {
            if (lower && upper) return -1;
            if (lower) flags |= extension ? kCaseLowerExt : kCaseLowerBase;
            lower = upper = false;
            extension = true;
            continue;
        }
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    return flags;
}

bool FatUnitsToText(const uint16_t* units, char* out, int size)
{
    uint8_t page = 0;
    int k = 0;
    bool exact = true;
    for (int i = 0; units[i] != 0; ++i) {
        const uint16_t u = units[i];
        tWideChar c;
        if (u == '|' || u < 0x20 || !UnitCharOfCodePoint(u, &c)) {
            // A character outside the unit's fonts; a surrogate pair is one.
            if (u >= 0xD800 && u <= 0xDBFF && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
            c = NarrowChar('?');
            exact = false;
        }
        if (k + (c.page != page ? 4 : 1) >= size) {
            exact = false;
            break;
        }
        if (c.page != page) {
            out[k++] = '|';
            out[k++] = char('0' + c.page);
            out[k++] = '|';
            page = c.page;
        }
        out[k++] = char(c.code);
    }
    out[k] = 0;
    return exact;
}
