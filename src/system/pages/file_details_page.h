// "File Information" (1:10), a child of Browse Files: one catalogued file
// with its name (ENTER renames it, keeping its extension), type, size and
// date, an action by kind (play or stop a sonar chart log, load a sonar
// colour file, send an update file to the NMEA 2000 devices), Copy and
// Delete. The page follows its file by file id: after the catalogue is
// rebuilt it finds the file again, and closes when the file is gone.
//
// "Copy To..." (1:21), a child of File Information, copies the file to
// another present and formatted drive as a background job of the drive
// manager; "Copying..." (1:20) shows the job's progress until it ends. A
// copy that fails ends with "Copy Error" on the progress page, and the copy
// page stays open.
//
// Other names of the same operations:
//   tFileDetailsPage::Refresh   Update
//   OnValueChosen               OnControlClicked
//   OnControlActivated          OnControlChanged
//   tChoiceList                 tChoiceBox
#pragma once

#include <cstdint>
#include <vector>

#include "system/pages/file_page.h"

// The type text of a file kind (kinds outside 0 to 27: "Unknown file type").
[[nodiscard]] tString FileKindText(int32_t kind, int32_t language);
// Splits a name at its first ".": the base before it, the extension after it
// (empty when there is no "." or it is the last character).
void SplitFileName(const tString& name, tString& base, tString& extension);
// The action button of a file: 0 none, 1 play or stop (sonar chart log),
// 2 load (colour file), 3 update (update file not named "trv16w.luf").
[[nodiscard]] int32_t FileAction(int32_t kind, const tString& name);

class tFileDetailsPage : public tFilePage {
public:
    enum eControl : int16_t {
        kName = 0, kAction = 1, kCopy = 2, kDelete = 3, kTitle = 4, kSizeCaption = 5, kSize = 6,
        kDateCaption = 7, kDate = 8, kTypeCaption = 9, kType = 10
    };

    tFileDetailsPage(const tSharedRef<tWindow>& opener, int16_t catalogueIndex);

    void SetUp() override;
    void Update() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;

    // The file's id, fixed at construction; the entry, re-read at each
    // refresh by that id.
    int32_t fileId = -1;
    tCatalogFile file;
    tString fullName;
    tString baseName;
    tString extension;
    uint8_t playing = 0;

private:
    void Refresh();
    void RunAction();

    int32_t mAsking = 0;  // 1 delete confirmation, 2 update confirmation
    tSizedByteBuffer mImage;
};

class tCopyProgressPage;

class tFileCopyPage : public tFilePage {
public:
    enum eControl : int16_t { kTo = 0, kCopyButton = 1, kCancel = 2, kName = 3, kFrom = 4, kTitle = 5 };

    tFileCopyPage(const tSharedRef<tWindow>& opener, int32_t sourceFileId);
    ~tFileCopyPage() override;

    void SetUp() override;
    void Fill() override;
    void OnControlClicked(int16_t index) override;
    void OnBroadcast(int32_t event) override;
    void OnZoomInKey(uint8_t /*pressed*/) override {}
    void OnZoomOutKey(uint8_t /*pressed*/) override {}

    int32_t sourceFileId = -1;
    tCatalogFile source;
    std::vector<int16_t> driveMap;
    int32_t newFileId = -1;
    int32_t bytesCopied = 0;
    // The job's end status (0 while running or after a whole copy).
    int32_t copyStatus = 0;
    bool copying = false;
    bool hasTargets = false;

private:
    void StartCopy();

    tSharedRef<tCopyProgressPage> mProgress;
    int32_t mEvents[1];
};

class tCopyProgressPage : public tFilePage {
public:
    static constexpr int16_t kBar = 1;

    tCopyProgressPage(const tSharedRef<tWindow>& owner, const tString& fileName, int32_t total,
                      const tFileCopyPage* copyPage);

    void SetUp() override;
    void Fill() override;
    void OnExitKey(uint8_t pressed) override;
    void OnBroadcast(int32_t event) override;

    tString fileName;
    int32_t total = 0;
    bool failed = false;

private:
    void ShowProgress();

    const tFileCopyPage* mCopyPage;
    int32_t mEvents[1];
};
