// The screen refresh request the event generator sends the GroupManager
// (service 11, request 11) after it has handed an event to a window: the
// GroupManager's own request mail, the mail header, then the i32 level.
#pragma once

#include <cstdint>

#include "foundation/group_manager_requests.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"

inline constexpr int16_t kGroupManagerRefreshId = kGmRequestRefresh;

// Refresh levels: 2 a full redraw, 1 a partial one, 0 a redraw after the
// GroupManager's short delay.
inline constexpr int32_t kRefreshDelayed = 0;
inline constexpr int32_t kRefreshPartial = 1;
inline constexpr int32_t kRefreshFull = 2;

// The level is its value.
using tRefreshRequestMail = tGmRequestRefreshMail;

// Posts the request to the GroupManager's mailbox (looked up in the service
// registry) without waiting. A request that cannot be delivered (no
// GroupManager yet, full queue, no memory) is dropped, as every GroupManager
// request is. Any task may call it.
void RequestGroupManagerRefresh(int32_t level);
