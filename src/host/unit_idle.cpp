#include "host/unit_idle.h"

#include "host/emulator_control.h"
#include "host/lcd.h"
#include "kernel/idle_task.h"
#include "platform/host_clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr int kSampleMs = 10;
constexpr std::size_t kMaxProbes = 8;

// Written at start-up before the key script runs, read by it.
std::array<tBusyProbe, kMaxProbes> gProbes{};
std::atomic<std::size_t> gProbeCount{0};
std::atomic<tFixCounter> gFixCounter{nullptr};
std::atomic<tTickCounter> gTickCounter{nullptr};
std::atomic<tFirstFixPageState> gFirstFixPage{nullptr};

// The moving parts of the picture presented last; set by a firmware task,
// read by the key script's thread.
std::mutex gMovingMutex;
std::vector<tMovingPart> gMovingParts;

// Which pixels of the screen the compare leaves out: those of the moving
// parts.
void MovingMask(const std::vector<tMovingPart>& parts, std::vector<std::uint8_t>& mask)
{
    mask.assign(static_cast<std::size_t>(kLcdFrameBytes), 0);
    for (const tMovingPart& p : parts) {
        const int x0 = std::max(0, p.left), x1 = std::min(kLcdScreenWidth - 1, p.right);
        const int y0 = std::max(0, p.top), y1 = std::min(kLcdScreenHeight - 1, p.bottom);
        for (int y = y0; y <= y1 && x0 <= x1; ++y)
            std::fill_n(mask.begin() + y * kLcdScreenWidth + x0, x1 - x0 + 1, std::uint8_t{1});
    }
}

// FNV-1a over the watched rows without the moving parts, the parts
// themselves and the colour table: a change of any is a change of what the
// screen shows.
std::uint64_t PictureHash(const tScreenRegion& region, const std::vector<std::uint8_t>& pixels,
                          const std::uint8_t rgb[768], const std::vector<tMovingPart>& moving,
                          const std::vector<std::uint8_t>& movingMask)
{
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (const tMovingPart& p : moving)
        for (int v : {p.left, p.top, p.right, p.bottom})
            for (int shift = 0; shift < 32; shift += 8)
                mix(static_cast<std::uint8_t>(static_cast<unsigned>(v) >> shift));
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
        const std::size_t rowStart = static_cast<std::size_t>(y) * kLcdScreenWidth;
        const std::uint8_t* row = pixels.data() + rowStart;
        const std::uint8_t* left = moving.empty() ? nullptr : movingMask.data() + rowStart;
        for (int x = std::max(0, x0); x < x1; ++x)
            mix(left != nullptr && left[x] != 0 ? 0 : row[x]);
    }
    for (int i = 0; i < 768; ++i)
        mix(rgb[i]);
    return h;
}

// The probes' marks now.
std::array<std::uint64_t, kMaxProbes> ProbeMarks()
{
    std::array<std::uint64_t, kMaxProbes> marks{};
    const std::size_t count = gProbeCount.load();
    for (std::size_t i = 0; i < count; ++i)
        marks[i] = gProbes[i].mark != nullptr ? gProbes[i].mark() : 0;
    return marks;
}

// What the probes without a mark report (the unit starting), or null.
const char* UnmarkedProbesBusy()
{
    const std::size_t count = gProbeCount.load();
    for (std::size_t i = 0; i < count; ++i) {
        if (gProbes[i].mark != nullptr)
            continue;
        if (const char* what = gProbes[i].busy(0))
            return what;
    }
    return nullptr;
}

// What the probes with a mark report about the work up to their marks, or
// null.
const char* MarkedProbesBusy(const std::array<std::uint64_t, kMaxProbes>& marks)
{
    const std::size_t count = gProbeCount.load();
    for (std::size_t i = 0; i < count; ++i) {
        if (gProbes[i].mark == nullptr)
            continue;
        if (const char* what = gProbes[i].busy(marks[i]))
            return what;
    }
    return nullptr;
}

} // namespace

void EmulatorAddBusyProbe(const tBusyProbe& probe)
{
    const std::size_t count = gProbeCount.load();
    if (probe.busy == nullptr || count == kMaxProbes)
        return;
    for (std::size_t i = 0; i < count; ++i)
        if (gProbes[i] == probe)
            return;
    gProbes[count] = probe;
    gProbeCount.store(count + 1);
}

