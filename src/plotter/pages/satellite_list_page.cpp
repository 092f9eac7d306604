/*
 * Shows the receiver's channels as a table, with the position error and the kind of fix in labels
 * above it. Fill loads the units and calls Refill, which rebuilds everything from a single
 * reading; the two subscribed events run Refill again and ask for a repaint. Paint adds two model
 * settings on top of the finished page. Separately from the display, releasing WAYPOINT toggles a
 * global flag and writes the serial port settings to match.
 */
#include "plotter/pages/satellite_list_page.h"

#include <cstdio>

#include "foundation/bearing_text.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "plotter/pages/nav_page_readings.h"
#include "position/serial/serial_client.h"
#include "ui/controls/table_list.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

uint8_t SatelliteListSerialFlag = 0;

namespace {

constexpr tPageId kPageId{kPageGroupMenu, 2031};
constexpr int16_t kList = 0;
constexpr int16_t kFixValue = 2;
constexpr int16_t kErrorValue = 4;

constexpr tLanguageText kTitle{{"Satellite List"}};
constexpr tLanguageText kErrorLabel{{"Position Error:"}};
constexpr tLanguageText kFixLabel{{"Fix:"}};
constexpr tLanguageText kEmpty{{""}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlTableList, 0, -1, -1, -1, -1, 0, 12, 0, 16, 80, 608, 379, &kEmpty, nullptr},
    {kControlStaticText, 5, -1, -1, -1, -1, 0, 12, 0, 24, 32, 137, 25, &kErrorLabel, nullptr},
    {kControlStaticText, 4, -1, -1, -1, -1, 0, 12, 0, 176, 32, 97, 25, &kEmpty, nullptr},
    {kControlStaticText, 3, -1, -1, -1, -1, 0, 12, 0, 424, 32, 41, 25, &kFixLabel, nullptr},
    {kControlStaticText, 2, -1, -1, -1, -1, 0, 12, 0, 480, 32, 73, 25, &kEmpty, nullptr},
    {kControlTitleRecord, 6, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};

struct tColumn {
    int16_t left;
    int16_t right;
    int32_t font;
    const char* header;
};
// The position in this array is the column number the AddTextCell calls in Refill use, so moving
// an entry means moving its cell as well.
constexpr tColumn kColumns[5] = {
    {0, 111, 29, "PRN"}, {112, 223, 29, "Elevation"}, {224, 335, 29, "Azimuth"},
    {336, 447, 12, "Tracking"}, {448, 564, 29, "SNR"},
};

}  // namespace

tSatelliteListPage::tSatelliteListPage(const tPageArgs& args)
    : tWindow(args.pageId.group == kPageGroupMenu ? args.pageId : kPageId, args, args.size)
{
    eventList = mEvents;
    // The base class is given a pointer to mEvents, so this count has to match that array, and
    // OnBroadcast has to accept the same numbers.
    eventCount = 2;
}

void tSatelliteListPage::SetUp()
{
    // The highest index in use is 6, hence 7, although there are only six records: none of them
    // carries index 1.
    mControls.Build(*this, 7, MakePageDefinition(kRecords));  // the title record is the seventh
}

void tSatelliteListPage::Fill()
{
    // The units have to be loaded before Refill, which formats the position error with them; later
    // refills reuse the same units.
    units = LoadUnitSettings();
    Refill();
    focusIndex = kList;
}

void tSatelliteListPage::OnBroadcast(int32_t event)
{
    if (event != 11 && event != 12) return;
    Refill();
    RequestRepaint();
}

void tSatelliteListPage::Refill()
{
    const tNavPageReadings r = ReadNavPageReadings();
    auto* list = dynamic_cast<tTableList*>(ControlAt(kList));
    if (list != nullptr) {
        list->Clear();
        for (int32_t c = 0; c < 5; ++c) {
            (void)list->AddColumn(0, kColumns[c].left, kColumns[c].right, kColumns[c].font, nullptr, nullptr, 0);
            list->SetColumnHeader(c, tString(kColumns[c].header));
        }
        int32_t rows = 0;
        for (const tGpsChannelStatus& channel : r.channels) {
            // A satellite number of 0 marks a channel without a satellite; it gets no row and does
            // not count in rows.
            if (channel.satelliteNumber == 0) continue;
            ++rows;
            // These dashes, with the degree sign added, are what a row shows when the report has
            // no information record for the channel's satellite.
            tString elevation("--");
            tString azimuth("---");
            elevation.AppendWideChar(kDegreeSign);
            azimuth.AppendWideChar(kDegreeSign);
            if (const tGpsSatelliteInfo* s = SatelliteOf(r, channel.satelliteNumber)) {
                (void)BearingText(elevation, s->elevation, 0, tString());
                (void)BearingText(azimuth, s->azimuth, 0, tString());
            }
            list->AddTextCell(0, tString(static_cast<int32_t>(channel.satelliteNumber)), 1);
            list->AddTextCell(1, elevation, 1);
            list->AddTextCell(2, azimuth, 1);
            list->AddTextCell(3, tString(channel.used != 0 ? "Yes" : "No"), 1);
            list->AddTextCell(4, tString(static_cast<int32_t>(channel.signal)), 1);
        }
        // With no satellite at all, the table still gets one row of blank cells.
        if (rows == 0) {
            for (int32_t c = 0; c < 5; ++c) list->AddTextCell(c, tString(), 1);
        }
    }
    // The two texts stand outside the list test, so they are renewed even when the list control is
    // not found.
    errorText = PositionErrorText(r, units);
    fixText = FixKindText(r);
    if (tControl* c = ControlAt(kErrorValue)) c->SetLabel(errorText);
    if (tControl* c = ControlAt(kFixValue)) c->SetLabel(fixText);
}

void tSatelliteListPage::Paint()
{
    tWindow::Paint();
    if (!view) return;
    tView& v = *view;
    // The clip is set to 640 by 480 so that the texts at y 445 and 465 fall inside it.
    v.SetClipRect(tClipRect{0, 0, 639, 479});
    v.SetFont(12);
    v.SetColor(5, 0);
    v.SetColor(0, 0);
    v.SetColor(1, 15);
    char text[32];
    std::snprintf(text, sizeof text, "R=%d", static_cast<int>(GetModelSettingWord()));
    v.DrawText(590, 445, tString(text), 0, 0);
    // A very large value printed with %.1f can need more than 31 characters; snprintf then cuts
    // the text instead of overrunning the buffer.
    std::snprintf(text, sizeof text, "C%.1f", static_cast<double>(GetModelSettingFloat()));
    v.DrawText(590, 465, tString(text), 0, 0);
}

void tSatelliteListPage::OnWaypointKey(uint8_t pressed)
{
    // Only the release acts, so one press and release toggles the flag once.
    if (pressed != 0) return;
    SatelliteListSerialFlag = SatelliteListSerialFlag != 0 ? 0 : 1;
    const bool on = SatelliteListSerialFlag != 0;
    tSerialClient serial;
    serial.SetNmeaOutput(on, 1);
    tSerialPortSettings ports;
    // The stored settings are loaded first because the whole record is saved again; fields not set
    // below keep their values.
    serial.LoadPortSettings(ports);
    ports.port1GpsInput = on;   // byte 5
    ports.port1NmeaInput = on;  // byte 6
    // These three are cleared whichever way the flag went, while the two inputs above follow it.
    ports.port1NmeaOutput = false;    // byte 4
    ports.port1MagnavoxDgps = false;  // byte 7
    ports.port1StarlinkDgps = false;  // byte 8
    serial.SavePortSettings(ports);
}
