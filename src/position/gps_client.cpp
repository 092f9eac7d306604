/*
 * Gives other tasks access to the GPS settings and a way to send requests to the GPS service. Most
 * settings are read from and written to their own record on each call, with no copy kept in the
 * client, so separate clients see the same values. The indoor flag and the cold-start count live
 * in the one shared GpsState instead and last only as long as the program runs. Receiver data
 * travels the other way, wrapped in a mail and sent to the service's mailbox.
 */
#include "position/gps_client.h"

#include "kernel/debug_log.h"
#include "kernel/service_registry.h"
#include "userdata/settings_records.h"

namespace {

void WriteWaasParams(tMemoryStream& out, const tWaasParams& params)
{
    // The mode is narrowed to 16 bits, so only values from -32768 to 32767 survive a store and
    // load.
    out.WriteI16(static_cast<int16_t>(params.mode)).WriteU16(params.second).WriteI32(params.third);
    out.WriteI32(params.fourth).WriteI32(params.fifth).WriteI32(params.sixth);
}

}  // namespace

tGpsState& GpsState()
{
    // Built on the first call and shared by every client; access to its fields takes no lock here.
    static tGpsState state;
    return state;
}

tGpsClient::tGpsClient() : tServiceClient(kServiceGps) {}

bool tGpsClient::GetWaas()
{
    return LoadBoolRecord(kUseWaasGroup, true);
}

void tGpsClient::SetWaas(bool on)
{
    StoreBoolRecord(kUseWaasGroup, on);
}

void tGpsClient::GetWaasParams(tWaasParams& params)
{
    params = tWaasParams{};
    LoadStreamedRecord(
        kWaasParamsGroup, 0,
        [&](tMemoryStream& in) {
            // The stored mode is 16 bits wide but the field has 32, so it is read through a local
            // of the stored width.
            int16_t mode = 0;
            in.ReadI16(mode).ReadU16(params.second).ReadI32(params.third).ReadI32(params.fourth);
            in.ReadI32(params.fifth).ReadI32(params.sixth);
            params.mode = mode;
        },
        [&](tMemoryStream& out) {
            // A short record may already have overwritten some fields, so the defaults are
            // restored before they are written back.
            params = tWaasParams{};
            WriteWaasParams(out, params);
        });
}

void tGpsClient::SetWaasParams(const tWaasParams& params)
{
    StoreStreamedRecord(kWaasParamsGroup, 0, [&](tMemoryStream& out) { WriteWaasParams(out, params); });
}

bool tGpsClient::GetPositionPinning()
{
    return LoadBoolRecord(kPositionPinningGroup, false);
}

void tGpsClient::SetPositionPinning(bool on)
{
    StoreBoolRecord(kPositionPinningGroup, on);
}

bool tGpsClient::GetTrackSmoothing()
{
    return LoadBoolRecord(kTrackSmoothingGroup, true);
}

void tGpsClient::SetTrackSmoothing(bool on)
{
    StoreBoolRecord(kTrackSmoothingGroup, on);
}

bool tGpsClient::GetAutoGpsSelection()
{
    return LoadBoolRecord(kAutoGpsSelectionGroup, false);
}

void tGpsClient::SetAutoGpsSelection(bool on)
{
    StoreBoolRecord(kAutoGpsSelectionGroup, on);
}

bool tGpsClient::GetExternalAntenna()
{
    return LoadBoolRecord(kExternalAntennaGroup, false);
}

void tGpsClient::SetExternalAntenna(bool on)
{
    StoreBoolRecord(kExternalAntennaGroup, on);
}

bool tGpsClient::GetUseIndoors()
{
    return GpsState().useIndoors;
}

void tGpsClient::SetUseIndoors(bool on)
{
    GpsState().useIndoors = on;
}

void tGpsClient::ColdStartReceiver()
{
    // Only counts and logs the request.
    ++GpsState().coldStarts;
    LogMessage("GPS: cold start requested");
}

void tGpsClient::PostBinaryMessage(const tBinaryGpsMessage& message)
{
    (void)MailboxSend(GetServerHandle(), tSharedRef<tMail>(tSharedRef<tGpsBinaryMessageMail>::New(message)),
                      kMailCallTimeoutMs);
}

void tGpsClient::PostBeaconStatus(uint16_t a, uint16_t b, uint16_t rateIndex, float frequencyKhz)
{
    (void)MailboxSend(GetServerHandle(),
                      tSharedRef<tMail>(tSharedRef<tGpsBeaconStatusMail>::New(a, b, rateIndex, frequencyKhz)),
                      kMailCallTimeoutMs);
}

void tGpsClient::PostSentence(const tString& sentence, int32_t framer)
{
    (void)MailboxSend(GetServerHandle(), tSharedRef<tMail>(tSharedRef<tGpsSentenceMail>::New(sentence, framer)),
                      kMailCallTimeoutMs);
}

void tGpsClient::ApplyPortSettings(const tSerialPortSettings& /*settings*/) {}
