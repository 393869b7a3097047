// Booleans of axis-parallel input by interval counts along the sweep line.
//
// The sweep line is the set of intervals [y, next y) between the
// breakpoints of a sorted map; each interval holds the winding counts of
// both operands of the slab to the right of the line. At each x the
// vertical input edges there add their +1 (running down: the inside lies
// east) or -1 (running up) to the intervals they span. Then the touched
// stretch of the line is walked bottom-up, breakpoint by breakpoint:
// - an interval whose inside state differs west and east of x is a piece
//   of a vertical output edge; neighbouring pieces of one direction form
//   one edge;
// - a breakpoint between an inside and an outside interval carries a
//   horizontal output edge in the slab; it starts at the x where that
//   boundary appears and ends where it changes.
// Where a vertical and a horizontal output edge meet there is a vertex;
// where four meet (two rings touching at a corner, inside quadrants on
// one diagonal) there are two, one for each inside quadrant. Vertices come
// out in (x, then y) order, the one of the upper quadrant first, and are
// linked into rings as the edges close, with the inside on the left.
// Breakpoints whose intervals have equal counts are merged away, so the
// line holds only the breakpoints of the edges that cross it.
#include "geometry/rect_sweep.h"

#include "foundation/parallel_parts.h"
#include "foundation/scratch_array.h"
#include "geometry/point_list_order.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <memory>
#include <new>
#include <vector>

