// Helpers of the position tests: sentence text as a byte string, a UTC
// date and time from its fields, and the output of an oracle command.
#pragma once

#include <string>

#include "foundation/date_time.h"
#include "foundation/string.h"

// The character codes of a string (page-0 text as it goes on the wire).
std::string NmeaTestText(const tString& s);

tDateTime NmeaTestUtc(int year, int month, int day, int hour, int minute, int second);

// What the shell command writes on its standard output (empty if it cannot run).
std::string RunTestCommand(const std::string& command);
