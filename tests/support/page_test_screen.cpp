/*
 * Gives page tests a data store on a scratch file and a 640 x 480 surface with its colour
 * registers loaded by hand. SetUp starts the store first and then makes the surface and its view;
 * ClearScreen and Pixels work on that same surface, so they need SetUp to have succeeded.
 */
#include "support/page_test_screen.h"

#include <cstdio>
#include <unistd.h>

#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "support/page_driver.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

void StoreScreenTest::SetUpTestSuite()
{
    RegisterBuiltinBitmaps();
}

// Defined here, where tDataStore is complete: the unique_ptr member cannot delete the type that
// the header only forward-declares.
tScratchStore::tScratchStore() = default;
tScratchStore::~tScratchStore() = default;

bool tScratchStore::Start()
{
    // The process id keeps test programs that run side by side on separate files.
    path = std::string("/tmp/page-test-") + std::to_string(::getpid()) + ".dat";
    std::remove(path.c_str());
    return InTask([this] {
        store = std::make_unique<tDataStore>();
        store->StartStore(path.c_str());
        previous = DataStoreInstall(store.get());
    });
}

bool tScratchStore::End()
{
    // Without a store there is nothing to undo, so a set-up that was skipped still ends well.
    if (!store) return true;
    // The previous store goes back before the reset, while the store it replaces still exists.
    const bool ended = InTask([this] { (void)DataStoreInstall(previous); });
    store.reset();
    previous = nullptr;
    std::remove(path.c_str());
    return ended;
}

void StoreScreenTest::SetUp()
{
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen), 0);
    view = tSharedRef<tView>::New();
    view->SetSurface(screen);
}

void StoreScreenTest::TearDown()
{
    tPageDriver::DropLeftRequests();
    StoreTest::TearDown();
}

void StoreScreenTest::PrepareScreen()
{
    tPageDriver::UseStartDisplaySettings();
    ClearScreen();
}

void StoreScreenTest::ClearScreen()
{
    tSharedRef<tCountedObject> object;
    ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
    static_cast<tGraphicsContext*>(object.Get())->FillRect(0, 0, 639, 479, 28, 0);
    static constexpr int32_t kEntries[kColorRegisterCount] = {2, 7, 8, 15, 16, 6, 4, 1, 2,
                                                              3, 9, 10, 13, 14, 17, 18, 1, 0};
    for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColorFromScheme(r, kEntries[r]);
    view->SetClipRect(tClipRect{0, 0, 639, 479});
}

uint8_t* StoreScreenTest::Pixels() const
{
    tSharedRef<tCountedObject> object;
    if (CountedHandleGetObject(screen, object) != 0) return nullptr;
    return static_cast<tGraphicsContext*>(object.Get())->Pixels();
}
