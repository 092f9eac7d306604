/*
 * Runs a serial link that takes images, numbered blocks and archive packets and answers pings,
 * rate changes and serial number sentences. Receive works under the kernel lock: it parses
 * headers, collects payload, sets flags and queues replies, then wakes the step. Step takes that
 * state over under the same lock and does the slow work, such as port writes, screens and archive
 * requests, after releasing it. Both reach the hardware through a table of functions, which
 * ServiceLinkUnitIo fills for the unit. Open clears the state left by an earlier transfer.
 */
#include "events/service_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "events/event_generator.h"
#include "foundation/checksums.h"
#include "foundation/group_manager_requests.h"
#include "foundation/string.h"
#include "graphics/graphics_service.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "host/serial_port.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "nmea2000/n2k_programming_screen.h"
#include "position/serial/serial_client.h"
#include "search/data_search_client.h"
#include "faces/tests_state.h"
#include "userdata/transfer.h"

namespace {

constexpr uint8_t kCommandPlainImage = 2;
constexpr uint8_t kCommandPing = 4;
constexpr uint8_t kCommandBaud = 5;
constexpr uint8_t kCommandArchiveOut = 7;
constexpr uint8_t kCommandArchiveIn = 8;
constexpr uint8_t kCommandBlocks = 9;
constexpr uint8_t kCommandBlocksAlt = 10;
constexpr int32_t kRingBytes = kServiceLinkRingBlocks * kServiceLinkBlockBytes;
constexpr int32_t kBarChunk = 16384;

// The last two bytes hold the CRC-16 of everything before them, high byte first. For a length of 5
// the CRC runs over bytes 0 to 2 and is compared with bytes 3 and 4. Fewer than two bytes cannot
// hold a trailer and count as damaged.
bool CrcTrailerGood(const uint8_t* bytes, int32_t length)
{
    if (length < 2) return false;
    const uint16_t crc = Crc16(bytes, length - 2);
    return bytes[length - 2] == static_cast<uint8_t>(crc >> 8) && bytes[length - 1] == static_cast<uint8_t>(crc);
}

// A header {0xAA, 0x55, command, 0, 0, value, guard} with its CRC-8.
void MakeHeader(uint8_t out[9], uint8_t command, uint32_t value, uint16_t guard)
{
    out[0] = 0xAA;
    out[1] = 0x55;
    out[2] = command;
    out[3] = static_cast<uint8_t>(value >> 16);
    // The value has 24 bits, high byte first; anything above 0xFFFFFF is cut off. In the replies
    // built here it is the payload's byte count, without the CRC-16 that follows the payload.
    out[4] = static_cast<uint8_t>(value >> 8);
    out[5] = static_cast<uint8_t>(value);
    out[6] = static_cast<uint8_t>(guard >> 8);
    out[7] = static_cast<uint8_t>(guard);
    out[8] = Crc8(out, 8);
}

// ---- the unit's side ------------------------------------------------------------------------------

bool SendArchivePacket(const tTransferBuffer& packet)
{
    if (!packet.bytes || packet.length <= 0) return false;
    tSerialClient().SendPacket(packet.bytes.Get(), packet.length, 0);
    return true;
}

// The port is closed before it is started again, this time with ServiceLinkReceive as its
// receiver. The link passed as context is a function static, so the pointer stays valid for as
// long as the port delivers bytes.
void UnitOpen(int32_t baud)
{
    N2kEndFlashProgrammingScreen();
    tSerialClient().SetOutputHold(true);
    SerialPortClose(kServiceLinkPort);
    (void)SerialPortStart(kServiceLinkPort, baud, ServiceLinkReceive, &tServiceLink::The());
    SetTransferPacketSender(SendArchivePacket);
}

// Undoes UnitOpen: transfer packets no longer go to SendArchivePacket, and the serial client's
// output hold is lifted.
void UnitClose()
{
    N2kEndFlashProgrammingScreen();
    SetTransferPacketSender(nullptr);
    tSerialClient().SetOutputHold(false);
    SerialPortClose(kServiceLinkPort);
}

void UnitWrite(const uint8_t* bytes, int32_t count)
{
    (void)SerialPortWrite(kServiceLinkPort, bytes, count);
}

void UnitSetBaud(int32_t baud)
{
    SerialSetBaud(kServiceLinkPort, baud);
}

uint32_t UnitNow()
{
    return tEventGenerator::The().MillisecondClock();
}

void UnitWakeStep()
{
    tEventGenerator::The().RequestStep();
}

// A new session ends a programming screen still up, so that its page shows.
void UnitSessionStarted()
{
    N2kEndFlashProgrammingScreen();
    tGroupManagerClient().ShowPage(7, 0);
}

void UnitSendArchive()
{
    tDataSearchClient().SaveArchiveToPacket(tSizedByteBuffer(), kTransferAll, tEventGenerator::The().OwnMailbox());
}

void UnitLoadArchive(const tSizedByteBuffer& archive)
{
    tDataSearchClient().LoadArchiveFromPacket(archive, kTransferAll, tEventGenerator::The().OwnMailbox());
}

// The flash-programming screen, then the bar filled chunk by chunk.
void UnitImageDone(int32_t dataLength)
{
    if (!N2kShowFlashProgrammingScreen()) LogMessage("Service link: no screen for the progress bar");
    tSharedRef<tView> view = tSharedRef<tView>::New();
    tCountedHandle surface;
    // Without a view or surface only the bar is left out. The download does not depend on it,
    // since Step marks the image good after this function returns.
    if (!view || CreateSurface(PackSize(640, 480), false, kSurfaceOwn, surface) != 0) return;
    view->SetSurface(surface);
    if (view->DrawIntoLcd() != kPresentOk) return;
    view->SetColor(5, 15);
    int32_t left = 64;
    for (int32_t edge : ServiceLinkBarEdges(dataLength)) {
        // The first edge is 64, equal to left, so it draws nothing; each later edge fills on from
        // the one before. Edges 64, 273 and 483 draw 64 to 273, then 273 to 483. Images above 8 MB
        // can give equal neighbours, which are skipped as well.
        if (edge > left) {
            for (int32_t y = 385; y <= 431; ++y) view->DrawHLine(left, y, edge);
        }
        left = edge;
    }
}

}  // namespace

