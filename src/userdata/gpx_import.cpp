#include "userdata/gpx_import.h"

int32_t GpxImport(int16_t drive, const tString& name, tMailboxHandle reply)
{
    (void)drive;
    (void)name;
    (void)reply;
    return 1;
}
