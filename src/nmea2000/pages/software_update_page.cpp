/*
 * Drives the software update screen in three modes: sending an image to devices on the bus,
 * sending a loader and an image to the GPS receiver, and showing the unit's own reception. The
 * openers check the bytes, leave them in Pending() and ask for the pop-up; the constructor takes
 * them and sets the mode. Fill starts the work, blink events and paints carry it on, and Close
 * undoes what Fill set in the monitor for a bus sending. Replies arrive in another task, so the
 * sender's state is used under DataItemMutex.
 */
#include "nmea2000/pages/software_update_page.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "dataitems/data_item_state.h"
#include "foundation/checksums.h"
#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "dataitems/pages/overlay_edit.h"
#include "faces/event_generator_client.h"
#include "host/product_model.h"
#include "host/serial_port.h"
#include "kernel/task.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/pages/n2k_page_dialogs.h"
#include "platform/host_clock.h"
#include "position/gps/gps_client.h"
#include "sonar/sonar_client.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/internal_flash_device.h"
#include "ui/controls/bar_control.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "ui/services/menu_server.h"

namespace {

constexpr tPageSize kUpdatePageSize{640, 480};
constexpr int32_t kEventLoadProgress = 30;
constexpr int32_t kEventSaveProgress = 32;
constexpr int32_t kUserDataCommand = 7;
constexpr int32_t kSerialUserPort = 1;

constexpr tLanguageText kInProgressText = {{"A software update is in progress..."}};
constexpr tLanguageText kUpdateTitleText = {{"Software Update"}};
constexpr tLanguageText kProgressText = {{"Progress"}};
constexpr tLanguageText kWarningTitle = {{"Warning"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kInformationTitle = {{"Information"}};
constexpr tLanguageText kReprogramTitle = {{"Reprogram"}};
constexpr tLanguageText kSerialTitle = {{"Serial"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};
constexpr tLanguageText kOk = {{"OK"}};
constexpr tLanguageText kAskUpdateText = {{"Are you sure you want to update these devices?"}};
constexpr tLanguageText kNoUnitsText = {{"No units have been found to reprogram.  Do you want to try anyway?"}};
constexpr tLanguageText kChecksumText = {{"Checksum error in data transfer. Please try again."}};
constexpr tLanguageText kNotNewerText = {{"Selected code is not newer than the code already in the Trevalon module."}};
constexpr tLanguageText kUnknownErrorText = {{"Unknown error #"}};
constexpr tLanguageText kTimedOutText = {{"Some devices timed out and may not have finished reprogramming."}};
constexpr tLanguageText kChecksumsText = {{"Some devices had checksum errors and may need to be reprogrammed."}};
constexpr tLanguageText kSuccessText = {{"Reprogram successful!"}};
constexpr tLanguageText kUserDataSentText = {{"User Data Request Sent"}};
constexpr tLanguageText kDoneSendingText = {{"Done sending image"}};
constexpr tLanguageText kTimeoutPacketText = {{"Timeout sending packet"}};
constexpr tLanguageText kUpdatingText = {{"Updating "}};
constexpr tLanguageText kUnknownDeviceText = {{"Unknown Device"}};
constexpr tLanguageText kWaitingSerialText = {{"Waiting for serial data"}};
constexpr tLanguageText kWritingText = {{"Writing data to memory"}};
constexpr tLanguageText kLoadingText = {{"Loading data from memory"}};
constexpr tLanguageText kReceivingUpdateText = {{"Receiving Update Data."}};
constexpr tLanguageText kReceivingUserText = {{"Receiving User Data."}};
constexpr tLanguageText kReceivingBusText = {{"Receiving over NMEA 2000"}};
constexpr tLanguageText kSuccessLineText = {{"Success!"}};
constexpr tLanguageText kCrcFailedText = {{"CRC Failed"}};
// File refusals.
constexpr tLanguageText kUnreadableText = {{"The file could not be read."}};
constexpr tLanguageText kShortImageText = {{"The file is not a software image."}};
constexpr tLanguageText kBadChecksumText = {{"The software image is damaged (checksum error)."}};
constexpr tLanguageText kUnknownImageText = {{"The software image is for no known product."}};
constexpr tLanguageText kNoLoaderText = {{"Sirfdl.bin not found"}};
constexpr tLanguageText kTooLargeText = {{"The file is too large."}};

using S = tSoftwareUpdatePage;

// clang-format off
constexpr tControlRecord kUpdateRecords[] = {
    {kControlStaticText, S::kMessage, -1, -1, -1, -1, 0, 12, 0, 16, 224, 601, 25, &kInProgressText, nullptr},
    {kControlTitleRecord, S::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kUpdateTitleText, nullptr},
    {kControlBar, S::kProgress, -1, -1, -1, -1, 0, 12, 0, 12, 296, 617, 57, &kProgressText, nullptr},
};
// clang-format on
constexpr tPageDefinition kUpdateDefinition = MakePageDefinition(kUpdateRecords);

// The clock given to the bus sender. Cut to 32 bits, it wraps after about 49.7 days, so two
// readings should be compared by their unsigned difference.
uint32_t UpdateNow()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

// The sending the openers asked for, taken by the next page built.
struct tPendingSend {
    // Held wherever the fields below are read or written.
    std::mutex lock;
    // True from an opener's hand-over until the next page's constructor takes the bytes. A second
    // hand-over before that replaces the first.
    bool pending = false;
    eUpdateSendMode mode = eUpdateSendMode::kBus;
    std::vector<uint8_t> image;
    std::vector<uint8_t> loader;
};
tPendingSend& Pending()
{
    static tPendingSend pending;
    return pending;
}

// Null until SetSoftwareUpdateLinkReader is called; the receiving view then treats the serial link
// as unknown and shows the waiting text.
bool (*gLinkReader)(tUpdateLinkView& view) = nullptr;
// The checksum error of the unit's own reception is told once per run.
bool gReceiveErrorShown = false;

// Reads a whole file into out. An empty file counts as read and is left for the image check to
// judge; a file that cannot be opened or has a negative length gives false.
bool ReadCardFile(int16_t drive, const tString& name, std::vector<uint8_t>& out)
{
    tFileStream stream;
    if (!stream.OpenByName(drive, name, false)) return false;
    const int32_t length = stream.FileLength();
    if (length < 0) return false;
    out.assign(static_cast<size_t>(length), 0);
    const bool ok = length == 0 || stream.ReadBytes(out.data(), length);
    stream.Close();
    return ok;
}

// The first drive of the internal flash takes the unlock code.
void UnlockInternalFlash()
{
    tDriveManagerClient drives;
    int16_t count = 0;
    if (drives.GetDriveCount(count) != 0) return;
    for (int16_t drive = 0; drive < count; ++drive) {
        tDriveInfo info;
        // A drive whose info cannot be read is passed over like one of another kind.
        if (drives.GetDriveInfo(drive, info) != 0 || info.kind != kDeviceInternalFlash) continue;
        (void)drives.UnlockDriveWrites(drive, kFlashUnlockCode);
        return;
    }
}

void ShowRefusal(const tSharedRef<tWindow>& opener, const tString& text)
{
    // Without an opener there is no window to show the message over; the caller still reports the
    // refusal by its return value.
    if (!opener) return;
    (void)tMessageWindow::Show(opener, LanguageText(&kErrorTitle, opener->language), text, kIconError, 0, 1, 1,
                               LanguageText(&kOk, opener->language), tString(), tString(), tString(), 0);
}

}  // namespace

// ---- openers ------------------------------------------------------------------

tString SoftwareUpdateRefusal(const std::vector<uint8_t>& image, const std::vector<uint8_t>& loader,
                              eUpdateSendMode mode, int32_t language)
{
    // An empty string means the files are accepted. In receiver mode the loader and image are
    // judged by the receiver download's own check, and the image header and checksum test below is
    // not run.
    if (mode == eUpdateSendMode::kReceiver) {
        switch (tReceiverDownload::Check(loader, image)) {
        case tReceiverDownload::eRefusal::kNone: return tString();
        case tReceiverDownload::eRefusal::kNoLoader: return LanguageText(&kNoLoaderText, language);
        // Any refusal other than a missing loader is told as a file that is too large.
        default: return LanguageText(&kTooLargeText, language);
        }
    }
    tUpdateImageInfo info;
    switch (CheckUpdateImage(image.data(), static_cast<uint32_t>(image.size()), info)) {
    case eUpdateImageCheck::kOk: return tString();
    case eUpdateImageCheck::kTooShort: return LanguageText(&kShortImageText, language);
    case eUpdateImageCheck::kTooLong: return LanguageText(&kTooLargeText, language);
    case eUpdateImageCheck::kChecksum: return LanguageText(&kBadChecksumText, language);
    case eUpdateImageCheck::kUnknownImage: return LanguageText(&kUnknownImageText, language);
    }
    return tString();
}

bool OpenSoftwareUpdateBytes(const tSharedRef<tWindow>& opener, std::vector<uint8_t> image,
                             std::vector<uint8_t> loader, eUpdateSendMode mode)
{
    const int32_t language = opener ? opener->language : 0;
    const tString refusal = SoftwareUpdateRefusal(image, loader, mode, language);
    // Refusing before the hand-over leaves Pending() untouched, so a bad file cannot reach a page.
    if (refusal.Length() > 0) {
        ShowRefusal(opener, refusal);
        return false;
    }
    {
        // The bytes must be in place before the pop-up is requested, since the page's constructor
        // collects them. The lock ends before that request: the constructor takes the same mutex,
        // and std::mutex cannot be locked twice by one thread.
        tPendingSend& p = Pending();
        std::lock_guard<std::mutex> guard(p.lock);
        p.pending = true;
        p.mode = mode;
        p.image = std::move(image);
        p.loader = std::move(loader);
    }
    tGroupManagerClient().OpenPopup(tPopupId{kSoftwareUpdatePageId.group, kSoftwareUpdatePageId.number});
    // True says that the page was asked for, not that the update succeeded.
    return true;
}

bool OpenSoftwareUpdatePage(const tSharedRef<tWindow>& opener, const tString& path, eUpdateSendMode mode)
{
    const int32_t language = opener ? opener->language : 0;
    // The path has the form "drive:name", and Mid is given first and last positions. For
    // "12:a.bin" the colon is at 2, so 0 to 1 gives drive 12 and 3 to 7 gives "a.bin". A path with
    // no colon, or with one at the start, gives drive -1 and is refused as unreadable.
    const int32_t colon = path.Find(tWideChar{0, ':'});
    const int32_t drive = colon > 0 ? path.Mid(0, colon - 1).ToInt() : -1;
    const tString name = colon > 0 ? path.Mid(colon + 1, path.Length() - 1) : tString();
    std::vector<uint8_t> image;
    std::vector<uint8_t> loader;
    const bool read = drive >= 0 && name.Length() > 0 && ReadCardFile(static_cast<int16_t>(drive), name, image);
    if (!read) {
        ShowRefusal(opener, LanguageText(&kUnreadableText, language));
        return false;
    }
    // The loader is looked for on the drive the image came from. A failure to read it is not
    // reported here; SoftwareUpdateRefusal has a text of its own for a missing loader.
    if (mode == eUpdateSendMode::kReceiver) {
        (void)ReadCardFile(static_cast<int16_t>(drive), tString("Sirfdl.bin"), loader);
    }
    return OpenSoftwareUpdateBytes(opener, std::move(image), std::move(loader), mode);
}

void SetSoftwareUpdateLinkReader(bool (*reader)(tUpdateLinkView& view))
{
    gLinkReader = reader;
}

// ---- the page -----------------------------------------------------------------

tSoftwareUpdatePage::tSoftwareUpdatePage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, kUpdatePageSize, 0),
      mEvents{kEventBlink, kEventLoadProgress, kEventSaveProgress}
{
    eventList = mEvents;
    eventCount = 3;
    // Takes the hand-over once: clearing pending keeps the next page from sending the same image
    // again. With nothing pending, the page keeps the mode it was created with.
    tPendingSend& p = Pending();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.pending) return;
    p.pending = false;
    mImage = std::move(p.image);
    mLoader = std::move(p.loader);
    mMode = p.mode == eUpdateSendMode::kBus ? eMode::kSendBus : eMode::kSendReceiver;
}

tSoftwareUpdatePage::~tSoftwareUpdatePage()
{
    // Covers a page destroyed without Close; after a normal Close this is a second Stop.
    if (mDownload) mDownload->Stop();
}

void tSoftwareUpdatePage::SetUp()
{
    mControls.Build(*this, kControlCount, kUpdateDefinition);
    // The bar works in percent, the same scale that SetProgress clamps to.
    if (auto* bar = ControlAs<tBarControl>(ControlAt(kProgress), kControlBar)) {
        bar->SetMinimum(0);
        bar->SetMaximum(100);
        bar->SetValue(0);
    }
}

void tSoftwareUpdatePage::SetProgress(int32_t percent)
{
    // Values outside the scale are pulled in, so 104 shows as 100 and -1 as 0.
    mProgress = std::clamp(percent, 0, 100);
    if (auto* bar = ControlAs<tBarControl>(ControlAt(kProgress), kControlBar)) bar->SetValue(mProgress);
}

void tSoftwareUpdatePage::Ask(eAnswer answer, const tString& title, const tString& text, int32_t icon,
                              int32_t timeoutMs, bool buttons, bool yesNo)
{
    // Set before the window opens, because OnChildResult goes by it to decide what the result
    // means. One kind is kept at a time: a later Ask replaces the earlier one.
    mAnswer = answer;
    // Without buttons both labels are empty; with them the first is "Yes" or "OK", and "No" is
    // added just for a yes/no question.
    const tString one = buttons ? LanguageText(yesNo ? &kYes : &kOk, language) : tString();
    const tString two = buttons && yesNo ? LanguageText(&kNo, language) : tString();
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), title, text, icon, timeoutMs, buttons ? 1 : 0, 1, one,
                               two, tString(), tString(), 0);
}

