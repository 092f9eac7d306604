// Until the Find By Nearest page is built it opens nothing.
#include "search/pages/find_pages.h"

void OpenFindByNearestPage(tWindow&, const tFindByNearestArgs&) {}