tServiceLinkIo ServiceLinkUnitIo()
{
    tServiceLinkIo io;
    io.open = UnitOpen;
    io.close = UnitClose;
    io.write = UnitWrite;
    io.setBaud = UnitSetBaud;
    io.now = UnitNow;
    io.wakeStep = UnitWakeStep;
    io.sessionStarted = UnitSessionStarted;
    io.sendArchive = UnitSendArchive;
    io.loadArchive = UnitLoadArchive;
    io.imageDone = UnitImageDone;
    return io;
}

// Gives one edge per started chunk of 16384 bytes: the share of the data that lies before the
// chunk, on a scale of 512 pixels starting at x 64. For 40000 bytes the chunks start at 0, 16384
// and 32768, which gives 64, 273 and 483. A chunk starts below dataLength, so no edge reaches 576.
std::vector<int32_t> ServiceLinkBarEdges(int32_t dataLength)
{
    std::vector<int32_t> edges;
    if (dataLength <= 0) return edges;
    // The counter has 64 bits because before * 512 leaves the 32-bit range once before reaches
    // 4194304.
    for (int64_t before = 0; before < dataLength; before += kBarChunk) {
        edges.push_back(64 + static_cast<int32_t>(before * 512 / dataLength));
    }
    return edges;
}

void ServiceLinkReceive(tSharedRef<unsigned char> buffer, int32_t count, void* context)
{
    auto* link = static_cast<tServiceLink*>(context);
    if (link != nullptr && buffer) link->Receive(buffer.Get(), count);
}

// ---- the link ---------------------------------------------------------------------------------------

tServiceLink& tServiceLink::The()
{
    static tServiceLink link(ServiceLinkUnitIo());
    return link;
}

tServiceLink::tServiceLink() = default;

tServiceLink::tServiceLink(const tServiceLinkIo& io) : mIo(io) {}

void tServiceLink::SetIo(const tServiceLinkIo& io)
{
    tKernelLockGuard lock;
    mIo = io;
}

// Without a clock function the time stays 0, so an acknowledgement deadline set ahead of it does
// not come due.
uint32_t tServiceLink::Now() const
{
    return mIo.now != nullptr ? mIo.now() : 0;
}

