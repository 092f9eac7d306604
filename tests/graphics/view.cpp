// The view and the frame flush: a view without a surface draws nothing,
// every view operation reaches its surface's context with its arguments in
// the right places, surfaces are re-pointed and released, frames reach the
// LCD only when they are whole 640 x 480 frames, drawing into the LCD's own
// buffer, and the Graphics service's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "graphics/graphics_service.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/text_draw.h"
#include "graphics/view.h"
#include "kernel/service_registry.h"

namespace {

// Fill value of a fresh surface. The tests draw with small numbers such as 3 or 11, so a pixel
// that no longer reads 200 has been drawn on.
constexpr uint8_t kBackdrop = 200;

// Hands back the handle that holds the new surface, with its pixels, one byte each, set to the
// fill value. It checks creation with EXPECT because a fatal ASSERT cannot be used in a function
// that returns a value, and the null test below then keeps a failed creation from being
// dereferenced.
tCountedHandle MakeSurface(tResourceManager& rm, int w, int h, uint8_t fill = kBackdrop)
{
    tCountedHandle handle;
    EXPECT_EQ(rm.CreateSurface(PackSize(w, h), true, kSurfaceOwn, handle), 0);
    tGraphicsContext* c = SurfaceContext(handle);
    if (c != nullptr) std::memset(c->Pixels(), fill, static_cast<size_t>(w) * h);
    return handle;
}

// Takes a copy, so later drawing on the surface does not change a snapshot already held. A handle
// without a context gives an empty vector.
std::vector<uint8_t> PixelsOf(const tCountedHandle& handle)
{
    const tGraphicsContext* c = SurfaceContext(handle);
    if (c == nullptr) return {};
    // Two pointers in the braces select the vector's range constructor, which copies from the
    // first pixel up to, but not including, index width times height.
    return {c->Pixels(), c->Pixels() + c->Width() * c->Height()};
}

// Each comparison adds 0 or 1, so the sum is the number of pixels with another value than v.
int CountNot(const std::vector<uint8_t>& pixels, uint8_t v)
{
    int n = 0;
    for (uint8_t p : pixels) n += p != v;
    return n;
}

// Fills the bitmap with two overlapping cycles: 255 at every seventh pixel, otherwise base to base
// + 4. With base 3 it starts 255, 4, 5, 6, 7, 3, 4, 255. The pattern repeats after 35 pixels, so a
// shifted copy shows.
tPaletteBitmap Bitmap(int w, int h, uint8_t base)
{
    tPaletteBitmap b(PackSize(w, h));
    for (int i = 0; i < w * h; ++i) b.pixels[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : base + i % 5);
    return b;
}

// Same idea as Bitmap for the other bitmap type, with 255 at every sixth pixel. In the 9 wide slot
// with base 1, the first row starts 255, 2, 3 and the second, at index 9, starts 1, 2, 3, so
// neighbouring rows differ.
tBitmapSlot Slot(int w, int h, uint8_t base)
{
    tBitmapSlot s;
    // The size must be set before the loop, which writes w * h bytes through Data().
    s.SetSize(PackSize(w, h));
    for (int i = 0; i < w * h; ++i) s.Data()[i] = static_cast<uint8_t>(i % 6 == 0 ? 255 : base + i % 3);
    return s;
}

// A fake LCD: records presents and may offer a frame buffer.
struct tFakeLcd {
    // The state is static because the port is given static functions, which have no object to keep
    // it in. Two fakes alive at once would therefore share and overwrite it, so a test must end
    // one before it makes the next.
    static inline int presents = 0;
    static inline uint8_t* lastFrame = nullptr;
    static inline uint8_t* frameBuffer = nullptr;
    // Plays the LCD's pixel memory. The constructor fills it with 7, which lets a test tell bytes
    // a frame reached from bytes it left alone.
    static inline std::vector<uint8_t> copied;

    static void Ramp(uint32_t, uint32_t, int32_t, int32_t) {}
    static void Entry(int32_t i, uint8_t* r, uint8_t* g, uint8_t* b) { *r = *g = *b = static_cast<uint8_t>(i); }
    static void Step(int16_t) {}
    static void Mode(uint8_t) {}
    static void Commit() {}
    static uint8_t* Buffer() { return frameBuffer; }
    // Counts the present and keeps the frame's address, so a test can tell whether the LCD got a
    // surface's own pixels or a copy of them.
    static void Present(uint8_t** frame)
    {
        ++presents;
        lastFrame = *frame;
        // A frame that already lies in the LCD's buffer is not copied, since memcpy must not be
        // given overlapping ranges. Only 640 * 480 = 307200 bytes are written, and what lies
        // beyond them in the buffer stays as it was.
        if (frameBuffer != nullptr && *frame != frameBuffer) std::memcpy(frameBuffer, *frame, 640 * 480);
    }

