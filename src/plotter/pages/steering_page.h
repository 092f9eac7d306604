// The Steering page (display page 0:3005): the boat's heading on a compass
// ring, a heading-up small map of the surroundings (map window 2, trails
// only) in the middle and, while navigating, the road to the destination
// with its lane edges, the off-course distance, an arrow to the
// destination and "Going To" with its name. ZOOM IN and ZOOM OUT step the
// off-course alarm distance, which is also the road's scale.
#pragma once

#include <cstdint>

#include "dataitems/overlay_draw.h"
#include "dataitems/overlay_item.h"
#include "faces/event_settings.h"
#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "foundation/map_coordinates.h"
#include "position/viewport/map_viewport.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

struct tNavPageReadings;

// Positions beyond this Mercator y get no map picture.
inline constexpr int32_t kSteeringMapLimitY = 70803444;
inline constexpr int32_t kSteeringNameLength = 20;

// The off-course distance step of ZOOM IN (in = true: the largest table
// entry below d) or ZOOM OUT (the smallest above d), in the user's distance
// unit; false when there is none.
bool SteeringZoomStep(double d, bool in, double& out);

// The compass ring's label at 30-degree step i (0..11, clockwise from
// north): the compass letter in the language at the four points, else the
// tens of degrees ("3" for 30).
[[nodiscard]] tString SteeringRingLabel(int32_t step, int32_t language);

struct tSteeringLayout {
    int32_t rx = 0;
    int32_t ry = 0;
    int32_t r = 0;
    tScreenPoint centre;  // relative to the window
    int32_t baseline = 0;
    int32_t mapSide = 0;  // 2r - 1
    int32_t laneWidth = 0;
    int32_t laneLimit = 0;
    tScreenPoint icons[8];  // offsets of icons 164, 157, 163, 162, 161, 160, 159, 158
};
[[nodiscard]] tSteeringLayout SteeringLayout(int32_t width, int32_t height, int32_t fontHeight);
// The off-course boxes (kOffCourseBoxWidth by kOffCourseBoxHeight) sit on the
// lane edges near the bottom of the map square (half: its half side), but
// never so low that the compass ring covers them: the top of the box whose
// left edge lies left pixels from the centre, relative to the centre.
inline constexpr int32_t kOffCourseBoxWidth = 44;
inline constexpr int32_t kOffCourseBoxHeight = 19;
[[nodiscard]] int32_t OffCourseBoxTop(const tSteeringLayout& layout, int32_t left, int32_t half);

struct tSteeringState {
    double bearing = 0.0;       // relative to the heading, 0..2 pi
    double track = 0.0;         // desired track relative to the heading, 0..2 pi
    double laneOffset = 0.0;    // pixels
    double ahead = 999999.0;    // pixels, 999999 beyond the road
    double rotation = 0.0;      // 2 pi - heading
    double distance = 0.0;      // nm
    tString offCourseText;      // at most 4 characters
    tString name;               // at most 20 characters
    uint8_t navigating = 0;
    uint8_t suppress[2] = {};
    uint8_t fixValid = 0;
    int32_t heading = 0;        // whole degrees
    tMercatorPoint own;
    uint8_t trailVisible = 0;
};
// The state from a snapshot, for a lane of laneWidth pixels limited to
// laneLimit, and an off-course distance (nm).
[[nodiscard]] tSteeringState ComputeSteeringState(const tNavPageReadings& r, const tUnitSettings& units,
                                                  int32_t laneWidth, int32_t laneLimit, double offCourse);

class tSteeringPage : public tWindow {
public:
    explicit tSteeringPage(const tPageArgs& args);
    ~tSteeringPage() override;

    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnEvent50() override;
    void Update() override;
    void AfterOpen() override;
    void Fill() override;
    void OnDeactivate() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // Recomputes the state and asks for a picture when one is wanted.
    void Refresh();
    // Paints the page from a given state (the benchmark's entry).
    void PaintState(const tSteeringState& s);
    // Draws the trail grown since the picture into the map surface, from the
    // previous trail point to the drawn own position.
    void DrawNewestTrailSegment();

    tSteeringLayout layout;
    tSteeringState state;
    tSteeringState drawn;
    tUnitSettings units{};
    tCountedHandle surface;
    uint16_t viewId = 0;
    tMapViewport viewport;
    // The viewport of the picture in the map surface.
    tMapViewport pictureViewport;
    // The page's data boxes.
    tOverlayLayout boxes;
    tDataItemView boxView;
    tTrailSettings trailSettings;
    // The newest trail point drawn into the picture, whether the line
    // continues from it, and whether it exists.
    tMercatorPoint previousTrail;
    uint8_t trailContinues = 0;
    uint8_t trailValid = 0;
    uint8_t redrawWanted = 1;
    uint8_t requestPending = 0;
    uint8_t pictureReady = 0;
    uint8_t updateRequested = 0;
    uint8_t tooFarNorth = 0;
    uint8_t requested = 0;
    // Map picture requests made (tests read it).
    int32_t pictureRequests = 0;
    // The refused-key tones given by ZOOM (tests read it).
    int32_t refusedZooms = 0;

private:
    void StepZoom(bool in);
    int32_t mEvents[6] = {10, 14, 15, 16, 37, 38};
};
