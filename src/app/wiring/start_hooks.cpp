#include "app/wiring/start_hooks.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "dataitems/data_item_store.h"
#include "host/test_frame.h"
#include "host/unit_idle.h"
#include "events/card_status.h"
#include "events/event_generator.h"
#include "events/map_view_registry.h"
#include "events/search_front_end.h"
#include "events/service_link.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_options.h"
#include "maps/drawing/map_points.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "position/gps/gps_state.h"
#include "position/navigation/navigation_follower.h"
#include "nmea2000/n2k_decode.h"
#include "nmea2000/n2k_fuel_model.h"
#include "nmea2000/pages/software_update_page.h"
#include "plotter/pages/time_date_page.h"
#include "search/data_search_task.h"
#include "sonar/sonar_message_handler.h"
#include "storage/drive_manager.h"
#include "system/net_daemon_task.h"
#include "system/setup/position_setup_pages.h"
#include "ui/services/group_manager.h"
#include "ui/services/menu_item_window.h"

namespace {

// The serial service link as the Software Update page shows it.
bool ReadServiceLink(tUpdateLinkView& view)
{
    const tServiceLinkStatus s = tServiceLink::The().Status();
    view.open = s.open;
    view.session = s.session;
    view.blockMode = s.blockMode;
    view.downloadGood = s.downloadGood;
    view.linkError = s.linkError;
    view.nextBlock = s.nextBlock;
    view.blockCount = s.blockCount;
    view.badHeader = s.badHeader;
    view.packet = s.packet;
    view.receivePosition = s.receivePosition;
    view.expected = s.expected;
    view.ringFill = s.ringFill;
    view.ringBytes = s.ringBytes;
    view.receivedGuard = s.productBytes;
    view.downloadGuard = kServiceDownloadGuard;
    tMutexGuard guard(tEventGenerator::The().Mutex());
    view.savePercent = tSearchFrontEnd::The().saveProgress;
    view.loadPercent = tSearchFrontEnd::The().loadProgress;
    return true;
}

std::atomic<bool> gStartupHooksInstalled{false};

const char* FirmwareStarting(uint64_t)
{
    if (!gStartupHooksInstalled.load()) return "the firmware to start";
    // The LCD shows the emulator's test frame until the firmware presents
    // its first picture, which may come after every task has blocked.
    return TestFrameGivenWay() ? nullptr : "the firmware's first picture";
}

const char* UnitStarting(uint64_t)
{
    return tGroupManager::The().PoweredUp() ? nullptr : "the unit to power up";
}

const char* MapReloadPending(uint64_t mark)
{
    return MapReloadPendingUpTo(mark) ? "a map reload to be done" : nullptr;
}

uint64_t MapDrawingMark()
{
    return tMapViewRegistry::The().DrawingMark();
}

const char* MapBeingDrawn(uint64_t mark)
{
    return tMapViewRegistry::The().DrawingPendingUpTo(mark) ? "a map picture to be drawn" : nullptr;
}

uint64_t RedrawMark()
{
    return tGroupManager::The().RedrawsAsked();
}

const char* RedrawPending(uint64_t mark)
{
    return tGroupManager::The().RedrawPendingUpTo(mark) ? "the screen to be redrawn" : nullptr;
}

uint64_t IdleEventListings()
{
    return tEventGenerator::The().IdleEventListings();
}

// A page listed for the unit's idle event (which comes only while the unit
// is not busy) fills in part from it: its first one is owed.
const char* IdleEventOwed(uint64_t mark)
{
    return tEventGenerator::The().IdleEventReached() < mark ? "a page's first idle event" : nullptr;
}

uint64_t SimulatorStarts()
{
    return tGpsState::The().simulatorStarts.load(std::memory_order_acquire);
}

// An unformatted card found before the unit powered up is told once it has.
const char* CardNoticeOwed(uint64_t /*mark*/)
{
    return tCardStatus::The().NoticeOwed() ? "the notice of an unformatted card" : nullptr;
}

// A simulator turned on (a sonar log played, the simulator chosen) shows
// with its first step, up to a second later.
const char* SimulatorFixOwed(uint64_t mark)
{
    return tGpsState::The().simulatorStartsStepped.load(std::memory_order_acquire) < mark
               ? "the simulator's first position"
               : nullptr;
}

uint64_t RefreshTicks()
{
    return tGroupManager::The().RefreshTicks();
}

uint32_t ReceiverFixes()
{
    return tGpsState::The().receiverFixes.load(std::memory_order_relaxed);
}

eFirstFixPage FirstFixPage()
{
    using tFollowUp = tNavigationFollower::eFirstFixFollowUp;
    switch (tNavigationFollower::FirstFixFollowUp()) {
    // The fix the receiver gave is not yet the unit's: nothing it shows or
    // opens for it has happened while the receiver still sends; one fallen
    // silent brings nothing more (the follower may have passed over a lone
    // fix that a void record replaced before it ran).
    case tFollowUp::kNoRecord:
        return tGpsState::The().IsModuleResponding() != 0 ? eFirstFixPage::kPending : eFirstFixPage::kSettled;
    case tFollowUp::kAsked: return eFirstFixPage::kAsked;
    case tFollowUp::kSettled: return eFirstFixPage::kSettled;
    case tFollowUp::kPending: break;
    }
    // No record that could still open the page comes from a receiver fallen
    // silent, nor a three-dimensional fix from one that has given two fixes
    // and the type of neither (an NMEA receiver without GSA sentences).
    const tGpsState& gps = tGpsState::The();
    const bool untyped = gps.receiverFixes.load() >= 2 && !gps.fixTypeGiven.load();
    return gps.IsModuleResponding() != 0 && !untyped ? eFirstFixPage::kPending : eFirstFixPage::kSettled;
}

void InstallIdleProbes()
{
    EmulatorAddBusyProbe({nullptr, &UnitStarting});
    EmulatorAddBusyProbe({&MapReloadsAsked, &MapReloadPending});
    EmulatorAddBusyProbe({&MapDrawingMark, &MapBeingDrawn});
    EmulatorAddBusyProbe({&RedrawMark, &RedrawPending});
    EmulatorAddBusyProbe({&IdleEventListings, &IdleEventOwed});
    EmulatorAddBusyProbe({&SimulatorStarts, &SimulatorFixOwed});
    EmulatorAddBusyProbe({nullptr, &CardNoticeOwed});
    EmulatorSetFixCounter(&ReceiverFixes, &RefreshTicks, &FirstFixPage);
    gStartupHooksInstalled.store(true);
}

}  // namespace

