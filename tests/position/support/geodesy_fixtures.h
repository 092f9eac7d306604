// The rows of an oracle table in tests/position/fixtures (comment lines
// starting with '#' and empty lines skipped).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> GeodesyFixtureRows(const char* name);
