/*
 * Serves one point request from start to end: it prepares the reply, runs the map query for the
 * requested view under two locks, then copies the result into the reply and sends it.
 */
#include "search/map_point_query.h"

#include "foundation/group_manager_requests.h"
#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/drawing/map_points.h"
#include "maps/query/map_query.h"
#include "search/data_search_task.h"
#include "maps/database/library_list_lock.h"

void FindFeatureAtPoint(const tMapPointQuery& request, tMailboxHandle reply)
{
    std::atomic<uint8_t>& abort = DataSearchAbortState().pointQueryAbort;
    // Cleared before any other work, so a raise left from an earlier query cannot stop this one.
    abort.store(0, std::memory_order_relaxed);
    tSharedRef<tMapPointReply> answer = tSharedRef<tMapPointReply>::New(request.requestNumber);
    if (!answer) return;

    tMapPointAnswer found;
    // The range test also guards the slotMutex index below; a view outside it leaves found at its
    // defaults, which are then sent.
    if (request.view >= 0 && request.view < kViewSlots) {
        tMapDrawJob job;
        job.requester = {request.page.group, request.page.number};
        job.viewSlot = request.view;
        job.view = request.viewport;
        job.language = LoadLanguage();
        job.query.abortFlag = &abort;
        // Both guards end with this block, so neither lock is held while the reply is sent.
        const tMutexGuard slot(TheDatabase().slotMutex[request.view]);
        const tLibraryListReadGuard read;
        SelectVisibleHighlights(job);
        QueryMapAtPoint(job, request.position.y, request.position.x, tScreenPoint{0, 0}, request.tolerance,
                        request.secondTolerance, found);
    }
    answer->found = found.found ? 1 : 0;
    answer->feature = found.feature;
    answer->texts[0] = found.name;
    answer->texts[1] = found.secondText;
    answer->texts[2] = found.contourText;
    answer->featureKind = found.kind;
    answer->secondWord = found.extra;
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}
