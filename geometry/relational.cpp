// Relational classification and the selections on a classified list.
#include "geometry/relational.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/error.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/ring_connect.h"
#include "geometry/scan_sweep.h"

namespace velmar {

namespace {

constexpr uint16_t kVisited = PSPointFlags::Visited;
constexpr uint16_t kOwn = PSPointFlags::OwnBoundary;
constexpr uint16_t kAbut = PSPointFlags::Abutting;
constexpr uint16_t kOverlap = PSPointFlags::Overlap;
constexpr uint16_t kSecond = PSPointFlags::SecondLayer;
constexpr uint16_t kRingAbut = PSPointFlags::RingAbutting;
constexpr uint16_t kSplit = PSPointFlags::SplitVertex;
constexpr uint16_t kNegative = PSPointFlags::NegativeCount;

inline int Field1(const PSPoint* p) { return (p->flags >> 1) & 3; }
inline int Field2(const PSPoint* p) { return (p->flags >> 3) & 3; }
inline bool IsSecond(const PSPoint* p) { return (p->flags & kSecond) != 0; }
inline bool Odd(int f) { return (f & 1) != 0; }

// Returns a work list's points to the pool when a step throws.
struct ListCleanup {
  PSList& list;
  ~ListCleanup() { ClearPointList(list); }
};

// Selection rule of the ring and edge selections for a decision value.
bool Selected(int value, RelationalCode code, bool negate) {
  const int c = int(code);
  const bool take = (c >= 14 && c <= 19) ? value > 1 : value != 0;
  return take != negate;
}

void CheckRingCode(RelationalCode code) {
  if (int(code) < 10 || int(code) > 23)
    throw Error("Unknown relational code", "DRC");
}

// Marks every vertex of the ring or chain through p visited and tells
// whether any of its edges carries Overlap; true when it is a closed ring.
bool MarkWhole(PSPoint* p, bool& overlap) {
  PSPoint* q = p;
  do {
    q->flags |= kVisited;
    if (q->flags & kOverlap) overlap = true;
    q = q->next;
  } while (q && q != p);
  if (q == p) return true;
  for (q = p->prev; q && q != p; q = q->prev) q->flags |= kVisited;
  return false;
}

// Appends a copy of the input ring through p: the ring's vertices without
// those that the classification inserted, so the copy is the ring as it was
// given, vertex for vertex. Copies carry flags 0.
void AppendInputRing(const PSPoint* p, PSList& dst) {
  const PSPoint* s = p;
  while (s->flags & kSplit) {
    s = s->next;
    if (s == p) return;  // nothing of the input ring left
  }
  PSPoint* first = PushPoint(dst, s->x, s->y);
  PSPoint* last = first;
  for (const PSPoint* q = s->next; q != s; q = q->next) {
    if (q->flags & kSplit) continue;
    PSPoint* c = PushPoint(dst, q->x, q->y);
    LinkPoints(last, c);
    last = c;
  }
  LinkPoints(last, first);
  ++dst.ringCount;
}

}  // namespace

uint16_t ClassificationField(int32_t below, int32_t above) {
  const bool inBelow = below >= 1, inAbove = above >= 1;
  if (!inBelow && !inAbove) return 0;
  if (inBelow && inAbove) return 2;
  const int64_t diff = int64_t(above) - below;
  return (diff < 2 && diff > -2) ? 1 : 3;
}

bool ClassifyEdge(PSPoint* left, PSPoint* right, int32_t count1Below,
                  int32_t count1Above, int32_t count2Below,
                  int32_t count2Above) {
  const bool forward = left->next == right;
  PSPoint* start = forward ? left : right;
  start->flags |= uint16_t(ClassificationField(count1Below, count1Above) << 1) |
                  uint16_t(ClassificationField(count2Below, count2Above) << 3);
  const bool second = IsSecond(left);
  const int32_t below = second ? count2Below : count1Below;
  const int32_t above = second ? count2Above : count1Above;
  if (below < 0 || above < 0) start->flags |= kNegative;
  return forward ? (below < 1 && above >= 1) : (below >= 1 && above < 1);
}

namespace {

inline int Contribution(const SweepEdge& e) { return e.forward ? 1 : -1; }
inline bool EdgeIsSecond(const SweepEdge& e) { return IsSecond(e.left); }
inline PSPoint* StartPoint(const SweepEdge& e) {
  return e.forward ? e.left : e.right;
}

// Ring membership of the vertices of a list under classification. Every
// input vertex is entered before the sweep with the index of its ring (or
// open chain); a vertex that the sweep inserts lies between input vertices
// of its ring and is resolved from them on first use, then entered too.
// An open-addressing table keyed by the vertex address: constant expected
// time per look-up, one array for the whole list.
class RingTable {
 public:
  struct Ring {
    int64_t stamp = 0;       // walk counter when the ring's interval opened
    bool clockwise = false;  // the ring winds clockwise (inside on its right)
    bool closed = false;     // a ring, not an open chain
  };

  explicit RingTable(PSList& list) {
    size_t capacity = 16;
    while (capacity < 2 * size_t(std::max<int32_t>(list.pointCount, 0)) + 2)
      capacity *= 2;
    Resize(capacity);
    for (PSPoint* p = list.head; p; p = p->link) {
      if (p->flags & kVisited) continue;
      const uint32_t r = uint32_t(rings_.size());
      Ring ring;
      __int128 area2 = 0;
      const bool second = IsSecond(p);
      PSPoint* q = p;
      do {
        q->flags |= kVisited;
        Insert(q, r);
        if (q->next) {
          area2 += __int128(int64_t(q->x) * q->next->y) -
                   __int128(int64_t(q->next->x) * q->y);
        }
        q = q->next;
      } while (q && q != p);
      ring.closed = q == p;
      if (!ring.closed) {
        for (q = p->prev; q && q != p; q = q->prev) {
          q->flags |= kVisited;
          Insert(q, r);
        }
      }
      ring.clockwise = ring.closed && area2 < 0;
      if (ring.clockwise || !ring.closed) allCounterClockwise_ = false;
      if (ring.clockwise) clockwise_[second ? 1 : 0] = true;
      if (!ring.closed) allClosed_ = false;
      rings_.push_back(ring);
    }
    MaskFlags(list, -2);
  }

  // Whether every input ring is a closed counter-clockwise ring: the
  // winding count of an operand is then at least 1 inside each of its rings.
  bool AllCounterClockwise() const { return allCounterClockwise_; }
  // Whether every input ring is closed (no open chain among them).
  bool AllClosed() const { return allClosed_; }
  // Whether some ring of operand k (0: the first) winds clockwise: a region
  // inside that operand's rings can then lie outside the operand (a hole).
  bool HasClockwise(int k) const { return clockwise_[k]; }

  Ring& operator[](uint32_t r) { return rings_[r]; }
  size_t Size() const { return rings_.size(); }

  // Index of the ring holding p.
  uint32_t RingOf(PSPoint* p) {
    if (const uint32_t* v = Find(p)) return *v & ~kInserted;
    // Walk forward to a vertex already entered (backward at a chain end),
    // then enter every vertex passed on the way.
    PSPoint* q = p->next;
    while (q && q != p && !Find(q)) q = q->next;
    bool forward = true;
    if (!q || q == p) {
      forward = false;
      q = p->prev;
      while (q && q != p && !Find(q)) q = q->prev;
    }
    uint32_t r;
    if (q && q != p) {
      r = *Find(q) & ~kInserted;
    } else {
      // No input vertex around it: a ring of its own.
      r = uint32_t(rings_.size());
      rings_.push_back(Ring{0, false, q == p});
      q = nullptr;
    }
    for (PSPoint* t = p; t && t != q; t = forward ? t->next : t->prev) {
      Insert(t, r | kInserted);
      if (!q && (forward ? t->next : t->prev) == p) break;
    }
    return r;
  }

