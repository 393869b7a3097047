// Scratch arrays of plain records that live for one operation (sort keys of
// a point list, work records of a sweep): one uninitialised allocation,
// grown by doubling. Arrays of a megabyte and more are aligned to 2 MiB and
// offered to the kernel for huge pages, so that filling tens of megabytes
// takes a few page faults instead of thousands; where huge pages are not
// available they are ordinary pages.
//
// Within a ScratchBlockCache::Scope those large blocks are not given back
// when an array lets them go: the thread keeps some of them for the next
// large array, whose pages are then in memory already. A first touch of
// fresh memory costs a page fault and the zeroing of the page, on some
// machines tens of microseconds a page: a few million points' work records,
// made anew at every step of a task of several steps (storing a result:
// cut, count, chop, cut, count), would spend much of each step on that.
// When the outermost scope ends, the kept blocks go back to the heap.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "foundation/pool_allocator.h"

namespace velmar {

namespace scratch_detail {

constexpr size_t kHugePage = size_t(2) << 20;

// A block of bytes aligned to a huge page, offered to the kernel for huge
// pages, or null. It is cut from a heap allocation one huge page larger,
// whose address is kept in the word before the block. The heap gets the
// whole allocation back when the block goes, so a later block of the same
// size fits where it was, in memory whose pages are in place already:
// aligned_alloc would give back the aligned part alone, which a later
// request, for its size and the alignment, never fits, and the heap would
// grow by every large scratch array made anew.
inline void* AllocateLargeBlock(size_t bytes) {
  void* raw = std::malloc(bytes + kHugePage);
  if (!raw) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kHugePage) & ~uintptr_t(kHugePage - 1);
  void* p = reinterpret_cast<void*>(at);
  static_cast<void**>(p)[-1] = raw;
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

// Shrinks a block of AllocateLargeBlock to its first bytes, the rest going
// back to the heap; returns the block (its bytes kept), moved where the heap
// moved the allocation, or null when it could not be shrunk (the block is
// as it was).
inline void* ShrinkLargeBlock(void* p, size_t bytes) {
  char* raw = static_cast<char*>(static_cast<void**>(p)[-1]);
  const size_t offset = size_t(static_cast<char*>(p) - raw);
  char* moved = static_cast<char*>(std::realloc(raw, offset + bytes));
  if (!moved) return nullptr;
  void* q = moved + offset;
  static_cast<void**>(q)[-1] = moved;
  return q;
}

// Gives a block of AllocateLargeBlock back to the heap.
inline void FreeLargeBlock(void* p) {
  if (p) std::free(static_cast<void**>(p)[-1]);
}

}  // namespace scratch_detail

// The large blocks of scratch arrays that the thread keeps for reuse while
// a Scope is open: at most kBlocks of them, kBytes together. Take hands out
// the smallest kept block of at least the asked size; Give keeps a block
// while a scope is open and there is room (making room by giving the
// smallest kept blocks back to the heap when the new one is larger),
// otherwise gives it back itself.
class ScratchBlockCache {
 public:
  static constexpr size_t kBlocks = 16;
  static constexpr size_t kBytes = size_t(512) << 20;

  // While one lives the thread's large scratch blocks are kept; when the
  // outermost one ends they are given back.
  class Scope {
   public:
    Scope() : cache_(Local()) {
      if (cache_) ++cache_->scopes_;
    }
    ~Scope() {
      if (cache_ && --cache_->scopes_ == 0) cache_->Clear();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ScratchBlockCache* cache_;
  };

  ScratchBlockCache() = default;
  ScratchBlockCache(const ScratchBlockCache&) = delete;
  ScratchBlockCache& operator=(const ScratchBlockCache&) = delete;
  ~ScratchBlockCache() { Clear(); }

