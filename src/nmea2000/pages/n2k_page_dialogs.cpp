#include "nmea2000/pages/n2k_page_dialogs.h"

#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"

namespace {

constexpr tLanguageText kWarningText = {{"Warning"}};
constexpr tLanguageText kYesText = {{"Yes"}};
constexpr tLanguageText kNoText = {{"No"}};
constexpr tLanguageText kOkText = {{"OK"}};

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
