// Until the "Find By" page is built it opens nothing.
#include "search/pages/find_pages.h"

void OpenFindByPage(tWindow&, bool, const tString&, const tString&, bool, const tPageOpenArgs&) {}
