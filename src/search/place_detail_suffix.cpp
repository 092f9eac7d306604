/*
 * Builds the suffix with its own leading separator, so a caller can append it directly; an empty
 * string means no detail.
 */
#include "search/place_detail_suffix.h"

tString PlaceRecordDetailSuffix(const tString& name, const tPlaceRecord& place)
{
    const tString& city = place.texts[0];
    const tString& state = place.texts[2];
    const tString& country = place.texts[3];
    tString out;
    // A city never shows its own name as detail: with state "Bavaria" and no country it gets
    // nothing.
    if (place.IsCity()) {
        if (state.Length() == 2) {
            out = tString(", ");
            out.Append(state);
        } else if (!country.IsEmpty()) {
            out = tString(" ");
            out.Append(country);
        }
    } else if (!city.IsEmpty() && name.Length() < 20) {
        // Only the name's length counts: 19 characters still get the city, however long that is.
        out = tString(" (");
        out.Append(city);
        out.AppendChar(')');
    }
    return out;
}
