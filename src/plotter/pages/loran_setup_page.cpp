/*
 * Lets the user pick a Loran chain and two of its secondary stations, and refuses pairs that the
 * chain cannot provide. Fill turns the stored GRI and station letters into list rows, and Close
 * turns the rows back, so both rely on the order of kLoranChains and kStationNames. Close checks
 * the rows before it stores anything; a refusal leaves the page open, and the error window's
 * answer arrives in OnChildResult.
 */
#include "plotter/pages/loran_setup_page.h"

#include <cstdio>

#include "foundation/group_manager_requests.h"
#include "plotter/pages/route_pages_shared.h"
#include "position/geodesy/loran.h"
#include "ui/controls/list_box.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kLoranSetupPageId{1, 2095};
constexpr tPageSize kLoranSize{505, 193};
constexpr tLanguageText kLoranTitle = {{"Configure Loran TD"}};
constexpr tLanguageText kChainText = {{"Loran Chain Number"}};
constexpr tLanguageText kFirstText = {{"Secondary Station 1"}};
constexpr tLanguageText kSecondText = {{"Secondary Station 2"}};
constexpr tLanguageText kChainHelp = {
    {"Selects the Loran chain GRI number to be used for the Loran TD coordinate system."}};
constexpr tLanguageText kFirstHelp = {{"Selects the first Loran secondary station within the selected Loran chain to "
                                       "be used for the Loran TD coordinate system."}};
constexpr tLanguageText kSecondHelp = {{"Selects the second Loran secondary station within the selected Loran chain "
                                        "to be used for the Loran TD coordinate system."}};
constexpr tLanguageText kSameStations = {{"The two secondary stations used may not be the same."}};
constexpr tLanguageText kMissingStation = {{"Secondary station"}};
constexpr tLanguageText kNotInChain = {{"does not exist for this Loran chain."}};
// Row n stands for the letter 'V' + n, which is what the settings store, so the order must stay
// alphabetical and without gaps.
constexpr tLanguageText kStationNames[5] = {{{"Victor"}}, {{"Whiskey"}}, {{"Xray"}}, {{"Yankee"}}, {{"Zulu"}}};

using L = tLoranSetupPage;
// clang-format off
constexpr tControlRecord kLoranRecords[] = {
    {kControlListBox, L::kChain, 0, 1, 0, 0, 0, 12, 0, 24, 32, 457, 57, &kChainText, &kChainHelp},
    {kControlListBox, L::kSecondary1, 0, 1, 1, 2, 0, 12, 0, 24, 112, 217, 57, &kFirstText, &kFirstHelp},
    {kControlListBox, L::kSecondary2, 0, 2, 1, 2, 0, 12, 0, 264, 112, 217, 57, &kSecondText, &kSecondHelp},
    {kControlTitleRecord, L::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kLoranTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kLoranDefinition = MakePageDefinition(kLoranRecords);

// The error window's "Cancel".
constexpr int16_t kLoranCancelResult = 2;

bool ChainHas(const tLoranChain& chain, char letter)
{
    // The second limit keeps the index below 5 even if the table gives a larger count.
    for (int16_t i = 0; i < chain.secondaryCount && i < 5; ++i) {
        if (chain.secondaries[i].letter == letter) return true;
    }
    return false;
}

int32_t Selection(const tWindow& page, int16_t index)
{
    const tListBox* list = ListBoxAt(page.ControlAt(index));
    // A page without this list counts as showing row 0.
    return list != nullptr ? list->GetSelection() : 0;
}


}  // namespace

tLoranSetupPage::tLoranSetupPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kLoranSetupPageId, tScreenPoint{0, 0}, kLoranSize, 1)
{
}

void tLoranSetupPage::SetUp()
{
    mControls.Build(*this, kControlCount, kLoranDefinition);
}

void tLoranSetupPage::Fill()
{
    settings = LoadCoordinateSettings();
    if (tListBox* chains = ListBoxAt(ControlAt(kChain))) {
        chains->Clear();
        int32_t chosen = 0;
        for (int32_t n = 0; n < kLoranChainCount; ++n) {
            char gri[24];
            (void)std::snprintf(gri, sizeof gri, "GRI %d - ", static_cast<int>(kLoranChains[n].gri));
            tString row(gri);
            row.Append(tString(kLoranChains[n].name));
            chains->AddItem(row);
            // Without a match row 0 stays chosen, so an unknown stored GRI shows as the first
            // chain.
            if (kLoranChains[n].gri == static_cast<int16_t>(settings.loranGri)) chosen = n;
        }
        chains->SetSelection(chosen);
    }
    const uint8_t letters[2] = {settings.loranSecondary1, settings.loranSecondary2};
    for (int16_t i = 0; i < 2; ++i) {
        tListBox* list = ListBoxAt(ControlAt(static_cast<int16_t>(kSecondary1 + i)));
        if (list == nullptr) continue;
        list->Clear();
        for (const tLanguageText& name : kStationNames) list->AddItem(LanguageText(&name, language));
        // 'X' gives row 2, Xray. A letter outside V to Z, such as 0, which gives -86, shows as row
        // 0.
        const int32_t row = letters[i] - 'V';
        list->SetSelection(row >= 0 && row < 5 ? row : 0);
    }
}

void tLoranSetupPage::OnChildResult(int16_t result)
{
    // The base Close skips the checks below, so cancelling leaves the stored settings as they
    // were.
    if (result == kLoranCancelResult) tWindow::Close();
}

void tLoranSetupPage::Close()
{
    if (closeRequested != 0) return;
    const int32_t row = Selection(*this, kChain);
    // A row outside the table falls back to the first chain, which keeps the index valid.
    const tLoranChain& chain = kLoranChains[row >= 0 && row < kLoranChainCount ? row : 0];
    const int32_t first = Selection(*this, kSecondary1);
    const int32_t second = Selection(*this, kSecondary2);
    // Equal stations are refused whatever the chain is. The checks run even when nothing was
    // changed on the page.
    if (first == second) {
        ShowEntryError(*this, LanguageText(&kSameStations, language));
        return;
    }
    for (int32_t station : {first, second}) {
        // Rows become letters again for the lookup, 3 giving 'Y'. The first station that the chain
        // lacks is named in the message and ends the close, so a second one is reported only on
        // the next try.
        if (station < 0 || station >= 5 || ChainHas(chain, static_cast<char>('V' + station))) continue;
        tString text = LanguageText(&kMissingStation, language);
        text.Append(tString(" "));
        text.Append(LanguageText(&kStationNames[station], language));
        text.Append(tString("\n"));
        text.Append(LanguageText(&kNotInChain, language));
        ShowEntryError(*this, text);
        return;
    }
    // Loaded again so that the save carries the record's current contents, with only the three
    // Loran fields replaced.
    settings = LoadCoordinateSettings();
    settings.loranGri = static_cast<uint16_t>(chain.gri);
    settings.loranSecondary1 = static_cast<uint8_t>('V' + first);
    settings.loranSecondary2 = static_cast<uint8_t>('V' + second);
    (void)SaveCoordinateSettings(settings);
    // Comes after the save, so the request goes out once the new choice has been handed to
    // storage.
    tGroupManagerClient().ApplyDisplaySettings();
    tWindow::Close();
}

void OpenLoranSetupPage(const tSharedRef<tWindow>& opener)
{
    auto page = tSharedRef<tLoranSetupPage>::New(opener);
    // With an empty reference there is no page to show, and nothing opens.
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}
