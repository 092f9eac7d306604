/*
 * Gives the store tests a private folder, raw access to data files and a way to check the log.
 * Images are built and scanned here byte by byte, so tests can compare a store's own view of its
 * file with an independent one. The scans share one walker that accepts only objects with a
 * matching checksum. Log checks work in a fixed order: set the mark, run the operation, then count
 * the lines added since.
 */
#include "store_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "kernel/debug_log.h"
#include "userdata/object_store.h"

namespace {

// Log ring position from which CountLogLines starts; MarkLog moves it.
int gLogMark = 0;

// Keeps the store's diagnostics out of the test output: they go to a log
// file in the temporary folder (the ring keeps them for the checks).
struct tQuietLog {
    tQuietLog()
    {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/userdata-tests-" +
               std::to_string(::getpid()) + ".log";
        LogSetFilePath(path.c_str());
    }
    ~tQuietLog()
    {
        // The log lets go of the file before it is removed.
        LogSetFilePath(nullptr);
        std::remove(path.c_str());
    }
    std::string path;
};

void QuietLog()
{
    // Built on the first call and destroyed at process exit, so all scratch folders of a run share
    // one log file. The process id in its name keeps parallel runs apart.
    static tQuietLog quiet;
}

}  // namespace

tScratchDir::tScratchDir()
{
    QuietLog();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/userdata-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy. If it
    // fails, mPath stays empty and the destructor removes nothing.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr) mPath = buf.data();
}

tScratchDir::~tScratchDir()
{
    std::error_code ec;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
}

std::unique_ptr<tDataStore> OpenStore(const std::string& path)
{
    auto store = std::make_unique<tDataStore>();
    store->StartStore(path.c_str());
    return store;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    // Opening at the end makes tellg give the file size. A file that cannot be opened yields an
    // empty vector.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Layout: marker, type, payload length low byte first, payload, checksum low byte first. A
// 300-byte payload has length bytes 0x2C and 0x01 and makes a 306-byte object. The length must fit
// in 16 bits.
std::vector<uint8_t> MakeObject(int32_t type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> o(4 + payload.size());
    o[0] = 0x5A;
    o[1] = static_cast<uint8_t>(type);
    o[2] = static_cast<uint8_t>(payload.size());
    o[3] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), o.begin() + 4);
    const uint16_t sum = ObjectChecksum(o.data(), static_cast<int32_t>(payload.size()));
    o.push_back(static_cast<uint8_t>(sum));
    o.push_back(static_cast<uint8_t>(sum >> 8));
    return o;
}

namespace {

// Walks the valid objects of an image: f(offset, type, total length).
template <class F>
void ForEachObject(const std::vector<uint8_t>& image, F f)
{
    size_t at = 0;
    while (at + 6 <= image.size()) {
        const uint8_t* p = image.data() + at;
        const int32_t n = p[2] | p[3] << 8;
        // The bounds are tested before the checksum bytes are read. A valid object is skipped
        // whole, so lookalikes inside its payload are not reported; otherwise the scan moves on
        // one byte.
        if (p[0] == 0x5A && p[1] < kObjectTypes && n <= kObjectMaxPayload && at + n + 6 <= image.size() &&
            static_cast<uint16_t>(p[4 + n] | p[5 + n] << 8) == ObjectChecksum(p, n)) {
            f(static_cast<int32_t>(at), p[1], n + 6);
            at += static_cast<size_t>(n) + 6;
        } else {
            ++at;
        }
    }
}

}  // namespace

int64_t LiveObjectBytes(const std::vector<uint8_t>& image)
{
    int64_t live = 0;
    ForEachObject(image, [&](int32_t, int32_t, int32_t total) { live += total; });
    return live;
}

std::vector<int32_t> FindObjects(const std::vector<uint8_t>& image, int32_t type)
{
    std::vector<int32_t> found;
    ForEachObject(image, [&](int32_t at, int32_t t, int32_t) {
        if (t == type) found.push_back(at);
    });
    return found;
}

int32_t CountLogLines(const char* prefix)
{
    const int end = LogRingWriteIndex();
    int32_t n = 0;
    const size_t len = std::strlen(prefix);
    // Steps around the ring and excludes the end, so equal positions count nothing. The mark must
    // be less than one full ring old.
    for (int i = gLogMark; i != end; i = (i + 1) % kLogRingLines) {
        char line[kLogLineBytes];
        LogRingCopyLine(i, line);
        if (std::strncmp(line, prefix, len) == 0) ++n;
    }
    return n;
}

void MarkLog()
{
    gLogMark = LogRingWriteIndex();
}

std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> t = s.ToText(&n);
    return t ? std::string(t.Get(), static_cast<size_t>(n)) : std::string();
}

// The same n and name always give the same record. For n = 1000 the position is {1017000,
// -2031000}, altitude 0, symbol 100 and kind 1.
tWaypointRecord MakeWaypoint(int32_t n, const char* name)
{
    tWaypointRecord w;
    w.position = {1000000 + n * 17, -2000000 - n * 31};
    w.altitude = n % 500;
    w.name = tString(name);
    w.comment = tString(("note " + std::to_string(n)).c_str());
    w.created = 700000000 + n;
    w.symbol = n % 300;
    w.kind = n % 3;
    return w;
}
