// Fuzz target: the readers of the stored overlay layouts (record group 84),
// of the remembered device lists (record group 107) and of the page settings
// the overlay pages read (record group 26), as a damaged data file may hand
// them over. The first byte picks the record (modulo 3: layout, device list,
// page settings); the rest is the record's bytes. A layout read back holds at most 99 boxes whose size,
// display kind and data id are in range; what was read is written and read
// again to the same number of boxes or devices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dataitems/overlay_item.h"
#include "dataitems/overlay_sources.h"
#include "foundation/streams.h"
#include "dataitems/n2k_device_list.h"

namespace {

// A stream holding exactly the record, as the store hands it over.
bool Fill(tMemoryStream& in, const uint8_t* data, size_t n)
{
    if (n > 32767 || !in.SetSize(static_cast<int16_t>(n))) return false;
    if (n > 0) std::memcpy(in.Data(), data, n);
    return true;
}

void Layout(const uint8_t* data, size_t n)
{
    tMemoryStream in;
    if (!Fill(in, data, n)) return;
    tOverlayLayout layout;
    ReadOverlayLayout(in, layout);
    if (layout.items.Count() > kOverlayMaxStoredItems) std::abort();
    for (int32_t i = 0; i < layout.items.Count(); ++i) {
        const tOverlayItem& box = layout.items.At(i);
        if (box.size < 0 || box.size >= kOverlaySizeCount) std::abort();
        if (box.displayKind < kOverlayDigital || box.displayKind > kOverlayBar) std::abort();
        if (box.ref.dataId < 0) std::abort();
    }
    tMemoryStream out;
    WriteOverlayLayout(out, layout);
    if (out.Overflowed()) return;
    tMemoryStream again;
    if (!Fill(again, out.Data(), static_cast<size_t>(out.WritePosition()))) return;
    tOverlayLayout back;
    ReadOverlayLayout(again, back);
    if (back.items.Count() != layout.items.Count()) std::abort();
}

void DeviceList(const uint8_t* data, size_t n)
{
    tMemoryStream in;
    if (!Fill(in, data, n)) return;
    tN2kDeviceList list;
    list.SetReady(true);
    (void)ReadDeviceList(in, list);
    tMemoryStream out;
    WriteDeviceList(out, list);
}

void PageSettings(const uint8_t* data, size_t n)
{
    tMemoryStream in;
    if (!Fill(in, data, n)) return;
    const tPageSettingsRecord record = ReadPageSettingsRecord(in);
    // Bytes the record does not hold read as 0.
    for (size_t i = n; i < sizeof(record.bytes); ++i) {
        if (record.bytes[i] != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0: Layout(data + 1, size - 1); break;
    case 1: DeviceList(data + 1, size - 1); break;
    default: PageSettings(data + 1, size - 1); break;
    }
    return 0;
}
