// Helpers for the start-up tests: code run in kernel tasks, bounded
// real-time waits and mailbox draining.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/mail.h"

// Runs body in a new task (priority as given) and waits for it to end; false
// when it did not end in time.
bool InTask(const std::function<void()>& body, uint8_t priority = 40);

// Starts body in a new task and returns at once (for bodies that never end).
void StartTask(const char* name, uint8_t priority, std::function<void()> body);

// Waits (real time, bounded) until pred holds; false on time-out.
bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs = 5000);

// Takes every mail queued in box, in order.
std::vector<tSharedRef<tMail>> Drain(tMailbox& box);
