// The number pages (0:2000 to 0:2003): one live value in the largest font
// that fits the window, with the extra drawings of some items (the side
// letter of Off Course, the steer arrow, the stacked AM/PM letters of
// 12-hour times, the battery of the unit's voltage), the depth page (2001)
// with its shallow and deep values, and the course-deviation page (2002).
//
// Other names of the operations used here:
//   FitTextFont            FitFontToBox (graphics/text_measure.h)
//   tView::SetBitScale     tView::SetLinePattern
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "dataitems/data_item_units.h"
#include "foundation/data_item.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tView;

inline constexpr int32_t kGaugesPagePlain = 2000;
inline constexpr int32_t kGaugesPageDepth = 2001;
inline constexpr int32_t kGaugesPageCdi = 2002;
inline constexpr int32_t kGaugesPagePlain2 = 2003;

class tGaugesPage : public tWindow {
public:
    // args.subject is the item shown.
    explicit tGaugesPage(const tPageArgs& args);

    void Paint() override;
    // Data changed (event 51): reload the units, then choose the source.
    void Update() override;
    // Event 2 (values expired) chooses the source again.
    void OnBroadcast(int32_t event) override;
    void OnEvent50() override {}

    // Water Speed shows the fuel computer's bus source, Water Distance takes
    // the same source, Water Temp the event generator's water-temperature
    // item. Takes DataItemMutex.
    void SelectSource();

    int16_t contentWidth = 0;  // C
    int16_t margin = 0;        // m
    tString shallowText;
    tString deepText;
    tDataItemUnits units;
    tDataSourceId gpsSource;  // the selected GPS source, for items of the unit's GPS
    tDataItemRef item;

private:
    void PaintDepth(const tString& value, const tString& unit, uint8_t blink);
    void PaintCdi(uint8_t blink);
};

// The battery symbol for a reading (210 empty, 290 full) in the box from
// corner1 to corner2: lying when the box is at least as wide as high, else
// standing; the knob at the left or top end, the fill growing from the
// other end.
void DrawBatteryIcon(tView& view, int32_t value, tScreenPoint corner1, tScreenPoint corner2);

// The largest font from start whose height stays within height and whose
// text fits width (FitTextFont); size receives the font's capital height.
int32_t FitGaugeFont(const tString& text, int32_t start, int32_t height, int32_t width, int32_t& size);
