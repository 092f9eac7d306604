/*
 * Draws a status screen straight into the LCD and keeps the normal pages from covering it by
 * holding their presented frames. The hold is taken before drawing, given back at once if drawing
 * fails, and otherwise lasts until N2kEndFlashProgrammingScreen releases it.
 */
#include "nmea2000/n2k_programming_screen.h"

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/bitmap_slot.h"
#include "graphics/graphics_service.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "ui/services/audio_client.h"

bool N2kShowFlashProgrammingScreen()
{
    tSharedRef<tView> view = tSharedRef<tView>::New();
    tCountedHandle surface;
    bool drawn = false;
    // The hold comes first, so that no frame of the pages lands between the
    // drawing and the hold.
    HoldPresentedFrames();
    if (view && CreateSurface(PackSize(640, 480), false, kSurfaceOwn, surface) == 0) {
        view->SetSurface(surface);
        if (view->DrawIntoLcd() == kPresentOk) {
            view->SetColor(5, 15);
            view->SetColor(1, 0);
            view->SetFont(12);
            view->DrawFrame(0, 0, 639, 479, 0, 0);
            view->DrawText(10, 10, tString("Flash programming status"), 0, 0);
            view->DrawText(10, 30, tString("DO NOT disconnect power!"), 0, 0);
            view->SetColor(5, 0);
            view->SetColor(0, 0);
            // The empty progress bar.
            view->DrawFrame(64, 384, 576, 432, 14, 0);
            drawn = true;
        }
    }
    // Without a screen to protect, a hold left in place would keep the pages' frames from showing.
    // The sound is silenced in both cases.
    if (!drawn) ReleasePresentedFrames();
    tAudioClient audio;
    audio.Silence();
    return drawn;
}

void N2kEndFlashProgrammingScreen()
{
    ReleasePresentedFrames();
}