void tSoftwareUpdatePage::Fill()
{
    {
        tMutexGuard lock(DataItemMutex());
        // Settled once here: PaintReceiving and OnBroadcast use it to tell a reception over the
        // bus from one over the serial link.
        mReceivingBus = mMode == eMode::kReceive && tN2kBusMonitor::The().Update().receiving;
    }
    if (mMode == eMode::kReceive) {
        // These flags are set by the progress events and would otherwise bring up the text of an
        // earlier transfer.
        mLoadingData = false;
        mWritingData = false;
        tMenuServerClient().CloseAllMenus();
        tGroupManagerClient().CloseAllPopups();
        // Room for the new program: the sonar's history displays go, and
        // the internal flash is opened for writing.
        (void)tEventGeneratorClient().EventGeneratorReleaseSonarDisplays();
        UnlockInternalFlash();
        if (mReceivingBus) {
            // The sonar's range stays where it is while the unit takes its
            // new program, and demo mode is left until the reception ends.
            tSonarClient sonar;
            // The range is loaded, changed in autoRange alone and stored under the same preset, so
            // its other settings are kept.
            const int32_t preset = sonar.LoadSonarState();
            tSonarRange range;
            sonar.LoadSonarRange(&preset, range);
            range.autoRange = 0;
            (void)sonar.StoreSonarRange(&preset, range);
            // Taken after the sonar calls, so they run without the mutex. RestoreDemoMode in
            // OnChildResult is the counterpart, run once the user has answered the checksum error
            // message.
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor::The().LeaveDemoMode();
        }
        return;
    }
    // Both sending modes hide the "in progress" line; PaintTargets shows it again when an image is
    // sent with no known target.
    if (tControl* c = ControlAt(kMessage)) c->visible = 0;
    if (mMode == eMode::kSendReceiver) {
        // Start prepares the transfer; StepDownload then moves it on by one step for each paint.
        mDownload = std::make_unique<tReceiverDownload>();
        (void)mDownload->Start(mLoader, mImage);
        return;
    }
    // Each target row has a bar of its own, so the page's bar stays hidden unless there are no
    // targets.
    if (tControl* c = ControlAt(kProgress)) c->visible = 0;
    bool any = false;
    {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        // Close releases this hold. The image check that follows is repeated for its other result:
        // it fills mInfo, which Begin and the heading in PaintTargets need.
        monitor.SetExpiryHold(true);
        (void)CheckUpdateImage(mImage.data(), static_cast<uint32_t>(mImage.size()), mInfo);
        // Each row gets its bar on its own line as it is made (rows also
        // come from devices that answer later).
        auto makeBar = [this](size_t row) {
            // Rows are 30 apart and bars 27 high, which leaves a gap of 3: row 0 is at 70, row 3
            // at 160. PaintTargets uses the same spacing for the text.
            tPlacement place{static_cast<int16_t>(x + 107), static_cast<int16_t>(70 + 30 * row), 318, 27};
            auto bar = tSharedRef<tBarControl>::New(place, view);
            // With no bar the row gets an empty reference, and PaintTargets still draws its text.
            if (!bar) return tSharedRef<tControl>();
            bar->SetFont(9);
            bar->showValue = 0;
            bar->SetMinimum(0);
            bar->SetMaximum(100);
            return tSharedRef<tControl>(bar);
        };
        // The sender keeps makeBar, which captures this; the sender belongs to the page, so the
        // page must not be moved or outlived by it.
        mSender = std::make_unique<tN2kUpdateSender>(monitor, UpdateNow, makeBar);
        mSender->Begin(mImage, mInfo);
        // Installed after the sender exists and has begun, so the first reply finds it ready.
        monitor.SetReplyHook(&tSoftwareUpdatePage::ReplyHook, this);
        any = !mSender->Targets().empty();
    }
    (void)any;
    // Asked with the mutex released. SendRequest waits for the answer, which OnChildResult
    // handles.
    Ask(eAnswer::kConfirm, LanguageText(&kWarningTitle, language), LanguageText(&kAskUpdateText, language),
        kNoMessageIcon, 0, true, true);
}

