// The dialogs the NMEA 2000 device pages share: the "Warning" question with
// "Yes" and "No" whose answer comes back to the page's OnChildResult (1 for
// "Yes"), and a plain notice with "OK".
#pragma once

#include "foundation/string.h"
#include "ui/framework/window.h"

// Opens the "Warning" message over page with text; "Yes" answers 1, "No" 2,
// EXIT 0.
void AskWarningYesNo(tWindow& page, const tString& text);
// Opens a notice with text and "OK" over page (answer 1, EXIT 0).
void ShowPageNotice(tWindow& page, const tString& text);
