/*
 * Lets a user edit a line of text with four keys, and builds number, position, time and name
 * fields on that. A text is divided into consecutive character ranges, each naming the set its
 * characters come from: up and down turn the character at the cursor through its set, left and
 * right move between the editable places. SetText is the centre: from text and the ranges it
 * derives shownText, where leading zeros may be hidden, and setPositions, the place of each
 * character in its set. The derived fields mostly just choose ranges and turn values into text, so
 * ranges must be installed before the text that goes with them. While inEdit is set Draw shows
 * text with the cursor, otherwise shownText.
 */
#include "ui/controls/entry_field.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/collation.h"
#include "foundation/number_text.h"
#include "foundation/ui_texts.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"

namespace {

constexpr tWideChar kBlank{0, ' '};
constexpr tWideChar kZero{0, '0'};
constexpr tWideChar kApostrophe{0, '\''};
// A character without a glyph: leading zeros that are not shown.
constexpr tWideChar kNoGlyph{0, 0};

// The sets whose leading zeros SetText may replace by the range's fill.
bool IsDigitSet(int32_t set)
{
    return set == kSetDigits || set == kSetBlankOrDigit;
}

int32_t DecimalLength(int32_t v)
{
    return tString(v).Length();
}

// For a digit range, fill is what SetText shows in place of a leading zero; the default '0'
// therefore leaves the zeros visible.
tCharacterRange Range(int32_t set, int16_t count, int32_t minimum = 0, int32_t maximum = 0, char fill = '0')
{
    tCharacterRange r;
    r.set = set;
    r.count = count;
    r.minimum = minimum;
    r.maximum = maximum;
    r.fill = NarrowChar(fill);
    return r;
}

// A stretch the cursor skips. Its character is kept in fill, but Clear copies what the text holds
// there instead.
tCharacterRange Fixed(int16_t count, char c = ' ')
{
    return Range(kSetFixedText, count, 0, 0, c);
}

}  // namespace

// Compares low byte first: 0x1234 matches the bytes 0x34, 0x12. Null bytes match nothing.
bool MatchU16Bytes(uint16_t c, const uint8_t bytes[2])
{
    return bytes != nullptr && (c & 0xFF) == bytes[0] && (c >> 8) == bytes[1];
}

void CountedBufferRelease(tSharedRef<uint8_t>& buffer)
{
    buffer = tSharedRef<uint8_t>();
}

void CountedBufferAssign(tSharedRef<uint16_t>& target, const tSharedRef<uint16_t>& source)
{
    if (target.Get() == source.Get()) return;
    target = source;
}

// ---- tEntryField -----------------------------------------------------------

tEntryField::tEntryField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag_)
    : tValueControl(placement, view), labelFlag(labelFlag_)
{
    labelAbove = labelFlag_;
}

// Copies the ranges, so the source may be a local array. A null source leaves the field without
// ranges, and those beyond kMaxCharacterRanges are dropped. Text, shownText and setPositions are
// not recomputed here; they fit the new ranges only after the next SetText.
void tEntryField::SetCharacterRanges(const tCharacterRange* source, int32_t count)
{
    count = std::clamp<int32_t>(count, 0, kMaxCharacterRanges);
    if (source == nullptr) count = 0;
    for (int32_t i = 0; i < count; ++i) ranges[i] = source[i];
    rangeCount = static_cast<int16_t>(count);
}

// An index outside the ranges counts as fixed, so RangeSet can be asked about any index and gives
// the empty set for it.
bool tEntryField::IsFixed(int32_t r) const
{
    return r < 0 || r >= rangeCount || ranges[r].set == kSetFixedText;
}

const tString& tEntryField::RangeSet(int32_t r) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const tString none;
    if (IsFixed(r)) return none;
    return CharacterSet(language, ranges[r].set);
}

// A getter: the place of character index within its set, or -1 when the index is outside the text,
// the character is not in the set or its range is fixed.
int16_t tEntryField::SetPosition(int32_t index) const
{
    if (index < 0 || index >= setPositionCount || setPositions.Get() == nullptr) return -1;
    return setPositions.Get()[index];
}

// Finds the range a text index falls in and the offset within it. With counts 1, 4, 1, index 5
// gives range 2, position 0. When it returns false, range and position are left unchanged.
bool tEntryField::RangeOf(int32_t index, int32_t& range, int32_t& position) const
{
    int32_t first = 0;
    for (int32_t r = 0; r < rangeCount; ++r) {
        if (index < first + ranges[r].count) {
            range = r;
            position = index - first;
            return true;
        }
        first += ranges[r].count;
    }
    return false;
}

// Bypasses the ranges: nothing is padded or hidden, and setPositions stay those of the last
// SetText.
void tEntryField::SetTextPlain(const tString& t)
{
    text = t;
    shownText = t;
    UpdateCursorMetrics();
}