    // Starts the shared state afresh, because the statics still hold what an earlier test left.
    // With withBuffer false, Buffer() returns null, which is how the tests play an LCD that has no
    // frame buffer to offer.
    explicit tFakeLcd(bool withBuffer)
    {
        presents = 0;
        lastFrame = nullptr;
        copied.assign(kLcdPixelAreaBytes, 7);
        frameBuffer = withBuffer ? copied.data() : nullptr;
        // The entries go by position, and Step fills two neighbouring places. The port is
        // installed last, once the buffer it will be asked for is in place.
        LcdPortInstall({Ramp, Entry, Step, Step, Mode, Commit, Buffer, Present});
    }
    ~tFakeLcd()
    {
        // The port goes back before the buffer is withdrawn. The remembered frame refers to a
        // surface's own pixels, as the hold test shows by comparing addresses, so it is forgotten
        // here and not carried into the next test.
        LcdPortReset();
        ForgetPresentedFrame();
        frameBuffer = nullptr;
    }
};

// ---- views without a surface ----------------------------------------------

TEST(ViewWithoutSurface, SizeResultsTellNoSurfaceFromNoContext)
{
    tView view;
    // Values no surface here has, so that the first call can be seen to leave the size alone while
    // the second sets it to zero.
    tScreenPoint size{12, 34};
    // GetSize has three answers: 2 for a view never given a surface, 1 for one given an empty
    // handle, and 0 when there is a context to measure.
    EXPECT_EQ(view.GetSize(size), 2);
    EXPECT_EQ(size.x, 12);   // untouched

    view.SetSurface(tCountedHandle());
    EXPECT_EQ(view.GetSize(size), 1);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    EXPECT_EQ(view.Context(), nullptr);
    EXPECT_EQ(view.Present(), kPresentRefused);
    EXPECT_EQ(view.DrawIntoLcd(), kPresentRefused);
}

// Every operation of a view without a context returns at once; a view whose
// surface was dropped draws into nothing, and its old surface is unchanged.
TEST(ViewWithoutSurface, NothingIsDrawnAndNothingFails)
{
    tResourceManager rm;
    tCountedHandle other = MakeSurface(rm, 40, 30);
    const std::vector<uint8_t> before = PixelsOf(other);
    const tScreenPoint tri[3] = {{1, 1}, {20, 5}, {5, 20}};
    const uint8_t colours[64] = {};
    const tBitmapSlot slot = Slot(4, 4, 1);
    // Round 0 uses a view that never had a surface. Round 1 gives it one and takes it away again
    // with an empty handle, so a context pointer kept from before would be found here.
    for (int round = 0; round < 2; ++round) {
        tView view;
        if (round == 1) {
            view.SetSurface(other);
            view.SetSurface(tCountedHandle());
        }
        // The arguments lie within 40 x 30 or close to it, so a view still tied to its old surface
        // in round 1 would leave marks that the comparison after the loop finds.
        view.SetFont(10);
        view.SetColor(0, 1);
        view.DrawFrame(0, 0, 30, 20, 4, 0);
        view.DrawText(2, 2, tString("Text"), 0, 0);
        view.DrawTextInBox({2, 2}, tString("Text"), 0, 0, 1, 1, 1);
        view.DrawTextWrapped({2, 2}, tString("Text"));
        view.PlotPixel(3, 3);
        view.DrawShape(0, 0, 30, 20, 4, true, 0);
        view.DrawLineColours(0, 0, 10, 10, colours);
        view.DrawHLine(0, 1, 30);
        view.DrawVLineClipped(2, 0, 29);
        view.DrawHLineShaded(0, 4, 39, 3, 1);
        view.BlendVLine(5, 0, 29, 9, 64);
        view.DrawSplitSpan(0, 5, 10, 20);
        view.DrawCircle(20, 15, 8, 3);
        view.DrawEllipse(20, 15, 8, 5, 3);
        view.DrawArc(20, 15, 28, 15, 20, 23, true);
        view.DrawRingSegment(20, 15, 5, 10, 0, 90);
        view.DrawTriangle(tri, 1, 0, {0, 0}, 0, 0);
        view.DrawShadedQuad({0, 0}, {10, 0}, {10, 10}, {0, 10}, 50);
        view.BeginPolygon();
        view.SetPolygonFill(false);
        view.PolygonVertex(0, 0);
        view.PolygonVertex(20, 0);
        view.PolygonVertex(0, 20);
        view.PolygonVertex(0, 0);
        view.ClosePolygon();
        view.FillPolygon();
        view.DrawBitmap(1, 1, slot, true, 0);
        view.DrawIcon(5, 5, 0, true, true);
        // Here the surface is passed as the source of a copy, which must also come to nothing
        // because the view has no destination.
        view.CopySurfaceRect({10, 10}, other, {0, 0}, {5, 5}, false);
        view.ScrollRect({0, 0}, {20, 20}, {3, 3});
        view.PushState();
        view.PopState();
        tScreenPoint size{};
        EXPECT_EQ(view.GetSize(size), round == 0 ? 2 : 1);
    }
    EXPECT_EQ(PixelsOf(other), before);
}

// ---- forwarding ----------------------------------------------------------------

// Each case draws once through a view and once straight onto a context of the
// same size and state; the pixels must be the same and something must have
// been drawn. Catches an operation forwarded to the wrong call or with its
// arguments in the wrong places.
TEST(ViewForwarding, EveryOperationDrawsWhatItsContextDraws)
{
    struct tCase {
        const char* name;
        // The view's copy calls take the source as a handle while the context's take a context, so
        // the two functions get the same source surface in different forms.
        std::function<void(tView&, const tCountedHandle& source)> viaView;
        std::function<void(tGraphicsContext&, tGraphicsContext& source)> direct;
    };
    const tScreenPoint tri[3] = {{3, 4}, {50, 10}, {12, 40}};
    // The list supplies 44 values from 1 to 15, and the language sets the rest of the 200 to zero.
    static const uint8_t kColours[200] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8,
                                          9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    static const uint8_t kQuarter[12] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1};
    static const uint8_t kTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Closed outline: the fourth point repeats the first. The same holds for the list below, whose
    // triangle reaches the corners of a 64 x 48 surface and so crosses the borders of the clip
    // rectangle set in the state case.
    static const tScreenPoint kTriangle[4] = {{2, 2}, {60, 10}, {30, 45}, {2, 2}};
    static const tScreenPoint kCorner[4] = {{0, 0}, {63, 0}, {63, 47}, {0, 0}};
    const tBitmapSlot slot = Slot(9, 7, 1);
    const tPaletteBitmap palette = Bitmap(8, 6, 3);
    const tString text("View 12");
    // The two calls of a case may order their arguments differently. For DrawTextInBox the view
    // takes the text and flag before the pair 1, 3, and the context takes them after it. The
    // ellipse with equal radii is compared with a circle, so the view must give the same pixels as
    // DrawCircle there. When adding a case, use different numbers for neighbouring arguments, or a
    // swap will go unnoticed.
    const std::vector<tCase> cases = {
        {"DrawText", [&](tView& v, auto&) { v.DrawText(7, 9, text, kTextOutline, 0); },
         [&](tGraphicsContext& c, auto&) { DrawText(c, 7, 9, text, kTextOutline, 0); }},
        {"DrawText angled", [&](tView& v, auto&) { v.DrawText(30, 40, text, 0, 90); },
         [&](tGraphicsContext& c, auto&) { DrawText(c, 30, 40, text, 0, 90); }},
        {"DrawTextInBox", [&](tView& v, auto&) { v.DrawTextInBox({4, 6}, text, kTextHighlighted, 1, 3, 2, 1); },
         [&](tGraphicsContext& c, auto&) { DrawTextInBox(c, 4, 6, 1, 3, text, kTextHighlighted, 2, 1); }},
        {"DrawTextWrapped", [&](tView& v, auto&) { v.DrawTextWrapped({60, 50}, text); },
         [&](tGraphicsContext& c, auto&) { DrawTextWrapped(c, 60, 50, text); }},
        {"PlotPixel", [](tView& v, auto&) { v.PlotPixel(5, 6); },
         [](tGraphicsContext& c, auto&) { c.PlotPixel(5, 6); }},
        {"DrawShape", [](tView& v, auto&) { v.DrawShape(2, 3, 60, 40, 8, true, 64); },
         [](tGraphicsContext& c, auto&) { c.DrawShape(2, 3, 60, 40, 8, true, 64); }},
        {"DrawLineColours", [](tView& v, auto&) { v.DrawLineColours(1, 2, 40, 30, kColours); },
         [](tGraphicsContext& c, auto&) { c.DrawLineColours(1, 2, 40, 30, kColours); }},
        {"DrawVLine", [](tView& v, auto&) { v.DrawVLine(4, 2, 30); },
         [](tGraphicsContext& c, auto&) { c.DrawVLine(4, 2, 30); }},
        {"DrawHLine", [](tView& v, auto&) { v.DrawHLine(3, 5, 40); },
         [](tGraphicsContext& c, auto&) { c.DrawHLine(3, 5, 40); }},
        {"DrawVLineClipped", [](tView& v, auto&) { v.DrawVLineClipped(4, 30, 2); },
         [](tGraphicsContext& c, auto&) { c.DrawVLineClipped(4, 30, 2); }},
        {"DrawHLineClipped", [](tView& v, auto&) { v.DrawHLineClipped(40, 5, 3); },
         [](tGraphicsContext& c, auto&) { c.DrawHLineClipped(40, 5, 3); }},
        {"DrawHLineShaded", [](tView& v, auto&) { v.DrawHLineShaded(3, 5, 40, 9, 0); },
         [](tGraphicsContext& c, auto&) { c.DrawHLineShaded(3, 5, 40, 9, 0); }},
        {"BlendVLine", [](tView& v, auto&) { v.BlendVLine(6, 1, 30, 9, 32); },
         [](tGraphicsContext& c, auto&) { c.BlendVLine(6, 1, 30, 9, 32); }},
        {"DrawSplitSpan", [](tView& v, auto&) { v.DrawSplitSpan(2, 7, 20, 50); },
         [](tGraphicsContext& c, auto&) { c.DrawSplitSpan(2, 7, 20, 50); }},
        {"DrawFrame", [](tView& v, auto&) { v.DrawFrame(3, 4, 60, 40, 22, 0); },
         [](tGraphicsContext& c, auto&) { c.DrawFrame(3, 4, 60, 40, 22, 0); }},
        {"DrawCircle", [](tView& v, auto&) { v.DrawCircle(30, 25, 14, 6); },
         [](tGraphicsContext& c, auto&) { c.DrawCircle(30, 25, 14, 6); }},
        {"DrawEllipse", [](tView& v, auto&) { v.DrawEllipse(30, 25, 20, 9, 3); },
         [](tGraphicsContext& c, auto&) { c.DrawEllipse(30, 25, 20, 9, 3); }},
        {"DrawEllipse with equal radii", [](tView& v, auto&) { v.DrawEllipse(30, 25, 12, 12, 6); },
         [](tGraphicsContext& c, auto&) { c.DrawCircle(30, 25, 12, 6); }},
        {"DrawArc", [](tView& v, auto&) { v.DrawArc(30, 25, 45, 25, 30, 40, true); },
         [](tGraphicsContext& c, auto&) { c.DrawArc(30, 25, 45, 25, 30, 40, true); }},
        {"DrawRingSegment", [](tView& v, auto&) { v.DrawRingSegment(30, 25, 8, 20, 30, 200); },
         [](tGraphicsContext& c, auto&) { c.DrawRingSegment(30, 25, 8, 20, 30, 200); }},
        {"DrawTriangle", [&](tView& v, auto&) { v.DrawTriangle(tri, 3, 30, {10, 5}, 1, 0); },
         [&](tGraphicsContext& c, auto&) { c.DrawTriangle(tri, 3, 30, {10, 5}, 1, 0); }},
        {"DrawShadedQuad", [](tView& v, auto&) { v.DrawShadedQuad({2, 2}, {50, 6}, {45, 40}, {5, 35}, 60); },
         [](tGraphicsContext& c, auto&) { c.DrawShadedQuad({2, 2}, {50, 6}, {45, 40}, {5, 35}, 60); }},
        {"polygon",
         [](tView& v, auto&) {
             // A polygon is built up over several calls that must keep this order: begin, add the
             // vertices, close, then fill. Each call has to reach the same context, or the outline
             // would be incomplete when it is filled.
             v.BeginPolygon();
             v.SetPolygonFill(false);
             for (const tScreenPoint& p : kTriangle) v.PolygonVertex(p.x, p.y);
             v.ClosePolygon();
             v.FillPolygon();
         },
         [](tGraphicsContext& c, auto&) {
             c.BeginPolygon();
             c.SetPolygonFill(false);
             for (const tScreenPoint& p : kTriangle) c.PolygonVertex(p.x, p.y);
             c.ClosePolygon();
             c.FillPolygon();
         }},
        {"DrawBitmap", [&](tView& v, auto&) { v.DrawBitmap(5, 6, slot, true, 0); },
         [&](tGraphicsContext& c, auto&) { c.DrawBitmap(5, 6, slot, true, 0); }},
        {"DrawPaletteBitmap", [&](tView& v, auto&) { v.DrawPaletteBitmap(7, 3, palette, true); },
         [&](tGraphicsContext& c, auto&) { c.DrawPaletteBitmap(7, 3, palette, true); }},
        {"DrawBitmapReduced", [&](tView& v, auto&) { v.DrawBitmapReduced(4, 4, slot, 2); },
         [&](tGraphicsContext& c, auto&) { c.DrawBitmapReduced(4, 4, slot, 2); }},
        {"DrawBitmapStretched", [&](tView& v, auto&) { v.DrawBitmapStretched({2, 3, 40, 30}, {0, 0, 8, 6}, slot); },
         [&](tGraphicsContext& c, auto&) { c.DrawBitmapStretched({2, 3, 40, 30}, {0, 0, 8, 6}, slot); }},
        {"DrawMirrored", [](tView& v, auto&) { v.DrawMirrored(30, 20, kQuarter, 4, 3, kTable, 7); },
         [](tGraphicsContext& c, auto&) { c.DrawMirrored(30, 20, kQuarter, 4, 3, kTable, 7); }},
        {"DrawIcon", [](tView& v, auto&) { v.DrawIcon(20, 20, kIconIdBase, true, true); },
         [](tGraphicsContext& c, auto&) { c.DrawIcon(20, 20, kIconIdBase, true, true); }},
        {"DrawIconWrapped", [](tView& v, auto&) { v.DrawIconWrapped({62, 46}, 0); },
         [](tGraphicsContext& c, auto&) { c.DrawIconWrapped(62, 46, 0); }},
        {"CopySurfaceWrapped", [](tView& v, auto& s) { v.CopySurfaceWrapped({50, 40}, {30, 20}, s, {5, 7}, 1); },
         [](tGraphicsContext& c, auto& s) { c.CopySurfaceWrapped(50, 40, 30, 20, s, 5, 7, 1); }},
        {"CopySurfaceRect", [](tView& v, auto& s) { v.CopySurfaceRect({30, 20}, s, {5, 7}, {12, 14}, true); },
         [](tGraphicsContext& c, auto& s) { c.CopySurfaceRect(30, 20, s, 5, 7, 12, 14, true); }},
        {"ScrollRect", [](tView& v, auto&) { v.ScrollRect({0, 0}, {40, 30}, {5, 3}); },
         [](tGraphicsContext& c, auto&) { c.ScrollRect({0, 0}, {40, 30}, {5, 3}); }},
        {"RescaleRect", [](tView& v, auto&) { v.RescaleRect(0, 0, 60, 40, 30, 60, 20, 40); },
         [](tGraphicsContext& c, auto&) { c.RescaleRect(0, 0, 60, 40, 30, 60, 20, 40); }},
        {"state: clip, pen, line pattern, fill pattern, scheme colour",
         [](tView& v, auto&) {
             // The setters leave no pixels of their own to compare, so their effect is seen
             // through the shapes drawn after them. SetColorFromScheme also replaces the colour 1
             // that the set-up loop below gave register 0.
             v.SetClipRect({10, 8, 50, 30});
             v.SetPenWidth(3);
             v.SetLinePattern(0x5, 4);
             v.SetTickPhase(1);
             v.SetColorFromScheme(0, 26);
             v.SetFillPattern(0);
             v.DrawShape(0, 0, 63, 47, 0, true, 0);
             v.DrawShape(0, 47, 63, 0, 12, true, 0);
             v.BeginPolygon();
             // Filling is switched on here and off in the plain polygon case, so a view that
             // dropped the flag or passed a constant would fail one of the two.
             v.SetPolygonFill(true);
             for (const tScreenPoint& p : kCorner) v.PolygonVertex(p.x, p.y);
             v.ClosePolygon();
             v.FillPolygon();
         },
         [](tGraphicsContext& c, auto&) {
             // Must stay in step with the view's half, call for call, because the later shapes
             // depend on the state set before them.
             c.SetClipRect({10, 8, 50, 30});
             c.SetPenWidth(3);
             c.SetLinePattern(0x5, 4);
             c.SetTickPhase(1);
             c.SetColorFromScheme(0, 26);
             c.SetFillPattern(0);
             c.DrawShape(0, 0, 63, 47, 0, true, 0);
             c.DrawShape(0, 47, 63, 0, 12, true, 0);
             c.BeginPolygon();
             c.SetPolygonFill(true);
             for (const tScreenPoint& p : kCorner) c.PolygonVertex(p.x, p.y);
             c.ClosePolygon();
             c.FillPolygon();
         }},
        {"state saved and restored",
         [](tView& v, auto&) {
             // The direct half has no push or pop, so equal pixels mean the state came back whole.
             // If the clip had stayed at {0, 0, 5, 5}, row 10 would lie outside it, and if the
             // colour had stayed, the line would be drawn in 12 instead of 1.
             v.PushState();
             v.SetColor(0, 12);
             v.SetClipRect({0, 0, 5, 5});
             v.PopState();
             v.DrawHLineClipped(0, 10, 63);
         },
         [](tGraphicsContext& c, auto&) { c.DrawHLineClipped(0, 10, 63); }},
    };

