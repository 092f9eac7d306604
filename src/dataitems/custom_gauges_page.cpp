/*
 * Shows an overlay layout as a full page. Fill and Update reload the layout from storage, Paint
 * gives it the window's current area and draws it, and OnEvent50 publishes it for the overlay
 * editor. Because a global pointer can then refer to this page's own member, deactivation and
 * destruction both withdraw it.
 */
#include "dataitems/custom_gauges_page.h"

#include "faces/event_core.h"
#include "host/product_model.h"
#include "ui/framework/language_text.h"
#include "ui/framework/ui_service_calls.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tLanguageText kCustomGaugesTitle{{"Custom Gauges"}};
constexpr int32_t kEventValuesExpired = 2;
const int32_t kCustomGaugesEvents[] = {kEventBlink, kEventValuesExpired};

// The menu server's events of this page: the overlay data entry, and the
// gauge entry on models with a bus.
constexpr int32_t kMenuEventGroup = 4;
constexpr int32_t kMenuEventOverlay = 11;
constexpr int16_t kMenuEventOverlayTimeout = 200;
constexpr int32_t kMenuEventGauges = 25;
constexpr int16_t kMenuEventGaugesTimeout = 201;

}  // namespace

tCustomGaugesPage::tCustomGaugesPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    eventList = kCustomGaugesEvents;
    eventCount = static_cast<int16_t>(sizeof(kCustomGaugesEvents) / sizeof(kCustomGaugesEvents[0]));
    itemView.Refresh(view, language);
}

// Without this the global pointer would outlive the layout it names. The comparison leaves another
// page's published layout alone.
tCustomGaugesPage::~tCustomGaugesPage()
{
    if (ActiveOverlayLayout == &layout) ActiveOverlayLayout = nullptr;
}

// The number depends on the current page layout and its active window, so LoadLayout asks for it
// on each load and no copy is kept.
int32_t tCustomGaugesPage::LayoutNumber() const
{
    tDataStorageClient store;
    int32_t pageLayout = 0;
    int32_t window = 0;
    (void)store.GetCurrentPageLayout(pageLayout);
    (void)store.GetLayoutActiveWindow(pageLayout, window);
    return OverlayItemStyle(pageLayout, window, pageId.number, false);
}

void tCustomGaugesPage::LoadLayout()
{
    const tOverlayLayout loaded = LoadOverlayLayout(LayoutNumber());
    // The loaded layout replaces the whole member, so the area set by the last Paint is carried
    // across; otherwise the layout would hold the stored edges until the next Paint.
    const int16_t area[4] = {layout.left, layout.top, layout.right, layout.bottom};
    layout = loaded;
    layout.left = area[0];
    layout.top = area[1];
    layout.right = area[2];
    layout.bottom = area[3];
}

void tCustomGaugesPage::Fill()
{
    LoadLayout();
    title = LanguageText(&kCustomGaugesTitle, language);
}

void tCustomGaugesPage::Update()
{
    LoadLayout();
    itemView.Refresh(view, language);
}

void tCustomGaugesPage::OnEvent50()
{
    SetCurrentOverlayLayout(layout, x, y, right, bottom);
    MenuServerQueueMenuEvent(ownerMailbox, kMenuEventGroup, kMenuEventOverlay, kMenuEventOverlayTimeout);
    if (GetModelFeature4() != 0) {
        MenuServerQueueMenuEvent(ownerMailbox, kMenuEventGroup, kMenuEventGauges, kMenuEventGaugesTimeout);
    }
}

// Both subscribed events, the blink and the expiry of values, only need the page drawn again; the
// layout is not reloaded.
void tCustomGaugesPage::OnBroadcast(int32_t /*event*/)
{
    RequestRepaint();
}

void tCustomGaugesPage::OnDeactivate()
{
    if (ActiveOverlayLayout == &layout) ActiveOverlayLayout = nullptr;
}

void tCustomGaugesPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    DrawBorder(1, 0, -1);
    layout.left = static_cast<int16_t>(x + 2);
    layout.top = static_cast<int16_t>(y + 21);
    layout.right = right;
    layout.bottom = bottom;
    DrawOverlayLayout(layout, 1, itemView);
}