// Takes the text as the new value and rebuilds everything derived from it. The cursor stays where
// it is; callers that need it elsewhere move it first, since the metrics are measured at the end.
void tEntryField::SetText(const tString& t)
{
    text = t;
    if (rangeCount > 0 && ranges[0].set == kSetAlphabet) {
        // A name fills its whole range: blanks up to the maximum length; a
        // longer text is cut to it.
        const int32_t maximum = std::clamp<int32_t>(ranges[0].maximum, 0, kMaxStringLength);
        if (text.Length() > maximum) text = text.Mid(0, maximum - 1);
        // The first member of the alphabet set serves as the blank. GetText relies on this when it
        // strips trailing characters whose set position is 0.
        const tWideChar blank = CharacterSet(language, kSetAlphabet).IsEmpty()
                                    ? kBlank
                                    : *CharacterSet(language, kSetAlphabet).CharAt(0);
        while (text.Length() < maximum) text.AppendWideChar(blank);
        // The range grows to the padded length, so the cursor can reach every place of the name,
        // not just the used ones.
        ranges[0].count = static_cast<int16_t>(std::min<int32_t>(maximum, INT16_MAX));
    }
    shownText = text;

    const int32_t n = text.Length();
    setPositions = tSharedRef<int16_t>::NewArray(std::max<int32_t>(n, 1));
    // If the array could not be allocated the count is 0: SetPosition then answers -1 and the
    // turning and forcing of characters do nothing.
    setPositionCount = setPositions.Get() != nullptr ? n : 0;

    // r is the current range and k the place within it. significant turns true at the first digit
    // of a range that must be shown and starts afresh with each range.
    int32_t r = 0;
    int32_t k = 0;
    bool significant = false;
    for (int32_t i = 0; i < setPositionCount; ++i) {
        int16_t index = -1;
        if (r < rangeCount && !IsFixed(r)) {
            const tCharacterRange& range = ranges[r];
            tWideChar c = *text.CharAt(i);
            // The lookup ignores case for names, so Recapitalise can change the case of letters
            // without making setPositions wrong.
            if (range.set == kSetAlphabet) c = ToLowerChar(c);
            index = static_cast<int16_t>(CharacterSetIndex(language, range.set, c));
            if (IsDigitSet(range.set)) {
                const bool isZero = *text.CharAt(i) == kZero;
                const bool last = k == range.count - 1;
                const bool blankFollows = i + 1 < n && *text.CharAt(i + 1) == kBlank;
                // A zero is hidden only before the first shown digit. The last place of a range
                // stays, so 0000 still shows one 0, and so does a zero followed by a blank, which
                // is the whole value in a left-aligned "0   ". With a blank fill, "007" is shown
                // as "  7"; text itself keeps its zeros.
                if (isZero && !significant && !last && !blankFollows)
                    *shownText.CharAt(i) = range.fill;
                else
                    significant = true;
            }
        }
        setPositions.Get()[i] = index;
        if (r < rangeCount && ++k >= ranges[r].count) {
            k = 0;
            // A text longer than its ranges goes on with the last range, counted anew from its
            // first place.
            if (r + 1 < rangeCount) ++r;
            significant = false;
        }
    }
    UpdateCursorMetrics();
}

// Gives the value without a name's trailing blanks. In a blank-or-digit range the blanks are
// dropped and put back at the range's end, so "4 2 " comes out as "42  ".
tString tEntryField::GetText() const
{
    int32_t n = text.Length();
    if (rangeCount > 0 && ranges[0].set == kSetAlphabet) {
        while (n > 0 && SetPosition(n - 1) == 0) --n;
        if (n == 0) return tString();
    }
    tString result;
    int32_t walked = 0;  // total count of the ranges ended so far
    int32_t r = 0;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        const tWideChar c = *text.CharAt(i);
        const bool blankOrDigit = r < rangeCount && ranges[r].set == kSetBlankOrDigit;
        if (!(blankOrDigit && c == kBlank)) result.AppendWideChar(c);
        if (r < rangeCount && ++k >= ranges[r].count) {
            walked += ranges[r].count;
            // A field whose first range holds nothing but blanks reads as 0 instead of as empty.
            if (result.IsEmpty()) result.AppendChar('0');
            while (result.Length() < walked) result.AppendWideChar(kBlank);
            k = 0;
            ++r;
        }
    }
    return result;
}

// Reads text, not shownText, so hidden zeros are included. Mid takes the index of the last
// character: for "12:34:56" in range 2, first is 3 and Mid(3, 4) gives "34".
tString tEntryField::GetCurrentRangeText() const
{
    int32_t first = 0;
    for (int32_t r = 0; r < currentRange && r < rangeCount; ++r) first += ranges[r].count;
    if (currentRange >= rangeCount) return tString();
    return text.Mid(first, first + ranges[currentRange].count - 1);
}

