#include "system/factory_test.h"

#include "system/pages/test_pages.h"
#include "host/product_model.h"
#include "ui/services/audio_client.h"
#include "ui/services/sounds.h"

namespace {

constexpr tPageSize kScreenSize{640, 480};

// Makes the page of step, or null when the step is passed over here (its
// model condition fails, or this build has no page for it).
tSharedRef<tWindow> MakeStepPage(int16_t step, const tSharedRef<tWindow>& start)
{
    switch (step) {
    case kFactoryStepBacklightAudio:
        return tSharedRef<tWindow>(tSharedRef<tBacklightAudioTestPage>::New(start));
    case kFactoryStepCan: {
        const int32_t can = GetModelFeature4();
        if (can != 1 && can != 2) return {};
        return tSharedRef<tWindow>(tSharedRef<tCanTestPage>::New(start));
    }
    default: return {};
    }
}

}  // namespace

tFactoryTestStartPage::tFactoryTestStartPage(const tPageArgs& args)
    : tWindow(args.pageId, {0, 0}, kScreenSize, 0, args.owner, args.windowMutex, args.view, args.pageManager,
              args.language)
{
}

void tFactoryTestStartPage::Fill()
{
    // The audio defaults: key and alarm sounds on, beeps, full volume.
    tAudioClient().SetAudioSettings(tAudioSettings{});
    RunFactoryTestSequence(tSharedRef<tWindow>(this));
}

void RunFactoryTestSequence(const tSharedRef<tWindow>& start)
{
    auto* page = dynamic_cast<tFactoryTestStartPage*>(start.Get());
    if (page == nullptr) return;
    // Steps without a page are passed over; a pass that reaches the end of
    // the chain opens nothing and starts the chain again next time, so a
    // chain with no page at all ends.
    while (page->step >= 0 && page->step < kFactoryTestStepCount) {
        const int16_t step = page->step++;
        tSharedRef<tWindow> opened = MakeStepPage(step, start);
        if (opened) {
            (void)tWindow::OpenChildWindow(opened);
            break;
        }
    }
    if (page->step >= kFactoryTestStepCount) page->step = 0;
}
