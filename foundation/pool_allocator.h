// Fixed-size element pools.
//
// Every container that holds many small records of one kind (vertices,
// search-tree nodes, list and heap nodes, shape and placement nodes) takes
// them from a PoolAllocator: raw storage that grows in large blocks and never
// gives single elements back to the heap.
//
// A pooled module keeps its pool and its free list in one ElementPool
// (foundation/node_pool.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/bit_count.h"

namespace velmar {

// The process's allocation-failure path (also installed as the memory
// new-handler by the command layer): prints "Error: Out of memory\n" through
// PrintMessage and on standard error, then ends the process with status 1.
[[noreturn]] void OutOfMemory();

// Has the heap keep the memory that one step of a run frees for the steps
// after it, instead of handing it back to the kernel: every block the
// kernel hands out again costs a page fault and the zeroing of its pages
// on first touch, which for the work arrays of a boolean or of storing its
// result (tens to hundreds of megabytes per step) is a large share of the
// step. Large blocks then come from the heap too, and only a free stretch
// of more than 256 MB at the heap's top goes back. The velmar shell (and
// the benchmarks that stand for its runs) call it once before any work,
// through SetUpShellHeap; it changes the allocator of the whole process,
// so a library loaded into another program leaves it alone.
void RetainFreedMemory();

// Where the kernel gives transparent huge pages only to memory that asks
// for them (the "madvise" setting) and the C library can ask for them for
// its heap (glibc 2.35 and later, the tunable glibc.malloc.hugetlb=1, read
// only when a program starts): runs the program again from its start, once,
// with that tunable added to GLIBC_TUNABLES. Every block of the heap is
// then backed by 2 MB pages: a boolean that makes millions of vertices
// takes one page fault where it took 512, and its sweeps over arrays of
// many megabytes miss the address cache far less.
// Returns without a restart where nothing is to be gained (another kernel
// setting, another C library, a sanitizer's allocator, a user who set the
// tunable already), when the restart fails, and in the restarted program,
// whose environment is then again the one it was started with (the
// scripts, and the programs they start, see no trace of it). Call it first
// in main, before anything else is done.
void RestartOnHugePageHeap(char** argv);

// The heap as the velmar shell sets it up: RestartOnHugePageHeap, then
// RetainFreedMemory. The shell and the benchmarks that stand for its runs
// call it first in main.
void SetUpShellHeap(char** argv);

class PoolAllocator {
 public:
  // Elements of the first block table.
  static constexpr int32_t kInitialTableSize = 512;

  constexpr PoolAllocator() = default;
  // Same as Init: an empty pool that allocates nothing before its first use.
  constexpr PoolAllocator(int32_t elementSize, int32_t elementsPerBlock)
      : elementsPerBlock_(elementsPerBlock), elementSize_(elementSize) {}
  ~PoolAllocator() { ReleaseAll(); }
  PoolAllocator(const PoolAllocator&) = delete;
  PoolAllocator& operator=(const PoolAllocator&) = delete;

  // Empty pool with the given sizes. Call only on a pool that holds nothing.
  void Init(int32_t elementSize, int32_t elementsPerBlock);

  // The element after the last one in use (uninitialised storage). Never
  // null: exhausted memory ends the process (OutOfMemory).
  void* Allocate();

  // Gives back one element in use by moving the last element in use into its
  // place. Returns the former address of the moved element (the caller must
  // re-point every link to it), or null when nothing moved (element was the
  // last one, or the only one). Keeps at most one spare block beyond the last
  // element in use. The pool must not be empty.
  void* Release(void* element);

  // Frees every block and the table; sizes stay. A no-op on an empty pool.
  void ReleaseAll();

  // elements per block x blocks allocated x element size.
  int64_t BytesHeld() const;
  // Bytes of the blocks that hold elements in use (0 when empty).
  int64_t BytesInUse() const;
  // Address of element i (0 <= i <= LastIndex()).
  void* ElementAt(int32_t i) const;

  int32_t TableCapacity() const { return capacity_; }
  int32_t BlocksAllocated() const { return blocksAllocated_; }
  int32_t LastIndex() const { return lastIndex_; }
  int32_t ElementsPerBlock() const { return elementsPerBlock_; }
  int32_t ElementSize() const { return elementSize_; }

 private:
  char** table_ = nullptr;       // block pointers; null where no block exists
  int32_t capacity_ = 0;         // entries of table_
  int32_t blocksAllocated_ = 0;  // blocks that exist (contiguous from 0)
  int32_t lastIndex_ = -1;       // last element in use; -1 when empty
  int32_t elementsPerBlock_ = 0;
  int32_t elementSize_ = 0;
};

// Elements of one pool given back in bulk, kept as one bit per element index
// and handed out again in ascending index order, so that the records of the
// next list made from them lie in memory in the order they are taken. A
// chain given back one after another on a plain free list would come back
// in its own order, which after a sort by position is scattered all over
// the pool: every walk of the next list would miss the cache at every step.
//
// Giving a chain back walks it once (the free list splice does not); taking
// an element costs a scan of the bits from the lowest one marked since the
// set was last empty, at most one word per 64 elements of the pool each time
// a chain is added.
class PoolFreeSet {
 public:
  constexpr PoolFreeSet() = default;
  ~PoolFreeSet() { Clear(); }
  PoolFreeSet(const PoolFreeSet&) = delete;
  PoolFreeSet& operator=(const PoolFreeSet&) = delete;

