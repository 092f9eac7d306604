// The map page's texts, each in the eleven language slots.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/framework/language_text.h"

// The title of a map mode (empty for modes 9 to 11 and outside 0..11).
[[nodiscard]] tString MapModeTitle(int32_t mode, int32_t language);
// The main-menu prompt of a map mode (empty when the mode has none).
[[nodiscard]] tString MapModePrompt(int32_t mode, int32_t language);

// The kind word of the map page's menu-entry events (entry, menu page of
// group 4) queued at the MenuServer.
inline constexpr int32_t kMenuEntryKind = 4;

struct tSearchResult;
// The highway-exit callout: the exit's name, or "Exit " and the exit text
// and "Mile " and the mile text, then the distance and bearing line.
[[nodiscard]] tString ExitCalloutText(const tSearchResult& exit, const tString& distance, int32_t language);

extern const tLanguageText kSimulatingText;
extern const tLanguageText kTooFarNorthText;
extern const tLanguageText kTooFarSouthText;
extern const tLanguageText kMapNotAvailableText;
extern const tLanguageText kOverZoomedText;
extern const tLanguageText kActiveMapText;
extern const tLanguageText kRangeLabelText;
extern const tLanguageText kQuestionTitle;
extern const tLanguageText kCursorStillUpText;
extern const tLanguageText kYesText;
extern const tLanguageText kNoText;
extern const tLanguageText kNoticeTitleText;
extern const tLanguageText kErrorTitleText;
extern const tLanguageText kTakeDownCursorText;
extern const tLanguageText kNoIconText;
extern const tLanguageText kWaypointAddedText;
extern const tLanguageText kRouteFullText;
extern const tLanguageText kStoreFullText;
extern const tLanguageText kNoMoreWaypointsText;
extern const tLanguageText kExitText;
extern const tLanguageText kMileText;
// Distance labels by unit ("mi", "nm", "km") and small units ("ft", "ft", "m").
extern const tLanguageText kDistanceLabels[3];
extern const tLanguageText kSmallDistanceLabels[3];
// Speed labels by unit ("mph", "kn", "kph").
extern const tLanguageText kSpeedLabels[3];
// The compass letters of the sky plot and the steering ring, clockwise from
// north: "N", "E", "S", "W".
enum : int32_t { kCompassNorth = 0, kCompassEast, kCompassSouth, kCompassWest };
extern const tLanguageText kCompassPointTexts[4];
