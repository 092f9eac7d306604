// The "Map Data" page (menu page 1/2044): the options of the map picture of
// the focused map window — background detail, the trackline extension
// ahead of the boat, grid lines and range rings, the cursor pop-up, map
// boundaries and water fill, the map data set and, for vector charts, the
// chart set, presentation mode and safety contour. Every change is stored at
// once (for both map windows when "Change Both Maps" is set).
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

struct tCatalogFile;
class tFileStream;

// The longest chart set title kept, and the most tags of an older-layout
// header walked in search of it.
inline constexpr int32_t kMaxChartTitle = 64;
inline constexpr int32_t kMaxChartTitleTags = 256;

// The title of a chart set file, as the set file's header holds it (one
// byte a character, page 0): `newerLayout` for a second-format set. True
// unless the file could not be read (the title is then empty); the title is
// also empty when the file holds none. The file's bytes are not trusted:
// every offset and count is bounded by the file and the limits above.
bool ReadChartSetTitle(const tCatalogFile& file, tString& title, bool newerLayout);
// The same from an open stream (a card file or bytes in memory).
bool ReadChartSetTitle(tFileStream& stream, tString& title, bool newerLayout);

class tMapOptionsPage : public tWindow {
public:
    explicit tMapOptionsPage(const tPageArgs& args);
    ~tMapOptionsPage() override;

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;
    void OnBroadcast(int32_t event) override;
    void Close() override;

    // Reads the records of the focused map window into the controls.
    void Refresh();
    // Takes the controls into the page copies and stores them.
    void Apply(int16_t changed);

    static constexpr int16_t kControlCount = 17;
    enum eControl : int16_t {
        kDetail = 0,
        kPopupInfo = 1,
        kLength = 2,
        kShowDistance = 3,
        kShowTime = 4,
        kGridLines = 5,
        kRangeRings = 6,
        kDataset = 7,
        kFillWater = 8,
        kBoundaries = 9,
        kChartChoice = 10,
        kPresentation = 11,
        kSafetyContour = 12,
        kTitle = 13,
        kOverlaysFrame = 14,
        kChartFrame = 15,
        kTracklineFrame = 16,
    };
    // The lengths of the Length list after "Off".
    static constexpr int32_t kLengths[7] = {1, 2, 5, 10, 20, 50, 100};
    static constexpr int32_t kMaxChartRows = 5120;

    int32_t window = 0;
    tMapDataOptions options;
    tMapCategories categories;
    tMapView mapView;
    tMapSettings settings;
    bool datasetChoice = false;  // the model offers the dataset list
    tString chartFiles[kMaxChartRows];
    int32_t chartRows = 0;

private:
    tPageControls<kControlCount> mControls;
};

[[nodiscard]] tSharedRef<tWindow> MakeMapOptionsPage(const tPageArgs& args);
