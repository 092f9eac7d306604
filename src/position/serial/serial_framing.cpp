// The byte level of the serial server: framing of what the ports receive,
// the binary receiver frames, the beacon receiver's bytes and commands, the
// forwarding of its corrections and the data packet.
#include <cstdio>
#include <cstring>

#include "foundation/checksums.h"
#include "host/build_text.h"
#include "host/product_model.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "position/gps/gps_client.h"
#include "position/nmea/nmea_output.h"
#include "position/nmea/receiver_commands.h"
#include "position/serial/serial_server.h"
#include "faces/tests_client.h"

namespace {

// Five words: sync, message id, data word count, flags and header checksum.
constexpr int32_t kBinaryHeaderBytes = 10;
// The most correction bytes put into one $PSRF108 sentence.
constexpr int32_t kSirfCorrectionMax = 15;
// In bytes and even, since binary corrections travel as whole words: 64 bytes are 32 data words.
constexpr int32_t kBinaryCorrectionMax = 64;
// Includes the terminating null, so a reply has at most 99 characters.
constexpr int32_t kVersionReplyBytes = 100;

// The index counts words, not bytes: i = 2 reads bytes 4 and 5, low byte first. Building the word
// from bytes works at any alignment.
uint16_t WordAt(const uint8_t* bytes, int32_t i)
{
    return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

void PutWord(uint8_t* bytes, int32_t i, uint16_t value)
{
    bytes[2 * i] = static_cast<uint8_t>(value);
    bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
}

// Sum of n little-endian words, modulo 65536.
uint16_t SumWords(const uint8_t* bytes, int32_t n)
{
    return static_cast<uint16_t>(WordSum16(bytes, 2 * n));
}

// True for 0xC0..0xFF. The beacon receiver's status bytes lie in this range, its correction data
// below it.
bool BothTopBits(uint8_t b)
{
    return (b & 0xC0) == 0xC0;
}

// The context must be the tSerialServer itself; only the NMEA input callback gets a tFramerContext
// instead.
tSerialServer* Server(void* context)
{
    return static_cast<tSerialServer*>(context);
}

}  // namespace

// ---- receive callbacks ------------------------------------------------------------------------

void tSerialServer::ReceiverCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context)
{
    Server(context)->SerialBufferGpsStream(buffer.Get(), count);
}

void tSerialServer::NmeaInputCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context)
{
    // This context also carries the framer index, which selects the sentence buffer the bytes are
    // collected in.
    const auto* framer = static_cast<const tFramerContext*>(context);
    if (framer != nullptr && framer->owner != nullptr) {
        framer->owner->SerialFrameNmeaInput(buffer.Get(), count, framer->index);
    }
}

void tSerialServer::BeaconCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context)
{
    Server(context)->OnBeaconBytes(buffer.Get(), count);
}

void tSerialServer::LoopbackCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context)
{
    Server(context)->OnLoopbackBytes(buffer.Get(), count);
}

void tSerialServer::Write(int16_t port, const void* bytes, int32_t count)
{
    hooks.portWrite(port, bytes, count);
}

// ---- NMEA 0183 framer -------------------------------------------------------------------------

// A sentence runs from a '$' to the CR before its LF. Bytes outside one are
// skipped; a '$' always starts a new sentence (none holds one), so a
// sentence cut off by another is dropped; so is one that grows past
// kNmeaSentenceMax. The buffer holds only the sentence being read, and
// every rule goes byte by byte: the same bytes give the same sentences
// however the port splits them.
void tSerialServer::SerialFrameNmeaInput(const uint8_t* bytes, int32_t count, int16_t index)
{
    // Index 0 is the receiver's own stream, 1 the user input. Each has its own buffer, so their
    // sentences cannot mix.
    if (index != 0 && index != 1) return;
    // Under the bridge the user input goes to the receiver byte for byte, and no sentence is
    // framed from it.
    if (passThrough && index == 1) {
        Write(kReceiverPort, bytes, count);
        return;
    }
    tFramerBuffer& buffer = nmeaBuffer[index];
    int32_t i = 0;
    while (i < count) {
        // Length 0 means that no sentence is open. This also skips the LF left over after a CR has
        // closed one.
        if (buffer.length == 0) {
            const auto* dollar = static_cast<const uint8_t*>(std::memchr(bytes + i, '$', count - i));
            if (dollar == nullptr) return;
            i = static_cast<int32_t>(dollar - bytes) + 1;
            buffer.bytes[0] = '$';
            buffer.length = 1;
            continue;
        }
        const uint8_t b = bytes[i++];
        if (b == '$') {
            // Cutting back to length 1 is enough, as bytes[0] already holds the '$'.
            buffer.length = 1;
        } else if (b == '\r') {
            PostSentence(buffer.bytes, buffer.length, index);
            buffer.length = 0;
        } else if (buffer.length >= kNmeaSentenceMax - 2) {
            // With its CR LF it would be longer than a sentence may be.
            buffer.length = 0;
        } else {
            // The test above keeps the length at kNmeaSentenceMax - 2 at most, which leaves room
            // for the CR LF that PostSentence adds.
            buffer.bytes[buffer.length++] = b;
        }
    }
}

