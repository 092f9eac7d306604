// The drop-down list box: a title and, in a box below it, the selected entry
// with a drop-down button. Its edit mode opens the entry list as a pop-up
// below or above the box, where the arrow keys move the selection; leaving
// the edit mode by ENTER or EXIT keeps the new choice, LeaveEditMode
// restores the old one.
#pragma once

#include <cstdint>

#include "ui/controls/scroll_list.h"

class tListBox : public tValueControl {
public:
    tListBox(tPlacement placement, const tSharedRef<tView>& view);

    [[nodiscard]] int32_t ClassKind() const override { return kControlListBox; }
    void Draw(uint8_t active) override;
    void OnBoundsChanged() override;
    void ShowHelp() override;
    void SetHelpText(const tString& text) override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;

    void Clear();
    void AddItem(const tString& text);
    void SetSelection(int32_t n);
    [[nodiscard]] int32_t GetSelection() const { return list.selected; }
    [[nodiscard]] tString GetSelectedText() const { return list.GetSelectedText(); }
    void SetValueFont(int32_t font);
    void SetHorizontalBarAllowed(uint8_t on) { list.SetHorizontalBarAllowed(on); }
    // Places the pop-up below the box, above it, or in the larger room, at
    // most five rows high.
    void PlacePopup();
    // Before the list opens: its rows take the entry font, or the smaller
    // font in which the widest entry fits the list's width.
    void FitRows();

    int32_t savedSelection = 0;
    tScrollList list;
    int16_t popupWidth = 0;
    int16_t popupHeight = 0;
    int16_t popupX = 0;
    int16_t popupY = 0;
    int32_t valueFont = 12;
    int32_t rowFont = kControlDefaultFont;  // the rows' font when every entry fits
};
