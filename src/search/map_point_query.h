// Request 0 of the DataSearch task: what map feature lies under the map
// cursor of a map view (the cursor's information callout).
//
// The worker builds a draw job of its own for the sending view (a copy of
// its viewport, the view's slot = the map-view number 0..4, the language),
// lets the view's highlighted features take part, and runs the map's query
// at a point with the request's two pick radii while it holds the view
// slot's mutex (so the view is not redrawn meanwhile) and the library list
// for reading (the slot mutex first, the order the Database task takes
// them in). The query measures from the position as the request's viewport
// places it on the screen, as the picks of the user's data do.
//
// The point-query abort flag is lowered when the query starts and polled by
// the map walk: raised meanwhile, the walk stops and the reply carries what
// was found so far. Every request is answered (reply 1); nothing under the
// point gives found 0, kind 14 and second word 1. A map-view number outside
// 0..4 has no view slot and is answered with nothing found.
#pragma once

#include "kernel/mail.h"
#include "search/data_search_mails.h"

void FindFeatureAtPoint(const tMapPointQuery& request, tMailboxHandle reply);
