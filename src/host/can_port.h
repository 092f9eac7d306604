// The CAN port: the unit's NMEA 2000 interface (250 kbit/s, 29-bit
// identifiers) on a host CAN interface.
//
// Two layers:
//  - the driver, CanDriverOps, a table of operations on a host CAN endpoint
//    (platform/socket_can.h: a SocketCAN interface, or an in-process virtual
//    bus named "virtual:<bus>");
//  - the CAN layer above it, used by the NMEA 2000 stack: one channel with
//    state flags, a 256-slot receive ring filled by CanPoll from the tick,
//    frame sending, acceptance code and mask, bus output and bit timing, a
//    ring of the last 100 frames for diagnostics, and the switch of the frame
//    log file.
//
// Host set-up: the channel uses the interface named by CanSetInterfaceName
// ("can0" unless set). Bit rate and listen-only are interface settings made
// by the administrator (see platform/socket_can.h); CanSetBitTiming only
// checks its arguments and marks the channel bus-on. When the interface is
// missing (no CAN hardware, no kernel support), CanOpen still succeeds with
// the hardware-present flag clear: the bus output then stays silent, so
// CanWrite gives -10, CanRead finds no frames and CanSetBusOutput(silent)
// gives -12. candump, cansend and canplayer work against the interface while
// the unit runs.
//
// Every result is a signed 16-bit code (see kCan... below). Every channel
// operation first gives -8 before CanInit and -10 for a handle other than 0.
#pragma once

#include <cstdint>

// A frame as the CAN layer keeps it in its rings.
struct tCanFrame {
    uint8_t flags = 0;        // kCanFrame... bits
    uint32_t identifier = 0;  // bits 0 to 28 used
    uint8_t length = 0;       // data bytes, 0 to 8
    uint8_t data[8] = {};
    uint16_t timeStamp = 0;   // low 16 bits of the millisecond receive time
};

// tCanFrame::flags. A frame to send must have neither kCanFrameReserved1 nor
// kCanFrameReserved32 set, and the identifier kind of the channel's mode.
inline constexpr uint8_t kCanFrameReserved1 = 1;
inline constexpr uint8_t kCanFrameStandard = 2;   // 11-bit identifier
inline constexpr uint8_t kCanFrameExtended = 4;   // 29-bit identifier
inline constexpr uint8_t kCanFrameReserved32 = 32;

// Result codes.
inline constexpr int16_t kCanOk = 0;
inline constexpr int16_t kCanBadParameter = -1;      // bad argument or wrong frame kind
inline constexpr int16_t kCanNoMessage = -2;         // receive ring empty
inline constexpr int16_t kCanAlreadyOpen = -3;
inline constexpr int16_t kCanNotInitialised = -8;    // CanInit not called yet
inline constexpr int16_t kCanBadHandle = -10;        // bad handle or channel not in the needed state
inline constexpr int16_t kCanNoHardware = -12;       // bus output cannot be changed

// Channel state flags (CanChannelFlags).
inline constexpr uint8_t kCanChannelOpen = 1;
inline constexpr uint8_t kCanChannelClosing = 2;
inline constexpr uint8_t kCanChannelBusOn = 8;       // bus parameters set
inline constexpr uint8_t kCanChannelExtended = 16;   // 29-bit mode
inline constexpr uint8_t kCanChannelHardware = 32;   // host interface present
inline constexpr uint8_t kCanChannelSilent = 64;     // bus output silent

// CanOpen modes.
inline constexpr uint8_t kCanModeStandard = 0;
inline constexpr uint8_t kCanModeExtended = 16;

// CanSetBusOutput modes.
inline constexpr uint8_t kCanOutputSilent = 1;
inline constexpr uint8_t kCanOutputNormal = 4;

// CanSetAcceptance kinds.
inline constexpr uint8_t kCanStandardCode = 3;
inline constexpr uint8_t kCanStandardMask = 4;
inline constexpr uint8_t kCanExtendedCode = 5;
inline constexpr uint8_t kCanExtendedMask = 6;

// CanSetBitTiming: the predefined rate of 250 kbit/s (the only one accepted
// of the predefined rates -7 to -1).
inline constexpr int32_t kCanRate250k = -3;

// Frames the receive ring holds at most (256 slots, one always free).
inline constexpr int kCanReceiveRingSlots = 256;
// Frames the frame log ring keeps.
inline constexpr int kN2kFrameRingLength = 100;

// The driver: operations on the host endpoint, each under the kernel lock.
// The acceptance and bit-timing kinds are 1 for standard, 0 for extended.
struct tCanDriverOps {
    // Sends frame (the frame's kind flag chooses 11 or 29 bits); 0 when sent,
    // -1 when not (no interface, a full transmit queue, a bad frame).
    int16_t (*writeFrame)(const tCanFrame* frame);
    // Takes a received frame: fills identifier, length, data and time stamp
    // (flags are left 0) and gives true; else sets the identifier to 0 and
    // gives false.
    bool (*readFrame)(tCanFrame* frame);
    void (*setAcceptanceMask)(uint32_t value, uint8_t standard);
    void (*setAcceptanceCode)(uint32_t value, uint8_t standard);
    // Modes 0 to 4; the host interface has no transceiver mode to set.
    void (*setTransceiverMode)(uint8_t mode);
    // Makes handle the driver's channel; bit rate and sample point are the
    // interface's own settings, so the timing values are not used.
    void (*setBusParameters)(uint8_t handle, uint8_t standard, int32_t prescaler, int32_t segment1,
                             int32_t segment2, int32_t segment3, int32_t jumpWidth, int32_t samples);
    void (*initialise)();
};
extern const tCanDriverOps CanDriverOps;

