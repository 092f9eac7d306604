#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "foundation/heap.h"
#include "foundation/heap_internal.h"
#include "foundation/shared_ref.h"
#include "kernel/kernel_lock.h"
#include "storage/flash_cache.h"

namespace {

// Chunk size the heap must give a counted block of n user bytes: n plus the
// 8-byte block header plus the 4-byte size word, rounded up to 8, at least
// 16.
uint32_t ExpectedChunk(uint32_t n)
{
    const uint32_t r = n + kCountedBlockHeader;
    return r < 12 ? 16 : (r + 11) & ~7u;
}

// Every test leaves the heap as it found it; the fixture checks that and the
// heap's structure, and puts back the hooks a test may have changed.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mInUseAtStart = MemBytesInUse();
        ASSERT_TRUE(HeapWalk().consistent);
    }
    void TearDown() override
    {
        FlashCache().SetFreeHook(nullptr);
        HeapSetCommitFunction(nullptr);
        EXPECT_EQ(MemBytesInUse(), mInUseAtStart);
        EXPECT_TRUE(HeapWalk().consistent);
    }
    int32_t mInUseAtStart = 0;
};

TEST_F(HeapTest, ChunkSizesFollowTheRequest)
{
    const uint32_t sizes[] = {0, 1, 3, 4, 5, 8, 12, 13, 100, 491, 492, 500, 4096, 70000, 1 << 20};
    for (uint32_t n : sizes) {
        SCOPED_TRACE(n);
        const int32_t before = MemBytesInUse();
        void* p = MemAlloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        // A free chunk up to 8 bytes larger is taken whole (the rest could
        // not form a chunk); the statistics count what was taken.
        const uint32_t chunk = uint32_t(MemBytesInUse() - before);
        EXPECT_GE(chunk, ExpectedChunk(n));
        EXPECT_LE(chunk, ExpectedChunk(n) + 8);
        EXPECT_EQ(MemUsableSize(p), chunk - 12);
        EXPECT_GE(MemUsableSize(p), n);
        EXPECT_EQ(RefCountWord(p), -1);
        EXPECT_EQ(MemElementCount(p), -1);
        std::memset(p, 0xA5, n);  // the whole request is writable
        MemFree(p);
        EXPECT_EQ(MemBytesInUse(), before);
    }
}

TEST_F(HeapTest, ZeroByteBlockIsSmallestChunk)
{
    const int32_t before = MemBytesInUse();
    void* p = MemAlloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemBytesInUse() - before, 16);
    MemFree(p);
}

TEST_F(HeapTest, PeakFollowsTheHighestUse)
{
    void* a = MemAlloc(100000);
    const int32_t high = MemBytesInUse();
    EXPECT_GE(MemPeakBytesInUse(), high);
    MemFree(a);
    EXPECT_GE(MemPeakBytesInUse(), high);
    EXPECT_LT(MemBytesInUse(), high);
}

TEST_F(HeapTest, FreedChunkIsReusedAndNeighboursMerge)
{
    void* a = MemAlloc(40);
    void* b = MemAlloc(40);
    void* c = MemAlloc(40);
    void* guard = MemAlloc(40);
    MemFree(b);
    void* again = MemAlloc(40);
    EXPECT_EQ(again, b);  // the exact bin gives the same chunk back
    MemFree(again);
    MemFree(a);
    MemFree(c);
    // a, b and c have merged into one free chunk that now holds a request
    // as large as the three.
    const tHeapWalk walk = HeapWalk();
    EXPECT_TRUE(walk.consistent);
    void* big = MemAlloc(3 * ExpectedChunk(40) - 12);
    EXPECT_EQ(big, a);
    MemFree(big);
    MemFree(guard);
}

TEST_F(HeapTest, FitSlackReportsFreeChunkOrTop)
{
    void* a = MemAlloc(1000);
    void* guard = MemAlloc(16);
    MemFree(a);  // a free chunk of ExpectedChunk(1000) bytes between in-use ones
    const int32_t freeSize = static_cast<int32_t>(ExpectedChunk(1000));
    // A plain request of n bytes normalises to (n + 11) & ~7.
    EXPECT_EQ(MemFitSlack(600), freeSize - 608);
    EXPECT_EQ(MemFitSlack(static_cast<uint32_t>(freeSize) - 4), 0);
    const int32_t top = static_cast<int32_t>(HeapWalk().topSize);
    const uint32_t beyond = static_cast<uint32_t>(freeSize) + 100;
    EXPECT_EQ(MemFitSlack(beyond), top - static_cast<int32_t>((beyond + 11) & ~7u));
    EXPECT_LT(MemFitSlack(kHeapRegionSize - 1), 0);
    MemFree(guard);
}

