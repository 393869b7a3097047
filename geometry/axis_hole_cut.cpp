// Cutting holes open in axis-parallel lists: the edge above every hole
// start is found in one pass over the sorted points (heights as indices in
// their order, the heights in use as a bitset searched upwards), then the
// cuts are made.

#include "geometry/axis_hole_cut.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/bit_count.h"
#include "foundation/parallel_parts.h"
#include "foundation/radix_sort.h"
#include "foundation/scratch_array.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/scan_sweep.h"

namespace velmar {

namespace {

// Kinds of the pass's events, in the low bits of an event's word (point
// records are 8-aligned); bit 2 marks an edge whose ring runs from its left
// end to its right end.
constexpr uintptr_t kInsert = 0;
constexpr uintptr_t kRemove = 1;
constexpr uintptr_t kHole = 2;
constexpr uintptr_t kColumnEnd = 3;
constexpr uintptr_t kKindMask = 3;
constexpr uintptr_t kForward = 4;
constexpr uintptr_t kTagMask = 7;
static_assert(alignof(PSPoint) > kTagMask, "the tags live in a point's address");

// The events of the pass over the sorted points, as two rows in one block:
// per event its word (an edge named by the vertex its ring leaves it from,
// its owner, and its direction; a hole by its start vertex; with the kind
// in the low bits) and its height, replaced by its index (IndexHeights)
// before the events are replayed. A column end carries the height of a hole of its
// column, so that every height is one some edge has. The holes' places in
// the sweep's cutting order are kept apart, in the order of their events.
// The events of a stretch of the pass may go to a window of another's
// block instead, of a fixed size: those that do not fit are dropped, and
// Overflowed tells.
class Events {
 public:
  // Room for n events.
  void Reserve(size_t n) {
    if (n > capacity_) Grow(n);
  }
  void Push(uintptr_t word, int32_t y) {
    if (size_ == capacity_ && !Full()) return;
    words_[size_] = word;
    heights_[size_] = y;
    ++size_;
    bits_ |= word;
  }
  size_t size() const { return size_; }
  uintptr_t* words() { return words_; }
  int32_t* heights() { return heights_; }
  // Every bit set in a word.
  uintptr_t bits() const { return bits_; }

  // Makes these events (none yet) a window of n events in the block of
  // whole, from its event offset on.
  void Window(Events& whole, size_t offset, size_t n) {
    words_ = whole.words_ + offset;
    heights_ = whole.heights_ + offset;
    capacity_ = n;
    window_ = true;
  }
  bool Overflowed() const { return overflowed_; }

  // Appends the events of window w of this block, which lies at or
  // after the end of these events, after them.
  void TakeWindow(Events& w) {
    if (w.words_ != words_ + size_) {
      std::memmove(words_ + size_, w.words_, w.size_ * sizeof(uintptr_t));
      std::memmove(heights_ + size_, w.heights_, w.size_ * sizeof(int32_t));
    }
    size_ += w.size_;
    bits_ |= w.bits_;
    holeOrders.append(w.holeOrders.begin(), w.holeOrders.end());
  }

  ScratchArray<int32_t> holeOrders;

 private:
  // Grows the block where it is this one's own; false for a window.
  bool Full() {
    if (window_) {
      overflowed_ = true;
      return false;
    }
    Grow(capacity_ < 1024 ? 1024 : 2 * capacity_);
    return true;
  }

  // Words and heights share one block, the heights after room for
  // capacity_ words.
  void Grow(size_t capacity) {
    ScratchArray<uintptr_t> block(capacity + (capacity + 1) / 2);
    int32_t* heights = reinterpret_cast<int32_t*>(block.data() + capacity);
    if (size_ != 0) {
      std::memcpy(block.data(), words_, size_ * sizeof(uintptr_t));
      std::memcpy(heights, heights_, size_ * sizeof(int32_t));
    }
    block_ = std::move(block);
    words_ = block_.data();
    heights_ = heights;
    capacity_ = capacity;
  }

  ScratchArray<uintptr_t> block_;
  uintptr_t* words_ = nullptr;
  int32_t* heights_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  uintptr_t bits_ = 0;
  bool window_ = false, overflowed_ = false;
};

// A set of ranks in [0, n) with the search for the next member above a
// rank: one bit per rank, and above that one bit per non-empty word, level
// by level up to a single word.
class RankSet {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit RankSet(size_t n) {
    size_t words = n;
    do {
      words = (words + 63) / 64;
      levels_.emplace_back(words, uint64_t(0));
    } while (words > 1);
  }

  void Insert(uint32_t r) {
    for (std::vector<uint64_t>& level : levels_) {
      uint64_t& w = level[r >> 6];
      const bool had = w != 0;
      w |= uint64_t(1) << (r & 63);
      if (had) return;
      r >>= 6;
    }
  }

  void Erase(uint32_t r) {
    for (std::vector<uint64_t>& level : levels_) {
      uint64_t& w = level[r >> 6];
      w &= ~(uint64_t(1) << (r & 63));
      if (w != 0) return;
      r >>= 6;
    }
  }

  // The smallest member above r, or kNone.
  uint32_t Above(uint32_t r) const {
    size_t k = 0;
    uint64_t at = r;
    for (;;) {
      if (k == levels_.size()) return kNone;
      const uint64_t bit = at & 63;
      const uint64_t w =
          bit == 63 ? 0 : levels_[k][at >> 6] & (~uint64_t(0) << (bit + 1));
      if (w != 0) {
        at = (at & ~uint64_t(63)) | uint64_t(__builtin_ctzll(w));
        break;
      }
      at >>= 6;
      ++k;
    }
    while (k > 0) {
      --k;
      at = at * 64 + uint64_t(__builtin_ctzll(levels_[k][at]));
    }
    return uint32_t(at);
  }

 private:
  std::vector<std::vector<uint64_t>> levels_;
};

bool IsUpperLeftClockwise(const PSPoint* h) {
  const PSPoint* hn = h->next;
  const PSPoint* hp = h->prev;
  return hn && hp && hn->y == h->y && hn->x > h->x && hp->x == h->x &&
         hp->y < h->y;
}

// Replaces the heights ys[0, n) by indices that keep their order and are
// dense (the rank among the distinct heights), and returns the number of
// indices. Where the heights span at most kBitsPerHeight times as many
// values as there are heights, a bit per value in the span marks the
// heights in use and the rank is read from it (the count of marks in the
// words below and in the word up to the height): two passes over the
// heights, whose table stays small. Else the heights are sorted.
uint32_t IndexHeights(int32_t* ys, size_t n) {
  if (n == 0) return 0;
  uint32_t minY = UINT32_MAX, maxY = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = uint32_t(ys[i]) ^ 0x80000000u;
    minY = std::min(minY, u);
    maxY = std::max(maxY, u);
  }
  constexpr uint64_t kBitsPerHeight = 16;
  const uint64_t span = uint64_t(maxY - minY) + 1;
  if (span <= kBitsPerHeight * n) {
    // Per 64 values of the span: the marks, and the marks in the words
    // below, side by side so that a rank reads one record.
    struct Word {
      uint64_t marks;
      uint64_t below;
    };
    const size_t words = size_t((span + 63) / 64);
    ScratchArray<Word> table(words);
    table.resize_uninitialised(words);
    std::memset(table.data(), 0, words * sizeof(Word));
    const uint32_t base = minY ^ 0x80000000u;
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&table[(uint32_t(ys[i + kAhead]) - base) >> 6], 1);
      const uint32_t o = uint32_t(ys[i]) - base;
      table[o >> 6].marks |= uint64_t(1) << (o & 63);
    }
    uint64_t below = 0;
    for (Word& w : table) {
      w.below = below;
      below += uint64_t(CountBits(w.marks));
    }
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&table[(uint32_t(ys[i + kAhead]) - base) >> 6]);
      const uint32_t o = uint32_t(ys[i]) - base;
      const Word& w = table[o >> 6];
      ys[i] = int32_t(w.below + uint64_t(CountBits(w.marks & ((uint64_t(1) << (o & 63)) - 1))));
    }
    return uint32_t(below);
  }
  ScratchArray<uint64_t> keys(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = uint32_t(ys[i]) ^ 0x80000000u;
    keys.push_back((uint64_t(u - minY) << 32) | uint64_t(i));
  }

  // Least significant digit first on the height's offset from the lowest.
  constexpr int kDigit = 11;
  constexpr size_t kBuckets = size_t(1) << kDigit;
  int bits = 0;
  while (bits < 32 && ((maxY - minY) >> bits) != 0) ++bits;
  ScratchArray<uint64_t> buffer;
  uint64_t* from = keys.data();
  if (bits > 0) buffer.resize_uninitialised(n);
  std::vector<uint32_t> count(kBuckets);
  for (int shift = 32; shift < 32 + bits; shift += kDigit) {
    std::fill(count.begin(), count.end(), 0u);
    for (size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & (kBuckets - 1)];
    uint32_t sum = 0;
    for (uint32_t& c : count) {
      const uint32_t t = c;
      c = sum;
      sum += t;
    }
    uint64_t* to = from == keys.data() ? buffer.data() : keys.data();
    for (size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
    from = to;
  }
  uint32_t rank = 0;
  uint64_t last = from[0] >> 32;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t y = from[i] >> 32;
    if (y != last) {
      ++rank;
      last = y;
    }
    ys[size_t(from[i] & 0xFFFFFFFFu)] = int32_t(rank);
  }
  return rank + 1;
}

// A stretch of whole columns of a sorted link chain: its first point, the
// points in it and the hole starts among them.
struct ChainStretch {
  PSPoint* first;
  size_t points, holes;
};

// Lists of at least this many points are visited in stretches by several
// threads at once, at most kMostStretches.
constexpr size_t kStretchedPoints = size_t(1) << 18;
constexpr size_t kMostStretches = 4;

// A hole start and the edge to hang it from: the edge's tagged owner, or 0
// when nothing lies above the hole.
struct Cut {
  PSPoint* hole;
  uintptr_t above;
};

// The pass of the hole cut over points given in the order of the sorted
// link chain (all of the list's, or those of some of its rings), then the
// replay that finds the edge above every hole.
class CutFinder {
 public:
  // Room for the events of the given points, of which holes start holes
  // (unknown: a quarter of them at most, each ring has four vertices or
  // more). Every horizontal edge gives two events, every hole one and
  // every column end at most one: points + 2 holes where the rings turn at
  // every vertex, else the array grows.
  explicit CutFinder(size_t points, size_t holes = SIZE_MAX) {
    events_.Reserve(points + 2 * std::min(holes, points / 4) + 16);
  }

  // A finder whose room is reserved later.
  CutFinder() = default;