// Host interface of the unit's CAN channel ("can0" by default; see
// platform/socket_can.h for "virtual:<bus>"). Takes effect at the next
// CanOpen. Names of 64 characters or more are refused (false).
bool CanSetInterfaceName(const char* name);

// Starts the layer: clears the spare flag; the first call also sets the
// channel flags hardware-present and silent, the marker 0x55 and empty
// rings, sets the transceiver to normal mode, initialises the driver and
// plugs CanPoll into the tick's CAN slot.
void CanInit();

// Opens the channel (any hardware channel number: the layer has one channel,
// on the configured interface) in mode kCanModeStandard or kCanModeExtended;
// *handle becomes 0. -3 when open, -1 for another mode or a null handle.
// Frames left in the receive ring from an earlier opening are dropped.
int16_t CanOpen(uint8_t hardwareChannel, uint8_t mode, uint8_t* handle);

// kCanOutputSilent or kCanOutputNormal; needs the channel open (-10).
// Silent without hardware gives -12; other modes -1.
int16_t CanSetBusOutput(uint8_t handle, uint8_t mode);

// Stores value as acceptance code or mask (kind kCan...Code/Mask of the
// channel's mode, else -1) and applies it; needs the channel open (-10).
int16_t CanSetAcceptance(uint8_t handle, uint32_t value, uint8_t kind);

// Rate -3 (250 kbit/s) or an explicit rate of 1 or more with segments 1 to
// 8, a jump width of 1 to 4 and 1 or 3 samples (a 16 MHz controller clock;
// the prescaler must come to 1 to 16). Any other rate or value gives -1.
// Needs the channel open (-10); success marks the channel bus-on.
int16_t CanSetBitTiming(uint8_t handle, int32_t rate, int32_t segment1, int32_t segment2,
                        int32_t segment3, int32_t jumpWidth, int32_t samples);

// Sends one frame. Needs bus-on and the output not silent (-10); -1 for a
// null frame, reserved flag bits, or an identifier kind other than the
// channel's. Otherwise CanHwWrite's result.
int16_t CanWrite(uint8_t handle, const tCanFrame* frame);

// Driver write of frame; a sent frame is also copied to the frame log ring
// while the frame log is enabled.
int16_t CanHwWrite(const tCanFrame* frame);

// Takes the oldest received frame. Needs bus-on (-10); -1 without frame; -2
// when none is waiting.
int16_t CanRead(uint8_t handle, tCanFrame* frame);

// Closes the channel; needs it open (-10).
int16_t CanClose(uint8_t handle);

// Receive poll, every 10 ms from the tick inside its emulated interrupt:
// moves every waiting frame from the driver into the receive ring (frames
// that find it full are read and dropped) and, while the frame log is
// enabled, copies each one to the frame log ring.
void CanPoll();

// True while received frames wait in the receive ring.
[[nodiscard]] bool CanReceivePending();

// The channel's state flags (kCanChannel... bits).
uint8_t CanChannelFlags();

// True while the CAN interface is enabled (always: nothing clears it).
bool IsCanEnabled();

// A spare flag byte; CanInit clears it.
uint8_t CanSpareFlag();
void CanSetSpareFlag(uint8_t value);

// --- Frame log ---------------------------------------------------------------

// Enable flag of the frame log ring.
void SetN2kFrameLogFlag(bool on);
bool N2kFrameLogFlag();

// Entry index (0 to 99) of the frame log ring, read under the kernel lock;
// null for an index out of range. The next entry to be written is
// N2kFrameRingWritePosition(); the ring wraps from 99 to 0.
const tCanFrame* N2kFrameRingEntry(int index);
int N2kFrameRingWritePosition();

// Record group of the stored frame log switch.
inline constexpr int32_t kN2kFrameLogGroup = 118;

// Where the stored frame log switch (record group 118, entry 0) lives. Until
// the user-data store installs its own pair, the switch is kept in memory
// (off at start). load returns false when no value is stored.
using tN2kFrameLogSettingLoad = bool (*)(bool* on);
using tN2kFrameLogSettingSave = void (*)(bool on);
void SetN2kFrameLogSettingStore(tN2kFrameLogSettingLoad load, tN2kFrameLogSettingSave save);

// Host file that stands for "b:\DebugNMEA2k.txt" (a file in the unit's data
// folder). Until set, the frame log file cannot be opened. Takes effect at
// the next opening.
void SetN2kFrameLogPath(const char* path);

// Reads the stored switch (false when missing); when it is on and the file
// is not open, opens the file for appending (creating it empty when it does
// not exist). Returns the switch.
bool LoadN2kFrameLogSetting();

// on: opens the file as above when it is not open; off: closes it when it is
// open. Then stores the switch.
void SetN2kFrameLogSetting(bool on);

// Closes the frame log file when it is open (the switch stays as stored).
void CloseN2kFrameLog();

// The frame log file: a host file descriptor open for appending, or -1 when
// closed. The frame log writer appends its lines to it.
int N2kFrameLogFile();
