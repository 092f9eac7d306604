/*
 * Runs one CAN channel over a host endpoint and keeps its state in gChannel, with the endpoint
 * itself in gDriver. The tick calls CanPoll, which drains the endpoint into the receive ring under
 * the kernel lock; CanRead empties that ring without the lock, relying on the two atomic indices.
 * Frames to send go from CanWrite through CanHwWrite to the driver table. A caller has to run
 * CanInit, then CanOpen, then both CanSetBitTiming and CanSetBusOutput(kCanOutputNormal) before
 * CanWrite passes its state check. The diagnostic frame ring and the log file are switched
 * separately: gFrameLogFlag gates the ring, the stored setting opens or closes the file.
 */
#include "host/can_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "kernel/tick.h"
#include "platform/socket_can.h"

namespace {

constexpr uint8_t kChannelMarker = 0x55;
constexpr int kMaxInterfaceName = 64;
constexpr int kMaxPathLength = 4096;
// Controller clock the explicit bit timing is computed for.
constexpr int32_t kControllerClockHz = 16000000;

struct tCanChannel {
    uint8_t flags = 0;
    uint8_t marker = 0;
    uint32_t acceptanceCode = 0;
    uint32_t acceptanceMask = 0;
    // One writer each: the producer index is advanced by CanPoll, the
    // consumer index by CanRead. The frame in a slot is published by the
    // release store of the index that follows it.
    std::atomic<uint8_t> producer{0};
    // Index of the slot read last, as producer is of the slot written last. Equal indices mean
    // empty, and producer + 1 == consumer means full. The first frame after CanInit therefore goes
    // into slot 1, not slot 0. Both wrap from 255 to 0 by uint8_t overflow, which works only while
    // the ring has exactly 256 slots.
    std::atomic<uint8_t> consumer{0};
    tCanFrame ring[kCanReceiveRingSlots];
};

tCanChannel gChannel;
uint8_t gInitialised = 0;  // 0, then 255 after the first CanInit
uint8_t gSpareFlag = 0;
bool gCanEnabled = true;
char gInterfaceName[kMaxInterfaceName] = "can0";

// Frame log ring: written under the kernel lock.
tCanFrame gFrameRing[kN2kFrameRingLength];
int gFrameRingNext = 0;
// Gates CopyToFrameLog for sent and received frames alike; it has no effect on the log file.
bool gFrameLogFlag = false;

// Frame log file.
int gFrameLogFile = -1;
char gFrameLogPath[kMaxPathLength] = "";

bool gMemorySetting = false;
// Tells a switch that was saved as off from one that was never saved; only the latter makes the
// load report failure.
bool gMemorySettingStored = false;
bool LoadMemorySetting(bool* on)
{
    *on = gMemorySetting;
    return gMemorySettingStored;
}
void SaveMemorySetting(bool on)
{
    gMemorySetting = on;
    gMemorySettingStored = true;
}
// Neither pointer is ever null: SetN2kFrameLogSettingStore puts the in-memory function back for a
// null argument, so both are called unchecked.
tN2kFrameLogSettingLoad gSettingLoad = &LoadMemorySetting;
tN2kFrameLogSettingSave gSettingSave = &SaveMemorySetting;

// --- Driver -----------------------------------------------------------------

struct tDriverState {
    std::unique_ptr<tCanEndpoint> endpoint;  // null: no hardware
    // Recorded by DriverSetBusParameters and CanOpen; sending and receiving go by the endpoint
    // alone.
    uint8_t handle = 0;
    uint32_t code = 0;
    uint32_t mask = 0;
};
// Kept to the end of the process: the tick thread may still poll the
// endpoint while static objects are destroyed at exit.
tDriverState& gDriver = *new tDriverState;

// CanWrite already holds the kernel lock when it gets here, as CanPoll does for the read, so the
// lock must allow nesting. The guard is still needed because CanHwWrite can be called directly
// without it.
int16_t DriverWriteFrame(const tCanFrame* frame)
{
    tKernelLockGuard lock;
    if (!gDriver.endpoint) return kCanBadParameter;
    tCanWireFrame wire;
    wire.id = frame->identifier;
    // 11 bits only when the frame says so and does not also claim 29 bits.
    wire.extended = (frame->flags & kCanFrameExtended) != 0 || (frame->flags & kCanFrameStandard) == 0;
    wire.length = frame->length;
    // Must come before the copy: a longer length would run past the 8 data bytes of the frame.
    if (wire.length > 8) return kCanBadParameter;
    std::memcpy(wire.data, frame->data, wire.length);
    return gDriver.endpoint->Send(wire) == 0 ? kCanOk : kCanBadParameter;
}

bool DriverReadFrame(tCanFrame* frame)
{
    tKernelLockGuard lock;
    tCanWireFrame wire;
    if (!gDriver.endpoint || !gDriver.endpoint->Receive(&wire)) {
        frame->identifier = 0;
        return false;
    }
    frame->flags = 0;
    frame->identifier = wire.id;
    frame->length = wire.length;
    std::memcpy(frame->data, wire.data, sizeof frame->data);
    // Keeps the low 16 bits, so the stamp wraps every 65536 ms: a frame received at 70000 ms is
    // stamped 4464. Differences between stamps have to be taken modulo 65536.
    frame->timeStamp = static_cast<uint16_t>(wire.timeMs);
    return true;
}

// Hands code and mask to the endpoint together, so changing one reapplies the other as last
// stored. A refusal is only logged; CanSetAcceptance still returns kCanOk. The caller must hold
// the kernel lock.
void ApplyFilter(uint8_t standard)
{
    if (!gDriver.endpoint) return;
    const int error = gDriver.endpoint->SetAcceptance(gDriver.code, gDriver.mask, standard == 0);
    if (error != 0) LogMessage("CAN: acceptance filter on %s refused (errno %d)", gInterfaceName, error);
}

void DriverSetAcceptanceMask(uint32_t value, uint8_t standard)
{
    tKernelLockGuard lock;
    gDriver.mask = value;
    ApplyFilter(standard);
}

void DriverSetAcceptanceCode(uint32_t value, uint8_t standard)
{
    tKernelLockGuard lock;
    gDriver.code = value;
    ApplyFilter(standard);
}

void DriverSetTransceiverMode(uint8_t)
{
}

void DriverSetBusParameters(uint8_t handle, uint8_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    tKernelLockGuard lock;
    gDriver.handle = handle;
}

void DriverInitialise()
{
}

void CanTickHandler(int32_t)
{
    CanPoll();
}

bool ChannelHas(uint8_t flag)
{
    return (gChannel.flags & flag) != 0;
}

// Overwrites the oldest entry once the ring is full: after index 99 the next write goes to 0.
void CopyToFrameLog(const tCanFrame& frame)
{
    tKernelLockGuard lock;
    gFrameRing[gFrameRingNext] = frame;
    gFrameRingNext = (gFrameRingNext + 1) % kN2kFrameRingLength;
}

// Opens with O_NOFOLLOW, so a path whose last component is a symbolic link fails, and with
// O_CLOEXEC, so programs started by this process do not inherit the descriptor. gFrameLogFile
// changes only on success. Callers check first that no file is open, since a second opening would
// lose the earlier descriptor.
bool OpenFrameLogFile()
{
    if (gFrameLogPath[0] == '\0') {
        LogMessage("CAN: no file set for the frame log");
        return false;
    }
    // Appending to a file that does not exist yet creates it empty first.
    const int fd = open(gFrameLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogMessage("CAN: frame log file cannot be opened (errno %d)", errno);
        return false;
    }
    gFrameLogFile = fd;
    return true;
}

void CloseFrameLogFile()
{
    if (gFrameLogFile < 0) return;
    close(gFrameLogFile);
    // Marks the file closed, so that a second close does nothing and a later opening is possible.
    gFrameLogFile = -1;
}

}  // namespace