    tResourceManager rm;
    // Shading that mapped each pixel to itself would change nothing and trip the check that
    // something was drawn.
    rm.ApplyDisplaySettings(5, 16, 64, 0);   // a shade table that moves every pixel
    // The set is reserved, then filled, then bitmap 0 is tied to the identifier the DrawIcon case
    // uses. These are ASSERTs because the icon cases mean nothing without the bitmap.
    ASSERT_EQ(rm.BitmapSetReserve(0, 2, 1), 0);
    ASSERT_EQ(rm.BitmapSetStore(0, 0, Bitmap(6, 5, 4), PackSize(3, 2)), 0);
    ASSERT_EQ(rm.BitmapSetIndex(0, 0, kIconIdBase), 0);
    tCountedHandle source = MakeSurface(rm, 50, 40);
    {
        tGraphicsContext& s = *SurfaceContext(source);
        // Steps of 7 run through all 256 byte values before repeating, which gives the copies a
        // source where neighbours differ. The value 255 is replaced by 1, for instance at i = 73,
        // where 73 * 7 = 511 leaves 255.
        for (int i = 0; i < 50 * 40; ++i) s.Pixels()[i] = static_cast<uint8_t>(i * 7 % 256 == 255 ? 1 : i * 7 % 256);
    }
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a fresh pair of surfaces, so pen, clip or pixels left by one case cannot
        // influence the next.
        tCountedHandle a = MakeSurface(rm, 64, 48);
        tCountedHandle b = MakeSurface(rm, 64, 48);
        // Both surfaces get the same values in every third pixel. On a surface of a single value,
        // moving pixels within it as ScrollRect does could not be told from doing nothing.
        for (int i = 0; i < 64 * 48; i += 3) {   // some texture for the copies to move
            SurfaceContext(a)->Pixels()[i] = static_cast<uint8_t>(i % 16);
            SurfaceContext(b)->Pixels()[i] = static_cast<uint8_t>(i % 16);
        }
        // Taken after the texture is laid down, so that the last check measures the case's own
        // drawing and not this preparation.
        const std::vector<uint8_t> start = PixelsOf(a);
        tView view;
        // The surface has to be set before the font, colours and bitmap set, because a view
        // without a context ignores those calls and the two sides would start out different.
        view.SetSurface(a);
        tGraphicsContext& direct = *SurfaceContext(b);
        view.SetFont(10);
        SetFont(direct, 10);
        // Register r gets colour 1 + r, so no two registers share a colour and a view that mixes
        // up register numbers draws in a visibly different one.
        for (int r = 0; r < kColorRegisterCount; ++r) {
            view.SetColor(r, 1 + r);
            direct.SetColor(r, 1 + r);
        }
        view.SetBitmapSet(0);
        direct.SetBitmapSet(0);
        k.viaView(view, source);
        k.direct(direct, *SurfaceContext(source));
        // Both checks are needed. Equal pixels alone would also result if neither side drew, so
        // the second demands a change from the starting picture.
        EXPECT_EQ(PixelsOf(a), PixelsOf(b));
        EXPECT_NE(PixelsOf(a), start) << "nothing was drawn";
    }
}

