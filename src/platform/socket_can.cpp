/*
 * Provides CAN endpoints of two kinds behind one interface, chosen by CanEndpointOpen from the
 * name's prefix. A SocketCAN endpoint owns a raw socket and leaves queueing and filtering to the
 * kernel. A virtual endpoint does both itself: Send walks the members of its bus and calls Deliver
 * on the others, which filters the frame and puts it in that member's ring for Receive. The
 * virtual side shares gBuses and one mutex; a bus is made by its first member and deleted by its
 * last.
 */
#include "platform/socket_can.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr char kVirtualPrefix[] = "virtual:";
constexpr uint32_t kStandardIdMask = 0x7FF;
constexpr uint32_t kExtendedIdMask = 0x1FFFFFFF;

// The realtime clock is needed because the kernel's SCM_TIMESTAMP values use it, and Receive
// subtracts mOpenedMs from them.
int64_t RealtimeMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// True when no bit lies above the kind's width: 0x800 fails as a standard identifier but passes as
// an extended one.
bool IdFits(const tCanWireFrame& frame)
{
    return (frame.id & ~(frame.extended ? kExtendedIdMask : kStandardIdMask)) == 0;
}

// ---------------------------------------------------------------------------
// SocketCAN

class tSocketCanEndpoint final : public tCanEndpoint {
public:
    explicit tSocketCanEndpoint(int fd) : mFd(fd), mOpenedMs(RealtimeMs()) {}
    ~tSocketCanEndpoint() override { close(mFd); }

    int Send(const tCanWireFrame& frame) override
    {
        if (frame.length > 8 || !IdFits(frame)) return EINVAL;
        can_frame raw{};
        raw.can_id = frame.id | (frame.extended ? CAN_EFF_FLAG : 0);
        raw.can_dlc = frame.length;
        std::memcpy(raw.data, frame.data, frame.length);
        const ssize_t n = send(mFd, &raw, sizeof raw, MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof raw)) return 0;
        return n < 0 ? errno : EIO;
    }

    bool Receive(tCanWireFrame* frame) override
    {
        for (;;) {
            can_frame raw{};
            iovec io{&raw, sizeof raw};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
            msghdr msg{};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(mFd, &msg, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n != static_cast<ssize_t>(sizeof raw)) return false;
            // The filter passes data frames only; a remote or error frame can
            // still arrive before the first filter is set.
            if ((raw.can_id & (CAN_RTR_FLAG | CAN_ERR_FLAG)) != 0) continue;

            // Used when the message carries no kernel timestamp, as when the SO_TIMESTAMP option
            // was refused; the frame then gets the time of reading.
            int64_t stampMs = RealtimeMs();
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                    timeval tv{};
                    std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
                    stampMs = static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
                }
            }
            frame->extended = (raw.can_id & CAN_EFF_FLAG) != 0;
            frame->id = raw.can_id & (frame->extended ? CAN_EFF_MASK : CAN_SFF_MASK);
            frame->length = raw.can_dlc > 8 ? 8 : raw.can_dlc;
            // Clears the bytes past length, so a frame struct the caller reuses keeps nothing from
            // the frame before.
            std::memset(frame->data, 0, sizeof frame->data);
            std::memcpy(frame->data, raw.data, frame->length);
            frame->timeMs = static_cast<uint32_t>(stampMs - mOpenedMs);
            return true;
        }
    }

    int SetAcceptance(uint32_t code, uint32_t mask, bool extended) override
    {
        // The kernel accepts a frame when its can_id and can_id here agree in every bit of
        // can_mask. CAN_EFF_FLAG is in both masks, so the kind must match, and CAN_RTR_FLAG is in
        // the mask but not in the id, so remote frames are refused. Standard code 0x100 with mask
        // 0x700 lets through 0x100 to 0x1FF.
        can_filter filter{};
        if (extended) {
            filter.can_id = (code & CAN_EFF_MASK) | CAN_EFF_FLAG;
            filter.can_mask = (mask & CAN_EFF_MASK) | CAN_EFF_FLAG | CAN_RTR_FLAG;
        } else {
            filter.can_id = code & CAN_SFF_MASK;
            filter.can_mask = (mask & CAN_SFF_MASK) | CAN_EFF_FLAG | CAN_RTR_FLAG;
        }
        if (setsockopt(mFd, SOL_CAN_RAW, CAN_RAW_FILTER, &filter, sizeof filter) != 0) return errno;
        return 0;
    }

private:
    int mFd;
    int64_t mOpenedMs;
};