// The caller holds the kernel lock. Half-read headers, collected payload and queued replies are
// all dropped, while mSerialNumber and mBaud are left alone, so a serial number that was set
// outlives a reopened link.
void tServiceLink::ClearLocked()
{
    std::memset(mWindow, 0, sizeof mWindow);
    mTextMode = false;
    mTextPos = 0;
    mBaudMode = false;
    mBaudLeft = 0;
    mPingAnswered = false;
    mSession = false;
    mSessionNew = false;
    mPacketMode = false;
    mPacketComplete = false;
    mBlockMode = false;
    mBadHeader = false;
    mDownloadGood = false;
    mLinkError = false;
    mProgressShown = false;
    mImageComplete = false;
    mImage.clear();
    mPacket.clear();
    mRing.clear();
    mRingFill = 0;
    mOutgoing.clear();
    mPendingBaud = 0;
    mArchiveWanted = false;
}

void tServiceLink::Open(int32_t baud, int32_t port)
{
    LogMessage("Service link: port %d at %d baud", static_cast<int>(port), static_cast<int>(baud));
    // The port is opened before the state is cleared, so bytes that arrive in between are thrown
    // away together with the old state. Callers must not expect mLinkError or mDownloadGood to
    // survive this call.
    if (mIo.open != nullptr) mIo.open(baud);
    tKernelLockGuard lock;
    ClearLocked();
    mOpen = true;
    mBaud = baud;
}

void tServiceLink::Close(int32_t /*port*/)
{
    if (mIo.close != nullptr) mIo.close();
    tKernelLockGuard lock;
    ClearLocked();
    mOpen = false;
}

// Only queues the bytes, with the kernel lock held by the caller; Step writes the queue to the
// port once it has released the lock.
void tServiceLink::Send(const uint8_t* bytes, int32_t count)
{
    mOutgoing.insert(mOutgoing.end(), bytes, bytes + count);
}

void tServiceLink::SendSerialNumberLocked()
{
    // The prefix takes 10 characters and a 64-bit number at most 20, which leaves 18 of the 48
    // bytes for the checksum and the terminator.
    char sentence[48];
    std::snprintf(sentence, sizeof sentence, "$RUZUVAVE,%llu", static_cast<unsigned long long>(mSerialNumber));
    (void)AppendNmeaChecksum(sentence, sizeof sentence);
    Send(reinterpret_cast<const uint8_t*>(sentence), static_cast<int32_t>(std::strlen(sentence)));
}

// Names the block wanted next, not the last one received. The header's value 2 counts the two
// number bytes, followed by their CRC-16, 13 bytes in all. When block 300 is due, the number bytes
// are 1 and 44.
void tServiceLink::SendAckLocked()
{
    uint8_t ack[13];
    MakeHeader(ack, mBlockCommand, 2, 0);
    ack[9] = static_cast<uint8_t>(mNextBlock >> 8);
    ack[10] = static_cast<uint8_t>(mNextBlock);
    const uint16_t crc = Crc16(ack + 9, 2);
    ack[11] = static_cast<uint8_t>(crc >> 8);
    ack[12] = static_cast<uint8_t>(crc);
    Send(ack, 13);
}

void tServiceLink::Receive(const uint8_t* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0) return;
    {
        tKernelLockGuard lock;
        // Bytes go through the parser one by one until a header opens a session or a packet; the
        // rest of the same buffer is already payload. If a header fills the first 9 bytes of a
        // buffer of 100, the remaining 91 are handled below.
        int32_t i = 0;
        while (i < count && !mSession && !mPacketMode) ParseByte(bytes[i++]);
        const int32_t left = count - i;
        if (left > 0 && mPacketMode && !mPacketComplete) {
            // Takes no more than the packet still lacks; surplus bytes of this buffer are dropped.
            // A completed packet stays untouched until Step has taken it, because further bytes
            // are refused while mPacketComplete is set.
            const int32_t take = std::min<int32_t>(left, mPacketLength - static_cast<int32_t>(mPacket.size()));
            mPacket.insert(mPacket.end(), bytes + i, bytes + i + take);
            if (static_cast<int32_t>(mPacket.size()) == mPacketLength) mPacketComplete = true;
        } else if (left > 0 && mSession && !mBlockMode && !mBadHeader && !mImageComplete) {
            // The CRC trailer is part of mExpected, so the image counts as complete only with its
            // last two bytes. After a bad header the bytes are ignored until Step ends the
            // session.
            const int32_t take = std::min<int32_t>(left, mExpected - static_cast<int32_t>(mImage.size()));
            mImage.insert(mImage.end(), bytes + i, bytes + i + take);
            if (static_cast<int32_t>(mImage.size()) == mExpected) mImageComplete = true;
        } else if (left > 0 && mSession && mBlockMode) {
            // Bytes that find the ring full are dropped; the acknowledgement
            // asks for the block again.
            const int32_t take = std::min<int32_t>(left, static_cast<int32_t>(mRing.size()) - mRingFill);
            if (take > 0) {
                std::memcpy(mRing.data() + mRingFill, bytes + i, static_cast<size_t>(take));
                mRingFill += take;
            }
        }
    }
    // Called after the lock is released, since Step takes the same lock. A packet that is still
    // filling does not make the link busy by itself, so the step is woken for it only when it is
    // complete.
    if (Busy() && mIo.wakeStep != nullptr) mIo.wakeStep();
}

