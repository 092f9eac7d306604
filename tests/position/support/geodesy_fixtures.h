// The oracle tables in tests/position/fixtures (made by
// fixtures/make_geodesy_fixtures.py), read into rows. Angles stay in
// degrees as the files hold them; `line` is the row's text for messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The rows of a table, comment lines ('#') and empty lines skipped.
std::vector<std::string> GeodesyFixtureRows(const char* name);

// utm.txt: GeoConvert's zone and MGRS text, PROJ's easting and northing.
struct tUtmOracleRow {
    double lat = 0, lon = 0;
    int32_t zone = 0, hemisphere = 0;
    double easting = 0, northing = 0;
    std::string mgrs, line;
};
std::vector<tUtmOracleRow> UtmOracleRows();

// grids.txt: a position on the grid row's datum and PROJ's grid values.
struct tGridOracleRow {
    int32_t row = 0, datum = 0;
    double lat = 0, lon = 0, easting = 0, northing = 0;
    std::string line;
};
std::vector<tGridOracleRow> GridOracleRows();

// loran.txt: a chain, a WGS 84 position and its two TDs.
struct tLoranOracleRow {
    int32_t gri = 0;
    std::string secondaries;
    int32_t datum = 0;
    double lat = 0, lon = 0, td1 = 0, td2 = 0;
    std::string line;
};
std::vector<tLoranOracleRow> LoranOracleRows();
