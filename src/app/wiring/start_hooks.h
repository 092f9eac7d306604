// The hooks a lower subsystem offers and a higher one fills, installed once
// at start-up before the tasks run.
#pragma once

void InstallStartupHooks();

// Before the firmware starts: a key script's waits count the unit as
// starting until InstallStartupHooks has run (the emulator's test frame on
// the screen meanwhile is not the unit's picture).
void InstallFirmwareStartProbe();

// The data items' reads of the NMEA 2000 bus monitor and the sonar's message
// handler (the bus device list, the fuel items, the water distance and
// speed source, the temperature log), and the menu's count of the bus GPS
// modules. Part of InstallStartupHooks; fixtures that run those subsystems
// together call it alone.
void InstallBusAndSonarFeeds();
