// Fixed-size element pools and the out-of-memory failure.

#include "foundation/pool_allocator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef __GLIBC__
#include <gnu/libc-version.h>
#include <malloc.h>
#include <unistd.h>
#endif

#include "foundation/error.h"

namespace velmar {

void OutOfMemory() {
  PrintMessage("Error: Out of memory\n");
  std::fputs("Error: Out of memory\n", stderr);
  std::fflush(stderr);
  std::exit(1);
}

void RetainFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);                  // no block of its own mapping
  mallopt(M_TRIM_THRESHOLD, 256 << 20);    // keep up to 256 MB free at the top
  mallopt(M_TOP_PAD, 16 << 20);            // and grow the heap 16 MB at a time
  // One heap for every thread: the writer's formatting threads would each
  // start a heap of their own, whose first page (a huge page where the heap
  // asks for them) is fresh memory.
  mallopt(M_ARENA_MAX, 1);
#endif
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VELMAR_HUGE_PAGE_HEAP 1

namespace {

// Set for the restarted program only: the GLIBC_TUNABLES it was started
// with behind "=", or "-" when it had none.
constexpr char kRestarted[] = "VELMAR_HEAP_RESTARTED";
constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kHugePageHeap[] = "glibc.malloc.hugetlb";

// True when the kernel backs with huge pages the memory that asks for them
// and only that. (With "always" the heap has them already; with "never"
// asking gains nothing.)
bool HugePagesOnRequest() {
  std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (f == nullptr) return false;
  char line[160] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  return read && std::strstr(line, "[madvise]") != nullptr;
}

// glibc reads glibc.malloc.hugetlb from 2.35 on.
bool LibcAsksForHugePages() {
  int major = 0, minor = 0;
  if (std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) != 2) return false;
  return major > 2 || (major == 2 && minor >= 35);
}

// GLIBC_TUNABLES as the program was started: from "=" + value or "-"
// (anything else, not of our making, leaves it as it is).
void RestoreTunables(const std::string& started) {
  if (!started.empty() && started[0] == '=')
    setenv(kTunables, started.c_str() + 1, 1);
  else if (started == "-")
    unsetenv(kTunables);
}

}  // namespace
#endif

void RestartOnHugePageHeap(char** argv) {
#ifdef VELMAR_HUGE_PAGE_HEAP
  if (const char* restarted = std::getenv(kRestarted)) {
    const std::string started = restarted;
    unsetenv(kRestarted);
    RestoreTunables(started);
    return;
  }
  if (argv == nullptr || argv[0] == nullptr || !HugePagesOnRequest() || !LibcAsksForHugePages())
    return;
  const char* tunables = std::getenv(kTunables);
  if (tunables != nullptr && std::strstr(tunables, kHugePageHeap) != nullptr) return;
  const std::string started = tunables ? std::string("=") + tunables : std::string("-");
  std::string ours = tunables && *tunables ? std::string(tunables) + ":" : std::string();
  ours += kHugePageHeap;
  ours += "=1";
  if (setenv(kRestarted, started.c_str(), 1) == 0 && setenv(kTunables, ours.c_str(), 1) == 0)
    execv("/proc/self/exe", argv);
  // No restart: the program goes on as it was started.
  unsetenv(kRestarted);
  RestoreTunables(started);
#else
  (void)argv;
#endif
}

void SetUpShellHeap(char** argv) {
  RestartOnHugePageHeap(argv);
  RetainFreedMemory();
}

void PoolAllocator::Init(int32_t elementSize, int32_t elementsPerBlock) {
  ReleaseAll();
  elementSize_ = elementSize;
  elementsPerBlock_ = elementsPerBlock;
}

