#include "plotter/plotter_drawing_task.h"

#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "plotter/grid_layer.h"
#include "plotter/plotter_drawing.h"
#include "plotter/raster_files.h"
#include "plotter/raster_layer.h"

void FinishLayerJob(tLayerJob& job)
{
    job.surfaceA = tCountedHandle();
    job.surfaceB = tCountedHandle();
    (void)MailboxSend(job.replyMailbox, tSharedRef<tLayerDrawnMail>::New(job.jobNumber, job.layer, 0),
                      kMailCallTimeoutMs);
}

void DrawLayerJob(tLayerJob& job)
{
    {
        // The drawing view holds a use of work surface A (or B) only while
        // the job is drawn.
        tView view;
        view.SetSurface(job.surfaceA);
        tLayerContext c;
        c.job = &job;
        c.view = &view;
        LoadMapCategories(job.mapWindow, c.categories);
        c.language = LoadLanguage();
        const bool pointLayers = job.viewport.unitsPerPixel < kPointLayersUnitsPerPixel;
        switch (static_cast<int16_t>(job.layer)) {
        case kLayerRaster: {
            // A counted reference taken under the mutex keeps the table alive
            // while it is drawn, even when a drive change replaces it.
            tSharedRef<tRasterTable> table;
            {
                tMutexGuard guard(Plotter().Mutex());
                table = RasterTableReference();
            }
            DrawRasterLayer(view, job.viewport, table.Get());
            break;
        }
        case kLayerGrid:
            if (c.categories.On(kCategoryGrid)) DrawGridLayer(view, job.viewport, c.language);
            break;
        case kLayerIcons:
            if (pointLayers) DrawIconLayer(c);
            break;
        case kLayerWaypoints:
            if (pointLayers) DrawWaypointLayer(c);
            break;
        case kLayerRoutes: DrawRouteLayer(c); break;
        case kLayerHighlighted:
            if (pointLayers) DrawHighlightedLayer(c);
            break;
        case kLayerTrails: DrawTrailLayer(c); break;
        default: break;
        }
    }
    FinishLayerJob(job);
}

void PlotterDrawingTask(int32_t /*arg*/)
{
    // Kept for the run (tasks never end).
    auto* wakeUp = new tMailbox;
    Plotter().SetDrawingMailbox(wakeUp->Handle());
    for (;;) {
        // Jobs queued before this task first got here (or since its last
        // take) are drawn before it waits.
        for (tSharedRef<tLayerJob> job = Plotter().TakeLayerJob(); job; job = Plotter().TakeLayerJob()) {
            DrawLayerJob(*job);
        }
        if (MailboxWait(*wakeUp, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        (void)MailboxGet(*wakeUp, mail);
    }
}
