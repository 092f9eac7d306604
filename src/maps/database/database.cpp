#include "maps/database/database.h"

tDatabase& TheDatabase()
{
    static tDatabase database;
    return database;
}
