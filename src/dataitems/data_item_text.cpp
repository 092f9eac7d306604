/*
 * Turns a data item's value into display text: number, unit, label, layout and flags saying
 * whether it is invalid or hidden. DataItemValueText picks a conversion by the unit kind in the
 * catalogue, scales the value, formats it, then decides at the end what an invalid value shows.
 * The label functions look names up in the same catalogue and append an instance suffix, while
 * positions take their own path through DataItemPositionText into two lines. Item state is read
 * under DataItemMutex; the display mode is a separate atomic setting.
 */
#include "dataitems/data_item_text.h"

#include <atomic>
#include <cmath>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_state.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/bearing_text.h"
#include "foundation/date_time.h"
#include "foundation/number_text.h"
#include "dataitems/n2k_device_list.h"
#include "position/geodesy/position_text.h"

namespace {

constexpr tLanguageText kNoValue{{"---"}};
constexpr tLanguageText kNoBearing{{"---\xB0"}};
constexpr tLanguageText kNoTime{{"--:--"}};
// Stands for times from kTimeLimitSeconds up: 100 * 3600 = 360000 seconds, so 359999 seconds
// (99:59:59) still counts as within reach.
constexpr tLanguageText kTimeOverflow{{"99:99"}};
constexpr tLanguageText kGoingTo{{"Going To"}};
constexpr tLanguageText kGoingFrom{{"Going From"}};
constexpr tLanguageText k200kHz{{"200kHz"}};
constexpr tLanguageText k50kHz{{"50kHz"}};

// One foot in nautical miles: the position error is kept in feet.
constexpr double kFootInNm = 0.00016457883369381117;
// Travel and arrival times of 100 hours and more do not fit "hh:mm".
constexpr double kTimeLimitSeconds = 360000.0;

// Relaxed order is enough because the number stands alone: no other data is published through it.
std::atomic<int32_t> gDisplayMode{0};

tString Degrees(const tString& letter)
{
    tString unit(kDegreeSign);
    unit.Append(letter);
    return unit;
}

// Matches a single-digit zero hour: "0:45" passes, while "10:30" fails because its first zero is
// at index 1, and "00:45" fails because its colon is at index 2.
bool StartsWithZeroColon(const tString& text)
{
    return text.Length() >= 2 && text.Find(tWideChar{0, '0'}) == 0 && text.Find(tWideChar{0, ':'}) == 1;
}

// An arrival time whose travel time is too long for the durations to show
// (the boat stopped or moving away gives no travel time at all) has no
// clock time either: it shows the durations' overflow text.
bool ArrivalOutOfReach(const tDataItemState& state, int32_t id)
{
    // The test is on the travel time, not on the arrival time itself, since a clock time of day
    // says nothing about how far off it is. The total items below use the travel time of the whole
    // route in the same way.
    if (id == kItemArrivalTime || id == kItemUtcArrival) {
        return static_cast<double>(state.travelSeconds) >= kTimeLimitSeconds;
    }
    if (id == kItemTotalArrival || id == kItemTotalUtcArrival) {
        return static_cast<double>(state.totalTravelSeconds) >= kTimeLimitSeconds;
    }
    return false;
}

// An id outside the catalogue's range returns the bare table text, without suffix or lock.
// DataItemValueText reaches this function with DataItemMutex already held, so the mutex must let
// the same thread lock it again.
tString NameText(const tLanguageText* table, int32_t dataId, uint8_t instance, int32_t language, bool shortForm)
{
    tString text = LanguageText(table, language);
    if (!IsDataItemId(dataId)) return text;
    tMutexGuard lock(DataItemMutex());
    text.Append(DataItemInstanceSuffix(dataId, instance, language, shortForm));
    return text;
}

// The working state of one DataItemValueText call.
struct tFormatting {
    tString placeholder;
    // Records that a case chose its own placeholder. Without one, the end of DataItemValueText
    // falls back on the text just formatted.
    bool placeholderSet = false;
    // When false, an invalid item shows its placeholder whatever keepStale says. When true, an
    // invalid item shows it if keepStale is set and is hidden otherwise.
    bool placeholderWanted = true;
    bool valid = false;

