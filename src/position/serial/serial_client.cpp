/*
 * Gives callers direct access to the serial server object: the methods set its fields, call its
 * functions or write through its port hooks. Text and binary sending, reopening a port and setting
 * the bridge take the server's mutex here, while the two hold switches just store a flag. Settings
 * pass between a stored record, the caller's structure and the server: loading only fills the
 * structure, saving stores the record first and then puts the values into force.
 */
#include "position/serial/serial_client.h"

#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "position/gps/gps_client.h"
#include "position/nmea/nmea_output.h"
#include "position/serial/serial_server.h"
#include "userdata/settings_records.h"

tSerialClient::tSerialClient() : tSerialClient(tSerialServer::The()) {}

// The server is kept by reference, so it must outlive the client.
tSerialClient::tSerialClient(tSerialServer& server) : tServiceClient(kServiceSerialServer), mServer(server) {}

void tSerialClient::SendText(const tString& sentence)
{
    tMutexGuard guard(mServer.lock);
    // The checksum goes on a copy, so the caller's sentence can be sent again without getting a
    // second one.
    tString line = sentence;
    NmeaAppendChecksum(line);
    int32_t n = 0;
    tSharedRef<char> text = line.ToText(&n);
    if (!text) return;
    // The bridge and the output hold silence port 1 only; port 2 depends on its own setting alone.
    if (mServer.portSettings.port1NmeaOutput && !mServer.outputHold && !mServer.passThrough) {
        mServer.hooks.portWrite(1, text.Get(), n);
    }
    if (mServer.portSettings.port2NmeaOutput) mServer.hooks.portWrite(2, text.Get(), n);
}

void tSerialClient::SendToReceiver(const tString& sentence)
{
    tMutexGuard guard(mServer.lock);
    mServer.SendSentence(kReceiverPort, sentence);
}

void tSerialClient::SendBinaryMessage(const tBinaryGpsMessage& message)
{
    tMutexGuard guard(mServer.lock);
    mServer.SendBinaryFrame(message);
}

void tSerialClient::SetReceiverBaud(int32_t baud)
{
    mServer.SetReceiverBaud(baud);
}

void tSerialClient::SetSendHold(bool on)
{
    mServer.baudHold = on ? 1 : 0;
}

void tSerialClient::SetOutputHold(bool on)
{
    mServer.outputHold = on ? 1 : 0;
}

void tSerialClient::ReopenUserPort(int16_t port)
{
    if (port < 1 || port > 2) return;
    tMutexGuard guard(mServer.lock);
    auto& user = mServer.userPorts[port];
    const auto was = user;
    // The entry is cleared before the port is started and filled in again afterwards from the
    // saved copy. For a port that was closed it simply stays cleared.
    user = {};
    if (was.open == 0) return;
    mServer.hooks.portStart(port, was.baud, was.callback, was.context);
    user = was;
}

void tSerialClient::SetNmeaOutput(bool on, int16_t port)
{
    tMutexGuard guard(mServer.lock);
    // While this is set, SerialBufferGpsStream copies the receiver's bytes to passThroughPort, and
    // the user input goes to the receiver unframed.
    mServer.passThrough = on ? 1 : 0;
    mServer.passThroughPort = port;
}

void tSerialClient::SendPacket(const uint8_t* bytes, int32_t count, int16_t /*unused*/)
{
    mServer.SendPacket(bytes, count);
}

int16_t tSerialClient::LoopbackTest(int16_t port)
{
    return mServer.RunLoopbackTest(port);
}

void tSerialClient::LoadPortSettings(tSerialPortSettings& settings)
{
    // Defaults first, so that whatever the record does not supply still has a value.
    settings = tSerialPortSettings{};
    LoadStreamedRecord(
        kSerialPortSettingsGroup, 0, [&](tMemoryStream& in) { ReadPortSettings(in, settings); },
        [&](tMemoryStream& out) { WritePortSettings(out, settings); });
}

void tSerialClient::SavePortSettings(const tSerialPortSettings& settings)
{
    StoreStreamedRecord(kSerialPortSettingsGroup, 0, [&](tMemoryStream& out) { WritePortSettings(out, settings); });
    // Both the GPS service and the server get the settings, since each acts on them separately.
    tGpsClient().ApplyPortSettings(settings);
    mServer.ApplyPortSettings(settings);
}

void tSerialClient::LoadBeaconSettings(tBeaconSettings& settings)
{
    settings = tBeaconSettings{};
    LoadStreamedRecord(
        kBeaconSettingsGroup, 0, [&](tMemoryStream& in) { ReadBeaconSettings(in, settings); },
        [&](tMemoryStream& out) { WriteBeaconSettings(out, settings); });
}

void tSerialClient::SaveBeaconSettings(const tBeaconSettings& settings)
{
    StoreStreamedRecord(kBeaconSettingsGroup, 0, [&](tMemoryStream& out) { WriteBeaconSettings(out, settings); });
    mServer.SetBeaconSettings(settings);
}

void tSerialClient::WriteBlock(const uint8_t* /*block*/, int16_t /*count*/) {}
