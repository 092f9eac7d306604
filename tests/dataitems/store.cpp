// The value store: cache hints that go stale, instances sharing a cache,
// expiry across the tick counter's wrap with one event 2 per dropped value,
// copies that share nothing, the stream form and record group 107, and the
// reads every page uses (DataItemGetValue and the computed values).
#include <gtest/gtest.h>

#include "nmea2000/n2k_fuel_model.h"

#include <string>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_state.h"
#include "foundation/streams.h"
#include "host/product_model.h"
#include "dataitems/n2k_device_list.h"
#include "userdata/data_storage_client.h"

namespace {

uint32_t gNow = 0;
std::vector<int32_t> gEvents;

std::string Text(const tString& s)
{
    tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

class DataItemStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        gNow = 0xFFFFF000u;  // a few seconds before the tick counter wraps
        gEvents.clear();
        SetDataItemHooks(tDataItemHooks{[] { return gNow; }, [](int32_t e) { gEvents.push_back(e); }});
        mSavedBus = BusDeviceList();
        ResetDataItemCore();
    }
    void TearDown() override
    {
        SetDataItemHooks(tDataItemHooks{});
        BusDeviceList() = mSavedBus;
        ResetDataItemCore();
        tFuelModel::The().Reset();
        tFuelModel::The().Start();
        tDataStorageClient().DeleteRecordGroup(kDeviceListGroup);
    }

    // The bus list, emptied and ready, with one engine (rpm at instance
    // `instance`).
    static tDeviceInfo BusWithEngine(uint8_t instance)
    {
        tN2kDeviceList& bus = BusDeviceList();
        bus.Clear();
        bus.SetReady(true);
        tDeviceInfo engine;
        engine.source = tDataSourceId{5001, 20};
        EXPECT_TRUE(engine.values.Append(Value(41, instance, 2400.0)));
        return engine;
    }

    static tDataItemValue Value(int32_t id, uint8_t instance, double v, bool valid = true)
    {
        return tDataItemValue(id, instance, valid, v);
    }

    tN2kDeviceList mSavedBus;
};

}  // namespace

