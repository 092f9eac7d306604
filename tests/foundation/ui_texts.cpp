// The UI texts of the language slots: a table's own text, the translation
// catalogue's text and the English fall-back, and the catalogue's narrow
// texts read back as the letters the translators wrote (the unit's own
// character mapping, CodePointOfUnitChar, is the oracle for the generator's
// converter).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/collation.h"
#include "foundation/date_time.h"
#include "foundation/string.h"
#include "foundation/ui_text_catalogue.h"
#include "foundation/ui_texts.h"
#include "support/oracle.h"
#include "support/unit_text.h"

namespace {

std::string Utf8(const char* narrow)
{
    return Utf8OfUnitText(tString(narrow));
}

TEST(UiTexts, EveryCatalogueEntryIsFoundByItsEnglishTextAndContext)
{
    ASSERT_GT(kUiTextEntryCount, 0);
    for (int32_t n = 0; n < kUiTextEntryCount; ++n) {
        const tUiTextEntry& e = kUiTextEntries[n];
        for (int32_t slot = 1; slot < kLanguageTextSlots; ++slot) {
            EXPECT_EQ(CatalogueText(e.english, e.context, slot), e.text[slot - 1]) << e.english << " slot " << slot;
        }
    }
}

TEST(UiTexts, ASlotReadsItsOwnTextElseTheCatalogueElseEnglish)
{
    static constexpr tLanguageText kOwn = {{"Alarm", "Own French"}};
    static constexpr tLanguageText kNotInCatalogue = {{"No catalogue text has this English"}};
    static constexpr tLanguageText kOtherMeaning = {{"Alarm"}, "a context no entry has"};
    static constexpr tLanguageText kBlank = {{nullptr}};
    const char* russian = CatalogueText("Alarm", nullptr, 7);
    ASSERT_NE(russian, nullptr);
    struct tCase {
        const tLanguageText* table;
        int32_t slot;
        std::string want;
    };
    const tCase cases[] = {
        {&kOwn, 0, "Alarm"},
        {&kOwn, 1, "Own French"},        // the table's own text wins
        {&kOwn, 7, russian},             // an empty slot reads the catalogue
        {&kOwn, -1, "Alarm"},            // outside the slots: English
        {&kOwn, kLanguageTextSlots, "Alarm"},
        {&kNotInCatalogue, 2, "No catalogue text has this English"},
        {&kOtherMeaning, 7, "Alarm"},    // the context is part of the key
        {&kBlank, 2, ""},
    };
    for (const tCase& c : cases) EXPECT_EQ(SlotText(*c.table, c.slot), c.want) << c.want << " slot " << c.slot;
    // One English text, two meanings: the sound volume and the unit of volume.
    static constexpr tLanguageText kSoundVolume = {{"Volume"}, "sound"};
    static constexpr tLanguageText kVolumeUnits = {{"Volume"}};
    EXPECT_STRNE(SlotText(kSoundVolume, 7), SlotText(kVolumeUnits, 7));
    EXPECT_STRNE(SlotText(kSoundVolume, 7), "Volume");
    EXPECT_EQ(CatalogueText("Alarm", nullptr, 0), nullptr);
    EXPECT_EQ(CatalogueText(nullptr, nullptr, 2), nullptr);
}

// The plural rules of the language slots are the ones the catalogues'
// Plural-Forms headers state, evaluated by Python's gettext (c2py) as the
// oracle: a header of three forms gives one, 2-to-4 and many by its index,
// one of two forms one and many.
TEST(UiTexts, PluralFormFollowsTheCataloguesPluralRules)
{
    if (!ToolPresent("python3")) ORACLE_MISSING() << "python3 needed";
    const std::vector<int64_t> counts = {0,  1,  2,  3,  4,   5,   10,  11,  12,  14,  20,
                                         21, 22, 24, 25, 100, 101, 104, 111, 112, 121, 1001};
    std::string list;
    for (int64_t n : counts) list += " " + std::to_string(n);
    const struct {
        int32_t slot;
        const char* code;
    } languages[] = {{1, "fr"}, {2, "de"}, {3, "es"}, {4, "it"}, {5, "da"},
                     {6, "sv"}, {7, "ru"}, {8, "cs"}, {9, "nl"}, {10, "fi"}};
    // One Python run: a line of forms per catalogue, in the order given.
    std::string command = "python3 -c 'import gettext,re,sys\n"
                          "counts=sys.argv[1].split()\n"
                          "for p in sys.argv[2:]:\n"
                          " t=open(p, encoding=\"utf-8\").read()\n"
                          " h=re.search(r\"Plural-Forms: nplurals=(\\d+); plural=(.*);\", t)\n"
                          " f=gettext.c2py(h.group(2))\n"
                          " three=h.group(1)==\"3\"\n"
                          " print(\" \".join(str(f(int(n)) if three else 0 if f(int(n))==0 else 2) for n in counts))' '" +
                          list + "'";
    for (const auto& l : languages) command += std::string(" " UNITSIM_SOURCE_DIR "/po/") + l.code + ".po";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<int32_t> forms;
    int form = 0;
    while (std::fscanf(pipe, "%d", &form) == 1) forms.push_back(form);
    ASSERT_EQ(::pclose(pipe), 0) << command;
    const size_t languageCount = sizeof languages / sizeof languages[0];
    ASSERT_EQ(forms.size(), counts.size() * languageCount);
    for (size_t i = 0; i < languageCount; ++i) {
        for (size_t k = 0; k < counts.size(); ++k) {
            EXPECT_EQ(PluralForm(counts[k], languages[i].slot), forms[i * counts.size() + k])
                << languages[i].code << " " << counts[k];
        }
    }
    // English: one for exactly 1.
    for (int64_t n : counts) EXPECT_EQ(PluralForm(n, 0), n == 1 ? kPluralOne : kPluralMany) << n;
}

// Texts whose letters the catalogues hold in UTF-8, read back through the
// unit's character mapping: Latin-1 letters on page 0, Cyrillic letters and
// the Czech letters with a caron or ring on page 1, digits and signs of a
// Cyrillic text back on page 0.
TEST(UiTexts, CatalogueTextsReadBackAsTheTranslatorsLetters)
{
    struct tCase {
        const char* english;
        int32_t slot;
        const char* utf8;
    };
    const tCase cases[] = {
        {"March", 2, "M\xC3\xA4rz"},
        {"February", 1, "f\xC3\xA9vrier"},
        {"Alarm", 7, "\xD0\xA2\xD1\x80\xD0\xB5\xD0\xB2\xD0\xBE\xD0\xB3\xD0\xB0"},
        {"Less than 5 minutes remaining of sonar chart logging to the MMC card.", 7, nullptr},
        {"March", 8, "b\xC5\x99" "ezen"},
        {"Alarm Clock", 10, "Her\xC3\xA4tyskello"},
    };
    for (const tCase& c : cases) {
        const char* text = CatalogueText(c.english, nullptr, c.slot);
        ASSERT_NE(text, nullptr) << c.english << " slot " << c.slot;
        if (c.utf8 != nullptr) {
            EXPECT_EQ(Utf8(text), c.utf8) << c.english << " slot " << c.slot;
        } else {
            // The digit and the Latin letters of a Cyrillic text read as themselves.
            EXPECT_NE(Utf8(text).find(" 5 "), std::string::npos) << Utf8(text);
            EXPECT_NE(Utf8(text).find("MMC"), std::string::npos) << Utf8(text);
        }
    }
}

}  // namespace
