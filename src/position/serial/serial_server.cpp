/*
 * Decides which serial ports are open, at what rate and with which receive callback, and does the
 * periodic work and the loop-back test on them. Start runs first: it stores the mailbox through
 * which service notices bring the two clients and tick mails reach OnTick. ApplyPortSettings
 * weighs new settings against those in force and leaves the outcome in userPorts, receiverPortBaud
 * and timerRunning, which later calls build on. Port access goes through the hooks, so it can be
 * replaced whole.
 */
#include "position/serial/serial_server.h"

#include <cstring>

#include "faces/event_generator_client.h"
#include "faces/event_generator_messages.h"
#include "foundation/random.h"
#include "host/product_model.h"
#include "kernel/idle_task.h"
#include "kernel/kernel_lock.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "position/gps/gps_client.h"
#include "position/nmea/receiver_commands.h"

namespace {

// Cut to 32 bits, the count wraps after 2^32 ms, about 49.7 days, so readings must be compared by
// their difference.
uint32_t HostTickCount()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

int32_t StoredRunMode()
{
    return SerialServerRunMode();
}

bool DetachedStart(int, int32_t, tSerialReceiveCallback, void*)
{
    return true;
}
bool DetachedWrite(int, const void*, int32_t)
{
    return true;
}
void DetachedBaud(int, int32_t) {}
void DetachedClose(int) {}
uint32_t DetachedTick()
{
    return 0;
}
int32_t DetachedRunMode()
{
    return 0;
}
void DetachedSleep(int32_t) {}

void HandleMail(tSharedRef<tMail>& mail)
{
    if (mail) tSerialServer::The().OnMail(*mail);
}

}  // namespace

tSerialServerHooks DefaultSerialServerHooks()
{
    return {SerialPortStart, SerialPortWrite, SerialSetBaud, SerialPortClose, HostTickCount, StoredRunMode,
            TaskSleep};
}

tSerialServerHooks DetachedSerialServerHooks()
{
    return {DetachedStart, DetachedWrite, DetachedBaud, DetachedClose, DetachedTick, DetachedRunMode, DetachedSleep};
}

tSerialServer& tSerialServer::The()
{
    static tSerialServer server;
    return server;
}

tSerialServer::tSerialServer(const tSerialServerHooks& hooks)
    : nmeaInput{{this, 0}, {this, 1}}, hooks(hooks)
{
}

tSerialServer::~tSerialServer() = default;

// ---- start-up and mail ------------------------------------------------------------------------

void tSerialServer::Start(tMailboxHandle mailbox, int32_t modelFeature4)
{
    ownMailbox = mailbox;
    if (modelFeature4 == 0) {
        OpenPort(kReceiverPort, kReceiverStartBaud, ReceiverCallback, this);
    }
    beaconSettings = tBeaconSettings{};
    portSettings = tSerialPortSettings{};
    WatchService(kServiceGps, ownMailbox);
    WatchService(kServiceEventGenerator, ownMailbox);
}

void tSerialServer::OnMail(const tMail& mail)
{
    if (mail.service == kServiceEventGenerator && mail.id == kEgPeriodicTick) {
        if (const auto* tick = dynamic_cast<const tEgPeriodicTickMail*>(&mail)) OnTick(tick->periodMs);
    } else if (mail.service == kServiceComponentServer && mail.id == kServiceAvailableId) {
        if (const auto* notice = dynamic_cast<const tServiceNoticeMail*>(&mail)) OnServiceRegistered(notice->number);
    }
}

tSharedRef<tGpsClient> tSerialServer::Gps()
{
    // The lock keeps the swap in OnServiceRegistered out of the middle of this copy; the copy then
    // keeps the client alive for the caller.
    tKernelLockGuard kernel;
    return gps;
}

void tSerialServer::OnServiceRegistered(int32_t service)
{
    tMutexGuard guard(lock);
    if (service == kServiceGps) {
        // Made before the kernel lock is taken and destroyed after it is dropped, so the old
        // client swapped into it is also let go outside the lock.
        tSharedRef<tGpsClient> made = tSharedRef<tGpsClient>::New();
        {
            // The receive callbacks read the reference inside interrupts.
            tKernelLockGuard kernel;
            std::swap(gps, made);
        }
    } else if (service == kServiceEventGenerator) {
        // The timer is stopped through the old client and started again through the new one. If
        // timerRunning was set before there was a client, the timer first starts here.
        if (timerRunning && events) events->EventGeneratorStopPeriodicTimer(kSerialTimerPeriodMs, ownMailbox);
        events = tSharedRef<tEventGeneratorClient>::New();
        if (timerRunning && events) events->EventGeneratorStartPeriodicTimer(kSerialTimerPeriodMs, ownMailbox);
    }
}

// ---- settings and ports -----------------------------------------------------------------------

