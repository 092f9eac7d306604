/*
 * Turns each client call into one mail and hands it to the GroupManager's mailbox. Make builds the
 * mail on the heap, and Post sends it or drops it when it is null, so callers need no check of
 * their own. SetFlag and SetLanguage also write a user-data record, which LoadGroupManagerOption
 * and LoadLanguage read back. GroupManagerPostShutdown works without a client and looks up the
 * mailbox itself, which lets it return the delivery status.
 */
#include "foundation/group_manager_requests.h"

#include "foundation/streams.h"
#include "userdata/settings_records.h"

namespace {

// Makes a request mail of type M; null when the heap is exhausted.
template <class M, class... A>
tSharedRef<tMail> Make(A&&... args)
{
    // The typed reference is turned into one to tMail, the form Post takes, so the payload has to
    // be complete at construction.
    return tSharedRef<tMail>(tSharedRef<M>::New(std::forward<A>(args)...));
}

}  // namespace

tGroupManagerClient::tGroupManagerClient() : tServiceClient(kServiceGroupManager) {}

void tGroupManagerClient::Post(tSharedRef<tMail> mail)
{
    // Delivery is not reported: a request nobody can take is dropped, and
    // the local reference goes with the mail here.
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}

void tGroupManagerClient::RunStartupSequence()
{
    Post(Make<tGmRunStartupSequenceMail>());
}

void tGroupManagerClient::ShowPage(int32_t first, int32_t second)
{
    Post(Make<tGmShowPageMail>(first, second));
}

void tGroupManagerClient::OpenPopup(tPopupId popup)
{
    Post(Make<tGmOpenPopupMail>(popup));
}

void tGroupManagerClient::OpenPopupWithOptions(tPopupId popup, const tPopupOptions& options)
{
    Post(Make<tGmPopupWithOptionsMail>(popup, options));
}

void tGroupManagerClient::OpenPopupWindow(tPopupId popup, const tPopupWindow& window, uint8_t flag)
{
    // Built without Make because the window fields are filled in afterwards and need the mail's
    // own type. For the same reason null has to be tested here, before the first write, and not
    // left to Post.
    tSharedRef<tGmPopupWindowMail> mail = tSharedRef<tGmPopupWindowMail>::New(popup);
    if (!mail) return;
    mail->window.window = window.window;  // one more use, given back with the mail
    mail->window.slot = window.slot;
    mail->window.generation = window.generation;
    mail->window.value = window.value;
    mail->flag = flag;
    Post(tSharedRef<tMail>(std::move(mail)));
}

void tGroupManagerClient::ClosePopup(tPopupId popup)
{
    // The mail's window defaults to slot -1, so the request is not tied to one window's entry.
    Post(Make<tGmClosePopupMail>(popup));
}

void tGroupManagerClient::ClosePopup(tPopupId popup, const tWindowRef& window)
{
    Post(Make<tGmClosePopupMail>(popup, window));
}

void tGroupManagerClient::CloseAllPopups()
{
    Post(Make<tGmCloseAllPopupsMail>());
}

void tGroupManagerClient::SetPopupValue(tPopupId popup, uint8_t value)
{
    Post(Make<tGmSetPopupValueMail>(popup, value));
}

void tGroupManagerClient::SetAllPopupsValue(uint8_t value)
{
    Post(Make<tGmSetAllPopupsValueMail>(value));
}

void tGroupManagerClient::ClearTransientPopups()
{
    Post(Make<tGmClearTransientPopupsMail>());
}

void tGroupManagerClient::FocusWindow(int16_t first, int16_t second)
{
    Post(Make<tGmFocusWindowMail>(first, second));
}

void tGroupManagerClient::RequestRefresh(int32_t level)
{
    Post(Make<tGmRequestRefreshMail>(level));
}

void tGroupManagerClient::SetDisplayValues(int32_t first, int32_t second, int32_t third)
{
    Post(Make<tGmDisplayValuesMail>(first, second, third));
}

void tGroupManagerClient::PlayTone()
{
    Post(Make<tGmPlayToneMail>());
}

void tGroupManagerClient::ApplyDisplaySettings()
{
    Post(Make<tGmApplyDisplaySettingsMail>());
}

void tGroupManagerClient::SetPopupOptions(tPopupId popup, int32_t first, uint8_t second, int32_t third)
{
    Post(Make<tGmPopupOptionsMail>(popup, first, second, third));
}

void tGroupManagerClient::SetPopupParameter(tPopupId popup, uint8_t value)
{
    Post(Make<tGmSetPopupParameterMail>(popup, value));
}

void tGroupManagerClient::SetFlag(uint8_t flag)
{
    // The record is written before the mail is posted, so the choice is stored even when the
    // request is dropped. The record keeps only on or off while the mail carries the byte itself:
    // flag 2 is stored as true and posted as 2.
    StoreBoolRecord(kGroupManagerOptionGroup, flag != 0);
    Post(Make<tGmSetFlagMail>(flag));
}

void tGroupManagerClient::SendRequest18(int32_t windowKeyEvent)
{
    Post(Make<tGmWindowKeyEventMail>(windowKeyEvent));
}

void tGroupManagerClient::RequestShutdown()
{
    Post(Make<tGmShutdownMail>());
}

void tGroupManagerClient::SetLanguage(int32_t languageSlot)
{
    // The record holds the slot in 16 bits but the mail carries all 32, so only a slot that fits
    // 16 bits reads back as the value posted.
    StoreStreamedRecord(kLanguageGroup, 0,
                        [&](tMemoryStream& out) { out.WriteI16(static_cast<int16_t>(languageSlot)); });
    Post(Make<tGmSetLanguageMail>(languageSlot));
}

void tGroupManagerClient::PlayKeyClick()
{
    Post(Make<tGmPlayKeyClickMail>());
}

void tGroupManagerClient::SendRequest22()
{
    Post(Make<tGmNextPageMail>());
}

void tGroupManagerClient::SendRequest23(const tWindowRef& window, int32_t value)
{
    Post(Make<tGmRepaintMail>(window, value));
}

void tGroupManagerClient::SendRequest24()
{
    Post(Make<tGmDrawingStepMail>());
}

eMailStatus GroupManagerPostShutdown()
{
    tSharedRef<tMail> mail = Make<tGmShutdownMail>();
    // A mail that could not be allocated is reported with the same status as a full queue, so the
    // caller cannot tell the two apart.
    if (!mail) return eMailStatus::kQueueFull;
    return MailboxSend(ServiceFirstHandle(kServiceGroupManager), mail, kMailCallTimeoutMs);
}

bool LoadGroupManagerOption()
{
    return LoadBoolRecord(kGroupManagerOptionGroup, true);
}

int32_t LoadLanguage()
{
    int16_t slot = 0;
    LoadStreamedRecord(
        kLanguageGroup, 0, [&](tMemoryStream& in) { in.ReadI16(slot); },
        [&](tMemoryStream& out) {
            // Both functions work on the same local slot. Setting it to 0 again makes the value
            // written back and the value returned agree, whatever an earlier read left there.
            slot = 0;
            out.WriteI16(slot);
        });
    return slot;
}