void tServiceLink::ParseByte(uint8_t byte)
{
    // The parser has three states: collecting the text of a sentence, collecting the five bytes of
    // a rate change, or sliding the header window. The first two take each byte for themselves
    // until they are done.
    if (mTextMode) {
        // A carriage return or a full buffer ends the text, and the byte that ends it is not
        // stored.
        if (mTextPos >= kServiceLinkTextMax || byte == 13) {
            mText[mTextPos] = '\0';
            mTextMode = false;
            if (std::strncmp(mText, ",12", 3) == 0) {
                SendSerialNumberLocked();
                mTextPos = 0;
            } else if (std::strncmp(mText, ",13", 3) == 0) {
                uint64_t number = 0;
                // Index 4 is the first digit, after ",13" and one separator. The text ",13,250"
                // builds 2, 25 and 250; the first character that is not a digit ends the number.
                // The answer repeats the number just stored.
                for (int32_t k = 4; k < mTextPos && mText[k] >= '0' && mText[k] <= '9'; ++k) {
                    number = number * 10 + static_cast<uint64_t>(mText[k] - '0');
                }
                mSerialNumber = number;
                SendSerialNumberLocked();
                mTextPos = 0;
            }
        } else {
            mText[mTextPos++] = static_cast<char>(byte);
        }
        return;
    }
    if (mBaudMode) {
        // mBaudLeft counts down from 5, so the bytes land at index 0 to 4: three for the rate,
        // high byte first, and two for its CRC-16. The bytes 1, 194 and 0 mean 115200. With a
        // wrong CRC the current rate stays.
        mBaudWindow[5 - mBaudLeft] = byte;
        if (--mBaudLeft > 0) return;
        mBaudMode = false;
        const uint16_t crc = Crc16(mBaudWindow, 3);
        if (mBaudWindow[3] == static_cast<uint8_t>(crc >> 8) && mBaudWindow[4] == static_cast<uint8_t>(crc)) {
            mPendingBaud = (mBaudWindow[0] << 16) | (mBaudWindow[1] << 8) | mBaudWindow[2];
        }
        return;
    }
    // The window holds the last nine bytes, so a header is found at whatever offset it starts in
    // the stream, even when it is split over several buffers.
    std::memmove(mWindow, mWindow + 1, 8);
    mWindow[8] = byte;
    // The match is made at the oldest end of the window, when six more characters have already
    // followed "$PJ". The collected text therefore begins with the tenth character of the
    // sentence, which is why it is compared with ",12" and ",13".
    if (mWindow[0] == '$' && mWindow[1] == 'P' && mWindow[2] == 'J') {
        mTextMode = true;
        mTextPos = 0;
        return;
    }
    if (mWindow[0] == 0xAA && mWindow[1] == 0x55 && Crc8(mWindow, 8) == mWindow[8]) TakeHeader();
}

