// Receiver control: the binary handler table, the one-time configuration of
// a binary receiver, the search for the receiver at 4800 and 9600 bit/s,
// and the commands (initialise with a position, cold start, position
// pinning, DGPS control), each sent as a sentence or as a binary message as
// the receiver speaks at the moment.
#include <cmath>

#include "position/gps/gps_state.h"
#include "position/nmea/receiver_commands.h"
#include "position/serial/serial_client.h"
#include "position/serial/serial_server.h"

namespace {

using tBinaryHandler = void (*)(tGpsState& state, const tBinaryGpsMessage& message);

// Has the same effect as an id that is missing from the table, since OnReceiverMessage drops
// unlisted ids without a trace.
void IgnoreMessage(tGpsState& /*state*/, const tBinaryGpsMessage& /*message*/) {}
// The table stores plain function pointers, which a member function cannot convert to, so this and
// the next three functions only pass the message on to the state.
void PositionMessage(tGpsState& state, const tBinaryGpsMessage& m)
{
    state.OnPositionMessage(m);
}
void ChannelSummary(tGpsState& state, const tBinaryGpsMessage& m)
{
    state.OnChannelSummary(m);
}
void VisibleSatellites(tGpsState& state, const tBinaryGpsMessage& m)
{
    state.OnVisibleSatellites(m);
}
void DgpsStatus(tGpsState& state, const tBinaryGpsMessage& m)
{
    state.OnDgpsStatus(m);
}

struct tBinaryHandlerRow {
    int16_t id;
    tBinaryHandler handler;
};

// Walked in order; id 0 ends it.
constexpr tBinaryHandlerRow kGpsBinaryHandlerTable[] = {
    {1000, PositionMessage}, {1001, IgnoreMessage}, {1002, ChannelSummary}, {1003, VisibleSatellites},
    {1005, DgpsStatus},      {1007, IgnoreMessage}, {1011, IgnoreMessage},  {1012, IgnoreMessage},
    {1100, IgnoreMessage},   {1102, IgnoreMessage}, {1130, IgnoreMessage},  {1135, IgnoreMessage},
    {1136, IgnoreMessage},   {1200, IgnoreMessage}, {1190, IgnoreMessage},  {0, nullptr},
};

// Used to turn feet into the centimetres of the initialise message: 1000 feet become 30480 after
// truncation.
constexpr double kCentimetresPerFoot = 30.4800006812811;
constexpr uint16_t kQueryFlags = 0x6000;

// Splits a 32-bit value over words low and low + 1, low half first: 100000 (0x186A0) is stored as
// 0x86A0, then 1. The caller must have checked that the words exist and that low + 1 lies inside
// the message.
void PutI32(tBinaryGpsMessage& m, int32_t low, int32_t value)
{
    // Going through unsigned keeps the bit pattern of negative values, so -1 gives 0xFFFF in both
    // words.
    const auto v = static_cast<uint32_t>(value);
    *m.words.At(low) = static_cast<uint16_t>(v & 0xFFFF);
    *m.words.At(low + 1) = static_cast<uint16_t>(v >> 16);
}

// Keeps the low 16 bits of the value; like PutI32 it checks neither the index nor the array.
void PutWord(tBinaryGpsMessage& m, int32_t i, int32_t value)
{
    *m.words.At(i) = static_cast<uint16_t>(value);
}

}  // namespace

// Builds a message with all data words zero. Callers must test words before filling it, because
// the array is null for count 0 and when the allocation fails.
tBinaryGpsMessage MakeBinaryMessage(int16_t id, int16_t count, int16_t flags)
{
    tBinaryGpsMessage m;
    m.messageId = id;
    m.wordCount = count;
    m.flags = flags;
    if (count > 0) {
        m.words = tSharedRef<uint16_t>::NewArray(count);
        if (!m.words) {
            // The count must never exceed the array behind it, so it falls back to 0 together with
            // the null words.
            m.wordCount = 0;
            return m;
        }
        // Callers set just the words they need and rely on the others going out as 0.
        for (int32_t i = 0; i < count; ++i) *m.words.At(i) = 0;
    }
    return m;
}

// Asks the serial server on each call instead of keeping a copy, so every command follows the
// protocol in use at that moment.
bool tGpsState::ReceiverSpeaksNmea() const
{
    return Serial().receiverSpeaksNmea != 0;
}

void tGpsState::SendBinary(const tBinaryGpsMessage& message)
{
    // A count without an array has no data to read. A message with count 0 and no words is
    // complete and passes.
    if (message.wordCount > 0 && !message.words) return;
    tSerialClient(Serial()).SendBinaryMessage(message);
}

void tGpsState::SendSentence(const tString& sentence)
{
    tSerialClient(Serial()).SendToReceiver(sentence);
}

// The first binary message also triggers the configuration, before it is handled itself.
// ApplyPositionPinning takes the lock again further down this path, so the lock must allow its
// holder to re-enter.
void tGpsState::OnReceiverMessage(const tBinaryGpsMessage& message)
{
    tMutexGuard guard(lock);
    if (!binaryConfigured) {
        // Set before the commands go out, so the configuration is not repeated for each message
        // that follows.
        binaryConfigured = 1;
        ConfigureReceiver();
    }
    for (const tBinaryHandlerRow& row : kGpsBinaryHandlerTable) {
        if (row.id == 0) break;
        if (row.id == message.messageId) {
            row.handler(*this, message);
            return;
        }
    }
}

// Expects the lock to be held by OnReceiverMessage. Each step checks the protocol for itself and
// sends nothing while the receiver speaks NMEA.
void tGpsState::ConfigureReceiver()
{
    ApplyPositionPinning(positionPinning != 0);
    SetSolutionCriteria();
    QueryDgpsStatus();
    tSerialPortSettings settings;
    tSerialClient(Serial()).LoadPortSettings(settings);
    ConfigureDgps(settings);
}

