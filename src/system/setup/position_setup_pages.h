// The set-up pages of the serial ports, the coordinate systems, the map
// datum and daylight saving:
//   1/2001        Communication Ports   rates and NMEA 0183 roles (record 20)
//   1/2002, 2064  Coordinate System     primary and second format (record 17)
//   1/2005        Map Datum             the datum (record 17)
//   1/2061        Daylight Saving       region or user rule (record 88), a child window
//
// The buttons Configure NMEA, Setup Map Fix and Setup Loran TD open the GPS
// set-up pages of the plotter over the page.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/map_coordinates.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/serial/serial_settings.h"
#include "system/setup/display_setup_pages.h"
#include "ui/framework/page_controls.h"

class tCommPortsPage : public tSetupPage {
public:
    explicit tCommPortsPage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Close() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;

    enum eControl : int16_t {
        kBaud1 = 0, kOutput1 = 1, kInput1 = 2, kGpsInput1 = 3, kMagnavox = 4, kStarlink = 5,
        kBaud2 = 6, kOutput2 = 7, kConfigureNmea = 8, kConfigureDgps = 9, kPort2Frame = 11, kPort1Frame = 12
    };
    [[nodiscard]] const tSerialPortSettings& Settings() const { return mSettings; }

private:
    tSerialPortSettings mSettings;
};

class tCoordinateSystemPage : public tSetupPage {
public:
    explicit tCoordinateSystemPage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Update() override;
    void Close() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;

    enum eControl : int16_t { kFirstList = 0, kSecondList = 1, kMapFix = 2, kLoranTd = 3 };
    // The page of the second system (both lists start on it).
    [[nodiscard]] bool SecondSystemPage() const { return pageId.number == 2064; }
    // The datum a primary format asks for (-1 when it is no grid).
    [[nodiscard]] static int32_t GridDatum(int32_t format);
    // The formatting context of one list: the settings with format and its
    // grid row, the unit-settings value and the language.
    [[nodiscard]] static tPositionFormatContext ListContext(const tCoordinateSettings& settings, int32_t format,
                                                            int32_t unitValue, int32_t language);
    // The three preview lines of position in the context, each cut to the
    // labels' 32 characters.
    static void PreviewLines(const tPositionFormatContext& context, const tLatLon& position, tString lines[3]);

private:
    void Reload();
    void Refresh();
    tCoordinateSettings mSettings;
    tPositionFormatContext mContexts[2];
    bool mFirstActivated = false;
};

class tMapDatumPage : public tSetupPage {
public:
    explicit tMapDatumPage(const tPageArgs& args);
    void SetUp() override;
    void Fill() override;
    void Close() override;

private:
    tCoordinateSettings mSettings;
};

class tDaylightSavingPage : public tWindow {
public:
    explicit tDaylightSavingPage(const tSharedRef<tWindow>& opener);
    void SetUp() override;
    void Fill() override;
    void Close() override;
    void OnControlChanged(int16_t index) override;

    enum eControl : int16_t {
        kCountry = 0, kBeginType = 1, kBeginWeekday = 2, kBeginMonth = 3, kEndType = 5, kEndWeekday = 6,
        kEndMonth = 7, kBeginText = 14, kEndText = 15, kCount = 16
    };
    // Country list rows and region codes.
    [[nodiscard]] static int32_t CodeOfRow(int32_t row) { return row > 1 ? row - 2 : row + 26; }
    [[nodiscard]] static int32_t RowOfCode(int32_t code) { return code >= 0 && code < 25 ? code + 2 : code - 26; }
    // The sentence of the beginning (or ending) rule of rule, with the
    // month named in the language slot.
    [[nodiscard]] static tString RuleSentence(const tDstRule& rule, bool ending, int32_t language);
    [[nodiscard]] int32_t Region() const { return mRegion; }
    [[nodiscard]] const tDstRule& Rule() const { return mRule; }

private:
    tPageControls<kCount> mControls;
    int32_t mRegion = 0;
    tDstRule mRule;
};

// Opens the Daylight Saving page over opener (the time set-up page's button).
void OpenDaylightSavingPage(const tSharedRef<tWindow>& opener);
