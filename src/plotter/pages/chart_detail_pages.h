// "Object Information" and "Port Information": what a marine vector chart
// holds at a selected chart item. The upper list names the chart objects
// (or the port's service categories); the lower list shows the properties
// (or detailed services) of the highlighted row. Both are child pages of
// the map page; the list is asked of the map database once, on fill.
#pragma once

#include <cstdint>

#include "charts/chart_engine.h"
#include "foundation/counted_handle.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

class tChartDetailsPage : public tWindow {
public:
    enum : int16_t { kUpper = 0, kLower = 1, kTitle = 2, kControlCount = 3 };
    enum eDetails : int32_t { kObjects = 0, kPortServices = 1 };

    tChartDetailsPage(const tSharedRef<tWindow>& opener, const tCountedHandle& item, eDetails details);

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;

    // Fills the lower list from the highlighted row of the upper one.
    void ShowDetails();
    [[nodiscard]] int32_t EntryCount() const;

    tChartDetailRecord list;

private:
    tPageControls<kControlCount> mControls;
    tCountedHandle mItem;
    eDetails mDetails;
};

class tObjectInfoPage : public tChartDetailsPage {
public:
    tObjectInfoPage(const tSharedRef<tWindow>& opener, const tCountedHandle& item)
        : tChartDetailsPage(opener, item, kObjects)
    {
    }
};

class tPortInfoPage : public tChartDetailsPage {
public:
    tPortInfoPage(const tSharedRef<tWindow>& opener, const tCountedHandle& item)
        : tChartDetailsPage(opener, item, kPortServices)
    {
    }
};

// Open the pages over the opener for a chart item of map kind 6 (object) or
// 5 (port).
void OpenObjectInfoPage(tWindow& opener, const tCountedHandle& item);
void OpenPortInfoPage(tWindow& opener, const tCountedHandle& item);
