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

// Flag bits of the created vertices while their groups are judged: every
// created vertex carries Created; a walk along a common run sets Walked on
// the created vertices it passes inside the run.
constexpr uint16_t kCreated = 0x0002;
constexpr uint16_t kWalked = 0x0004;
// Set on a created vertex whose group an earlier group's order relies on:
// that group is judged even when walks have passed all its vertices.
constexpr uint16_t kRelied = 0x0008;

// One of the two edges at a created vertex, seen from the vertex: towards
// its next vertex (out) or towards its previous one.
struct Ray {
  PSPoint* v;
  bool out;
  int i;  // index of v in its group
};

inline PSPoint* Along(const PSPoint* v, bool out) { return out ? v->next : v->prev; }

// Places of the two edges of a created vertex in the counter-clockwise order
// of its group, for groups already judged: in for the edge to its previous
// vertex, out for the edge to its next one (after any re-linking there, the
// edge it took over keeps its place).
struct RayPlaces {
  int in = -1, out = -1;
};

// The places of the created vertices, kept beside the created list (sorted
// by position) in flat arrays: a vertex is found by its position, then
// among the few that share it.
class PlaceTable {
 public:
  // created: the created vertices, sorted by position; own: the list's
  // own vertices.
  PlaceTable(const PSList& created, const PSList& own) {
    vertices_.reserve(size_t(created.pointCount));
    for (const PSPoint* p = created.head; p; p = p->link) vertices_.push_back(p);
    places_.assign(vertices_.size(), RayPlaces{});
    own_.reserve(size_t(own.pointCount));
    for (const PSPoint* p = own.head; p; p = p->link) own_.push_back(p);
    std::stable_sort(own_.begin(), own_.end(), [](const PSPoint* a, const PSPoint* b) {
      return ComparePoint(a, b) < 0;
    });
  }

  // Whether a vertex of the list's own lies at p's position.
  bool OwnAt(const PSPoint* p) const {
    return std::binary_search(own_.begin(), own_.end(), p,
                              [](const PSPoint* a, const PSPoint* b) {
                                return ComparePoint(a, b) < 0;
                              });
  }

  // The places of p, or null when p is no created vertex or its group was
  // not ordered.
  const RayPlaces* Find(const PSPoint* p) const {
    if (!(p->flags & kCreated)) return nullptr;
    const size_t i = IndexOf(p);
    if (i == vertices_.size() || places_[i].in < 0) return nullptr;
    return &places_[i];
  }

  // How many created vertices lie at p's position.
  int CountAt(const PSPoint* p) const {
    auto less = [](const PSPoint* a, const PSPoint* b) { return ComparePoint(a, b) < 0; };
    auto lo = std::lower_bound(vertices_.begin(), vertices_.end(), p, less);
    auto hi = std::upper_bound(lo, vertices_.end(), p, less);
    return int(hi - lo);
  }

  // A rank of p that depends on positions and list order only: its place
  // among the created vertices (sorted by position), or behind them its
  // place among the list's own vertices (by position, then list order).
  size_t Rank(const PSPoint* p) const {
    if (p->flags & kCreated) return IndexOf(p);
    auto it = std::lower_bound(own_.begin(), own_.end(), p,
                               [](const PSPoint* a, const PSPoint* b) {
                                 return ComparePoint(a, b) < 0;
                               });
    for (; it != own_.end() && SamePosition(*it, p); ++it)
      if (*it == p) break;
    return vertices_.size() + size_t(it - own_.begin());
  }

  void Set(const PSPoint* p, RayPlaces r) {
    const size_t i = IndexOf(p);
    if (i != vertices_.size()) places_[i] = r;
  }

 private:
  size_t IndexOf(const PSPoint* p) const {
    auto it = std::lower_bound(vertices_.begin(), vertices_.end(), p,
                               [](const PSPoint* a, const PSPoint* b) {
                                 return ComparePoint(a, b) < 0;
                               });
    for (; it != vertices_.end() && SamePosition(*it, p); ++it)
      if (*it == p) return size_t(it - vertices_.begin());
    return vertices_.size();
  }

