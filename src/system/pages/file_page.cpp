/*
 * Gives the file pages their common base: building controls from a definition, opening messages
 * and questions, and moving the focus. The free functions turn sizes, dates and drives into
 * display text. They keep no state and take the language as an argument, so they can be used
 * without a page.
 */
#include "system/pages/file_page.h"

#include "foundation/date_time.h"
#include "foundation/number_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tLanguageText kBytesUnit = {{" bytes"}};
constexpr tLanguageText kKbUnit = {{"KB"}};
constexpr tLanguageText kMbUnit = {{"MB"}};
constexpr tLanguageText kFreeWord = {{"free"}};

}  // namespace

tFilePage::tFilePage(const tPageArgs& args, tPageSize size)
    : tWindow(args, args.position, size, 1)
{
}

tFilePage::tFilePage(const tSharedRef<tWindow>& opener, tPageId id, tPageSize size)
    : tWindow(opener, id, tScreenPoint{0, 0}, size, 1)
{
}

void tFilePage::BuildFrom(const tPageDefinition& definition)
{
    // A definition with more than kMaxControls records is cut to that number, so the control
    // storage is not overrun.
    mControls.Build(*this, definition.count < kMaxControls ? definition.count : kMaxControls, definition);
}

void tFilePage::ShowMessage(const tLanguageText& titleText, const tString& text, int32_t icon, int32_t timeoutMs)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), Text(titleText), text, icon, timeoutMs, 1, 0, tString(),
                               tString(), tString(), tString(), 0);
}

// Returns at once; the choice reaches the page later through OnChildResult.
void tFilePage::Ask(const tString& titleText, const tString& text, const tLanguageText& answer1,
                    const tLanguageText& answer2, int16_t defaultAnswer)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(this), titleText, text, kIconQuestion, 0, 1, defaultAnswer,
                               Text(answer1), Text(answer2), tString(), tString(), 0);
}

void tFilePage::FocusOn(int16_t index)
{
    // The old control loses its mark before focusIndex changes, since afterwards FocusedControl
    // would no longer find it and two controls could appear focused.
    if (tControl* from = FocusedControl(); from != nullptr && from->IsSelectable()) from->AsSelectable()->focused = 0;
    focusIndex = index;
    if (tControl* to = FocusedControl(); to != nullptr && to->IsSelectable()) to->AsSelectable()->focused = 1;
}

void ByteSizeUnits(int32_t language, tString units[3])
{
    // The order is MB, KB, bytes, and FormatByteSize is given the units in the same order.
    units[0] = LanguageText(&kMbUnit, language);
    units[1] = LanguageText(&kKbUnit, language);
    units[2] = LanguageText(&kBytesUnit, language);
}

tString ByteSizeText(uint64_t bytes, int32_t language)
{
    tString units[3];
    ByteSizeUnits(language, units);
    return FormatByteSize(bytes, units[0], units[1], units[2]);
}

// The result reads as the name, the gap, then the free space in brackets.
tString DriveEntryText(const tString& name, const tDriveInfo& info, const char* gap, int32_t language)
{
    tString text = name;
    text.Append(tString(gap));
    text.Append(tString("("));
    text.Append(ByteSizeText(DriveFreeBytes(info), language));
    text.Append(tString(" "));
    text.Append(LanguageText(&kFreeWord, language));
    text.Append(tString(")"));
    return text;
}

tString FileDateText(int32_t seconds, int32_t language, int32_t dateStyle)
{
    // A time of 0 counts as no date and gives an empty text.
    if (seconds == 0) return tString();
    tDateTime date;
    date.SetSeconds(seconds);
    return date.FormatDate(language, dateStyle, true);
}

tString DriveTag(int16_t drive)
{
    static const char* const kTags[4] = {"[d:]", "[c:]", "[a:]", "[b:]"};
    // Only drives 0 to 3 have a letter tag, so 2 gives "[a:]". Others show their number, so 5
    // gives "[5:]".
    if (drive >= 0 && drive < 4) return tString(kTags[drive]);
    tString tag("[");
    tag.AppendInt(drive);
    tag.Append(tString(":]"));
    return tag;
}