  // Whether p was a vertex of the list before the sweep.
  bool IsInput(const PSPoint* p) const {
    const uint32_t* v = Find(p);
    return v && !(*v & kInserted);
  }

  // Forgets the vertices entered on first use (those that a sweep
  // inserted): a sweep whose vertices are taken out again leaves their
  // addresses to new vertices.
  void ForgetInserted() {
    std::vector<Entry> old;
    old.swap(slots_);
    Resize(old.size());
    for (const Entry& e : old)
      if (e.key && !(e.value & kInserted)) Insert(e.key, e.value);
  }

 private:
  static constexpr uint32_t kInserted = 0x80000000u;

  size_t Slot(const PSPoint* p) const {
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(p)) *
                   0x9E3779B97F4A7C15ull) >> shift_);
  }

  const uint32_t* Find(const PSPoint* p) const {
    for (size_t i = Slot(p);; i = (i + 1) & mask_) {
      if (slots_[i].key == p) return &slots_[i].value;
      if (!slots_[i].key) return nullptr;
    }
  }

  void Insert(PSPoint* p, uint32_t v) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    size_t i = Slot(p);
    while (slots_[i].key && slots_[i].key != p) i = (i + 1) & mask_;
    if (!slots_[i].key) ++used_;
    slots_[i] = Entry{p, v};
  }

  void Resize(size_t capacity) {
    slots_.assign(capacity, Entry{});
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    used_ = 0;
  }

  void Grow() {
    std::vector<Entry> old;
    old.swap(slots_);
    Resize(old.size() * 2);
    for (const Entry& e : old)
      if (e.key) Insert(e.key, e.value);
  }

  struct Entry {
    PSPoint* key = nullptr;
    uint32_t value = 0;
  };
  std::vector<Entry> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t used_ = 0;
  std::vector<Ring> rings_;
  bool allCounterClockwise_ = true;
  bool allClosed_ = true;
  bool clockwise_[2] = {false, false};
};

// State of the classification sweep shared by its column walks.
struct Classification {
  explicit Classification(PSList& list) : rings(list) {}

  RingTable rings;
  // seen[0] counts the regions walked (over all columns) that lie inside
  // the first operand, seen[1] those inside the second. A ring's interval
  // in a column shares area with the other operand when the other's count
  // has grown between the ring's opening and closing edges.
  int64_t seen[2] = {0, 0};
  // Scratch: rings of the members of one group.
  std::vector<uint32_t> groupRings;
};

// Running counts of the walk up one column, and whether the walk follows
// the rings' intervals in it.
struct ColumnWalk {
  int32_t count1 = 0;
  int32_t count2 = 0;
  bool track = true;
};

// The ring of an edge as far as its orientation goes: looked up only when
// the list holds rings that are not counter-clockwise.
// Ring index of an active edge, kept with the edge while it stays active.
uint32_t RingOfEdge(Classification& c, const SweepEdge& e) {
  if (e.tag == SweepEdge::kNoTag) e.tag = c.rings.RingOf(StartPoint(e));
  return e.tag;
}

const RingTable::Ring& OrientationOf(Classification& c, const SweepEdge& e) {
  static const RingTable::Ring kCounterClockwise{0, false, true};
  if (c.rings.AllCounterClockwise()) return kCounterClockwise;
  return c.rings[RingOfEdge(c, e)];
}

// Whether some region of the column lies inside both operands. When every
// ring is counter-clockwise, no ring's interval can share area with the
// other operand in a column without one, and the walk need not follow the
// intervals there. Regions between coincident edges count too (harmless:
// the walk then merely follows the intervals).
bool ColumnHasCommonRegion(const SweepColumn& col) {
  int32_t c1 = 0, c2 = 0;
  for (const ActiveEdge* e = col.First(); e; e = SweepColumn::Next(e)) {
    const SweepEdge& m = SweepColumn::Edge(e);
    (EdgeIsSecond(m) ? c2 : c1) += Contribution(m);
    if (c1 >= 1 && c2 >= 1) return true;
  }
  return false;
}

// Marks the representatives of a group: OwnBoundary on each operand's, and
// Abutting on both when both exist and run in opposite directions.
void MarkRepresentatives(const SweepEdge* rep1, const SweepEdge* rep2) {
  if (rep1) StartPoint(*rep1)->flags |= kOwn;
  if (rep2) StartPoint(*rep2)->flags |= kOwn;
  if (rep1 && rep2 && rep1->forward != rep2->forward) {
    StartPoint(*rep1)->flags |= kAbut;
    StartPoint(*rep2)->flags |= kAbut;
  }
}

// Whether the inside of the edge's ring lies above the edge (west of a
// vertical edge): a counter-clockwise ring has its inside on the left.
inline bool InsideAbove(const SweepEdge& e, const RingTable::Ring& ring) {
  return e.forward != ring.clockwise;
}

// Sets RingAbutting on the edge when the other operand covers only the side
// of the edge that lies outside the edge's own ring. The other operand's
// counts are those of the sweep; rings of the edge's own operand play no
// part.
void MarkRingAbutting(const SweepEdge& e, const RingTable::Ring& ring,
                      int32_t count1Below, int32_t count1Above,
                      int32_t count2Below, int32_t count2Above) {
  const bool second = EdgeIsSecond(e);
  const bool below = (second ? count1Below : count2Below) >= 1;
  const bool above = (second ? count1Above : count2Above) >= 1;
  if (below == above) return;
  if (InsideAbove(e, ring) ? below : above) StartPoint(e)->flags |= kRingAbut;
}

// Classifies the group of coincident vertical edges starting at index i
// (east side below, west side above); the running counts stay unchanged.
// Every member is classified; each operand's representative is its
// own-boundary member with the smallest upper y. Returns the index after
// the group.
int32_t ClassifyVerticalGroup(Classification& c, const SweepColumn& col,
                              int32_t i, const ColumnWalk& w) {
  const SweepEdge& first = col.verticals[i];
  int32_t end = i;
  int32_t c1 = w.count1, c2 = w.count2;
  while (end < col.verticalCount && SameEdgeGroup(first, col.verticals[end])) {
    const SweepEdge& e = col.verticals[end];
    (EdgeIsSecond(e) ? c2 : c1) += Contribution(e);
    ++end;
  }
  const SweepEdge* rep[2] = {nullptr, nullptr};
  for (int32_t j = i; j < end; ++j) {
    const SweepEdge& e = col.verticals[j];
    MarkRingAbutting(e, OrientationOf(c, e), w.count1, c1, w.count2, c2);
    if (!ClassifyEdge(e.left, e.right, w.count1, c1, w.count2, c2)) continue;
    const SweepEdge*& r = rep[EdgeIsSecond(e) ? 1 : 0];
    if (!r || e.right->y < r->right->y) r = &e;
  }
  MarkRepresentatives(rep[0], rep[1]);
  return end;
}