void* PoolAllocator::Allocate() {
  if (table_ == nullptr) {
    table_ = static_cast<char**>(std::calloc(kInitialTableSize, sizeof(char*)));
    if (table_ == nullptr) OutOfMemory();
    capacity_ = kInitialTableSize;
  } else if (int64_t(lastIndex_) + 1 ==
             int64_t(capacity_) * elementsPerBlock_) {
    // Every entry of the table is in use: double it. Existing blocks stay
    // where they are, so element addresses do not change.
    if (capacity_ > INT32_MAX / 2) OutOfMemory();
    const int32_t grown = capacity_ * 2;
    char** table =
        static_cast<char**>(std::realloc(table_, sizeof(char*) * grown));
    if (table == nullptr) OutOfMemory();
    std::memset(table + capacity_, 0, sizeof(char*) * (grown - capacity_));
    table_ = table;
    capacity_ = grown;
  }
  // Element indices are int32: running past them is exhausted memory too.
  if (lastIndex_ == INT32_MAX) OutOfMemory();
  ++lastIndex_;
  const int32_t block = lastIndex_ / elementsPerBlock_;
  const std::size_t offset =
      std::size_t(lastIndex_ % elementsPerBlock_) * std::size_t(elementSize_);
  if (table_[block] != nullptr) return table_[block] + offset;
  char* storage = static_cast<char*>(
      std::malloc(std::size_t(elementsPerBlock_) * std::size_t(elementSize_)));
  if (storage == nullptr) OutOfMemory();
  table_[block] = storage;
  ++blocksAllocated_;
  return storage;  // offset is 0 in a new block
}

void* PoolAllocator::Release(void* element) {
  if (lastIndex_ < 0) return nullptr;  // caller error: nothing in use
  // When the last element in use starts its block, that block becomes the
  // spare: free the one after it so that at most one spare block remains.
  if (lastIndex_ % elementsPerBlock_ == 0) {
    const int32_t next = lastIndex_ / elementsPerBlock_ + 1;
    if (next < capacity_ && table_[next] != nullptr) {
      std::free(table_[next]);
      table_[next] = nullptr;
      --blocksAllocated_;
    }
  }
  if (lastIndex_ == 0) {
    lastIndex_ = -1;
    return nullptr;
  }
  char* last = static_cast<char*>(ElementAt(lastIndex_));
  --lastIndex_;
  if (element == last) return nullptr;
  std::memcpy(element, last, std::size_t(elementSize_));
  return last;
}

void PoolAllocator::ReleaseAll() {
  if (table_ != nullptr) {
    for (int32_t i = 0; i < capacity_; ++i) {
      std::free(table_[i]);
    }
    std::free(table_);
  }
  table_ = nullptr;
  capacity_ = 0;
  blocksAllocated_ = 0;
  lastIndex_ = -1;
}

int64_t PoolAllocator::BytesHeld() const {
  return int64_t(elementsPerBlock_) * blocksAllocated_ * elementSize_;
}

int64_t PoolAllocator::BytesInUse() const {
  if (lastIndex_ < 0) return 0;
  return (int64_t(lastIndex_ / elementsPerBlock_) + 1) * elementsPerBlock_ *
         elementSize_;
}

void* PoolAllocator::ElementAt(int32_t i) const {
  return table_[i / elementsPerBlock_] +
         std::size_t(i % elementsPerBlock_) * std::size_t(elementSize_);
}

void PoolFreeSet::BeginMarks(const PoolAllocator& pool) {
  // What is not yet handed out of the word being handed out goes back into
  // the bits, so that the next scan finds it with the new marks.
  if (runNext_ != runEnd_) {
    const std::size_t size = std::size_t(pool.ElementSize());
    const int64_t from = runIndex_ + int64_t(std::size_t(runNext_ - runStart_) / size);
    const int64_t to = runIndex_ + int64_t(std::size_t(runEnd_ - runStart_) / size);
    for (int64_t i = from; i < to; ++i) current_ |= uint64_t(1) << (i & 63);
    count_ += to - from;
  }
  runStart_ = runNext_ = runEnd_ = nullptr;
  if (current_ != 0) {
    bits_[currentWord_] |= current_;
    current_ = 0;
    if (currentWord_ < nextWord_) nextWord_ = currentWord_;
  }
  const int64_t elements = int64_t(pool.LastIndex()) + 1;
  const int64_t words = (elements + 63) / 64;
  if (words > words_) {
    // Grows by half again at least, so that a growing pool resizes the bits
    // a logarithmic number of times.
    const int64_t grown = std::max(words, words_ + words_ / 2);
    auto* bits = static_cast<uint64_t*>(
        std::realloc(bits_, std::size_t(grown) * sizeof(uint64_t)));
    if (bits == nullptr) OutOfMemory();
    std::memset(bits + words_, 0, std::size_t(grown - words_) * sizeof(uint64_t));
    bits_ = bits;
    words_ = grown;
  }
  // An empty set starts its next scan at the lowest element marked now.
  if (count_ == 0) nextWord_ = words_;
  const int32_t perBlock = pool.ElementsPerBlock();
  const int32_t blocks = elements > 0 ? int32_t((elements - 1) / perBlock) + 1 : 0;
  if (blocks > startCapacity_) {
    auto* starts = static_cast<BlockStart*>(
        std::realloc(starts_, std::size_t(blocks) * sizeof(BlockStart)));
    if (starts == nullptr) OutOfMemory();
    starts_ = starts;
    startCapacity_ = blocks;
  }
  for (int32_t b = 0; b < blocks; ++b) {
    const int64_t first = int64_t(b) * perBlock;
    starts_[b] = BlockStart{
        reinterpret_cast<std::uintptr_t>(pool.ElementAt(int32_t(first))), first};
  }
  std::sort(starts_, starts_ + blocks,
            [](const BlockStart& a, const BlockStart& b) { return a.start < b.start; });
  startCount_ = blocks;
  // Marks are tested against whole blocks: the last one may extend past
  // the last element in use, which is never marked.
  blockBytes_ = std::uintptr_t(perBlock) * std::uintptr_t(pool.ElementSize());
}

