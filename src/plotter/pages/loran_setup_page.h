// "Configure Loran TD": the Loran-C chain and the two secondary stations of
// the "Loran TD" position format, stored in the coordinate settings when
// the page closes with a valid choice. A child page of the coordinate
// system page.
#pragma once

#include <cstdint>

#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

class tLoranSetupPage : public tWindow {
public:
    enum : int16_t { kChain = 0, kSecondary1 = 1, kSecondary2 = 2, kTitle = 3, kControlCount = 4 };

    explicit tLoranSetupPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void OnChildResult(int16_t result) override;
    void Close() override;

    tCoordinateSettings settings{};

private:
    tPageControls<kControlCount> mControls;
};

// Opens "Configure Loran TD" over the opener (the coordinate system page).
void OpenLoranSetupPage(const tSharedRef<tWindow>& opener);