  // A kept block of at least bytes (its size in bytes), or null. A block
  // far larger than asked for stays for a large array.
  void* Take(size_t bytes, size_t& size) {
    const size_t most = std::max(4 * bytes, bytes + (size_t(16) << 20));
    size_t best = count_;
    for (size_t i = 0; i < count_; ++i)
      if (blocks_[i].bytes >= bytes && blocks_[i].bytes <= most &&
          (best == count_ || blocks_[i].bytes < blocks_[best].bytes))
        best = i;
    if (best == count_) return nullptr;
    void* p = blocks_[best].p;
    size = blocks_[best].bytes;
    held_ -= size;
    blocks_[best] = blocks_[--count_];
    return p;
  }

  void Give(void* p, size_t bytes) {
    if (scopes_ == 0 || bytes > kBytes) {
      scratch_detail::FreeLargeBlock(p);
      return;
    }
    while (count_ == kBlocks || held_ + bytes > kBytes) {
      size_t smallest = 0;
      for (size_t i = 1; i < count_; ++i)
        if (blocks_[i].bytes < blocks_[smallest].bytes) smallest = i;
      if (blocks_[smallest].bytes >= bytes) {
        scratch_detail::FreeLargeBlock(p);
        return;
      }
      scratch_detail::FreeLargeBlock(blocks_[smallest].p);
      held_ -= blocks_[smallest].bytes;
      blocks_[smallest] = blocks_[--count_];
    }
    blocks_[count_++] = Block{p, bytes};
    held_ += bytes;
  }

  // Gives every kept block back to the heap.
  void Clear() {
    for (size_t i = 0; i < count_; ++i) scratch_detail::FreeLargeBlock(blocks_[i].p);
    count_ = 0;
    held_ = 0;
  }

  size_t BytesHeld() const { return held_; }
  size_t BlocksHeld() const { return count_; }

  // The calling thread's cache; null once the thread's cache is gone (an
  // array destroyed at the thread's end after it gives its block back to
  // the heap).
  static ScratchBlockCache* Local() {
    struct Holder {
      ScratchBlockCache cache;
      ~Holder() { Gone() = true; }
    };
    if (Gone()) return nullptr;
    static thread_local Holder holder;
    return &holder.cache;
  }

 private:
  static bool& Gone() {
    static thread_local bool gone = false;
    return gone;
  }

  struct Block {
    void* p;
    size_t bytes;
  };
  Block blocks_[kBlocks] = {};
  size_t count_ = 0;
  size_t held_ = 0;
  int scopes_ = 0;
};

namespace scratch_detail {

// The size of the large block that holds bytes (a whole number of huge
// pages), or 0 where a block from the heap holds them (below a megabyte).
inline size_t LargeBlockBytes(size_t bytes) {
  if (bytes < (size_t(1) << 20)) return 0;
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// Room for bytes of records: a large block of LargeBlockBytes(bytes) or
// more, taken from the thread's cache where it keeps one, else made; or a
// block from the heap. bytes is set to the large block's size, 0 for a
// block from the heap. Null when memory is exhausted.
inline void* AcquireBlock(size_t& bytes) {
  const size_t large = LargeBlockBytes(bytes);
  if (large == 0) {
    void* p = std::malloc(bytes);
    bytes = 0;
    return p;
  }
  ScratchBlockCache* cache = ScratchBlockCache::Local();
  size_t kept = 0;
  if (void* p = cache ? cache->Take(large, kept) : nullptr) {
    bytes = kept;
    return p;
  }
  bytes = large;
  return AllocateLargeBlock(large);
}

// Gives back a block of AcquireBlock, of the size it set (0: from the
// heap): a large one to the thread's cache, the other to the heap.
inline void ReleaseBlock(void* p, size_t blockBytes) {
  if (blockBytes == 0) {
    std::free(p);
  } else if (ScratchBlockCache* cache = ScratchBlockCache::Local()) {
    cache->Give(p, blockBytes);
  } else {
    FreeLargeBlock(p);
  }
}

}  // namespace scratch_detail

template <typename T>
class ScratchArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "ScratchArray holds plain records");

