/*
 * Sends a program image over NMEA 2000 to the units of one product and tracks each unit in a row
 * of state, text and progress. CheckUpdateImage fills the info that Begin takes along with the
 * image; SendRequest then announces the image, and replies count only after that. OnReply answers
 * a block request at once, while a next-window status puts block numbers into the sending record
 * shared with the bus monitor. CheckCompletion decides when the transfer is over and queues the
 * closing notice, and End releases the monitor.
 */
#include "nmea2000/n2k_update_sender.h"

#include <algorithm>

#include "kernel/debug_log.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_product_table.h"
#include "nmea2000/n2k_stack.h"
#include "ui/framework/language_text.h"

namespace {

// Third byte of a reply: it tells whether the last four bytes are a block number or start with a
// status code and a window code.
constexpr uint8_t kSendKindStatus = 0;
constexpr uint8_t kSendKindBlockRequest = 1;
constexpr uint8_t kSendStatusChecksumError = 1;
constexpr uint8_t kSendStatusNotNewer = 5;
constexpr uint8_t kSendStatusNextWindow = 6;
constexpr uint8_t kSendStatusRequestAgain = 7;
constexpr uint8_t kSendStatusProgrammed = 8;
constexpr uint8_t kSendLargestWindowCode = 5;
constexpr uint32_t kSendBlockBytes = 128;
// Equals the largest window, 4096 / 128 blocks, so requests up to one such window past the image's
// whole blocks are still answered.
constexpr uint32_t kSendWindowBlocksBeyond = 32;

// The status texts of a row. A row keeps the English text; the page shows
// it in the user's language (SoftwareUpdateStatusText).
constexpr tLanguageText kReadyText = {{"Ready"}};
constexpr tLanguageText kWaitingText = {{"Waiting"}};
constexpr tLanguageText kReceivingText = {{"Receiving"}};
constexpr tLanguageText kCompleteText = {{"Complete"}};
constexpr tLanguageText kUpToDateText = {{"Code up to date"}};
constexpr tLanguageText kChecksumErrorText = {{"Checksum Error"}};
constexpr tLanguageText kNotRespondingText = {{"Not Responding"}};
// A status text missing from this list is shown in English whatever the language, because
// SoftwareUpdateStatusText finds its translation here.
constexpr const tLanguageText* kStatusTexts[] = {&kReadyText,    &kWaitingText,       &kReceivingText,    &kCompleteText,
                                                 &kUpToDateText, &kChecksumErrorText, &kNotRespondingText};

tString StatusEnglish(const tLanguageText& text)
{
    return tString(text.text[0]);
}

// The state steers the transfer; the text is for display only. A silent row gets a new text
// without a new state, so the two can differ.
void SetRow(tSoftwareUpdateRow& row, int32_t state, const tLanguageText& status)
{
    row.state = state;
    row.status = StatusEnglish(status);
}

// Block requests, next-window and request-again replies leave a closed row's state alone, but a
// later final status still overwrites it.
bool IsClosed(const tSoftwareUpdateRow& row)
{
    return row.state == tSoftwareUpdateRow::kDone || row.state == tSoftwareUpdateRow::kChecksumError;
}

}  // namespace