// Measures the character at the cursor and scrolls just enough to keep it inside the box. It must
// run after each change of text or cursor, because Draw uses scroll and cursorHeight as they
// stand.
void tEntryField::UpdateCursorMetrics()
{
    tTextSize size;
    int32_t start = 0;
    int32_t w = 0;
    if (MeasureTextRange(fieldFont, text, cursor, cursor, size, start, w) != 0) {
        start = 0;
        w = 0;
    }
    cursorX = static_cast<int16_t>(start);
    cursorWidth = static_cast<int16_t>(std::max(w - 1, 0));
    cursorHeight = static_cast<int16_t>(std::max(size.height - 1, 0));
    // Scrolls back first if the cursor lies left of the window, then forward if its right edge
    // lies beyond it. With width 100, room is 87; a cursor at 120 that is 8 wide needs scroll 120
    // + 8 - 1 - 87 = 40.
    int32_t s = std::min<int32_t>(scroll, start);
    const int32_t room = width - 13;
    if (s + room < start + w - 1) s = start + w - 1 - room;
    scroll = static_cast<int16_t>(std::max(s, 0));
}

// Replaces a character that does not belong to its set by the set's first member, so that turning
// starts from a valid place. text, shownText and setPositions are changed together to stay in
// step.
void tEntryField::ForceCursorIntoSet()
{
    if (!forceIntoSet || cursor >= setPositionCount) return;
    const tString& members = RangeSet(currentRange);
    if (members.IsEmpty() || setPositions.Get()[cursor] >= 0) return;
    *text.CharAt(cursor) = *members.CharAt(0);
    if (cursor < shownText.Length()) *shownText.CharAt(cursor) = *members.CharAt(0);
    setPositions.Get()[cursor] = 0;
}

// Steps the character at the cursor through its set, wrapping at both ends. A character foreign to
// the set is taken as the first member before the step is applied.
bool tEntryField::TurnCharacter(int32_t step)
{
    const tString& members = RangeSet(currentRange);
    // A cursor past the text (a text shorter than its ranges) or on a range
    // without a set has nothing to turn.
    if (cursor >= setPositionCount || members.IsEmpty()) return false;
    int32_t index = setPositions.Get()[cursor];
    if (index < 0) {
        index = 0;
        *text.CharAt(cursor) = *members.CharAt(0);
        if (cursor < shownText.Length()) *shownText.CharAt(cursor) = *members.CharAt(0);
    }
    const int32_t n = members.Length();
    // The second n makes the remainder positive, as % keeps the sign in C++: with 10 members,
    // index 0 and step -1 give (-1 + 10) % 10 = 9.
    index = ((index + step) % n + n) % n;
    *text.CharAt(cursor) = *members.CharAt(index);
    // The turned character is not copied into shownText. Draw uses text during editing, and the
    // SetText on leaving the mode rebuilds shownText.
    setPositions.Get()[cursor] = static_cast<int16_t>(index);
    if (ranges[currentRange].set == kSetAlphabet) Recapitalise();
    UpdateCursorMetrics();
    return false;
}

bool tEntryField::EditKeyUp(uint8_t pressed)
{
    if (!pressed) return false;
    return TurnCharacter(+1);
}

bool tEntryField::EditKeyDown(uint8_t pressed)
{
    if (!pressed) return false;
    return TurnCharacter(-1);
}

// Moves one place to the right and over a fixed range between two editable ones. Returns true when
// there is nowhere further to go, with the cursor left in place; a completed move or a key release
// gives false.
bool tEntryField::EditKeyRight(uint8_t pressed)
{
    if (!pressed) return false;
    if (cursor >= text.Length() - 1 || currentRange >= rangeCount) return true;
    if (rangePosition >= ranges[currentRange].count - 1) {
        // A fixed range at the end, such as a unit sign, offers no place for the cursor, so the
        // range before it is the last one.
        if (currentRange >= rangeCount - 2 && IsFixed(rangeCount - 1)) return true;
        if (currentRange + 1 >= rangeCount) return true;
        int32_t next = currentRange + 1;
        int32_t c = cursor + 1;
        // In "12:34:56" at cursor 1, c becomes 2, the colon; adding its count gives 3, in range 2.
        // Just one fixed range is skipped, so templates must not place two side by side.
        if (IsFixed(next)) {
            c += ranges[next].count;
            ++next;
        }
        if (next >= rangeCount || c >= text.Length()) return true;
        currentRange = static_cast<int16_t>(next);
        rangePosition = 0;
        cursor = static_cast<int16_t>(c);
    } else {
        ++cursor;
        ++rangePosition;
    }
    ForceCursorIntoSet();
    UpdateCursorMetrics();
    return false;
}