TEST_F(DataItemStore, StaleCacheHintsAreCheckedAndIgnored)
{
    tDataItemStore store;
    for (int32_t id : {41, 42, 43, 44}) ASSERT_TRUE(store.Append(Value(id, 0, id * 10.0)));
    for (int32_t id : {41, 42, 43, 44}) store.Update(Value(id, 0, id));  // hints recorded
    store.RemoveAt(1);  // 42 goes; the hints of 43 and 44 now point one too far
    EXPECT_EQ(store.count, 3);
    EXPECT_EQ(store.Find(43, 0).value, 43.0);
    EXPECT_EQ(store.Find(44, 0).value, 44.0);  // its hint (3) is past the count
    EXPECT_EQ(store.Find(42, 0).dataId, kNoDataItem);
    EXPECT_EQ(&store.Find(42, 0), &EmptyDataItemValue());
    int32_t index = -1;
    EXPECT_TRUE(store.FindIndex(44, 0, index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(&store.At(-1), &EmptyDataItemValue());
    EXPECT_EQ(&store.At(3), &EmptyDataItemValue());
}

TEST_F(DataItemStore, InstancesZeroAndFiveShareCacheZero)
{
    tDataItemStore store;
    ASSERT_TRUE(store.Append(Value(46, 0, 80.0)));
    ASSERT_TRUE(store.Append(Value(46, 5, 95.0)));
    store.Update(Value(46, 5, 96.0));  // cache 0 [46] -> entry 1
    store.Update(Value(46, 0, 81.0));  // cache 0 [46] -> entry 0
    EXPECT_EQ(store.Find(46, 5).value, 96.0);
    EXPECT_EQ(store.Find(46, 0).value, 81.0);
    EXPECT_EQ(store.indexCache[0].count, 47);
    EXPECT_EQ(store.indexCache[1].count, 0);
    // A value's text is kept by SetText (with the flag) and not by Update.
    store.SetText(46, 5, tString("Stern"));
    store.Update(Value(46, 5, 97.0));
    EXPECT_EQ(Text(store.Find(46, 5).text), "Stern");
    EXPECT_EQ(store.Find(46, 5).flag, 1);
    // Updates of missing keys change nothing.
    store.Update(Value(46, 2, 1.0));
    store.SetAt(Value(46, 2, 1.0), 2);
    EXPECT_EQ(store.count, 2);
}

TEST_F(DataItemStore, AppendOfNoItemChangesNothing)
{
    tDataItemStore store;
    ASSERT_TRUE(store.Append(Value(kNoDataItem, 0, 1.0)));
    EXPECT_EQ(store.count, 0);
    EXPECT_FALSE(store.values);
}

TEST_F(DataItemStore, ExpiryAcrossTheTickWrapPostsOneEventPerValue)
{
    tDataItemStore store;
    ASSERT_TRUE(store.Append(Value(41, 0, 1.0)));   // stamped 0xFFFFF000
    gNow += 1;
    ASSERT_TRUE(store.Append(Value(42, 1, 2.0)));   // 0xFFFFF001
    ASSERT_TRUE(store.Append(Value(43, 0, 3.0)));   // 0xFFFFF001
    gNow = 0xFFFFF000u + 5000;
    ASSERT_TRUE(store.Append(Value(44, 2, 4.0)));
    store.Update(Value(42, 1, 2.0));                // hint in cache 1
    store.Update(Value(42, 1, 2.5));
    gNow = 0xFFFFF001u;
    store.Update(Value(42, 1, 2.5));                // back to the old stamp

    gNow = 0xFFFFF000u + 10000;  // past the wrap: exactly 10000 ms for 41
    EXPECT_EQ(store.ExpireOld(), 0);
    EXPECT_TRUE(gEvents.empty());
    gNow += 1;  // 10001 ms for 41, 10000 for 42 and 43
    EXPECT_EQ(store.ExpireOld(), 1);
    EXPECT_EQ(gEvents, (std::vector<int32_t>{2}));
    gNow += 1;  // 42 and 43 are neighbours and both stale: one pass drops both
    EXPECT_EQ(store.ExpireOld(), 2);
    EXPECT_EQ(gEvents, (std::vector<int32_t>{2, 2, 2}));
    ASSERT_EQ(store.count, 1);
    EXPECT_EQ(store.At(0).dataId, 44);
    EXPECT_EQ(store.indexCache[1].count, 0);  // the dropped values' caches went
    EXPECT_EQ(store.Find(44, 2).value, 4.0);
}

TEST_F(DataItemStore, RemoveAndClear)
{
    tDataItemStore store;
    for (int32_t id = 50; id < 60; ++id) ASSERT_TRUE(store.Append(Value(id, 1, id)));
    EXPECT_GE(store.capacity, 10);
    store.Update(Value(55, 1, 0.5));
    store.Remove(55, 1);
    EXPECT_EQ(store.count, 9);
    EXPECT_EQ(store.indexCache[1].count, 0);
    EXPECT_EQ(store.Find(56, 1).value, 56.0);
    store.Remove(55, 1);  // gone already
    EXPECT_EQ(store.count, 9);
    store.flag = 3;
    store.Clear();
    EXPECT_EQ(store.count, 0);
    EXPECT_EQ(store.capacity, 0);
    EXPECT_EQ(store.flag, 0);
    EXPECT_FALSE(store.values);
}

// A copied store (a device list copied for saving) must not share its array:
// removing from the copy once moved the original's entries too.
TEST_F(DataItemStore, CopiesShareNoArray)
{
    tDataItemStore store;
    for (int32_t id : {41, 42, 43}) ASSERT_TRUE(store.Append(Value(id, 0, id)));
    tDataItemStore copy = store;
    copy.RemoveAt(0);
    copy.Update(Value(43, 0, -1.0));
    EXPECT_EQ(store.count, 3);
    EXPECT_EQ(store.At(0).dataId, 41);
    EXPECT_EQ(store.Find(43, 0).value, 43.0);
    EXPECT_EQ(copy.Find(43, 0).value, -1.0);
    tDataItemStore assigned;
    assigned = copy;
    EXPECT_EQ(assigned.count, 2);
}

TEST_F(DataItemStore, StreamFormKeepsKeysAndTextsOnly)
{
    tDataItemStore store;
    ASSERT_TRUE(store.Append(Value(46, 0, 80.0)));
    ASSERT_TRUE(store.Append(Value(84, 2, 21.5)));
    ASSERT_TRUE(store.Append(Value(41, 1, 2500.0)));
    store.SetText(84, 2, tString("Bait tank"));
    tMemoryStream out;
    WriteDataItemStore(out, store);
    // i16 count, then {i16 id, i8 instance, bool text, text}.
    const uint8_t* b = out.Data();
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[2], 46);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(b[5], 0);

    gNow = 1234;
    tMemoryStream in;
    in.SetBuffer(out.Data(), out.WritePosition());
    tDataItemStore back;
    ASSERT_TRUE(ReadDataItemStore(in, back));
    ASSERT_EQ(back.count, 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.At(i).dataId, store.At(i).dataId);
        EXPECT_EQ(back.At(i).instance, store.At(i).instance);
        EXPECT_EQ(back.At(i).valid, 0);
        EXPECT_EQ(back.At(i).value, 0.0);
        EXPECT_EQ(back.At(i).updateTime, 1234u);
    }
    EXPECT_EQ(Text(back.Find(84, 2).text), "Bait tank");
    EXPECT_EQ(back.Find(84, 2).flag, 1);
    EXPECT_TRUE(back.Find(46, 0).text.IsEmpty());
}

