#include "maps/query/station_now.h"

bool PredictTideNow(const tMV7Library& /*library*/, uint32_t /*station*/, tTideValue& /*now*/, tTideValue& /*high*/,
                    tTideValue& /*low*/)
{
    return false;
}

bool PredictCurrentNow(const tMV7Library& /*library*/, uint32_t /*station*/, tCurrentValue& /*now*/)
{
    return false;
}
