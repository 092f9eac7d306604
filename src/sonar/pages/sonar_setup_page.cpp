/*
 * Gives the sonar set-up pages their common base: building controls, asking questions, reading and
 * setting marks, and short calls to the settings, storage and display services. The free functions
 * keep no state of their own, so pages can call them in any order. Applying the display and
 * committing a group are separate calls, and a page makes each when it needs it.
 */
#include "sonar/pages/sonar_setup_page.h"

#include "faces/event_core.h"
#include "foundation/group_manager_requests.h"
#include "foundation/unit_settings.h"
#include "ui/controls/check_box.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

tSonarSetupPage::tSonarSetupPage(const tPageArgs& args, tPageSize size, uint8_t centredFlag)
    : tWindow(args, args.position, size, centredFlag)
{
}

void tSonarSetupPage::BuildFrom(const tPageDefinition& definition)
{
    // The count is cut to the room in mControls: a table of 25 records builds 22.
    mControls.Build(*this, definition.count < kMaxControls ? definition.count : kMaxControls, definition);
}

void tSonarSetupPage::Ask(const tString& titleText, const tString& text, const tString& answer1,
                          const tString& answer2, int16_t defaultAnswer)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), titleText, text, kIconNotice, 0, 1, defaultAnswer, answer1,
                               answer2, tString(), tString(), 0);
}

void SetChecked(tControl* control, bool on)
{
    // The cast gives null for a null pointer or another kind of control, so callers can pass
    // ControlAt results unchecked.
    if (auto* box = dynamic_cast<tCheckBox*>(control)) box->checked = on ? 1 : 0;
}

bool Checked(const tControl* control)
{
    const auto* box = dynamic_cast<const tCheckBox*>(control);
    return box != nullptr && box->checked != 0;
}

void SetEnabled(tControl* control, bool on)
{
    if (control != nullptr) control->enabled = on ? 1 : 0;
}

int32_t SonarSetupDepthUnit()
{
    const tUnitSettings units = LoadUnitSettings();
    const int32_t unit = units.units[2];  // the third choice is the depth unit
    // Callers index unit tables with this value, so anything outside 0 to 2 becomes 0, feet.
    return unit >= 0 && unit <= 2 ? unit : 0;
}

void SonarSetupPageLayout(int32_t& layout, int32_t& page)
{
    tDataStorageClient store;
    layout = -1;
    page = -1;
    if (store.GetCurrentPageLayout(layout) != kStoreOk) {
        layout = -1;
        return;
    }
    // A failure here loses only the page; the layout already read is still returned.
    if (store.GetLayoutActiveWindow(layout, page) != kStoreOk) page = -1;
}

int32_t SonarSetupChartWindow()
{
    // The core mutex is held until the return value has been read.
    tMutexGuard guard(CoreMutex());
    return CoreSonarChartWindow();
}

void SonarSetupApplyDisplay()
{
    tGroupManagerClient().ApplyDisplaySettings();
}

void SonarSetupCommit(int32_t group, int32_t entry)
{
    (void)tDataStorageClient().CommitRecord(group, entry);
}
