#include "host/unit_idle.h"

#include "host/emulator_control.h"
#include "host/lcd.h"
#include "kernel/idle_task.h"
#include "platform/host_clock.h"

#include <array>
#include <atomic>
#include <vector>

namespace {

constexpr int kSampleMs = 10;
constexpr std::size_t kMaxProbes = 8;

std::array<std::atomic<tBusyProbe>, kMaxProbes> gProbes{};
std::atomic<tFixCounter> gFixCounter{nullptr};

// FNV-1a over the watched rows and the colour table: a change of either is
// a change of what the screen shows.
std::uint64_t PictureHash(const tScreenRegion& region, const std::vector<std::uint8_t>& pixels,
                          const std::uint8_t rgb[768])
{
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    int x0 = region.x, y0 = region.y, w = region.width, hgt = region.height;
    if (w <= 0) {
        x0 = 0;
        y0 = 0;
        w = kLcdScreenWidth;
        hgt = kLcdScreenHeight;
    }
    const int x1 = std::min(kLcdScreenWidth, x0 + w);
    const int y1 = std::min(kLcdScreenHeight, y0 + hgt);
    for (int y = std::max(0, y0); y < y1; ++y) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * kLcdScreenWidth;
        for (int x = std::max(0, x0); x < x1; ++x)
            mix(row[x]);
    }
    for (int i = 0; i < 768; ++i)
        mix(rgb[i]);
    return h;
}

// What the probes report, or null.
const char* ProbesBusy()
{
    for (const auto& slot : gProbes) {
        const tBusyProbe probe = slot.load();
        if (probe == nullptr)
            continue;
        if (const char* what = probe())
            return what;
    }
    return nullptr;
}

} // namespace

void EmulatorAddBusyProbe(tBusyProbe probe)
{
    for (auto& slot : gProbes) {
        tBusyProbe expected = nullptr;
        if (slot.load() == probe || slot.compare_exchange_strong(expected, probe))
            return;
    }
}

void EmulatorClearBusyProbes()
{
    for (auto& slot : gProbes)
        slot.store(nullptr);
}

bool WaitForUnitIdle(const tScreenRegion& region, int settleMs, int deadlineMs, std::string& waitedFor)
{
    const std::int64_t start = HostMonotonicMs();
    const std::int64_t deadline = start + deadlineMs;
    std::int64_t stillSince = start;
    bool haveHash = false;
    std::uint64_t lastHash = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t rgb[768];
    waitedFor = "the unit to start";
    for (;;) {
        const std::int64_t now = HostMonotonicMs();
        bool settled = false;
        if (const char* busy = ProbesBusy()) {
            waitedFor = busy;
            stillSince = now;
        } else if (!LcdReadPicture(pixels, rgb)) {
            waitedFor = "the screen to exist";
            stillSince = now;
        } else {
            const std::uint64_t hash = PictureHash(region, pixels, rgb);
            if (!haveHash || hash != lastHash) {
                haveHash = true;
                lastHash = hash;
                stillSince = now;
                waitedFor = "the screen to stop changing";
            } else if (now - stillSince >= settleMs) {
                // Still long enough; idle when no task has work at this moment.
                settled = IdleHasProcessor();
                if (!settled)
                    waitedFor = "the unit's tasks to finish their work";
            }
        }
        if (settled)
            return true;
        if (now > deadline)
            return false;
        if (EmulatorWaitForExit(kSampleMs)) {
            waitedFor = "the unit, which shut down";
            return false;
        }
    }
}

bool WaitForKeyTaken(int deadlineMs)
{
    const std::int64_t deadline = HostMonotonicMs() + deadlineMs;
    while (!IdleHasProcessor()) {
        if (HostMonotonicMs() > deadline)
            return false;
        if (EmulatorWaitForExit(1))
            return false;
    }
    return true;
}

void EmulatorSetFixCounter(tFixCounter counter)
{
    gFixCounter.store(counter);
}

bool WaitForFirstFix(int deadlineMs)
{
    const std::int64_t deadline = HostMonotonicMs() + deadlineMs;
    for (;;) {
        const tFixCounter counter = gFixCounter.load();
        if (counter != nullptr && counter() > 0)
            return true;
        if (HostMonotonicMs() > deadline)
            return false;
        if (EmulatorWaitForExit(kSampleMs))
            return false;
    }
}