  // Elements in the set.
  int64_t Count() const {
    return count_ + (runNext_ == runEnd_ ? 0 : (runEnd_ - runNext_) / runStep_);
  }
  bool Empty() const { return runNext_ == runEnd_ && count_ == 0; }

  // Marks every element of the chain first .. last, linked through the
  // member Link (the walk also ends at a null link), as free. The elements
  // must be elements in use of pool, of type Node (sizeof the pool's element
  // size), and not in the set; a record that lies in no block of the pool
  // is passed over.
  template <auto Link, class Node>
  void MarkChain(const PoolAllocator& pool, Node* first, const Node* last);

  // The free element of lowest index, taken out of the set (the set must not
  // be empty; pool is the one whose elements were marked, of element size
  // kElementSize). Nothing in it is initialised.
  template <std::size_t kElementSize>
  void* Take(const PoolAllocator& pool) {
    if (runNext_ == runEnd_) LoadRun(pool);
    char* const element = runNext_;
    runNext_ += kElementSize;
    return element;
  }

  // Forgets every element and gives back the set's own memory (with a reset
  // of the pool).
  void Clear();

 private:
  struct BlockStart {
    std::uintptr_t start;
    int64_t first;  // index of the block's first element
  };
  // Grows the bits to the pool's last index, takes the block starts in
  // address order, and puts the elements not yet handed out of the word
  // being handed out back into the bits.
  void BeginMarks(const PoolAllocator& pool);
  // The block holding address e (an element of the pool).
  const BlockStart& FindBlock(std::uintptr_t e) const;
  // Takes the lowest run of consecutive free elements of one block within
  // one word into runNext_ .. runEnd_ (loading the lowest non-empty word of
  // bits_ into current_ first when it is empty).
  void LoadRun(const PoolAllocator& pool);

  uint64_t* bits_ = nullptr;
  int64_t words_ = 0;     // words of bits_
  int64_t count_ = 0;     // elements in bits_ and current_
  int64_t nextWord_ = 0;  // no word below this one has a bit in bits_
  BlockStart* starts_ = nullptr;  // blocks in use, by address
  int32_t startCount_ = 0;
  int32_t startCapacity_ = 0;
  std::uintptr_t blockBytes_ = 0;
  // The word being handed out: its bits not yet taken into a run (already
  // cleared in bits_), and the address of its first element when all its
  // elements lie in one block (else null).
  uint64_t current_ = 0;
  int64_t currentWord_ = 0;
  char* currentBase_ = nullptr;
  // The run being handed out: runNext_ .. runEnd_, the run's first element
  // runStart_ having index runIndex_.
  char* runStart_ = nullptr;
  char* runNext_ = nullptr;
  char* runEnd_ = nullptr;
  int64_t runIndex_ = 0;
  std::ptrdiff_t runStep_ = 1;  // the element size
};

template <auto Link, class Node>
void PoolFreeSet::MarkChain(const PoolAllocator& pool, Node* first,
                            const Node* last) {
  BeginMarks(pool);
  // The walk keeps its state in locals: it waits on the chain only.
  uint64_t* const bits = bits_;
  std::uintptr_t start = 0, bytes = 0;  // no block yet
  int64_t firstIndex = 0, added = 0, lowest = INT64_MAX;
  // The marks of one word gather in a register while the chain stays in
  // it, so that the stores do not wait on each other.
  int64_t wordIndex = -1;
  uint64_t marks = 0;
  auto flush = [&] {
    if (wordIndex < 0) return;
    added += CountBits(marks & ~bits[wordIndex]);
    bits[wordIndex] |= marks;
  };
  for (Node* p = first;;) {
    Node* const next = p->*Link;
    const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(p);
    // Consecutive records of a list mostly share a block.
    if (e - start >= bytes) {
      const BlockStart& block = FindBlock(e);
      start = block.start;
      firstIndex = block.first;
      bytes = blockBytes_;
      // A record of no block of the pool is not the pool's to hand out.
      if (e - start >= bytes) {
        bytes = 0;
        if (p == last || next == nullptr) break;
        p = next;
        continue;
      }
    }
    const int64_t i = firstIndex + int64_t((e - start) / sizeof(Node));
    if ((i >> 6) != wordIndex) {
      flush();
      wordIndex = i >> 6;
      marks = 0;
    }
    marks |= uint64_t(1) << (i & 63);
    if (i < lowest) lowest = i;
    if (p == last || next == nullptr) break;
    p = next;
  }
  flush();
  count_ += added;
  if ((lowest >> 6) < nextWord_) nextWord_ = lowest >> 6;
}

// Report of a pooled module: kilobytes = BytesHeld / 1024; unless quiet,
// prints "%d kbytes allocated for <moduleName>\n" through PrintMessage when
// the kilobytes are at least 1. Returns the kilobytes in any case.
int32_t ReportPoolMemory(const PoolAllocator& pool, const char* moduleName,
                         bool quiet);

}  // namespace velmar
