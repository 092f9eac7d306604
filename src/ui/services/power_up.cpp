// The power-up sequence: tried after every service notice, every drive
// event, the start-up request and every NotifyFocusedWindow, it runs once
// the first drive event has been seen, a start-up has been requested and
// both the store and the ModeServer have registered. A language change asks
// for it again.
#include "graphics/display_settings.h"
#include "graphics/resource_facade.h"
#include "kernel/debug_log.h"
#include "storage/fat.h"
#include "userdata/feature_modes.h"
#include "ui/framework/page_id.h"
#include "ui/services/alarms_service.h"
#include "ui/framework/window.h"
#include "ui/services/group_manager.h"
#include "ui/services/mode_server.h"
#include "userdata/data_storage_client.h"

namespace {

// A file on the second card whose presence keeps the stored page at start;
// without it (and with GPS pages shown) the unit starts on page 0 of the
// start layout.
constexpr const char* kKeepPageMarker = "B:\\LawyersStink.bin";
constexpr uint16_t kMarkerOpenFlags = 0;
constexpr int kMarkerOpenMode = 0x80;

// The pop-ups of the factory test modes.
constexpr tPageId kLcdTestPopup{kPageGroupMenu, 15};
constexpr tPageId kTuningTestPopup{kPageGroupMenu, 1015};
// The "TEST" mode's display settings.
constexpr int16_t kTestBrightness = 16;

void ReadCurrentPage(int32_t& layout, int32_t& page)
{
    tDataStorageClient store;
    (void)store.GetCurrentPageLayout(layout);
    (void)store.GetLayoutActiveWindow(layout, page);
    if (page < 0) page = 0;
}

bool MarkerPresent()
{
    const int handle = pc_open(kKeepPageMarker, kMarkerOpenFlags, kMarkerOpenMode);
    if (handle < 0) return false;
    (void)pc_close(handle);
    return true;
}

}  // namespace

void tGroupManager::RequestStartup()
{
    startupRequested = 1;
    TryPowerUp();
}

void tGroupManager::TryPowerUp()
{
    if (firstDriveEventSeen == 0 || startupRequested == 0 || storeReady == 0 || modeServerReady == 0) return;
    SetPoweredUp(true);
    startupRequested = 0;
    LogMessage("GM: power-up, run mode %d", static_cast<int>(RunMode()));

    ReleaseWindows();
    if (!view) MakeView();
    {
        tDataStorageClient store;
        LoadModesFromStore(store);
    }
    CloseAllPopups();
    PowerUpRunMode();
}

void tGroupManager::PowerUpRunMode()
{
    int32_t layout = 0;
    int32_t page = 0;
    switch (RunMode()) {
    case kRunModeTest: {
        tDisplaySettings settings;
        DisplaySettingsLoad(settings);
        settings.brightness = kTestBrightness;
        settings.displayMode = 0;
        (void)DisplaySettingsSave(settings);
        ReadCurrentPage(layout, page);
        ReloadSettings();
        ShowPage(kTestLayout, 0);
        // The stored choice stays as it was.
        tDataStorageClient store;
        (void)store.SetCurrentPageLayout(layout);
        (void)store.SetLayoutActiveWindow(layout, page);
        break;
    }
    case kRunModeLcdTest:
    case kRunModeTuning:
        ReadCurrentPage(layout, page);
        ReloadSettings();
        ShowPage(layout, page);
        OpenPopup(RunMode() == kRunModeLcdTest ? kLcdTestPopup : kTuningTestPopup, UnitDataItem());
        break;
    default: {
        ReadCurrentPage(layout, page);
        ReloadSettings();
        tFeatureModeRecord modes;
        LoadFeatureModes(modes);
        if (!MarkerPresent() && !modes.hideGps) {
            layout = kStartLayout;
            page = 0;
        }
        ShowPage(layout, page);
        normalStartDone = 1;
        tAlarmsClient().Refresh();
        break;
    }
    }
}
