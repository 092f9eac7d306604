// "Ethernet Card Test" (1:42), a page of the factory test chain: a key
// sends an echo request with a random number to the factory test peer; the
// periodic idle event looks for the reply and shows "Passed" with its delay
// (and toggles the palette, so the screen changes visibly) or the numbers
// that did not match; the unit's own IP and MAC addresses are shown too.
// EXIT hands over to the next page of the chain.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

enum eEthernetControl : int16_t {
    kEthTestButton = 0,
    kEthStatus = 1,
    kEthDelay = 2,
    kEthMac = 3,
    kEthIp = 4,
};

// The number sent in place of 0 and all ones.
inline constexpr uint32_t kEthReplacementNumber = 2989;

class tEthernetTestPage : public tWindow {
public:
    explicit tEthernetTestPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t /*pressed*/) override {}
    void OnExitKey(uint8_t pressed) override;
    void OnBroadcast(int32_t event) override;
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

    // Starts a test (a key's release).
    void StartTest();
    // The idle event's look for a reply, and the addresses.
    void CheckReply();
    // The text of a field.
    [[nodiscard]] tString FieldText(int16_t index);

    uint32_t sentNumber = 0;
    uint32_t peer = 0;
    bool testing = false;

private:
    void SetField(int16_t index, const tString& text);

    tPageControls<6> mControls;
};

// The number a test sends for a drawn value: 0 and all ones are replaced.
[[nodiscard]] uint32_t EthernetTestNumber(uint32_t drawn);