TEST_F(HeapTest, ArrayBlockRecordsItsElementCount)
{
    void* p = MemAllocArray(10, 6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(MemElementCount(p), 10);
    EXPECT_EQ(RefCountWord(p), -1);
    EXPECT_GE(MemUsableSize(p), 60u);
    MemFree(p);
    EXPECT_EQ(MemAllocArray(-1, 4), nullptr);
    void* empty = MemAllocArray(0, 4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MemElementCount(empty), 0);
    MemFree(empty);
}

TEST_F(HeapTest, PointersOutsideTheRegionAreIgnored)
{
    static int staticValue = 7;
    EXPECT_FALSE(MemInRegion(&staticValue));
    EXPECT_FALSE(MemInRegion(nullptr));
    MemFree(nullptr);
    MemFree(&staticValue);
    PlainFree(nullptr);
    EXPECT_EQ(staticValue, 7);
}

// Stands in for the flash cache: gives back one of the blocks it holds per
// call, and counts the calls.
struct tFakeCache {
    static inline std::vector<void*> held;
    static inline int calls = 0;
    static bool Free()
    {
        ++calls;
        if (held.empty()) return false;
        MemFree(held.back());
        held.pop_back();
        return true;
    }
};

std::atomic<int> gCommitCalls{0};
bool RefuseCommit(void*, std::size_t)
{
    ++gCommitCalls;
    return false;
}

TEST_F(HeapTest, RefusedCommitIsAnAllocationFailure)
{
    tFakeCache::held.clear();
    tFakeCache::calls = 0;
    FlashCache().SetFreeHook(&tFakeCache::Free);
    HeapSetCommitFunction(&RefuseCommit);
    const tHeapWalk before = HeapWalk();
    gCommitCalls = 0;

    // Larger than anything free or in the top: the heap must grow, the host
    // refuses, and the block is not handed out.
    const uint32_t n = before.topSize + before.freeBytes + (1 << 20);
    if (before.committed + n >= kHeapRegionSize) GTEST_SKIP() << "region already committed";
    EXPECT_EQ(MemAlloc(n), nullptr);
    EXPECT_GE(gCommitCalls.load(), 1);
    EXPECT_EQ(tFakeCache::calls, 1);
    EXPECT_EQ(HeapWalk().committed, before.committed);

    HeapSetCommitFunction(nullptr);
    void* p = MemAlloc(n);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, n);
    MemFree(p);
}

