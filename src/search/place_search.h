// The places of a map category around a position (request 89): the map's
// area search grows squares around the reference and hands each matching
// feature to a list that keeps the nearest ones, without duplicates (the
// same name within 2 map units on both axes). The list goes to the
// requester as reply 25 every 500 ms while the search runs and once more,
// marked final, when it ends without being cancelled through the
// place-search cancel stamp.
#pragma once

#include "kernel/mail.h"
#include "search/data_search_mails.h"

void SearchPlacesNearby(const tPlacesNearbyRequest& request, tMailboxHandle reply);
