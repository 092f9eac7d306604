/*
 * Uses one set of seven controls for several page numbers; Fill hides the ones the current number
 * has no use for. Fill copies the device's state and label out of the device list under the data
 * item lock and keeps the message text in mMessage. On page 45 Paint then lengthens that text,
 * reads the state again and closes the window when the device is no longer configuring. Broadcasts
 * just ask for a repaint, so painting drives both the dots and the closing check.
 */
#include "nmea2000/pages/device_status_page.h"

#include "dataitems/data_item_state.h"
#include "dataitems/n2k_device_list.h"
#include "dataitems/pages/overlay_edit.h"
#include "foundation/group_manager_requests.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/pages/n2k_page_dialogs.h"
#include "ui/controls/text_view.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kStatusPageSize{373, 225};
constexpr int32_t kStatusEventBlink = 1;
constexpr int32_t kStatusEventDevices = 2;
constexpr int32_t kBusPageNumber = 44;
constexpr int32_t kConfiguringPageNumber = 45;

constexpr tLanguageText kSetupDeviceText = {{"Setup Device"}};
constexpr tLanguageText kConfigureBusText = {{"Configure Bus"}};
constexpr tLanguageText kDeviceStatusTitle = {{"Device Status"}};
constexpr tLanguageText kDeviceNameText = {{"Device Name:"}};
constexpr tLanguageText kStatusFrameText = {{"Status"}};
constexpr tLanguageText kLabelText = {{"Label"}};
constexpr tLanguageText kBusFrameText = {{"NMEA 2000 Bus Status"}};
constexpr tLanguageText kUnconfiguredBusTitle = {{"Unconfigured Bus"}};
constexpr tLanguageText kBusMessageText = {
    {"The NMEA 2000 bus has not been configured.  Press the CONFIGURE BUS button to configure the bus."}};
constexpr tLanguageText kConfiguringText = {{"Configuring Device: Please Wait."}};
constexpr tLanguageText kUnconfiguredText = {
    {"This device has not been configured.  Press SETUP DEVICE button to configure device."}};
constexpr tLanguageText kDotText = {{"."}};

using B = tBusStatusPage;

// clang-format off
constexpr tControlRecord kStatusRecords[] = {
    {kControlPushButton, B::kButton, B::kButton, B::kButton, B::kButton, B::kButton, 0, 12, 0, 106, 176, 161, 36, &kSetupDeviceText, nullptr},
    {kControlTitleRecord, B::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kDeviceStatusTitle, nullptr},
    {kControlStaticText, B::kDeviceName, -1, -1, -1, -1, 0, 12, 0, 12, 32, 349, 20, &kDeviceNameText, nullptr},
    {kControlGroupFrame, B::kStatusFrame, -1, -1, -1, -1, 0, 12, 0, 8, 58, 357, 108, &kStatusFrameText, nullptr},
    {kControlTextView, B::kDeviceMessage, -1, -1, -1, -1, 0, 12, 0, 16, 80, 341, 80, &kLabelText, nullptr},
    {kControlGroupFrame, B::kBusFrame, -1, -1, -1, -1, 0, 12, 0, 8, 32, 357, 134, &kBusFrameText, nullptr},
    {kControlTextView, B::kBusMessage, -1, -1, -1, -1, 0, 12, 0, 16, 54, 341, 106, &kLabelText, nullptr},
};
// clang-format on
constexpr tPageDefinition kStatusDefinition = MakePageDefinition(kStatusRecords);

}  // namespace

tBusStatusPage::tBusStatusPage(const tPageArgs& args)
    : tWindow(args, args.position, kStatusPageSize, 1),
      mDevice(args.subject),
      mEvents{kStatusEventBlink, kStatusEventDevices}
{
    // The event ids sit in a member array, not a local one, so they last as long as the window
    // that listens for them. eventCount has to match the length of mEvents.
    eventList = mEvents;
    eventCount = 2;
}

tBusStatusPage::~tBusStatusPage() = default;

