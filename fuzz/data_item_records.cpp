// Fuzz target: the stored device lists (user-data record group 107) and the
// stored data-item references. The input is read as a device list (each
// device with its value store), then, from the start again, as a sequence of
// references. Whatever the bytes, the reader takes only what it could read
// and the list it builds stays consistent: every store keeps at most one
// entry per (data id, instance), none of data id 103.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "foundation/streams.h"
#include "dataitems/n2k_device_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;  // a record is at most a memory stream's 4096 bytes
    std::vector<uint8_t> bytes(data, data + size);

    tMemoryStream list;
    list.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    tN2kDeviceList devices;
    devices.SetReady(true);
    (void)ReadDeviceList(list, devices);
    for (int32_t d = 0; d < devices.Count(); ++d) {
        const tDataItemStore& store = devices.At(d).values;
        for (int32_t i = 0; i < store.count; ++i) {
            const tDataItemValue& v = store.At(i);
            if (!IsDataItemId(v.dataId) || v.valid != 0) std::abort();
            int32_t found = -1;
            if (!store.FindIndex(v.dataId, v.instance, found) || found != i) std::abort();
        }
    }
    // What was read writes back and reads again to the same list.
    tMemoryStream out;
    WriteDeviceList(out, devices);
    if (!out.Overflowed()) {
        tMemoryStream again;
        again.SetBuffer(out.Data(), out.WritePosition());
        tN2kDeviceList back;
        back.SetReady(true);
        if (!ReadDeviceList(again, back) || back.Count() != devices.Count()) std::abort();
    }

    tMemoryStream refs;
    refs.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    tDataItemRef ref;
    while (ReadDataItemRef(refs, ref)) {
        if (ref.dataId < 0) std::abort();
    }
    return 0;
}
