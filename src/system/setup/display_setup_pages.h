// The set-up pages of how the unit presents itself and sounds:
//   1/12    Language        the user-interface language (record 64)
//   1/5     Screen          contrast, brightness and display mode (record 1)
//   1/28    Transparency    the data boxes' transparency (record 1)
//   1/6     Sounds          key and alarm sounds, volume, alarm style (record 3)
//   1/1000  Units of Measure  depth, speed, temperature, volume, pressure (record 4)
//
// Each page loads its record when filled; the first four store every change
// at once so it takes effect, and every page commits its record on close so
// it survives a restart. Units of Measure stores only on close.
#pragma once

#include <cstdint>

#include "foundation/unit_settings.h"
#include "graphics/display_settings.h"
#include "sonar/pages/sonar_setup_page.h"
#include "ui/controls/tick_slider.h"
#include "ui/services/sounds.h"

// The set-up pages share the page base of the other set-up pages.
using tSetupPage = tSonarSetupPage;

class tLanguagePage : public tSetupPage {
public:
    explicit tLanguagePage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Close() override;

    static constexpr int16_t kList = 0;
    static constexpr int32_t kRows = 10;
    // The language number of each row (language 8 is not offered).
    static constexpr int32_t kLanguageOfRow[kRows] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10};
    // The row of a language number, -1 when it is not listed.
    [[nodiscard]] static int32_t RowOfLanguage(int32_t language);
};

// A set-up page whose LEFT and RIGHT move a level slider while it has the
// focus (a refused step at either end gives one tone) and move the focus
// otherwise.
class tSliderSetupPage : public tSetupPage {
public:
    using tSetupPage::tSetupPage;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;

protected:
    // The slider the keys move now, nullptr when they move the focus.
    [[nodiscard]] virtual tTickSlider* FocusedSlider() = 0;

private:
    void Step(int32_t direction, uint8_t pressed);
};

class tScreenPage : public tSliderSetupPage {
public:
    explicit tScreenPage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void Close() override;
    void OnEnterKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;

    enum eControl : int16_t { kContrast = 0, kBrightness = 1, kDisplayMode = 2 };
    // Rows of the display-mode list: three, and "User" when the screen
    // record holds a scheme.
    [[nodiscard]] static int32_t DisplayModeRows(uint16_t screenRecordFirst) { return screenRecordFirst != 0 ? 4 : 3; }

protected:
    [[nodiscard]] tTickSlider* FocusedSlider() override;

private:
    tDisplaySettings mSettings;
};

class tTransparencyPage : public tSetupPage {
public:
    explicit tTransparencyPage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Close() override;
    void OnExitKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;

    static constexpr int16_t kSlider = 0;
    static constexpr int16_t kLabel = 2;
    // Stored transparency (0..64) and slider percent (0..100), rounded.
    [[nodiscard]] static int32_t PercentOf(int32_t transparency);
    [[nodiscard]] static int32_t TransparencyOf(int32_t percent);

private:
    tDisplaySettings mSettings;
};

class tSoundsPage : public tSliderSetupPage {
public:
    explicit tSoundsPage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Close() override;
    void OnEnterKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;

    enum eControl : int16_t { kKeySounds = 0, kAlarmSounds = 1, kVolume = 2, kAlarmStyle = 3, kExternalAudio = 4 };

protected:
    [[nodiscard]] tTickSlider* FocusedSlider() override;

private:
    tAudioSettings mSettings;
};

class tUnitsPage : public tSetupPage {
public:
    explicit tUnitsPage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Close() override;

    [[nodiscard]] const tUnitSettings& Settings() const { return mSettings; }

private:
    tUnitSettings mSettings{};
};
