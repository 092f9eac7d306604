// "Trails": the saved trails with a visibility mark, name, point count and
// the mark of the trail being recorded; the way to a new trail, the trail
// options, editing a trail and deleting all trails. Warns at each opening
// when trails are switched off on the map.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/string.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tTableList;

inline constexpr tPageId kTrailListPageId{1, 2019};

struct tTrailListEntry {
    uint16_t slot = 0;
    tString name;
    int16_t pointCount = 0;
    uint8_t visible = 0;
    uint8_t recorded = 0;
};

// The store's trails in display order (digit-aware by name); recorded marks
// activeTrail.
[[nodiscard]] std::vector<tTrailListEntry> ReadTrailList(uint16_t activeTrail);
// "1 Point", "2 Points", "0 Points".
[[nodiscard]] tString TrailPointsText(int32_t count, int32_t language);

class tTrailListPage : public tWindow {
public:
    enum : int16_t { kNewTrail = 0, kTrailOptions = 1, kDeleteAll = 2, kList = 3, kTitle = 4, kControlCount = 5 };

    explicit tTrailListPage(const tPageArgs& args);

    // Sets the pending selection (run by the Edit Trail page under this
    // page's window mutex).
    void SelectTrail(uint16_t slot);

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void Update() override;
    void OnControlClicked(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    [[nodiscard]] tTableList* List() const;
    [[nodiscard]] const std::vector<tTrailListEntry>& Entries() const { return mEntries; }
    [[nodiscard]] bool NoticeShown() const { return mNoticeShown; }
    // The trail of the selected row, or 0xFFFF.
    [[nodiscard]] uint16_t SelectedTrail() const;

private:
    void Refill();
    void OpenEditTrail(uint16_t slot);

    tPageControls<kControlCount> mControls;
    std::vector<tTrailListEntry> mEntries;
    int16_t mCount = 0;
    bool mPending = false;
    uint16_t mPendingSlot = 0xFFFF;
    bool mNoticeShown = false;
};

[[nodiscard]] tSharedRef<tWindow> MakeTrailListPage(const tPageArgs& args);
