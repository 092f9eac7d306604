// The serial service link: serial port 1 as the unit's service port, opened
// at start-up when the port's mode is 1 (position/serial/serial_run_mode.h)
// and kept open from then on.
//
// A PC tool speaks a small protocol to it:
//  - a text line after the sentence start "$PJ" and six more bytes: ",12"
//    asks for the serial number, ",13,<number>" sets it; the answer is
//    "$RUZUVAVE,<number>*HH" without a line end;
//  - binary headers of 9 bytes {0xAA, 0x55, command, 24-bit value (most
//    significant first), two guard bytes, CRC-8/MAXIM of the eight}:
//      4  ping (value 0, ping guard): answered with 12 bytes;
//      5  value 3: the next 5 bytes are a baud rate (3 bytes, most
//         significant first) and its CRC-16/ARC (high byte first);
//      7  value 0: the unit sends its user-data archive (as a command-7
//         packet); value n: n + 2 bytes follow, an archive and its CRC-16;
//      8  as 7 with a value;
//      2  download guard: value + 2 bytes of a plain image and its CRC-16
//         follow, shown with a progress bar;
//      9, 10  download guard: byte 3 picks the rate from kServiceLinkRates,
//         bytes 4 and 5 give the block count; then blocks of 1028 bytes
//         {block number (high, low), 1024 bytes, CRC-16}. Every 2 s the
//         unit sends an acknowledgement naming the block it expects; a block
//         with another number is searched for the expected one
//         (resynchronisation). After the last block port 1 goes back to
//         115200 baud.
// Downloaded images are checked and dropped: the unit keeps no image.
//
// Lengths are capped: an archive at kServiceLinkPacketLimit bytes with its
// CRC, a plain image at kServiceLinkImageLimit; a longer header is taken as
// a bad one. A pushed archive goes to the checked archive reader of the
// user-data transfer. Bytes that find the block ring full are dropped: the
// next acknowledgement asks for the block again.
//
// Receive runs where the serial port delivers bytes (inside an emulated
// interrupt); Step in the EventGenerator task's periodic step. Everything
// they share is handed over under the kernel lock; neither holds it while
// it calls out.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/shared_ref.h"
#include "search/data_search_mails.h"

// The 16-bit guards of the download and ping headers (bytes 6, 7: high
// byte first). The PC tool (tools/servicelink/pc_tool.py) reads them from
// here.
inline constexpr uint16_t kServiceDownloadGuard = 0x5538;
inline constexpr uint16_t kServicePingGuard = 0x7A51;

inline constexpr int32_t kServiceLinkPort = 1;
inline constexpr int32_t kServiceLinkBaud = 115200;
inline constexpr int32_t kServiceLinkRates[6] = {9600, 19200, 38400, 57600, 115200, 230400};
inline constexpr int32_t kServiceLinkBlockBytes = 1028;
inline constexpr int32_t kServiceLinkRingBlocks = 64;
inline constexpr int32_t kServiceLinkAckMs = 2000;
inline constexpr int32_t kServiceLinkMaxAcks = 1000;
inline constexpr int32_t kServiceLinkTextMax = 38;
// An archive packet: the transfer's packed-data limit plus its CRC.
inline constexpr int32_t kServiceLinkPacketLimit = 0x60000 + 2;
// The largest plain image accepted, with its CRC.
inline constexpr int32_t kServiceLinkImageLimit = 4 * 1024 * 1024 + 2;

// What the link does outside itself; tests and the fuzzer give their own.
struct tServiceLinkIo {
    // Port 1: open at baud with the link's receive routine, close, send,
    // change the rate.
    void (*open)(int32_t baud) = nullptr;
    void (*close)() = nullptr;
    void (*write)(const uint8_t* bytes, int32_t count) = nullptr;
    void (*setBaud)(int32_t baud) = nullptr;
    // Milliseconds (wraps).
    uint32_t (*now)() = nullptr;
    // Makes the periodic step run soon (work is waiting).
    void (*wakeStep)() = nullptr;
    // A download starts: the download page is shown, the sonar's automatic
    // range switched off.
    void (*sessionStarted)() = nullptr;
    // The user data to the PC (request 16) and a received archive into the
    // store (request 15, bytes without the CRC).
    void (*sendArchive)() = nullptr;
    void (*loadArchive)(const tSizedByteBuffer& archive) = nullptr;
    // A plain image came in whole and sound: the progress screen for
    // dataLength bytes (the bar's chunk edges) and silence.
    void (*imageDone)(int32_t dataLength) = nullptr;
};

