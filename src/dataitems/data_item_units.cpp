/*
 * Turns stored unit choices into unit names and conversion factors for displayed values.
 * LoadDataItemUnits takes a snapshot of the settings, UnitChoice reduces one setting to a usable
 * index, and that index selects a name through UnitName and a multiplier through the factor
 * functions. Name rows and factor tables must keep the same order, or a number would appear beside
 * the wrong unit. The tables are constant, so the lookups share no changing state.
 */
#include "dataitems/data_item_units.h"

#include <cmath>
#include <iterator>

namespace {

// Unit names by group and choice; a group lists its names up to a null.
constexpr int32_t kMaxChoices = 4;

constexpr tLanguageText kTrue{{"true"}};
constexpr tLanguageText kMag{{"mag"}};
constexpr tLanguageText kMi{{"mi"}};
constexpr tLanguageText kNm{{"nm"}};
constexpr tLanguageText kKm{{"km"}};
constexpr tLanguageText kFt{{"ft"}};
constexpr tLanguageText kM{{"m"}};
constexpr tLanguageText kInch{{"\""}};
constexpr tLanguageText kCm{{"cm"}};
constexpr tLanguageText kMph{{"mph"}};
constexpr tLanguageText kKn{{"kn"}};
constexpr tLanguageText kKph{{"kph"}};
constexpr tLanguageText kF{{"F"}};
constexpr tLanguageText kC{{"C"}};
constexpr tLanguageText kV{{"V"}};
constexpr tLanguageText kFa{{"fa"}};
constexpr tLanguageText kInHg{{"\"Hg"}};
constexpr tLanguageText kMb{{"mb"}};
constexpr tLanguageText kPsi{{"PSI"}};
constexpr tLanguageText kKpa{{"kPa"}};
constexpr tLanguageText kL{{"L"}};
constexpr tLanguageText kGal{{"gal"}};
constexpr tLanguageText kLHr{{"L/hr"}};
constexpr tLanguageText kGalHr{{"gal/hr"}};
constexpr tLanguageText kRpm{{"RPM"}};
constexpr tLanguageText kRadS{{"rad/s"}};
constexpr tLanguageText kDegS{{"deg/s"}};
constexpr tLanguageText kAmps{{"Amps"}};
constexpr tLanguageText kMpg{{"mpg"}};
constexpr tLanguageText kNmGal{{"nm/gal"}};
constexpr tLanguageText kKmGal{{"km/gal"}};

// The distance setting indexes the distance, short-distance and speed rows alike. That is why "ft"
// stands twice in the short-distance row: statute and nautical share it, and metres must stay at
// index 2. Slots left out of a row are null, which UnitName relies on.
constexpr const tLanguageText* kUnitNames[kUnitGroupCount][kMaxChoices] = {
    {&kTrue, &kMag},                 // direction reference
    {&kMi, &kNm, &kKm},              // distance
    {&kFt, &kFt, &kM},               // short distance
    {&kFt, &kM, &kInch},             // altitude
    {&kInch, &kCm},                  // small length
    {&kMph, &kKn, &kKph},            // speed
    {&kF, &kC},                      // temperature
    {&kV},                           // voltage
    {&kFt, &kFa, &kM},               // depth
    {&kInHg, &kMb, &kPsi, &kKpa},    // pressure
    {&kL, &kGal},                    // volume
    {&kLHr, &kGalHr},                // flow rate
    {&kRpm},                         // engine speed
    {&kRadS, &kDegS},                // turn rate
    {&kAmps},                        // current
    {&kMpg, &kNmGal, &kKmGal},       // fuel economy
};

// Number of choices of each group-4 setting (0: not a unit choice).
constexpr int32_t kSettingChoices[kUnitSettingCount] = {3, 2, 3, 3, 0, 2, 4, 2};

constexpr double kDistanceFactors[] = {1.15077944802, 1.0, 1.8519999999942989};
constexpr double kShortDistanceFactors[] = {6076.1154855456, 6076.1154855456, 1851.9999999942988};
constexpr double kAltitudeFactors[] = {1.0, 0.3048, 39.37007874015748};
constexpr double kDepthFactors[] = {1.0, 0.16666666666666666, 0.3048};
constexpr double kPressureFactors[] = {2.036021, 68.9475729317, 1.0, 6.89475729317};
constexpr double kVolumeFactors[] = {3.785411784, 1.0};

// The bound comes from the array itself, so a longer table widens the accepted range. The fallback
// is row 0, which is not always a factor of 1: DepthFactor(7) gives 1.0, but PressureFactor(7)
// gives 2.036021.
template <size_t N>
double Pick(const double (&table)[N], int32_t choice)
{
    return choice >= 0 && choice < static_cast<int32_t>(N) ? table[choice] : table[0];
}

}  // namespace

int32_t UnitChoice(const tUnitSettings& settings, int32_t setting)
{
    if (setting < 0 || setting >= kUnitSettingCount) return 0;
    const int32_t v = settings.units[setting];
    const int32_t n = kSettingChoices[setting];
    // A count of 0, as for setting 4, returns the stored number unchecked, so such a result must
    // not be used as a table index.
    return n == 0 ? v : (v >= 0 && v < n ? v : 0);
}

tString UnitName(int32_t group, int32_t choice, int32_t language)
{
    if (group < 0 || group >= kUnitGroupCount) return tString();
    const tLanguageText* const* names = kUnitNames[group];
    // The range test guards the array access; the null test below it catches short rows.
    // Temperature with choice 3 passes the first, finds null and yields "F".
    const tLanguageText* name = choice >= 0 && choice < kMaxChoices ? names[choice] : nullptr;
    return LanguageText(name != nullptr ? name : names[0], language);
}

double DistanceFactor(int32_t distanceUnit)
{
    return Pick(kDistanceFactors, distanceUnit);
}

double ShortDistanceFactor(int32_t distanceUnit)
{
    // Rounding makes 6076.115 into 6076 and 1851.99999 into 1852.
    return std::round(Pick(kShortDistanceFactors, distanceUnit));
}

double AltitudeFactor(int32_t altitudeUnit)
{
    return Pick(kAltitudeFactors, altitudeUnit);
}

double DepthFactor(int32_t depthUnit)
{
    return Pick(kDepthFactors, depthUnit);
}

double PressureFactor(int32_t pressureUnit)
{
    return Pick(kPressureFactors, pressureUnit);
}

double VolumeFactor(int32_t volumeUnit)
{
    return Pick(kVolumeFactors, volumeUnit);
}

tDataItemUnits LoadDataItemUnits()
{
    tDataItemUnits units;
    units.units = LoadUnitSettings();
    units.dateTime = LoadDateTimeFormat();
    return units;
}
