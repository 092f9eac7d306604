/*
 * Checks service, id range and slot in turn, so a refused mail reaches no handler.
 */
#include "kernel/server_dispatch.h"

eDispatch ServerDispatch(const tServerTables& tables, tSharedRef<tMail>& mail)
{
    if (mail->service != tables.service) return eDispatch::kForeign;
    const bool notification = mail->id >= kMailSyncIdBase;
    const std::span<const tMailHandler> table = notification ? tables.notifications : tables.requests;
    // Id 10002 becomes index 2 of the notifications; a negative id stays negative and is refused
    // below.
    const int32_t index = notification ? mail->id - kMailSyncIdBase : mail->id;
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return eDispatch::kUnknownId;
    if (table[static_cast<size_t>(index)] == nullptr) return eDispatch::kNoHandler;
    table[static_cast<size_t>(index)](mail);
    return eDispatch::kHandled;
}
