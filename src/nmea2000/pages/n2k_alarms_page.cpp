/*
 * Shows the alarm settings of the fluid devices on the bus and sends changed ones back. Fill puts
 * the source of each fluid-alarm record into mSources and a label into the list in the same order,
 * so a list row is also an index into mSources. Refresh reads the chosen record and writes it to
 * the controls when it differs from mShown; a new choice, a broadcast and a declined question all
 * end there. Sending takes two stages: OnControlClicked sets mSendPending and asks, and
 * OnChildResult sends when the answer is 1. The bus monitor is used under DataItemMutex
 * throughout.
 */
#include "nmea2000/pages/n2k_alarms_page.h"

#include <algorithm>

#include "dataitems/data_item_state.h"
#include "dataitems/pages/overlay_edit.h"
#include "dataitems/n2k_device_list.h"
#include "nmea2000/pages/n2k_page_dialogs.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kPageSize{353, 353};
constexpr int32_t kEventDeviceListChanged = 2;
constexpr int32_t kEventGpsSecond = 12;

constexpr tLanguageText kTitleText = {{"NMEA 2000 Alarms"}};
constexpr tLanguageText kDeviceText = {{"Fluid Level Device"}};
constexpr tLanguageText kEnabledText = {{"Enabled"}};
constexpr tLanguageText kPercentText = {{"Percent"}};
constexpr tLanguageText kSetText = {{"Set Configuration"}};
constexpr tLanguageText kFullText = {{"Full Alarm"}};
constexpr tLanguageText kEmptyText = {{"Empty Alarm"}};
constexpr tLanguageText kPercentSign = {{"%"}};
constexpr tLanguageText kNoDevicesText = {{"No network devices..."}};
constexpr tLanguageText kQuestionText = {{"Are you sure you wish to change this device's configuration?"}};

using P = tN2kAlarmsPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlListBox, P::kDeviceList, P::kSetConfiguration, P::kFullEnabled, P::kDeviceList, P::kDeviceList, 0, 12, 0, 16, 34, 321, 49, &kDeviceText, nullptr},
    {kControlCheckBox, P::kFullEnabled, P::kDeviceList, P::kEmptyEnabled, P::kFullEnabled, P::kFullPercent, 0, 12, 0, 32, 126, 130, 21, &kEnabledText, nullptr},
    {kControlNumberField, P::kFullPercent, P::kDeviceList, P::kEmptyPercent, P::kFullEnabled, P::kFullPercent, 0, 12, 55, 160, 120, 130, 29, &kPercentText, nullptr},
    {kControlCheckBox, P::kEmptyEnabled, P::kFullEnabled, P::kSetConfiguration, P::kEmptyEnabled, P::kEmptyPercent, 0, 12, 0, 32, 212, 130, 21, &kEnabledText, nullptr},
    {kControlNumberField, P::kEmptyPercent, P::kFullPercent, P::kSetConfiguration, P::kEmptyEnabled, P::kEmptyPercent, 0, 12, 55, 160, 206, 130, 29, &kPercentText, nullptr},
    {kControlPushButton, P::kSetConfiguration, P::kEmptyEnabled, P::kDeviceList, P::kSetConfiguration, P::kSetConfiguration, 0, 12, 0, 76, 280, 201, 39, &kSetText, nullptr},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlGroupFrame, P::kFullFrame, -1, -1, -1, -1, 0, 12, 0, 16, 98, 321, 70, &kFullText, nullptr},
    {kControlGroupFrame, P::kEmptyFrame, -1, -1, -1, -1, 0, 12, 0, 16, 184, 321, 70, &kEmptyText, nullptr},
    {kControlStaticText, P::kFullUnit, -1, -1, -1, -1, 0, 12, 0, 296, 126, 24, 17, &kPercentSign, nullptr},
    {kControlStaticText, P::kEmptyUnit, -1, -1, -1, -1, 0, 12, 0, 296, 212, 24, 17, &kPercentSign, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

}  // namespace

tN2kAlarmsPage::tN2kAlarmsPage(const tPageArgs& args)
    : tWindow(args, args.position, kPageSize, 1),
      mEvents{kEventDeviceListChanged, kEventGpsSecond}
{
    // The window refers to the page's own array, which lives as long as the page; the count must
    // match its size.
    eventList = mEvents;
    eventCount = kEventCount;
}

tN2kAlarmsPage::~tN2kAlarmsPage() = default;

void tN2kAlarmsPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

tDataSourceId tN2kAlarmsPage::ChosenSource() const
{
    // An index outside the list gives a default source instead of reading past mSources. With two
    // devices 0 and 1 are valid, while -1 or 2 gives the default.
    if (mChosen < 0 || mChosen >= DeviceCount()) return tDataSourceId{};
    return mSources[static_cast<size_t>(mChosen)];
}

