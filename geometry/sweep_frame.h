// The frame shared by the distance-check sweeps (geometry/space_sweep.h):
// the active list of non-vertical edges at the current column, the window
// of processed points within the rule distance to the left, the list of
// window edges spanning the current column's points, and the output
// helpers. Only the sweep sources include it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/box.h"
#include "geometry/point_system.h"
#include "geometry/scan_sweep.h"

namespace velmar::distance_sweep {

// Levels of the active list: with a node on level k for one in 8^k edges,
// eight levels keep the searches short for lists of up to about 8^8 edges
// (and stay correct, only slower, beyond). Few levels, each crossed in a few
// steps: fewer turns down a level, whose moment the processor cannot
// foresee.
constexpr int kLevels = 8;
// The nodes of up to this many levels are placed near the cursor
// (SweepFrame::UseNearCursorSearch); taller ones are searched from the top.
constexpr int kNearLevels = 3;

// One edge of the active list: a skip-list node, level 0 being the plain
// bottom-up order. The fields read by the searches and by the walks over
// level 0 come first, so that they share the node's first cache line; the
// links of the express levels follow, and nodes start on a line.
struct alignas(64) ActiveNode {
  // The neighbours below (dn) and above (up) on one level, and the y of the
  // one above, so that a search among horizontal edges steps by reading
  // the link alone.
  struct Link {
    ActiveNode* up;
    ActiveNode* dn;
    int32_t upY;
  };
  SweepEdge e;
  // The edge's y when it is horizontal, so that the order of two horizontal
  // edges (all of them in axis-parallel input) is read without visiting
  // their points.
  int32_t y = 0;
  bool horizontal = false;
  // The enclosure walk: whether the walk was inside the enclosing layer
  // right above this edge when it last passed it.
  bool insideAbove = false;
  // The enclosure walk: whether the edge belongs to the enclosing layer.
  bool enclosing = false;
  uint8_t level = 0;
  // The node's slot in the table of active edges (EdgeTable).
  uint32_t slot = 0;
  Link link[kLevels];
  // The enclosure walk: the ends of the neighbour edge that a region or
  // rectangle of this edge was last reported with (each adjacent pair is
  // reported once). Set by the enclosure sweep alone, when it inserts the
  // edge: the other sweeps leave the node's last line alone.
  const PSPoint* reportedLeft = nullptr;
  const PSPoint* reportedRight = nullptr;
  // The enclosure walk: the left end of the enclosed forward edge whose
  // shape the walk was inside of right above this edge when it last passed
  // it (null: outside the enclosed layer).
  PSPoint* openAbove = nullptr;
};

// One point of the window, ordered by (y, then x). Its position and the
// far end of the edge it may add to the spanning list are kept in the node,
// so that walking the window reads no points.
struct WindowNode {
  PSPoint* p = nullptr;
  WindowNode* up = nullptr;
  WindowNode* dn = nullptr;
  WindowNode* newer = nullptr;  // the point inserted next, or null
  // (y, x) as one number in the same order (WindowKey); the ends of the
  // window hold 0 and the largest, so that walks compare without testing
  // for them.
  uint64_t key = 0;
  PSPoint* span = nullptr;  // the edge's other end, or null
  int32_t x = 0;
  int32_t y = 0;
  int32_t spanY = INT_MIN;  // span's y (INT_MIN without one)
};

// Fixed-size records handed out from chunks and recycled through a free
// list: no heap allocation per edge or point. The chunks grow from a small
// first one, so that a sweep touches memory in proportion to the records it
// holds at once, not a full chunk for a handful of them.
template <typename T>
class RecordPool {
 public:
  T* Get() {
    if (free_.empty()) {
      if (chunks_.empty() || used_ == chunkSize_) {
        chunkSize_ = chunks_.empty() ? kFirstChunk : std::min(2 * chunkSize_, kChunk);
        chunks_.push_back(std::make_unique<T[]>(chunkSize_));
        used_ = 0;
      }
      return &chunks_.back()[used_++];
    }
    T* t = free_.back();
    free_.pop_back();
    return t;
  }
  void Put(T* t) { free_.push_back(t); }

