// The DataSearch task (service 5): runs the long jobs other tasks post to
// it, one request at a time, through its request table; each job posts its
// own answers to the reply mailbox its request names. Mails of another
// service, ids without a handler and notification ids are released
// unanswered.
#pragma once

#include <cstdint>

#include "kernel/server_dispatch.h"

inline constexpr int32_t kDataSearchRequestIds = 92;       // ids 0..91
inline constexpr int32_t kDataSearchNotificationIds = 28;  // ids 10000..10027

// The request and notification tables as data.
[[nodiscard]] const tServerTables& DataSearchTables();

// Task entry (from the task table): registers service 5 and serves its
// mailbox for ever.
void DataSearchTask(int32_t arg);
