// Until the Find By Name page is built it opens nothing.
#include "search/pages/find_pages.h"

void OpenFindByNamePage(tWindow&, const tFindByNameArgs&) {}
