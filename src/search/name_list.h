// The alphabetical name list of a map category across every loaded map
// library, as the find-by-name pages show it: request 64 builds a page of
// names around a text with the best-matching name at a chosen row, and
// ScrollNameList moves a page forward or backward in the caller's task.
//
// Both walk the sorted search indexes of all libraries at once, one cursor
// per index and direction, and merge them: equal names from several
// indexes (or several records of one) become one entry that counts its
// occurrences.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "search/data_search_mails.h"

// Request 64's worker: a page of query.pageSize names around query.text
// with about query.rowsBefore names before it, posted as reply 63 (status 1
// and no entries when the name-list cancel stamp was raised after the
// request was made).
void GetNameListPage(const tNameListRequest& request, tMailboxHandle reply);

// Moves page by steps names (forward when steps >= 0, else backward) into
// newPage, which keeps page's size; newPage may be page itself. stepsTaken
// is the signed number of names the list still had. Returns 0.
int32_t ScrollNameList(const tNameListQuery& query, const tCountedArray<tNameListEntry>& page, int16_t steps,
                       tCountedArray<tNameListEntry>& newPage, int16_t& stepsTaken);