void tSoftwareUpdatePage::OnChildResult(int16_t result)
{
    // Taken and cleared before the switch, because a case may call Ask again. Clearing afterwards
    // would wipe out the kTryAnyway that the first question can lead to.
    const eAnswer answer = mAnswer;
    mAnswer = eAnswer::kNone;
    switch (answer) {
    case eAnswer::kConfirm:
    case eAnswer::kTryAnyway: {
        // Any result but 1 ends the page, including leaving the question without an answer button.
        if (result != 1 || !mSender) {
            Close();
            return;
        }
        // The targets are looked at now rather than in Fill, since devices may have answered while
        // the question was open.
        bool none = false;
        {
            tMutexGuard lock(DataItemMutex());
            none = mSender->Targets().empty();
            // With targets, the first "Yes" sends the request. Without them, the first "Yes" leads
            // to the second question, and a "Yes" to that sends the request anyway.
            if (!none || answer == eAnswer::kTryAnyway) mSender->SendRequest();
        }
        if (none && answer == eAnswer::kConfirm) {
            Ask(eAnswer::kTryAnyway, LanguageText(&kWarningTitle, language), LanguageText(&kNoUnitsText, language),
                kNoMessageIcon, 0, true, true);
        }
        break;
    }
    // Returns at once, as a closing page needs no repaint.
    case eAnswer::kCloseOnAnswer: Close(); return;
    case eAnswer::kRestore: {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor::The().RestoreDemoMode();
        break;
    }
    case eAnswer::kNone: break;
    }
    RequestRepaint();
}

