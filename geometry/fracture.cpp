// Vertical fracturing.
#include "geometry/fracture.h"

#include <algorithm>
#include <vector>

#include "foundation/error.h"
#include "geometry/boolean_sweep.h"
#include "geometry/op_codes.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"

namespace velmar {

namespace {

constexpr uint16_t kLower = PSPointFlags::LowerChain;
constexpr uint16_t kUpper = PSPointFlags::UpperChain;

// A new vertex with q's coordinates (flags 0) put into the link chain right
// after q.
PSPoint* InsertAfterInChain(PSList& list, PSPoint* q) {
  PSPoint* g = AllocPoint();
  g->x = q->x;
  g->y = q->y;
  g->next = nullptr;
  g->prev = nullptr;
  g->flags = 0;
  g->link = q->link;
  q->link = g;
  if (list.tail == q) list.tail = g;
  ++list.pointCount;
  return g;
}

inline bool IsHorizontal(const SweepEdge& t) { return t.left->y == t.right->y; }

// The ring neighbours of p, looking through the coincident twin that a
// split at a reflex turn put next to it: the edge between the twins has no
// length and no direction.
inline PSPoint* NextDistinct(PSPoint* p) {
  PSPoint* n = p->next;
  return n->x == p->x && n->y == p->y ? n->next : n;
}
inline PSPoint* PrevDistinct(PSPoint* p) {
  PSPoint* v = p->prev;
  return v->x == p->x && v->y == p->y ? v->prev : v;
}

// The edge between a and b as the active list holds edges: left end the
// smaller in (x, then y) order.
inline SweepEdge EdgeOf(PSPoint* a, PSPoint* b) {
  return ComparePoint(a, b) <= 0 ? SweepEdge{a, b, true} : SweepEdge{b, a, false};
}

// Lower-chain vertex p: the region above p is cut up to the boundary T above
// it, or p is joined to the upper-chain vertex e straight above it.
bool CutUpward(PSList& list, PSPoint* p, PSPoint* e, FractureView& active,
               bool skipDegenerate) {
  PSPoint* pn = p->next;
  PSPoint* pp = p->prev;
  if (!pn || !pp) return false;
  ActiveEdge* at = active.Locate(EdgeOf(p, pn), p->x);
  if (!active.IsSentinel(at) && active.Edge(at).left == p) at = active.Above(at);
  // Edges of touching rings that meet p's position lie between p and its
  // boundary in the active order; the boundary is the first edge above them.
  at = active.PastThrough(at, p, false);
  if (active.IsSentinel(at)) return false;
  SweepEdge& t = active.Edge(at);
  // The boundary above the inside must run right to left. Anything else
  // (overlapping input) is left uncut rather than re-linked across rings.
  if (t.forward || t.right->next != t.left) return false;
  // The cut vertex goes on T's line as it entered the sweep, not on the
  // line through an earlier (rounded) cut vertex: the roundings would add
  // up along T and carry it across vertices lying on or near it.
  const SweepEdge line = active.Line(at);
  const int32_t y = EdgeYAt(line, p->x);

  if (e && e->x == p->x && e->y > p->y && e->y <= y && (e->flags & kUpper)) {
    // Facing pair: one segment from p up to e splits the ring.
    PSPoint* p2 = PushPoint(list, p->x, p->y);
    PSPoint* e2 = InsertAfterInChain(list, e);
    PSPoint* ep = e->prev;
    LinkPoints(pp, p2);
    LinkPoints(p2, e);
    LinkPoints(ep, e2);
    LinkPoints(e2, p);
    e->flags &= static_cast<uint16_t>(~kUpper);
    p->flags &= static_cast<uint16_t>(~kLower);
    active.InsertBelow(SweepEdge{p, e2, false}, at);
    active.InsertBelow(SweepEdge{p2, e, true}, at);
    return true;
  }

  PSPoint* tl = t.left;
  PSPoint* tr = t.right;
  if (skipDegenerate && IsHorizontal(line)) {
    PSPoint* dn = NextDistinct(p);
    PSPoint* dp = PrevDistinct(p);
    if ((dp == tl && dn == tr) || (dn->y == p->y && dp == tl) ||
        (dp->y == p->y && dn == tr))
      return false;
  }

  PSPoint* a = PushPoint(list, p->x, y);
  PSPoint* b = PushPoint(list, p->x, y);
  PSPoint* p2 = PushPoint(list, p->x, p->y);
  LinkPoints(tr, a);
  LinkPoints(a, p);
  LinkPoints(pp, p2);
  LinkPoints(p2, b);
  LinkPoints(b, tl);
  // A cut that ends on T's right end uses T up: T would be left with no
  // length, and no later event removes it.
  if (tr->x == p->x)
    active.Remove(at);
  else
    active.MoveLeft(at, a);
  return true;
}

// Upper-chain vertex p: the region below p is cut down to the boundary T
// below it.
bool CutDownward(PSList& list, PSPoint* p, FractureView& active,
                 bool skipDegenerate) {
  PSPoint* pn = p->next;
  PSPoint* pp = p->prev;
  if (!pn || !pp) return false;
  // The edge to the previous vertex places p; when that vertex is p's twin
  // from a split, the edge before it does.
  SweepEdge q = EdgeOf(p, pp);
  if (pp->x == p->x && pp->y == p->y) {
    if (!pp->prev) return false;
    q = EdgeOf(pp->prev, pp);
  }
  ActiveEdge* at = active.PastThrough(active.Below(active.Locate(q, p->x)), p, true);
  if (active.IsSentinel(at)) return false;
  SweepEdge& t = active.Edge(at);
  // The boundary below the inside must run left to right.
  if (!t.forward || t.left->next != t.right) return false;
  const SweepEdge line = active.Line(at);
  const int32_t y = EdgeYAt(line, p->x);

  PSPoint* tl = t.left;
  PSPoint* tr = t.right;
  if (skipDegenerate && IsHorizontal(line)) {
    PSPoint* dn = NextDistinct(p);
    PSPoint* dp = PrevDistinct(p);
    if ((dn == tl && dp == tr) || (dp->y == p->y && dn == tl) ||
        (dn->y == p->y && dp == tr))
      return false;
  }

  PSPoint* a = PushPoint(list, p->x, y);
  PSPoint* b = PushPoint(list, p->x, y);
  PSPoint* p2 = PushPoint(list, p->x, p->y);
  LinkPoints(p, a);
  LinkPoints(a, tr);
  LinkPoints(tl, b);
  LinkPoints(b, p2);
  LinkPoints(p2, pn);
  if (tr->x == p->x)
    active.Remove(at);
  else
    active.MoveLeft(at, a);
  return true;
}

// A vertical edge of a column while the bridges along it are taken out:
// its ring runs up from lo to hi, or down from hi to lo.
struct ColumnEdge {
  PSPoint* lo;
  PSPoint* hi;
  bool operator<(const ColumnEdge& o) const { return hi->y > o.hi->y; }
};
// The column's edges by their upper ends, lowest first; cleared from
// column to column without giving its storage back.
class ColumnHeap {
 public:
  bool empty() const { return edges_.empty(); }
  const ColumnEdge& top() const { return edges_.front(); }
  void push(const ColumnEdge& e) {
    edges_.push_back(e);
    std::push_heap(edges_.begin(), edges_.end());
  }
  void pop() {
    std::pop_heap(edges_.begin(), edges_.end());
    edges_.pop_back();
  }
  void clear() { edges_.clear(); }

