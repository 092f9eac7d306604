// "Delete Icons" (1/2018): removes the user's map icons all at once after a
// question, all of one symbol chosen on the Select Symbol page, or one at a
// time from the map (the map page's icon-deletion mode).
#pragma once

#include <cstdint>

#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// Deletes every stored icon whose symbol is symbol, walking the icons from
// the first to the last and staying on an index after a deletion.
void DeleteIconsWithSymbol(int32_t symbol);

class tDeleteIconsPage : public tWindow {
public:
    explicit tDeleteIconsPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;

    // The Select Symbol page's answer: closes the page, deletes the icons
    // of that symbol, tells the lists and shows a notice.
    static void OnSymbolChosen(tWindow& page, int32_t symbol);

    enum eControl : int16_t { kDeleteAll = 0, kDeleteBySymbol = 1, kDeleteFromMap = 2, kTitle = 3 };

    // The map view the page was filled for.
    int16_t mapView = 0;
    // Set while the delete-all question is open.
    bool asking = false;

private:
    tPageControls<4> mControls;
};
