/*
 * Runs the Plotter's mail loop, passing each mail to the Plotter object. PlotterTask creates the
 * mailbox, makes it the drawer of the Plotter's own layers, and only then registers the service
 * and starts waiting. PlotterHandleMail filters what arrives, and the dispatch table leads to
 * small handlers that unpack the fields.
 */
#include "plotter/plotter_task.h"

#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"
#include "plotter/plotter.h"
#include "plotter/raster_files.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"

namespace {

// The static casts in these handlers rely on PlotterHandleMail having checked the mail's class
// before dispatch.
void OnDrawLayer(tSharedRef<tMail>& mail)
{
    Plotter().QueueLayerJob(static_cast<const tDrawLayerMail&>(*mail));
}

void OnCancelLayer(tSharedRef<tMail>& mail)
{
    const auto& m = static_cast<const tCancelLayerMail&>(*mail);
    Plotter().CancelLayerJob(m.jobNumber, m.layer);
}

void OnLayerDrawn(tSharedRef<tMail>& mail)
{
    const auto& m = static_cast<const tLayerDrawnMail&>(*mail);
    Plotter().OnLayerDrawn(m.jobNumber, m.layer, m.resultFlags);
}

// Ids 0 to 11; only the layer mails have handlers.
constexpr tMailHandler kRequests[] = {nullptr, nullptr, nullptr, nullptr,     nullptr,       nullptr,
                                      nullptr, nullptr, nullptr, OnDrawLayer, OnCancelLayer, OnLayerDrawn};
constexpr tServerTables kTables{kServicePlotter, kRequests, {}};

}  // namespace

void PlotterHandleMail(tSharedRef<tMail>& mail)
{
    if (!mail) return;
    // Drive notices carry the flash service's number, so they must be handled before the test that
    // drops mails of other services.
    if (mail->service == kServiceFlash && mail->id == kDriveNotifyChanged) {
        // The raster chart table follows the cards (rescanned under the
        // Plotter mutex).
        tMutexGuard guard(Plotter().Mutex());
        RescanRasterFiles();
        return;
    }
    // The layer mails are built by this program only: check the class too.
    if (mail->service != kServicePlotter) return;
    // The id alone selects the handler, so an id paired with the wrong class would be read as
    // fields it does not have. Such mails are dropped.
    if (mail->id == kPlotterDrawLayer && dynamic_cast<const tDrawLayerMail*>(mail.Get()) == nullptr) return;
    if (mail->id == kPlotterCancelLayer && dynamic_cast<const tCancelLayerMail*>(mail.Get()) == nullptr) return;
    if (mail->id == kPlotterLayerDrawn && dynamic_cast<const tLayerDrawnMail*>(mail.Get()) == nullptr) return;
    (void)ServerDispatch(kTables, mail);
}

void PlotterTask(int32_t /*arg*/)
{
    // Kept for the run (tasks never end).
    auto* mailbox = new tMailbox;
    Plotter().SetMailbox(mailbox->Handle());
    // DrawLayer requests for these layers therefore come back to this same mailbox, where
    // OnDrawLayer queues them as jobs.
    for (int16_t layer : kOwnLayers) Plotter().RegisterLayerDrawer(layer, mailbox->Handle());
    tDriveManagerClient().SubscribeDriveEvents(0, mailbox->Handle());
    (void)RegisterService(kServicePlotter, kServicePriority, mailbox->Handle());
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        if (MailboxGet(*mailbox, mail) != eMailStatus::kOk) continue;
        PlotterHandleMail(mail);
    }
}