void tServiceLink::TakeHeader()
{
    const uint8_t command = mWindow[2];
    const int32_t value = (mWindow[3] << 16) | (mWindow[4] << 8) | mWindow[5];
    const uint16_t guard = static_cast<uint16_t>((mWindow[6] << 8) | mWindow[7]);
    // Each header is taken once: the window starts afresh.
    auto startSession = [this] {
        mDownloadGood = false;
        mLinkError = false;
        mPacketMode = false;
        mPacketComplete = false;
        mPacket.clear();
        mProgressShown = false;
        mSession = true;
        mSessionNew = true;
        mImageComplete = false;
        mImage.clear();
    };
    switch (command) {
    case kCommandBaud:
        mExpected = value;
        // Only a payload of three bytes is a rate; with its CRC-16 that makes the five bytes to
        // collect.
        if (value == 3) {
            mBaudMode = true;
            mBaudLeft = 5;
        }
        break;
    case kCommandPlainImage:
        mProductBytes = guard;
        // The two extra bytes are the CRC trailer. The limit is tested before memory is reserved,
        // so an oversized value in a header does not lead to a large allocation.
        mBadHeader = !(guard == kServiceDownloadGuard && value + 2 <= kServiceLinkImageLimit);
        startSession();
        mBlockMode = false;
        mExpected = mBadHeader ? 0 : value + 2;
        if (!mBadHeader) mImage.reserve(static_cast<size_t>(mExpected));
        break;
    case kCommandBlocks:
    case kCommandBlocksAlt:
        // A rate byte outside the table makes the header one to ignore.
        if (mWindow[3] >= std::size(kServiceLinkRates)) break;
        mProductBytes = guard;
        mBadHeader = guard != kServiceDownloadGuard;
        startSession();
        mBlockCommand = command;
        mBlockMode = true;
        mRingFill = 0;
        if (!mBadHeader) {
            // Here the value is split: its high byte is an index into the rate table and the low
            // 16 bits are the number of blocks, counted from 0.
            mBlockCount = (mWindow[4] << 8) | mWindow[5];
            mNextBlock = 0;
            mRing.assign(kRingBytes, 0);
            mImage.reserve(kServiceLinkBlockBytes);
            // Step makes the switch, after it has written the replies already queued.
            mPendingBaud = kServiceLinkRates[mWindow[3]];
        } else {
            mRing.clear();
        }
        mAcks = 0;
        // The deadline runs from the header, so if block 0 does not arrive in time an
        // acknowledgement asks for it.
        mAckDeadline = Now() + kServiceLinkAckMs;
        break;
    case kCommandPing:
        if (value == 0 && guard == kServicePingGuard) {
            mPingAnswered = true;
            uint8_t reply[12];
            // The value 1 announces a single payload byte; header, payload and CRC-16 add up to
            // the 12 bytes sent.
            MakeHeader(reply, kCommandPing, 1, kServicePingGuard);
            reply[9] = 0x01;
            const uint16_t crc = Crc16(reply + 9, 1);
            reply[10] = static_cast<uint8_t>(crc >> 8);
            reply[11] = static_cast<uint8_t>(crc);
            Send(reply, 12);
        }
        break;
    case kCommandArchiveIn:
    case kCommandArchiveOut:
        // With the value 0 this command asks the unit for its archive. With another value it is
        // handled like kCommandArchiveIn and a packet is received.
        if (command == kCommandArchiveOut && value == 0) {
            mPacketMode = false;
            mPacketComplete = false;
            mPacket.clear();
            mSession = false;
            mArchiveWanted = true;
            break;
        }
        mDownloadGood = false;
        mLinkError = false;
        mSession = false;
        mBlockMode = false;
        mPacketComplete = false;
        mProgressShown = false;
        mPacket.clear();
        // Gives the old packet's memory back before the new one is reserved, so both are not held
        // at once.
        mPacket.shrink_to_fit();
        if (value + 2 <= kServiceLinkPacketLimit) {
            mPacketLength = value + 2;
            mPacket.reserve(static_cast<size_t>(mPacketLength));
            mPacketMode = true;
        } else {
            mPacketMode = false;
        }
        break;
    default:
        break;
    }
}

// Tells whether Step has work. Block mode counts even when no bytes arrive, because the
// acknowledgements are sent by time. The lock is taken here, so call it without holding it.
bool tServiceLink::Busy()
{
    tKernelLockGuard lock;
    return mSession || mBlockMode || mPacketComplete || mSessionNew || !mOutgoing.empty() || mPendingBaud != 0 ||
           mArchiveWanted;
}