 private:
  static constexpr size_t kFirstChunk = 64;
  static constexpr size_t kChunk = 4096;
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t chunkSize_ = 0;
  size_t used_ = 0;
  std::vector<T*> free_;
};

// The active edges by their two ends, so that an ending edge is found
// without a search of the order: open addressing with linear probing over a
// power-of-two table. A removed entry leaves a marker that searches step
// over and insertions reuse, so that a removal writes one slot and reads no
// other entry. When entries and markers fill half of the table it is
// emptied, sized for the live entries, and they are inserted anew: by the
// owner (Crowded, Reset), which finds them in its own order without a scan
// of the slots, or else by Insert from the slots.
class EdgeTable {
 public:
  EdgeTable() : slots_(64, nullptr), mask_(63) {}
  bool Crowded() const { return 2 * (used_ + 1) > slots_.size(); }
  // Empties the table, sized for `live` entries to come: they fill at most
  // an eighth of it, so that the next renewal comes after at least three
  // insertions per live entry.
  void Reset(size_t live) {
    size_t size = 64;
    while (size < 8 * (live + 1)) size *= 2;
    slots_.assign(size, nullptr);
    mask_ = size - 1;
    count_ = 0;
    used_ = 0;
  }
  void Insert(ActiveNode* n) {
    if (Crowded()) Rebuild();
    size_t i = Home(n->e.left, n->e.right);
    while (slots_[i] && slots_[i] != &removed_) i = (i + 1) & mask_;
    if (!slots_[i]) ++used_;
    slots_[i] = n;
    n->slot = uint32_t(i);
    ++count_;
  }
  // The node holding the edge (left, right), or null; left and right are
  // points (the removal marker has no ends and matches none).
  ActiveNode* Find(const PSPoint* left, const PSPoint* right) const {
    for (size_t i = Home(left, right);; i = (i + 1) & mask_) {
      ActiveNode* n = slots_[i];
      if (!n || (n->e.left == left && n->e.right == right)) return n;
    }
  }
  // Removes n, found at the slot it keeps.
  void Erase(const ActiveNode* n) {
    slots_[n->slot] = &removed_;
    --count_;
  }
  size_t Count() const { return count_; }

 private:
  size_t Home(const PSPoint* left, const PSPoint* right) const {
    uint64_t k = uint64_t(reinterpret_cast<uintptr_t>(left)) * 0x9E3779B97F4A7C15ull ^
                 uint64_t(reinterpret_cast<uintptr_t>(right));
    k *= 0xC2B2AE3D27D4EB4Full;
    return size_t(k >> 32) & mask_;
  }
  void Rebuild() {
    std::vector<ActiveNode*> old;
    old.swap(slots_);
    Reset(count_);
    for (ActiveNode* n : old)
      if (n && n != &removed_) Insert(n);
  }

  std::vector<ActiveNode*> slots_;
  size_t mask_;
  size_t count_ = 0;  // live entries
  size_t used_ = 0;   // live entries and removal markers
  // The marker of a removed entry (its ends are null).
  inline static ActiveNode removed_{};
};

// The order of window points, (y, then x), as one unsigned number.
inline uint64_t WindowKey(int32_t y, int32_t x) {
  return uint64_t(uint32_t(y) ^ 0x80000000u) << 32 | (uint32_t(x) ^ 0x80000000u);
}

// Asks for the point after s in the link chain and its ring neighbours
// ahead of their turn (s's own successor is already cached by the call for
// the point before it): the points lie all over memory in sorted order.
inline void PrefetchFollowing(const PSPoint* s) {
  const PSPoint* j = s->link;
  if (!j) return;
  __builtin_prefetch(j->link);
  __builtin_prefetch(j->prev);
  __builtin_prefetch(j->next);
}

inline bool SecondLayerOf(const PSPoint* p) {
  return (p->flags & PSPointFlags::SecondLayer) != 0;
}

class SweepFrame {
 public:
  SweepFrame(PSList& out, int32_t distance, int32_t unit, int closed,
             int kind, bool twoLayers);
  SweepFrame(const SweepFrame&) = delete;
  SweepFrame& operator=(const SweepFrame&) = delete;

  // --- Active list -------------------------------------------------------
  // For axis-parallel sweeps: an edge is placed from the cursor when its
  // place is near it (the list holds horizontal edges in y order).
  void UseNearCursorSearch() { nearCursor_ = true; }
  bool IsSentinel(const ActiveNode* n) const { return n == &bottom_ || n == &top_; }
  bool IsBottom(const ActiveNode* n) const { return n == &bottom_; }
  bool IsTop(const ActiveNode* n) const { return n == &top_; }
  ActiveNode* Bottom() { return &bottom_; }
  // Links a new edge from left to right (forward: the ring runs that way)
  // just below the lowest edge it does not lie above at x; returns it.
  ActiveNode* InsertEdge(PSPoint* left, PSPoint* right, bool forward, int32_t x);
  // Unlinks the edge with these two ends (ending at x) and returns the node
  // that followed it. Throws "Wrong segment ordering" when it is missing.
  ActiveNode* RemoveEdge(PSPoint* left, PSPoint* right, int32_t x);
  // The node of the edge with these two ends. Throws "Wrong segment
  // ordering" when it is missing.
  ActiveNode* FindEdge(const PSPoint* left, const PSPoint* right) const;
  // Unlinks n, an edge of the list found by the caller, and returns the node
  // that followed it.
  ActiveNode* RemoveNode(ActiveNode* n);

