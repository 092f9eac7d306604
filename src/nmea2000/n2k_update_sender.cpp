#include "nmea2000/n2k_update_sender.h"

#include <algorithm>

#include "kernel/debug_log.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_product_table.h"
#include "nmea2000/n2k_stack.h"

namespace {

constexpr uint8_t kSendKindStatus = 0;
constexpr uint8_t kSendKindBlockRequest = 1;
constexpr uint8_t kSendStatusChecksumError = 1;
constexpr uint8_t kSendStatusNotNewer = 5;
constexpr uint8_t kSendStatusNextWindow = 6;
constexpr uint8_t kSendStatusRequestAgain = 7;
constexpr uint8_t kSendStatusProgrammed = 8;
constexpr uint8_t kSendLargestWindowCode = 5;
constexpr uint32_t kSendBlockBytes = 128;
constexpr uint32_t kSendWindowBlocksBeyond = 32;

}  // namespace

eUpdateImageCheck CheckUpdateImage(const uint8_t* bytes, uint32_t length, tUpdateImageInfo& info)
{
    if (bytes == nullptr || length <= kUpdateImageHeaderBytes) return eUpdateImageCheck::kTooShort;
    if (length > kUpdateImageMaxBytes) return eUpdateImageCheck::kTooLong;
    uint32_t sum = 0;
    for (uint32_t i = kUpdateImageHeaderBytes; i < length; ++i) sum += bytes[i];
    const auto checksum = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    if ((sum & 0xFFFF) != checksum) return eUpdateImageCheck::kChecksum;
    const auto imageId = static_cast<uint16_t>(bytes[12] | bytes[13] << 8);
    const tN2kProduct* product = N2kProductByImage(imageId);
    if (product == nullptr) return eUpdateImageCheck::kUnknownImage;
    info.imageId = imageId;
    info.header[0] = bytes[0];
    info.header[1] = bytes[1];
    info.header[2] = bytes[2];
    info.checksum = checksum;
    info.productCode = product->productCode;
    info.productName = product->name;
    return eUpdateImageCheck::kOk;
}

tN2kUpdateSender::tN2kUpdateSender(tN2kBusMonitor& monitor, uint32_t (*now)()) : mMonitor(monitor), mNow(now) {}

uint32_t tN2kUpdateSender::Elapsed(uint32_t now, uint32_t stamp)
{
    return now >= stamp ? now - stamp : now - stamp - 1;
}

void tN2kUpdateSender::AddTarget(uint8_t address, int32_t sourceId, uint32_t now)
{
    tTarget t;
    t.address = address;
    t.sourceId = sourceId;
    t.lastHeard = now;
    mTargets.push_back(t);
}

void tN2kUpdateSender::Begin(const std::vector<uint8_t>& image, const tUpdateImageInfo& info)
{
    const uint32_t now = mNow();
    mImage = image;
    mInfo = info;
    mTargets.clear();
    mNotices.clear();
    mRequestSent = mNoTarget = mFinished = mCloseNow = false;
    mResult = 0;
    mBytesOffered = 0;
    mNextBlock = 0;
    mLastReply = now;
    mStarted = true;
    mMonitor.LeaveDemoMode();
    tN2kBusMonitor::tSending& sending = mMonitor.Sending();
    sending.active = true;
    sending.imageId = info.imageId;
    sending.image = image;
    sending.blocks.clear();
    tN2kDeviceList& devices = mMonitor.DeviceList();
    const int32_t count = devices.CountProduct(info.productCode);
    for (int32_t n = 0; n < count; ++n) {
        const tDeviceInfo& d = devices.NthWithProduct(info.productCode, n);
        if (d.flags[0] == 0) continue;
        AddTarget(d.source.address, d.source.sourceId, now);
    }
}

void tN2kUpdateSender::SendRequest()
{
    if (!mStarted) return;
    (void)mMonitor.Stack().SendReprogramRequest(mInfo.imageId, mInfo.header[0], mInfo.header[1], mInfo.header[2],
                                                mInfo.checksum, Length(), 1);
    mRequestSent = true;
    mLastReply = mNow();
    mMonitor.SetBusy(false);
}