TEST_F(HeapTest, ExhaustedRegionAsksTheFlashCacheThenFails)
{
    tFakeCache::held.clear();
    tFakeCache::calls = 0;
    FlashCache().SetFreeHook(&tFakeCache::Free);

    // Fill the region with 1 MB blocks; the cache holds none yet, so the
    // first failure asks it once and gives null.
    std::vector<void*> blocks;
    for (;;) {
        void* p = MemAlloc(1 << 20);
        if (p == nullptr) break;
        blocks.push_back(p);
        ASSERT_LT(blocks.size(), 100u);
    }
    EXPECT_EQ(tFakeCache::calls, 1);
    EXPECT_GE(blocks.size(), 45u);  // most of the 52 MB

    // Hand two blocks to the cache: the next request is met after one call,
    // the one after that after another, then it fails again.
    tFakeCache::held = {blocks.back(), blocks[blocks.size() - 2]};
    blocks.resize(blocks.size() - 2);
    tFakeCache::calls = 0;
    void* p1 = MemAlloc(1 << 20);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(tFakeCache::calls, 1);
    void* p2 = MemAlloc(1 << 20);
    EXPECT_NE(p2, nullptr);
    EXPECT_EQ(tFakeCache::calls, 2);
    EXPECT_EQ(MemAlloc(1 << 20), nullptr);
    EXPECT_EQ(tFakeCache::calls, 3);
    EXPECT_TRUE(HeapWalk().consistent);

    // A request larger than the region fails the same way.
    tFakeCache::calls = 0;
    EXPECT_EQ(MemAlloc(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(tFakeCache::calls, 1);
    EXPECT_EQ(MemAllocArray(0x40000000, 16), nullptr);

    // Plain blocks never ask the cache.
    tFakeCache::calls = 0;
    EXPECT_EQ(PlainAlloc(1 << 20), nullptr);
    EXPECT_EQ(tFakeCache::calls, 0);

    MemFree(p1);
    MemFree(p2);
    for (void* p : blocks) MemFree(p);
}

TEST_F(HeapTest, RegionStaysUsableAfterEverythingIsFreed)
{
    // Free every counted block this program holds (the fixture's start
    // level may be above 0 only through blocks of other tests, so check it
    // is 0 here), then allocate and write again.
    ASSERT_EQ(MemBytesInUse(), 0);
    void* a = MemAlloc(5000);
    ASSERT_NE(a, nullptr);
    MemFree(a);
    ASSERT_EQ(MemBytesInUse(), 0);
    void* b = MemAlloc(5000);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0x5A, 5000);
    MemFree(b);
}

TEST_F(HeapTest, PlainBlocksAreNotCountedAndKeepContents)
{
    const int32_t before = MemBytesInUse();
    auto* p = static_cast<uint8_t*>(PlainAlloc(10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(ChunkSize(p), 16u);  // (10 + 11) & ~7
    EXPECT_EQ(MemBytesInUse(), before);
    for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i);

    // Growing in place into the top, then moving past a block in the way.
    p = static_cast<uint8_t*>(PlainRealloc(p, 300));
    ASSERT_NE(p, nullptr);
    void* blocker = PlainAlloc(8);
    auto* q = static_cast<uint8_t*>(PlainRealloc(p, 5000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], i);
    // Shrinking keeps the start.
    auto* r = static_cast<uint8_t*>(PlainRealloc(q, 5));
    EXPECT_EQ(r, q);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i], i);
    EXPECT_EQ(ChunkSize(r), 16u);

    auto* z = static_cast<uint8_t*>(PlainCalloc(100, 3));
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(std::all_of(z, z + 300, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(PlainCalloc(0x10000, 0x10000), nullptr);
    EXPECT_EQ(MemBytesInUse(), before);

    PlainFree(z);
    PlainFree(r);
    PlainFree(blocker);
    void* fresh = PlainRealloc(nullptr, 40);
    EXPECT_NE(fresh, nullptr);
    PlainFree(fresh);
}

// Random mixed sizes against the structure checks and a fill pattern per
// block: catches overlapping chunks, lost merges and bad bin links.
TEST_F(HeapTest, RandomSoakKeepsStructureAndContents)
{
    struct tLive {
        uint8_t* p;
        uint32_t n;
        uint8_t fill;
        bool plain;
    };
    std::mt19937 rng(12345);
    std::vector<tLive> live;
    int64_t counted = 0;
    const int32_t base = MemBytesInUse();
    auto check = [](const tLive& b) {
        for (uint32_t i = 0; i < b.n; ++i) {
            if (b.p[i] != b.fill) return false;
        }
        return true;
    };
    for (int step = 0; step < 30000; ++step) {
        const bool grow = live.size() < 50 || (live.size() < 400 && rng() % 2 == 0);
        if (grow) {
            const uint32_t kind = rng() % 10;
            uint32_t n = kind < 6 ? rng() % 512 : kind < 9 ? rng() % 8192 : rng() % 65536;
            const bool plain = rng() % 5 == 0;
            auto* p = static_cast<uint8_t*>(plain ? PlainAlloc(n) : MemAlloc(n));
            ASSERT_NE(p, nullptr);
            const uint8_t fill = static_cast<uint8_t>(rng());
            std::memset(p, fill, n);
            if (!plain) {
                const uint32_t chunk = MemUsableSize(p) + 12;
                ASSERT_GE(chunk, ExpectedChunk(n));
                ASSERT_LE(chunk, ExpectedChunk(n) + 8);
                counted += chunk;
            }
            live.push_back({p, n, fill, plain});
        } else if (rng() % 4 == 0) {
            // Resize a plain block: its common prefix must survive, wherever
            // the block ends up.
            tLive* b = nullptr;
            for (size_t tries = 0; tries < 4 && b == nullptr; ++tries) {
                tLive& c = live[rng() % live.size()];
                if (c.plain) b = &c;
            }
            if (b == nullptr) continue;
            ASSERT_TRUE(check(*b)) << "block overwritten at step " << step;
            const uint32_t n = rng() % 3 == 0 ? rng() % 20000 : rng() % 600;
            auto* p = static_cast<uint8_t*>(PlainRealloc(b->p, n));
            ASSERT_NE(p, nullptr);
            for (uint32_t k = 0; k < std::min(n, b->n); ++k) ASSERT_EQ(p[k], b->fill) << "step " << step;
            std::memset(p, b->fill, n);
            b->p = p;
            b->n = n;
        } else {
            const size_t i = rng() % live.size();
            ASSERT_TRUE(check(live[i])) << "block overwritten at step " << step;
            if (live[i].plain) {
                PlainFree(live[i].p);
            } else {
                counted -= MemUsableSize(live[i].p) + 12;
                MemFree(live[i].p);
            }
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_EQ(MemBytesInUse() - base, counted);
        if (step % 1000 == 0) {
            ASSERT_TRUE(HeapWalk().consistent) << "step " << step;
        }
    }
    for (const tLive& b : live) {
        ASSERT_TRUE(check(b));
        if (b.plain) {
            PlainFree(b.p);
        } else {
            MemFree(b.p);
        }
    }
    const tHeapWalk walk = HeapWalk();
    EXPECT_TRUE(walk.consistent);
    EXPECT_EQ(walk.usedBytes, 0u);
}

// ---- shared references ---------------------------------------------------------

// Counts constructions and destructions per object id.
struct tTracked {
    static inline std::atomic<int> destroyed{0};
    explicit tTracked(int v = 0) : value(v) {}
    virtual ~tTracked() { destroyed.fetch_add(1); }
    int value;
};

struct tDerived : tTracked {
    static inline std::atomic<int> derivedDestroyed{0};
    explicit tDerived(int v) : tTracked(v) {}
    ~tDerived() override { derivedDestroyed.fetch_add(1); }
    double extra = 0;
};

class SharedRefTest : public HeapTest {};

TEST_F(SharedRefTest, HoldersCountDownAndLastReleaseDeletesOnce)
{
    tTracked::destroyed = 0;
    auto a = tSharedRef<tTracked>::New(5);
    ASSERT_TRUE(a);
    EXPECT_EQ(RefCountWord(a.Get()), -2);
    {
        tSharedRef<tTracked> b = a;
        EXPECT_EQ(RefCountWord(a.Get()), -3);
    }
    EXPECT_EQ(RefCountWord(a.Get()), -2);
    EXPECT_EQ(tTracked::destroyed, 0);
    a.Reset();
    EXPECT_EQ(tTracked::destroyed, 1);
    EXPECT_FALSE(KernelLockHeld());
}

TEST_F(SharedRefTest, AssignmentMovesTheHold)
{
    tTracked::destroyed = 0;
    auto a = tSharedRef<tTracked>::New(1);
    auto b = tSharedRef<tTracked>::New(2);
    tSharedRef<tTracked> c = a;
    c = b;  // a back to one holder, b to two
    EXPECT_EQ(RefCountWord(a.Get()), -2);
    EXPECT_EQ(RefCountWord(b.Get()), -3);
    const tSharedRef<tTracked>& same = c;
    c = same;  // self-assignment changes nothing
    EXPECT_EQ(RefCountWord(b.Get()), -3);
    a = std::move(c);  // a's block released, a now holds b's
    EXPECT_EQ(tTracked::destroyed, 1);
    EXPECT_FALSE(c);
    EXPECT_EQ(a, b);
    a = nullptr;
    b = nullptr;
    EXPECT_EQ(tTracked::destroyed, 2);
    EXPECT_FALSE(KernelLockHeld());
}

TEST_F(SharedRefTest, BaseReferenceRunsTheDerivedDestructor)
{
    tTracked::destroyed = 0;
    tDerived::derivedDestroyed = 0;
    tSharedRef<tTracked> base = tSharedRef<tDerived>::New(3);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->value, 3);
    EXPECT_EQ(RefCountWord(base.Get()), -2);
    base.Reset();
    EXPECT_EQ(tDerived::derivedDestroyed, 1);
    EXPECT_EQ(tTracked::destroyed, 1);
}

TEST_F(SharedRefTest, ArraysDestroyEveryElementAndEmptyArraysNone)
{
    tTracked::destroyed = 0;
    auto array = tSharedRef<tTracked>::NewArray(5);
    ASSERT_TRUE(array);
    EXPECT_EQ(array.Count(), 5);
    EXPECT_EQ(array.At(3), array.Get() + 3);
    array[4].value = 9;
    EXPECT_EQ(array.At(4)->value, 9);
    array.Reset();
    EXPECT_EQ(tTracked::destroyed, 5);

    tTracked::destroyed = 0;
    auto empty = tSharedRef<tTracked>::NewArray(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.Count(), 0);
    empty.Reset();
    EXPECT_EQ(tTracked::destroyed, 0);

    auto values = tSharedRef<int16_t>::NewArray(7);
    EXPECT_EQ(values.Count(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], 0);
}

TEST_F(SharedRefTest, ArrayOfReferencesReleasesEachElement)
{
    tTracked::destroyed = 0;
    auto shared = tSharedRef<tTracked>::New(1);
    {
        auto refs = tSharedRef<tSharedRef<tTracked>>::NewArray(3);
        refs[0] = shared;
        refs[1] = shared;
        refs[2] = tSharedRef<tTracked>::New(2);
        EXPECT_EQ(RefCountWord(shared.Get()), -4);

        // The named deleter does the same as the one the reference picks.
        tSharedRef<tTracked>* raw = refs.Detach();
        KernelLock();
        RefRelease(raw, &RefPtrArrayDeleter<tTracked>);
    }
    EXPECT_EQ(RefCountWord(shared.Get()), -2);
    EXPECT_EQ(tTracked::destroyed, 1);
    EXPECT_FALSE(KernelLockHeld());
}

TEST_F(SharedRefTest, StaticAndNullBlocksAreNotCounted)
{
    static tTracked staticObject(4);
    {
        tSharedRef<tTracked> a(&staticObject);
        tSharedRef<tTracked> b = a;
        EXPECT_EQ(RefCountWord(&staticObject), 0);
        EXPECT_EQ(a.Count(), 1);
    }
    EXPECT_EQ(staticObject.value, 4);
    RefAddRef(nullptr);
    KernelLock();
    RefRelease(nullptr, &RefDeleteObjects<tTracked>);
    EXPECT_FALSE(KernelLockHeld());
    KernelLock();
    RefRelease(&staticObject, &RefDeleteObjects<tTracked>);
    EXPECT_FALSE(KernelLockHeld());
}

TEST_F(SharedRefTest, DeleterMayReleaseFurtherReferences)
{
    // A chain of nodes each holding the next: releasing the head frees the
    // whole chain from inside the deleters.
    struct tNode {
        tSharedRef<tNode> next;
        ~tNode() { tTracked::destroyed.fetch_add(1); }
    };
    tTracked::destroyed = 0;
    tSharedRef<tNode> head = tSharedRef<tNode>::New();
    tSharedRef<tNode> cursor = head;
    for (int i = 0; i < 50; ++i) {
        cursor->next = tSharedRef<tNode>::New();
        cursor = cursor->next;
    }
    cursor.Reset();
    head.Reset();
    EXPECT_EQ(tTracked::destroyed, 51);
}

// Several host threads allocate objects and raw blocks, pass references to
// each other through shared slots and drop them in random order, some
// holding the kernel lock while they do, while another thread keeps checking
// the heap's structure and statistics. Every object must be destroyed
// exactly once, and the statistics must come back to where they started.
TEST_F(SharedRefTest, ThreadSoakDeletesEveryObjectExactlyOnce)
{
    constexpr int kThreads = 6;
    constexpr int kStepsPerThread = 6000;
    constexpr int kSlots = 64;
    constexpr int kMaxObjects = kThreads * kStepsPerThread;

    struct tCounted {
        int id;
        std::atomic<int>* deaths;
        uint8_t payload[24];
        tCounted(int i, std::atomic<int>* d) : id(i), deaths(d) { std::memset(payload, id & 0xFF, sizeof payload); }
        ~tCounted() { deaths[id].fetch_add(1); }
    };

    std::vector<std::atomic<int>> deaths(kMaxObjects);
    std::atomic<int> made{0};
    std::mutex slotsLock;
    std::vector<tSharedRef<tCounted>> slots(kSlots);
    std::atomic<bool> corrupt{false};

    std::atomic<bool> running{true};
    std::atomic<bool> badWalk{false};
    std::thread checker([&] {
        while (running) {
            if (!HeapWalk().consistent) badWalk = true;
            if (MemPeakBytesInUse() < MemBytesInUse() || MemBytesInUse() < 0) badWalk = true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    auto worker = [&](int seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed));
        std::vector<tSharedRef<tCounted>> mine;
        std::vector<std::pair<uint8_t*, uint32_t>> raw;
        for (int step = 0; step < kStepsPerThread; ++step) {
            switch (rng() % 8) {
            case 6: {
                const uint32_t n = rng() % 3000;
                auto* p = static_cast<uint8_t*>(MemAlloc(n));
                if (p == nullptr) {
                    corrupt = true;
                    return;
                }
                std::memset(p, static_cast<int>(n & 0xFF), n);
                raw.emplace_back(p, n);
                break;
            }
            case 7:
                if (!raw.empty()) {
                    auto [p, n] = raw[rng() % raw.size()];
                    for (uint32_t i = 0; i < n; ++i) {
                        if (p[i] != (n & 0xFF)) corrupt = true;
                    }
                    MemFree(p);
                    raw.erase(std::find(raw.begin(), raw.end(), std::make_pair(p, n)));
                }
                break;
            case 0:
            case 1: {
                const int id = made.fetch_add(1);
                auto r = tSharedRef<tCounted>::New(id, deaths.data());
                if (!r) {
                    corrupt = true;
                    return;
                }
                mine.push_back(std::move(r));
                break;
            }
            case 2:
                if (!mine.empty()) {
                    // Publish a copy: the slot's old reference is released
                    // under the slots lock, the kernel lock held or not.
                    const bool locked = rng() % 2 == 0;
                    std::lock_guard<std::mutex> guard(slotsLock);
                    if (locked) KernelLock();
                    slots[rng() % kSlots] = mine[rng() % mine.size()];
                    if (locked) KernelUnlock();
                }
                break;
            case 3: {
                // Take a copy of whatever another thread published.
                std::lock_guard<std::mutex> guard(slotsLock);
                const tSharedRef<tCounted>& s = slots[rng() % kSlots];
                if (s) mine.push_back(s);
                break;
            }
            default:
                if (!mine.empty()) {
                    const size_t i = rng() % mine.size();
                    const tCounted& c = *mine[i];
                    for (uint8_t b : c.payload) {
                        if (b != (c.id & 0xFF)) corrupt = true;
                    }
                    mine[i] = std::move(mine.back());
                    mine.pop_back();
                }
                break;
            }
        }
        for (auto [p, n] : raw) MemFree(p);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, 100 + t);
    for (auto& t : threads) t.join();
    running = false;
    checker.join();
    EXPECT_FALSE(corrupt);
    EXPECT_FALSE(badWalk);
    EXPECT_TRUE(HeapWalk().consistent);
    for (auto& s : slots) s.Reset();

    int once = 0;
    for (int i = 0; i < made; ++i) {
        if (deaths[i] == 1) {
            ++once;
        } else {
            ADD_FAILURE() << "object " << i << " destroyed " << deaths[i] << " times";
            break;
        }
    }
    EXPECT_EQ(once, made.load());
    EXPECT_FALSE(KernelLockHeld());
}

// Add-ref and release racing on the same block with no other lock: the count
// must come back exactly.
TEST_F(SharedRefTest, ConcurrentAddRefAndReleaseBalance)
{
    tTracked::destroyed = 0;
    auto shared = tSharedRef<tTracked>::New(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                tSharedRef<tTracked> copy = shared;
                tSharedRef<tTracked> another = copy;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(RefCountWord(shared.Get()), -2);
    EXPECT_EQ(tTracked::destroyed, 0);
    shared.Reset();
    EXPECT_EQ(tTracked::destroyed, 1);
}

}  // namespace
