#include "position/geodesy/magnetic_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "kernel/debug_log.h"

// The synthesis follows the model's published reference program: the
// coefficients are turned once from Schmidt semi-normalised to unnormalised
// form, the associated Legendre functions and their derivatives come from
// its recursions, and at the geographic poles (where the east component
// divides by sin(colatitude) = 0) a recursion of its own gives that
// component.

namespace {

constexpr int kN = kMagneticDegree + 1;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Seconds to years of 365 days.
constexpr double kYearsPerSecond = 3.1709791983764586e-8;
constexpr double kLifeSpanYears = 5.0;

// The WGS 84 ellipsoid in km and the model's reference radius.
constexpr double kA = 6378.137;
constexpr double kB = 6356.7523142;
constexpr double kA2 = kA * kA;
constexpr double kB2 = kB * kB;
constexpr double kC2 = kA2 - kB2;
constexpr double kA4 = kA2 * kA2;
constexpr double kC4 = kA4 - kB2 * kB2;
constexpr double kReferenceRadius = 6371.2;

struct tModelTables {
    // Unnormalised coefficients and yearly changes: g(n, m) at [m][n],
    // h(n, m) at [n][m - 1].
    double c[kN][kN] = {};
    double cd[kN][kN] = {};
    // Recursion factors ((n-1)^2 - m^2) / ((2n-1)(2n-3)) at [m][n].
    double k[kN][kN] = {};
};

tModelTables BuildTables()
{
    tModelTables t;
    for (const tMagneticCoefficient& row : kMagneticCoefficients) {
        t.c[row.m][row.n] = row.g;
        t.cd[row.m][row.n] = row.gDot;
        if (row.m != 0) {
            t.c[row.n][row.m - 1] = row.h;
            t.cd[row.n][row.m - 1] = row.hDot;
        }
    }
    double snorm[kN][kN] = {};
    snorm[0][0] = 1.0;
    for (int n = 1; n < kN; ++n) {
        snorm[0][n] = snorm[0][n - 1] * (2 * n - 1) / n;
        int j = 2;
        for (int m = 0; m <= n; ++m) {
            t.k[m][n] = static_cast<double>((n - 1) * (n - 1) - m * m) / ((2 * n - 1) * (2 * n - 3));
            if (m > 0) {
                const double flnmj = static_cast<double>((n - m + 1) * j) / (n + m);
                snorm[m][n] = snorm[m - 1][n] * std::sqrt(flnmj);
                j = 1;
                t.c[n][m - 1] *= snorm[m][n];
                t.cd[n][m - 1] *= snorm[m][n];
            }
            t.c[m][n] *= snorm[m][n];
            t.cd[m][n] *= snorm[m][n];
        }
    }
    t.k[1][1] = 0.0;
    return t;
}

const tModelTables& Tables()
{
    static const tModelTables tables = BuildTables();
    return tables;
}

double WrapTurn(double r)
{
    if (!std::isfinite(r)) return r;
    // One fmod instead of a loop of 2 pi steps, which would never end for a
    // huge angle.
    r = std::fmod(r, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    if (r >= kTwoPi) r -= kTwoPi;
    return r;
}

}  // namespace

tMagneticModel::tMagneticModel() = default;

void tMagneticModel::SetTime(int32_t secondsSince2000)
{
    const double t = secondsSince2000 * kYearsPerSecond + 2000.0 - kMagneticModelEpoch;
    if (t > kLifeSpanYears) LogMessage("WARNING - TIME EXTENDS BEYOND MODEL 5-YEAR LIFE SPAN");
    const tModelTables& tables = Tables();
    for (int n = 1; n < kN; ++n) {
        for (int m = 0; m <= n; ++m) {
            mCoefficients[m][n] = tables.c[m][n] + t * tables.cd[m][n];
            if (m != 0) mCoefficients[n][m - 1] = tables.c[n][m - 1] + t * tables.cd[n][m - 1];
        }
    }
    if (mHasPosition) mVariation = Declination(mLastPosition, 0.0);
}

void tMagneticModel::FollowClock(int64_t utcSecondsSince2000)
{
    const int64_t day = utcSecondsSince2000 / 86400 - (utcSecondsSince2000 % 86400 < 0 ? 1 : 0);
    if (day == mClockDay) return;
    mClockDay = day;
    SetTime(static_cast<int32_t>(std::clamp<int64_t>(utcSecondsSince2000, INT32_MIN, INT32_MAX)));
}

int32_t tMagneticModel::SetPosition(const tLatLon& position)
{
    if (position.Differs(mLastPosition)) {
        mLastPosition = position;
        mHasPosition = true;
        mVariation = Declination(position, 0.0);
    }
    return 0;
}

double tMagneticModel::TrueToMagnetic(double angle) const
{
    return WrapTurn(angle - mVariation);
}

double tMagneticModel::MagneticToTrue(double angle) const
{
    return WrapTurn(angle + mVariation);
}

double tMagneticModel::Declination(const tLatLon& position, double altitudeKm) const
{
    const tModelTables& tables = Tables();
    const double alt = altitudeKm;
    const double srlat = std::sin(position.latitude);
    const double crlat = std::cos(position.latitude);
    const double srlat2 = srlat * srlat;
    const double crlat2 = crlat * crlat;

    // Geodetic to geocentric: ct and st are the cosine and sine of the
    // geocentric colatitude, r the radius; ca and sa turn the field back.
    const double q = std::sqrt(kA2 - kC2 * srlat2);
    const double q1 = alt * q;
    const double q2 = ((q1 + kA2) / (q1 + kB2)) * ((q1 + kA2) / (q1 + kB2));
    const double ct = srlat / std::sqrt(q2 * crlat2 + srlat2);
    const double st = std::sqrt(1.0 - ct * ct);
    const double r = std::sqrt(alt * alt + 2.0 * q1 + (kA4 - kC4 * srlat2) / (q * q));
    const double d = std::sqrt(kA2 * crlat2 + kB2 * srlat2);
    const double ca = (alt + d) / r;
    const double sa = kC2 * crlat * srlat / (r * d);

    double sp[kN] = {0.0, std::sin(position.longitude)};
    double cp[kN] = {1.0, std::cos(position.longitude)};
    for (int m = 2; m < kN; ++m) {
        sp[m] = sp[1] * cp[m - 1] + cp[1] * sp[m - 1];
        cp[m] = cp[1] * cp[m - 1] - sp[1] * sp[m - 1];
    }

    double p[kN][kN] = {};   // [m][n]
    double dp[kN][kN] = {};  // [m][n]
    double pp[kN] = {1.0};   // the pole recursion
    p[0][0] = 1.0;
    const double aor = kReferenceRadius / r;
    double ar = aor * aor;
    double br = 0.0, bt = 0.0, bp = 0.0, bpp = 0.0;
    for (int n = 1; n < kN; ++n) {
        ar *= aor;
        for (int m = 0; m <= n; ++m) {
            if (n == m) {
                p[m][n] = st * p[m - 1][n - 1];
                dp[m][n] = st * dp[m - 1][n - 1] + ct * p[m - 1][n - 1];
            } else if (n == 1 && m == 0) {
                p[m][n] = ct * p[m][n - 1];
                dp[m][n] = ct * dp[m][n - 1] - st * p[m][n - 1];
            } else {
                if (m > n - 2) {
                    p[m][n - 2] = 0.0;
                    dp[m][n - 2] = 0.0;
                }
                p[m][n] = ct * p[m][n - 1] - tables.k[m][n] * p[m][n - 2];
                dp[m][n] = ct * dp[m][n - 1] - st * p[m][n - 1] - tables.k[m][n] * dp[m][n - 2];
            }
            const double g = mCoefficients[m][n];
            const double h = m == 0 ? 0.0 : mCoefficients[n][m - 1];
            const double temp1 = g * cp[m] + h * sp[m];
            const double temp2 = g * sp[m] - h * cp[m];
            const double par = ar * p[m][n];
            bt -= ar * temp1 * dp[m][n];
            bp += m * temp2 * par;
            br += (n + 1) * temp1 * par;
            if (st == 0.0 && m == 1) {
                pp[n] = n == 1 ? pp[n - 1] : ct * pp[n - 1] - tables.k[m][n] * pp[n - 2];
                bpp += m * temp2 * ar * pp[n];
            }
        }
    }
    bp = st == 0.0 ? bpp : bp / st;

    const double north = -bt * ca - br * sa;
    const double east = bp;
    if (north == 0.0 && east == 0.0) return 0.0;
    return std::atan2(east, north);
}
