// The dialogs the NMEA 2000 device pages share: the "Warning" question with
// "Yes" and "No" whose answer comes back to the page's OnChildResult (1 for
// "Yes"), and a plain notice with "OK".
#pragma once

#include "foundation/data_item.h"
#include "foundation/string.h"
#include "ui/framework/window.h"

// Opens the "Warning" message over page with text; "Yes" answers 1, "No" 2,
// EXIT 0.
void AskWarningYesNo(tWindow& page, const tString& text);
// Opens a notice with text and "OK" over page (answer 1, EXIT 0).
void ShowPageNotice(tWindow& page, const tString& text);

// The text of a device state (0 "OK" .. 8 "Not Found"; "Unknown" outside).
[[nodiscard]] tString DeviceStateText(int32_t state, int32_t language);
// Opens a device page (1:43 device configuration, 1:45 status, 1:49
// calibration) as a pop-up for the device source ({source, 103, 0}).
void OpenDevicePage(int32_t page, const tDataSourceId& source);
// Shows text word-wrapped in a text view control (its label hidden), in
// font; nothing for another control.
void ShowWrappedText(tControl* control, const tString& text, int32_t font);
