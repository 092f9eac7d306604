// Live values from the GPS and Navigation servers' mails: once those
// services come up the EventGenerator subscribes to GPS time and fix mails
// and to the navigation mail, and every such mail fills the data-item state
// (dataitems/data_item_state.h) that computed items and the unit's own GPS
// device read.
#pragma once

#include "foundation/shared_ref.h"
#include "kernel/mail.h"

// Looks at one mail of the EventGenerator's mailbox. Subscribes on the
// service notices of GPS and Navigation, feeds the state from GPS time, fix
// and navigation mails. Takes nothing away: the mail goes on to its usual
// handlers.
void DataItemSeeMail(const tSharedRef<tMail>& mail, tMailboxHandle own);
