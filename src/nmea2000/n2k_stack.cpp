/*
 * Runs the unit's NMEA 2000 node: it claims a bus address, takes messages apart into CAN frames
 * and puts them together again. Message records come from three fixed pools and move between free
 * lists, transfer lists and the received queue, linked through their next field, so a record may
 * be in one list at a time. Poll reads frames and advances every transfer, Tick just counts timers
 * down, and DispatchReceived hands finished messages to a handler. The kernel lock guards this
 * shared state and is taken again by nested calls, so it has to be re-entrant.
 */
#include "nmea2000/n2k_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/product_model.h"
#include "kernel/kernel_lock.h"
#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_version.h"

// Rows must stay in ascending PGN order, because FindPgn stops at the first row that is not below
// the wanted number. The list also acts as the receive filter: RouteFrame drops a PGN without a
// row, and the transport refuses one. A non-zero second field sends the frames to fast-packet
// reassembly. Addressed PGNs are entered with a zero low byte.
const tN2kPgnInfo kN2kPgnTable[kN2kPgnTableRows] = {
    {59392, 0, "ISO Ack         "},  {59904, 0, "ISO Request     "},  {60160, 0, "ISO TP Data     "},
    {60416, 0, "ISO TP Conn Mgmt"},  {60928, 0, "ISO Addr Claim  "},  {65240, 0xFF, "ISO Cmd Address "},
    {65285, 0, "Temperature Inst"},  {65292, 0, "Clear Fluid Warn"},  {65293, 0, "GPS Module Cfg  "},
    {126208, 0xFF, "Group Function  "}, {126464, 0xFF, "PGN Lists       "}, {126996, 0xFF, "Product Info    "},
    {127488, 0, "Engine Rapid    "}, {127489, 0xFF, "Engine Dynamic  "}, {127498, 0xFF, "Engine Static   "},
    {127505, 0, "Fluid Level     "}, {127508, 0, "Battery Status  "}, {128259, 0, "Speed           "},
    {128267, 0, "Water Depth     "}, {129025, 0, "Position Rapid  "}, {129026, 0, "COG SOG Rapid   "},
    {129029, 0xFF, "GNSS Position   "}, {129539, 0, "GNSS DOPs       "}, {129540, 0xFF, "GNSS Sats InView"},
    {130310, 0, "Environmental   "}, {130576, 0, "Trim Tabs       "}, {130817, 0xFF, "Product Info Prp"},
    {130818, 0xFF, "Reprogram Data  "}, {130819, 0xFF, "Reprogram Req   "}, {130820, 0, "Reprogram Status"},
    {130830, 0xFF, "Engine Make     "}, {130832, 0xFF, "Fuel Used       "}, {130834, 0xFF, "Engine Tank Cfg "},
    {130835, 0xFF, "Set Engine Tank "}, {130838, 0xFF, "Fluid Warning   "},
};

