// The web server's request reading: any bytes as the head read so far, cut
// at every length, must give a known status and never read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "system/web_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t length = size > 64 ? size - 64 : 0; length <= size; ++length) {
        const bool complete = WebHeadComplete(text, length);
        const tWebRoute route = WebRouteRequest(text, length);
        switch (route.status) {
        case 0:
            if (length != 0) std::abort();
            break;
        case 200:
            if (route.target == eWebTarget::kNone) std::abort();
            break;
        case 400:
        case 404:
        case 405:
        case 431:
            if (route.target != eWebTarget::kNone) std::abort();
            break;
        default: std::abort();
        }
        (void)complete;
    }
    return 0;
}