  // A finder for a stretch of whole columns of the link chain, holes of
  // whose points start holes, whose events go to a window of events
  // events of whole's block from the event offset on.
  CutFinder(CutFinder& whole, size_t offset, size_t events, size_t holes) {
    events_.Window(whole.events_, offset, events);
    events_.holeOrders.Reserve(holes + 1);
  }

  // Room for events events, and for the places of holes holes.
  void Reserve(size_t events, size_t holes) {
    events_.Reserve(events);
    events_.holeOrders.Reserve(holes);
  }

  // Ends a stretch of whole columns, as the next column's first point (or
  // Finish, after the last) would; false when the cut must be left to the
  // sweep (the column holds a vertical edge that no point took out, which
  // after the last column Finish lets pass).
  bool EndStretch() {
    if (holesInColumn_) events_.Push(kColumnEnd, holeY_);
    holesInColumn_ = false;
    return verticals_.empty();
  }

  // The holes visited so far.
  size_t Holes() const { return events_.holeOrders.size(); }

  // Whether every event of the stretch found room in its window.
  bool Fitted() const { return !events_.Overflowed(); }

  // Takes the events of the stretch that a finder of a window of this
  // one's block visited, which follows the stretches taken before on the
  // chain, after theirs.
  void TakeStretch(CutFinder& stretch) { events_.TakeWindow(stretch.events_); }

  // The next point in link-chain order; false when the cut must be left to
  // the sweep.
  bool Visit(PSPoint* p) {
    if (first_) {
      x_ = p->x;
      first_ = false;
    }
    if (p->x != x_) {
      if (holesInColumn_) events_.Push(kColumnEnd, holeY_);
      holesInColumn_ = false;
      if (!verticals_.empty()) return false;
      freed_.clear();
      taken_ = 0;
      x_ = p->x;
    }
    PSPoint* prev = p->prev;
    PSPoint* next = p->next;
    if (next && next->x != p->x && next->y != p->y) return false;
    const bool hole = (p->flags & PSPointFlags::HoleStart) != 0;
    if (hole && !IsUpperLeftClockwise(p)) return false;
    // In the order of the sweep's event: the edges that end at p leave,
    // then the ones that start at p enter.
    int32_t first = 0;
    if (prev && ComparePoint(prev, p) < 0) {
      if (!Leave(prev, prev->x == p->x)) return false;
      if (prev->y == p->y)
        events_.Push(reinterpret_cast<uintptr_t>(prev) | kForward | kRemove, p->y);
    }
    if (next && ComparePoint(next, p) < 0) {
      if (!Leave(p, next->x == p->x)) return false;
      if (next->y == p->y)
        events_.Push(reinterpret_cast<uintptr_t>(p) | kRemove, p->y);
    } else if (next && ComparePoint(p, next) < 0) {
      if (!Enter(p, p, next, first)) return false;
      if (next->y == p->y)
        events_.Push(reinterpret_cast<uintptr_t>(p) | kForward | kInsert, p->y);
      // A hole start's upper edge runs right from it.
      if (hole) {
        if (first == kUnknown) return false;
        events_.Push(reinterpret_cast<uintptr_t>(p) | kHole, p->y);
        events_.holeOrders.push_back(first);
        holesInColumn_ = true;
        holeY_ = p->y;
      }
    }
    if (prev && ComparePoint(p, prev) < 0) {
      int32_t unused = 0;
      if (!Enter(prev, p, prev, unused)) return false;
      if (prev->y == p->y)
        events_.Push(reinterpret_cast<uintptr_t>(prev) | kInsert, p->y);
    }
    return true;
  }

  // Replays the events and appends the cuts in the sweep's order; false
  // when the cut must be left to the sweep. With singleAbove, also when
  // more than one edge lies at the height just above a hole (the edges of
  // the rings left out of the pass could then decide which one the sweep
  // holds lowest).
  bool Finish(bool singleAbove, std::vector<Cut>& cuts) {
    if (holesInColumn_) events_.Push(kColumnEnd, holeY_);
    holesInColumn_ = false;
    // Replay with the heights as indices: per index the number of active
    // edges, the exclusive or of their tagged owners (the owner itself
    // while the edge is alone at its height) and the edge that entered
    // last. Edges at one height lie in the sweep's order as they entered,
    // the last one lowest: the edge just above a hole is the last one to
    // enter at the next height above it. When that edge leaves while two
    // or more stay, which of them entered last is not kept (kNoOwner): a
    // hole below them is left to the sweep.
    constexpr uintptr_t kNoOwner = 1;  // never a tagged owner (kind bits clear)
    const uint32_t ranks = IndexHeights(events_.heights(), events_.size());
    // One record per height index, four to a cache line: the owners, and
    // the latest with the count of edges above the bits an owner can have
    // (addresses below 2^48; else, or with more edges at once than the
    // count holds, the cut is left to the sweep).
    constexpr int kCountShift = 48;
    constexpr uint64_t kOwnerBits = (uint64_t(1) << kCountShift) - 1;
    constexpr uint64_t kMostEdges = (uint64_t(1) << (64 - kCountShift)) - 1;
    if ((events_.bits() & ~kOwnerBits) != 0) return false;
    struct Height {
      uintptr_t owners;
      uint64_t latest;  // the latest owner | the count << kCountShift
    };
    ScratchArray<Height> heights(ranks + 1);
    heights.resize_uninitialised(ranks);
    if (ranks != 0) std::memset(heights.data(), 0, size_t(ranks) * sizeof(Height));
    auto countAt = [&](uint32_t r) { return heights[r].latest >> kCountShift; };
    auto latestAt = [&](uint32_t r) { return uintptr_t(heights[r].latest & kOwnerBits); };
    RankSet active(ranks);
    // The holes of the column: their place in the cutting order, their
    // height index and their start vertex.
    struct Pending {
      int32_t order;
      uint32_t rank;
      uintptr_t word;
    };
    std::vector<Pending> pending;
    const int32_t* holeOrder = events_.holeOrders.data();
    // The events come by column and their heights lie anywhere: the record
    // of an event's height is asked for some events ahead, so the misses
    // overlap.
    constexpr size_t kReplayAhead = 16;
    const size_t count = events_.size();
    const uintptr_t* const words = events_.words();
    const uint32_t* const ranksOf = reinterpret_cast<const uint32_t*>(events_.heights());
    for (size_t i = 0; i < count; ++i) {
      if (i + kReplayAhead < count) __builtin_prefetch(&heights[ranksOf[i + kReplayAhead]], 1);
      const uint32_t r = ranksOf[i];
      const uintptr_t word = words[i];
      const uintptr_t owner = word & ~kKindMask;
      switch (word & kKindMask) {
        case kInsert: {
          Height& at = heights[r];
          const uint64_t edges = at.latest >> kCountShift;
          if (edges == 0) active.Insert(r);
          if (edges == kMostEdges) return false;
          at.owners ^= owner;
          at.latest = ((edges + 1) << kCountShift) | owner;
          break;
        }
        case kRemove: {
          Height& at = heights[r];
          const uint64_t edges = at.latest >> kCountShift;
          if (edges == 0) return false;
          at.owners ^= owner;
          if (edges == 1) active.Erase(r);
          uint64_t latest = at.latest & kOwnerBits;
          if (edges - 1 == 1)
            latest = at.owners;
          else if (latest == owner)
            latest = kNoOwner;
          at.latest = ((edges - 1) << kCountShift) | latest;
          break;
        }
        case kHole:
          pending.push_back(Pending{*holeOrder++, r, word});
          break;
        default:
          std::sort(pending.begin(), pending.end(),
                    [](const Pending& a, const Pending& b) { return a.order < b.order; });
          for (const Pending& h : pending) {
            const uint32_t hr = h.rank;
            // The hole's own upper edge must be alone at its height.
            if (countAt(hr) != 1) return false;
            const uint32_t t = active.Above(hr);
            if (t != RankSet::kNone && latestAt(t) == kNoOwner) return false;
            if (singleAbove && t != RankSet::kNone && countAt(t) != 1) return false;
            uintptr_t above = t == RankSet::kNone ? 0 : latestAt(t);
            // The lowest edge at that height runs forward: where a ring
            // abuts on the hole's ring there, the sweep hangs the hole from
            // the next edge up at the height that runs backward. Of two
            // edges that is the other one; of more, their order is not kept.
            if ((above & kForward) && countAt(t) > 1) {
              if (countAt(t) != 2) return false;
              above = heights[t].owners ^ above;
            }
            cuts.push_back(Cut{reinterpret_cast<PSPoint*>(h.word & ~kTagMask), above});
          }
          pending.clear();
          break;
      }
    }
    return true;
  }

 private:
  // The sweep cuts the holes of a column in the order in which the nodes of
  // their upper edges first entered the column's list of new nodes, and a
  // node freed in the column is the next one taken (last freed, first
  // taken): an upper edge that takes the node of the hole's left side has
  // the place that side took. So the nodes are followed as well: per node
  // taken, the column's count of takings when the node was first taken in
  // the column (a node freed in an earlier column, or never used, counts as
  // new), and per freed node that first taking, or kOld for a node from an
  // earlier column (every horizontal edge). Of two coincident vertical
  // edges the sweep frees whichever node it meets first: both become
  // kUnknown, and so does every node taken in their place; a hole whose
  // upper edge takes one is left to the sweep.
  static constexpr int32_t kOld = -1, kUnknown = -2;
  static constexpr size_t kMaxVerticals = 64;  // beyond: overlapping input, left to the sweep

  int32_t Take() {
    int32_t first = taken_++;
    if (!freed_.empty()) {
      if (freed_.back() != kOld) first = freed_.back();
      freed_.pop_back();
    }
    return first;
  }

  // Takes a node for the edge from owner between lo and hi (lo < hi); false
  // when the column holds too many vertical edges at once.
  bool Enter(const PSPoint* owner, const PSPoint* lo, const PSPoint* hi, int32_t& first) {
    first = Take();
    if (lo->x != hi->x) return true;
    int32_t token = first;
    for (auto& v : verticals_) {
      const PSPoint* o = v.first;
      const PSPoint* n = o->next;
      if (SamePosition(o, lo) ? SamePosition(n, hi) : SamePosition(o, hi) && SamePosition(n, lo))
        v.second = token = kUnknown;
    }
    if (verticals_.size() == kMaxVerticals) return false;
    verticals_.emplace_back(owner, token);
    return true;
  }

  // Frees the node of the edge from owner; false when it is not in the list.
  bool Leave(const PSPoint* owner, bool vertical) {
    if (!vertical) {
      freed_.push_back(kOld);
      return true;
    }
    for (size_t i = verticals_.size(); i-- > 0;) {
      if (verticals_[i].first == owner) {
        freed_.push_back(verticals_[i].second);
        verticals_.erase(verticals_.begin() + std::ptrdiff_t(i));
        return true;
      }
    }
    return false;
  }

