/*
 * Holds a list of texts and shows the current one between two arrow buttons. SetIndex, Step and
 * the first AddItem move index and then call FitItem, which caches the font and size that Draw
 * uses to place the text, so code that writes index directly must refit as well. Entering edit
 * mode stores index in savedIndex; LeaveEditMode goes back to it, while SetEditMode(0) keeps the
 * item reached.
 */
#include "ui/controls/choice_box.h"

#include <algorithm>

#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"

namespace {

constexpr int32_t kSchemeBox = 5;
constexpr int32_t kSchemeTextOutline = 6;
constexpr int32_t kIconRight = 22;
constexpr int32_t kIconLeft = 23;

}  // namespace

tChoiceBox::tChoiceBox(tPlacement placement, const tSharedRef<tView>& view, uint8_t label)
    : tValueControl(placement, view), labelFlag(label)
{
}

// The fit starts from fittingFont each time, so a font chosen for one long item does not carry
// over to the next. The text is measured again afterwards because Draw paints item->text and not
// the fitted copy.
void tChoiceBox::FitItem()
{
    itemWidth = itemHeight = 0;
    const tChoiceItem* item = items.Get(index);
    if (item == nullptr) return;
    int32_t chosen = fittingFont;
    tString fitted;
    tTextSize size;
    (void)FitTextToBox(fittingFont, item->text, width - 27, 2, chosen, fitted, size);
    itemFont = chosen;
    (void)MeasureText(itemFont, item->text, size);
    itemWidth = ClampCoordinate(size.width - 1);
    itemHeight = ClampCoordinate(size.height - 1);
}

void tChoiceBox::SetIndex(int16_t n)
{
    index = itemCount > 0 ? std::clamp<int16_t>(n, 0, static_cast<int16_t>(itemCount - 1)) : int16_t{0};
    FitItem();
}

bool tChoiceBox::AddItem(const tString& text, uint8_t enabled)
{
    if (itemCount == INT16_MAX) return false;
    tChoiceItem item;
    item.text = text;
    item.enabled = enabled;
    if (!items.Append(item)) return false;
    ++itemCount;
    // The first item becomes the current one and is fitted now; later ones leave the current item
    // and its cached size alone.
    if (itemCount == 1) {
        index = 0;
        FitItem();
    }
    return true;
}

void tChoiceBox::Clear()
{
    items.Clear();
    index = 0;
    itemCount = 0;
    itemWidth = itemHeight = 0;
}

bool tChoiceBox::Step(int32_t direction, uint8_t pressed)
{
    if (pressed == 0) return false;
    // True tells the caller that the key was refused. The test also keeps the remainder below from
    // dividing by zero.
    if (itemCount <= 0) return true;
    // Adding itemCount keeps the remainder from going negative: with 5 items, a step of -1 from
    // index 0 gives (0 - 1 + 5) % 5 = 4.
    index = static_cast<int16_t>((index + direction + itemCount) % itemCount);
    FitItem();
    return false;
}

bool tChoiceBox::EditKeyLeft(uint8_t pressed)
{
    return Step(-1, pressed);
}

bool tChoiceBox::EditKeyRight(uint8_t pressed)
{
    return Step(1, pressed);
}

void tChoiceBox::SetEditMode(uint8_t on)
{
    inEdit = on;
    savedIndex = index;
}

void tChoiceBox::LeaveEditMode()
{
    inEdit = 0;
    SetIndex(savedIndex);
}

void tChoiceBox::Draw(uint8_t active)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    const tRect bounds = GetBounds();
    const int32_t c = labelFlag != 0 ? top + labelHeight + 6 : top;
    if (labelFlag != 0) {
        const int32_t flags = PrepareLabel(v, left, top, right, ClampCoordinate(c - 1), active);
        v.SetFont(font);
        v.DrawText(left + 3, top + 3, label, flags | kTextAboveDescent, 0);
    }
    v.SetColorFromScheme(kColorBackground, kSchemeBox);
    v.DrawFrame(left, c, right, bottom, 8, 0);
    v.SetColorFromScheme(kColorBackground, kSchemeTextOutline);
    v.DrawFrame(left + 2, c + 2, left + 13, bottom - 2, 15, 0);
    v.DrawFrame(right - 13, c + 2, right - 2, bottom - 2, 15, 0);
    v.SetColorFromScheme(kColorPen, kSchemeTextOutline);
    v.DrawVLine(right - 14, c + 2, bottom - 2);
    const int32_t t = c + (bottom - c) / 2 - 5;
    v.DrawIcon(left + 5, t, kIconLeft, false, false);
    v.DrawIcon(right - 10, t, kIconRight, false, false);

    const tChoiceItem* item = items.Get(index);
    if (item == nullptr) return;  // no items: the empty box
    v.SetColorFromScheme(kColorBackground, kSchemeTextOutline);
    v.SetFont(itemFont);
    tRect inner = ClampedRect(left + 14, c + 2, right - 15, bottom - 2);
    // The clip keeps a long item off the arrow buttons. An empty intersection returns before the
    // clip is changed, so there is nothing to restore on that path.
    if (!RectIntersect(inner, tScreenPoint{bounds.left, bounds.top}, tScreenPoint{bounds.right, bounds.bottom})) return;
    v.SetClipRect(inner);
    const bool greyed = item->enabled == 0;
    if (greyed) {
        v.SetColorFromScheme(kColorShadowedText, 19);
        v.SetColorFromScheme(kColorShadow, 0);
        v.SetColorFromScheme(kColorSchemeTextAlternate, 20);
        v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 21);
    }
    const int32_t x = left + 17;
    const int32_t y = c + (bottom - c) / 2 - itemHeight / 2;
    const int32_t dim = greyed ? kTextAlternate : 0;
    if (inEdit != 0) {
        const int32_t flags = (active != 0 ? kTextSchemeColour : kTextSchemeColour | kTextHighlighted) | dim;
        v.DrawTextInBox(tScreenPoint{ClampCoordinate(x), ClampCoordinate(y)}, item->text, flags, 0,
                        item->text.Length() - 1, 0, 0);
    } else {
        v.DrawText(x, y, item->text, dim, 0);
    }
    // The view keeps these four colours after the call, so they go back to entries 15 to 18 before
    // other text is drawn.
    if (greyed) {
        v.SetColorFromScheme(kColorShadowedText, 15);
        v.SetColorFromScheme(kColorShadow, 16);
        v.SetColorFromScheme(kColorSchemeTextAlternate, 17);
        v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 18);
    }
    v.SetClipRect(bounds);
}