TEST_F(DataItemStore, StreamReaderSkipsWhatNamesNothing)
{
    // Entries: id -5, id 103, id 46 twice: only one 46 is kept.
    std::vector<uint8_t> bytes = {4, 0, 0xFB, 0xFF, 0, 0, 103, 0, 0, 0, 46, 0, 0, 0, 46, 0, 0, 0};
    tMemoryStream in;
    in.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    tDataItemStore back;
    ASSERT_TRUE(ReadDataItemStore(in, back));
    ASSERT_EQ(back.count, 1);
    EXPECT_EQ(back.At(0).dataId, 46);
    // Short data fails and keeps what was read.
    bytes = {2, 0, 46, 0, 0, 0, 47};
    tMemoryStream shortIn;
    shortIn.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    tDataItemStore partial;
    EXPECT_FALSE(ReadDataItemStore(shortIn, partial));
    EXPECT_EQ(partial.count, 1);
}

TEST_F(DataItemStore, DataItemRefStreamForm)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{123456, 17};
    ref.dataId = 84;
    ref.instance = 2;
    tMemoryStream out;
    WriteDataItemRef(out, ref);
    EXPECT_EQ(out.WritePosition(), 11);
    tMemoryStream in;
    in.SetBuffer(out.Data(), out.WritePosition());
    tDataItemRef back;
    ASSERT_TRUE(ReadDataItemRef(in, back));
    EXPECT_EQ(back, ref);
    // A negative data id reads as no item; an address beyond a byte fails.
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 5, 0, 0, 0, 0xFE, 0xFF, 0};
    tMemoryStream negative;
    negative.SetBuffer(bytes.data(), 11);
    ASSERT_TRUE(ReadDataItemRef(negative, back));
    EXPECT_EQ(back.dataId, kNoDataItem);
    bytes[5] = 1;  // address 261
    tMemoryStream wide;
    wide.SetBuffer(bytes.data(), 11);
    EXPECT_FALSE(ReadDataItemRef(wide, back));
}