  Events events_;  // reserved by the constructor for all the events
  std::vector<int32_t> freed_;  // first takings of the freed nodes, last on top
  // The vertical edges in the column's list: owner and first taking.
  std::vector<std::pair<const PSPoint*, int32_t>> verticals_;
  int32_t taken_ = 0;
  int32_t x_ = 0;
  int32_t holeY_ = 0;  // of the last hole
  bool first_ = true;
  bool holesInColumn_ = false;
};

// The cuts, in the sweep's order: ... -> TR -> A -> H -> around the hole ->
// H's previous vertex -> J -> TL -> ..., where the edge above runs from TR
// back to TL (its inside below it), A and J lie on it at H's column, and J
// is TL itself when TL lies in that column. The edge keeps TR as its
// owner, and TR's next vertex is its left end throughout: A after a cut.
// The new vertices are appended to pushed in the order they were pushed,
// and the TR of every cut made to cutRings, when given.
// With sources, every vertex whose next link a cut set is appended there.
void MakeCuts(PSList& list, const std::vector<Cut>& cuts,
              std::vector<PSPoint*>* pushed = nullptr,
              std::vector<PSPoint*>* cutRings = nullptr,
              std::vector<PSPoint*>* sources = nullptr) {
  // Room for what the cuts give at most, so that the arrays do not grow
  // by copying (two new vertices a cut, four vertices whose links it sets).
  if (pushed) pushed->reserve(pushed->size() + 2 * cuts.size());
  if (cutRings) cutRings->reserve(cutRings->size() + cuts.size());
  if (sources) sources->reserve(sources->size() + 4 * cuts.size());
  for (const Cut& c : cuts) {
    PSPoint* h = c.hole;
    h->flags &= static_cast<uint16_t>(~PSPointFlags::HoleStart);
    if (c.above == 0 || (c.above & kForward)) continue;
    PSPoint* tr = reinterpret_cast<PSPoint*>(c.above & ~kTagMask);
    PSPoint* tl = tr->next;
    PSPoint* hp = h->prev;
    const int32_t cx = h->x, y = tr->y;
    PSPoint* a = PushPoint(list, cx, y);
    if (pushed) pushed->push_back(a);
    PSPoint* j = tl;
    if (tl->x < cx) {
      j = PushPoint(list, cx, y);
      if (pushed) pushed->push_back(j);
      LinkPoints(j, tl);
    }
    LinkPoints(hp, j);
    LinkPoints(tr, a);
    LinkPoints(a, h);
    if (cutRings) cutRings->push_back(tr);
    if (sources) {
      if (j != tl) sources->push_back(j);
      sources->push_back(hp);
      sources->push_back(tr);
      sources->push_back(a);
    }
  }
}

// Simplify(list, 0) after MakeCuts on a list whose rings all turned at
// every vertex, with no edge of length 0, before the cuts. Only a vertex
// one of whose links a cut set can now lie in line with its neighbours:
// those are the vertices whose next link the cuts set (sources) and the
// ones after them. Consecutive vertices in line form runs along one line,
// each between two vertices where the ring turns; Simplify takes out every
// vertex of a run, in whatever order it meets them, as long as no two of
// the run's vertices and its two ends share a position: each vertex it
// tries then either lies in line with the next two (and takes the next one
// out) or has a turning end next but one, which no vertex of the line
// meets, and an end keeps its turn. Then the runs are taken out here,
// without a walk along every ring, and true is returned. Where two of them
// share a position, which vertices Simplify keeps depends on the order it
// meets them in: the list is left as it is and false is returned.
// With kept, its vertices that go are taken out of it (keeping the order
// of the others) before they are freed, and with freed, the addresses of
// every vertex that goes are appended there (to be compared only: the
// records are free). With purge false the vertices that go stay on the link
// chain, flagged Deleted and on no ring, for the caller to take off.
bool SimplifyAfterCuts(PSList& list, const std::vector<PSPoint*>& sources,
                       std::vector<PSPoint*>* kept = nullptr,
                       std::vector<const PSPoint*>* freed = nullptr, bool purge = true) {
  constexpr uint16_t kDeleted = PSPointFlags::Deleted;
  constexpr uint16_t kInRun = PSPointFlags::Visited;
  auto inLine = [](const PSPoint* v) { return Cross(v->prev, v, v->next) == 0; };
  // Each run by its first and last vertex in line.
  std::vector<std::pair<PSPoint*, PSPoint*>> runs;
  std::vector<uint64_t> places;
  auto unmark = [&]() {
    for (const auto& [first, last] : runs)
      for (PSPoint* q = first;; q = q->next) {
        q->flags &= static_cast<uint16_t>(~kInRun);
        if (q == last) break;
      }
  };
  auto place = [](const PSPoint* q) {
    return (uint64_t(uint32_t(q->x)) << 32) | uint32_t(q->y);
  };
  // The sources lie all over the list's memory, and the tests read a
  // source's neighbours and the next one's next: the records are drawn in
  // some sources ahead, their neighbours' records a few sources later, once
  // the links are in hand, and the next but one later still.
  constexpr size_t kFar = 24, kNear = 12, kNextButOne = 6;
  const size_t count = sources.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + kFar < count) __builtin_prefetch(sources[i + kFar]);
    if (i + kNear < count) {
      const PSPoint* y = sources[i + kNear];
      __builtin_prefetch(y->prev);
      __builtin_prefetch(y->next);
    }
    if (i + kNextButOne < count) __builtin_prefetch(sources[i + kNextButOne]->next->next);
    PSPoint* x = sources[i];
    for (PSPoint* v : {x, x->next}) {
      if ((v->flags & kInRun) || !inLine(v)) continue;
      PSPoint* first = v;
      while (inLine(first->prev)) {
        first = first->prev;
        if (first == v) {  // the whole ring in line
          unmark();
          return false;
        }
      }
      PSPoint* last = v;
      while (inLine(last->next)) last = last->next;
      places.clear();
      places.push_back(place(first->prev));
      for (PSPoint* q = first;; q = q->next) {
        places.push_back(place(q));
        if (q == last) break;
      }
      places.push_back(place(last->next));
      std::sort(places.begin(), places.end());
      if (std::adjacent_find(places.begin(), places.end()) != places.end()) {
        unmark();
        return false;
      }
      runs.emplace_back(first, last);
      for (PSPoint* q = first;; q = q->next) {
        q->flags |= kInRun;
        if (q == last) break;
      }
    }
  }
  if (runs.empty()) return true;
  for (const auto& [first, last] : runs) {
    PSPoint* before = first->prev;
    PSPoint* after = last->next;
    for (PSPoint* q = first;; q = q->next) {
      q->flags = static_cast<uint16_t>((q->flags & ~kInRun) | kDeleted);
      if (q == last) break;
    }
    LinkPoints(before, after);
  }
  if (freed)
    for (const auto& [first, last] : runs)
      for (PSPoint* q = first;; q = q->next) {
        freed->push_back(q);
        if (q == last) break;
      }
  if (kept)
    kept->erase(std::remove_if(kept->begin(), kept->end(),
                               [](const PSPoint* q) { return (q->flags & kDeleted) != 0; }),
                kept->end());
  if (purge) PurgeDeleted(list);
  return true;
}

}  // namespace

namespace {

// Visits the points of the link chain from first on, up to end, in
// finder; false when the cut must be left to the sweep.
bool VisitChain(CutFinder& finder, PSPoint* first, const PSPoint* end) {
  // The ring neighbours of a point lie anywhere in memory: they are asked
  // for some points ahead on the link chain, so that the misses overlap;
  // the chain lead draws in those that lie near on the chain.
  constexpr int kAhead = 32;
  PSPoint* ahead = first;
  for (int i = 0; ahead && i < kAhead; ++i) ahead = ahead->link;
  ChainLead lead(first);
  for (PSPoint* p = first; p != end; p = p->link) {
    if (ahead) {
      __builtin_prefetch(ahead->next);
      __builtin_prefetch(ahead->prev);
      ahead = ahead->link;
    }
    lead.Step();
    if (!finder.Visit(p)) return false;
  }
  return true;
}

// The stretches a sorted link chain of this many points is cut into, each
// of whole columns, so that threads visit them at once (at most
// StretchCount()).
size_t StretchCount(size_t points) {
  if (points < kStretchedPoints) return 1;
  return PartsForCores(kMostStretches);
}

// Cuts a sorted link chain into stretches of whole columns, about points
// / count points each, as a walk along the chain meets its points.
class StretchCutter {
 public:
  StretchCutter(size_t points, size_t count, std::vector<ChainStretch>& out)
      : out_(out), count_(count), share_(points / std::max<size_t>(count, 1) + 1) {
    out_.clear();
  }
  void Meet(PSPoint* p, bool hole) {
    if (out_.empty() ||
        (out_.back().points >= share_ && out_.size() < count_ && p->x != lastX_))
      out_.push_back(ChainStretch{p, 0, 0});
    ChainStretch& s = out_.back();
    ++s.points;
    s.holes += hole;
    lastX_ = p->x;
  }

