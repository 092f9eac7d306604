// Fuzz target: the navigation state record (group 27) as a user-data archive
// or the store hands it over, read, written again and read back with the
// same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "position/navigation/nav_route_legs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    tMemoryStream in;
    for (size_t i = 0; i < size; ++i) in.WriteU8(data[i]);
    (void)in.SetSize(static_cast<int16_t>(size));
    tNavigationState state;
    ReadNavigationState(in, state);
    if (in.Failed() || in.EndOfData()) return 0;
    tMemoryStream out;
    WriteNavigationState(out, state);
    (void)out.SetSize(static_cast<int16_t>(out.WritePosition()));
    tNavigationState back;
    ReadNavigationState(out, back);
    // Names pass through the text form's page markers, which need not
    // come back byte for byte; the other fields must.
    if (back.route != state.route || back.leg != state.leg || back.targetKind != static_cast<int16_t>(state.targetKind) ||
        back.active != state.active || back.targetWaypoint != state.targetWaypoint ||
        back.routeEndValue != state.routeEndValue) {
        std::abort();
    }
    return 0;
}
