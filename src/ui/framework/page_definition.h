// Page definitions: pages are not laid out in code. Each page class has a
// constant table of control records, one per control, followed by one title
// record; when the window is set up, BuildControls (a tWindow operation)
// makes one control per record, places it relative to the window, gives it
// its focus neighbours, font, label and help text in the window's language,
// and takes the window's title from the title record.
#pragma once

#include <cstdint>

#include "ui/controls/control.h"
#include "ui/framework/language_text.h"

// One control of a page (kind kControlTitleRecord: the page's title).
struct tControlRecord {
    int8_t kind;              // eControlKind; 20 the title record; 21 and above 22 are skipped
    int8_t index;             // slot in the control array and row of the neighbour table
    int8_t up;                // focus neighbours, -1 = edge
    int8_t down;
    int8_t left;
    int8_t right;
    int8_t initialValue;      // class-specific; title record: vertical title when not 0
    int8_t font;              // label font 0..33
    int8_t labelWidthPercent; // editable controls: the label's share of the width, 0 = own layout
    int16_t x;                // relative to the window's top-left corner
    int16_t y;
    int16_t width;
    int16_t height;
    const tLanguageText* label;  // title record: the window title; never null
    const tLanguageText* help;   // pop-up help, or null
};

// A page definition: the records and how many there are (title included).
struct tPageDefinition {
    const tControlRecord* records;
    int16_t count;
};

template <int16_t N>
constexpr tPageDefinition MakePageDefinition(const tControlRecord (&records)[N])
{
    return tPageDefinition{records, N};
}

// Makes the control of one record (null for the title record, a skipped
// kind or an exhausted heap). rect is already in view coordinates.
[[nodiscard]] tSharedRef<tControl> MakeRecordControl(const tControlRecord& record, tPlacement rect,
                                                     const tSharedRef<tView>& view);
