// Every page of the page table opened and painted in every language: each
// text a page fits into a box keeps the font the page gives it wherever the
// English text keeps it. A translation that only fits in a smaller font is
// too long for its box (the fix is a shorter translation, not a wider box).
// The pages are the full-screen, menu and set-up pages, every menu item in
// the width of an open menu, and the alarm pop-up with each alarm's message
// (whose words also stay whole where it wraps). A frame's caption fits
// inside the frame's top edge wherever the English caption does (a wider
// one is cut short with a full stop). The glyph half (every letter
// of every translation in every text font) is checked by the font tests.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "support/page_driver.h"
#include "support/task_harness.h"
#include "ui/controls/control.h"
#include "ui/framework/page_table.h"
#include "ui/framework/window.h"
#include "ui/services/alarm_popup.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "ui/services/backlight.h"
#include "ui/services/menu_items.h"
#include "ui/services/menu_window.h"

namespace {

// One FitTextToBox call of a page: the text, its font and the font it got.
struct tFit {
    std::string text;
    int32_t font = 0;
    int32_t chosen = 0;
};

std::mutex gFitsMutex;
std::vector<tFit>* gFits = nullptr;

std::string Narrow(const tString& s)
{
    int32_t n = 0;
    const tSharedRef<char> text = s.ToText(&n);
    return text.Get() != nullptr ? std::string(text.Get(), static_cast<size_t>(n)) : std::string();
}

void Observe(int32_t font, int32_t chosen, const tString& text)
{
    const std::lock_guard<std::mutex> lock(gFitsMutex);
    if (gFits != nullptr) gFits->push_back({Narrow(text), font, chosen});
}

constexpr const char* kLanguageNames[11] = {"English", "French", "German",  "Spanish", "Italian", "Danish",
                                            "Swedish", "Russian", "Czech", "Dutch",   "Finnish"};

// A group frame's caption and whether it fits the frame: drawn 5 pixels in
// from the frame's left side, in the gap of the top edge, it must end 1
// pixel before the right side.
struct tFrameCaption {
    std::string text;
    bool fits = true;
};

std::vector<tFrameCaption> FrameCaptions(const tWindow& page)
{
    std::vector<tFrameCaption> captions;
    for (int32_t i = 0; i < page.controlCount; ++i) {
        const tControl* c = page.ControlAt(i);
        if (c == nullptr || c->ClassKind() != kControlGroupFrame || c->label.IsEmpty()) continue;
        tTextSize size{};
        const bool measured = MeasureText(c->font, c->label, size) == 0;
        captions.push_back({Narrow(c->label), measured && size.width + 6 <= c->width});
    }
    return captions;
}

// A page as the test shows it: its id, place and size, and for the alarm
// pop-up the alarm row raised before it opens.
struct tShownPage {
    tPageId id;
    tScreenPoint position{0, 0};
    tPageSize size{640, 480};
    int32_t alarmRow = -1;
};

class TranslatedPages : public ::testing::TestWithParam<int32_t>, public tPageDriver {
protected:
    void SetUp() override
    {
        DropRequests();
        ASSERT_TRUE(InTask([] { RegisterBuiltinBitmaps(); }));
        mPixels.assign(640 * 480, 0);
        mContext = tSharedRef<tGraphicsContext>::New(mPixels.data(), 640, 480, &ResourceManager());
        ASSERT_EQ(mSurface.Bind(tSharedRef<tCountedObject>(mContext)), 0);
        mView = tSharedRef<tView>::New();
        mView->SetSurface(mSurface);
        UseStartDisplaySettings();
        SetFitObserver(Observe);
    }
    void TearDown() override
    {
        SetFitObserver(nullptr);
        Release();
        DropLeftRequests();
    }

    // The texts a page fitted while it opened and painted itself in
    // language, in the order it fitted them. An alarm pop-up shows its
    // row's message in that language; its wrapped message is kept. For each
    // group frame of the page, whether its caption fits inside its top edge.
    std::vector<tFit> Fits(const tShownPage& shown, int32_t language, std::string* message = nullptr,
                           std::vector<tFrameCaption>* captions = nullptr)
    {
        std::vector<tFit> fits;
        if (shown.alarmRow >= 0) {
            const tAlarmTableRow* row = AlarmTableRow(shown.alarmRow);
            EXPECT_TRUE(InTask([&] {
                tAlarmState::The().ClearAll();
                tAlarmState::The().Raise(static_cast<uint32_t>(shown.alarmRow), 1, {}, 0,
                                         AlarmRowText(*row, language), -1);
            }));
        }
        {
            const std::lock_guard<std::mutex> lock(gFitsMutex);
            gFits = &fits;
        }
        tWindow* page = OpenPage(shown.id, mView, nullptr, language, shown.position, shown.size);
        if (page != nullptr && message != nullptr) {
            if (const auto* alarm = dynamic_cast<const tAlarmPopup*>(page)) *message = Narrow(alarm->message);
        }
        if (page != nullptr && captions != nullptr) *captions = FrameCaptions(*page);
        if (page != nullptr) {
            EXPECT_TRUE(InTask([this, page] {
                SetUpScreenColours(*mView);
                page->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
            }));
            TakeRequests();
        }
        Release();
        DropRequests();
        if (shown.alarmRow >= 0) {
            EXPECT_TRUE(InTask([] { tAlarmState::The().ClearAll(); }));
        }
        const std::lock_guard<std::mutex> lock(gFitsMutex);
        gFits = nullptr;
        return fits;
    }

