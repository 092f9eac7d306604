#include "events/trail_recorder.h"

tTrailRecorder& tTrailRecorder::The()
{
    static tTrailRecorder recorder;
    return recorder;
}

void tTrailRecorder::SetActiveTrail(uint16_t slot)
{
    tMutexGuard guard(mMutex);
    mActive = slot;
}

void tTrailRecorder::SetSettings(const tTrailSettings& settings)
{
    tMutexGuard guard(mMutex);
    mSettings = settings;
}

void tTrailRecorder::RestoreActiveTrail()
{
    const uint16_t slot = LoadActiveTrail();
    tTrailSettings settings;
    LoadSettingsItem43(settings);
    tMutexGuard guard(mMutex);
    mActive = slot;
    mSettings = settings;
    mStopped = false;
}

void tTrailRecorder::Stop()
{
    tMutexGuard guard(mMutex);
    mStopped = true;
}

uint16_t tTrailRecorder::ActiveTrail()
{
    tMutexGuard guard(mMutex);
    return mActive;
}

tTrailSettings tTrailRecorder::Settings()
{
    tMutexGuard guard(mMutex);
    return mSettings;
}

bool tTrailRecorder::Stopped()
{
    tMutexGuard guard(mMutex);
    return mStopped;
}

void tTrailRecorder::ResetForTest()
{
    tMutexGuard guard(mMutex);
    mActive = kNoActiveTrail;
    mSettings = {};
    mStopped = false;
}
