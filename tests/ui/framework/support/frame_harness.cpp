#include "frame_harness.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "graphics/lcd_port.h"
#include "graphics/view.h"
#include "kernel/kernel_lock.h"
#include "kernel/service_registry.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/task_harness.h"

namespace frametest {

namespace {

// Null until InstallGroupManager runs; TakeRequests dereferences it without a check.
tMailbox* gGroupManager = nullptr;

}  // namespace

tTask* Spawn(const char* name, uint8_t priority, std::function<void()> body)
{
    return ::SpawnTask(name, priority, std::move(body));
}

bool WaitForExit(const std::vector<tTask*>& tasks, int64_t timeoutMs)
{
    return ::WaitUntil(
        [&] {
            for (tTask* t : tasks) {
                // A null task counts as not ended, so a list that holds one can never pass. An
                // empty list passes on the first check.
                if (t == nullptr || ::StateOf(t) != eTaskState::kTerminated) return false;
            }
            return true;
        },
        timeoutMs);
}

bool InTask(const std::function<void()>& body, uint8_t priority)
{
    tTask* task = Spawn("Body", priority, body);
    // False means the task could not be made or was still running after the default 20000 ms. In
    // the second case it may still use whatever body captured by reference.
    return task != nullptr && WaitForExit({task});
}

void InstallGroupManager()
{
    if (gGroupManager != nullptr) return;
    gGroupManager = new tMailbox;  // kept for the whole run, as the registry keeps it
    (void)InTask([] { (void)RegisterService(kServiceGroupManager, kServicePriority, gGroupManager->Handle()); });
}

std::vector<tSharedRef<tMail>> TakeRequests()
{
    std::vector<tSharedRef<tMail>> mails;
    tSharedRef<tMail> mail;
    while (MailboxGet(*gGroupManager, mail) == eMailStatus::kOk) mails.push_back(std::move(mail));
    return mails;
}

std::vector<int16_t> Ids(const std::vector<tSharedRef<tMail>>& mails)
{
    std::vector<int16_t> ids;
    for (const auto& m : mails) ids.push_back(m->id);
    return ids;
}

int32_t CountId(const std::vector<tSharedRef<tMail>>& mails, int16_t id)
{
    int32_t n = 0;
    // The comparison binds before the conditional, so this adds 1 for a match and 0 otherwise.
    for (const auto& m : mails) n += m->id == id ? 1 : 0;
    return n;
}

// ---- screen ------------------------------------------------------------------------------------

tScreen::tScreen(uint8_t backdrop, int32_t width, int32_t height)
{
    // One byte per pixel, rows packed without padding: at width 640, pixel (10, 2) is byte 2 * 640
    // + 10 = 1290. The context gets only the raw pointer, so mPixels must outlive it; being
    // declared first, it is destroyed last.
    mPixels = tSharedRef<uint8_t>::NewArray(width * height);
    std::memset(mPixels.Get(), backdrop, static_cast<size_t>(width * height));
    mContext = tSharedRef<tGraphicsContext>::New(mPixels.Get(), width, height, &ResourceManager());
    (void)mHandle.Bind(tSharedRef<tCountedObject>(mContext));
}

tScreen::~tScreen() = default;

void tScreen::Fill(uint8_t v)
{
    std::memset(mContext->Pixels(), v, static_cast<size_t>(Width() * Height()));
}

void StandardColours(tView& view)
{
    // Register -> scheme entry.
    static constexpr int32_t kEntries[kColorRegisterCount] = {2, 7, 8, 15, 16, 6, 4, 1, 2, 3, 9, 10, 13, 14, 17, 18, 1, 0};
    // The position in the list is the register: register 3 takes scheme entry 15. Entries 1 and 2
    // each serve two registers.
    for (int32_t r = 0; r < kColorRegisterCount; ++r) view.SetColorFromScheme(r, kEntries[r]);
}

std::string OutputPath(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(UNITSIM_BINARY_DIR) / "test-output" / "ui";
    // Does nothing when the directories exist already, and throws when they cannot be made.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string CompareGolden(const std::string& name, int32_t width, int32_t height, const uint8_t* pixels)
{
    const std::string golden = std::string(UNITSIM_SOURCE_DIR) + "/tests/ui/framework/golden/" + name + ".png";
    return CompareGoldenImage(golden, OutputPath(name + ".actual.png"), width, height, pixels);
}

// ---- controls ----------------------------------------------------------------------------

void tTestSelectable::Draw(uint8_t active)
{
    // Logged before the visibility check, so a hidden control still shows up in both records when
    // the window draws it.
    log.drawn.push_back(active);
    if (mDrawOrder != nullptr) mDrawOrder->push_back(mId);
    if (visible == 0 || !view) return;
    view->SetColor(kColorPen, focused != 0 ? 12 : 0);
    view->DrawFrame(left, top, right, bottom, focused != 0 ? 2 : 4, 0);
    view->SetFont(font);
    view->DrawText(left + 6, top + 4, label, 0x400, 0);
}

bool tTestValue::Edit(uint8_t pressed, int32_t step)
{
    // Refusing returns true for a press and false for a release, with value untouched. Accepting
    // returns false for both and steps on the press only: EditKeyDown(1) takes 0 to -1.
    if (!acceptEdits) return pressed != 0;
    if (pressed != 0) value += step;
    return false;
}

// ---- page ------------------------------------------------------------------------------------

tTestPage::tTestPage(tPageManager& manager, const tSharedRef<tView>& view, tPageId id,
                     std::vector<tControlSpec> specs, std::vector<std::array<int16_t, 4>> table, bool withTable)
    : tWindow(id, tScreenPoint{0, 0}, tPageSize{640, 480}, 0, kMailboxNone, &manager.WindowMutex(), view, &manager,
              0),
      mSpecs(std::move(specs)),
      mTableData(std::move(table)),
      mWithTable(withTable)
{
}

tTestPage::~tTestPage() = default;

void tTestPage::SetUp()
{
    const int n = static_cast<int>(mSpecs.size());
    for (int i = 0; i < n; ++i) {
        // Four controls to a row: i = 5 lands in column 1, row 1, at (170, 100). Sizes of 140 x 50
        // leave 10 pixels between neighbours. mControls has 16 places and nothing here checks n,
        // so a page may have at most 16 specs.
        const tPlacement p{static_cast<int16_t>(20 + (i % 4) * 150), static_cast<int16_t>(40 + (i / 4) * 60), 140,
                           50};
        tSharedRef<tControl> c;
        // There is no default case: a new control type needs its own, or c stays null and is
        // dereferenced below.
        switch (mSpecs[static_cast<size_t>(i)].type) {
        case kSel:
            c = tSharedRef<tControl>(tSharedRef<tTestSelectable>::New(p, view, &drawOrder, i));
            break;
        case kButton:
            c = tSharedRef<tControl>(tSharedRef<tTestButton>::New(p, view, &drawOrder, i));
            break;
        case kValue:
            c = tSharedRef<tControl>(tSharedRef<tTestValue>::New(p, view));
            break;
        case kStatic:
            c = tSharedRef<tControl>(tSharedRef<tStaticText>::New(p, view));
            break;
        }
        c->visible = mSpecs[static_cast<size_t>(i)].visible ? 1 : 0;
        c->enabled = mSpecs[static_cast<size_t>(i)].enabled ? 1 : 0;
        if (c->IsSelectable()) c->AsSelectable()->focusGroup = mSpecs[static_cast<size_t>(i)].group;
        mControls[i] = c;
    }
    controls = mControls;
    controlCount = static_cast<int16_t>(n);
    // Each array of four int16_t is viewed as one plain row of the window's table. The pointer
    // goes into mTableData, so that vector must not be resized while the page is in use.
    neighbours = mWithTable ? reinterpret_cast<int16_t(*)[4]>(mTableData.data()) : nullptr;
    // Events must be filled in before the page opens, and the vector left alone afterwards, since
    // eventList points into it.
    if (!events.empty()) {
        eventList = events.data();
        eventCount = static_cast<int16_t>(events.size());
    }
    // Runs last so that the hook finds the controls, neighbours and events in place and can alter
    // them.
    if (onSetUp) onSetUp();
}

std::vector<int> tTestPage::FocusedFlags()
{
    std::vector<int> out;
    for (int i = 0; i < controlCount; ++i) {
        tControl* c = ControlAt(i);
        if (c != nullptr && c->IsSelectable() && c->AsSelectable()->focused != 0) out.push_back(i);
    }
    return out;
}

tSharedRef<tTestPage> MakeTestPage(tPageManager& manager, const tSharedRef<tView>& view, tPageId id,
                                   std::vector<tControlSpec> specs, std::vector<std::array<int16_t, 4>> table,
                                   bool withTable)
{
    return tSharedRef<tTestPage>::New(manager, view, id, std::move(specs), std::move(table), withTable);
}

tPageHandle Register(tPageManager& manager, const tSharedRef<tWindow>& window)
{
    tPageHandle handle;
    // Both mutexes are held across RegisterPage, the manager's first. Code that takes both must
    // keep this order or it can deadlock. The result is dropped, so a failed registration shows
    // only in the returned handle.
    tMutexGuard a(manager.ManagerMutex());
    tMutexGuard b(manager.WindowMutex());
    (void)manager.RegisterPage(window, handle);
    return handle;
}

}  // namespace frametest