void tSerialServer::PostSentence(const uint8_t* text, int32_t length, int16_t index)
{
    tSharedRef<tGpsClient> client = Gps();
    if (!client) return;
    // A GPS service that falls behind (a line flooded faster than it reads
    // sentences) gets no more: the sentence is counted as lost, and the
    // mailbox it shares with the other servers keeps room for their mail.
    if (client->PendingRequests() >= kSentenceBacklogLimit) {
        NoteNmeaOverrun();
        return;
    }
    // One character per byte as received: the reader refuses the bytes a
    // sentence may not hold.
    tString sentence;
    // Two more than the text, for the CR LF appended below.
    sentence.SetCapacity(length + 2);
    for (int32_t i = 0; i < length; ++i) sentence.AppendChar(static_cast<char>(text[i]));
    sentence.AppendChar('\r');
    sentence.AppendChar('\n');
    client->PostSentence(sentence, index);
}

// Counts each lost sentence but logs at most once per kOverrunLogPeriodMs, so a flooded line does
// not flood the log too. The first loss is logged at once; later ones add up until a loss after
// the period reports them together. The unsigned difference stays right when the tick count wraps.
void tSerialServer::NoteNmeaOverrun()
{
    tKernelLockGuard kernel;
    ++overrunLost;
    const uint32_t now = hooks.tickCount();
    if (overrunLogged && now - overrunLoggedAt < kOverrunLogPeriodMs) return;
    LogMessage("Overrun NMEA input serial buffer! Sentences lost: %u", static_cast<unsigned>(overrunLost));
    overrunLost = 0;
    overrunLogged = 1;
    overrunLoggedAt = now;
}

// ---- receiver port ----------------------------------------------------------------------------

void tSerialServer::SerialBufferGpsStream(const uint8_t* bytes, int32_t count)
{
    // The bridge gets a copy; the bytes are still read below, so the GPS service keeps receiving
    // while the bridge is on.
    if (passThrough) Write(passThroughPort, bytes, count);
    while (count > 0) {
        if (receiverSpeaksNmea) {
            // Sentences; the frame machine watches the same bytes, and only
            // a whole good binary frame switches the port to binary.
            SerialFrameNmeaInput(bytes, count, 0);
            (void)FeedFrameMachine(bytes, count);
            return;
        }
        // Stops early when the receiver turns out to talk NMEA again. The bytes used have then
        // been dealt with, and the loop takes the rest through the sentence branch.
        const int32_t used = FeedFrameMachine(bytes, count);
        bytes += used;
        count -= used;
    }
}

// The signed difference works across a wrap of the tick count: with the end at 5 and now at
// 0xFFFFFFFB it is -10, so the holdoff still runs.
bool tSerialServer::BinaryHoldoffRunning() const
{
    return binaryHoldoff != 0 && static_cast<int32_t>(hooks.tickCount() - binaryHoldoffUntil) < 0;
}

// Moves the bytes into receiverBuffer piece by piece and runs the frame machine after each piece.
// Returns how many were taken, which can be less than count only when the machine has switched the
// port to sentences.
int32_t tSerialServer::FeedFrameMachine(const uint8_t* bytes, int32_t count)
{
    int32_t used = 0;
    while (used < count) {
        if (receiverSpeaksNmea && receiverCount == 0) {
            // Nothing that could start a frame is held: skip to the next 0xFF.
            const auto* sync = static_cast<const uint8_t*>(std::memchr(bytes + used, 0xFF, count - used));
            if (sync == nullptr) return count;
            used = static_cast<int32_t>(sync - bytes);
        }
        // The buffer takes what fits; the machine always frees room (no
        // frame is longer than the buffer), so nothing is lost.
        const int32_t take = std::min(count - used, kReceiverBufferBytes - receiverCount);
        std::memcpy(receiverBuffer + receiverCount, bytes + used, static_cast<size_t>(take));
        receiverCount = static_cast<int16_t>(receiverCount + take);
        used += take;
        if (RunFrameMachine()) return used;
    }
    return used;
}