// Counts and classifies the group of coincident active edges that starts
// at node e (the grouping of the boolean sweep, against the group's first
// edge), updating the running counts. Every member also closes or opens
// its ring's interval in the column: a member with its ring below it closes
// the interval and marks itself Overlap when the other operand was inside
// somewhere in that interval; a member with its ring above it opens one.
// Returns the node after the group.
const ActiveEdge* CountClassifyGroup(Classification& c, const SweepColumn& col,
                                     const ActiveEdge* e, ColumnWalk& w) {
  const SweepEdge& first = SweepColumn::Edge(e);
  const ActiveEdge* end = e;
  const int32_t c1b = w.count1, c2b = w.count2;
  int32_t c1a = c1b, c2a = c2b;
  c.groupRings.clear();
  while (end && SameEdgeGroup(first, SweepColumn::Edge(end))) {
    const SweepEdge& m = SweepColumn::Edge(end);
    (EdgeIsSecond(m) ? c2a : c1a) += Contribution(m);
    if (w.track) c.groupRings.push_back(RingOfEdge(c, m));
    end = SweepColumn::Next(end);
  }
  const SweepEdge* rep[2] = {nullptr, nullptr};
  size_t k = 0;
  for (const ActiveEdge* n = e; n != end; n = SweepColumn::Next(n), ++k) {
    const SweepEdge& m = SweepColumn::Edge(n);
    const bool second = EdgeIsSecond(m);
    if (m.left->x == col.x) {
      MarkRingAbutting(m,
                       w.track ? c.rings[c.groupRings[k]] : OrientationOf(c, m),
                       c1b, c1a, c2b, c2a);
      if (ClassifyEdge(m.left, m.right, c1b, c1a, c2b, c2a)) {
        const SweepEdge*& r = rep[second ? 1 : 0];
        if (!r || m.right->x < r->right->x) r = &m;
      }
    }
    if (!w.track) continue;
    const RingTable::Ring& ring = c.rings[c.groupRings[k]];
    if (ring.closed && !InsideAbove(m, ring) &&
        c.seen[second ? 0 : 1] > ring.stamp)
      StartPoint(m)->flags |= kOverlap;
  }
  if (w.track) {
    k = 0;
    for (const ActiveEdge* n = e; n != end; n = SweepColumn::Next(n), ++k) {
      const SweepEdge& m = SweepColumn::Edge(n);
      RingTable::Ring& ring = c.rings[c.groupRings[k]];
      if (ring.closed && InsideAbove(m, ring))
        ring.stamp = c.seen[EdgeIsSecond(m) ? 0 : 1];
    }
  }
  MarkRepresentatives(rep[0], rep[1]);
  // The region above the group.
  if (c1a >= 1) ++c.seen[0];
  if (c2a >= 1) ++c.seen[1];
  w.count1 = c1a;
  w.count2 = c2a;
  return end;
}

// The classification walk up one column: groups of active edges bottom-up,
// with the vertical edges classified where the walk reaches their lower
// ends.
void ClassifyColumn(void* context, const SweepColumn& col) {
  Classification& c = *static_cast<Classification*>(context);
  ColumnWalk w;
  w.track = !c.rings.AllCounterClockwise() || ColumnHasCommonRegion(col);
  int32_t v = 0;
  for (const ActiveEdge* e = col.First(); e;) {
    // The height of the group at x only while vertical edges are left to
    // place below it.
    if (v < col.verticalCount) {
      const int32_t g = EdgeYAt(SweepColumn::Edge(e), col.x);
      while (v < col.verticalCount && col.verticals[v].left->y < g)
        v = ClassifyVerticalGroup(c, col, v, w);
    }
    e = CountClassifyGroup(c, col, e, w);
  }
  while (v < col.verticalCount) v = ClassifyVerticalGroup(c, col, v, w);
}

// ---------------------------------------------------------------------------
// The classification that follows the changes of the columns. It runs when
// every ring is closed (either sense: an opening edge has its ring's inside
// above it, which lies left of a counter-clockwise ring's edges and right of
// a clockwise one's), and as long as the edges of
// each ring in a column alternate from an opening edge at the bottom to a
// closing edge at the top, no two of them next to each other in one group
// but a closing and an opening edge, which count in that order (a ring
// that neither touches nor crosses itself: one interval of its inside
// between each opening edge and the closing edge above it; a ring that
// turns back along x has several, which split and join where it turns; a
// ring that touches itself along an edge, as a keyhole along its slit,
// closes one interval and opens the next at that edge). The column walk
// then needs no stamps: the nearest opening edge of a closing edge's ring
// below it is the ring's edge next before it in that order, and
// the closing edge gets Overlap in a column exactly when some region
// between the two lies inside the other operand. Without clockwise rings
// such a region lies inside both operands, so the columns that the walk
// does not follow (no common region) give no Overlap either; with them the
// walk follows every column, and the region can lie in a hole of the
// ring's operand (its count there 0, or below 0 where a clockwise ring
// sticks out of the others). The counts of a region never change while
// it lasts, so a closing edge can only gain Overlap in a column where its
// opening edge changes (a range sum over the regions between them) or where
// a new region inside the other operand appears between them (a search for
// the closing edges above the region whose opening edges lie at or below
// it). The opening edge changes only where the ring's edges next to the
// closing edge change, which the slots of each ring, kept in their order in
// a tree of their own, tell. The edges that enter the list are classified
// with the counts that the sweep keeps on every edge, as the boolean sweep
// classifies them.

// The active edges in their order, one slot each, in a randomised search
// tree (treap) with parent links and the sums of its subtrees: the regions
// inside each operand (counted at the top edge of their group) and, per
// operand, the pending closing edge (no Overlap yet) whose opening edge
// lies lowest. The slots of each ring are linked in their order once more,
// in a treap of the ring's own, which tells a slot's neighbours among its
// ring's edges in logarithmic time however many intervals the ring has.
class ColumnOrder {
 public:
  static constexpr uint32_t kNil = SweepColumn::kNoSlot;

  // What Pull reads of a node comes first, within its first 64 bytes.
  struct Node {
    uint32_t left = kNil, right = kNil, parent = kNil;
    uint32_t priority = 0;
    uint32_t size = 1;
    uint32_t inside[2] = {0, 0};
    uint32_t pending[2] = {kNil, kNil};
    // The slot's own values.
    uint32_t partner = kNil;  // a pending closing edge: its ring's opening edge
    uint8_t selfInside = 0;   // bit k: top of its group, region above inside operand k
    bool closing = false;
    bool second = false;
    uint32_t ring = kNil;
    const ActiveEdge* edge = nullptr;
    uint32_t mark = 0;        // column in which the slot was last changed
    uint32_t touch = 0;       // round of Touch in which it was last touched
    uint32_t groupMark = 0;   // column in which its group was last visited
    uint32_t affectMark = 0;  // column in which it was last noted affected
    // Links among the slots of the same ring, in their order (a treap of
    // its own per ring, with the slot's priority).
    uint32_t ringLeft = kNil, ringRight = kNil, ringParent = kNil;
    uint32_t closer = kNil;  // an opening edge: the closing edge last given it as partner
  };

  Node& operator[](uint32_t s) { return nodes_[s]; }
  int32_t x = 0;  // the column

  uint32_t Allocate(const ActiveEdge* e) {
    uint32_t s;
    if (free_ != kNil) {
      s = free_;
      free_ = nodes_[s].parent;
    } else {
      s = uint32_t(nodes_.size());
      nodes_.emplace_back();
    }
    Node& n = nodes_[s];
    n = Node();
    n.edge = e;
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    n.priority = uint32_t(random_ >> 32);
    return s;
  }

  // Links slot s just above slot below (at the bottom when below is kNil).
  void InsertAbove(uint32_t below, uint32_t s) {
    if (below == kNil) {
      if (root_ == kNil) {
        root_ = s;
      } else {
        uint32_t t = root_;
        while (nodes_[t].left != kNil) t = nodes_[t].left;
        Attach(t, s, true);
      }
    } else if (nodes_[below].right == kNil) {
      Attach(below, s, false);
    } else {
      uint32_t t = nodes_[below].right;
      while (nodes_[t].left != kNil) t = nodes_[t].left;
      Attach(t, s, true);
    }
    while (nodes_[s].parent != kNil &&
           nodes_[nodes_[s].parent].priority < nodes_[s].priority)
      RotateUp(s);
    Update(s);
  }

