/*
 * Looks up known bus products in a constant table, by product code or by image id, through one
 * shared linear search that returns a pointer into the table or null.
 */
#include "nmea2000/n2k_product_table.h"

namespace {

constexpr tN2kProduct kProducts[kN2kProductRows] = {
    {500, 8591, "Trevalon"},
    {601, 7507, "Engine Display A"},
    {602, 3490, "Engine Display B"},
    {605, 4088, "Engine Interface"},
    {23810, 4088, "Engine Interface"},
    {607, 7159, "Trim Tab Sensor"},
    {24322, 7159, "Trim Tab Sensor"},
    {603, 5868, "Fuel Flow Sensor"},
    {23298, 5868, "Fuel Flow Sensor"},
    {604, 1781, "Fluid Level Sensor"},
    {23554, 1781, "Fluid Level Sensor"},
    {606, 484, "Temperature Sensor"},
    {24066, 484, "Temperature Sensor"},
    {608, 3919, "Speed Sensor"},
    {24578, 3919, "Speed Sensor"},
};

// The first match wins, so row order matters for products with two rows: code 4088 gives the row
// with image id 605, not 23810.
template <class tKey>
const tN2kProduct* FirstRow(tKey key)
{
    for (const tN2kProduct& p : kProducts) {
        if (key(p)) return &p;
    }
    return nullptr;
}

}  // namespace

const tN2kProduct* N2kProductByCode(uint16_t productCode)
{
    return FirstRow([productCode](const tN2kProduct& p) { return p.productCode == productCode; });
}

const tN2kProduct* N2kProductByImage(uint16_t imageId)
{
    return FirstRow([imageId](const tN2kProduct& p) { return p.imageId == imageId; });
}