void tGpsState::ApplyPositionPinning(bool on)
{
    tMutexGuard guard(lock);
    // Stored before the protocol check, so a choice made while the receiver speaks NMEA is kept
    // and reaches it through ConfigureReceiver once binary messages arrive.
    positionPinning = on ? 1 : 0;
    if (ReceiverSpeaksNmea()) return;
    tBinaryGpsMessage m = MakeBinaryMessage(kBinaryPositionPinning, 9);
    if (m.words) PutWord(m, 1, on ? 0 : 4);
    SendBinary(m);
}

void tGpsState::SetSolutionCriteria()
{
    if (ReceiverSpeaksNmea()) return;
    tBinaryGpsMessage m = MakeBinaryMessage(kBinarySolutionCriteria, 7);
    if (m.words) {
        // The two values fill words 3-4 and 5-6, the last of the seven; words 0 to 2 stay 0.
        PutI32(m, 3, 10000);
        PutI32(m, 5, 15000);
    }
    SendBinary(m);
}

void tGpsState::QueryDgpsStatus()
{
    if (ReceiverSpeaksNmea()) return;
    tBinaryGpsMessage m = MakeBinaryMessage(kBinaryDgpsStatus, 3, static_cast<int16_t>(kQueryFlags));
    if (m.words) PutWord(m, 1, 1);
    SendBinary(m);
}

void tGpsState::ConfigureDgps(const tSerialPortSettings& settings)
{
    if (ReceiverSpeaksNmea()) return;
    // One DGPS source on either port is enough to choose 2 over 1 in the control word.
    const bool beacon = settings.port1MagnavoxDgps || settings.port1StarlinkDgps || settings.port2MagnavoxDgps ||
                        settings.port2StarlinkDgps;
    tBinaryGpsMessage m = MakeBinaryMessage(kBinaryDgpsControl, 3);
    if (m.words) {
        PutWord(m, 1, beacon ? 2 : 1);
        PutWord(m, 2, 60);
    }
    SendBinary(m);
}

// Sends the start position just when there is no valid fix; with a valid one the receiver and the
// held fix are left alone, yet receiverInitialised is set in both cases.
void tGpsState::InitializeReceiver(const tLatLon& position, double altitudeFeet, uint8_t dateTimeValid,
                                   const tDateTime& dateTime)
{
    tMutexGuard guard(lock);
    if (!fix.valid) {
        if (ReceiverSpeaksNmea()) {
            tString sentence;
            NmeaBuildSirfInitialize(position, static_cast<int32_t>(std::lround(altitudeFeet)),
                                    static_cast<uint32_t>(dateTime.ToSeconds()), kSirfResetWithPosition, sentence);
            SendSentence(sentence);
        } else {
            tBinaryGpsMessage m = MakeBinaryMessage(kBinaryInitialize, 21);
            if (m.words) {
                // The two values differ by 4, which is added when the caller vouches for the date
                // and time; the date words are filled either way.
                PutWord(m, 1, dateTimeValid ? 28 : 24);
                PutWord(m, 5, dateTime.day);
                PutWord(m, 6, dateTime.month);
                PutWord(m, 7, dateTime.year);
                PutWord(m, 8, dateTime.hour);
                PutWord(m, 9, dateTime.minute);
                PutWord(m, 10, dateTime.second);
                // Radians times 1e8, cut towards zero: 0.5 becomes 50000000. Even pi gives
                // 314159265, well inside 32 bits.
                PutI32(m, 11, static_cast<int32_t>(position.latitude * 1e8));
                PutI32(m, 13, static_cast<int32_t>(position.longitude * 1e8));
                PutI32(m, 15, static_cast<int32_t>(altitudeFeet * kCentimetresPerFoot));
            }
            SendBinary(m);
        }
        // The given position becomes the held one but stays marked not valid, and motion and error
        // values are cleared so nothing from an earlier fix remains beside it. ColdStartReceiver
        // later sends this position and altitude in its sentence.
        fix.position = position;
        fix.altitude = altitudeFeet;
        fix.valid = 0;
        fix.courseTrust = 0;
        fix.differential = 0;
        fix.simulated = 0;
        fix.speed = 0.0;
        fix.heading = 0.0;
        fix.epe = 0.0;
        fix.fixQuality = 0;
        epeMetres = 0.0;
    }
    receiverInitialised = 1;
}

// The sentence form carries the held position and altitude with time 0; the binary form is three
// zero words.
void tGpsState::ColdStartReceiver()
{
    tMutexGuard guard(lock);
    if (ReceiverSpeaksNmea()) {
        tString sentence;
        NmeaBuildSirfInitialize(fix.position, static_cast<int32_t>(std::lround(fix.altitude)), 0, kSirfResetCold,
                                sentence);
        SendSentence(sentence);
    } else {
        SendBinary(MakeBinaryMessage(kBinaryColdStart, 3));
    }
}

// Without a responding module and with automatic baud on, each call flips between the two rates;
// otherwise the rate stays and only the sentence goes out.
void tGpsState::SwitchReceiverProtocol()
{
    if (!moduleResponding && autoBaud) {
        currentBaud = currentBaud == kGpsDefaultBaud ? kGpsAlternateBaud : kGpsDefaultBaud;
        // The rate is changed first so that the sentence below is sent at the new one.
        tSerialClient(Serial()).SetReceiverBaud(currentBaud);
    }
    SendSentence(tString("$PRWIIPRO,,RBIN"));
}