// The monitor calls a plain function, so Fill registers the page pointer along with it and this
// static method casts it back.
void tSoftwareUpdatePage::ReplyHook(void* page, uint32_t /*pgn*/, uint8_t source, uint16_t length,
                                    const uint8_t* data)
{
    // Runs in the EventGenerator task under its core mutex: the sender's
    // state is guarded by that mutex; the page shows the result when it
    // paints.
    auto* self = static_cast<tSoftwareUpdatePage*>(page);
    if (self == nullptr || !self->mSender) return;
    self->mSender->OnReply(source, length, data);
    self->RequestRepaint();
}

void tSoftwareUpdatePage::ShowNotices()
{
    // Reached from both the blink event and Paint. Once the page is closed, no further messages
    // are opened over it.
    if (!mSender || mClosed) return;
    std::vector<tN2kUpdateSender::tNotice> notices;
    bool closeNow = false;
    {
        // The notices are moved out under the mutex and shown after it is released, so no window
        // is opened while the reply task is kept waiting.
        tMutexGuard lock(DataItemMutex());
        notices = mSender->TakeNotices();
        closeNow = mSender->Finished() && mSender->CloseNow();
    }
    const tString error = LanguageText(&kErrorTitle, language);
    // Notices shown with kNone leave the page running whatever their result. The two with an "OK"
    // button, for timed-out devices and failed checksums, close the page when answered.
    for (const tN2kUpdateSender::tNotice& n : notices) {
        switch (n.kind) {
        case tN2kUpdateSender::eNotice::kChecksumError:
            Ask(eAnswer::kNone, error, LanguageText(&kChecksumText, language), kIconError, 0, false, false);
            break;
        case tN2kUpdateSender::eNotice::kUpToDate:
            Ask(eAnswer::kNone, error, LanguageText(&kNotNewerText, language), kIconError, 0, false, false);
            break;
        case tN2kUpdateSender::eNotice::kUnknownError: {
            tString text = LanguageText(&kUnknownErrorText, language);
            // The number goes straight after the text, so value 12 reads "Unknown error #12".
            text.Append(tString(std::to_string(n.value).c_str()));
            Ask(eAnswer::kNone, error, text, kIconError, 0, false, false);
            break;
        }
        case tN2kUpdateSender::eNotice::kTimedOut:
            Ask(eAnswer::kCloseOnAnswer, error, LanguageText(&kTimedOutText, language), kIconError, 0, true, false);
            break;
        case tN2kUpdateSender::eNotice::kChecksumsFailed:
            Ask(eAnswer::kCloseOnAnswer, error, LanguageText(&kChecksumsText, language), kIconError, 0, true, false);
            break;
        case tN2kUpdateSender::eNotice::kSuccess:
            Ask(eAnswer::kNone, LanguageText(&kReprogramTitle, language), LanguageText(&kSuccessText, language),
                kIconNotice, 5000, false, false);
            break;
        }
    }
    // Comes last, so notices taken in the same pass are shown before the page closes.
    if (closeNow) Close();
}

