/*
 * Builds two test pages from constant control tables and drives them from key events. On the key
 * page the handlers pass a control index to Light, so the button numbers in the table and in
 * eKeyTestButton have to agree. On the serial page Fill writes the starting texts and runs the
 * test at once; later runs go through RunTest again, which rewrites the fields and keeps the
 * overall result in allPassed. Both pages wait for EXIT to be released, then continue the chain
 * with their opener and close.
 */
#include "system/pages/key_serial_test_pages.h"

#include "graphics/resource_facade.h"
#include "position/serial/serial_client.h"
#include "system/factory_test.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/push_button.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kKeyTestPageId{kPageGroupMenu, 14};
constexpr tPageId kSerialTestPageId{kPageGroupMenu, 17};
constexpr tPageSize kKeySerialScreenSize{640, 480};
constexpr int8_t kKeySerialFont = 12;

// ---- "Key Test" ---------------------------------------------------------------------------------
constexpr tLanguageText kUpText = {{"Up"}};
constexpr tLanguageText kLeftText = {{"Left"}};
constexpr tLanguageText kRightText = {{"Right"}};
constexpr tLanguageText kDownText = {{"Down"}};
constexpr tLanguageText kZoomOutText = {{"ZOUT"}};
constexpr tLanguageText kZoomInText = {{"ZIN"}};
constexpr tLanguageText kPagesText = {{"PAGES"}};
constexpr tLanguageText kWaypointText = {{"WPT"}};
constexpr tLanguageText kMenuText = {{"MENU"}};
constexpr tLanguageText kExitText = {{"EXIT"}};
constexpr tLanguageText kEnterText = {{"ENT"}};
constexpr tLanguageText kPowerText = {{"PWR"}};
constexpr tLanguageText kKeyTestTitle = {{"Key Test"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kKeyRecords[] = {
    {kControlPushButton, 12, -1, -1, -1, -1, 0, kKeySerialFont, 0, 336, 424, 89, 41, &kPowerText, nullptr},
    {kControlPushButton, 11, -1, -1, -1, -1, 0, kKeySerialFont, 0, 224, 424, 89, 41, &kEnterText, nullptr},
    {kControlPushButton, 10, -1, -1, -1, -1, 0, kKeySerialFont, 0, 336, 360, 89, 41, &kExitText, nullptr},
    {kControlPushButton, 9, -1, -1, -1, -1, 0, kKeySerialFont, 0, 224, 360, 89, 41, &kMenuText, nullptr},
    {kControlPushButton, 8, -1, -1, -1, -1, 0, kKeySerialFont, 0, 336, 296, 89, 41, &kWaypointText, nullptr},
    {kControlPushButton, 7, -1, -1, -1, -1, 0, kKeySerialFont, 0, 224, 296, 89, 41, &kPagesText, nullptr},
    {kControlPushButton, 6, -1, -1, -1, -1, 0, kKeySerialFont, 0, 336, 232, 89, 41, &kZoomInText, nullptr},
    {kControlPushButton, 5, -1, -1, -1, -1, 0, kKeySerialFont, 0, 224, 232, 89, 41, &kZoomOutText, nullptr},
    {kControlPushButton, 4, -1, -1, -1, -1, 0, kKeySerialFont, 0, 280, 152, 89, 41, &kDownText, nullptr},
    {kControlPushButton, 3, -1, -1, -1, -1, 0, kKeySerialFont, 0, 352, 96, 89, 41, &kRightText, nullptr},
    {kControlPushButton, 2, -1, -1, -1, -1, 0, kKeySerialFont, 0, 208, 96, 89, 41, &kLeftText, nullptr},
    {kControlPushButton, 1, -1, -1, -1, -1, 0, kKeySerialFont, 0, 280, 32, 89, 41, &kUpText, nullptr},
    {kControlTitleRecord, 0, 0, 0, 0, 0, 0, kKeySerialFont, 0, 0, 0, 0, 0, &kKeyTestTitle, nullptr},
};

// ---- "Serial Port Test" ---------------------------------------------------------------------------
constexpr tLanguageText kPort0Text = {{"Port 0"}};
constexpr tLanguageText kPort1Text = {{"Port 1"}};
constexpr tLanguageText kPort2Text = {{"Port 2"}};
constexpr tLanguageText kSerialTitle = {{"Serial Port Test"}};

// Control index and port number differ here: index 1 is the "Port 2" field and index 2 is "Port
// 1". Code that reaches a field has to use the eSerialTestField names, not the port number.
constexpr tControlRecord kSerialRecords[] = {
    {kControlNameField, 0, -1, -1, -1, -1, 0, kKeySerialFont, 0, 56, 152, 209, 57, &kPort0Text, nullptr},
    {kControlNameField, 2, -1, -1, -1, -1, 0, kKeySerialFont, 0, 336, 152, 209, 57, &kPort1Text, nullptr},
    {kControlNameField, 1, -1, -1, -1, -1, 0, kKeySerialFont, 0, 200, 280, 209, 57, &kPort2Text, nullptr},
    {kControlTitleRecord, 3, 0, 0, 0, 0, 0, kKeySerialFont, 0, 0, 0, 0, 0, &kSerialTitle, nullptr},
};

const int32_t kSerialEvents[1] = {1};

// The fields in the order the test runs them, with their ports.
struct tSerialField {
    int16_t field;
    int16_t port;
    bool tested;  // port 2 is never tested and keeps "Passed"
};
// The table translates port to field, so port 1 reports into control 2. The untested entry for
// port 2 documents its place, and RunTest steps over it.
constexpr tSerialField kSerialFields[3] = {{kSerialFieldPort0, 0, true}, {kSerialFieldPort1, 1, true}, {kSerialFieldPort2, 2, false}};

}  // namespace

// ---- "Key Test" ---------------------------------------------------------------------------------

tKeyTestPage::tKeyTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kKeyTestPageId, {0, 0}, kKeySerialScreenSize, 0)
{
}

