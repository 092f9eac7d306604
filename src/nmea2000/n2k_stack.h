// The NMEA 2000 protocol stack: one CAN channel, the unit's ISO NAME and its
// address claim, the acceptance table, fast-packet and ISO transport
// (BAM and RTS/CTS) transfers both ways, the receive queue and its dispatch,
// the stack's own answers to ISO requests and the request group function,
// and the senders the rest of the firmware calls.
//
// All state of one stack (channel record, the three fixed message pools,
// queues, serial number, sequence counters) is one tN2kStack object; the
// unit's own is tN2kStack::The(), on the host CAN port. Another object on its
// own CAN link is another unit on the same bus (tests run two).
//
// The plain N2k... functions are the firmware's entry points; each works on
// the unit's stack:
//     N2kStackInit, N2kResetPools, N2kOpenChannel, N2kGetOwnAddress, N2kTick,
//     N2kPoll, N2kAllocMessage, N2kFreeMessage, N2kSendSingleFrame,
//     N2kQueueFastPacket, N2kQueueMultiPacket, N2kGetReceived,
//     N2kDispatchReceived and the N2kSend... senders
// map one to one onto the member of the same name without the prefix.
//
// Locking: every entry point runs as one critical section under the kernel
// lock. The dispatch leaves the lock while it runs the handler, so a handler
// may send.
//
// No heap use after construction: every record comes from the pools.
#pragma once

#include <cstdint>
#include <string>

#include "host/can_port.h"

class tN2kCanLink;

// Return codes (signed 16-bit).
inline constexpr int16_t kN2kOk = 0;
inline constexpr int16_t kN2kNotInitialised = -64;
inline constexpr int16_t kN2kPoolEmpty = -65;
inline constexpr int16_t kN2kBadArgument = -66;
inline constexpr int16_t kN2kNoFreeChannel = -67;
inline constexpr int16_t kN2kBadChannel = -68;
inline constexpr int16_t kN2kQueueEmpty = -70;
inline constexpr int16_t kN2kClaimPending = -255;
inline constexpr int16_t kN2kNoAddress = -254;
// What the senders give when the unit has no address or no record is free.
inline constexpr int16_t kN2kCannotSend = -8;

// Transfer status words (N2kTransferStatus).
inline constexpr uint16_t kN2kTransferRunning = 0xFF06;
inline constexpr uint16_t kN2kTransferDone = 0;
inline constexpr uint16_t kN2kTransferFailed = 0xFF03;

// Message kinds.
inline constexpr uint8_t kN2kSingleFrame = 1;
inline constexpr uint8_t kN2kFastPacket = 2;
inline constexpr uint8_t kN2kMultiPacket = 3;

// Buffer sizes of the pools.
inline constexpr uint16_t kN2kSingleFrameBytes = 8;
inline constexpr uint16_t kN2kFastPacketBytes = 223;
inline constexpr uint16_t kN2kMultiPacketBytes = 500;

// The unit's proprietary header: manufacturer code 1857, industry group 4.
inline constexpr uint8_t kN2kProprietaryHeader0 = 0x41;
inline constexpr uint8_t kN2kProprietaryHeader1 = 0x87;

// One pooled message.
struct tN2kMessage {
    uint8_t priority = 0;
    // Bits 0-7 PS, 8-15 PF, 16 DP, 17 EDP; while sent, the priority in 18-20.
    uint32_t pgn = 0;
    uint8_t peer = 255;
    uint16_t length = 0;
    uint8_t* data = nullptr;
    uint8_t kind = 0;
    tN2kMessage* next = nullptr;
    // Fast packet: sequence byte, expected length (reassembly), bytes sent.
    uint8_t sequence = 0;
    uint8_t expected = 0;
    uint16_t sent = 0;
    // Fast packet and multi-packet: timer in 10 ms ticks.
    uint16_t timer = 0;
    // Multi-packet.
    uint16_t* status = nullptr;
    uint8_t state = 0;
    uint8_t packets = 0;
    uint8_t window = 0;
};

// Handler of received messages: PGN (PDU1 without its destination), source,
// own address as read (254 none, 255 claiming), length, data (valid during
// the call only).
using tN2kMessageHandler = void (*)(uint32_t pgn, uint8_t source, uint8_t ownAddress, uint16_t length,
                                    const uint8_t* data);

