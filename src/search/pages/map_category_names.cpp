/*
 * Translates a map's category name by looking it up among the first texts of a fixed table, and
 * passes through whatever is not listed there.
 */
#include "search/pages/map_category_names.h"

#include "ui/framework/language_text.h"

namespace {

// The categories and subcategories of the maps that ship with the unit (the
// world background map, the regional map, the tide stations) and of the
// vector charts.
constexpr tLanguageText kMapCategoryNames[] = {
    {{"Cities"}, "map category"},           {{"Towns"}, "map category"},
    {{"Current stations"}, "map category"}, {{"Tide stations"}, "map category"},
    {{"Marine"}, "map category"},           {{"Highway exits"}, "map category"},
    {{"Roads"}, "map category"},            {{"Marinas"}, "map category"},
    {{"Harbour services"}, "map category"}, {{"Ports"}, "map category"},
    {{"Border"}, "map category"},           {{"Boundaries"}, "map category"},
    {{"Highways"}, "map category"},         {{"Streets"}, "map category"},
    {{"Land"}, "map category"},             {{"Coast"}, "map category"},
    {{"Lake"}, "map category"},             {{"River"}, "map category"},
    {{"Water"}, "map category"},            {{"Water Names"}, "map category"},
    {{"Vector Charts"}, "map category"},    {{"Coastline"}, "map category"},
    {{"Text"}, "map category"},             {{"Depth Contours"}, "map category"},
    {{"Nav Aids"}, "map category"},         {{"Tides & Currents"}, "map category"},
    {{"Spot Soundings"}, "map category"},
};

}  // namespace

tString ShownCategoryName(const tString& name, int32_t language)
{
    for (const tLanguageText& text : kMapCategoryNames) {
        // The key is the entry's first text, whatever language is asked for: "Tide stations"
        // matches the fourth entry, and LanguageText then picks the wording to show. Changing a
        // first text therefore changes which map names are recognised.
        if (name == tString(text.text[0])) return LanguageText(&text, language);
    }
    // An empty name also ends here, since the table has no empty entry.
    return name;
}
