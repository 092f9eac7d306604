// Every page of the page table opened and painted in every language: each
// text a page fits into a box keeps the font the page gives it wherever the
// English text keeps it. A translation that only fits in a smaller font is
// too long for its box (the fix is a shorter translation, not a wider box).
// The glyph half (every letter of every translation in every text font) is
// checked by the font tests.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "support/page_driver.h"
#include "support/task_harness.h"
#include "ui/framework/page_table.h"
#include "ui/services/backlight.h"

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

    // The texts page id fitted while it opened and painted itself in
    // language, in the order it fitted them.
    std::vector<tFit> Fits(tPageId id, int32_t language)
    {
        std::vector<tFit> fits;
        {
            const std::lock_guard<std::mutex> lock(gFitsMutex);
            gFits = &fits;
        }
        tWindow* page = OpenPage(id, mView, nullptr, language);
        if (page != nullptr) {
            EXPECT_TRUE(InTask([this, page] {
                SetUpScreenColours(*mView);
                page->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
            }));
            TakeRequests();
        }
        Release();
        DropRequests();
        const std::lock_guard<std::mutex> lock(gFitsMutex);
        gFits = nullptr;
        return fits;
    }

    std::vector<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
};

// Every identifier of the full-screen, menu and set-up pages.
std::vector<tPageId> PageIds()
{
    std::vector<tPageId> ids;
    for (int32_t i = 0; i < kPageClassCount; ++i) {
        const tPageClassRow& row = kPageClassTable[i];
        if (row.group == kPageGroupAlarm || row.group == kPageGroupMenuPage) continue;
        for (int32_t n = row.first; n <= row.last; ++n) {
            // The tide station page opens only beside a station on a loaded map.
            if (row.group == 1 && n == 2059) continue;
            ids.push_back({row.group, n});
        }
    }
    return ids;
}

}  // namespace

TEST_P(TranslatedPages, EveryTextKeepsItsFontWhereTheEnglishDoes)
{
    const int32_t language = GetParam();
    std::ostringstream report;
    for (const tPageId& id : PageIds()) {
        const std::vector<tFit> english = Fits(id, 0);
        const std::vector<tFit> shown = Fits(id, language);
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
            report << "page " << id.group << ":" << id.number << " \"" << shown[i].text << "\" font " << shown[i].font
                   << " -> " << shown[i].chosen << "\n";
        }
    }
    EXPECT_EQ(report.str(), "") << kLanguageNames[language];
}

INSTANTIATE_TEST_SUITE_P(Slots, TranslatedPages, ::testing::Range(1, 11),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(kLanguageNames[info.param]);
                         });
