/*
 * Builds the constant table that start-up walks from top to bottom. Two helpers make the two kinds
 * of row, each leaving the other kind's entry null, and RunTaskTable tells the rows apart by that.
 * Row order is therefore behaviour: server set-ups run in between the task creations, exactly
 * where they are listed.
 */
#include "app/task_table.h"

#include "events/event_generator_task.h"
#include "graphics/graphics_service.h"
#include "kernel/component_server.h"
#include "kernel/idle_task.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "plotter/plotter_drawing_task.h"
#include "plotter/plotter_task.h"
#include "position/gps/gps_client.h"
#include "position/navigation/navigation_server.h"
#include "position/serial/serial_server.h"
#include "search/data_search_task.h"
#include "sonar/sonar_task.h"
#include "storage/flash_programmer_task.h"
#include "storage/flash_task.h"
#include "storage/raw_drive_device.h"
#include "system/net_daemon_task.h"
#include "system/tests_task.h"
#include "tides/sun_moon_task.h"
#include "ui/framework/window_calculation_task.h"
#include "ui/services/alarms_task.h"
#include "ui/services/audio_task.h"
#include "ui/services/group_manager.h"
#include "ui/services/key_server_task.h"
#include "ui/services/menu_server_task.h"
#include "ui/services/mode_server_task.h"
#include "userdata/data_store.h"

namespace {

constexpr tTaskTableRow Task(uint32_t priority, tTaskEntry entry, uint32_t stackSize, const char* name)
{
    return {priority, entry, nullptr, stackSize, name};
}

// Priority and stack size are 0 because RunTaskTable does not read them for a row without a task
// entry; the server's code runs on the Initialization task's stack.
constexpr tTaskTableRow Server(tInitServerEntry setUp, const char* name)
{
    return {0, nullptr, setUp, 0, name};
}

// Tasks of their own get the priority and stack size the unit gives them;
// init-only servers run in the start-up task.
constexpr std::array<tTaskTableRow, kTaskTableRowCount> kRows{{
    Task(0, IdleTask, 3000, "Idle"),
    Task(255, ComponentServerTask, 600, "ComponentServer"),  // registers service 1 before any other
    Task(210, AudioTask, 8192, "Audio"),
    Server(KeyServerTask, "KeyServer"),
    Task(190, SonarTask, 4096, "Sonar"),
    Server(TestsTask, "Tests"),
    Server(GraphicsTask, "Graphics"),
    Task(160, DataStorageTask, 4608, "DataStorage"),
    Server(MenuServerTask, "MenuServer"),
    Server(ModeServerTask, "ModeServer"),
    Task(145, FlashTask, 4096, "Flash"),
    Task(140, EventGeneratorTask, 12000, "EventGenerator"),
    Server(AlarmsTask, "Alarms"),
    Task(125, PlotterTask, 4096, "Plotter"),
    Task(100, GroupManagerTask, 12000, "GroupManager"),
    Server(SerialServerTask, "SerialServer"),
    Server(GpsTask, "GPS"),
    Server(NavigationTask, "Navigation"),
    Task(90, FlashProgrammerTask, 2048, "FlashProgrammer"),
    Task(62, WindowCalculationTask, 10240, "WindowCalculation"),
    Server(SunMoonTask, "SunMoon"),
    Task(55, DatabaseTask, 20240, "Database"),
    Task(30, PlotterDrawingTask, 10240, "PlotterDrawing"),
    Task(30, DatabaseDrawingTask, 33000, "DatabaseDrawing"),
    Task(30, DataSearchTask, 40000, "DataSearch"),
    Task(30, CompactionTask, 4096, "Compaction"),
    Task(20, NetDaemonTask, 10000, "NetDaemon"),
    Task(10, LookAheadCacheTask, 4096, "LookAheadCache"),
}};

}  // namespace

// constinit makes the build fail if the table ever needed run-time initialisation, so it is
// complete before any dynamic initialiser runs. When adding a row, raise kTaskTableRowCount too:
// too many rows do not compile, but too few compile and leave empty rows at the end.
constinit const std::array<tTaskTableRow, kTaskTableRowCount> kTaskTable = kRows;