namespace velmar {

namespace {

bool enabledFlag = true;

// A vertical input edge: at x from lo to hi (lo < hi); d1 and d2 are the
// changes of the first and second operand's counts east of it.
struct VerticalEdge {
  int32_t x;
  int32_t lo;
  int32_t hi;
  int16_t d1;
  int16_t d2;
};

// The edges of a sweep, in the blocks of scratch arrays: once the sweep is
// done, the next large scratch array of the task (such as the hole cut of
// the stored result) fits where they were.
using EdgeVector = std::vector<VerticalEdge, ScratchAllocator<VerticalEdge>>;

// Inside state of a region for the code: 1 inside, 0 outside (the rules of
// EdgeClassDecision).
template <BooleanOpCode C>
inline int StateOf(int32_t c1, int32_t c2) {
  if constexpr (C == BooleanOpCode::Merge) {
    return c1 > 0 ? 1 : 0;
  } else if constexpr (C == BooleanOpCode::Or) {
    return int64_t(c1) + c2 > 0 ? 1 : 0;
  } else if constexpr (C == BooleanOpCode::Overlap) {
    return c1 >= 2 ? 1 : 0;
  } else if constexpr (C == BooleanOpCode::And) {
    return c1 > 0 && c2 > 0 ? 1 : 0;
  } else if constexpr (C == BooleanOpCode::Diff) {
    return c1 > 0 && c2 <= 0 ? 1 : 0;
  } else if constexpr (C == BooleanOpCode::Xor) {
    return (c1 > 0) != (c2 > 0) ? 1 : 0;
  } else {
    static_assert(C == BooleanOpCode::NegativeWinding);
    return c1 < 0 ? 1 : 0;
  }
}

// Sorts the edges by x, then lo: least significant digit first, 16 bits a
// pass, passes over a digit that all edges share skipped.
void SortEdges(EdgeVector& a) {
  const size_t n = a.size();
  if (n < 2) return;
  auto key = [](const VerticalEdge& e) {
    return (uint64_t(uint32_t(e.x) ^ 0x80000000u) << 32) |
           uint64_t(uint32_t(e.lo) ^ 0x80000000u);
  };
  if (n < 1024) {
    std::sort(a.begin(), a.end(), [&](const VerticalEdge& u, const VerticalEdge& v) {
      return key(u) < key(v);
    });
    return;
  }
  EdgeVector b(n);
  std::vector<uint32_t> count(1 << 16);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(count.begin(), count.end(), 0u);
    for (const VerticalEdge& e : a) ++count[(key(e) >> shift) & 0xFFFF];
    if (count[(key(a[0]) >> shift) & 0xFFFF] == n) continue;
    uint32_t sum = 0;
    for (uint32_t& c : count) {
      const uint32_t t = c;
      c = sum;
      sum += t;
    }
    for (const VerticalEdge& e : a) b[count[(key(e) >> shift) & 0xFFFF]++] = e;
    a.swap(b);
  }
}

// A maximal straight run of an axis-parallel ring: from (x1, y1) to
// (x2, y2), x1 <= x2 and y1 <= y2; index is its place on the ring.
struct Run {
  int32_t x1, y1, x2, y2;
  uint32_t index;
  bool Vertical() const { return x1 == x2; }
};

struct RingScratch {
  std::vector<Point> points;
  EdgeVector edges;
  std::vector<Run> runs;
};

// The vertical edge a-b of an operand (d1 or d2 set), if a-b is vertical
// and not empty.
inline void PushVertical(Point a, Point b, bool second,
                         EdgeVector& edges) {
  if (a.x != b.x || a.y == b.y) return;
  // Running down puts the inside east: +1 to the east.
  const int16_t d = a.y > b.y ? 1 : -1;
  edges.push_back(VerticalEdge{a.x, std::min(a.y, b.y), std::max(a.y, b.y),
                               int16_t(second ? 0 : d), int16_t(second ? d : 0)});
}
inline void PushVertical(const PSPoint* a, const PSPoint* b, bool second,
                         EdgeVector& edges) {
  PushVertical(Point(a->x, a->y), Point(b->x, b->y), second, edges);
}

// Whether p lies on a ring of four vertices (which, axis-parallel, cannot
// cross itself).
inline bool OnFourVertexRing(const PSPoint* p) {
  const PSPoint* q = p->next;
  if (!q || !(q = q->next) || !(q = q->next)) return false;
  return q->next == p;
}

template <BooleanOpCode C>
bool Sweep(const EdgeVector& edges, PSList& out,
           bool* negativeFirst = nullptr);

// The vertical edges of the rings of a sweep's output, of one operand.
void AppendVerticals(const PSList& rings, bool second, EdgeVector& edges) {
  for (const PSPoint* p = rings.head; p; p = p->link) PushVertical(p, p->next, second, edges);
}

// The lobes of an axis-parallel ring that winds around some region
// clockwise and around another counter-clockwise (a "bow tie"): the
// regions it winds around positively and those it winds around negatively,
// each as counter-clockwise rings, appended to edges as vertical edges of
// the operand. False, edges unchanged, when the ring winds one way only.
// ring holds the ring's own edges as first-operand edges; it is sorted.
bool AppendLobes(EdgeVector& ring, bool second,
                 EdgeVector& edges) {
  SortEdges(ring);
  ScratchList neg;
  if (!Sweep<BooleanOpCode::NegativeWinding>(ring, neg.list) || !neg.list.head) return false;
  ScratchList pos;
  if (!Sweep<BooleanOpCode::Or>(ring, pos.list) || !pos.list.head) return false;
  AppendVerticals(pos.list, second, edges);
  AppendVerticals(neg.list, second, edges);
  return true;
}

// Whether runs i and j (i < j) follow each other on a ring of m runs.
inline bool Neighbours(uint32_t i, uint32_t j, size_t m) {
  return j == i + 1 || (i == 0 && j + 1 == m);
}

inline bool BoxesMeet(const Run& a, const Run& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// Whether two runs that are not neighbours share a point: a few runs pair
// by pair, more by a sweep over x that keeps the horizontal runs spanning
// the current x ordered by y.
bool RunsMeet(std::vector<Run>& runs) {
  const size_t m = runs.size();
  if (m <= 32) {
    for (size_t i = 0; i < m; ++i)
      for (size_t j = i + 1; j < m; ++j)
        if (!Neighbours(uint32_t(i), uint32_t(j), m) && BoxesMeet(runs[i], runs[j])) return true;
    return false;
  }
  // Vertical runs on one x that overlap: runs were merged where straight,
  // so two vertical runs are never neighbours.
  std::vector<const Run*> verticals, horizontals;
  for (const Run& r : runs) (r.Vertical() ? verticals : horizontals).push_back(&r);
  std::sort(verticals.begin(), verticals.end(), [](const Run* a, const Run* b) {
    return a->x1 != b->x1 ? a->x1 < b->x1 : a->y1 < b->y1;
  });
  int32_t top = 0;  // the highest top so far on this x
  for (size_t i = 0; i < verticals.size(); ++i) {
    if (i > 0 && verticals[i]->x1 == verticals[i - 1]->x1) {
      if (verticals[i]->y1 <= top) return true;
      top = std::max(top, verticals[i]->y2);
    } else {
      top = verticals[i]->y2;
    }
  }
  std::vector<const Run*> starts = horizontals, ends = horizontals;
  std::sort(starts.begin(), starts.end(), [](const Run* a, const Run* b) { return a->x1 < b->x1; });
  std::sort(ends.begin(), ends.end(), [](const Run* a, const Run* b) { return a->x2 < b->x2; });
  std::set<std::pair<int32_t, uint32_t>> active;  // (y, index) of spanning runs
  size_t is = 0, ie = 0, iv = 0;
  while (iv < verticals.size() || is < starts.size()) {
    int32_t x = INT32_MAX;
    if (is < starts.size()) x = starts[is]->x1;
    if (iv < verticals.size()) x = std::min(x, verticals[iv]->x1);
    // Runs that ended before x leave; those that end at x stay for now.
    for (; ie < ends.size() && ends[ie]->x2 < x; ++ie)
      active.erase({ends[ie]->y1, ends[ie]->index});
    for (; is < starts.size() && starts[is]->x1 == x; ++is) {
      const auto it = active.emplace(starts[is]->y1, starts[is]->index).first;
      if (it != active.begin() && std::prev(it)->first == it->first) return true;
      if (std::next(it) != active.end() && std::next(it)->first == it->first) return true;
    }
    for (; iv < verticals.size() && verticals[iv]->x1 == x; ++iv) {
      const Run& v = *verticals[iv];
      for (auto it = active.lower_bound({v.y1, 0}); it != active.end() && it->first <= v.y2; ++it) {
        const uint32_t i = std::min(v.index, it->second), j = std::max(v.index, it->second);
        if (!Neighbours(i, j, m)) return true;
      }
    }
  }
  return false;
}

// Whether an axis-parallel ring (its n vertices in order) passes some point
// twice: two of its straight runs that do not follow each other share a
// point, or a run turns back on the one before it. Rings of four runs are
// rectangles. Only such a ring can wind around regions in both senses.
bool RingMeetsItself(const Point* ring, size_t n, std::vector<Run>& runs) {
  runs.clear();
  std::vector<int> dirs;  // 0 east, 1 north, 2 west, 3 south
  std::vector<std::pair<Point, Point>> spans;
  for (size_t i = 0; i < n; ++i) {
    const Point a = ring[i], b = ring[(i + 1) % n];
    if (a.x == b.x && a.y == b.y) continue;
    const int dir = a.y == b.y ? (b.x > a.x ? 0 : 2) : (b.y > a.y ? 1 : 3);
    if (!dirs.empty() && dirs.back() == dir) {
      spans.back().second = b;
      continue;
    }
    if (!dirs.empty() && dirs.back() == (dir + 2) % 4) return true;  // turns back on itself
    dirs.push_back(dir);
    spans.push_back({a, b});
  }
  if (dirs.size() >= 2 && dirs.back() == dirs.front()) {
    spans.front().first = spans.back().first;
    spans.pop_back();
    dirs.pop_back();
  } else if (dirs.size() >= 2 && (dirs.back() + 2) % 4 == dirs.front()) {
    return true;
  }
  // Four runs or fewer, none turning back: a rectangle.
  if (spans.size() <= 4) return false;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Point a = spans[i].first, b = spans[i].second;
    runs.push_back(Run{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                       std::max(a.y, b.y), uint32_t(i)});
  }
  return RunsMeet(runs);
}

// Reads one ring whole from p (not a ring of four vertices), marking its
// vertices Visited: its vertical edges go to edges, or, when it is a bow
// tie, those of its lobes. False when the input is not for this path.
bool CollectRing(PSPoint* p, bool firstOnly, bool lobes, RingScratch& scratch,
                 EdgeVector& edges) {
  constexpr uint16_t kClassBits = PSPointFlags::EdgeClassMask;
  constexpr uint16_t kSecond = PSPointFlags::SecondLayer;
  const bool second = (p->flags & kSecond) != 0;
  scratch.points.clear();
  scratch.edges.clear();
  PSPoint* a = p;
  do {
    PSPoint* b = a->next;
    if (!b || !a->prev) return false;
    if (a->flags & (kClassBits | PSPointFlags::Visited)) return false;
    if ((a->flags ^ b->flags) & kSecond) return false;
    if (a->x != b->x && a->y != b->y) return false;
    a->flags |= PSPointFlags::Visited;
    scratch.points.push_back(Point(a->x, a->y));
    PushVertical(a, b, false, scratch.edges);
    a = b;
  } while (a != p);
  if (firstOnly && second) return true;
  if (lobes && scratch.points.size() >= 6 &&
      RingMeetsItself(scratch.points.data(), scratch.points.size(), scratch.runs) &&
      AppendLobes(scratch.edges, second, edges))
    return true;
  for (VerticalEdge e : scratch.edges) {
    if (second) std::swap(e.d1, e.d2);
    edges.push_back(e);
  }
  return true;
}

// Reads the operands into vertical edges. False when the input is not for
// this path. Rings of four vertices are read point by point; others whole,
// so that a bow tie is found and read as its lobes.
bool CollectEdges(const PSList& list, bool firstOnly, bool lobes,
                  EdgeVector& edges) {
  constexpr uint16_t kClassBits = PSPointFlags::EdgeClassMask;
  constexpr uint16_t kSecond = PSPointFlags::SecondLayer;
  edges.reserve(size_t(list.pointCount > 0 ? list.pointCount : 0) / 2 + 1);
  std::vector<PSPoint*> walked;  // first vertices of the rings read whole
  RingScratch scratch;
  bool ok = true;
  for (PSPoint* p = list.head; p; p = p->link) {
    if (p->flags & PSPointFlags::Visited) continue;  // read with its ring
    const PSPoint* q = p->next;
    if (!q || !p->prev) {  // an open chain or a lone point
      ok = false;
      break;
    }
    if (!OnFourVertexRing(p)) {
      walked.push_back(p);
      if (!CollectRing(p, firstOnly, lobes, scratch, edges)) {
        ok = false;
        break;
      }
      continue;
    }
    if ((p->flags & kClassBits) || ((p->flags ^ q->flags) & kSecond)) {
      ok = false;
      break;
    }
    if (p->x == q->x) {
      const bool second = (p->flags & kSecond) != 0;
      if (!(firstOnly && second)) PushVertical(p, q, second, edges);
    } else if (p->y != q->y) {
      ok = false;
      break;
    }
  }
  for (PSPoint* s : walked)
    for (PSPoint* a = s; a && (a->flags & PSPointFlags::Visited); a = a->next)
      a->flags &= uint16_t(~PSPointFlags::Visited);
  return ok;
}

// One interval [key, next key) of the sweep line.
struct Interval {
  int32_t c1 = 0;           // counts of the slab east of the line
  int32_t c2 = 0;
  uint32_t stamp = 0;       // the step in which westState was taken
  int8_t westState = 0;     // state west of the line, valid when stamp is
                            // the current step
  int8_t openDir = 0;       // +1 east, -1 west: the horizontal output edge
  PSPoint* open = nullptr;  // along the breakpoint, from this west vertex
};

// Directions: a horizontal edge runs east (+1, inside above) or west (-1,
// inside below); a vertical edge runs north (+1, inside west) or south
// (-1, inside east).
inline void LinkHorizontal(PSPoint* west, PSPoint* east, int dir) {
  if (dir > 0)
    LinkPoints(west, east);
  else
    LinkPoints(east, west);
}
inline void LinkVertical(PSPoint* low, PSPoint* high, int dir) {
  if (dir > 0)
    LinkPoints(low, high);
  else
    LinkPoints(high, low);
}

// Nodes of the sweep line from blocks of one sweep, recycled through a free
// list: the line inserts and removes a breakpoint for nearly every edge.
class NodeArena {
 public:
  void* Take(size_t size) {
    if (free_) {
      void* p = free_;
      free_ = *static_cast<void**>(p);
      return p;
    }
    size = (size + 15) & ~size_t(15);
    if (blocks_.empty() || used_ + size > kBlockBytes) {
      blocks_.emplace_back(new char[kBlockBytes]);
      used_ = 0;
    }
    void* p = blocks_.back().get() + used_;
    used_ += size;
    return p;
  }
  void Give(void* p) {
    *static_cast<void**>(p) = free_;
    free_ = p;
  }

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  void* free_ = nullptr;
};

// Allocator of the line's map: single nodes from the arena (every node of
// one map has one size), anything else from the heap.
template <class T>
struct ArenaAllocator {
  using value_type = T;
  NodeArena* arena;
  explicit ArenaAllocator(NodeArena* a) : arena(a) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& o) : arena(o.arena) {}
  T* allocate(size_t n) {
    if (n == 1) return static_cast<T*>(arena->Take(sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    if (n == 1)
      arena->Give(p);
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const ArenaAllocator<U>& o) const {
    return arena == o.arena;
  }
};

template <BooleanOpCode C>
class RectSweep {
 public:
  explicit RectSweep(PSList& out)
      : out_(out), line_(std::less<int64_t>(), Alloc(&arena_)) {
    line_.emplace(INT64_MIN, Interval{});
  }

  // Sweeps the sorted edges; false when a region is neither inside nor
  // outside, or the edges do not close.
  bool Run(const EdgeVector& edges) {
    const size_t n = edges.size();
    size_t i = 0;
    while (i < n) {
      const int32_t x = edges[i].x;
      ++stamp_;
      // All edges at x first, in stretches of edges that overlap or abut:
      // merging breakpoints away before every stretch is walked would lose
      // the west states of the untouched intervals between stretches.
      stretches_.clear();
      while (i < n && edges[i].x == x) {
        size_t j = i + 1;
        int64_t hi = edges[i].hi;
        for (; j < n && edges[j].x == x && edges[j].lo <= hi; ++j)
          hi = std::max<int64_t>(hi, edges[j].hi);
        if (j == i + 1) {
          // A lone edge: the walk adds its counts as it passes.
          const Iter first = Breakpoint(edges[i].lo);
          BreakpointAbove(first, hi);
          stretches_.push_back(Stretch{first, hi, first, edges[i].d1, edges[i].d2});
        } else {
          const Iter first = Apply(edges[i]);
          for (size_t k = i + 1; k < j; ++k) Apply(edges[k]);
          stretches_.push_back(Stretch{first, hi, first, 0, 0});
        }
        i = j;
      }
      for (Stretch& s : stretches_)
        if (!Walk(s, x)) return false;
      for (const Stretch& s : stretches_) {
        const Iter below = std::prev(s.top);
        if (SameCounts(s.top->second, below->second)) line_.erase(s.top);
      }
    }
    return line_.size() == 1;
  }

  // Whether some region of the sweep had a first-operand count below 0.
  bool NegativeFirst() const { return negative1_; }

 private:
  using Alloc = ArenaAllocator<std::pair<const int64_t, Interval>>;
  using Line = std::map<int64_t, Interval, std::less<int64_t>, Alloc>;
  using Iter = Line::iterator;

  struct Stretch {
    Iter first;
    int64_t hi;
    Iter top;     // the breakpoint at hi, once walked
    int16_t d1;   // counts the walk adds below hi (a lone edge; otherwise
    int16_t d2;   // they were added before the walk)
  };

  static int State(const Interval& v) { return StateOf<C>(v.c1, v.c2); }
  int WestState(const Interval& v) const {
    return v.stamp == stamp_ ? v.westState : State(v);
  }

  // The breakpoint at y, made by splitting the interval that holds y.
  Iter Breakpoint(int64_t y) { return SplitAt(y, line_.lower_bound(y)); }

  // The breakpoint at y above `from` (y > from's key): a few steps up from
  // there, where the other end of an edge usually is, else a search.
  Iter BreakpointAbove(Iter from, int64_t y) {
    Iter it = std::next(from);
    for (int steps = 0; it != line_.end() && it->first < y; ++it)
      if (++steps == 8) return Breakpoint(y);
    return SplitAt(y, it);
  }

  // The breakpoint at y given the first breakpoint at or above y.
  Iter SplitAt(int64_t y, Iter it) {
    if (it != line_.end() && it->first == y) return it;
    const Interval& below = std::prev(it)->second;
    Interval v;
    v.c1 = below.c1;
    v.c2 = below.c2;
    v.stamp = stamp_;
    v.westState = int8_t(WestState(below));
    return line_.emplace_hint(it, y, v);
  }

  Iter Apply(const VerticalEdge& e) {
    const Iter first = Breakpoint(e.lo);
    const Iter last = BreakpointAbove(first, e.hi);
    for (Iter it = first; it != last; ++it) {
      Interval& v = it->second;
      if (v.stamp != stamp_) {
        v.westState = int8_t(State(v));
        v.stamp = stamp_;
      }
      v.c1 += e.d1;
      v.c2 += e.d2;
    }
    return first;
  }

  static bool SameCounts(const Interval& a, const Interval& b) {
    return a.c1 == b.c1 && a.c2 == b.c2;
  }

  // Walks the breakpoints of the stretch from `first` up to the one at hi
  // (returned in top), adding the stretch's own counts to the intervals
  // below hi when it is a lone edge, and puts out the vertices where output
  // edges meet. Breakpoints
  // below hi whose interval has the counts of the one below go; the one at
  // hi is left to the caller: its interval was not changed, and merging it
  // into the changed one below before every stretch at x is walked would
  // give it that interval's west state.
  bool Walk(Stretch& s, int32_t x) {
    const int64_t hi = s.hi;
    PSPoint* runLow = nullptr;  // lower vertex of the open vertical edge
    int runDir = 0;
    Iter below = std::prev(s.first);
    int eastBelow = State(below->second);
    for (Iter it = s.first;;) {
      Interval& v = it->second;
      const int west = WestState(v);
      if (it->first != hi) {
        v.c1 += s.d1;
        v.c2 += s.d2;
        // Every interval whose counts changed at x is walked here with
        // its final counts.
        if (v.c1 < 0) negative1_ = true;
      }
      const int east = State(v);
      if (west < 0 || east < 0 || eastBelow < 0) return false;
      const int oldH = v.open ? v.openDir : 0;
      const int newH = eastBelow == east ? 0 : (east ? 1 : -1);
      const int vA = west == east ? 0 : (east ? -1 : 1);
      if (oldH != newH || runDir != vA) {
        const int32_t y = int32_t(it->first);
        const int hW = oldH != newH ? oldH : 0;
        const int hE = oldH != newH ? newH : 0;
        const int vS = runDir != vA ? runDir : 0;
        const int vN = runDir != vA ? vA : 0;
        PSPoint* westVertex = v.open;
        if (hW && hE && vS && vN) {
          // Two rings touch here: one vertex per inside quadrant, the
          // upper one first.
          PSPoint* up = AppendPoint(out_, x, y);
          PSPoint* down = AppendPoint(out_, x, y);
          const bool westUp = west == 1;  // the north-west quadrant is inside
          LinkHorizontal(westVertex, westUp ? up : down, hW);
          LinkVertical(runLow, down, vS);
          v.open = westUp ? down : up;
          v.openDir = int8_t(hE);
          runLow = up;
          runDir = vN;
        } else {
          if ((hW != 0) + (hE != 0) != 1 || (vS != 0) + (vN != 0) != 1) return false;
          PSPoint* p = AppendPoint(out_, x, y);
          if (hW) {
            LinkHorizontal(westVertex, p, hW);
            v.open = nullptr;
            v.openDir = 0;
          } else {
            v.open = p;
            v.openDir = int8_t(hE);
          }
          if (vS) {
            LinkVertical(runLow, p, vS);
            runLow = nullptr;
            runDir = 0;
          } else {
            runLow = p;
            runDir = vN;
          }
        }
      }
      eastBelow = east;
      if (it->first == hi) {
        s.top = it;
        break;
      }
      const Iter next = std::next(it);
      if (SameCounts(v, below->second))
        line_.erase(it);
      else
        below = it;
      it = next;
    }
    return runDir == 0;
  }


  PSList& out_;
  NodeArena arena_;  // before the line: the line's nodes live in it
  Line line_;
  std::vector<Stretch> stretches_;
  uint32_t stamp_ = 0;
  bool negative1_ = false;
};

template <BooleanOpCode C>
bool Sweep(const EdgeVector& edges, PSList& out,
           bool* negativeFirst) {
  RectSweep<C> sweep(out);
  const bool done = sweep.Run(edges);
  if (negativeFirst) *negativeFirst = sweep.NegativeFirst();
  return done;
}

// --- Both tile sets of a chop in one sweep ---------------------------------

// A vertical edge of a chop: of the ring (d1) or of a box of set 0 (d2) or
// set 1 (d3); each change is -1, 0 or +1.
struct ChopEdge {
  int32_t x;
  int32_t lo;
  int32_t hi;
  int8_t d1;
  int8_t d2;
  int8_t d3;
};

// A breakpoint of a chop's line between two columns of edges, and the
// counts of the interval above it.
struct ChopLineCell {
  int64_t y;
  int32_t c[3];
  bool operator==(const ChopLineCell&) const = default;
};

// The AND of one ring with the boxes of set 0 and, apart, with those of set
// 1, in one sweep: each interval holds the ring's count and both sets'
// counts, and the walk puts out the vertices of each output as the sweep of
// that set alone (RectSweep<And> over the ring's and the set's edges) puts
// them out. The vertices of an output come from the places where its
// inside state changes, which are the same whatever other breakpoints the
// line holds: a breakpoint kept for the other set's counts lies between
// intervals of one state of this output and carries no edge of it, and the
// walk over an interval that neither this output's edges nor the ring's
// touched at x sees the same state west and east of it. So each output
// gets the same vertices, linked alike, in the same order. Output takes
// the vertices: ListOutput, or LogOutput where a stripe of the columns is
// swept on a thread of its own.
template <class Output>
class ChopSweep {
 public:
  using Ref = typename Output::Ref;
  static constexpr Ref kNone = Output::kNone;

  // A piece's ring as it closed: its upper left vertex (kNone when two
  // vertices share that place) and its vertex count.
  struct ClosedRing {
    Ref upperLeft;
    int32_t points;
  };

  using LineCell = ChopLineCell;

  // With rings, the rings of each output are followed as they close
  // (TrackedRings).
  explicit ChopSweep(Output output, bool rings = false)
      : out_(std::move(output)), track_(rings), line_(&arena_) {}

  // False when an output's edges do not close (the sweeps alone refuse
  // too, or differ: the caller runs them), or when the line grows beyond
  // kMostBlocks blocks: the blocks' index is kept in one array, whose
  // update at a split or a join costs its length, and the sweeps of the
  // sets alone, whose lines are trees, take such a ring at no more than a
  // logarithm per breakpoint.
  bool Run(const ChopEdge* edges, size_t n) { return RunColumns(edges, n) && line_.Size() == 1; }

  // Run over the edges of a stripe of columns, the line left as the last
  // column leaves it. With bounded, false also when the line holds more
  // than kMostBreakpoints after a column, whatever its blocks: the line of
  // a sweep over all columns holds the same breakpoints after that column,
  // and so never more blocks than kMostBlocks.
  bool RunColumns(const ChopEdge* edges, size_t n, bool bounded = false) {
    size_t i = 0;
    while (i < n) {
      const int32_t x = edges[i].x;
      ++stamp_;
      stretches_.clear();
      while (i < n && edges[i].x == x) {
        size_t j = i + 1;
        int64_t hi = edges[i].hi;
        for (; j < n && edges[j].x == x && edges[j].lo <= hi; ++j)
          hi = std::max<int64_t>(hi, edges[j].hi);
        if (j == i + 1) {
          Cell* const first = Breakpoint(edges[i].lo);
          BreakpointAbove(first, hi);
          stretches_.push_back(
              Stretch{first, hi, first, edges[i].d1, edges[i].d2, edges[i].d3});
        } else {
          Cell* const first = Apply(edges[i]);
          for (size_t k = i + 1; k < j; ++k) Apply(edges[k]);
          stretches_.push_back(Stretch{first, hi, first, 0, 0, 0});
        }
        i = j;
      }
      for (Stretch& s : stretches_)
        if (!Walk(s, x)) return false;
      for (const Stretch& s : stretches_) {
        const Cell* below = line_.Prev(s.top);
        if (SameCounts(*s.top, *below)) line_.Erase(s.top);
      }
      if (bounded ? line_.Size() > kMostBreakpoints : line_.Blocks() > kMostBlocks) return false;
    }
    return true;
  }

  // Starts the line as a sweep over the columns up to x leaves it: cells
  // holds the breakpoints above the lowest, ascending, each with counts
  // other than the one below. The horizontal output edges open along it
  // (where an output's state changes) end at the vertices the sweep of
  // the columns up to x made last: they are named -1 - j for the j-th of
  // output k from below. Those vertices come in pairs, the lower and the
  // upper end of one vertical edge at x (the pieces lie in tiles, which no
  // column line crosses), and each pair begins a path of two vertices.
  void Seed(const std::vector<LineCell>& cells, int32_t x) {
    Cell* below = line_.Lowest();
    for (const LineCell& l : cells) {
      Cell v;
      for (int k = 0; k < 3; ++k) v.c[k] = l.c[k];
      below = line_.InsertAfter(below, l.y, v);
    }
    for (int k = 0; k < 2; ++k) {
      int32_t ends = 0;
      int stateBelow = 0;
      Cell* lower = nullptr;
      for (Cell* c = Line::Next(line_.Lowest()); c; c = Line::Next(c)) {
        const int state = State(*c, k);
        if (state == stateBelow) continue;
        stateBelow = state;
        c->open[k] = Output::Placeholder(ends);
        c->openDir[k] = int8_t(state ? 1 : -1);
        if (track_ && (ends & 1) != 0) {
          const uint32_t id = Begin(k, c->open[k], x, int32_t(c->y), lower);
          Path& path = paths_[k][id];
          path.points = 2;
          path.ends[1] = c;
          lower->openPath[k] = c->openPath[k] = id;
        }
        lower = c;
        ++ends;
      }
    }
  }

  // The line as it stands (the breakpoints above the lowest), and the
  // vertices its open horizontal output edges start from, per output from
  // below.
  void Export(std::vector<LineCell>& cells, std::vector<Ref> (&ends)[2]) const {
    cells.clear();
    for (int k = 0; k < 2; ++k) ends[k].clear();
    for (const Cell* c = Line::Next(line_.Lowest()); c; c = Line::Next(c)) {
      cells.push_back(LineCell{c->y, {c->c[0], c->c[1], c->c[2]}});
      for (int k = 0; k < 2; ++k)
        if (c->open[k] != kNone) ends[k].push_back(c->open[k]);
    }
  }

  const Output& Out() const { return out_; }
  Output& Out() { return out_; }

  // The most blocks of the line (each of up to kSlots breakpoints) that
  // the sweep goes on with.
  static constexpr size_t kMostBlocks = 4096;
  // Of every two neighbouring blocks one holds more than a quarter block
  // (Line), so the blocks number at most 2 / 9 of the breakpoints and one:
  // with this many breakpoints, no more than kMostBlocks.
  static constexpr size_t kMostBreakpoints = 9 * kMostBlocks / 2 - 1;

  bool NegativeFirst() const { return negative1_; }

  // The rings of output k, in the order they closed, once Run is done.
  const std::vector<ClosedRing>& TrackedRings(int k) const { return closed_[k]; }

 private:
  struct Block;

  // A breakpoint of the line and the interval above it. A cell keeps its
  // address while its breakpoint is on the line (open paths point at it);
  // it knows the block and slot it sits in.
  struct Cell {
    int64_t y = 0;
    Block* block = nullptr;
    Ref open[2] = {kNone, kNone};
    int32_t c[3] = {0, 0, 0};  // the ring's, set 0's and set 1's counts
    uint32_t stamp = 0;
    uint32_t openPath[2] = {0, 0};  // the path the open vertex ends
    uint32_t slot = 0;
    int8_t westState[2] = {0, 0};
    int8_t openDir[2] = {0, 0};
  };

  // A run of the line's breakpoints, ascending: their keys apart from the
  // cells, so that a search scans a few cache lines.
  static constexpr uint32_t kSlots = 32;
  struct Block {
    int64_t keys[kSlots];
    Cell* cells[kSlots];
    Block* prev;
    Block* next;
    uint32_t n;
    uint32_t index;  // in the line's array of blocks
  };

  // The line's breakpoints in ascending order, in a chain of blocks of at
  // most kSlots each: a search is a bisection of the blocks' first keys,
  // held in one array, and a scan of one block's keys; an insert or an
  // erase moves the rest of one block. A full block is split in two, and a
  // block an erase leaves a quarter full or less is joined with a
  // neighbour when the two fit in half a block, so that no two neighbours
  // both hold a quarter block or less: the blocks are at most about a
  // quarter as many as the breakpoints (for a few dozen breakpoints, a
  // handful of blocks), and the array of first keys stays short. The
  // lowest breakpoint, at INT64_MIN below every coordinate, is never
  // erased.
  class Line {
   public:
    explicit Line(NodeArena* arena) : arena_(arena) {
      Block* b = NewBlock();
      Cell* c = NewCell(INT64_MIN, Cell{});
      b->keys[0] = INT64_MIN;
      b->cells[0] = c;
      b->n = 1;
      b->index = 0;
      c->block = b;
      c->slot = 0;
      firsts_.push_back(INT64_MIN);
      blocks_.push_back(b);
      size_ = 1;
    }

    size_t Size() const { return size_; }
    size_t Blocks() const { return blocks_.size(); }
    Cell* Lowest() const { return blocks_[0]->cells[0]; }

    static Cell* Next(const Cell* c) {
      const Block* b = c->block;
      if (c->slot + 1 < b->n) return b->cells[c->slot + 1];
      return b->next ? b->next->cells[0] : nullptr;
    }
    // The breakpoint below c (c is not the lowest).
    static Cell* Prev(const Cell* c) {
      const Block* b = c->block;
      if (c->slot > 0) return b->cells[c->slot - 1];
      return b->prev->cells[b->prev->n - 1];
    }

    // The highest breakpoint at or below y.
    Cell* Floor(int64_t y) const {
      // Bisection over the first keys: the last block whose first key is
      // at most y (the lowest block's is INT64_MIN).
      const int64_t* f = firsts_.data();
      size_t lo = 0, len = firsts_.size();
      while (len > 1) {
        const size_t half = len / 2;
        lo = f[lo + half] <= y ? lo + half : lo;
        len -= half;
      }
      const Block* b = blocks_[lo];
      uint32_t k = 0;
      for (uint32_t t = 0; t < b->n; ++t) k += b->keys[t] <= y;
      return b->cells[k - 1];
    }

    // A new breakpoint at y, just above p (p's key < y < the next key).
    Cell* InsertAfter(Cell* p, int64_t y, const Cell& v) {
      Block* b = p->block;
      uint32_t i = p->slot + 1;
      if (b->n == kSlots) {
        Block* nb = NewBlock();
        const uint32_t m = kSlots / 2;
        Move(b, m, kSlots, nb, 0);
        nb->n = kSlots - m;
        b->n = m;
        nb->prev = b;
        nb->next = b->next;
        if (b->next) b->next->prev = nb;
        b->next = nb;
        AddToIndex(b->index + 1, nb);
        if (i > m) {
          b = nb;
          i -= m;
        }
      }
      Move(b, i, b->n, b, i + 1);
      ++b->n;
      Cell* c = NewCell(y, v);
      b->keys[i] = y;
      b->cells[i] = c;
      c->block = b;
      c->slot = i;
      ++size_;
      return c;
    }

    void Erase(Cell* c) {
      Block* b = c->block;
      const uint32_t i = c->slot;
      Move(b, i + 1, b->n, b, i);
      --b->n;
      arena_->Give(c);
      --size_;
      if (b->n == 0) {
        // Never the lowest block, which holds the lowest breakpoint.
        Unlink(b);
        return;
      }
      if (i == 0) firsts_[b->index] = b->keys[0];
      if (b->n > kSlots / 4) return;
      if (b->next && b->n + b->next->n <= kSlots / 2) {
        Join(b, b->next);
      } else if (b->prev && b->prev->n + b->n <= kSlots / 2) {
        Join(b->prev, b);
      }
    }

   private:
    // Moves slots [from, to) of a to b's slots from at, telling the cells;
    // the ranges may overlap within one block.
    static void Move(Block* a, uint32_t from, uint32_t to, Block* b, uint32_t at) {
      if (a == b && at > from) {
        for (uint32_t t = to; t-- > from;) Put(b, at + (t - from), a->keys[t], a->cells[t]);
      } else {
        for (uint32_t t = from; t < to; ++t) Put(b, at + (t - from), a->keys[t], a->cells[t]);
      }
    }
    static void Put(Block* b, uint32_t t, int64_t key, Cell* c) {
      b->keys[t] = key;
      b->cells[t] = c;
      c->block = b;
      c->slot = t;
    }

    // Appends b's breakpoints to a, its lower neighbour, and drops b.
    void Join(Block* a, Block* b) {
      Move(b, 0, b->n, a, a->n);
      a->n += b->n;
      b->n = 0;
      Unlink(b);
    }

    void AddToIndex(uint32_t at, Block* b) {
      firsts_.insert(firsts_.begin() + at, b->keys[0]);
      blocks_.insert(blocks_.begin() + at, b);
      for (size_t t = at; t < blocks_.size(); ++t) blocks_[t]->index = uint32_t(t);
    }

    void Unlink(Block* b) {
      b->prev->next = b->next;
      if (b->next) b->next->prev = b->prev;
      const uint32_t at = b->index;
      firsts_.erase(firsts_.begin() + at);
      blocks_.erase(blocks_.begin() + at);
      for (size_t t = at; t < blocks_.size(); ++t) blocks_[t]->index = uint32_t(t);
      spare_.push_back(b);
    }

    Block* NewBlock() {
      Block* b;
      if (!spare_.empty()) {
        b = spare_.back();
        spare_.pop_back();
      } else {
        owned_.emplace_back(new Block);
        b = owned_.back().get();
      }
      b->prev = b->next = nullptr;
      b->n = 0;
      return b;
    }

    Cell* NewCell(int64_t y, const Cell& v) {
      Cell* c = new (arena_->Take(sizeof(Cell))) Cell(v);
      c->y = y;
      return c;
    }

    NodeArena* arena_;
    std::vector<int64_t> firsts_;  // the first key of every block, in order
    std::vector<Block*> blocks_;
    std::vector<std::unique_ptr<Block>> owned_;
    std::vector<Block*> spare_;
    size_t size_ = 0;
  };

  struct Stretch {
    Cell* first;
    int64_t hi;
    Cell* top;
    int8_t d1, d2, d3;
  };

  static int State(const Cell& v, int k) { return v.c[0] > 0 && v.c[1 + k] > 0 ? 1 : 0; }
  int WestState(const Cell& v, int k) const {
    return v.stamp == stamp_ ? v.westState[k] : State(v, k);
  }
  static bool SameCounts(const Cell& a, const Cell& b) {
    return a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2];
  }

  // The breakpoint at y, made by splitting the interval that holds y.
  Cell* Breakpoint(int64_t y) {
    Cell* below = line_.Floor(y);
    return below->y == y ? below : Split(below, y);
  }

  // The breakpoint at y above `from` (y > from's key): a few steps up from
  // there, where the other end of an edge usually is, else a search.
  Cell* BreakpointAbove(Cell* from, int64_t y) {
    Cell* below = from;
    for (int steps = 0;; ) {
      Cell* next = Line::Next(below);
      if (!next || next->y > y) return Split(below, y);
      if (next->y == y) return next;
      below = next;
      if (++steps == 8) return Breakpoint(y);
    }
  }

  // A breakpoint at y just above `below`, its interval a copy of below's.
  Cell* Split(Cell* below, int64_t y) {
    Cell v;
    for (int k = 0; k < 3; ++k) v.c[k] = below->c[k];
    v.stamp = stamp_;
    v.westState[0] = int8_t(WestState(*below, 0));
    v.westState[1] = int8_t(WestState(*below, 1));
    return line_.InsertAfter(below, y, v);
  }

  Cell* Apply(const ChopEdge& e) {
    Cell* const first = Breakpoint(e.lo);
    Cell* const last = BreakpointAbove(first, e.hi);
    for (Cell* it = first; it != last; it = Line::Next(it)) {
      Cell& v = *it;
      if (v.stamp != stamp_) {
        v.westState[0] = int8_t(State(v, 0));
        v.westState[1] = int8_t(State(v, 1));
        v.stamp = stamp_;
      }
      v.c[0] += e.d1;
      v.c[1] += e.d2;
      v.c[2] += e.d3;
    }
    return first;
  }

  // One output's part of the walk over one breakpoint (RectSweep::Walk).
  struct OutRun {
    Ref low = kNone;
    int dir = 0;
    int eastBelow = 0;
    uint32_t lowPath = 0;  // the path low ends
  };

  // Following the rings: every vertex made lies on a path of linked
  // vertices with two open ends, each either the vertex of an open
  // horizontal edge (held by the cell of its breakpoint, which stays on
  // the line while the edge is open: the counts differ across it) or the
  // lower vertex of the vertical edge the walk is on. A vertex linked to
  // one end extends that path and is its end now; one linked to the ends
  // of two paths joins them; one linked to both ends of a path closes its
  // ring. A path's record is kept while the path is open, with the cells
  // of its horizontal ends: where two paths join, one of the two ends
  // taken is the walk's vertical edge, so the other end of the path given
  // up lies along a breakpoint, and its cell is told the path it now ends.
  // So the records in use are about as many as the breakpoints. Per path:
  // the count, and the highest vertex at the least x.
  struct Path {
    int32_t points;
    int32_t left;  // the least x
    int32_t top;   // y of the upper left vertex
    bool tie;      // two vertices at the upper left place
    Ref upperLeft;
    Cell* ends[2];  // of the horizontal ends; null for the walk's vertical edge
  };

  uint32_t Begin(int k, Ref p, int32_t x, int32_t y, Cell* end) {
    uint32_t id;
    if (!unused_[k].empty()) {
      id = unused_[k].back();
      unused_[k].pop_back();
    } else {
      id = uint32_t(paths_[k].size());
      paths_[k].emplace_back();
    }
    paths_[k][id] = Path{1, x, y, false, p, {end, nullptr}};
    return id;
  }

  // Adds p, at (x, y), made after every vertex of the path.
  static void Add(Path& path, Ref p, int32_t x, int32_t y) {
    ++path.points;
    if (x != path.left) return;
    if (y > path.top) {
      path.upperLeft = p;
      path.top = y;
      path.tie = false;
    } else if (y == path.top) {
      path.tie = true;
    }
  }

  static void MoveEnd(Path& path, const Cell* from, Cell* to) {
    path.ends[path.ends[0] == from ? 0 : 1] = to;
  }

  // p takes the horizontal end of path a, held by cell v, and the walk's
  // vertical end, of path b: joins the two paths, or closes the ring.
  void Join(int k, Cell& v, uint32_t a, uint32_t b, Ref p, int32_t x, int32_t y) {
    Path& keep = paths_[k][a];
    if (a != b) {
      const Path& gone = paths_[k][b];
      keep.points += gone.points;
      if (gone.left < keep.left || (gone.left == keep.left && gone.top > keep.top)) {
        keep.left = gone.left;
        keep.top = gone.top;
        keep.upperLeft = gone.upperLeft;
        keep.tie = gone.tie;
      } else if (gone.left == keep.left && gone.top == keep.top) {
        keep.tie = true;
      }
      Cell* other = gone.ends[gone.ends[0] == nullptr ? 1 : 0];
      other->openPath[k] = a;
      MoveEnd(keep, &v, other);
      unused_[k].push_back(b);
      Add(keep, p, x, y);
      return;
    }
    Add(keep, p, x, y);
    closed_[k].push_back(ClosedRing{keep.tie ? kNone : keep.upperLeft, keep.points});
    unused_[k].push_back(a);
  }

  // The paths of the vertices a step at cell v made: p alone (up and down
  // null), or the pair up, down. westUp as in Step. Out of line, so that
  // the step stays as small where no rings are followed.
  __attribute__((noinline)) void Track(Cell& v, int k, OutRun& run, int hW, int vS, Ref p,
                                       Ref up, Ref down, bool westUp, int32_t x, int32_t y) {
    std::vector<Path>& paths = paths_[k];
    if (up != kNone) {
      if (westUp) {
        // up goes on from the west end and is the walk's end now; down
        // from the walk's end, along the breakpoint now.
        const uint32_t a = v.openPath[k], b = run.lowPath;
        Add(paths[a], up, x, y);
        MoveEnd(paths[a], &v, nullptr);
        Add(paths[b], down, x, y);
        MoveEnd(paths[b], nullptr, &v);
        v.openPath[k] = b;
        run.lowPath = a;
      } else {
        // up begins a path of its own (made just before down).
        const uint32_t fresh = Begin(k, up, x, y, &v);
        Join(k, v, v.openPath[k], run.lowPath, down, x, y);
        v.openPath[k] = fresh;
        run.lowPath = fresh;
      }
    } else if (hW && vS) {
      Join(k, v, v.openPath[k], run.lowPath, p, x, y);
    } else if (hW) {
      const uint32_t a = v.openPath[k];
      Add(paths[a], p, x, y);
      MoveEnd(paths[a], &v, nullptr);
      run.lowPath = a;
    } else if (vS) {
      const uint32_t b = run.lowPath;
      Add(paths[b], p, x, y);
      MoveEnd(paths[b], nullptr, &v);
      v.openPath[k] = b;
    } else {
      v.openPath[k] = run.lowPath = Begin(k, p, x, y, &v);
    }
  }

  // As the functions of that name, on the output's vertices.
  void LinkHorizontal(int k, Ref west, Ref east, int dir) {
    if (dir > 0)
      out_.Link(k, west, east);
    else
      out_.Link(k, east, west);
  }
  void LinkVertical(int k, Ref low, Ref high, int dir) {
    if (dir > 0)
      out_.Link(k, low, high);
    else
      out_.Link(k, high, low);
  }

  // Inline in the walk, as the walk runs it twice a breakpoint.
  [[gnu::always_inline]] bool Step(Cell& v, int k, int west, int east, int32_t x, int32_t y,
                                   OutRun& run) {
    const int oldH = v.open[k] != kNone ? v.openDir[k] : 0;
    const int newH = run.eastBelow == east ? 0 : (east ? 1 : -1);
    const int vA = west == east ? 0 : (east ? -1 : 1);
    if (oldH != newH || run.dir != vA) {
      const int hW = oldH != newH ? oldH : 0;
      const int hE = oldH != newH ? newH : 0;
      const int vS = run.dir != vA ? run.dir : 0;
      const int vN = run.dir != vA ? vA : 0;
      const Ref westVertex = v.open[k];
      if (hW && hE && vS && vN) {
        const Ref up = out_.Append(k, x, y);
        const Ref down = out_.Append(k, x, y);
        const bool westUp = west == 1;
        LinkHorizontal(k, westVertex, westUp ? up : down, hW);
        LinkVertical(k, run.low, down, vS);
        if (track_) Track(v, k, run, hW, vS, kNone, up, down, westUp, x, y);
        v.open[k] = westUp ? down : up;
        v.openDir[k] = int8_t(hE);
        run.low = up;
        run.dir = vN;
      } else {
        if ((hW != 0) + (hE != 0) != 1 || (vS != 0) + (vN != 0) != 1) return false;
        const Ref p = out_.Append(k, x, y);
        if (track_) Track(v, k, run, hW, vS, p, kNone, kNone, false, x, y);
        if (hW) {
          LinkHorizontal(k, westVertex, p, hW);
          v.open[k] = kNone;
          v.openDir[k] = 0;
        } else {
          v.open[k] = p;
          v.openDir[k] = int8_t(hE);
        }
        if (vS) {
          LinkVertical(k, run.low, p, vS);
          run.low = kNone;
          run.dir = 0;
        } else {
          run.low = p;
          run.dir = vN;
        }
      }
    }
    run.eastBelow = east;
    return true;
  }

  bool Walk(Stretch& s, int32_t x) {
    const int64_t hi = s.hi;
    OutRun runs[2];
    Cell* below = Line::Prev(s.first);
    runs[0].eastBelow = State(*below, 0);
    runs[1].eastBelow = State(*below, 1);
    for (Cell* it = s.first;;) {
      Cell& v = *it;
      const int west0 = WestState(v, 0), west1 = WestState(v, 1);
      if (v.y != hi) {
        v.c[0] += s.d1;
        v.c[1] += s.d2;
        v.c[2] += s.d3;
        if (v.c[0] < 0) negative1_ = true;
      }
      const int32_t y = int32_t(v.y);
      if (!Step(v, 0, west0, State(v, 0), x, y, runs[0])) return false;
      if (!Step(v, 1, west1, State(v, 1), x, y, runs[1])) return false;
      if (v.y == hi) {
        s.top = it;
        break;
      }
      Cell* const next = Line::Next(it);
      if (SameCounts(v, *below))
        line_.Erase(it);
      else
        below = it;
      it = next;
    }
    return runs[0].dir == 0 && runs[1].dir == 0;
  }

  Output out_;
  bool track_;
  std::vector<Path> paths_[2];
  std::vector<uint32_t> unused_[2];  // records of paths no longer open
  std::vector<ClosedRing> closed_[2];
  NodeArena arena_;  // before the line: the line's cells live in it
  Line line_;
  std::vector<Stretch> stretches_;
  uint32_t stamp_ = 0;
  bool negative1_ = false;
};

// A ring of partedChopPoints vertices or more is chopped by several
// threads: its edges are sorted in parts at once, and its sweep runs in
// stripes of columns at once (ChopInStripes), in chopParts of each (0: as
// many as the cores, at most kMostChopParts).
size_t partedChopPoints = size_t(1) << 17;
size_t chopParts = 0;
constexpr size_t kMostChopParts = 4;

size_t ChopParts() { return chopParts != 0 ? chopParts : PartsForCores(kMostChopParts); }

// The vertical edges of a chop (the ring's and the boxes') sorted by x,
// then lo, built in their places: a counting pass gives every bucket of
// the key's top bits (x and lo taken from their least values and packed
// into as many bits as their spans need) its part of the array, the edges
// are written there as they are read, and each bucket, a few edges as a
// rule, is sorted by comparison. One array and one pass that scatters,
// where sorting the edges once they are read takes a second array of their
// size (fresh memory, for a ring of millions of vertices, that the kernel
// has to clear) and a pass per digit. The order of edges with equal keys
// is of no matter to the sweep, which adds up the edges of a stretch
// before it walks it. False, edges left empty, when the ring has an edge
// that is not axis-parallel.
bool SortedChopEdges(const Point* ring, size_t n, const std::vector<Box> (&tiles)[2],
                     ScratchArray<ChopEdge>& edges) {
  // A long ring is read in parts at once, each a stretch of its vertices
  // (the last one reads the boxes too), and the parts' edges of a bucket
  // follow one another in the parts' order: the order of one read.
  const size_t parts = n >= partedChopPoints ? ChopParts() : 1;
  auto stretch = [&](size_t part) {
    const size_t from = n / parts * part;
    return std::pair<size_t, size_t>(from, part + 1 == parts ? n : from + n / parts);
  };
  // Calls f(edge) for the part's vertical edges of the ring, then (in the
  // last part) the boxes' (the right side of a box runs up, the left one
  // down).
  auto forEach = [&](size_t part, auto&& f) {
    const auto [from, to] = stretch(part);
    for (size_t i = from; i < to; ++i) {
      const Point a = ring[i], b = ring[i + 1 == n ? 0 : i + 1];
      if (a.x != b.x || a.y == b.y) continue;
      f(ChopEdge{a.x, std::min(a.y, b.y), std::max(a.y, b.y), int8_t(a.y > b.y ? 1 : -1), 0, 0});
    }
    if (part + 1 != parts) return;
    for (int k = 0; k < 2; ++k) {
      for (const Box& t : tiles[k]) {
        // (x1, y1) -> (x2, y1) -> (x2, y2) -> (x1, y2): up the right side,
        // down the left one.
        if (t.y1 == t.y2) continue;
        const int8_t up = -1, down = 1;
        f(ChopEdge{t.x2, t.y1, t.y2, 0, int8_t(k == 0 ? up : 0), int8_t(k == 1 ? up : 0)});
        f(ChopEdge{t.x1, t.y1, t.y2, 0, int8_t(k == 0 ? down : 0), int8_t(k == 1 ? down : 0)});
      }
    }
  };
  struct Extent {
    size_t m = 0;
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    bool sloped = false;
  };
  std::vector<Extent> extents(parts);
  RunParts(parts, [&](size_t part) {
    Extent& e = extents[part];
    auto extend = [&](int32_t x, int32_t lo) {
      ++e.m;
      e.minX = std::min(e.minX, x);
      e.maxX = std::max(e.maxX, x);
      e.minY = std::min(e.minY, lo);
      e.maxY = std::max(e.maxY, lo);
    };
    const auto [from, to] = stretch(part);
    for (size_t i = from; i < to; ++i) {
      const Point a = ring[i], b = ring[i + 1 == n ? 0 : i + 1];
      if (a.x != b.x) {
        if (a.y != b.y) {
          e.sloped = true;
          return;
        }
      } else if (a.y != b.y) {
        extend(a.x, std::min(a.y, b.y));
      }
    }
    if (part + 1 != parts) return;
    for (int k = 0; k < 2; ++k) {
      for (const Box& t : tiles[k]) {
        if (t.y1 == t.y2) continue;
        extend(t.x2, t.y1);
        extend(t.x1, t.y1);
      }
    }
  });
  Extent all;
  for (const Extent& e : extents) {
    if (e.sloped) return false;
    all.m += e.m;
    all.minX = std::min(all.minX, e.minX);
    all.maxX = std::max(all.maxX, e.maxX);
    all.minY = std::min(all.minY, e.minY);
    all.maxY = std::max(all.maxY, e.maxY);
  }
  const size_t m = all.m;
  edges.resize_uninitialised(m);
  if (m == 0) return true;
  auto bits = [](uint64_t span) { return span ? 64 - __builtin_clzll(span) : 0; };
  const int yBits = bits(uint32_t(all.maxY) - uint32_t(all.minY));
  const int total = bits(uint32_t(all.maxX) - uint32_t(all.minX)) + yBits;
  auto key = [&](const ChopEdge& e) {
    return (uint64_t(uint32_t(e.x) - uint32_t(all.minX)) << yBits) |
           uint64_t(uint32_t(e.lo) - uint32_t(all.minY));
  };
  // About four edges a bucket, at most 2^18 buckets.
  const int digit = std::min(total, std::clamp(bits(m) - 2, 0, 18));
  const int shift = total - digit;
  const size_t buckets = size_t(1) << digit;
  // Per part, the count of its edges in each bucket, then where the next
  // of them goes.
  std::vector<std::vector<uint32_t>> place(parts);
  RunParts(parts, [&](size_t part) {
    std::vector<uint32_t>& at = place[part];
    at.assign(buckets, 0);
    forEach(part, [&](const ChopEdge& e) { ++at[size_t(key(e) >> shift)]; });
  });
  std::vector<uint32_t> bucketEnd(buckets);
  uint32_t filled = 0;
  for (size_t b = 0; b < buckets; ++b) {
    for (std::vector<uint32_t>& at : place) {
      const uint32_t count = at[b];
      at[b] = filled;
      filled += count;
    }
    bucketEnd[b] = filled;
  }
  ChopEdge* const v = edges.data();
  RunParts(parts, [&](size_t part) {
    std::vector<uint32_t>& at = place[part];
    forEach(part, [&](const ChopEdge& e) { v[at[size_t(key(e) >> shift)]++] = e; });
  });
  if (shift == 0) return true;
  // Each bucket, a few edges as a rule, sorted by comparison; the parts
  // take runs of buckets of about as many edges each.
  auto less = [](const ChopEdge& u, const ChopEdge& w) {
    return u.x != w.x ? u.x < w.x : u.lo < w.lo;
  };
  auto firstBucket = [&](size_t part) {
    return size_t(std::upper_bound(bucketEnd.begin(), bucketEnd.end(), uint32_t(m / parts * part)) -
                  bucketEnd.begin());
  };
  RunParts(parts, [&](size_t part) {
    const size_t last = part + 1 == parts ? buckets : firstBucket(part + 1);
    for (size_t b = part == 0 ? 0 : firstBucket(part); b < last; ++b) {
      const uint32_t begin = b == 0 ? 0 : bucketEnd[b - 1];
      if (bucketEnd[b] - begin > 1) std::sort(v + begin, v + bucketEnd[b], less);
    }
  });
  return true;
}

// Where a chop's sweep puts its vertices: appended to the two output lists
// as they are made.
struct ListOutput {
  using Ref = PSPoint*;
  static constexpr Ref kNone = nullptr;
  PSList* out[2];
  Ref Append(int k, int32_t x, int32_t y) { return AppendPoint(*out[k], x, y); }
  static void Link(int, Ref a, Ref b) { LinkPoints(a, b); }
};

// Where the sweep of a stripe of columns on a thread of its own puts its
// vertices (the point pool is the calling thread's): in a log, in the
// order they are made, linked by their places in it. A negative name -1 - j
// is the j-th vertex of its output that the stripe to the west left at the
// end of an open horizontal edge (ChopSweep::Seed); the links given to
// those are kept apart.
struct LogOutput {
  using Ref = int32_t;
  static constexpr Ref kNone = INT32_MIN;
  static Ref Placeholder(int32_t j) { return -1 - j; }
  struct Vertex {
    int32_t x, y;
    Ref next, prev;
    int32_t k;
  };
  struct WestLink {
    int32_t k;
    Ref west;  // the vertex of the stripe to the west
    Ref to;    // its next (or prev) vertex
    bool next;
  };
  std::vector<Vertex> log;
  std::vector<WestLink> westLinks;

