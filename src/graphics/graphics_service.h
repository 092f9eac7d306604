// The Graphics service and the frame flush.
//
// Graphics is an init-only server: its entry runs once in the start-up task,
// registers service 10 and installs no handler, so mail for it is never
// dispatched. Drawing is done by every task on its own surfaces; what leaves
// the graphics code is the finished frame, which PresentFrame hands to the
// emulated LCD.
#pragma once

#include <cstdint>

#include "graphics/bitmap_slot.h"
#include "kernel/init_server.h"
#include "kernel/mail.h"

class tGraphicsContext;

// Frame flush results.
inline constexpr int32_t kPresentOk = 0;
inline constexpr int32_t kPresentRefused = 1;   // no pixels, or not a 640 x 480 surface

// The entry of the init-only server: makes the graphics mailbox (replacing
// and so unregistering one made by an earlier run), forwards it to the
// start-up task's shared mailbox and registers it as service 10 at priority
// 128. The set-up record's slot and handler are left as they are.
void GraphicsTask(tInitServerSetup* setup);

// The graphics mailbox's handle (none before GraphicsTask has run).
[[nodiscard]] tMailboxHandle GraphicsMailboxHandle();

// Hands the context's 640 x 480 frame to the LCD: the LCD copies it into its
// bitmap (unless the surface's pixels are the LCD's own) and repaints. The
// frame becomes the current screen image (see LastPresentedFrame).
// kPresentRefused, with nothing handed over, for a context without pixels
// or of any other size: the LCD copies a whole 640 x 480 frame. Callers
// usually hold the resource manager's lock.
int32_t PresentFrame(tGraphicsContext& context);

// Points the context's pixels at the LCD's own frame buffer, so that what
// is drawn shows at the next repaint without a flush (the pixels drawn
// before are no longer the surface's). kPresentRefused, with nothing
// changed, while the LCD has no frame buffer, for a context without pixels,
// or for a surface larger than the LCD's pixel area.
int32_t AttachLcdFrame(tGraphicsContext& context);

// The frame last handed to the LCD (sharing its pixels); false, with out
// emptied, before any frame was presented.
bool LastPresentedFrame(tBitmapSlot& out);

// Forgets the last presented frame (tests; program end).
void ForgetPresentedFrame();

// A screen drawn straight into the LCD (the flash-programming screen) must
// stay until its work ends, while the pages go on drawing and presenting.
// After HoldPresentedFrames, PresentFrame hands nothing to the LCD: it keeps
// the newest frame back (and answers kPresentOk). ReleasePresentedFrames ends
// the hold and shows the newest frame kept back, or, when none came, the
// frame presented before the hold, so that the pages return at once.
// Holding twice, or releasing without a hold, changes nothing more.
void HoldPresentedFrames();
void ReleasePresentedFrames();
[[nodiscard]] bool PresentedFramesHeld();