const tCanDriverOps CanDriverOps = {
    &DriverWriteFrame,      &DriverReadFrame,        &DriverSetAcceptanceMask, &DriverSetAcceptanceCode,
    &DriverSetTransceiverMode, &DriverSetBusParameters, &DriverInitialise,
};

bool CanSetInterfaceName(const char* name)
{
    // The limit leaves room for the terminating zero: 63 characters fit, 64 are refused and the
    // previous name stays.
    if (name == nullptr || std::strlen(name) >= sizeof gInterfaceName) return false;
    tKernelLockGuard lock;
    std::strcpy(gInterfaceName, name);
    return true;
}

void CanInit()
{
    tKernelLockGuard lock;
    gSpareFlag = 0;
    // A repeated call stops here, so it cannot empty the ring or silence a channel in use.
    if (gInitialised != 0) return;
    gChannel.flags |= kCanChannelHardware | kCanChannelSilent;
    gChannel.marker = kChannelMarker;
    gChannel.producer.store(0, std::memory_order_relaxed);
    gChannel.consumer.store(0, std::memory_order_relaxed);
    CanDriverOps.setTransceiverMode(3);
    gInitialised = 255;
    CanDriverOps.initialise();
    // Comes last, when the marker, the empty indices and the driver are ready for the first poll.
    TickSetHandler(eTickSlot::kCanPoll, &CanTickHandler);
}