// Looks for frames in receiverBuffer. State 0 seeks the sync bytes, state 1 checks the header,
// state 2 waits for the data and checks it. The state outlives the call, so a frame may arrive in
// any number of pieces; head passes over what is finished and the rest moves to the front at the
// end. Returns true when it has handed the held bytes to the sentence framer.
bool tSerialServer::RunFrameMachine()
{
    const int32_t held = receiverCount;
    int32_t head = 0;
    for (;;) {
        const int16_t before = frameState;
        const uint8_t* at = receiverBuffer + head;
        const int32_t available = held - head;
        if (frameState == 0) {
            if (available < 2) {
                // While watching sentences only a last 0xFF may start a frame.
                if (receiverSpeaksNmea && available == 1 && at[0] != 0xFF) ++head;
                // A single byte cannot be judged, as the sync takes two; it waits for the next
                // call.
                break;
            }
            if (at[0] == 0xFF && at[1] == 0x81) {
                frameState = 1;
            } else if (!receiverSpeaksNmea && !BinaryHoldoffRunning() && (at[0] == '$' || at[1] == '$')) {
                // The receiver talks NMEA 0183 again: what is held from here
                // on goes to the sentence framer.
                receiverCount = 0;
                frameState = 0;
                receiverSpeaksNmea = 1;
                SerialFrameNmeaInput(at, available, 0);
                return true;
            } else if (receiverSpeaksNmea) {
                // The search starts one byte on, since the byte at head is known not to start a
                // frame. A 0xFF at the very end is kept for the next call.
                const auto* sync = static_cast<const uint8_t*>(std::memchr(at + 1, 0xFF, available - 1));
                head = sync != nullptr ? static_cast<int32_t>(sync - receiverBuffer) : held;
            } else {
                ++head;
            }
        } else if (frameState == 1) {
            if (available < kBinaryHeaderBytes) break;
            // The count is checked as sent: 0..249 words.
            const uint16_t words = WordAt(at, 2);
            // A good header sums to 0 with its checksum word. The limit on the count keeps the
            // machine from waiting for a frame that could never fit the buffer.
            if (SumWords(at, 5) == 0 && words <= kBinaryMaxWords) {
                frameDataBytes = static_cast<int16_t>(2 * words);
                frameState = 2;
            } else {
                // Only the two sync bytes are dropped, so a real frame that begins inside the
                // rejected bytes is still found.
                head += 2;
                frameState = 0;
            }
        } else {
            // A frame without data is its header alone. Otherwise the data and a checksum word
            // follow: 3 data words make 6 + 10 + 2 = 18 bytes.
            int32_t frameBytes = kBinaryHeaderBytes;
            if (frameDataBytes > 0) {
                frameBytes = frameDataBytes + kBinaryHeaderBytes + 2;
                if (available < frameBytes) break;
                // The + 1 takes in the data's checksum word, which brings a good sum to 0.
                if (SumWords(at + kBinaryHeaderBytes, frameDataBytes / 2 + 1) != 0) {
                    head += 2;
                    frameState = 0;
                    continue;
                }
            }
            // A whole good frame: the receiver talks binary.
            receiverSpeaksNmea = 0;
            binaryHoldoff = 1;
            // Each good frame starts the holdoff anew, so a stray '$' between frames does not
            // switch the port back to sentences.
            binaryHoldoffUntil = hooks.tickCount() + kBinaryHoldoffMs;
            // Must come before the bytes are moved, because at points into receiverBuffer.
            DeliverBinaryFrame(at, frameDataBytes);
            head += frameBytes;
            frameState = 0;
        }
        // Goes on after a change of state, or while state 0 still has two bytes to look at;
        // otherwise more input is needed.
        if (frameState == before && !(frameState == 0 && held - head > 1)) break;
    }
    receiverCount = static_cast<int16_t>(held - head);
    // The ranges may overlap, hence memmove. A frame in progress then starts at receiverBuffer[0],
    // where the next call expects it.
    std::memmove(receiverBuffer, receiverBuffer + head, static_cast<size_t>(receiverCount));
    return false;
}