// The bus list goes to record group 107 with each device's store: the keys
// and texts come back, the values invalid.
TEST_F(DataItemStore, DeviceListRecordRoundTrip)
{
    tN2kDeviceList& bus = BusDeviceList();
    tDeviceInfo engine = BusWithEngine(0);
    engine.name = tString("Main engine");
    engine.flags[1] = 1;
    ASSERT_TRUE(engine.values.Append(Value(46, 0, 80.0)));
    bus.Update(engine);
    tDeviceInfo sensor;
    sensor.source = tDataSourceId{5002, 21};
    sensor.productCode = 484;
    ASSERT_TRUE(sensor.values.Append(Value(84, 1, 18.0)));
    bus.Update(sensor);
    tDataItemValue caption = Value(84, 1, 0.0);
    caption.text = tString("Livewell");
    SetDataItemValueText(kCategoryBus, sensor.source, caption);

    SaveDeviceList(tMailboxHandle{}, kCategoryBus);
    const tN2kDeviceList back = LoadDeviceList(tMailboxHandle{}, kCategoryBus);
    ASSERT_TRUE(back.Ready());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.At(0).source, engine.source);
    EXPECT_EQ(Text(back.At(0).name), "Main engine");
    ASSERT_EQ(back.At(0).values.count, 2);
    EXPECT_EQ(back.At(0).values.Find(41, 0).valid, 0);
    EXPECT_EQ(back.At(0).values.Find(41, 0).value, 0.0);
    EXPECT_EQ(Text(back.At(1).name), "Unknown Device");
    EXPECT_EQ(Text(back.At(1).values.Find(84, 1).text), "Livewell");

    // Saving another category that names the same entry keeps the bus list
    // (a save must not wipe the names the user gave).
    if (DeviceListEntry(kCategoryGps) == 0) {
        SaveDeviceList(tMailboxHandle{}, kCategoryGps);
    } else {
        SaveDeviceList(tMailboxHandle{}, kCategoryTrip);
    }
    EXPECT_EQ(LoadDeviceList(tMailboxHandle{}, kCategoryBus).Count(), 2);
    // Other entries get an empty list; a missing record gives an empty list.
    SaveDeviceList(tMailboxHandle{}, kCategorySonar);
    EXPECT_EQ(DeviceListEntry(kCategorySonar), 2);
    EXPECT_EQ(DeviceListEntry(kCategoryTemperature), 3);
    EXPECT_EQ(LoadDeviceList(tMailboxHandle{}, kCategorySonar).Count(), 0);
    EXPECT_EQ(LoadDeviceList(tMailboxHandle{}, kCategoryTemperature).Count(), 0);
}

TEST_F(DataItemStore, GetValueReadsTheStoreOfTheCategory)
{
    const tDeviceInfo engine = BusWithEngine(1);
    BusDeviceList().Update(engine);
    tDataItemRef ref;
    ref.source = engine.source;
    ref.dataId = 41;
    ref.instance = 1;
    EXPECT_EQ(DataItemGetValue(ref).value, 2400.0);
    EXPECT_EQ(DataItemGetValue(ref).valid, 1);
    // A missing value is an invalid value of the asked id.
    ref.dataId = 46;
    const tDataItemValue missing = DataItemGetValue(ref);
    EXPECT_EQ(missing.dataId, 46);
    EXPECT_EQ(missing.valid, 0);
    ref.source = tDataSourceId{999, 3};  // an unknown device
    EXPECT_EQ(DataItemGetValue(ref).dataId, 46);

    // The unit's sonar store (fixed device of category 5).
    {
        tMutexGuard lock(DataItemMutex());
        ASSERT_TRUE(DataItemCore().sonar.values.Append(Value(kItemDepth, 0, 42.0)));
    }
    tDataItemRef depth;
    depth.source = tDataSourceId{0, 0};
    depth.dataId = kItemDepth;
    EXPECT_EQ(DataItemGetValue(depth).value, 42.0);

    EXPECT_EQ(DataSourceCount(kCategoryFuel), 1);
    EXPECT_EQ(DataSourceCount(10), 0);
    EXPECT_EQ(DataSourceCount(11), 0);
    EXPECT_EQ(DataSourceCount(kCategoryBus), 1);
    int32_t first = -1;
    int32_t end = -1;
    DataSourceItemRange(kCategoryBus, 0, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 1);
    DataSourceItemRange(kCategoryArrival, 0, first, end);
    EXPECT_EQ(first, 15);
    EXPECT_EQ(end, 22);
    EXPECT_EQ(DataSourceItemValue(kCategoryBus, 0, 0, 0).value, 2400.0);
}

