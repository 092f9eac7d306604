// The hidden key sequences of the sonar pages, in one place. They only open
// diagnostic views, change no stored setting and guard nothing: anyone at
// the keys can use them, which is all they are for.
#pragma once

#include <cstdint>

enum class eHiddenKey : uint8_t { kZoomIn, kZoomOut, kEnter, kWaypoint };

struct tHiddenSequence {
    const char* opens;
    const eHiddenKey* keys;
    int32_t length;
};

// Flasher pages 0/1005 and 0/1006: five releases of the zoom keys and ENTER,
// ENTER last, open the signal test view (scope and spectrum).
inline constexpr eHiddenKey kFlasherTestViewKeys[] = {eHiddenKey::kZoomIn, eHiddenKey::kZoomOut, eHiddenKey::kZoomIn,
                                                      eHiddenKey::kZoomOut, eHiddenKey::kEnter};

// "Sonar Alarms" 1/1010: ZOOM IN, ZOOM OUT, WAYPOINT (presses; each also
// sounds the refused-key tone) open "Sonar Debug" 1/1014.
inline constexpr eHiddenKey kSonarAlarmsDebugKeys[] = {eHiddenKey::kZoomIn, eHiddenKey::kZoomOut,
                                                       eHiddenKey::kWaypoint};

inline constexpr tHiddenSequence kSonarHiddenSequences[] = {
    {"flasher signal test view", kFlasherTestViewKeys, 5},
    {"sonar debug page", kSonarAlarmsDebugKeys, 3},
};

// Chart pages 0/1000-1004 on a model of family 0: this many releases of
// EXIT in a row outside cursor mode (no UP or DOWN between, no partial
// repaint) make the flasher page of page layout 2 current.
struct tHiddenPageRoute {
    const char* opens;
    int32_t exitReleases;
    int32_t pageLayout;
    int32_t page;
};
inline constexpr tHiddenPageRoute kChartHiddenPage = {"flasher page of page layout 2", 7, 2, 1005};

// Follows a sequence: counter is the number of keys matched so far; a key
// out of sequence starts it again. True when key completed it (the counter
// then returns to 0).
inline bool FollowHiddenSequence(const tHiddenSequence& sequence, int32_t& counter, eHiddenKey key)
{
    if (counter < 0 || counter >= sequence.length || sequence.keys[counter] != key) {
        counter = 0;
        return false;
    }
    if (++counter < sequence.length) return false;
    counter = 0;
    return true;
}
