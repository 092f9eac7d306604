// The Sonar task (service 20): receives its requests and the GPS fixes and
// hands them to the sonar object (sonar.h).
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"

// Task entry (from the task table).
void SonarTask(int32_t arg);
// Dispatches one mail of the Sonar task (tests drive the task through it).
void SonarDispatch(tSharedRef<tMail>& mail);
