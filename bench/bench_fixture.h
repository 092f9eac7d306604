// Files a benchmark reads: fixtures of the source tree and programs of the
// build tree it was built from (UNITSIM_SOURCE_DIR and UNITSIM_BINARY_DIR, set
// for every benchmark by bench/CMakeLists.txt), so that a benchmark reads the
// same files wherever it is started. A missing file stops the program with an
// error: figures measured on nothing would look like fast results.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

// The path, after checking that it exists; exits with status 2 when not.
inline std::filesystem::path BenchRequiredFile(std::filesystem::path path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        std::fprintf(stderr, "benchmark: required file missing: %s\n", path.c_str());
        std::exit(2);
    }
    return path;
}

// relative: a file or folder below the source tree ("tests/tides/fixtures/x.bin").
inline std::filesystem::path BenchFixture(std::string_view relative)
{
    return BenchRequiredFile(std::filesystem::path(UNITSIM_SOURCE_DIR) / relative);
}

// relative: a file below the build tree ("src/app/unitsim").
inline std::filesystem::path BenchBuiltFile(std::string_view relative)
{
    return BenchRequiredFile(std::filesystem::path(UNITSIM_BINARY_DIR) / relative);
}
