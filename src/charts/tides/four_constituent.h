// Four-constituent tide prediction: main ports described by M2, S2, K1 and O1
// with shallow-water terms, mean level and seasonal corrections (the nearby
// constituents folded into these four by fixed amplitude ratios, the
// astronomical arguments computed from the date), their secondary ports
// (time and height differences), and the tidal-stream tables that refer to
// the high waters of such a port.
#pragma once

#include <cstdint>
#include <span>

#include "charts/tides/station_records.h"

namespace chart_tides {

enum : int32_t { kM2 = 0, kS2 = 1, kK1 = 2, kO1 = 3 };

// Phase (degrees, in (0, 360]) and factor F of M2, S2, K1, O1 on a date.
struct AstroRecord {
    double phase[4] = {};
    double factor[4] = {};
};

// The constants of one day (TideStruct).
struct FourConstituentDay {
    int32_t date = -1;
    double g[4] = {};
    double H[4] = {};
    AstroRecord today;
    AstroRecord next;
    double F4 = 0, f4 = 0, F6 = 0, f6 = 0;
    double z0 = 0;
    double seasonal = 0;
};

// A decoded four-constituent station (GlobalTideStruct).
struct GlobalTideStruct {
    uint32_t flags = 0;  // bit k: field k varies by month (field 0: by spring age)
    int64_t zone = 0;    // seconds
    double g[12][4] = {};
    double H[12][4] = {};
    double F4[12] = {}, f4[12] = {}, F6[12] = {}, f6[12] = {};
    double mean[10] = {};
    double seasonal[12] = {};
    double standard[4] = {};  // MHWS, MHWN, MLWN, MLWS
    uint16_t mainFonte = 0;
    uint16_t ownFonte = 0;
    bool secondary = false;
    // Secondary: HW standard time 1, HW difference 1, HW standard time 2,
    // HW difference 2, then the same for low water (seconds).
    double times[8] = {};
    double heightDiff[4] = {};  // MHWS, MHWN, MLWN, MLWS
    double secSeasonal[12] = {};
    FourConstituentDay* day = nullptr;
};

struct TidalStreamRow {
    int32_t hour = 0;
    double direction = 0;
    double spring = 0;
    double neap = 0;
};

// A tidal-stream table (CurrentStruct) with its reference port.
struct TidalStreamStation {
    int64_t zone = 0;
    TidalStreamRow rows[13];
    GlobalTideStruct port;
    FourConstituentDay day;
};

struct Extreme {
    int64_t time = 0;
    int32_t type = 0;  // 0 high, 1 low
    double height = 0;
};

// The Doodson arguments of 00:00 of a date, degrees: (h - s, s, h, p, N, p1, 90).
wkResult DoodsonArguments(int32_t date, double arguments[7]);
// Node factor f and correction u (degrees) from the node N and perigee p.
enum : int32_t { kNodeNone = 0, kNodeM2, kNodeL2, kNodeK2, kNodeK1, kNodeJ1, kNodeO1 };
void NodeFactor(int32_t kind, double N, double p, double* f, double* u);
[[nodiscard]] double EquilibriumArgument(const char* doodson, const double arguments[7]);
wkResult TideAstroArguments(int32_t date, AstroRecord* out);

wkResult DecodeFourConstituentStation(CwkTideContext* context, GlobalTideStruct* station, FourConstituentDay* day,
                                      int32_t serviceId, uint32_t headerPos, const StationHeader& header);
wkResult SetUpTideDay(CwkTideContext* context, GlobalTideStruct* station, int32_t date, int32_t time);
wkResult FourConstituentHeight(CwkTideContext* context, GlobalTideStruct* station, int64_t t, double* out);
wkResult NextExtreme(CwkTideContext* context, GlobalTideStruct* station, int64_t t, Extreme* out);
wkResult FourConstituentEvents(CwkTideContext* context, GlobalTideStruct* station, bool main, int32_t date,
                               std::span<TideRecord> out);
wkResult FourConstituentValue(CwkTideContext* context, GlobalTideStruct* station, bool main, int32_t date,
                              int32_t time, TideRecord* out);
wkResult FourConstituentCurve(CwkTideContext* context, GlobalTideStruct* station, bool main, int32_t date,
                              int32_t time, int32_t hours, int32_t divisor, std::span<TideRecord> out);
// Internal times of up to three high waters of the date at a main port.
wkResult DailyTides(CwkTideContext* context, GlobalTideStruct* station, int32_t date, int64_t times[3],
                    int32_t* count);
// Internal time of a date and time at the station.
wkResult FourConstituentTime(const GlobalTideStruct& station, int32_t date, int32_t time, int64_t* t);

}  // namespace chart_tides