  Ref Append(int k, int32_t x, int32_t y) {
    log.push_back(Vertex{x, y, kNone, kNone, k});
    return Ref(log.size() - 1);
  }
  void Link(int k, Ref a, Ref b) {
    if (a >= 0)
      log[size_t(a)].next = b;
    else if (a != kNone)
      westLinks.push_back(WestLink{k, a, b, true});
    if (b >= 0)
      log[size_t(b)].prev = a;
    else if (b != kNone)
      westLinks.push_back(WestLink{k, b, a, false});
  }
};

// The breakpoints of a chop's line once the sweep has taken every edge at
// x or west of it, found without the sweep: the ring's count changes at
// its horizontal edges across the line x + 1/2 (by +1 where the edge runs
// east, the inside above it), and a box's count at its bottom and top where
// it spans that line.
std::vector<ChopLineCell> LineEastOf(const Point* ring, size_t n,
                                     const std::vector<Box> (&tiles)[2], int32_t x) {
  struct Change {
    int64_t y;
    int32_t d[3];
  };
  std::vector<Change> changes;
  for (size_t i = 0; i < n; ++i) {
    const Point a = ring[i], b = ring[i + 1 == n ? 0 : i + 1];
    if (a.y != b.y || std::min(a.x, b.x) > x || std::max(a.x, b.x) <= x) continue;
    changes.push_back(Change{a.y, {a.x < b.x ? 1 : -1, 0, 0}});
  }
  for (int k = 0; k < 2; ++k) {
    for (const Box& t : tiles[k]) {
      if (t.y1 == t.y2 || t.x1 > x || t.x2 <= x) continue;
      Change up{t.y1, {0, 0, 0}}, down{t.y2, {0, 0, 0}};
      up.d[1 + k] = 1;
      down.d[1 + k] = -1;
      changes.push_back(up);
      changes.push_back(down);
    }
  }
  std::sort(changes.begin(), changes.end(),
            [](const Change& u, const Change& v) { return u.y < v.y; });
  std::vector<ChopLineCell> cells;
  int32_t c[3] = {0, 0, 0}, last[3] = {0, 0, 0};
  for (size_t i = 0; i < changes.size();) {
    const int64_t y = changes[i].y;
    for (; i < changes.size() && changes[i].y == y; ++i)
      for (int k = 0; k < 3; ++k) c[k] += changes[i].d[k];
    if (c[0] == last[0] && c[1] == last[1] && c[2] == last[2]) continue;
    cells.push_back({y, {c[0], c[1], c[2]}});
    for (int k = 0; k < 3; ++k) last[k] = c[k];
  }
  return cells;
}

// The column lines a chop's sweep can be cut at, ascending: the west sides
// of the boxes that no box of either set spans (so no piece crosses them).
std::vector<int32_t> ChopColumnLines(const std::vector<Box> (&tiles)[2]) {
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (int k = 0; k < 2; ++k)
    for (const Box& t : tiles[k])
      if (t.y1 != t.y2 && t.x1 < t.x2) spans.emplace_back(t.x1, t.x2);
  std::sort(spans.begin(), spans.end());
  std::vector<int32_t> lines;
  int64_t reach = INT64_MIN;  // the furthest east side of the boxes west of a line
  for (size_t i = 0; i < spans.size();) {
    const int32_t x = spans[i].first;
    if (reach <= x) lines.push_back(x);
    for (; i < spans.size() && spans[i].first == x; ++i)
      reach = std::max<int64_t>(reach, spans[i].second);
  }
  return lines;
}

// The two open ends of a stripe's output k at its east line x, from below,
// must pair up as the lower and upper vertex of one vertical edge at x
// each: what the next stripe's Seed takes them for.
template <class Ref, class At>
bool EndsPairUp(const std::vector<Ref>& ends, int32_t x, At at) {
  if (ends.size() % 2 != 0) return false;
  for (size_t j = 0; j < ends.size(); j += 2) {
    const auto lo = at(ends[j]), hi = at(ends[j + 1]);
    if (!lo || !hi || lo->x != x || hi->x != x || lo->y >= hi->y) return false;
    const bool up = lo->next == ends[j + 1] && hi->prev == ends[j];
    const bool down = hi->next == ends[j] && lo->prev == ends[j + 1];
    if (!up && !down) return false;
  }
  return true;
}

// The one-sweep chop of a long ring in stripes of whole columns, each swept
// on a thread of its own: the first on this thread, into out0 and out1 as
// the sweep over all columns would put its vertices there; the others into
// logs, whose vertices are then appended to the lists in their order and
// linked. Each later stripe starts its line as the sweep would have it at
// its west line (LineEastOf); that the stripe to the west ends with the
// same line and with open ends that pair up is checked. So out0 and out1
// get the vertices of the sweep over all columns, made in the same order
// and linked alike, and closed the piece rings it would close, in the same
// order. Returns 1 when done, -1 when done with a negative count of the
// ring met (the sweep refuses such a ring), 0 when not for this path or
// when a stripe did not close or its lines disagree (out0 and out1 may
// then hold vertices: the caller clears them).
int ChopInStripes(const Point* ring, size_t n, const std::vector<Box> (&tiles)[2],
                  const ChopEdge* edges, size_t m, PSList& out0, PSList& out1,
                  std::vector<ChopSweep<ListOutput>::ClosedRing>* closed) {
  if (n < partedChopPoints || m == 0) return 0;
  const size_t count = ChopParts();
  if (count < 2) return 0;
  // Stripe s takes the edges at its east line or west of it: about m / count
  // edges each.
  const std::vector<int32_t> lines = ChopColumnLines(tiles);
  std::vector<int32_t> cuts;
  std::vector<size_t> at = {0};
  auto east = [&](int32_t x) {
    return size_t(std::upper_bound(edges, edges + m, x,
                                   [](int32_t v, const ChopEdge& e) { return v < e.x; }) -
                  edges);
  };
  for (size_t s = 1, l = 0; s < count && l < lines.size(); ++s) {
    const size_t target = m / count * s;
    while (l < lines.size() && east(lines[l]) < target) ++l;
    if (l == lines.size()) break;
    const size_t end = east(lines[l]);
    if (end > at.back() && end < m) {
      cuts.push_back(lines[l]);
      at.push_back(end);
    }
    ++l;
  }
  if (cuts.empty()) return 0;
  at.push_back(m);
  const size_t stripes = cuts.size() + 1;

  using LogSweep = ChopSweep<LogOutput>;
  using LineCell = ChopLineCell;
  const bool track = closed != nullptr;
  ChopSweep<ListOutput> first(ListOutput{{&out0, &out1}}, track);
  std::vector<std::unique_ptr<LogSweep>> rest;
  for (size_t s = 1; s < stripes; ++s)
    rest.push_back(std::make_unique<LogSweep>(LogOutput{}, track));
  std::vector<std::vector<LineCell>> seeds(stripes), lineAt(stripes);
  std::vector<PSPoint*> firstEnds[2];
  std::vector<std::vector<int32_t>> restEnds[2];
  restEnds[0].resize(stripes);
  restEnds[1].resize(stripes);
  std::vector<char> ok(stripes, 0);
  RunParts(stripes, [&](size_t s) {
    if (s == 0) {
      ok[0] = first.RunColumns(edges, at[1], true);
      std::vector<PSPoint*> ends[2];
      first.Export(lineAt[0], ends);
      firstEnds[0] = std::move(ends[0]);
      firstEnds[1] = std::move(ends[1]);
      return;
    }
    LogSweep& sweep = *rest[s - 1];
    // About two vertices an edge, as a rule.
    sweep.Out().log.reserve(2 * (at[s + 1] - at[s]) + 16);
    seeds[s] = LineEastOf(ring, n, tiles, cuts[s - 1]);
    sweep.Seed(seeds[s], cuts[s - 1]);
    ok[s] = sweep.RunColumns(edges + at[s], at[s + 1] - at[s], true);
    std::vector<int32_t> ends[2];
    sweep.Export(lineAt[s], ends);
    restEnds[0][s] = std::move(ends[0]);
    restEnds[1][s] = std::move(ends[1]);
  });

  for (size_t s = 0; s < stripes; ++s)
    if (!ok[s]) return 0;
  if (!lineAt[stripes - 1].empty()) return 0;
  for (size_t s = 1; s < stripes; ++s) {
    if (lineAt[s - 1] != seeds[s]) return 0;
    const int32_t x = cuts[s - 1];
    for (int k = 0; k < 2; ++k) {
      if (s == 1) {
        if (!EndsPairUp(firstEnds[k], x, [](PSPoint* p) { return p; })) return 0;
      } else {
        const std::vector<LogOutput::Vertex>& log = rest[s - 2]->Out().log;
        auto vertex = [&](int32_t r) -> const LogOutput::Vertex* {
          return r >= 0 ? &log[size_t(r)] : nullptr;
        };
        if (!EndsPairUp(restEnds[k][s - 1], x, vertex)) return 0;
      }
    }
  }
  bool negative = first.NegativeFirst();
  for (const auto& sweep : rest) negative = negative || sweep->NegativeFirst();

  // The logs' vertices: their records are taken from the pool here, in the
  // order the sweep over all columns takes them, and then each stripe's are
  // written, linked and put on the chains of their lists by a thread of
  // their own. A placeholder names an open end of the stripe to the west,
  // whose links to the east are given last.
  PSList* out[2] = {&out0, &out1};
  std::vector<std::vector<PSPoint*>> made(stripes);
  for (size_t s = 1; s < stripes; ++s) {
    made[s].resize(rest[s - 1]->Out().log.size());
    for (PSPoint*& p : made[s]) p = AllocPoint();
  }
  // Per stripe: the open ends of the stripe to its west, and the first of
  // its vertices on each list.
  std::vector<std::vector<PSPoint*>> westEnds[2];
  std::vector<PSPoint*> firstOn[2];
  for (int k = 0; k < 2; ++k) {
    westEnds[k].resize(stripes);
    firstOn[k].assign(stripes + 1, nullptr);
    westEnds[k][1] = firstEnds[k];
    for (size_t s = 2; s < stripes; ++s)
      for (int32_t r : restEnds[k][s - 1]) westEnds[k][s].push_back(made[s - 1][size_t(r)]);
  }
  for (size_t s = 1; s < stripes; ++s) {
    const std::vector<LogOutput::Vertex>& log = rest[s - 1]->Out().log;
    for (size_t i = 0; i < log.size() && !(firstOn[0][s] && firstOn[1][s]); ++i)
      if (!firstOn[log[i].k][s]) firstOn[log[i].k][s] = made[s][i];
  }
  // The first vertex on each list after stripe s: of the stripes east of it.
  for (int k = 0; k < 2; ++k)
    for (size_t s = stripes; s-- > 1;)
      if (!firstOn[k][s]) firstOn[k][s] = firstOn[k][s + 1];
  // The record named r in stripe s's log, on list k.
  auto point = [&](size_t s, int k, int32_t r) -> PSPoint* {
    if (r >= 0) return made[s][size_t(r)];
    if (r == LogOutput::kNone) return nullptr;
    return westEnds[k][s][size_t(-1 - r)];
  };
  std::vector<std::array<int32_t, 2>> counts(stripes, {0, 0});
  std::vector<std::array<PSPoint*, 2>> lasts(stripes, {nullptr, nullptr});
  std::vector<std::vector<ChopSweep<ListOutput>::ClosedRing>> stripeRings[2];
  stripeRings[0].resize(stripes);
  stripeRings[1].resize(stripes);
  RunParts(stripes - 1, [&](size_t part) {
    const size_t s = part + 1;
    const std::vector<LogOutput::Vertex>& log = rest[s - 1]->Out().log;
    PSPoint* following[2] = {firstOn[0][s + 1], firstOn[1][s + 1]};
    for (size_t i = log.size(); i-- > 0;) {
      const LogOutput::Vertex& v = log[i];
      PSPoint* p = made[s][i];
      p->x = v.x;
      p->y = v.y;
      p->link = following[v.k];
      p->next = point(s, v.k, v.next);
      p->prev = point(s, v.k, v.prev);
      p->flags = 0;
      if (!lasts[s][size_t(v.k)]) lasts[s][size_t(v.k)] = p;
      following[v.k] = p;
      ++counts[s][size_t(v.k)];
    }
    if (track)
      for (int k = 0; k < 2; ++k)
        for (const LogSweep::ClosedRing& r : rest[s - 1]->TrackedRings(k))
          stripeRings[k][s].push_back(
              {point(s, k, r.upperLeft), r.points});
  });
  for (size_t s = 1; s < stripes; ++s) {
    for (const LogOutput::WestLink& w : rest[s - 1]->Out().westLinks) {
      PSPoint* p = point(s, w.k, w.west);
      (w.next ? p->next : p->prev) = point(s, w.k, w.to);
    }
  }
  for (int k = 0; k < 2; ++k) {
    PSList& list = *out[k];
    if (PSPoint* head = firstOn[k][1]) {
      if (list.tail)
        list.tail->link = head;
      else
        list.head = head;
    }
    for (size_t s = 1; s < stripes; ++s) {
      if (lasts[s][size_t(k)]) list.tail = lasts[s][size_t(k)];
      list.pointCount += counts[s][size_t(k)];
    }
  }
  if (track) {
    for (int k = 0; k < 2; ++k) {
      closed[k] = first.TrackedRings(k);
      for (size_t s = 1; s < stripes; ++s)
        closed[k].insert(closed[k].end(), stripeRings[k][s].begin(), stripeRings[k][s].end());
    }
  }
  return negative ? -1 : 1;
}

// RectilinearChopRing of a ring read as drawn, both sets in one sweep: true
// with the pieces of set 0 and then those of set 1 appended to out; false,
// out unchanged, when the ring has an edge that is not axis-parallel, winds
// around some region clockwise (it is then read as its lobes) or a sweep
// does not close. With pieces, the rings of the pieces and the two runs
// go there.
bool ChopRingInOneSweep(const Point* ring, size_t n, const std::vector<Box> (&tiles)[2],
                        PSList& out, ChopPieceRings* pieces) {
  // The ring's vertical edges and the boxes' in one array, sorted.
  ScratchArray<ChopEdge> edges;
  if (!SortedChopEdges(ring, n, tiles, edges)) return false;
  ScratchList work0, work1;
  std::vector<ChopSweep<ListOutput>::ClosedRing> rings[2];
  const int striped = ChopInStripes(ring, n, tiles, edges.data(), edges.size(), work0.list,
                                    work1.list, pieces ? rings : nullptr);
  if (striped < 0) return false;
  if (striped == 0) {
    ClearPointList(work0.list);
    ClearPointList(work1.list);
    ChopSweep<ListOutput> sweep(ListOutput{{&work0.list, &work1.list}}, pieces != nullptr);
    if (!sweep.Run(edges.data(), edges.size()) || sweep.NegativeFirst()) return false;
    if (pieces)
      for (int k = 0; k < 2; ++k) rings[k] = sweep.TrackedRings(k);
  }
  if (pieces) {
    for (int k = 0; k < 2; ++k)
      for (const auto& r : rings[k]) pieces->rings.push_back({r.upperLeft, r.points});
    if (work0.list.tail) pieces->runTails.push_back(work0.list.tail);
    if (work1.list.tail) pieces->runTails.push_back(work1.list.tail);
  }
  SpliceList(out, work0.list);
  SpliceList(out, work1.list);
  return true;
}

}  // namespace