// Fills info only when the result is kOk; on any other result the caller's info is untouched.
eUpdateImageCheck CheckUpdateImage(const uint8_t* bytes, uint32_t length, tUpdateImageInfo& info)
{
    if (bytes == nullptr || length <= kUpdateImageHeaderBytes) return eUpdateImageCheck::kTooShort;
    if (length > kUpdateImageMaxBytes) return eUpdateImageCheck::kTooLong;
    uint32_t sum = 0;
    // Only the bytes after the header count, and only the low 16 bits are compared: 300 bytes of
    // 0xFF sum to 76500, which must be stored as 10964, low byte first. Overflow of the 32-bit sum
    // would not change those bits.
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

tN2kUpdateSender::tN2kUpdateSender(tN2kBusMonitor& monitor, uint32_t (*now)(), tBarMaker barMaker)
    : mMonitor(monitor), mNow(now), mBarMaker(std::move(barMaker))
{
}

uint32_t tN2kUpdateSender::Elapsed(uint32_t now, uint32_t stamp)
{
    // Once the clock has wrapped, the result is the modular difference less one: stamp 0xFFFFFFFE
    // and now 3 give 4.
    return now >= stamp ? now - stamp : now - stamp - 1;
}

void tN2kUpdateSender::AddTarget(uint8_t address, int32_t sourceId, const tString& label, uint32_t now)
{
    tTargetRef row = tTargetRef::New();
    // Without a free row the unit is left out; TargetFor has to check for this after calling.
    if (!row) return;
    row->sourceAddress = address;
    row->deviceId = sourceId;
    row->lastHeard = now;
    // Runs before the push, so the bar maker receives the index the new row is about to get.
    if (mBarMaker) row->bar = mBarMaker(mTargets.size());
    row->label = label;
    row->status = StatusEnglish(kReadyText);
    mTargets.push_back(std::move(row));
}

void tN2kUpdateSender::Begin(const std::vector<uint8_t>& image, const tUpdateImageInfo& info)
{
    const uint32_t now = mNow();
    mImage = image;
    mInfo = info;
    mTargets.clear();
    mNotices.clear();
    // With mRequestSent cleared, OnReply and CheckCompletion do nothing until SendRequest runs.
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
        // A unit skipped here still gets a row from TargetFor if it replies.
        if (d.flags[0] == 0) continue;
        AddTarget(d.source.address, d.source.sourceId, d.name, now);
    }
}

void tN2kUpdateSender::SendRequest()
{
    if (!mStarted) return;
    (void)mMonitor.Stack().SendReprogramRequest(mInfo.imageId, mInfo.header[0], mInfo.header[1], mInfo.header[2],
                                                mInfo.checksum, Length(), 1);
    mRequestSent = true;
    // Restarts the silence clock. The send result is dropped, so a request that never went out
    // shows up only as silence.
    mLastReply = mNow();
    mMonitor.SetBusy(false);
}

tN2kUpdateSender::tTargetRef tN2kUpdateSender::TargetFor(uint8_t source, uint32_t now)
{
    const tDataSourceId s = mMonitor.AddressSource(source);
    if (N2kIsNoSource(s)) {
        // Remembers that a reply came from an unidentified unit while there were no rows;
        // CheckCompletion may then end on the result alone.
        if (mTargets.empty()) mNoTarget = true;
        return nullptr;
    }
    for (const tTargetRef& t : mTargets) {
        // Rows are matched by device, not by address, since a unit can claim a new address during
        // the transfer.
        if (t->deviceId == s.sourceId) {
            t->sourceAddress = source;
            return t;
        }
    }
    AddTarget(source, s.sourceId, mMonitor.DeviceList().FindOrDefault(s).name, now);
    // If AddTarget got no row, the last one belongs to another unit and must not be returned.
    if (mTargets.empty() || mTargets.back()->deviceId != s.sourceId) return nullptr;
    return mTargets.back();
}

