/*
 * Turns the program's base name into a row of a fixed model table and answers questions from it,
 * using defaults when no row matches. The model getters and setters go through WithModel, which
 * takes the mutex, makes or replaces the one tProductModel and runs a small function on it. That
 * object searches on demand and keeps the row it finds. Feature getters work before or after
 * Select, but the family-4 flag and the copied flags are filled by Select alone. The settable
 * values share the mutex but do not depend on the model.
 */
#include "host/product_model.h"

#include <mutex>
#include <utility>

#include "host/program_paths.h"

// The product line's models. Names are matched as prefixes in this order, so
// no name here is a prefix of a later one (every row can be chosen).
//
// Row 0 is the program's own name: the full plotter-and-sonar unit (family
// 0, two sonar frequencies, the sonar test pages) with its built-in GPS
// receiver on serial port 1 (feature 4 = 0), so that `unitsim --serial 1=...`
// reads its GPS. Models with feature 4 above 0 take their GPS from the NMEA
// 2000 bus instead and leave the receiver line closed.
constinit const std::array<tModelRow, ModelTableRowCount> kModelTable{{
    // name, family, feature 2, 3, 4, 5, flags 0..7
    {"unitsim", 0, 2, 1, 0, 2, {1, 0, 0, 0, 0, 0, 1, 0}},  // 0
    {"Chart320", 0, 1, 0, 0, 1, {0, 0, 0, 0, 0, 0, 1, 0}},  // 1
    {"Chart330", 0, 2, 0, 2, 2, {1, 1, 0, 0, 0, 1, 1, 0}},  // 2
    {"Chart340", 0, 0, 1, 1, 3, {0, 1, 0, 0, 0, 1, 1, 0}},  // 3
    {"Chart350", 0, 1, 1, 0, 0, {1, 0, 1, 0, 0, 0, 1, 0}},  // 4
    {"Chart360", 0, 2, 1, 2, 1, {0, 0, 1, 0, 0, 1, 0, 0}},  // 5
    {"Chart370", 0, 0, 0, 1, 2, {1, 1, 1, 0, 0, 1, 0, 0}},  // 6
    {"Chart380", 0, 1, 0, 0, 3, {0, 1, 1, 0, 0, 0, 0, 0}},  // 7
    {"Chart390", 0, 2, 0, 2, 0, {1, 0, 0, 1, 0, 0, 0, 0}},  // 8
    {"Chart400", 0, 0, 1, 1, 1, {0, 0, 0, 1, 0, 1, 0, 0}},  // 9
    {"Chart410", 0, 1, 1, 0, 2, {1, 1, 0, 1, 0, 0, 1, 0}},  // 10
    {"Chart420", 0, 2, 1, 2, 3, {0, 1, 0, 1, 0, 0, 1, 0}},  // 11
    {"Chart430", 0, 0, 0, 1, 0, {1, 0, 1, 1, 0, 1, 1, 0}},  // 12
    {"Chart440", 0, 1, 0, 0, 1, {0, 0, 1, 1, 0, 1, 1, 0}},  // 13
    {"Chart450", 0, 2, 0, 2, 2, {1, 1, 1, 1, 0, 0, 1, 0}},  // 14
    {"Chart460", 0, 0, 1, 1, 3, {0, 1, 1, 1, 0, 1, 0, 0}},  // 15
    {"Combo510", 1, 2, 1, 0, 2, {1, 0, 0, 0, 1, 1, 0, 0}},  // 16
    {"Combo520", 1, 0, 1, 2, 3, {0, 0, 0, 0, 1, 0, 0, 0}},  // 17
    {"Combo530", 1, 1, 0, 1, 0, {1, 1, 0, 0, 1, 0, 0, 0}},  // 18
    {"Combo540", 1, 2, 0, 0, 1, {0, 1, 0, 0, 1, 1, 0, 0}},  // 19
    {"Combo550", 1, 0, 0, 2, 2, {1, 0, 1, 0, 1, 0, 1, 0}},  // 20
    {"Combo560", 1, 1, 1, 1, 3, {0, 0, 1, 0, 1, 0, 1, 0}},  // 21
    {"Combo570", 1, 2, 1, 0, 0, {1, 1, 1, 0, 1, 1, 1, 0}},  // 22
    {"Combo580", 1, 0, 1, 2, 1, {0, 1, 1, 0, 1, 1, 1, 0}},  // 23
    {"Combo590", 1, 1, 0, 1, 2, {1, 0, 0, 1, 1, 0, 1, 0}},  // 24
    {"Combo600", 1, 2, 0, 0, 3, {0, 0, 0, 1, 1, 1, 0, 0}},  // 25
    {"Combo610", 1, 0, 0, 2, 0, {1, 1, 0, 1, 1, 1, 0, 0}},  // 26
    {"Combo620", 1, 1, 1, 1, 1, {0, 1, 0, 1, 1, 0, 0, 0}},  // 27
    {"Combo630", 1, 2, 1, 0, 2, {1, 0, 1, 1, 1, 0, 0, 0}},  // 28
    {"Combo640", 1, 0, 1, 2, 3, {0, 0, 1, 1, 1, 1, 0, 0}},  // 29
    {"Combo650", 1, 1, 0, 1, 0, {1, 1, 1, 1, 1, 0, 1, 0}},  // 30
    {"Combo660", 1, 2, 0, 0, 1, {0, 1, 1, 1, 1, 0, 1, 0}},  // 31
    {"Sounder110", 2, 1, 0, 2, 0, {1, 0, 0, 0, 0, 1, 1, 0}},  // 32
    {"Sounder120", 2, 2, 1, 1, 1, {0, 0, 0, 0, 0, 1, 1, 0}},  // 33
    {"Sounder130", 2, 0, 1, 0, 2, {1, 1, 0, 0, 0, 0, 1, 0}},  // 34
    {"Sounder140", 2, 1, 1, 2, 3, {0, 1, 0, 0, 0, 1, 0, 0}},  // 35
    {"Sounder150", 2, 2, 0, 1, 0, {1, 0, 1, 0, 0, 1, 0, 0}},  // 36
    {"Sounder160", 2, 0, 0, 0, 1, {0, 0, 1, 0, 0, 0, 0, 0}},  // 37
    {"Sounder170", 2, 1, 0, 2, 2, {1, 1, 1, 0, 0, 0, 0, 0}},  // 38
    {"Sounder180", 2, 2, 1, 1, 3, {0, 1, 1, 0, 0, 1, 0, 0}},  // 39
    {"Sounder190", 2, 0, 1, 0, 0, {1, 0, 0, 1, 0, 0, 1, 0}},  // 40
    {"Sounder200", 2, 1, 1, 2, 1, {0, 0, 0, 1, 0, 0, 1, 0}},  // 41
    {"Sounder210", 2, 2, 0, 1, 2, {1, 1, 0, 1, 0, 1, 1, 0}},  // 42
    {"Sounder220", 2, 0, 0, 0, 3, {0, 1, 0, 1, 0, 1, 1, 0}},  // 43
    {"Sounder230", 2, 1, 0, 2, 0, {1, 0, 1, 1, 0, 0, 1, 0}},  // 44
    {"Sounder240", 2, 2, 1, 1, 1, {0, 0, 1, 1, 0, 1, 0, 0}},  // 45
    {"Sounder250", 2, 0, 1, 0, 2, {1, 1, 1, 1, 0, 1, 0, 0}},  // 46
    {"Sounder260", 2, 1, 1, 2, 3, {0, 1, 1, 1, 0, 0, 0, 0}},  // 47
    {"Trail710", 3, 0, 0, 1, 2, {1, 0, 0, 0, 1, 0, 0, 0}},  // 48
    {"Trail720", 3, 1, 0, 0, 3, {0, 0, 0, 0, 1, 1, 0, 0}},  // 49
    {"Trail730", 3, 2, 0, 2, 0, {1, 1, 0, 0, 1, 0, 1, 0}},  // 50
    {"Trail740", 3, 0, 1, 1, 1, {0, 1, 0, 0, 1, 0, 1, 0}},  // 51
    {"Trail750", 3, 1, 1, 0, 2, {1, 0, 1, 0, 1, 1, 1, 0}},  // 52
    {"Trail760", 3, 2, 1, 2, 3, {0, 0, 1, 0, 1, 1, 1, 0}},  // 53
    {"Trail770", 3, 0, 0, 1, 0, {1, 1, 1, 0, 1, 0, 1, 0}},  // 54
    {"Trail780", 3, 1, 0, 0, 1, {0, 1, 1, 0, 1, 1, 0, 0}},  // 55
    {"Trail790", 3, 2, 0, 2, 2, {1, 0, 0, 1, 1, 1, 0, 0}},  // 56
    {"Trail800", 3, 0, 1, 1, 3, {0, 0, 0, 1, 1, 0, 0, 0}},  // 57
    {"Trail810", 3, 1, 1, 0, 0, {1, 1, 0, 1, 1, 0, 0, 0}},  // 58
    {"Trail820", 3, 2, 1, 2, 1, {0, 1, 0, 1, 1, 1, 0, 0}},  // 59
    {"Trail830", 3, 0, 0, 1, 2, {1, 0, 1, 1, 1, 0, 1, 0}},  // 60
    {"Trail840", 3, 1, 0, 0, 3, {0, 0, 1, 1, 1, 0, 1, 0}},  // 61
    {"Trail850", 3, 2, 0, 2, 0, {1, 1, 1, 1, 1, 1, 1, 0}},  // 62
    {"Trail860", 3, 0, 1, 1, 1, {0, 1, 1, 1, 1, 1, 1, 0}},  // 63
    {"Fleet810", 4, 2, 1, 0, 0, {1, 0, 0, 0, 0, 0, 1, 0}},  // 64
    {"Fleet820", 4, 0, 1, 2, 1, {0, 0, 0, 0, 0, 1, 0, 0}},  // 65
    {"Fleet830", 4, 1, 0, 1, 2, {1, 1, 0, 0, 0, 1, 0, 0}},  // 66
    {"Fleet840", 4, 2, 0, 0, 3, {0, 1, 0, 0, 0, 0, 0, 0}},  // 67
    {"Fleet850", 4, 0, 0, 2, 0, {1, 0, 1, 0, 0, 0, 0, 0}},  // 68
    {"Fleet860", 4, 1, 1, 1, 1, {0, 0, 1, 0, 0, 1, 0, 0}},  // 69
    {"Fleet870", 4, 2, 1, 0, 2, {1, 1, 1, 0, 0, 0, 1, 0}},  // 70
    {"Fleet880", 4, 0, 1, 2, 3, {0, 1, 1, 0, 0, 0, 1, 0}},  // 71
    {"Fleet890", 4, 1, 0, 1, 0, {1, 0, 0, 1, 0, 1, 1, 0}},  // 72
    {"Fleet900", 4, 2, 0, 0, 1, {0, 0, 0, 1, 0, 1, 1, 0}},  // 73
    {"Fleet910", 4, 0, 0, 2, 2, {1, 1, 0, 1, 0, 0, 1, 0}},  // 74
    {"Fleet920", 4, 1, 1, 1, 3, {0, 1, 0, 1, 0, 1, 0, 0}},  // 75
    {"Fleet930", 4, 2, 1, 0, 0, {1, 0, 1, 1, 0, 1, 0, 0}},  // 76
    {"Fleet940", 4, 0, 1, 2, 1, {0, 0, 1, 1, 0, 0, 0, 0}},  // 77
    {"Fleet950", 4, 1, 0, 1, 2, {1, 1, 1, 1, 0, 0, 0, 0}},  // 78
    {"Fleet960", 4, 2, 0, 0, 3, {0, 1, 1, 1, 0, 1, 0, 0}},  // 79
}};

