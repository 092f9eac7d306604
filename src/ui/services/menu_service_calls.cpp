// The window base's calls on the menu server: direct calls on the one menu
// server through its client, in the caller's task.
#include "ui/framework/ui_service_calls.h"
#include "ui/services/menu_server.h"

void MenuServerOpenMenu(tMailboxHandle /*owner*/, int32_t menu)
{
    tMenuServerClient().OpenMenu(menu);
}

void MenuServerCloseAllMenus(tMailboxHandle /*owner*/)
{
    tMenuServerClient().CloseAllMenus();
}

// A window queues the item it adds to its page menu: {menu page group, item
// number, order}.
void MenuServerQueueMenuEvent(tMailboxHandle /*owner*/, int32_t first, int32_t second, int16_t value)
{
    tMenuServerClient().AddPageMenuItem(first, second, value);
}
