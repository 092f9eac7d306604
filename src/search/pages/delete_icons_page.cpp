/*
 * Offers three ways of deleting stored map icons and carries each one through. Deleting all is
 * split in two: a click opens the question and sets a flag, and the child window's result,
 * arriving later, deletes only while that flag is set. Deleting by symbol passes a static function
 * to the symbol page and continues there once a symbol is chosen. Deleting from the map removes
 * nothing here: it closes the menus and stores a mode in the map view. Fill picks that view, so it
 * has to run before a click is handled.
 */
#include "search/pages/delete_icons_page.h"

#include "faces/event_core.h"
#include "position/navigation/follower_shared.h"
#include "userdata/map_settings.h"
#include "search/pages/find_pages.h"
#include "search/pages/select_symbol_page.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kDeleteIconsSize{329, 209};
constexpr int32_t kIconQuestion = 72;
constexpr int32_t kNoticeMs = 5000;
constexpr int16_t kAnswerYes = 1;
constexpr int16_t kDefaultNo = 2;
constexpr int32_t kFirstMapSymbol = 10000;
// View modes in which the map page is busy with a route or a search.
constexpr int32_t kFirstBusyMode = 4;
// Both ends belong to the range: modes 4 and 8 block the map button, 3 and 9 do not.
constexpr int32_t kLastBusyMode = 8;
constexpr int32_t kIconDeleteMode = 2;

constexpr tLanguageText kTitleText = {{"Delete Icons"}};
constexpr tLanguageText kAllText = {{"Delete All Icons"}};
constexpr tLanguageText kAllHelp = {{"Delete all the icons."}};
constexpr tLanguageText kBySymbolText = {{"Delete By Symbol"}};
constexpr tLanguageText kBySymbolHelp = {{"Delete icons by symbol type."}};
constexpr tLanguageText kFromMapText = {{"Delete From Map"}};
constexpr tLanguageText kFromMapHelp = {{"Delete icons from the map."}};
constexpr tLanguageText kWarningTitle = {{"Warning"}};
constexpr tLanguageText kDeleteAllQuestion = {{"Delete all the icons?"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};
constexpr tLanguageText kNoticeTitle = {{"Notice"}};
constexpr tLanguageText kDeletedText = {{"All icons with the selected symbol have been deleted."}};
constexpr tLanguageText kInstructionsTitle = {{"Instructions"}};
constexpr tLanguageText kInstructionsText = {{"Move the cursor over an icon and press the ENT key to delete it."}};

using P = tDeleteIconsPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kDeleteAll, 0, 1, 0, 0, 0, 12, 0, 24, 40, 281, 33, &kAllText, &kAllHelp},
    {kControlPushButton, P::kDeleteBySymbol, 0, 2, 1, 1, 0, 12, 0, 24, 96, 281, 33, &kBySymbolText, &kBySymbolHelp},
    {kControlPushButton, P::kDeleteFromMap, 1, 2, 2, 2, 0, 12, 0, 24, 152, 281, 33, &kFromMapText, &kFromMapHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitleText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

void ShowNotice(tWindow& opener, const tLanguageText& title, const tLanguageText& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&opener), LanguageText(&title, opener.language),
                               LanguageText(&text, opener.language), kIconNotice, kNoticeMs, 1, 0, tString(),
                               tString(), tString(), tString(), 0);
}

}  // namespace

void DeleteIconsWithSymbol(int32_t symbol)
{
    tDataStorageClient store;
    int16_t count = 0;
    if (store.GetIconCount(count) != kStoreOk) return;
    // The count is read once and kept in step by hand. With icons of symbols 5, 7, 7 and symbol 7
    // wanted, index 1 is deleted twice while count falls from 3 to 1, which ends the loop.
    for (int16_t n = 0; n < count;) {
        tIconRecord icon;
        // A failed read ends the walk; icons deleted before it stay deleted, and the caller gets
        // no result.
        if (store.GetIcon(n, icon) != kStoreOk) break;
        if (icon.symbol == symbol && store.DeleteIcon(n) == kStoreOk) {
            --count;  // the next icon moved into this index
        } else {
            // A matching icon whose deletion failed also comes here, so the walk moves past it
            // instead of trying the same index forever.
            ++n;
        }
    }
}

tDeleteIconsPage::tDeleteIconsPage(const tPageArgs& args)
    : tWindow(args, args.position, kDeleteIconsSize, 1)
{
}

void tDeleteIconsPage::SetUp()
{
    mControls.Build(*this, 4, kDefinition);  // the title record is the fourth
}

void tDeleteIconsPage::Fill()
{
    {
        tMutexGuard guard(CoreMutex());
        // Any active window other than 1 counts as view 0. The choice is kept, so the button's
        // state and the later mode change concern the same view.
        mapView = CoreActiveMapWindow() == 1 ? 1 : 0;
    }
    tMapView record;
    LoadMapView(mapView, record);
    // While the map plans or shows a route or a search the cursor's ENTER
    // belongs to that mode.
    if (tControl* fromMap = ControlAt(kDeleteFromMap)) {
        fromMap->enabled = record.mode >= kFirstBusyMode && record.mode <= kLastBusyMode ? 0 : 1;
    }
}

void tDeleteIconsPage::OnControlClicked(int16_t index)
{
    switch (index) {
    case kDeleteAll:
        // Set before the question opens, because OnChildResult drops any result that arrives while
        // it is false.
        asking = true;
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kWarningTitle, language),
                                   LanguageText(&kDeleteAllQuestion, language), kIconQuestion, 0, 1, kDefaultNo,
                                   LanguageText(&kYes, language), LanguageText(&kNo, language), tString(), tString(),
                                   0);
        tGroupManagerClient().ApplyDisplaySettings();
        break;
    case kDeleteBySymbol: OpenSelectSymbol(*this, kFirstMapSymbol, &tDeleteIconsPage::OnSymbolChosen); break;
    case kDeleteFromMap: {
        // A click can arrive although Fill disabled the button, so the state is tested again
        // before anything is closed.
        if (tControl* fromMap = ControlAt(kDeleteFromMap); fromMap != nullptr && fromMap->enabled == 0) {
            BeepInvalidKey();
            break;
        }
        Close();
        tMenuServerClient().CloseAllMenus();
        ShowNotice(*this, kInstructionsTitle, kInstructionsText);
        tMapView record;
        // The record is loaded afresh so that the save changes the mode alone and keeps the view's
        // other current values.
        LoadMapView(mapView, record);
        record.mode = kIconDeleteMode;
        SaveMapView(mapView, record, false);
        tGroupManagerClient().ApplyDisplaySettings();
        break;
    }
    default: break;
    }
}

void tDeleteIconsPage::OnChildResult(int16_t result)
{
    if (!asking) return;
    // Cleared before the answer is examined, so a No ends the question as well and a later child
    // result cannot delete anything.
    asking = false;
    if (result != kAnswerYes) return;
    (void)tDataStorageClient().DeleteAllIcons();
    BroadcastWaypointsChanged();
    Close();
}

void tDeleteIconsPage::OnSymbolChosen(tWindow& page, int32_t symbol)
{
    page.Close();
    DeleteIconsWithSymbol(symbol);
    BroadcastWaypointsChanged();
    ShowNotice(page, kNoticeTitle, kDeletedText);
}