// The SerialServer's output hold and the port, the GroupManager, the
// DataSearch and the progress screen.
[[nodiscard]] tServiceLinkIo ServiceLinkUnitIo();

// The right edges of the progress bar's fills for an image of dataLength
// bytes (chunks of 16384): one per chunk, 64 + bytes before it * 512 /
// dataLength.
[[nodiscard]] std::vector<int32_t> ServiceLinkBarEdges(int32_t dataLength);

struct tServiceLinkStatus {
    bool open = false;
    bool session = false;
    bool blockMode = false;
    bool downloadGood = false;
    bool linkError = false;
    bool pingAnswered = false;
    bool progressShown = false;
    int32_t nextBlock = 0;
    int32_t blockCount = 0;
    int32_t acks = 0;
    int32_t baud = 0;
    uint16_t productBytes = 0;
    uint64_t serialNumber = 0;
    // The last header's guard bytes were not the download guard.
    bool badHeader = false;
    // A user-data packet is being received.
    bool packet = false;
    // Bytes received of the running transfer and how many it has; the
    // block ring's fill and size.
    int32_t receivePosition = 0;
    int32_t expected = 0;
    int32_t ringFill = 0;
    int32_t ringBytes = 0;
};

class tServiceLink {
public:
    static tServiceLink& The();
    tServiceLink();
    explicit tServiceLink(const tServiceLinkIo& io);

    // Holds the SerialServer's own output, opens port 1 at baud and clears
    // the link state (port: the unit's serial port, 1).
    void Open(int32_t baud, int32_t port);
    // Releases the output hold, closes the port and clears the state.
    void Close(int32_t port);
    // Bytes from port 1.
    void Receive(const uint8_t* bytes, int32_t count);
    // The periodic step's share (in the EventGenerator task).
    void Step();
    // Whether Step has work (so the tick should run the step).
    [[nodiscard]] bool Busy();

    [[nodiscard]] tServiceLinkStatus Status();
    // The ping answered flag (the serial port test page clears it).
    void ClearPingAnswered();
    // The 640 x 480 view the progress screen is drawn on (when Graphics is
    // up).
    void MakeOffscreenView();
    void SetIo(const tServiceLinkIo& io);

private:
    void ClearLocked();
    void ParseByte(uint8_t byte);
    void TakeHeader();
    void Resynchronise();
    void Send(const uint8_t* bytes, int32_t count);
    void SendSerialNumberLocked();
    void SendAckLocked();
    [[nodiscard]] uint32_t Now() const;

    tServiceLinkIo mIo;
    bool mOpen = false;
    uint8_t mWindow[9] = {};
    bool mTextMode = false;
    char mText[kServiceLinkTextMax + 1] = {};
    int32_t mTextPos = 0;
    bool mBaudMode = false;
    uint8_t mBaudWindow[5] = {};
    int32_t mBaudLeft = 0;
    bool mSession = false;
    bool mSessionNew = false;
    bool mBadHeader = false;
    bool mBlockMode = false;
    uint8_t mBlockCommand = 9;
    uint16_t mProductBytes = 0;
    bool mDownloadGood = false;
    bool mLinkError = false;
    int32_t mExpected = 0;
    std::vector<uint8_t> mImage;
    bool mImageComplete = false;
    std::vector<uint8_t> mRing;
    int32_t mRingFill = 0;
    bool mPacketMode = false;
    bool mPacketComplete = false;
    std::vector<uint8_t> mPacket;
    int32_t mPacketLength = 0;  // with the CRC
    int32_t mBlockCount = 0;
    int32_t mNextBlock = 0;
    uint32_t mAckDeadline = 0;
    int32_t mAcks = 0;
    bool mProgressShown = false;
    bool mPingAnswered = false;
    uint64_t mSerialNumber = 0;
    int32_t mBaud = 0;
    // Work the receive routine leaves for the step.
    std::vector<uint8_t> mOutgoing;
    int32_t mPendingBaud = 0;
    bool mArchiveWanted = false;
};

// The receive routine of port 1 while the link is open.
void ServiceLinkReceive(tSharedRef<unsigned char> buffer, int32_t count, void* context);
