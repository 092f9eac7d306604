/*
 * Moves a position between a page's controls and the text parts of the user's format.
 * ShowPositionFields formats and fills the controls; ReadPositionFields returns their raw texts
 * without checking them, and PositionIncomplete can then be run on those same three texts.
 */
#include "plotter/pages/position_fields.h"

#include "plotter/pages/route_pages_shared.h"
#include "position/geodesy/position_text.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/language_text.h"

namespace {

constexpr tLanguageText kNorthernText = {{"Northern"}};
constexpr tLanguageText kSouthernText = {{"Southern"}};

}  // namespace

void ShowPositionFields(tWindow& page, const tPositionFields& fields, const tPositionFormatContext& context,
                        const tLatLon& position)
{
    tString parts[3];
    bool north = true;
    (void)FormatPosition(context, position, parts[0], parts[1], parts[2], north, '0', kFormatOfContext);
    for (int16_t n = 0; n < 3; ++n) {
        auto* field = FieldAt<tPositionField>(page.ControlAt(fields.lines[n]));
        // A page that lacks one of the fields still gets the others filled.
        if (field == nullptr) continue;
        field->SetLanguage(page.language);
        field->SetFormat(context.format);
        field->SetComponent(n);
        field->SetText(parts[n]);
    }
    tListBox* hemisphere = ListBoxAt(page.ControlAt(fields.hemisphere));
    if (hemisphere == nullptr) return;
    if (context.format == kFormatUtm) {
        // Clearing first keeps repeated calls from piling up entries. Northern must stay item 0,
        // because ReadPositionFields tells the hemispheres apart by index.
        hemisphere->Clear();
        hemisphere->AddItem(LanguageText(&kNorthernText, page.language));
        hemisphere->AddItem(LanguageText(&kSouthernText, page.language));
        hemisphere->SetSelection(north ? 0 : 1);
        hemisphere->visible = 1;
    } else {
        hemisphere->visible = 0;
    }
}

void ReadPositionFields(const tWindow& page, const tPositionFields& fields, const tPositionFormatContext& context,
                        tString lines[3], uint8_t& north)
{
    for (int16_t n = 0; n < 3; ++n) {
        const auto* field = FieldAt<tPositionField>(page.ControlAt(fields.lines[n]));
        // A missing field gives an empty text, so no old content of the caller's array survives.
        lines[n] = field != nullptr ? field->GetText() : tString();
    }
    north = 1;
    if (context.format != kFormatUtm) return;
    if (const tListBox* hemisphere = ListBoxAt(page.ControlAt(fields.hemisphere))) {
        // Any selection other than item 0 reads as southern.
        north = hemisphere->GetSelection() == 0 ? 1 : 0;
    }
}

bool PositionIncomplete(const tString lines[3])
{
    for (int16_t n = 0; n < 3; ++n) {
        for (int32_t k = 0; k < lines[n].Length(); ++k) {
            // The page is compared too, so a character of another code page with the same low code
            // does not count. Empty texts hold no '-' and pass as complete.
            if (lines[n].CharAt(k)->page == 0 && lines[n].CharAt(k)->code == '-') return true;
        }
    }
    return false;
}
