// The stream form of tString: a u32 byte count (at most 1024), then the
// narrow text with page markers.
#include <cstring>

#include "foundation/streams.h"
#include "foundation/string.h"

namespace {

constexpr int32_t kMaxStoredText = 1024;

// The longest prefix of text[0..n) not longer than limit that does not end
// inside a "|d|" page marker.
int32_t CutOutsideMarker(const char* text, int32_t n, int32_t limit)
{
    if (n <= limit) {
        return n;
    }
    int32_t i = 0;
    int32_t lastSafe = 0;
    while (i < limit) {
        if (text[i] == '|' && i + 2 < n && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] == '|') {
            if (i + 3 > limit) {
                break;
            }
            i += 3;
        } else {
            ++i;
        }
        lastSafe = i;
    }
    return lastSafe;
}

}  // namespace

tBufferedStream& tBufferedStream::WriteString(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> text = s.ToText(&n);
    if (!text) {
        n = 0;
    }
    n = CutOutsideMarker(text.Get(), n, kMaxStoredText);
    WriteU32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        WriteU8(static_cast<uint8_t>(text.Get()[i]));
    }
    return *this;
}

tBufferedStream& tBufferedStream::ReadString(tString& s)
{
    int32_t count = 0;
    ReadI32(count);
    if (!LastReadOk()) {
        return *this;
    }
    if (count < 0 || count > kMaxStoredText) {
        // A damaged or foreign record: the bytes behind the count cannot be
        // trusted, so the loader must fall back to its defaults.
        MarkFailed();
        s.SetCapacity(0);
        return *this;
    }
    if (count == 0) {
        s.SetCapacity(0);
        return *this;
    }
    char text[kMaxStoredText];
    std::memset(text, 0, sizeof text);
    ReadBytes(text, count);
    s = tString(text, count);
    return *this;
}
