// The hooks a lower subsystem offers and a higher one fills, installed once
// at start-up before the tasks run.
#pragma once

void InstallStartupHooks();
