/*
 * Runs the alarm clock page and the countdown timer page, along with the text helpers they use.
 * Each page loads its settings into a member when filled, stores them as soon as a control
 * changes, and commits the record on its first close request. Live values are not kept in the
 * pages: a clock event merely asks for a repaint, and painting reads the current clock or
 * countdown into the field before the window is drawn. The countdown itself is held apart from the
 * settings, so resetting it or editing the remaining time writes that value directly.
 */
#include "plotter/pages/timer_pages.h"

#include "foundation/date_time.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/up_timer_page.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

// The values must equal the index column of the page's control records, because ControlAt looks
// controls up by them.
enum eAlarmClockControl : int16_t { kClockOn = 0, kAlarmTime = 1, kLocalTime = 2 };
// Reset and Remaining act on the live countdown, while the other three are kept in the settings
// record.
enum eDownTimerControl : int16_t { kTimerOn = 0, kTimerAlarm = 1, kReset = 2, kRemaining = 3, kInitial = 4 };

constexpr tLanguageText kClockTitle{{"Alarm Clock"}};
constexpr tLanguageText kClockOnLabel{{"Alarm Clock On"}};
constexpr tLanguageText kClockOnHelp{
    {"Turn the alarm clock on.  The alarm clock will only function while the unit is on."}};
constexpr tLanguageText kAlarmTimeLabel{{"Alarm Time"}};
constexpr tLanguageText kAlarmTimeHelp{{"Set the time you want the alarm to go off."}};
constexpr tLanguageText kLocalTimeLabel{{"Local Time"}};
constexpr tLanguageText kErrorTitle{{"Error"}};
constexpr tLanguageText kInvalidTime{{"Invalid alarm time."}};
constexpr tLanguageText kChange{{"Change"}};
constexpr tLanguageText kCancel{{"Cancel"}};

constexpr tLanguageText kDownTitle{{"Down Timer"}};
constexpr tLanguageText kDownLabel{{"Down Timer"}};
constexpr tLanguageText kDownHelp{{"Enable the countdown timer."}};
constexpr tLanguageText kDownAlarmLabel{{"Down Timer Alarm"}};
constexpr tLanguageText kDownAlarmHelp{{"Enable the countdown timer alarm."}};
constexpr tLanguageText kResetLabel{{"Reset Down Timer"}};
constexpr tLanguageText kResetHelp{{"Reset the countdown timer to the value set in Initial Value."}};
constexpr tLanguageText kRemainingHelp{{"Set the time before the countdown timer expires."}};
constexpr tLanguageText kInitialLabel{{"Initial Value"}};
constexpr tLanguageText kInitialHelp{{"Sets the initial value of the countdown timer when it is reset."}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kClockRecords[] = {
    {kControlCheckBox, kClockOn, 0, 1, 0, 0, 0, 12, 0, 21, 37, 193, 25, &kClockOnLabel, &kClockOnHelp},
    {kControlTimeField, kAlarmTime, 0, 1, 1, 1, 0, 12, 50, 13, 82, 273, 29, &kAlarmTimeLabel, &kAlarmTimeHelp},
    {kControlTimeField, kLocalTime, 1, 2, 2, 2, 0, 12, 50, 13, 121, 273, 29, &kLocalTimeLabel, nullptr},
    {kControlTitleRecord, 3, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kClockTitle, nullptr},
};

constexpr tControlRecord kDownRecords[] = {
    {kControlCheckBox, kTimerOn, 0, 1, 0, 0, 0, 12, 0, 24, 40, 325, 25, &kDownLabel, &kDownHelp},
    {kControlCheckBox, kTimerAlarm, 0, 2, 1, 1, 0, 12, 0, 24, 80, 321, 25, &kDownAlarmLabel, &kDownAlarmHelp},
    {kControlPushButton, kReset, 1, 3, 2, 2, 0, 12, 0, 24, 128, 313, 33, &kResetLabel, &kResetHelp},
    {kControlTimeField, kRemaining, 2, 4, 3, 3, 0, 12, 0, 24, 184, 201, 57, &kDownLabel, &kRemainingHelp},
    {kControlTimeField, kInitial, 3, 4, 4, 4, 0, 12, 0, 24, 264, 201, 57, &kInitialLabel, &kInitialHelp},
    {kControlTitleRecord, 5, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kDownTitle, nullptr},
};

// Used for the field's format, the text and the parsing alike, so that a time is read back in the
// form it was shown in.
int32_t TimeKind(const tDateTimeFormat& format)
{
    return format.timeFormat == 1 ? 1 : 0;
}

// A window of the size centred on the screen.
tScreenPoint Centred(tPageSize size)
{
    // Integer division drops the half pixel: the 297 by 164 alarm window goes to x 171 (343 / 2)
    // and y 158 (316 / 2).
    return tScreenPoint{static_cast<int16_t>((640 - size.width) / 2), static_cast<int16_t>((480 - size.height) / 2)};
}

constexpr tPageSize kClockSize{297, 164};
constexpr tPageSize kDownSize{361, 345};

}  // namespace

