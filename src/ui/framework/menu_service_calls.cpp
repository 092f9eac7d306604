#include "ui/framework/ui_service_calls.h"

// No menu is ever open until the menu server answers these.
void MenuServerOpenMenu(tMailboxHandle /*owner*/, int32_t /*menu*/) {}

void MenuServerCloseAllMenus(tMailboxHandle /*owner*/) {}

void MenuServerQueueMenuEvent(tMailboxHandle /*owner*/, int32_t /*first*/, int32_t /*second*/, int16_t /*value*/) {}
