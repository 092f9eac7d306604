/*
 * Turns the parsed command-line options into port and run-mode settings, brings the kernel up with
 * a single first task, and ends the process. Port and test-word settings are applied before
 * StartOperatingSystem, so they are in place when the tasks begin. The first task then selects the
 * model and makes the rest from the task table, staying on as the mail loop for the servers. Task
 * blocks made on either side go on one chain guarded by the kernel lock. Bad options come back as
 * text for the caller to print, while trouble with a table row is logged and the walk goes on.
 */
#include "app/startup.h"

#include <cstdio>
#include <unistd.h>

#include "app/task_table.h"
#include "app/wiring/start_hooks.h"
#include "foundation/group_manager_requests.h"
#include "host/can_port.h"
#include "host/emulator_options.h"
#include "host/tcp_kit.h"
#include "platform/coverage_dump.h"
#include "system/ftp_server.h"
#include "system/net_ping.h"
#include "host/ethernet_port.h"
#include "host/product_model.h"
#include "host/program_paths.h"
#include "host/serial_port.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "kernel/mail.h"
#include "kernel/task.h"
#include "kernel/tick.h"
#include "maps/database/map_sets.h"
#include "nmea2000/n2k_stack.h"
#include "position/serial/serial_run_mode.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "ui/services/alarm_state.h"
#include "ui/services/group_manager.h"
#include "userdata/data_store.h"

namespace {

// The tasks start-up makes, chained so that they stay reachable for the
// run (tasks are never deleted; one that ends leaves its block behind).
struct tTableTask {
    tTask task;
    tTableTask* previous = nullptr;
};
tTableTask* gTableTasks = nullptr;

// The node is put at the head of the chain under the kernel lock, because both the starting host
// thread and the Initialization task call this. The returned pointer is to a member of the node,
// which is not freed, so it stays valid for the run even if TaskCreate then fails.
tTask* NewTableTask()
{
    auto* node = new tTableTask;
    KernelLock();
    node->previous = gTableTasks;
    gTableTasks = node;
    KernelUnlock();
    return &node->task;
}

constexpr uint8_t kInitializationPriority = 250;
constexpr uint32_t kInitializationStack = 10240;

struct tTestWord {
    const char* word;
    int32_t mode;
};
// TEST has to stay first: the other two words contain it, and ApplyTestWords lets a later row
// override an earlier one. With TEST last, "LCDTEST" would end in kRunModeTest.
constexpr tTestWord kTestWords[] = {
    {"TEST", kRunModeTest},
    {"LCDTEST", kRunModeLcdTest},
    {"TUNINGTEST", kRunModeTuning},
};

}  // namespace

int32_t ApplyTestWords(const std::vector<std::string>& words)
{
    // The blank keeps neighbouring words from fusing into a longer match: "LCD" and "TEST" become
    // "LCD TEST", which matches TEST but not LCDTEST.
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    int32_t mode = kRunModeNormal;
    for (const tTestWord& test : kTestWords) {
        if (text.find(test.word) == std::string::npos) continue;
        mode = test.mode;
        // Runs once per matching row, so "TUNINGTEST" first sets kRunModeTest and then
        // kRunModeTuning.
        SetTestMode(mode);
        AlarmsSetEnabled(false);
    }
    return mode;
}

std::vector<std::string> UnknownWordNotes(const std::vector<std::string>& words)
{
    std::vector<std::string> notes;
    for (const std::string& word : words) {
        bool known = false;
        // The same case-sensitive substring test as in ApplyTestWords, so "XTEST" counts as known
        // here because it does set a mode there.
        for (const tTestWord& test : kTestWords) known = known || word.find(test.word) != std::string::npos;
        if (!known)
            notes.push_back("unknown word '" + word +
                            "' ignored: the words the unit knows are TEST, LCDTEST and TUNINGTEST");
    }
    return notes;
}

// Stops at the first failure and leaves the settings made before it in force, so the caller should
// not start the unit after false; main exits with code 2.
bool ApplyHostPorts(const tEmulatorOptions& options, std::string& error)
{
    SetServicePortMode(options.servicePort ? 1 : 0);
    for (int port = 0; port < 4; ++port) {
        const std::string& device = options.serialDevices[port];
        if (device.empty()) continue;
        std::string reason;
        // The device is checked before its name is stored, so a failure here carries the host's
        // reason; a failure of the next call is reported as a name that is too long. Ports count
        // from 0 in the code and from 1 in the messages.
        if (!SerialPortCheckDevice(device.c_str(), reason)) {
            error = "serial port " + std::to_string(port + 1) + ": cannot use '" + device + "': " + reason;
            return false;
        }
        if (!SerialPortSetDevice(port, device.c_str())) {
            error = "serial device name too long: " + device;
            return false;
        }
    }
    if (!options.canInterface.empty() && !CanSetInterfaceName(options.canInterface.c_str())) {
        error = "CAN interface name too long: " + options.canInterface;
        return false;
    }
    KitServerAddress(eKitServer::kHttp) = options.httpServer;
    KitServerAddress(eKitServer::kFtp) = options.ftpServer;
    FtpSetUsersFile(options.ftpUsers);
    NetSetOwnAddress(NetResolve(options.ownAddress.c_str()));
    NetSetTestPeer(options.testPeer.c_str());
    if (!options.captureDevice.empty() && !EthSetCaptureDevice(options.captureDevice.c_str())) {
        error = "capture device name too long: " + options.captureDevice;
        return false;
    }
    return true;
}

