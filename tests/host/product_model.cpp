// The model table and the choice of a model by the program's name.
#include "host/product_model.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "host/program_paths.h"

namespace {

std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every row can be chosen by its own name in any case, also with a suffix:
// no earlier row's name is a prefix of a later one.
TEST(ModelTable, EveryRowIsReachableByItsName)
{
    for (int32_t i = 0; i < ModelTableRowCount; ++i) {
        const std::string name = kModelTable[static_cast<size_t>(i)].name;
        SCOPED_TRACE(name);
        EXPECT_EQ(FindModelRow(name.c_str()), i);
        EXPECT_EQ(FindModelRow(Upper(name).c_str()), i);
        EXPECT_EQ(FindModelRow((name + "Stretch").c_str()), i);
    }
}

// Each field takes every value of its range somewhere in the table, and no
// other; flag 7 is always 0.
TEST(ModelTable, FieldsCoverTheirRanges)
{
    struct tField {
        const char* name;
        int32_t (*get)(const tModelRow&);
        int32_t highest;
    };
    const tField fields[] = {
        {"family", [](const tModelRow& r) { return r.family; }, 4},
        {"feature 2", [](const tModelRow& r) { return r.feature2; }, 2},
        {"feature 3", [](const tModelRow& r) { return r.feature3; }, 1},
        {"feature 4", [](const tModelRow& r) { return r.feature4; }, 2},
        {"feature 5", [](const tModelRow& r) { return r.feature5; }, 3},
        {"flag 0", [](const tModelRow& r) { return int32_t{r.flags[0]}; }, 1},
        {"flag 1", [](const tModelRow& r) { return int32_t{r.flags[1]}; }, 1},
        {"flag 2", [](const tModelRow& r) { return int32_t{r.flags[2]}; }, 1},
        {"flag 3", [](const tModelRow& r) { return int32_t{r.flags[3]}; }, 1},
        {"flag 4", [](const tModelRow& r) { return int32_t{r.flags[4]}; }, 1},
        {"flag 5", [](const tModelRow& r) { return int32_t{r.flags[5]}; }, 1},
        {"flag 6", [](const tModelRow& r) { return int32_t{r.flags[6]}; }, 1},
        {"flag 7", [](const tModelRow& r) { return int32_t{r.flags[7]}; }, 0},
    };
    for (const tField& field : fields) {
        SCOPED_TRACE(field.name);
        std::set<int32_t> seen;
        for (const tModelRow& row : kModelTable) seen.insert(field.get(row));
        std::set<int32_t> expected;
        for (int32_t v = 0; v <= field.highest; ++v) expected.insert(v);
        EXPECT_EQ(seen, expected);
    }
}

TEST(ModelMatching, PrefixIgnoringCaseFirstRowWins)
{
    const std::string first = kModelTable[0].name;
    const std::string last = kModelTable[ModelTableRowCount - 1].name;
    struct tCase {
        std::string baseName;
        int32_t row;
    } cases[] = {
        {first, 0},
        {first + "Stretch", 0},
        {first + "-spare copy", 0},
        {Upper(first) + "stretch", 0},
        {last, ModelTableRowCount - 1},
        {first.substr(0, first.size() - 1), -1},  // shorter than every row name
        {"x" + first, -1},
        {"OtherUnit", -1},
        {"", -1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.baseName);
        EXPECT_EQ(FindModelRow(c.baseName.c_str()), c.row);
    }
    EXPECT_EQ(FindModelRow(nullptr), -1);
}

TEST(ProductModel, UnmatchedNameRunsWithTheDefaults)
{
    tProductModel model("OtherUnit");
    EXPECT_EQ(model.Select(), 0);
    EXPECT_EQ(model.RowIndex(), -1);
    EXPECT_EQ(model.Feature2(), 1);
    EXPECT_EQ(model.Feature3(), 0);
    EXPECT_EQ(model.Feature4(), 1);
    EXPECT_EQ(model.Feature5(), 2);
    EXPECT_EQ(model.Feature5Uncached(), 2);
    EXPECT_EQ(model.Flag0(), 1);
    EXPECT_EQ(model.SkinFlag(), 1);  // the emulator shows logo 10808
    EXPECT_FALSE(model.Family4());
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(model.CopiedFlag(i), 0) << i;
}

// The program's own name, with or without a suffix, is the full plotter and
// sonar unit with its GPS receiver line (feature 4 = 0: the serial server
// opens serial port 1 for the receiver).
TEST(ProductModel, TheProgramsOwnNameHasTheReceiverLine)
{
    for (const char* name : {"unitsim", "UNITSIM", "unitsimStretch"}) {
        SCOPED_TRACE(name);
        tProductModel model(name);
        EXPECT_EQ(model.Select(), 0);
        EXPECT_EQ(model.RowIndex(), 0);
        EXPECT_EQ(model.Feature4(), 0);
        EXPECT_EQ(model.Feature2(), 2);  // both sonar frequencies
        EXPECT_EQ(model.Feature3(), 1);  // the sonar test pages
        EXPECT_EQ(model.SkinFlag(), 1);
    }
}

// The program's model follows the name the program is given; code running
// without one (a test program with no start-up) has the defaults.
TEST(ProductModel, TheModelFollowsTheProgramsName)
{
    char pattern[] = "/tmp/unitsim-model-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string error;
    int32_t row4 = -1;
    for (int32_t i = 0; i < ModelTableRowCount && row4 < 0; ++i)
        if (kModelTable[static_cast<size_t>(i)].feature4 == 2) row4 = i;
    ASSERT_GE(row4, 0);
    const std::string other = std::string(pattern) + "/" + kModelTable[static_cast<size_t>(row4)].name + ".bin";
    ASSERT_TRUE(HostSetProgramPath(other.c_str(), pattern, error)) << error;
    EXPECT_EQ(GetModelFeature4(), 2);
    ASSERT_TRUE(HostSetProgramPath("unitsim", pattern, error)) << error;
    EXPECT_EQ(GetModelFeature4(), 0);
    EXPECT_STREQ(GetProgramBaseName(), "unitsim");
    ASSERT_TRUE(HostSetProgramPath("/usr/bin/OtherUnit", pattern, error)) << error;
    EXPECT_EQ(GetModelFeature4(), kDefaultModelFeature4);
    rmdir(pattern);
}

// Getters asked before the model is chosen give what they give after it,
// for every row.
TEST(ProductModel, GettersBeforeSelectAgreeWithAfter)
{
    for (const tModelRow& row : kModelTable) {
        SCOPED_TRACE(row.name);
        tProductModel early(std::string(row.name) + "Stretch");
        const int32_t f2 = early.Feature2(), f3 = early.Feature3(), f4 = early.Feature4(), f5 = early.Feature5();
        const uint8_t flag0 = early.Flag0(), skin = early.SkinFlag();
        EXPECT_EQ(early.Select(), row.family);

        tProductModel late(row.name);
        EXPECT_EQ(late.Select(), row.family);
        EXPECT_EQ(f2, late.Feature2());
        EXPECT_EQ(f3, late.Feature3());
        EXPECT_EQ(f4, late.Feature4());
        EXPECT_EQ(f5, late.Feature5());
        EXPECT_EQ(flag0, late.Flag0());
        EXPECT_EQ(skin, late.SkinFlag());
        EXPECT_EQ(f2, row.feature2);
        EXPECT_EQ(f5, row.feature5);
        EXPECT_EQ(skin, row.flags[6]);
        for (int i = 2; i <= 5; ++i) EXPECT_EQ(late.CopiedFlag(i), row.flags[i]) << i;
        EXPECT_EQ(late.Family4(), row.family == 4);
    }
}

TEST(ProductModel, ModelLayerValuesStartAsGiven)
{
    EXPECT_EQ(GetModelOption(), 1);
    EXPECT_EQ(GetModelSettingWord(), 5000);
    EXPECT_FLOAT_EQ(GetModelSettingFloat(), 65.2f);
    EXPECT_EQ(GetModelShort(), 0);
    int32_t value = -1;
    EXPECT_FALSE(GetModelValue(&value));
    EXPECT_EQ(value, 0);
    SetModelValue(0);
    EXPECT_TRUE(GetModelValue(&value));  // set, even to 0
}

}  // namespace
