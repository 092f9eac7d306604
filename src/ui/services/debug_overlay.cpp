/*
 * Keeps two atomic switches and draws the log lines and task loads they turn on. Every change of a
 * switch goes through PassSwitchesOn, so the debug log and the kernel's statistics follow it.
 * DrawDebugOverlay reads the switches afresh on each redraw and sets the view's colours and font
 * before the helpers draw.
 */
#include "ui/services/debug_overlay.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/string.h"
#include "graphics/view.h"
#include "kernel/debug_log.h"
#include "kernel/task.h"

namespace {

constexpr const char kDebugBuildPrefix[] = "Build: ~!~";
constexpr int32_t kDebugBuildPrefixLength = 10;

constexpr tClipRect kWholeScreen{0, 0, 639, 479};
constexpr int32_t kOverlayFont = 3;
constexpr int32_t kLogLineHeight = 12;
constexpr int32_t kLogLineX = 50;
constexpr int32_t kTextFlags = 0x400;
constexpr int32_t kTaskNameFlags = 0x408;
constexpr int32_t kPercentFlags = 0x480;  // bottom edge at y
constexpr int32_t kTaskBarWidth = 15;
constexpr int32_t kScreenHeight = 480;

std::atomic<uint8_t> gDebugBuild{0};
std::atomic<uint8_t> gLogOverlay{0};

void PassSwitchesOn()
{
    const uint8_t build = gDebugBuild.load();
    const uint8_t overlay = gLogOverlay.load();
    LogSetDebugSwitches(build, overlay);
    KernelSetCpuStatistics(overlay != 0);
}

void DrawLogLines(tView& view)
{
    const int32_t newest = LogRingWriteIndex();
    char line[kLogLineBytes];
    for (int32_t i = 0; i < kOverlayLogLines; ++i) {
        // The write index is the next slot to fill, so the newest line is one before it. Adding
        // the ring size keeps the dividend from going negative: with index 0 and i 0 the result is
        // kLogRingLines - 1. That holds as long as the ring has at least kOverlayLogLines lines.
        LogRingCopyLine((newest - i + kLogRingLines - 1) % kLogRingLines, line);
        line[kLogLineBytes - 1] = '\0';
        view.DrawText(kLogLineX, kLogLineHeight * i, tString(line), kTextFlags, 0);
    }
}

void DrawTaskLoad(tView& view)
{
    uint32_t runMicros[kTaskNameSlots] = {};
    KernelCpuStatisticsSnapshot(runMicros);
    view.SetClipRect(kWholeScreen);
    view.SetColor(5, 12);
    view.SetFont(kOverlayFont);
    uint64_t total = 0;
    char text[24];
    for (uint32_t t = 0; t < kTaskNameSlots; ++t) {
        const uint32_t r = runMicros[t];
        total += r;
        // Tasks that did not run draw nothing but keep their column, so a task's bar stays at 15
        // times its id.
        if (r == 0) continue;
        const int32_t x = kTaskBarWidth * static_cast<int32_t>(t);
        const int32_t h = TaskLoadBarHeight(r);
        view.DrawFrame(x, kScreenHeight - 1 - h / 2, x + kTaskBarWidth - 1, kScreenHeight - 1, 0, 50);
        const char* name = TaskNameById(t);
        view.DrawText(x, 460, tString(name != nullptr ? name : ""), kTaskNameFlags, 90);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(TaskLoadPercent(r)));
        view.DrawText(x, 477, tString(text), kPercentFlags, 0);
    }
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(total / 1000));
    view.DrawText(0, 0, tString(text), kTextFlags, 0);
    // Puts scheme entry 6 back in register 5, which the bars had borrowed.
    view.SetColorFromScheme(5, 6);
}

}  // namespace

bool IsDebugBuildText(const char* buildText)
{
    return buildText != nullptr && std::strncmp(buildText, kDebugBuildPrefix, kDebugBuildPrefixLength) == 0;
}

uint8_t DebugBuildFlag()
{
    return gDebugBuild.load();
}

uint8_t LogOverlayFlag()
{
    return gLogOverlay.load();
}

void SetLogOverlayFlag(uint8_t on)
{
    gLogOverlay.store(on != 0 ? 1 : 0);
    PassSwitchesOn();
}

void InitDebugSwitches(const char* buildText)
{
    gDebugBuild.store(IsDebugBuildText(buildText) ? 1 : 0);
    PassSwitchesOn();
}

void ClearOverlayLog()
{
    LogRingClear();
}

int32_t TaskLoadBarHeight(uint32_t runMicros)
{
    // A full second, 1000000, gives 480 and is held at 479; the caller draws half of that, 239
    // pixels.
    const int64_t h = (static_cast<int64_t>(runMicros / 1000) * kScreenHeight) / 1000;
    return h > kScreenHeight - 1 ? kScreenHeight - 1 : static_cast<int32_t>(h);
}

int32_t TaskLoadPercent(uint32_t runMicros)
{
    // Rounds to the nearest percent: 254999 gives 25, 255000 gives 26. The 64-bit sum cannot wrap
    // for a large run time.
    return static_cast<int32_t>((static_cast<uint64_t>(runMicros) + 5000) / 10000);
}

void DrawDebugOverlay(tView& view)
{
    const uint8_t overlay = gLogOverlay.load();
    if (gDebugBuild.load() == 0 && overlay == 0) return;
    view.SetClipRect(kWholeScreen);
    view.SetColor(0, 0);
    view.SetColor(0, 0);
    view.SetColor(2, 15);
    view.SetColor(1, 0);
    view.SetFont(kOverlayFont);
    DrawLogLines(view);
    view.SetColorFromScheme(1, 7);
    view.SetColorFromScheme(2, 8);
    if (overlay != 0) DrawTaskLoad(view);
}