// Copies a checked frame into a message for the GPS service. The id is word 1 and the data starts
// at word 5, after the header; the flags are set to 0, not taken from the frame. Without memory
// for the words or without a GPS client the frame is dropped.
void tSerialServer::DeliverBinaryFrame(const uint8_t* frame, int32_t dataBytes)
{
    tBinaryGpsMessage message;
    message.messageId = static_cast<int16_t>(WordAt(frame, 1));
    message.wordCount = static_cast<int16_t>(dataBytes / 2);
    message.flags = 0;
    if (message.wordCount > 0) {
        message.words = tSharedRef<uint16_t>::NewArray(message.wordCount);
        if (!message.words) return;
        for (int32_t i = 0; i < message.wordCount; ++i) *message.words.At(i) = WordAt(frame, 5 + i);
    }
    if (tSharedRef<tGpsClient> client = Gps()) client->PostBinaryMessage(message);
}

void tSerialServer::SendBinaryFrame(const tBinaryGpsMessage& message)
{
    const int32_t n = message.wordCount;
    if (n < 0) return;
    // Header, data and the data's checksum word.
    const int32_t total = kBinaryHeaderBytes + 2 + 2 * n;
    tSharedRef<uint8_t> frame = tSharedRef<uint8_t>::NewArray(total);
    if (!frame) return;
    uint8_t* bytes = frame.Get();
    PutWord(bytes, 0, kBinaryFrameSync);
    PutWord(bytes, 1, static_cast<uint16_t>(message.messageId));
    PutWord(bytes, 2, static_cast<uint16_t>(n));
    PutWord(bytes, 3, static_cast<uint16_t>(message.flags));
    // The checksum is the negated sum of the four words before it, so it must come after them. A
    // sum of 0x1234 gives 0xEDCC, and both together are 0 modulo 65536, which is what
    // RunFrameMachine tests on frames coming in.
    PutWord(bytes, 4, static_cast<uint16_t>(-SumWords(bytes, 4)));
    for (int32_t i = 0; i < n; ++i) PutWord(bytes, 5 + i, message.Word(i));
    PutWord(bytes, 5 + n, static_cast<uint16_t>(-SumWords(bytes + kBinaryHeaderBytes, n)));
    Write(kReceiverPort, bytes, total);
}

// ---- beacon receiver --------------------------------------------------------------------------

void tSerialServer::OnBeaconBytes(const uint8_t* bytes, int32_t count)
{
    constexpr int16_t kShortFirstSlot = 6;
    // Kept in the server between calls, so a report may be split over several buffers.
    tBeaconStatusAssembly& status = beaconStatus;
    int32_t i = 0;
    while (i < count) {
        const uint8_t b = bytes[i];
        if (!BothTopBits(b)) {
            // A run of correction data.
            int32_t end = i;
            while (end < count && !BothTopBits(bytes[end])) ++end;
            // Correction data in the middle of a report abandons that report.
            status.bytesLeft = 0;
            ForwardCorrections(bytes + i, end - i);
            i = end;
            continue;
        }
        ++i;
        // Only outside a report do 0xC1 and 0xC5 act as start bytes; inside one they are ordinary
        // contents. Other status bytes outside a report are skipped.
        if (status.bytesLeft == 0) {
            if (b == 0xC1) {
                // Six bytes follow, stored from slot 0.
                status = {{}, 6, 1, 0};
            } else if (b == 0xC5) {
                // Three bytes follow, stored from slot 6.
                status = {{}, 3, 0, kShortFirstSlot};
            }
            continue;
        }
        --status.bytesLeft;
        status.slots[status.next++] = b;
        if (status.bytesLeft > 0) continue;
        if (status.kind == 1) {
            const uint16_t* l = status.slots;
            // Two 6-bit halves of the frequency in tenths of a kHz. Taking 0xC3 off the first also
            // removes the 0xC0 marker of the second, as 3 * 64 = 0xC0. 0xEE and 0xF8 give 43 * 64
            // + 248 = 3000, that is 300.0 kHz.
            beaconReportFrequencyKhz = static_cast<float>((l[0] - 0xC3) * 64 + l[1]) * 0.1f;
            beaconReportRateIndex = static_cast<uint16_t>(l[2] - 0xD4);
            // A report that differs from the settings asks for another tune command, which
            // BeaconBinaryControl or BeaconReceiverControl sends on its next call.
            beaconCommandPending = beaconReportRateIndex == beaconSettings.dgpsBitRateIndex &&
                                           beaconReportFrequencyKhz == beaconSettings.dgpsFrequencyKhz
                                       ? 0
                                       : 1;
        } else {
            const uint16_t* s = status.slots + kShortFirstSlot;
            // The same decoding modulo 65536, 0x33D standing for -0xC3: 0xC1 and 0xC5 give 0x3FE *
            // 64 + 0xC5 = 0x10045, cut to 0x45, which is 1 * 64 + 5.
            beaconReportA = static_cast<uint16_t>((s[0] + 0x33D) * 64 + s[1]);
            beaconReportB = static_cast<uint16_t>(s[2] - 0xC0);
        }
        if (tSharedRef<tGpsClient> client = Gps()) {
            // Either kind of report sends all four values; those it did not carry are the ones
            // last received.
            client->PostBeaconStatus(beaconReportA, beaconReportB, beaconReportRateIndex, beaconReportFrequencyKhz);
        }
        beaconStatusFresh = 1;
    }
}