namespace {

// Folds A to Z only, whatever the locale: 'C' becomes 'c', while digits and other characters pass
// through unchanged.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Walks both strings together until the prefix ends, so text left over does not matter:
// "chart320Stretch" matches "Chart320". Text that ends first fails: "Chart32" does not match
// "Chart320". Neither pointer may be null.
bool StartsWithIgnoringCase(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (*text == '\0' || Lower(*text) != Lower(*prefix)) return false;
    }
    return true;
}

}  // namespace

// A linear scan in table order, so the row order decides between names that could both match.
// "FLEET810x" passes rows 0 to 63 and returns 64. A null name counts as no match.
int32_t FindModelRow(const char* baseName)
{
    if (baseName == nullptr) return -1;
    for (int32_t i = 0; i < ModelTableRowCount; ++i) {
        if (StartsWithIgnoringCase(baseName, kModelTable[static_cast<size_t>(i)].name)) return i;
    }
    return -1;
}

// Only stores the name; the table is searched when Select or a getter first needs the row.
tProductModel::tProductModel(std::string baseName) : mBaseName(std::move(baseName)) {}

// A row that was found is kept in mRow. A miss leaves mRow at -1, so each later call searches
// again, with the same result because mBaseName does not change after construction. The pointer
// refers to the constant table, so callers neither own it nor free it.
const tModelRow* tProductModel::Row()
{
    if (mRow < 0) mRow = FindModelRow(mBaseName.c_str());
    return mRow < 0 ? nullptr : &kModelTable[static_cast<size_t>(mRow)];
}

