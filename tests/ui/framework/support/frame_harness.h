// Helpers for the window framework's tests: code run in kernel tasks, a
// mailbox that stands in for the GroupManager and collects its requests, a
// 640 x 480 screen surface, test controls and a test page built from a
// table of controls and neighbours, and PNG output for review.
#pragma once

#include "support/png_io.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/counted_handle.h"
#include "foundation/group_manager_requests.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "kernel/mail.h"
#include "kernel/task.h"
#include "ui/controls/control.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

namespace frametest {

// ---- tasks ----------------------------------------------------------------------
// Runs body in a new task (priority 40) and waits for it to end.
bool InTask(const std::function<void()>& body, uint8_t priority = 40);
// Creates and starts a task; it ends when body returns.
tTask* Spawn(const char* name, uint8_t priority, std::function<void()> body);
// Waits (real time, bounded) until every task has ended.
bool WaitForExit(const std::vector<tTask*>& tasks, int64_t timeoutMs = 20000);

// ---- the GroupManager's mailbox ----------------------------------------------------
// Registers the stand-in GroupManager mailbox once per program.
void InstallGroupManager();
// Takes every request posted since the last call.
std::vector<tSharedRef<tMail>> TakeRequests();
// Request ids of a list of mails.
std::vector<int16_t> Ids(const std::vector<tSharedRef<tMail>>& mails);
int32_t CountId(const std::vector<tSharedRef<tMail>>& mails, int16_t id);

// ---- the screen -------------------------------------------------------------------------
// A 640 x 480 surface (a context over its own heap block) held by a handle.
class tScreen {
public:
    explicit tScreen(uint8_t backdrop = 200, int32_t width = 640, int32_t height = 480);
    ~tScreen();
    const tCountedHandle& Handle() const { return mHandle; }
    tGraphicsContext& Context() { return *mContext; }
    uint8_t At(int32_t x, int32_t y) const { return mContext->Pixels()[y * mContext->Width() + x]; }
    const uint8_t* Pixels() const { return mContext->Pixels(); }
    int32_t Width() const { return mContext->Width(); }
    int32_t Height() const { return mContext->Height(); }
    void Fill(uint8_t v);

private:
    tSharedRef<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mHandle;
};

// Loads every colour register from the colour scheme the way the screen is
// prepared before windows paint (pen and text black, light bevels, silver
// faces, scheme title colours).
void StandardColours(tView& view);

using ::WritePng;
using ::ReadPng;
// <build>/test-output/ui/<name>
std::string OutputPath(const std::string& name);
// Compares with tests/ui/framework/golden/<name>.png (UNITSIM_UPDATE_GOLDEN=1
// writes it instead); empty when equal, else what differs.
std::string CompareGolden(const std::string& name, int32_t width, int32_t height, const uint8_t* pixels);

// ---- test controls -------------------------------------------------------------------------
// Records what the window does to it.
struct tControlLog {
    std::vector<int> pressed;   // SetPressed arguments in order
    std::vector<int> drawn;     // Draw calls (the active flag)
};

// A selectable control (like a check box or radio button).
class tTestSelectable : public tSelectableControl {
public:
    tTestSelectable(tPlacement p, const tSharedRef<tView>& view, std::vector<int32_t>* drawOrder, int32_t id)
        : tSelectableControl(p, view), mDrawOrder(drawOrder), mId(id)
    {
    }
    int32_t ClassKind() const override { return kControlCheckBox; }
    void SetPressed(uint8_t pressed) override { log.pressed.push_back(pressed); }
    void Draw(uint8_t active) override;
    void MakePushButton() { pushButton = 1; }
    void SetPressedByte(uint8_t v) { pressedByte = v; }
    tControlLog log;

private:
    std::vector<int32_t>* mDrawOrder;
    int32_t mId;
};

// A push button that keeps its pressed byte.
class tTestButton : public tTestSelectable {
public:
    tTestButton(tPlacement p, const tSharedRef<tView>& view, std::vector<int32_t>* drawOrder, int32_t id)
        : tTestSelectable(p, view, drawOrder, id)
    {
        MakePushButton();
    }
    int32_t ClassKind() const override { return kControlPushButton; }
    void SetPressed(uint8_t pressed) override
    {
        log.pressed.push_back(pressed);
        SetPressedByte(pressed);
    }
};

// A value control; its edit keys accept or refuse as told (the base default
// when acceptEdits is unset).
class tTestValue : public tValueControl {
public:
    tTestValue(tPlacement p, const tSharedRef<tView>& view) : tValueControl(p, view) {}
    int32_t ClassKind() const override { return kControlSpinBox; }
    bool EditKeyUp(uint8_t pressed) override { return Edit(pressed, +1); }
    bool EditKeyDown(uint8_t pressed) override { return Edit(pressed, -1); }
    void SetPressed(uint8_t pressed) override { log.pressed.push_back(pressed); }
    bool HandlesEnter() override { return handlesEnter; }
    bool acceptEdits = false;
    bool handlesEnter = false;
    int32_t value = 0;
    tControlLog log;

private:
    bool Edit(uint8_t pressed, int32_t step);
};

// ---- the test page -------------------------------------------------------------------------
enum eTestControl { kSel, kValue, kButton, kStatic };

struct tControlSpec {
    eTestControl type = kSel;
    bool visible = true;
    int16_t group = -1;
    bool enabled = true;
};

// A page whose controls and neighbour table come from its maker. It records
// the notifications and edge operations it gets.
class tTestPage : public tWindow {
public:
    tTestPage(tPageManager& manager, const tSharedRef<tView>& view, tPageId id, std::vector<tControlSpec> specs,
              std::vector<std::array<int16_t, 4>> table, bool withTable = true);
    ~tTestPage() override;

