// Scratch arrays keep their records through growth, moves and swaps, and
// while a scope is open the large blocks they let go are kept by the
// thread and handed to the next large array (whose pages are then in
// memory already), up to the cache's limits: a block far larger than asked
// for stays for a large array, and the smallest kept blocks make room for
// a larger one. Outside every scope, and when the outermost one ends,
// nothing is kept.
#include "foundation/scratch_array.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace velmar {
namespace {

constexpr size_t kMiB = size_t(1) << 20;

// The records of an array as a vector, for comparing with a model.
std::vector<uint32_t> Values(const ScratchArray<uint32_t>& a) {
  return std::vector<uint32_t>(a.begin(), a.end());
}

TEST(ScratchArray, RecordsSurviveGrowthMovesAndSwapsAsInAVector) {
  std::mt19937 rng(11);
  ScratchArray<uint32_t> a, b;
  std::vector<uint32_t> ma, mb;
  for (int step = 0; step < 4000; ++step) {
    const uint32_t v = rng();
    switch (rng() % 8) {
      case 0: {  // append a stretch of the other array's model
        const size_t n = rng() % 3000;
        std::vector<uint32_t> src(n);
        for (uint32_t& x : src) x = rng();
        a.append(src.data(), src.data() + n);
        ma.insert(ma.end(), src.begin(), src.end());
        break;
      }
      case 1:
        a.swap(b);
        ma.swap(mb);
        break;
      case 2: {
        ScratchArray<uint32_t> c(std::move(a));
        a = std::move(b);
        b = std::move(c);
        ma.swap(mb);
        break;
      }
      case 3:
        if (!ma.empty()) {
          const size_t n = rng() % (ma.size() + 1);
          a.resize_uninitialised(n);
          ma.resize(n);
        }
        break;
      case 4:
        a.Reserve(a.size() + rng() % 400000);  // now and then a large block
        break;
      default:
        a.push_back(v);
        ma.push_back(v);
        break;
    }
    ASSERT_EQ(Values(a), ma) << "step " << step;
    ASSERT_EQ(Values(b), mb) << "step " << step;
  }
}

// With the shell's heap (freed memory kept, large blocks from the heap as
// well), a large array made again, after memory that stays was taken
// behind it, takes the place of the one before: the heap does not grow by
// a block at every round (each block new to the process costs the page
// faults and the clearing of its pages once more).
TEST(ScratchArray, ALargeArrayMadeAgainTakesThePlaceOfTheOneBefore) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs glibc's heap (the address sanitizer keeps freed blocks apart)";
#else
  RetainFreedMemory();
  constexpr size_t kBlock = 6 * kMiB;
  std::vector<std::unique_ptr<char[]>> kept;
  std::vector<const void*> places;
  for (int round = 0; round < 8; ++round) {
    ScratchArray<uint64_t> a(kBlock / sizeof(uint64_t));
    a.resize_uninitialised(kBlock / sizeof(uint64_t));
    std::memset(a.data(), round, kBlock);
    places.push_back(a.data());
    // Memory that outlives the array, taken from the heap after it.
    kept.emplace_back(new char[3 * kMiB]);
    std::memset(kept.back().get(), 1, 3 * kMiB);
  }
  for (int round = 1; round < 8; ++round)
    EXPECT_EQ(places[size_t(round)], places[0]) << "round " << round;
#endif
}

