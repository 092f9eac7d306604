// What the sonar display pages (chart and flasher) share: the title tail
// that names the log being written or the source being played, the keel
// text, and publishing the page's data boxes to the overlay editor.
#pragma once

#include <cstdint>

#include "dataitems/overlay_item.h"
#include "foundation/string.h"
#include "sonar/sonar_log_recorder.h"

class tWindow;

// " (K+1.5)" / " (K-0.5)" for a keel offset in display units, empty when it
// rounds to 0.0.
[[nodiscard]] tString SonarKeelText(double keel);
// Appends " - [file] h:mm:ss remaining" while logging, else " - [name]"
// while a log (its catalogue name) or the simulator ("Simulator Mode")
// plays; nothing for the live sonar.
void AppendSonarSourceTitle(tString& title, const tSonarLogSettings& log, uint8_t sourceKind, int32_t fileId);
// The page's layout takes the window's rectangle as its bounds and becomes
// the layout the data-overlay page edits.
void PublishSonarOverlayLayout(tOverlayLayout& layout, const tWindow& window);
// Clears the published layout when it is this one.
void WithdrawSonarOverlayLayout(const tOverlayLayout& layout);
