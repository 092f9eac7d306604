// What a layer drawer needs of the Plotter: registering a mailbox for a layer
// number, and the three mails of one layer request.
//
// The Plotter composes a map picture layer by layer, in ascending layer
// number. For each layer it posts a DrawLayer mail to the mailbox registered
// for that number; the drawer paints the layer onto work surface A (or B)
// and answers with a LayerDrawn mail to the mailbox named in the request,
// always, even after a CancelLayer. A drawer that registers a layer number
// already registered replaces the earlier mailbox.
//
// The map database names the same fields by its own roles; one mail class
// serves both:
//
//   tDrawLayerMail      map database name
//   jobNumber           request number
//   layer               layer key
//   context[0..1]       tMailboxHandle of the requester (slot, generation)
//   mapWindow           view slot
//   surfaceA            surface to draw on
//   surfaceB            the field the map database does not read
//   viewport            the window's map view (tMapView)
//   replyMailbox        mailbox for the result
//   partialUpdates      u8 option
//   background          u32 option
//
// All mails are posted with MailboxSend and kMailCallTimeoutMs.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "position/viewport/map_viewport.h"

enum ePlotterMessageId : int16_t {
    kPlotterViewDrawn = 6,        // Plotter -> view's reply mailbox (tViewDoneMail)
    kPlotterViewPartlyDrawn = 7,  // Plotter -> view's reply mailbox (tViewDoneMail)
    kPlotterViewCancelled = 8,    // Plotter -> view's reply mailbox (tViewDoneMail, no flags)
    kPlotterDrawLayer = 9,        // Plotter -> drawer (tDrawLayerMail)
    kPlotterCancelLayer = 10,     // Plotter -> drawer (tCancelLayerMail)
    kPlotterLayerDrawn = 11,      // drawer -> DrawLayer's replyMailbox (tLayerDrawnMail)
};

// Ids 6, 7 and 8: a picture is drawn, partly drawn (after the layers below
// 280 or 400), or cancelled (flags and steps 0).
class tViewDoneMail final : public tMail {
public:
    tViewDoneMail(int16_t id, uint16_t viewId, uint16_t mapWindow, uint8_t resultFlags, uint16_t stepCount)
        : tMail(kServicePlotter, id), viewId(viewId), mapWindow(mapWindow), resultFlags(resultFlags), stepCount(stepCount)
    {
    }
    uint16_t viewId;
    uint16_t mapWindow;
    uint8_t resultFlags;
    uint16_t stepCount;
};

// Id 9: draw one layer of a picture.
class tDrawLayerMail final : public tMail {
public:
    tDrawLayerMail() : tMail(kServicePlotter, kPlotterDrawLayer) {}

    uint16_t jobNumber = 0;
    uint16_t layer = 0;  // the i16 layer number as 16 bits
    uint16_t context[2] = {0, 0};
    uint16_t mapWindow = 0;  // 0, 1: map windows; 2: the steering page's small map
    tCountedHandle surfaceA;
    tCountedHandle surfaceB;  // may hold no surface
    tMapViewport viewport;
    tMailboxHandle replyMailbox;
    uint8_t partialUpdates = 0;
    int32_t background = 0;  // non-zero only for the first layer of a picture
};

// Id 10: the Plotter no longer needs a layer request. A drawer that still
// holds it queued may skip drawing; it answers LayerDrawn all the same.
class tCancelLayerMail final : public tMail {
public:
    tCancelLayerMail(uint16_t jobNumber, uint16_t layer)
        : tMail(kServicePlotter, kPlotterCancelLayer), jobNumber(jobNumber), layer(layer)
    {
    }
    uint16_t jobNumber;
    uint16_t layer;
};

// Id 11: the answer to one DrawLayer.
class tLayerDrawnMail final : public tMail {
public:
    tLayerDrawnMail(uint16_t jobNumber, uint16_t layer, uint8_t resultFlags)
        : tMail(kServicePlotter, kPlotterLayerDrawn), jobNumber(jobNumber), layer(layer), resultFlags(resultFlags)
    {
    }
    uint16_t jobNumber;
    uint16_t layer;
    uint8_t resultFlags;  // passed to the requester unchanged (ORed over the layers)
};

// Registers mailbox as the drawer of layer (replacing an earlier drawer of
// that number). Pictures already started keep the drawers they began with.
void RegisterMapLayer(int16_t layer, tMailboxHandle mailbox);
// Removes the drawer of layer when its mailbox is mailbox; else nothing.
void UnregisterMapLayer(int16_t layer, tMailboxHandle mailbox);
