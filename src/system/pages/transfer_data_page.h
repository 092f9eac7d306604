// "Transfer My Data" (1:2045): saves all waypoints, routes, trails and icons
// to "<name>.usr" on a card, or loads them back from such a file or from a
// GPX or LOC file. It first asks which way; the transfer itself runs in the
// DataSearch task and reports through events 30 to 33. Saving over an
// existing file is asked first; the save writes a temporary file and
// replaces the old one only when it is complete, so a failed save keeps the
// old file.
//
// Other names of the same operations:
//   OnDataChanged      Update
//   OnValueChosen      OnControlClicked
//   OnBroadcastEvent   OnBroadcast
//   StartUserDataSave  tSearchFrontEnd::SaveUserData
//   StartUserDataLoad  tSearchFrontEnd::LoadUserData
//   CheckFileName      tDriveManagerClient::ValidateDriveFileName
#pragma once

#include <cstdint>
#include <vector>

#include "system/pages/file_page.h"

// A drive the page saves to: a memory card or card image, or the internal
// drive at index 1; present and formatted.
[[nodiscard]] bool UsableTransferCard(int16_t drive, const tDriveInfo& info);
// A file the page loads from: a user data archive, GPX or LOC file.
[[nodiscard]] bool TransferDataFile(const tCatalogFile& file);
// The message of a finished transfer (empty: none) and whether it is a notice.
[[nodiscard]] tString TransferResultText(bool load, int32_t result, int32_t language, bool& notice);

class tTransferDataPage : public tFilePage {
public:
    enum eControl : int16_t {
        kFileList = 0, kCardList = 1, kFileName = 2, kSave = 3, kLoad = 4, kBar = 5, kTitle = 6
    };

    explicit tTransferDataPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Update() override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;
    void OnExitKey(uint8_t pressed) override;

    // While the direction question is pending the page paints nothing
    // (its painting is suppressed), so only the question shows.
    bool questionPending = true;
    bool loadMode = true;
    bool busy = false;
    int16_t cardCount = 0;
    int16_t fileCount = 0;
    std::vector<int16_t> rowMap;
    int16_t saveDrive = -1;
    tString saveName;
    // Whether the save found a file of its name (asked before replacing it).
    int32_t overwriteFileId = -1;

private:
    void StartSave();
    void SetBusy(bool on);
    void ShowBar(const tString& label);

    int32_t mEvents[4];
};