void tSerialServer::ForwardCorrections(const uint8_t* bytes, int32_t count)
{
    // The beacon callback and the tick both come here.
    tKernelLockGuard kernel;
    nmeaQueryCountdownMs = kNmeaQueryPeriodMs;
    // What does not fit into the buffer is dropped. A count of 0 adds nothing but can still send
    // what is held.
    const int32_t take = std::min<int32_t>(count, kCorrectionBufferBytes - correctionCount);
    if (take > 0) {
        std::memcpy(correctionBuffer + correctionCount, bytes, static_cast<size_t>(take));
        correctionCount = static_cast<int16_t>(correctionCount + take);
    }
    const uint32_t now = hooks.tickCount();
    // At least two bytes are needed, enough for one binary word, and the pacing time must have
    // passed. Until then the bytes just collect.
    if (correctionCount <= 1 || now < nextCorrectionTick) return;
    nextCorrectionTick = now + kCorrectionPacingMs;

    int32_t sent;
    if (receiverSpeaksNmea) {
        sent = std::min<int32_t>(correctionCount, kSirfCorrectionMax);
        tString sentence;
        NmeaBuildSirfCorrections(static_cast<int16_t>(sent), correctionBuffer, sentence);
        SendSentence(kReceiverPort, sentence);
    } else {
        // Whole words only; an odd byte waits for the next round. With 21 bytes held, 20 are sent
        // as 10 words behind a leading zero word, so wordCount is 11.
        sent = std::min<int32_t>(correctionCount & ~1, kBinaryCorrectionMax);
        tBinaryGpsMessage message;
        message.messageId = kCorrectionMessageId;
        message.wordCount = static_cast<int16_t>(sent / 2 + 1);
        message.words = tSharedRef<uint16_t>::NewArray(message.wordCount);
        if (message.words) {
            *message.words.At(0) = 0;
            for (int32_t i = 0; i < sent / 2; ++i) *message.words.At(1 + i) = WordAt(correctionBuffer, i);
            SendBinaryFrame(message);
        }
    }
    correctionCount = static_cast<int16_t>(correctionCount - sent);
    // Closes the gap, so the unsent bytes are first in line next time.
    std::memmove(correctionBuffer, correctionBuffer + sent, static_cast<size_t>(correctionCount));
}

void tSerialServer::BeaconBinaryControl(int16_t port)
{
    static const uint8_t kStatusRequests[2] = {0xC1, 0xC5};
    // The status is requested on each call; the bytes are the same two that OnBeaconBytes takes as
    // the start of a report.
    Write(port, kStatusRequests, 2);
    if (!beaconCommandPending) return;
    // Cleared before tuning, so the command goes out once and again only when something sets the
    // flag anew, such as a report that disagrees.
    beaconCommandPending = 0;
    // Tenths of a kHz, split into two 6-bit halves: 300.0 kHz is 3000, sent as 0xC0 | 46 = 0xEE
    // and 0xC0 | 56 = 0xF8. The upper half fits its 6 bits for values up to 4095.
    const int32_t v = static_cast<int32_t>(beaconSettings.dgpsFrequencyKhz * 10.0f);
    const uint8_t tune[4] = {static_cast<uint8_t>(0xD4 + beaconSettings.dgpsBitRateIndex), 0xCE,
                             static_cast<uint8_t>(0xC0 | (v >> 6)), static_cast<uint8_t>(0xC0 | (v & 0x3F))};
    Write(port, tune, 4);
}