TEST(ScratchBlockCache, ALargeBlockLetGoIsHandedToTheNextLargeArray) {
  ScratchBlockCache* cache = ScratchBlockCache::Local();
  ASSERT_NE(cache, nullptr);
  {
    // Outside a scope a block goes back at once.
    ScratchArray<uint64_t> a(3 * kMiB / sizeof(uint64_t));
  }
  EXPECT_EQ(cache->BlocksHeld(), 0u);
  ScratchBlockCache::Scope scope;
  const void* first = nullptr;
  {
    ScratchArray<uint64_t> a(3 * kMiB / sizeof(uint64_t));
    first = a.data();
    a.push_back(7);
  }
  EXPECT_EQ(cache->BlocksHeld(), 1u);
  EXPECT_EQ(cache->BytesHeld(), 4 * kMiB);  // rounded up to 2 MiB steps
  {
    // Of another record type and a little smaller: the same block.
    ScratchArray<uint32_t> b(3 * kMiB / sizeof(uint32_t) - 100);
    EXPECT_EQ(static_cast<const void*>(b.data()), first);
    EXPECT_EQ(cache->BlocksHeld(), 0u);
    EXPECT_GE(b.capacity() * sizeof(uint32_t), 4 * kMiB);
    // Growing moves the records into a larger block and lets the old one go.
    for (uint32_t i = 0; i < 2 * kMiB; ++i) b.push_back(i);
    EXPECT_EQ(b[2 * kMiB - 1], 2 * kMiB - 1);
    EXPECT_EQ(cache->BlocksHeld(), 1u);
  }
  // A small array takes no block.
  { ScratchArray<uint8_t> small(1000); }
  EXPECT_EQ(cache->BlocksHeld(), 2u);
  cache->Clear();
  EXPECT_EQ(cache->BytesHeld(), 0u);
  // A block far larger than asked for stays for a large array.
  { ScratchArray<uint8_t> big(64 * kMiB); }
  {
    ScratchArray<uint8_t> b(2 * kMiB);
    EXPECT_EQ(cache->BlocksHeld(), 1u);
  }
  EXPECT_EQ(cache->BlocksHeld(), 2u);
  {
    // An inner scope's end gives nothing back; the outermost one's does.
    ScratchBlockCache::Scope inner;
  }
  EXPECT_EQ(cache->BlocksHeld(), 2u);
}

TEST(ScratchBlockCache, TheOutermostScopeGivesTheBlocksBack) {
  ScratchBlockCache* cache = ScratchBlockCache::Local();
  ASSERT_NE(cache, nullptr);
  {
    ScratchBlockCache::Scope scope;
    ScratchArray<uint8_t> a(4 * kMiB);
    a.push_back(1);
  }
  EXPECT_EQ(cache->BlocksHeld(), 0u);
  EXPECT_EQ(cache->BytesHeld(), 0u);
}

TEST(ScratchBlockCache, KeepsAtMostItsLimitsAndTheLargerBlocks) {
  ScratchBlockCache* cache = ScratchBlockCache::Local();
  ASSERT_NE(cache, nullptr);
  ScratchBlockCache::Scope scope;
  {
    std::vector<ScratchArray<uint8_t>> arrays;
    for (size_t i = 0; i < ScratchBlockCache::kBlocks + 4; ++i)
      arrays.emplace_back(2 * kMiB * (i + 1));
  }
  EXPECT_EQ(cache->BlocksHeld(), ScratchBlockCache::kBlocks);
  EXPECT_LE(cache->BytesHeld(), ScratchBlockCache::kBytes);
  // The four smallest went: the smallest kept block is the fifth.
  size_t size = 0;
  void* p = cache->Take(3 * kMiB, size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 10 * kMiB);
  cache->Give(p, size);
  p = cache->Take(2 * kMiB * (ScratchBlockCache::kBlocks + 4), size);
  ASSERT_NE(p, nullptr);
  cache->Give(p, size);
  // A block beyond the byte limit is not kept.
  {
    ScratchArray<uint8_t> huge(ScratchBlockCache::kBytes + kMiB);
    huge.push_back(1);
  }
  EXPECT_LE(cache->BytesHeld(), ScratchBlockCache::kBytes);
  EXPECT_EQ(cache->BlocksHeld(), ScratchBlockCache::kBlocks);
  cache->Clear();
}

