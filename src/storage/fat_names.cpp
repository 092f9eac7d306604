// Names: making 8.3 names from path components, the long-name checksum, and
// matching short and long names against (possibly wildcard) patterns.
#include <cstring>

#include "storage/fat_internal.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Characters that other systems refuse in short names although long names
// may hold them; a long name's short form gets '_' in their place.
bool ShortNameRefuses(char c) { return std::strchr("+,;=[]", c) != nullptr && c != 0; }

}  // namespace

bool FatMakeName(const char* component, int length, tFatName* out)
{
    std::memset(out->name, ' ', sizeof out->name);
    std::memset(out->ext, ' ', sizeof out->ext);
    out->isLong = false;
    out->wildcard = false;
    out->longName = nullptr;
    out->longLength = 0;
    if (length <= 0) return false;

    if (component[0] == '.' && length <= 3) {
        if (length == 1) {
            out->name[0] = '.';
            return true;
        }
        if (length == 2 && component[1] == '.') {
            out->name[0] = out->name[1] = '.';
            return true;
        }
        return false;
    }

    int lastDot = -1;
    int dots = 0;
    for (int i = 0; i < length; ++i) {
        if (component[i] == '.') {
            lastDot = i;
            ++dots;
        }
    }
    if (dots > 1) out->isLong = true;
    const int nameEnd = [&] {
        for (int i = 0; i < length; ++i)
            if (component[i] == '.') return i;
        return length;
    }();

    auto fill = [&](char* field, int fieldSize, int from, int to) {
        int stored = 0;
        for (int i = from; i < to; ++i) {
            char c = component[i];
            if (c == ' ') {
                for (int j = i + 1; j < to; ++j)
                    if (component[j] != ' ') out->isLong = true;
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
            if (ShortNameRefuses(c)) {
                c = '_';
                out->isLong = true;
            }
            field[stored++] = Upper(c);
        }
    };
    fill(out->name, 8, 0, nameEnd);
    if (lastDot >= 0) fill(out->ext, 3, lastDot + 1, length);
    if (out->wildcard && out->ext[0] == ' ' && out->ext[1] == ' ' && out->ext[2] == ' ') out->ext[0] = '*';

    // Lower case alone does not make a name long: the short name is its upper
    // case form, and a long-name set keeps the spelling when one is written.
    if (out->isLong) {
        out->longName = component;
        out->longLength = length;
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
    static const char kRefused[] = "\"*/:<>?\\|";
    for (int i = 0; i < 11; ++i) {
        const char c = i < 8 ? n.name[i] : n.ext[i - 8];
        if (std::strchr(kRefused, c) != nullptr || static_cast<unsigned char>(c) < 0x20) return false;
    }
    // Spaces are never stored, so a blank first character means a blank name.
    if (n.name[0] == ' ') return false;
    if (n.isLong) {
        if (n.longLength > kFatLongNameMax) return false;
        for (int i = 0; i < n.longLength; ++i) {
            const unsigned char c = static_cast<unsigned char>(n.longName[i]);
            if (c < 0x20 || std::strchr(kRefused, c) != nullptr) return false;
        }
    }
    return true;
}

uint8_t FatShortChecksum(const uint8_t* name11)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

bool FatShortMatch(const char* pattern11, const uint8_t* entry11)
{
    if (entry11[0] == kDirDeleted) return false;
    auto field = [](const char* p, const uint8_t* e, int n, bool first) {
        for (int i = 0; i < n; ++i) {
            const char pc = p[i];
            if (pc == '*') return true;
            if (pc == '?') continue;
            uint8_t ec = e[i];
            if (first && i == 0 && static_cast<uint8_t>(pc) == kDirDeleted && ec == 0x05) continue;
            if (static_cast<uint8_t>(Upper(pc)) != ec) return false;
        }
        return true;
    };
    return field(pattern11, entry11, 8, true) && field(pattern11 + 8, entry11 + 8, 3, false);
}

bool FatLongMatch(const char* pattern, const char* name)
{
    int p = 0;
    int n = 0;
    for (int guard = 0; guard < 2 * (kFatLongNameMax + 1); ++guard) {
        const char pc = pattern[p];
        const char nc = name[n];
        if (pc == 0) return nc == 0;
        if (pc == '*') {
            const char* dot = std::strchr(pattern + p + 1, '.');
            if (pattern[p + 1] == 0 || dot == nullptr) return true;
            // Both texts skip to their next '.'.
            const char* nameDot = std::strchr(name + n, '.');
            if (nameDot == nullptr) return false;
            p = int(dot - pattern);
            n = int(nameDot - name);
            continue;
        }
        if (nc == 0) return false;
        if (pc != '?' && Upper(pc) != Upper(nc)) return false;
        ++p;
        ++n;
    }
    return false;
}

void FatShortText(const uint8_t* name11, char* out)
{
    int k = 0;
    for (int i = 0; i < 8 && name11[i] != ' '; ++i) out[k++] = char(i == 0 && name11[i] == 0x05 ? 0xE5 : name11[i]);
    if (name11[8] != ' ') {
        out[k++] = '.';
        for (int i = 8; i < 11 && name11[i] != ' '; ++i) out[k++] = char(name11[i]);
    }
    out[k] = 0;
}
