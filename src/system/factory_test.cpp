#include "system/factory_test.h"

#include "system/pages/card_test_pages.h"
#include "system/pages/ethernet_test_page.h"
#include "system/pages/key_serial_test_pages.h"
#include "system/pages/lcd_test_page.h"
#include "system/pages/sonar_test_page.h"
#include "system/pages/test_pages.h"
#include "foundation/unit_settings.h"
#include "host/product_model.h"
#include "sonar/sonar_client.h"
#include "storage/flash_client.h"
#include "sonar/sonar_message_handler.h"
#include "ui/services/audio_client.h"
#include "ui/services/sounds.h"

namespace {

constexpr tPageSize kScreenSize{640, 480};

// Makes the page of step, or null when the step is passed over (its model
// condition fails).
tSharedRef<tWindow> MakeStepPage(int16_t step, const tSharedRef<tWindow>& start)
{
    switch (step) {
    case kFactoryStepLcd:
        return tSharedRef<tWindow>(tSharedRef<tLcdTestPage>::New(start, 2, true));
    case kFactoryStepKeys:
        return tSharedRef<tWindow>(tSharedRef<tKeyTestPage>::New(start));
    case kFactoryStepSonar:
        tDriveManagerClient().SetMediaChecksSuspended(1);
        return tSharedRef<tWindow>(tSharedRef<tSonarTestPage>::New(start));
    case kFactoryStepSerial:
        return tSharedRef<tWindow>(tSharedRef<tSerialPortTestPage>::New(start));
    case kFactoryStepHardDisk:
        return tSharedRef<tWindow>(tSharedRef<tHdCardTestPage>::New(start));
    case kFactoryStepMmc:
        return tSharedRef<tWindow>(tSharedRef<tMmcCardTestPage>::New(start));
    case kFactoryStepBacklightAudio:
        return tSharedRef<tWindow>(tSharedRef<tBacklightAudioTestPage>::New(start));
    case kFactoryStepEthernet:
        return tSharedRef<tWindow>(tSharedRef<tEthernetTestPage>::New(start));
    case kFactoryStepCan:
        return tSharedRef<tWindow>(tSharedRef<tCanTestPage>::New(start));
    default: return {};
    }
}

// Whether this model passes over the step.
bool StepSkipped(int16_t step)
{
    if (step == kFactoryStepCan) {
        const int32_t can = GetModelFeature4();
        return can != 1 && can != 2;
    }
    if (step == kFactoryStepHardDisk) return !GetModelSkinFlag();
    return false;
}

}  // namespace

tFactoryTestStartPage::tFactoryTestStartPage(const tPageArgs& args)
    : tWindow(args, {0, 0}, kScreenSize, 0)
{
}

void tFactoryTestStartPage::Fill()
{
    // The settings the tests rely on, for the sonar selection now in use:
    // a fixed manual depth range of 0 to 60, no sonar test switches, the
    // chart features and calibration cleared, chart mode 3.
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarRange range;
    sonar.LoadSonarRange(&preset, range);
    range.autoRange = 0;
    range.chartSpeed = 8;
    range.upper = 0.0f;
    range.lower = 60.0f;
    range.sonarOn = 0;
    range.pingSpeed = 0.0f;
    (void)sonar.StoreSonarRange(&preset, range);
    tSonarTestFlags flags;
    sonar.LoadSonarItem16(flags);
    for (int i = 0; i < 6; ++i) flags.flag[i] = 0;
    sonar.StoreSonarItem16(flags);
    tSonarItem5 item5;
    sonar.LoadSonarItem5(&preset, item5);
    item5.automaticChart = item5.primary50kHz = item5.fishSymbols = item5.fishDepths = 0;
    sonar.StoreSonarItem5(&preset, item5);
    tSonarCalibration calibration;
    LoadSonarCalibration(calibration);
    calibration = tSonarCalibration{0.0f, 0};
    StoreSonarCalibration(calibration);
    tSonarItem12 item12;
    sonar.LoadSonarItem12(&preset, item12);
    item12.value[0] = 3;
    sonar.StoreSonarItem12(&preset, item12);
    // The audio defaults: key and alarm sounds on, beeps, full volume; the
    // built-in units.
    tAudioClient().SetAudioSettings(tAudioSettings{});
    (void)SaveUnitSettings(DefaultUnitSettings());
    RunFactoryTestSequence(tSharedRef<tWindow>(this));
}

void RunFactoryTestSequence(const tSharedRef<tWindow>& start)
{
    auto* page = dynamic_cast<tFactoryTestStartPage*>(start.Get());
    if (page == nullptr) return;
    // Media checks stay suspended only while the Sonar Test page is open.
    tDriveManagerClient().SetMediaChecksSuspended(0);
    // Steps whose model condition fails are passed over; a step whose page
    // cannot be made still counts, so the next call opens the following page.
    while (page->step >= 0 && page->step < kFactoryTestStepCount) {
        const int16_t step = page->step++;
        if (!StepSkipped(step)) {
            tSharedRef<tWindow> opened = MakeStepPage(step, start);
            if (opened) (void)tWindow::OpenChildWindow(opened);
            break;
        }
    }
    if (page->step >= kFactoryTestStepCount) page->step = 0;
}