void InstallBusAndSonarFeeds()
{
    static_assert(tTemperatureLog::kNoValue == kTemperatureLogNoValue);
    tDataItemFeeds feeds;
    feeds.busDevices = []() -> tN2kDeviceList& { return tN2kBusMonitor::The().DeviceList(); };
    feeds.fuelItem = [](int32_t dataId, uint8_t instance, double& value) {
        const tFuelModel& fuel = tFuelModel::The();
        value = fuel.ItemValue(dataId, instance);
        return fuel.IsItemValid(dataId, instance);
    };
    feeds.waterDistance = [] { return tSonarDataHandler::The().WaterDistance(); };
    feeds.waterSpeedSource = [] { return tN2kBusMonitor::The().WaterSpeedSource(); };
    feeds.resizeTemperatureLog = [](uint32_t minutes, uint32_t count) {
        tSonarDataHandler::The().TemperatureLog().Resize(minutes, count);
    };
    feeds.copyTemperatureLog = [](int32_t count, float* t1, float* t2, float* t3) {
        return tSonarDataHandler::The().TemperatureLog().CopyOut(count, t1, t2, t3);
    };
    feeds.temperatureLogInterval = [] { return tSonarDataHandler::The().TemperatureLog().GetInterval(); };
    SetDataItemFeeds(feeds);
    SetBusGpsModuleCounter([] { return tN2kBusMonitor::The().DeviceList().CountProduct(kN2kGpsModuleProduct); });
}

void InstallFirmwareStartProbe()
{
    EmulatorAddBusyProbe({nullptr, &FirmwareStarting});
}

void InstallStartupHooks()
{
    // A key script's waits ask whether the unit is still starting, a map
    // reload, a map picture or a screen redraw is still to come, how many
    // fixes it has taken, how many screen refresh ticks, and whether it has
    // acted on the first fix.
    InstallIdleProbes();
    // Tests of those waits stand in a card slow to answer: every map reload
    // first waits the milliseconds UNITSIM_MAP_RELOAD_DELAY_MS names.
    if (const char* delay = std::getenv("UNITSIM_MAP_RELOAD_DELAY_MS")) SetMapReloadDelay(std::atoi(delay));
    // and a slow drawing: every map picture's drawing first waits the
    // milliseconds UNITSIM_MAP_DRAW_DELAY_MS names.
    if (const char* delay = std::getenv("UNITSIM_MAP_DRAW_DELAY_MS")) SetMapDrawDelay(std::atoi(delay));
    // The data items and the menu read the bus monitor and the sonar.
    InstallBusAndSonarFeeds();
    // The map database tells the searches when it replaces its libraries.
    InstallMapSearchHooks();
    // Map names keep clear of the boat mark at the present position.
    SetMapVesselPosition([](tMercatorPoint& out) {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        out = LatLonToMercator(tNavigationFollower::The().current.position);
        return true;
    });
    // The drive manager's map folders follow the map source the user chose.
    SetMapSourceReader(&ChosenMapSource);
    // The GPS takes fixes from NMEA 2000 position messages through the
    // stack's decoder.
    SetGnssMessageDecoder(&N2kDecodeForDevice);
    SetSoftwareUpdateLinkReader(ReadServiceLink);
    // The network daemon looks at its servers on every event generator step.
    tEventGenerator::The().SetNetDaemonWake(NetDaemonEnabled() ? NetDaemonWake : nullptr);
    // The time page's "Configure DST" opens the daylight-saving page.
    SetConfigureDstOpener(&OpenDaylightSavingPage);
}