 private:
  std::vector<ChainStretch>& out_;
  size_t count_, share_;
  int32_t lastX_ = 0;
};

// The pass of CutWholeList over a large sorted list whose rings all turn
// at every vertex, in stretches of whole columns (given, or found by a
// walk along the chain) visited by several threads at once, each stretch
// by a finder of its own whose events go to a window of finder's block
// that the stretch's points and holes fill at most: the pass resets its
// state at every column, so each stretch gives the events the pass over
// the whole chain gives there, and finder takes them in order, as one pass
// over the whole chain leaves them. The threads only read the points.
// 1 when done, 0 when the cut must be left to the sweep (as a pass over
// the whole chain would tell), -1 when the pass is left to one thread
// (finder as it was).
int VisitInStretches(PSList& list, CutFinder& finder,
                     const std::vector<ChainStretch>* given) {
  const size_t points = size_t(std::max(list.pointCount, 0));
  const size_t count = StretchCount(points);
  if (count < 2) return -1;
  std::vector<ChainStretch> found;
  if (!given || given->size() < 2) {
    StretchCutter cutter(points, count, found);
    ChainLead lead(list.head);
    for (PSPoint* p = list.head; p; p = p->link) {
      lead.Step();
      cutter.Meet(p, (p->flags & PSPointFlags::HoleStart) != 0);
    }
    given = &found;
  }
  const std::vector<ChainStretch>& parts = *given;
  if (parts.size() < 2) return -1;
  // Every point gives one edge event (it ends one horizontal edge), every
  // hole start one more and at most one column end.
  size_t room = 0, holes = 0;
  for (const ChainStretch& s : parts) {
    room += s.points + 2 * s.holes + 1;
    holes += s.holes;
  }
  // The block is made here: it comes from this thread's kept blocks, in
  // memory already.
  finder.Reserve(room, holes);
  std::vector<CutFinder> finders;
  finders.reserve(parts.size());
  size_t offset = 0;
  for (const ChainStretch& s : parts) {
    const size_t n = s.points + 2 * s.holes + 1;
    finders.emplace_back(finder, offset, n, s.holes);
    offset += n;
  }
  std::vector<uint8_t> ok(parts.size(), 0);
  RunParts(parts.size(), [&](size_t k) {
    CutFinder& f = finders[k];
    const PSPoint* end = k + 1 < parts.size() ? parts[k + 1].first : nullptr;
    ok[k] = VisitChain(f, parts[k].first, end) && (f.EndStretch() || end == nullptr);
  });
  bool fitted = true;
  for (const CutFinder& f : finders) fitted = fitted && f.Fitted();
  // A stretch whose events did not fit (a ring that does not turn at
  // every vertex after all): the pass is left to one thread.
  if (!fitted) return -1;
  for (size_t k = 0; k < parts.size(); ++k)
    if (!ok[k]) return 0;
  for (CutFinder& f : finders) finder.TakeStretch(f);
  return 1;
}

// CutAxisParallelHolesOpen; with sources, the vertices whose next link the
// cuts set, with pushed and cutRings the new vertices and a vertex of
// every ring a cut made (MakeCuts); holes, where known, is the number of
// holes.
bool CutWholeList(PSList& list, std::vector<PSPoint*>* sources, size_t holes = SIZE_MAX,
                  std::vector<PSPoint*>* pushed = nullptr,
                  std::vector<PSPoint*>* cutRings = nullptr,
                  const std::vector<ChainStretch>* stretches = nullptr) {
  if (!list.head) return true;
  // The events of the sweep's columns: every horizontal edge enters at its
  // left end and leaves at its right end (a vertical edge enters and leaves
  // in one column and never lies above a hole at the column's end); the
  // holes of a column are looked up at its end. The arrays live for one
  // call; the large ones are scratch arrays, whose pages are faulted in as
  // huge pages where the kernel has them.
  // Where the rings all turn at every vertex (the holes are counted), the
  // events of every stretch of the chain fit in room told from its points
  // and holes, and a large list is visited in stretches at once.
  const size_t points = size_t(std::max(list.pointCount, 0));
  CutFinder finder;
  const int visited = points >= kStretchedPoints && holes != SIZE_MAX
                          ? VisitInStretches(list, finder, stretches)
                          : -1;
  if (visited == 0) return false;
  if (visited < 0) {
    finder.Reserve(points + 2 * std::min(holes, points / 4) + 16, 0);
    if (!VisitChain(finder, list.head, nullptr)) return false;
  }
  std::vector<Cut> cuts;
  cuts.reserve(finder.Holes());
  if (!finder.Finish(false, cuts)) return false;
  MakeCuts(list, cuts, pushed, cutRings, sources);
  return true;
}

}  // namespace

bool CutAxisParallelHolesOpen(PSList& list) { return CutWholeList(list, nullptr); }

namespace {

// The cuts of CutWholeListSimplified, where only the vertices around them
// were simplified.
struct WholeCuts {
  std::vector<PSPoint*> pushed;    // the new vertices left, in the order pushed
  std::vector<PSPoint*> cutRings;  // a vertex of every ring a cut made
  std::vector<const PSPoint*> freed;  // the vertices the simplification took off
  bool told = false;
};

// CutAxisParallelHolesOpenSimplified, holes the number of holes where
// known; with made, told the cuts. With deletedLeft (and no made), the
// vertices the simplification takes off may stay on the link chain
// (ChainRings::deletedLeft), and *deletedLeft tells whether they did.
// stretches, where given, are the chain's stretches for VisitInStretches.
bool CutWholeListSimplified(PSList& list, size_t holes, WholeCuts* made = nullptr,
                            bool* deletedLeft = nullptr,
                            const std::vector<ChainStretch>* stretches = nullptr) {
  std::vector<PSPoint*> sources;
  if (!CutWholeList(list, &sources, holes, made ? &made->pushed : nullptr,
                    made ? &made->cutRings : nullptr, stretches))
    return false;
  const bool purge = made || !deletedLeft;
  const bool around = SimplifyAfterCuts(list, sources, made ? &made->pushed : nullptr,
                                        made ? &made->freed : nullptr, purge);
  if (!around) Simplify(list, 0);
  if (made) made->told = around;
  if (!purge) *deletedLeft = around;
  return true;
}

}  // namespace

bool CutAxisParallelHolesOpenSimplified(PSList& list) {
  return CutWholeListSimplified(list, SIZE_MAX);
}

namespace {

// A ring that is not a hole, by its first vertex on the link chain and its
// bounding box.
struct OuterRing {
  PSPoint* first;
  int32_t x1, y1, x2, y2;
  int32_t points;
  int32_t ring;  // its number among all rings, in the order of the link chain
};

// A stretch of a column that the rings taking part in the cut must cover:
// every ring whose box meets it takes part.
struct ColumnSpan {
  int32_t x, lo, hi;
};

// The rings whose boxes reach across a given x, found without reading
// every ring: the rings as the first walk lists them start at their least
// x, in ascending order where the link chain was in order, and over them
// lies a tree of the greatest x of every run of rings (a power of two
// long). The rings that reach across x are those of the run up to the last
// ring starting at or before x that reach to x or beyond: the walk down the
// tree enters only the runs that hold one. Set up on its first use; of no
// use (Usable false) where the rings do not come in order. widths is the
// sum of the widths of the rings' boxes, extent the box around them.
class RingsAcross {
 public:
  RingsAcross(const ScratchArray<OuterRing>& rings, int64_t widths, const Box& extent)
      : rings_(rings),
        across_(extent.IsEmpty() ? 0.0 : double(widths) / (double(extent.x2) - extent.x1 + 1)) {}

  // Whether finding the rings across the columns of this many spans (about
  // as many as cross a column on average, each a few steps down the tree)
  // costs less than reading every ring.
  bool Worth(size_t spans) const {
    return double(spans) * (across_ + 16.0) * 2.0 < double(rings_.size());
  }

  bool Usable() {
    if (!built_) Build();
    return usable_;
  }

  // Calls f(i) for every ring i with x1 <= x <= x2, in ascending order.
  template <class F>
  void Find(int32_t x, F&& f) const {
    // The rings starting at or before x: [0, end).
    size_t lo = 0, hi = rings_.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (rings_[mid].x1 <= x) lo = mid + 1;
      else hi = mid;
    }
    const size_t end = lo;
    if (end == 0) return;
    // Nodes by their number (the root 1, the children of k 2k and 2k + 1),
    // the first ring of their run and its length.
    struct Node {
      size_t k, first, length;
    };
    Node stack[64];
    int depth = 0;
    stack[depth++] = Node{1, 0, leaves_};
    while (depth > 0) {
      const Node n = stack[--depth];
      if (n.first >= end || most_[n.k] < x) continue;
      if (n.length == 1) {
        f(uint32_t(n.first));
        continue;
      }
      const size_t half = n.length / 2;
      // The right half first, so that the left one comes off the stack
      // first and the rings come in ascending order.
      stack[depth++] = Node{2 * n.k + 1, n.first + half, half};
      stack[depth++] = Node{2 * n.k, n.first, half};
    }
  }

 private:
  void Build() {
    built_ = true;
    const size_t n = rings_.size();
    for (size_t i = 1; i < n; ++i)
      if (rings_[i].x1 < rings_[i - 1].x1) return;
    leaves_ = 1;
    while (leaves_ < n) leaves_ *= 2;
    most_.assign(2 * leaves_, INT32_MIN);
    for (size_t i = 0; i < n; ++i) most_[leaves_ + i] = rings_[i].x2;
    for (size_t k = leaves_; k-- > 1;) most_[k] = std::max(most_[2 * k], most_[2 * k + 1]);
    usable_ = true;
  }

  const ScratchArray<OuterRing>& rings_;
  double across_;  // the rings across a column, on average
  std::vector<int32_t> most_;  // the greatest x2 of every node's run
  size_t leaves_ = 0;
  bool built_ = false, usable_ = false;
};

// The first of the spans (sorted by x) at x or beyond.
std::vector<ColumnSpan>::const_iterator FirstSpanFrom(const std::vector<ColumnSpan>& spans,
                                                      int32_t x) {
  return std::lower_bound(spans.begin(), spans.end(), x,
                          [](const ColumnSpan& a, int32_t v) { return a.x < v; });
}

// Whether an edge of the ring through first lies on one of the stretches
// (sorted by x, one to a column), ends included: a horizontal edge across
// the stretch's column at a height within it, or a vertical edge in its
// column that meets it.
bool RingMeetsStretches(const PSPoint* first, const std::vector<ColumnSpan>& spans) {
  auto from = [&](int32_t x) { return FirstSpanFrom(spans, x); };
  const PSPoint* q = first;
  do {
    const PSPoint* n = q->next;
    if (q->y == n->y) {
      for (auto s = from(std::min(q->x, n->x)); s != spans.end() && s->x <= std::max(q->x, n->x); ++s)
        if (s->lo <= q->y && q->y <= s->hi) return true;
    } else {
      const auto s = from(q->x);
      if (s != spans.end() && s->x == q->x && s->lo <= std::max(q->y, n->y) &&
          std::min(q->y, n->y) <= s->hi)
        return true;
    }
    q = n;
  } while (q != first);
  return false;
}

