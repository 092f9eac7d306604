// The chart picture's drawing operations fed with geometry as it comes from
// chart data: coordinates of any size for lines, segments, arcs, rectangles,
// copies, small polygons, fill mask polylines, glyph codes and symbol
// images. Nothing may be written outside the picture or the mask.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"

namespace {

// Hands out the input bytes front to back. Reading past the end yields zeros instead of failing,
// so an operation cut short by the end of the input still runs with complete arguments.
struct Reader {
    const uint8_t* p;
    size_t n;
    int32_t I32()
    {
        // Starts at zero because a tail of fewer than four bytes fills only part of the value.
        int32_t v = 0;
        const size_t k = n < 4 ? n : 4;
        std::memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
    uint8_t U8()
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

struct Engine {
    wkFont fonts[9];
    // Eight pixels share a word, so 64 x 48 pixels take 8 * 48 = 384 words. Picture and mask have
    // heap blocks of just the needed size, so that a sanitizer can see a write past either.
    std::vector<uint32_t> words = std::vector<uint32_t>(64 / 8 * 48);
    std::vector<uint32_t> maskBits = std::vector<uint32_t>(FillMaskWords(64, 48));
    std::unique_ptr<swkFillMask> mask = std::make_unique<swkFillMask>();
    wkBitmap bm;
    Engine()
    {
        InitEngineFonts(0, 9);
        for (int i = 0; i < 9; ++i) InitChartFont(&fonts[i], i), RegisterFont(&fonts[i], i);
        DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
        InitBitmap(&bm, 64, 48, words.data());
        InstallChartSymbols(&bm);
        FillMaskInit(mask.get(), 64, 48, maskBits.data());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and kept for all inputs; only the bitmap is set up again each time, over the same
    // words.
    static Engine engine;
    wkBitmap& bm = engine.bm;
    InitBitmap(&bm, 64, 48, engine.words.data());
    Reader in{data, size};
    // Left is 0 to 63 but right only 32 to 63, so the rectangle can come out inverted: left 50
    // with right 63 - 20 = 43.
    SetClipRect(&bm, in.U8() % 64, in.U8() % 48, 63 - in.U8() % 32, 47 - in.U8() % 24);
    int steps = 0;
    // At most 63 operations run per input, which bounds the time one input can take.
    while (in.n > 0 && ++steps < 64) {
        // The high four bits choose the operation, the low four the colour: 0x3A is a MoveTo with
        // colour 10. Modes set by one operation stay in force for the later ones.
        const uint8_t op = in.U8();
        SetColour(&bm, op & 15);
        switch (op >> 4) {
        case 0: SetRasterOp(&bm, (in.U8() & 3) * 8); break;
        case 1: SetThickMode(&bm, in.U8() & 1), SetPenWidth(&bm, 1 + in.U8() % 6); break;
        case 2: SelectFillPattern(&bm, in.U8() % 4), SetFillPatternPhase(&bm, in.U8()), SetPatternMode(&bm, in.U8() & 1); break;
        case 3: MoveTo(&bm, in.I32(), in.I32()); break;
        case 4: LineTo(&bm, in.I32(), in.I32()); break;
        case 5: DrawSegment(&bm, in.U8() & 1, in.I32(), in.I32(), in.I32(), in.I32()); break;
        case 6: DrawArc(&bm, in.I32() % 1000, in.I32() % 1000, in.I32() / 1000.0, in.I32() / 1000.0, in.I32() % 500); break;
        case 7: FillRect(&bm, in.I32(), in.I32(), in.I32(), in.I32()); break;
        // The remainder keeps its sign, so the start point may lie outside the picture on either
        // side, x from -79 to 79.
        case 8: BoundaryFill(&bm, in.I32() % 80, in.I32() % 60); break;
        // Source and destination are the same bitmap, so the two areas may overlap.
        case 9: CopyBitmapRect(&bm, in.I32() % 100, in.I32() % 100, in.I32() % 100, in.I32() % 100, &bm,
                               in.I32() % 100, in.I32() % 100); break;
        case 10: {
            wkPolygon poly;
            ClearPolygon(&poly);
            const int n = in.U8() % 22;
            for (int i = 0; i < n; ++i) AddPolygonPoint(&poly, in.I32(), in.I32());
            FillPolygon(&bm, &poly);
            break;
        }
        case 11: {
            FillMaskBegin(engine.mask.get(), nullptr, 1);
            // Two values per point, 0 to 39 points; an empty polyline is passed on too.
            std::vector<int32_t> pts(2 * (in.U8() % 40));
            for (auto& v : pts) v = in.I32();
            FillMaskAddPolyline(engine.mask.get(), pts.data(), static_cast<int32_t>(pts.size() / 2));
            FillMaskScan(engine.mask.get());
            FillMaskPaint(engine.mask.get(), &bm, op & 15);
            break;
        }
        case 12: {
            // Numbers 9 to 11 lie beyond the nine fonts registered above.
            SelectFont(&bm, in.U8() % 12);
            SetTextDirection(&bm, in.U8() % 4);
            SetTextScale(&bm, 1 + in.U8() % 3, 1 + in.U8() % 3);
            SetTextAngle(&bm, in.U8() * 2 % 360);
            SetPatternFill(&bm, in.U8() & 1, 0);
            // A zero byte among the three ends the text early.
            char text[4] = {static_cast<char>(in.U8()), static_cast<char>(in.U8()), static_cast<char>(in.U8()), 0};
            DrawText(&bm, text);
            break;
        }
        case 13: SetBitmapDirection(&bm, in.U8() % 4), DrawSymbolBitmap(&bm, in.U8() % 30, in.U8()); break;
        case 14: PlotPoint(&bm, in.I32(), in.I32()); break;
        default: LineRel(&bm, in.I32() % 5000, in.I32() % 5000); break;
        }
    }
    return 0;
}