namespace {

// Claim pending is kept apart from open: the channel can already receive broadcasts while ordinary
// sending is still blocked.
constexpr uint8_t kFlagOpen = 1;
constexpr uint8_t kFlagClaimPending = 16;

constexpr uint32_t kPgnIsoAck = 59392;
constexpr uint32_t kPgnIsoRequest = 59904;
constexpr uint32_t kPgnTpData = 60160;
constexpr uint32_t kPgnTpConnection = 60416;
constexpr uint32_t kPgnAddressClaim = 60928;
constexpr uint32_t kPgnCommandedAddress = 65240;
constexpr uint32_t kPgnGroupFunction = 126208;
constexpr uint32_t kPgnPgnList = 126464;
constexpr uint32_t kPgnProductInfo = 126996;
constexpr uint32_t kPgnProprietaryProductInfo = 130817;

constexpr uint8_t kTpRts = 16;
constexpr uint8_t kTpCts = 17;
constexpr uint8_t kTpEndOfMessage = 19;
constexpr uint8_t kTpBam = 32;
constexpr uint8_t kTpAbort = 255;

// Timers in 10 ms ticks.
constexpr uint16_t kFastPacketGapTicks = 76;
// The first tick may come right after a timer is set, so a count of n lasts between n-1 and n
// periods. 26 ticks therefore give at least 250 ms, and the 6 ticks between broadcast packets at
// least 50 ms.
constexpr uint16_t kTpPacketTicks = 26;
constexpr uint16_t kTpCtsTicks = 126;
constexpr uint16_t kTpHoldTicks = 56;
constexpr uint16_t kBamPacketTicks = 6;
constexpr uint8_t kClaimListenTicks = 26;

// Outgoing transfer states.
constexpr uint8_t kTxNotStarted = 0;
constexpr uint8_t kTxSending = 1;
constexpr uint8_t kTxWaitCts = 4;
constexpr uint8_t kTxWaitEnd = 5;
// Incoming RTS/CTS states.
constexpr uint8_t kRxSendCts = 2;
constexpr uint8_t kRxReceiving = 3;

// A 29-bit identifier holds the source in bits 0-7, 17 PGN bits above it and the priority in bits
// 26-28. For an addressed PGN the low byte of the result is still the destination; callers clear
// it before a table lookup.
uint32_t PgnOfIdentifier(uint32_t identifier)
{
    return (identifier >> 8) & 0x1FFFF;
}

uint32_t Read24(const uint8_t* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put24(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    p[2] = static_cast<uint8_t>(v >> 16);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The PGN of a transfer as compared with a peer's control frames: 18 bits,
// no priority, the destination byte cleared for addressed PGNs.
uint32_t ComparablePgn(uint32_t word)
{
    // A peer may name an addressed PGN with or without the destination in its low byte. Clearing
    // that byte on both sides lets the two forms match, for example 0xEA05 and 0xEA00.
    uint32_t pgn = word & 0x3FFFF;
    if (N2kIsPdu1(pgn)) pgn &= ~0xFFu;
    return pgn;
}

const tN2kPgnInfo* FindPgn(uint32_t pgn)
{
    for (const tN2kPgnInfo& row : kN2kPgnTable) {
        // The first row at or above the wanted PGN settles the search: either it is the PGN or the
        // PGN is not in the table.
        if (row.pgn >= pgn) return row.pgn == pgn ? &row : nullptr;
    }
    return nullptr;
}

uint16_t PacketCount(uint16_t size)
{
    // Seven data bytes fit in one transport packet, so 14 bytes take 2 packets and 15 take 3. An
    // empty message still counts as one packet.
    return size == 0 ? 1 : static_cast<uint16_t>((size - 1) / 7 + 1);
}

// Intrusive singly linked lists.
void Unlink(tN2kMessage*& head, tN2kMessage* item)
{
    // The walk holds the address of the link rather than the record, so removing the head needs no
    // special case. A record that is not in the list leaves it unchanged.
    for (tN2kMessage** p = &head; *p != nullptr; p = &(*p)->next) {
        if (*p == item) {
            *p = item->next;
            item->next = nullptr;
            return;
        }
    }
}

// Inserts item after every record whose key is not above its own.
template <typename Key>
void InsertSorted(tN2kMessage*& head, tN2kMessage* item, Key key)
{
    tN2kMessage** p = &head;
    while (*p != nullptr && key(**p) <= key(*item)) p = &(*p)->next;
    item->next = *p;
    *p = item;
}

tN2kMessage* FindByPeer(tN2kMessage* head, uint8_t peer)
{
    for (tN2kMessage* m = head; m != nullptr; m = m->next) {
        if (m->peer == peer) return m;
    }
    return nullptr;
}

// Fast packets are told apart by PGN and sender, so one device can have several in progress under
// different PGNs. Transport transfers use PeerKey, and the receiving side keeps one per peer.
uint32_t FastKey(const tN2kMessage& m)
{
    return (m.pgn & 0x1FFFF) << 8 | m.peer;
}

uint32_t PeerKey(const tN2kMessage& m)
{
    return m.peer;
}

}  // namespace

// The low 21 bits come from the serial number, and the larger part of it is cut off. The fixed
// bits above them put 0x741, which is 1857, into bits 21-31; HandleGroupFunction compares field 2
// with those bits, and BuildProductInfo writes the same number.
uint64_t N2kUnitName(uint64_t serialNumber)
{
    const uint32_t low = static_cast<uint32_t>(serialNumber & 0x1FFFFF) | 0xE8200000u;
    return static_cast<uint64_t>(0xC178CD09u) << 32 | low;
}

tN2kStack::tN2kStack(tN2kCanLink& link) : mLink(link) {}

tN2kStack& tN2kStack::The()
{
    static tN2kStack stack(N2kHostCanLink());
    return stack;
}

// --- Pools and channel -------------------------------------------------------

void tN2kStack::ResetPools()
{
    tKernelLockGuard lock;
    // A second call changes nothing, so records already handed out stay valid and the link is
    // started once.
    if (mInitialised) return;
    auto build = [](tN2kMessage* records, int count, uint8_t* data, uint16_t size, uint8_t kind) {
        tN2kMessage* head = nullptr;
        // Building from the last record backwards leaves record 0 at the head of the free list.
        // Every record gets its own fixed slice of the data block, and that pairing lasts for the
        // life of the stack.
        for (int i = count - 1; i >= 0; --i) {
            records[i] = tN2kMessage{};
            records[i].kind = kind;
            records[i].data = data + static_cast<size_t>(i) * size;
            records[i].next = head;
            head = &records[i];
        }
        return head;
    };
    mChannel = tChannel{};
    mChannel.freeList[0] = build(mSingle, kSinglePool, &mSingleData[0][0], kN2kSingleFrameBytes, kN2kSingleFrame);
    mChannel.freeList[1] = build(mFast, kFastPool, &mFastData[0][0], kN2kFastPacketBytes, kN2kFastPacket);
    mChannel.freeList[2] = build(mMulti, kMultiPool, &mMultiData[0][0], kN2kMultiPacketBytes, kN2kMultiPacket);
    mLink.Start();
    mInitialised = true;
}

int16_t tN2kStack::StackInit(uint64_t serialNumber)
{
    tKernelLockGuard lock;
    mSerialNumber = serialNumber;
    ResetPools();
    const uint64_t name = N2kUnitName(serialNumber);
    uint8_t bytes[8];
    // The name is stored lowest byte first, as it goes out in the claim frame. UnitWins and Name
    // therefore read it from byte 7 downwards.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(name >> (8 * i));
    uint8_t channel = 0;
    return OpenChannel(1, 5, bytes, &channel);
}

int16_t tN2kStack::OpenChannel(uint8_t hardwareChannel, uint8_t preferredAddress, const uint8_t* name,
                               uint8_t* channel)
{
    tKernelLockGuard lock;
    if (!mInitialised) return kN2kNotInitialised;
    // There is a single channel, so opening it a second time fails here and leaves the running one
    // untouched.
    if ((mChannel.flags & kFlagOpen) != 0) return kN2kNoFreeChannel;
    if (preferredAddress >= 252 || name == nullptr || channel == nullptr) return kN2kBadArgument;
    uint8_t handle = 0;
    int16_t result = mLink.Open(hardwareChannel, &handle);
    if (result != kCanOk) return result;
    result = mLink.SetBusOutput(handle, kCanOutputNormal);
    if (result == kCanOk) result = mLink.SetAcceptance(handle, 0, kCanExtendedMask);
    if (result == kCanOk) result = mLink.SetAcceptance(handle, 0, kCanExtendedCode);
    if (result == kCanOk) result = mLink.SetBitTiming(handle, kCanRate250k);
    // If a set-up step fails, the link's handle is closed again so that a later attempt can start
    // afresh. The channel fields are written after this point, so a failed open never shows as
    // usable.
    if (result != kCanOk) {
        mLink.Close(handle);
        return result;
    }
    mChannel.ownAddress = preferredAddress;
    mChannel.startAddress = preferredAddress;
    mChannel.handle = handle;
    mChannel.hardwareChannel = hardwareChannel;
    mChannel.flags = kFlagOpen | kFlagClaimPending;
    std::memcpy(mChannel.name, name, 8);
    // The random generator starts from the low 21 bits of the name, which hold the serial number.
    // Units with different serial numbers thus tend to wait different times before claiming.
    mChannel.random = (name[0] | static_cast<uint32_t>(name[1]) << 8 | static_cast<uint32_t>(name[2]) << 16) &
                      0x1FFFFF;
    mChannel.claimState = 0;
    mChannel.claimTimer = 0;
    *channel = 0;
    return kN2kOk;
}

bool tN2kStack::Usable(uint8_t channel) const
{
    return mInitialised && channel == 0 && (mChannel.flags & kFlagOpen) != 0;
}

bool tN2kStack::ClaimPending() const
{
    return (mChannel.flags & kFlagClaimPending) != 0;
}

// 254 means no open channel or no address won, and 255 means that the claim is still running.
// Senders therefore test for 254 or above to cover both.
uint8_t tN2kStack::GetOwnAddress(uint8_t channel)
{
    tKernelLockGuard lock;
    if (!Usable(channel)) return 254;
    if (ClaimPending()) return 255;
    return mChannel.ownAddress;
}

uint64_t tN2kStack::Name() const
{
    uint64_t name = 0;
    for (int i = 7; i >= 0; --i) name = name << 8 | mChannel.name[i];
    return name;
}

int tN2kStack::FreeCount(uint8_t kind) const
{
    if (kind < 1 || kind > 3) return 0;
    tKernelLockGuard lock;
    int n = 0;
    for (tN2kMessage* m = mChannel.freeList[kind - 1]; m != nullptr; m = m->next) ++n;
    return n;
}

// Takes the head record of one pool, or null when the pool is empty. The caller must hold the lock
// and pass a kind from 1 to 3, since the kind is the index of the free list plus one.
tN2kMessage* tN2kStack::Take(uint8_t kind)
{
    tN2kMessage*& head = mChannel.freeList[kind - 1];
    tN2kMessage* record = head;
    if (record == nullptr) return nullptr;
    head = record->next;
    // The record is cleared for reuse, but its data pointer is saved around that: it is the sole
    // link to the record's buffer. The bytes in the buffer are not cleared and may be left from an
    // earlier message.
    uint8_t* data = record->data;
    *record = tN2kMessage{};
    record->kind = kind;
    record->data = data;
    return record;
}

// The next field is overwritten here, so a record has to be out of its queue or list before it is
// released. Null and an unknown kind are ignored.
void tN2kStack::Release(tN2kMessage* record)
{
    if (record == nullptr || record->kind < 1 || record->kind > 3) return;
    record->next = mChannel.freeList[record->kind - 1];
    mChannel.freeList[record->kind - 1] = record;
}

void tN2kStack::Append(tQueue& queue, tN2kMessage* record)
{
    record->next = nullptr;
    if (queue.tail != nullptr) queue.tail->next = record;
    else queue.head = record;
    queue.tail = record;
}

int16_t tN2kStack::AllocMessage(uint8_t channel, uint8_t kind, tN2kMessage** record)
{
    tKernelLockGuard lock;
    if (!mInitialised) return kN2kNotInitialised;
    if (channel != 0) return kN2kBadChannel;
    if (kind < 1 || kind > 3 || record == nullptr) return kN2kBadArgument;
    *record = Take(kind);
    return *record != nullptr ? kN2kOk : kN2kPoolEmpty;
}

int16_t tN2kStack::FreeMessage(uint8_t channel, tN2kMessage** record)
{
    tKernelLockGuard lock;
    if (!mInitialised) return kN2kNotInitialised;
    if (channel != 0) return kN2kBadChannel;
    // The kind is checked before the record reaches a free list, because it selects the list. On
    // success the caller's pointer is cleared, so the same variable cannot free the record twice.
    if (record == nullptr || *record == nullptr || (*record)->kind < 1 || (*record)->kind > 3) {
        return kN2kBadArgument;
    }
    Release(*record);
    *record = nullptr;
    return kN2kOk;
}

// --- Frames out --------------------------------------------------------------

int16_t tN2kStack::Write(const tCanFrame& frame)
{
    return mLink.Write(mChannel.handle, frame);
}

int16_t tN2kStack::WriteFrame(uint32_t identifier, const uint8_t* data, uint8_t length)
{
    // While the claim runs, or without an address, only claim traffic leaves.
    if (ClaimPending() || mChannel.ownAddress == 254) return kN2kCannotSend;
    tCanFrame frame;
    frame.flags = kCanFrameExtended;
    frame.identifier = identifier & 0x1FFFFFFF;
    frame.length = length;
    std::memcpy(frame.data, data, length);
    return Write(frame);
}

// The order of the tests matters to callers: the first two results mean that the stack or channel
// cannot be used, and the senders then return without touching the record. After any other failure
// they free it.
int16_t tN2kStack::SenderCheck(uint8_t channel, tN2kMessage* record, uint8_t kind) const
{
    if (!mInitialised) return kN2kNotInitialised;
    if (!Usable(channel)) return kN2kBadChannel;
    if (record == nullptr || record->kind != kind) return kN2kBadArgument;
    if (ClaimPending()) return kN2kClaimPending;
    if (mChannel.ownAddress == 254) return kN2kNoAddress;
    return kN2kOk;
}

// Sends the frame at once rather than queueing it. The record is used up on success and on most
// failures, and the caller's pointer is set to null; it stays with the caller just when the stack
// is not initialised or the channel is bad.
int16_t tN2kStack::SendSingleFrame(uint8_t channel, tN2kMessage** record)
{
    tKernelLockGuard lock;
    tN2kMessage* m = record != nullptr ? *record : nullptr;
    int16_t result = SenderCheck(channel, m, kN2kSingleFrame);
    if (result == kN2kNotInitialised || result == kN2kBadChannel) return result;
    if (result == kN2kOk) {
        tCanFrame frame;
        frame.flags = kCanFrameExtended;
        // The priority lands in bits 26-28, the PGN above the source byte. Priority 2, PGN 128259
        // and address 5 give 0x09F50305.
        frame.identifier = ((m->pgn & 0x3FFFF) | static_cast<uint32_t>(m->priority & 7) << 18) << 8 |
                           mChannel.ownAddress;
        frame.length = static_cast<uint8_t>(std::min<uint16_t>(m->length & 0xFF, 8));
        std::memcpy(frame.data, m->data, 8);
        result = Write(frame);
    }
    if (m != nullptr && m->kind >= 1 && m->kind <= 3) Release(m);
    if (record != nullptr) *record = nullptr;
    return result;
}

int16_t tN2kStack::QueueFast(tN2kMessage* m, uint8_t* counter)
{
    // The sequence number goes into the top three bits and the frame counter into the lower five.
    // A counter of 3 gives 0x60 and moves on to 4, and after 7 it returns to 0. Receivers use it
    // to tell two messages of one PGN apart.
    m->sequence = static_cast<uint8_t>((*counter & 7) << 5);
    *counter = static_cast<uint8_t>((*counter + 1) & 7);
    m->sent = 0;
    m->packets = 0;
    Append(mChannel.fastTx, m);
    return kN2kOk;
}

// Queues a message for SendFastPacketFrames, which sends it during later polls. Ownership follows
// SendSingleFrame: once stack and channel are accepted, the record belongs to the stack even if an
// error is returned. The counter belongs to the caller, and the senders here keep one per PGN.
int16_t tN2kStack::QueueFastPacket(uint8_t channel, tN2kMessage** record, uint8_t* counter)
{
    tKernelLockGuard lock;
    if (!mInitialised) return kN2kNotInitialised;
    if (!Usable(channel)) return kN2kBadChannel;
    tN2kMessage* m = record != nullptr ? *record : nullptr;
    int16_t result = SenderCheck(channel, m, kN2kFastPacket);
    if (result == kN2kOk && counter == nullptr) result = kN2kBadArgument;
    if (result == kN2kOk && m->length > kN2kFastPacketBytes) result = kN2kBadArgument;
    if (result != kN2kOk) {
        if (m != nullptr && m->kind >= 1 && m->kind <= 3) Release(m);
        if (record != nullptr) *record = nullptr;
        return result;
    }
    *record = nullptr;
    return QueueFast(m, counter);
}

int16_t tN2kStack::QueueMultiPacket(uint8_t channel, tN2kMessage** record, uint8_t destination, uint16_t* status)
{
    tKernelLockGuard lock;
    if (!mInitialised) return kN2kNotInitialised;
    if (!Usable(channel)) return kN2kBadChannel;
    tN2kMessage* m = record != nullptr ? *record : nullptr;
    int16_t result = SenderCheck(channel, m, kN2kMultiPacket);
    // Addresses 252 to 254 cannot be a transfer partner, while 255 selects a broadcast. Longer
    // messages than a multi-packet buffer holds are refused too.
    if (result == kN2kOk && ((destination >= 252 && destination <= 254) || m->length > kN2kMultiPacketBytes)) {
        result = kN2kBadArgument;
    }
    if (result != kN2kOk) {
        if (m != nullptr && m->kind >= 1 && m->kind <= 3) Release(m);
        if (record != nullptr) *record = nullptr;
        return result;
    }
    *record = nullptr;
    // The status word is written again when the transfer ends, so it must stay valid until it
    // leaves kN2kTransferRunning. If the call itself fails, it is not touched.
    m->status = status;
    if (status != nullptr) *status = kN2kTransferRunning;
    m->timer = 0;
    m->state = kTxNotStarted;
    m->packets = 0;
    m->window = 0;
    m->peer = destination;
    // Broadcasts wait in a queue and go out one after the other. Addressed transfers sit in a list
    // ordered by peer and run side by side.
    if (destination == 255) {
        Append(mChannel.bamTx, m);
    } else {
        InsertSorted(mChannel.rtsTx, m, PeerKey);
    }
    return kN2kOk;
}

// The oldest finished message passes to the caller, who has to give it back with FreeMessage or
// the pool runs dry.
int16_t tN2kStack::GetReceived(uint8_t channel, tN2kMessage** record)
{
    tKernelLockGuard lock;
    if (!mInitialised) return kN2kNotInitialised;
    if (!Usable(channel)) return kN2kBadChannel;
    if (record == nullptr) return kN2kBadArgument;
    tN2kMessage* m = mChannel.received.head;
    if (m == nullptr) return kN2kQueueEmpty;
    mChannel.received.head = m->next;
    if (mChannel.received.head == nullptr) mChannel.received.tail = nullptr;
    m->next = nullptr;
    *record = m;
    return kN2kOk;
}

void tN2kStack::DispatchReceived(tN2kMessageHandler handler)
{
    uint8_t own = 254;
    tN2kMessage* batch = nullptr;
    {
        // Everything the poll completed is taken in one go, oldest first;
        // the handler then runs without the lock.
        tKernelLockGuard lock;
        // The poll runs inside this lock, so nothing can slip in between completing messages and
        // taking the queue. The queue is then emptied in one step, and the local chain is out of
        // reach of other tasks.
        Poll(0);
        own = GetOwnAddress(0);
        if (!Usable(0)) return;
        batch = mChannel.received.head;
        mChannel.received = tQueue{};
    }
    while (batch != nullptr) {
        tN2kMessage* m = batch;
        batch = m->next;
        uint32_t pgn = m->pgn & 0x3FFFF;
        if (N2kIsPdu1(pgn)) pgn &= ~0xFFu;
        // ISO requests are answered by the stack and do not reach the handler. With a null handler
        // the other messages are simply released.
        if (pgn == kPgnIsoRequest) {
            tKernelLockGuard lock;
            AnswerIsoRequest(*m);
        } else if (handler != nullptr) {
            handler(pgn, m->peer, own, m->length, m->data);
        }
        // Freed at once, so that a handler's own sends find records.
        tKernelLockGuard lock;
        Release(m);
    }
}

// --- Tick and poll -----------------------------------------------------------

bool tN2kStack::HasWork() const
{
    if (!Usable(0)) return false;
    const tChannel& c = mChannel;
    // The address claim rests in states 5 (claimed) and 8 (no address left);
    // states 1, 3 and 6 wait for the claim timer (a contender's claim comes
    // as a frame); the others move on by polls.
    const bool waiting = c.claimState == 1 || c.claimState == 3 || c.claimState == 6;
    const bool claiming = waiting ? c.claimTimer == 0 : c.claimState != 5 && c.claimState != 8;
    return claiming || c.fastTx.head != nullptr || c.bamTx.head != nullptr || c.rtsTx != nullptr ||
           c.bamRx != nullptr || c.rtsRx != nullptr || c.fastRx != nullptr || c.received.head != nullptr ||
           CanReceivePending();
}

// Counts timers down to zero and does nothing more; the next Poll acts on those that have run out.
// Just the head of the broadcast queue is counted, since the others have not started. The received
// queue has no timers.
void tN2kStack::Tick()
{
    tKernelLockGuard lock;
    if (!Usable(0)) return;
    auto down = [](uint16_t& t) {
        if (t > 0) --t;
    };
    for (tN2kMessage* m = mChannel.fastRx; m != nullptr; m = m->next) down(m->timer);
    if (mChannel.claimTimer > 0) --mChannel.claimTimer;
    if (mChannel.bamTx.head != nullptr) down(mChannel.bamTx.head->timer);
    for (tN2kMessage* m = mChannel.bamRx; m != nullptr; m = m->next) down(m->timer);
    for (tN2kMessage* m = mChannel.rtsRx; m != nullptr; m = m->next) down(m->timer);
    for (tN2kMessage* m = mChannel.rtsTx; m != nullptr; m = m->next) down(m->timer);
}

// Frames are read first, so data already waiting restarts its timer before the expiry checks look
// at it. In the same way TpTxStep runs before ExpireTx. One call moves the claim on by one regular
// step, though arriving frames can step it as well.
void tN2kStack::Poll(uint8_t channel)
{
    tKernelLockGuard lock;
    if (!Usable(channel)) return;
    tCanFrame frame;
    while (mLink.Read(mChannel.handle, &frame) == kCanOk) RouteFrame(frame);
    AddressClaimStep(255, false, nullptr);
    DropExpired(mChannel.fastRx);
    SendFastPacketFrames();
    BamTxStep();
    DropExpired(mChannel.bamRx);
    TpTxStep();
    ExpireTx();
    ExpireRx();
}

// --- Receive routing ---------------------------------------------------------

void tN2kStack::RouteFrame(const tCanFrame& frame)
{
    // Frames with 11-bit identifiers carry no PGN and are dropped.
    if ((frame.flags & kCanFrameStandard) != 0) return;
    uint32_t pgn = PgnOfIdentifier(frame.identifier);
    uint8_t destination = 255;
    if (N2kIsPdu1(pgn)) {
        destination = static_cast<uint8_t>(pgn & 0xFF);
        pgn &= ~0xFFu;
    }
    const tN2kPgnInfo* row = FindPgn(pgn);
    if (row == nullptr) return;
    // During the claim the own address is not yet settled, so addressed frames are dropped even if
    // the number matches. Broadcasts still pass, and with them the claims of competing devices.
    if (destination != 255 && (ClaimPending() || destination != mChannel.ownAddress)) return;
    if (row->fastPacket != 0) ReceiveFastPacket(frame, PgnOfIdentifier(frame.identifier));
    else ReceiveFrame(frame, pgn, destination);
}

void tN2kStack::ReceiveSingleFrame(const tCanFrame& frame)
{
    tN2kMessage* m = Take(kN2kSingleFrame);
    // With the pool empty the frame is lost; the sender is not told.
    if (m == nullptr) return;
    m->peer = static_cast<uint8_t>(frame.identifier & 0xFF);
    m->pgn = PgnOfIdentifier(frame.identifier);
    m->priority = static_cast<uint8_t>((frame.identifier >> 26) & 7);
    m->length = std::min<uint8_t>(frame.length, 8);
    std::memcpy(m->data, frame.data, 8);
    Append(mChannel.received, m);
}

// Protocol frames are handled on the spot. Acknowledgements, transport data and addressed
// connection frames end here, while address requests and claims have their effect and are then
// also queued like ordinary single frames. AnswerIsoRequest can thus leave address requests alone,
// since they have been served at this point.
void tN2kStack::ReceiveFrame(const tCanFrame& frame, uint32_t pgn, uint8_t destination)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    switch (pgn) {
    case kPgnIsoAck:
        return;
    case kPgnIsoRequest:
        if ((destination == 255 || destination == mChannel.ownAddress) && frame.length >= 3 &&
            Read24(frame.data) == kPgnAddressClaim) {
            AddressClaimStep(255, true, nullptr);
        }
        break;
    case kPgnTpData:
        if (destination == 255) TpOnBamData(frame);
        else TpOnData(frame);
        return;
    case kPgnTpConnection:
        if (destination == 255) {
            if (frame.data[0] == kTpBam) {
                TpOnBam(frame);
                return;
            }
            break;
        }
        switch (frame.data[0]) {
        case kTpRts: TpOnRts(frame); break;
        case kTpCts: TpOnCts(frame); break;
        case kTpEndOfMessage: TpOnEndOfMessage(frame); break;
        case kTpAbort: TpOnAbort(frame); break;
        default: break;
        }
        return;
    case kPgnAddressClaim:
        // A claim sent from the unit's own address comes from a competitor, so it goes to the
        // claim steps as contender. Claims from other addresses do not concern this unit's
        // address.
        if (source == mChannel.ownAddress) AddressClaimStep(255, false, &frame);
        break;
    default:
        break;
    }
    ReceiveSingleFrame(frame);
}

void tN2kStack::Complete(tN2kMessage* message)
{
    // A group function that matches this unit asks for its address claim, so a claim is forced.
    // The message is queued for the handler either way.
    if (HandleGroupFunction(*message)) AddressClaimStep(255, true, nullptr);
    Append(mChannel.received, message);
}

// Puts one fast-packet frame into the message of its sender and PGN. Frame 0 brings the total
// length and up to 6 bytes, the others up to 7: 15 bytes arrive as 6, 7 and 2. A new frame 0
// restarts a message that is still open, and the last expected byte completes it.
void tN2kStack::ReceiveFastPacket(const tCanFrame& frame, uint32_t pgn)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    // Only the bytes the frame carries count: a frame shorter than 8 bytes
    // brings fewer data bytes than its place in the message holds.
    const uint8_t size = std::min<uint8_t>(frame.length, 8);
    if (size < 1) return;
    const uint8_t counter = frame.data[0] & 0x1F;
    // The sequence number is bits 5-6 of byte 0; bit 7 is not compared.
    const uint8_t sequence = (frame.data[0] >> 5) & 3;
    const uint32_t key = (pgn & 0x1FFFF) << 8 | source;
    tN2kMessage* m = nullptr;
    for (tN2kMessage* r = mChannel.fastRx; r != nullptr; r = r->next) {
        if (FastKey(*r) == key) {
            m = r;
            break;
        }
    }
    // Whether the frame carried less than its place in the message: the
    // sender sent no more, so the message ends with what it received and
    // the bytes it never received stay absent.
    bool cutShort = false;
    auto start = [&](tN2kMessage* r) {
        r->sequence = sequence;
        r->expected = frame.data[1];
        const uint16_t carried = static_cast<uint16_t>(size - 2);
        // The copy is limited by the announced length, the bytes carried and the 6 places of frame
        // 0. Announced 4 with 6 carried stores 4, so padding does not become data.
        r->length = std::min<uint16_t>(r->expected, std::min<uint16_t>(carried, 6));
        cutShort = r->length < r->expected && carried < 6;
        r->priority = static_cast<uint8_t>((frame.identifier >> 26) & 7);
        std::memcpy(r->data, frame.data + 2, r->length);
    };
    if (counter == 0) {
        if (size < 2 || frame.data[1] > kN2kFastPacketBytes) {
            // No length, or one no fast packet can carry: the frame is
            // dropped, and with it what that sender had begun under the
            // same key.
            Drop(mChannel.fastRx, m);
            return;
        }
        if (m == nullptr) {
            m = Take(kN2kFastPacket);
            if (m == nullptr) return;
            m->peer = source;
            m->pgn = pgn & 0x1FFFF;
            start(m);
            InsertSorted(mChannel.fastRx, m, FastKey);
        } else {
            start(m);
        }
    } else {
        // A frame with another sequence number belongs to a message whose start was missed. It is
        // ignored, and the open message goes on waiting until its timer runs out.
        if (m == nullptr || m->sequence != sequence) return;
        // The next counter follows from the bytes already stored: 6 bytes expect frame 1, and 13
        // expect frame 2. A lost, repeated or reordered frame fails this test and ends the
        // message, because the gap could not be filled later.
        if (m->length < 6 || counter != (m->length - 6) / 7 + 1) {
            Drop(mChannel.fastRx, m);
            return;
        }
        const uint16_t carried = static_cast<uint16_t>(size - 1);
        const uint16_t n = std::min<uint16_t>(carried, static_cast<uint16_t>(m->expected - m->length));
        std::memcpy(m->data + m->length, frame.data + 1, n);
        m->length = static_cast<uint16_t>(m->length + n);
        cutShort = m->length < m->expected && carried < 7;
    }
    if (m->length >= m->expected || cutShort) {
        // The record leaves the reassembly list before Complete appends it to the received queue,
        // since both use the same next field.
        Unlink(mChannel.fastRx, m);
        Complete(m);
    } else {
        m->timer = kFastPacketGapTicks;
    }
}

