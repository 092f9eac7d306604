// Sonar displays: the pictures the Sonar service keeps and renders.
//
// A history display holds echo strengths (one 8-bit strength per display
// sample, one pixel column per ping, written as a ring); the event
// generator makes one per channel at start (1920 rows). A view display (a
// page's sonar picture) holds colours: it is linked to the history display
// of its channel and owner and shows part of it, reduced by 2 to the power
// of the difference of the two zoom shifts. Views are drawn through the
// colour map of their channel as pings arrive and when they scroll.
//
// Displays are counted objects: the caller's tCountedHandle keeps one
// attached; when its last handle goes the display detaches itself. Every
// operation here takes the sonar mutex.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "kernel/mail.h"
#include "foundation/map_coordinates.h"

class tView;

inline constexpr int32_t kSonarMaxDisplays = 4;
// What a view surface adds to its requested size (no-margin flag clear).
inline constexpr int32_t kSonarViewMarginWidth = 43;
inline constexpr int32_t kSonarViewMarginHeight = 25;
inline constexpr int32_t kSonarHistoryRows = 1920;

// One pixel column of a history display.
struct tSonarColumnEntry {
    int16_t bottomSensitivity = 0;
    int16_t autoSensitivity = 0;
    int16_t surfaceRow = 0;
    int16_t bottomRow = 0;
    int16_t height = 0;
    uint8_t positionValid = 0;
    tMercatorPoint position;
    uint8_t bottomFound = 0;
    float digitalDepth = 0.0f;
};

struct tSonarWaypointMark {
    int16_t slot = -1;
    int32_t column = 0;
    tString name;
    int32_t symbol = 0;
};

// What SonarGetColumnInfo tells about one column.
struct tSonarColumnInfo {
    uint8_t positionValid = 0;
    tMercatorPoint position;
    uint8_t bottomFound = 0;
    float digitalDepth = 0.0f;
};

enum eSonarAttachResult : int32_t { kSonarAttachOk = 0, kSonarAttachRefused = 1, kSonarAttachNoHistory = 2 };

// Attaches a display. noMargin set makes a history display (width x height
// strengths, column entries) and clear a view (surface enlarged by 43 x 25,
// linked to the history display of the same owner and channel, drawn at
// once from it with scrollOffset). channel0: 1 = channel 0 (50 kHz).
// 0 ok; 1 four displays exist, a size not positive or no surface; 2 a view
// with no history display to link to (out emptied).
int32_t SonarAttachDisplay(int32_t width, int32_t height, int32_t zoomShift, int32_t scrollOffset, uint8_t noMargin,
                           uint8_t channel0, tMailboxHandle owner, tCountedHandle& out);
// The display's release: removes it from the service (the last entry moves
// into its place) and drops its ping-done subscription. Releasing the last
// handle does the same.
void SonarDetachDisplay(const tCountedHandle& display);
// Draws the visible part of the linked history into the view from scroll
// offset (view rows; negative taken as 0).
void SonarDrawView(const tCountedHandle& display, int32_t scrollOffset);
// Copies the visible part of the view into target at rect (left, top,
// right, bottom inclusive), the newest column at the right edge, then draws
// the waypoint marks that lie on the visible columns.
void SonarDrawWaypointMarks(tView& target, const tCountedHandle& display, tClipRect rect);
// The column fromRight columns back from the history's newest one (at most
// its width - 1): its entry's position, bottom flag and depth. The column
// index, or -1 for a handle that holds no display.
int32_t SonarGetColumnInfo(const tCountedHandle& display, int32_t fromRight, tSonarColumnInfo& out);
// Makes a waypoint at a column's position (depth field -10000, the next
// default name) and marks it on the history display. status: 0 made, 1 the
// column has no position, 2 the store is out of space, 3 every waypoint
// slot is used, 4 no such display; slot the new waypoint's slot.
void SonarMarkWaypoint(const tCountedHandle& display, int32_t column, int32_t language, int32_t symbol,
                       int32_t created, int32_t& status, int16_t& slot);
// The sonar display kind of the current page: 4 when the current layout's
// window item cannot be read; 1 or 2 when layout 2 shows page 1005 (2 with
// the global display flag set); else 0.
[[nodiscard]] int32_t SonarGetPageKind();
void SonarSetGlobalDisplayFlag(int32_t flag);

// Sonar task, under the sonar mutex: the chart update of one processed
// ping of channel c (display column samples, rows 0 without a bottom).
struct tSonarPingPicture {
    int32_t channel = 0;
    const uint8_t* samples = nullptr;  // 1920 display samples
    int32_t surfaceRow = 0;
    int32_t bottomRow = 0;
    uint8_t bottomFound = 0;
    float digitalDepth = 0.0f;
    int16_t bottomSensitivity = 0;
    int16_t autoSensitivity = 0;
    uint8_t positionValid = 0;
    tMercatorPoint position;
};
// Returns the strong measure (the least 4 x strong count of the views).
int32_t SonarChartUpdateLocked(const tSonarPingPicture& ping);
// Redraws every view of a channel (-1: both) with its kept offset, under
// the sonar mutex.
void SonarRefreshViewsLocked(int32_t channel);
// A change of the depth range, under the sonar mutex: clear empties every
// history (background, zeroed column entries); rescale stretches each
// history vertically by oldLower / newLower (the upper limit staying 0) so
// that its columns keep their depths, rows and heights following.
void SonarClearHistoriesLocked();
void SonarRescaleHistoriesLocked(float oldLower, float newLower);
// Detaches every display (tests).
void SonarDetachAllDisplays();
[[nodiscard]] int32_t SonarDisplayCount();

// The two history displays the sonar pages' views link to (1920 rows each,
// zoom shift 2): the selected channel as wide as the screen, the other half
// as wide, bound into handles (any displays they held are let go first).
inline constexpr int32_t kSonarHistoryZoomShift = 2;
void SonarAttachHistoryDisplays(tCountedHandle (&handles)[2]);