  std::vector<const PSPoint*> vertices_;
  std::vector<RayPlaces> places_;
  std::vector<const PSPoint*> own_;  // sorted by position
};

// 0 for directions from (1, 0) up to (-1, 0) exclusive, 1 for the rest.
inline int HalfOf(Dir d) { return d.y > 0 || (d.y == 0 && d.x > 0) ? 0 : 1; }

// Counter-clockwise order of two rays from one position, starting at the
// direction (1, 0): negative when r comes first, positive when s does, 0
// when they point the same way.
int CompareDirection(Dir r, Dir s) {
  const int hr = HalfOf(r), hs = HalfOf(s);
  if (hr != hs) return hr - hs;
  const __int128 c = CrossOf(r, s);
  return c > 0 ? -1 : (c < 0 ? 1 : 0);
}

// A run two or more steps long from a group at here, through a middle
// position one step before the tip of a fold, to that tip: tip is the
// fold's vertex there (its boundary going out along foldOut), other the
// other boundary's vertex at the tip (going out along otherOut). Where no
// group is judged at the tip (a touch at a vertex of the ring's own or an
// edge ending there), the fold may lie on either side of the other
// boundary, and the middle position decides the rest when it holds just
// the three lanes (the fold's two and the other boundary's), all through
// created vertices, and the fold leaves it off the run: its group, judged
// after this one, sees every pass there, orders the fold as this group
// does and the step back along the run as this group orders it, and
// re-links to match. Neither here nor the middle position may hold a
// vertex of the ring's own: a pass through it is not judged with the
// group, and the choice could make the re-linking cross it. Marks the
// middle group as one that must be judged and returns true then.
bool MiddleGroupOrdersFold(const PSPoint* tip, const PSPoint* other, bool foldOut, bool otherOut,
                           const PSPoint* here, const PlaceTable& places) {
  PSPoint* back = Along(tip, foldOut);            // the fold coming back
  const PSPoint* out = Along(tip, !foldOut);      // the fold going out
  const PSPoint* side = Along(other, !otherOut);  // the other boundary
  if (!back || !out || !side) return false;
  for (const PSPoint* p : {static_cast<const PSPoint*>(back), out, side})
    if (!(p->flags & kCreated) || !SamePosition(p, back)) return false;
  if ((back->flags & kWalked) || ComparePoint(back, here) <= 0 || places.CountAt(back) != 3 ||
      places.OwnAt(back) || places.OwnAt(here) || places.CountAt(tip) > 1)
    return false;
  const PSPoint* off = Along(back, foldOut);
  const PSPoint* toHere = Along(out, !foldOut);
  if (!off || !toHere || SamePosition(off, back)) return false;
  const Dir d = From(back, off);
  if (CompareDirection(d, From(back, tip)) == 0 || CompareDirection(d, From(back, toHere)) == 0)
    return false;
  back->flags |= kRelied;
  return true;
}

