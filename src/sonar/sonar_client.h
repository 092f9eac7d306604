// The Sonar service's client (service 20) and the sonar settings records of
// the user-data store.
//
// Most settings are kept once per preset: the entry of such a record is the
// preset index 0..7 (an index outside takes the defaults of preset 0 and is
// still used as the entry). Group 108 holds the selected preset. Every Load
// fills the defaults, reads the stored record over them and writes the
// record back when it was missing or ended early, so a load never fails.
// Store writes the record (not committed) and applies it to the running
// sonar at once: the selected preset, records 5, 6, 71, 7 and 16 refresh
// it, 70 and 72 set the frequency mode, 8 selects the source.
//
// Depth ranges with upper < 0 or lower <= upper are refused: a load takes
// the defaults for them and a store writes nothing (every depth-per-sample
// division downstream needs lower > upper >= 0).
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/service_client.h"

inline constexpr int32_t kSonarItem5Group = 5;
inline constexpr int32_t kSonarSensitivityGroup = 6;     // channel 1 (200 kHz)
inline constexpr int32_t kSonarRangeGroup = 7;
inline constexpr int32_t kSonarSourceGroup = 8;
inline constexpr int32_t kSonarItem12Group = 12;
inline constexpr int32_t kSonarTestGroup = 16;
inline constexpr int32_t kSonarFrequencyGroup = 70;
inline constexpr int32_t kSonarSensitivity2Group = 71;   // channel 0 (50 kHz)
inline constexpr int32_t kSonarAutoFrequencyGroup = 72;
inline constexpr int32_t kSonarItem77Group = 77;
inline constexpr int32_t kSonarHuestripe1Group = 94;     // channel 1
inline constexpr int32_t kSonarHuestripe0Group = 95;     // channel 0
inline constexpr int32_t kSonarStateGroup = 108;
inline constexpr int32_t kSonarNamesGroup = 109;

inline constexpr int32_t kSonarPresets = 8;
// The lower limit the sonar applies at most (a store keeps what was given).
inline constexpr float kSonarMaxLower = 10000.0f;

// Group 5: display settings.
struct tSonarItem5 {
    uint8_t automaticChart = 1;
    uint8_t primary50kHz = 0;
    uint8_t fishSymbols = 1;
    uint8_t fishDepths = 1;
    uint8_t b4 = 0;
    bool operator==(const tSonarItem5&) const = default;
};

// Groups 94 (channel 1) and 95 (channel 0): Huestripe levels per display kind.
struct tSonarHuestripe {
    uint16_t level[3] = {35, 35, 35};
    bool operator==(const tSonarHuestripe&) const = default;
};

// Groups 71 (channel 0) and 6 (channel 1): per-channel processing.
struct tSonarProcessing {
    uint8_t autoSensitivity = 1;
    int32_t noiseRejection = 1;
    int32_t skimfilter = 0;
    bool operator==(const tSonarProcessing&) const = default;
};

// Group 7: depth range.
struct tSonarRange {
    uint8_t sonarOn = 1;
    int16_t chartSpeed = 8;  // 0..8
    float upper = 0.0f;
    float lower = 113.74408f;
    uint8_t autoRange = 1;
    float pingSpeed = 0.0f;  // -1.0..1.0
    bool operator==(const tSonarRange&) const = default;
};

// Group 12: chart mode (palette index) and two further values.
struct tSonarItem12 {
    int32_t value[3] = {3, 3, 5};
    bool operator==(const tSonarItem12&) const = default;
};

// Group 77: sensitivities and offsets [channel][display kind].
struct tSonarItem77 {
    int16_t sensitivity[2][3] = {{70, 70, 70}, {95, 95, 95}};
    int16_t offset[2][3] = {};
    bool operator==(const tSonarItem77&) const = default;
};

// Group 8: the data source.
struct tSonarSourceRecord {
    uint8_t sourceOn = 0;
    int32_t fileId = -1;  // -1: the built-in simulator
    uint8_t driveGpsSimulator = 1;
    bool operator==(const tSonarSourceRecord&) const = default;
};

// Group 16: test flags (stream order 2, 0, 1, 4, 3, 5, 6).
struct tSonarTestFlags {
    uint8_t flag[7] = {};
    bool operator==(const tSonarTestFlags&) const = default;
};

// Groups 70 (frequency mode) and 72 (automatic frequency).
struct tSonarFrequency {
    int32_t mode = 3;
    uint8_t flag = 0;
    bool operator==(const tSonarFrequency&) const = default;
};

// Group 109: the preset names.
struct tSonarPresetNames {
    tString name[kSonarPresets];
};

// Whether a depth range can be used: 0 <= upper < lower.
[[nodiscard]] bool SonarRangeValid(const tSonarRange& range);
// The default name of preset i (0..7; others take preset 0's).
[[nodiscard]] const char* SonarDefaultPresetName(int32_t preset);

class tSonarClient : public tServiceClient {
public:
    tSonarClient();

    // Group 108: the selected preset, kept within 0..7.
    [[nodiscard]] int32_t LoadSonarState();
    void StoreSonarState(int32_t preset);

    void LoadSonarItem5(const int32_t* preset, tSonarItem5& out);
    void StoreSonarItem5(const int32_t* preset, const tSonarItem5& in);
    void LoadSonarItem94(const int32_t* preset, tSonarHuestripe& out);
    void StoreSonarItem94(const int32_t* preset, const tSonarHuestripe& in);
    void LoadSonarItem95(const int32_t* preset, tSonarHuestripe& out);
    void StoreSonarItem95(const int32_t* preset, const tSonarHuestripe& in);
    void LoadSonarItem71(const int32_t* preset, tSonarProcessing& out);
    void StoreSonarItem71(const int32_t* preset, const tSonarProcessing& in);
    void LoadSonarItem6(const int32_t* preset, tSonarProcessing& out);
    void StoreSonarItem6(const int32_t* preset, const tSonarProcessing& in);
    void LoadSonarRange(const int32_t* preset, tSonarRange& out);
    // False, storing nothing, when the range is not valid.
    bool StoreSonarRange(const int32_t* preset, const tSonarRange& in);
    void LoadSonarItem12(const int32_t* preset, tSonarItem12& out);
    void StoreSonarItem12(const int32_t* preset, const tSonarItem12& in);
    void LoadSonarItem77(const int32_t* preset, tSonarItem77& out);
    void StoreSonarItem77(const int32_t* preset, const tSonarItem77& in);

    void LoadSonarItem109(tSonarPresetNames& out);
    void StoreSonarItem109(const tSonarPresetNames& in);
    void LoadSonarSource(tSonarSourceRecord& out);
    // Writes the record and applies it to the sonar (SelectSource).
    void StoreSonarSource(const tSonarSourceRecord& in);
    // Writes the record only.
    void WriteSonarSource(const tSonarSourceRecord& in);
    void LoadSonarItem16(tSonarTestFlags& out);
    void StoreSonarItem16(const tSonarTestFlags& in);
    void LoadSonarItem70(tSonarFrequency& out);
    void StoreSonarItem70(const tSonarFrequency& in);
    void LoadSonarItem72(tSonarFrequency& out);
    void StoreSonarItem72(const tSonarFrequency& in);

};

// Puts a preset (kept within 0..7) back to its defaults: groups 7, 5, 94, 95,
// 6, 71, 12 and 77 and its name, then commits them to the data file.
void SonarResetPreset(int32_t preset);