    void SetUp() override;
    void OnControlChanged(int16_t index) override { changed.push_back(index); }
    void OnControlClicked(int16_t index) override
    {
        clicked.push_back(index);
        focusedDuringClick = FocusedControl()->AsSelectable()->focused;
    }
    void OnEditChoice(int16_t index) override { choices.push_back(index); }
    void OnBroadcast(int32_t event) override
    {
        broadcasts.push_back(event);
        if (onBroadcastCount != nullptr) ++*onBroadcastCount;
    }

    tControl* Control(int i) { return ControlAt(i); }
    tTestSelectable* Sel(int i) { return static_cast<tTestSelectable*>(ControlAt(i)); }
    tTestValue* Value(int i) { return static_cast<tTestValue*>(ControlAt(i)); }
    // Indices whose focused flag is set.
    std::vector<int> FocusedFlags();

    std::vector<int16_t> changed;
    std::vector<int16_t> clicked;
    std::vector<int16_t> choices;
    std::vector<int32_t> broadcasts;
    std::vector<int32_t> drawOrder;
    int focusedDuringClick = -1;
    std::vector<int32_t> events;  // the event list (events subscribed on open)
    std::atomic<int32_t>* onBroadcastCount = nullptr;
    std::function<void()> onSetUp;  // called at the end of SetUp (inside the open)

private:
    std::vector<tControlSpec> mSpecs;
    std::vector<std::array<int16_t, 4>> mTableData;
    bool mWithTable;
    tSharedRef<tControl> mControls[16];
};

// Makes a test page on the heap.
tSharedRef<tTestPage> MakeTestPage(tPageManager& manager, const tSharedRef<tView>& view, tPageId id,
                                   std::vector<tControlSpec> specs, std::vector<std::array<int16_t, 4>> table,
                                   bool withTable = true);

// Binds a made page to a handle as the page factory does (registered with
// manager) and returns the handle.
tPageHandle Register(tPageManager& manager, const tSharedRef<tWindow>& window);

}  // namespace frametest