void tBusStatusPage::SetUp()
{
    mControls.Build(*this, kControlCount, kStatusDefinition);
}

int32_t tBusStatusPage::ReadState() const
{
    // The lock covers the lookup and the copy of listValue, because the entry belongs to the
    // shared device list.
    tMutexGuard lock(DataItemMutex());
    return tN2kBusMonitor::The().DeviceList().FindOrDefault(mDevice.source).listValue;
}

void tBusStatusPage::ShowMessage(int16_t index, const tString& text)
{
    ShowWrappedText(ControlAt(index), text, 12);
}

void tBusStatusPage::Fill()
{
    mPaints = 0;
    mDots = 0;
    // The bus page returns before any device lookup, so mState keeps its initial 7 there.
    if (pageId.number == kBusPageNumber) {
        title = LanguageText(&kUnconfiguredBusTitle, language);
        if (tControl* c = ControlAt(kButton)) c->SetLabel(LanguageText(&kConfigureBusText, language));
        for (int16_t i : {kDeviceName, kStatusFrame, kDeviceMessage}) {
            if (tControl* c = ControlAt(i)) c->visible = 0;
        }
        ShowMessage(kBusMessage, LanguageText(&kBusMessageText, language));
        return;
    }
    for (int16_t i : {kBusFrame, kBusMessage}) {
        if (tControl* c = ControlAt(i)) c->visible = 0;
    }
    tString label;
    {
        // The reference d is used only while the lock is held. State and label are copied out so
        // that the controls can be filled after it is released.
        tMutexGuard lock(DataItemMutex());
        const tDeviceInfo& d = tN2kBusMonitor::The().DeviceList().FindOrDefault(mDevice.source);
        mState = d.listValue;
        label = DeviceLabel(d, false, language);
    }
    if (tControl* c = ControlAt(kDeviceName)) c->SetLabel(label);
    title = DeviceStateText(mState, language);
    // Page 45 gets the waiting text; any other number that reaches this line gets the set-up text.
    mMessage = LanguageText(pageId.number == kConfiguringPageNumber ? &kConfiguringText : &kUnconfiguredText, language);
    ShowMessage(kDeviceMessage, mMessage);
    if (tControl* c = ControlAt(kButton)) {
        // Page 45 disables the button, while the state can hide it on any device page, so a page
        // opened for set-up offers no button if the device is already configuring or not
        // responding.
        if (pageId.number == kConfiguringPageNumber) c->enabled = 0;
        if (mState == kDeviceConfiguring || mState == kDeviceNotResponding) c->visible = 0;
    }
}

void tBusStatusPage::Paint()
{
    tWindow::Paint();
    // After a close has been requested, further paints must not add dots or call Close again.
    if (pageId.number != kConfiguringPageNumber || closeRequested != 0) return;
    // Paints 1 to 10 return here; the 11th resets the count, adds a dot and checks the device. The
    // state is therefore read once in 11 paints, and the speed of the dots follows the repaint
    // rate, not a clock.
    if (++mPaints < kPaintsPerDot) return;
    mPaints = 0;
    ++mDots;
    // Dots pile up on the stored text: after 22 paints two have been added and it ends in "Please
    // Wait...".
    mMessage.Append(LanguageText(&kDotText, language));
    ShowMessage(kDeviceMessage, mMessage);
    mState = ReadState();
    if (mState != kDeviceConfiguring) Close();
}

void tBusStatusPage::OnBroadcast(int32_t /*event*/)
{
    RequestRepaint();
}

void tBusStatusPage::OnControlClicked(int16_t index)
{
    if (index != kButton) return;
    // The bus page has no device to pass on, so it opens a plain pop-up; the other pages hand over
    // the source from the open request.
    if (pageId.number == kBusPageNumber) {
        tGroupManagerClient().OpenPopup(tPopupId{1, 47});
    } else {
        OpenDevicePage(43, mDevice.source);
    }
}

tSharedRef<tWindow> MakeBusStatusPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tBusStatusPage>::New(args));
}
