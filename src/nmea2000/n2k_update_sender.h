// The sending side of a software update over the bus: the image check done
// before anything is offered, the devices being updated (targets, one
// tSoftwareUpdateRow each), the handling of their reprogram replies and the
// rules by which the update ends. The Software Update page owns one sender
// and shows its rows; the sender itself draws nothing: it sets each row's
// status text, and the page gives each new row its bar.
//
// Every operation runs under the EventGenerator core's mutex (the bus
// monitor's replies arrive there, and the page takes the mutex to read the
// targets). The notices the sender raises are kept until the page takes
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/data_item.h"
#include "nmea2000/software_update_row.h"

class tN2kBusMonitor;

// An image file: a 256-byte header (bytes 0-2 passed on to the device,
// bytes 4-5 the byte sum of the program, bytes 12-13 the image id), then
// the program.
inline constexpr uint32_t kUpdateImageHeaderBytes = 256;
// The largest image the unit sends (block numbers are 16 bits).
inline constexpr uint32_t kUpdateImageMaxBytes = 65535u * 128u;

enum class eUpdateImageCheck : int32_t {
    kOk = 0,
    kTooShort = 1,      // no program after the header
    kTooLong = 2,       // more blocks than a block number can count
    kChecksum = 3,      // header bytes 4-5 are not the program's byte sum
    kUnknownImage = 4,  // the image id is not in the product table
};

struct tUpdateImageInfo {
    uint16_t imageId = 0;
    uint8_t header[3] = {};
    uint16_t checksum = 0;
    uint16_t productCode = 0;
    const char* productName = nullptr;
};

// Checks an image file before it may be offered: at least 257 bytes, the
// header checksum equal to the low 16 bits of the program's byte sum, and an
// image id of the product table. info is filled on kOk only.
[[nodiscard]] eUpdateImageCheck CheckUpdateImage(const uint8_t* bytes, uint32_t length, tUpdateImageInfo& info);

class tN2kUpdateSender {
public:
    // A device being updated is a row of the page.
    using tTarget = tSoftwareUpdateRow;
    using tTargetRef = tSharedRef<tSoftwareUpdateRow>;
    // Gives the row at index its bar (the page places it on its line).
    using tBarMaker = std::function<tSharedRef<tControl>(size_t index)>;
    // The message windows the page opens, in the order raised.
    enum class eNotice : int32_t {
        kChecksumError,   // "Checksum error in data transfer. ..."
        kUpToDate,        // "Selected code is not newer ..."
        kUnknownError,    // "Unknown error #" and the value
        kTimedOut,        // "Some devices timed out ..." (OK, closes on the answer)
        kChecksumsFailed, // "Some devices had checksum errors ..." (OK, closes on the answer)
        kSuccess,         // "Reprogram successful!" (closes itself after 5000 ms)
    };
    struct tNotice {
        eNotice kind;
        uint32_t value;
    };

    // The silence after which a waiting target no longer holds the windows
    // back, a ready one is dropped from the wait, and the update ends.
    static constexpr uint32_t kWaitingSilenceMs = 5000;
    static constexpr uint32_t kSilenceMs = 25000;

    tN2kUpdateSender(tN2kBusMonitor& monitor, uint32_t (*now)(), tBarMaker barMaker = nullptr);

    // Takes the checked image, leaves demo mode (kept to restore), starts
    // the monitor's block queue for it, and lists as targets the devices of
    // the image's product that reported their product information.
    void Begin(const std::vector<uint8_t>& image, const tUpdateImageInfo& info);
    // Sends the reprogram request (first request of the update).
    void SendRequest();
    // One reprogram reply from source (PGN 130820).
    void OnReply(uint8_t source, uint16_t length, const uint8_t* data);
    // The completion check (after replies and on every event 1).
    void CheckCompletion();
    // The update stops: the monitor's queue and busy mark clear, demo mode
    // comes back and the rows (with their bars) are let go.
    void End();

    [[nodiscard]] const std::vector<tTargetRef>& Targets() const { return mTargets; }
    [[nodiscard]] bool RequestSent() const { return mRequestSent; }
    [[nodiscard]] bool NoTargetMode() const { return mNoTarget; }
    [[nodiscard]] bool Finished() const { return mFinished; }
    // The page closes at once (success without a time-out or error).
    [[nodiscard]] bool CloseNow() const { return mCloseNow; }
    [[nodiscard]] int32_t Result() const { return mResult; }
    [[nodiscard]] uint32_t BytesOffered() const { return mBytesOffered; }
    [[nodiscard]] uint32_t Length() const { return static_cast<uint32_t>(mImage.size()); }
    [[nodiscard]] const tUpdateImageInfo& Info() const { return mInfo; }
    // Hands the notices raised so far to the caller.
    std::vector<tNotice> TakeNotices();

    // now - stamp; one less when the clock has wrapped below the stamp.
    [[nodiscard]] static uint32_t Elapsed(uint32_t now, uint32_t stamp);

private:
    tTargetRef TargetFor(uint8_t source, uint32_t now);
    void AddTarget(uint8_t address, int32_t sourceId, const tString& label, uint32_t now);
    void OnStatus(tTarget* target, uint8_t code, uint8_t windowCode, uint32_t value, uint32_t now);
    void QueueWindow(const tTarget* target, uint8_t windowCode);
    [[nodiscard]] bool AnyWindowImage() const { return mInfo.imageId == 601 || mInfo.imageId == 602; }

    tN2kBusMonitor& mMonitor;
    uint32_t (*mNow)();
    tBarMaker mBarMaker;
    std::vector<uint8_t> mImage;
    tUpdateImageInfo mInfo;
    std::vector<tTargetRef> mTargets;
    std::vector<tNotice> mNotices;
    bool mRequestSent = false;
    bool mNoTarget = false;
    bool mFinished = false;
    bool mCloseNow = false;
    bool mStarted = false;
    int32_t mResult = 0;
    uint32_t mLastReply = 0;
    uint32_t mBytesOffered = 0;
    uint32_t mNextBlock = 0;
};

// A row's status text (kept in English) in a UI language slot; a text that
// is no row status stays as it is.
[[nodiscard]] tString SoftwareUpdateStatusText(const tString& status, int32_t language);
