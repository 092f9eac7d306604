// The emulated product model: one program plays a whole product family, and
// the name it was started under says which member. The base name (no folder,
// no extension) is matched against the model table: the first row whose name
// is a case-insensitive prefix of the base name wins, so anything after the
// model name (a "Stretch" suffix, say) keeps the model. A name that matches
// no row runs with the defaults below.
//
// The getters may be called from any task or host thread, before or after
// SelectModel: each gives the same answer from its first call on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// One model: its name, product family (0..4), four feature values and eight
// flag bytes (see the getters for who reads which).
struct tModelRow {
    const char* name;
    int32_t family;
    int32_t feature2;  // 0..2: sonar data labels and settings (2: two frequencies)
    int32_t feature3;  // 0..1: sonar factory test pages
    int32_t feature4;  // 0..2: 0 = the serial server reads serial port 0 at 4800 baud
    int32_t feature5;  // 0..3: sonar test pages, page factory, data-item catalogue
    uint8_t flags[8];  // 0: data items; 2..4: copied, unused; 5: plotter pages; 6: skin; 1, 7: unused
};

inline constexpr int32_t ModelTableRowCount = 80;
extern const std::array<tModelRow, ModelTableRowCount> kModelTable;

// Values used when no row matches.
inline constexpr int32_t kDefaultModelFamily = 0;
inline constexpr int32_t kDefaultModelFeature2 = 1;
inline constexpr int32_t kDefaultModelFeature3 = 0;
inline constexpr int32_t kDefaultModelFeature4 = 1;
inline constexpr int32_t kDefaultModelFeature5 = 2;
inline constexpr uint8_t kDefaultModelFlag0 = 1;
inline constexpr uint8_t kDefaultModelSkinFlag = 1;

// The product family whose choice also sets the family-4 flag.
inline constexpr int32_t kModelFamily4 = 4;

// The first row whose name is a case-insensitive prefix of baseName, or -1.
[[nodiscard]] int32_t FindModelRow(const char* baseName);

// The model chosen for one base name, with the caches the getters keep. The
// program has one (below); tests make their own.
class tProductModel {
public:
    explicit tProductModel(std::string baseName);

    [[nodiscard]] const std::string& BaseName() const { return mBaseName; }

    // Searches the table once, copies the row's family and flags 2 to 5,
    // sets the family-4 flag, and returns the family.
    int32_t Select();

    // The selected row's value, or the default when no row matches; the
    // first call fixes the answer.
    int32_t Feature2();
    int32_t Feature3();
    int32_t Feature4();
    int32_t Feature5();
    int32_t Feature5Uncached();
    uint8_t Flag0();
    uint8_t SkinFlag();

    // The row index (-1: none) once Select or a getter has searched.
    [[nodiscard]] int32_t RowIndex() const { return mRow; }
    [[nodiscard]] bool Family4() const { return mFamily4; }
    // Flags 2 to 5 as Select copied them (0 before Select or without a match).
    [[nodiscard]] uint8_t CopiedFlag(int index) const;

private:
    enum eCached { kFeature2, kFeature3, kFeature4, kFeature5, kFlag0, kSkin, kCachedCount };

    // The row, searching when no search has found one yet.
    const tModelRow* Row();
    int32_t Cached(eCached which, int32_t (*field)(const tModelRow&), int32_t fallback);

    std::string mBaseName;
    int32_t mRow = -1;
    bool mSelected = false;
    int32_t mFamily = kDefaultModelFamily;
    uint8_t mCopiedFlags[8] = {};
    bool mFamily4 = false;
    bool mComputed[kCachedCount] = {};
    int32_t mValue[kCachedCount] = {};
};

// The program's base name (from host/program_paths.h), computed once.
const char* GetProgramBaseName();

// Chooses the program's model and returns its family.
int SelectModel();

int32_t GetModelFeature2();
int32_t GetModelFeature3();
int32_t GetModelFeature4();
int32_t GetModelFeature5();
int32_t GetModelFeature5Uncached();
uint8_t GetModelFlag0();
// The model's skin flag: the emulator's logo picture is 10807 + flag.
bool GetModelSkinFlag();
// Flag 5 of the chosen row (two plotter pages read it).
uint8_t GetModelFlag5();
// True when the chosen family is 4 (read by the map library reader, the
// date format loader and two pages).
bool ModelIsFamily4();

// Values the firmware keeps in the model layer (not in the user-data store).
int32_t GetModelOption();  // 1 at start
void SetModelOption(int32_t value);
int32_t GetModelSettingWord();  // 5000 at start
void SetModelSettingWord(int32_t value);
float GetModelSettingFloat();  // 65.2 at start
void SetModelSettingFloat(float value);
int16_t GetModelShort();  // 0 at start
void SetModelShort(int16_t value);
// The 32-bit value and whether it was ever set (0 and false at start).
bool GetModelValue(int32_t* value);
void SetModelValue(int32_t value);

// Constants of the hardware the model layer describes.
inline constexpr int32_t HardwareRevision = 76;
inline constexpr bool ModelAlwaysTrue = true;
// Sets each of the three readings to 66.
void GetHardwareReadings(int32_t* first, int32_t* second, int32_t* third);
// Fills eight levels {100, 80, 40, 0, 100, 80, 40, 0}.
void GetDefaultLevels(int16_t levels[8]);
