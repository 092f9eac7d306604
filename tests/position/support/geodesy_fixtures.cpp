#include "position/support/geodesy_fixtures.h"

#include <fstream>

std::vector<std::string> GeodesyFixtureRows(const char* name)
{
    std::string path = UNITSIM_SOURCE_DIR;
    path += "/tests/position/fixtures/";
    path += name;
    std::ifstream in(path);
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    }
    return rows;
}