// An array reserved for far more than it came to hold gives the rest back:
// its records stay, it grows again as before, and (with the shell's heap)
// the next large array is made in the room given back instead of behind
// the reserved block, where the heap would have to grow.
TEST(ScratchArray, ShrinkToFitKeepsTheRecordsAndGivesTheRoomBack) {
  constexpr size_t kReserved = 32 * kMiB / sizeof(uint32_t);
  constexpr size_t kHeld = 300000;
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  RetainFreedMemory();
#endif
  ScratchArray<uint32_t> a(kReserved);
  for (uint32_t i = 0; i < kHeld; ++i) a.push_back(i * 7u);
  const char* reservedEnd = reinterpret_cast<const char*>(a.data()) + 32 * kMiB;
  a.ShrinkToFit();
  ASSERT_EQ(a.size(), kHeld);
  EXPECT_LT(a.capacity(), kReserved);
  EXPECT_GE(a.capacity(), kHeld);
  for (uint32_t i = 0; i < kHeld; ++i) ASSERT_EQ(a[i], i * 7u) << i;
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  // Larger than any room the tests before left in the heap.
  ScratchArray<uint32_t> next(24 * kMiB / sizeof(uint32_t));
  const char* at = reinterpret_cast<const char*>(next.data());
  EXPECT_GT(at, reinterpret_cast<const char*>(a.data()));
  EXPECT_LT(at, reservedEnd);
#else
  (void)reservedEnd;
#endif
  // It grows on as before; a small array and an empty one are left alone.
  for (uint32_t i = 0; i < 2 * kMiB; ++i) a.push_back(i);
  EXPECT_EQ(a[kHeld - 1], (kHeld - 1) * 7u);
  EXPECT_EQ(a[kHeld + 2 * kMiB - 1], 2 * kMiB - 1);
  ScratchArray<uint32_t> small(100), empty;
  small.push_back(5);
  small.ShrinkToFit();
  empty.ShrinkToFit();
  EXPECT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0], 5u);
  EXPECT_EQ(empty.size(), 0u);
}

// Giving the room back writes a heap header behind the part kept: it must
// lie in the page of the last records, not in a page nothing touched yet
// (for which the kernel would clear a whole fresh huge page).
TEST(ScratchArray, ShrinkToFitTouchesNoPageBehindTheRecords) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  RetainFreedMemory();
  const long pageSize = sysconf(_SC_PAGESIZE);
  auto resident = [&](const char* at) {
    unsigned char in = 0;
    const uintptr_t page = reinterpret_cast<uintptr_t>(at) & ~uintptr_t(pageSize - 1);
    return mincore(reinterpret_cast<void*>(page), size_t(pageSize), &in) == 0 && (in & 1);
  };
  // Placed behind a block larger than the memory the tests before touched
  // (whose pages stay untouched): fresh pages.
  ScratchArray<uint8_t> spacer(512 * kMiB);
  ScratchArray<uint64_t> a(96 * kMiB / sizeof(uint64_t));
  const size_t held = kMiB / sizeof(uint64_t);  // half of the first huge page
  for (size_t i = 0; i < held; ++i) a.push_back(i);
  const char* next = reinterpret_cast<const char*>(a.data()) + 2 * kMiB;
  if (resident(next)) GTEST_SKIP() << "the heap handed out memory in use before";
  a.ShrinkToFit();
  ASSERT_EQ(a.size(), held);
  EXPECT_EQ(a[held - 1], held - 1);
  EXPECT_FALSE(resident(reinterpret_cast<const char*>(a.data()) + 2 * kMiB));
#else
  GTEST_SKIP() << "heap layout of glibc only";
#endif
}

// A standard vector with the scratch allocator: its large blocks come from
// and go back to the thread's cache like a scratch array's, so the next
// large scratch array takes the vector's block; small ones use the heap.
TEST(ScratchAllocator, ALargeVectorLeavesItsBlockToTheNextLargeArray) {
  ScratchBlockCache* cache = ScratchBlockCache::Local();
  ASSERT_NE(cache, nullptr);
  ScratchBlockCache::Scope scope;
  using Vector = std::vector<uint64_t, ScratchAllocator<uint64_t>>;
  const void* first = nullptr;
  {
    Vector v(3 * kMiB / sizeof(uint64_t), 9);
    first = v.data();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % (2 * kMiB), 0u);
    v.resize(v.size() + 10, 4);  // grows into a larger block
    EXPECT_EQ(v.front(), 9u);
    EXPECT_EQ(v.back(), 4u);
  }
  EXPECT_EQ(cache->BlocksHeld(), 2u);
  {
    ScratchArray<uint32_t> a(3 * kMiB / sizeof(uint32_t));
    EXPECT_EQ(static_cast<const void*>(a.data()), first);
  }
  {
    Vector small(1000, 1);
    EXPECT_EQ(small.back(), 1u);
  }
  EXPECT_EQ(cache->BlocksHeld(), 2u);
  cache->Clear();
}

}  // namespace
}  // namespace velmar