// Moves one place to the left, or clears the field when already at the left end. Returns true when
// the key has no effect there.
bool tEntryField::EditKeyLeft(uint8_t pressed)
{
    if (!pressed) {
        leftEndHeld = 0;
        return false;
    }
    // With a fixed first range the left end is the first place of range 1, since the cursor never
    // stands on the fixed part.
    const bool atLeftEnd = cursor == 0 || (rangeCount > 1 && IsFixed(0) && currentRange == 1 && rangePosition == 0);
    if (atLeftEnd) {
        // Each accepted press sets leftEndHeld and only a release or a new edit resets it. A key
        // held down thus runs to the left end and stops; clearing takes a separate press.
        if (leftEndHeld) return true;
        Clear();
    } else if (rangePosition > 0) {
        --cursor;
        --rangePosition;
    } else {
        int32_t previous = currentRange - 1;
        // c starts on the last character of the range before. In "12:34:56" from cursor 3 it is 2,
        // the colon; subtracting its count gives 1, the last digit of range 0.
        int32_t c = cursor - 1;
        if (IsFixed(previous)) {
            c -= ranges[previous].count;
            --previous;
        }
        if (previous < 0 || c < 0) return true;
        currentRange = static_cast<int16_t>(previous);
        rangePosition = static_cast<int16_t>(ranges[previous].count - 1);
        cursor = static_cast<int16_t>(c);
    }
    leftEndHeld = 1;
    ForceCursorIntoSet();
    UpdateCursorMetrics();
    return false;
}

// Resets each range to its starting value: fixed text stays, digits take the range's minimum,
// other sets their first member. A range of two digits with minimum 1 becomes "01". The cursor is
// not moved, and SetText derives the rest.
void tEntryField::Clear()
{
    tString fresh;
    const int32_t n = text.Length();
    int32_t i = 0;
    for (int32_t r = 0; r < rangeCount && i < n; ++r) {
        const tCharacterRange& range = ranges[r];
        tString part;
        if (range.set == kSetFixedText) {
            // The end is limited to the text, as the ranges may reach beyond it.
            part = text.Mid(i, std::min<int32_t>(i + range.count, n) - 1);
        } else if (range.set == kSetDigits) {
            part = FormatIntPadded(range.minimum, range.count, '0');
        } else {
            for (int32_t k = 0; k < range.count; ++k) {
                // Only the very first character of the text gets a zero; the remaining places are
                // blank, which matches the left-aligned form SetInt writes for such ranges.
                if (range.set == kSetBlankOrDigit)
                    part.AppendWideChar(i + k == 0 ? kZero : kBlank);
                else if (!RangeSet(r).IsEmpty())
                    part.AppendWideChar(*RangeSet(r).CharAt(0));
                else
                    part.AppendWideChar(kBlank);
            }
        }
        // A minimum wider than its range keeps its last digits.
        if (part.Length() > range.count) part = part.Mid(part.Length() - range.count, part.Length() - 1);
        fresh.Append(part);
        i += range.count;
    }
    // Clearing never makes the text longer, even when the ranges add up to more than its length.
    if (fresh.Length() > n) fresh = fresh.Mid(0, n - 1);
    SetText(fresh);
}

// Writes a capital at the start and after each character without case, except an apostrophe:
// "DON'T STOP" becomes "Don't Stop".
void tEntryField::Recapitalise()
{
    const int32_t n = text.Length();
    for (int32_t i = 0; i < n; ++i) {
        bool upper = true;
        if (i > 0) {
            const tWideChar previous = *text.CharAt(i - 1);
            upper = !(CharHasCase(previous) || previous == kApostrophe);
        }
        tWideChar& c = *text.CharAt(i);
        c = upper ? ToUpperChar(c) : ToLowerChar(c);
    }
}

// Starts editing at the first editable place, or ends it and keeps what was entered; LeaveEditMode
// is the way out that discards it. A field with no ranges or only one fixed range has nothing to
// edit and ignores the call.
void tEntryField::SetEditMode(uint8_t on)
{
    if (rangeCount == 0 || (rangeCount <= 1 && IsFixed(0))) return;
    inEdit = on ? 1 : 0;
    cursor = 0;
    scroll = 0;
    if (on) {
        currentRange = 0;
        rangePosition = 0;
        leftEndHeld = 0;
        UpdateCursorMetrics();
        // Saved before ForceCursorIntoSet can replace a character, so LeaveEditMode brings back
        // the text as it was.
        savedText = GetText();
        if (IsFixed(0)) {
            cursor = ranges[0].count;
            // Range 1 exists here, because a lone fixed range was turned away at the top.
            currentRange = 1;
        }
        ForceCursorIntoSet();
        UpdateCursorMetrics();
    } else {
        // The round trip closes gaps between digits, fills up names again and hides the leading
        // zeros of the edited text.
        SetText(GetText());
    }
}

// Cancels: the text saved on entry is set again. The cursor goes back to 0 first so that SetText
// measures and scrolls for the start of the text.
void tEntryField::LeaveEditMode()
{
    inEdit = 0;
    cursor = 0;
    scroll = 0;
    SetText(savedText);
}

