#include "search/pages/map_category_names.h"

#include "ui/framework/language_text.h"

namespace {

constexpr tLanguageText kMapCategoryNames[] = {
    {{"Cities"}, "map category"},           {{"Towns"}, "map category"},
    {{"Current stations"}, "map category"}, {{"Tide stations"}, "map category"},
    {{"Marine"}, "map category"},           {{"Highway exits"}, "map category"},
    {{"Roads"}, "map category"},            {{"Marinas"}, "map category"},
    {{"Harbour services"}, "map category"}, {{"Ports"}, "map category"},
};

}  // namespace

tString ShownCategoryName(const tString& name, int32_t language)
{
    for (const tLanguageText& text : kMapCategoryNames) {
        if (name == tString(text.text[0])) return LanguageText(&text, language);
    }
    return name;
}
