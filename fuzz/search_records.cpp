// Fuzz target: the readers of the find pages' stored queries (records 69 and
// 78) and of the recent finds (record 102), as a damaged data file may hand
// them over. The first byte picks the record; the rest is the record's
// bytes. Every read must stop at the record's end; a query that fails to
// read is the defaults, the recent finds at most 20 entries; what was read
// is written back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "search/recent_finds.h"
#include "search/search_records.h"

namespace {

// A stream holding exactly the record, as the store hands it over.
bool Fill(tMemoryStream& in, const uint8_t* data, size_t n)
{
    if (n > 32767 || !in.SetSize(static_cast<int16_t>(n))) return false;
    if (n > 0) std::memcpy(in.Data(), data, n);
    return true;
}

template <class Q>
void RoundTrip(const uint8_t* data, size_t n)
{
    tMemoryStream in;
    if (!Fill(in, data, n)) return;
    Q q;
    if (!q.Read(in)) return;
    tMemoryStream out;
    q.Write(out);
    if (out.Overflowed()) return;
    tMemoryStream again;
    if (!Fill(again, out.Data(), static_cast<size_t>(out.WritePosition()))) return;
    Q back;
    if (!back.Read(again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t* record = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 3) {
    case 0:
        RoundTrip<tFindStreetsQuery>(record, n);
        break;
    case 1:
        RoundTrip<tFindAddressQuery>(record, n);
        break;
    default: {
        tMemoryStream in;
        if (!Fill(in, record, n)) break;
        tRecentFindsList list;
        list.Read(in);
        if (list.Count() > kRecentFindsMax) std::abort();
        tMemoryStream out;
        list.Write(out);
        break;
    }
    }
    return 0;
}