  void Erase(uint32_t s) {
    for (;;) {
      const uint32_t l = nodes_[s].left, r = nodes_[s].right;
      if (l == kNil && r == kNil) break;
      if (r == kNil || (l != kNil && nodes_[l].priority > nodes_[r].priority))
        RotateUp(l);
      else
        RotateUp(r);
    }
    const uint32_t p = nodes_[s].parent;
    if (p == kNil) {
      root_ = kNil;
    } else {
      (nodes_[p].left == s ? nodes_[p].left : nodes_[p].right) = kNil;
      Update(p);
    }
    nodes_[s].parent = free_;
    nodes_[s].edge = nullptr;
    free_ = s;
  }

  // Recomputes the sums from s up to the root.
  void Update(uint32_t s) {
    for (; s != kNil; s = nodes_[s].parent) Pull(s);
  }

  // Notes that the values of slot s changed; Flush recomputes the sums
  // above every slot noted (once per slot however often it changed). Until
  // then a sum may still name a closing edge that is no longer pending.
  void Touch(uint32_t s) {
    if (nodes_[s].touch == round_) return;
    nodes_[s].touch = round_;
    touched_.push_back(s);
  }
  void Flush() {
    for (uint32_t s : touched_)
      if (nodes_[s].edge) Refresh(s);
    touched_.clear();
    ++round_;
  }

  // Recomputes the sums from s up while they change: after a change of the
  // slot's values that leaves the tree's shape as it is.
  void Refresh(uint32_t s) {
    for (; s != kNil; s = nodes_[s].parent) {
      const Node& n = nodes_[s];
      const uint32_t i0 = n.inside[0], i1 = n.inside[1];
      const uint32_t p0 = n.pending[0], p1 = n.pending[1];
      Pull(s);
      if (n.inside[0] == i0 && n.inside[1] == i1 && n.pending[0] == p0 &&
          n.pending[1] == p1)
        return;
    }
  }

  // Slots below s.
  uint32_t Rank(uint32_t s) const {
    uint32_t r = Size(nodes_[s].left);
    for (uint32_t t = s; nodes_[t].parent != kNil; t = nodes_[t].parent) {
      const uint32_t p = nodes_[t].parent;
      if (nodes_[p].right == t) r += Size(nodes_[p].left) + 1;
    }
    return r;
  }

  // Links slot s among the slots of its ring, whose tree root is root, by
  // the slots' order.
  void RingInsert(uint32_t& root, uint32_t s) {
    Node& n = nodes_[s];
    n.ringLeft = n.ringRight = n.ringParent = kNil;
    if (root == kNil) {
      root = s;
      return;
    }
    const uint32_t rank = Rank(s);
    uint32_t t = root;
    for (;;) {
      const bool left = rank < Rank(t);
      uint32_t& child = left ? nodes_[t].ringLeft : nodes_[t].ringRight;
      if (child == kNil) {
        child = s;
        n.ringParent = t;
        break;
      }
      t = child;
    }
    while (n.ringParent != kNil && nodes_[n.ringParent].priority < n.priority)
      RingRotateUp(root, s);
  }

  // Unlinks slot s from the slots of its ring.
  void RingErase(uint32_t& root, uint32_t s) {
    for (;;) {
      const uint32_t l = nodes_[s].ringLeft, r = nodes_[s].ringRight;
      if (l == kNil && r == kNil) break;
      if (r == kNil || (l != kNil && nodes_[l].priority > nodes_[r].priority))
        RingRotateUp(root, l);
      else
        RingRotateUp(root, r);
    }
    const uint32_t p = nodes_[s].ringParent;
    if (p == kNil)
      root = kNil;
    else
      (nodes_[p].ringLeft == s ? nodes_[p].ringLeft : nodes_[p].ringRight) =
          kNil;
    nodes_[s].ringParent = kNil;
  }

  // The slot of the same ring next below (RingPrev) or above (RingNext) s.
  uint32_t RingPrev(uint32_t s) const { return RingStep(s, false); }
  uint32_t RingNext(uint32_t s) const { return RingStep(s, true); }

  // Regions inside operand k counted at slots below s.
  uint32_t InsideBelow(uint32_t s, int k) const {
    uint32_t r = Inside(nodes_[s].left, k);
    for (uint32_t t = s; nodes_[t].parent != kNil; t = nodes_[t].parent) {
      const uint32_t p = nodes_[t].parent;
      if (nodes_[p].right == t)
        r += Inside(nodes_[p].left, k) + ((nodes_[p].selfInside >> k) & 1);
    }
    return r;
  }

  // Calls flag(c) for every pending closing edge c of operand k above slot
  // t whose opening edge lies at or below t; flag must end c's pending
  // state (and update the sums).
  template <typename Flag>
  void PendingAround(uint32_t t, int k, Flag&& flag) {
    const uint32_t rankT = Rank(t);
    Visit(nodes_[t].right, t, rankT, k, flag);
    for (uint32_t c = t; nodes_[c].parent != kNil; c = nodes_[c].parent) {
      const uint32_t p = nodes_[c].parent;
      if (nodes_[p].left != c) continue;
      if (IsPending(p, k) && AtOrBelow(nodes_[p].partner, t, rankT)) flag(p);
      Visit(nodes_[p].right, t, rankT, k, flag);
    }
  }

 private:
  uint32_t Size(uint32_t s) const { return s == kNil ? 0 : nodes_[s].size; }
  uint32_t Inside(uint32_t s, int k) const {
    return s == kNil ? 0 : nodes_[s].inside[k];
  }
  bool IsPending(uint32_t s, int k) const {
    const Node& n = nodes_[s];
    return n.closing && n.partner != kNil && int(n.second) == k;
  }
  // Place of two active edges by their lines at the column (0 when they
  // cannot be told apart there). Active edges never cross, so the order
  // that a sum found in an earlier column holds still.
  int Compare(uint32_t a, uint32_t b) const {
    return CompareActiveEdge(SweepColumn::Edge(nodes_[a].edge),
                             SweepColumn::Edge(nodes_[b].edge), x);
  }
  bool AtOrBelow(uint32_t a, uint32_t t, uint32_t rankT) const {
    const int c = Compare(a, t);
    return c < 0 || (c == 0 && Rank(a) <= rankT);
  }
  template <typename Flag>
  void Visit(uint32_t s, uint32_t t, uint32_t rankT, int k, Flag& flag) {
    while (s != kNil && nodes_[s].pending[k] != kNil) {
      const uint32_t c = nodes_[s].pending[k];
      const int g = Compare(nodes_[c].partner, t);
      if (g > 0) return;
      if (g < 0) {
        flag(c);
        continue;
      }
      // Lines that cannot be told apart: look at the slots one by one.
      Visit(nodes_[s].left, t, rankT, k, flag);
      if (IsPending(s, k) && AtOrBelow(nodes_[s].partner, t, rankT)) flag(s);
      Visit(nodes_[s].right, t, rankT, k, flag);
      return;
    }
  }

  uint32_t RingStep(uint32_t s, bool up) const {
    const auto near = [&](const Node& n) {
      return up ? n.ringRight : n.ringLeft;
    };
    const auto far = [&](const Node& n) {
      return up ? n.ringLeft : n.ringRight;
    };
    if (near(nodes_[s]) != kNil) {
      s = near(nodes_[s]);
      while (far(nodes_[s]) != kNil) s = far(nodes_[s]);
      return s;
    }
    for (uint32_t p = nodes_[s].ringParent; p != kNil;
         s = p, p = nodes_[p].ringParent)
      if (far(nodes_[p]) == s) return p;
    return kNil;
  }

