/*
 * Parses a fixture file into rows of doubles; a file that cannot be opened gives no rows and no
 * error, so the caller has to check the count.
 */
#include "position/support/fixture_table.h"

#include <fstream>
#include <sstream>

std::vector<std::vector<double>> ReadFixtureTable(const std::string& name)
{
    std::string path = UNITSIM_SOURCE_DIR "/tests/position/fixtures/";
    path += name;
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        // Extraction ends at the first field that is not a number: "1 2 x 3" gives {1, 2}.
        double v;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}
