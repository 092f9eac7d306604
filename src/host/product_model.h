// The emulated product model, chosen from the name the program was started
// under. For now only the defaults that apply when no model row matches.
#pragma once

// The program's base name (no folder, no extension).
const char* GetProgramBaseName();

// Chooses the model and returns its product family.
int SelectModel();

// The model's skin flag: selects the emulator's logo picture.
bool GetModelSkinFlag();
