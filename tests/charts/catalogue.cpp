// The chart engine's object and attribute catalogues: lookups by code, and
// their S-57 names, attribute lists and value names against gdal-data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charts/engine/wk_engine.h"
#include "../support/oracle.h"

namespace {

// Building a std::string from a null pointer is undefined, so a missing text becomes "(null)" and
// then fails a comparison with a readable message.
std::string Str(const char* s)
{
    return s == nullptr ? std::string("(null)") : std::string(s);
}

// Code 0 and the gaps at 160 to 199 and 214 to 255, tested at their ends, hold a real entry named
// "undef " with a trailing space, while 256 and -1 give null. A null check alone therefore does
// not detect an unused code.
TEST(ChartCatalogue, ObjectLookups)
{
    EXPECT_STREQ(ObjectCatalogueEntry(0)->acronym, "undef ");
    EXPECT_STREQ(ObjectCatalogueEntry(160)->acronym, "undef ");
    EXPECT_STREQ(ObjectCatalogueEntry(199)->acronym, "undef ");
    EXPECT_STREQ(ObjectCatalogueEntry(214)->acronym, "undef ");
    EXPECT_STREQ(ObjectCatalogueEntry(208)->acronym, "roaedg");
    EXPECT_STREQ(ObjectCatalogueEntry(1)->acronym, "ACHARE");
    EXPECT_STREQ(ObjectCatalogueEntry(159)->acronym, "WRECKS");
    EXPECT_STREQ(ObjectCatalogueEntry(213)->acronym, "poiwrk");
    EXPECT_STREQ(ObjectCatalogueEntry(255)->acronym, "undef ");
    EXPECT_EQ(ObjectCatalogueEntry(256), nullptr);
    EXPECT_EQ(ObjectCatalogueEntry(-1), nullptr);

    struct tStored {
        int32_t code, stored;
    };
    // A class's stored code can differ from its catalogue code: 20 and 21 are swapped and 138 is
    // stored as 135, so the two numbers can't stand in for one another.
    for (const tStored& s : {tStored{20, 21}, tStored{21, 20}, tStored{138, 135}, tStored{41, 41}, tStored{200, 200}}) {
        EXPECT_EQ(ObjectCatalogueEntry(s.code)->storedCode, s.stored) << s.code;
    }
    // The default class byte carries the style, never a geometry.
    for (int32_t code = 0; code < kWkObjectCount; ++code) EXPECT_EQ(ObjectCatalogueEntry(code)->classByte & 3, 0);
    // The style sits above the two low bits, which are zero here: a byte of 36 is style 9, 88 is
    // 22 and 140 is 35.
    EXPECT_EQ(ObjectCatalogueEntry(kWkObjDEPARE)->classByte >> 2, 9);
    EXPECT_EQ(ObjectCatalogueEntry(kWkObjLIGHTS)->classByte >> 2, 22);
    EXPECT_EQ(ObjectCatalogueEntry(kWkObjSOUNDG)->classByte >> 2, 35);

    EXPECT_EQ(Str(ObjectClassName(1)), "Anchorage area");
    EXPECT_EQ(Str(ObjectClassDefinition(1)), "An area in which vessels anchor or may anchor.");
    EXPECT_EQ(Str(ObjectClassName(41)), "Depth area");
    EXPECT_EQ(Str(ObjectClassName(208)), "Road edge");
    EXPECT_EQ(ObjectClassName(160), nullptr);
    // The extension classes' texts follow the S-57 classes' directly.
    EXPECT_EQ(EngineText(1244 + 2 * 159 + 2), ObjectClassName(200));
    EXPECT_EQ(Str(EngineText(0)), "ERROR TEXT (ENGLISH)");
    EXPECT_EQ(Str(EngineText(1)), "Data not available");
    EXPECT_EQ(Str(EngineText(2)), "Unknown");
    EXPECT_EQ(EngineText(-1), nullptr);
    EXPECT_EQ(EngineText(100000), nullptr);
}

TEST(ChartCatalogue, AttributeListsOfTheTellingClasses)
{
    struct tCase {
        int32_t object;
        std::vector<int32_t> prefix;
    };
    // The closing 0 in the DEPARE and SOUNDG rows pins where those lists end; the LIGHTS row has
    // none, so it checks the first 20 entries and leaves the rest open.
    const tCase cases[] = {
        {kWkObjDEPARE, {191, 82, 83, 84, 117, 130, 149, 98, 188, 193, 194, 0}},
        {kWkObjLIGHTS, {191, 35, 72, 80, 81, 87, 90, 96, 101, 102, 103, 104, 109, 110, 122, 123, 127, 128, 129, 131}},
        {kWkObjSOUNDG, {191, 84, 88, 109, 117, 130, 131, 134, 149, 98, 188, 193, 194, 0}},
    };
    for (const tCase& c : cases) {
        for (size_t i = 0; i < c.prefix.size(); ++i) {
            EXPECT_EQ(ObjectAttributeAt(c.object, static_cast<int32_t>(i)), c.prefix[i]) << c.object << " " << i;
        }
    }
    struct tPosition {
        int32_t object, attribute, position;
    };
    // Positions count from 0 in the lists above: 122 is the fifteenth attribute of LIGHTS, hence
    // 14. Attribute 0 gives -1, so the terminator isn't taken for an attribute; the unused class
    // 160 and the negative class also give -1.
    const tPosition positions[] = {
        {kWkObjDEPARE, 82, 1}, {kWkObjDEPARE, 72, -1}, {kWkObjDEPARE, 191, 0}, {kWkObjDEPARE, 194, 10},
        {kWkObjDEPARE, 0, -1}, {160, 82, -1},           {-4, 82, -1},           {kWkObjLIGHTS, 122, 14},
    };
    for (const tPosition& p : positions) {
        EXPECT_EQ(ObjectAttributePosition(p.object, p.attribute), p.position) << p.object << " " << p.attribute;
    }
    // An index outside the list reads as 0, the same as the terminator, so a loop that stops at 0
    // also stops here.
    EXPECT_EQ(ObjectAttributeAt(kWkObjDEPARE, 64), 0);
    EXPECT_EQ(ObjectAttributeAt(kWkObjDEPARE, -1), 0);
}

TEST(ChartCatalogue, AttributeLookups)
{
    // The index equals the code for the codes in use; 0 and 202, just outside 1 to 201, give -1.
    EXPECT_EQ(AttributeIndex(158), 158);
    EXPECT_STREQ(AttributeCatalogueEntry(158)->acronym, "catroa");
    EXPECT_EQ(AttributeIndex(202), -1);
    EXPECT_EQ(AttributeIndex(0), -1);
    EXPECT_EQ(AttributeIndex(1), 1);
    EXPECT_EQ(AttributeIndex(201), 201);
    EXPECT_EQ(AttributeCatalogueEntry(203), nullptr);

    struct tType {
        int32_t code;
        char type;
        int16_t value;
        uint8_t format0, format1;
    };
    const tType types[] = {
        {kWkAttBOYSHP, 'E', 10, 0, 0}, {kWkAttDRVAL1, 'M', 10, 2, 2}, {83, 'M', 10, 2, 2},
        {kWkAttVALSOU, 'M', 100, 2, 2}, {138, 'M', 10, 2, 2},          {110, 'J', 100, 5, 0},
        {122, 'J', 100, 5, 0},          {123, 'J', 100, 5, 0},         {182, 'F', 1000, 0, 0},
        {164, 'D', 0, 0, 0},            {35, 'L', 0, 0, 0},
    };
    for (const tType& t : types) {
        SCOPED_TRACE(t.code);
        EXPECT_EQ(AttributeType(t.code), t.type);
        // Start values that no row expects, so an output left unwritten shows up.
        int16_t scale = -7;
        uint8_t digits[2] = {99, 99};
        AttributeFormat(t.code, &scale, digits);
        if (t.type != 'L') {
            EXPECT_EQ(scale, t.value);
        }
        EXPECT_EQ(digits[0], t.format0);
        EXPECT_EQ(digits[1], t.format1);
    }
    int16_t scale = -7;
    uint8_t digits[2] = {99, 99};
    // For 202, which has no index, both outputs stay as they were, so a caller has to set its own
    // defaults first.
    AttributeFormat(202, &scale, digits);
    EXPECT_EQ(scale, -7);
    EXPECT_EQ(digits[0], 99);
    EXPECT_EQ(AttributeType(999), 0);

    uint8_t unit = 9;
    EXPECT_EQ(AttributeScaleAndUnit(kWkAttDRVAL1, &scale, &unit), 0);
    EXPECT_EQ(scale, 10);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(AttributeScaleAndUnit(500, &scale, &unit), -1);
    EXPECT_EQ(unit, 2);

    // 254 and 255 get the same wording as engine texts 1 and 2, although BOYSHP's own names end
    // far below them.
    EXPECT_EQ(Str(AttributeValueName(kWkAttBOYSHP, 254)), "Data not available");
    EXPECT_EQ(Str(AttributeValueName(kWkAttBOYSHP, 255)), "Unknown");
    EXPECT_EQ(AttributeValueName(kWkAttBOYSHP, 0), nullptr);
    EXPECT_EQ(Str(AttributeValueName(kWkAttBOYSHP, 1)), "conical (nun, ogival)");
    EXPECT_EQ(AttributeValueName(kWkAttBOYSHP, 9), nullptr);  // past BOYSHP's own names
    EXPECT_EQ(AttributeValueName(kWkAttDRVAL1, 1), nullptr);  // not enumerated
    EXPECT_EQ(AttributeValueName(999, 1), nullptr);
}

TEST(ChartCatalogue, ControlHookAnswersNothing)
{
    int context = 0;
    EXPECT_EQ(EngineControl(&context, 27, nullptr, nullptr), kWkSuccess);
    // The pair 3, 4 is accepted and yet not remembered: the query below still answers 0.
    EXPECT_EQ(SetControlPair(&context, 3, 4), kWkSuccess);
    EXPECT_EQ(SetControlDefault(&context), kWkSuccess);
    EXPECT_EQ(IsControlPair(&context, 3, 4), 0);
}

// ----- against gdal-data's S-57 tables -------------------------------------------

const char* const kGdalData = "/usr/share/gdal";

// One CSV file of gdal-data: rows of fields, quotes removed, accented
// letters folded to their base letters and runs of spaces closed up.
std::vector<std::vector<std::string>> ReadCsv(const std::string& name)
{
    // A file that can't be opened yields no rows, which is how Present() notices that gdal-data is
    // missing. Binary mode leaves line ends as stored, so a closing CR is cut by hand below.
    std::ifstream in(std::string(kGdalData) + "/" + name, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Starting with one empty field keeps fields.back() valid from the first character. The
        // quote state starts afresh with the line, so a quoted field can't run over a line break.
        std::vector<std::string> fields(1);
        bool quoted = false;
        bool escaped = false;
        // Unsigned, since the accented bytes would be negative in a signed char and miss the
        // comparisons below.
        for (unsigned char ch : line) {
            if (escaped) {
                escaped = false;
                fields.back() += static_cast<char>(ch);
            } else if (ch == '\\' && quoted) {
                escaped = true;  // a quote inside a quoted field
            } else if (ch == '"') {
                quoted = !quoted;
            } else if (ch == ',' && !quoted) {
                fields.emplace_back();
            } else if (ch >= 0xE8 && ch <= 0xEB) {
                // E8 to EB are the accented e letters of Latin-1. Other bytes from 0x80 up match
                // no branch here and are dropped.
                fields.back() += 'e';
            } else if (ch < 0x80) {
                std::string& f = fields.back();
                // Leading and repeated spaces are left out, so a field of two words with three
                // spaces between them keeps one; a trailing space is cut after the line is read.
                if (ch == ' ' && (f.empty() || f.back() == ' ')) continue;
                f += static_cast<char>(ch);
            }
        }
        for (std::string& f : fields) {
            while (!f.empty() && f.back() == ' ') f.pop_back();
        }
        rows.push_back(fields);
    }
    return rows;
}

std::set<std::string> SplitList(const std::string& field)
{
    std::set<std::string> out;
    std::stringstream ss(field);
    std::string item;
    while (std::getline(ss, item, ';')) {
        // Empty items are dropped, so "A;;B" gives A and B. The set also merges duplicates and
        // loses the order, which suits the membership tests below.
        if (!item.empty()) out.insert(item);
    }
    return out;
}

class ChartCatalogueGdal : public ::testing::Test {
protected:
    void SetUp() override
    {
        objects = ReadCsv("s57objectclasses.csv");
        attributes = ReadCsv("s57attributes.csv");
        expected = ReadCsv("s57expectedinput.csv");
    }
    bool Present() const { return !objects.empty() && !attributes.empty() && !expected.empty(); }