  // The y of the edges (all horizontal) whose neighbours changed since the
  // last ResetTouched, in no order and with repeats; kept only after
  // TrackTouchedEdges.
  void TrackTouchedEdges() { trackTouched_ = true; }
  std::vector<int32_t>& TouchedYs() { return touched_; }
  void ResetTouched() { touched_.clear(); }
  // The lowest edge (horizontal edges only) whose y is at least y; may be
  // the top sentinel.
  ActiveNode* FirstEdgeAtOrAbove(int64_t y);

  // --- Window ------------------------------------------------------------
  // Whether the window holds a point: one inserted or passed over
  // (PassWindow) in this column or in the last |distance| columns.
  bool WindowHoldsPoint() const { return holdsPoint_; }
  // Counts s as a window point that no walk reads: it is not linked in,
  // but WindowHoldsPoint holds while s would lie in the window.
  void PassWindow(const PSPoint* s) {
    holdsPoint_ = true;
    newestX_ = s->x;
  }
  bool IsWindowEnd(const WindowNode* n) const { return n == &wFirst_ || n == &wLast_; }
  bool IsWindowFirst(const WindowNode* n) const { return n == &wFirst_; }
  bool IsWindowLast(const WindowNode* n) const { return n == &wLast_; }
  // The first node with y >= low (or the last end).
  WindowNode* SeekWindow(int64_t low) { return FindWindow(low); }
  // Inserts s before the first node not less than it in (y, x) order.
  // span: the other end of the edge at s that a later point of the column
  // gathers when it lies above that point.
  void InsertWindow(PSPoint* s, PSPoint* span = nullptr);
  // Adds to the spanning list, for the window nodes not yet examined in this
  // column whose y lies below s.y, the pair that `pick` returns (null: none).
  template <typename Pick>
  void Gather(const PSPoint* s, Pick pick) {
    if (IsWindowFirst(gather_)) gather_ = gather_->up;
    while (!IsWindowLast(gather_) && gather_->y < s->y) {
      PSPoint* v = pick(gather_->p);
      if (v) spanning_.emplace_back(gather_->p, v);
      gather_ = gather_->up;
    }
  }
  // Gather with the pair (u, span) of every examined window point u whose
  // span, given at its insertion, lies above s.y. Returns where the walk
  // stops: the first window node with y >= s.y (or the last end), as
  // SeekWindow(s.y) finds it. (The nodes below the gathering position lie
  // below the height of the column's last gathering, and the points the
  // column inserts take their place above it.)
  WindowNode* GatherSpans(const PSPoint* s) {
    // A node lower than s by the longest rise to a span in the window so
    // far has no span above s, nor above a later point of the column: the
    // walk starts above them.
    const int64_t from = int64_t(s->y) - (maxRise_ > 1 ? maxRise_ : 1) + 1;
    if (IsWindowFirst(gather_) || (!IsWindowLast(gather_) && gather_->y < from))
      gather_ = FindWindow(from);
    while (!IsWindowLast(gather_) && gather_->y < s->y) {
      if (gather_->spanY > s->y) spanning_.emplace_back(gather_->p, gather_->span);
      gather_ = gather_->up;
    }
    return gather_;
  }
  // Column change before point j: drops the window points with
  // x + |distance| <= j.x, resets the cursors and empties the spanning list.
  void ChangeColumn(const PSPoint* j);

  std::vector<std::pair<PSPoint*, PSPoint*>>& Spanning() { return spanning_; }

  // --- Output ------------------------------------------------------------
  bool Region(const PSPoint* a, const PSPoint* b, const PSPoint* c,
              const PSPoint* d, int twoWay) {
    return BuildViolationRegionOf(Box(a->x, a->y, b->x, b->y),
                                  Box(c->x, c->y, d->x, d->y), twoWay);
  }
  bool BuildViolationRegionOf(const Box& owner, const Box& partner, int twoWay);
  // Corner box of p and q, each side widened by unit when narrower.
  void CornerBox(const PSPoint* p, const PSPoint* q);
  // The rectangle x from s.x - unit to j.x + unit, y from s.y to j.y.
  void ColumnRect(const PSPoint* s, const PSPoint* j);
  // The rows [lo, hi] of the corner band at s, the end of the edge from
  // prev: s, the end moved out by the distance along the edge, and both
  // shifted across it by the rule distance.
  std::pair<int64_t, int64_t> CornerBandRows(const PSPoint* prev, const PSPoint* s) const;
  // Squared distance of two points in 64 bits, compared with d squared.
  bool Closer(const PSPoint* a, const PSPoint* b) const {
    const int64_t dx = int64_t(a->x) - b->x, dy = int64_t(a->y) - b->y;
    const __int128 q = __int128(dx) * dx + __int128(dy) * dy;
    return q < dd_;
  }
  bool SkipLayer(const PSPoint* h, bool layer) const {
    return twoLayers_ && SecondLayerOf(h) == layer;
  }

