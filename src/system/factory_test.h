// The factory test chain: the start page (0:1), shown in the "TEST" run
// mode, opens the test pages one after the other as child windows of
// itself; each test page, when the tester leaves it, calls
// RunFactoryTestSequence with the start page, which opens the next.
//
// Steps: LCD, keys, backlight and audio, sonar, serial ports, CAN (models
// with a CAN port), Ethernet, hard drive (models with the skin flag), card
// slots; then the chain starts again.
//
// Other names of the same class:
//   tFactoryTestPage             tFactoryTestStartPage
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr int16_t kFactoryTestStepCount = 9;
enum eFactoryTestStep : int16_t {
    kFactoryStepLcd = 0,
    kFactoryStepKeys = 1,
    kFactoryStepBacklightAudio = 2,
    kFactoryStepSonar = 3,
    kFactoryStepSerial = 4,
    kFactoryStepCan = 5,
    kFactoryStepEthernet = 6,
    kFactoryStepHardDisk = 7,
    kFactoryStepMmc = 8,
};

class tFactoryTestStartPage : public tWindow {
public:
    explicit tFactoryTestStartPage(const tPageArgs& args);
    // Stores the sonar, audio and unit settings the tests expect, then opens
    // the first page.
    void Fill() override;
    // The start page shows nothing of its own.
    void Paint() override {}

    int16_t step = 0;  // the next step of the chain
};

// Opens the page of the next step that this model has, as a
// child window of start (which must be the start page); after the last step
// the chain starts again. Nothing for any other window.
void RunFactoryTestSequence(const tSharedRef<tWindow>& start);
