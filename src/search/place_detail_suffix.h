// The detail suffix the find lists append to the name of a single found
// place.
#pragma once

#include "foundation/string.h"
#include "maps/database/database_client.h"

// A city gets ", " and its state when that has two characters, else a blank
// and its country; any other place " (" + city + ")" when it has a city and
// the name is shorter than 20 characters; else nothing. The place texts are
// city, county, state, country.
[[nodiscard]] tString PlaceRecordDetailSuffix(const tString& name, const tPlaceRecord& place);
