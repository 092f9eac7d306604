// Requests to the GroupManager (service 11), which owns what the user sees:
// the display page, the pop-up stack, screen refreshes, key and power state,
// the power-up and power-down sequences.
//
// Every request is one-way: the sender makes a mail of the request's own
// class, posts it to the GroupManager's mailbox (time-out 12000 ms) and never
// waits for an answer. A request that cannot be made (no memory) or
// delivered (no GroupManager yet, full queue) is dropped without notice. The
// GroupManager releases each mail after handling it.
//
// Two requests also keep their value in the user-data store: the on/off
// option (record group 44, entry 0, one bool byte) and the UI language slot
// (record group 64, entry 0, a 16-bit value).
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"

class tString;

// Request ids; the GroupManager's request table has one handler per id.
enum eGroupManagerRequest : int16_t {
    kGmRunStartupSequence = 0,
    kGmShowPage = 1,
    kGmOpenPopup = 2,
    kGmOpenPopupWithOptions = 3,
    kGmOpenPopupWindow = 4,
    kGmClosePopup = 5,
    kGmCloseAllPopups = 6,
    kGmSetPopupValue = 7,
    kGmSetAllPopupsValue = 8,
    kGmClearTransientPopups = 9,
    kGmFocusWindow = 10,
    kGmRequestRefresh = 11,
    kGmSetDisplayValues = 12,
    kGmPlayTone = 13,
    kGmApplyDisplaySettings = 14,
    kGmSetPopupOptions = 15,
    kGmSetPopupParameter = 16,
    kGmSetFlag = 17,
    kGmWindowKeyEvent = 18,
    kGmShutdown = 19,
    kGmSetLanguage = 20,
    kGmPlayKeyClick = 21,
    kGmNextPage = 22,
    kGmRepaint = 23,
    kGmDrawingStep = 24,
};
inline constexpr int16_t kGroupManagerRequestCount = 25;

// Store records.
inline constexpr int32_t kGroupManagerOptionGroup = 44;
inline constexpr int32_t kLanguageGroup = 64;

// A pop-up on the stack: its type and id.
struct tPopupId {
    int32_t type = 0;
    int32_t id = 0;
};

// The options of a pop-up opened with request 3.
struct tPopupOptions {
    int32_t first = -1;
    uint8_t second = 255;
    int32_t third = 103;
    uint8_t fourth = 0;
};

// A window to stack as a pop-up (request 4): the window's handle and its
// owner's mailbox.
struct tPopupWindow {
    tCountedHandle window;
    int16_t slot = -1;
    int16_t generation = 0;
    int32_t value = 0;
};

// A stacked window named by its owner's mailbox (request 23).
struct tWindowRef {
    int16_t slot = -1;
    int16_t generation = 0;
    int32_t value = 0;
};

// ---- request mails: one class per id --------------------------------------

// Requests without payload: 0, 6, 9, 13, 14, 19, 21, 22, 24.
template <int16_t Id>
class tGmSignalMail final : public tMail {
public:
    tGmSignalMail() : tMail(kServiceGroupManager, Id) {}
};

class tGmShowPageMail final : public tMail {
public:
    tGmShowPageMail(int32_t first, int32_t second) : tMail(kServiceGroupManager, kGmShowPage), first(first), second(second)
    {
    }
    int32_t first;
    int32_t second;
};

// Requests 2 and 5.
template <int16_t Id>
class tGmPopupMail final : public tMail {
public:
    explicit tGmPopupMail(tPopupId popup) : tMail(kServiceGroupManager, Id), popup(popup) {}
    tPopupId popup;
};

class tGmPopupWithOptionsMail final : public tMail {
public:
    tGmPopupWithOptionsMail(tPopupId popup, const tPopupOptions& options)
        : tMail(kServiceGroupManager, kGmOpenPopupWithOptions), popup(popup), options(options)
    {
    }
    tPopupId popup;
    tPopupOptions options;
};

