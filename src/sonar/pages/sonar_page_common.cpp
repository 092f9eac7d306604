/*
 * Builds the keel and source tails of a page title, and lets one page at a time own the global
 * overlay layout pointer, which must be withdrawn before that layout is destroyed.
 */
#include "sonar/pages/sonar_page_common.h"

#include <cmath>
#include <cstdio>

#include "sonar/sonar_message_handler.h"
#include "foundation/math_util.h"
#include "sonar/sonar_log_time.h"
#include "storage/drive_manager.h"
#include "ui/framework/window.h"

tString SonarKeelText(double keel)
{
    // Rounding in tenths matches the one decimal printed: 0.04 gives 0 and so no text. A negative
    // keel brings its own minus sign, so only the positive format adds a sign.
    if (RoundDouble(keel * 10.0) == 0) return tString();
    char text[32];
    std::snprintf(text, sizeof text, keel > 0 ? " (K+%.1f)" : " (K%.1f)", keel);
    return tString(text);
}

void AppendSonarSourceTitle(tString& t, const tSonarLogSettings& log, uint8_t sourceKind, int32_t fileId)
{
    if (log.loggingOn != 0) {
        t.Append(tString(" - ["));
        t.Append(log.fileName);
        t.Append(tString("] "));
        t.Append(FormatSonarLogDuration(tSonarMessageHandler::The().Recorder().GetTimeRemaining()));
        t.Append(tString(" remaining"));
    } else if (sourceKind != 0) {
        t.Append(tString(" - ["));
        tCatalogFile file;
        // An id of -1 and a failed catalogue lookup both end in the simulator text.
        if (fileId != -1 && TheDriveManager().FindCatalogFile(fileId, file) == 0) t.Append(file.name);
        else t.Append(tString("Simulator Mode"));
        t.Append(tString("]"));
    }
}

void PublishSonarOverlayLayout(tOverlayLayout& layout, const tWindow& window)
{
    layout.left = window.x;
    layout.top = window.y;
    layout.right = window.right;
    layout.bottom = window.bottom;
    ActiveOverlayLayout = &layout;
}

void WithdrawSonarOverlayLayout(const tOverlayLayout& layout)
{
    // A page that closes after another has published must not clear the newer layout.
    if (ActiveOverlayLayout == &layout) ActiveOverlayLayout = nullptr;
}