// One row of the acceptance table.
struct tN2kPgnInfo {
    uint32_t pgn;
    uint8_t fastPacket;  // 0xFF fast packet, 0 otherwise
    char label[17];
};
inline constexpr int kN2kPgnTableRows = 35;
extern const tN2kPgnInfo kN2kPgnTable[kN2kPgnTableRows];

// True for addressed (PDU1) PGNs: PF below 240.
[[nodiscard]] inline bool N2kIsPdu1(uint32_t pgn)
{
    return ((pgn >> 8) & 0xFF) < 0xF0;
}

// The proprietary PGNs (without the destination byte of addressed ones):
// 61184, 65280-65535, 126720 and 130816-131071.
[[nodiscard]] inline bool N2kIsProprietary(uint32_t pgn)
{
    return pgn == 61184 || (pgn >= 65280 && pgn <= 65535) || pgn == 126720 || (pgn >= 130816 && pgn <= 131071);
}

// Whether a proprietary message is the unit maker's: its first two bytes
// carry the manufacturer code (bits 0-10) 1857 and the industry group (bits
// 13-15) 4; the two reserved bits between them are not compared.
[[nodiscard]] inline bool N2kIsUnitMakers(const uint8_t* data, uint32_t length)
{
    if (data == nullptr || length < 2) return false;
    const uint32_t word = data[0] | static_cast<uint32_t>(data[1]) << 8;
    const uint32_t own = kN2kProprietaryHeader0 | static_cast<uint32_t>(kN2kProprietaryHeader1) << 8;
    constexpr uint32_t kCodeAndGroup = 0x7FF | 0x7u << 13;
    return (word & kCodeAndGroup) == (own & kCodeAndGroup);
}

// The unit's NAME for a serial number: unique number from its low 21 bits,
// manufacturer 1857, device instance 9, function 205, class 60, system
// instance 1, industry group 4, arbitrary address capable.
[[nodiscard]] uint64_t N2kUnitName(uint64_t serialNumber);
[[nodiscard]] inline uint8_t N2kDeviceFunction() { return 205; }
[[nodiscard]] inline uint8_t N2kDeviceClass() { return 60; }

class tN2kStack {
public:
    static constexpr int kSinglePool = 16;
    static constexpr int kFastPool = 64;
    static constexpr int kMultiPool = 4;

    explicit tN2kStack(tN2kCanLink& link);
    tN2kStack(const tN2kStack&) = delete;
    tN2kStack& operator=(const tN2kStack&) = delete;

    // The unit's own stack, on the host CAN port.
    static tN2kStack& The();

    // Serial number, pools, NAME and open of hardware channel 1 with
    // preferred address 5.
    int16_t StackInit(uint64_t serialNumber);
    void ResetPools();
    int16_t OpenChannel(uint8_t hardwareChannel, uint8_t preferredAddress, const uint8_t* name,
                        uint8_t* channel);
    [[nodiscard]] uint8_t GetOwnAddress(uint8_t channel);
    void Tick();
    void Poll(uint8_t channel);

    int16_t AllocMessage(uint8_t channel, uint8_t kind, tN2kMessage** record);
    int16_t FreeMessage(uint8_t channel, tN2kMessage** record);

    int16_t SendSingleFrame(uint8_t channel, tN2kMessage** record);
    int16_t QueueFastPacket(uint8_t channel, tN2kMessage** record, uint8_t* counter);
    int16_t QueueMultiPacket(uint8_t channel, tN2kMessage** record, uint8_t destination, uint16_t* status);
    int16_t GetReceived(uint8_t channel, tN2kMessage** record);
    void DispatchReceived(tN2kMessageHandler handler);

    // Senders (-8 without an address or a free record).
    int16_t SendIsoRequest(uint32_t pgn, uint8_t destination, uint8_t priority);
    int16_t SendClearFluidWarning(uint16_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5);
    int16_t SendSetEngineAndTank(uint8_t a1, uint16_t a2, uint16_t a3, uint16_t a4, uint8_t a5);
    int16_t SendGpsModuleConfig(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4);
    int16_t SendProprietary65287(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5);
    int16_t SendProprietary130836(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5, uint32_t a6,
                                  uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11, uint8_t a12);
    int16_t SendProprietary65289(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4);
    int16_t SendProprietary65290(uint8_t a1, uint8_t a2, uint8_t a3, uint16_t a4, uint8_t a5);
    int16_t SendWaterDepth(uint32_t depth, int16_t offset);
    int16_t SendSpeed(uint16_t water, uint16_t ground);
    int16_t SendProprietary130837(uint8_t a1, uint8_t a2, uint8_t a3, uint16_t a4, uint16_t a5, uint16_t a6,
                                  uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11);
    int16_t SendProprietary130831(uint8_t a1, uint8_t a2, uint8_t a3, uint16_t a4, uint16_t a5, uint16_t a6,
                                  uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11, uint8_t a12,
                                  uint8_t a13);
    int16_t SendReprogramData(uint16_t imageId, uint16_t block, const uint8_t* image, uint32_t imageLength);
    int16_t SendReprogramRequest(uint16_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint16_t a5, uint32_t a6,
                                 uint8_t a7);
    int16_t SendReprogramStatus(uint8_t flag, uint32_t status);