// Holds a use of the window until the mail is destroyed, handled or dropped.
class tGmPopupWindowMail final : public tMail {
public:
    explicit tGmPopupWindowMail(tPopupId popup) : tMail(kServiceGroupManager, kGmOpenPopupWindow), popup(popup) {}
    tPopupId popup;
    tPopupWindow window;
    uint8_t flag = 0;
};

// Requests 7 and 16: a byte for the pop-up (type, id).
template <int16_t Id>
class tGmPopupByteMail final : public tMail {
public:
    tGmPopupByteMail(tPopupId popup, uint8_t value) : tMail(kServiceGroupManager, Id), popup(popup), value(value) {}
    tPopupId popup;
    uint8_t value;
};

// Requests 8 and 17: one byte.
template <int16_t Id>
class tGmByteMail final : public tMail {
public:
    explicit tGmByteMail(uint8_t value) : tMail(kServiceGroupManager, Id), value(value) {}
    uint8_t value;
};

class tGmFocusWindowMail final : public tMail {
public:
    tGmFocusWindowMail(int16_t first, int16_t second)
        : tMail(kServiceGroupManager, kGmFocusWindow), first(first), second(second)
    {
    }
    int16_t first;
    int16_t second;
};

// Requests 11, 18 and 20: one 32-bit value (refresh level, window key event
// 1..29, language slot).
template <int16_t Id>
class tGmValueMail final : public tMail {
public:
    explicit tGmValueMail(int32_t value) : tMail(kServiceGroupManager, Id), value(value) {}
    int32_t value;
};

class tGmDisplayValuesMail final : public tMail {
public:
    tGmDisplayValuesMail(int32_t first, int32_t second, int32_t third)
        : tMail(kServiceGroupManager, kGmSetDisplayValues), values{first, second, third}
    {
    }
    int32_t values[3];
};

class tGmPopupOptionsMail final : public tMail {
public:
    tGmPopupOptionsMail(tPopupId popup, int32_t first, uint8_t second, int32_t third)
        : tMail(kServiceGroupManager, kGmSetPopupOptions), popup(popup), first(first), second(second), third(third)
    {
    }
    tPopupId popup;
    int32_t first;
    uint8_t second;
    int32_t third;
};

// Request 5. With a window (slot 0 or above) only that window's entry is
// closed, so that a page closing never takes another pop-up of the same id
// with it, whatever order the mails of the two arrive in.
class tGmClosePopupMail final : public tMail {
public:
    explicit tGmClosePopupMail(tPopupId popup, const tWindowRef& window = tWindowRef{})
        : tMail(kServiceGroupManager, kGmClosePopup), popup(popup), window(window)
    {
    }
    tPopupId popup;
    tWindowRef window;
};

class tGmRepaintMail final : public tMail {
public:
    tGmRepaintMail(const tWindowRef& window, int32_t value)
        : tMail(kServiceGroupManager, kGmRepaint), window(window), value(value)
    {
    }
    tWindowRef window;
    int32_t value;
};

using tGmRunStartupSequenceMail = tGmSignalMail<kGmRunStartupSequence>;
using tGmOpenPopupMail = tGmPopupMail<kGmOpenPopup>;
using tGmCloseAllPopupsMail = tGmSignalMail<kGmCloseAllPopups>;
using tGmSetPopupValueMail = tGmPopupByteMail<kGmSetPopupValue>;
using tGmSetAllPopupsValueMail = tGmByteMail<kGmSetAllPopupsValue>;
using tGmClearTransientPopupsMail = tGmSignalMail<kGmClearTransientPopups>;
using tGmRequestRefreshMail = tGmValueMail<kGmRequestRefresh>;
using tGmPlayToneMail = tGmSignalMail<kGmPlayTone>;
using tGmApplyDisplaySettingsMail = tGmSignalMail<kGmApplyDisplaySettings>;
using tGmSetPopupParameterMail = tGmPopupByteMail<kGmSetPopupParameter>;
using tGmSetFlagMail = tGmByteMail<kGmSetFlag>;
using tGmWindowKeyEventMail = tGmValueMail<kGmWindowKeyEvent>;
using tGmShutdownMail = tGmSignalMail<kGmShutdown>;
using tGmSetLanguageMail = tGmValueMail<kGmSetLanguage>;
using tGmPlayKeyClickMail = tGmSignalMail<kGmPlayKeyClick>;
using tGmNextPageMail = tGmSignalMail<kGmNextPage>;
using tGmDrawingStepMail = tGmSignalMail<kGmDrawingStep>;

