// Measuring, word wrapping and fitting text with the bitmap fonts.
#include "graphics/text_measure.h"

#include <algorithm>
#include <atomic>

namespace {

// FontForOneLine and FitTextToBox shrink only from fonts 0 to this one. WrapTextToFit and
// FitFontToBox do not look at it and step down from any font.
constexpr int32_t kLastFittingFont = 26;

// Atomic so that the pointer can be swapped while another task is fitting. The relaxed order
// covers the pointer alone: data the observer uses needs its own synchronisation.
std::atomic<tFitObserver> gFitObserver{nullptr};

// Tells the observer, when one is installed, how a text was fitted.
void ReportFit(int32_t font, int32_t chosenFont, const tString& text)
{
    // Loaded once into a local, so the null test and the call see the same pointer even if
    // SetFitObserver stores null in between.
    const tFitObserver observer = gFitObserver.load(std::memory_order_relaxed);
    if (observer != nullptr) observer(font, chosenFont, text);
}

// The page test matters: the same code on page 2 or above is an ordinary word character and ends
// no word.
bool IsSpace(tWideChar c) { return c.code == kSpaceCode && c.page < 2; }
bool IsHyphen(tWideChar c) { return c.code == kHyphenCode && c.page < 2; }

// Line widths arrive with the spacing after their last character, which comes off once here.
// Glyphs 5 and 6 wide with spacing 1 add up to 13 and give a block 12 wide. An empty text would
// come out negative, hence the clamp to 0; its height is still one font height.
tTextSize BlockSize(const tFont& font, int32_t widestLine, int32_t lineFeeds)
{
    return {std::max(0, widestLine - font.spacing), font.height + lineFeeds * LineAdvance(font)};
}

// Word wrapping state. The text is built line by line; the blanks that ended
// the previous word are held back and written only when the next word joins
// the same line, so blanks at the start and the end of a line disappear.
class tWrapper {
public:
    // Keeps a reference to the font, which must outlive the wrapper.
    tWrapper(const tFont& font, int32_t width)
        : mFont(font),
          mWidth(width),
          mSpaceWidth(GlyphOf(font, NarrowChar(' ')).width + font.spacing)
    {
    }

    void Add(tWideChar c)
    {
        // The word goes out first because it may still have to wrap. The line feed is then written
        // as it came, and it also settles a feed that was due after a full line, so no empty line
        // appears.
        if (IsLineFeed(c)) {
            PlaceWord();
            NewLine(c);
        } else if (IsSpace(c)) {
            PlaceWord();
            if (!mLineEmpty && !mLineFull) mHeld.AppendWideChar(c);
        } else if (IsHyphen(c)) {
            // Added before the word is placed, so the hyphen can never be parted from it.
            AddToWord(c);
            PlaceWord();   // the next word follows the hyphen directly
        } else {
            AddToWord(c);
        }
    }

    tString Finish()
    {
        // The last word has no blank or line feed after it to push it out. Blanks held after it
        // are never written.
        PlaceWord();
        return mOut;
    }

private:
    // Adds a character to the pending word; when the word would grow wider
    // than the width, the word goes on a line of its own first and the
    // character starts a new word.
    void AddToWord(tWideChar c)
    {
        const int32_t advance = Advance(mFont, c);
        // With width 20, a word of 18 and a character of 5 make 23, so the 18 go out and the
        // character starts the next word. The test for an empty word lets a single character wider
        // than the width through instead of writing empty lines for it.
        if (!mWord.IsEmpty() && mWordWidth + advance > mWidth) {
            if (!mLineEmpty) NewLine(NarrowChar('\n'));
            mOut.Append(mWord);
            mLineEmpty = false;
            NewLine(NarrowChar('\n'));
            mWord.Clear();
            mWordWidth = 0;
        }
        mWord.AppendWideChar(c);
        mWordWidth += advance;
    }

    // Puts the pending word at the end of the line, or on the next line when
    // it does not fit.
    void PlaceWord()
    {
        if (mWord.IsEmpty()) return;
        // The feed after a full line waits until another word comes, so a text that ends with a
        // full line gets no trailing line feed.
        if (mLineFull) NewLine(NarrowChar('\n'));
        // With width 50 and a space of 4, a word of 47 makes 51 and marks the line full, while one
        // of 46 leaves it open.
        if (mLineEmpty) {
            // Alone on its line; when even that is too tight, the line ends
            // after it.
            mLineFull = mSpaceWidth + mWordWidth > mWidth;
            mLineWidth = mWordWidth;
        } else if (mLineWidth + std::max(HeldWidth(), mSpaceWidth) + mWordWidth <= mWidth) {
            mOut.Append(mHeld);
            mLineWidth += HeldWidth() + mWordWidth;
        } else {
            NewLine(NarrowChar('\n'));
            mLineWidth = mWordWidth;
        }
        mOut.Append(mWord);
        mLineEmpty = false;
        mHeld.Clear();
        mWord.Clear();
        mWordWidth = 0;
    }

