// "Select Symbol" (1/2016): the shared chooser of a map symbol from the 63
// symbols of MapSymbolTable, shown as an icon grid with the name of the
// selected symbol above it. However the page closes (EXIT included) it
// hands the requester the symbol of its current row, then closes.
//
// Other names of the same page:
//   tSymbolChooserPage  -> tSelectSymbolPage (opened with OpenSelectSymbol)
#pragma once

#include <cstdint>

#include "ui/framework/language_text.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

// One offered symbol: its id (drawn by the icon list as the map symbol)
// and its name.
struct tMapSymbolRow {
    int32_t id;
    tLanguageText name;
};
inline constexpr int16_t kMapSymbolRows = 63;
extern const tMapSymbolRow MapSymbolTable[kMapSymbolRows];

// The row whose id is symbol; row 0 when no row has it.
[[nodiscard]] int16_t MapSymbolRowOf(int32_t symbol);

inline constexpr tPageId kSelectSymbolPageId{1, 2016};

class tSelectSymbolPage : public tWindow {
public:
    using tChosen = void (*)(tWindow& requester, int32_t symbol);

    tSelectSymbolPage(const tSharedRef<tWindow>& requester, int32_t initialSymbol, tChosen chosen);

    void SetUp() override;
    void Fill() override;
    void Close() override;
    void OnExitKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;

    enum eControl : int16_t { kIcons = 0, kTitle = 1 };

    // The row of MapSymbolTable the page reports.
    int16_t currentIndex = 0;

private:
    void ShowCurrentName();

    tChosen mChosen = nullptr;
    bool mReported = false;
    tPageControls<2> mControls;
};