int16_t CanOpen(uint8_t, uint8_t mode, uint8_t* handle)
{
    tKernelLockGuard lock;
    if (gInitialised == 0) return kCanNotInitialised;
    if (ChannelHas(kCanChannelOpen)) return kCanAlreadyOpen;
    if ((mode != kCanModeStandard && mode != kCanModeExtended) || handle == nullptr) return kCanBadParameter;

    std::unique_ptr<tCanEndpoint> endpoint;
    const int error = CanEndpointOpen(gInterfaceName, &endpoint);
    // A missing interface is not a failure of the opening: the hardware flag records it, and the
    // channel opens with a log message.
    if (error != 0) {
        LogMessage("CAN: interface %s not available (errno %d); the channel runs without hardware",
                   gInterfaceName, error);
        // The operator ~ works on int, so the cast cuts the result back to a byte: ~32 becomes
        // 0xDF, which clears only the hardware bit.
        gChannel.flags &= static_cast<uint8_t>(~kCanChannelHardware);
    } else {
        gChannel.flags |= kCanChannelHardware;
    }
    gDriver.endpoint = std::move(endpoint);
    gDriver.handle = 0;
    gDriver.code = 0;
    gDriver.mask = 0;
    // Drop whatever an earlier opening left in the ring (CanPoll runs under
    // the kernel lock too, so the producer index is stable here).
    gChannel.consumer.store(gChannel.producer.load(std::memory_order_relaxed), std::memory_order_release);

    gChannel.flags |= kCanChannelOpen;
    if (mode == kCanModeExtended) gChannel.flags |= kCanChannelExtended;
    *handle = 0;
    return kCanOk;
}

int16_t CanSetBusOutput(uint8_t handle, uint8_t mode)
{
    tKernelLockGuard lock;
    if (gInitialised == 0) return kCanNotInitialised;
    if (handle != 0 || !ChannelHas(kCanChannelOpen)) return kCanBadHandle;
    const bool hardware = ChannelHas(kCanChannelHardware);
    if (mode == kCanOutputSilent) {
        if (!hardware) return kCanNoHardware;
        gChannel.flags |= kCanChannelSilent;
        return kCanOk;
    }
    if (mode == kCanOutputNormal) {
        // Without hardware the request is accepted but the silent flag stays set, so CanWrite
        // keeps refusing.
        if (hardware) gChannel.flags &= static_cast<uint8_t>(~kCanChannelSilent);
        return kCanOk;
    }
    return kCanBadParameter;
}

int16_t CanSetAcceptance(uint8_t handle, uint32_t value, uint8_t kind)
{
    tKernelLockGuard lock;
    if (gInitialised == 0) return kCanNotInitialised;
    if (handle != 0 || !ChannelHas(kCanChannelOpen)) return kCanBadHandle;
    const bool extended = ChannelHas(kCanChannelExtended);
    // The kind has to fit the mode the channel was opened in: an extended channel takes 5 and 6,
    // and 3 or 4 matches neither test and is refused.
    const bool code = kind == (extended ? kCanExtendedCode : kCanStandardCode);
    const bool mask = kind == (extended ? kCanExtendedMask : kCanStandardMask);
    if (!code && !mask) return kCanBadParameter;
    const uint8_t standard = extended ? 0 : 1;
    if (code) {
        gChannel.acceptanceCode = value;
        CanDriverOps.setAcceptanceCode(value, standard);
    } else {
        gChannel.acceptanceMask = value;
        CanDriverOps.setAcceptanceMask(value, standard);
    }
    return kCanOk;
}

