// The fixture of page tests that need the unit's user data and a screen: a
// user-data store of the test's own on a scratch file (the previous store is
// put back at the end) and a 640 x 480 screen with its view, and the screen
// prepared as it is before windows paint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "graphics/view.h"
#include "kernel/sync.h"

class tDataStore;

class StoreScreenTest : public ::testing::Test {
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    // The start display settings (other tests change the colour scheme and
    // the shading), then ClearScreen.
    void PrepareScreen();
    // The screen cleared and its colour registers loaded as before windows
    // paint, in the display settings applied last.
    void ClearScreen();
    [[nodiscard]] uint8_t* Pixels() const;

    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex;
};
