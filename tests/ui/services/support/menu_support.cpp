/*
 * Lets menu code run in tests without a real group manager or database service. Two mailboxes are
 * registered in their place and collect the requests the menus post. tMenuBench installs its own
 * data store and screen, and its Pump answers menu requests by pushing or popping page handles on
 * mMenus, while every request goes to log. The queries then read either that stack or the log, so
 * they show nothing of a request until Pump has run. The mailboxes are shared by all benches,
 * which is why each one empties the group manager's on the way in and out.
 */
#include "menu_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "kernel/service_registry.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "position/gps/gps_client.h"
#include "search/map_search.h"
#include "support/task_harness.h"
#include "ui/framework/message_window.h"
#include "ui/services/backlight.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_server.h"
#include "ui/services/menu_window.h"
#include "userdata/data_store.h"

namespace menutest {

namespace {

tMailbox* gGroupManager = nullptr;
tMailbox* gDatabase = nullptr;
constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;

// The cast is unchecked: compare mail->id with the request that T belongs to before calling.
template <class T>
const T* As(const tSharedRef<tMail>& mail)
{
    return static_cast<const T*>(mail.Get());
}

}  // namespace

bool InTask(const std::function<void()>& body)
{
    // Without the leading :: the lookup would stop at this one-argument function and the call
    // would not compile.
    return ::InTask(body, 40);
}

void ResetMenuNeighbours()
{
    tEventGenerator& eg = tEventGenerator::The();
    tNavigationFollower::The().ResetForTest();
    eg.cursorShown = false;
    eg.cursor = tMercatorPoint{};
    eg.activeMapWindow = 0;
    eg.sonarChartWindow = 0;
    eg.settingsReloads = 0;
    {
        tGpsClient gps;
        tGpsSimulatorSettings simulator;
        // The settings are loaded first so that only the on switch changes and the rest are saved
        // back as they were.
        gps.LoadSimulatorSettings(simulator);
        simulator.on = 0;
        gps.SaveSimulatorSettings(simulator);
        gps.SetUseIndoors(0);
    }
    SetFlaggedMapLibrary(false);
    (void)TakeDatabaseRequests(kDatabaseReload);
    MapSearchState() = tMapSearchState{};
    tN2kBusMonitor::The().DeviceList().Clear();
    tSearchFrontEnd::The() = tSearchFrontEnd{};
    MenuModelFeatures() = tMenuModelFeatures{};
}

void SetBusDevices(uint16_t productCode, int32_t n)
{
    tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
    list.Clear();
    for (int32_t i = 0; i < n; ++i) {
        tDeviceInfo device;
        // Sources run from 1 to n. The second field is 8 bits wide, so its numbers repeat once n
        // passes 255.
        device.source = tDataSourceId{i + 1, static_cast<uint8_t>(i + 1)};
        device.productCode = productCode;
        list.Update(device);
    }
}

void InstallGroupManager()
{
    // Each bench calls this, so later calls must not register a second mailbox. It has to run
    // before TakeRequests, which uses gGroupManager without a null test.
    if (gGroupManager != nullptr) return;
    gGroupManager = new tMailbox;  // kept for the run, as the registry keeps it
    (void)InTask([] { (void)RegisterService(kServiceGroupManager, kServicePriority, gGroupManager->Handle()); });
}

void InstallDatabase()
{
    if (gDatabase != nullptr) return;
    gDatabase = new tMailbox;  // kept for the run, as the registry keeps it
    (void)InTask([] { (void)RegisterService(kServiceDatabase, kServicePriority, gDatabase->Handle()); });
}

// Takes all waiting mail but counts only the given id; the rest is dropped. With two reloads and
// one other request waiting, asking for the reload id returns 2, and asking for the other id
// afterwards returns 0.
int32_t TakeDatabaseRequests(int16_t id)
{
    int32_t n = 0;
    tSharedRef<tMail> mail;
    while (gDatabase != nullptr && MailboxGet(*gDatabase, mail) == eMailStatus::kOk) n += mail->id == id ? 1 : 0;
    return n;
}

void SetFlaggedMapLibrary(bool flagged)
{
    tDatabase& db = TheDatabase();
    // Cleared in both cases, so repeated calls with true still leave a single library.
    db.libraries = {};
    if (!flagged) return;
    tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
    lib->mFlaggedLine = 1;
    (void)db.libraries.Append(lib);
}

std::vector<tSharedRef<tMail>> TakeRequests()
{
    std::vector<tSharedRef<tMail>> mails;
    tSharedRef<tMail> mail;
    while (MailboxGet(*gGroupManager, mail) == eMailStatus::kOk) mails.push_back(std::move(mail));
    return mails;
}

std::string Text(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

std::string BuildPath(const std::string& name)
{
    // An absolute name would replace the build directory instead of being added to it.
    return (std::filesystem::path(UNITSIM_BINARY_DIR) / name).string();
}

// ---- bench --------------------------------------------------------------------------------

tMenuBench::tMenuBench()
{
    InstallGroupManager();
    InstallDatabase();
    // mkdtemp overwrites the X's in place, so this must be a writable array; afterwards it holds
    // the real path.
    char pattern[] = "/tmp/unitsim-menus-XXXXXX";
    mDir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    mFile = mDir + "/menus.dat";
    mStore = std::make_unique<tDataStore>();
    mStore->StartStore(mFile.c_str());
    // The store installed before is kept, to be put back by the destructor and during ReopenStore.
    mPrevious = DataStoreInstall(mStore.get());

    // One byte per pixel, 307200 in all. The context gets the bare address, so mPixels is declared
    // before mContext and is destroyed after it.
    mPixels = tSharedRef<uint8_t>::NewArray(kScreenWidth * kScreenHeight);
    std::memset(mPixels.Get(), 0, kScreenWidth * kScreenHeight);
    mContext = tSharedRef<tGraphicsContext>::New(mPixels.Get(), kScreenWidth, kScreenHeight, &ResourceManager());
    (void)mSurface.Bind(tSharedRef<tCountedObject>(mContext));

    (void)InTask([] {
        // Bitmaps are registered once per program, while the layouts and the menu server are set
        // up afresh for each bench.
        static bool registered = false;
        if (!registered) RegisterBuiltinBitmaps();
        registered = true;
        ThePageManager().BuildDefaultLayouts(false);
        tMenuServer::The().Reset();
    });
    (void)TakeRequests();
}

// Order matters: the menu windows go first, in a task and with the store still installed, then the
// mail they left behind and the log. The previous store is installed before mStore is destroyed,
// so the installed pointer does not dangle.
tMenuBench::~tMenuBench()
{
    (void)InTask([this] {
        mMenus.clear();
        tMenuServer::The().Reset();
    });
    (void)TakeRequests();
    log.clear();
    (void)DataStoreInstall(mPrevious);
    mStore.reset();
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
}

// The old store is uninstalled and destroyed before the new one starts, so the two never work on
// the data file at once. Open menus and the log are left alone.
void tMenuBench::ReopenStore()
{
    auto next = std::make_unique<tDataStore>();
    (void)DataStoreInstall(mPrevious);
    mStore.reset();
    next->StartStore(mFile.c_str());
    mStore = std::move(next);
    mPrevious = DataStoreInstall(mStore.get());
}

void tMenuBench::Pump()
{
    // Handling a request can post more, so batches are taken until one comes back empty. The limit
    // of 8 rounds stops menus that keep answering each other; anything still waiting is left for
    // the next call.
    for (int round = 0; round < 8; ++round) {
        std::vector<tSharedRef<tMail>> mails = TakeRequests();
        if (mails.empty()) return;
        for (tSharedRef<tMail>& mail : mails) {
            if (mail->id == kGmOpenPopup || mail->id == kGmClosePopup) {
                const tPopupId popup = mail->id == kGmOpenPopup ? As<tGmOpenPopupMail>(mail)->popup
                                                                : As<tGmClosePopupMail>(mail)->popup;
                // Only page 0 of the menu group changes the stack; other pop-ups are just logged.
                const bool menu = popup.type == kPageGroupMenu && popup.id == 0;
                if (menu && mail->id == kGmOpenPopup) {
                    tPageHandle handle;
                    uint8_t a = 0, b = 0, c = 0;
                    const tMailboxHandle owner = gGroupManager->Handle();
                    if (ThePageManager().PageFactory(mSurface, tPageId{1, 0}, 0, 0, 0, 0, 0, &owner, nullptr, handle,
                                                     a, b, c) == kPageStatusOk) {
                        // Reached only if the factory succeeds. After a failure Depth stays the
                        // same although the request still appears in log.
                        mMenus.push_back(handle);
                        PageHandleEvent(handle, kWindowOpen, 0, 0);
                        PageHandleEvent(handle, 43, 0, 0);
                    }
                } else if (menu && !mMenus.empty()) {
                    mMenus.pop_back();
                }
            }
            // Moved last, because the mail is empty for this loop afterwards.
            log.push_back(std::move(mail));
        }
    }
}

void tMenuBench::OpenMenu(int32_t node)
{
    tMenuServerClient().OpenMenu(node);
    Pump();
}

void tMenuBench::Key(int32_t event)
{
    // With no menu open the event is dropped, but waiting requests are still pumped.
    if (!mMenus.empty()) {
        const tPageHandle top = mMenus.back();
        PageHandleEvent(top, event, 0, 0);
    }
    Pump();
}

// The release code is the press code plus one. Key pumps in between, so if the press opens a
// submenu, the release goes to that new menu.
void tMenuBench::Press(int32_t pressEvent)
{
    Key(pressEvent);
    Key(pressEvent + 1);
}

// The pointer is borrowed from the stack; fetch it again after a Pump, which may have dropped the
// menu.
tMenuWindow* tMenuBench::Top() const
{
    if (mMenus.empty()) return nullptr;
    return static_cast<tMenuWindow*>(mMenus.back().window.Object().Get());
}

std::vector<tMenuWindow*> tMenuBench::Menus() const
{
    std::vector<tMenuWindow*> out;
    for (const tPageHandle& h : mMenus) out.push_back(static_cast<tMenuWindow*>(h.window.Object().Get()));
    return out;
}

// Finds the menu by address at any depth; one not on the stack gets nothing. There is no pump, so
// requests raised here wait for the next one.
void tMenuBench::Paint(tMenuWindow* menu, int32_t event)
{
    for (const tPageHandle& h : mMenus) {
        if (h.window.Object().Get() == menu) PageHandleEvent(h, event, 0, 0);
    }
}

void tMenuBench::FillScreen(uint8_t value)
{
    std::memset(mPixels.Get(), value, kScreenWidth * kScreenHeight);
}

std::vector<int32_t> tMenuBench::TopItems() const
{
    std::vector<int32_t> ids;
    const tMenuWindow* menu = Top();
    if (menu == nullptr) return ids;
    for (int16_t i = 0; i < menu->ItemCount(); ++i) ids.push_back(menu->ItemAt(i)->pageId.number);
    return ids;
}

tMenuItemWindow* tMenuBench::Item(int32_t id) const
{
    const tMenuWindow* menu = Top();
    if (menu == nullptr) return nullptr;
    for (int16_t i = 0; i < menu->ItemCount(); ++i) {
        if (menu->ItemAt(i)->pageId.number == id) return static_cast<tMenuItemWindow*>(menu->ItemAt(i));
    }
    return nullptr;
}

// The window is not put on mMenus, so Top, Key and Item do not see it and the caller's handle is
// the one to use.
tPageHandle tMenuBench::MakeItem(int32_t id, int32_t language)
{
    tPageHandle handle;
    uint8_t a = 0, b = 0, c = 0;
    const tMailboxHandle owner = gGroupManager->Handle();
    if (ThePageManager().PageFactory(mSurface, tPageId{4, id}, 3, 3, 316, 25, language, &owner, nullptr, handle, a, b,
                                     c) ==
        kPageStatusOk) {
        PageHandleEvent(handle, kWindowOpen, 0, 0);
    }
    return handle;
}

int32_t tMenuBench::Count(int16_t id) const
{
    int32_t n = 0;
    for (const auto& m : log) n += m->id == id ? 1 : 0;
    return n;
}

std::vector<int32_t> tMenuBench::OpenedPages() const
{
    std::vector<int32_t> pages;
    for (const auto& m : log) {
        if (m->id != kGmOpenPopup) continue;
        const tPopupId popup = As<tGmOpenPopupMail>(m)->popup;
        // Page 0 is the menu itself and is left out. Repeats stay: opens of pages 0, 7 and 7 give
        // {7, 7}.
        if (popup.type == kPageGroupMenu && popup.id != 0) pages.push_back(popup.id);
    }
    return pages;
}

std::vector<tMessageWindow*> tMenuBench::Messages() const
{
    std::vector<tMessageWindow*> out;
    for (const auto& m : log) {
        // The id is tested before the cast, since only this request carries a tGmPopupWindowMail.
        // The windows returned are borrowed from log, so do not use them after ClearLog.
        if (m->id != kGmOpenPopupWindow) continue;
        const auto* mail = As<tGmPopupWindowMail>(m);
        if (mail->popup.type != kMessageWindowId.group || mail->popup.id != kMessageWindowId.number) continue;
        out.push_back(static_cast<tMessageWindow*>(mail->window.window.Object().Get()));
    }
    return out;
}

std::vector<std::string> tMenuBench::MessageTexts() const
{
    std::vector<std::string> out;
    for (tMessageWindow* w : Messages()) out.push_back(Text(w->title) + "|" + Text(w->text));
    return out;
}

const uint8_t* tMenuBench::Pixels() const
{
    return mPixels.Get();
}

void SetNavigating(bool on)
{
    // Starts from a default state on each call, so no field of an earlier one carries over.
    tNavigationState state;
    state.active = on ? 1 : 0;
    state.targetKind = kTargetPosition;
    tNavigationFollower::The().sequencer.SetStateForTest(state);
}

}  // namespace menutest