void EmulatorClearBusyProbes()
{
    gProbeCount.store(0);
}

void EmulatorSetMovingParts(const tMovingPart* parts, int count)
{
    count = std::clamp(count, 0, kMaxMovingParts);
    std::lock_guard<std::mutex> lock(gMovingMutex);
    gMovingParts.assign(parts, parts + count);
}

std::vector<tMovingPart> EmulatorMovingParts()
{
    std::lock_guard<std::mutex> lock(gMovingMutex);
    return gMovingParts;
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
    std::vector<tMovingPart> moving;
    std::vector<std::uint8_t> movingMask;
    // The marks are taken at the first moment when the unit has started and
    // every task is blocked: the work asked for until then (by the keys
    // before, by the start-up) is what the wait waits for.
    std::array<std::uint64_t, kMaxProbes> marks{};
    bool haveMarks = false;
    waitedFor = "the unit to start";
    for (;;) {
        const std::int64_t now = HostMonotonicMs();
        bool settled = false;
        const char* busy = UnmarkedProbesBusy();
        if (busy != nullptr) {
            haveMarks = false;
        } else if (!haveMarks) {
            if (IdleHasProcessor()) {
                marks = ProbeMarks();
                haveMarks = true;
            } else {
                busy = "the unit's tasks to finish their work";
            }
        }
        if (busy == nullptr && haveMarks)
            busy = MarkedProbesBusy(marks);
        if (busy != nullptr) {
            waitedFor = busy;
            stillSince = now;
        } else if (!LcdReadPicture(pixels, rgb)) {
            waitedFor = "the screen to exist";
            stillSince = now;
        } else {
            std::vector<tMovingPart> parts = EmulatorMovingParts();
            if (parts != moving) {
                moving = std::move(parts);
                MovingMask(moving, movingMask);
            }
            const std::uint64_t hash = PictureHash(region, pixels, rgb, moving, movingMask);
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

void EmulatorSetFixCounter(tFixCounter fixes, tTickCounter refreshTicks, tFirstFixPageState firstFixPage)
{
    gFixCounter.store(fixes);
    gTickCounter.store(refreshTicks);
    gFirstFixPage.store(firstFixPage);
}

bool WaitForFirstFix(int deadlineMs, std::string& waitedFor)
{
    const std::int64_t deadline = HostMonotonicMs() + deadlineMs;
    bool fixed = false;
    std::uint64_t ticksAtFix = 0;
    // The asked-for page is open once every task has been blocked after
    // it was asked for (the task that opens it has done so), and shows with
    // the refresh after that.
    bool pageOpen = false;
    std::uint64_t ticksAtPage = 0;
    for (;;) {
        const tFixCounter fixes = gFixCounter.load();
        const tTickCounter ticks = gTickCounter.load();
        const tFirstFixPageState firstFixPage = gFirstFixPage.load();
        if (!fixed && fixes != nullptr && fixes() > 0) {
            fixed = true;
            ticksAtFix = ticks != nullptr ? ticks() : 0;
        }
        const eFirstFixPage page = firstFixPage != nullptr ? firstFixPage() : eFirstFixPage::kSettled;
        if (fixed && page == eFirstFixPage::kAsked && !pageOpen && IdleHasProcessor()) {
            pageOpen = true;
            ticksAtPage = ticks != nullptr ? ticks() : 0;
        }
        const std::uint64_t ticksNow = ticks != nullptr ? ticks() : 0;
        const bool refreshed = ticks == nullptr || (ticksNow > ticksAtFix && (!pageOpen || ticksNow > ticksAtPage));
        if (fixed && refreshed && (page == eFirstFixPage::kSettled || pageOpen))
            return true;
        if (HostMonotonicMs() > deadline) {
            if (!fixed)
                waitedFor = "took no position fix";
            else if (page == eFirstFixPage::kPending)
                waitedFor = "took a position fix, but none that settles whether the Time Settings page of the "
                            "first fix opens (it opens at the first three-dimensional fix)";
            else if (page == eFirstFixPage::kAsked && !pageOpen)
                waitedFor = "took a position fix, but the Time Settings page it asked for did not open";
            else
                waitedFor = "took a position fix, but no screen refresh showed it";
            return false;
        }
        if (EmulatorWaitForExit(kSampleMs))
            return false;
    }
}