int16_t CanSetBitTiming(uint8_t handle, int32_t rate, int32_t segment1, int32_t segment2,
                        int32_t segment3, int32_t jumpWidth, int32_t samples)
{
    tKernelLockGuard lock;
    if (gInitialised == 0) return kCanNotInitialised;
    if (handle != 0 || !ChannelHas(kCanChannelOpen)) return kCanBadHandle;
    const uint8_t standard = ChannelHas(kCanChannelExtended) ? 0 : 1;
    if (rate >= -7 && rate <= -1) {
        if (rate != kCanRate250k) return kCanBadParameter;
        CanDriverOps.setBusParameters(handle, standard, 4, 0, 2, 4, 0, 1);
    } else if (rate >= 1) {
        auto inRange = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
        if (!inRange(segment1, 1, 8) || !inRange(segment2, 1, 8) || !inRange(segment3, 1, 8) ||
            !inRange(jumpWidth, 1, 4) || (samples != 1 && samples != 3)) {
            return kCanBadParameter;
        }
        // One quantum is added to the three segments. With segments 2, 3 and 2 there are 8 quanta,
        // and a rate of 250000 gives 16000000 / (2 * 250000 * 8) = 4, passed on as 3. The 64-bit
        // type keeps the product from overflowing for very large rates; these come out as
        // prescaler 0 and are refused below.
        const int64_t quanta = segment1 + segment2 + segment3 + 1;
        const int64_t prescaler = kControllerClockHz / (2 * static_cast<int64_t>(rate) * quanta);
        // The controller's prescaler field has 4 bits: a rate it cannot reach
        // is refused rather than set wrong.
        if (prescaler < 1 || prescaler > 16) return kCanBadParameter;
        // The driver takes each value less one, and the sample count as 0 for one sample or 1 for
        // three.
        CanDriverOps.setBusParameters(handle, standard, static_cast<int32_t>((prescaler - 1) & 0x0F), segment1 - 1,
                                      segment2 - 1, segment3 - 1, jumpWidth - 1, samples / 2);
    } else {
        return kCanBadParameter;
    }
    gChannel.flags |= kCanChannelBusOn;
    return kCanOk;
}

// Makes none of CanWrite's checks on channel state or frame flags, and does not test for a null
// frame. Only frames the driver accepted reach the log ring.
int16_t CanHwWrite(const tCanFrame* frame)
{
    const int16_t status = CanDriverOps.writeFrame(frame);
    if (status == kCanOk && gFrameLogFlag) CopyToFrameLog(*frame);
    return status;
}

int16_t CanWrite(uint8_t handle, const tCanFrame* frame)
{
    tKernelLockGuard lock;
    if (gInitialised == 0) return kCanNotInitialised;
    if (handle != 0 || !ChannelHas(kCanChannelBusOn) || ChannelHas(kCanChannelSilent)) return kCanBadHandle;
    if (frame == nullptr) return kCanBadParameter;
    if ((frame->flags & (kCanFrameReserved1 | kCanFrameReserved32)) != 0) return kCanBadParameter;
    const uint8_t needed = ChannelHas(kCanChannelExtended) ? kCanFrameExtended : kCanFrameStandard;
    if ((frame->flags & needed) == 0) return kCanBadParameter;
    return CanHwWrite(frame);
}

// Works without the kernel lock, so it allows one reader at a time. The acquire load of the
// producer index pairs with the release store in CanPoll and makes the slot's contents visible
// before they are copied.
int16_t CanRead(uint8_t handle, tCanFrame* frame)
{
    if (gInitialised == 0) return kCanNotInitialised;
    if (handle != 0 || !ChannelHas(kCanChannelBusOn)) return kCanBadHandle;
    if (frame == nullptr) return kCanBadParameter;
    const uint8_t consumer = gChannel.consumer.load(std::memory_order_relaxed);
    if (consumer == gChannel.producer.load(std::memory_order_acquire)) return kCanNoMessage;
    const uint8_t next = static_cast<uint8_t>(consumer + 1);
    // The slot is copied before the index that frees it is published.
    *frame = gChannel.ring[next];
    gChannel.consumer.store(next, std::memory_order_release);
    return kCanOk;
}