// The first call does the copying; later calls return the family already stored. For "Fleet810"
// (row 64) it returns 4 and Family4 becomes true.
int32_t tProductModel::Select()
{
    if (!mSelected) {
        mSelected = true;
        // Makes the getters read their values afresh after the selection. Answers given earlier do
        // not change, since the same name leads to the same row.
        for (bool& computed : mComputed) computed = false;
        // Without a row, mFamily keeps kDefaultModelFamily and the copied flags stay 0.
        if (const tModelRow* row = Row()) {
            mFamily = row->family;
            // The flags keep their index from the row, so entries 0, 1, 6 and 7 of mCopiedFlags
            // stay 0. For "Combo510", entries 4 and 5 become 1 and entries 2 and 3 become 0.
            for (int i = 2; i <= 5; ++i) mCopiedFlags[i] = row->flags[i];
        }
    }
    mFamily4 = mFamily == kModelFamily4;
    return mFamily;
}

// Fills one cache slot at the first request and answers from it afterwards. The fallback is cached
// in the same way, so a name without a row is not searched again for that slot. The field readers
// capture nothing, which lets them be passed as plain function pointers.
int32_t tProductModel::Cached(eCached which, int32_t (*field)(const tModelRow&), int32_t fallback)
{
    if (!mComputed[which]) {
        const tModelRow* row = Row();
        mValue[which] = row ? field(*row) : fallback;
        mComputed[which] = true;
    }
    return mValue[which];
}