// Finds the start of the expected block inside a block that did not fit, after bytes were lost or
// added. Everything from that point on goes back to the front of the ring, ahead of what arrived
// later. If the number is found at index 100, the next block read starts there. A chance match in
// the data fails its CRC or number check and leads to another search. The caller holds the kernel
// lock.
void tServiceLink::Resynchronise()
{
    const uint8_t high = static_cast<uint8_t>(mNextBlock >> 8);
    const uint8_t low = static_cast<uint8_t>(mNextBlock);
    // Starts at 1 because the block as read from index 0 has already been refused; putting it back
    // whole would give the same block again without end.
    for (size_t i = 1; i + 1 < mImage.size(); ++i) {
        if (mImage[i] != high || mImage[i + 1] != low) continue;
        const int32_t n = static_cast<int32_t>(mImage.size() - i);
        // Without room for the tail nothing is put back, and the block has to be sent again.
        if (mRingFill + n > static_cast<int32_t>(mRing.size())) return;
        std::memmove(mRing.data() + n, mRing.data(), static_cast<size_t>(mRingFill));
        std::memcpy(mRing.data(), mImage.data() + i, static_cast<size_t>(n));
        mRingFill += n;
        return;
    }
}

void tServiceLink::Step()
{
    std::vector<uint8_t> out;
    int32_t baud = 0;
    bool archive = false;
    bool started = false;
    std::vector<uint8_t> packet;
    {
        tKernelLockGuard lock;
        // Everything that leads to a call outside is moved into locals and cleared here, so each
        // request is carried out once and bytes received meanwhile can set new ones.
        out.swap(mOutgoing);
        baud = mPendingBaud;
        mPendingBaud = 0;
        archive = mArchiveWanted;
        mArchiveWanted = false;
        started = mSessionNew;
        mSessionNew = false;
        // Ending the session lets Receive parse headers again after a refused one.
        if (started && mBadHeader) {
            mImage.clear();
            mImage.shrink_to_fit();
            mSession = false;
        }
        if (mPacketComplete) {
            packet.swap(mPacket);
            mPacketComplete = false;
            mPacketMode = false;
        }
        if (baud != 0) mBaud = baud;
    }
    // The replies are written before the rate changes, since they answer bytes that came at the
    // old rate.
    if (!out.empty() && mIo.write != nullptr) mIo.write(out.data(), static_cast<int32_t>(out.size()));
    if (baud != 0 && mIo.setBaud != nullptr) mIo.setBaud(baud);
    if (archive && mIo.sendArchive != nullptr) mIo.sendArchive();
    if (started && mIo.sessionStarted != nullptr) mIo.sessionStarted();

    // A damaged packet is dropped without a reply. For a good one the two trailer bytes are cut
    // off before the archive is passed on; an empty archive still gets an array of one byte, with
    // length 0.
    if (!packet.empty() && CrcTrailerGood(packet.data(), static_cast<int32_t>(packet.size()))) {
        const int32_t length = static_cast<int32_t>(packet.size()) - 2;
        tSizedByteBuffer archiveBytes;
        archiveBytes.bytes = tSharedRef<uint8_t>::NewArray(length > 0 ? length : 1);
        if (archiveBytes.bytes) {
            std::memcpy(archiveBytes.bytes.Get(), packet.data(), static_cast<size_t>(length));
            archiveBytes.length = length;
            if (mIo.loadArchive != nullptr) mIo.loadArchive(archiveBytes);
        }
    }

    // Each pass handles one plain image or one block. Several blocks can wait in the ring, so the
    // loop goes on until less than a whole block is left.
    for (;;) {
        std::vector<uint8_t> image;
        bool blockMode = false;
        {
            tKernelLockGuard lock;
            if (mBlockMode && mSession && !mImageComplete && mRingFill >= kServiceLinkBlockBytes) {
                mImage.assign(mRing.begin(), mRing.begin() + kServiceLinkBlockBytes);
                std::memmove(mRing.data(), mRing.data() + kServiceLinkBlockBytes,
                             static_cast<size_t>(mRingFill - kServiceLinkBlockBytes));
                mRingFill -= kServiceLinkBlockBytes;
                mImageComplete = true;
            }
            if (!mImageComplete) break;
            // The data moves into a local so that the CRC can be computed without holding the
            // kernel lock.
            image.swap(mImage);
            mImageComplete = false;
            blockMode = mBlockMode;
        }
        const bool good = CrcTrailerGood(image.data(), static_cast<int32_t>(image.size()));
        if (good && !blockMode) {
            LogMessage("Service link: image of %d bytes received", static_cast<int>(image.size()) - 2);
            // The bar is drawn first, so Status reports the good download only once the drawing is
            // over.
            if (mIo.imageDone != nullptr) mIo.imageDone(static_cast<int32_t>(image.size()) - 2);
            tKernelLockGuard lock;
            mProgressShown = true;
            mDownloadGood = true;
            mSession = false;
            continue;
        }
        if (!good && !blockMode) {
            // A damaged image: the transfer is given up.
            LogMessage("Service link: image damaged, link reopened");
            Open(kServiceLinkBaud, kServiceLinkPort);
            // Set after Open, which clears mLinkError along with the rest.
            tKernelLockGuard lock;
            mLinkError = true;
            break;
        }
        bool finished = false;
        bool giveUp = false;
        {
            tKernelLockGuard lock;
            mImage.swap(image);
            // A block starts with its number, high byte first. Only the number that is due moves
            // the transfer on; the data is not kept here.
            const int32_t number = (mImage[0] << 8) | mImage[1];
            if (good && number == mNextBlock) {
                mAckDeadline = Now() + kServiceLinkAckMs;
                // With 3 blocks, taking block 2 raises mNextBlock to 3 and ends the transfer.
                if (++mNextBlock >= mBlockCount) {
                    finished = true;
                    mSession = false;
                    mBlockMode = false;
                    mRing.clear();
                    mRing.shrink_to_fit();
                    mRingFill = 0;
                    mDownloadGood = true;
                    mBaud = kServiceLinkBaud;
                }
            } else if (good || mAcks <= kServiceLinkMaxAcks) {
                Resynchronise();
            } else {
                giveUp = true;
            }
            mImage.clear();
        }
        if (finished) {
            LogMessage("Service link: download of %d blocks received", static_cast<int>(Status().blockCount));
            // The block header may have changed the rate, so the port goes back to the link's
            // usual one.
            if (mIo.setBaud != nullptr) mIo.setBaud(kServiceLinkBaud);
        }
        if (giveUp) {
            Open(kServiceLinkBaud, kServiceLinkPort);
            tKernelLockGuard lock;
            mLinkError = true;
            break;
        }
    }

    std::vector<uint8_t> ack;
    {
        tKernelLockGuard lock;
        const uint32_t now = Now();
        // Each block taken in order moves the deadline on, so an acknowledgement goes out only
        // when the next block is overdue. The signed difference holds when the clock wraps: with
        // now at 0xFFFFFFF0 and the deadline at 100 it is -116, not yet due.
        if (mBlockMode && static_cast<int32_t>(now - mAckDeadline) >= 0) {
            mAckDeadline = now + kServiceLinkAckMs;
            ++mAcks;
            SendAckLocked();
            // Replies queued since the first swap leave here too, ahead of the acknowledgement.
            ack.swap(mOutgoing);
        }
    }
    if (!ack.empty() && mIo.write != nullptr) mIo.write(ack.data(), static_cast<int32_t>(ack.size()));
}

