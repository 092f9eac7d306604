/*
 * Checks the network connection by sending an echo request with a random number and comparing it
 * with the number that comes back. A key release calls StartTest, which resolves the peer, notes
 * the number and marks the test as running. Idle broadcasts then call CheckReply, which polls for
 * the answer, ends the test and shows the verdict. The two halves share peer, sentNumber and
 * testing, so these must be set before a reply can be judged.
 */
#include "system/pages/ethernet_test_page.h"

#include <cstdio>

#include "events/event_startup.h"
#include "foundation/random.h"
#include "graphics/resource_facade.h"
#include "host/ethernet_port.h"
#include "system/factory_test.h"
#include "system/net_ping.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kEthernetPageId{kPageGroupMenu, 42};
constexpr tPageSize kEthernetPageSize{640, 480};
constexpr int8_t kEthernetFont = 12;
constexpr uint8_t kEchoTtl = 250;
constexpr uint8_t kEchoTos = 0;

const int32_t kEthernetEvents[1] = {kEventIdle};

constexpr tLanguageText kTestText = {{"Test"}};
constexpr tLanguageText kStatusText = {{"Test Status"}};
constexpr tLanguageText kDelayText = {{"Ping Delay"}};
constexpr tLanguageText kMacText = {{"My MAC Address"}};
constexpr tLanguageText kIpText = {{"My IP Address"}};
constexpr tLanguageText kEthernetTitle = {{"Ethernet Card Test"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kEthernetRecords[] = {
    {kControlPushButton, 0, -1, -1, -1, -1, 0, kEthernetFont, 0, 48, 52, 201, 45, &kTestText, nullptr},
    {kControlNameField, 1, -1, -1, -1, -1, 0, kEthernetFont, 0, 52, 124, 545, 61, &kStatusText, nullptr},
    {kControlNameField, 2, -1, -1, -1, -1, 0, kEthernetFont, 0, 52, 208, 201, 61, &kDelayText, nullptr},
    {kControlNameField, 3, -1, -1, -1, -1, 0, kEthernetFont, 0, 52, 296, 201, 61, &kMacText, nullptr},
    {kControlNameField, 4, -1, -1, -1, -1, 0, kEthernetFont, 0, 52, 380, 201, 61, &kIpText, nullptr},
    {kControlTitleRecord, 5, 0, 0, 0, 0, 0, kEthernetFont, 0, 0, 0, 0, 0, &kEthernetTitle, nullptr},
};

// The highest byte is printed first. The longest text has 15 characters and, with its terminator,
// exactly fills the buffer.
tString AddressText(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return tString(text);
}

tString NumberText(uint32_t value)
{
    // The largest value, 4294967295, has 10 digits and needs 11 bytes with the terminator.
    char text[12];
    std::snprintf(text, sizeof text, "%u", value);
    return tString(text);
}

}  // namespace

uint32_t EthernetTestNumber(uint32_t drawn)
{
    // The two extreme values, all bits clear and all bits set, are swapped for the replacement;
    // another draw, such as 7, passes unchanged.
    return (drawn == 0 || drawn == 0xFFFFFFFFu) ? kEthReplacementNumber : drawn;
}

tEthernetTestPage::tEthernetTestPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kEthernetPageId, {0, 0}, kEthernetPageSize, 0)
{
    eventList = kEthernetEvents;
    eventCount = 1;
}

void tEthernetTestPage::SetUp()
{
    mControls.Build(*this, 6, MakePageDefinition(kEthernetRecords));
}

void tEthernetTestPage::SetField(int16_t index, const tString& text)
{
    if (auto* field = dynamic_cast<tNameField*>(ControlAt(index))) {
        // An empty text still gets a length of 1, as when Fill clears the address fields.
        field->SetLength(0, text.Length() > 0 ? text.Length() : 1);
        field->SetText(text);
    }
}

tString tEthernetTestPage::FieldText(int16_t index)
{
    auto* field = dynamic_cast<tNameField*>(ControlAt(index));
    return field != nullptr ? field->text : tString();
}

void tEthernetTestPage::Fill()
{
    // Both address fields stay blank until the first idle event, when CheckReply fills them.
    SetField(kEthIp, tString());
    SetField(kEthMac, tString());
    SetField(kEthStatus, tString("Test not started"));
    SetField(kEthDelay, tString("Test not started"));
}

void tEthernetTestPage::StartTest()
{
    // The name is looked up again at each start. An address of 0 means the lookup failed, and
    // nothing is sent.
    peer = NetResolve(NetTestPeer());
    if (peer == 0) {
        SetField(kEthStatus, tString("Unable to resolve host"));
        return;
    }
    SetField(kEthStatus, tString("Testing..."));
    SetField(kEthDelay, tString("Wait..."));
    // The state is complete before the request goes out; a failed send below takes the flag back.
    testing = true;
    sentNumber = EthernetTestNumber(static_cast<uint32_t>(gRandom.Next()));
    if (NetSendEcho(peer, sentNumber, kEchoTtl, kEchoTos) == -1) {
        tString text("Can't find ");
        text.Append(AddressText(peer));
        SetField(kEthStatus, text);
        SetField(kEthDelay, tString());
        // No request went out: no reply is awaited.
        testing = false;
    }
}

void tEthernetTestPage::CheckReply()
{
    uint32_t number = 0;
    const int32_t delay = NetCheckEchoReply(peer, number);
    // Both -1 and 0 count as no reply, so most polls leave the status and delay fields as they
    // are.
    if (delay != -1 && delay != 0) {
        SetField(kEthDelay, NumberText(static_cast<uint32_t>(delay)));
        if (testing) {
            // The first reply ends the test even if its number is wrong. A late answer to an
            // earlier request can therefore show as, say, "17!=42", and the next reply then lands
            // in the "while not testing!" branch.
            testing = false;
            if (number == sentNumber) {
                TogglePaletteMode();
                SetField(kEthStatus, tString("Passed"));
            } else {
                tString text = NumberText(number);
                text.Append(tString("!="));
                text.Append(NumberText(sentNumber));
                SetField(kEthStatus, text);
            }
        } else {
            tString text = NumberText(number);
            text.Append(tString(" while not testing!"));
            SetField(kEthStatus, text);
        }
        RequestScreenUpdate();
    }
    // Done on each idle event, with or without a reply, so a changed own address reaches the field
    // without a new test.
    SetField(kEthIp, AddressText(NetOwnAddress()));
    const uint8_t* mac = EthStationAddress();
    char text[24];
    // Six pairs of digits and five colons make 17 characters, which fits with the terminator.
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    SetField(kEthMac, tString(text));
}

void tEthernetTestPage::OnBroadcast(int32_t event)
{
    if (event == kEventIdle) CheckReply();
}

// Gives the arrow and MENU keys one shared body that acts on release, so a change here reaches the
// five handlers together.
#define ETHERNET_TEST_KEY(Op)                          \
    void tEthernetTestPage::Op(uint8_t pressed)        \
    {                                                  \
        if (pressed != 0) return;                      \
        StartTest();                                   \
        RequestScreenUpdate();                         \
    }
ETHERNET_TEST_KEY(OnUpKey)
ETHERNET_TEST_KEY(OnDownKey)
ETHERNET_TEST_KEY(OnLeftKey)
ETHERNET_TEST_KEY(OnRightKey)
ETHERNET_TEST_KEY(OnMenuKey)
#undef ETHERNET_TEST_KEY

void tEthernetTestPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // The opener is handed on before Close, while this page still holds it.
    RunFactoryTestSequence(opener);
    Close();
}