// ---- surfaces ----------------------------------------------------------------

TEST(ViewSurface, RepointingFollowsTheNewSurfaceAndReleasingKeepsTheSurface)
{
    tResourceManager rm;
    tCountedHandle first = MakeSurface(rm, 30, 20);
    tCountedHandle second = MakeSurface(rm, 50, 40);
    // Read with both surfaces in existence, so the comparison after the block shows whether the
    // end of the view released memory that the handles still own.
    const int32_t used = rm.VideoMemoryInUse();
    {
        auto view = tSharedRef<tView>::New();
        view->SetSurface(first);
        // One use is the test's own handle and the other is the view's.
        EXPECT_EQ(first.UseCount(), 2);
        tScreenPoint size{};
        EXPECT_EQ(view->GetSize(size), 0);
        EXPECT_EQ(size.x, 30);
        EXPECT_EQ(size.y, 20);

        view->SetSurface(second);
        // Setting another surface gives up the view's share of the old one, which falls back to
        // the test's handle alone.
        EXPECT_EQ(first.UseCount(), 1);
        EXPECT_EQ(second.UseCount(), 2);
        EXPECT_EQ(view->GetSize(size), 0);
        EXPECT_EQ(size.x, 50);
        view->SetColor(0, 3);
        view->DrawHLine(0, 0, 9);
        // The line includes both ends, so columns 0 to 9 make 10 pixels.
        EXPECT_EQ(CountNot(PixelsOf(second), kBackdrop), 10);
        EXPECT_EQ(CountNot(PixelsOf(first), kBackdrop), 0);

        tCountedHandle copy;
        view->GetSurface(copy);
        // GetSurface gives out a further handle to the same object. It ends with this block, which
        // is why the count is back at 1 below.
        EXPECT_TRUE(copy.SameObject(second));
    }
    // The view is gone; the surfaces live on with their own handles.
    EXPECT_EQ(second.UseCount(), 1);
    EXPECT_EQ(rm.VideoMemoryInUse(), used);
    ASSERT_NE(SurfaceContext(second), nullptr);
    EXPECT_EQ(SurfaceContext(second)->Pixels()[0], 3);
}

