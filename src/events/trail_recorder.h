// The trail recorder: which stored track the fixes are recorded into and
// how points are chosen. This holds its settings and the active trail; the
// recording of fixes into the track joins it later.
#pragma once

#include <cstdint>

#include "events/event_settings.h"
#include "kernel/sync.h"

class tTrailRecorder {
public:
    static tTrailRecorder& The();

    // Records into track slot (kNoActiveTrail: records nothing).
    void SetActiveTrail(uint16_t slot);
    void SetSettings(const tTrailSettings& settings);
    // Takes the active trail from its record again (settings reload).
    void RestoreActiveTrail();
    // Ends recording (power-down): what is recorded stays stored.
    void Stop();

    [[nodiscard]] uint16_t ActiveTrail();
    [[nodiscard]] tTrailSettings Settings();
    [[nodiscard]] bool Stopped();
    void ResetForTest();

private:
    tMutex mMutex{0, "TrailRecorder"};
    uint16_t mActive = kNoActiveTrail;
    tTrailSettings mSettings;
    bool mStopped = false;
};