void tSoftwareUpdatePage::OnBroadcast(int32_t event)
{
    if (event == kEventBlink) {
        // The receiving views and the receiver download (one step per paint)
        // are painted on every blink event while the page is up.
        if (mMode != eMode::kSendBus) RequestRepaint();
        if (mMode == eMode::kSendBus && mSender) {
            {
                // CheckCompletion runs before ShowNotices, so what it finds can be told on the
                // same blink. The lock ends first because ShowNotices takes the mutex itself.
                tMutexGuard lock(DataItemMutex());
                mSender->CheckCompletion();
            }
            ShowNotices();
            RequestRepaint();
        } else if (mMode == eMode::kReceive && !gReceiveErrorShown) {
            bool failed = false;
            {
                tMutexGuard lock(DataItemMutex());
                const tN2kBusMonitor::tUpdate& u = tN2kBusMonitor::The().Update();
                // Goes on just for a page that opened during a bus reception, and once that
                // reception has ended. Until then each blink returns here.
                if (!mReceivingBus || u.receiving) return;
                // Set when the reception ends, whether it failed or not, so the outcome is judged
                // once.
                gReceiveErrorShown = true;
                failed = u.checksumFailed;
            }
            if (failed) {
                Ask(eAnswer::kRestore, LanguageText(&kErrorTitle, language), LanguageText(&kChecksumText, language),
                    kIconNotice, 0, true, false);
            }
        }
        return;
    }
    if (event == kEventLoadProgress || event == kEventSaveProgress) {
        // The PC asked the unit for its user data (a save) or sent it some
        // (a load): the bar follows that transfer.
        tUpdateLinkView link;
        // Without a reader the link view keeps its initial values, and the bar follows those.
        if (gLinkReader != nullptr) (void)gLinkReader(link);
        // The directions cross over: a save by the PC makes the unit load data from its memory,
        // and a load by the PC makes it write to memory. The flag picks the matching line in
        // PaintReceiving.
        if (event == kEventSaveProgress) {
            mLoadingData = true;
            SetProgress(link.savePercent);
        } else {
            mWritingData = true;
            SetProgress(link.loadPercent);
        }
        RequestRepaint();
    }
}