void tN2kStack::Drop(tN2kMessage*& list, tN2kMessage* m)
{
    if (m == nullptr) return;
    Unlink(list, m);
    Release(m);
}

void tN2kStack::DropExpired(tN2kMessage*& list)
{
    // The link moves on just when the record is kept. After a removal it already points to the
    // following record, which must be examined too.
    for (tN2kMessage** p = &list; *p != nullptr;) {
        tN2kMessage* m = *p;
        if (m->timer == 0) {
            *p = m->next;
            Release(m);
        } else {
            p = &m->next;
        }
    }
}

// --- Address claim -----------------------------------------------------------

int16_t tN2kStack::SendAddressClaim()
{
    tCanFrame frame;
    frame.flags = kCanFrameExtended;
    // Priority 6, PGN 60928 and destination 255, with the own address as source. The frame goes
    // through Write and not WriteFrame, because WriteFrame blocks sending while the claim is
    // pending, which is when claims have to go out.
    frame.identifier = 0x18EEFF00u | mChannel.ownAddress;
    frame.length = 8;
    std::memcpy(frame.data, mChannel.name, 8);
    return Write(frame);
}

// The lower name wins the address, compared from its most significant byte. An identical name
// counts as lost, so the unit moves on to another address.
bool tN2kStack::UnitWins(const uint8_t* contender) const
{
    for (int i = 7; i >= 0; --i) {
        if (mChannel.name[i] != contender[i]) return mChannel.name[i] < contender[i];
    }
    return false;
}