// Draws the label, the frame and the text, with the label either in a column on the left or above
// or inside the box. All colours, fonts and clipping set here end with the outer PopState.
void tEntryField::Draw(uint8_t active)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    const int32_t textFlags = active ? 4 : 20;
    v.PushState();
    int32_t labelFlags = 0x800;
    int32_t d = left;
    int32_t boxTop = top;
    const bool split = labelWidthSet != 0;
    if (split) {
        // With left 10, width 200 and 40 percent, the label column ends at 90 and the box starts
        // just after it.
        d = left + width * labelWidthPercent / 100;
    } else {
        boxTop = labelFlag ? top + labelHeight + 6 : top;
        // However tall the label is, the box keeps at least the last four rows above bottom.
        boxTop = std::min<int32_t>(boxTop, bottom - 4);
    }
    const tRect labelFrame = split ? MakeRect(left, top, static_cast<int16_t>(d), bottom)
                                   : (labelFlag ? MakeRect(left, top, right, static_cast<int16_t>(boxTop - 1))
                                                : MakeRect(left, top, right, bottom));
    labelFlags |= PrepareLabel(v, labelFrame.left, labelFrame.top, labelFrame.right, labelFrame.bottom, active);

    int32_t x;
    int32_t y;
    if (split) {
        // An inner state confines the clip to the label column; without restoring it the frame and
        // the text to its right would be cut off.
        v.PushState();
        v.SetClipRect(MakeRect(left, top, static_cast<int16_t>(d), bottom));
        v.SetFont(font);
        v.DrawText(left + 3, top + 3, label, labelFlags, 0);
        v.PopState();
        v.SetColorFromScheme(5, 5);
        v.DrawFrame(d + 1, top, right, bottom, 8, 0);
        v.SetColorFromScheme(5, 6);
        v.SetClipRect(MakeRect(static_cast<int16_t>(d + 3), static_cast<int16_t>(top + 2),
                               static_cast<int16_t>(right - 2), static_cast<int16_t>(bottom - 2)));
        // Subtracting scroll shifts the text left, and the clip hides the part that has run out of
        // the box.
        x = d - scroll + 6;
        y = top + 3;
    } else {
        if (!label.IsEmpty()) {
            v.SetFont(font);
            v.DrawText(left + 3, top + 3, label, labelFlags, 0);
        }
        if (focused && label.IsEmpty()) {
            v.DrawFrame(left - 2, boxTop - 2, right + 2, bottom + 2, 2, 0);
            v.DrawFrame(left + 1, boxTop + 1, right - 1, bottom - 1, 0, 0);
        } else {
            v.DrawFrame(left, boxTop, right, bottom, 8, 0);
        }
        v.SetClipRect(MakeRect(static_cast<int16_t>(left + 2), static_cast<int16_t>(boxTop + 2),
                               static_cast<int16_t>(right - 2), static_cast<int16_t>(bottom - 2)));
        x = left - scroll + 5;
        y = boxTop + (bottom - boxTop) / 2 - cursorHeight / 2;
    }
    v.SetFont(fieldFont);
    // The rest of a suggestion is drawn only if the shown text is its beginning, whatever the
    // case. The text as entered is put in front of that rest, so both drawings line up when the
    // real text is painted over it.
    if (!suggestion.IsEmpty() && suggestion.Length() > shownText.Length()) {
        tString a = suggestion.Mid(0, shownText.Length() - 1);
        tString b = shownText;
        a.ToLower();
        b.ToLower();
        if (shownText.IsEmpty() || a.Equals(b)) {
            tString whole = shownText;
            whole.Append(suggestion.Mid(shownText.Length(), suggestion.Length() - 1));
            v.DrawText(x, y, whole, 0x20, 0);
        }
    }
    if (inEdit) {
        // Editing shows text itself, hidden zeros included, so that each place the cursor can
        // stand on has a visible character.
        v.DrawTextInBox(tScreenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}, text, textFlags, cursor,
                        cursor, 0, 0);
    } else {
        // A shown value wider than its box is drawn in a smaller font,
        // centred again in the box, rather than cut at the box's edge.
        // Trailing blanks (a name's unused length) take no room.
        tString visible = shownText;
        while (visible.Length() > 0 && visible.CharAt(visible.Length() - 1)->code == ' ') {
            visible.Erase(visible.Length() - 1, visible.Length() - 1);
        }
        const int32_t room = right - 2 - x;
        const int32_t shownFont = FontToFitLine(fieldFont, visible, room);
        if (shownFont != fieldFont) {
            tTextSize size;
            if (MeasureText(shownFont, visible, size) == 0) {
                v.SetFont(shownFont);
                // A smaller font is lower, so the line is centred again; in the split layout the
                // text keeps its fixed distance from the top.
                y = split ? y : boxTop + (bottom - boxTop) / 2 - std::max(size.height - 1, 0) / 2;
            }
        }
        v.DrawText(x, y, shownText, 0, 0);
    }
    v.PopState();
}

// ---- tNumberField ----------------------------------------------------------

tNumberField::tNumberField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag)
    : tEntryField(placement, view, labelFlag)
{
    // Four unsigned digits without decimals until the owner sets a format.
    SetNumberFormat(0, 9999, 0, false);
}