void tSoftwareUpdatePage::PaintTargets()
{
    if (!mSender) return;
    tView& v = *view;
    // The rows as they are now: the replies change them under the mutex.
    std::vector<tSoftwareUpdateRow> targets;
    bool noTarget = false;
    uint32_t offered = 0;
    {
        tMutexGuard lock(DataItemMutex());
        // The rows are copied so that the drawing below can run without the mutex. The copies
        // still refer to the same bar controls.
        for (const tN2kUpdateSender::tTargetRef& row : mSender->Targets()) targets.push_back(*row);
        noTarget = mSender->NoTargetMode();
        offered = mSender->BytesOffered();
    }
    // With no target there are no rows to draw, so the page's own message and bar are shown and
    // the bytes offered so far stand for the progress.
    if (noTarget) {
        for (int16_t i : {kMessage, kProgress}) {
            if (tControl* c = ControlAt(i)) c->visible = 1;
        }
        // 300000 of 1200000 bytes gives 25. The product is formed in 64 bits because 32 bits would
        // overflow above 42949672 bytes; an empty image gives 0 instead of a division by zero.
        SetProgress(mImage.empty() ? 0 : static_cast<int32_t>(uint64_t{offered} * 100 / mImage.size()));
        DrawControls();
        return;
    }
    v.SetClipRect(tClipRect{x, y, static_cast<int16_t>(right), static_cast<int16_t>(bottom)});
    for (size_t i = 0; i < targets.size(); ++i) {
        const int32_t rowY = y + 70 + 30 * static_cast<int32_t>(i);
        if (auto* bar = ControlAs<tBarControl>(targets[i].bar.Get(), kControlBar)) {
            bar->SetValue(targets[i].Percent(static_cast<uint32_t>(mImage.size())));
            bar->DrawAt(0, tScreenPoint{static_cast<int16_t>(x + 107), static_cast<int16_t>(rowY)});
        }
        // Set again after the bar has drawn, so the row's text does not depend on the clip area
        // the bar left behind.
        v.SetClipRect(tClipRect{x, y, static_cast<int16_t>(right), static_cast<int16_t>(bottom)});
        v.SetFont(10);
        char id[32];
        // Shows the low 21 bits of the device id, at most 2097151, and then the bus address, as in
        // "12345/35".
        std::snprintf(id, sizeof id, "%d/%d", targets[i].deviceId & 0x1FFFFF, targets[i].sourceAddress);
        v.DrawText(x + 100, rowY, tString(id), 66, 0);
        if (targets[i].status.Length() > 0) {
            v.DrawText(x + 436, rowY, SoftwareUpdateStatusText(targets[i].status, language), 2, 0);
        }
    }
    v.SetFont(12);
    tString heading = LanguageText(&kUpdatingText, language);
    // An image without a product name is announced as "Unknown Device".
    heading.Append(mInfo.productName != nullptr ? tString(mInfo.productName)
                                                 : LanguageText(&kUnknownDeviceText, language));
    v.DrawText(x + 320, 30, heading, 1, 0);
}

