#include "ui/controls/character_sets.h"

#include <array>

namespace {

// Common sets (all but 2, 4, 5, 11 and 12).
const char* const kCommonSets[kCharacterSetsPerLanguage] = {
    "0123456789",
    " 0123456789",
    nullptr,
    "AP",
    nullptr,
    nullptr,
    "CF",
    "ABCDEFGHJKLMNOPQRSTUVWXYZ",
    "CDEFGHJKLMNPQRSTUVWX",
    "ABCDEFGHJKLMNPQRSTUVXYZ",
    "ABCDEFGHJKLMNPQRSTUV",
    nullptr,
    nullptr,
    "+-",
    "0123456789",
    " *",
};

const char* const kAlphabetTail = "!#&*()-/'.,0123456789";
const char* const kAlphabetTailSpanish = "!\241#&*()-/'.,0123456789";

struct tLanguageSets {
    const char* letters;  // after the leading blank
    const char* northSouth;
    const char* westEast;
    const char* upDown;
    const char* rightLeft;
};

// Slot 7 is the Cyrillic font page: its letters sit on the page-1 codes
// listed in kCyrillicSmallCodes (alphabetical order), its capitals on the
// codes of kCyrillicCapitalCodes. The letter pairs are north/south,
// west/east, up/down and right/left in that alphabet. Slot 8's nine
// letters with a caron or ring are added separately (kCzechPage).
const tLanguageSets kLanguageSets[kCharacterSetLanguages] = {
    {"abcdefghijklmnopqrstuvwxyz", "NS", "WE", "UD", "RL"},
    {"a\340\342bc\347de\351\352\353\350fgh\357i\356jklmno\364pqrstu\371\373vwxyz", "NS", "OE", "UD", "DG"},
    {"abcdefghijklmnopqrstuvwxyz\337\344\366\374", "NS", "WE", "UD", "RL"},
    {"a\341bcde\351fghi\355jklmn\361o\363pqrstu\372\374vwxyz", "NS", "WE", "UD", "DI"},
    {"a\340bcde\350\351fghi\354\356\355jklmno\362\363pqrstu\371\372vwxyz", "NS", "WE", "UD", "RL"},
    {"abcdefghijklmnopqrstuvwxyz\346\370\345", "NS", "V\330", "UD", "HV"},
    {"abcdefghijklmnopqrstuvwxyz\345\344\366", "NS", "VO", "UN", "HV"},
    {"|1|abcdefghijklmnopqrstuvwxyz1234567|0|", "|1|S^", "|1|IC", "|1|CO", "|1|QM"},
    {nullptr, "SJ", "ZV", "UD", "PL"},
    {"a\340\341\342\344bcde\350\351\352\353fghi\354\355\356\357jklmno\362\363\364\366pqrstu\371\372\373\374vwxyz", "NZ",
     "WO", "VN", "RL"},
    {"abcdefghijklmnopqrstuvwxyz\345\344\366", "PE", "LI", "UD", "OV"},
};

// The Czech alphabet: runs of page-0 letters, each followed by one letter of
// kCzechPage (c, d, e, n, r, s, t, u, z with a caron or ring, Latin-2 codes).
struct tCzechRun {
    const char* letters;
    uint8_t pageTwoCode;
};
const tCzechRun kCzechRuns[9] = {
    {"a\341bc", 0xE8}, {"d", 0xEF},          {"e\351", 0xEC}, {"fghi\355jklmn", 0xF2}, {"o\363pqr", 0xF8},
    {"s", 0xB9},       {"t", 0xBB},          {"u\372", 0xF9}, {"vwxy\375z", 0xBE},
};

tString BuildAlphabet(int32_t slot)
{
    tString alphabet(" ");
    if (slot == 8) {
        for (const tCzechRun& run : kCzechRuns) {
            alphabet.Append(tString(run.letters));
            alphabet.AppendWideChar(tWideChar{kCzechPage, run.pageTwoCode});
        }
    } else {
        alphabet.Append(tString(kLanguageSets[slot].letters));
    }
    alphabet.Append(tString(slot == 3 ? kAlphabetTailSpanish : kAlphabetTail));
    return alphabet;
}

struct tSetTable {
    tSetTable()
    {
        for (int32_t l = 0; l < kCharacterSetLanguages; ++l) {
            const tLanguageSets& ls = kLanguageSets[l];
            for (int32_t s = 0; s < kCharacterSetsPerLanguage; ++s) {
                tString& out = sets[static_cast<size_t>(l * kCharacterSetsPerLanguage + s)];
                switch (s) {
                case kSetAlphabet: out = BuildAlphabet(l); break;
                case kSetNorthSouth: out = tString(ls.northSouth); break;
                case kSetWestEast: out = tString(ls.westEast); break;
                case kSetUpDown: out = tString(ls.upDown); break;
                case kSetRightLeft: out = tString(ls.rightLeft); break;
                default: out = tString(kCommonSets[s]); break;
                }
            }
        }
    }
    std::array<tString, kCharacterSetCount> sets;
};

const tSetTable& Table()
{
    static const tSetTable table;
    return table;
}

}  // namespace

const tString& CharacterSet(int32_t language, int32_t set)
{
    static const tString empty;
    if (language < 0 || language >= kCharacterSetLanguages || set < 0 || set >= kCharacterSetsPerLanguage)
        return empty;
    return Table().sets[static_cast<size_t>(language * kCharacterSetsPerLanguage + set)];
}

int32_t CharacterSetIndex(int32_t language, int32_t set, tWideChar c)
{
    const tString& members = CharacterSet(language, set);
    return members.Find(c, 0);
}
