// What the sonar set-up pages share: a menu page made by the page factory
// with its own size, room for its controls, typed access to them, and the
// records every page reads (depth unit, selected preset, the current page
// layout).
//
// Other names of the same operations:
//   SonarAdjustSensitivity   tSonar::AdjustSensitivity
//   SonarReloadSensitivity   tSonar::ReloadSensitivity
//   SonarGetAlternating      tSonar::GetAlternating
//   SonarGetPingValues       tSonar::LogPingInfo (the ping period)
//   GetPageLayoutPage        tDataStorageClient::GetLayoutActiveWindow
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tSonarSetupPage : public tWindow {
public:
    static constexpr int16_t kMaxControls = 22;

    tSonarSetupPage(const tPageArgs& args, tPageSize size, uint8_t centredFlag);

    template <class T>
    [[nodiscard]] T* Control(int32_t index) const
    {
        return dynamic_cast<T*>(ControlAt(index));
    }

protected:
    // Points the window at the controls and builds them from records (the
    // title record's slot stays empty).
    void BuildFrom(const struct tPageDefinition& definition);
    [[nodiscard]] tString Text(const tLanguageText& text) const { return LanguageText(&text, language); }
    // Opens a message with up to two answers (answer 1 and 2); the answer
    // arrives as the child result.
    void Ask(const tString& titleText, const tString& text, const tString& answer1, const tString& answer2,
             int16_t defaultAnswer);

    tPageControls<kMaxControls> mControls;
};

// A check box's (or radio button's) mark; controls of other kinds show none.
void SetChecked(tControl* control, bool on);
[[nodiscard]] bool Checked(const tControl* control);
void SetEnabled(tControl* control, bool on);

// The depth unit of the unit settings (0 feet, 1 fathoms, 2 metres).
[[nodiscard]] int32_t SonarSetupDepthUnit();
// The current page layout and its page (layout window), each -1 when unknown.
void SonarSetupPageLayout(int32_t& layout, int32_t& page);
// The current sonar chart window as the event generator names it.
[[nodiscard]] int32_t SonarSetupChartWindow();
void SonarSetupApplyDisplay();
void SonarSetupCommit(int32_t group, int32_t entry);
