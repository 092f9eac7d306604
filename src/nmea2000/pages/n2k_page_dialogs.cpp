/*
 * Opens the message windows and device pop-ups that the device pages share, and lays out wrapped
 * text in a text view. The message functions take their button labels in the calling page's
 * language and return without the answer, which reaches the page later as a child result.
 * ShowWrappedText breaks the text itself and hands the view finished lines.
 */
#include "nmea2000/pages/n2k_page_dialogs.h"

#include <iterator>

#include "foundation/group_manager_requests.h"
#include "graphics/text_measure.h"
#include "ui/controls/text_view.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"

namespace {

constexpr tLanguageText kWarningText = {{"Warning"}};
constexpr tLanguageText kYesText = {{"Yes"}};
constexpr tLanguageText kNoText = {{"No"}};
constexpr tLanguageText kOkText = {{"OK"}};
// Indexed by the state number, so the order matters; "Unknown" must stay at 7, where
// DeviceStateText looks for it.
constexpr tLanguageText kStateTexts[] = {
    {{"OK"}},      {{"Unconfigured"}}, {{"Configuring"}}, {{"Not Responding"}}, {{"Pinging"}},
    {{"Uncalibrated"}}, {{"Calibrating"}}, {{"Unknown"}}, {{"Not Found"}},
};

}  // namespace

void AskWarningYesNo(tWindow& page, const tString& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kWarningText, page.language), text,
                               kNoMessageIcon, 0, 1, 2, LanguageText(&kYesText, page.language),
                               LanguageText(&kNoText, page.language), tString(), tString(), 0);
}

void ShowPageNotice(tWindow& page, const tString& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), tString(), text, kIconNotice, 0, 1, 1,
                               LanguageText(&kOkText, page.language), tString(), tString(), tString(), 0);
}

tString DeviceStateText(int32_t state, int32_t language)
{
    constexpr int32_t kUnknownState = 7;
    // There are nine texts, so -1 or 9 turns into 7 and reads "Unknown".
    if (state < 0 || state >= static_cast<int32_t>(std::size(kStateTexts))) state = kUnknownState;
    return LanguageText(&kStateTexts[state], language);
}

void OpenDevicePage(int32_t page, const tDataSourceId& source)
{
    tPopupOptions options;
    options.first = source.sourceId;
    options.second = source.address;
    options.third = kNoDataItem;
    options.fourth = 0;
    tGroupManagerClient().OpenPopupWithOptions(tPopupId{1, page}, options);
}

void ShowWrappedText(tControl* control, const tString& text, int32_t font)
{
    // The class check must come before the cast, which does no check of its own.
    if (control == nullptr || control->ClassKind() != kControlTextView) return;
    auto* view = static_cast<tTextView*>(control);
    view->labelFlag = 0;
    view->SetLabel(tString());
    view->Clear();
    view->textFont = font;
    // The view steps down by its line height, which nothing else sets.
    tTextSize line0;
    if (MeasureText(font, tString("Ag"), line0) == 0) view->lineHeight = static_cast<int16_t>(line0.height + 2);
    // Lines broken at the text's own line ends and, by words, where the next
    // word would pass the view's width (less a scroll bar's room).
    const int32_t width = view->width - 30;
    // A line that cannot be measured counts as fitting, so its text is still shown.
    auto fits = [font, width](const tString& line) {
        tTextSize size;
        return MeasureText(font, line, size) != 0 || size.width <= width;
    };
    tString line;
    tString word;
    // Moves the collected word onto the line, first sending the line to the view if the word no
    // longer fits. If "fuel flow" fits but "fuel flow sensor" does not, "fuel flow" is added and
    // "sensor" starts the next line. A word too wide for the view gets a line of its own, uncut.
    auto endWord = [&] {
        if (word.Length() == 0) return;
        tString longer = line;
        if (longer.Length() > 0) longer.AppendChar(' ');
        longer.Append(word);
        if (line.Length() > 0 && !fits(longer)) {
            view->AddText(line, 1, 0);
            line = word;
        } else {
            line = longer;
        }
        word.Clear();
    };
    // Runs one step past the last character and treats that step as a line end, which flushes the
    // last word and line.
    for (int32_t i = 0; i <= text.Length(); ++i) {
        const bool end = i == text.Length();
        const tWideChar c = end ? tWideChar{0, '\n'} : *text.CharAt(i);
        if (c.page == 0 && (c.code == ' ' || c.code == '\n')) {
            endWord();
            // A line end in the text adds even an empty line, so "A\n\nB" gives three lines; the
            // added end at the close adds one just when something is left.
            if (c.code == '\n' && (line.Length() > 0 || !end)) {
                view->AddText(line, 1, 0);
                line.Clear();
            }
            continue;
        }
        word.AppendWideChar(c);
    }
}
