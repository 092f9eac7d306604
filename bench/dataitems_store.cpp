// Cost of reading a live value.
//
// A device store of 120 values (40 data ids x instances 0, 1 and 2, as an
// engine interface on the bus keeps them). DataItemGetValue asks the bus
// list for one value again and again, as an overlay box does on every
// repaint: the per-instance byte cache answers with one index and one check.
// Beside it: the same value found by a plain linear search of the same store
// (the walk the cache saves) for the last value of the store, the store's
// own look-up both ways without the source selection and the mutex, and the
// mutex alone, which is most of a read's cost.
//
// Runs on the benchmark's thread before any task exists, where the kernel's
// mutexes are free.
#include <benchmark/benchmark.h>

#include "dataitems/data_item_store.h"
#include "dataitems/data_item_state.h"
#include "dataitems/n2k_device_list.h"

namespace {

constexpr tDataSourceId kEngine{5001, 20};
constexpr int32_t kIds = 40;

// Fills the bus list with one device of 120 values and warms the caches.
void FillBus()
{
    tN2kDeviceList& bus = BusDeviceList();
    bus.Clear();
    bus.SetReady(true);
    tDeviceInfo engine;
    engine.source = kEngine;
    for (uint8_t instance = 0; instance < 3; ++instance) {
        for (int32_t id = 41; id < 41 + kIds; ++id) (void)engine.values.Append(tDataItemValue(id, instance, true, id));
    }
    bus.Update(engine);
    tDataItemStore* store = bus.StoreOf(kEngine);
    for (int32_t i = 0; i < store->count; ++i) store->Update(store->At(i));
}

tDataItemRef Ref(int32_t id, uint8_t instance)
{
    tDataItemRef ref;
    ref.source = kEngine;
    ref.dataId = id;
    ref.instance = instance;
    return ref;
}

const tDataItemValue& LinearFind(const tDataItemStore& store, int32_t id, uint8_t instance)
{
    for (int32_t i = 0; i < store.count; ++i) {
        if (store.values[i].dataId == id && store.values[i].instance == instance) return store.values[i];
    }
    return EmptyDataItemValue();
}

// The value asked for: the last data id of instance 2, the last entry.
constexpr int32_t kLastId = 41 + kIds - 1;

void BM_GetValueCacheHit(benchmark::State& state)
{
    FillBus();
    const tDataItemRef ref = Ref(kLastId, 2);
    for (auto _ : state) benchmark::DoNotOptimize(DataItemGetValue(ref));
    state.counters["entries"] = BusDeviceList().At(0).values.count;
}
BENCHMARK(BM_GetValueCacheHit);

// The same read with the store searched from the start, under the same mutex
// and with the same copy of the value.
void BM_GetValueLinearSearch(benchmark::State& state)
{
    FillBus();
    for (auto _ : state) {
        tDataItemValue copy;
        {
            tMutexGuard lock(DataItemMutex());
            const tDeviceInfo& device = BusDeviceList().FindOrDefault(kEngine);
            copy = LinearFind(device.values, kLastId, 2);
        }
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_GetValueLinearSearch);

// Floor of both reads: taking and releasing DataItemMutex.
void BM_DataItemMutexFloor(benchmark::State& state)
{
    for (auto _ : state) {
        tMutexGuard lock(DataItemMutex());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DataItemMutexFloor);

void BM_StoreFindCached(benchmark::State& state)
{
    FillBus();
    const tDataItemStore& store = BusDeviceList().At(0).values;
    for (auto _ : state) benchmark::DoNotOptimize(&store.Find(kLastId, 2));
}
BENCHMARK(BM_StoreFindCached);

void BM_StoreFindLinear(benchmark::State& state)
{
    FillBus();
    const tDataItemStore& store = BusDeviceList().At(0).values;
    for (auto _ : state) benchmark::DoNotOptimize(&LinearFind(store, kLastId, 2));
}
BENCHMARK(BM_StoreFindLinear);

}  // namespace

BENCHMARK_MAIN();