int32_t tProductModel::Feature2()
{
    return Cached(kFeature2, [](const tModelRow& r) { return r.feature2; }, kDefaultModelFeature2);
}

int32_t tProductModel::Feature3()
{
    return Cached(kFeature3, [](const tModelRow& r) { return r.feature3; }, kDefaultModelFeature3);
}

// An unmatched name gives 1 here, whereas "unitsim" gives 0 from row 0, so the defaults are not
// the same as row 0.
int32_t tProductModel::Feature4()
{
    return Cached(kFeature4, [](const tModelRow& r) { return r.feature4; }, kDefaultModelFeature4);
}

int32_t tProductModel::Feature5()
{
    return Cached(kFeature5, [](const tModelRow& r) { return r.feature5; }, kDefaultModelFeature5);
}

// Skips the value cache but still uses the row kept by Row, so it agrees with Feature5: "Chart340"
// gives 3 from both.
int32_t tProductModel::Feature5Uncached()
{
    const tModelRow* row = Row();
    return row ? row->feature5 : kDefaultModelFeature5;
}

// The flag byte is widened to share the int32_t cache; narrowing it back loses nothing, as the
// value came from a byte or a uint8_t default.
uint8_t tProductModel::Flag0()
{
    return static_cast<uint8_t>(
        Cached(kFlag0, [](const tModelRow& r) { return int32_t{r.flags[0]}; }, kDefaultModelFlag0));
}

// Reads flag 6 of the row: "Chart360" gives 0, "Chart350" gives 1, and an unmatched name gives 1.
uint8_t tProductModel::SkinFlag()
{
    return static_cast<uint8_t>(
        Cached(kSkin, [](const tModelRow& r) { return int32_t{r.flags[6]}; }, kDefaultModelSkinFlag));
}

// Starts no search, so Select must have run first. An index outside 2 to 5 gives 0 even when the
// row's own flag is 1, as flag 6 often is.
uint8_t tProductModel::CopiedFlag(int index) const
{
    return index >= 2 && index <= 5 ? mCopiedFlags[index] : 0;
}

namespace {

// The program's model, made at the first call from the program's base name
// (and made again should the name change: a test naming the program). Code
// running without a program name (a test program with no start-up) runs
// with the defaults. The window thread and the Initialization task both ask,
// so every use holds the mutex (a plain host lock: nothing inside calls the
// kernel).
std::mutex gModelMutex;
// Guarded by gModelMutex. WithModel may delete the object when the name changes, so no pointer to
// it may be kept after the call.
tProductModel* gModel = nullptr;
const std::string kNoProgramName;

// These values live outside tProductModel, so they survive when WithModel replaces the model for a
// new name.
struct tModelLayerValues {
    int32_t option = 1;
    int32_t settingWord = 5000;
    float settingFloat = 65.2f;
    int16_t shortValue = 0;
    int32_t value = 0;
    bool valueSet = false;
};
tModelLayerValues gValues;

// Runs f on the current model with the mutex held and returns its result by value, copied before
// the lock is released. The mutex is not recursive, so f must not call the public getters or
// setters here, which would lock it again.
template <class F>
auto WithModel(F f)
{
    std::lock_guard<std::mutex> lock(gModelMutex);
    const std::string& name = HostProgramNamed() ? HostProgramBaseName() : kNoProgramName;
    // A replacement starts with empty caches and unselected, so Family4 is false and the copied
    // flags are 0 until SelectModel runs again.
    if (gModel == nullptr || gModel->BaseName() != name) {
        delete gModel;
        gModel = new tProductModel(name);  // lives for the run
    }
    return f(*gModel);
}

}  // namespace

