// Helpers for the menu tests: a mailbox that stands in for the GroupManager
// and a bench that plays its part for the menus (it makes the menu windows
// that the menu server's OpenPopup requests ask for and drops them on
// ClosePopup), over a store of the test's own on a scratch data file, with
// the default menus written and a 640 x 480 screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/counted_handle.h"
#include "foundation/group_manager_requests.h"
#include "foundation/shared_ref.h"
#include "graphics/graphics_context.h"
#include "kernel/mail.h"
#include "ui/framework/page_manager.h"

class tDataStore;
class tMenuWindow;
class tMenuItemWindow;
class tMessageWindow;

namespace menutest {

// Runs body in a task and waits for it (false on time-out).
bool InTask(const std::function<void()>& body);

// The stand-in GroupManager mailbox (registered once per program).
void InstallGroupManager();

// A stand-in Database mailbox (registered once per program), and the
// number of its requests of that id taken since the last call.
void InstallDatabase();
int32_t TakeDatabaseRequests(int16_t id);
// The map database holds one library carrying the flagged-line flag, or
// none.
void SetFlaggedMapLibrary(bool flagged);

// Puts the state the menus read from other subsystems back to its start
// (event generator flags and counters, GPS, map database, map search, bus
// list, search front end, model features).
void ResetMenuNeighbours();
// A go-to to a position is followed (on) or nothing is (the follower's
// sequencer only; the store is not touched).
void SetNavigating(bool on);
// Leaves n devices of productCode on the bus list.
void SetBusDevices(uint16_t productCode, int32_t n);
std::vector<tSharedRef<tMail>> TakeRequests();

class tMenuBench {
public:
    tMenuBench();
    ~tMenuBench();
    tMenuBench(const tMenuBench&) = delete;
    tMenuBench& operator=(const tMenuBench&) = delete;

    // A new store started on the same data file (what survives a restart).
    void ReopenStore();

    // Handles the requests posted since the last call: OpenPopup 1:0 makes
    // and opens a menu window on top, ClosePopup 1:0 drops the topmost one;
    // every request is also kept in log.
    void Pump();
    // Opens menu node through the menu server and pumps.
    void OpenMenu(int32_t node);
    // The window event to the topmost menu window, then a pump.
    void Key(int32_t event);
    // Press and release.
    void Press(int32_t pressEvent);

    [[nodiscard]] tMenuWindow* Top() const;
    // The open menu windows, bottom first.
    [[nodiscard]] std::vector<tMenuWindow*> Menus() const;
    // Window event (a redraw) to one menu window.
    void Paint(tMenuWindow* menu, int32_t event);
    void FillScreen(uint8_t value);
    [[nodiscard]] int32_t Depth() const { return static_cast<int32_t>(mMenus.size()); }
    // Page numbers of the items of the topmost menu, in order.
    [[nodiscard]] std::vector<int32_t> TopItems() const;
    // The topmost menu's item with that id (null when absent).
    [[nodiscard]] tMenuItemWindow* Item(int32_t id) const;
    // Makes a single item window (null when unavailable).
    tPageHandle MakeItem(int32_t id, int32_t language = 0);

    // Requests seen by Pump (since the last ClearLog).
    std::vector<tSharedRef<tMail>> log;
    void ClearLog() { log.clear(); }
    [[nodiscard]] int32_t Count(int16_t id) const;
    // Pop-ups other than 1:0 asked for with OpenPopup, as page numbers.
    [[nodiscard]] std::vector<int32_t> OpenedPages() const;
    // Message windows handed over with request 4, in order.
    [[nodiscard]] std::vector<tMessageWindow*> Messages() const;
    // Texts of those messages ("title|text").
    [[nodiscard]] std::vector<std::string> MessageTexts() const;

    [[nodiscard]] const tCountedHandle& Surface() const { return mSurface; }
    [[nodiscard]] const uint8_t* Pixels() const;
    [[nodiscard]] const std::string& DataFile() const { return mFile; }

private:
    std::string mDir;
    std::string mFile;
    std::unique_ptr<tDataStore> mStore;
    tDataStore* mPrevious = nullptr;
    tSharedRef<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    std::vector<tPageHandle> mMenus;
};

std::string Text(const tString& s);
// <build>/<name>
std::string BuildPath(const std::string& name);

}  // namespace menutest
