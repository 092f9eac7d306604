/*
 * Routes LCD calls through an atomic pointer that names either a built-in constant table or the
 * installed copy. The built-in functions record palette entries and settings in one shared record
 * under the kernel lock, with flags marking what was really written. Installing publishes the new
 * table first and then replays the flagged values into it, while a reset only moves the pointer
 * back.
 */
#include "graphics/lcd_port.h"

#include <array>
#include <atomic>
#include <cmath>

#include "kernel/kernel_lock.h"

namespace {

// What the stand-in keeps, and what it replays into an installed table.
struct tStandIn {
    std::array<uint32_t, 256> palette{};
    std::array<bool, 256> written{};
    int16_t contrast = 5;
    int16_t brightness = 5;
    uint8_t paletteMode = 0;
    bool contrastSet = false;
    bool brightnessSet = false;
    bool paletteModeSet = false;
};

tStandIn& StandIn()
{
    static tStandIn standIn;
    return standIn;
}

// Rounding half away from zero, as the LCD rounds its ramp.
int32_t RoundHalfAway(float v)
{
    // The cast truncates toward zero, so adding half first turns 127.5 into 128, and subtracting
    // it turns -0.5 into -1.
    return static_cast<int32_t>(v < 0.0f ? v - 0.5f : v + 0.5f);
}

void StandInFillPaletteRamp(uint32_t startColour, uint32_t endColour, int32_t first, int32_t last)
{
    tKernelLockGuard guard;
    tStandIn& s = StandIn();
    // Only the low byte counts, so a last of 256 becomes 0; when first then exceeds last, the loop
    // below writes nothing.
    const int32_t f = first & 0xFF;
    const int32_t l = last & 0xFF;
    float value[3];
    float step[3];
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const float a = static_cast<float>((startColour >> shift) & 0xFF);
        const float b = static_cast<float>((endColour >> shift) & 0xFF);
        value[c] = a;
        // A single-entry ramp would divide by zero, so it keeps the start colour. Red 0 to 255
        // over entries 0..2 steps by 127.5 and stores 0, 128, 255.
        step[c] = (l == f) ? 0.0f : (b - a) / static_cast<float>(l - f);
    }
    for (int32_t i = f; i <= l; ++i) {
        uint32_t entry = 0;
        for (int c = 0; c < 3; ++c) {
            const int32_t v = RoundHalfAway(value[c]);
            entry |= static_cast<uint32_t>(v & 0xFF) << (16 - 8 * c);
            value[c] += step[c];
        }
        s.palette[static_cast<size_t>(i)] = entry;
        s.written[static_cast<size_t>(i)] = true;
    }
}

void StandInGetPaletteEntry(int32_t index, uint8_t* r, uint8_t* g, uint8_t* b)
{
    tKernelLockGuard guard;
    const uint32_t e = StandIn().palette[static_cast<size_t>(index & 0xFF)];
    *r = static_cast<uint8_t>(e >> 16);
    *g = static_cast<uint8_t>(e >> 8);
    *b = static_cast<uint8_t>(e);
}

void StandInSetContrast(int16_t step)
{
    tKernelLockGuard guard;
    StandIn().contrast = step;
    StandIn().contrastSet = true;
}

void StandInSetBrightness(int16_t step)
{
    tKernelLockGuard guard;
    StandIn().brightness = step;
    StandIn().brightnessSet = true;
}

void StandInSetPaletteMode(uint8_t flag)
{
    tKernelLockGuard guard;
    StandIn().paletteMode = flag;
    StandIn().paletteModeSet = true;
}

void StandInNothing() {}

uint8_t* StandInNoFrameBuffer()
{
    return nullptr;
}

// Leaves the caller's frame pointer as it was, so PresentFrame goes on with the surface's own
// pixels.
void StandInPresent(uint8_t**) {}

constexpr tLcdPort kStandInPort = {
    StandInFillPaletteRamp, StandInGetPaletteEntry, StandInSetContrast, StandInSetBrightness,
    StandInSetPaletteMode,  StandInNothing,         StandInNoFrameBuffer, StandInPresent,
};

// The table in use; replaced as a whole, read by any task.
std::atomic<const tLcdPort*> gPort{&kStandInPort};
tLcdPort gInstalled;

}  // namespace

void LcdPortInstall(const tLcdPort& port)
{
    tStandIn copy;
    {
        tKernelLockGuard guard;
        // The table is copied, so the caller's need not outlive this call; the copy must be
        // complete before the pointer to it is published.
        gInstalled = port;
        copy = StandIn();
        gPort.store(&gInstalled, std::memory_order_release);
    }
    // The replay works from the snapshot, so the host's functions run without the kernel lock held
    // here.
    for (size_t i = 0; i < copy.palette.size(); ++i) {
        if (copy.written[i]) {
            // Equal start and end colours over one entry make the ramp store exactly that colour.
            port.fillPaletteRamp(copy.palette[i], copy.palette[i], static_cast<int32_t>(i), static_cast<int32_t>(i));
        }
    }
    if (copy.contrastSet) port.setContrast(copy.contrast);
    if (copy.brightnessSet) port.setBrightness(copy.brightness);
    if (copy.paletteModeSet) port.setPaletteMode(copy.paletteMode);
}

void LcdPortReset()
{
    // The recorded values stay, so a later install replays them again.
    gPort.store(&kStandInPort, std::memory_order_release);
}

const tLcdPort& LcdPort()
{
    return *gPort.load(std::memory_order_acquire);
}

uint32_t LcdStandInPaletteEntry(int32_t index)
{
    tKernelLockGuard guard;
    return StandIn().palette[static_cast<size_t>(index & 0xFF)];
}