// Lays the number out as an optional sign, the integer digits and, with decimals, a point and the
// decimal digits. For 0 to 360 with one decimal and a sign that is 1 + 3 + 1 + 1 = 6 characters.
// blankLeadingDigits is read here, so changing it calls for setting the format again.
void tNumberField::SetNumberFormat(int32_t minimum_, int32_t maximum_, int16_t decimals_, bool signed_)
{
    // 10^9 - 1 is the most decimals an i32 limit can hold.
    decimals = std::clamp<int16_t>(decimals_, 0, 9);
    minimum = minimum_;
    maximum = maximum_;
    isSigned = signed_ ? 1 : 0;
    int32_t n = 0;
    if (isSigned) numberRanges[n++] = Range(kSetSign, 1, minimum, maximum, '+');
    // Wide enough for both limits, so the number of places does not vary with the value.
    integerCount = static_cast<int16_t>(std::max(DecimalLength(minimum), DecimalLength(maximum)));
    tCharacterRange digits = Range(decimals <= 0 && blankLeadingDigits ? kSetBlankOrDigit : kSetDigits, integerCount,
                                   minimum, maximum);
    digits.fill = kNoGlyph;
    numberRanges[n++] = digits;
    if (decimals > 0) {
        numberRanges[n++] = Fixed(1, '.');
        int32_t top = 1;
        for (int16_t i = 0; i < decimals; ++i) top *= 10;
        // Filled with '0', unlike the integer digits: zeros after the point carry weight and must
        // stay visible, as in 5.05.
        numberRanges[n++] = Range(blankLeadingDigits ? kSetBlankOrDigit : kSetDigits, decimals, 0, top - 1, '0');
    }
    SetCharacterRanges(numberRanges, n);
}

// Limits the value and writes it at the full width of the integer range. With four places and a
// sign, -42 becomes "-0042", or "-42  " when blankLeadingDigits is set. The arithmetic is in 64
// bits because the magnitude of the lowest i32 needs it.
void tNumberField::SetInt(int32_t value)
{
    int64_t v = std::min<int64_t>(value, maximum);
    tString t;
    if (isSigned) {
        // With a sign the minimum applies to the magnitude: for minimum 5, a value of -3 becomes
        // -5 and 3 becomes 5.
        if (std::llabs(v) < minimum) v = v < 0 ? -static_cast<int64_t>(minimum) : minimum;
        t.AppendChar(v < 0 ? '-' : '+');
    } else {
        v = std::max<int64_t>(v, minimum);
    }
    const int64_t magnitude = std::llabs(v);
    // The magnitude of the lowest i32 does not fit an i32: its digits are
    // written as a text.
    tString digits = magnitude > INT32_MAX ? tString("2147483648") : tString(static_cast<int32_t>(magnitude));
    if (blankLeadingDigits) {
        while (digits.Length() < integerCount) digits.AppendWideChar(kBlank);
    } else {
        digits.PadLeft(integerCount, '0');
    }
    t.Append(digits);
    SetText(t);
}

void tNumberField::SetFloat(float value)
{
    double f = value;
    tString t;
    if (isSigned) {
        if (f < 0) {
            t.AppendChar('-');
            f = -f;
        } else {
            t.AppendChar('+');
        }
    }
    // Values between maximum and maximum + 1 pass, so that the last integer can still have
    // decimals. Above that the largest number that fits is built: maximum 999 with two decimals
    // gives 999 + 0.9 + 0.09 = 999.99.
    if (f >= static_cast<double>(maximum) + 1) {
        f = maximum;
        double term = 0.9;
        for (int16_t i = 0; i < decimals; ++i) {
            f += term;
            term /= 10;
        }
    }
    f = std::max(f, static_cast<double>(minimum));
    if (f < 0) f = -f;
    t.Append(FormatDoublePadded(f, integerCount + decimals, decimals, '0'));
    SetText(t);
}

// ---- tPositionField --------------------------------------------------------