    // The stack's own answers.
    void AnswerIsoRequest(const tN2kMessage& request);
    int16_t SendTxPgnList(uint8_t channel, uint8_t destination, uint8_t kind);
    int16_t SendRxPgnList(uint8_t channel, uint8_t destination, uint8_t kind);
    int16_t SendProductInfo(uint8_t channel, uint8_t destination, uint8_t kind);
    int16_t SendNak(uint8_t channel, uint32_t pgn);
    // The 134 bytes of the product information.
    void BuildProductInfo(uint8_t out[134]) const;

    // Model id of the product information (the program's base name).
    void SetModelId(const std::string& modelId) { mModelId = modelId; }

    // Read-only views for diagnostics and tests.
    [[nodiscard]] bool IsOpen() const { return Usable(0); }
    [[nodiscard]] uint8_t ClaimState() const { return mChannel.claimState; }
    [[nodiscard]] uint64_t Name() const;
    [[nodiscard]] uint64_t SerialNumber() const { return mSerialNumber; }
    // Free records of a pool (kind 1-3).
    [[nodiscard]] int FreeCount(uint8_t kind) const;
    // True while a poll has something to do: frames waiting, transfers under
    // way, an address claim that can move on.
    [[nodiscard]] bool HasWork() const;

private:
    struct tQueue {
        tN2kMessage* head = nullptr;
        tN2kMessage* tail = nullptr;
    };
    struct tChannel {
        uint8_t ownAddress = 254;
        uint8_t handle = 0;
        uint8_t hardwareChannel = 0;
        uint8_t flags = 0;
        tN2kMessage* freeList[3] = {};
        tQueue fastTx;
        tQueue bamTx;
        tN2kMessage* rtsTx = nullptr;   // by destination
        tN2kMessage* bamRx = nullptr;   // by source
        tN2kMessage* rtsRx = nullptr;   // by source
        tN2kMessage* fastRx = nullptr;  // by PGN, then source
        tQueue received;
        uint8_t sequence = 0;
        uint8_t claimTimer = 0;
        uint8_t claimState = 0;
        uint8_t name[8] = {};
        uint32_t random = 0;
        uint8_t startAddress = 0;
    };

    [[nodiscard]] bool Usable(uint8_t channel) const;
    [[nodiscard]] bool ClaimPending() const;
    int16_t SenderCheck(uint8_t channel, tN2kMessage* record, uint8_t kind) const;
    int16_t Write(const tCanFrame& frame);
    int16_t WriteFrame(uint32_t identifier, const uint8_t* data, uint8_t length);
    void Release(tN2kMessage* record);
    tN2kMessage* Take(uint8_t kind);
    void Append(tQueue& queue, tN2kMessage* record);

    // Receive routing.
    void RouteFrame(const tCanFrame& frame);
    void ReceiveFrame(const tCanFrame& frame, uint32_t pgn, uint8_t destination);
    void ReceiveSingleFrame(const tCanFrame& frame);
    void ReceiveFastPacket(const tCanFrame& frame, uint32_t pgn);
    void Complete(tN2kMessage* message);

    // Claim.
    int16_t SendAddressClaim();
    void AddressClaimStep(uint8_t newAddress, bool force, const tCanFrame* contender);
    [[nodiscard]] bool UnitWins(const uint8_t* contender) const;
    uint8_t NextRandom();
    bool IsCommandedAddress(const tN2kMessage& message);
    bool HandleGroupFunction(const tN2kMessage& message);

