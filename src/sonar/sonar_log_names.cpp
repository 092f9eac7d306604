/*
 * Builds, checks and takes apart the path of the chart log file kept in the settings: drive, Sonar
 * folder, name, extension. Setting a name or a drive rewrites the stored path and picks the rate
 * limit for that drive in the same step, so the two stay matched. Name cleaning is the shared
 * rule: names set by a caller pass through it, and a path is valid only when cleaning would leave
 * its name unchanged. Free names are found by trying to open numbered candidates; nothing reserves
 * them.
 */
#include "sonar/sonar_log_names.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "storage/drive_manager.h"
#include "storage/fat.h"

namespace {

constexpr char kFolder[] = "Sonar\\";
constexpr char kExtension[] = ".slg";
constexpr int32_t kMaxRollOver = 9999;

bool HasDrive(std::string_view path)
{
    return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

char DriveLetter(int32_t drive)
{
    // Numbers outside 0..25 are held to A or Z, so the result is a letter for any input.
    return static_cast<char>('A' + std::clamp(drive, 0, 25));
}

uint32_t RateForDrive(int32_t drive)
{
    return drive == 1 ? kSonarLogRateDriveB : kSonarLogRate;
}

bool Refused(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
           c == '<' || c == '>' || c == '|';
}

}  // namespace

std::string SonarLogText(const tString& text)
{
    int32_t n = 0;
    tSharedRef<char> bytes = text.ToText(&n);
    if (bytes.Get() == nullptr || n <= 0) return {};
    // Zero bytes at the end are dropped below, since they would count as characters when the text
    // is joined or its extension compared.
    std::string out(bytes.Get(), static_cast<size_t>(n));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

void SetSonarLogDefaults(tSonarLogSettings& settings)
{
    settings.loggingOn = 0;
    // Only a drive root, which SonarLogPathValid refuses until a name is set.
    settings.fileName = tString("A:\\");
    settings.recordLength = kSonarLogDefaultLength;
    settings.rateLimit = kSonarLogRate;
}

tSonarLogPathParts SplitSonarLogPath(std::string_view path)
{
    tSonarLogPathParts parts;
    std::string_view rest = path;
    if (HasDrive(path)) {
        parts.drive = std::string(path.substr(0, 3));
        rest = path.substr(3);
    } else {
        parts.drive = "A:\\";
    }
    const size_t slash = rest.rfind('\\');
    if (slash != std::string_view::npos) {
        parts.folder = std::string(rest.substr(0, slash + 1));
        rest = rest.substr(slash + 1);
    }
    // The last dot splits, so a.b.slg gives a.b and .slg.
    const size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos) {
        parts.name = std::string(rest.substr(0, dot));
        parts.extension = std::string(rest.substr(dot));
    } else {
        parts.name = std::string(rest);
    }
    return parts;
}

std::string CleanSonarLogName(std::string_view name)
{
    std::string out;
    // Unsigned, because bytes from 128 up would be negative in a signed char and be refused as
    // control characters.
    for (unsigned char c : name) {
        if (Refused(c)) continue;
        // Looks at the last character kept, so dots on both sides of a refused one merge as well:
        // a.:.b gives a.b.
        if (c == '.' && !out.empty() && out.back() == '.') continue;  // no ".."
        out.push_back(static_cast<char>(c));
    }
    // A lone leading dot or a trailing dot would make "." or "name." names.
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out;
}

bool SonarLogPathValid(std::string_view path)
{
    if (!HasDrive(path) || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    const std::string_view rest = path.substr(3);
    const std::string_view folder = kFolder;
    const std::string_view ext = kExtension;
    // Equal sizes would mean an empty name. Folder and extension must match in exact case.
    if (rest.size() <= folder.size() + ext.size() || rest.substr(0, folder.size()) != folder) return false;
    if (rest.substr(rest.size() - ext.size()) != ext) return false;
    const std::string_view name = rest.substr(folder.size(), rest.size() - folder.size() - ext.size());
    return !name.empty() && CleanSonarLogName(name) == name;
}

void SetSonarLogName(tSonarLogSettings& settings, const tString& name)
{
    const std::string path = SonarLogText(settings.fileName);
    const std::string drive = HasDrive(path) ? path.substr(0, 3) : std::string("A:\\");
    // An empty name gives Sonar\.slg, which SonarLogPathValid refuses; MakeDefaultSonarLogName
    // leaves this path for a drive that is not usable.
    const std::string full = drive + kFolder + CleanSonarLogName(SonarLogText(name)) + kExtension;
    settings.fileName = tString(full.c_str());
    settings.rateLimit = (drive[0] == 'B' || drive[0] == 'b') ? kSonarLogRateDriveB : kSonarLogRate;
}

tString GetSonarLogName(const tSonarLogSettings& settings)
{
    return tString(SplitSonarLogPath(SonarLogText(settings.fileName)).name.c_str());
}

int16_t GetSonarLogDrive(const tSonarLogSettings& settings)
{
    const std::string path = SonarLogText(settings.fileName);
    if (!HasDrive(path)) return 0;
    const int c = std::toupper(static_cast<unsigned char>(path[0]));
    return c >= 'A' && c <= 'Z' ? static_cast<int16_t>(c - 'A') : 0;
}

void SetSonarLogDrive(tSonarLogSettings& settings, int16_t drive)
{
    std::string path = SonarLogText(settings.fileName);
    // Only the letter changes, so the folder and name carry over to the other drive.
    if (HasDrive(path)) {
        path[0] = DriveLetter(drive);
    } else {
        path = std::string(1, DriveLetter(drive)) + ":\\" + path;
    }
    settings.fileName = tString(path.c_str());
    settings.rateLimit = RateForDrive(drive);
}

int32_t SonarLogEffectiveRate(uint32_t rateLimit)
{
    if (rateLimit == 0 || rateLimit > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return static_cast<int32_t>(kSonarLogRate);
    }
    return static_cast<int32_t>(rateLimit);
}

bool SonarLogPathExists(std::string_view path)
{
    const std::string p(path);
    const int h = pc_open(p.c_str(), kFatOpenRead, 0);
    // Any failure to open counts as absent, so a search for a free name takes such a path as free.
    if (h < 0) return false;
    pc_close(h);
    return true;
}

bool SonarLogFileExists(const tSonarLogSettings& settings)
{
    return SonarLogPathExists(SonarLogText(settings.fileName));
}

void MakeDefaultSonarLogName(tSonarLogSettings& settings, const char* dateText)
{
    const int16_t drive = GetSonarLogDrive(settings);
    tDriveInfo info;
    const bool usable = TheDriveManager().GetDriveInfo(drive, info) == kDriveOk && info.mounted != 0 &&
                        info.volumeReady != 0 && info.usedBytes < info.totalBytes;
    if (!usable) {
        SetSonarLogName(settings, tString(""));
        return;
    }
    const char letter = DriveLetter(drive);
    const std::string folder = std::string(1, letter) + ":\\Sonar";
    tFatFindRecord find{};
    // A nonzero result means an entry was found, and that search has to be closed; on zero the
    // folder is made.
    if (pc_findfirst(&find, (folder + "\\*.*").c_str()) != 0) {
        pc_finddone(&find);
    } else {
        pc_mkdir(folder.c_str());
    }
    std::string date;
    if (dateText != nullptr) {
        // Slashes become underscores before cleaning, which would drop them: 3/4 turns into 3_4,
        // not 34. The space is added afterwards because cleaning would trim it.
        for (const char* c = dateText; *c != '\0'; ++c) date.push_back(*c == '/' ? '_' : *c);
        date = CleanSonarLogName(date);
        if (!date.empty()) date.push_back(' ');
    }
    // With 0 and 1 in use and the text 3_4, the name becomes Chart 3_4 [2].slg. If all 10000
    // numbers are taken, the old file name stays.
    for (int32_t i = 0; i <= kMaxRollOver; ++i) {
        const std::string path = folder + "\\Chart " + date + "[" + std::to_string(i) + "]" + kExtension;
        if (!SonarLogPathExists(path)) {
            settings.fileName = tString(path.c_str());
            break;
        }
    }
    settings.rateLimit = RateForDrive(drive);
}

std::string NextSonarLogPath(std::string_view path)
{
    if (!SonarLogPathValid(path)) return {};
    const tSonarLogPathParts parts = SplitSonarLogPath(path);
    const size_t bracket = parts.name.rfind('[');
    // Chart [7] is cut to Chart [ and Trip becomes Trip[. Counting then starts at 0, so the result
    // is the lowest free number and may lie below the current one.
    const std::string base = bracket != std::string::npos ? parts.name.substr(0, bracket + 1) : parts.name + "[";
    for (int32_t i = 0; i <= kMaxRollOver; ++i) {
        const std::string next = parts.drive + kFolder + base + std::to_string(i) + "]" + kExtension;
        if (!SonarLogPathExists(next)) return next;
    }
    return {};
}