// Takes no lock and does not touch the model. Before the program is named it gives "unitsim",
// although WithModel does not use that name then. The pointer belongs to the stored string and may
// go stale when HostSetProgramPath assigns a new name.
const char* GetProgramBaseName()
{
    return HostProgramBaseName().c_str();
}

int SelectModel()
{
    return WithModel([](tProductModel& m) { return m.Select(); });
}

int32_t GetModelFeature2()
{
    return WithModel([](tProductModel& m) { return m.Feature2(); });
}

int32_t GetModelFeature3()
{
    return WithModel([](tProductModel& m) { return m.Feature3(); });
}

int32_t GetModelFeature4()
{
    return WithModel([](tProductModel& m) { return m.Feature4(); });
}

int32_t GetModelFeature5()
{
    return WithModel([](tProductModel& m) { return m.Feature5(); });
}

int32_t GetModelFeature5Uncached()
{
    return WithModel([](tProductModel& m) { return m.Feature5Uncached(); });
}

uint8_t GetModelFlag0()
{
    return WithModel([](tProductModel& m) { return m.Flag0(); });
}

bool GetModelSkinFlag()
{
    return WithModel([](tProductModel& m) { return m.SkinFlag() != 0; });
}

// Gives 0 until SelectModel has run for the current model, because it reads the copy and not the
// row.
uint8_t GetModelFlag5()
{
    return WithModel([](tProductModel& m) { return m.CopiedFlag(5); });
}

// Needs SelectModel first as well: even for "Fleet810" it answers false until then.
bool ModelIsFamily4()
{
    return WithModel([](tProductModel& m) { return m.Family4(); });
}

// The model argument is unused; going through WithModel provides the lock, and may create the
// model as a side effect.
int32_t GetModelOption()
{
    return WithModel([](tProductModel&) { return gValues.option; });
}

void SetModelOption(int32_t value)
{
    WithModel([value](tProductModel&) { gValues.option = value; });
}

int32_t GetModelSettingWord()
{
    return WithModel([](tProductModel&) { return gValues.settingWord; });
}

void SetModelSettingWord(int32_t value)
{
    WithModel([value](tProductModel&) { gValues.settingWord = value; });
}

float GetModelSettingFloat()
{
    return WithModel([](tProductModel&) { return gValues.settingFloat; });
}

void SetModelSettingFloat(float value)
{
    WithModel([value](tProductModel&) { gValues.settingFloat = value; });
}

int16_t GetModelShort()
{
    return WithModel([](tProductModel&) { return gValues.shortValue; });
}

void SetModelShort(int16_t value)
{
    WithModel([value](tProductModel&) { gValues.shortValue = value; });
}

// Reads the value and its set mark under one lock, so the two belong together. A null pointer is
// accepted when only the mark is wanted.
bool GetModelValue(int32_t* value)
{
    return WithModel([value](tProductModel&) {
        if (value != nullptr) *value = gValues.value;
        return gValues.valueSet;
    });
}

// Storing 0 also counts as set, which is how callers tell it from the starting 0. Nothing here
// clears the mark again.
void SetModelValue(int32_t value)
{
    WithModel([value](tProductModel&) {
        gValues.value = value;
        gValues.valueSet = true;
    });
}

// A null pointer is skipped, so a caller can ask for just the readings it wants.
void GetHardwareReadings(int32_t* first, int32_t* second, int32_t* third)
{
    for (int32_t* out : {first, second, third}) {
        if (out != nullptr) *out = 66;
    }
}

// The 8 in the parameter is not enforced by the language: the caller must pass room for eight
// values, and all eight are overwritten.
void GetDefaultLevels(int16_t levels[8])
{
    static constexpr int16_t kLevels[8] = {100, 80, 40, 0, 100, 80, 40, 0};
    for (int i = 0; i < 8; ++i) levels[i] = kLevels[i];
}
