#include "app/wiring/start_hooks.h"

#include "maps/database/map_options.h"
#include "nmea2000/n2k_decode.h"
#include "search/data_search_task.h"
#include "storage/drive_manager.h"

void InstallStartupHooks()
{
    // The map database tells the searches when it replaces its libraries.
    InstallMapSearchHooks();
    // The drive manager's map folders follow the map source the user chose.
    SetMapSourceReader(&ChosenMapSource);
    // The GPS takes fixes from NMEA 2000 position messages through the
    // stack's decoder.
    SetGnssMessageDecoder(&N2kDecodeForDevice);
}