void tSerialServer::ApplyPortSettings(const tSerialPortSettings& settings)
{
    tSharedRef<tEventGeneratorClient> client;
    bool wasRunning;
    {
        tMutexGuard guard(lock);
        client = events;
        wasRunning = timerRunning != 0;
    }
    if (wasRunning && client) client->EventGeneratorStopPeriodicTimer(kSerialTimerPeriodMs, ownMailbox);

    {
        tMutexGuard guard(lock);
        timerRunning = 0;
        // Receiver port.
        if (passThrough) {
            OpenPort(kReceiverPort, SerialBaudRate(settings.port1BaudIndex, kDefaultPort1BaudIndex),
                     ReceiverCallback, this);
            timerRunning = 1;
        } else if (settings.port1GpsInput || settings.port2GpsInput) {
            if (hooks.runMode() != kSerialFactoryTestMode) ClosePort(kReceiverPort);
        } else if (portSettings.port1GpsInput || portSettings.port2GpsInput) {
            // Reached only on the change away from GPS input, since portSettings still holds the
            // old record: port1GpsInput going from 1 to 0 reopens the receiver at 4800, and the
            // same settings applied again skip this.
            OpenPort(kReceiverPort, kReceiverStartBaud, ReceiverCallback, this);
            timerRunning = 1;
        }
        // User ports: each is opened, changed or closed only as far as its
        // role and rate change, so that settings applied again (at start-up
        // they are applied several times) leave an open port alone.
        if (!outputHold) {
            const int32_t baud = SerialBaudRate(settings.port1BaudIndex, kDefaultPort1BaudIndex);
            tUserPort wanted{0, baud, nullptr, nullptr};
            // A beacon role wins over the NMEA 0183 roles: with port1StarlinkDgps and
            // port1NmeaOutput both set, arriving bytes go to BeaconCallback.
            if (settings.port1MagnavoxDgps || settings.port1StarlinkDgps) {
                wanted = {1, baud, BeaconCallback, this};
            } else if (settings.port1NmeaInput || settings.port1GpsInput || settings.port1NmeaOutput) {
                wanted = {1, baud, NmeaInputCallback, &nmeaInput[1]};
            }
            if (wanted.open) timerRunning = 1;
            // While bridged, port 1 is neither closed nor given a new role.
            if (passThrough && userPorts[1].open) {
                wanted.callback = userPorts[1].callback;
                wanted.context = userPorts[1].context;
                wanted.open = 1;
            }
            SetUserPort(1, wanted);
        }
        const tUserPort port2{settings.port2NmeaOutput ? uint8_t{1} : uint8_t{0},
                              SerialBaudRate(settings.port2BaudIndex, kDefaultPort2BaudIndex), nullptr, nullptr};
        if (port2.open) timerRunning = 1;
        SetUserPort(2, port2);
        portSettings = settings;
        beaconCommandPending = 1;
        client = events;
        wasRunning = timerRunning != 0;
    }
    if (wasRunning && client) client->EventGeneratorStartPeriodicTimer(kSerialTimerPeriodMs, ownMailbox);
}

// Compares the wanted state with the recorded one; the caller holds the mutex. A new role closes
// the port and blanks the record, so the code below opens it afresh. A port open at 4800 and
// wanted at 9600 in the same role gets only setBaud.
void tSerialServer::SetUserPort(int16_t port, const tUserPort& wanted)
{
    tUserPort& now = userPorts[port];
    if (now.open && (!wanted.open || now.callback != wanted.callback || now.context != wanted.context)) {
        hooks.portClose(port);
        now = tUserPort{};
    }
    if (!wanted.open) return;
    if (!now.open) {
        hooks.portStart(port, wanted.baud, wanted.callback, wanted.context);
    } else if (now.baud != wanted.baud) {
        hooks.setBaud(port, wanted.baud);
    }
    now = wanted;
}

void tSerialServer::OpenPort(int16_t port, int32_t baud, tSerialReceiveCallback callback, void* context)
{
    hooks.portStart(port, baud, callback, context);
    // A rate above 0 marks the receiver port as open; SetReceiverBaud and the loop-back test both
    // go by it.
    if (port == kReceiverPort) receiverPortBaud = baud;
}

void tSerialServer::ClosePort(int16_t port)
{
    hooks.portClose(port);
    if (port == kReceiverPort) receiverPortBaud = 0;
}

void tSerialServer::SetReceiverBaud(int32_t baud)
{
    tMutexGuard guard(lock);
    if (baudHold || passThrough) return;
    hooks.setBaud(kReceiverPort, baud);
    if (receiverPortBaud > 0) receiverPortBaud = baud;
}

void tSerialServer::SetBeaconSettings(const tBeaconSettings& settings)
{
    tMutexGuard guard(lock);
    beaconSettings = settings;
    beaconCommandPending = 1;
}