TEST_F(DataItemStore, ComputedValuesFollowTheirFlags)
{
    {
        tMutexGuard lock(DataItemMutex());
        tDataItemState& s = DataItemCore().state;
        s.bearing = 1.25;
        s.course = 0.5;
        s.distance = 3.5;
        s.odometer = 1200.0;
        s.operatingSeconds = 7200;
        s.tripSeconds = 90;
        s.localTime.FromSeconds(86400);
    }
    struct tCase {
        int32_t id;
        bool fix, nav, clock, trip;
        bool valid;
        double value;
    };
    const tCase cases[] = {
        {7, true, true, false, false, true, 1.25},   {7, false, true, false, false, false, 1.25},
        {10, false, true, false, false, true, 0.5},  {13, true, false, false, false, false, 3.5},
        {14, true, true, false, false, true, 3.5},   {22, false, false, false, false, true, 1200.0},
        {26, false, false, false, true, true, 90.0}, {26, false, false, false, false, false, 90.0},
        {28, false, false, false, false, true, 7200 * 0.00027777778},
        {29, false, false, true, false, true, 86400.0}, {29, false, false, false, false, false, 86400.0},
        {8, true, true, true, true, false, 0.0},     {41, true, true, true, true, false, 0.0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.id);
        {
            tMutexGuard lock(DataItemMutex());
            tDataItemState& s = DataItemCore().state;
            s.fix = c.fix;
            s.navigating = c.nav;
            s.clock = c.clock;
            s.trip = c.trip;
        }
        const tDataItemValue v = ComputeDataItemValue(c.id, 2);
        EXPECT_EQ(v.dataId, c.id);
        EXPECT_EQ(v.valid != 0, c.valid);
        EXPECT_DOUBLE_EQ(v.value, c.value);
        EXPECT_EQ(v.instance, 0);
    }
    // The fuel model's items carry the instance for 90..92: GPS economy of
    // the starboard engine (instance 2 of three) from its fuel rate.
    SetVesselConfiguration(5);
    tFuelModel& fuel = tFuelModel::The();
    fuel.Start([](double& knots) {
        knots = 6.5;
        return true;
    });
    tDeviceInfo engine;
    engine.source = tDataSourceId{77, 4};
    BusDeviceList().SetReady(true);
    BusDeviceList().Update(engine);
    tDataItemStore* store = BusDeviceList().StoreOf(engine.source);
    ASSERT_NE(store, nullptr);
    store->Append(tDataItemValue(48, 2, true, 2.0));
    fuel.SetEngineSource(engine, 2);
    fuel.UpdateEconomy();
    tDataItemRef ref;
    ref.dataId = 91;
    ref.instance = 2;
    const tDataItemValue economy = DataItemGetValue(ref);
    EXPECT_EQ(economy.value, 3.25);
    EXPECT_EQ(economy.instance, 2);
    EXPECT_EQ(economy.valid, 1);
    ref.instance = 1;
    EXPECT_EQ(DataItemGetValue(ref).valid, 0);
    EXPECT_EQ(ComputeDataItemValue(98, 0).value, 2.0);
    EXPECT_EQ(ComputeDataItemValue(98, 0).valid, 0);  // one engine source
    BusDeviceList().Clear();
    SetVesselConfiguration(0);
    // Water distance: the one log of the sonar data handler.
    EXPECT_EQ(ComputeDataItemValue(kItemWaterDistance, 0).valid, 1);
}

// The device list's presence check expires each device's stale values.
TEST_F(DataItemStore, PresenceCheckExpiresDeviceValues)
{
    tN2kDeviceList list;
    tN2kDeviceList::tHooks hooks;
    hooks.now = [] { return gNow; };
    list.SetHooks(hooks);
    list.SetReady(true);
    tDeviceInfo engine;
    engine.source = tDataSourceId{5001, 20};
    ASSERT_TRUE(engine.values.Append(Value(41, 0, 2400.0)));
    list.Update(engine);
    gNow += 1000;
    list.StoreOf(engine.source)->Append(Value(46, 0, 80.0));
    gNow += 9500;  // 41 is 10500 ms old, 46 9500
    list.ExpireSilent(true);
    const tDataItemStore& values = list.At(0).values;
    ASSERT_EQ(values.count, 1);
    EXPECT_EQ(values.At(0).dataId, 46);
    EXPECT_EQ(gEvents, (std::vector<int32_t>{2}));
    EXPECT_EQ(list.StoreOf(tDataSourceId{1, 1}), nullptr);
}
