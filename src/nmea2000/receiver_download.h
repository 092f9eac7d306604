// Reprogramming the GPS receiver on serial port 1 ("Communications Port 1"):
// the downloader goes to the receiver's boot loader at 38400 baud, then the
// image at 115200 baud in chunks of up to 64 KiB, each followed by its byte
// sum; the receiver answers each chunk with one byte, 'Y' to accept it and
// anything else to have it sent again.
//
//   38400:  'S', 0, downloader length (u32 big-endian), the downloader,
//           four zero bytes
//   115200: (after 1000 ms) "$$$$?", image length (u32 little-endian)
//           per chunk: "$$$$?", the chunk, low 16 bits of its byte sum (LE)
//           while waiting: one 0x00 at most once per millisecond step
//
// The download takes the line from the SerialServer (its send and output
// holds on, the port closed and opened with the download's own callback)
// and, when it ends for any reason, stops the callback, gives the line back
// to the SerialServer at its rate and clears the holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/serial_port.h"

class tReceiverDownload {
public:
    // The line and the host services the download uses; the defaults are
    // the unit's serial port 1, the SerialServer and the kernel's clock.
    struct tIo {
        bool (*start)(int port, int32_t baud, tSerialReceiveCallback callback, void* context) = nullptr;
        bool (*write)(int port, const void* bytes, int32_t length) = nullptr;
        void (*setBaud)(int port, int32_t baud) = nullptr;
        void (*close)(int port) = nullptr;
        void (*sleep)(int32_t ms) = nullptr;
        uint32_t (*now)() = nullptr;
        // The SerialServer lets go of the line (true) or takes it back
        // (false: holds cleared, its port opened again at its rate).
        void (*serverHold)(bool on) = nullptr;
    };
    static tIo UnitIo();

    static constexpr int kPort = 1;
    static constexpr int32_t kLoaderBaud = 38400;
    static constexpr int32_t kImageBaud = 115200;
    static constexpr uint32_t kChunkBytes = 65536;
    static constexpr uint32_t kAnswerMs = 20000;
    static constexpr int32_t kSwitchPauseMs = 1000;
    // The largest downloader and image the unit sends.
    static constexpr uint32_t kMaxLoaderBytes = 1u << 20;
    static constexpr uint32_t kMaxImageBytes = 16u << 20;

    enum class eRefusal : int32_t { kNone = 0, kNoLoader = 1, kLoaderTooLarge = 2, kImageTooLarge = 3 };
    enum class eStep : int32_t { kIdle, kRunning, kDone, kTimedOut };

    explicit tReceiverDownload(const tIo& io = UnitIo());
    ~tReceiverDownload();
    tReceiverDownload(const tReceiverDownload&) = delete;
    tReceiverDownload& operator=(const tReceiverDownload&) = delete;

    // Whether a downloader and an image may be sent; nothing is touched.
    [[nodiscard]] static eRefusal Check(const std::vector<uint8_t>& loader, const std::vector<uint8_t>& image);
    // Checks, then takes the line, sends the downloader, switches to 115200
    // baud and sends the length and the first chunk. A refused pair leaves
    // line, holds and receiver untouched.
    eRefusal Start(const std::vector<uint8_t>& loader, const std::vector<uint8_t>& image);
    // One step (the page runs one per paint). Done and time-out end the
    // download (Stop).
    eStep Step();
    // Ends the download: the callback stops, the line goes back to the
    // SerialServer and the holds clear. Nothing when none runs.
    void Stop();

    [[nodiscard]] bool Running() const { return mRunning; }
    [[nodiscard]] uint32_t Acknowledged() const { return mOffset; }
    [[nodiscard]] uint32_t Length() const { return static_cast<uint32_t>(mImage.size()); }
    [[nodiscard]] int32_t Percent() const;

    // The port's receive callback; context is the download.
    static void Receive(tSharedRef<unsigned char> buffer, int32_t count, void* context);

private:
    void SendChunk();
    bool Write(const std::vector<uint8_t>& bytes);

    tIo mIo;
    std::vector<uint8_t> mImage;
    uint32_t mOffset = 0;
    uint32_t mChunk = 0;
    uint32_t mDeadline = 0;
    uint32_t mLastStep = 0;
    std::atomic<uint8_t> mReply{0};
    bool mRunning = false;
};