const PoolFreeSet::BlockStart& PoolFreeSet::FindBlock(std::uintptr_t e) const {
  // The last block starting at or below e.
  int32_t lo = 0, hi = startCount_ - 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    if (starts_[mid].start <= e) lo = mid;
    else hi = mid - 1;
  }
  return starts_[lo];
}

void PoolFreeSet::LoadRun(const PoolAllocator& pool) {
  if (current_ == 0) {
    int64_t w = nextWord_;
    while (bits_[w] == 0) ++w;
    current_ = bits_[w];
    bits_[w] = 0;
    currentWord_ = w;
    nextWord_ = w + 1;
    const int64_t first = w * 64;
    const int64_t perBlock = pool.ElementsPerBlock();
    if (first / perBlock == (first + 63) / perBlock)
      currentBase_ = static_cast<char*>(pool.ElementAt(int32_t(first)));
    else
      currentBase_ = nullptr;  // the word spans two blocks
  }
  const int b = __builtin_ctzll(current_);
  runIndex_ = currentWord_ * 64 + b;
  const std::size_t size = std::size_t(pool.ElementSize());
  runStep_ = std::ptrdiff_t(size);
  if (currentBase_ == nullptr) {
    // One element at a time where the word spans two blocks.
    current_ &= current_ - 1;
    --count_;
    runStart_ = static_cast<char*>(pool.ElementAt(int32_t(runIndex_)));
    runNext_ = runStart_;
    runEnd_ = runStart_ + size;
    return;
  }
  // The set bits from b upwards, up to the first clear one.
  const uint64_t above = ~(current_ >> b);
  const int length = above == 0 ? 64 - b : __builtin_ctzll(above);
  current_ = length + b >= 64 ? 0 : current_ & ~(((uint64_t(1) << length) - 1) << b);
  count_ -= length;
  runStart_ = currentBase_ + std::size_t(b) * size;
  runNext_ = runStart_;
  runEnd_ = runStart_ + std::size_t(length) * size;
}

void PoolFreeSet::Clear() {
  std::free(bits_);
  std::free(starts_);
  bits_ = nullptr;
  starts_ = nullptr;
  words_ = 0;
  count_ = 0;
  nextWord_ = 0;
  startCount_ = 0;
  startCapacity_ = 0;
  blockBytes_ = 0;
  current_ = 0;
  currentWord_ = 0;
  currentBase_ = nullptr;
  runStart_ = runNext_ = runEnd_ = nullptr;
  runIndex_ = 0;
  runStep_ = 1;
}

int32_t ReportPoolMemory(const PoolAllocator& pool, const char* moduleName,
                         bool quiet) {
  const int64_t kilobytes = pool.BytesHeld() / 1024;
  if (kilobytes >= 1 && !quiet)
    PrintMessage("%d kbytes allocated for %s\n", static_cast<int>(kilobytes),
                 moduleName);
  return static_cast<int32_t>(kilobytes);
}

}  // namespace velmar
