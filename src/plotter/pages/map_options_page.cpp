/*
 * Shows and stores map display choices for the active one of two map windows, or for both at once.
 * Refresh loads that window's records into members and sets the controls from them; it runs from
 * Fill and when the options event arrives. A reported change goes through Apply, which reads the
 * controls back into the same members and stores them at once, so Close has nothing left to save.
 * The chart list works together with chartFiles, which holds a file name for each row in the same
 * order. Row texts for chart sets come from titles that ReadChartSetTitle finds in the files.
 */
#include "plotter/pages/map_options_page.h"

#include <cstdio>

#include "dataitems/data_item_units.h"
#include "dataitems/pages/overlay_edit.h"
#include "events/event_generator.h"
#include "foundation/group_manager_requests.h"
#include "foundation/unit_settings.h"
#include "host/product_model.h"
#include "maps/database/database_client.h"
#include "plotter/pages/map_page_logic.h"
#include "plotter/pages/map_page_texts.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "ui/controls/check_box.h"
#include "ui/controls/list_box.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kPageSize{529, 409};
// The UI event that re-reads the page from the stored records.
constexpr int32_t kOptionsChangedEvent = 28;
// Catalogue files of this kind are vector chart sets.
constexpr int32_t kChartFileKind = 12;
// Equals the row of "Vector Chart" in kDatasetRows, because the list's row number is stored
// directly as the dataset.
constexpr int32_t kChartDataset = 4;

constexpr tLanguageText kTitleText = {{"Map Data"}};
constexpr tLanguageText kDetailText = {{"Earth Map Detail"}};
constexpr tLanguageText kDetailHelp = {{"Adjusts amount of data shown on map."}};
constexpr tLanguageText kPopupText = {{"Popup Map Information"}};
constexpr tLanguageText kPopupHelp = {
    {"Show information about the selected map feature in a box overlaid on the map."}};
constexpr tLanguageText kLengthText = {{"Length"}};
constexpr tLanguageText kLengthHelp = {{"Selects length of trackline extension or turns it off."}};
constexpr tLanguageText kDistanceText = {{"Show Distance"}};
constexpr tLanguageText kDistanceHelp = {
    {"Shows the distance to point markings along the trackline extension when the extension is on."}};
constexpr tLanguageText kTimeText = {{"Show Time"}};
constexpr tLanguageText kTimeHelp = {
    {"Shows the time to point markings along the trackline extension when the extension is on."}};
constexpr tLanguageText kGridText = {{"Lat/Lon Grid Lines"}};
constexpr tLanguageText kGridHelp = {{"Show latitude and longitude grid lines on the map."}};
constexpr tLanguageText kRingsText = {{"Range Rings"}};
constexpr tLanguageText kRingsHelp = {{"Show rings of equal distance from your position."}};
constexpr tLanguageText kDatasetText = {{"Map Dataset Choice"}};
constexpr tLanguageText kDatasetHelp = {{"Selects which dataset to display."}};
constexpr tLanguageText kFillText = {{"Fill Water With White"}};
constexpr tLanguageText kFillHelp = {
    {"Fill the land with gray instead of the water and leave the water white."}};
constexpr tLanguageText kBoundariesText = {{"Draw Map Boundaries"}};
constexpr tLanguageText kBoundariesHelp = {{"Draw lines around all available maps to find them easily."}};
constexpr tLanguageText kChartText = {{"Vector Chart Map Choice"}};
constexpr tLanguageText kChartHelp = {
    {"Choose the Vector Chart map to be displayed, or select None to draw Mv7 maps only."}};
constexpr tLanguageText kPresentationText = {{"Presentation Mode"}};
constexpr tLanguageText kPresentationHelp = {
    {"Choose the Presentation mode between US and International chart symbols."}};
constexpr tLanguageText kSafetyText = {{"Safety Contour"}};
constexpr tLanguageText kSafetyHelp = {{"Change the Safety Contour Depths to show more or less depth in color."}};
constexpr tLanguageText kOverlaysText = {{"Map Overlays"}};
constexpr tLanguageText kChartOptionsText = {{"Vector Chart Options"}};
constexpr tLanguageText kTracklineText = {{"Trackline Extension"}};