int16_t CanClose(uint8_t handle)
{
    tKernelLockGuard lock;
    if (gInitialised == 0) return kCanNotInitialised;
    if (handle != 0 || !ChannelHas(kCanChannelOpen)) return kCanBadHandle;
    gChannel.flags |= kCanChannelClosing;
    // Leaves the channel silent, so after the next opening the output must be set to normal again
    // before anything is sent.
    if (ChannelHas(kCanChannelHardware)) gChannel.flags |= kCanChannelSilent;
    gDriver.endpoint.reset();
    // Clearing the extended bit matters for reopening, because CanOpen only sets it and a standard
    // opening would otherwise inherit it. Frames still in the ring can no longer be read once
    // bus-on is gone.
    gChannel.flags &= static_cast<uint8_t>(
        ~(kCanChannelOpen | kCanChannelClosing | kCanChannelBusOn | kCanChannelExtended));
    return kCanOk;
}

// Loops until the driver has no more frames, publishing each one on its own so a reader can take
// it at once.
void CanPoll()
{
    tKernelLockGuard lock;
    tCanFrame scratch;
    for (;;) {
        const uint8_t producer = gChannel.producer.load(std::memory_order_relaxed);
        const uint8_t next = static_cast<uint8_t>(producer + 1);
        // With producer 255 and consumer 0, next wraps to 0 and the ring is full with 255 frames.
        // The acquire load pairs with CanRead's release store, so a slot is reused only after its
        // copy is finished.
        const bool full = next == gChannel.consumer.load(std::memory_order_acquire);
        tCanFrame* slot = full ? &scratch : &gChannel.ring[next];
        // A full ring still reads, into scratch, so the newest frames are lost and the endpoint
        // does not back up. A failed read zeroes the identifier in the slot, which goes unseen
        // because the index has not moved.
        if (!CanDriverOps.readFrame(slot)) break;
        if (!full) gChannel.producer.store(next, std::memory_order_release);
        // Runs for dropped frames too, so the log ring can show frames that CanRead never
        // delivers.
        if (gFrameLogFlag) CopyToFrameLog(*slot);
    }
}

bool CanReceivePending()
{
    return gChannel.producer.load(std::memory_order_acquire) != gChannel.consumer.load(std::memory_order_relaxed);
}

uint8_t CanChannelFlags()
{
    return gChannel.flags;
}

bool IsCanEnabled()
{
    return gCanEnabled;
}

uint8_t CanSpareFlag()
{
    return gSpareFlag;
}

void CanSetSpareFlag(uint8_t value)
{
    gSpareFlag = value;
}

void SetN2kFrameLogFlag(bool on)
{
    tKernelLockGuard lock;
    gFrameLogFlag = on;
}

bool N2kFrameLogFlag()
{
    return gFrameLogFlag;
}

// The pointer leads into the live ring, so the entry changes when writing comes round to it again,
// 100 frames later.
const tCanFrame* N2kFrameRingEntry(int index)
{
    if (index < 0 || index >= kN2kFrameRingLength) return nullptr;
    return &gFrameRing[index];
}

int N2kFrameRingWritePosition()
{
    return gFrameRingNext;
}

void SetN2kFrameLogSettingStore(tN2kFrameLogSettingLoad load, tN2kFrameLogSettingSave save)
{
    tKernelLockGuard lock;
    gSettingLoad = load != nullptr ? load : &LoadMemorySetting;
    gSettingSave = save != nullptr ? save : &SaveMemorySetting;
}

void SetN2kFrameLogPath(const char* path)
{
    tKernelLockGuard lock;
    if (path == nullptr || std::strlen(path) >= sizeof gFrameLogPath) {
        // A null or overlong path clears the old one, so later openings fail until a valid path is
        // set. A file already open stays open.
        gFrameLogPath[0] = '\0';
        return;
    }
    std::strcpy(gFrameLogPath, path);
}

bool LoadN2kFrameLogSetting()
{
    bool on = false;
    // Discards whatever a failed load may have written to on. The result is the stored switch, so
    // true does not prove that the file opened.
    if (!gSettingLoad(&on)) on = false;
    if (on && gFrameLogFile < 0) OpenFrameLogFile();
    return on;
}

void SetN2kFrameLogSetting(bool on)
{
    if (on) {
        if (gFrameLogFile < 0) OpenFrameLogFile();
    } else {
        CloseFrameLogFile();
    }
    // Saved even if the opening failed, so the next LoadN2kFrameLogSetting tries the file again.
    gSettingSave(on);
}

void CloseN2kFrameLog()
{
    tKernelLockGuard lock;
    CloseFrameLogFile();
}

int N2kFrameLogFile()
{
    return gFrameLogFile;
}