  // Rotates s above its parent in the tree linked through the members
  // Left, Right and Parent (whose root is root), keeping the order.
  template <uint32_t Node::*Left, uint32_t Node::*Right, uint32_t Node::*Parent>
  void Rotate(uint32_t& root, uint32_t s) {
    const uint32_t p = nodes_[s].*Parent;
    const uint32_t g = nodes_[p].*Parent;
    if (nodes_[p].*Left == s) {
      nodes_[p].*Left = nodes_[s].*Right;
      if (nodes_[s].*Right != kNil) nodes_[nodes_[s].*Right].*Parent = p;
      nodes_[s].*Right = p;
    } else {
      nodes_[p].*Right = nodes_[s].*Left;
      if (nodes_[s].*Left != kNil) nodes_[nodes_[s].*Left].*Parent = p;
      nodes_[s].*Left = p;
    }
    nodes_[p].*Parent = s;
    nodes_[s].*Parent = g;
    if (g == kNil)
      root = s;
    else
      (nodes_[g].*Left == p ? nodes_[g].*Left : nodes_[g].*Right) = s;
  }

  void RingRotateUp(uint32_t& root, uint32_t s) {
    Rotate<&Node::ringLeft, &Node::ringRight, &Node::ringParent>(root, s);
  }

  void Attach(uint32_t parent, uint32_t s, bool asLeft) {
    (asLeft ? nodes_[parent].left : nodes_[parent].right) = s;
    nodes_[s].parent = parent;
    nodes_[s].left = nodes_[s].right = kNil;
  }

  // Rotates s above its parent, keeping the order.
  void RotateUp(uint32_t s) {
    const uint32_t p = nodes_[s].parent;
    Rotate<&Node::left, &Node::right, &Node::parent>(root_, s);
    Pull(p);
    Pull(s);
  }

  void Pull(uint32_t s) {
    Node& n = nodes_[s];
    n.size = 1 + Size(n.left) + Size(n.right);
    for (int k = 0; k < 2; ++k) {
      n.inside[k] = Inside(n.left, k) + ((n.selfInside >> k) & 1) +
                    Inside(n.right, k);
      uint32_t best = kNil;
      const auto consider = [&](uint32_t c) {
        if (c == kNil || nodes_[c].partner == kNil) return;
        if (best == kNil || Compare(nodes_[c].partner, nodes_[best].partner) < 0)
          best = c;
      };
      if (n.left != kNil) consider(nodes_[n.left].pending[k]);
      if (IsPending(s, k)) consider(s);
      if (n.right != kNil) consider(nodes_[n.right].pending[k]);
      n.pending[k] = best;
    }
  }

  std::vector<Node> nodes_;
  std::vector<uint32_t> touched_;
  uint32_t round_ = 1;
  uint32_t root_ = kNil;
  uint32_t free_ = kNil;
  uint64_t random_ = 0x2545F4914F6CDD1Dull;
};

// State of the classification that follows the changes.
struct ChangeWalk {
  explicit ChangeWalk(Classification& c) : c(c) {}

  Classification& c;
  ColumnOrder order;
  // Per ring: the root of the tree of its slots (ColumnOrder::RingInsert).
  std::vector<uint32_t> ringRoots;
  uint32_t column = 0;
  // Set when a ring leaves the shape the course needs: the sweep runs to
  // its end and the list is classified again by the column walk.
  bool failed = false;
  // Scratch of one column. affected: slots whose neighbours among the
  // slots of their ring may have changed.
  std::vector<uint32_t> changed, groups, affected;
  std::vector<const ActiveEdge*> below;
};

constexpr uint32_t kNil = ColumnOrder::kNil;

uint32_t& RingRoot(ChangeWalk& w, uint32_t ring) {
  if (ring >= w.ringRoots.size()) w.ringRoots.resize(w.c.rings.Size(), kNil);
  return w.ringRoots[ring];
}

void Affect(ChangeWalk& w, uint32_t s) {
  if (s == kNil || w.order[s].affectMark == w.column) return;
  w.order[s].affectMark = w.column;
  w.affected.push_back(s);
}

// Takes slot s out of its ring's slots. The closing edge that had it as its
// opening edge loses its opening edge for now; the slots of the ring next
// below and above it become neighbours.
void DropMember(ChangeWalk& w, uint32_t s) {
  ColumnOrder::Node& n = w.order[s];
  if (n.ring == kNil) return;
  const uint32_t under = w.order.RingPrev(s), over = w.order.RingNext(s);
  // A closing edge loses its partner when it leaves its ring's slots, so a
  // closing edge that still names s is the one that took s last.
  if (n.closer != kNil && w.order[n.closer].partner == s) {
    w.order[n.closer].partner = kNil;
    w.order.Touch(n.closer);
  }
  if (n.closing && n.partner != kNil) {
    n.partner = kNil;
    w.order.Touch(s);
  }
  w.order.RingErase(RingRoot(w, n.ring), s);
  n.ring = kNil;
  Affect(w, under);
  Affect(w, over);
}

// Enters slot s, already in the order, among its ring's slots.
void AddMember(ChangeWalk& w, uint32_t s) {
  ColumnOrder::Node& n = w.order[s];
  const SweepEdge& e = SweepColumn::Edge(n.edge);
  n.ring = RingOfEdge(w.c, e);
  n.closing = !InsideAbove(e, w.c.rings[n.ring]);
  n.second = EdgeIsSecond(e);
  w.order.RingInsert(RingRoot(w, n.ring), s);
  Affect(w, s);
}

// Whether the slots a and b (a below b) lie in one group of coincident
// edges.
bool OneGroup(ChangeWalk& w, uint32_t a, uint32_t b) {
  return SameEdgeGroup(SweepColumn::Edge(w.order[a].edge),
                       SweepColumn::Edge(w.order[b].edge));
}

// The slots of a ring in a column, in the order in which the column walk
// meets them: their order, except that where a ring touches itself along an
// edge (its closing and its opening slot next to each other in one group:
// the two sides of the slit of a keyhole, a hole cut open to the outside)
// the closing slot comes first, as the walk closes the ring's interval
// below the group before it opens the one above.
//
// The first (GroupFirst) or last (GroupLast) slot in that order of the
// group of a ring's slot s, where s is the ring's lowest (highest) slot in
// its group.
uint32_t GroupFirst(ChangeWalk& w, uint32_t s) {
  if (w.order[s].closing) return s;
  const uint32_t v = w.order.RingNext(s);
  return v != kNil && w.order[v].closing && OneGroup(w, s, v) ? v : s;
}
uint32_t GroupLast(ChangeWalk& w, uint32_t s) {
  if (!w.order[s].closing) return s;
  const uint32_t u = w.order.RingPrev(s);
  return u != kNil && !w.order[u].closing && OneGroup(w, u, s) ? u : s;
}

// The ring's slots next before (prev) and after (next) slot s in the column
// walk's order (kNil at the ends), and the other slot of the ring in s's
// group (mate, or kNil). False where a group holds more than two slots of
// the ring, or two of one kind: a ring that folds back on itself or crosses
// itself, which the column walk classifies.
bool WalkNeighbours(ChangeWalk& w, uint32_t s, uint32_t& prev, uint32_t& next,
                    uint32_t& mate) {
  ColumnOrder& order = w.order;
  const uint32_t u = order.RingPrev(s), v = order.RingNext(s);
  const bool withUnder = u != kNil && OneGroup(w, u, s);
  const bool withOver = v != kNil && OneGroup(w, s, v);
  const bool closing = order[s].closing;
  mate = withUnder ? u : (withOver ? v : kNil);
  if (withUnder && withOver) return false;
  if (mate != kNil && order[mate].closing == closing) return false;
  // The ring's slots next below and above s's group.
  const uint32_t below = withUnder ? order.RingPrev(u) : u;
  const uint32_t above = withOver ? order.RingNext(v) : v;
  if (mate != kNil && !closing)
    prev = mate;
  else
    prev = below == kNil ? kNil : GroupLast(w, below);
  if (mate != kNil && closing)
    next = mate;
  else
    next = above == kNil ? kNil : GroupFirst(w, above);
  return true;
}

