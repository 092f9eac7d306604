/*
 * Builds a debug page from a table of control records and keeps it current. Fill loads the log
 * list, the clock field and the two check boxes, while Paint reads the counters again each time it
 * draws and then adds the history graph on top. Clicks and changes both end in ApplySwitch, which
 * takes the state from the check box itself and passes it to the matching debug flag. SetUp has to
 * run before Fill, because Fill looks up the built controls and may rewire their focus links.
 */
#include "system/pages/system_info_page.h"

#include "dataitems/data_item_catalogue.h"
#include "events/event_generator.h"
#include "faces/tests_state.h"
#include "foundation/heap.h"
#include "graphics/view.h"
#include "host/can_port.h"
#include "host/product_model.h"
#include "kernel/debug_log.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "platform/host_clock.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/page_definition.h"
#include "ui/services/debug_overlay.h"

namespace {

constexpr tPageSize kInfoSize{513, 473};
constexpr int8_t kInfoFont = 12;
constexpr int32_t kGraphColourRegister = 0;
constexpr int32_t kGraphSchemeEntry = 7;
// The log lines in the small font, so a line's words show in the list's
// width.
constexpr int32_t kDebugDataFont = 10;
constexpr int32_t kCpuClockMaximum = 100000;

constexpr tLanguageText kCpuClockText = {{"CPU Clock (MHz)"}};
constexpr tLanguageText kThreadTimesText = {{"Debug Thread Times"}};
constexpr tLanguageText kFrameLogText = {{"Debug NMEA 2000"}};
constexpr tLanguageText kEmptyText = {{""}};
constexpr tLanguageText kResourcesText = {{"Resources"}};
// The leading space separates number and word, because CountText joins the two with nothing in
// between.
constexpr tLanguageText kUsedText = {{" Used"}};
constexpr tLanguageText kPeakText = {{" Peak"}};
constexpr tLanguageText kMailboxesText = {{"Mailboxes"}};
constexpr tLanguageText kHistoryText = {{"History"}};
constexpr tLanguageText kHeapText = {{"Heap"}};
constexpr tLanguageText kDebugDataText = {{"Debug Data"}};
constexpr tLanguageText kInfoTitle = {{"Internal System Information"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kInfoRecords[] = {
    {kControlNumberField, 0, 0, 14, 0, 1, 0, kInfoFont, 0, 8, 32, 177, 57, &kCpuClockText, nullptr},
    {kControlCheckBox, 1, 1, 2, 0, 1, 0, kInfoFont, 0, 196, 40, 237, 21, &kThreadTimesText, nullptr},
    {kControlCheckBox, 2, 1, 14, 0, 2, 0, kInfoFont, 0, 196, 70, 223, 22, &kFrameLogText, nullptr},
    {kControlStaticText, 4, -1, -1, -1, -1, 0, kInfoFont, 0, 176, 128, 121, 25, &kEmptyText, nullptr},
    {kControlStaticText, 5, -1, -1, -1, -1, 0, kInfoFont, 0, 176, 152, 121, 25, &kEmptyText, nullptr},
    {kControlGroupFrame, 6, -1, -1, -1, -1, 0, kInfoFont, 0, 160, 104, 153, 81, &kResourcesText, nullptr},
    {kControlStaticText, 7, -1, -1, -1, -1, 0, kInfoFont, 0, 24, 128, 113, 25, &kEmptyText, nullptr},
    {kControlStaticText, 8, -1, -1, -1, -1, 0, kInfoFont, 0, 24, 152, 113, 25, &kEmptyText, nullptr},
    {kControlGroupFrame, 9, -1, -1, -1, -1, 0, kInfoFont, 0, 8, 104, 145, 81, &kMailboxesText, nullptr},
    {kControlGroupFrame, 10, -1, -1, -1, -1, 0, kInfoFont, 0, 8, 200, 189, 265, &kHistoryText, nullptr},
    {kControlStaticText, 11, -1, -1, -1, -1, 0, kInfoFont, 0, 336, 128, 161, 25, &kEmptyText, nullptr},
    {kControlStaticText, 12, -1, -1, -1, -1, 0, kInfoFont, 0, 336, 152, 161, 25, &kEmptyText, nullptr},
    {kControlGroupFrame, 13, -1, -1, -1, -1, 0, kInfoFont, 0, 320, 104, 185, 81, &kHeapText, nullptr},
    {kControlScrollList, 14, 2, 14, 14, 14, 0, kInfoFont, 0, 204, 196, 301, 269, &kDebugDataText, nullptr},
    {kControlTitleRecord, 3, 0, 0, 0, 0, 0, kInfoFont, 0, 0, 0, 0, 0, &kInfoTitle, nullptr},
};

// Joins a count and its suffix: 12 with " Used" gives "12 Used". The value is narrowed to 32 bits
// first, so it has to fit an int32_t.
tString CountText(int64_t value, const tString& suffix)
{
    tString text;
    text.AppendInt(static_cast<int32_t>(value));
    text.Append(suffix);
    return text;
}

}  // namespace

// Both values are divided by 16 before the multiplication, which keeps the product small for large
// byte counts. With sample 100, h 250 and full scale 200 this is 6 * 250 / 12 = 125. Samples from
// 0 to 15 give no height, and a sample above full scale can give more than h, so the caller has to
// check the result.
int32_t HistoryBarHeight(int32_t sample, int32_t h, int32_t fullScale)
{
    const int32_t scale = fullScale / 16;
    // A full scale below 16 becomes 0 here and would otherwise be used as a divisor.
    if (scale == 0) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>((sample / 16) * h) / static_cast<uint32_t>(scale));
}

tSystemInfoPage::tSystemInfoPage(const tPageArgs& args)
    : tWindow(args, {0, 0}, kInfoSize, 1)
{
}

void tSystemInfoPage::SetUp()
{
    // The count has to equal the rows of kInfoRecords: fourteen controls and the title, whose
    // index 3 lies between the others.
    mControls.Build(*this, kSystemInfoControlCount, MakePageDefinition(kInfoRecords));
}

void tSystemInfoPage::Fill()
{
    if (auto* list = dynamic_cast<tScrollList*>(ControlAt(kInfoDebugData))) {
        list->Clear();
        list->SetLabel(tString("DbgPrintf"));
        list->SetRowFont(kDebugDataFont);
        // The write index is read once, so the whole list is numbered from the same starting
        // point.
        const int32_t next = LogRingWriteIndex();
        char line[kLogLineBytes];
        for (int32_t i = 0; i < kLogRingLines; ++i) {
            // Walks back from the slot before the write index, so the newest line comes first.
            // With a ring of 100 and next = 0, i = 0 gives slot 99 and i = 1 gives 98. Adding the
            // ring size keeps the left side of the modulo from going negative.
            LogRingCopyLine((next - i + kLogRingLines - 1) % kLogRingLines, line);
            // The buffer is read as a C string below, so its last byte is forced to be the
            // terminator even when a line fills it.
            line[kLogLineBytes - 1] = '\0';
            (void)list->AddItem(tString(line), 1, 0);
        }
    }
    if (auto* box = dynamic_cast<tCheckBox*>(ControlAt(kInfoFrameLog))) {
        if (GetModelSkinFlag()) {
            box->checked = N2kFrameLogFlag() ? 1 : 0;
        } else {
            // The frame log belongs to the models with the bus port: the box
            // is shown dimmed and the focus passes it by.
            box->enabled = 0;
            // The second subscript follows the record columns: 0 is up, 1 is down. These were the
            // two links from other controls to the frame log box, so down from the thread times
            // box now reaches the log list and up from the list returns there.
            mControls.neighbours[kInfoThreadTimes][1] = kInfoDebugData;
            mControls.neighbours[kInfoDebugData][0] = kInfoThreadTimes;
        }
    }
    if (auto* box = dynamic_cast<tCheckBox*>(ControlAt(kInfoThreadTimes))) box->checked = LogOverlayFlag();
    // The emulated unit runs at the host processor's clock.
    if (auto* clock = dynamic_cast<tNumberField*>(ControlAt(kInfoCpuClock))) {
        clock->SetNumberFormat(0, kCpuClockMaximum, 0, false);
        clock->SetInt(HostCpuClockMhz());
    }
}

void tSystemInfoPage::OnControlClicked(int16_t index)
{
    ApplySwitch(index);
}

// Shares the handler with OnControlClicked. A control that reports both events does no harm, since
// the second call finds the flags already matching the box.
void tSystemInfoPage::OnControlChanged(int16_t index)
{
    ApplySwitch(index);
}

void tSystemInfoPage::ApplySwitch(int16_t index)
{
    const auto* box = dynamic_cast<const tCheckBox*>(ControlAt(index));
    // The cast drops the controls that are not check boxes, such as the log list. The enabled test
    // keeps the dimmed frame log box from changing the setting.
    if (box == nullptr || box->enabled == 0) return;
    const bool on = box->checked != 0;
    if (index == kInfoThreadTimes) {
        // The switch also offers the debug live-data items (internal
        // temperature, thermistor).
        if ((LogOverlayFlag() != 0) != on) SetLogOverlayFlag(on ? 1 : 0);
        // Set without a comparison, so the data items follow the box even when the overlay flag
        // already agrees with it.
        SetDataItemDiagnosticFlag(on);
    } else if (index == kInfoFrameLog) {
        // Without a change the setting is not stored again and the mutex is not taken.
        if (N2kFrameLogFlag() == on) return;
        // The stored switch opens or closes the log file; the bus monitor
        // writes to it from its next step.
        SetN2kFrameLogSetting(on);
        // The setting is stored before the lock is taken, so the lock covers only the call to the
        // monitor.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tN2kBusMonitor::The().SetFrameLog(on);
    }
}

void tSystemInfoPage::Paint()
{
    if (paintSuppressed != 0) return;
    struct tLine {
        int16_t index;
        int64_t value;
        const tLanguageText* suffix;
    };
    // Mailboxes: those registered with the kernel; resources: the kernel
    // mutexes held.
    const tLine lines[] = {
        {kInfoHeapUsed, MemBytesInUse(), &kUsedText},
        {kInfoHeapPeak, MemPeakBytesInUse(), &kPeakText},
        {kInfoMailboxesUsed, MailboxRegisteredCount(), &kUsedText},
        {kInfoMailboxesPeak, MailboxRegisteredPeak(), &kPeakText},
        {kInfoResourcesUsed, MutexHeldCount(), &kUsedText},
        {kInfoResourcesPeak, MutexHeldPeak(), &kPeakText},
    };
    // A control that is not found is skipped, and the other counters are still updated.
    for (const tLine& line : lines) {
        if (tControl* c = ControlAt(line.index))
            c->SetLabel(CountText(line.value, LanguageText(line.suffix, language)));
    }
    // The labels are set before the base class paints, so this paint already uses the new counts.
    // The bars come afterwards, so they lie over what it has drawn.
    tWindow::Paint();
    DrawHistory();
}

void tSystemInfoPage::DrawHistory()
{
    const tControl* frame = ControlAt(kInfoHistory);
    if (frame == nullptr || !view) return;
    tView& v = *view;
    tTestsService& tests = tTestsService::The();
    // Held for the whole walk, because the ends of the ring and the samples are read in separate
    // calls and have to belong together.
    tMutexGuard guard(tests.Mutex());
    // The scale follows what the ring is sampling: the heap region size unless the source is
    // resources (200) or mailboxes (100).
    int32_t fullScale = static_cast<int32_t>(kHeapRegionSize);
    if (tests.sampleSource == kTestsSampleResources) fullScale = 200;
    if (tests.sampleSource == kTestsSampleMailboxes) fullScale = 100;
    // A bar of full height h starts at bottom - 2 and ends at top + 9, so it stays inside the
    // frame.
    const int32_t h = frame->bottom - frame->top - 11;
    const int32_t y0 = frame->bottom - 2;
    int32_t x = frame->right - 2;
    v.SetColorFromScheme(kGraphColourRegister, kGraphSchemeEntry);
    // Draws one column per sample from the right edge leftwards, until the ring or the width runs
    // out. The slot at RingOldest is not drawn, so equal ends mean an empty graph.
    for (int32_t index = tests.RingNewest(); index != tests.RingOldest() && x >= frame->left + 2; --x) {
        const int32_t bar = HistoryBarHeight(tests.Sample(index), h, fullScale);
        // A bar taller than the graph is left out, not cut to h.
        if (bar > 0 && bar <= h) v.DrawVLine(x, y0 - bar, y0);
        // Steps to the previous slot and wraps from 0 to the last one.
        index = index == 0 ? kTestsRingSize - 1 : index - 1;
    }
}
