#include "app/wiring/start_hooks.h"

#include "events/service_link.h"
#include "nmea2000/pages/software_update_page.h"
#include "search/data_search_task.h"

namespace {

// The serial service link as the Software Update page shows it.
bool ReadServiceLink(tUpdateLinkView& view)
{
    const tServiceLinkStatus s = tServiceLink::The().Status();
    view.open = s.open;
    view.session = s.session;
    view.blockMode = s.blockMode;
    view.downloadGood = s.downloadGood;
    view.linkError = s.linkError;
    view.nextBlock = s.nextBlock;
    view.blockCount = s.blockCount;
    return true;
}

}  // namespace

void InstallStartupHooks()
{
    // The map database tells the searches when it replaces its libraries.
    InstallMapSearchHooks();
    SetSoftwareUpdateLinkReader(ReadServiceLink);
}
