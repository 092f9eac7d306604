// The highway exit pages: the exit finder ("Find Exit"), the information
// page of one exit and the services page of one of its service groups.
//
//   page                 id          opened by
//   tExitFinderPage      1/2052      the page factory (menu Highway Exits);
//                                    also known as tFindExitPage
//   tHighwayExitPage     1/2053      the finder, the map's WAYPOINT on an
//                                    exit, the Selected Item command
//   tExitServicesPage    1/2054      the exit information page
#pragma once

#include <cstdint>
#include <vector>

#include "search/data_search_mails.h"
#include "search/exit_searches.h"
#include "search/search_records.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "ui/services/page_open_args.h"

inline constexpr tPageId kExitFinderPageId{1, 2052};
inline constexpr tPageId kHighwayExitPageId{1, 2053};
inline constexpr tPageId kExitServicesPageId{1, 2054};
// The search front end's result slot of the exit services searches.
inline constexpr int32_t kExitServicesSlot = 2;

// "Exit 12 Description" or, without a number, "Mile 24 Description".
[[nodiscard]] tString ExitRowText(const tExitEntry& exit, int32_t language);
// The road label: the street text of the highway, with a name ending in
// " (Interstate)" written "I-" + name and one in " (State Highway)" written
// "SH " + name (what followed the bracket is dropped).
[[nodiscard]] tString ExitRoadLabel(const tNameEntry& highway, int32_t language);
// "Exit " + number, or "Mile " + mile marker without a number.
[[nodiscard]] tString ExitLabel(const tString& number, const tString& mile, int32_t language);
// The three lines of the services page for a group with side code side.
void ServiceGroupLines(const tServiceGroup& group, const tString& description, const tString& roadLabel,
                       const tString& exitLabel, int32_t language, tString lines[3]);

class tExitFinderPage : public tWindow {
public:
    enum : int16_t { kHighway = 0, kExits = 1, kTitle = 2, kControlCount = 3 };

    explicit tExitFinderPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnDownKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnEditChoice(int16_t index) override;
    void OnBroadcast(int32_t event) override;

    // Makes highway the current one and lists its exits around the nearest
    // one; closes the page when the highway has no exits.
    void SetHighway(const tNameEntry& highway);
    // Runs the searches of the first paint (the "(Busy)" text is shown
    // first).
    void Search();

    tPageOpenArgs open;
    std::vector<tExitEntry> exits;
    uint8_t reversed = 0;
    int32_t chosenExit = -1;
    int16_t awaitedRequest = -1;
    tNameEntry highway;
    tMercatorPoint reference;
    uint8_t cursorFlag = 0;
    double heading = 0.0;
    uint8_t highwayChosen = 0;
    uint8_t searched = 0;

private:
    void AddExitRow(int32_t index);

    tPageControls<kControlCount> mControls;
};

class tHighwayExitPage : public tWindow {
public:
    enum : int16_t { kGoTo = 0, kFindOnMap = 1, kServices = 2, kTitleSlot = 3, kInfo = 4, kControlCount = 5 };

    tHighwayExitPage(const tSharedRef<tWindow>& opener, const tExitReference& exitKey, const tNameEntry& highway,
                     const tSearchResult& result, const tPageOpenArgs& open, uint8_t openedFromFinder);

    void SetUp() override;
    void Fill() override;
    void OnDownKey(uint8_t pressed) override;
    void OnUpKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnControlClicked(int16_t index) override;
    void OnEditChoice(int16_t index) override;

    void GoToExit();
    void FindOnMap();

    tPageOpenArgs open;
    uint8_t openedFromFinder = 0;
    tNameEntry highway;
    tExitReference exitKey;
    tSearchResult result;
    tString roadLabel;
    tString exitLabel;

private:
    tPageControls<kControlCount> mControls;
};

class tExitServicesPage : public tWindow {
public:
    enum : int16_t { kNames = 0, kTitleSlot = 1, kInfo = 2, kControlCount = 3 };

    tExitServicesPage(const tSharedRef<tWindow>& opener, const tServiceGroup& group, const tString& exitLabel,
                      const tString& roadLabel, const tString& description);

    void SetUp() override;
    void Fill() override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;

    tServiceGroup group;
    tString exitLabel;
    tString roadLabel;
    tString description;

private:
    tPageControls<kControlCount> mControls;
};

// The exit information page for an exit the map cursor selected.
void OpenHighwayExitPage(tWindow& opener, const tNameEntry& highway, const tSearchResult& result);

[[nodiscard]] tSharedRef<tWindow> MakeExitFinderPage(const tPageArgs& args);
