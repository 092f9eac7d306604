/*
 * Turns fixture files into typed rows in two steps: one function opens the file and filters its
 * lines, and a reader per table splits each line at whitespace into its struct. The order of
 * extraction is the column order of the file. A file that cannot be opened gives an empty vector,
 * not an error.
 */
#include "position/support/geodesy_fixtures.h"

#include <fstream>
#include <sstream>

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

std::vector<tUtmOracleRow> UtmOracleRows()
{
    std::vector<tUtmOracleRow> rows;
    for (const std::string& line : GeodesyFixtureRows("utm.txt")) {
        tUtmOracleRow r;
        // A field that fails to parse stops the chain: it and the later numbers stay 0, and the
        // row is still added.
        std::istringstream(line) >> r.lat >> r.lon >> r.zone >> r.hemisphere >> r.easting >> r.northing >> r.mgrs;
        r.line = line;
        rows.push_back(r);
    }
    return rows;
}

std::vector<tGridOracleRow> GridOracleRows()
{
    std::vector<tGridOracleRow> rows;
    for (const std::string& line : GeodesyFixtureRows("grids.txt")) {
        tGridOracleRow r;
        std::istringstream(line) >> r.row >> r.datum >> r.lat >> r.lon >> r.easting >> r.northing;
        r.line = line;
        rows.push_back(r);
    }
    return rows;
}

std::vector<tLoranOracleRow> LoranOracleRows()
{
    std::vector<tLoranOracleRow> rows;
    for (const std::string& line : GeodesyFixtureRows("loran.txt")) {
        tLoranOracleRow r;
        std::istringstream(line) >> r.gri >> r.secondaries >> r.datum >> r.lat >> r.lon >> r.td1 >> r.td2;
        r.line = line;
        rows.push_back(r);
    }
    return rows;
}
