// What the overlay layouts read of the event generator and the page
// settings, each in one place.
#pragma once

#include <cstdint>

#include "dataitems/data_item_catalogue.h"
#include "foundation/data_item_ref.h"
#include "foundation/data_item.h"

class tBufferedStream;

// The event generator's water-temperature item, read under the data-item
// mutex (no item when there is none).
[[nodiscard]] tDataItemRef OverlayWaterTemperatureRef();
// The event generator's blink phase (1 shown, 0 hidden).
[[nodiscard]] uint8_t OverlayBlinkPhase();
// Whether the page settings (record group 26, second byte) hide the GPS items.
[[nodiscard]] bool OverlayGpsItemsHidden();
// The page settings record (record group 26) as stored; all zero when
// there is none. The one reader of the record: the search front end and the
// navigation follower read it here too.
[[nodiscard]] tPageSettingsRecord OverlayPageSettings();
// Its stream form: up to 12 bytes; bytes the stream does not hold read as 0
// (stored counts those it held).
[[nodiscard]] tPageSettingsRecord ReadPageSettingsRecord(tBufferedStream& stream);
// The event generator's local-clock flag, read under the data-item mutex.
[[nodiscard]] uint8_t OverlayLocalClockFlag();
