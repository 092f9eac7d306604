// The task table: every task and server of the unit, in the order start-up
// starts them.
#pragma once

#include <array>
#include <cstdint>

#include "kernel/init_server.h"

inline constexpr int16_t kTaskTableRowCount = 28;
extern const std::array<tTaskTableRow, kTaskTableRowCount> kTaskTable;