void tSoftwareUpdatePage::StepDownload()
{
    if (!mDownload) return;
    // Called from Paint, so the transfer moves just while the page is being painted.
    const tReceiverDownload::eStep step = mDownload->Step();
    SetProgress(mDownload->Percent());
    if (step == tReceiverDownload::eStep::kDone) {
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kSerialTitle, language),
                                   LanguageText(&kDoneSendingText, language), kIconNotice, 5000, 0, 1, tString(),
                                   tString(), tString(), tString(), 0);
        // The receiver starts its new program when its engine is switched
        // off and on again.
        TaskSleep(200);
        // Setting 1 is the switching off and setting 0 the switching on; the pause between them
        // gives the receiver time to stop.
        tGpsClient gps;
        gps.SetUseIndoors(1);
        TaskSleep(200);
        gps.SetUseIndoors(0);
        Close();
    } else if (step == tReceiverDownload::eStep::kTimedOut) {
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kErrorTitle, language),
                                   LanguageText(&kTimeoutPacketText, language), kIconError, 0, 0, 1, tString(),
                                   tString(), tString(), tString(), 0);
        // A timeout is final: the message is opened and the page closes without trying the packet
        // again.
        Close();
    } else if (step == tReceiverDownload::eStep::kRunning) {
        // The transfer advances one step per paint: the page asks for the
        // next paint itself while it runs.
        RequestRepaint();
    }
}

void tSoftwareUpdatePage::PaintReceiving()
{
    tView& v = *view;
    tString line1;
    tString line2;
    int32_t font1 = 10;
    bool repaintAgain = false;
    bool pacedRepaint = false;
    if (mReceivingBus) {
        // Read without the core mutex: the page repaints all through the
        // reception, and the monitor needs that mutex for every step.
        const tN2kBusMonitor::tReceptionProgress u = tN2kBusMonitor::The().ReceptionProgress();
        // The factor 12800 combines 100 for percent with 128 bytes a block: block 1000 of a
        // 256000-byte program gives 50. A length of 0, before the size is known, gives 0.
        SetProgress(u.length == 0 ? 0 : static_cast<int32_t>(uint64_t{u.firstBlock} * 12800u / u.length));
        line1 = LanguageText(&kReceivingBusText, language);
        pacedRepaint = true;
    } else {
        tUpdateLinkView link;
        // False both when no reader is set and when the reader has nothing to report; the fields
        // of link are used for the choice of text just when this is true.
        const bool known = gLinkReader != nullptr && gLinkReader(link);
        const bool active = known && (link.session || link.packet);
        // An active link repaints back to back, unlike a bus reception, which takes the paced path
        // below.
        repaintAgain = active;
        char text[160];
        // Every transfer brings up a fresh page, and a header for another
        // product ends its transfer before any data: the page still tells
        // why nothing arrives.
        if (!known || (link.receivePosition == 0 && !mTransferStarted && !link.badHeader)) {
            // The branches are tried in order and the first match wins. Once mTransferStarted is
            // set, this text does not come back for a receive position of 0, so the result of an
            // ended transfer can be shown.
            line1 = LanguageText(&kWaitingSerialText, language);
        } else if (mWritingData) {
            // Tested before mLoadingData, so writing wins if both flags are set.
            line1 = LanguageText(&kWritingText, language);
        } else if (mLoadingData) {
            line1 = LanguageText(&kLoadingText, language);
        } else if (active) {
            mTransferStarted = true;
            std::snprintf(text, sizeof text, "%d/%d", link.receivePosition, link.expected);
            line1 = tString(text);
            // A packet is announced as user data; otherwise block mode shows block and buffer
            // counts, and a plain transfer gets a single line.
            if (link.packet) {
                line2 = LanguageText(&kReceivingUserText, language);
            } else if (link.blockMode) {
                std::snprintf(text, sizeof text, "Receiving Packets\n%d / %d\n\nBuffer status:\n%d / %d",
                              link.nextBlock, link.blockCount, link.ringFill, link.ringBytes);
                line2 = tString(text);
            } else {
                line2 = LanguageText(&kReceivingUpdateText, language);
            }
            font1 = 19;
            // Block mode counts blocks: 30 of 120 gives 25. Otherwise bytes are counted, in 64
            // bits because a position above 21474836 times 100 would overflow 32 bits. A total
            // below 1 gives 0 and avoids dividing by zero.
            if (link.blockMode) {
                SetProgress(link.blockCount < 1 ? 0 : link.nextBlock * 100 / link.blockCount);
            } else if (link.expected >= 1) {
                SetProgress(static_cast<int32_t>(int64_t{link.receivePosition} * 100 / link.expected));
            } else {
                SetProgress(0);
            }
            v.SetFont(10);
            v.DrawText(320, y + 60, tString(GetProgramBaseName()), 1, 0);
        } else if (link.badHeader) {
            // Each guard is shown as its upper part and its low byte: 0x0102 received against
            // 0x0103 reads "Wrong product (1,2 != 1,3)".
            std::snprintf(text, sizeof text, "Wrong product (%d,%d != %d,%d)", link.receivedGuard >> 8,
                          link.receivedGuard & 0xFF, link.downloadGuard >> 8, link.downloadGuard & 0xFF);
            line1 = tString(text);
        } else if (link.downloadGood) {
            line1 = LanguageText(&kSuccessLineText, language);
            SetProgress(100);
        } else {
            // What remains is a transfer that has ended with neither a bad header nor a good
            // download.
            line1 = LanguageText(&kCrcFailedText, language);
        }
    }
    // While the PC's data arrive, and all through a reception over the bus,
    // the page paints itself again and again. Over the bus the next paint
    // comes with the screen's paced refresh: painting back to back would
    // keep the window locks that the event generator's step waits for, and
    // the reception would stall.
    if (repaintAgain) RequestRepaint();
    if (pacedRepaint) tGroupManagerClient().SendRequest23(registrationKey, 0);
    mLine1 = line1;
    mLine2 = line2;
    // The controls are drawn first, so the text lines end up on top of them.
    DrawControls();
    v.SetClipRect(tClipRect{x, y, static_cast<int16_t>(right), static_cast<int16_t>(bottom)});
    v.SetFont(font1);
    v.DrawText(x + 30, y + 30, line1, 1024, 0);
    v.SetFont(10);
    if (line2.Length() > 0) v.DrawText(x + 30, y + 50, line2, 1024, 0);
}

