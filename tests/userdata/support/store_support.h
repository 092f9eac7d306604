// Helpers for the user-data store tests: a scratch folder, stores opened on
// files in it, file surgery, and the debug log's recent lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "userdata/data_store.h"

// A fresh folder under the system's temporary folder, removed with its files
// at the end of the test.
class tScratchDir {
public:
    tScratchDir();
    ~tScratchDir();
    tScratchDir(const tScratchDir&) = delete;
    tScratchDir& operator=(const tScratchDir&) = delete;

    [[nodiscard]] const std::string& Path() const { return mPath; }
    [[nodiscard]] std::string File(const char* name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// A store started on the data file at path (created when missing).
std::unique_ptr<tDataStore> OpenStore(const std::string& path);

// Whole-file access for tests that inspect or damage the data file.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A complete object image {0x5A, type, length, payload, checksum}.
std::vector<uint8_t> MakeObject(int32_t type, const std::vector<uint8_t>& payload);

// Offsets of the valid objects of a type in a file image.
std::vector<int32_t> FindObjects(const std::vector<uint8_t>& image, int32_t type);

// Bytes of all valid objects in a file image (one pass).
int64_t LiveObjectBytes(const std::vector<uint8_t>& image);

// Number of lines among the debug log's last ones that start with prefix.
int32_t CountLogLines(const char* prefix);
// Forgets the log lines seen so far (CountLogLines then sees only newer ones).
void MarkLog();

// Narrow text of a string (page markers included).
std::string Text(const tString& s);

// A waypoint with every field set from n.
tWaypointRecord MakeWaypoint(int32_t n, const char* name);
