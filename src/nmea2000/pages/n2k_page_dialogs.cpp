#include "nmea2000/pages/n2k_page_dialogs.h"

#include <iterator>

#include "foundation/group_manager_requests.h"
#include "ui/controls/text_view.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"

namespace {

constexpr tLanguageText kWarningText = {{"Warning"}};
constexpr tLanguageText kYesText = {{"Yes"}};
constexpr tLanguageText kNoText = {{"No"}};
constexpr tLanguageText kOkText = {{"OK"}};
constexpr tLanguageText kStateTexts[] = {
    {{"OK"}},      {{"Unconfigured"}}, {{"Configuring"}}, {{"Not Responding"}}, {{"Pinging"}},
    {{"Uncalibrated"}}, {{"Calibrating"}}, {{"Unknown"}}, {{"Not Found"}},
};

}  // namespace

void AskWarningYesNo(tWindow& page, const tString& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kWarningText, page.language), text,
                               kNoMessageIcon, 0, 1, 2, LanguageText(&kYesText, page.language),
                               LanguageText(&kNoText, page.language), tString(), tString(), 0);
}

void ShowPageNotice(tWindow& page, const tString& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), tString(), text, kIconNotice, 0, 1, 1,
                               LanguageText(&kOkText, page.language), tString(), tString(), tString(), 0);
}

tString DeviceStateText(int32_t state, int32_t language)
{
    constexpr int32_t kUnknownState = 7;
    if (state < 0 || state >= static_cast<int32_t>(std::size(kStateTexts))) state = kUnknownState;
    return LanguageText(&kStateTexts[state], language);
}

void OpenDevicePage(int32_t page, const tDataSourceId& source)
{
    tPopupOptions options;
    options.first = source.sourceId;
    options.second = source.address;
    options.third = kNoDataItem;
    options.fourth = 0;
    tGroupManagerClient().OpenPopupWithOptions(tPopupId{1, page}, options);
}

void ShowWrappedText(tControl* control, const tString& text, int32_t font)
{
    if (control == nullptr || control->ClassKind() != kControlTextView) return;
    auto* view = static_cast<tTextView*>(control);
    view->labelFlag = 0;
    view->SetLabel(tString());
    view->SetSingleLine(0);
    view->textFont = font;
    view->Clear();
    view->AddText(text, 0, 0);
}