    std::vector<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
};

// Every identifier of the full-screen, menu and set-up pages, at full
// screen; every menu item with a name, in the width the menu window gives
// its items; the alarm pop-up once for each alarm with a message of its own.
std::vector<tShownPage> ShownPages()
{
    std::vector<tShownPage> pages;
    for (int32_t i = 0; i < kPageClassCount; ++i) {
        const tPageClassRow& row = kPageClassTable[i];
        if (row.group == kPageGroupAlarm || row.group == kPageGroupMenuPage) continue;
        for (int32_t n = row.first; n <= row.last; ++n) {
            // The tide station page opens only beside a station on a loaded map.
            if (row.group == 1 && n == 2059) continue;
            pages.push_back({{row.group, n}});
        }
    }
    const tScreenPoint itemPlace{3, 3};
    const tPageSize itemSize{kMenuWidth - 4, kMenuItemHeight};
    for (const auto& [first, count] : {std::pair{kSystemItemsFirst, kSystemItemsCount},
                                       std::pair{kSonarItemsFirst, kSonarItemsCount},
                                       std::pair{kGpsMapItemsFirst, kGpsMapItemsCount}}) {
        for (int32_t id = first; id < first + count; ++id) {
            const tMenuItem* item = FindMenuItem(id);
            if (item != nullptr && item->text != nullptr) {
                pages.push_back({{kPageGroupMenuPage, id}, itemPlace, itemSize});
            }
        }
    }
    for (int32_t r = 0;; ++r) {
        const tAlarmTableRow* row = AlarmTableRow(r);
        if (row == nullptr) break;
        if (row->message != nullptr) pages.push_back({{kPageGroupAlarm, 0}, {0, 0}, {640, 480}, r});
    }
    return pages;
}

// An alarm row's message in a language, as narrow text.
std::string AlarmText(int32_t row, int32_t language)
{
    return Narrow(AlarmRowText(*AlarmTableRow(row), language));
}

// The words of a narrow text (font-page markers dropped): what stays of it
// when its blanks, its line breaks and the breaks after its hyphens are the
// only places it may be split.
std::vector<std::string> Words(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|' && i + 2 < text.size() && text[i + 2] == '|') {
            i += 2;
        } else if (text[i] == '\n' && !plain.empty() && plain.back() == '-') {
            continue;
        } else {
            plain += text[i];
        }
    }
    std::vector<std::string> words;
    std::istringstream in(plain);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

TEST_P(TranslatedPages, EveryTextKeepsItsFontWhereTheEnglishDoes)
{
    const int32_t language = GetParam();
    std::ostringstream report;
    for (const tShownPage& page : ShownPages()) {
        const tPageId id = page.id;
        std::string englishMessage;
        std::string message;
        std::vector<tFrameCaption> englishCaptions;
        std::vector<tFrameCaption> captions;
        const std::vector<tFit> english = Fits(page, 0, &englishMessage, &englishCaptions);
        const std::vector<tFit> shown = Fits(page, language, &message, &captions);
        // A frame's caption is cut where it does not fit its frame; where the
        // English caption fits, the translation must too.
        for (size_t i = 0; i < captions.size(); ++i) {
            if (captions[i].fits || i >= englishCaptions.size() || !englishCaptions[i].fits) continue;
            report << "page " << id.group << ":" << id.number << " frame \"" << captions[i].text
                   << "\" is cut\n";
        }
        // A wrapped alarm message breaks only between words, as the English
        // one does.
        if (page.alarmRow >= 0 && Words(englishMessage) == Words(AlarmText(page.alarmRow, 0)) &&
            Words(message) != Words(AlarmText(page.alarmRow, language))) {
            report << "alarm " << page.alarmRow << " \"" << message << "\" breaks a word\n";
        }
        // A page fits its texts in the same order in every language. A
        // translation is too long where it leaves the font the English text
        // keeps in the same place. Where the English text shrinks too, the
        // box is at fault, not the translation; where the font given
        // differs, an earlier fit of the same control changed it (and is
        // reported itself).
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].chosen == shown[i].font) continue;
            if (i < english.size() && (english[i].chosen != english[i].font || english[i].font != shown[i].font)) {
                continue;
            }
            report << "page " << id.group << ":" << id.number;
            if (page.alarmRow >= 0) report << " alarm " << page.alarmRow;
            report << " \"" << shown[i].text << "\" font " << shown[i].font
                   << " -> " << shown[i].chosen << "\n";
        }
    }
    EXPECT_EQ(report.str(), "") << kLanguageNames[language];
}

INSTANTIATE_TEST_SUITE_P(Slots, TranslatedPages, ::testing::Range(1, 11),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(kLanguageNames[info.param]);
                         });