void tSoftwareUpdatePage::Paint()
{
    tWindow::Paint();
    // Leaving here also holds back the work tied to painting: a receiver download makes no step
    // while painting is suppressed.
    if (paintSuppressed != 0) return;
    switch (mMode) {
    case eMode::kSendBus:
        ShowNotices();
        PaintTargets();
        break;
    case eMode::kSendReceiver:
        // The step comes before the controls are drawn, so the bar shows the progress just made.
        StepDownload();
        DrawControls();
        break;
    case eMode::kReceive: PaintReceiving(); break;
    }
}

void tSoftwareUpdatePage::Close()
{
    // Close can be reached more than once, for example from a notice and then from its answer. The
    // clean-up below runs the first time; later calls go straight to the base class.
    if (mClosed) {
        tWindow::Close();
        return;
    }
    // Set before the clean-up, so that a nested call to Close or ShowNotices finds the page
    // already closed.
    mClosed = true;
    if (mDownload) mDownload->Stop();
    {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        if (mMode == eMode::kSendBus) {
            // The hook goes first and under the mutex that guards the replies, so none can reach
            // the sender while it is being ended or after the page is gone.
            monitor.SetReplyHook(nullptr, nullptr);
            monitor.SetExpiryHold(false);
            if (mSender) mSender->End();
        }
        // Done in each mode, unlike the steps above, which undo what Fill set for a bus sending.
        monitor.SetBusy(false);
    }
    // Called after the mutex is released, so the window's own closing does not run under it.
    tWindow::Close();
}

void tSoftwareUpdatePage::Refuse(uint8_t pressed)
{
    // Beeps when the key goes down and stays silent on its release, so one key stroke gives one
    // beep.
    if (pressed != 0) BeepInvalidKey();
}

void tSoftwareUpdatePage::OnEnterKey(uint8_t pressed)
{
    // A bus sending has no special use for ENTER, so the window handles it as usual.
    if (mMode == eMode::kSendBus) {
        tWindow::OnEnterKey(pressed);
        return;
    }
    // The press just beeps; the release sends the request. After that ENTER does nothing more
    // until EXIT clears mUserDataRequested.
    if (pressed != 0 || mUserDataRequested) {
        if (pressed != 0) BeepInvalidKey();
        return;
    }
    // Nine bytes: two fixed lead bytes, the command, five zeros and the check byte. The CRC covers
    // bytes 0 to 7 and goes into byte 8, so it must be worked out after the others are set.
    uint8_t request[9] = {0xAA, 0x55, static_cast<uint8_t>(kUserDataCommand), 0, 0, 0, 0, 0, 0};
    request[8] = Crc8(request, 8);
    (void)SerialPortWrite(kSerialUserPort, request, 9);
    mUserDataRequested = true;
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kInformationTitle, language),
                               LanguageText(&kUserDataSentText, language), kIconNotice, 3000, 0, 1, tString(),
                               tString(), tString(), tString(), 0);
}

void tSoftwareUpdatePage::OnExitKey(uint8_t pressed)
{
    // EXIT does not close the page. It beeps like the other refused keys and allows ENTER to send
    // the user data request again.
    mUserDataRequested = false;
    Refuse(pressed);
}

// The overrides from here on keep tWindow's own handling of these keys from running, so a key
// stroke cannot leave or change the page during a transfer.
void tSoftwareUpdatePage::OnUpKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnDownKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnLeftKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnRightKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnPagesKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnMenuKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnZoomInKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnZoomOutKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnWaypointKey(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnManOverboard(uint8_t pressed) { Refuse(pressed); }
void tSoftwareUpdatePage::OnSecondWaypointEvent(uint8_t pressed) { Refuse(pressed); }

tSharedRef<tWindow> MakeSoftwareUpdatePage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tSoftwareUpdatePage>::New(args));
}
