// What other subsystems ask of the map database until its task serves them:
// the flagged-library query and the reload request. The database's answers
// live in tDatabaseState, which tests set directly.
#pragma once

#include <cstdint>

struct tDatabaseState {
    bool flaggedLibrary = false;  // a loaded map library carries the flag
    int32_t reloadRequests = 0;   // request 12 posts
};
[[nodiscard]] tDatabaseState& DatabaseState();

// True when any loaded map library has its flag set.
[[nodiscard]] bool DatabaseHasFlaggedLibrary();
// Asks the Database task to reload the map sets, scan the categories and
// load the map options (request 12, not waited for).
void DatabasePostRequest12();