// Sets chosen for every ring of rings not chosen yet whose box meets one of
// the spans (sorted by x), appends it to fresh and adds its points to part;
// stops early once part exceeds limit. Returns the number newly chosen.
// Where the spans are few and the rings across a column few against all
// rings, the rings across each span's column are found by across, and only
// those are looked at. Else the spans are listed by the cells of a coarse
// grid over them that they meet, so that a ring looks only at the spans in
// the cells its box meets. With near, the rings not chosen whose boxes meet
// a span drawn reach further up go there, in ascending order (while all
// rings are read, a few more tests each; ChooseNearRingsMeeting).
size_t ChooseRingsMeeting(const ScratchArray<OuterRing>& rings,
                          std::vector<uint8_t>& chosen,
                          const std::vector<ColumnSpan>& spans, const Box& extent,
                          std::vector<uint32_t>& fresh, int64_t& part, int64_t limit,
                          RingsAcross& across, int32_t reach = 0,
                          std::vector<uint32_t>* near = nullptr) {
  if (spans.empty()) return 0;
  // The top of a span as far as near reaches.
  auto top = [&](const ColumnSpan& s) -> int64_t {
    return near ? std::min<int64_t>(INT32_MAX, int64_t(s.hi) + reach) : s.hi;
  };
  auto sortNear = [&]() {
    if (!near) return;
    std::sort(near->begin(), near->end());
    near->erase(std::unique(near->begin(), near->end()), near->end());
  };
  if (across.Worth(spans.size()) && across.Usable()) {
    // The rings that meet a span, in ascending order, as the grid's reading
    // of every ring below meets them: both stop at the same ring.
    std::vector<uint32_t> meeting;
    for (const ColumnSpan& s : spans) {
      across.Find(s.x, [&](uint32_t i) {
        const OuterRing& r = rings[i];
        if (chosen[i] || s.lo > r.y2) return;
        if (r.y1 <= s.hi)
          meeting.push_back(i);
        else if (near && r.y1 <= top(s))
          near->push_back(i);
      });
    }
    std::sort(meeting.begin(), meeting.end());
    meeting.erase(std::unique(meeting.begin(), meeting.end()), meeting.end());
    sortNear();
    size_t added = 0;
    for (const uint32_t i : meeting) {
      chosen[i] = 1;
      fresh.push_back(i);
      ++added;
      part += rings[i].points;
      if (part > limit) break;
    }
    return added;
  }
  // From 16 x 16 cells for a few spans to 256 x 256 for hundreds.
  const int cellBits = spans.size() < 64 ? 4 : spans.size() < 256 ? 6 : 8;
  const int64_t kCells = int64_t(1) << cellBits;
  // The grid covers the spans as far as they reach among the rings (a span
  // may reach down or up without limit).
  int64_t minX = spans.front().x, maxX = spans.back().x;
  int64_t minY = INT64_MAX, maxY = INT64_MIN;
  for (const ColumnSpan& s : spans) {
    minY = std::min<int64_t>(minY, std::max<int64_t>(s.lo, extent.y1));
    maxY = std::max<int64_t>(maxY, std::min<int64_t>(top(s), extent.y2));
  }
  if (minY > maxY) return 0;
  int shiftX = 0, shiftY = 0;
  while (((maxX - minX) >> shiftX) >= kCells) ++shiftX;
  while (((maxY - minY) >> shiftY) >= kCells) ++shiftY;
  // The spans of every cell, cell after cell (row by row).
  std::vector<uint32_t> start(size_t(kCells * kCells + 1), 0);
  auto rowsOf = [&](const ColumnSpan& s, int64_t& cy1, int64_t& cy2) {
    const int64_t lo = std::max<int64_t>(s.lo, minY), hi = std::min<int64_t>(top(s), maxY);
    cy1 = (lo - minY) >> shiftY;
    cy2 = lo > hi ? cy1 - 1 : (hi - minY) >> shiftY;
  };
  for (const ColumnSpan& s : spans) {
    const int64_t cx = (s.x - minX) >> shiftX;
    int64_t cy1, cy2;
    rowsOf(s, cy1, cy2);
    for (int64_t cy = cy1; cy <= cy2; ++cy) ++start[size_t(cy * kCells + cx) + 1];
  }
  // The cells that hold a span, as bits: most rings meet none of them.
  std::vector<uint64_t> occupied(size_t((kCells * kCells + 63) / 64), 0);
  for (size_t c = 0; c + 1 < start.size(); ++c)
    if (start[c + 1] != 0) occupied[c >> 6] |= uint64_t(1) << (c & 63);
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  std::vector<uint32_t> inCell(start.back());
  for (size_t k = 0; k < spans.size(); ++k) {
    const int64_t cx = (spans[k].x - minX) >> shiftX;
    int64_t cy1, cy2;
    rowsOf(spans[k], cy1, cy2);
    for (int64_t cy = cy1; cy <= cy2; ++cy) inCell[fill[size_t(cy * kCells + cx)]++] = uint32_t(k);
  }
  auto isOccupied = [&](int64_t cx, int64_t cy) {
    const uint64_t c = uint64_t(cy * kCells + cx);
    return (occupied[c >> 6] >> (c & 63)) & 1;
  };
  size_t added = 0;
  for (size_t i = 0; i < rings.size(); ++i) {
    if (chosen[i]) continue;
    const OuterRing& r = rings[i];
    const int64_t x1 = std::max<int64_t>(r.x1, minX), x2 = std::min<int64_t>(r.x2, maxX);
    const int64_t y1 = std::max<int64_t>(r.y1, minY), y2 = std::min<int64_t>(r.y2, maxY);
    if (x1 > x2 || y1 > y2) continue;
    const int64_t cx1 = (x1 - minX) >> shiftX, cx2 = (x2 - minX) >> shiftX;
    const int64_t cy1 = (y1 - minY) >> shiftY, cy2 = (y2 - minY) >> shiftY;
    // Most boxes lie in a cell or two each way: their cells are told at
    // once, without a loop whose length the next box changes.
    if (cx2 - cx1 <= 1 && cy2 - cy1 <= 1 &&
        !(isOccupied(cx1, cy1) | isOccupied(cx2, cy1) | isOccupied(cx1, cy2) |
          isOccupied(cx2, cy2)))
      continue;
    bool meets = false, nearby = false;
    for (int64_t cy = cy1; cy <= cy2 && !meets; ++cy) {
      const uint32_t* row = &start[size_t(cy * kCells)];
      for (int64_t cx = cx1; cx <= cx2 && !meets; ++cx) {
        const uint64_t c = uint64_t(cy * kCells + cx);
        if (!((occupied[c >> 6] >> (c & 63)) & 1)) continue;
        for (uint32_t k = row[cx]; k < row[cx + 1]; ++k) {
          const ColumnSpan& s = spans[inCell[k]];
          if (s.x < r.x1 || s.x > r.x2 || s.lo > r.y2) continue;
          if (r.y1 <= s.hi) {
            meets = true;
            break;
          }
          nearby = nearby || r.y1 <= top(s);
        }
      }
    }
    if (!meets) {
      if (nearby) near->push_back(uint32_t(i));
      continue;
    }
    chosen[i] = 1;
    fresh.push_back(uint32_t(i));
    ++added;
    part += r.points;
    if (part > limit) break;
  }
  sortNear();
  return added;
}

// ChooseRingsMeeting for spans that reach above the ones near was taken
// for by no more than the reach it was taken with: the rings not chosen
// whose boxes meet them are among near, and only those are read.
size_t ChooseNearRingsMeeting(const ScratchArray<OuterRing>& rings,
                              std::vector<uint8_t>& chosen, const std::vector<uint32_t>& near,
                              const std::vector<ColumnSpan>& spans,
                              std::vector<uint32_t>& fresh, int64_t& part, int64_t limit) {
  if (spans.empty()) return 0;
  size_t added = 0;
  for (const uint32_t i : near) {
    if (chosen[i]) continue;
    const OuterRing& r = rings[i];
    auto s = FirstSpanFrom(spans, r.x1);
    bool meets = false;
    for (; s != spans.end() && s->x <= r.x2 && !meets; ++s) meets = s->lo <= r.y2 && r.y1 <= s->hi;
    if (!meets) continue;
    chosen[i] = 1;
    fresh.push_back(i);
    ++added;
    part += r.points;
    if (part > limit) break;
  }
  return added;
}

// The vertices of some rings in link-chain order: by position, and where
// several share a position, in the order the sorted chain holds them (the
// one with the longest run of that position after it on the chain comes
// first). Rings are added in rounds; each round's vertices are sorted and
// merged into the ones before.
class ChainOrder {
 public:
  // Adds the rings through firstOf(0) to firstOf(count - 1). A walk along
  // a ring waits for one vertex after the other to come from memory, and
  // the vertices of a large ring lie far apart: several rings are walked
  // by turns, a vertex at a time, so that their loads are in flight
  // together. The order the vertices are added in does not matter (Order
  // sorts them, and vertices at one position by their place on the chain).
  template <class FirstOf>
  void AddRings(size_t count, FirstOf firstOf) {
    constexpr size_t kWalks = 16;
    PSPoint* at[kWalks];
    PSPoint* first[kWalks];
    size_t next = 0, active = 0;
    auto start = [&](size_t walk) {
      if (next == count) return false;
      first[walk] = at[walk] = firstOf(next++);
      __builtin_prefetch(at[walk]);
      return true;
    };
    while (active < kWalks && start(active)) ++active;
    while (active > 0) {
      for (size_t w = 0; w < active;) {
        PSPoint* q = at[w];
        fresh_.push_back(Keyed{(uint64_t(uint32_t(q->x) ^ 0x80000000u) << 32) |
                                   uint64_t(uint32_t(q->y) ^ 0x80000000u),
                               q});
        PSPoint* n = q->next;
        if (n != first[w]) {
          at[w] = n;
          __builtin_prefetch(n);
        } else if (!start(w)) {
          // The last walk takes this one's place, and its turn.
          --active;
          at[w] = at[active];
          first[w] = first[active];
          continue;
        }
        ++w;
      }
    }
  }

  // The vertices of every ring added so far, in link-chain order.
  void Order(std::vector<PSPoint*>& out) {
    auto byKey = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    RadixSortByKey(fresh_.data(), fresh_.size(), 64, [](const Keyed& k) { return k.key; }, byKey);
    merged_.resize(keyed_.size() + fresh_.size());
    std::merge(keyed_.begin(), keyed_.end(), fresh_.begin(), fresh_.end(), merged_.begin(), byKey);
    keyed_.swap(merged_);
    fresh_.clear();
    out.clear();
    out.reserve(keyed_.size());
    for (size_t i = 0; i < keyed_.size();) {
      size_t j = i + 1;
      while (j < keyed_.size() && keyed_[j].key == keyed_[i].key) ++j;
      if (j - i == 1) {
        out.push_back(keyed_[i].point);
      } else {
        run_.clear();
        for (size_t k = i; k < j; ++k) {
          size_t after = 0;
          PSPoint* p = keyed_[k].point;
          for (const PSPoint* q = p->link; q && SamePosition(q, p); q = q->link) ++after;
          run_.emplace_back(after, p);
        }
        std::sort(run_.begin(), run_.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& r : run_) out.push_back(r.second);
      }
      i = j;
    }
  }

 private:
  struct Keyed {
    uint64_t key;
    PSPoint* point;
  };
  std::vector<Keyed> keyed_, fresh_, merged_;
  std::vector<std::pair<size_t, PSPoint*>> run_;
};