void tN2kUpdateSender::OnReply(uint8_t source, uint16_t length, const uint8_t* data)
{
    if (!mRequestSent || mFinished) return;
    if (length != 7 || !N2kIsUnitMakers(data, length)) return;
    const uint32_t now = mNow();
    const tTargetRef row = TargetFor(source, now);
    tTarget* target = row.Get();
    if (target != nullptr) target->lastHeard = now;
    mLastReply = now;
    // Little-endian over bytes 3 to 6. For a status it overlaps the codes: 06 02 00 00 reads as
    // 518, with code 6 and window code 2.
    const uint32_t value = data[3] | data[4] << 8 | static_cast<uint32_t>(data[5]) << 16 |
                           static_cast<uint32_t>(data[6]) << 24;
    if (data[2] == kSendKindBlockRequest) {
        const uint32_t block = value;
        // For 1000 bytes the limit is 7 + 32 = 39, so blocks 0 to 38 pass; block 7 is the partly
        // filled last one.
        if (mImage.empty() || block >= Length() / kSendBlockBytes + kSendWindowBlocksBeyond) return;
        if (mMonitor.Stack().SendReprogramData(mInfo.imageId, static_cast<uint16_t>(block), mImage.data(),
                                               Length()) != kN2kOk) {
            LogMessage("Output_ReprogramData error\n");
        }
        if (target != nullptr && !IsClosed(*target)) {
            SetRow(*target, tTarget::kWaiting, kReceivingText);
            // Taking the maximum keeps the bar from moving back when a unit asks for an earlier
            // block again.
            target->progress = std::max(target->progress, static_cast<int32_t>(block));
        }
        mBytesOffered = std::max(mBytesOffered, block * kSendBlockBytes);
        return;
    }
    if (data[2] != kSendKindStatus) return;
    OnStatus(target, data[3], data[4], value, now);
}

