// The custom gauges page (0:500): its whole content is an overlay layout of
// gauges and data boxes, reloaded on every fill and data change so that the
// overlay editor's changes show at once.
#pragma once

#include <cstdint>

#include "dataitems/overlay_draw.h"
#include "dataitems/overlay_item.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tCustomGaugesPage : public tWindow {
public:
    explicit tCustomGaugesPage(const tPageArgs& args);
    ~tCustomGaugesPage() override;

    void Paint() override;
    void Fill() override;
    void Update() override;
    // Publishes the layout for the overlay editor and queues the page's
    // menu events.
    void OnEvent50() override;
    void OnBroadcast(int32_t event) override;
    void OnDeactivate() override;

    // The layout number of this page in the current page layout.
    [[nodiscard]] int32_t LayoutNumber() const;

    tOverlayLayout layout;
    tDataItemView itemView;

private:
    void LoadLayout();
};