// Sets Overlap on the closing edge of slot s, which is then no longer
// pending: its sums are recomputed at once, or with now unset at the next
// Flush.
void FlagOverlap(ChangeWalk& w, uint32_t s, bool now) {
  ColumnOrder::Node& n = w.order[s];
  StartPoint(SweepColumn::Edge(n.edge))->flags |= kOverlap;
  n.partner = kNil;
  if (now)
    w.order.Refresh(s);
  else
    w.order.Touch(s);
}

// Classifies the group of coincident active edges from node first up, with
// the counts below it and its own, as CountClassifyGroup does for the
// members that start at the column.
void ClassifyChangedGroup(Classification& c, const SweepColumn& col,
                          const ActiveEdge* first) {
  const ActiveEdge* under = SweepColumn::Prev(first);
  const int32_t c1b = under ? SweepColumn::Count1(under) : 0;
  const int32_t c2b = under ? SweepColumn::Count2(under) : 0;
  const int32_t c1a = SweepColumn::Count1(first);
  const int32_t c2a = SweepColumn::Count2(first);
  const SweepEdge& head = SweepColumn::Edge(first);
  const SweepEdge* rep[2] = {nullptr, nullptr};
  for (const ActiveEdge* n = first;
       n && SameEdgeGroup(head, SweepColumn::Edge(n));
       n = SweepColumn::Next(n)) {
    const SweepEdge& m = SweepColumn::Edge(n);
    if (m.left->x != col.x) continue;
    MarkRingAbutting(m, OrientationOf(c, m), c1b, c1a, c2b, c2a);
    if (ClassifyEdge(m.left, m.right, c1b, c1a, c2b, c2a)) {
      const SweepEdge*& r = rep[EdgeIsSecond(m) ? 1 : 0];
      if (!r || m.right->x < r->right->x) r = &m;
    }
  }
  MarkRepresentatives(rep[0], rep[1]);
}

// The region bits of an edge: bit k set when the edge is the top of its
// group and the region above lies inside operand k + 1.
uint8_t TopInside(const ActiveEdge* e) {
  const ActiveEdge* next = SweepColumn::Next(e);
  if (next && SameEdgeGroup(SweepColumn::Edge(e), SweepColumn::Edge(next)))
    return 0;
  return uint8_t((SweepColumn::Count1(e) >= 1 ? 1 : 0) |
                 (SweepColumn::Count2(e) >= 1 ? 2 : 0));
}

void FollowColumn(void* context, const SweepColumn& col) {
  ChangeWalk& w = *static_cast<ChangeWalk*>(context);
  if (w.failed) return;
  ++w.column;
  w.order.x = col.x;
  ColumnOrder& order = w.order;
  w.changed.clear();
  w.groups.clear();
  w.affected.clear();

  // Edges that left the list.
  for (int32_t i = 0; i < col.leftCount; ++i) {
    DropMember(w, col.leftSlots[i]);
    order.Erase(col.leftSlots[i]);
  }
  // Edges that entered the list or changed places: a slot each, placed
  // above the slot of the edge below (entered edges below it first).
  for (int32_t i = 0; i < col.changedCount; ++i) {
    const ActiveEdge* e = col.changed[i];
    if (!SweepColumn::Live(e)) continue;
    uint32_t s = SweepColumn::Slot(e);
    if (s != kNil) {
      if (order[s].mark == w.column) continue;
      order[s].mark = w.column;
      DropMember(w, s);
      AddMember(w, s);
      w.changed.push_back(s);
      continue;
    }
    w.below.clear();
    const ActiveEdge* b = e;
    while (b && SweepColumn::Slot(b) == kNil) {
      w.below.push_back(b);
      b = SweepColumn::Prev(b);
    }
    uint32_t at = b ? SweepColumn::Slot(b) : kNil;
    for (size_t j = w.below.size(); j-- > 0;) {
      const uint32_t t = order.Allocate(w.below[j]);
      order[t].mark = w.column;
      order[t].selfInside = TopInside(w.below[j]);
      order.InsertAbove(at, t);
      AddMember(w, t);
      SweepColumn::Slot(w.below[j]) = t;
      w.changed.push_back(t);
      at = t;
    }
  }
  // The groups of the changed edges (each walked once): the top of each
  // marks its region.
  for (uint32_t s : w.changed) {
    if (order[s].groupMark == w.column) continue;
    const ActiveEdge* first = order[s].edge;
    while (const ActiveEdge* p = SweepColumn::Prev(first)) {
      if (!SameEdgeGroup(SweepColumn::Edge(p), SweepColumn::Edge(first))) break;
      first = p;
    }
    w.groups.push_back(SweepColumn::Slot(first));
    const SweepEdge& head = SweepColumn::Edge(first);
    for (const ActiveEdge* n = first; n;) {
      const ActiveEdge* next = SweepColumn::Next(n);
      const bool top = !next || !SameEdgeGroup(head, SweepColumn::Edge(next));
      const uint8_t inside = top ? TopInside(n) : 0;
      const uint32_t ns = SweepColumn::Slot(n);
      order[ns].groupMark = w.column;
      if (order[ns].selfInside != inside) {
        order[ns].selfInside = inside;
        order.Touch(ns);
      }
      if (top) break;
      n = next;
    }
  }
  // Slots whose ring neighbours changed, and the other slot of their ring
  // in their group: the slots of each ring must still alternate, in the
  // column walk's order (WalkNeighbours), from an opening edge at the bottom
  // to a closing edge at the top, so that the opening edge of each closing
  // edge is the slot of its ring next before it; the closing edge gets
  // Overlap from the regions between the two. A region is counted at the
  // top of its group, so the regions between two slots are the same
  // whatever the order of the members of their groups.
  order.Flush();
  for (size_t i = 0; i < w.affected.size(); ++i) {
    const uint32_t a = w.affected[i];
    const ColumnOrder::Node& n = order[a];
    if (n.ring == kNil || !n.edge) continue;
    uint32_t before, after, mate;
    if (!WalkNeighbours(w, a, before, after, mate) ||
        !(n.closing ? before != kNil && !order[before].closing &&
                          (after == kNil || !order[after].closing)
                    : after != kNil && order[after].closing &&
                          (before == kNil || order[before].closing))) {
      w.failed = true;
      return;
    }
    if (mate != kNil) Affect(w, mate);
    const uint32_t closing = n.closing ? a : after;
    const uint32_t opening = n.closing ? before : a;
    ColumnOrder::Node& cn = order[closing];
    if (StartPoint(SweepColumn::Edge(cn.edge))->flags & kOverlap) {
      if (cn.partner != kNil) {
        cn.partner = kNil;
        order.Touch(closing);
      }
      continue;
    }
    const int other = cn.second ? 0 : 1;
    if (order.InsideBelow(closing, other) > order.InsideBelow(opening, other)) {
      FlagOverlap(w, closing, false);
    } else if (cn.partner != opening) {
      // Another opening edge took the place below it (one entered between
      // them): the sums above it forget it first, since a sum that keeps
      // naming it would not look at its new opening edge.
      if (cn.partner != kNil) {
        cn.partner = kNil;
        order.Refresh(closing);
      }
      cn.partner = opening;
      order[opening].closer = closing;
      order.Touch(closing);
    }
  }
  order.Flush();
  // New regions inside an operand: the pending closing edges of the other
  // operand's rings around them.
  for (uint32_t fs : w.groups) {
    const ActiveEdge* first = order[fs].edge;
    ClassifyChangedGroup(w.c, col, first);
    const SweepEdge& head = SweepColumn::Edge(first);
    const ActiveEdge* top = first;
    while (const ActiveEdge* next = SweepColumn::Next(top)) {
      if (!SameEdgeGroup(head, SweepColumn::Edge(next))) break;
      top = next;
    }
    const uint32_t ts = SweepColumn::Slot(top);
    const uint8_t inside = order[ts].selfInside;
    // Inside operand 1 and 2: closing edges of either operand's rings.
    for (int k = 0; k < 2; ++k) {
      if (!(inside & (1 << (1 - k)))) continue;
      // Without clockwise rings in operand k, a region outside it lies in
      // no ring of operand k; a hole of it does.
      if (!(inside & (1 << k)) && !w.c.rings.HasClockwise(k)) continue;
      order.PendingAround(ts, k, [&](uint32_t c) { FlagOverlap(w, c, true); });
    }
  }
  // Vertical edges, with the counts east of their lower ends.
  for (int32_t v = 0; v < col.verticalCount;) {
    ColumnWalk at;
    col.CountsAt(col.verticals[v].left->y, at.count1, at.count2);
    v = ClassifyVerticalGroup(w.c, col, v, at);
  }
}

}  // namespace