void tN2kAlarmsPage::Fill()
{
    mChosen = 0;
    mSources.clear();
    // Going back to the default record makes the Refresh at the end of Fill show any record that
    // differs from it.
    mShown = tN2kBusMonitor::tFluidAlarm{};
    auto* list = ControlAs<tListBox>(ControlAt(kDeviceList), kControlListBox);
    if (list != nullptr) list->Clear();
    {
        // One lock covers the walk over the records and the device lookups, and each pass adds to
        // mSources and to the list together, which keeps rows and indexes in step.
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        for (const tN2kBusMonitor::tFluidAlarm& record : monitor.FluidAlarms()) {
            mSources.push_back(record.source);
            if (list != nullptr) list->AddItem(DeviceLabel(monitor.DeviceList().FindOrDefault(record.source), false, language));
        }
    }
    // Both percents start at 0, because Refresh does not write the percent of an alarm whose state
    // is 0.
    for (int16_t i : {kFullPercent, kEmptyPercent}) {
        if (auto* field = ControlAs<tNumberField>(ControlAt(i), kControlNumberField)) {
            field->SetNumberFormat(0, 100, 0, false);
            field->SetInt(0);
        }
    }
    const bool any = !mSources.empty();
    // The placeholder row goes into the list but not into mSources, so mSources.empty() stays the
    // test for "no devices" even though row 0 is selected.
    if (!any && list != nullptr) list->AddItem(LanguageText(&kNoDevicesText, language));
    if (list != nullptr) list->SetSelection(0);
    // Relies on the enum order: 1 (kFullEnabled) to 5 (kSetConfiguration) are the controls that
    // need a device. A control inserted between them would be switched along with them.
    for (int16_t i = kFullEnabled; i <= kSetConfiguration; ++i) {
        if (tControl* c = ControlAt(i)) c->enabled = any ? 1 : 0;
    }
    if (any) Refresh();
}

void tN2kAlarmsPage::Refresh()
{
    tN2kBusMonitor::tFluidAlarm record;
    {
        // The record is copied under the lock and shown after it is released, so the controls are
        // not updated while the mutex is held.
        tMutexGuard lock(DataItemMutex());
        record = tN2kBusMonitor::The().GetFluidAlarm(ChosenSource());
    }
    // The source is part of the comparison, so choosing another device with the same states and
    // level still updates the controls.
    if (record == mShown) return;
    mShown = record;
    // One level serves both alarms. With high state 1, low state 0 and level 85, "Full Alarm" is
    // checked at 85 while "Empty Alarm" is unchecked and keeps its number; with both states set,
    // both percents show 85.
    auto show = [this](int16_t check, int16_t percent, int32_t state) {
        if (auto* box = ControlAs<tCheckBox>(ControlAt(check), kControlCheckBox)) box->checked = state != 0 ? 1 : 0;
        if (state == 0) return;
        if (auto* field = ControlAs<tNumberField>(ControlAt(percent), kControlNumberField)) {
            field->SetInt(std::clamp(mShown.level, 0, 100));
        }
    };
    show(kFullEnabled, kFullPercent, mShown.highState);
    show(kEmptyEnabled, kEmptyPercent, mShown.lowState);
    RequestRepaint();
}

void tN2kAlarmsPage::OnControlChanged(int16_t index)
{
    if (index == kDeviceList) {
        if (auto* list = ControlAs<tListBox>(ControlAt(kDeviceList), kControlListBox)) mChosen = list->GetSelection();
        // With no devices the selected row is the placeholder, and there is no record to read.
        if (!mSources.empty()) Refresh();
        return;
    }
    if (index == kFullPercent || index == kEmptyPercent) {
        if (auto* field = ControlAs<tNumberField>(ControlAt(index), kControlNumberField)) {
            // Brings a typed value back into range at once, so 130 becomes 100 in the field before
            // it can be sent.
            field->SetInt(std::clamp(field->GetInt(), 0, 100));
        }
    }
}

void tN2kAlarmsPage::OnControlClicked(int16_t index)
{
    if (index != kSetConfiguration || mSources.empty()) return;
    // Marks the next child result as the answer to this question; nothing is sent until
    // OnChildResult sees it.
    mSendPending = true;
    AskWarningYesNo(*this, LanguageText(&kQuestionText, language));
}

void tN2kAlarmsPage::OnChildResult(int16_t result)
{
    // The flag is read and then cleared before acting, so one question leads to at most one
    // sending and the result of a later child window is not taken for a "Yes".
    const bool send = mSendPending && result == 1;
    mSendPending = false;
    if (send) {
        SendSettings();
    } else {
        Refresh();
    }
    RequestRepaint();
}

void tN2kAlarmsPage::SendSettings()
{
    // A missing check box counts as off and a missing number field as 0. The clamp also keeps the
    // percent within what uint8_t can hold.
    auto checked = [this](int16_t i) {
        auto* box = ControlAs<tCheckBox>(ControlAt(i), kControlCheckBox);
        return box != nullptr && box->checked != 0;
    };
    auto percent = [this](int16_t i) {
        auto* field = ControlAs<tNumberField>(ControlAt(i), kControlNumberField);
        return static_cast<uint8_t>(field != nullptr ? std::clamp(field->GetInt(), 0, 100) : 0);
    };
    // The controls are read before the lock is taken, which leaves just the call to the monitor
    // under the mutex.
    const bool fullOn = checked(kFullEnabled);
    const bool emptyOn = checked(kEmptyEnabled);
    const uint8_t full = percent(kFullPercent);
    const uint8_t empty = percent(kEmptyPercent);
    tMutexGuard lock(DataItemMutex());
    // The empty alarm comes before the full alarm in both pairs: first the two switches, then the
    // two percents. Swapping a pair would still compile.
    tN2kBusMonitor::The().SendAlarmSettings(ChosenSource(), emptyOn, fullOn, empty, full);
}

// Both registered events lead to the same re-read, so the event number is ignored. While the bus
// has no devices the last shown values stay. The list of sources is not rebuilt here but in Fill.
void tN2kAlarmsPage::OnBroadcast(int32_t /*event*/)
{
    bool any = false;
    {
        tMutexGuard lock(DataItemMutex());
        any = tN2kBusMonitor::The().DeviceList().Count() > 0;
    }
    if (any && !mSources.empty()) Refresh();
}

tSharedRef<tWindow> MakeN2kAlarmsPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tN2kAlarmsPage>::New(args));
}
