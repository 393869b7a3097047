// Self-crossing and acute-angle repairs.
#include "geometry/ring_repair.h"

#include <climits>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "geometry/boolean_sweep.h"
#include "geometry/op_codes.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/segment_geometry.h"

namespace velmar {

namespace {

// Sorts the list by position, runs the crossing pass on it and moves the
// vertices the pass created (also those of snap rounding) into created,
// sorted by position; the list keeps its own vertices in position order.
// The rings of the list still run through the created vertices. The list
// must not be empty.
void RunCrossingPass(PSList& list, PSList& created) {
  SortPoints(list, ComparePointLess);
  std::vector<const PSPoint*> own;
  own.reserve(size_t(list.pointCount));
  for (const PSPoint* p = list.head; p; p = p->link) own.push_back(p);
  std::sort(own.begin(), own.end());
  BooleanSweep(list, nullptr, BooleanOpCode::CrossingPass, false);
  if (list.pointCount == int32_t(own.size())) return;
  PSList kept;
  for (PSPoint* p = list.head; p;) {
    PSPoint* n = p->link;
    p->link = nullptr;
    PSList& to = std::binary_search(own.begin(), own.end(), p) ? kept : created;
    if (to.tail)
      to.tail->link = p;
    else
      to.head = p;
    to.tail = p;
    ++to.pointCount;
    p = n;
  }
  kept.ringCount = list.ringCount;
  list.head = kept.head;
  list.tail = kept.tail;
  list.pointCount = kept.pointCount;
  SortPoints(created, ComparePointLess);
}

// Turn at q: dot and cross products of u = n - q and v = p - q, exact.
struct Turn {
  __int128 dot;
  __int128 cross;
};

inline Turn TurnAt(int32_t qx, int32_t qy, int32_t nx, int32_t ny, int32_t px,
                   int32_t py) {
  const int64_t ux = int64_t(nx) - qx, uy = int64_t(ny) - qy;
  const int64_t vx = int64_t(px) - qx, vy = int64_t(py) - qy;
  return Turn{static_cast<__int128>(ux) * vx + static_cast<__int128>(uy) * vy,
              static_cast<__int128>(ux) * vy - static_cast<__int128>(uy) * vx};
}

inline int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Judges one vertex for MarkAcute and adds its marker; true when kept.
bool MarkVertex(const PSPoint* q, PSList* out, int mode, int32_t size) {
  if (!q->next || !q->prev) return false;
  const Turn t =
      TurnAt(q->x, q->y, q->next->x, q->next->y, q->prev->x, q->prev->y);
  if (t.dot <= 0) return false;
  if (mode == 0 && t.cross <= 0) return false;
  if (mode == 1 && t.cross >= 0) return false;
  if (out) {
    if (size != 0) {
      const int64_t h = size >> 1;
      BoxToRing(*out,
                Box(Saturate(q->x - h), Saturate(q->y - h), Saturate(q->x + h),
                    Saturate(q->y + h)),
                false);
    } else {
      PushPoint(*out, q->x, q->y);
    }
  }
  return true;
}

// Tries to open the acute angle at q by moving it along its edge towards
// `along`; `other` is its neighbour on the other side. The edge is shortened
// by length at both ends; q moves to the new start when the angle there,
// between the directions to other and to the edge's new end, is no longer
// acute.
bool TryTrim(PSPoint* q, const PSPoint* along, const PSPoint* other,
             int32_t length) {
  Box seg(q->x, q->y, along->x, along->y);
  Lengthen(seg, -length);
  const Turn t = TurnAt(seg.x1, seg.y1, seg.x2, seg.y2, other->x, other->y);
  if (t.dot > 0) return false;
  q->x = seg.x1;
  q->y = seg.y1;
  return true;
}

// Direction from q to p, exact.
struct Dir {
  int64_t x, y;
};
inline Dir From(const PSPoint* q, const PSPoint* p) {
  return Dir{int64_t(p->x) - q->x, int64_t(p->y) - q->y};
}
inline __int128 CrossOf(Dir u, Dir v) {
  return static_cast<__int128>(u.x) * v.y - static_cast<__int128>(u.y) * v.x;
}
inline __int128 DotOf(Dir u, Dir v) {
  return static_cast<__int128>(u.x) * v.x + static_cast<__int128>(u.y) * v.y;
}

// Which of u and v comes first turning counter-clockwise from f: 0 for u,
// 1 for v, -1 when they point the same way or one points along f.
int FirstCounterClockwise(Dir f, Dir u, Dir v) {
  auto half = [f](Dir d) {
    const __int128 c = CrossOf(f, d);
    if (c > 0) return 0;
    if (c < 0) return 1;
    return DotOf(f, d) < 0 ? 1 : -1;  // straight back opens the lower half
  };
  const int hu = half(u), hv = half(v);
  if (hu < 0 || hv < 0) return -1;
  if (hu != hv) return hu < hv ? 0 : 1;
  const __int128 c = CrossOf(u, v);
  if (c == 0) return -1;
  return c > 0 ? 0 : 1;
}

// Follows two passes that run over each other from the coincident vertices
// a and b, backwards (forward false) or forwards, to the last common
// position; returns which pass leaves the common run first turning
// counter-clockwise from the run, -1 when undecided (the passes never part
// within the walk, or part the same way).
int PartingSide(const PSPoint* a, const PSPoint* b, bool forward) {
  // Runs are a few vertices long; the bound keeps a degenerate input from
  // walking a long doubled boundary once per vertex pair on it.
  constexpr int kMaxWalk = 64;
  const PSPoint* ea = a;
  const PSPoint* eb = b;
  for (int step = 0;; ++step) {
    const PSPoint* na = forward ? ea->next : ea->prev;
    const PSPoint* nb = forward ? eb->next : eb->prev;
    if (!na || !nb || step == kMaxWalk) return -1;
    if (!SamePosition(na, nb)) break;
    ea = na;
    eb = nb;
    if (ea == a || ea == b || eb == a || eb == b) return -1;  // all the way round
  }
  // The run's direction seen from its end, pointing back along it.
  const PSPoint* back = forward ? ea->prev : ea->next;
  const PSPoint* on = forward ? ea->next : ea->prev;
  const PSPoint* onB = forward ? eb->next : eb->prev;
  if (SamePosition(ea, on) || SamePosition(ea, onB) || SamePosition(ea, back)) return -1;
  return FirstCounterClockwise(From(ea, back), From(ea, on), From(eb, onB));
}

// Whether the coincident created vertices a and b count as a crossing.
// Mostly their edges cross there. Where the boundary runs straight through
// both along one line the same way, the two edges lie over each other
// (edges snapped onto one line, or met there by something else): the two
// boundaries cross along that common run only when each enters it on the
// side where the other leaves, decided where the run begins and ends.
// Re-linking them there uncrosses them; once they do not cross, a later
// pass puts the straight vertices back and leaves them alone.
bool CrossingPair(const PSPoint* a, const PSPoint* b) {
  if (!a->prev || !a->next || !b->prev || !b->next) return true;
  auto straight = [](const PSPoint* v) {
    const Turn t = TurnAt(v->x, v->y, v->next->x, v->next->y, v->prev->x, v->prev->y);
    return t.cross == 0 && t.dot < 0;
  };
  if (!straight(a) || !straight(b)) return true;
  const Dir da = From(a, a->next), db = From(b, b->next);
  if (CrossOf(da, db) != 0 || DotOf(da, db) < 0) return true;
  const int in = PartingSide(a, b, false);
  const int out = PartingSide(a, b, true);
  return in >= 0 && in == out;
}

// Calls visit(a, b) for every pair of created vertices at one position
// that counts as a crossing (CrossingPair): within a run of coincident
// created vertices, each vertex is paired with the next one it crosses;
// vertices left without a partner are touches. The created list is
// sorted by position.
template <typename Visit>
bool ForEachCrossingPair(PSList& created, Visit visit) {
  bool any = false;
  PSPoint* pending = nullptr;
  for (PSPoint* v = created.head; v;) {
    PSPoint* n = v->link;  // read first: visit may re-link the ring
    if (pending && !SamePosition(pending, v)) pending = nullptr;
    if (!pending) {
      pending = v;
    } else if (CrossingPair(pending, v)) {
      visit(pending, v);
      any = true;
      pending = nullptr;
    }
    v = n;
  }
  return any;
}

}  // namespace

bool HasSelfTouch(PSList& list) {
  if (!list.head) return false;
  // The work rings still run through the created vertices: both lists go
  // whole (created first, then work), however the work ends.
  ScratchList work;
  ScratchList created;
  CopyPointList(list, work.list);
  RunCrossingPass(work.list, created.list);
  return ForEachCrossingPair(created.list, [](PSPoint*, PSPoint*) {});
}

bool CollectSelfTouch(PSList& list, PSList& out) {
  if (!list.head) return false;
  PSList created;
  RunCrossingPass(list, created);
  const bool found = ForEachCrossingPair(
      created, [&out](PSPoint* a, PSPoint*) { AppendPoint(out, a->x, a->y); });
  // Every created vertex sits between two ring neighbours: taking it out
  // again restores the original edges before it is freed.
  for (PSPoint* p = created.head; p; p = p->link) LinkPoints(p->prev, p->next);
  ClearPointList(created);
  return found;
}

namespace {

// One crossing pass and the re-linking at its crossing pairs.
bool SplitSelfTouchOnce(PSList& list) {
  if (!list.head) return false;
  PSList created;
  RunCrossingPass(list, created);
  MaskFlags(list, 0);
  if (!created.head) return false;
  MaskFlags(created, 0);
  // Exchange the successors: the two boundaries only touch here now.
  const bool relinked = ForEachCrossingPair(created, [](PSPoint* a, PSPoint* b) {
    PSPoint* an = a->next;
    PSPoint* bn = b->next;
    LinkPoints(a, bn);
    LinkPoints(b, an);
  });
  SpliceList(list, created);
  Simplify(list, 0);
  return relinked;
}

}  // namespace

bool SplitSelfTouch(PSList& list) {
  // Crossings that round onto one grid point, or onto a vertex, create a
  // vertex that pairs with nothing in one pass; the ring still crosses
  // there. Passes repeat until none re-links (each re-linking removes a
  // crossing; the bound only guards against a snapping cycle).
  if (!SplitSelfTouchOnce(list)) return false;
  for (int round = 0; round < 32 && SplitSelfTouchOnce(list); ++round) {
  }
  return true;
}

bool MarkAcute(PSList& list, PSList* out, int mode, int32_t size,
               const Box* window) {
  bool any = false;
  for (const PSPoint* q = list.head; q; q = q->link) {
    if (window && (q->x < window->x1 || q->x > window->x2 ||
                   q->y < window->y1 || q->y > window->y2))
      continue;
    if (MarkVertex(q, out, mode, size)) any = true;
  }
  return any;
}

bool MarkAcuteRing(PSPoint* ring, PSList* out, int mode, int32_t size) {
  bool any = false;
  const PSPoint* q = ring;
  do {
    if (MarkVertex(q, out, mode, size)) any = true;
    q = q->next;
  } while (q && q != ring);
  return any;
}

int32_t TrimAcute(PSList& list, int32_t length) {
  int32_t moved = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (PSPoint* q = list.head; q; q = q->link) {
      PSPoint* n = q->next;
      PSPoint* p = q->prev;
      if (!n || !p) continue;  // an end of an open chain has no angle
      const Turn t = TurnAt(q->x, q->y, n->x, n->y, p->x, p->y);
      if (t.dot <= 0) continue;
      if (pass == 0 ? t.cross <= 0 : t.cross >= 0) continue;
      // Left turns try the edge to the next vertex first, right turns the
      // edge to the previous vertex.
      const PSPoint* first = pass == 0 ? n : p;
      const PSPoint* second = pass == 0 ? p : n;
      if (TryTrim(q, first, second, length) || TryTrim(q, second, first, length))
        ++moved;
    }
  }
  return moved;
}

}  // namespace velmar