TEST(ViewSurface, TheLastHolderOfASurfaceMayBeTheView)
{
    tResourceManager rm;
    // Baseline without a surface. Memory must return to exactly this figure once the view, by then
    // the sole holder, is gone.
    const int32_t before = rm.VideoMemoryInUse();
    {
        tView view;
        {
            tCountedHandle handle = MakeSurface(rm, 40, 40);
            view.SetSurface(handle);
        }
        EXPECT_GT(rm.VideoMemoryInUse(), before);   // still held by the view
        // Draws after the test's own handle has ended, so the view's share must be enough to keep
        // the pixels in place.
        view.DrawFrame(0, 0, 39, 39, 4, 0);
    }
    EXPECT_EQ(rm.VideoMemoryInUse(), before);
}

// ---- the frame flush -------------------------------------------------------------

TEST(FrameFlush, OnlyWhole640By480FramesAreHandedToTheLcd)
{
    struct tCase {
        int w, h;
        int32_t result;
    };
    // The refused sizes include a frame with the right width but half the height, and one a single
    // column too wide, so neither a check of one side nor a minimum size would pass.
    const tCase cases[] = {{640, 480, kPresentOk}, {320, 240, kPresentRefused}, {640, 240, kPresentRefused},
                           {641, 480, kPresentRefused}, {1, 1, kPresentRefused}};
    tResourceManager rm;
    // Made before the surfaces and therefore destroyed after them.
    tFakeLcd lcd(true);
    for (const tCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        tFakeLcd::presents = 0;
        tCountedHandle surface = MakeSurface(rm, k.w, k.h, 9);
        tView view;
        view.SetSurface(surface);
        EXPECT_EQ(view.Present(), k.result);
        EXPECT_EQ(PresentSurface(surface), k.result == kPresentOk ? kPresentOk : kPresentRefused);
        // Two presents are expected for a whole frame, one through the view and one through
        // PresentSurface.
        EXPECT_EQ(tFakeLcd::presents, k.result == kPresentOk ? 2 : 0);
        if (k.result == kPresentOk) {
            // The LCD gets the surface's own pixels, not a copy. It receives them through a
            // pointer to a pointer, so the next check makes sure that the context still points at
            // its pixels afterwards.
            EXPECT_EQ(tFakeLcd::lastFrame, SurfaceContext(surface)->Pixels());
            EXPECT_EQ(SurfaceContext(surface)->pixelAddress, SurfaceContext(surface)->Pixels());
            EXPECT_EQ(tFakeLcd::copied[0], 9);
            // Index 307199 is the last pixel of the frame, and 307200 is the first byte after it.
            EXPECT_EQ(tFakeLcd::copied[640 * 480 - 1], 9);
            EXPECT_EQ(tFakeLcd::copied[640 * 480], 7);   // the rows beyond the frame stay
        }
    }
}

