// "Trail Options": whether the active trail takes points and when a new
// point is saved (automatically, by time or by distance). The settings
// (tTrailSettings, record 43) are stored and handed to the trail recorder
// when the page closes, whichever way it closes.
//
// Other names of the record's calls: LoadTrailSettings is
// LoadSettingsItem43, StoreTrailSettings is StoreSettingsItem43
// (faces/event_settings.h).
#pragma once

#include <cstdint>

#include "faces/event_settings.h"
#include "foundation/unit_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

inline constexpr tPageId kTrailOptionsPageId{1, 2023};

class tTrailOptionsPage : public tWindow {
public:
    enum : int16_t {
        kUpdateActive = 0,
        kFlashTrails = 1,
        kAuto = 2,
        kTime = 3,
        kDistance = 4,
        kUpdateDistance = 5,
        kUpdateRate = 6,
        kUnusedSlot = 7,
        kCriteriaFrame = 8,
        kSecondsText = 9,
        kDistanceUnitText = 10,
        kTitle = 11,
        kControlCount = 12,
    };

    explicit tTrailOptionsPage(const tSharedRef<tWindow>& opener);

    void Close() override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    // The settings as the controls hold them now.
    [[nodiscard]] tTrailSettings ReadBack() const;
    // Shows the entry and unit text of the chosen criteria only.
    void ApplyCriteria();
    [[nodiscard]] int32_t Criteria() const;
    [[nodiscard]] double DistanceFactorNow() const { return mFactor; }

private:
    tPageControls<kControlCount> mControls;
    tTrailSettings mSettings;
    tUnitSettings mUnits{};
    double mFactor = 1.0;
};