// Formats a length of time as if it were a time of day counted from second 0: 3725 seconds is 1
// hour, 2 minutes and 5 seconds. A negative count is shown as zero.
tString DurationText(int32_t seconds)
{
    tDateTime t;
    t.FromSeconds(seconds < 0 ? 0 : seconds);
    return t.FormatTime(2, '0', true);
}

// Puts a space in place of a leading zero, so the length stays the same: "07:30" becomes " 7:30",
// and "10:05" is returned as it is. A text already converted passes through unchanged, so it can
// be applied again after each edit.
tString AlarmTimeText(const tString& text)
{
    // The length is tested first because an empty text has no first character to look at.
    if (text.Length() > 0 && text.CharAt(0)->page == 0 && text.CharAt(0)->code == '0') {
        return tString(" ").Concat(text.Mid(1, text.Length() - 1));
    }
    return text;
}

// ---- Alarm Clock ------------------------------------------------------------------------------

tAlarmClockPage::tAlarmClockPage(const tPageArgs& args)
    : tWindow(args, Centred(kClockSize), kClockSize, 0)
{
    eventList = mEvents;
    eventCount = 1;
}

void tAlarmClockPage::SetUp()
{
    mControls.Build(*this, 4, MakePageDefinition(kClockRecords));
    // A label too wide for its share steps down to a smaller font, and one
    // that just fits runs up to its field's frame ("Local Time" beside the
    // smaller "Alarm Time"): both labels take the smaller font, read in one
    // size and stand clear of their fields.
    ShareSmallestFont({ControlAt(kAlarmTime), ControlAt(kLocalTime)});
}

void tAlarmClockPage::Fill()
{
    // The loaded copy stays in the member; later changes alter it and store it whole, so fields
    // the user did not touch keep their values.
    LoadSettingsItem40(settings);
    format = LoadDateTimeFormat();
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kClockOn))) c->checked = settings.on ? 1 : 0;
    if (auto* f = dynamic_cast<tTimeField*>(ControlAt(kAlarmTime))) {
        f->SelectFormat(TimeKind(format));
        tDateTime t;
        t.hour = settings.hour;
        t.minute = settings.minute;
        t.second = settings.second;
        f->SetText(AlarmTimeText(t.FormatTime(TimeKind(format), '0', true)));
    }
    // Local Time is shown only: no focus move leads to it.
    if (auto* f = dynamic_cast<tTimeField*>(ControlAt(kLocalTime))) f->SelectFormat(TimeKind(format));
}

void tAlarmClockPage::OnBroadcast(int32_t event)
{
    if (event == 12) RequestRepaint();
}

// The text must be set before the base class paints, or the window would show the time of the
// previous repaint.
void tAlarmClockPage::Paint()
{
    if (auto* f = dynamic_cast<tTimeField*>(ControlAt(kLocalTime))) {
        const tClockReadings clocks = ReadClocks();
        // Until the clock is set the field is left empty instead of showing a meaningless time.
        f->SetText(clocks.set ? clocks.local.FormatTime(TimeKind(format), '0', true) : tString());
    }
    tWindow::Paint();
}

// A change to either control runs the same path: the switch and the time are both read again and
// stored together. Switching the alarm on therefore also checks the time text.
void tAlarmClockPage::OnControlChanged(int16_t index)
{
    if (index != kClockOn && index != kAlarmTime) return;
    auto* field = dynamic_cast<tTimeField*>(ControlAt(kAlarmTime));
    if (field == nullptr) return;
    // The field may still hold a half-typed time, so nothing is parsed until its edit has ended.
    if (index == kAlarmTime && field->inEdit != 0) return;
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kClockOn))) settings.on = c->checked != 0;
    const tString text = AlarmTimeText(field->GetText());
    field->SetText(text);
    tDateTime parsed;
    // The settings take the time only when the whole text parses. On failure nothing is stored,
    // and the error window offers "Change" or "Cancel".
    if (parsed.ParseTime(text, TimeKind(format) == 1)) {
        settings.hour = parsed.hour;
        settings.minute = parsed.minute;
        settings.second = parsed.second;
        StoreSettingsItem40(settings);
        return;
    }
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kErrorTitle, language),
                               LanguageText(&kInvalidTime, language), kIconError, 0, 0, 1,
                               LanguageText(&kChange, language), LanguageText(&kCancel, language), tString(),
                               tString(), 0);
}

