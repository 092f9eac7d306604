// Until the Select Symbol page is built it opens nothing.
#include "search/pages/find_pages.h"

void OpenSelectSymbol(tWindow&, int32_t, void (*)(tWindow&, int32_t)) {}
