/*
 * Converts between the program's types and plain C++ values by narrowing casts without range
 * checks, and captures the output of a shell command through a pipe.
 */
#include "position/support/nmea_text.h"

#include <cstdint>
#include <cstdio>

std::string NmeaTestText(const tString& s)
{
    std::string out;
    // Keeps the low byte of each code, so characters above 255 do not survive.
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
    return out;
}

tDateTime NmeaTestUtc(int year, int month, int day, int hour, int minute, int second)
{
    tDateTime t;
    t.year = static_cast<int16_t>(year);
    t.month = static_cast<int16_t>(month);
    t.day = static_cast<int16_t>(day);
    t.hour = static_cast<int16_t>(hour);
    t.minute = static_cast<int16_t>(minute);
    t.second = static_cast<int16_t>(second);
    return t;
}

// The exit status is dropped: a command that fails without printing looks the same as one that
// could not start.
std::string RunTestCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}
