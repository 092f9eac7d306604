// A unit's data folder set to send NMEA 0183, made by the unit itself.
#pragma once

#include <string>

// Makes dataDir the data folder of a unit that sends NMEA 0183 on
// "Communications Port 1" (serial port 2): one run of the program without a
// receiver line (a silent receiver would raise an alarm over the menus)
// switches that port's NMEA 0183 Output on, with the sentences it sends by
// default, through the main menu, System Setup and Communications Port. The
// port's pseudo-terminals and what the run said go into scratch. True when
// the run ended well.
bool SwitchNmeaOutputOn(const std::string& scratch, const std::string& dataDir);