 public:
  ScratchArray() = default;
  explicit ScratchArray(size_t capacity) { Reserve(capacity); }
  ~ScratchArray() { Free(data_, blockBytes_); }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  ScratchArray(ScratchArray&& o) noexcept { swap(o); }
  ScratchArray& operator=(ScratchArray&& o) noexcept {
    if (this != &o) {
      Release();
      swap(o);
    }
    return *this;
  }
  void swap(ScratchArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    std::swap(blockBytes_, o.blockBytes_);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void push_back(const T& t) {
    if (size_ == capacity_) Reserve(capacity_ < 1024 ? 1024 : 2 * capacity_);
    data_[size_++] = t;
  }
  // Appends the records [first, last), which must not lie in this array.
  void append(const T* first, const T* last) {
    const size_t n = size_t(last - first);
    if (size_ + n > capacity_) Reserve(std::max(size_ + n, 2 * capacity_));
    if (n) std::memcpy(data_ + size_, first, n * sizeof(T));
    size_ += n;
  }
  size_t capacity() const { return capacity_; }
  // Size 0; the storage stays for the next use.
  void clear() { size_ = 0; }
  // Size 0 and the storage given back.
  void Release() {
    Free(data_, blockBytes_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    blockBytes_ = 0;
  }
  // Gives the room beyond the records held back to the heap where it is a
  // huge page or more of a large block: an array reserved for the most it
  // could hold, filled, and then kept while other work runs would otherwise
  // hold memory that the next large array, placed behind it, has to find
  // anew. The records stay; their place may move.
  // The heap writes the header of the room it takes back right behind the
  // part kept. That part ends a few words behind the records, in the page
  // that holds the last of them: ended at a huge page boundary, the header
  // would be the only word of a page not touched yet, and the kernel would
  // clear a whole fresh huge page for it.
  void ShrinkToFit() {
    if (blockBytes_ == 0) return;
    constexpr size_t kHuge = scratch_detail::kHugePage;
    const size_t bytes = (size_ * sizeof(T) + 2 * kRecordSlack - 1) & ~(kRecordSlack - 1);
    if (bytes + kHuge > blockBytes_) return;
    void* p = scratch_detail::ShrinkLargeBlock(data_, bytes);
    if (!p) return;
    data_ = static_cast<T*>(p);
    capacity_ = bytes / sizeof(T);
    blockBytes_ = bytes;
  }
  // Sets the size without initialising new records.
  void resize_uninitialised(size_t n) {
    if (n > capacity_) Reserve(n);
    size_ = n;
  }
  void Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    size_t blockBytes = capacity * sizeof(T);
    void* p = scratch_detail::AcquireBlock(blockBytes);
    if (!p) OutOfMemory();
    if (blockBytes != 0) capacity = blockBytes / sizeof(T);
    if (size_) std::memcpy(p, data_, size_ * sizeof(T));
    Free(data_, blockBytes_);
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
    blockBytes_ = blockBytes;
  }

 private:
  // What ShrinkToFit keeps behind the records: at least this, and the kept
  // part a multiple of it.
  static constexpr size_t kRecordSlack = 64;

  static void Free(T* data, size_t blockBytes) { scratch_detail::ReleaseBlock(data, blockBytes); }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t blockBytes_ = 0;  // size of a large block (0: a small one)
};

// The allocator of a standard container that holds a scratch array: blocks
// of a megabyte and more are the huge-page-aligned blocks of ScratchArray,
// taken from and given back to the thread's cache like its own, the others
// come from the heap. So a large vector of one step leaves a block where a
// scratch array of a later step, of about its size, fits in memory whose
// pages are in place already.
template <typename T>
struct ScratchAllocator {
  using value_type = T;

  ScratchAllocator() = default;
  template <typename U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    size_t bytes = n * sizeof(T);
    void* p = scratch_detail::AcquireBlock(bytes);
    if (!p) OutOfMemory();
    return static_cast<T*>(p);
  }

  // A block taken from the cache may be larger than asked for: it goes back
  // as the size asked for, which it holds at least.
  void deallocate(T* p, size_t n) noexcept {
    scratch_detail::ReleaseBlock(p, scratch_detail::LargeBlockBytes(n * sizeof(T)));
  }

  template <typename U>
  bool operator==(const ScratchAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace velmar
