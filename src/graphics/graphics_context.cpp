/*
 * Keeps the drawing state of a surface and a limited stack of saved copies of it. The setters
 * change single parts of `state`, while PushState and PopState copy it whole. Scheme colours,
 * bitmap sets and fill patterns come from the resource manager picked at construction.
 * SetFillPattern looks its number up in the current bitmap set, so SetBitmapSet has to come first,
 * and changing the set later leaves the chosen pattern as it was.
 */
#include "graphics/graphics_context.h"

#include <algorithm>
#include <bit>

#include "graphics/raster_internal.h"
#include "graphics/resource_manager.h"

tGraphicsContext::tGraphicsContext(tResourceManager* manager)
    : mManager(manager != nullptr ? manager : &ResourceManager())
{
}

tGraphicsContext::tGraphicsContext(uint8_t* pixels, int32_t width, int32_t height, tResourceManager* manager)
    : mManager(manager != nullptr ? manager : &ResourceManager())
{
    // The clip rectangle is stored in 16 bits, hence the upper limit. If any test fails, no pixels
    // are attached.
    if (pixels != nullptr && width > 0 && height > 0 && width <= INT16_MAX && height <= INT16_MAX) {
        surface.Attach(pixels, width, height);
        pixelAddress = pixels;
        state.clip = {0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)};
    }
}

tGraphicsContext::~tGraphicsContext()
{
    // Uses the manager, which must therefore outlive a context that carries a cost.
    if (cost != 0) mManager->ReturnSurfaceCost(cost);
}

void tGraphicsContext::Release() {}

tGraphicsContext* SurfaceContext(const tCountedHandle& surface)
{
    return dynamic_cast<tGraphicsContext*>(surface.Object().Get());
}

void tGraphicsContext::SetColor(int32_t index, int32_t value)
{
    if (index < 0 || index >= kColorRegisterCount) return;
    state.colors[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
}

void tGraphicsContext::SetColorFromScheme(int32_t index, int32_t entry)
{
    if (index < 0 || index >= kColorRegisterCount) return;
    uint8_t value = 0;
    (void)mManager->GetSchemeColour(entry, value);   // 0 for an entry outside 0..99
    state.colors[static_cast<size_t>(index)] = value;
}

void tGraphicsContext::SetClipRect(tClipRect rect)
{
    // Corners may come in either order. A rectangle wholly outside ends up empty: columns 120..130
    // on a surface 100 wide become left 120, right 99.
    int32_t left = std::min(rect.left, rect.right);
    int32_t right = std::max(rect.left, rect.right);
    int32_t top = std::min(rect.top, rect.bottom);
    int32_t bottom = std::max(rect.top, rect.bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, Width() - 1);
    bottom = std::min(bottom, Height() - 1);
    state.clip = {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                  static_cast<int16_t>(bottom)};
}

void tGraphicsContext::SetBitmapSet(int32_t n)
{
    if (n < 0 || n >= kBitmapSetCount) return;
    state.bitmapSet = mManager->BitmapSet(n);
}

void tGraphicsContext::SetFillPattern(int32_t n)
{
    tBitmapSlot image;
    if (mManager->FillPatternImage(state.bitmapSet, n, image)) state.fillPattern = image;
}

void tGraphicsContext::SetLinePattern(uint32_t bits, int32_t length)
{
    tLinePattern& p = state.linePattern;
    if (length <= 32) {
        p.bits = bits;
        // Marks the pattern's highest bit: length 8 gives 0x80.
        p.reload = length >= 1 ? (1u << (length - 1)) : 0u;
        p.countdown = 0;
        p.period = 0;
        p.onLength = 0;
    } else {
        // Longer patterns become one solid run up to the highest set bit, then a gap: bits 0x0F
        // with length 40 give 4 on and 36 off. A run of 32 is handled apart because shifting by 32
        // is undefined.
        const int32_t on = 32 - std::countl_zero(bits);
        p.onLength = on;
        p.bits = on >= 32 ? 0xFFFFFFFFu : ((1u << on) - 1u);
        p.reload = 0;
        p.countdown = length - on;
        p.period = length;
    }
}

void tGraphicsContext::PushState()
{
    if (mDepth >= kSavedStateCount) return;
    mSaved[static_cast<size_t>(mDepth)] = state;
    ++mDepth;
}

void tGraphicsContext::PopState()
{
    if (mDepth <= 0) return;
    --mDepth;
    tDrawState& slot = mSaved[static_cast<size_t>(mDepth)];
    state = slot;
    slot.fillPattern = tBitmapSlot{};   // the slot lets go of its pattern
}