// Marks every vertex of the rings through starts visited. Several walks go
// by turns, a vertex at a time, so that the loads of the scattered vertices
// overlap; each marks its start first and goes on until it meets a marked
// vertex (its start, or the start of another walk on its ring, which marks
// on from there).
void MarkRingsThrough(const std::vector<PSPoint*>& starts) {
  constexpr uint16_t kVisited = PSPointFlags::Visited;
  constexpr size_t kWalks = 16;
  PSPoint* at[kWalks];
  size_t next = 0, active = 0;
  // Starts the next walk from a start not marked yet into at[walk].
  auto start = [&](size_t walk) {
    while (next < starts.size()) {
      PSPoint* s = starts[next++];
      if (s->flags & kVisited) continue;
      s->flags |= kVisited;
      at[walk] = s->next;
      __builtin_prefetch(at[walk]);
      return true;
    }
    return false;
  };
  while (active < kWalks && start(active)) ++active;
  while (active > 0) {
    for (size_t w = 0; w < active;) {
      PSPoint* q = at[w];
      if (!(q->flags & kVisited)) {
        q->flags |= kVisited;
        at[w] = q->next;
        __builtin_prefetch(at[w]);
      } else if (!start(w)) {
        --active;
        at[w] = at[active];
        continue;
      }
      ++w;
    }
  }
}

}  // namespace

// The most runs of ascending points a chain may fall into for the runs to
// be merged rather than the whole chain sorted: lists of tile pieces come
// as one run per sweep that made them.
constexpr size_t kMergedRuns = 32;

// The most of a list's points that its holes and the rings around them
// may hold for the holes to be cut where they lie: 1/8. Beyond, the list is
// cut whole.
constexpr int64_t kLocalShare = 8;

// The most of a list's points that its holes may hold for the rings of a
// whole-list cut to be told from the reading of the walk that found the
// holes and a reading of only the rings the cuts made: 1/4. Beyond, those
// rings hold most of the list, and a walk of every ring is no dearer.
constexpr int64_t kReadShare = 4;

namespace {

// The hole cut of the whole list, its holes flagged and its chain in
// order, then the simplification, as BooleanSweep's hole cut makes them.
// Where every ring was simple (turning at every vertex, no edge of length
// 0), only the vertices around the cuts are simplified; then made, when
// given, is told the cuts. holes is the number of holes (the events are
// counted from it where every ring is simple). deletedLeft and stretches
// as for CutWholeListSimplified.
void CutWholeListAndSimplify(PSList& list, bool simple, size_t holes,
                             WholeCuts* made = nullptr, bool* deletedLeft = nullptr,
                             const std::vector<ChainStretch>* stretches = nullptr) {
  if (simple) {
    if (CutWholeListSimplified(list, holes, made, deletedLeft, stretches)) return;
  } else if (CutWholeList(list, nullptr)) {
    Simplify(list, 0);
    return;
  }
  // The pass refused, leaving the list as it was (a second try would
  // refuse alike): the scan sweep cuts.
  ScratchList unused;
  ScanSweep(list, &unused.list, BooleanOpCode::CutHoles, false);
  Simplify(list, 0);
}

}  // namespace

namespace {

// The holes of every stretch of the chain, by the columns of their starts
// (holeXs): those in its columns. Fewer than two stretches are none.
void CountStretchHoles(std::vector<ChainStretch>& stretches, const std::vector<int32_t>& holeXs) {
  if (stretches.size() < 2) {
    stretches.clear();
    return;
  }
  std::vector<int32_t> firstXs;
  for (const ChainStretch& s : stretches) firstXs.push_back(s.first->x);
  for (const int32_t x : holeXs) {
    const size_t k = size_t(std::upper_bound(firstXs.begin(), firstXs.end(), x) - firstXs.begin());
    ++stretches[k - 1].holes;
  }
}

// Puts the link chain in position order, as SortPointsByPosition(list,
// false) would: a stable order by x, then y. The chain is ascending but
// after each point of runEnds (in chain order), so the runs are merged
// through a heap of their heads, ties taken from the earlier run; the
// points of each run are read in the order they lie. With cutter, the
// merged chain's points are met in their new order.
void MergeRuns(PSList& list, const std::vector<PSPoint*>& runEnds, StretchCutter* cutter) {
  struct Head {
    uint64_t key;
    uint32_t run;
    PSPoint* point;
  };
  auto keyOf = [](const PSPoint* p) {
    return (uint64_t(uint32_t(p->x) ^ 0x80000000u) << 32) | (uint32_t(p->y) ^ 0x80000000u);
  };
  // Heap order: the smallest key, then the earliest run, on top.
  auto later = [](const Head& a, const Head& b) {
    return a.key != b.key ? a.key > b.key : a.run > b.run;
  };
  std::vector<Head> heap;
  heap.reserve(runEnds.size() + 1);
  PSPoint* start = list.head;
  for (size_t r = 0; r <= runEnds.size(); ++r) {
    heap.push_back(Head{keyOf(start), uint32_t(r), start});
    if (r == runEnds.size()) break;
    start = runEnds[r]->link;
    runEnds[r]->link = nullptr;
  }
  std::make_heap(heap.begin(), heap.end(), later);
  PSPoint* head = nullptr;
  PSPoint* tail = nullptr;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Head& h = heap.back();
    PSPoint* p = h.point;
    if (tail) tail->link = p;
    else head = p;
    tail = p;
    if (cutter) cutter->Meet(p, false);
    // The run goes on while its points ascend and stay below the next
    // run's head; they are taken without a trip through the heap.
    PSPoint* n = p->link;
    if (heap.size() == 1) {
      // The last run left: the rest of it follows as it is.
      for (; n; n = n->link) {
        tail = n;
        if (cutter) cutter->Meet(n, false);
      }
      break;
    }
    {
      const Head& top = heap.front();
      while (n) {
        const uint64_t k = keyOf(n);
        if (k > top.key || (k == top.key && h.run > top.run)) break;
        tail->link = n;
        tail = n;
        if (cutter) cutter->Meet(n, false);
        n = n->link;
      }
    }
    if (!n) {
      heap.pop_back();
      continue;
    }
    h.key = keyOf(n);
    h.point = n;
    std::push_heap(heap.begin(), heap.end(), later);
  }
  tail->link = nullptr;
  list.head = head;
  list.tail = tail;
}

// The rings of a list after a cut, in rings, which holds every ring as
// the list held it before the cut (and no lead): the rings the cuts made
// go first, as the lead, and the rings numbered in gone (the ones the cuts
// joined) are passed over. seq holds the new vertices that stayed, the
// head of the link chain, and every vertex of the rings the cuts made is
// marked visited: a ring is read from the first of its vertices in seq
// that is still marked, and its marks go as it is read. A ring the cuts
// made that none of the new vertices reaches (all of its went) keeps its
// marks, and then the sizes do not add up to points, the list's vertex
// count: false is returned. madeHint is the number of vertices of the
// rings made, as expected.
bool ReadCutRings(const PSList& list, const std::vector<PSPoint*>& seq,
                  std::vector<int32_t>& gone, int64_t points, ChainRings& rings,
                  size_t madeHint) {
  constexpr uint16_t kVisited = PSPointFlags::Visited;
  ScratchArray<Point>& made = rings.leadPoints;
  ScratchArray<int32_t>& madeSizes = rings.leadSizes;
  made.clear();
  madeSizes.clear();
  made.Reserve(std::max(seq.size(), madeHint));
  // A ring the cuts made starts at the first of its new vertices only
  // where they are the chain's own start.
  for (size_t i = 0; i < seq.size(); ++i)
    if ((i == 0 ? list.head : seq[i - 1]->link) != seq[i]) return false;
  for (PSPoint* p : seq) {
    if (!(p->flags & kVisited)) continue;
    int32_t n = 0;
    PSPoint* q = p;
    do {
      q->flags ^= kVisited;
      made.push_back(Point(q->x, q->y));
      ++n;
      q = q->next;
    } while (q != p);
    madeSizes.push_back(n);
  }
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  // The rings made go in front; the ones they were made of are passed over.
  int64_t goneVertices = 0;
  for (const int32_t r : gone) goneVertices += rings.sizes[size_t(r)];
  const int64_t kept = int64_t(rings.points.size()) - goneVertices;
  if (kept + int64_t(made.size()) != points) return false;
  for (const int32_t r : gone) rings.sizes[size_t(r)] = -rings.sizes[size_t(r)];
  return true;
}

// Takes the marks off the rings through starts that ReadCutRings left
// marked: a ring that none of the new vertices reaches (all of its went)
// keeps them.
void UnmarkRingsThrough(const std::vector<PSPoint*>& starts) {
  for (PSPoint* t : starts) {
    for (PSPoint* q = t; q->flags & PSPointFlags::Visited; q = q->next)
      q->flags &= static_cast<uint16_t>(~PSPointFlags::Visited);
  }
}

// Takes the vertices that SimplifyAfterCuts took out of their rings
// (freed, flagged Deleted) off the link chain after a local cut, and frees
// them: the new ones among the first pushedCount vertices of the chain,
// where the cuts pushed them, the others found among order (the vertices
// of the rings the cuts were made in, in link-chain order), whose nearest
// vertex before them that stays is where the search for their place on
// the chain starts. A vertex order does not hold leaves the search to a
// walk of the whole chain.
void TakeOffDeleted(PSList& list, size_t pushedCount, const std::vector<const PSPoint*>& freed,
                    const std::vector<PSPoint*>& order) {
  constexpr uint16_t kDeleted = PSPointFlags::Deleted;
  if (freed.empty()) return;
  auto unlink = [&](PSPoint* before, PSPoint* e) {
    (before ? before->link : list.head) = e->link;
    if (list.tail == e) list.tail = before;
  };
  std::vector<const PSPoint*> fresh;  // the new ones taken off
  PSPoint* headEnd = nullptr;         // the last new vertex that stays
  for (PSPoint* p = list.head; p && fresh.size() < freed.size() && pushedCount > 0;
       --pushedCount) {
    PSPoint* following = p->link;
    if (p->flags & kDeleted) {
      unlink(headEnd, p);
      fresh.push_back(p);
    } else {
      headEnd = p;
    }
    p = following;
  }
  if (fresh.size() < freed.size()) {
    std::sort(fresh.begin(), fresh.end());
    // The old ones by their places in order, taken off in chain order.
    auto ahead = [](const PSPoint* a, const PSPoint* b) { return ComparePoint(a, b) < 0; };
    std::vector<size_t> at;
    bool found = true;
    for (const PSPoint* f : freed) {
      if (std::binary_search(fresh.begin(), fresh.end(), f)) continue;
      size_t k = size_t(std::lower_bound(order.begin(), order.end(), f, ahead) - order.begin());
      while (k < order.size() && order[k] != f && !ahead(f, order[k])) ++k;
      if (k == order.size() || order[k] != f) {
        found = false;
        break;
      }
      at.push_back(k);
    }
    if (found) {
      std::sort(at.begin(), at.end());
      for (const size_t k : at) {
        PSPoint* e = order[k];
        PSPoint* q = headEnd;
        for (size_t j = k; j-- > 0;)
          if (!(order[j]->flags & kDeleted)) {
            q = order[j];
            break;
          }
        if (!q && list.head == e) {
          unlink(nullptr, e);
          continue;
        }
        if (!q) q = list.head;
        while (q->link != e) q = q->link;
        unlink(q, e);
      }
    } else {
      PSPoint* last = nullptr;
      for (PSPoint* p = list.head; p; p = p->link) {
        if (p->flags & kDeleted)
          unlink(last, p);
        else
          last = p;
      }
    }
  }
  for (const PSPoint* f : freed) FreePoint(const_cast<PSPoint*>(f));
  list.pointCount -= int32_t(freed.size());
}