uint8_t tN2kStack::NextRandom()
{
    // The byte is scaled to 0-14: 255 times 15 is 3825, and shifted right by 8 this gives 14. As
    // timer ticks that is a wait of at most 140 ms, which spreads out units that start together.
    mChannel.random = mChannel.random * 1103515245u + 12345u;
    return static_cast<uint8_t>((((mChannel.random >> 16) & 0xFF) * 15) >> 8);
}

// States 0 to 3 wait a random time, send the claim and listen for objections; 5 is the settled
// state. State 4 tries the next address after a loss, 6 to 8 announce that none is left, and 9
// repeats a claim already won. Each call runs one state, so a full claim takes several polls. A
// new address below 255 restarts at the sending state, force asks for a repeat, and contender is a
// rival's claim frame.
void tN2kStack::AddressClaimStep(uint8_t newAddress, bool force, const tCanFrame* contender)
{
    tChannel& c = mChannel;
    if (newAddress < 255) {
        // The new address also becomes the start address, so a later search goes once round from
        // there. State 2 runs in this same call and sends the claim at once.
        c.ownAddress = newAddress;
        c.startAddress = newAddress;
        c.flags |= kFlagClaimPending;
        c.claimState = 2;
    }
    switch (c.claimState) {
    case 0:
        c.claimTimer = NextRandom();
        c.claimState = 1;
        break;
    case 1:
        if (c.claimTimer == 0) c.claimState = 2;
        break;
    case 2:
        if (SendAddressClaim() == kCanOk) {
            c.claimTimer = kClaimListenTicks;
            c.claimState = 3;
        } else {
            c.claimTimer = NextRandom();
            c.claimState = 1;
        }
        break;
    case 3:
        // A weaker rival is answered by sending the claim again, which also restarts the listening
        // time. A stronger one makes the unit give up the address.
        if (contender != nullptr) {
            c.claimState = UnitWins(contender->data) ? 2 : 4;
        } else if (c.claimTimer == 0) {
            // Nobody objected while the timer ran, so the address is settled and ordinary sending
            // is released.
            c.flags &= static_cast<uint8_t>(~kFlagClaimPending);
            c.startAddress = c.ownAddress;
            c.claimState = 5;
        }
        break;
    case 4:
        // The search wraps from 251 to 0, since higher numbers cannot be claimed. Starting at 5 it
        // tries 6 to 251, then 0 to 4; on reaching 5 again the address becomes 254, which means
        // none. The pending flag is cleared then too, and it is the value 254 that keeps
        // WriteFrame shut.
        c.ownAddress = c.ownAddress + 1 >= 252 ? 0 : static_cast<uint8_t>(c.ownAddress + 1);
        if (c.ownAddress == c.startAddress) c.ownAddress = 254;
        if (c.ownAddress == 254) {
            c.claimTimer = NextRandom();
            c.flags &= static_cast<uint8_t>(~kFlagClaimPending);
            c.claimState = 6;
        } else {
            c.claimState = 2;
        }
        break;
    case 5:
        if (contender != nullptr) {
            // When the unit defends its address, the pending flag stays clear and traffic
            // continues. When it loses, sending stops until another address has been claimed.
            if (UnitWins(contender->data)) {
                c.claimState = 9;
            } else {
                c.flags |= kFlagClaimPending;
                c.claimState = 4;
            }
        } else if (force) {
            c.claimState = 9;
        }
        break;
    case 6:
        if (c.claimTimer == 0) c.claimState = 7;
        break;
    case 7:
        // This claim goes out with source 254 and tells the bus that the unit has no address.
        // State 8 rests there until a request forces it to be repeated.
        if (SendAddressClaim() == kCanOk) {
            c.claimState = 8;
        } else {
            c.claimTimer = NextRandom();
            c.claimState = 6;
        }
        break;
    case 8:
        if (force) c.claimState = 6;
        break;
    case 9:
        if (SendAddressClaim() == kCanOk) {
            c.claimState = 5;
        } else {
            // If the repeated claim cannot be sent, the address is treated as open again and the
            // whole claim starts over after a random wait.
            c.flags |= kFlagClaimPending;
            c.claimTimer = NextRandom();
            c.claimState = 1;
        }
        break;
    default:
        c.claimState = 0;
        break;
    }
}

bool tN2kStack::IsCommandedAddress(const tN2kMessage& message)
{
    // The message holds eight name bytes and the new address, hence length 9. It applies to the
    // unit just when the name is its own and the address is below 252. True also tells the caller
    // to skip the group-function test.
    if ((message.pgn & 0x1FFFF) != kPgnCommandedAddress || message.length != 9) return false;
    if (std::memcmp(message.data, mChannel.name, 8) != 0 || message.data[8] >= 252) return false;
    AddressClaimStep(message.data[8], false, nullptr);
    return true;
}

