/*
 * Runs a stop-and-wait transfer over one serial port. Start takes the line, sends the loader and
 * the first chunk; after that each Step call looks for an answer and sends the next chunk, repeats
 * the current one, or ends the transfer. The receive callback and Step share only the atomic
 * mReply, where zero means no answer yet. Stop hands the line back after success, time-out or
 * destruction.
 */
#include "nmea2000/receiver_download.h"

#include <algorithm>

#include "kernel/task.h"
#include "platform/host_clock.h"
#include "position/serial/serial_client.h"

namespace {

constexpr char kChunkMark[] = "$$$$?";
// Leaves out the terminating zero that kChunkMark also holds.
constexpr size_t kChunkMarkBytes = 5;

uint32_t UnitNowMs()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

void UnitServerHold(bool on)
{
    tSerialClient client;
    client.SetSendHold(on);
    client.SetOutputHold(on);
    if (!on) client.ReopenUserPort(tReceiverDownload::kPort);
}

}  // namespace

tReceiverDownload::tIo tReceiverDownload::UnitIo()
{
    tIo io;
    io.start = SerialPortStart;
    io.write = SerialPortWrite;
    io.setBaud = SerialSetBaud;
    io.close = SerialPortClose;
    io.sleep = TaskSleep;
    io.now = UnitNowMs;
    io.serverHold = UnitServerHold;
    return io;
}

tReceiverDownload::tReceiverDownload(const tIo& io) : mIo(io) {}

tReceiverDownload::~tReceiverDownload()
{
    Stop();
}

tReceiverDownload::eRefusal tReceiverDownload::Check(const std::vector<uint8_t>& loader,
                                                     const std::vector<uint8_t>& image)
{
    if (loader.empty()) return eRefusal::kNoLoader;
    if (loader.size() > kMaxLoaderBytes) return eRefusal::kLoaderTooLarge;
    if (image.size() > kMaxImageBytes) return eRefusal::kImageTooLarge;
    return eRefusal::kNone;
}

bool tReceiverDownload::Write(const std::vector<uint8_t>& bytes)
{
    return mIo.write(kPort, bytes.data(), static_cast<int32_t>(bytes.size()));
}

tReceiverDownload::eRefusal tReceiverDownload::Start(const std::vector<uint8_t>& loader,
                                                     const std::vector<uint8_t>& image)
{
    const eRefusal refusal = Check(loader, image);
    if (refusal != eRefusal::kNone || mRunning) return refusal;
    // Keeps a copy, because later steps cut chunks from it long after Start has returned.
    mImage = image;
    mRunning = true;
    mIo.serverHold(true);
    mIo.close(kPort);
    mReply = 0;
    mIo.start(kPort, kLoaderBaud, &tReceiverDownload::Receive, this);
    const auto n = static_cast<uint32_t>(loader.size());
    std::vector<uint8_t> out(loader.size() + 10, 0);
    out[0] = 'S';
    // Most significant byte first: a length of 0x00012345 fills out[2] to out[5] with 00 01 23 45.
    for (int i = 0; i < 4; ++i) out[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
    std::copy(loader.begin(), loader.end(), out.begin() + 6);
    Write(out);
    mIo.start(kPort, kImageBaud, &tReceiverDownload::Receive, this);
    mIo.sleep(kSwitchPauseMs);
    const uint32_t length = Length();
    uint8_t head[kChunkMarkBytes + 4];
    std::copy(kChunkMark, kChunkMark + kChunkMarkBytes, head);
    for (size_t i = 0; i < 4; ++i) head[kChunkMarkBytes + i] = static_cast<uint8_t>(length >> (8 * i));
    mIo.write(kPort, head, static_cast<int32_t>(sizeof head));
    mOffset = 0;
    SendChunk();
    return eRefusal::kNone;
}

void tReceiverDownload::SendChunk()
{
    // A 150000-byte image goes out as 65536, 65536 and 18928 bytes. An empty image still sends one
    // chunk of mark and zero sum, and needs its answer.
    mChunk = std::min<uint32_t>(kChunkBytes, Length() - mOffset);
    std::vector<uint8_t> out(kChunkMarkBytes + mChunk + 2);
    std::copy(kChunkMark, kChunkMark + kChunkMarkBytes, out.begin());
    uint32_t sum = 0;
    for (uint32_t i = 0; i < mChunk; ++i) {
        const uint8_t b = mImage[mOffset + i];
        out[kChunkMarkBytes + i] = b;
        sum += b;
    }
    out[kChunkMarkBytes + mChunk] = static_cast<uint8_t>(sum);
    out[kChunkMarkBytes + mChunk + 1] = static_cast<uint8_t>(sum >> 8);
    // Cleared before the write, so that a byte left from earlier is not taken as the answer to
    // this chunk.
    mReply = 0;
    Write(out);
    mLastStep = mIo.now();
    mDeadline = mLastStep + kAnswerMs;
}

tReceiverDownload::eStep tReceiverDownload::Step()
{
    if (!mRunning) return eStep::kIdle;
    const uint32_t now = mIo.now();
    const uint32_t previous = mLastStep;
    mLastStep = now;
    // Reads and clears in one operation, so a reply arriving in between is not lost.
    const uint8_t reply = mReply.exchange(0);
    if (reply != 0) {
        // Only acceptance moves the offset; after any other answer SendChunk repeats the same
        // bytes and starts a new wait.
        if (reply == 'Y') mOffset += mChunk;
        if (reply != 'Y' || mOffset < Length()) {
            SendChunk();
            return eStep::kRunning;
        }
        Stop();
        return eStep::kDone;
    }
    // The signed difference stays right when the millisecond counter wraps: now 0xFFFFFFF0 against
    // deadline 0x10 gives -32, not yet expired.
    if (static_cast<int32_t>(now - mDeadline) > 0) {
        Stop();
        return eStep::kTimedOut;
    }
    if (now != previous) {
        const uint8_t poll = 0;
        mIo.write(kPort, &poll, 1);
    }
    return eStep::kRunning;
}

void tReceiverDownload::Stop()
{
    if (!mRunning) return;
    mRunning = false;
    // Closing waits for the port's thread: no callback runs after this.
    mIo.close(kPort);
    // Comes after the close, since releasing the hold may reopen the same port for its usual user.
    mIo.serverHold(false);
}

int32_t tReceiverDownload::Percent() const
{
    if (mImage.empty()) return mOffset > 0 || !mRunning ? 100 : 0;
    // Rounds down, so 65536 of 150000 bytes shows 43, and 100 appears only once the whole image is
    // accepted.
    return static_cast<int32_t>(static_cast<uint64_t>(mOffset) * 100u / mImage.size());
}

void tReceiverDownload::Receive(tSharedRef<unsigned char> buffer, int32_t count, void* context)
{
    auto* self = static_cast<tReceiverDownload*>(context);
    if (self == nullptr || !buffer || count < 1) return;
    // The last byte of a block counts; a zero byte is no answer.
    const uint8_t last = buffer.Get()[count - 1];
    if (last != 0) self->mReply = last;
}
