// "Browse Files" (1:9): the drives the user can browse in a choice box and
// the files of the chosen drive in a table (name, size, date, in catalogue
// order). ENTER on a file opens its File Information page, on a formatted
// drive its Drive Information page, on an unformatted card the format
// prompt. Two service functions hide in it: six zoom keys (in, in, out, out,
// in, in) list the internal drive 0 too, and WAYPOINT released five times in
// a row on a file sends it to a device (receiver firmware and NMEA 2000
// update files through the software update page, other images framed on
// "Communications Port 1") after the user has confirmed it.
//
// Other names of the same operations:
//   tChoiceList                   tChoiceBox
//   AddMeasuredRow / AddTextRow   tTableList::AddColumn / AddTextCell
//   OnDataChanged                 Update
//   OnEditModeChoice              OnEditChoice
#pragma once

#include <cstdint>
#include <vector>

#include "nmea2000/pages/software_update_page.h"
#include "storage/map_file_kinds.h"
#include "system/pages/file_page.h"

// Consecutive WAYPOINT releases that send the selected file.
inline constexpr int32_t kSendTriggerReleases = 5;
// The largest image the frame's 24-bit length can describe.
inline constexpr int32_t kSerialImageMaxLength = 0xFFFFFF;
// The serial port the framed images go out on ("Communications Port 1").
inline constexpr int kSerialImagePort = 1;
inline constexpr int32_t kSerialImageBaud = 115200;

// Opens the Software Update page for an image read from a card: over the
// serial line to the GPS receiver (the downloader first), or to the NMEA 2000
// devices (the downloader is not used). The page that opens is a child of
// opener.
void OpenSoftwareUpdateOf(const tSharedRef<tWindow>& opener, eUpdateSendMode mode, const tSizedByteBuffer& downloader,
                          const tSizedByteBuffer& image);

// The platforms an image can be made for: a file-name prefix and the code
// byte the frame carries. Searched from the first row.
struct tPlatformRow {
    const char* name;
    uint8_t code;
};
inline constexpr int32_t kPlatformCount = 76;
extern const tPlatformRow kPlatformTable[kPlatformCount];

// The image type and platform code of a lower-case file name: type 2 and
// the code of the first platform row the name starts with, else type 1 and
// code 0 for a name starting with "q74". False for every other name.
bool MatchSerialImage(const tString& lowerName, uint8_t& type, uint8_t& code);
// The frame: AA 55 02, the length (24 bits, high byte first), type, code,
// CRC-8 of bytes 0 to 7, the data, CRC-16 of the data (high byte first).
// False (frame empty) for data longer than kSerialImageMaxLength.
bool BuildSerialImageFrame(const uint8_t* data, int32_t length, uint8_t type, uint8_t code,
                           std::vector<uint8_t>& frame);
// Reads the whole of a catalogued file; false unless every byte of its
// catalogued length was read.
bool ReadWholeFile(int32_t fileId, tSizedByteBuffer& out);

class tTableList;
// Adds the name, size and date cells of every catalogued file of drive to
// the table's three columns, in catalogue order, and the catalogue index of
// each row to rows; the number of rows added.
int32_t FillFileTable(tTableList& table, int16_t drive, std::vector<int16_t>& rows, int32_t language);

class tBrowseFilesPage : public tFilePage {
public:
    enum eControl : int16_t { kDriveList = 0, kFileTable = 1, kTitle = 2 };

    explicit tBrowseFilesPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Update() override;
    void OnEditChoice(int16_t index) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnWaypointKey(uint8_t pressed) override;
    void OnChildResult(int16_t result) override;

    void RefreshDrives();
    void RefreshFiles();

    // Drive index of each drive list entry, catalogue index of each row.
    std::vector<int16_t> driveTable;
    std::vector<int16_t> rowTable;
    uint8_t hiddenView = 0;
    int32_t sequencePosition = 0;
    int32_t waypointCount = 0;

private:
    void Activate(int16_t index);
    void ZoomKey(int32_t key, uint8_t pressed);
    void SendSelectedFile();
    void ConfirmSend(const tString& name, const tString& target);
    void RunSend(int32_t kind);

    bool mHasDrives = false;
    // The send waiting for the user's answer.
    int32_t mSendKind = 0;  // 0 none, 1 receiver firmware, 2 NMEA 2000 update, 3 serial image
    tSizedByteBuffer mDownloader;
    tSizedByteBuffer mImage;
    uint8_t mImageType = 0;
    uint8_t mImageCode = 0;
};

// The prompt over Browse Files for a present, unformatted card: asks, and
// formats it with the label "Card <n>" on "Yes".
class tFormatCardPrompt : public tFilePage {
public:
    tFormatCardPrompt(const tSharedRef<tWindow>& opener, int16_t drive);

    void Fill() override;
    void OnChildResult(int16_t result) override;
    void Paint() override {}

    int16_t drive = -1;
};

// The number the next card formatted from the prompt is labelled with
// (record group 75, entry 0; 1 when absent), and storing the next one.
[[nodiscard]] int32_t LoadCardLabelCounter();
void SaveCardLabelCounter(int32_t value);
// "Card <n mod 1000>" in language.
[[nodiscard]] tString CardLabel(int32_t counter, int32_t language);