namespace {

void Classify(PSList& list, bool follow) {
  if (!list.head) return;
  // Start from clean fields: the walk ORs them into the points.
  MaskFlags(list, ~0x07FF);
  // Ring membership first, while the list holds only input vertices.
  Classification c(list);
  // Every crossing a vertex first, so that the classifying walk sees the
  // final geometry (snap-rounded).
  SettleCrossings(list);
  SortPoints(list, ComparePointLess);
  if (follow && c.rings.AllClosed()) {
    // The sorted list as it is, so that a sweep given up can be undone.
    std::vector<PSPoint*> sorted;
    std::vector<uint16_t> flags;
    sorted.reserve(size_t(std::max<int32_t>(list.pointCount, 0)));
    flags.reserve(sorted.capacity());
    for (PSPoint* p = list.head; p; p = p->link) {
      sorted.push_back(p);
      flags.push_back(p->flags);
    }
    ChangeWalk w(c);
    ScanSweepColumns(list, FollowColumn, &w, true);
    if (w.failed) {
      // A ring left the shape that the course needs (it touches or crosses
      // itself): the sweep's vertices are taken out again and the list, as
      // it was, is classified by the column walk. (Sweeping the split list
      // instead can pick other representatives among coincident edges.)
      std::vector<PSPoint*> kept(sorted);
      std::sort(kept.begin(), kept.end());
      PSPoint* inserted = nullptr;
      for (PSPoint* p = list.head; p;) {
        PSPoint* next = p->link;
        if (!std::binary_search(kept.begin(), kept.end(), p)) {
          LinkPoints(p->prev, p->next);
          p->link = inserted;
          inserted = p;
        }
        p = next;
      }
      while (inserted) {
        PSPoint* next = inserted->link;
        FreePoint(inserted);
        inserted = next;
      }
      for (size_t i = 0; i < sorted.size(); ++i) {
        sorted[i]->flags = flags[i];
        sorted[i]->link = i + 1 < sorted.size() ? sorted[i + 1] : nullptr;
      }
      list.head = sorted.front();
      list.tail = sorted.back();
      list.pointCount = int32_t(sorted.size());
      c.rings.ForgetInserted();
      ScanSweepColumns(list, ClassifyColumn, &c);
    }
  } else {
    ScanSweepColumns(list, ClassifyColumn, &c);
  }
  for (PSPoint* p = list.head; p; p = p->link)
    if (!c.rings.IsInput(p)) p->flags |= kSplit;
}

}  // namespace

void ClassifyPoints(PSList& list) { Classify(list, true); }

void ClassifyPointsByColumnWalk(PSList& list) { Classify(list, false); }

int SelectByClass(const PSPoint* p, RelationalCode code) {
  const int f1 = Field1(p), f2 = Field2(p);
  const bool own = p->flags & kOwn, abut = p->flags & kAbut;
  const bool negative = p->flags & kNegative;
  const bool second = IsSecond(p), first = !second;
  switch (code) {
    case RelationalCode::ROr1:
      return first && own ? 1 : 0;
    case RelationalCode::ROr2:
      return second && own ? 1 : 0;
    case RelationalCode::ROr:
      if (f1 == 2 || f2 == 2 || !own || abut) return 0;
      if (Odd(f1) && Odd(f2) && second) return 0;
      return 1;
    // The operand's edges but its outline (the representatives of its own
    // boundary): they wind count - 1 where the operand's count is 1 or more
    // and count elsewhere, so their merge is where the count is 2 or more.
    // Edges with the count 0 on both sides cancel each other and are left
    // out (unless they lie on the other operand); edges with the count
    // below 0 on a side are kept, as the others do not close without them.
    case RelationalCode::RAnd1:
      return first && (f1 || f2 || negative) && !own ? 1 : 0;
    case RelationalCode::RAnd2:
      return second && (f1 || f2 || negative) && !own ? 1 : 0;
    case RelationalCode::RAnd:
      if (!f1 || !f2 || !(own || abut)) return 0;
      if (second && f1 == 2) return 1;
      if (first && f2 == 2) return 1;
      if (first && Odd(f2) && !abut) return 1;
      return 0;
    case RelationalCode::RDiff:
      if (!(own || abut)) return 0;
      if (second && f1 == 2) return 2;
      if (first && f2 == 0) return 1;
      if (first && Odd(f2) && abut) return 1;
      return 0;
    case RelationalCode::RDiff2:
      if (!(own || abut)) return 0;
      if (first && f2 == 2) return 2;
      if (second && f1 == 0) return 1;
      if (second && Odd(f1) && abut) return 1;
      return 0;
    case RelationalCode::RXor:
      if (!own) return 0;
      if (f1 && f2) return ((second && f1 == 2) || (first && f2 == 2)) ? 2 : 0;
      return 1;
    default:
      return 0;
  }
}

int RelationalDecision(const PSPoint* p, RelationalCode code, bool edgeMode,
                       bool ringOverlap) {
  const int f1 = Field1(p), f2 = Field2(p);
  const bool abut = p->flags & kRingAbut;
  const bool over = edgeMode ? (p->flags & kOverlap) != 0 : ringOverlap;
  // A ring that shares area with the other operand is outside it nowhere;
  // an edge alone is judged by its sides.
  const bool outsideAllowed = edgeMode || !over;
  const int sin = f2 == 2, sin2 = f1 == 2;
  const int sout = f2 == 0 && outsideAllowed;
  const int sout2 = f1 == 0 && outsideAllowed;
  const int inside = sin || (Odd(f2) && !abut);
  const int inside2 = sin2 || (Odd(f1) && !abut);
  const bool touchOut = abut && outsideAllowed;
  switch (code) {
    case RelationalCode::SIn: return sin;
    case RelationalCode::SIn2: return sin2;
    case RelationalCode::SOut: return sout;
    case RelationalCode::SOut2: return sout2;
    case RelationalCode::TIn: return Odd(f2) && !abut ? 2 : sin;
    case RelationalCode::TIn2: return Odd(f1) && !abut ? 2 : sin2;
    case RelationalCode::TOut: return touchOut ? 2 : sout;
    case RelationalCode::TOut2: return touchOut ? 2 : sout2;
    case RelationalCode::Over: return over || inside ? 3 : 1;
    case RelationalCode::Over2: return over || inside2 ? 3 : 1;
    case RelationalCode::Inside: return inside;
    case RelationalCode::Inside2: return inside2;
    case RelationalCode::Outside: return sout || touchOut;
    case RelationalCode::Outside2: return sout2 || touchOut;
    default: return 0;
  }
}

