// Heap and shared-reference costs, each next to its floor: MemAlloc/MemFree
// against the host's malloc/free on the same request pattern, and an
// add-ref/release pair against a bare atomic increment/decrement pair.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "foundation/heap.h"
#include "foundation/heap_internal.h"
#include "foundation/shared_ref.h"
#include "kernel/kernel_lock.h"

namespace {

// Request sizes: mostly small, some medium, a few up to 64 KB, as the
// firmware's strings, mails, lists and surfaces ask.
std::vector<uint32_t> MixedSizes(size_t n)
{
    std::mt19937 rng(7);
    std::vector<uint32_t> sizes(n);
    for (uint32_t& s : sizes) {
        const uint32_t kind = rng() % 100;
        s = kind < 70 ? 16 + rng() % 112 : kind < 95 ? 128 + rng() % 3968 : 4096 + rng() % 61440;
    }
    return sizes;
}

// Keeps a window of live blocks: each step frees the oldest and allocates
// a new one, so free chunks of many sizes are reused.
template <class Alloc, class Free>
void Churn(benchmark::State& state, Alloc alloc, Free release)
{
    const std::vector<uint32_t> sizes = MixedSizes(4096);
    std::vector<void*> live(512, nullptr);
    size_t step = 0;
    for (auto _ : state) {
        void*& slot = live[step % live.size()];
        release(slot);
        slot = alloc(sizes[step % sizes.size()]);
        benchmark::DoNotOptimize(slot);
        ++step;
    }
    for (void* p : live) release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_MemAllocFreeMixed(benchmark::State& state)
{
    Churn(
        state, [](uint32_t n) { return MemAlloc(n); }, [](void* p) { MemFree(p); });
    state.counters["peak_bytes"] = MemPeakBytesInUse();
    state.counters["committed_bytes"] = HeapWalk().committed;
}
BENCHMARK(BM_MemAllocFreeMixed);

void BM_MallocFreeMixed(benchmark::State& state)
{
    Churn(
        state, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MallocFreeMixed);

void BM_MemAllocFreeSmallPair(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = MemAlloc(32);
        benchmark::DoNotOptimize(p);
        MemFree(p);
    }
}
BENCHMARK(BM_MemAllocFreeSmallPair);

void BM_MallocFreeSmallPair(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = std::malloc(32);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFreeSmallPair);

void NoDelete(void*) {}

void BM_RefAddRefReleasePair(benchmark::State& state)
{
    void* block = MemAlloc(64);
    RefAddRef(block);
    for (auto _ : state) {
        RefAddRef(block);
        KernelLock();
        RefRelease(block, &NoDelete);
    }
    KernelLock();
    RefRelease(block, &NoDelete);
    MemFree(block);
}
BENCHMARK(BM_RefAddRefReleasePair);

// A tSharedRef copy and its destruction: the pair as most code pays it.
void BM_SharedRefCopyPair(benchmark::State& state)
{
    tSharedRef<int64_t> ref = tSharedRef<int64_t>::New(int64_t{1});
    for (auto _ : state) {
        tSharedRef<int64_t> copy = ref;
        benchmark::DoNotOptimize(copy.Get());
    }
}
BENCHMARK(BM_SharedRefCopyPair);

void BM_AtomicIncDecPairFloor(benchmark::State& state)
{
    std::atomic<int32_t> count{-2};
    for (auto _ : state) {
        count.fetch_sub(1, std::memory_order_relaxed);
        benchmark::DoNotOptimize(count.fetch_add(1, std::memory_order_acq_rel));
    }
}
BENCHMARK(BM_AtomicIncDecPairFloor);

void BM_StdSharedPtrCopyPair(benchmark::State& state)
{
    auto ref = std::make_shared<int64_t>(1);
    for (auto _ : state) {
        std::shared_ptr<int64_t> copy = ref;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_StdSharedPtrCopyPair);

}  // namespace

BENCHMARK_MAIN();
