// Two full-screen pages of the factory test chain.
//
// "Backlight/Audio Test" (1:16): ENTER switches the screen between its
// normal and alternate palette, LEFT and RIGHT change the audio volume.
// "CAN Test Page" (1:31): shows the CAN status "Press ENT Key" and the
// transmit and receive buffer fields; it offers no test action.
//
// Both are child windows of the chain's start page and hand back to the
// chain (RunFactoryTestSequence) when left with EXIT.
//
// Other names of the same class:
//   tSpinValue (the "Audio Volume" control)   tTickSlider
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

inline constexpr int16_t kVolumeStep = 102;
inline constexpr int16_t kVolumeMaximum = 1024;

class tBacklightAudioTestPage : public tWindow {
public:
    explicit tBacklightAudioTestPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

    int16_t volume = 0;

private:
    // Stores the audio settings (defaults apart from the volume) and shows
    // the volume.
    void StoreVolume();

    tPageControls<6> mControls;
};

class tCanTestPage : public tWindow {
public:
    explicit tCanTestPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t /*pressed*/) override {}
    void OnLeftKey(uint8_t /*pressed*/) override {}
    void OnRightKey(uint8_t /*pressed*/) override {}
    void OnExitKey(uint8_t pressed) override;
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

private:
    tPageControls<10> mControls;
};
