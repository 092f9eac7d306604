/*
 * Loads and stores the last known position as four doubles, starting from defaults chosen by
 * model. Loading fills in the defaults, reads the record over them, then checks the position, so
 * the caller receives a position within range even from a damaged record.
 */
#include "position/gps/last_position.h"

#include <numbers>

#include "foundation/streams.h"
#include "host/product_model.h"
#include "userdata/settings_records.h"

namespace {

constexpr double kGeneralLatitude = 0.63092808884;
constexpr double kGeneralLongitude = -1.6727756241;
constexpr double kGeneralAltitude = 700.0;

tLastPosition FamilyDefaults()
{
    tLastPosition last;
    switch (SelectModel()) {
    case 2:
        last.position = MercatorToLatLon(tMercatorPoint{5298547, -12028945});
        last.altitude = 5100.0;
        break;
    case 3:
        last.position = MercatorToLatLon(tMercatorPoint{8247139, 1989545});
        last.altitude = 100.0;
        break;
    default:
        last.position = tLatLon{kGeneralLatitude, kGeneralLongitude};
        last.altitude = kGeneralAltitude;
        break;
    }
    return last;
}

void WriteLast(tMemoryStream& out, const tLastPosition& last)
{
    // The reader in LoadLastPosition takes the doubles in this same order, so both must change
    // together.
    out.WriteDouble(last.position.latitude).WriteDouble(last.position.longitude);
    out.WriteDouble(last.altitude).WriteDouble(last.course);
}

}  // namespace

void LoadLastPosition(tLastPosition& out)
{
    out = FamilyDefaults();
    LoadStreamedRecord(
        kLastPositionGroup, 0,
        [&](tMemoryStream& in) {
            in.ReadDouble(out.position.latitude).ReadDouble(out.position.longitude);
            in.ReadDouble(out.altitude).ReadDouble(out.course);
        },
        [&](tMemoryStream& s) { WriteLast(s, out); });
    constexpr double kPi = std::numbers::pi;
    // Testing for inside the range and negating it also catches NaN, which fails every comparison.
    // The altitude is replaced along with the position because it belongs to that place; the
    // replacement is not written back here.
    if (!(out.position.latitude >= -kPi && out.position.latitude <= kPi) ||
        !(out.position.longitude >= -kPi && out.position.longitude <= kPi)) {
        out.position = tLatLon{kGeneralLatitude, kGeneralLongitude};
        out.altitude = kGeneralAltitude;
    }
    out.course = 0.0;
}

void StoreLastPosition(const tLastPosition& last)
{
    StoreStreamedRecord(kLastPositionGroup, 0, [&](tMemoryStream& s) { WriteLast(s, last); });
}
