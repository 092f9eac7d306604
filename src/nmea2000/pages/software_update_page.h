// Page 0:2, "Software Update": the full-screen page the unit shows while
// software moves in or out of it.
//  - receiving: page layout 7 brings it up when another device sends the
//    unit its own image over the bus or the PC starts a transfer on the
//    serial service link; it shows the reception;
//  - sending over the bus: updates every device of the image's product
//    (tN2kUpdateSender), one progress bar per device;
//  - sending to the receiver: reprograms the GPS receiver on Communications
//    Port 1 (tReceiverDownload), one step per paint.
// No key leaves the page; it closes itself when a sending ends.
//
// The sending modes are opened by OpenSoftwareUpdatePage with a card file:
// the file is read and checked first (an image for the bus must pass
// CheckUpdateImage; the receiver's needs the downloader "Sirfdl.bin" on the
// same drive), and only a sound file opens the page; otherwise an error
// message says why and nothing is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string.h"
#include "nmea2000/n2k_update_sender.h"
#include "nmea2000/receiver_download.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr tPageId kSoftwareUpdatePageId{0, 2};

enum class eUpdateSendMode : int32_t {
    kBus = 0,       // the image to the devices on the NMEA 2000 bus
    kReceiver = 1,  // the image to the GPS receiver on Communications Port 1
};

// Opens the Software Update page to send the card file path ("<drive>:name",
// the drive as its catalogue number, e.g. "2:update.bin") in mode. Reads and
// checks the file (and for kReceiver the downloader "Sirfdl.bin" of the same
// drive); a file that fails shows an error message over opener (none when
// opener is empty) and opens nothing. True when the page was asked for.
bool OpenSoftwareUpdatePage(const tSharedRef<tWindow>& opener, const tString& path, eUpdateSendMode mode);
// The same with the bytes already read (loader: the downloader, kReceiver
// only).
bool OpenSoftwareUpdateBytes(const tSharedRef<tWindow>& opener, std::vector<uint8_t> image,
                             std::vector<uint8_t> loader, eUpdateSendMode mode);
// Why a file is refused, as the error message says it (empty when sound).
[[nodiscard]] tString SoftwareUpdateRefusal(const std::vector<uint8_t>& image, const std::vector<uint8_t>& loader,
                                           eUpdateSendMode mode, int32_t language);

// What the receiving page shows of the serial service link. The link lives
// above this page; the program installs the reader at start-up.
struct tUpdateLinkView {
    bool open = false;
    bool session = false;
    bool blockMode = false;
    bool downloadGood = false;
    bool linkError = false;
    int32_t nextBlock = 0;
    int32_t blockCount = 0;
    // The last header carried other guard bytes than the download guard.
    bool badHeader = false;
    // A user-data packet is being received.
    bool packet = false;
    int32_t receivePosition = 0;
    int32_t expected = 0;
    int32_t ringFill = 0;
    int32_t ringBytes = 0;
    uint16_t receivedGuard = 0;
    uint16_t downloadGuard = 0;
    // The progress of the user-data save and load the link started.
    int32_t savePercent = 0;
    int32_t loadPercent = 0;
};
void SetSoftwareUpdateLinkReader(bool (*reader)(tUpdateLinkView& view));

class tSoftwareUpdatePage : public tWindow {
public:
    enum class eMode : int32_t { kReceive, kSendBus, kSendReceiver };

    // Receiving mode, or the sending asked for by the openers above.
    explicit tSoftwareUpdatePage(const tPageArgs& args);
    ~tSoftwareUpdatePage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnPagesKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnWaypointKey(uint8_t pressed) override;
    void OnManOverboard(uint8_t pressed) override;
    void OnSecondWaypointEvent(uint8_t pressed) override;

    [[nodiscard]] eMode Mode() const { return mMode; }
    // The progress shown, in percent.
    [[nodiscard]] int32_t Progress() const { return mProgress; }
    // The two lines the receiving view painted last.
    [[nodiscard]] const tString& ReceiveLine(int32_t line) const { return line == 0 ? mLine1 : mLine2; }

    static constexpr int16_t kControlCount = 3;
    enum eControl : int16_t { kMessage = 0, kTitle = 1, kProgress = 2 };

    // The bus monitor's reply hook while the page sends over the bus.
    static void ReplyHook(void* page, uint32_t pgn, uint8_t source, uint16_t length, const uint8_t* data);

private:
    enum class eAnswer : int32_t { kNone, kConfirm, kTryAnyway, kCloseOnAnswer, kRestore };
    void Refuse(uint8_t pressed);
    void PaintTargets();
    void PaintReceiving();
    void StepDownload();
    void ShowNotices();
    void Ask(eAnswer answer, const tString& title, const tString& text, int32_t icon, int32_t timeoutMs,
             bool buttons, bool yesNo);
    void SetProgress(int32_t percent);

    eMode mMode = eMode::kReceive;
    bool mReceivingBus = false;
    bool mUserDataRequested = false;
    bool mTransferStarted = false;
    // A user-data save (loading from memory) or load (writing to memory)
    // the PC started reports its progress.
    bool mLoadingData = false;
    bool mWritingData = false;
    bool mClosed = false;
    eAnswer mAnswer = eAnswer::kNone;
    int32_t mProgress = 0;
    tString mLine1;
    tString mLine2;
    std::vector<uint8_t> mImage;
    std::vector<uint8_t> mLoader;
    tUpdateImageInfo mInfo;
    std::unique_ptr<tN2kUpdateSender> mSender;
    std::unique_ptr<tReceiverDownload> mDownload;
    tPageControls<kControlCount> mControls;
    int32_t mEvents[3];
};

[[nodiscard]] tSharedRef<tWindow> MakeSoftwareUpdatePage(const tPageArgs& args);