// ---- the client -----------------------------------------------------------

// Made on the stack wherever a request is sent, in a task; it looks up the
// GroupManager's mailbox when made. No method reports anything.
class tGroupManagerClient : public tServiceClient {
public:
    tGroupManagerClient();

    void RunStartupSequence();                                                    // 0
    void ShowPage(int32_t first, int32_t second);                                 // 1
    void OpenPopup(tPopupId popup);                                               // 2
    void OpenPopupWithOptions(tPopupId popup, const tPopupOptions& options);     // 3
    // Adds a use of window.window for the mail (released when the mail is).
    void OpenPopupWindow(tPopupId popup, const tPopupWindow& window, uint8_t flag);  // 4
    void ClosePopup(tPopupId popup);                                              // 5
    // Closes the pop-up entry of that registered window only (any entry of
    // the id for a window that was never registered).
    void ClosePopup(tPopupId popup, const tWindowRef& window);                    // 5
    void CloseAllPopups();                                                        // 6
    void SetPopupValue(tPopupId popup, uint8_t value);                            // 7
    void SetAllPopupsValue(uint8_t value);                                        // 8
    void ClearTransientPopups();                                                  // 9
    void FocusWindow(int16_t first, int16_t second);                              // 10
    void RequestRefresh(int32_t level);  // 11: 2 full, 1 partial, other: after a short delay
    void SetDisplayValues(int32_t first, int32_t second, int32_t third);         // 12
    void PlayTone();                                                              // 13
    void ApplyDisplaySettings();                                                  // 14
    void SetPopupOptions(tPopupId popup, int32_t first, uint8_t second, int32_t third);  // 15
    void SetPopupParameter(tPopupId popup, uint8_t value);                        // 16
    // Writes flag to record (44, 0), then posts request 17.
    void SetFlag(uint8_t flag);                                                   // 17
    void SendRequest18(int32_t windowKeyEvent);                                   // 18
    void RequestShutdown();                                                       // 19
    // Writes the slot to record (64, 0), then posts request 20.
    void SetLanguage(int32_t languageSlot);                                       // 20
    void PlayKeyClick();                                                          // 21
    void SendRequest22();                                                         // 22
    void SendRequest23(const tWindowRef& window, int32_t value);                  // 23
    void SendRequest24();                                                         // 24

private:
    void Post(tSharedRef<tMail> mail);
};

// Request 19 without a client, for host threads inside an emulated interrupt
// (the emulator window's close path): posts it to the GroupManager's mailbox
// and returns the delivery status (kBadHandle while no GroupManager is
// registered).
[[nodiscard]] eMailStatus GroupManagerPostShutdown();

// The stored on/off option: true when missing or short, which is then
// written back.
[[nodiscard]] bool LoadGroupManagerOption();

// The stored UI language slot (sign-extended from 16 bits): 0 when missing
// or short, which is then written back. Callers that index by it check the
// range 0..10.
[[nodiscard]] int32_t LoadLanguage();

// Call the GroupManager directly, in the caller's task: show text in a small
// box at the lower right of the screen unless a box is shown; remove the box
// when its text equals text.
void ShowStatusBox(const tString& text);
void HideStatusBox(const tString& text);

// Stores the run mode (0 normal, 1 "TEST", 2 "LCDTEST", 3 "TUNINGTEST").
// Called by the program's entry before the kernel starts.
void SetTestMode(int32_t mode);