// The row number is the stored detail value, so reordering these texts would change the meaning of
// saved settings.
constexpr tLanguageText kDetailRows[4] = {{{"Off"}}, {{"Low"}}, {{"Medium"}}, {{"High"}}};
constexpr tLanguageText kOffText = {{"Off"}};
constexpr tLanguageText kDatasetRows[5] = {
    {{"Standard"}}, {{"Shoaline"}}, {{"Lureline"}}, {{"Vendrask (MMC/SD)"}}, {{"Vector Chart"}}};
constexpr tLanguageText kBuiltInRows[3] = {{{"Vendrask"}}, {{"Tervo"}}, {{"None"}}};
constexpr tLanguageText kPresentationRows[2] = {{{"International Mode"}}, {{"US Mode"}}};
constexpr tLanguageText kSafetyRows[3] = {{{"5 Meters"}}, {{"10 Meters"}}, {{"Zero Depth"}}};

using P = tMapOptionsPage;

// The chart's safety contours lie at 5 and 10 metres. With another depth
// unit chosen, the rows give those depths in it ("16.4 ft"), as every other
// depth reads; "Zero Depth" stays as it is.
tString SafetyRowText(const tLanguageText& row, int32_t language)
{
    const int32_t unit = UnitChoice(LoadUnitSettings(), kSettingDepth);
    // The depth is chosen by the address of the row, so the argument must be an element of
    // kSafetyRows itself; a copy would count as "Zero Depth" and keep its plain text.
    const int32_t metres = &row == &kSafetyRows[0] ? 5 : &row == &kSafetyRows[1] ? 10 : 0;
    if (unit == kDepthMetres || metres == 0) return LanguageText(&row, language);
    char text[16];
    // Dividing by 0.3048 turns metres into feet, which DepthFactor then scales to the chosen unit:
    // 10 metres are 32.8 feet.
    std::snprintf(text, sizeof text, "%.1f ", metres / 0.3048 * DepthFactor(unit));
    return tString(text).Concat(UnitName(kUnitsDepth, unit, language));
}

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlListBox, P::kDetail, 0, 1, 0, 7, 0, 12, 0, 16, 28, 237, 57, &kDetailText, &kDetailHelp},
    {kControlCheckBox, P::kPopupInfo, 0, 2, 1, 8, 0, 12, 0, 16, 96, 240, 21, &kPopupText, &kPopupHelp},
    {kControlListBox, P::kLength, 1, 3, 2, 10, 0, 12, 0, 28, 156, 217, 57, &kLengthText, &kLengthHelp},
    {kControlCheckBox, P::kShowDistance, 2, 4, 3, 10, 0, 12, 0, 28, 224, 217, 25, &kDistanceText, &kDistanceHelp},
    {kControlCheckBox, P::kShowTime, 3, 5, 4, 10, 0, 12, 0, 28, 256, 217, 25, &kTimeText, &kTimeHelp},
    {kControlCheckBox, P::kGridLines, 4, 6, 5, 12, 0, 12, 0, 28, 324, 210, 25, &kGridText, &kGridHelp},
    {kControlCheckBox, P::kRangeRings, 5, 6, 6, 12, 0, 12, 0, 28, 356, 189, 25, &kRingsText, &kRingsHelp},
    {kControlListBox, P::kDataset, 7, 8, 0, 7, 0, 12, 0, 276, 28, 237, 57, &kDatasetText, &kDatasetHelp},
    {kControlCheckBox, P::kFillWater, 7, 9, 1, 8, 0, 12, 0, 276, 96, 237, 21, &kFillText, &kFillHelp},
    {kControlCheckBox, P::kBoundaries, 8, 10, 1, 9, 0, 12, 0, 276, 128, 237, 21, &kBoundariesText, &kBoundariesHelp},
    {kControlListBox, P::kChartChoice, 9, 11, 2, 10, 0, 12, 0, 288, 188, 216, 57, &kChartText, &kChartHelp},
    {kControlListBox, P::kPresentation, 10, 12, 4, 11, 0, 12, 0, 288, 256, 216, 57, &kPresentationText, &kPresentationHelp},
    {kControlListBox, P::kSafetyContour, 11, 12, 6, 12, 0, 12, 0, 288, 324, 216, 57, &kSafetyText, &kSafetyHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlGroupFrame, P::kOverlaysFrame, -1, -1, -1, -1, 0, 12, 0, 16, 296, 237, 95, &kOverlaysText, nullptr},
    {kControlGroupFrame, P::kChartFrame, -1, -1, -1, -1, 0, 12, 0, 276, 164, 237, 229, &kChartOptionsText, nullptr},
    {kControlGroupFrame, P::kTracklineFrame, -1, -1, -1, -1, 0, 12, 0, 16, 132, 237, 157, &kTracklineText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

tCheckBox* Check(tWindow& w, int16_t i)
{
    // The result can be null, and the helpers below allow for it: setting then does nothing, and
    // reading gives false or row 0.
    return ControlAs<tCheckBox>(w.ControlAt(i), kControlCheckBox);
}

tListBox* List(tWindow& w, int16_t i)
{
    return ControlAs<tListBox>(w.ControlAt(i), kControlListBox);
}

void SetChecked(tWindow& w, int16_t i, bool on)
{
    if (tCheckBox* c = Check(w, i)) c->checked = on ? 1 : 0;
}

bool Checked(tWindow& w, int16_t i)
{
    const tCheckBox* c = Check(w, i);
    return c != nullptr && c->checked != 0;
}

int32_t Row(tWindow& w, int16_t i)
{
    const tListBox* l = List(w, i);
    return l != nullptr ? l->GetSelection() : 0;
}

void SetEnabled(tWindow& w, int16_t i, bool on)
{
    if (tControl* c = w.ControlAt(i)) c->enabled = on ? 1 : 0;
}


// A chart set's name for the list: lower-cased, "nv2" after the first
// character marks the newer header layout.
bool NewerChartLayout(const tString& name)
{
    // Starts at 1, so a leading "nv2" alone does not count: "xnv2" matches and "nv2x" does not.
    // The upper limit leaves room for three characters, so names shorter than four never enter the
    // loop.
    for (int32_t i = 1; i + 3 <= name.Length(); ++i) {
        auto lower = [&](int32_t k) {
            const uint16_t c = name.CharAt(k)->code;
            // Only the letters A to Z are folded; other characters compare as they are.
            return c >= 'A' && c <= 'Z' ? uint16_t(c + 32) : c;
        };
        if (lower(i) == 'n' && lower(i + 1) == 'v' && lower(i + 2) == '2') return true;
    }
    return false;
}

tString ChartSetRowText(const tCatalogFile& file)
{
    tString title;
    if (ReadChartSetTitle(file, title, NewerChartLayout(file.name)) && title.Length() >= 2) {
        const uint16_t second = title.CharAt(1)->code;
        // A control character in second place means the title is not fit to show, so the file name
        // is used. Titles of fewer than two characters have already been turned away by the test
        // above.
        if (second >= 32 && second != 127) return title;
    }
    return file.name;
}

// Little-endian reads of a chart set file that note whether every byte came
// from the file: past its end the stream gives zeros with the end-of-data
// flag set, and nothing read after that counts.
struct tTitleReader {
    // A reference to the caller's stream, so reads here and seeks there move the same position.
    tFileStream& stream;
    // Once false it stays false, which lets a run of reads be checked once at its end.
    bool ok = true;
    // n must be 1 to 4, the size of the buffer. Bytes that are not asked for stay zero, so Read(2)
    // on the bytes 04 80 gives 0x8004.
    uint32_t Read(int32_t n)
    {
        uint8_t bytes[4] = {};
        // The read stands before "&& ok" so that it still runs after an earlier failure; the other
        // way round the position would stop moving.
        ok = stream.ReadBytes(bytes, n) && ok;
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    // n characters, of which the first kMaxChartTitle are kept.
    tString Characters(int32_t n)
    {
        char text[kMaxChartTitle] = {};
        // Only the kept characters are read, so for a longer text the stream stops inside it. The
        // one caller ends its walk right afterwards.
        const int32_t kept = n > kMaxChartTitle ? kMaxChartTitle : n;
        ok = stream.ReadBytes(text, kept) && ok;
        return tString(text, kept);
    }
};

}  // namespace

// Returns whether the data could be read, not whether there is a title: a file without one gives
// true and an empty string. The two layouts share only the reader; the newer one has the text at a
// fixed place, the older one needs a walk through tagged entries.
bool ReadChartSetTitle(tFileStream& stream, tString& title, bool newerLayout)
{
    title = tString();
    tTitleReader in{stream};
    const int32_t length = stream.FileLength();
    if (newerLayout) {
        const uint32_t offset = in.Read(2) | in.Read(2) << 16;
        // An offset beyond the end is refused before the seek. An offset equal to the length
        // passes here, but the next read then fails.
        if (!in.ok || offset > uint32_t(length)) return false;
        stream.Seek(int32_t(offset));
        // A value below 58 means no title: the string stays empty, and the result tells only
        // whether the bytes were there.
        if (in.Read(2) < 58) return in.ok;
        // The title takes the 20 bytes from 34 to 53 after the offset.
        stream.Seek(int32_t(offset) + 34);
        char text[20] = {};
        in.ok = stream.ReadBytes(text, 20) && in.ok;
        if (!in.ok) return false;
        // Trailing spaces are padding: seven letters and 13 spaces give a title of length 7. A
        // field of spaces alone gives an empty title, still with success.
        int32_t n = 20;
        while (n > 0 && text[n - 1] == ' ') --n;
        title = tString(text, n);
        return true;
    }
    // Such a short file counts as having no title, which is not an error.
    if (length <= 512) return true;
    // The tag that marks the title is itself stored in the file, at bytes 17 and 18, and is needed
    // only in the walk further down.
    stream.Seek(17);
    const uint32_t titleTag = in.Read(2);
    stream.Seek(2);
    const int32_t skip = int32_t(in.Read(2));
    // Bytes 2 and 3 say how far to skip, counted from byte 4: a value of 10 puts the next tag at
    // byte 14.
    stream.Seek(4 + skip);
    const uint32_t tag = in.Read(2);
    // After tag 0x8004 the length takes one byte, otherwise two, so the position reached here
    // depends on the tag.
    const int32_t n = int32_t(tag == 0x8004 ? in.Read(1) : in.Read(2));
    // Continuing with the tag at 14 and a one-byte length of 20, the position is 17, and 17 + 20 +
    // 6 leads to byte 43.
    stream.Seek(stream.Position() + n + 6);
    // The two bytes found there locate the entries, 7 bytes past their value: 500 starts the walk
    // at byte 507. A read that failed on the way here has cleared ok, so the loop does not start.
    stream.Seek(int32_t(in.Read(2)) + 7);
    // The walk ends at the title, after a tag above 11, at the end of the
    // data, or after kMaxChartTitleTags tags.
    for (int32_t tags = 0; in.ok && tags < kMaxChartTitleTags && stream.Position() < length; ++tags) {
        // An entry begins with a two-byte tag and a two-byte size, followed by its data.
        const uint32_t t = in.Read(2);
        const int32_t size = int32_t(in.Read(2));
        if (!in.ok) break;
        // Tested before the limit on tags, so a title tag above 11 is still found.
        if (t == titleTag) {
            title = in.Characters(size);
            break;
        }
        if (size <= 20) stream.Seek(stream.Position() + size);
        if (t > 11) break;
    }
    // A title cut off by the end of the data is thrown away, so a false result comes with an empty
    // title.
    if (!in.ok) title = tString();
    return in.ok;
}

bool ReadChartSetTitle(const tCatalogFile& file, tString& title, bool newerLayout)
{
    // Cleared before the open, so a file that cannot be opened also leaves an empty title.
    title = tString();
    tFileStream stream;
    if (!stream.Open(file.fileId, true)) return false;
    return ReadChartSetTitle(stream, title, newerLayout);
}

tMapOptionsPage::tMapOptionsPage(const tPageArgs& args)
    : tWindow(args, args.position, kPageSize, 1)
{
    // Static, so the list stays valid after the constructor returns.
    static const int32_t kEvents[1] = {kOptionsChangedEvent};
    eventList = kEvents;
    eventCount = 1;
}

tMapOptionsPage::~tMapOptionsPage() = default;

void tMapOptionsPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tMapOptionsPage::Fill()
{
    datasetChoice = GetModelSkinFlag();
    if (!datasetChoice) {
        // The control is only hidden, not removed. Refresh and Apply test datasetChoice and leave
        // it alone, and the chart list then gets a built-in row that takes over its part.
        if (tControl* c = ControlAt(kDataset)) c->visible = 0;
    }
    Refresh();
}

void tMapOptionsPage::OnBroadcast(int32_t event)
{
    if (event == kOptionsChangedEvent) {
        // Reloads the stored records, so the members and controls match them again before the
        // repaint.
        Refresh();
        RequestRepaint();
    }
}

void tMapOptionsPage::Refresh()
{
    {
        // The lock covers only the look at the active window. The result is 0 or 1, which lets
        // Apply name the other window as 1 - window.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        window = tEventGenerator::The().activeMapWindow != 0 ? 1 : 0;
    }
    (void)LoadMapOptions(window, options);
    LoadMapCategories(window, categories);
    LoadMapView(window, mapView);
    LoadMapSettings(window, settings);
    const int32_t unit = DistanceUnit(LoadUnitSettings().units[0]);

    SetChecked(*this, kRangeRings, settings.rangeRings);
    SetChecked(*this, kShowDistance, settings.headingLineMarks);
    SetChecked(*this, kShowTime, settings.headingLineTimeMarks);
    SetChecked(*this, kPopupInfo, mapView.showCursorInfo);
    SetChecked(*this, kBoundaries, options.drawBoundaries != 0);
    SetChecked(*this, kFillWater, options.fillWaterWhite != 0);
    SetChecked(*this, kGridLines, categories.flag[kCategoryGrid] != 0);

    if (tListBox* l = List(*this, kLength)) {
        l->Clear();
        l->AddItem(LanguageText(&kOffText, language));
        int32_t selected = 0;
        for (int32_t i = 0; i < 7; ++i) {
            tString row;
            row.AppendInt(kLengths[i]);
            row.AppendChar(' ');
            row.Append(LanguageText(&kDistanceLabels[unit], language));
            l->AddItem(row);
            // The exact float comparison works because Apply stores whole numbers from this same
            // table. Row 0 is "Off", so kLengths[2] is row 3; a length that is not in the table
            // shows as "Off".
            if (static_cast<float>(kLengths[i]) == settings.headingLineLength) selected = i + 1;
        }
        l->SetSelection(selected);
    }
    if (tListBox* l = List(*this, kDetail)) {
        l->Clear();
        for (const tLanguageText& row : kDetailRows) l->AddItem(LanguageText(&row, language));
        // A stored value outside 0 to 3 shows as row 2, "Medium".
        l->SetSelection(options.mapDetail >= 0 && options.mapDetail <= 3 ? options.mapDetail : 2);
    }
    const bool charts = options.datasetChoice == kChartDataset;
    if (datasetChoice) {
        if (tListBox* l = List(*this, kDataset)) {
            l->Clear();
            for (const tLanguageText& row : kDatasetRows) l->AddItem(LanguageText(&row, language));
            l->SetSelection(options.datasetChoice >= 0 && options.datasetChoice <= 4 ? options.datasetChoice : 0);
        }
        // The three chart lists can be used only while the vector chart dataset is chosen; Apply
        // repeats this when the dataset row changes.
        for (int16_t i : {kChartChoice, kPresentation, kSafetyContour}) SetEnabled(*this, i, charts);
    }
    if (tListBox* l = List(*this, kChartChoice)) {
        l->Clear();
        // From here on, each added row is paired with one entry in chartFiles, because Apply finds
        // the file name by the row number.
        chartRows = 0;
        int32_t selected = -1;
        if (!datasetChoice) {
            const int32_t family = SelectModel();
            // Families 0 and 1 have a text of their own, and any other shows "None". The row is
            // paired with an empty name, which Apply stores as no chart.
            l->AddItem(LanguageText(&kBuiltInRows[family == 0 ? 0 : (family == 1 ? 1 : 2)], language));
            chartFiles[chartRows++] = tString();
        }
        // Chart sets are listed by their titles, or by their file names when
        // the title cannot be shown.
        tDriveManagerClient drives;
        int16_t files = 0;
        // A failed count is treated as no files, so the list is still finished below.
        if (drives.GetCatalogFileCount(files) != 0) files = 0;
        // The limit covers the built-in row as well and keeps chartFiles from overflowing.
        for (int16_t n = 0; n < files && chartRows < kMaxChartRows; ++n) {
            tCatalogFile file;
            // Skipped files take no row, so n and chartRows drift apart: with the built-in row, a
            // chart set that is third in the catalogue after two other files gets row 1.
            if (drives.GetCatalogFile(n, file) != 0 || file.kind != kChartFileKind) continue;
            l->AddItem(ChartSetRowText(file));
            // Taken before the count goes up, so this is the row just added.
            if (file.name.Equals(options.chartName)) selected = chartRows;
            chartFiles[chartRows++] = file.name;
        }
        // The stored chart is selected if it is listed and the chart dataset is in use. If it is
        // not listed, row 1 is taken when there are at least two rows; everything else selects row
        // 0.
        if (charts && selected >= 0) {
            l->SetSelection(selected);
        } else if (charts && chartRows >= 2) {
            l->SetSelection(1);
        } else {
            if (chartRows == 0) {
                // An empty list gets a blank row with an empty name, so row 0 has an entry to
                // select and look up.
                l->AddItem(tString());
                chartFiles[chartRows++] = tString();
            }
            l->SetSelection(0);
        }
    }
    if (tListBox* l = List(*this, kPresentation)) {
        l->Clear();
        for (const tLanguageText& row : kPresentationRows) l->AddItem(LanguageText(&row, language));
        l->SetSelection(options.presentationMode != 0 ? 1 : 0);
    }
    if (tListBox* l = List(*this, kSafetyContour)) {
        l->Clear();
        for (const tLanguageText& row : kSafetyRows) l->AddItem(SafetyRowText(row, language));
        // A value above 2 has no row and shows as the first one.
        l->SetSelection(options.safetyContour <= 2 ? options.safetyContour : 0);
    }
}

void tMapOptionsPage::OnControlChanged(int16_t index)
{
    Apply(index);
}

// Takes over the controls as a whole whichever one changed, since the records are stored whole;
// the argument matters only for the dataset. Steps run from controls to members, then to the
// records, then to the drives and the database.
void tMapOptionsPage::Apply(int16_t changed)
{
    // The old dataset and chart are kept because the members are overwritten below, and the
    // comparisons decide what has to be requested at the end.
    const int32_t oldDataset = options.datasetChoice;
    const tString oldChart = options.chartName;
    options.mapDetail = Row(*this, kDetail);
    mapView.showCursorInfo = Checked(*this, kPopupInfo);
    options.drawBoundaries = Checked(*this, kBoundaries) ? 1 : 0;
    const int32_t chartRow = Row(*this, kChartChoice);
    // A row without an entry in chartFiles gives an empty name.
    const tString chart = chartRow >= 0 && chartRow < chartRows ? chartFiles[chartRow] : tString();
    bool datasetChanged = false;
    if (datasetChoice) {
        int32_t dataset = Row(*this, kDataset);
        if (dataset < 0 || dataset > 4) dataset = 0;
        // The chart lists follow the row shown, even when the dataset itself is not taken over
        // below.
        for (int16_t i : {kChartChoice, kPresentation, kSafetyContour}) SetEnabled(*this, i, dataset == kChartDataset);
        options.chartName = chart;
        // The dataset is taken only when its own list reported the change, editMode is 0 and the
        // row differs. Any other control leaves the stored dataset as it is.
        if (changed == kDataset && editMode == 0 && dataset != oldDataset) {
            options.datasetChoice = dataset;
            datasetChanged = true;
        }
    } else {
        // Without a dataset list the chart row decides both values: row 0 means dataset 0 and no
        // chart, while row 2 means dataset 4 with the name in chartFiles[2].
        options.datasetChoice = chartRow <= 0 ? 0 : kChartDataset;
        options.chartName = chartRow <= 0 ? tString() : chart;
        datasetChanged = options.datasetChoice != oldDataset;
    }
    const int32_t lengthRow = Row(*this, kLength);
    // The reverse of Refresh: row 3 takes kLengths[2], and "Off" or a row out of range stores 0.
    settings.headingLineLength = lengthRow >= 1 && lengthRow <= 7 ? static_cast<float>(kLengths[lengthRow - 1]) : 0.0f;
    settings.headingLineMarks = Checked(*this, kShowDistance);
    settings.headingLineTimeMarks = Checked(*this, kShowTime);
    options.presentationMode = Row(*this, kPresentation) == 0 ? 0 : 1;
    const int32_t safety = Row(*this, kSafetyContour);
    options.safetyContour = static_cast<uint16_t>(safety == 1 || safety == 2 ? safety : 0);
    options.fillWaterWhite = Checked(*this, kFillWater) ? 1 : 0;
    settings.rangeRings = Checked(*this, kRangeRings);
    categories.flag[kCategoryGrid] = Checked(*this, kGridLines) ? 1 : 0;

    // Starts at 0, so the single-window branch is taken unless the stored item says otherwise.
    uint8_t both = 0;
    LoadPlotterItem28(both);
    if (both == 0) {
        // Even when the windows are set separately, a vector chart choice goes to both. Only the
        // dataset and the name are copied, and the other window keeps the rest of its options.
        if (options.datasetChoice == kChartDataset) {
            tMapDataOptions other;
            (void)LoadMapOptions(1 - window, other);
            other.datasetChoice = options.datasetChoice;
            other.chartName = options.chartName;
            StoreMapOptions(1 - window, other);
        }
        StoreMapOptions(window, options);
        StoreMapCategories(window, categories);
        SaveMapView(window, mapView, settings.autoZoom);
        StoreMapSettings(window, settings);
    } else {
        // Each window's records are loaded and only the values shown on this page are replaced, so
        // settings that the page does not show stay separate for each window. Storing the members
        // directly would copy those of the active window over the other's.
        for (int32_t w = 0; w < 2; ++w) {
            tMapDataOptions o;
            (void)LoadMapOptions(w, o);
            o.mapDetail = options.mapDetail;
            o.drawBoundaries = options.drawBoundaries;
            o.datasetChoice = options.datasetChoice;
            o.fillWaterWhite = options.fillWaterWhite;
            o.presentationMode = options.presentationMode;
            o.safetyContour = options.safetyContour;
            o.chartName = options.chartName;
            StoreMapOptions(w, o);
            tMapCategories c;
            LoadMapCategories(w, c);
            c.flag[kCategoryGrid] = categories.flag[kCategoryGrid];
            StoreMapCategories(w, c);
            tMapView v;
            LoadMapView(w, v);
            v.showCursorInfo = mapView.showCursorInfo;
            SaveMapView(w, v, false);
            tMapSettings s;
            LoadMapSettings(w, s);
            s.rangeRings = settings.rangeRings;
            s.headingLineLength = settings.headingLineLength;
            s.headingLineMarks = settings.headingLineMarks;
            s.headingLineTimeMarks = settings.headingLineTimeMarks;
            StoreMapSettings(w, s);
        }
    }
    // Comes after the records have been stored, and only where the dataset list exists.
    if (datasetChoice && datasetChanged) tDriveManagerClient().RemountDrives();
    // A changed chart name posts the request on all models. A change of dataset alone posts it
    // only where there is no dataset list; with the list, the remount above answers that change.
    if (!options.chartName.Equals(oldChart) || (!datasetChoice && datasetChanged)) {
        tDatabaseClient().DatabasePostRequest12();
    }
}

void tMapOptionsPage::Close()
{
    // Apply has already stored the values, so closing only asks for the display settings to be
    // applied.
    tGroupManagerClient().ApplyDisplaySettings();
    tWindow::Close();
}

tSharedRef<tWindow> MakeMapOptionsPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tMapOptionsPage>::New(args));
}