// Where two rays leave one position the same way, the two boundaries run
// over each other: follows both along the common run to its last common
// position and returns 0 when a's boundary parts there on the clockwise
// side of b's (so a's ray lies just clockwise of b's at the start), 1 when
// b's does, -1 when undecided (they never part, part the same way, come
// all the way round, or the walk budget is spent). Each step costs one unit
// of budget. Where the directions at the last common position leave it
// open and that position is a group judged before (places holds its
// order), the order there decides; otherwise a boundary that turns straight
// back there and runs the whole way back to this group (a fold with both
// lanes in the group) is taken to part on the clockwise side.
int PartingOrder(Ray a, Ray b, int64_t& budget, const PlaceTable& places) {
  PSPoint* ea = a.v;
  PSPoint* eb = b.v;
  int64_t steps = 0;
  for (;;) {
    PSPoint* na = Along(ea, a.out);
    PSPoint* nb = Along(eb, b.out);
    if (!na || !nb || budget <= 0) return -1;
    // A fold: the boundary runs out along one ray and straight back along
    // the other. Its two lanes may lie either way round; the outgoing lane
    // is taken to lie clockwise of the returning one, at every position
    // along the fold alike.
    if (na == nb) return a.out ? 0 : 1;
    if (!SamePosition(na, nb)) break;
    --budget;
    ++steps;
    // The run goes on past ea and eb: they lie inside it. (Its last common
    // position, where the boundaries part, is a meeting of its own.)
    if (ea->flags & kCreated) ea->flags |= kWalked;
    if (eb->flags & kCreated) eb->flags |= kWalked;
    ea = na;
    eb = nb;
    if (eb == a.v || ea == b.v) return -1;  // one ring, passing twice
    // One boundary came back to its start while the other reached a vertex
    // of the ring's own here: the other runs once round and goes on through
    // a pass that is not judged with the group, so its two ends here are not
    // ordered alike; left undecided.
    if ((ea == a.v) != (eb == b.v) && !((ea == a.v ? eb : ea)->flags & kCreated)) return -1;
    if (ea == a.v || eb == b.v) {
      // Two rings running the same way all the way round: either may lie
      // on either side, as long as every meeting sees the same side. The
      // one whose lowest-ranked vertex ranks lower is taken to lie on the
      // left: its outgoing ray just counter-clockwise of the other's, its
      // incoming ray just clockwise. Ranks come from positions and list
      // order, so the choice does not hang on where the vertices were
      // allocated, and every meeting of the two rings makes the same one.
      if (a.out != b.out || budget < 2 * steps) return -1;
      budget -= 2 * steps;
      size_t lowA = places.Rank(a.v), lowB = places.Rank(b.v);
      for (const PSPoint* p = Along(a.v, a.out); p != a.v; p = Along(p, a.out))
        lowA = std::min(lowA, places.Rank(p));
      for (const PSPoint* p = Along(b.v, b.out); p != b.v; p = Along(p, b.out))
        lowB = std::min(lowB, places.Rank(p));
      const bool aLeft = lowA < lowB;
      return a.out ? (aLeft ? 1 : 0) : (aLeft ? 0 : 1);
    }
  }
  // The run's direction seen from its end, pointing back along it.
  const PSPoint* back = Along(ea, !a.out);
  const PSPoint* on = Along(ea, a.out);
  const PSPoint* onB = Along(eb, b.out);
  if (!back || SamePosition(ea, on) || SamePosition(ea, onB) || SamePosition(ea, back))
    return -1;
  const Dir f = From(ea, back), u = From(ea, on), v = From(eb, onB);
  const int first = FirstCounterClockwise(f, u, v);
  if (first >= 0) return first;
  // The end of the run is a group judged (and maybe re-linked) before: its
  // order of the edges pointing back along the run is the order of the two
  // boundaries along the run, seen from the other end. It also settles a
  // boundary that turns straight back there, which a re-linking there may
  // have made.
  const RayPlaces* pa = places.Find(ea);
  const RayPlaces* pb = places.Find(eb);
  if (pa && pb) {
    const int ra = a.out ? pa->in : pa->out;
    const int rb = b.out ? pb->in : pb->out;
    if (ra != rb) return ra < rb ? 1 : 0;
  }
  // One boundary turns straight back along the run (the tip of a fold) and
  // the other leaves it: the other may pass on either side of the fold
  // without crossing it. When the fold comes back over the whole run to a
  // created vertex here, both its lanes are rays of this group and the
  // group sees every pass the choice touches: the fold is taken to lie on
  // the clockwise side, the same for both its lanes. (A fold coming back
  // to a vertex of the ring's own stays undecided: that pass is not judged
  // with the group.)
  auto turnsBack = [f](Dir d) { return CrossOf(f, d) == 0 && DotOf(f, d) > 0; };
  const bool ta = turnsBack(u), tb = turnsBack(v);
  if (ta == tb) return -1;
  const Ray& fold = ta ? a : b;
  PSPoint* w = ta ? ea : eb;
  budget -= steps;
  // Farther from the tip, the positions between here and the middle one
  // must hold no vertex of the ring's own and come before the middle one:
  // their groups are judged before it and order the run as this one does.
  bool between = steps >= 2;
  const PSPoint* middle = Along(w, fold.out);
  const PSPoint* p = fold.v;
  for (int64_t i = 0; i + 2 < steps && between; ++i) {
    p = Along(p, fold.out);
    between = p && middle && !places.OwnAt(p) && ComparePoint(p, middle) < 0;
  }
  if (between && MiddleGroupOrdersFold(w, ta ? eb : ea, fold.out, (ta ? b : a).out, a.v, places))
    return ta ? 0 : 1;
  for (int64_t i = 0; i < steps && w; ++i) w = Along(w, fold.out);
  if (!w || !(w->flags & kCreated) || !SamePosition(w, a.v)) return -1;
  return ta ? 0 : 1;
}