  PSList& out_;
  const int32_t d_;       // signed rule distance (its sign picks the side)
  const int64_t ad_;      // |distance|
  const __int128 dd_;     // distance squared
  const int32_t unit_;
  const int closed_;
  const bool edgeWork_;   // kind != 1
  const bool cornerWork_; // kind <= 1
  const bool twoLayers_;

 private:
  ActiveNode* NewNode(PSPoint* left, PSPoint* right, bool forward);
  // Lowest node that e does not lie above at x; fills the predecessors on
  // the levels in use (below levelsUsed_).
  ActiveNode* Locate(const SweepEdge& e, int32_t x, ActiveNode** pred);
  // The place of a horizontal edge at y found from the cursor within a few
  // steps (pred[0] filled), or null.
  ActiveNode* LocateNearCursor(int32_t y, ActiveNode** pred);
  // For a node placed by LocateNearCursor: its predecessors on the levels
  // above 0, each found by walking down the level below from the one there
  // within a few steps; false when one is farther.
  bool UpperPredecessors(ActiveNode** pred, int level) const;
  void Unlink(ActiveNode* n);
  // The window's bucket of a y within the buckets' range.
  size_t BucketOf(int64_t y) const { return size_t((y - bucketBase_) >> bucketShift_); }
  // The lowest node of the first nonempty bucket from b on, or the last
  // end.
  WindowNode* FirstFromBucket(size_t b) const;
  // Widens the buckets' range to take in y, with room around, and files
  // the window's nodes anew.
  void RangeBucketsOver(int32_t y);
 protected:
  // The first window node with y >= low (or the last end).
  WindowNode* FindWindow(int64_t low) const;
 private:
  void Touch(const ActiveNode* n) {
    if (trackTouched_ && !IsSentinel(n)) touched_.push_back(n->y);
  }

  ActiveNode bottom_, top_;
  ActiveNode* cursor_;
  int64_t slanted_ = 0;      // edges of the list that are not horizontal
  int levelsUsed_ = 1;       // the highest level of a node of the list (1 if none)
  uint32_t ofLevel_[kLevels + 1] = {};  // the nodes of the list by level
  bool nearCursor_ = false;  // UseNearCursorSearch
  RecordPool<ActiveNode> activePool_;
  EdgeTable edges_;
  uint32_t rng_ = 0x9E3779B9u;
  bool trackTouched_ = false;
  std::vector<int32_t> touched_;

  WindowNode wFirst_, wLast_;
  WindowNode* gather_;
  // The window's nodes filed by y in kWindowBuckets buckets of 2^shift
  // rows from bucketBase_ on, so that a search starts next to its place
  // rather than walking to it from the nearest of a few known nodes: each
  // bucket keeps its lowest node (null when empty), and a bit per bucket
  // (and one per word of bits) tells the nonempty ones. The range covers
  // every y inserted so far; it is set at the first insertion and widened
  // (the nodes filed anew) when a point falls outside, with room on both
  // sides, so that it widens a few dozen times at most in a sweep. One
  // more bucket past them, always nonempty, holds the last end.
  static constexpr size_t kWindowBuckets = 1024;
  std::unique_ptr<WindowNode*[]> buckets_;
  uint64_t bucketBits_[kWindowBuckets / 64 + 1] = {};
  uint32_t bucketWords_ = 0;  // bit w: bucketBits_[w] is not zero
  int64_t bucketBase_ = 0;
  int bucketShift_ = 0;
  int64_t bucketEnd_ = 0;        // bucketBase_ + (kWindowBuckets << bucketShift_)
  int64_t insertedLow_ = 0;      // the least and largest y inserted so far
  int64_t insertedHigh_ = -1;
  // The window points in insertion (x) order, chained by newer from the
  // oldest to the newest (both null when the window is empty).
  WindowNode* oldest_ = nullptr;
  WindowNode* newest_ = nullptr;
  // WindowHoldsPoint, and the x of the last point inserted or passed over.
  bool holdsPoint_ = false;
  int64_t newestX_ = 0;
  // The longest rise from a window point to its span so far in the sweep.
  int64_t maxRise_ = 0;
  RecordPool<WindowNode> windowPool_;

  std::vector<std::pair<PSPoint*, PSPoint*>> spanning_;
};

}  // namespace velmar::distance_sweep