 private:
  std::vector<ColumnEdge> edges_;
};

// The vertex of edge (from -> to) at height y of its column: an end that
// lies there, or a new vertex put between them in the ring and into the
// link chain right after `at`, a vertex at that position.
PSPoint* VertexAtHeight(PSList& list, PSPoint* from, PSPoint* to, int32_t y,
                        PSPoint* at, std::vector<PSPoint*>& touched) {
  if (from->y == y) return from;
  if (to->y == y) return to;
  PSPoint* v = InsertAfterInChain(list, at);
  LinkPoints(from, v);
  LinkPoints(v, to);
  touched.push_back(v);
  return v;
}

// Takes the collinear ring vertices of zero-length edges off their rings,
// and rings left without length, around the vertices that a bridge removal
// touched. True when any vertex was flagged Deleted.
bool DropZeroLengthEdges(const std::vector<PSPoint*>& touched) {
  bool deleted = false;
  for (PSPoint* q : touched) {
    if (q->flags & PSPointFlags::Deleted) continue;
    while (q->next != q && SamePosition(q, q->next)) {
      PSPoint* r = q->next;
      LinkPoints(q, r->next);
      r->flags |= PSPointFlags::Deleted;
      deleted = true;
    }
    // A lone vertex, or two vertices joined both ways: no length left.
    if (q->next == q || q->next->next == q) {
      MarkRingDeleted(q);
      deleted = true;
    }
  }
  return deleted;
}

// Where rings run up and down over one another along a vertical line (the
// bridges of holes cut open, or a ring running back over itself), the
// overlapping stretches bound nothing. The cuts of the sweep lie on such
// lines: a vertex on a bridge would find the bridge's far side as the
// boundary it is cut to, tying pieces together across it. Every such
// overlap is taken out before the sweep, re-linking the rings across it
// (a ring is split in two, or two rings joined where they touch), so that
// only edges with the inside on one side remain. The list must be sorted;
// new vertices go into the link chain next to one at their position, so it
// stays sorted. Returns the number of overlaps taken out.
int RemoveVerticalBridges(PSList& list) {
  int removed = 0;
  ColumnHeap ups, downs;
  std::vector<PSPoint*> touched;
  int32_t column = 0;
  // The ring neighbours of a vertex lie anywhere in memory: they are asked
  // for some vertices ahead on the link chain, so that the misses overlap.
  constexpr int kAhead = 12;
  PSPoint* ahead = list.head;
  for (int i = 0; ahead && i < kAhead; ++i) ahead = ahead->link;
  for (PSPoint* p = list.head; p; p = p->link) {
    if (ahead) {
      __builtin_prefetch(ahead->next);
      __builtin_prefetch(ahead->prev);
      ahead = ahead->link;
    }
    if (!p->next || !p->prev) continue;
    if (p->x != column) {
      column = p->x;
      ups.clear();
      downs.clear();
    }
    const int32_t y = p->y;
    while (!ups.empty() && ups.top().hi->y <= y) ups.pop();
    while (!downs.empty() && downs.top().hi->y <= y) downs.pop();
    // Every vertical edge joins the column's sets at its lower end, as the
    // chain walk reaches it; remainders left above a removed overlap start
    // at a vertex put into the chain further up the column.
    if (p->next->x == column && p->next->y > y) ups.push({p, p->next});
    if (p->prev->x == column && p->prev->y > y) downs.push({p, p->prev});
    while (!ups.empty() && !downs.empty()) {
      const ColumnEdge u = ups.top();
      const ColumnEdge d = downs.top();
      ups.pop();
      downs.pop();
      // The overlap [y, h] runs once up and once down: it bounds nothing.
      // Both edges are cut at y and at h, and the two ring parts are joined
      // across the gap: up to y, on down from y; down to h, on up from h.
      const int32_t h = std::min(u.hi->y, d.hi->y);
      PSPoint* top = u.hi->y == h ? u.hi : d.hi;
      PSPoint* us = VertexAtHeight(list, u.lo, u.hi, y, p, touched);
      PSPoint* ut = VertexAtHeight(list, us, u.hi, h, top, touched);
      PSPoint* ds = VertexAtHeight(list, d.hi, d.lo, y, p, touched);
      PSPoint* dt = VertexAtHeight(list, d.hi, ds, h, top, touched);
      LinkPoints(us, ds);
      LinkPoints(dt, ut);
      for (PSPoint* v : {us, ut, ds, dt}) touched.push_back(v);
      ++removed;
    }
  }
  if (removed && DropZeroLengthEdges(touched)) PurgeDeleted(list);
  return removed;
}

// One edge at a position where several ring vertices meet: the direction
// from the position to the far end, and whether the ring leaves the
// position along it (else it arrives along it). `at` is the vertex there.
struct SpokeEdge {
  PSPoint* at;
  PSPoint* far;
  bool out;
};

// Half-plane of a direction: 0 for angles in [0, 180), 1 for [180, 360).
inline int HalfOf(const PSPoint* o, const PSPoint* f) {
  return f->y > o->y || (f->y == o->y && f->x > o->x) ? 0 : 1;
}

// Counter-clockwise angular order of the directions from o, exact.
inline bool AngleLess(const PSPoint* o, const SpokeEdge& a, const SpokeEdge& b) {
  const int ha = HalfOf(o, a.far), hb = HalfOf(o, b.far);
  if (ha != hb) return ha < hb;
  return Cross(o, a.far, b.far) > 0;
}

// Where rings pass more than once through one position (a ring touching
// itself, or rings touching each other, as merging leaves them), the ring
// links may pair each arriving edge with a leaving edge across the other
// visits: the ring then runs from one lobe into the other there, and the
// vertices look like reflex turns although the region's boundary turns
// back nowhere. The cuts made at such a vertex tie the lobes together over
// the cut segment, which a piece then runs up and back down. Around the
// position the edges alternate between leaving and arriving, and the inside
// lies counter-clockwise of each leaving edge up to the next arriving one:
// every vertex is re-linked to pair its leaving edge with that arriving
// edge, so that no two visits' insides overlap. Positions already paired so,
// and positions whose edges do not alternate or coincide in direction (no
// merged boundary), are left as they are. The list must be sorted. Returns
// the number of vertices re-linked.
int UncrossTouchingVertices(PSList& list) {
  int relinked = 0;
  std::vector<SpokeEdge> spokes;
  std::vector<PSPoint*> arriving;
  PSPoint* p = list.head;
  while (p) {
    PSPoint* end = p->link;
    while (end && SamePosition(end, p)) end = end->link;
    if (p->link == end) {  // one vertex: nothing to pair
      p = end;
      continue;
    }
    spokes.clear();
    bool usable = true;
    for (PSPoint* q = p; q != end; q = q->link) {
      if (!q->next || !q->prev || SamePosition(q, q->next) ||
          SamePosition(q, q->prev)) {
        usable = false;
        break;
      }
      spokes.push_back({q, q->next, true});
      spokes.push_back({q, q->prev, false});
    }
    PSPoint* const o = p;
    p = end;
    if (!usable) continue;
    std::sort(spokes.begin(), spokes.end(),
              [o](const SpokeEdge& a, const SpokeEdge& b) { return AngleLess(o, a, b); });
    const size_t n = spokes.size();
    for (size_t i = 0; i < n && usable; ++i) {
      const SpokeEdge& a = spokes[i];
      const SpokeEdge& b = spokes[(i + 1) % n];
      if (a.out == b.out || (HalfOf(o, a.far) == HalfOf(o, b.far) &&
                             Cross(o, a.far, b.far) == 0))
        usable = false;
    }
    if (!usable) continue;
    // Each leaving edge's vertex takes the arriving edge that follows it
    // counter-clockwise; the far ends are read before any link changes.
    bool crossed = false;
    arriving.clear();
    for (size_t i = 0; i < n; ++i)
      if (spokes[i].out) {
        const SpokeEdge& in = spokes[(i + 1) % n];
        arriving.push_back(in.far);
        crossed = crossed || in.at != spokes[i].at;
      }
    if (!crossed) continue;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
      if (spokes[i].out) {
        PSPoint* from = arriving[k++];
        if (from->next != spokes[i].at) ++relinked;
        LinkPoints(from, spokes[i].at);
      }
  }
  return relinked;
}

}  // namespace

// True when, seen from q, the ray to s lies counter-clockwise of the ray to
// p (exact). With both neighbours on one side of q in x this tells a reflex
// turn in x: s above p when both lie to the right, below p when both lie to
// the left.
inline bool TurnsBack(const PSPoint* p, const PSPoint* q, const PSPoint* s) {
  return Cross(q, p, s) > 0;
}

int MarkMonotoneChains(PSList& list) {
  int marks = 0;
  for (PSPoint* q = list.head; q; q = q->link) {
    PSPoint* p = q->prev;
    PSPoint* s = q->next;
    if (!p || !s) continue;
    if (p->x < q->x) {
      if (q->x < s->x || (s->x == q->x && s->y < q->y)) {
        q->flags |= kLower;
        ++marks;
      } else if (s->x < q->x && TurnsBack(p, q, s)) {
        // Reflex turn at the right: p -> g -> q -> s.
        PSPoint* g = InsertAfterInChain(list, q);
        LinkPoints(p, g);
        LinkPoints(g, q);
        q->flags |= kUpper;
        g->flags |= kLower;
        marks += 2;
        q = g;
      }
    } else if (p->x == q->x) {
      if (p->y < q->y && q->x < s->x) {
        q->flags |= kLower;
        ++marks;
      } else if (q->y < p->y && s->x < q->x) {
        q->flags |= kUpper;
        ++marks;
      }
    } else {
      if (s->x < q->x || (s->x == q->x && q->y < s->y)) {
        q->flags |= kUpper;
        ++marks;
      } else if (q->x < s->x && TurnsBack(p, q, s)) {
        // Reflex turn at the left: p -> q -> g -> s.
        PSPoint* g = InsertAfterInChain(list, q);
        LinkPoints(q, g);
        LinkPoints(g, s);
        q->flags |= kUpper;
        g->flags |= kLower;
        marks += 2;
        q = g;
      }
    }
  }
  return marks;
}

bool FractureStep(PSList& list, PSPoint* p, PSPoint* e, FractureView& active,
                  bool skipDegenerate) {
  if (p->flags & kLower) return CutUpward(list, p, e, active, skipDegenerate);
  if (p->flags & kUpper) return CutDownward(list, p, active, skipDegenerate);
  return false;
}

int FractureVertical(PSList& list, int n) {
  if (n != 0 && n != 1)
    throw Error("Unknown vertical fracturing form", "DRC");
  if (!list.head) return 0;
  SortPoints(list, ComparePointLess);
  MaskFlags(list, ~int(kLower | kUpper));
  const int bridges = RemoveVerticalBridges(list);
  const int relinked = UncrossTouchingVertices(list);
  if (MarkMonotoneChains(list) == 0 && bridges == 0 && relinked == 0) return 0;
  BooleanSweep(list, nullptr, static_cast<BooleanOpCode>(30 + n), false);
  MaskFlags(list, 0);
  Simplify(list, 0);
  return 1;
}

}  // namespace velmar
