// Actions of the window base class that work through other services: the
// man-overboard key and the split-screen divider of window-size adjust
// mode.
//
// The page layouts these act on are shown by the GroupManager; until it
// keeps a current layout (GroupManagerCurrentPageLayout gives none), no
// window is part of a split screen and a divider move is refused. The
// man-overboard sequence needs the navigation follower and waypoint
// creation, which are not part of this build: the key is refused while GPS
// features are hidden and otherwise changes nothing yet.
#include "ui/framework/feature_modes.h"
#include "ui/framework/ui_service_calls.h"
#include "ui/framework/window.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int16_t kScreenWidth = 640;
constexpr int16_t kScreenHeight = 480;

}  // namespace

void tWindow::OnManOverboard(uint8_t pressed)
{
    if (pressed == 0) return;
    tFeatureModeRecord modes;
    LoadFeatureModes(modes);
    if (modes.hideGps) BeepInvalidKey();
}

bool tWindow::ResizeSplit(int16_t /*step*/, int16_t /*minimum*/, uint8_t /*axis*/)
{
    return false;
}

bool tWindow::IsSplitLayoutWindow()
{
    if (width >= kScreenWidth && height >= kScreenHeight) return false;
    int32_t layout = -1;
    int32_t layoutWindow = -1;
    GroupManagerCurrentPageLayout(layout, layoutWindow);
    if (layout < 0 || layoutWindow < 0) return false;
    if (layout == 3 && layoutWindow == 3) return true;
    int16_t items = 0;
    return tDataStorageClient().GetWindowItemCount(layout, layoutWindow, items) == kStoreOk && items == 2;
}

void tWindow::DeliverChildResult(int16_t result)
{
    tMutexGuard guard(*mutex);
    OnChildResult(result);
}
