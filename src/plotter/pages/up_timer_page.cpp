/*
 * Runs the page for the count-up timer: its running value, its alarm time and a switch for each.
 * The running value is read and written directly through ReadUpTimerValue and WriteUpTimerValue,
 * whereas the switches and the alarm time live in a settings record. The page keeps no copy of
 * that record: each change loads it, alters it and stores it. Paint refreshes the running value on
 * each repaint, and the first Close commits the record.
 */
#include "plotter/pages/up_timer_page.h"

#include "faces/event_settings.h"
#include "foundation/date_time.h"
#include "plotter/pages/nav_page_readings.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

// The values match the index column of kRecords, where index 5 is the title record.
enum eUpTimerControl : int16_t { kTimerOn = 0, kAlarmOn = 1, kReset = 2, kValue = 3, kAlarmTime = 4 };

constexpr tLanguageText kTitle{{"Up Timer"}};
constexpr tLanguageText kTimerLabel{{"Up Timer"}};
constexpr tLanguageText kAlarmLabel{{"Up Timer Alarm"}};
constexpr tLanguageText kResetLabel{{"Reset Up Timer"}};
constexpr tLanguageText kTimerHelp{{"Enable the timer."}};
constexpr tLanguageText kAlarmHelp{{"Enable the timer alarm."}};
constexpr tLanguageText kResetHelp{{"Reset the timer to zero."}};
constexpr tLanguageText kValueHelp{{"Set the value of the up timer."}};
constexpr tLanguageText kAlarmTimeHelp{{"Sets the time at which the up timer alarm will sound."}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlCheckBox, 0, 0, 1, 0, 0, 0, 12, 0, 24, 32, 193, 25, &kTimerLabel, &kTimerHelp},
    {kControlCheckBox, 1, 0, 2, 1, 1, 0, 12, 0, 24, 72, 193, 25, &kAlarmLabel, &kAlarmHelp},
    {kControlPushButton, 2, 1, 3, 2, 2, 0, 12, 0, 24, 120, 177, 33, &kResetLabel, &kResetHelp},
    {kControlTimeField, 3, 2, 4, 3, 3, 0, 12, 0, 24, 176, 177, 57, &kTimerLabel, &kValueHelp},
    {kControlTimeField, 4, 3, 4, 4, 4, 0, 12, 0, 24, 256, 177, 57, &kAlarmLabel, &kAlarmTimeHelp},
    {kControlTitleRecord, 5, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};

// Reads at most two characters from the given position, skips those that are not digits and stops
// at the end of the text. An empty or short text thus counts as 0.
int32_t Digits(const tString& text, int32_t at)
{
    int32_t v = 0;
    for (int32_t i = at; i < at + 2 && i < text.Length(); ++i) {
        const int32_t c = text.CharAt(i)->code;
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// The positions are fixed, so the hours must take two characters: "01:02:03" gives 3600 + 120 + 3
// = 3723. Minutes and seconds are not limited to 59, so "00:75:00" gives 4500.
int32_t TimerTextSeconds(const tString& text)
{
    return Digits(text, 0) * 3600 + Digits(text, 3) * 60 + Digits(text, 6);
}

tString TimerText(uint32_t seconds)
{
    // Only the time of day is shown: whole days drop out.
    tDateTime t;
    // For 90061 seconds the remainder is 3661, which is one hour, one minute and one second.
    t.FromSeconds(seconds % 86400u);
    return t.FormatTime(2, 0, true);
}

tUpTimerPage::tUpTimerPage(const tPageArgs& args)
    : tWindow(args, args.position, tPageSize{225, 337}, 0)
{
    eventList = mEvents;
    eventCount = 1;
}

void tUpTimerPage::SetUp()
{
    mControls.Build(*this, 6, MakePageDefinition(kRecords));  // the title record is the sixth
}

void tUpTimerPage::Fill()
{
    tTimerSettings settings;
    LoadSettingsItem38(settings);
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kTimerOn))) c->checked = settings.running ? 1 : 0;
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kAlarmOn))) c->checked = settings.alarmOn ? 1 : 0;
    for (int16_t i : {kValue, kAlarmTime}) {
        // The format is chosen before the alarm time is filled in below. The running value gets
        // its text in Paint.
        if (auto* f = dynamic_cast<tTimeField*>(ControlAt(i))) f->SelectFormat(2);
    }
    if (auto* f = dynamic_cast<tTimeField*>(ControlAt(kAlarmTime))) {
        // A negative stored time is shown as zero; cast directly it would become a huge unsigned
        // count.
        f->SetText(TimerText(static_cast<uint32_t>(settings.seconds < 0 ? 0 : settings.seconds)));
    }
}

void tUpTimerPage::OnBroadcast(int32_t event)
{
    if (event == 12) RequestRepaint();
}

void tUpTimerPage::Paint()
{
    auto* value = dynamic_cast<tTimeField*>(ControlAt(kValue));
    // Leaves the field alone during an edit, since the repaints asked for by event 12 would
    // otherwise overwrite what the user is typing.
    if (value != nullptr && value->inEdit == 0) value->SetText(TimerText(ReadUpTimerValue()));
    tWindow::Paint();
}

void tUpTimerPage::OnControlChanged(int16_t index)
{
    if (index == kValue || index == kAlarmTime) {
        auto* field = dynamic_cast<tTimeField*>(ControlAt(index));
        // Waits for the edit to end, so that a half-typed time is neither stored nor reformatted.
        if (field == nullptr || field->inEdit != 0) return;
        const int32_t seconds = TimerTextSeconds(field->GetText());
        // Writes the time back in regular form: "00:75:00" is read as 4500 seconds and becomes one
        // hour and fifteen minutes.
        field->SetText(TimerText(static_cast<uint32_t>(seconds)));
        if (index == kValue) {
            // The running value goes straight to the timer and is no part of the settings record,
            // so nothing is stored for it here.
            WriteUpTimerValue(static_cast<uint32_t>(seconds));
            return;
        }
        tTimerSettings settings;
        // Loaded afresh so that storing the alarm time keeps the two switches as they are in the
        // record.
        LoadSettingsItem38(settings);
        settings.seconds = seconds;
        StoreSettingsItem38(settings);
        return;
    }
    if (index == kTimerOn || index == kAlarmOn) {
        tTimerSettings settings;
        // Either switch stores both boxes. The record is loaded first to keep the alarm time, and
        // to supply the value of a box that is missing.
        LoadSettingsItem38(settings);
        if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kTimerOn))) settings.running = c->checked != 0;
        if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kAlarmOn))) settings.alarmOn = c->checked != 0;
        StoreSettingsItem38(settings);
    }
}

void tUpTimerPage::OnControlClicked(int16_t index)
{
    if (index != kReset) return;
    WriteUpTimerValue(0);
    // Lets Paint read the timer again, so the zero appears without waiting for the next event.
    RequestRepaint();
}

void tUpTimerPage::Close()
{
    // The flag is read before the base class call, and a repeated Close commits nothing.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (first) (void)tDataStorageClient().CommitRecord(kUpTimerGroup, 0);
}
