#include "graphics/graphics_service.h"

#include <utility>

#include "graphics/graphics_context.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "kernel/kernel_lock.h"
#include "kernel/service_registry.h"

namespace {

// Both live for the whole run and are never destroyed at exit, when tasks
// may still use them.
tSharedRef<tMailbox>& GraphicsMailbox()
{
    static auto* mailbox = new tSharedRef<tMailbox>;
    return *mailbox;
}

tBitmapSlot& LastFrame()
{
    static auto* frame = new tBitmapSlot;
    return *frame;
}

// The hold of presented frames and the newest frame kept back during it
// (both under the kernel lock).
struct tFrameHold {
    bool held = false;
    tBitmapSlot pending;
};

tFrameHold& FrameHold()
{
    static auto* hold = new tFrameHold;
    return *hold;
}

// Swaps the held last frame with slot under the kernel lock; what slot then
// holds is released by the caller, outside the lock.
void SwapLastFrame(tBitmapSlot& slot)
{
    tKernelLockGuard guard;
    std::swap(LastFrame(), slot);
}

}  // namespace

void GraphicsTask(tInitServerSetup* setup)
{
    tSharedRef<tMailbox> mailbox = tSharedRef<tMailbox>::New();
    if (!mailbox) return;
    // The earlier mailbox (if any) goes now, and with it its registration's
    // handle; the new one is registered below and becomes the server.
    GraphicsMailbox() = mailbox;
    if (setup != nullptr) MailboxSetForward(*mailbox, setup->sharedMailbox);
    (void)ResourceManager();
    // The service names the graphics mailbox itself, which forwards to the
    // shared one; no slot and no handler are handed back, so its mail is
    // never dispatched.
    (void)RegisterService(kServiceGraphics, kServicePriority, mailbox->Handle());
}

tMailboxHandle GraphicsMailboxHandle()
{
    tSharedRef<tMailbox> mailbox = GraphicsMailbox();
    return mailbox ? mailbox->Handle() : kMailboxNone;
}

int32_t PresentFrame(tGraphicsContext& context)
{
    uint8_t* frame = context.surface.Data();
    if (frame == nullptr || context.Width() != kLcdWidth || context.Height() != kLcdHeight ||
        context.surface.stride != kLcdWidth) {
        return kPresentRefused;
    }
    // While held, the frame is kept back instead (the slot shares the
    // surface's pixels, so the newest drawing shows at the release); the slot
    // it replaces is let go outside the lock.
    tBitmapSlot kept = context.surface;
    bool held = false;
    {
        tKernelLockGuard guard;
        tFrameHold& hold = FrameHold();
        held = hold.held;
        if (held) std::swap(hold.pending, kept);
    }
    if (held) return kPresentOk;
    LcdPort().present(&frame);
    // The LCD leaves the same block in frame.
    context.pixelAddress = frame;
    tBitmapSlot presented = context.surface;
    SwapLastFrame(presented);
    return kPresentOk;
}

int32_t AttachLcdFrame(tGraphicsContext& context)
{
    uint8_t* lcd = LcdPort().getFrameBuffer();
    const int32_t w = context.Width();
    const int32_t h = context.Height();
    if (lcd == nullptr || context.surface.Data() == nullptr || w <= 0 || h <= 0 ||
        static_cast<int64_t>(w) * h > kLcdPixelAreaBytes) {
        return kPresentRefused;
    }
    context.surface.Attach(lcd, w, h);
    context.pixelAddress = lcd;
    return kPresentOk;
}

bool LastPresentedFrame(tBitmapSlot& out)
{
    tBitmapSlot copy;
    {
        tKernelLockGuard guard;
        copy = LastFrame();
    }
    out = copy;
    return !out.Empty();
}

void ForgetPresentedFrame()
{
    tBitmapSlot none;
    SwapLastFrame(none);
}

void HoldPresentedFrames()
{
    tKernelLockGuard guard;
    FrameHold().held = true;
}

void ReleasePresentedFrames()
{
    tBitmapSlot frame;
    {
        tKernelLockGuard guard;
        tFrameHold& hold = FrameHold();
        if (!hold.held) return;
        hold.held = false;
        std::swap(frame, hold.pending);
        if (frame.Empty()) frame = LastFrame();
    }
    if (frame.Empty()) return;
    uint8_t* pixels = frame.Data();
    LcdPort().present(&pixels);
    SwapLastFrame(frame);
}

bool PresentedFramesHeld()
{
    tKernelLockGuard guard;
    return FrameHold().held;
}