    // Resets all the state of the line, held blanks included, but leaves the pending word alone,
    // so PlaceWord can call it before writing that word.
    void NewLine(tWideChar lineFeed)
    {
        mOut.AppendWideChar(lineFeed);
        mLineWidth = 0;
        mLineEmpty = true;
        mLineFull = false;
        mHeld.Clear();
    }

    int32_t HeldWidth() const { return mHeld.Length() * mSpaceWidth; }

    const tFont& mFont;
    const int32_t mWidth;
    const int32_t mSpaceWidth;
    tString mOut;
    tString mWord;
    int32_t mWordWidth = 0;
    int32_t mLineWidth = 0;
    bool mLineEmpty = true;
    bool mLineFull = false;   // a line feed is due before anything else
    tString mHeld;            // blanks since the last word of this line
};

// Font 0 is also a real font number, so callers must tell failure by the return value and not by
// outFont.
void ClearOutputs(int32_t& outFont, tString& out, tTextSize& size)
{
    outFont = 0;
    out.SetCapacity(0);
    size = {};
}

// The stepping loops dereference the next lower font on the strength of this test. They stop at
// the first empty slot, even when fonts exist below the gap.
bool LowerFontExists(int32_t font) { return font > 0 && FontSlotPresent(font - 1); }

}  // namespace

tTextSize MeasureTextIn(const tFont& font, const tString& text)
{
    int32_t widest = 0;
    int32_t line = 0;
    int32_t lineFeeds = 0;
    const tWideChar* chars = text.Chars();
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (IsLineFeed(chars[i])) {
            widest = std::max(widest, line);
            line = 0;
            ++lineFeeds;
        } else {
            line += Advance(font, chars[i]);
        }
    }
    // The last line has no line feed to close it, so it is compared here. A text ending in a line
    // feed counts one more, empty line in the height.
    return BlockSize(font, std::max(widest, line), lineFeeds);
}

tTextSize MeasureTextRangeIn(const tFont& font, const tString& text, int32_t first, int32_t last, tTextRange& range)
{
    tTextSize size = MeasureTextIn(font, text);
    range = {};
    range.first = std::max(first, 0);
    range.last = std::min(last, text.Length() - 1);
    // A range wholly outside the text ends up reversed: 5..9 in a text of 3 characters becomes
    // 5..2. The size is then returned without the extra spacings.
    if (range.first > range.last) return size;
    range.valid = true;
    const tWideChar* chars = text.Chars();
    for (int32_t i = 0; i < range.first; ++i) range.start += Advance(font, chars[i]);
    range.width = 2 * font.spacing;
    for (int32_t i = range.first; i <= range.last; ++i) range.width += Advance(font, chars[i]);
    // With spacing 1 and four characters advancing 6 each, the range 1..2 starts at 6 and is 2 +
    // 12 = 14 wide, and the block grows from 23 to 25.
    size.width += 2 * font.spacing;
    return size;
}

tTextSize WrapTextIn(const tFont& font, const tString& text, int32_t width, tString& out)
{
    tWrapper wrapper(font, width);
    const tWideChar* chars = text.Chars();
    for (int32_t i = 0; i < text.Length(); ++i) wrapper.Add(chars[i]);
    // Written only after the whole text has been read, which is what allows out and text to be the
    // same string.
    out = wrapper.Finish();
    return MeasureTextIn(font, out);
}

int32_t FontGetMetrics(int32_t font, int32_t& height, int32_t& descent, int32_t& size, int32_t& outline)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        height = descent = size = outline = 0;
        return 1;
    }
    height = f->height;
    descent = f->descent;
    size = f->size;
    outline = f->outline;
    return 0;
}

int32_t MeasureText(int32_t font, const tString& text, tTextSize& size)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        size = {};
        return 1;
    }
    size = MeasureTextIn(*f, text);
    return 0;
}