// After the whole-list cut of CutWholeListAndSimplify (made told): sets
// rings, which holds the reading of every ring before the cut (outers and
// the holes by their first vertices and numbers among all rings), to the
// rings of the list, as ReadCutRings does after a local cut; false where
// they cannot be told so. Every ring the cuts made holds a new vertex, and
// the new vertices left are the start of the link chain.
bool ReadWholeCutRings(const PSList& list, const WholeCuts& made,
                       const ScratchArray<OuterRing>& outers,
                       const std::vector<PSPoint*>& holeFirsts,
                       const std::vector<int32_t>& holeRings, int64_t points,
                       ChainRings& rings) {
  constexpr uint16_t kVisited = PSPointFlags::Visited;
  MarkRingsThrough(made.cutRings);
  // The rings read before that the cuts joined: their first vertices lie
  // on rings the cuts made, or were taken off them.
  std::vector<const PSPoint*> freed = made.freed;
  std::sort(freed.begin(), freed.end());
  auto joined = [&](const PSPoint* first) {
    return std::binary_search(freed.begin(), freed.end(), first) ||
           (first->flags & kVisited) != 0;
  };
  std::vector<int32_t> gone;
  for (size_t k = 0; k < holeFirsts.size(); ++k)
    if (joined(holeFirsts[k])) gone.push_back(holeRings[k]);
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < outers.size(); ++i) {
    if (i + kAhead < outers.size()) __builtin_prefetch(outers[i + kAhead].first);
    if (joined(outers[i].first)) gone.push_back(outers[i].ring);
  }
  int64_t goneVertices = 0;
  for (const int32_t r : gone) goneVertices += rings.sizes[size_t(r)];
  const std::vector<PSPoint*> seq(made.pushed.rbegin(), made.pushed.rend());
  const size_t hint = size_t(std::max<int64_t>(points - int64_t(rings.points.size()) + goneVertices, 0));
  if (ReadCutRings(list, seq, gone, points, rings, hint)) return true;
  UnmarkRingsThrough(made.cutRings);
  return false;
}

}  // namespace

bool CutAxisParallelHolesLocally(PSList& list) { return CutAxisParallelHolesLocally(list, nullptr); }

