// What windows ask of the UI services (menu server, Alarms service,
// GroupManager) beyond the request mails of group_manager_requests.h. The
// menu calls are direct calls on the menu server (menu_service_calls.cpp).
#pragma once

#include <cstdint>

#include "kernel/mail.h"

// Opens menu (0 = the main menu) for the window whose task owns owner.
void MenuServerOpenMenu(tMailboxHandle owner, int32_t menu);
// Closes every open menu (one close request (1, 0) per open menu).
void MenuServerCloseAllMenus(tMailboxHandle owner);
// Queues a menu-server event {first, second, value} for the menu server's
// task.
void MenuServerQueueMenuEvent(tMailboxHandle owner, int32_t first, int32_t second, int16_t value);

// Removes the first active alarm (which closes its pop-up); nothing when no
// alarm is active.
void AlarmsAcknowledgeFirstAlarm(tMailboxHandle owner);

// The page layout the GroupManager shows: the store's current layout and
// that layout's active window; -1 and -1 while none is.
void GroupManagerCurrentPageLayout(int32_t& layout, int32_t& window);
