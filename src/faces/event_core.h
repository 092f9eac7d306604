// What the other subsystems read and ask of the EventGenerator's core, as
// plain functions, so that they need not know the core itself
// (events/event_generator.h). Defined once in events/event_core.cpp over the
// one core object.
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "foundation/map_coordinates.h"
#include "kernel/sync.h"

class tEventWindow;

// Numbered UI events (0..44) that the core itself raises or treats apart.
enum eUiEvent : int32_t {
    kEventRedrawTimer = 0,  // the redraw timer expired
    kEventBlink = 1,        // the blink phase changed (before each kEventGpsSecond)
    kEventSonarColumn = 3,  // refresh level 1
    kEventNavigationUpdate = 10,  // position, speed, time to go (every navigation report)
    kEventGpsSecond = 12,   // flips the blink phase
    kEventDrawingDone = 15, // refresh level 2
};
inline constexpr int32_t kUiEventCount = 45;

// The three words of the audio settings, as the audio client hands them on.
struct tAudioSettingsCopy {
    int32_t words[3] = {};
};

// The core mutex: recursive, with priority inheritance. It guards the core
// and its sub-objects (the navigation follower, the recorders, the data
// items' state).
[[nodiscard]] tMutex& CoreMutex();

// The map cursor and the active map and sonar chart windows, set by the map
// and sonar pages and the navigation follower; callers hold CoreMutex().
[[nodiscard]] bool CoreCursorShown();
[[nodiscard]] tMercatorPoint CoreCursor();
[[nodiscard]] int32_t CoreActiveMapWindow();  // 0 or 1
[[nodiscard]] int32_t CoreSonarChartWindow();
void SetCoreSonarChartWindow(int32_t window);

// 1 at start, flipped by every broadcast of event 12; read without a lock to
// make marks blink.
[[nodiscard]] uint8_t CoreBlinkPhase();
// Whether the unit runs in demo mode.
[[nodiscard]] bool CoreDemoMode();

// Hands event to the listed windows that want it; called without the core
// mutex (tEventGenerator::BroadcastEvent).
void CoreBroadcastEvent(int32_t event);
// Lists a window for events, or takes it off the list.
void CoreAddWindow(tEventWindow* window);
void CoreRemoveWindow(tEventWindow* window);
// The one-shot redraw timer: event 0 after ms unless disarmed or armed again.
// Arming returns the id that disarms this arming (and no later one).
uint16_t CoreArmRedrawTimer(int32_t ms);
void CoreDisarmRedrawTimer(uint16_t id);

// The data item the pages show as the water temperature (under CoreMutex()).
[[nodiscard]] tDataItemRef CoreWaterTemperatureRef();
// The audio settings copied into the core for the alarm code.
[[nodiscard]] tAudioSettingsCopy CoreAudioSettings();
// Every key press: the demo cycle pauses while keys are pressed.
void CoreNoteKeyPressed();
// Before the unit powers down (tEventGenerator::StopAll).
void CoreStopAll();