void tAlarmClockPage::OnChildResult(int16_t result)
{
    // Result 2 is the second button, "Cancel"; any other result leaves the page open with the text
    // still there to correct.
    if (result == 2) tWindow::Close();
}

void tAlarmClockPage::Close()
{
    // Close can be called more than once, and only the first request commits the record.
    const bool first = closeRequested == 0;
    if (first) (void)tDataStorageClient().CommitRecord(kAlarmClockGroup, 0);
    tWindow::Close();
}

// ---- Down Timer -------------------------------------------------------------------------------

tDownTimerPage::tDownTimerPage(const tPageArgs& args)
    : tWindow(args, Centred(kDownSize), kDownSize, 0)
{
    eventList = mEvents;
    eventCount = 1;
}

void tDownTimerPage::SetUp()
{
    mControls.Build(*this, 6, MakePageDefinition(kDownRecords));
}

void tDownTimerPage::Fill()
{
    LoadSettingsItem39(settings);
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kTimerOn))) c->checked = settings.running ? 1 : 0;
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kTimerAlarm))) c->checked = settings.alarmOn ? 1 : 0;
    // Both fields hold durations, so they use the fixed kind 2 that DurationText formats with, not
    // the user's time format.
    for (int16_t i : {kRemaining, kInitial}) {
        if (auto* f = dynamic_cast<tTimeField*>(ControlAt(i))) f->SelectFormat(2);
    }
    // The remaining time is not filled here, as Paint sets it from the live countdown.
    if (auto* f = dynamic_cast<tTimeField*>(ControlAt(kInitial))) f->SetText(DurationText(settings.seconds));
}

void tDownTimerPage::OnBroadcast(int32_t event)
{
    if (event == 12) RequestRepaint();
}

void tDownTimerPage::Paint()
{
    auto* remaining = dynamic_cast<tTimeField*>(ControlAt(kRemaining));
    // While the user is typing, the countdown must not be written over the text, so the field is
    // refreshed only outside an edit.
    if (remaining != nullptr && remaining->inEdit == 0) remaining->SetText(DurationText(ReadDownTimerValue()));
    tWindow::Paint();
}

void tDownTimerPage::OnControlClicked(int16_t index)
{
    if (index != kReset) return;
    // Restarts the countdown value from the initial value last loaded or entered. The running and
    // alarm switches are not touched.
    WriteDownTimerValue(settings.seconds);
    RequestRepaint();
}

// Ignores a time field that is still being edited, then rewrites its text from the parsed seconds,
// so the user sees the value actually taken.
void tDownTimerPage::OnControlChanged(int16_t index)
{
    if (index == kRemaining || index == kInitial) {
        auto* field = dynamic_cast<tTimeField*>(ControlAt(index));
        if (field == nullptr || field->inEdit != 0) return;
        const int32_t seconds = TimerTextSeconds(field->GetText());
        field->SetText(DurationText(seconds));
        // A new remaining time goes straight to the live countdown and leaves the settings alone.
        // A new initial value does the reverse and affects the countdown only at the next reset.
        if (index == kRemaining) {
            WriteDownTimerValue(seconds);
            return;
        }
        settings.seconds = seconds;
        StoreSettingsItem39(settings);
        return;
    }
    if (index != kTimerOn && index != kTimerAlarm) return;
    // Both boxes are read whichever one changed, so the stored record matches what the page shows.
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kTimerOn))) settings.running = c->checked != 0;
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kTimerAlarm))) settings.alarmOn = c->checked != 0;
    StoreSettingsItem39(settings);
}

void tDownTimerPage::Close()
{
    // The flag is read before the base class's Close, which may set it; read afterwards, the first
    // request could not be told from a repeat.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (first) (void)tDataStorageClient().CommitRecord(kDownTimerGroup, 0);
}
