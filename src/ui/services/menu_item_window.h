// The menu item window (page group 4, page number = item id): one entry of
// an open menu. It takes its name, help, kind and handlers from the item's
// record, draws itself, keeps its greyed state and check mark up to date,
// and runs the record's handlers when the user selects it.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "ui/controls/check_box.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "ui/services/menu_items.h"

// Icons of the sub-menu mark.
inline constexpr int32_t kSubmenuMarkFocused = 24;
inline constexpr int32_t kSubmenuMarkActive = 25;
inline constexpr int32_t kSubmenuMarkPlain = 22;

// The model features the item list asks (feature 2: two-frequency sonar,
// feature 4: a bus unit): -1 takes the emulated model's value, anything else
// replaces it (tests pick the model this way).
struct tMenuModelFeatures {
    int32_t feature2 = -1;
    int32_t feature4 = -1;
};
[[nodiscard]] tMenuModelFeatures& MenuModelFeatures();

// How many GPS modules that offer automatic selection the bus monitor lists;
// called under the core mutex. Start-up installs it; until then (null) the
// count is 0.
using tBusGpsModuleCounter = int32_t (*)();
void SetBusGpsModuleCounter(tBusGpsModuleCounter counter);

class tMenuItemWindow : public tWindow {
public:
    explicit tMenuItemWindow(const tPageArgs& args);
    ~tMenuItemWindow() override;

    // Whether the item is listed at all (decided once, when made).
    [[nodiscard]] static bool IsAvailable(int32_t id);

    void OnChildResult(int16_t result) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void Update() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // Runs the action for key (2 LEFT, 3 RIGHT/ENTER): the refused-key tone
    // once per press when greyed, else onSelect; then a repaint.
    void Select(int32_t key);
    // Asks the GroupManager for pop-up 1:page above the open menus.
    void OpenMenuPage(int32_t page);

    [[nodiscard]] int32_t ItemId() const { return pageId.number; }
    [[nodiscard]] bool Greyed() const { return greyed; }
    [[nodiscard]] tCheckBox* CheckControl() const { return checkControl.Get(); }

    tString name;
    tString help;
    uint32_t kind = kMenuItemPage;
    tMenuSelectHandler onSelect = nullptr;
    tMenuAnswerHandler onAnswer = nullptr;
    tMenuPredicate isGreyed = nullptr;
    tMenuPredicate isChecked = nullptr;
    bool greyed = false;
    tSharedRef<tCheckBox> checkControl;

private:
    int32_t mEvents[1] = {};
};

// The page factory's maker for group 4: null when the item is not
// available (the menu then has no entry for it).
tSharedRef<tWindow> MakeMenuItemWindow(const tPageArgs& args);