void tN2kUpdateSender::OnStatus(tTarget* target, uint8_t code, uint8_t windowCode, uint32_t value, uint32_t now)
{
    const bool open = target != nullptr && !IsClosed(*target);
    switch (code) {
    case kSendStatusChecksumError:
        mNotices.push_back({eNotice::kChecksumError, value});
        if (target != nullptr) SetRow(*target, tTarget::kChecksumError, kChecksumErrorText);
        mResult = 4;
        CheckCompletion();
        return;
    case kSendStatusNotNewer:
        mNotices.push_back({eNotice::kUpToDate, value});
        if (target != nullptr) SetRow(*target, tTarget::kDone, kUpToDateText);
        mResult = 3;
        CheckCompletion();
        return;
    case kSendStatusNextWindow: {
        // Only the six window sizes exist; a reply naming another is not
        // one the unit can serve.
        if (windowCode > kSendLargestWindowCode) return;
        if (open) {
            SetRow(*target, tTarget::kAcknowledged, kReceivingText);
            // nextBlock is the first block not yet queued for this row, so its acknowledgement
            // covers everything before it.
            target->progress = std::max(target->progress, target->nextBlock);
        }
        // One window serves all rows, so it waits for the slower ones. With A acknowledged and B
        // waiting but recently heard, A's reply normally queues nothing; B's reply then releases
        // the window for both.
        bool go = true;
        for (const tTargetRef& row : mTargets) {
            tTarget& t = *row;
            const uint32_t elapsed = Elapsed(now, t.lastHeard);
            if (t.state == tTarget::kAcknowledged) continue;
            if (t.state == tTarget::kWaiting && elapsed > kWaitingSilenceMs) {
                // The state stays kWaiting, so a later reply brings the row back into the
                // transfer.
                t.status = StatusEnglish(kNotRespondingText);
                LogMessage("%d timed out\n", t.sourceAddress);
                continue;
            }
            if (t.state == tTarget::kReady && elapsed > kSilenceMs) continue;
            go = false;
            break;
        }
        if (!go && !AnyWindowImage()) return;
        for (const tTargetRef& t : mTargets) {
            // Rearms the rows, so that the next window again needs a fresh acknowledgement from
            // each.
            if (t->state == tTarget::kAcknowledged) SetRow(*t, tTarget::kWaiting, kReceivingText);
        }
        QueueWindow(target, windowCode);
        return;
    }
    case kSendStatusRequestAgain:
        LogMessage("N2K Status: Requesting Program\n");
        (void)mMonitor.Stack().SendReprogramRequest(mInfo.imageId, mInfo.header[0], mInfo.header[1], mInfo.header[2],
                                                    mInfo.checksum, Length(), 0);
        if (target != nullptr) {
            // The unit starts over, so a window queued on its next reply begins at block 0.
            target->nextBlock = 0;
            if (open) SetRow(*target, tTarget::kWaiting, kWaitingText);
        }
        return;
    case kSendStatusProgrammed:
        LogMessage("N2K Status: Programmed successfully, %d\n", target != nullptr ? target->sourceAddress : 255);
        if (target != nullptr) {
            SetRow(*target, tTarget::kDone, kCompleteText);
            // One more than the whole blocks, to count the partly filled last one: 1000 bytes give
            // 7 + 1 = 8.
            target->progress = static_cast<int32_t>(Length() / kSendBlockBytes + 1);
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
    // Code 0 gives 32 blocks, code 2 gives 8 and code 5 gives 1. Code 6 would give 64 / 128 = 0,
    // hence the limit in OnStatus.
    const uint32_t blocks = (4096u >> windowCode) / kSendBlockBytes;
    const uint32_t first = target != nullptr ? static_cast<uint32_t>(target->nextBlock) : mNextBlock;
    tN2kBusMonitor::tSending& sending = mMonitor.Sending();
    // Block numbers travel as 16 bits, so the loop stops at 0xFFFF instead of wrapping to block 0.
    for (uint32_t b = first; b < first + blocks && b <= 0xFFFF; ++b) sending.blocks.push_back(static_cast<uint16_t>(b));
    const uint32_t after = first + blocks;
    // Every row moves to the same position, because the window is queued once for all of them.
    for (const tTargetRef& t : mTargets) t->nextBlock = static_cast<int32_t>(after);
    mNextBlock = after;
    mBytesOffered = std::max(mBytesOffered, after * kSendBlockBytes);
}

// Rows that are done, failed or silent do not hold the transfer open; the first row still active
// ends the scan. OnReply refreshes mLastReply before a status gets here, so an end by silence
// needs a call made apart from replies.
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
        const tTarget& t = *mTargets[i];
        if (t.state == tTarget::kDone) {
            if (AnyWindowImage()) {
                allDone = true;
                timedOut = false;
                break;
            }
            continue;
        }
        if (t.state == tTarget::kChecksumError) {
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
    // Covers a transfer whose replies came from a unit without a row: a final result of 3 or 4
    // ends it, unless a row other than the first is still active.
    const bool noTargetEnd =
        mNoTarget && ((stopped && stoppedAt == 0) || mTargets.empty()) && (mResult == 3 || mResult == 4);
    const bool ended = (!stopped && !mTargets.empty()) || allDone || silence || noTargetEnd;
    if (!ended) return;
    // One closing notice is given, and a timeout outranks a checksum failure, which outranks
    // success.
    if (timedOut || silence) {
        mNotices.push_back({eNotice::kTimedOut, 0});
    } else if (checksum || mResult == 4) {
        mNotices.push_back({eNotice::kChecksumsFailed, 0});
    } else {
        mNotices.push_back({eNotice::kSuccess, 0});
    }
    // Makes later replies and checks return early, so the closing notice is queued once.
    mFinished = true;
    mMonitor.SetBusy(false);
    mMonitor.Sending().active = false;
    mCloseNow = !timedOut && !silence && !checksum && mResult == 3;
}

void tN2kUpdateSender::End()
{
    // A second call must not restore the demo mode again, as that pairs with LeaveDemoMode in
    // Begin. Pending notices survive and can still be taken.
    if (!mStarted) return;
    mStarted = false;
    mMonitor.SetBusy(false);
    tN2kBusMonitor::tSending& sending = mMonitor.Sending();
    sending.active = false;
    sending.blocks.clear();
    mMonitor.RestoreDemoMode();
    mTargets.clear();
}

std::vector<tN2kUpdateSender::tNotice> tN2kUpdateSender::TakeNotices()
{
    std::vector<tNotice> out;
    // The swap empties the member list, so a notice is handed out only once.
    out.swap(mNotices);
    return out;
}

tString SoftwareUpdateStatusText(const tString& status, int32_t language)
{
    for (const tLanguageText* text : kStatusTexts) {
        if (status == StatusEnglish(*text)) return LanguageText(text, language);
    }
    // A text that matches no known status is returned unchanged.
    return status;
}