tN2kUpdateSender::tTarget* tN2kUpdateSender::TargetFor(uint8_t source, uint32_t now)
{
    const tDataSourceId& s = mMonitor.AddressSource(source);
    if (N2kIsNoSource(s)) {
        if (mTargets.empty()) mNoTarget = true;
        return nullptr;
    }
    for (tTarget& t : mTargets) {
        if (t.sourceId == s.sourceId) {
            t.address = source;
            return &t;
        }
    }
    AddTarget(source, s.sourceId, now);
    return &mTargets.back();
}

void tN2kUpdateSender::OnReply(uint8_t source, uint16_t length, const uint8_t* data)
{
    if (!mRequestSent || mFinished) return;
    if (length != 7 || !N2kIsUnitMakers(data, length)) return;
    const uint32_t now = mNow();
    tTarget* target = TargetFor(source, now);
    if (target != nullptr) target->lastHeard = now;
    mLastReply = now;
    const uint32_t value = data[3] | data[4] << 8 | static_cast<uint32_t>(data[5]) << 16 |
                           static_cast<uint32_t>(data[6]) << 24;
    if (data[2] == kSendKindBlockRequest) {
        const uint32_t block = value;
        if (mImage.empty() || block >= Length() / kSendBlockBytes + kSendWindowBlocksBeyond) return;
        if (mMonitor.Stack().SendReprogramData(mInfo.imageId, static_cast<uint16_t>(block), mImage.data(),
                                               Length()) != kN2kOk) {
            LogMessage("Output_ReprogramData error\n");
        }
        if (target != nullptr && target->state != kDone && target->state != kChecksumError) {
            target->status = eStatus::kReceiving;
            target->state = kWaiting;
            target->progressBlock = std::max(target->progressBlock, block);
        }
        mBytesOffered = std::max(mBytesOffered, block * kSendBlockBytes);
        return;
    }
    if (data[2] != kSendKindStatus) return;
    OnStatus(target, data[3], data[4], value, now);
}

void tN2kUpdateSender::OnStatus(tTarget* target, uint8_t code, uint8_t windowCode, uint32_t value, uint32_t now)
{
    const bool open = target != nullptr && target->state != kDone && target->state != kChecksumError;
    switch (code) {
    case kSendStatusChecksumError:
        mNotices.push_back({eNotice::kChecksumError, value});
        if (target != nullptr) {
            target->status = eStatus::kChecksumError;
            target->state = kChecksumError;
        }
        mResult = 4;
        CheckCompletion();
        return;
    case kSendStatusNotNewer:
        mNotices.push_back({eNotice::kUpToDate, value});
        if (target != nullptr) {
            target->status = eStatus::kUpToDate;
            target->state = kDone;
        }
        mResult = 3;
        CheckCompletion();
        return;
    case kSendStatusNextWindow: {
        // Only the six window sizes exist; a reply naming another is not
        // one the unit can serve.
        if (windowCode > kSendLargestWindowCode) return;
        if (open) {
            target->status = eStatus::kReceiving;
            target->state = kAcknowledged;
            target->progressBlock = std::max(target->progressBlock, target->nextBlock);
        }
        bool go = true;
        for (tTarget& t : mTargets) {
            const uint32_t elapsed = Elapsed(now, t.lastHeard);
            if (t.state == kAcknowledged) continue;
            if (t.state == kWaiting && elapsed > kWaitingSilenceMs) {
                t.status = eStatus::kNotResponding;
                LogMessage("%d timed out\n", t.address);
                continue;
            }
            if (t.state == kReady && elapsed > kSilenceMs) continue;
            go = false;
            break;
        }
        if (!go && !AnyWindowImage()) return;
        for (tTarget& t : mTargets) {
            if (t.state != kAcknowledged) continue;
            t.state = kWaiting;
            t.status = eStatus::kReceiving;
        }
        QueueWindow(target, windowCode);
        return;
    }
    case kSendStatusRequestAgain:
        LogMessage("N2K Status: Requesting Program\n");
        (void)mMonitor.Stack().SendReprogramRequest(mInfo.imageId, mInfo.header[0], mInfo.header[1], mInfo.header[2],
                                                    mInfo.checksum, Length(), 0);
        if (target != nullptr) {
            target->nextBlock = 0;
            if (open) {
                target->status = eStatus::kWaiting;
                target->state = kWaiting;
            }
        }
        return;
    case kSendStatusProgrammed:
        LogMessage("N2K Status: Programmed successfully, %d\n", target != nullptr ? target->address : 255);
        if (target != nullptr) {
            target->status = eStatus::kComplete;
            target->state = kDone;
            target->progressBlock = Length() / kSendBlockBytes + 1;
        }
        mResult = 3;
        CheckCompletion();
        return;
    default:
        LogMessage("N2K Status: Unknown code: 0x%X\n", code);
        mNotices.push_back({eNotice::kUnknownError, value});
        CheckCompletion();
        return;
    }
}