// Working storage for judging groups, reused from group to group.
struct GroupWork {
  std::vector<Ray> rays;       // the 2k rays in counter-clockwise order
  std::vector<int> at;         // position in that order: in-ray of vertex i
                               // at 2i, out-ray at 2i + 1
  std::vector<int> stack;
  std::vector<int> match;      // vertex whose outgoing edge vertex i takes
  std::vector<int> best;
  std::vector<PSPoint*> next;  // successors before the re-linking
  bool ordered = false;        // the rays were put in one order
};

// Judges the k >= 2 coincident created vertices of group. The boundary
// passes through their position k times, each pass coming in along the ray
// to its previous vertex and going out along the ray to its next one. The
// passes cross there when, around the position, the two rays of one pass
// separate the two rays of another; rays that leave the same way are
// ordered by where the boundaries part (PartingOrder). When some passes
// cross, the incoming edges are given new outgoing ones such that no two
// passes cross (of the ways to do so, the one keeping most passes as they
// were), written to work.match, and true is returned. False when no passes
// cross there (a touch) or when the order is undecided (left as it is).
bool CrossingGroup(const std::vector<PSPoint*>& group, GroupWork& work, int64_t& budget,
                   const PlaceTable& places) {
  const int k = int(group.size());
  auto& rays = work.rays;
  rays.clear();
  work.ordered = false;
  for (int i = 0; i < k; ++i) {
    PSPoint* v = group[size_t(i)];
    if (!v->prev || !v->next || SamePosition(v, v->prev) || SamePosition(v, v->next))
      return false;
    rays.push_back(Ray{v, false, i});
    rays.push_back(Ray{v, true, i});
  }
  // Insertion sort: groups are small, and the order of two rays that leave
  // the same way is only known by walking (no comparator for std::sort).
  bool undecided = false;
  auto before = [&](const Ray& r, const Ray& s) {
    const int c = CompareDirection(From(r.v, Along(r.v, r.out)), From(s.v, Along(s.v, s.out)));
    if (c != 0) return c < 0;
    const int o = PartingOrder(r, s, budget, places);
    if (o < 0) undecided = true;
    return o == 0;
  };
  for (size_t i = 1; i < rays.size(); ++i) {
    const Ray r = rays[i];
    size_t j = i;
    while (j > 0 && before(r, rays[j - 1])) {
      rays[j] = rays[j - 1];
      --j;
    }
    rays[j] = r;
  }
  if (undecided) return false;
  work.ordered = true;
  auto& at = work.at;
  at.assign(size_t(2 * k), 0);
  for (int p = 0; p < 2 * k; ++p)
    at[size_t(2 * rays[size_t(p)].i + (rays[size_t(p)].out ? 1 : 0))] = p;
  // The passes as they are: no crossing when the pairs of rays nest like
  // brackets along the order.
  auto& stack = work.stack;
  stack.clear();
  bool crossing = false;
  for (int p = 0; p < 2 * k && !crossing; ++p) {
    const int i = rays[size_t(p)].i;
    if (p == std::min(at[size_t(2 * i)], at[size_t(2 * i + 1)])) {
      stack.push_back(i);
    } else if (stack.back() == i) {
      stack.pop_back();
    } else {
      crossing = true;
    }
  }
  if (!crossing) return false;
  // Pairings without crossings: starting at a ray, every ray is paired with
  // the nearest unpaired ray of the other kind before it. Each start is
  // tried in a small group, the first one in a large group.
  auto& match = work.match;
  auto& best = work.best;
  int bestKept = -1;
  const int starts = k <= 32 ? 2 * k : 1;
  for (int start = 0; start < starts; ++start) {
    match.assign(size_t(k), -1);
    stack.clear();
    for (int q = 0; q < 2 * k; ++q) {
      const Ray& r = rays[size_t((start + q) % (2 * k))];
      const int i = r.i;
      if (!stack.empty() && rays[size_t(stack.back())].out != r.out) {
        const Ray& o = rays[size_t(stack.back())];
        const int j = o.i;
        if (r.out)
          match[size_t(j)] = i;  // o is the in-ray of vertex j
        else
          match[size_t(i)] = j;
        stack.pop_back();
      } else {
        stack.push_back((start + q) % (2 * k));
      }
    }
    int kept = 0;
    for (int i = 0; i < k; ++i) kept += match[size_t(i)] == i;
    if (kept > bestKept) {
      bestKept = kept;
      best = match;
    }
  }
  match = best;
  return true;
}