TEST(FrameFlush, PresentingBeforeTheLcdHasABitmapChangesNothing)
{
    tResourceManager rm;
    tCountedHandle surface = MakeSurface(rm, 640, 480, 5);
    tView view;
    view.SetSurface(surface);
    // The built-in stand-in LCD has no bitmap: the frame is dropped.
    EXPECT_EQ(view.Present(), kPresentOk);
    EXPECT_EQ(CountNot(PixelsOf(surface), 5), 0);
    // No fake LCD exists in this test whose destructor would do this, so the remembered frame is
    // dropped by hand before its surface goes away.
    ForgetPresentedFrame();
}

TEST(FrameFlush, DrawingIntoTheLcdShowsWithoutACopy)
{
    tResourceManager rm;
    {
        // This fake lives in a block of its own. Its destructor resets the port and clears the
        // shared buffer pointer, which would disable the second fake if it ran after that one was
        // installed.
        tFakeLcd noBuffer(false);
        tCountedHandle surface = MakeSurface(rm, 640, 480);
        tView view;
        view.SetSurface(surface);
        EXPECT_EQ(view.DrawIntoLcd(), kPresentRefused);
        // A refusal leaves the surface with its own pixels and their content.
        EXPECT_EQ(SurfaceContext(surface)->Pixels()[0], kBackdrop);
    }
    tFakeLcd lcd(true);
    tCountedHandle surface = MakeSurface(rm, 640, 480);
    tView view;
    view.SetSurface(surface);
    ASSERT_EQ(view.DrawIntoLcd(), kPresentOk);
    // From here the surface's pixel pointer is the LCD's buffer, so drawing through the view lands
    // there without a present.
    EXPECT_EQ(SurfaceContext(surface)->Pixels(), tFakeLcd::frameBuffer);
    view.SetColor(0, 11);
    view.DrawHLine(0, 479, 639);
    // Index 479 * 640 + 320 = 306880 is the middle of the bottom row. Index 480 * 640 is the first
    // byte below the frame and must still hold the 7.
    EXPECT_EQ(tFakeLcd::copied[479 * 640 + 320], 11);
    EXPECT_EQ(tFakeLcd::copied[480 * 640], 7);
    EXPECT_EQ(view.Present(), kPresentOk);
    EXPECT_EQ(tFakeLcd::lastFrame, tFakeLcd::frameBuffer);   // the LCD sees its own pixels: no copy

    // A surface larger than the LCD's pixel area is never pointed at it.
    tCountedHandle big = MakeSurface(rm, 700, 500);
    EXPECT_EQ(DrawIntoLcd(big), kPresentRefused);
    EXPECT_NE(SurfaceContext(big)->Pixels(), tFakeLcd::frameBuffer);
    EXPECT_EQ(DrawIntoLcd(tCountedHandle()), kPresentRefused);
}

