/*
 * Turns the constant art tables into font records, fill patterns and symbol sets for the raster
 * code. InitChartFont fills one record from its table row, and the fixed-size variants and
 * InitEngineFonts go through it. The two installers walk their tables in order and return at the
 * first error, without undoing the registrations before it; warnings let them go on.
 */
#include "charts/raster/wk_chart_art.h"

#include <cstring>

#include "charts/raster/data/chart_art_data.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"

const uint8_t kWkDashPatterns[6] = {0x0F, 0x99, 0x49, 0xCC, 0x0F, 0x00};

int32_t InitChartFont(wkFont* record, int32_t index)
{
    if (record == nullptr || index < 0 || index >= kChartFontCount) return 1;
    const wkFontArt& art = kChartFontArt[index];
    *record = wkFont{};
    // The record was just reset and the copy stops one byte short, so the name keeps its closing
    // null and a longer one is cut.
    std::strncpy(record->name, art.name, sizeof(record->name) - 1);
    record->glyphTable = art.glyphTable;
    record->maxWidth = art.cellWidth;
    record->height = art.cellHeight;
    record->bytesPerGlyph = art.bytesPerGlyph;
    record->rowBytes = art.rowBytes;
    record->first = static_cast<uint8_t>(art.first);
    record->last = static_cast<uint8_t>(art.last);
    record->descent = art.descent;
    return 0;
}

int32_t InitChartFont6x9(wkFont* record) { return InitChartFont(record, 0); }
int32_t InitChartFont6x11(wkFont* record) { return InitChartFont(record, 1); }
int32_t InitChartFont7x13(wkFont* record) { return InitChartFont(record, 2); }
int32_t InitChartFont9x15(wkFont* record) { return InitChartFont(record, 3); }
int32_t InitChartFont11x18(wkFont* record) { return InitChartFont(record, 4); }
int32_t InitChartFont18x31(wkFont* record) { return InitChartFont(record, 5); }
int32_t InitChartFont19x25(wkFont* record) { return InitChartFont(record, 6); }
int32_t InitChartFont25x38(wkFont* record) { return InitChartFont(record, 7); }
int32_t InitChartFont36x45(wkFont* record) { return InitChartFont(record, 8); }

wkResult InitEngineFonts(int32_t characterSet, int32_t firstSlot)
{
    if (characterSet != 0 && characterSet != 1) return kWkFontCharacterSet;
    // Static, so the registered records outlive the call; a second call refills the same three,
    // whatever its firstSlot.
    static wkFont engineFonts[3];
    static constexpr int32_t kEngineFontIndex[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        InitChartFont(&engineFonts[i], kEngineFontIndex[i]);
        const wkResult r = RegisterFont(&engineFonts[i], firstSlot + i);
        if (WkIsError(r)) return r;
    }
    for (const wkPatternArt& p : kChartPatternArt) {
        const wkResult r = DefineFillPattern(p.data, p.set, p.width, p.height, p.bytesPerPattern, p.patternCount);
        if (WkIsError(r)) return r;
    }
    return kWkSuccess;
}

wkResult InstallChartSymbols(wkBitmap* bm)
{
    for (const wkSymbolArt& s : kChartSymbolArt) {
        const wkResult r = RegisterBitmapSet(bm, s.set, s.data, s.columns, s.rows, s.bytesPerImage, s.imageCount);
        if (WkIsError(r)) return r;
    }
    return kWkSuccess;
}

bool SymbolAnchor(int32_t set, int32_t image, int32_t* ax, int32_t* ay)
{
    if (set != 20 && set != 22 && set != 24 && set != 27) return false;
    for (const wkSymbolArt& s : kChartSymbolArt) {
        // An image outside the entry's range keeps the search going; if no entry matches, the
        // result is false with the outputs untouched.
        if (s.set != set || image < 0 || image >= s.imageCount) continue;
        // Anchors lie as x, y pairs, so image 3 reads entries 6 and 7; either out-pointer may be
        // null.
        if (ax != nullptr) *ax = s.anchors[2 * image];
        if (ay != nullptr) *ay = s.anchors[2 * image + 1];
        return true;
    }
    return false;
}
