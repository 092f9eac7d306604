// What pages ask of the GroupManager in the search page tests, read back raw
// from the shared page driver's stand-in GroupManager mailbox (pop-ups opened
// and closed, tones, repaints).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"
#include "ui/framework/window.h"

// Registers the mailbox once per process (from the test thread).
void InstallPageRequests();
// Takes every request posted since the last call.
std::vector<tSharedRef<tMail>> TakePageRequests();
// The windows handed to the GroupManager with tWindow::OpenChildWindow, in
// order.
std::vector<tSharedRef<tWindow>> OpenedWindows(const std::vector<tSharedRef<tMail>>& requests);
// The number of requests with id.
int32_t CountRequests(const std::vector<tSharedRef<tMail>>& requests, int16_t id);