void CollectSelectedEdges(PSList& list, PSList& out, RelationalCode code,
                          bool edgesOnly) {
  for (PSPoint* p = list.head; p; p = p->link) {
    if (p->flags & kVisited) continue;
    // Start of the walk: the ring through p, or the first vertex of the
    // open chain holding p.
    PSPoint* start = p;
    PSPoint* t = p;
    while (t->prev && t->prev != p) t = t->prev;
    const bool isRing = t->prev == p;
    if (!isRing) start = t;

    int runDec = 0;              // decision of the run that ends at q
    PSPoint* runLast = nullptr;  // copy of q made by that run
    int firstDec = 0;            // decision of the first edge
    PSPoint* firstCopy = nullptr;
    bool allSame = true;
    PSPoint* q = start;
    do {
      q->flags |= kVisited;
      PSPoint* n = q->next;
      if (!n) break;
      const int dec = SelectByClass(q, code);
      if (q == start) firstDec = dec;
      if (dec != firstDec) allSame = false;
      if (dec != 0 && edgesOnly) {
        PSPoint* a = PushPoint(out, q->x, q->y);
        PSPoint* b = PushPoint(out, n->x, n->y);
        if (dec == 1) LinkPoints(a, b); else LinkPoints(b, a);
      } else if (dec != 0) {
        PSPoint* cq = (runDec == dec && runLast) ? runLast
                                                 : PushPoint(out, q->x, q->y);
        if (q == start) firstCopy = cq;
        PSPoint* cn = (isRing && n == start && firstDec == dec && firstCopy &&
                       firstCopy != cq)
                          ? firstCopy
                          : PushPoint(out, n->x, n->y);
        if (dec == 1) LinkPoints(cq, cn); else LinkPoints(cn, cq);
        runDec = dec;
        runLast = cn;
      } else {
        runDec = 0;
        runLast = nullptr;
      }
      q = n;
    } while (q != start);
    if (isRing && !edgesOnly && allSame && firstDec != 0) ++out.ringCount;
  }
  MaskFlags(list, -2);
}

namespace {

// Drops the ring vertices that lie in line with their neighbours, except
// where two or more vertices of the list share a position: there a ring
// passes a point several times (three rings of edges meeting in one point
// can bound a region of alternate sectors), and joining the edges through
// it would leave straight runs that cross each other. Rings left without
// area go.
void RemoveCollinearKeepingMeetings(PSList& list) {
  std::vector<Point> all;
  for (const PSPoint* p = list.head; p; p = p->link) all.push_back(Point(p->x, p->y));
  const auto less = [](const Point& u, const Point& v) {
    return u.x != v.x ? u.x < v.x : u.y < v.y;
  };
  std::sort(all.begin(), all.end(), less);
  std::vector<Point> shared;
  for (size_t i = 1; i < all.size(); ++i)
    if (all[i].x == all[i - 1].x && all[i].y == all[i - 1].y &&
        (shared.empty() || shared.back().x != all[i].x || shared.back().y != all[i].y))
      shared.push_back(all[i]);
  if (shared.empty()) {
    Simplify(list, 0);
    return;
  }
  const auto meets = [&](const PSPoint* p) {
    return std::binary_search(shared.begin(), shared.end(), Point(p->x, p->y), less);
  };
  for (PSPoint* q = list.head; q; q = q->link) {
    if ((q->flags & PSPointFlags::Deleted) || !q->next || !q->prev) continue;
    PSPoint* v = q;
    // Unlink v while it is in line; then its predecessor may be.
    while (!(v->flags & PSPointFlags::Deleted) && v->prev != v->next && v->next != v &&
           !meets(v) && Cross(v->prev, v, v->next) == 0) {
      PSPoint* before = v->prev;
      LinkPoints(before, v->next);
      v->flags |= PSPointFlags::Deleted;
      v = before;
    }
  }
  // Rings without area (two vertices, or all in line) go whole; a ring of
  // lobes of opposite senses and equal area is cut into its lobes.
  CleanRingsWithoutArea(list);
  PurgeDeleted(list);
}

}  // namespace

void SelectEdges(PSList& list, PSList& out, RelationalCode code,
                 bool edgesOnly) {
  if (int(code) < 0 || int(code) > 8)
    throw Error("Unknown relational code", "DRC");
  PSList work;
  ListCleanup workCleanup{work};
  if (code == RelationalCode::RAnd1 || code == RelationalCode::RAnd2) {
    // The selected edges bound the overlap; merge them as one layer.
    CollectSelectedEdges(list, work, code, false);
    if (work.head) {
      ClassifyPoints(work);
      SelectEdges(work, out, RelationalCode::ROr1, edgesOnly);
    }
    return;
  }
  CollectSelectedEdges(list, work, code, edgesOnly);
  if (edgesOnly) {
    SpliceList(out, work);
    return;
  }
  PSList chains;
  ListCleanup chainsCleanup{chains};
  SplitOffOpenChains(work, chains);
  if (chains.head) {
    SortPoints(chains, ComparePointChain);
    ConnectPolygons(chains);
  }
  SpliceList(work, chains);
  // Joined rings are not counted by the connection: recount so that the
  // simplification below keeps an exact ring count.
  CountRings(work);
  RemoveCollinearKeepingMeetings(work);
  SpliceList(out, work);
}

void RelationalSelect(PSList& list, PSList& out, RelationalCode code,
                      bool negate, PSList* rest) {
  CheckRingCode(code);
  const bool second = (int(code) & 1) != 0;
  PSList work, others;
  ListCleanup workCleanup{work}, othersCleanup{others};
  for (PSPoint* p = list.head; p; p = p->link) {
    if ((p->flags & kVisited) || IsSecond(p) != second) continue;
    // The whole ring is judged once: mark all of it, not only the part the
    // walk below reaches, so that no later vertex starts a second copy. An
    // open chain is no ring to judge or copy.
    bool overlap = false;
    if (!MarkWhole(p, overlap)) continue;
    int best = 0, value = 0;
    const PSPoint* q = p;
    for (;;) {
      const int d = RelationalDecision(q, code, false, overlap);
      if (d == 0 || d == 3) {
        value = d;
        break;
      }
      best = std::max(best, d);
      q = q->next;
      if (q == p) {
        value = best;
        break;
      }
    }
    if (Selected(value, code, negate))
      AppendInputRing(p, work);
    else if (rest)
      AppendInputRing(p, others);
  }
  MaskFlags(list, -2);
  SpliceList(out, work);
  if (rest) SpliceList(*rest, others);
}

void RelationalSelectEdges(PSList& list, PSList& out, RelationalCode code,
                           bool negate) {
  CheckRingCode(code);
  const bool second = (int(code) & 1) != 0;
  for (PSPoint* p = list.head; p; p = p->link) {
    if (IsSecond(p) != second || !p->next) continue;
    if (!Selected(RelationalDecision(p, code, true), code, negate)) continue;
    PSPoint* a = PushPoint(out, p->x, p->y);
    PSPoint* b = PushPoint(out, p->next->x, p->next->y);
    LinkPoints(a, b);
  }
}

}  // namespace velmar
