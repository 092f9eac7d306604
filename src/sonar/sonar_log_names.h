// Sonar chart log settings and file names. Logs live in the folder "Sonar"
// at the root of a card: X:\Sonar\<name>.slg, by default
// "Chart <date> [i].slg" with the first free number i.
//
// A stored path is only ever opened when it has exactly that form
// (SonarLogPathValid), and a typed name loses every character that could
// leave the folder or the name: '\', '/', ':', wildcards, control characters
// and runs of dots. Roll-over names are derived from the name alone, never
// from the folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/string.h"

inline constexpr uint32_t kSonarLogRate = 15000;        // bytes per second, any drive but B
inline constexpr uint32_t kSonarLogRateDriveB = 60000;
inline constexpr int16_t kSonarLogDefaultLength = 1970;

// Record group 11, entry 0.
struct tSonarLogSettings {
    uint8_t loggingOn = 0;
    tString fileName{"A:\\"};
    uint32_t startTime = 0;     // seconds since 2000, 0 unknown
    int16_t recordLength = kSonarLogDefaultLength;
    uint32_t rateLimit = kSonarLogRate;
};

struct tSonarLogPathParts {
    std::string drive;      // "X:\" ("A:\" when the path has none)
    std::string folder;     // up to and including the last '\'
    std::string name;
    std::string extension;  // with its '.'
};

// The text of a tString as narrow bytes (the unit's narrow text).
[[nodiscard]] std::string SonarLogText(const tString& text);

void SetSonarLogDefaults(tSonarLogSettings& settings);
[[nodiscard]] tSonarLogPathParts SplitSonarLogPath(std::string_view path);
// The name with the refused characters removed (see above).
[[nodiscard]] std::string CleanSonarLogName(std::string_view name);
// Exactly "<letter>:\Sonar\<name>.slg" with a clean, non-empty name.
[[nodiscard]] bool SonarLogPathValid(std::string_view path);

// drive + "Sonar\" + clean name + ".slg"; the rate follows the drive.
void SetSonarLogName(tSonarLogSettings& settings, const tString& name);
[[nodiscard]] tString GetSonarLogName(const tSonarLogSettings& settings);
[[nodiscard]] int16_t GetSonarLogDrive(const tSonarLogSettings& settings);
void SetSonarLogDrive(tSonarLogSettings& settings, int16_t drive);
// The rate limit as ping timing and the estimates use it: 0 or beyond
// 2^31-1 bytes per second counts as 15000.
[[nodiscard]] int32_t SonarLogEffectiveRate(uint32_t rateLimit);

// The path opens read-only on its card.
[[nodiscard]] bool SonarLogPathExists(std::string_view path);
[[nodiscard]] bool SonarLogFileExists(const tSonarLogSettings& settings);

// Next free default name on the settings' drive; creates X:\Sonar when the
// card has no such folder. dateText: the date in the unit's date format, or
// null when the clock holds no date ('/' becomes '_'). A missing, read-only
// or full card gives X:\Sonar\.slg.
void MakeDefaultSonarLogName(tSonarLogSettings& settings, const char* dateText);

// The roll-over successor of a log path: the name part up to and including
// its last '[' (else the name followed by '['), then the first i = 0, 1, ...
// whose "<drive>Sonar\<base><i>].slg" does not exist. Empty when the path is
// not a valid log path or no number up to 9999 is free.
[[nodiscard]] std::string NextSonarLogPath(std::string_view path);