std::vector<std::string> SerialLinesLeftClosed(const tEmulatorOptions& options, int32_t modelFeature4)
{
    std::vector<std::string> notes;
    for (int port = 0; port < 4; ++port) {
        const std::string& device = options.serialDevices[port];
        if (device.empty()) continue;
        const std::string line = "serial port " + std::to_string(port + 1) + ": '" + device + "' is not opened: ";
        // Port 1 is the built-in receiver's line, which only models with
        // the receiver open; ports 2 and 3 are the user ports of the set-up
        // pages; nothing uses port 4.
        if (port == 0 && modelFeature4 != 0) {
            notes.push_back(line + "the model '" + GetProgramBaseName() +
                            "' takes its GPS from the NMEA 2000 bus and has no receiver line");
        } else if (port == 3) {
            notes.push_back(line + "the unit has no use for serial port 4");
        }
    }
    return notes;
}

bool StartOperatingSystem()
{
    // The kernel lock works from its first use: nothing to enable.
    LogSetFilePath(HostDebugLogFile().c_str());
    SetDataFileName(HostDataFile(".dat").c_str());
    SetFlashImageName(HostDataFile(".fl0").c_str());
    SetBackgroundMapCheck(BackgroundMapUsable);
    SetN2kFrameLogPath((HostDataFolder() + "/DebugNMEA2k.txt").c_str());

    N2kStackInit(0);

    tTask* initialization = NewTableTask();
    if (!TaskCreate(initialization, kInitializationPriority, InitializationTask, nullptr, kInitializationStack,
                    "Initialization")) {
        return false;
    }
    // The Initialization task is started before the tick thread. If the tick thread then fails,
    // that task already exists, and main ends the whole process instead of undoing the start.
    TaskStartFirst(initialization);
    if (!TickThreadStart()) {
        LogMessage("Init: tick thread not started");
        return false;
    }
    return true;
}

// The model is selected before its skin flag and base name are read, and the hooks are installed
// before the first table row is handled.
void InitializationTask(int32_t /*arg*/)
{
    const int family = SelectModel();
    SetStorageSkinFlag(GetModelSkinFlag());
    LogMessage("Init: model %s, family %d", GetProgramBaseName(), family);
    InstallStartupHooks();
    RunTaskTable(kTaskTable);
}

void RunTaskTable(std::span<const tTaskTableRow> rows)
{
    // Indexed by mailbox slot. It can live on this task's stack because the loop that uses it
    // never returns.
    tMailHandler handlers[kMailboxSlots] = {};
    tMailbox* shared = nullptr;  // kept for the run once made

    for (const tTaskTableRow& row : rows) {
        if (row.taskEntry != nullptr) {
            tTask* task = NewTableTask();
            // A task that cannot be created is logged and its row skipped; the remaining rows are
            // still started.
            if (!TaskCreate(task, static_cast<uint8_t>(row.priority & 0xFF), row.taskEntry, nullptr, row.stackSize,
                            row.name)) {
                LogMessage("Init: task %s not created", row.name);
                continue;
            }
            LogMessage("Init: task %s", row.name);
            TaskMakeReady(task);
        } else if (row.setUp != nullptr) {
            // Made at the first server row, then handed to every later one, so all servers receive
            // on the same mailbox.
            if (shared == nullptr) shared = new tMailbox;
            tInitServerSetup setup;
            setup.sharedMailbox = shared->Handle();
            row.setUp(&setup);
            // A slot outside the table, such as -1, registers nothing. If two servers name the
            // same slot, the later row's handler replaces the earlier one.
            if (setup.slot >= 0 && setup.slot < kMailboxSlots) handlers[setup.slot] = setup.handler;
            LogMessage("Init: server %s, slot %d", row.name, setup.slot);
        }
    }
    if (shared == nullptr) return;

    for (;;) {
        if (MailboxWait(*shared, -1) != eMailStatus::kOk) continue;
        // Declared inside the loop so that this reference to the mail is dropped before the next
        // wait.
        tSharedRef<tMail> mail;
        if (MailboxGet(*shared, mail) != eMailStatus::kOk) continue;
        const int16_t slot = mail->addressedSlot;
        if (slot >= 0 && slot < kMailboxSlots && handlers[slot] != nullptr) handlers[slot](mail);
    }
}

// A failed save is logged and printed but does not change the exit code. The streams are flushed
// and the coverage written by hand because _exit neither flushes stdio buffers nor runs exit
// handlers.
void EndProcess(int code, int32_t timeoutMs)
{
    if (!DataStoreCommitFromHost(timeoutMs)) {
        LogMessage("DS: user data not saved at exit");
        std::fputs("unitsim: the user data could not be saved\n", stderr);
    }
    LogMessage("Exit: code %d", code);
    std::fflush(stdout);
    std::fflush(stderr);
    HostWriteCoverage();
    _exit(code);
}
