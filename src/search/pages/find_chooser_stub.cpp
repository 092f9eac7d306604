// Until the "Find..." page is built a chooser opens nothing.
#include "search/pages/find_pages.h"

void OpenFindChooser(tWindow&, const tPageOpenArgs&, uint8_t) {}
