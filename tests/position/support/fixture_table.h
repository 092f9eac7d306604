// Reads the oracle tables in tests/position/fixtures: one row of numbers per
// line, blank lines and lines starting with '#' skipped.
#pragma once

#include <string>
#include <vector>

std::vector<std::vector<double>> ReadFixtureTable(const std::string& name);
