// What the file and card pages share: a window with room for its controls,
// built from a page definition, typed access to them, messages, and the
// texts every page writes for drives and files (sizes, dates, drive tags).
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "storage/drive_manager.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

struct tPageDefinition;

// File kinds the pages act on.
inline constexpr int32_t kFileKindSonarColours = 13;
inline constexpr int32_t kFileKindUpdateImage = 25;

// Icon of the system's questions.
inline constexpr int32_t kIconQuestion = 72;

class tFilePage : public tWindow {
public:
    static constexpr int16_t kMaxControls = 12;

    // A page the page factory makes, centred.
    tFilePage(const tPageArgs& args, tPageSize size);
    // A child window of opener, centred.
    tFilePage(const tSharedRef<tWindow>& opener, tPageId id, tPageSize size);

    template <class T>
    [[nodiscard]] T* Control(int32_t index) const
    {
        return dynamic_cast<T*>(ControlAt(index));
    }

protected:
    // Points the window at the controls and builds them from the records.
    void BuildFrom(const tPageDefinition& definition);
    [[nodiscard]] tString Text(const tLanguageText& text) const { return LanguageText(&text, language); }
    // A message over this page that EXIT closes: without buttons, or a
    // question whose answers (1, 2) come back as the child result.
    void ShowMessage(const tLanguageText& title, const tString& text, int32_t icon, int32_t timeoutMs = 0);
    void Ask(const tString& titleText, const tString& text, const tLanguageText& answer1,
             const tLanguageText& answer2, int16_t defaultAnswer);
    // Moves the focus to index (the focused flags follow).
    void FocusOn(int16_t index);

    tPageControls<kMaxControls> mControls;
};

// Present (media there) and formatted (a volume the unit reads).
[[nodiscard]] inline bool DrivePresent(const tDriveInfo& info) { return info.mounted != 0; }
[[nodiscard]] inline bool DriveFormatted(const tDriveInfo& info) { return info.mounted != 0 && info.volumeReady != 0; }
[[nodiscard]] inline uint64_t DriveFreeBytes(const tDriveInfo& info)
{
    return info.totalBytes > info.usedBytes ? info.totalBytes - info.usedBytes : 0;
}
// The unit texts "MB", "KB" and " bytes" of language, in that order.
void ByteSizeUnits(int32_t language, tString units[3]);
// A byte count with the unit texts " bytes", "KB" and "MB" of language.
[[nodiscard]] tString ByteSizeText(uint64_t bytes, int32_t language);
// "<name><gap>(<free> free)" for a drive list entry.
[[nodiscard]] tString DriveEntryText(const tString& name, const tDriveInfo& info, const char* gap, int32_t language);
// A file date (seconds since 1 January 2000) in the date format of the
// settings (dateStyle, LoadDateTimeFormat); empty for 0.
[[nodiscard]] tString FileDateText(int32_t seconds, int32_t language, int32_t dateStyle);
// What the user sees of a drive: "[d:]", "[c:]", "[a:]", "[b:]" for drives
// 0 to 3, "[n:]" with the drive's number for the drives above.
[[nodiscard]] tString DriveTag(int16_t drive);
