/*
 * Holds the working storage lent to the engine and its one lock; installing storage hands on the
 * sine span before the table is built.
 */
#include "charts/engine/wk_engine.h"

namespace {

constinit tMutex gEngineState(0, "chart engine state");
wkWorkingStorage gStorage;

}  // namespace

tMutex& EngineStateMutex()
{
    return gEngineState;
}

void InstallWorkingStorage(const wkWorkingStorage& storage)
{
    const tMutexGuard guard(gEngineState);
    gStorage = storage;
    InstallSineTable(storage.sines);
    BuildSineTable();
}

wkWorkingStorage WorkingStorage()
{
    const tMutexGuard guard(gEngineState);
    return gStorage;
}