// Handles a group function that requests the address claim with conditions on the fields of the
// name. True means that every condition fits and the caller should force a claim. If something
// does not fit and the request was addressed to this unit, a reply with one code per pair is
// queued. Broadcast requests that do not match get no reply.
bool tN2kStack::HandleGroupFunction(const tN2kMessage& message)
{
    const uint32_t word = message.pgn & 0x1FFFF;
    const uint8_t destination = static_cast<uint8_t>(word & 0xFF);
    const uint8_t* d = message.data;
    // The count of pairs is byte 10, so the message needs at least 11 bytes. With a count of 0 no
    // condition can fail, and only the interval bytes decide.
    if ((word & ~0xFFu) != kPgnGroupFunction || message.length <= 10 || d[0] != 0 ||
        (destination != 255 && destination != mChannel.ownAddress) || Read24(d + 1) != kPgnAddressClaim) {
        return false;
    }
    const uint64_t name = Name();
    auto bits = [name](int first, int count) {
        return static_cast<uint32_t>((name >> first) & ((1ull << count) - 1));
    };
    const uint8_t pairs = d[10];
    uint8_t codes[256] = {};
    uint16_t at = 11;
    bool mismatch = false;
    for (int i = 0; i < pairs; ++i) {
        // The pairs must lie within the message; a list that runs past its
        // end is malformed and neither matches nor gets an answer.
        if (at >= message.length) return false;
        const uint8_t field = d[at++];
        // The width of a value depends on its field number: three bytes for 1, two for 2 and one
        // for the rest. A wrong width here would shift the reading of the pairs that follow. The
        // two-byte value keeps 11 bits, matching the 11 name bits it is compared with.
        const uint16_t size = field == 1 ? 3 : field == 2 ? 2 : 1;
        if (at + size > message.length) return false;
        uint8_t code = 1;
        const uint32_t value = size == 3 ? Read24(d + at) : size == 2 ? (d[at] | (d[at + 1] & 7u) << 8) : d[at];
        // Code 0 is a match, 3 a value that differs from the name, and 1 a field with no
        // comparison here. Any code but 0 makes the whole request a mismatch.
        switch (field) {
        case 2: code = value == bits(21, 11) ? 0 : 3; break;
        case 3: code = value == bits(32, 3) ? 0 : 3; break;
        case 4: code = value == bits(35, 5) ? 0 : 3; break;
        case 5: code = value == bits(40, 8) ? 0 : 3; break;
        case 7: code = value == bits(49, 7) ? 0 : 3; break;
        case 8: code = value == bits(56, 4) ? 0 : 3; break;
        case 9: code = value == bits(60, 3) ? 0 : 3; break;
        default: code = 1; break;
        }
        at = static_cast<uint16_t>(at + size);
        codes[i] = code;
        if (code != 0) mismatch = true;
    }
    // The claim is not sent periodically, so the request may not set an interval: those four bytes
    // must be 0xFF. The two bytes after them may be 0xFF or 0.
    bool intervalOk = d[4] == 0xFF && d[5] == 0xFF && d[6] == 0xFF && d[7] == 0xFF && (d[8] == 0xFF || d[8] == 0) &&
                      (d[9] == 0xFF || d[9] == 0);
    const bool match = !mismatch && intervalOk;
    if (destination != mChannel.ownAddress || match || mChannel.ownAddress == 254) return match;

    // The reply comes from the same pool as the request, so a request received by transport is
    // answered by transport. An empty pool means no reply, and the result stays the same.
    tN2kMessage* reply = Take(message.kind);
    if (reply == nullptr) return match;
    reply->priority = 3;
    reply->pgn = kPgnGroupFunction | message.peer;
    uint8_t* r = reply->data;
    r[0] = 2;
    Put24(r + 1, kPgnAddressClaim);
    r[4] = intervalOk ? 0 : 0x30;
    r[5] = pairs;
    // Two codes share a byte, the earlier one in the low half. With three pairs this makes two
    // bytes, and the unused upper half of the second is filled with 0xF.
    const int bytes = (pairs + 1) / 2;
    for (int i = 0; i < bytes; ++i) {
        const uint8_t low = codes[2 * i] & 0xF;
        const uint8_t high = 2 * i + 1 < pairs ? (codes[2 * i + 1] & 0xF) : 0xF;
        r[6 + i] = static_cast<uint8_t>(low | high << 4);
    }
    reply->length = static_cast<uint16_t>(6 + bytes);
    if (reply->kind == kN2kFastPacket) {
        QueueFast(reply, &mChannel.sequence);
    } else {
        reply->status = nullptr;
        reply->state = kTxNotStarted;
        reply->timer = 0;
        reply->peer = message.peer;
        InsertSorted(mChannel.rtsTx, reply, PeerKey);
    }
    return match;
}

// --- ISO transport: reception -----------------------------------------------

void tN2kStack::TpOnBam(const tCanFrame& frame)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    const uint32_t pgn = Read24(frame.data + 5) & 0x3FFFF;
    const uint16_t size = static_cast<uint16_t>(frame.data[1] | frame.data[2] << 8);
    tN2kMessage* m = FindByPeer(mChannel.bamRx, source);
    // An unknown PGN or a message too long for the buffer is ignored without an answer, as it is a
    // broadcast. What the same sender had open is dropped as well, because its announcement
    // replaces the earlier one.
    if (FindPgn(ComparablePgn(pgn)) == nullptr || size > kN2kMultiPacketBytes) {
        Drop(mChannel.bamRx, m);
        return;
    }
    if (m == nullptr) {
        m = Take(kN2kMultiPacket);
        if (m == nullptr) return;
        m->peer = source;
        InsertSorted(mChannel.bamRx, m, PeerKey);
    }
    // The destination byte is set to 255, so later code that reads it sees a broadcast, whatever
    // the sender put there.
    m->pgn = N2kIsPdu1(pgn) ? ((pgn & ~0xFFu) | 0xFF) : pgn;
    m->length = size;
    m->packets = 0;
    m->timer = kTpPacketTicks;
}

void tN2kStack::TpOnBamData(const tCanFrame& frame)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    tN2kMessage* m = FindByPeer(mChannel.bamRx, source);
    if (m == nullptr) return;
    // Packets are numbered from 1 and must arrive in order. A broadcast offers no way to ask for a
    // repeat, so a gap ends the transfer.
    if (frame.data[0] != m->packets + 1) {
        Drop(mChannel.bamRx, m);
        return;
    }
    const uint32_t offset = m->packets * 7u;
    // The last packet is padded, and just the rest of the message is copied: 20 bytes arrive as 7,
    // 7 and 6. The offset test also covers an announced length of 0.
    const uint32_t n = offset < m->length ? std::min<uint32_t>(7, m->length - offset) : 0;
    std::memcpy(m->data + offset, frame.data + 1, n);
    ++m->packets;
    if (m->packets * 7u < m->length) {
        m->timer = kTpPacketTicks;
        return;
    }
    Unlink(mChannel.bamRx, m);
    // A commanded address is tested first, and when it applies the group-function test is skipped.
    // The message goes to the received queue in both cases.
    if (!IsCommandedAddress(*m) && HandleGroupFunction(*m)) AddressClaimStep(255, true, nullptr);
    Append(mChannel.received, m);
}

void tN2kStack::TpRefuse(const tCanFrame& rts)
{
    tCanFrame abort = rts;
    const uint32_t source = rts.identifier & 0xFF;
    const uint32_t destination = (rts.identifier >> 8) & 0xFF;
    // Source and destination change places, so the answer goes back to the sender of the request.
    // The first data byte becomes 255, the abort code, and bytes 5-7 keep the PGN so that the peer
    // knows which transfer is meant.
    abort.identifier = (rts.identifier & ~0xFFFFu) | source << 8 | destination;
    abort.flags = kCanFrameExtended;
    abort.length = 8;
    std::memset(abort.data, 0xFF, 5);
    if (!ClaimPending() && mChannel.ownAddress != 254) Write(abort);
}

// Builds the 8-byte connection frame for one transfer. Unused bytes stay 0xFF, and the PGN takes
// the last three. BAM goes to everyone, the other controls to the transfer's peer.
int16_t tN2kStack::TpSendControl(uint8_t control, const tN2kMessage& transfer)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    d[0] = control;
    const uint32_t pgn = transfer.pgn & 0x3FFFF;
    Put24(d + 5, pgn);
    const bool ownSide = control == kTpCts || control == kTpEndOfMessage || control == kTpAbort;
    // CTS, end of message and abort answer a transfer that the peer began. For an addressed PGN
    // the stored low byte is the destination, so it is sent as 0.
    if (ownSide && ((pgn >> 8) & 0xFF) < 0xF0) d[5] = 0;
    const uint16_t packets = PacketCount(transfer.length);
    switch (control) {
    case kTpRts:
    case kTpBam:
        Put16(d + 1, transfer.length);
        d[3] = static_cast<uint8_t>(packets);
        break;
    case kTpCts:
        // Packet numbers start at 1, so the next one wanted is the count received plus one. Two
        // packets are asked for at a time.
        d[1] = transfer.packets * 7u <= transfer.length ? 2 : 1;
        d[2] = static_cast<uint8_t>(transfer.packets + 1);
        break;
    case kTpEndOfMessage:
        Put16(d + 1, transfer.length);
        d[3] = static_cast<uint8_t>(packets);
        break;
    default:
        break;
    }
    const uint8_t destination = control == kTpBam ? 255 : transfer.peer;
    return WriteFrame(0x18EC0000u | static_cast<uint32_t>(destination) << 8 | mChannel.ownAddress, d, 8);
}

int16_t tN2kStack::TpSendCts(tN2kMessage& transfer)
{
    const uint16_t remaining = static_cast<uint16_t>(PacketCount(transfer.length) - transfer.packets);
    const int16_t result = TpSendControl(kTpCts, transfer);
    if (result == kCanOk) {
        // The window is also limited by what is left: for 20 bytes, three packets, the first CTS
        // opens two and the second one. If the frame cannot be sent, the state stays at kRxSendCts
        // and TpTxStep tries again on the next poll.
        transfer.window = static_cast<uint8_t>(std::min<uint16_t>(
            transfer.packets * 7u <= transfer.length ? 2 : 1, remaining));
        transfer.timer = kTpCtsTicks;
        transfer.state = kRxReceiving;
    }
    return result;
}

int16_t tN2kStack::TpSendData(const tN2kMessage& transfer, uint8_t destination)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    d[0] = static_cast<uint8_t>(transfer.packets + 1);
    const uint32_t offset = transfer.packets * 7u;
    // The last packet copies just the remaining bytes, and the 0xFF fill pads it to full length.
    if (offset < transfer.length) std::memcpy(d + 1, transfer.data + offset, std::min<uint32_t>(7, transfer.length - offset));
    return WriteFrame(0x18EB0000u | static_cast<uint32_t>(destination) << 8 | mChannel.ownAddress, d, 8);
}