void tKeyTestPage::SetUp()
{
    // Thirteen is the twelve buttons plus the title record at index 0. A further button needs this
    // count, the size of mControls and eKeyTestButton changed together.
    mControls.Build(*this, 13, MakePageDefinition(kKeyRecords));
}

void tKeyTestPage::Fill()
{
    // No control takes the focus, which matches the -1 neighbours in the records; the arrow keys
    // light buttons here instead of moving a focus.
    focusIndex = -1;
    neighbours = nullptr;
}

void tKeyTestPage::Light(int16_t button, uint8_t pressed)
{
    // Any nonzero key state becomes 1. An index without a push button changes nothing, but the
    // redraw is still asked for.
    if (auto* b = dynamic_cast<tPushButton*>(ControlAt(button))) b->SetPressed(pressed != 0 ? 1 : 0);
    RequestScreenUpdate();
}

bool tKeyTestPage::Lit(int16_t button) const
{
    const auto* b = dynamic_cast<const tPushButton*>(ControlAt(button));
    return b != nullptr && b->Pressed() != 0;
}

void tKeyTestPage::OnExitKey(uint8_t pressed)
{
    // Lighting comes before the test for release, so the button is also drawn raised again when
    // the key goes up.
    Light(kKeyButtonExit, pressed);
    if (pressed != 0) return;
    // The chain is continued while this page is still open, and it gets this page's opener, so the
    // next step does not hang from the page that is about to close.
    RunFactoryTestSequence(opener);
    Close();
}

// ---- "Serial Port Test" ---------------------------------------------------------------------------

tSerialPortTestPage::tSerialPortTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kSerialTestPageId, {0, 0}, kKeySerialScreenSize, 0)
{
    // The window keeps a pointer to the list, which works because the array is a constant that
    // outlives every page.
    eventList = kSerialEvents;
    eventCount = 1;
}

void tSerialPortTestPage::SetUp()
{
    mControls.Build(*this, 4, MakePageDefinition(kSerialRecords));
}

void tSerialPortTestPage::SetField(int16_t index, const tString& text)
{
    if (auto* field = dynamic_cast<tNameField*>(ControlAt(index))) {
        // The field is sized to the text before the text is set: "Failed" gives a length of 6, and
        // an empty text still gives 1.
        field->SetLength(0, text.Length() > 0 ? text.Length() : 1);
        field->SetText(text);
    }
}

tString tSerialPortTestPage::FieldText(int16_t index)
{
    auto* field = dynamic_cast<tNameField*>(ControlAt(index));
    // An index without a name field gives an empty string, the same answer as a field with no
    // text.
    return field != nullptr ? field->text : tString();
}

void tSerialPortTestPage::Fill()
{
    focusIndex = -1;
    neighbours = nullptr;
    // Both tested ports start as "Failed", so only a completed loop-back can turn them to
    // "Passed". Port 2 gets its text here and nowhere else, because RunTest skips it.
    SetField(kSerialFieldPort0, tString("Failed"));
    SetField(kSerialFieldPort1, tString("Failed"));
    SetField(kSerialFieldPort2, tString("Passed"));
    RunTest();
}

void tSerialPortTestPage::RunTest()
{
    // Each run starts from true and a single failure clears it; a later port that passes does not
    // set it again.
    allPassed = true;
    tSerialClient serial;
    for (const tSerialField& f : kSerialFields) {
        if (!f.tested) continue;
        // Zero is the only result that counts as passed.
        if (serial.LoopbackTest(f.port) != 0) {
            SetField(f.field, tString("Failed"));
            allPassed = false;
        } else {
            SetField(f.field, tString("Passed"));
        }
    }
    // The flag limits this to one toggle per page object, however often the test is repeated. If
    // port 1 fails on the first run and passes on the second, the toggle comes with the second.
    if (allPassed && !paletteToggled) {
        TogglePaletteMode();
        paletteToggled = true;
    }
}

void tSerialPortTestPage::OnUpKey(uint8_t pressed)
{
    // UP and DOWN run the test on the press, while MENU runs it on the release.
    if (pressed == 0) return;
    RunTest();
    RequestScreenUpdate();
}

void tSerialPortTestPage::OnDownKey(uint8_t pressed)
{
    if (pressed == 0) return;
    RunTest();
    RequestScreenUpdate();
}

void tSerialPortTestPage::OnMenuKey(uint8_t pressed)
{
    if (pressed != 0) return;
    RunTest();
    RequestScreenUpdate();
}

void tSerialPortTestPage::OnZoomOutKey(uint8_t pressed)
{
    // This leaves paletteToggled alone, so toggling by hand does not use up the automatic toggle
    // of a passing run.
    if (pressed == 0) TogglePaletteMode();
}

void tSerialPortTestPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    RunFactoryTestSequence(opener);
    Close();
}
