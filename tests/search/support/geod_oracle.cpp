/*
 * Writes the pairs to a temporary file, runs geod on it and parses each line it prints into an
 * azimuth and sea miles.
 */
#include "geod_oracle.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

std::vector<tGeodLine> GeodInverse(const std::vector<std::array<double, 4>>& pairs)
{
    static int serial = 0;
    const std::string path = std::filesystem::temp_directory_path() /
                             ("geod-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".txt");
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return {};
    for (const auto& p : pairs) std::fprintf(file, "%.12f %.12f %.12f %.12f\n", p[0], p[1], p[2], p[3]);
    // Closing flushes the buffered pairs, so geod finds the whole input when it opens the file.
    std::fclose(file);
    std::vector<tGeodLine> out;
    FILE* pipe = popen(("geod -I +R=6366707.0195 -f %.12f " + path).c_str(), "r");
    if (pipe != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            double az1 = 0, az2 = 0, metres = 0;
            // The second number, the back azimuth, is read only to reach the metres; 3704 m
            // becomes 2 nm.
            if (std::sscanf(line, "%lf %lf %lf", &az1, &az2, &metres) == 3) out.push_back({az1, metres / 1852.0});
        }
        pclose(pipe);
    }
    std::filesystem::remove(path);
    return out;
}