    // Transport.
    void TpOnBam(const tCanFrame& frame);
    void TpOnBamData(const tCanFrame& frame);
    void TpOnRts(const tCanFrame& frame);
    void TpOnData(const tCanFrame& frame);
    void TpOnCts(const tCanFrame& frame);
    void TpOnEndOfMessage(const tCanFrame& frame);
    void TpOnAbort(const tCanFrame& frame);
    void TpRefuse(const tCanFrame& rts);
    int16_t TpSendControl(uint8_t control, const tN2kMessage& transfer);
    int16_t TpSendData(const tN2kMessage& transfer, uint8_t destination);
    int16_t TpSendCts(tN2kMessage& transfer);
    void EndTransfer(tN2kMessage*& list, tN2kMessage* transfer, uint16_t status);
    void SendFastPacketFrames();
    void BamTxStep();
    void TpTxStep();
    // Unlinks a record (may be null) from a list and frees it.
    void Drop(tN2kMessage*& list, tN2kMessage* m);
    void DropExpired(tN2kMessage*& list);
    void ExpireTx();
    void ExpireRx();

    int16_t QueueFast(tN2kMessage* record, uint8_t* counter);
    int16_t QueueAnswer(uint8_t channel, uint8_t kind, uint32_t pgnWord, const uint8_t* data, uint16_t length,
                        uint8_t destination, uint8_t* counter);
    int16_t SendSingleMessage(uint32_t pgn, const uint8_t* data, uint8_t length);
    int16_t QueueFastMessage(uint32_t pgn, uint8_t priority, const uint8_t* data, uint16_t length,
                                uint8_t* counter);

    tN2kCanLink& mLink;
    tChannel mChannel;
    bool mInitialised = false;
    uint64_t mSerialNumber = 0;
    std::string mModelId = "unitsim";
    // Per-sender fast-packet sequence counters.
    uint8_t mSeqSetEngineAndTank = 0;
    uint8_t mSeq130836 = 0;
    uint8_t mSeq130837 = 0;
    uint8_t mSeq130831 = 0;
    uint8_t mSeqReprogramData = 0;
    uint8_t mSeqReprogramRequest = 0;
    uint8_t mSeqPgnList = 0;
    uint8_t mSeqProductInfo = 0;

    tN2kMessage mSingle[kSinglePool];
    tN2kMessage mFast[kFastPool];
    tN2kMessage mMulti[kMultiPool];
    uint8_t mSingleData[kSinglePool][kN2kSingleFrameBytes] = {};
    uint8_t mFastData[kFastPool][kN2kFastPacketBytes] = {};
    uint8_t mMultiData[kMultiPool][kN2kMultiPacketBytes] = {};
};

// --- The firmware's entry points, on the unit's stack ------------------------

int16_t N2kStackInit(uint64_t serialNumber);
void N2kResetPools();
int16_t N2kOpenChannel(uint8_t hardwareChannel, uint8_t preferredAddress, const uint8_t* name, uint8_t* channel);
uint8_t N2kGetOwnAddress(uint8_t channel);
void N2kTick();
void N2kPoll(uint8_t channel);
int16_t N2kAllocMessage(uint8_t channel, uint8_t kind, tN2kMessage** record);
int16_t N2kFreeMessage(uint8_t channel, tN2kMessage** record);
int16_t N2kSendSingleFrame(uint8_t channel, tN2kMessage** record);
int16_t N2kQueueFastPacket(uint8_t channel, tN2kMessage** record, uint8_t* counter);
int16_t N2kQueueMultiPacket(uint8_t channel, tN2kMessage** record, uint8_t destination, uint16_t* status);
int16_t N2kGetReceived(uint8_t channel, tN2kMessage** record);
void N2kDispatchReceived(tN2kMessageHandler handler);
int16_t N2kSendIsoRequest(uint32_t pgn, uint8_t destination, uint8_t priority);
int16_t N2kSendWaterDepth(uint32_t depth, int16_t offset);
int16_t N2kSendSpeed(uint16_t water, uint16_t ground);
int16_t N2kSendReprogramData(uint16_t imageId, uint16_t block, const uint8_t* image, uint32_t imageLength);
int16_t N2kSendReprogramRequest(uint16_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint16_t a5, uint32_t a6, uint8_t a7);
int16_t N2kSendReprogramStatus(uint8_t flag, uint32_t status);
// True once the unit's stack has opened its channel (the periodic step then
// polls it).
[[nodiscard]] bool N2kStackActive();
// True while a poll of the unit's stack has something to do: frames waiting
// in the receive ring or in its queues, transfers under way, an address claim
// in progress.
[[nodiscard]] bool N2kStackHasWork();
// The unit's ISO NAME.
[[nodiscard]] uint64_t N2kIsoName();