void tN2kStack::TpOnRts(const tCanFrame& frame)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    const uint32_t pgn = Read24(frame.data + 5) & 0x3FFFF;
    const uint16_t size = static_cast<uint16_t>(frame.data[1] | frame.data[2] << 8);
    tN2kMessage* m = FindByPeer(mChannel.rtsRx, source);
    // Unlike a broadcast, a refused request is answered with an abort, so the peer need not wait
    // for its timeout.
    if (FindPgn(ComparablePgn(pgn)) == nullptr || size > kN2kMultiPacketBytes) {
        TpRefuse(frame);
        Drop(mChannel.rtsRx, m);
        return;
    }
    if (m == nullptr) {
        m = Take(kN2kMultiPacket);
        if (m == nullptr) {
            TpRefuse(frame);
            return;
        }
        m->peer = source;
        InsertSorted(mChannel.rtsRx, m, PeerKey);
    }
    m->pgn = N2kIsPdu1(pgn) ? ((pgn & ~0xFFu) | mChannel.ownAddress) : pgn;
    m->length = size;
    // A repeated request from the same peer reuses the record and begins again at packet 1. The
    // timer of 0 does no harm, because ExpireRx looks at transfers in the receiving state, which
    // TpSendCts enters together with a fresh timer.
    m->packets = 0;
    m->timer = 0;
    m->state = kRxSendCts;
    TpSendCts(*m);
}

void tN2kStack::TpOnData(const tCanFrame& frame)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    tN2kMessage* m = FindByPeer(mChannel.rtsRx, source);
    if (m == nullptr) return;
    // Data before the CTS has gone out, or with the wrong number, aborts the transfer. The abort
    // is sent before the record is dropped, since it takes peer and PGN from it.
    if (m->state != kRxReceiving || frame.data[0] != m->packets + 1) {
        TpSendControl(kTpAbort, *m);
        Drop(mChannel.rtsRx, m);
        return;
    }
    const uint32_t offset = m->packets * 7u;
    // The last packet carries only what is left of the message.
    const uint32_t n = offset < m->length ? std::min<uint32_t>(7, m->length - offset) : 0;
    std::memcpy(m->data + offset, frame.data + 1, n);
    ++m->packets;
    if (m->window > 0) --m->window;
    // The end is acknowledged before the record changes lists. A message that ends inside a window
    // therefore never asks for more packets.
    if (m->packets * 7u >= m->length) {
        TpSendControl(kTpEndOfMessage, *m);
        Unlink(mChannel.rtsRx, m);
        Complete(m);
        return;
    }
    if (m->window == 0) {
        m->state = kRxSendCts;
        TpSendCts(*m);
    } else {
        m->timer = kTpPacketTicks;
    }
}

// Reports the result to the sender's status word, if there is one, and frees the record. The
// transfer must not be used after this call, so loops leave at once or save the next link first.
void tN2kStack::EndTransfer(tN2kMessage*& list, tN2kMessage* transfer, uint16_t status)
{
    if (transfer->status != nullptr) *transfer->status = status;
    Unlink(list, transfer);
    Release(transfer);
}

void tN2kStack::TpOnCts(const tCanFrame& frame)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    tN2kMessage* m = FindByPeer(mChannel.rtsTx, source);
    if (m == nullptr || m->state == kTxNotStarted) return;
    if (ComparablePgn(m->pgn) != ComparablePgn(Read24(frame.data + 5))) return;
    // A CTS for zero packets asks the sender to pause. The transfer then waits for another CTS,
    // and ExpireTx fails it if none comes within the hold time.
    if (frame.data[1] == 0) {
        m->window = 0;
        m->state = kTxWaitCts;
        m->timer = kTpHoldTicks;
        return;
    }
    const uint16_t total = PacketCount(m->length);
    // The peer may step back to have packets repeated, but it cannot skip ahead. After 4 packets
    // sent, a request for packet 3 sets the count to 2, and sending goes on at byte 14.
    const uint8_t next = frame.data[2];
    // A request for packet 0 or beyond the message is not a valid CTS.
    if (next == 0 || next > total || next > m->packets + 1) return;
    m->packets = static_cast<uint8_t>(next - 1);
    m->window = static_cast<uint8_t>(std::min<uint16_t>(frame.data[1], total - m->packets));
    m->state = kTxSending;
}

void tN2kStack::TpOnEndOfMessage(const tCanFrame& frame)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    const uint16_t size = static_cast<uint16_t>(frame.data[1] | frame.data[2] << 8);
    for (tN2kMessage* m = mChannel.rtsTx; m != nullptr; m = m->next) {
        // Success is reported just when all packets have gone out and peer, length and PGN agree.
        // A late acknowledgement of an earlier transfer thus does not end a newer one of another
        // length or PGN.
        if (m->peer == source && m->state == kTxWaitEnd && m->length == size &&
            ComparablePgn(m->pgn) == ComparablePgn(Read24(frame.data + 5))) {
            EndTransfer(mChannel.rtsTx, m, kN2kTransferDone);
            return;
        }
    }
}

// The frame does not say which side began the transfer, so both directions are searched. Each loop
// stops after its match because the record has been released.
void tN2kStack::TpOnAbort(const tCanFrame& frame)
{
    const uint8_t source = static_cast<uint8_t>(frame.identifier & 0xFF);
    const uint32_t pgn = ComparablePgn(Read24(frame.data + 5));
    for (tN2kMessage* m = mChannel.rtsTx; m != nullptr; m = m->next) {
        if (m->peer == source && ComparablePgn(m->pgn) == pgn) {
            EndTransfer(mChannel.rtsTx, m, kN2kTransferFailed);
            break;
        }
    }
    for (tN2kMessage* m = mChannel.rtsRx; m != nullptr; m = m->next) {
        if (m->peer == source && ComparablePgn(m->pgn) == pgn) {
            Drop(mChannel.rtsRx, m);
            break;
        }
    }
}

void tN2kStack::ExpireRx()
{
    for (tN2kMessage** p = &mChannel.rtsRx; *p != nullptr;) {
        tN2kMessage* m = *p;
        // Transfers still waiting to send a CTS are left alone, as their timer is not running. The
        // abort tells the peer that the unit has given up.
        if (m->state == kRxReceiving && m->timer == 0) {
            TpSendControl(kTpAbort, *m);
            *p = m->next;
            Release(m);
        } else {
            p = &m->next;
        }
    }
}

// --- ISO transport and fast packet: transmission ----------------------------

void tN2kStack::SendFastPacketFrames()
{
    tN2kMessage* m = mChannel.fastTx.head;
    if (m == nullptr || ClaimPending() || mChannel.ownAddress == 254) return;
    const uint32_t identifier = ((m->pgn & 0x3FFFF) | static_cast<uint32_t>(m->priority & 7) << 18) << 8 |
                                mChannel.ownAddress;
    // Frame 0 carries 6 bytes and the others 7, rounded up: 13 bytes need 2 frames and 14 need 3.
    const uint8_t frames = static_cast<uint8_t>(m->length <= 6 ? 1 : 1 + (m->length - 6 + 6) / 7);
    // The frame counter lives in the low 5 bits of the sequence byte; the
    // frames already sent are counted apart so that frame 31 ends the loop.
    while (m->packets < frames) {
        const uint8_t counter = m->packets;
        uint8_t d[8];
        std::memset(d, 0xFF, sizeof d);
        d[0] = static_cast<uint8_t>((m->sequence & 0xE0) | counter);
        uint16_t n = 0;
        if (counter == 0) {
            d[1] = static_cast<uint8_t>(m->length);
            n = std::min<uint16_t>(6, m->length);
            std::memcpy(d + 2, m->data, n);
        } else {
            n = std::min<uint16_t>(7, static_cast<uint16_t>(m->length - m->sent));
            std::memcpy(d + 1, m->data + m->sent, n);
        }
        // The counters move on after a successful write, so a refused frame is built again in the
        // same way next time.
        if (WriteFrame(identifier, d, 8) != kCanOk) return;
        m->sent = static_cast<uint16_t>(m->sent + n);
        ++m->packets;
        m->sequence = static_cast<uint8_t>((m->sequence & 0xE0) | (m->packets & 0x1F));
    }
    mChannel.fastTx.head = m->next;
    if (mChannel.fastTx.head == nullptr) mChannel.fastTx.tail = nullptr;
    Release(m);
}

void tN2kStack::BamTxStep()
{
    tN2kMessage* m = mChannel.bamTx.head;
    if (m == nullptr || m->timer != 0) return;
    auto end = [this, m](uint16_t status) {
        if (m->status != nullptr) *m->status = status;
        mChannel.bamTx.head = m->next;
        if (mChannel.bamTx.head == nullptr) mChannel.bamTx.tail = nullptr;
        Release(m);
    };
    // If the address is lost during a broadcast, the transfer fails, because its packets could no
    // longer come from the same source. One that has not started stays in the queue until an
    // address is available.
    if (ClaimPending() || mChannel.ownAddress == 254) {
        if (m->state == kTxSending) end(kN2kTransferFailed);
        return;
    }
    if (m->state == kTxNotStarted) {
        // A failed announcement is tried again on the next poll, as no receiver has seen it. A
        // failed data packet ends the transfer instead.
        if (TpSendControl(kTpBam, *m) == kCanOk) {
            m->state = kTxSending;
            m->packets = 0;
            m->timer = kBamPacketTicks;
        }
        return;
    }
    if (TpSendData(*m, 255) != kCanOk) {
        end(kN2kTransferFailed);
        return;
    }
    ++m->packets;
    // The timer keeps the gap between packets. After the last packet the transfer counts as done,
    // since nobody acknowledges a broadcast.
    if (m->packets * 7u < m->length) m->timer = kBamPacketTicks;
    else end(kN2kTransferDone);
}