std::vector<PSPoint*> AxisParallelSelfMeetingRings(PSList& list) {
  std::vector<PSPoint*> rings;
  std::vector<Point> points;
  std::vector<Run> runs;
  for (PSPoint* p = list.head; p; p = p->link) {
    if (p->flags & PSPointFlags::Visited) continue;
    points.clear();
    PSPoint* a = p;
    do {
      a->flags |= PSPointFlags::Visited;
      points.push_back(Point(a->x, a->y));
      a = a->next;
    } while (a && a != p);
    if (a && points.size() >= 6 && RingMeetsItself(points.data(), points.size(), runs)) rings.push_back(p);
  }
  MaskFlags(list, ~int(PSPointFlags::Visited));
  return rings;
}

void EnableRectilinearBoolean(bool enabled) { enabledFlag = enabled; }
bool RectilinearBooleanEnabled() { return enabledFlag; }

bool RectilinearBoolean(PSList& list, PSList& out, BooleanOpCode code, bool lobes) {
  if (!enabledFlag || !list.head) return false;
  bool empty = false;
  switch (code) {
    case BooleanOpCode::Empty1:
    case BooleanOpCode::Empty4:
    case BooleanOpCode::Empty7:
      empty = true;
      break;
    case BooleanOpCode::Merge:
    case BooleanOpCode::Or:
    case BooleanOpCode::Overlap:
    case BooleanOpCode::And:
    case BooleanOpCode::Diff:
    case BooleanOpCode::Xor:
    case BooleanOpCode::NegativeWinding:
      break;
    default:
      return false;
  }
  EdgeVector edges;
  if (!CollectEdges(list, code == BooleanOpCode::Merge, lobes, edges)) return false;
  if (empty) return true;
  SortEdges(edges);
  ScratchList work;
  bool done = false;
  switch (code) {
    case BooleanOpCode::Merge: done = Sweep<BooleanOpCode::Merge>(edges, work.list); break;
    case BooleanOpCode::Or: done = Sweep<BooleanOpCode::Or>(edges, work.list); break;
    case BooleanOpCode::Overlap: done = Sweep<BooleanOpCode::Overlap>(edges, work.list); break;
    case BooleanOpCode::And: done = Sweep<BooleanOpCode::And>(edges, work.list); break;
    case BooleanOpCode::Diff: done = Sweep<BooleanOpCode::Diff>(edges, work.list); break;
    case BooleanOpCode::Xor: done = Sweep<BooleanOpCode::Xor>(edges, work.list); break;
    default: done = Sweep<BooleanOpCode::NegativeWinding>(edges, work.list); break;
  }
  if (!done) return false;
  SpliceList(out, work.list);
  return true;
}

