/*
 * Answers the flag query and counts reload requests in one shared state object.
 */
#include "maps/database_client.h"

tDatabaseState& DatabaseState()
{
    static tDatabaseState state;
    return state;
}

bool DatabaseHasFlaggedLibrary()
{
    return DatabaseState().flaggedLibrary;
}

void DatabasePostRequest12()
{
    ++DatabaseState().reloadRequests;
}