namespace {

// Collects the ranges of one position part. Ranges beyond kMaxCharacterRanges are dropped without
// notice; the longest layout, degrees with minutes and seconds, needs ten.
struct tPositionTemplate {
    tCharacterRange ranges[kMaxCharacterRanges];
    int32_t count = 0;
    void Add(const tCharacterRange& r)
    {
        if (count < kMaxCharacterRanges) ranges[count++] = r;
    }
};

constexpr tLanguageText kLatitudeLabel = {{"Latitude"}};
constexpr tLanguageText kLongitudeLabel = {{"Longitude"}};
constexpr tLanguageText kZoneLabel = {{"Zone"}};
constexpr tLanguageText kEastingLabel = {{"Easting"}};
constexpr tLanguageText kNorthingLabel = {{"Northing"}};
constexpr tLanguageText kGridSquareLabel = {{"Grid Square"}};
constexpr tLanguageText kVerticalLabel = {{"Vertical"}};
constexpr tLanguageText kHorizontalLabel = {{"Horizontal"}};
constexpr tLanguageText kChainLabel = {{"Chain"}};
constexpr tLanguageText kStation1Label = {{"Station 1"}};
constexpr tLanguageText kStation2Label = {{"Station 2"}};

// The number of rows in kPartLabels and the bound that SetFormat checks; a new format needs a row
// there and its own case in BuildPositionTemplate unless the default layout suits it.
constexpr int32_t kPositionFormats = 18;

// The part labels of each position format; null where the format has fewer
// parts.
// clang-format off
constexpr const tLanguageText* kPartLabels[kPositionFormats][3] = {
    {&kLatitudeLabel,   &kLongitudeLabel,  nullptr},          // Degrees
    {&kLatitudeLabel,   &kLongitudeLabel,  nullptr},          // Degrees/Minutes
    {&kLatitudeLabel,   &kLongitudeLabel,  nullptr},          // Deg/Min/Sec
    {&kZoneLabel,       &kEastingLabel,    &kNorthingLabel},  // UTM
    {&kGridSquareLabel, &kEastingLabel,    &kNorthingLabel},  // MGRS
    {&kGridSquareLabel, &kEastingLabel,    &kNorthingLabel},  // MGRS, rows shifted by ten
    {&kVerticalLabel,   &kHorizontalLabel, nullptr},          // Map Fix
    {&kChainLabel,      &kStation1Label,   &kStation2Label},  // Loran TD
    {&kGridSquareLabel, &kEastingLabel,    &kNorthingLabel},  // British Grid
    {&kGridSquareLabel, &kEastingLabel,    &kNorthingLabel},  // Irish Grid
    {&kEastingLabel,    &kNorthingLabel,   nullptr},          // the grids 10..16
    {&kEastingLabel,    &kNorthingLabel,   nullptr},
    {&kEastingLabel,    &kNorthingLabel,   nullptr},
    {&kEastingLabel,    &kNorthingLabel,   nullptr},
    {&kEastingLabel,    &kNorthingLabel,   nullptr},
    {&kEastingLabel,    &kNorthingLabel,   nullptr},
    {&kEastingLabel,    &kNorthingLabel,   nullptr},
    {&kLatitudeLabel,   &kLongitudeLabel,  nullptr},          // Mercator Meter
};
// clang-format on

// Degrees, minutes and seconds: the tail after the degrees.
void AddMinutesTail(tPositionTemplate& t, int32_t format)
{
    // Sample tails are .12345! for format 0, !07.250' for format 1 and !07'15.0" for the other.
    if (format == 0) {
        t.Add(Fixed(1, '.'));
        t.Add(Range(kSetDigits, 5, 0, 99999));
        t.Add(Fixed(1, '!'));
    } else if (format == 1) {
        t.Add(Fixed(1, '!'));
        t.Add(Range(kSetDigits, 2, 0, 59));
        t.Add(Fixed(1, '.'));
        t.Add(Range(kSetDigits, 3, 0, 999));
        t.Add(Fixed(1, '\''));
    } else {
        t.Add(Fixed(1, '!'));
        t.Add(Range(kSetDigits, 2, 0, 59));
        t.Add(Fixed(1, '\''));
        t.Add(Range(kSetDigits, 2, 0, 59));
        t.Add(Fixed(1, '.'));
        t.Add(Range(kSetDigits, 1, 0, 9));
        t.Add(Fixed(1, '"'));
    }
}

// Appends the ranges for one part (0 to 2) of a format. A part the format does not have adds
// nothing, and InstallTemplate hides the field on an empty template.
void BuildPositionTemplate(int32_t format, int32_t component, tPositionTemplate& t)
{
    switch (format) {
    case 0:
    case 1:
    case 2:
        if (component == 0) {
            t.Add(Range(kSetNorthSouth, 1));
            t.Add(Fixed(2));
            // Decimal degrees show a leading zero as a blank; the forms with minutes keep it.
            t.Add(Range(kSetDigits, 2, 0, 89, format == 0 ? ' ' : '0'));
            AddMinutesTail(t, format);
            return;
        }
        if (component == 1) {
            t.Add(Range(kSetWestEast, 1));
            // One blank where latitude has two: with the third degree digit both heads are five
            // characters wide, and the tails line up.
            t.Add(Fixed(1));
            t.Add(Range(kSetDigits, 3, 0, 180, format == 0 ? ' ' : '0'));
            AddMinutesTail(t, format);
            return;
        }
        return;
    case 3:
        if (component == 0) {
            // The minimum of 1 is also what Clear writes, as "01", shown with a blank in front.
            t.Add(Range(kSetDigits, 2, 1, 60, ' '));
            return;
        }
        if (component == 1) {
            // The blank in front makes up for the seventh digit of the northing, so both parts are
            // nine characters wide.
            t.Add(Fixed(1));
            t.Add(Range(kSetDigits, 6, 0, 999999));
            t.Add(Fixed(2));
            return;
        }
        t.Add(Range(kSetDigits, 7, 0, 9999999));
        t.Add(Fixed(2));
        return;
    case 4:
    case 5:
        if (component == 0) {
            t.Add(Range(kSetDigits, 2, 0, 69));
            t.Add(Range(kSetBandLetters, 1));
            t.Add(Range(kSetColumnLetters, 1));
            t.Add(Range(kSetRowLetters, 1));
            return;
        }
        t.Add(Range(kSetDigits, 5, 0, 99999));
        return;
    case 6:
        if (component == 2) return;
        t.Add(Range(component == 0 ? kSetUpDown : kSetRightLeft, 1));
        t.Add(Fixed(2));
        t.Add(Range(kSetDigits, 3, 0, 999, ' '));
        t.Add(Fixed(1, '.'));
        t.Add(Range(kSetDigits, 2, 0, 99));
        t.Add(Fixed(1, '"'));
        return;
    case 7:
        if (component == 0) {
            // A single fixed range: SetEditMode refuses it, so this part shows text but cannot be
            // edited.
            t.Add(Fixed(6));
            return;
        }
        t.Add(Range(kSetDigits, 5, 0, 99999));
        t.Add(Fixed(1, '.'));
        t.Add(Range(kSetDigits, 2, 0, 99));
        return;
    case 8:
    case 9:
        if (component == 0) {
            // British grid squares have two letters, Irish ones one.
            t.Add(Range(kSetGridLetters, format == 8 ? 2 : 1));
            return;
        }
        t.Add(Range(kSetDigits, 5, 0, 99999));
        t.Add(Fixed(2));
        return;
    case 17:
        if (component == 2) return;
        t.Add(Range(kSetSign, 1));
        t.Add(Range(kSetDigits, 8, 0, component == 0 ? 69999999 : 19999999));
        return;
    default:  // 10..16
        if (component == 2) return;
        t.Add(Range(kSetDigits, 7, 0, 9999999));
        t.Add(Fixed(2));
        return;
    }
}

}  // namespace