// Copies all fields under one lock, so they belong to the same moment.
tServiceLinkStatus tServiceLink::Status()
{
    tKernelLockGuard lock;
    tServiceLinkStatus s;
    s.open = mOpen;
    s.session = mSession;
    s.blockMode = mBlockMode;
    s.downloadGood = mDownloadGood;
    s.linkError = mLinkError;
    s.pingAnswered = mPingAnswered;
    s.progressShown = mProgressShown;
    s.nextBlock = mNextBlock;
    s.blockCount = mBlockCount;
    s.acks = mAcks;
    s.baud = mBaud;
    s.productBytes = mProductBytes;
    s.serialNumber = mSerialNumber;
    s.badHeader = mBadHeader;
    s.packet = mPacketMode;
    s.ringFill = mRingFill;
    s.ringBytes = static_cast<int32_t>(mRing.size());
    if (mPacketMode) {
        s.receivePosition = static_cast<int32_t>(mPacket.size());
        s.expected = mPacketLength;
    } else if (mBlockMode) {
        // Counts whole blocks taken in order plus the bytes waiting in the ring, so the position
        // can fall back when waiting bytes turn out to be unusable.
        s.receivePosition = mNextBlock * kServiceLinkBlockBytes + mRingFill;
        s.expected = mBlockCount * kServiceLinkBlockBytes;
    } else {
        s.receivePosition = static_cast<int32_t>(mImage.size());
        s.expected = mExpected;
    }
    return s;
}

void tServiceLink::ClearPingAnswered()
{
    tKernelLockGuard lock;
    mPingAnswered = false;
}

void tServiceLink::MakeOffscreenView()
{
    // The progress screen draws straight into the LCD frame (see
    // UnitImageDone); nothing to keep until then.
}
