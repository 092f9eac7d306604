// The map database's symbols: the 27 images of bitmap set 2 that map and
// chart drawing use (points, floats, posts, towers, height and flow
// stations).
#pragma once

// Fills bitmap set 2 of the system's resource manager with the 27 map
// symbols, columns 0..26, each with its centre as hot spot. Run when the
// Graphics service has registered; running it again stores the same images.
void MapSymbolRegistration();