    std::vector<std::vector<std::string>> objects;     // Code, ObjectClass, Acronym, A, B, C, Class, Primitives
    std::vector<std::vector<std::string>> attributes;  // Code, Attribute, Acronym, type, Class
    std::vector<std::vector<std::string>> expected;    // Code, ID, Meaning
};

TEST_F(ChartCatalogueGdal, ObjectClassesNamesAndGeometries)
{
    if (!Present()) ORACLE_MISSING() << "gdal-data needed";
    std::map<std::string, std::vector<std::string>> byAcronym;
    for (const auto& r : objects) {
        if (r.size() >= 8) byAcronym[r[2]] = r;
    }
    std::string previous;
    // Only the S-57 classes, 1 to 159, are compared, and they are matched by acronym rather than
    // by number. The assertion on the iterator has to come before it is dereferenced.
    for (int32_t code = 1; code <= 159; ++code) {
        const wkObjectEntry* e = ObjectCatalogueEntry(code);
        SCOPED_TRACE(e->acronym);
        const auto it = byAcronym.find(e->acronym);
        ASSERT_NE(it, byAcronym.end());
        const std::vector<std::string>& row = it->second;
        EXPECT_EQ(Str(ObjectClassName(code)), row[1]);
        EXPECT_EQ(e->point, row[7].find("Point") != std::string::npos ? 1 : 0);
        EXPECT_EQ(e->line, row[7].find("Line") != std::string::npos ? 1 : 0);
        EXPECT_EQ(e->area, row[7].find("Area") != std::string::npos ? 1 : 0);
        EXPECT_NE(ObjectClassDefinition(code), nullptr);
        EXPECT_NE(Str(ObjectClassDefinition(code)), row[1]);
    }
}

TEST_F(ChartCatalogueGdal, AttributeAcronymsAndTypes)
{
    if (!Present()) ORACLE_MISSING() << "gdal-data needed";
    std::map<std::string, std::string> typeOf;
    for (const auto& r : attributes) {
        if (r.size() >= 4) typeOf[r[2]] = r[3];
    }
    for (int32_t code = 1; code <= 151; ++code) {
        const wkAttributeEntry* e = AttributeCatalogueEntry(code);
        ASSERT_NE(e, nullptr) << code;
        SCOPED_TRACE(e->acronym);
        EXPECT_EQ(e->code, code);
        const auto it = typeOf.find(e->acronym);
        ASSERT_NE(it, typeOf.end());
        const std::string& t = it->second;
        if (t == "E" || t == "L") {
            EXPECT_EQ(std::string(1, e->type), t);
        } else if (t == "F") {
            // Measured values: depths, or a scaled 16-bit value.
            EXPECT_NE(std::string("MJH").find(e->type), std::string::npos);
            EXPECT_GT(e->value, 0);
        } else if (t == "I") {
            EXPECT_NE(std::string("KN").find(e->type), std::string::npos);
        } else {
            // Texts: stored, or by reference, or dates as numbers.
            EXPECT_NE(std::string("ATP").find(e->type), std::string::npos);
        }
    }
    // Extension acronyms are lower case, S-57 ones upper case.
    for (int32_t code = 152; code <= 201; ++code) {
        const wkAttributeEntry* e = AttributeCatalogueEntry(code);
        ASSERT_NE(e, nullptr) << code;
        EXPECT_TRUE(e->acronym[0] >= 'a' && e->acronym[0] <= 'z') << e->acronym;
    }
}

TEST_F(ChartCatalogueGdal, ClassAttributeListsFollowTheS57Sets)
{
    if (!Present()) ORACLE_MISSING() << "gdal-data needed";
    std::map<std::string, std::vector<std::string>> byAcronym;
    for (const auto& r : objects) {
        if (r.size() >= 8) byAcronym[r[2]] = r;
    }
    std::map<std::string, int32_t> codeOf;
    for (int32_t code = 1; code <= 201; ++code) codeOf[AttributeCatalogueEntry(code)->acronym] = code;
    // Units the engine adds to classes that carry depths or heights.
    const std::set<std::string> units = {"DUNITS", "HUNITS"};
    for (int32_t object = 1; object <= 159; ++object) {
        const wkObjectEntry* e = ObjectCatalogueEntry(object);
        SCOPED_TRACE(e->acronym);
        const std::vector<std::string>& row = byAcronym.at(e->acronym);
        // Columns 3 to 5 are the attribute sets A, B and C. The class has to list A and B, as far
        // as the engine knows them, and may list C; apart from the units, another S-57 attribute
        // in its list is an error.
        std::set<std::string> allowed = SplitList(row[3]);
        const std::set<std::string> b = SplitList(row[4]);
        const std::set<std::string> c = SplitList(row[5]);
        std::set<std::string> wanted = allowed;
        wanted.insert(b.begin(), b.end());
        allowed.insert(b.begin(), b.end());
        allowed.insert(c.begin(), c.end());
        std::set<std::string> listed;
        // The list ends at the first 0 or after 64 slots, so a full list needs no terminator.
        for (int32_t i = 0; i < 64 && e->attributes[i] != 0; ++i) {
            const int32_t code = e->attributes[i];
            ASSERT_GE(code, 1);
            ASSERT_LE(code, 201);
            const std::string acronym = AttributeCatalogueEntry(code)->acronym;
            EXPECT_TRUE(listed.insert(acronym).second) << acronym << " twice";
            // Codes above 151 are the engine's extensions, which the S-57 table has no say in.
            if (code <= 151 && units.count(acronym) == 0) {
                EXPECT_EQ(allowed.count(acronym), 1u) << acronym;
            }
        }
        EXPECT_EQ(e->attributes[0], kWkAttUniqid);
        for (const std::string& acronym : wanted) {
            if (codeOf.count(acronym) == 0) continue;  // not in the engine's catalogue
            // LIGHTS is excused from these two; other classes still need them where S-57 puts them
            // in set A or B.
            if (std::strcmp(e->acronym, "LIGHTS") == 0 && (acronym == "PEREND" || acronym == "PERSTA")) continue;
            EXPECT_EQ(listed.count(acronym), 1u) << acronym << " missing";
        }
    }
}

TEST_F(ChartCatalogueGdal, ValueNamesAreTheS57Meanings)
{
    if (!Present()) ORACLE_MISSING() << "gdal-data needed";
    std::map<std::string, std::string> s57Code;  // acronym -> S-57 code
    for (const auto& r : attributes) {
        if (r.size() >= 3) s57Code[r[2]] = r[0];
    }
    std::map<std::string, std::map<int, std::string>> meanings;  // S-57 code -> id -> meaning
    for (const auto& r : expected) {
        if (r.size() >= 3) meanings[r[0]][std::stoi(r[1])] = r[2];
    }
    int checked = 0;
    for (int32_t code = 1; code <= 151; ++code) {
        const wkAttributeEntry* e = AttributeCatalogueEntry(code);
        if (e->type != 'E' && e->type != 'L') continue;
        SCOPED_TRACE(e->acronym);
        // Two steps lead from the acronym to the S-57 code and on to the meanings. An attribute
        // without listed values gets an empty map from operator[], so the loop does nothing and
        // highest stays 0.
        const auto& names = meanings[s57Code.at(e->acronym)];
        int highest = 0;
        for (const auto& [id, meaning] : names) {
            // These two ids have general texts and would also spoil highest.
            if (id == 254 || id == 255) continue;
            EXPECT_EQ(Str(AttributeValueName(code, id)), meaning) << id;
            highest = std::max(highest, id);
            ++checked;
        }
        // The id after the last must have no name, as 9 has none for BOYSHP. From 253 the next id
        // would be 254, which does have a text.
        if (highest > 0 && highest < 253) {
            EXPECT_EQ(AttributeValueName(code, highest + 1), nullptr);
        }
    }
    // Without a floor the test would pass with nothing compared if the tables stopped matching up.
    EXPECT_GT(checked, 800);
}

}  // namespace
