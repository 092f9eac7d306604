// The bus devices the unit heard, with the names the user gave them, come
// back after a restart: the event generator starts the bus monitor with the
// list read from record group 107, and a device dropped from the list is
// saved away at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "foundation/data_item.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "dataitems/n2k_device_list.h"
#include "userdata/data_store.h"

namespace {

std::string Text(const tString& s)
{
    tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

tDataItemValue Reading(int16_t dataId, uint8_t instance, double value)
{
    tDataItemValue v;
    v.dataId = dataId;
    v.instance = instance;
    v.value = value;
    v.valid = 1;
    return v;
}

class DeviceListRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/unitsim-devices-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        mSavedList = BusDeviceList();
        Restart();
    }
    void TearDown() override
    {
        tN2kBusMonitor::The().SetHooks(tN2kBusMonitor::tHooks{});
        BusDeviceList() = mSavedList;
        (void)DataStoreInstall(mPrevious);
        mStore.reset();
        std::filesystem::remove_all(mDir);
    }

    // Power off (the store commits what is unsaved) and on again: a new store
    // on the same data file, and the bus monitor started as the event
    // generator starts it.
    void Restart()
    {
        if (mStore) {
            ASSERT_EQ(mStore->CommitAll(), 0);
            (void)DataStoreInstall(mPrevious);
            mStore.reset();
        }
        auto store = std::make_unique<tDataStore>();
        ASSERT_TRUE(store->StartStore((mDir + "/unit.dat").c_str()));
        mPrevious = DataStoreInstall(store.get());
        mStore = std::move(store);
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        tN2kBusMonitor::tHooks hooks;
        hooks.saveDevices = [] { SaveDeviceList(tMailboxHandle{}, kCategoryBus); };
        monitor.SetHooks(hooks);
        BusDeviceList() = tN2kDeviceList();
        monitor.Start(LoadDeviceList(tMailboxHandle{}, kCategoryBus));
    }

    std::string mDir;
    std::unique_ptr<tDataStore> mStore;
    tDataStore* mPrevious = nullptr;
    tN2kDeviceList mSavedList;
};

}  // namespace

TEST_F(DeviceListRestart, NamesAndValueKeysSurviveAndDroppedDevicesStayDropped)
{
    // Nothing stored yet: an empty list, ready for the bus.
    tN2kBusMonitor& monitor = tN2kBusMonitor::The();
    EXPECT_TRUE(BusDeviceList().Ready());
    EXPECT_EQ(BusDeviceList().Count(), 0);

    tDeviceInfo engine;
    engine.source = tDataSourceId{7001, 40};
    engine.productCode = 1781;
    ASSERT_TRUE(engine.values.Append(Reading(41, 0, 2400.0)));
    tDeviceInfo sensor;
    sensor.source = tDataSourceId{7002, 41};
    sensor.productCode = 484;
    ASSERT_TRUE(sensor.values.Append(Reading(84, 1, 18.5)));
    BusDeviceList().Update(engine);
    BusDeviceList().Update(sensor);
    // The device pages rename a device and then store the list.
    BusDeviceList().SetName(engine.source, tString("Port engine"));
    BusDeviceList().SetNamed(engine.source, 1);
    SaveDeviceList(tMailboxHandle{}, kCategoryBus);

    Restart();
    tN2kDeviceList& back = BusDeviceList();
    ASSERT_TRUE(back.Ready());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.At(0).source, engine.source);
    EXPECT_EQ(Text(back.At(0).name), "Port engine");
    EXPECT_EQ(back.At(1).source, sensor.source);
    // The value keys come back; the readings themselves wait for the bus.
    EXPECT_EQ(back.At(1).values.Find(84, 1).dataId, 84);
    EXPECT_EQ(back.At(1).values.Find(84, 1).valid, 0);
    // The monitor knows the stored devices by their addresses again.
    EXPECT_EQ(monitor.AddressSource(40), engine.source);
    EXPECT_EQ(monitor.AddressSource(41), sensor.source);

    // A device dropped from the list (gone silent) is saved away at once.
    back.Remove(1);
    Restart();
    ASSERT_EQ(BusDeviceList().Count(), 1);
    EXPECT_EQ(BusDeviceList().At(0).source, engine.source);
    EXPECT_EQ(Text(BusDeviceList().At(0).name), "Port engine");
}