    // Choosing a placeholder does not make the item invalid; the text is used at the end if valid
    // is still false. clearWanted makes it show even without keepStale.
    void Placeholder(const tLanguageText& text, int32_t language, bool clearWanted)
    {
        placeholder = LanguageText(&text, language);
        placeholderSet = true;
        if (clearWanted) placeholderWanted = false;
    }
};

}  // namespace

void SetDataItemDisplayMode(int32_t mode)
{
    gDisplayMode.store(mode, std::memory_order_relaxed);
}

int32_t DataItemDisplayMode()
{
    return gDisplayMode.load(std::memory_order_relaxed);
}

tString DataItemLabelText(int32_t dataId, uint8_t instance, int32_t language)
{
    return NameText(DataItemInfo(dataId).name, dataId, instance, language, false);
}

tString DataItemShortLabelText(int32_t dataId, uint8_t instance, int32_t language)
{
    return NameText(DataItemInfo(dataId).shortName, dataId, instance, language, true);
}

tString DataItemDescriptionText(int32_t dataId, int32_t language)
{
    return LanguageText(DataItemInfo(dataId).description, language);
}

// Converts value.value in place, so on return it holds display units (or a magnetic direction).
// Passing the same object again would convert it twice: start from a freshly read value for each
// call. The returned reference is out itself.
tOverlayItemText& DataItemValueText(tOverlayItemText& out, const tDataItemUnits& units, int32_t language,
                                    tDataItemValue& value, bool shortLabel, int32_t presentation, bool keepStale,
                                    bool& smallUnit)
{
    smallUnit = false;
    // Held until return, because state below is a reference into the shared core and the
    // destination, travel times and magnetic model must belong together.
    tMutexGuard lock(DataItemMutex());
    const tDataItemState& state = DataItemCore().state;
    const bool destination = state.navigating != 0;
    const int32_t displayMode = DataItemDisplayMode();

    // The caller's object may still hold another item's text, so it is reset here; cases that set
    // no unit, layout or scroll rely on these defaults.
    out.value.text.Clear();
    out.unit.text.Clear();
    out.label.text.Clear();
    out.layout = kTextLayoutNumber;
    out.shown = 1;
    out.scroll = 0;
    tFormatting f;
    f.valid = value.valid != 0;

    const int32_t id = value.dataId;
    tDataItemRef internal;
    // The category is looked up as if the item came from source {0, 0}. It therefore depends on
    // the data id alone, not on the source that delivered the value.
    internal.source = tDataSourceId{0, 0};
    internal.dataId = id;
    const int32_t category = DataItemCategory(internal);
    const tDataItemInfo& info = DataItemInfo(id);
    int32_t decimals = info.decimals;
    const uint32_t kind = info.unitKind;

    const int32_t distanceUnit = UnitChoice(units.units, kSettingDistance);
    const int32_t depthUnit = UnitChoice(units.units, kSettingDepth);

    // Decimals by magnitude: a value below zero (a closing speed away from
    // the destination, an off-course distance to the left) takes the
    // decimals of its size.
    if (kind == kUnitDistance || kind == kUnitSpeed) {
        // Rounding comes first so that the choice follows the size in display units: 9.4 rounds to
        // 9 and gets two decimals, 9.6 rounds to 10 and gets one, 99.5 rounds to 100 and gets
        // none. This must run before the switch scales value.value.
        const double r = std::round(std::fabs(value.value) * DistanceFactor(distanceUnit));
        decimals = r < 10.0 ? 2 : (r < 100.0 ? 1 : 0);
    } else if (kind == kUnitDepth) {
        // Below that limit the catalogue's decimals stay: 99.4 rounds to 99 and keeps them, 99.5
        // rounds to 100 and drops them.
        if (std::round(value.value * DepthFactor(depthUnit)) >= 100.0) decimals = 0;
    }

    // Label.
    if (value.flag != 0) {
        // A set flag means the value carries its own label text. Depth and destination items still
        // replace it in their cases below.
        out.label.text = value.text;
    } else {
        out.label.text = shortLabel ? DataItemShortLabelText(id, value.instance, language)
                                    : DataItemLabelText(id, value.instance, language);
    }

    // Captures decimals by reference, so a case that changes decimals before calling number (short
    // distances, millibars) gets the new count.
    auto number = [&](double v) { out.value.text = FormatNumberByMagnitude(v, info.formatKind, decimals); };
    const bool routeItem = category == kCategoryNavigation || category == kCategoryArrival;

    switch (kind) {
    case kUnitDistance:
    case kUnitSpeed:
        if (routeItem && !destination) f.Placeholder(kNoValue, language, true);
        // The limit applies to the value before conversion, so the switch to the short unit does
        // not depend on the unit chosen: 0.05 switches, 0.1 does not. Display mode 2 keeps the
        // long unit. smallUnit tells the caller which one was used.
        if (kind == kUnitDistance && std::fabs(value.value) < 0.1 && displayMode != 2) {
            value.value *= ShortDistanceFactor(distanceUnit);
            out.unit.text = UnitName(kUnitsShortDistance, distanceUnit, language);
            decimals = 0;
            smallUnit = true;
        } else {
            value.value *= DistanceFactor(distanceUnit);
            out.unit.text = UnitName(kind == kUnitDistance ? kUnitsDistance : kUnitsSpeed, distanceUnit, language);
        }
        if (id == kItemOffCourse && presentation == kPresentationOverlay) {
            // The side has to be taken from the sign here, because the number below is shown
            // without it.
            out.unit.text.Append(tString(value.value > 0.0 ? " R" : " L"));
        }
        // Distances and speeds show their size; the closing speed keeps its
        // sign, negative while the boat moves away from the destination.
        number(id == kItemClosingSpeed ? value.value : std::fabs(value.value));
        break;
    case kUnitShortDistance:
        value.value *= ShortDistanceFactor(distanceUnit);
        // Brings feet to nautical miles, the base the short distance factor starts from. The order
        // of the two products does not matter: 30 feet is about 0.00494 nautical miles.
        if (id == kItemPositionError) value.value *= kFootInNm;
        out.unit.text = UnitName(kUnitsShortDistance, distanceUnit, language);
        number(value.value);
        break;
    case kUnitAltitude: {
        const int32_t altitudeUnit = UnitChoice(units.units, kSettingAltitude);
        value.value *= AltitudeFactor(altitudeUnit);
        out.unit.text = UnitName(kUnitsAltitude, altitudeUnit, language);
        number(value.value);
        break;
    }
    case kUnitDirection: {
        if ((id == kItemBearing || id == kItemCourse) && !destination) f.Placeholder(kNoBearing, language, true);
        const int32_t reference = UnitChoice(units.units, kSettingHeading);
        // Directions arrive as true; reference 1 is magnetic and needs the model held in the
        // shared state.
        if (reference == 1) value.value = state.magneticModel.TrueToMagnetic(value.value);
        if (displayMode != 1) out.unit.text = UnitName(kUnitsReference, reference, language);
        BearingText(out.value.text, value.value, displayMode, tString());
        break;
    }
    case kUnitPressure: {
        const int32_t pressureUnit = UnitChoice(units.units, kSettingPressure);
        value.value *= PressureFactor(pressureUnit);
        out.unit.text = UnitName(kUnitsPressure, pressureUnit, language);
        // Overrides the catalogue's decimals and has to come before number.
        if (pressureUnit == kPressureMillibar) decimals = 1;
        number(value.value);
        break;
    }
    case kUnitTemperature: {
        const int32_t temperatureUnit = UnitChoice(units.units, kSettingTemperature);
        // Temperatures arrive in Celsius, so unit choice 0 is the one that needs converting.
        if (temperatureUnit == 0) value.value = CelsiusToFahrenheit(value.value);
        out.unit.text = Degrees(UnitName(kUnitsTemperature, temperatureUnit, language));
        number(value.value);
        break;
    }
    case kUnitVoltage:
        // This item is kept in hundredths: 1380 becomes 13.8. Other items of this kind are used
        // unscaled.
        if (id == kItemVoltage) value.value *= 0.01;
        out.unit.text = UnitName(kUnitsVoltage, 0, language);
        number(value.value);
        break;
    case kUnitDepth:
        // The label names the sounder frequency, replacing both the catalogue name and a label
        // carried by the value.
        out.label.text = LanguageText(id == kItemDepth ? &k200kHz : &k50kHz, language);
        value.value *= DepthFactor(depthUnit);
        out.unit.text = UnitName(kUnitsDepth, depthUnit, language);
        number(value.value);
        break;
    case kUnitVolume:
    case kUnitFlowRate: {
        const int32_t volumeUnit = UnitChoice(units.units, kSettingVolume);
        value.value *= VolumeFactor(volumeUnit);
        out.unit.text = UnitName(kind == kUnitVolume ? kUnitsVolume : kUnitsFlowRate, volumeUnit, language);
        number(value.value);
        break;
    }
    case kUnitEngineSpeed:
        out.unit.text = UnitName(kUnitsEngineSpeed, 0, language);
        number(value.value);
        break;
    case kUnitCurrent:
        out.unit.text = UnitName(kUnitsCurrent, 0, language);
        number(value.value);
        break;
    case kUnitEconomy:
        value.value *= DistanceFactor(distanceUnit);
        out.unit.text = UnitName(kUnitsEconomy, distanceUnit, language);
        number(value.value);
        break;
    case kUnitPercent:
    case kUnitTrim:
        out.unit.text = tString("%");
        number(value.value);
        break;
    case kUnitPlainNumber:
        // No placeholder is set, so an invalid plain number still shows its formatted digits and
        // is marked invalid.
        f.placeholderWanted = false;
        number(value.value);
        break;
    case kUnitClockTime:
    case kUnitDuration: {
        tDateTime t;
        // The cast drops fractions of a second.
        t.FromSeconds(static_cast<int64_t>(value.value));
        if (kind == kUnitClockTime) {
            // UTC items use time format 0 whatever the user's setting; other clock times follow
            // it.
            const bool utc = id == kItemUtcArrival || id == kItemTotalUtcArrival || id == kItemUtcTime;
            out.value.text = t.FormatTime(utc ? 0 : units.dateTime.timeFormat, 0, false);
        } else {
            out.value.text = t.FormatTime(2, 0, false);
            // Durations under an hour lose the leading zero: "0:45" becomes ":45".
            if (StartsWithZeroColon(out.value.text)) out.value.text.Erase(0, 1);
        }
        out.layout = kTextLayoutTime;
        if (kind == kUnitClockTime && destination && ArrivalOutOfReach(state, id)) {
            // Written straight into the value text, since a placeholder would have no effect on a
            // value marked valid.
            out.value.text = LanguageText(&kTimeOverflow, language);
        }
        if (routeItem) {
            if (!destination) {
                f.Placeholder(kNoTime, language, true);
            } else if (value.value >= kTimeLimitSeconds) {
                f.Placeholder(kTimeOverflow, language, false);
            }
        } else if (kind == kUnitClockTime && category != kCategoryClock) {
            f.Placeholder(kNoTime, language, true);
        }
        break;
    }
    case kUnitDate: {
        // The date comes from the shared local time and not from value, which is why the item is
        // marked valid whatever value.valid says.
        tDateTime local = state.localTime;
        out.value.text = local.FormatDate(language, units.dateTime.dateFormat, true);
        f.valid = true;
        out.layout = kTextLayoutText;
        break;
    }
    case kUnitHours: {
        tWideChar digits[kFixedTextSize];
        const int32_t n = FormatDouble(digits, value.value, decimals);
        out.value.text.Clear();
        // Copies exactly the n characters FormatDouble reports, so nothing here depends on a
        // terminator in digits.
        for (int32_t i = 0; i < n; ++i) out.value.text.AppendWideChar(digits[i]);
        f.placeholderWanted = false;
        out.layout = kTextLayoutTime;
        break;
    }
    case kUnitSpecial:
        out.layout = kTextLayoutText;
        f.placeholderWanted = false;
        if (id == kItemDestination) {
            tString target;
            // Runs with DataItemMutex held, so a lock taken inside GetTargetName comes after that
            // one; taking them in the opposite order elsewhere could deadlock.
            if (destination) tNavigationFollower::The().GetTargetName(target);
            out.value.text = destination ? target : LanguageText(&kNoValue, language);
            if (shortLabel) {
                out.label.text = LanguageText(info.shortName, language);
            } else {
                out.label.text = LanguageText(state.legDirection < 0.0 ? &kGoingTo : &kGoingFrom, language);
                out.label.text.AppendChar(':');
            }
            // Validity follows the destination, not value.valid. Without a destination the "---"
            // above becomes the fallback placeholder and stays visible.
            f.valid = destination;
            out.scroll = 1;
        } else if (id == kItemPosition || id == kItemLatitude || id == kItemLongitude) {
            // Left empty on purpose: the coordinates need two lines, which DataItemPositionText
            // produces.
            out.value.text.Clear();
            out.label.text.Clear();
        }
        break;
    default:  // no item
        f.valid = false;
        break;
    }

    // Must precede the block below, which overwrites the value text with the placeholder.
    if (!f.valid && !f.placeholderSet) f.placeholder = out.value.text;
    if (!f.valid) {
        if (!f.placeholderWanted) {
            out.value.text = f.placeholder;
        } else if (keepStale) {
            out.value.text = f.placeholder;
            // A unit with no number beside it is removed, unless the presentation asks to keep it.
            if (out.value.text.IsEmpty() && presentation != kPresentationKeepUnit) out.unit.text.Clear();
        } else {
            out.value.text.Clear();
            out.shown = 0;
        }
    }
    out.invalid = f.valid ? 0 : 1;
    return out;
}