int OpenSocketCan(const char* name, std::unique_ptr<tCanEndpoint>* out)
{
    if (name[0] == '\0' || std::strlen(name) >= IFNAMSIZ) return EINVAL;
    // Opened before the name is looked up, so a kernel without CAN support gives its own error
    // rather than ENODEV.
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return errno;
    const unsigned index = if_nametoindex(name);
    if (index == 0) {
        const int error = errno == 0 ? ENODEV : errno;
        close(fd);
        return error;
    }
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = static_cast<int>(index);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    // The endpoint closes fd from here on; if the allocation fails there is no owner, and fd is
    // closed by hand.
    out->reset(new (std::nothrow) tSocketCanEndpoint(fd));
    if (!*out) {
        close(fd);
        return ENOMEM;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// In-process virtual bus

class tVirtualCanEndpoint;

// The member pointers do not own: each endpoint is owned by whoever opened it and takes itself off
// the list in its destructor.
struct tVirtualCanBus {
    std::string name;
    std::vector<tVirtualCanEndpoint*> members;
};

std::mutex gBusesMutex;                 // guards gBuses and every bus's members and queues
std::vector<tVirtualCanBus*> gBuses;    // buses with at least one member

class tVirtualCanEndpoint final : public tCanEndpoint {
public:
    explicit tVirtualCanEndpoint(tVirtualCanBus* bus) : mBus(bus), mOpenedMs(RealtimeMs()) {}

    ~tVirtualCanEndpoint() override
    {
        std::lock_guard<std::mutex> guard(gBusesMutex);
        auto& members = mBus->members;
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i] == this) {
                members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        // The bus leaves gBuses before it is deleted, so OpenVirtual cannot find a dead one; a
        // later opening under the same name starts a new bus.
        if (members.empty()) {
            for (size_t i = 0; i < gBuses.size(); ++i) {
                if (gBuses[i] == mBus) {
                    gBuses.erase(gBuses.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
            delete mBus;
        }
    }

    int Send(const tCanWireFrame& frame) override
    {
        if (frame.length > 8 || !IdFits(frame)) return EINVAL;
        const int64_t now = RealtimeMs();
        std::lock_guard<std::mutex> guard(gBusesMutex);
        // A member whose filter refuses the frame or whose queue is full does not change the
        // result: the sender still gets 0.
        for (tVirtualCanEndpoint* member : mBus->members) {
            if (member != this) member->Deliver(frame, now);
        }
        return 0;
    }

    bool Receive(tCanWireFrame* frame) override
    {
        std::lock_guard<std::mutex> guard(gBusesMutex);
        if (mCount == 0) return false;
        *frame = mQueue[mHead];
        mHead = (mHead + 1) % kVirtualCanQueueLength;
        --mCount;
        return true;
    }

    int SetAcceptance(uint32_t code, uint32_t mask, bool extended) override
    {
        std::lock_guard<std::mutex> guard(gBusesMutex);
        // Applies to frames delivered from now on; those already queued stay. Until the first call
        // both kinds of frame are accepted.
        mFiltered = true;
        mCode = code;
        mMask = mask;
        mExtended = extended;
        return 0;
    }

private:
    // Called with gBusesMutex held.
    void Deliver(const tCanWireFrame& frame, int64_t sentMs)
    {
        if (mFiltered) {
            if (frame.extended != mExtended) return;
            // The XOR marks differing bits and the mask keeps those that count. With code 0x120
            // and mask 0x7F0, id 0x125 leaves 0 and passes, while 0x135 leaves 0x010 and is
            // dropped.
            if (((frame.id ^ mCode) & mMask) != 0) return;
        }
        // When the ring is full the new frame is dropped and the older ones are kept.
        if (mCount == kVirtualCanQueueLength) return;
        // The first free slot lies mCount places after the oldest frame, wrapping at the end: head
        // 1020 with 10 frames held gives 1030 % 1024 = 6.
        tCanWireFrame& slot = mQueue[(mHead + mCount) % kVirtualCanQueueLength];
        slot = frame;
        slot.timeMs = static_cast<uint32_t>(sentMs - mOpenedMs);
        ++mCount;
    }

    tVirtualCanBus* mBus;
    int64_t mOpenedMs;
    bool mFiltered = false;
    uint32_t mCode = 0;
    uint32_t mMask = 0;
    bool mExtended = false;
    int mHead = 0;
    int mCount = 0;
    tCanWireFrame mQueue[kVirtualCanQueueLength];
};

int OpenVirtual(const char* busName, std::unique_ptr<tCanEndpoint>* out)
{
    if (busName[0] == '\0') return EINVAL;
    std::lock_guard<std::mutex> guard(gBusesMutex);
    tVirtualCanBus* bus = nullptr;
    for (tVirtualCanBus* candidate : gBuses) {
        if (candidate->name == busName) bus = candidate;
    }
    bool made = false;
    if (bus == nullptr) {
        bus = new (std::nothrow) tVirtualCanBus;
        if (bus == nullptr) return ENOMEM;
        bus->name = busName;
        gBuses.push_back(bus);
        made = true;
    }
    auto* endpoint = new (std::nothrow) tVirtualCanEndpoint(bus);
    if (endpoint == nullptr) {
        // Only a bus made by this call is undone; it is still the last entry because the mutex has
        // been held since it was added.
        if (made) {
            gBuses.pop_back();
            delete bus;
        }
        return ENOMEM;
    }
    bus->members.push_back(endpoint);
    out->reset(endpoint);
    return 0;
}

}  // namespace

int CanEndpointOpen(const char* interfaceName, std::unique_ptr<tCanEndpoint>* out)
{
    // Destroys any endpoint the caller still holds, even if the opening then fails. It must happen
    // before OpenVirtual locks gBusesMutex, since a virtual endpoint's destructor takes the same
    // non-recursive mutex.
    out->reset();
    if (interfaceName == nullptr) return EINVAL;
    // sizeof counts the closing null, hence 9 - 1 = 8 characters; a bare "virtual:" then leaves an
    // empty bus name, which OpenVirtual refuses with EINVAL.
    const size_t prefixLength = sizeof kVirtualPrefix - 1;
    if (std::strncmp(interfaceName, kVirtualPrefix, prefixLength) == 0) {
        return OpenVirtual(interfaceName + prefixLength, out);
    }
    return OpenSocketCan(interfaceName, out);
}