std::pair<size_t, size_t> SetPartedChop(size_t points, size_t parts) {
  const std::pair<size_t, size_t> before(partedChopPoints, chopParts);
  partedChopPoints = points;
  chopParts = parts;
  return before;
}

int RectilinearChopRing(const Point* ring, size_t n,
                        const std::vector<Box> (&tiles)[2], PSList& out,
                        ChopPieceRings* pieces) {
  if (!enabledFlag || n == 0) {
    if (pieces) pieces->known = false;
    return 0;
  }
  if (ChopRingInOneSweep(ring, n, tiles, out, pieces)) return 2;
  if (pieces) pieces->known = false;
  return RectilinearChopRingBySets(ring, n, tiles, out);
}

int RectilinearChopRingBySets(const Point* ring, size_t n,
                              const std::vector<Box> (&tiles)[2], PSList& out) {
  if (!enabledFlag || n == 0) return 0;
  // The ring is read as a copy of it would be (flags 0, first operand).
  RingScratch scratch;
  for (size_t i = 0; i < n; ++i) {
    const Point a = ring[i], b = ring[i + 1 == n ? 0 : i + 1];
    if (a.x != b.x && a.y != b.y) return 0;
    PushVertical(a, b, false, scratch.edges);
  }
  EdgeVector ringEdges;
  ringEdges.swap(scratch.edges);
  SortEdges(ringEdges);

  auto less = [](const VerticalEdge& u, const VerticalEdge& v) {
    return u.x != v.x ? u.x < v.x : u.lo < v.lo;
  };
  EdgeVector boxEdges, edges;
  // A ring that winds around no region clockwise is read as drawn (a bow
  // tie check would find no lobe to read); the first sweep tells, as its
  // first-operand counts are the ring's winding numbers. Otherwise the
  // sweeps run again on the ring read as a copy would be, lobes and all.
  bool readAsDrawn = true;
  for (int k = 0; k < 2; ++k) {
    // The vertical edges of the boxes as rings of the second operand
    // (x1, y1) -> (x2, y1) -> (x2, y2) -> (x1, y2) would give them.
    boxEdges.clear();
    for (const Box& t : tiles[k]) {
      const Point corners[4] = {Point(t.x1, t.y1), Point(t.x2, t.y1),
                                Point(t.x2, t.y2), Point(t.x1, t.y2)};
      for (int c = 0; c < 4; ++c)
        PushVertical(corners[c], corners[(c + 1) % 4], true, boxEdges);
    }
    std::sort(boxEdges.begin(), boxEdges.end(), less);
    edges.clear();
    edges.reserve(ringEdges.size() + boxEdges.size());
    std::merge(ringEdges.begin(), ringEdges.end(), boxEdges.begin(), boxEdges.end(),
               std::back_inserter(edges), less);
    ScratchList work;
    bool negative = false;
    const bool done = Sweep<BooleanOpCode::And>(edges, work.list, &negative);
    if (readAsDrawn && negative) {
      // Nothing of this sweep is kept: with lobes the ring's edges differ.
      readAsDrawn = false;
      ClearPointList(work.list);
      scratch = RingScratch{};
      ringEdges.clear();
      for (size_t i = 0; i < n; ++i)
        PushVertical(ring[i], ring[i + 1 == n ? 0 : i + 1], false, scratch.edges);
      if (!(n >= 6 && RingMeetsItself(ring, n, scratch.runs) &&
            AppendLobes(scratch.edges, false, ringEdges)))
        ringEdges.swap(scratch.edges);
      SortEdges(ringEdges);
      k = -1;
      continue;
    }
    if (!done) return k;
    SpliceList(out, work.list);
  }
  return 2;
}

}  // namespace velmar