// The text goes to line1 and line2; of out, just scroll, invalid and shown are set. With
// showInvalid an invalid position is still formatted and shown, but marked invalid.
tOverlayItemText& DataItemPositionText(const tDataItemRef& ref, tOverlayItemText& out,
                                       const tPositionFormatContext& context, tString& line1, tString& line2,
                                       bool showInvalid, int32_t format)
{
    const tDataItemPosition position = DataSourcePosition(ref);
    out.scroll = 0;
    if (!position.valid && !showInvalid) {
        line1.Clear();
        line2.Clear();
        out.invalid = 1;
        out.shown = 0;
        return out;
    }
    tString third;
    bool north = false;
    (void)FormatPosition(context, tLatLon{position.latitude, position.longitude}, line1, line2, third, north, ' ',
                         format);
    if (!third.IsEmpty()) {
        // Measured before line1 grows, so that the third part starts in the column where the
        // second does. If line1 has 5 characters, the second part starts after 6, and line2 gets 6
        // spaces before the third part.
        const int32_t indent = line1.Length() + 1;
        line1.AppendChar(' ');
        line1.Append(line2);
        line2.Clear();
        line2.PadLeft(indent, ' ');
        line2.Append(third);
    }
    out.invalid = position.valid ? 0 : 1;
    out.shown = 1;
    return out;
}