TEST(FrameFlush, AHoldKeepsTheLcdsOwnScreenUntilItsReleaseShowsTheNewestFrame)
{
    tResourceManager rm;
    tFakeLcd lcd(true);
    tCountedHandle before = MakeSurface(rm, 640, 480, 3);
    ASSERT_EQ(PresentSurface(before), kPresentOk);

    // A screen drawn into the LCD, then held: the pages' frames stay back.
    HoldPresentedFrames();
    // Holds do not add up: the single release further down ends both calls.
    HoldPresentedFrames();
    EXPECT_TRUE(PresentedFramesHeld());
    // Plays a screen drawn straight into the LCD's memory. The value 12 differs from the fills 3,
    // 4 and 5, so a frame that slipped through the hold would show.
    std::fill(tFakeLcd::copied.begin(), tFakeLcd::copied.begin() + 640 * 480, 12);
    tFakeLcd::presents = 0;
    tCountedHandle first = MakeSurface(rm, 640, 480, 4);
    tCountedHandle newest = MakeSurface(rm, 640, 480, 5);
    // A held frame still reports success, so a caller cannot tell from the result whether its
    // frame was shown.
    EXPECT_EQ(PresentSurface(first), kPresentOk);
    EXPECT_EQ(PresentSurface(newest), kPresentOk);
    EXPECT_EQ(tFakeLcd::presents, 0);
    EXPECT_EQ(tFakeLcd::copied[0], 12);
    EXPECT_EQ(PresentSurface(MakeSurface(rm, 320, 240)), kPresentRefused);   // a wrong size stays refused

    // The release shows the newest frame kept back, with what was drawn on
    // it after its present.
    SurfaceContext(newest)->Pixels()[1] = 6;
    // Two frames were held back but one present follows, that of the newer. The 6 written after
    // its present appears too, so the hold keeps the surface's pixels by reference and not as a
    // copy.
    ReleasePresentedFrames();
    EXPECT_FALSE(PresentedFramesHeld());
    EXPECT_EQ(tFakeLcd::presents, 1);
    EXPECT_EQ(tFakeLcd::copied[0], 5);
    EXPECT_EQ(tFakeLcd::copied[1], 6);
    tBitmapSlot last;
    ASSERT_TRUE(LastPresentedFrame(last));
    EXPECT_EQ(last.Data(), SurfaceContext(newest)->Pixels());
    ReleasePresentedFrames();   // no hold: nothing more
    EXPECT_EQ(tFakeLcd::presents, 1);

    // A hold during which nothing was presented gives back the frame
    // presented before it.
    HoldPresentedFrames();
    std::fill(tFakeLcd::copied.begin(), tFakeLcd::copied.begin() + 640 * 480, 12);
    ReleasePresentedFrames();
    // The count goes from 1 to 2 although nothing was presented during the hold, because the
    // release presents the earlier frame again and so replaces the 12s.
    EXPECT_EQ(tFakeLcd::presents, 2);
    EXPECT_EQ(tFakeLcd::copied[0], 5);
}

