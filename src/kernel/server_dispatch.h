// The dispatch every server loop shares: a mail's id picks its handler from
// the server's request table (ids from 0) or notification table (ids from
// 10000). The tables are plain data, one handler per id; an empty slot
// means the id is accepted and ignored.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/mail.h"

using tMailHandler = void (*)(tSharedRef<tMail>& mail);

struct tServerTables {
    int32_t service;
    std::span<const tMailHandler> requests;       // id 0, 1, ...
    std::span<const tMailHandler> notifications;  // id 10000, 10001, ...
};

enum class eDispatch {
    kHandled,      // a handler ran
    kNoHandler,    // the id has a slot, but no handler
    kForeign,      // the mail belongs to another service
    kUnknownId,    // the id lies past its table
};

// Runs the handler for mail's id. The caller releases the mail afterwards.
eDispatch ServerDispatch(const tServerTables& tables, tSharedRef<tMail>& mail);
