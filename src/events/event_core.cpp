/*
 * Gives the UI code free functions that forward to the one event generator, so callers need not
 * include its class. The cursor and window accessors touch its fields without locking. CoreMutex
 * hands out the generator's mutex for callers that need several values to agree.
 */
#include "faces/event_core.h"

#include "dataitems/data_item_state.h"
#include "events/event_generator.h"

tMutex& CoreMutex()
{
    return tEventGenerator::The().Mutex();
}

bool CoreCursorShown()
{
    return tEventGenerator::The().cursorShown;
}

tMercatorPoint CoreCursor()
{
    return tEventGenerator::The().cursor;
}

int32_t CoreActiveMapWindow()
{
    return tEventGenerator::The().activeMapWindow;
}

int32_t CoreSonarChartWindow()
{
    return tEventGenerator::The().sonarChartWindow;
}

void SetCoreSonarChartWindow(int32_t window)
{
    tEventGenerator::The().sonarChartWindow = window;
}

uint8_t CoreBlinkPhase()
{
    return tEventGenerator::The().BlinkPhase();
}

bool CoreDemoMode()
{
    return tEventGenerator::The().DemoMode();
}

// Must be called without CoreMutex held, because the broadcast takes window mutexes.
void CoreBroadcastEvent(int32_t event)
{
    tEventGenerator::The().BroadcastEvent(event);
}

void CoreAddWindow(tEventWindow* window)
{
    tEventGenerator::The().AddWindow(window);
}

void CoreRemoveWindow(tEventWindow* window)
{
    tEventGenerator::The().RemoveWindow(window);
}

uint16_t CoreArmRedrawTimer(int32_t ms)
{
    return tEventGenerator::The().ArmRedrawTimer(ms);
}

// Takes the id CoreArmRedrawTimer returned; an id from an earlier arming leaves the newer one
// running.
void CoreDisarmRedrawTimer(uint16_t id)
{
    tEventGenerator::The().DisarmRedrawTimer(id);
}

tDataItemRef CoreWaterTemperatureRef()
{
    return tEventGenerator::The().WaterTemperatureRef();
}

tAudioSettingsCopy CoreAudioSettings()
{
    return tEventGenerator::The().AudioSettings();
}

void CoreNoteKeyPressed()
{
    tEventGenerator::The().NoteKeyPressed();
}

void CoreStopAll()
{
    tEventGenerator::The().StopAll();
}
