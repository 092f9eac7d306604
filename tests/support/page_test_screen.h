// The fixtures of tests that need the unit's user data:
// - StoreTest: a user-data store of the test's own on a scratch file (the
//   previous store is put back at the end); StoreTestOn<Base> adds it to
//   another fixture;
// - StoreScreenTest: that store and a 640 x 480 screen with its view, and the
//   screen prepared as it is before windows paint.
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

// The scratch store's steps, for the fixtures below.
struct tScratchStore {
    tScratchStore();
    ~tScratchStore();
    tScratchStore(const tScratchStore&) = delete;
    tScratchStore& operator=(const tScratchStore&) = delete;

    // Starts a store on a fresh scratch file (in a task) and installs it;
    // false when the task did not end.
    [[nodiscard]] bool Start();
    // Puts the previous store back and removes the file; nothing when Start
    // did not run.
    [[nodiscard]] bool End();

    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
};

template <class Base>
class StoreTestOn : public Base {
protected:
    // Base's set-up, then the store (none when Base skipped the test).
    void SetUp() override
    {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        ASSERT_TRUE(scratch.Start());
    }
    // The store's end, then Base's.
    void TearDown() override
    {
        EXPECT_TRUE(scratch.End());
        Base::TearDown();
    }

    tScratchStore scratch;
};

using StoreTest = StoreTestOn<::testing::Test>;

class StoreScreenTest : public StoreTest {
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    // Mails the test's windows left with the group manager go while the
    // windows' mutex still exists, then the store's end.
    void TearDown() override;

    // The start display settings (other tests change the colour scheme and
    // the shading), then ClearScreen.
    void PrepareScreen();
    // The screen cleared and its colour registers loaded as before windows
    // paint, in the display settings applied last.
    void ClearScreen();
    [[nodiscard]] uint8_t* Pixels() const;

    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex;
};
