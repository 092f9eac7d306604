// Fuzz target: sonar log paths as a damaged settings record could hold them
// and names as typed: splitting, cleaning, checking, and setting the name
// and the drive on settings that hold the path. Nothing touches a card.
//
// Input: one byte of drive, then the path bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sonar/sonar_log_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const tSonarLogPathParts parts = SplitSonarLogPath(text);
    const std::string clean = CleanSonarLogName(text);
    if (!SonarLogPathValid("A:\\Sonar\\" + clean + ".slg") && !clean.empty()) __builtin_trap();
    (void)SonarLogPathValid(text);
    (void)parts;

    tSonarLogSettings settings;
    settings.fileName = tString(text.c_str(), static_cast<int32_t>(text.size()));
    (void)GetSonarLogDrive(settings);
    (void)GetSonarLogName(settings);
    SetSonarLogDrive(settings, static_cast<int16_t>(static_cast<int8_t>(data[0])));
    SetSonarLogName(settings, tString(text.c_str(), static_cast<int32_t>(text.size())));
    if (!SonarLogPathValid(SonarLogText(settings.fileName)) && !SonarLogText(GetSonarLogName(settings)).empty()) {
        __builtin_trap();
    }
    return 0;
}