// ---- the Graphics service ------------------------------------------------------------

TEST(GraphicsService, RegistersItsForwardingMailboxAndInstallsNoHandler)
{
    // Lives outside the loop, so both runs of the task forward into the same mailbox. Each run
    // takes its mail out again, and the next one starts with it empty.
    tMailbox shared;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const tMailboxHandle before = GraphicsMailboxHandle();
        tInitServerSetup setup{shared.Handle()};
        GraphicsTask(&setup);
        // The task must leave slot and handler at these values, because it registers a mailbox of
        // its own and gives the caller no handler.
        EXPECT_EQ(setup.slot, -1);
        EXPECT_EQ(setup.handler, nullptr);
        const tMailboxHandle now = GraphicsMailboxHandle();
        ASSERT_NE(now.slot, -1);
        // Each run has to make a new mailbox, so the handle differs from the one in force before
        // it.
        EXPECT_TRUE(MailboxHandleDiffers(now, before));
        tMailboxHandle registered;
        tServiceData data;
        ASSERT_EQ(LookupService(kServiceGraphics, &registered, &data), 0);
        EXPECT_TRUE(MailboxHandleEquals(registered, now));
        if (run == 1) {
            // The mailbox of the first run is gone.
            auto mail = tSharedRef<tMail>::New(kServiceGraphics, int16_t{3});
            EXPECT_EQ(MailboxSend(before, mail, -1), eMailStatus::kBadHandle);
        }
        // Mail for the service lands in the shared mailbox, addressed to the
        // graphics mailbox's slot.
        auto mail = tSharedRef<tMail>::New(kServiceGraphics, int16_t{5});
        ASSERT_EQ(MailboxSend(registered, mail, -1), eMailStatus::kOk);
        tSharedRef<tMail> got;
        ASSERT_EQ(MailboxGet(shared, got), eMailStatus::kOk);
        // The receiver gets the very object that was sent, not a copy. Its addressedSlot still
        // names the graphics mailbox, which is how mail for this service can be told apart in a
        // shared mailbox.
        EXPECT_EQ(got.Get(), mail.Get());
        EXPECT_EQ(got->addressedSlot, now.slot);
    }
}

}  // namespace