int32_t MeasureTextRange(int32_t font, const tString& text, int32_t first, int32_t last, tTextSize& size,
                         int32_t& rangeStart, int32_t& rangeWidth)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        size = {};
        rangeStart = rangeWidth = 0;
        return 1;
    }
    tTextRange range;
    size = MeasureTextRangeIn(*f, text, first, last, range);
    rangeStart = range.start;
    rangeWidth = range.width;
    return 0;
}

int32_t WrapText(int32_t font, const tString& text, int32_t width, tString& out, tTextSize& size)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        out.SetCapacity(0);
        size = {};
        return 1;
    }
    size = WrapTextIn(*f, text, width, out);
    return 0;
}

int32_t WrapTextToFit(int32_t font, const tString& text, int32_t width, int32_t height, int32_t& outFont,
                      tString& out, tTextSize& size)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        ClearOutputs(outFont, out, size);
        return 1;
    }
    tString wrapped;
    tTextSize wrappedSize = WrapTextIn(*f, text, width, wrapped);
    // A block exactly as high as the limit still steps down, unlike in FitTextToBox. Every turn
    // wraps the original text afresh, because the line breaks depend on the font's widths.
    while (wrappedSize.height >= height && LowerFontExists(font)) {
        --font;
        wrappedSize = WrapTextIn(*FontInSlot(font), text, width, wrapped);
    }
    outFont = font;
    out = wrapped;
    size = wrappedSize;
    return 0;
}

int32_t FontForOneLine(int32_t font, const tString& text, int32_t width, tTextSize& size)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        size = tTextSize{};
        return font;
    }
    size = MeasureTextIn(*f, text);
    // For width 100, a line of 250 steps down but one of 301 stops at once, leaving FitTextToBox
    // to wrap it.
    while (font <= kLastFittingFont && size.width > width && size.width <= 3 * width && LowerFontExists(font)) {
        --font;
        size = MeasureTextIn(*FontInSlot(font), text);
    }
    return font;
}

int32_t FitTextToBox(int32_t font, const tString& text, int32_t width, int32_t height, int32_t& outFont,
                     tString& out, tTextSize& size)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        ClearOutputs(outFont, out, size);
        return 1;
    }
    if (font > kLastFittingFont) {
        size = MeasureTextIn(*f, text);
        outFont = font;
        out = text;
        return 0;
    }
    // One line in a smaller font, when that is enough.
    tTextSize line;
    const int32_t candidate = FontForOneLine(font, text, width, line);
    if (line.width <= width) {
        outFont = candidate;
        size = line;
        out = text;
        ReportFit(font, candidate, text);
        return 0;
    }
    // Otherwise wrapped, from the given font down.
    tString wrapped;
    // Starts again from the given font, not from the candidate: over several lines a larger font
    // may fit than on one.
    tTextSize wrappedSize = WrapTextIn(*f, text, width, wrapped);
    const int32_t given = font;
    while ((wrappedSize.width > width || wrappedSize.height > height) && LowerFontExists(font)) {
        --font;
        wrappedSize = WrapTextIn(*FontInSlot(font), text, width, wrapped);
    }
    // Reported before out is written, since out may be the same string as text and the observer
    // must get the unwrapped one.
    ReportFit(given, font, text);
    outFont = font;
    out = wrapped;
    size = wrappedSize;
    return 0;
}

// Null removes the observer. A fit that has already loaded the old pointer may still call it after
// this returns.
void SetFitObserver(tFitObserver observer)
{
    gFitObserver.store(observer, std::memory_order_relaxed);
}

int32_t FitFontToBox(const tString& text, int32_t font, int32_t sizeLimit, int32_t widthLimit, int32_t& outFont)
{
    const tFont* f = FontInSlot(font);
    if (f == nullptr) {
        outFont = 0;
        return 1;
    }
    if (f->size > sizeLimit) {
        while (f->size > sizeLimit && LowerFontExists(font)) f = FontInSlot(--font);
    } else {
        // Stops at the first neighbour above the limit. Sizes 8, 10, 12, 16 with a limit of 13
        // climb to 12. The slot count is tested first, so no slot past the end is looked up.
        while (font + 1 < kFontSlotCount && FontSlotPresent(font + 1) && FontInSlot(font + 1)->size <= sizeLimit) {
            f = FontInSlot(++font);
        }
    }
    while (MeasureTextIn(*f, text).width > widthLimit && LowerFontExists(font)) f = FontInSlot(--font);
    outFont = font;
    return 0;
}