// Null both for indices outside the table and for parts the format does not have.
const tLanguageText* PositionPartLabel(int32_t format, int32_t part)
{
    if (format < 0 || format >= kPositionFormats || part < 0 || part > 2) return nullptr;
    return kPartLabels[format][part];
}

tPositionField::tPositionField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag)
    : tEntryField(placement, view, labelFlag)
{
    InstallTemplate();
}

void tPositionField::SetLanguage(int32_t slot)
{
    if (slot < 0 || slot >= kCharacterSetLanguages) return;
    language = slot;
    InstallTemplate();
}

void tPositionField::SetFormat(int32_t format)
{
    if (format < 0 || format >= kPositionFormats) return;
    positionFormat = format;
    InstallTemplate();
}

void tPositionField::SetComponent(int16_t c)
{
    if (c < 0 || c > 2) return;
    component = c;
    InstallTemplate();
}

// Brings ranges, label and visibility in line with format, part and language; each setter ends
// here. The text is left alone, so the owner sets it again after a change.
void tPositionField::InstallTemplate()
{
    tPositionTemplate t;
    BuildPositionTemplate(positionFormat, component, t);
    SetCharacterRanges(t.ranges, t.count);
    const tLanguageText* label = PositionPartLabel(positionFormat, component);
    SetLabel(label != nullptr ? tString(SlotText(*label, language)) : tString());
    visible = t.count > 0 ? 1 : 0;
}

// ---- tTimeField ------------------------------------------------------------

tTimeField::tTimeField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag)
    : tEntryField(placement, view, labelFlag)
{
    SelectFormat(0);
}

// Format 0 counts hours to 23, format 1 to 12 with an AM/PM letter, format 2 to 99. Only the
// letter before the fixed M can be turned, as in "01:05:09 PM". Format 1 uses all eight places of
// r.
void tTimeField::SelectFormat(int32_t format)
{
    if (format < 0 || format > 2) return;
    timeFormat = format;
    const int32_t hours = format == 0 ? 23 : (format == 1 ? 12 : 99);
    tCharacterRange r[8] = {Range(kSetDigits, 2, 0, hours), Fixed(1, ':'), Range(kSetDigits, 2, 0, 59),
                            Fixed(1, ':'),                   Range(kSetDigits, 2, 0, 59)};
    int32_t n = 5;
    if (format == 1) {
        r[n++] = Fixed(1, ' ');
        r[n++] = Range(kSetAmPm, 1);
        r[n++] = Fixed(1, 'M');
    }
    SetCharacterRanges(r, n);
}

// ---- tNameField ------------------------------------------------------------

tNameField::tNameField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag)
    : tEntryField(placement, view, labelFlag)
{
    fieldFont = kControlDefaultFont;
    // A character outside the alphabet set stays when the cursor merely passes over it; it is
    // replaced only when the user turns it.
    forceIntoSet = 0;
    SetLength(1, 10);
}

// The count given here is provisional: SetText pads the name to the maximum and widens the range
// to match. With a maximum of 10, "Home" is stored with six blanks, which GetText removes again.
void tNameField::SetLength(int16_t minimum_, int32_t maximum_)
{
    nameRange = Range(kSetAlphabet, std::max<int16_t>(minimum_, 1), minimum_,
                      std::clamp<int32_t>(maximum_, 1, kMaxStringLength));
    SetCharacterRanges(&nameRange, 1);
}