// Calls visit(group, match) for every group of coincident created vertices
// whose passes cross there (CrossingGroup), match giving for each vertex of
// the group the vertex whose successor it is to take; returns whether there
// was one. A group whose vertices all lie on common runs judged by an
// earlier walk is not judged again: the run's crossing, if any, is taken
// care of where it was judged. The walks share one budget linear in the
// size of the list, so a long doubled boundary met many times is not walked
// once per meeting. relinks tells whether visit gives the group's vertices
// the successors match names. The created list is sorted by position; its
// flags are 0 afterwards.
template <typename Visit>
bool ForEachCrossingGroup(PSList& created, const PSList& own, bool relinks, Visit visit) {
  const int64_t listSize = own.pointCount;
  for (PSPoint* p = created.head; p; p = p->link) p->flags = kCreated;
  int64_t budget = 8 * (listSize + created.pointCount) + 4096;
  bool any = false;
  GroupWork work;
  PlaceTable places(created, own);
  std::vector<PSPoint*> group;
  for (PSPoint* v = created.head; v;) {
    PSPoint* n = v->link;
    if (!n || !SamePosition(n, v)) {  // a lone created vertex: a touch
      v = n;
      continue;
    }
    group.clear();
    for (n = v; n && SamePosition(n, v); n = n->link) group.push_back(n);
    v = n;
    bool judged = true;
    for (const PSPoint* g : group) judged = judged && (g->flags & kWalked) && !(g->flags & kRelied);
    if (judged) continue;
    const bool crossing = CrossingGroup(group, work, budget, places);
    if (crossing) {
      visit(group, work.match);
      any = true;
    }
    // The order found here holds for the edges as they are linked now: a
    // run met again from its other end is ordered the same way.
    if (work.ordered) {
      for (int i = 0; i < int(group.size()); ++i) {
        const int took = crossing && relinks ? work.match[size_t(i)] : i;
        places.Set(group[size_t(i)],
                   RayPlaces{work.at[size_t(2 * i)], work.at[size_t(2 * took + 1)]});
      }
    }
  }
  for (PSPoint* p = created.head; p; p = p->link) p->flags = 0;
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
  MaskFlags(work.list, 0);  // only created vertices carry flags while judging
  return ForEachCrossingGroup(created.list, work.list, false,
                              [](const std::vector<PSPoint*>&, const std::vector<int>&) {});
}

bool CollectSelfTouch(PSList& list, PSList& out) {
  if (!list.head) return false;
  PSList created;
  RunCrossingPass(list, created);
  MaskFlags(list, 0);  // only created vertices carry flags while judging
  const bool found = ForEachCrossingGroup(
      created, list, false,
      [&out](const std::vector<PSPoint*>& group, const std::vector<int>&) {
        AppendPoint(out, group.front()->x, group.front()->y);
      });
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
  // Give the incoming edges their new successors: the passes only touch
  // here now.
  std::vector<PSPoint*> successors;
  const bool relinked = ForEachCrossingGroup(
      created, list, true,
      [&successors](const std::vector<PSPoint*>& group, const std::vector<int>& match) {
        successors.clear();
        for (const PSPoint* g : group) successors.push_back(g->next);
        for (size_t i = 0; i < group.size(); ++i)
          LinkPoints(group[i], successors[size_t(match[i])]);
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