void tN2kStack::TpTxStep()
{
    for (tN2kMessage* m = mChannel.rtsTx; m != nullptr; m = m->next) {
        if (m->state == kTxNotStarted) {
            if (TpSendControl(kTpRts, *m) == kCanOk) {
                m->state = kTxWaitCts;
                m->timer = kTpCtsTicks;
            }
        } else if (m->state == kTxSending) {
            // Each transfer sends one packet per poll, so several peers are served in turn. A
            // packet the link refuses is tried again on the next poll.
            if (TpSendData(*m, m->peer) != kCanOk) continue;
            ++m->packets;
            if (m->window > 0) --m->window;
            if (m->window == 0 || m->packets >= PacketCount(m->length)) {
                // After the last packet the peer owes an end of message, otherwise another CTS.
                // Both waits use the same time limit.
                m->state = m->packets * 7u >= m->length ? kTxWaitEnd : kTxWaitCts;
                m->timer = kTpCtsTicks;
            }
        }
    }
    for (tN2kMessage* m = mChannel.rtsRx; m != nullptr; m = m->next) {
        // Repeats the CTS for receptions where the link refused it earlier.
        if (m->state == kRxSendCts) TpSendCts(*m);
    }
}

void tN2kStack::ExpireTx()
{
    for (tN2kMessage* m = mChannel.rtsTx; m != nullptr;) {
        // EndTransfer puts the record on the free list and overwrites its next field, so the
        // following record is fetched first.
        tN2kMessage* next = m->next;
        if ((m->state == kTxWaitCts || m->state == kTxWaitEnd) && m->timer == 0) {
            EndTransfer(mChannel.rtsTx, m, kN2kTransferFailed);
        }
        m = next;
    }
}

// --- Senders -----------------------------------------------------------------

int16_t tN2kStack::SendSingleMessage(uint32_t pgn, const uint8_t* data, uint8_t length)
{
    tKernelLockGuard lock;
    const uint8_t own = GetOwnAddress(0);
    if (own >= 254) return kN2kCannotSend;
    tN2kMessage* m = Take(kN2kSingleFrame);
    if (m == nullptr) return kN2kCannotSend;
    m->priority = static_cast<uint8_t>(pgn >> 24);
    m->pgn = pgn & 0x3FFFF;
    m->length = length;
    std::memset(m->data, 0xFF, 8);
    std::memcpy(m->data, data, length);
    return SendSingleFrame(0, &m);
}

// Common path of the fast-packet senders, which pass bodies of up to 134 bytes. The data is copied
// into the record, so the caller's buffer may go out of scope as soon as this returns.
int16_t tN2kStack::QueueFastMessage(uint32_t pgn, uint8_t priority, const uint8_t* data, uint16_t length,
                                       uint8_t* counter)
{
    tKernelLockGuard lock;
    const uint8_t own = GetOwnAddress(0);
    if (own >= 254) return kN2kCannotSend;
    tN2kMessage* m = Take(kN2kFastPacket);
    if (m == nullptr) return kN2kCannotSend;
    m->priority = priority;
    m->pgn = pgn & 0x3FFFF;
    m->length = length;
    std::memcpy(m->data, data, length);
    return QueueFastPacket(0, &m, counter);
}

namespace {

// A single-frame sender's PGN with its priority in the top byte.
constexpr uint32_t WithPriority(uint32_t pgn, uint8_t priority)
{
    return pgn | static_cast<uint32_t>(priority) << 24;
}

void Header(uint8_t* d)
{
    d[0] = kN2kProprietaryHeader0;
    d[1] = kN2kProprietaryHeader1;
}

// Packs two 4-bit values into a byte, so low 3 and high 10 give 0xA3. A value of 255 fills its
// half with ones.
uint8_t Nibbles(uint8_t low, uint8_t high)
{
    return static_cast<uint8_t>((low & 0xF) | high << 4);
}

}  // namespace

int16_t tN2kStack::SendIsoRequest(uint32_t pgn, uint8_t destination, uint8_t priority)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    Put24(d, pgn);
    // The destination goes into the low byte of the PGN, which has room for it because this is an
    // addressed PGN. Three bytes are sent, as the body is just the wanted PGN.
    return SendSingleMessage(WithPriority(kPgnIsoRequest | destination, priority & 7), d, 3);
}

int16_t tN2kStack::SendClearFluidWarning(uint16_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5)
{
    uint8_t d[8];
    Header(d);
    Put16(d + 2, a1);
    d[4] = Nibbles(a2, a3);
    d[5] = Nibbles(a4, a5);
    d[6] = d[7] = 0xFF;
    return SendSingleMessage(WithPriority(65292, 6), d, 8);
}

int16_t tN2kStack::SendSetEngineAndTank(uint8_t a1, uint16_t a2, uint16_t a3, uint16_t a4, uint8_t a5)
{
    uint8_t d[10];
    Header(d);
    d[2] = a1;
    Put16(d + 3, a2);
    Put16(d + 5, a3);
    Put16(d + 7, a4);
    // The upper half of the last byte goes out as zero, whereas SendProprietary65289 and
    // SendProprietary65290 fill it with ones.
    d[9] = a5 & 0xF;
    return QueueFastMessage(130835, 6, d, sizeof d, &mSeqSetEngineAndTank);
}

int16_t tN2kStack::SendGpsModuleConfig(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    Header(d);
    d[2] = a1;
    d[3] = a2;
    // One byte holds a3 in bits 0-3 and a4 in bits 4-5; the two bits above are set to one.
    d[4] = static_cast<uint8_t>(0xC0 | (a4 & 3) << 4 | (a3 & 0xF));
    return SendSingleMessage(WithPriority(65293, 6), d, 8);
}

int16_t tN2kStack::SendProprietary65287(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    Header(d);
    d[2] = a2;
    d[3] = a1;
    d[4] = a3;
    d[5] = Nibbles(a4, a5);
    return SendSingleMessage(WithPriority(65287, 6), d, 8);
}

int16_t tN2kStack::SendProprietary130836(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5, uint32_t a6,
                                         uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11, uint8_t a12)
{
    uint8_t d[14];
    Header(d);
    // The second argument is written before the first, here and in the other numbered proprietary
    // senders. The order of the arguments is therefore not the order of the bytes.
    d[2] = a2;
    d[3] = a1;
    d[4] = a3;
    d[5] = Nibbles(a4, a5);
    Put32(d + 6, a6);
    d[10] = Nibbles(a7, a8);
    d[11] = Nibbles(a9, a10);
    d[12] = a11;
    d[13] = a12;
    return QueueFastMessage(130836, 6, d, sizeof d, &mSeq130836);
}

int16_t tN2kStack::SendProprietary65289(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    Header(d);
    d[2] = a2;
    d[3] = a1;
    d[4] = a3;
    d[5] = a4 | 0xF0;
    return SendSingleMessage(WithPriority(65289, 6), d, 8);
}

int16_t tN2kStack::SendProprietary65290(uint8_t a1, uint8_t a2, uint8_t a3, uint16_t a4, uint8_t a5)
{
    uint8_t d[8];
    Header(d);
    d[2] = a2;
    d[3] = a1;
    d[4] = a3;
    Put16(d + 5, a4);
    d[7] = a5 | 0xF0;
    return SendSingleMessage(WithPriority(65290, 6), d, 8);
}

int16_t tN2kStack::SendWaterDepth(uint32_t depth, int16_t offset)
{
    uint8_t d[8];
    // The depth starts at byte 1, so it is written byte by byte through Put32 and needs no
    // alignment.
    d[0] = 0xFF;
    Put32(d + 1, depth);
    Put16(d + 5, static_cast<uint16_t>(offset));
    d[7] = 0xFF;
    return SendSingleMessage(WithPriority(128267, 3), d, 8);
}

int16_t tN2kStack::SendSpeed(uint16_t water, uint16_t ground)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    Put16(d + 1, water);
    Put16(d + 3, ground);
    // Bytes 5-7 keep their 0xFF fill, as they are not set here.
    return SendSingleMessage(WithPriority(128259, 2), d, 8);
}

int16_t tN2kStack::SendProprietary130837(uint8_t a1, uint8_t a2, uint8_t a3, uint16_t a4, uint16_t a5, uint16_t a6,
                                         uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11)
{
    uint8_t d[15];
    Header(d);
    d[2] = a2;
    d[3] = a1;
    d[4] = a3;
    Put16(d + 5, a4);
    Put16(d + 7, a5);
    Put16(d + 9, a6);
    d[11] = a7 | 0xF0;
    d[12] = Nibbles(a8, a9);
    d[13] = a10;
    d[14] = a11;
    return QueueFastMessage(130837, 6, d, sizeof d, &mSeq130837);
}

int16_t tN2kStack::SendProprietary130831(uint8_t a1, uint8_t a2, uint8_t a3, uint16_t a4, uint16_t a5, uint16_t a6,
                                         uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11, uint8_t a12,
                                         uint8_t a13)
{
    uint8_t d[16];
    Header(d);
    d[2] = a2;
    d[3] = a1;
    d[4] = a3;
    Put16(d + 5, a4);
    Put16(d + 7, a5);
    Put16(d + 9, a6);
    // a7 takes bits 0-1 and a8 bits 2-5, under two bits set to one. The fuel model passes 127 for
    // both, and the masks turn that into 0xFF.
    d[11] = static_cast<uint8_t>(0xC0 | (a8 & 0xF) << 2 | (a7 & 3));
    d[12] = a9 | 0xF0;
    d[13] = Nibbles(a10, a11);
    d[14] = a12;
    d[15] = a13;
    return QueueFastMessage(130831, 6, d, sizeof d, &mSeq130831);
}

int16_t tN2kStack::SendReprogramData(uint16_t imageId, uint16_t block, const uint8_t* image, uint32_t imageLength)
{
    uint8_t d[134];
    std::memset(d, 0xFF, sizeof d);
    Header(d);
    Put16(d + 2, imageId);
    Put16(d + 4, block);
    // An image is cut into blocks of 128 bytes, and the last one is padded with 0xFF. With 300
    // bytes, block 2 starts at 256 and carries 44. A block past the end, or a null image, goes out
    // as padding alone.
    const uint64_t offset = static_cast<uint64_t>(block) * 128;
    if (image != nullptr && offset < imageLength) {
        std::memcpy(d + 6, image + offset, static_cast<size_t>(std::min<uint64_t>(128, imageLength - offset)));
    }
    return QueueFastMessage(130818, 4, d, sizeof d, &mSeqReprogramData);
}