void tSerialServer::OnTick(int32_t elapsedMs)
{
    tMutexGuard guard(lock);
    bool flush;
    {
        tKernelLockGuard kernel;
        // The beacon callback shares this count, hence the kernel lock, which is released before
        // ForwardCorrections takes it itself. A single waiting byte is left for a later tick.
        flush = correctionCount >= 2;
    }
    if (flush) ForwardCorrections(nullptr, 0);

    const bool dgpsOnPort1 = portSettings.port1MagnavoxDgps || portSettings.port1StarlinkDgps;
    if (receiverSpeaksNmea) {
        tString query;
        // A fresh beacon status takes this tick's query and leaves the countdown as it was, so the
        // periodic query slips by one tick.
        if (beaconStatusFresh && dgpsOnPort1) {
            beaconStatusFresh = 0;
            NmeaBuildSirfQuery(2, -1, query);
            SendSentence(kReceiverPort, query);
            lastQueryKind = 0;
        } else {
            // With ticks of 1000 ms the countdown goes from 5000 to 4000, 3000, 2000, 1000 and 0,
            // so the fifth tick sends the query.
            nmeaQueryCountdownMs -= elapsedMs;
            if (nmeaQueryCountdownMs <= 0) {
                nmeaQueryCountdownMs = kNmeaQueryPeriodMs;
                NmeaBuildSirfQuery(1, -1, query);
                SendSentence(kReceiverPort, query);
                lastQueryKind = 1;
            }
        }
    }

    if (!outputHold && !passThrough) {
        if (portSettings.port1MagnavoxDgps) BeaconBinaryControl(1);
        if (portSettings.port1StarlinkDgps) BeaconReceiverControl(1);
    }
    if (portSettings.port2MagnavoxDgps) BeaconBinaryControl(2);
    if (portSettings.port2StarlinkDgps) BeaconReceiverControl(2);
}

// Sends a pattern out of the port and passes only when the same bytes come back in order. The
// mutex is held throughout, even during the wait, so ticks are held up until the test ends.
int16_t tSerialServer::RunLoopbackTest(int16_t port)
{
    if (port < 0 || port > 2) return 1;
    tMutexGuard guard(lock);
    uint8_t sent[kLoopbackBytes];
    for (int32_t i = 0; i < kLoopbackBytes; ++i) {
        // The first 256 bytes count down from 255 to 0 and the rest are random; after the loop the
        // leading 255 is replaced by 172.
        sent[i] = i < 256 ? static_cast<uint8_t>(255 - i) : static_cast<uint8_t>(gRandom.Next() % 255);
    }
    sent[0] = kLoopbackFirstByte;

    {
        // Allocated before the kernel lock is taken, then installed together with the zeroed
        // count, so a callback cannot pair an old count with the new buffer.
        tSharedRef<uint8_t> buffer = tSharedRef<uint8_t>::NewArray(kLoopbackBytes);
        tKernelLockGuard kernel;
        loopbackCount = 0;
        loopbackBuffer = std::move(buffer);
    }
    if (!loopbackBuffer) return 1;

    // For port 2 both user ports listen with the same callback while only port 2 sends, so bytes
    // arriving on either are collected.
    if (port == 2) {
        hooks.portClose(1);
        hooks.portClose(2);
        hooks.portStart(1, kLoopbackBaud, LoopbackCallback, this);
        hooks.portStart(2, kLoopbackBaud, LoopbackCallback, this);
    } else {
        hooks.portClose(port);
        hooks.portStart(port, kLoopbackBaud, LoopbackCallback, this);
    }
    hooks.portWrite(port, sent, kLoopbackBytes);
    {
        // The page that shows the result opens after this wait.
        const tTimedWork listening;
        // At 250000 baud and ten bits a byte, 1024 bytes take about 41 ms, well inside the 250 ms
        // wait.
        hooks.sleep(kLoopbackWaitMs);
    }
    if (port == 2) hooks.portClose(1);
    hooks.portClose(port);
    // The user ports the test used are closed now; the settings reopen them.
    if (port != kReceiverPort) userPorts[port] = tUserPort{};
    if (port == 2) userPorts[1] = tUserPort{};

    bool passed;
    tSharedRef<uint8_t> collected;
    {
        tKernelLockGuard kernel;
        collected = std::move(loopbackBuffer);
        passed = loopbackCount >= kLoopbackBytes && std::memcmp(collected.Get(), sent, kLoopbackBytes) == 0;
    }
    // The receiver port is not among the ports the settings open; a test
    // of it puts it back as it was.
    if (port == kReceiverPort && receiverPortBaud > 0) {
        hooks.portStart(kReceiverPort, receiverPortBaud, ReceiverCallback, this);
    }
    // ApplyPortSettings assigns to portSettings, so it is given a copy. The blanked records make
    // the tested user ports look closed, and SetUserPort opens them again where the settings want
    // them.
    const tSerialPortSettings inForce = portSettings;
    ApplyPortSettings(inForce);
    return passed ? 0 : 1;
}

void SerialServerTask(tInitServerSetup* setup)
{
    // Kept for the run: the registry names the mailbox by its handle only.
    static tMailbox* mailbox = new tMailbox;
    // Notices of services that are already up arrive at once, so the forward
    // comes first.
    MailboxSetForward(*mailbox, setup->sharedMailbox);
    // Started before HandleMail is attached, so the server has its mailbox and default settings
    // when it handles its first mail.
    tSerialServer::The().Start(mailbox->Handle(), GetModelFeature4());
    InitServerAttach(setup, *mailbox, kServiceSerialServer, HandleMail);
}