bool CutAxisParallelHolesLocally(PSList& list, ChainRings* rings) {
  constexpr uint16_t kVisited = PSPointFlags::Visited;
  // The rings as the first walk reads them, each where the chain meets it
  // first; given to the caller when nothing changes them, else the base of
  // the rings read after the cut.
  ChainRings read;
  ChainRings* record = nullptr;
  const int64_t wholeCutPoints = int64_t(std::max(list.pointCount, 0)) / kLocalShare;
  const int64_t readCutPoints = int64_t(std::max(list.pointCount, 0)) / kReadShare;
  // While the walk runs the positions array has its full capacity as its
  // size, and the walk writes at recordAt (cut to what was written after
  // the walk).
  Point* recordAt = nullptr;
  Point* recordEnd = nullptr;
  if (rings) {
    rings->Clear();
    record = &read;
    read.points.Reserve(size_t(std::max(list.pointCount, 0)) + 1024);
    read.points.resize_uninitialised(read.points.capacity());
    recordAt = read.points.data();
    recordEnd = recordAt + read.points.size();
  }
  auto growRecord = [&]() {
    const size_t used = size_t(recordAt - read.points.data());
    read.points.resize_uninitialised(2 * read.points.size());
    recordAt = read.points.data() + used;
    recordEnd = read.points.data() + read.points.size();
  };
  // The arrays go back at once: the walk that counts the rings instead
  // takes them up.
  auto dropRecord = [&]() {
    record = nullptr;
    recordAt = recordEnd = nullptr;
    read.Clear();
    read.points.Release();
    read.sizes.Release();
    read.leadPoints.Release();
    read.leadSizes.Release();
  };
  if (!list.head) return true;
  // One walk of the link chain, each ring read whole where the chain meets
  // it first (its other vertices marked, the marks taken off where the
  // chain meets them): the chain's order, the rings' edges, which rings are
  // holes and where they start, the boxes of the others, and whether every
  // ring is simple already (edges of non-zero length, turning at every
  // vertex).
  // Every ring of an axis-parallel list has four vertices at least: arrays
  // reserved for a quarter of the points never grow, so the walk does not
  // fault in the doubled copies of a growing array (pages that are only
  // reserved cost nothing).
  const size_t ringsAtMost = size_t(std::max(list.pointCount, 0)) / 4 + 1;
  ScratchArray<OuterRing> outers(ringsAtMost);
  if (record) read.sizes.Reserve(ringsAtMost);
  Box extent;  // of the rings that are not holes
  int64_t outerWidths = 0;  // the sum of the widths of their boxes
  int64_t outerHeights = 0;  // and of their heights
  std::vector<PSPoint*> holes, holeFirsts;
  std::vector<int32_t> holeXs;  // the columns of their starts
  std::vector<int32_t> holeRings;  // their numbers among all rings
  int64_t holePoints = 0;
  bool simple = true;
  bool sorted = true;
  int64_t ringsRead = 0, pointsRead = 0;
  std::vector<PSPoint*> runEnds;  // the points after which the chain descends
  // Refusing takes the marks off the rings read so far.
  PSPoint* walking = nullptr;  // the ring being read
  auto refuse = [&]() {
    auto unmark = [](PSPoint* first) {
      PSPoint* q = first;
      do {
        q->flags &= static_cast<uint16_t>(~kVisited);
        q = q->next;
      } while (q && q != first);
    };
    for (const OuterRing& r : outers) unmark(r.first);
    for (PSPoint* f : holeFirsts) unmark(f);
    if (walking) unmark(walking);
    dropRecord();
    return false;
  };
  // The stretches of the chain for a whole-list cut, as the walk meets
  // their points (their holes counted once the holes are known).
  std::vector<ChainStretch> stretches;
  StretchCutter stretchCutter(size_t(std::max(list.pointCount, 0)),
                              StretchCount(size_t(std::max(list.pointCount, 0))), stretches);
  // The chain lead draws in the points ahead on the chain, among them most
  // of the ring neighbours a ring's reading asks for.
  ChainLead lead(list.head);
  for (PSPoint* p = list.head; p; p = p->link) {
    lead.Step();
    stretchCutter.Meet(p, false);
    if (p->link && ComparePoint(p, p->link) > 0) {
      sorted = false;
      if (runEnds.size() <= kMergedRuns) runEnds.push_back(p);
    }
    const uint16_t f = p->flags;
    if (f & (PSPointFlags::HoleStart | PSPointFlags::Deleted)) return refuse();
    if (f & kVisited) {
      p->flags = f & static_cast<uint16_t>(~kVisited);
      continue;
    }
    if (!p->prev || !p->next) return refuse();
    walking = p;
    PSPoint* v = p;
    int32_t x1 = p->x, x2 = p->x, y1 = p->y, y2 = p->y;
    int32_t size = 0;
    bool horizontal = p->prev->y == p->y;
    PSPoint* q = p;
    do {
      PSPoint* n = q->next;
      if (!n) return refuse();
      bool h = n->y == q->y;
      if (n->x == q->x) {
        if (h) simple = false;  // an edge of length zero
      } else if (!h) {
        return refuse();  // a slanted edge
      }
      if (h == horizontal) simple = false;
      horizontal = h;
      if (q != p) q->flags |= kVisited;
      if (q->x < v->x || (q->x == v->x && q->y > v->y)) v = q;
      if (recordAt) {
        if (recordAt == recordEnd) growRecord();
        *recordAt++ = Point(q->x, q->y);
      }
      x1 = std::min(x1, q->x);
      x2 = std::max(x2, q->x);
      y1 = std::min(y1, q->y);
      y2 = std::max(y2, q->y);
      ++size;
      q = n;
    } while (q != p);
    pointsRead += size;
    const int32_t ring = int32_t(ringsRead++);
    if (record) record->sizes.push_back(size);
    // A run of repeated vertices at the upper left place turns there from
    // the edge into its first vertex to the edge out of its last: the turn
    // at one of them tells nothing. Such a ring is left to SelectHoles.
    if (SamePosition(v->next, v) || SamePosition(v->prev, v)) return refuse();
    if (Cross(v, v->next, v->prev) < 0) {
      holes.push_back(v);
      holeXs.push_back(v->x);
      holeFirsts.push_back(p);
      holeRings.push_back(ring);
      holePoints += size;
      // Holes this large a share of the list make most of its rings
      // anew in the whole-list cut, and those are walked again: the
      // reading stops here and gives its memory back (the rings are
      // counted by a walk afterwards).
      if (record && holePoints > readCutPoints) dropRecord();
    } else {
      outers.push_back(OuterRing{p, x1, y1, x2, y2, size, ring});
      outerWidths += int64_t(x2) - x1;
      outerHeights += int64_t(y2) - y1;
      extent.Extend(x1, y1);
      extent.Extend(x2, y2);
    }
    walking = nullptr;
  }
  if (record) read.points.resize_uninitialised(size_t(recordAt - read.points.data()));
  if (holes.empty()) {
    // Nothing changes: the rings are the ones read.
    if (record) {
      rings->Swap(read);
      rings->complete = true;
    }
    return true;
  }
  // The room reserved for rings that turned out to be holes or never came
  // goes back before the cut's own arrays are made.
  outers.ShrinkToFit();
  if (record) read.sizes.ShrinkToFit();
  // As the sweep's entry does once the holes are flagged; the stretches of
  // the sorted chain are found on the way where runs are merged.
  if (!sorted) {
    // The rings start elsewhere on the sorted chain.
    dropRecord();
    if (runEnds.size() < kMergedRuns) {
      StretchCutter cutter(size_t(std::max(list.pointCount, 0)),
                           StretchCount(size_t(std::max(list.pointCount, 0))), stretches);
      MergeRuns(list, runEnds, &cutter);
    } else {
      SortPointsByPosition(list, false);
      stretches.clear();
    }
  }
  CountStretchHoles(stretches, holeXs);

  // The rings that take part: the holes, and every other ring whose box
  // meets a stretch of a hole's column where the pass reads edges: first
  // the hole's start (so its enclosing ring is in), then, once the edges
  // above are known, from the start up to the edge above it (an edge that
  // lies between would be above instead, and one at the height of either
  // would be counted there). Where a column holds several holes, the order
  // in which the sweep cuts them follows the nodes of every edge of the
  // column below them: the stretch reaches down without limit there.
  // Rings that meet none of these are neither read nor rewritten.
  for (PSPoint* h : holes) h->flags |= PSPointFlags::HoleStart;
  std::vector<uint8_t> chosen(outers.size(), 0);
  std::vector<ColumnSpan> spans;
  spans.reserve(holes.size());
  for (PSPoint* h : holes) spans.push_back(ColumnSpan{h->x, h->y, h->y});
  auto byColumn = [](const ColumnSpan& a, const ColumnSpan& b) {
    return a.x != b.x ? a.x < b.x : a.lo < b.lo;
  };
  std::sort(spans.begin(), spans.end(), byColumn);
  // A column of several holes reaches down without limit from the start.
  {
    size_t kept = 0;
    for (size_t i = 0; i < spans.size();) {
      size_t j = i + 1;
      while (j < spans.size() && spans[j].x == spans[i].x) ++j;
      spans[kept++] = j - i > 1 ? ColumnSpan{spans[i].x, INT32_MIN, spans[j - 1].hi} : spans[i];
      i = j;
    }
    spans.resize(kept);
  }
  std::vector<uint32_t> fresh;
  // Where the holes and the rings around them hold much of the list, the
  // list is cut whole: its chain is in order already, while the rings
  // taken apart would have to be sorted. So is a list whose cut these
  // rings cannot tell: by the whole-list cut, or the scan sweep where that
  // refuses, as the sweep's entry cuts it.
  const int64_t limit = wholeCutPoints;
  auto cutWhole = [&]() {
    if (!record || !simple) {
      dropRecord();
      CutWholeListAndSimplify(list, simple, holes.size(), nullptr,
                              rings ? &rings->deletedLeft : nullptr, &stretches);
      return true;
    }
    // The rings the cuts made are read again; the others keep their
    // reading.
    const int32_t before = list.pointCount;
    WholeCuts made;
    CutWholeListAndSimplify(list, simple, holes.size(), &made, nullptr, &stretches);
    if (made.told && ReadWholeCutRings(list, made, outers, holeFirsts, holeRings,
                                       pointsRead + (int64_t(list.pointCount) - before),
                                       read)) {
      rings->Swap(read);
      rings->complete = true;
    }
    dropRecord();
    return true;
  };
  int64_t takingPart = holePoints;
  if (takingPart > limit) return cutWhole();
  RingsAcross across(outers, outerWidths, extent);
  // The edge above a hole lies about as far above it as the rings are
  // high: the rings that the first round's stretches may grow to meet are
  // taken aside while all rings are read, if they lie no further above the
  // hole starts than a few times that.
  const int32_t reach = outers.size() == 0
                            ? 0
                            : int32_t(std::min<int64_t>(INT32_MAX, 4 * (outerHeights / int64_t(outers.size()))));
  std::vector<uint32_t> near;
  ChooseRingsMeeting(outers, chosen, spans, extent, fresh, takingPart, limit, across, reach, &near);
  std::vector<ColumnSpan> looked = spans, grown;  // the stretches of the last round, those that grew
  ChainOrder order;
  order.AddRings(holeFirsts.size(), [&](size_t k) { return holeFirsts[k]; });
  std::vector<PSPoint*> points;
  std::vector<Cut> cuts;
  constexpr int kRounds = 4;
  for (int round = 0;; ++round) {
    if (round == kRounds) return cutWhole();
    if (takingPart > limit) return cutWhole();
    order.AddRings(fresh.size(), [&](size_t k) { return outers[fresh[k]].first; });
    fresh.clear();
    order.Order(points);
    CutFinder finder(points.size(), simple ? holes.size() : SIZE_MAX);
    constexpr size_t kAhead = 12;
    // The records themselves are drawn in twice as far ahead, so that
    // reading their ring links to draw in the neighbours does not wait.
    for (size_t i = 0; i < points.size(); ++i) {
      if (i + 2 * kAhead < points.size()) __builtin_prefetch(points[i + 2 * kAhead]);
      if (i + kAhead < points.size()) {
        __builtin_prefetch(points[i + kAhead]->next);
        __builtin_prefetch(points[i + kAhead]->prev);
      }
      if (!finder.Visit(points[i])) return cutWhole();
    }
    cuts.clear();
    if (!finder.Finish(true, cuts)) return cutWhole();
    // The stretches the result was read from; the cuts come column by
    // column.
    spans.clear();
    for (size_t i = 0; i < cuts.size();) {
      const int32_t x = cuts[i].hole->x;
      int32_t lo = cuts[i].hole->y, hi = INT32_MIN;
      size_t j = i;
      for (; j < cuts.size() && cuts[j].hole->x == x; ++j) {
        const Cut& c = cuts[j];
        lo = std::min(lo, c.hole->y);
        hi = std::max(hi, c.above == 0 ? INT32_MAX
                                       : reinterpret_cast<const PSPoint*>(c.above & ~kTagMask)->y);
      }
      if (j - i > 1) lo = INT32_MIN;
      spans.push_back(ColumnSpan{x, lo, hi});
      i = j;
    }
    // Every ring whose box meets a stretch looked at before was chosen
    // then: only the stretches that reach beyond their column's stretch of
    // the round before can meet more (both lists go by column).
    // After the first round, where they grew within the reach, only the
    // rings taken aside can meet more.
    grown.clear();
    bool withinReach = round == 0;
    for (size_t i = 0, k = 0; i < spans.size(); ++i) {
      const ColumnSpan& s = spans[i];
      while (k < looked.size() && looked[k].x < s.x) ++k;
      const bool column = k < looked.size() && looked[k].x == s.x && looked[k].lo <= s.lo;
      if (column && s.hi <= looked[k].hi) continue;
      if (!column || int64_t(s.hi) > int64_t(looked[k].hi) + reach) withinReach = false;
      grown.push_back(s);
    }
    looked.swap(spans);
    const size_t added =
        withinReach
            ? ChooseNearRingsMeeting(outers, chosen, near, grown, fresh, takingPart, limit)
            : ChooseRingsMeeting(outers, chosen, grown, extent, fresh, takingPart, limit, across);
    if (added == 0) break;
    // Rings whose boxes meet a stretch while none of their edges does (the
    // edge above every hole stays the lowest above it, and a column of
    // several holes, whose stretch reaches down without limit, holds no
    // edge of theirs) change none of the cuts: they need not be read.
    if (takingPart <= limit &&
        std::none_of(fresh.begin(), fresh.end(),
                     [&](uint32_t i) { return RingMeetsStretches(outers[i].first, looked); }))
      break;
  }

  const int32_t pointsBefore = list.pointCount;
  std::vector<PSPoint*> pushed, cutRings, sources;
  MakeCuts(list, cuts, &pushed, &cutRings, &sources);
  // Where every ring turned at every vertex before the cut and no two
  // vertices of a run in line around the cuts share a place, taking the
  // runs out is what simplifying every ring does: only the vertices around
  // the cuts are looked at, and the ones taken out are taken off the chain
  // where the chosen rings' order finds them. Else every ring is
  // simplified, and counted afterwards.
  const size_t pushedCount = pushed.size();
  std::vector<const PSPoint*> freed;
  if (!simple || !SimplifyAfterCuts(list, sources, &pushed, &freed, false)) {
    dropRecord();
    Simplify(list, 0);
    return true;
  }
  std::vector<int32_t> gone;
  if (record) {
    MarkRingsThrough(cutRings);
    // The rings read before that the cuts joined: every vertex of them lies
    // on a ring the cuts made, or was taken out.
    constexpr uint16_t kJoined = kVisited | PSPointFlags::Deleted;
    for (size_t k = 0; k < holes.size(); ++k)
      if (holeFirsts[k]->flags & kJoined) gone.push_back(holeRings[k]);
    for (size_t i = 0; i < outers.size(); ++i)
      if (chosen[i] && (outers[i].first->flags & kJoined)) gone.push_back(outers[i].ring);
  }
  TakeOffDeleted(list, pushedCount, freed, points);
  if (record) {
    // The rings the cuts made start at the new vertices, at the chain's head.
    const int64_t total = pointsRead + (int64_t(list.pointCount) - pointsBefore);
    const std::vector<PSPoint*> seq(pushed.rbegin(), pushed.rend());
    if (ReadCutRings(list, seq, gone, total, read, points.size() + pushed.size())) {
      rings->Swap(read);
      rings->complete = true;
    } else {
      UnmarkRingsThrough(cutRings);
    }
  }
  return true;
}

bool CutChopPiecesOpen(PSList& list, const ChopPieceRings& pieces, bool* deletedLeft) {
  if (deletedLeft) *deletedLeft = false;
  if (!pieces.known) return false;
  if (!list.head) return true;
  // The holes as the walk of CutAxisParallelHolesLocally finds them: the
  // rings that turn clockwise at their upper left vertex, from which they
  // are cut.
  std::vector<PSPoint*> holes;
  std::vector<int32_t> holeXs;  // the columns of their starts
  int64_t holePoints = 0;
  for (const ChopPieceRings::Ring& r : pieces.rings) {
    PSPoint* v = r.upperLeft;
    if (v == nullptr) return false;  // which of two the walk takes is its order's
    if (Cross(v, v->next, v->prev) < 0) {
      holes.push_back(v);
      holeXs.push_back(v->x);
      holePoints += r.points;
    }
  }
  if (holes.empty()) return true;
  // Few holes are cut where they lie: that takes the rings' boxes.
  if (holePoints <= int64_t(list.pointCount) / kLocalShare) return false;
  // Each run of pieces ascends; the chain descends only where one run
  // meets the next.
  // Where runs are merged, the stretches of the sorted chain are found on
  // the way.
  std::vector<PSPoint*> runEnds;
  for (PSPoint* t : pieces.runTails)
    if (t->link && ComparePoint(t, t->link) > 0) runEnds.push_back(t);
  std::vector<ChainStretch> stretches;
  if (!runEnds.empty()) {
    if (runEnds.size() < kMergedRuns) {
      StretchCutter cutter(size_t(std::max(list.pointCount, 0)),
                           StretchCount(size_t(std::max(list.pointCount, 0))), stretches);
      MergeRuns(list, runEnds, &cutter);
      CountStretchHoles(stretches, holeXs);
    } else {
      SortPointsByPosition(list, false);
    }
  }
  for (PSPoint* h : holes) h->flags |= PSPointFlags::HoleStart;
  // The sweep's rings turn at every vertex and have no edge of length 0.
  CutWholeListAndSimplify(list, true, holes.size(), nullptr, deletedLeft, &stretches);
  return true;
}

}  // namespace velmar