void tN2kUpdateSender::QueueWindow(const tTarget* target, uint8_t windowCode)
{
    const uint32_t blocks = (4096u >> windowCode) / kSendBlockBytes;
    const uint32_t first = target != nullptr ? target->nextBlock : mNextBlock;
    tN2kBusMonitor::tSending& sending = mMonitor.Sending();
    for (uint32_t b = first; b < first + blocks && b <= 0xFFFF; ++b) sending.blocks.push_back(static_cast<uint16_t>(b));
    const uint32_t after = first + blocks;
    for (tTarget& t : mTargets) t.nextBlock = after;
    mNextBlock = after;
    mBytesOffered = std::max(mBytesOffered, after * kSendBlockBytes);
}

void tN2kUpdateSender::CheckCompletion()
{
    if (!mRequestSent || mFinished) return;
    const uint32_t now = mNow();
    bool timedOut = false;
    bool checksum = false;
    bool allDone = false;
    bool stopped = false;
    size_t stoppedAt = 0;
    for (size_t i = 0; i < mTargets.size(); ++i) {
        const tTarget& t = mTargets[i];
        if (t.state == kDone) {
            if (AnyWindowImage()) {
                allDone = true;
                timedOut = false;
                break;
            }
            continue;
        }
        if (t.state == kChecksumError) {
            checksum = true;
            continue;
        }
        if (Elapsed(now, t.lastHeard) > kSilenceMs) {
            timedOut = true;
            continue;
        }
        stopped = true;
        stoppedAt = i;
        break;
    }
    const bool silence = Elapsed(now, mLastReply) > kSilenceMs;
    const bool noTargetEnd =
        mNoTarget && ((stopped && stoppedAt == 0) || mTargets.empty()) && (mResult == 3 || mResult == 4);
    const bool ended = (!stopped && !mTargets.empty()) || allDone || silence || noTargetEnd;
    if (!ended) return;
    if (timedOut || silence) {
        mNotices.push_back({eNotice::kTimedOut, 0});
    } else if (checksum || mResult == 4) {
        mNotices.push_back({eNotice::kChecksumsFailed, 0});
    } else {
        mNotices.push_back({eNotice::kSuccess, 0});
    }
    mFinished = true;
    mMonitor.SetBusy(false);
    mMonitor.Sending().active = false;
    mCloseNow = !timedOut && !silence && !checksum && mResult == 3;
}

void tN2kUpdateSender::End()
{
    if (!mStarted) return;
    mStarted = false;
    mMonitor.SetBusy(false);
    tN2kBusMonitor::tSending& sending = mMonitor.Sending();
    sending.active = false;
    sending.blocks.clear();
    mMonitor.RestoreDemoMode();
}

int32_t tN2kUpdateSender::TargetPercent(size_t i) const
{
    if (i >= mTargets.size() || mImage.empty()) return 0;
    const uint64_t p = static_cast<uint64_t>(mTargets[i].progressBlock) * 12800u / mImage.size();
    return static_cast<int32_t>(std::min<uint64_t>(p, 100));
}

std::vector<tN2kUpdateSender::tNotice> tN2kUpdateSender::TakeNotices()
{
    std::vector<tNotice> out;
    out.swap(mNotices);
    return out;
}