int16_t tN2kStack::SendReprogramRequest(uint16_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint16_t a5, uint32_t a6,
                                        uint8_t a7)
{
    uint8_t d[14];
    Header(d);
    Put16(d + 2, a1);
    d[4] = a2;
    d[5] = a3;
    d[6] = a4;
    Put16(d + 7, a5);
    Put32(d + 9, a6);
    d[13] = a7;
    return QueueFastMessage(130819, 7, d, sizeof d, &mSeqReprogramRequest);
}

int16_t tN2kStack::SendReprogramStatus(uint8_t flag, uint32_t status)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    Header(d);
    d[2] = flag != 0 ? 1 : 0;
    Put32(d + 3, status);
    // A status that cannot be sent is reported as such (-8), like the other
    // senders.
    return SendSingleMessage(WithPriority(130820, 6), d, 7);
}

// --- The stack's own answers -------------------------------------------------

void tN2kStack::AnswerIsoRequest(const tN2kMessage& request)
{
    tKernelLockGuard lock;
    const uint8_t own = GetOwnAddress(0);
    if (own >= 254 || request.length < 3) return;
    const uint8_t destination = static_cast<uint8_t>(request.pgn & 0xFF);
    if (destination != own && destination != 255) return;
    const uint32_t pgn = Read24(request.data);
    switch (pgn) {
    case kPgnAddressClaim:
        return;
    case kPgnPgnList: {
        // A broadcast request is answered to everyone, an addressed one to its sender. Product
        // information goes to everyone in both cases.
        const uint8_t to = destination == 255 ? 255 : request.peer;
        SendTxPgnList(0, to, kN2kFastPacket);
        SendRxPgnList(0, to, kN2kFastPacket);
        return;
    }
    case kPgnProductInfo:
    case kPgnProprietaryProductInfo:
        SendProductInfo(0, 255, kN2kFastPacket);
        return;
    default:
        // A refusal is sent just for a request addressed to this unit. If every device refused an
        // unknown broadcast request, the bus would fill with refusals.
        if (destination == own) SendNak(0, pgn);
        return;
    }
}

// Queues the list of PGNs the unit sends; the leading 0 marks it as such, and SendRxPgnList uses
// 1. Entries are three bytes wide, and places not named in the offset table stay zero. A PGN added
// to one table needs an entry in the other.
int16_t tN2kStack::SendTxPgnList(uint8_t channel, uint8_t destination, uint8_t kind)
{
    tKernelLockGuard lock;
    uint8_t d[40];
    std::memset(d, 0, sizeof d);
    d[0] = 0;
    const uint32_t pgns[7] = {59392, 59904, 60160, 60416, 60928, 126464, 126996};
    const int at[7] = {1, 4, 7, 10, 13, 19, 22};
    for (int i = 0; i < 7; ++i) Put24(d + at[i], pgns[i]);
    return QueueAnswer(channel, kind, kPgnPgnList | destination, d, sizeof d, destination, &mSeqPgnList);
}

int16_t tN2kStack::SendRxPgnList(uint8_t channel, uint8_t destination, uint8_t kind)
{
    tKernelLockGuard lock;
    uint8_t d[34];
    std::memset(d, 0, sizeof d);
    d[0] = 1;
    const uint32_t pgns[5] = {59392, 59904, 60160, 60416, 60928};
    for (int i = 0; i < 5; ++i) Put24(d + 1 + 3 * i, pgns[i]);
    return QueueAnswer(channel, kind, kPgnPgnList | destination, d, sizeof d, destination, &mSeqPgnList);
}

// Fills the fixed 134-byte layout: two numbers, four text fields of 32 bytes and two closing
// bytes. snprintf ends every text with a null and cuts it to 31 characters, and the rest of the
// field stays zero from the memset.
void tN2kStack::BuildProductInfo(uint8_t out[134]) const
{
    std::memset(out, 0, 134);
    Put16(out, 1200);
    Put16(out + 2, 1857);
    std::snprintf(reinterpret_cast<char*>(out + 4), 32, "%.31s", mModelId.c_str());
    std::snprintf(reinterpret_cast<char*>(out + 36), 32, "%d.%d.%d", kUnitSoftwareVersion[0], kUnitSoftwareVersion[1],
                  kUnitSoftwareVersion[2]);
    std::snprintf(reinterpret_cast<char*>(out + 68), 32, "%d.%d.%d", kUnitModelVersion[0], kUnitModelVersion[1],
                  kUnitModelVersion[2]);
    std::snprintf(reinterpret_cast<char*>(out + 100), 32, "%llu", static_cast<unsigned long long>(mSerialNumber));
    out[132] = 255;
    out[133] = 1;
}

int16_t tN2kStack::SendProductInfo(uint8_t channel, uint8_t destination, uint8_t kind)
{
    uint8_t d[134];
    BuildProductInfo(d);
    return QueueAnswer(channel, kind, kPgnProductInfo, d, sizeof d, destination, &mSeqProductInfo);
}

// Sends one of the stack's own answers by the way its kind asks for; a kind other than
// multi-packet becomes a fast packet. The sequence counter serves fast packets and the destination
// serves the transport, which gets no status word, so nobody learns how the transfer ended.
int16_t tN2kStack::QueueAnswer(uint8_t channel, uint8_t kind, uint32_t pgnWord, const uint8_t* data, uint16_t length,
                               uint8_t destination, uint8_t* counter)
{
    tKernelLockGuard lock;
    tN2kMessage* m = Take(kind == kN2kMultiPacket ? kN2kMultiPacket : kN2kFastPacket);
    if (m == nullptr) return kN2kCannotSend;
    m->priority = 6;
    m->pgn = pgnWord;
    m->length = length;
    std::memcpy(m->data, data, length);
    if (m->kind == kN2kMultiPacket) return QueueMultiPacket(channel, &m, destination, nullptr);
    return QueueFastPacket(channel, &m, counter);
}

int16_t tN2kStack::SendNak(uint8_t, uint32_t pgn)
{
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    d[0] = 1;
    Put24(d + 5, pgn);
    // The refusal goes to all devices rather than to the requester, with the refused PGN in the
    // last three bytes.
    return SendSingleMessage(WithPriority(kPgnIsoAck | 0xFF, 6), d, 8);
}

// --- Entry points on the unit's stack ---------------------------------------

int16_t N2kStackInit(uint64_t serialNumber)
{
    // The model id is set first, so that it is in place before the channel opens and product
    // information can be asked for.
    tN2kStack::The().SetModelId(GetProgramBaseName());
    return tN2kStack::The().StackInit(serialNumber);
}
void N2kResetPools() { tN2kStack::The().ResetPools(); }
int16_t N2kOpenChannel(uint8_t hardwareChannel, uint8_t preferredAddress, const uint8_t* name, uint8_t* channel)
{
    return tN2kStack::The().OpenChannel(hardwareChannel, preferredAddress, name, channel);
}
uint8_t N2kGetOwnAddress(uint8_t channel) { return tN2kStack::The().GetOwnAddress(channel); }
void N2kTick() { tN2kStack::The().Tick(); }
void N2kPoll(uint8_t channel) { tN2kStack::The().Poll(channel); }
int16_t N2kAllocMessage(uint8_t channel, uint8_t kind, tN2kMessage** record)
{
    return tN2kStack::The().AllocMessage(channel, kind, record);
}
int16_t N2kFreeMessage(uint8_t channel, tN2kMessage** record) { return tN2kStack::The().FreeMessage(channel, record); }
int16_t N2kSendSingleFrame(uint8_t channel, tN2kMessage** record)
{
    return tN2kStack::The().SendSingleFrame(channel, record);
}
int16_t N2kQueueFastPacket(uint8_t channel, tN2kMessage** record, uint8_t* counter)
{
    return tN2kStack::The().QueueFastPacket(channel, record, counter);
}
int16_t N2kQueueMultiPacket(uint8_t channel, tN2kMessage** record, uint8_t destination, uint16_t* status)
{
    return tN2kStack::The().QueueMultiPacket(channel, record, destination, status);
}
int16_t N2kGetReceived(uint8_t channel, tN2kMessage** record) { return tN2kStack::The().GetReceived(channel, record); }
void N2kDispatchReceived(tN2kMessageHandler handler) { tN2kStack::The().DispatchReceived(handler); }
int16_t N2kSendIsoRequest(uint32_t pgn, uint8_t destination, uint8_t priority)
{
    return tN2kStack::The().SendIsoRequest(pgn, destination, priority);
}
int16_t N2kSendWaterDepth(uint32_t depth, int16_t offset) { return tN2kStack::The().SendWaterDepth(depth, offset); }
int16_t N2kSendSpeed(uint16_t water, uint16_t ground) { return tN2kStack::The().SendSpeed(water, ground); }
int16_t N2kSendReprogramData(uint16_t imageId, uint16_t block, const uint8_t* image, uint32_t imageLength)
{
    return tN2kStack::The().SendReprogramData(imageId, block, image, imageLength);
}
int16_t N2kSendReprogramRequest(uint16_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint16_t a5, uint32_t a6, uint8_t a7)
{
    return tN2kStack::The().SendReprogramRequest(a1, a2, a3, a4, a5, a6, a7);
}
int16_t N2kSendReprogramStatus(uint8_t flag, uint32_t status) { return tN2kStack::The().SendReprogramStatus(flag, status); }
bool N2kStackActive()
{
    tKernelLockGuard lock;
    return tN2kStack::The().IsOpen();
}
bool N2kStackHasWork()
{
    tKernelLockGuard lock;
    // Without a host interface nothing goes out or comes in: the address
    // claim's retries alone would wake every few steps for nothing. The
    // periodic step still polls the stack when it runs for other work.
    if ((CanChannelFlags() & kCanChannelHardware) == 0) return false;
    return tN2kStack::The().HasWork();
}
uint64_t N2kIsoName() { return tN2kStack::The().Name(); }