void tSerialServer::BeaconReceiverControl(int16_t port)
{
    if (beaconSettings.dgpsAutomatic) {
        // In automatic mode this goes out on each call, whether or not a command is pending.
        SendSentence(port, tString("$PSLIB,0,0"));
    } else if (beaconCommandPending) {
        const float khz = beaconSettings.dgpsFrequencyKhz;
        tString tune("$PSLIB,");
        tune.AppendInt(static_cast<int32_t>(khz));
        tune.AppendChar('.');
        // The one decimal is written by hand: 287.5 gives "287", then 2875 % 10 = 5.
        tune.AppendInt(static_cast<int32_t>(khz * 10.0f) % 10);
        tune.AppendChar(',');
        tune.AppendInt(DgpsBitRate(beaconSettings.dgpsBitRateIndex));
        SendSentence(port, tune);
    }
    beaconCommandPending = 0;
    SendSentence(port, tString("$PSLIB,,,J"));
    SendSentence(port, tString("$PSLIB,,,K"));
}

// Takes the sentence by value, so the checksum lands on a copy. When the text cannot be made,
// nothing is written.
void tSerialServer::SendSentence(int16_t port, tString sentence)
{
    NmeaAppendChecksum(sentence);
    int32_t n = 0;
    tSharedRef<char> text = sentence.ToText(&n);
    if (text) Write(port, text.Get(), n);
}

// ---- data packet and version reply ------------------------------------------------------------

void tSerialServer::SendPacket(const uint8_t* bytes, int32_t count)
{
    if (count <= 0) return;
    // Bytes 3 to 5 hold the count, high byte first: 300 is 0x00, 0x01, 0x2C. Three bytes carry
    // counts up to 16777215.
    uint8_t header[9] = {0xAA, 0x55, 0x07, static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 8),
                         static_cast<uint8_t>(count), 0, 0, 0};
    // Covers the eight bytes before it, so it has to be computed once they are filled in.
    header[8] = Crc8(header, 8);
    // Covers the data alone, not the header, and is sent high byte first.
    const uint16_t crc = Crc16(bytes, count);
    const uint8_t trailer[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    Write(1, header, 9);
    Write(1, bytes, count);
    Write(1, trailer, 2);
}

bool tSerialServer::SendVersionReply(const tString& text)
{
    tString product, buildDate;
    // Start at 0 because the result of the call below is not looked at.
    int32_t first = 0, second = 0;
    int16_t version[3] = {};
    (void)tTestsClient().TestsGetVersionInfo(product, first, second, version, buildDate);
    tSharedRef<char> given = text.ToText();
    char reply[kVersionReplyBytes];
    const int written = std::snprintf(reply, sizeof reply, "$Version v%i%i-%s,%s,%s\r\n", static_cast<int>(first),
                                      static_cast<int>(second), kBuildText, GetProgramBaseName(),
                                      given ? given.Get() : "");
    // snprintf returns the length the whole text would need, so 100 or more means it was cut. A
    // cut reply is not sent.
    if (written < 0 || written >= kVersionReplyBytes) return false;
    return hooks.portWrite(1, reply, written);
}

void tSerialServer::OnLoopbackBytes(const uint8_t* bytes, int32_t count)
{
    // Without a buffer there is nowhere to collect, and the bytes are ignored.
    if (!loopbackBuffer) return;
    int32_t i = 0;
    // Until the first byte of the pattern has come, anything before it is skipped, so noise on the
    // line does not shift the data. After that, bytes are taken as they come.
    if (loopbackCount == 0) {
        while (i < count && bytes[i] != kLoopbackFirstByte) ++i;
    }
    // Zero when the first byte was not found or the buffer is full; bytes beyond kLoopbackBytes
    // are dropped.
    const int32_t take = std::min<int32_t>(count - i, kLoopbackBytes - loopbackCount);
    if (take <= 0) return;
    std::memcpy(loopbackBuffer.Get() + loopbackCount, bytes + i, static_cast<size_t>(take));
    loopbackCount = static_cast<int16_t>(loopbackCount + take);
}
