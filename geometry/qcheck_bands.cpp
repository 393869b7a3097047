#include "geometry/qcheck_bands.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geometry/boolean_sweep.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/segment_geometry.h"
#include "geometry/sizing.h"

namespace velmar {

namespace {

constexpr uint16_t kVisited = PSPointFlags::Visited;
constexpr uint16_t kWider = PSPointFlags::Marker;  // edge moves size + 1
// On the chamfered copy only (a bit no other pass over it reads): the point
// two chamfers share in the middle of a side of two units.
constexpr uint16_t kSideMiddle = PSPointFlags::UpperChain;

using i128 = __int128;

i128 Dot(const PSPoint* p, const PSPoint* v, const PSPoint* n) {
  return i128(int64_t(n->x) - v->x) * (int64_t(p->x) - v->x) +
         i128(int64_t(n->y) - v->y) * (int64_t(p->y) - v->y);
}

// cross(V - P, N - V): positive for a left turn.
i128 Turn(const PSPoint* p, const PSPoint* v, const PSPoint* n) {
  return i128(int64_t(v->x) - p->x) * (int64_t(n->y) - v->y) -
         i128(int64_t(v->y) - p->y) * (int64_t(n->x) - v->x);
}

// x first, then y; equal points count as <=.
bool LessEq(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  return ax < bx || (ax == bx && ay <= by);
}

// A new point at the head of the ring's working list, linked after its last.
PSPoint* Emit(SizingRing& ring, int32_t x, int32_t y) {
  PSPoint* q = PushPoint(*ring.work, x, y);
  if (!ring.first) {
    ring.first = ring.last = q;
  } else {
    LinkPoints(ring.last, q);
    ring.last = q;
  }
  return q;
}

// Whether the walk along next from p comes back to p.
bool IsClosed(const PSPoint* p) {
  const PSPoint* q = p->next;
  while (q && q != p) q = q->next;
  return q == p;
}

int32_t HalfUp(double v) { return ToCoord((long double)std::floor(v + 0.5)); }

// Copies the ring through `ring` as it is into `out`, closed.
void CopyRing(SizingRing& out, const PSPoint* ring) {
  const PSPoint* w = ring;
  do {
    Emit(out, w->x, w->y);
    w = w->next;
  } while (w != ring);
  LinkPoints(out.last, out.first);
}

}  // namespace

void SplitRingForQCheck(PSList&, PSPoint* ring, PSList& chamfered,
                        int negative) {
  // The copy is built apart and handed over when done: where the chamfers
  // use up a small ring (a rectangle of 2 by 1, whose chamfer points all
  // fall on one line), the ring is copied as it is instead.
  ScratchList copy;
  SizingRing out{&copy.list, nullptr, nullptr};
  // Corners left square although of the opened sense (see below), sorted;
  // empty but for rings with features of one or two units.
  std::vector<const PSPoint*> square;
  const auto keptSquare = [&square](const PSPoint* v) {
    return !square.empty() && std::binary_search(square.begin(), square.end(), v);
  };
  // Whether the corner at v is chamfered: a right angle of the opened sense.
  const auto chamfers = [&](const PSPoint* v) {
    const PSPoint* p = v->prev;
    const PSPoint* n = v->next;
    if (Dot(p, v, n) != 0) return false;
    const i128 t = Turn(p, v, n);
    if ((t < 0 && negative == 0) || (t > 0 && negative != 0)) return false;
    return !keptSquare(v);
  };
  // Whether v is a right angle of two axis-parallel edges: square, it
  // reaches the size in both axes and no further.
  const auto axisCorner = [](const PSPoint* v) {
    const PSPoint* p = v->prev;
    const PSPoint* n = v->next;
    return (p->x == v->x && v->y == n->y) || (p->y == v->y && v->x == n->x);
  };
  // Whether the four edges round v (two before it, two after it) are all
  // axis-parallel: the sharp turns looked for below come from features of
  // one or two units among such edges.
  const auto axisRun = [](const PSPoint* v) {
    const auto axis = [](const PSPoint* a) {
      return a->x == a->next->x || a->y == a->next->y;
    };
    return axis(v->prev->prev) && axis(v->prev) && axis(v) && axis(v->next);
  };
  // Whether v is sharp of the sense the offset opens up (a corner cut).
  const auto sharpOpened = [negative](const PSPoint* v) {
    const i128 t = Turn(v->prev, v, v->next);
    return Dot(v->prev, v, v->next) > 0 && ((t > 0 && negative == 0) || (t < 0 && negative != 0));
  };
  // Whether the chamfers at both ends of the edge v -> v.next overlap on
  // it: an edge of one unit between two chamfered corners, such as the end
  // of a line one unit wide. Each chamfer point then lies on the other
  // corner, and the two are cut as one: from the first point of v's chamfer
  // straight to the second point of the next corner's, moved size + 1 like
  // a chamfer. Cut one by one, v's chamfer would lose its diagonal to a
  // piece of the edge before v, moved one unit further than the rest of
  // that edge, and the band would run out in a spike there, many units
  // beyond the size. Only such an edge between two longer ones is cut so
  // (not a ring of them, a square of one unit, which would have nothing
  // left).
  const auto unitEdge = [](const PSPoint* a) {
    const i128 dx = int64_t(a->next->x) - a->x, dy = int64_t(a->next->y) - a->y;
    return dx * dx + dy * dy <= 1;
  };
  const auto shortBetweenChamfers = [&](const PSPoint* v) {
    return unitEdge(v) && chamfers(v) && chamfers(v->next);
  };
  // Growing, an edge beside it of one unit too (a step next to the corner)
  // is not longer: the chamfer point there is the step's far end, and the
  // cut would run along the edge beyond the step rather than across the
  // corner, a piece of that edge moved one unit further than the rest of
  // it; the band then left the step's round bare on one side and reached
  // past the size on the other. Such corners are chamfered one by one;
  // where that leaves a sharp turn in the copy, the check below keeps them
  // square. Shrinking, the cut is left out only beside another such edge.
  const auto sharedCut = [&](const PSPoint* v) {
    if (!shortBetweenChamfers(v)) return false;
    if (negative == 0) return !unitEdge(v->prev) && !unitEdge(v->next);
    return !shortBetweenChamfers(v->prev) && !shortBetweenChamfers(v->next);
  };
  // A ring of nothing but such edges (a square of one unit) is sized as it
  // is, without chamfers.
  bool allShort = true;
  PSPoint* w = ring;
  do {
    allShort = allShort && shortBetweenChamfers(w);
    w = w->next;
  } while (allShort && w != ring);
  if (allShort) {
    CopyRing(out, ring);
    SpliceList(chamfered, copy.list);
    return;
  }
  // The corner each point of the copy comes from, in the order they were
  // emitted; kept only when a copy is checked for sharp corners.
  std::vector<const PSPoint*> from;
  bool track = false;
  const auto emit = [&](const PSPoint* v, int32_t x, int32_t y) {
    if (track) from.push_back(v);
    return Emit(out, x, y);
  };
  const auto build = [&] {
    // The ring's start closes a shared cut of the last corner: its own first
    // chamfer point is left out.
    bool skipQ1 = sharedCut(ring->prev);
    // The last second chamfer point emitted, and whether the walk began
    // with a first one: where a corner's first chamfer point is the
    // previous corner's second, the two share it in the middle of a side of
    // two units.
    const PSPoint* lastQ2 = nullptr;
    bool firstIsQ1 = false;
    PSPoint* v = ring;
    do {
      PSPoint* p = v->prev;
      PSPoint* n = v->next;
      if (!chamfers(v)) {
        emit(v, v->x, v->y);
      } else {
        int32_t q1x, q1y, q2x, q2y;
        OffsetPoint(Box(p->x, p->y, v->x, v->y), -1, true, q1x, q1y);
        OffsetPoint(Box(v->x, v->y, n->x, n->y), -1, false, q2x, q2y);
        const bool shared = sharedCut(v);
        if (skipQ1) {
          // The cut from the previous corner's first chamfer point ends at
          // this corner's second one.
          if (!shared && !(n->x == q2x && n->y == q2y)) lastQ2 = emit(v, q2x, q2y);
        } else {
          const bool lastIsQ1 =
              out.last && out.last->x == q1x && out.last->y == q1y;
          if (q1x == q2x && q1y == q2y) {
            if (!lastIsQ1) emit(v, v->x, v->y);
          } else {
            if (lastIsQ1) {
              out.last->flags |= kWider;
              if (out.last == lastQ2) out.last->flags |= kSideMiddle;
            } else {
              if (!out.first) firstIsQ1 = true;
              emit(v, q1x, q1y)->flags |= kWider;
            }
            if (!shared && !(n->x == q2x && n->y == q2y)) lastQ2 = emit(v, q2x, q2y);
          }
        }
        skipQ1 = shared;
        v = n;
        continue;
      }
      skipQ1 = false;
      v = n;
    } while (v != ring);
    if (!out.first) return;
    // Where the last chamfer point of the walk meets the first one (an edge
    // of two units between two chamfered corners) the repeated point goes.
    if (out.last != out.first && out.last->x == out.first->x &&
        out.last->y == out.first->y) {
      PSPoint* dup = out.last;
      if (dup == lastQ2 && firstIsQ1) out.first->flags |= kSideMiddle;
      out.last = dup->prev;
      // dup was pushed last: it stands at the head of the link chain.
      copy.list.head = dup->link;
      --copy.list.pointCount;
      FreePoint(dup);
      if (track) from.pop_back();
    }
    LinkPoints(out.last, out.first);
  };
  const auto restart = [&] {
    ClearPointList(copy.list);
    out = SizingRing{&copy.list, nullptr, nullptr};
    from.clear();
  };
  // Where the chamfers of corners one or two units apart run into each
  // other (a bump or arm of one unit, two units long, beside a notch), the
  // copy can turn at a sharp angle where the ring does not: a chamfer's
  // diagonal meeting a cut of one unit that lies on the edge before it. The
  // corner cut there, a square of the size round a point inside the ring's
  // corner, cannot hold the chamfer's edge moved one unit further: the band
  // ran out in a spike many units past the size. The corners such a sharp
  // turn comes from, and the corners beside them, are then left square (as
  // plain sizing has them, reaching the size and no further), and the copy
  // is built again, for a few rounds at most. Right angles of slanted edges
  // keep their chamfers: square, they would reach past the size.
  int sharpInRing = 0;
  w = ring;
  do {
    sharpInRing += sharpOpened(w);
    w = w->next;
  } while (w != ring);
  build();
  for (int round = 0; out.first; ++round) {
    int sharpInCopy = 0;
    const PSPoint* c = out.first;
    do {
      sharpInCopy += sharpOpened(c);
      c = c->next;
    } while (c != out.first);
    if (sharpInCopy <= sharpInRing || round == 8) break;
    // Built again with the corner of every point, to find the new turns.
    restart();
    track = true;
    build();
    track = false;
    // The corner a new sharp turn comes from and every corner joined to it
    // by edges of one or two units stay square: chamfers left on such a
    // run beside a square corner meet it at odd angles again.
    const size_t known = square.size();
    const auto keep = [&](const PSPoint* q) {
      if (!axisCorner(q) || keptSquare(q) ||
          std::find(square.begin() + known, square.end(), q) != square.end())
        return false;
      square.push_back(q);
      return true;
    };
    const auto shortEdge = [](const PSPoint* a) {
      const int64_t dx = int64_t(a->next->x) - a->x, dy = int64_t(a->next->y) - a->y;
      return dx * dx + dy * dy <= 4;
    };
    size_t k = 0;
    c = out.first;
    do {
      const PSPoint* v = from[k++];
      const bool asItIs = c->x == v->x && c->y == v->y && !(c->flags & kWider);
      if (sharpOpened(c) && !(asItIs && sharpOpened(v)) && axisRun(v) && keep(v)) {
        for (const PSPoint* q = v; shortEdge(q) && q->next != v && keep(q->next);) q = q->next;
        for (const PSPoint* q = v; shortEdge(q->prev) && q->prev != v && keep(q->prev);) q = q->prev;
      }
      c = c->next;
    } while (c != out.first);
    if (square.size() == known) break;
    std::sort(square.begin(), square.end());
    restart();
    build();
  }
  if (!out.first) return;
  const long double before = RingArea2(ring), after = RingArea2(out.first);
  if (after == 0 || (after > 0) != (before > 0)) {
    restart();
    CopyRing(out, ring);
  }
  SpliceList(chamfered, copy.list);
}

namespace {

// The edge from e to its next point moved by size, or by size + 1 where it
// is a chamfer.
Box MovedEdge(const PSPoint* e, int32_t size) {
  Box m(e->x, e->y, e->next->x, e->next->y);
  ShiftPerpendicular(m, (e->flags & kWider) ? size + 1 : size);
  return m;
}

// Whether the vertex v gets a corner cut: sharp, of the opened sense.
bool CutsCorner(const PSPoint* v, int32_t size) {
  const i128 t = Turn(v->prev, v, v->next);
  return Dot(v->prev, v, v->next) > 0 && ((t > 0 && size > 0) || (t < 0 && size < 0));
}

// Growing, whether the moved edge from e to its next point runs backwards
// between where it meets its neighbours, next to a chamfer: a short edge
// between a chamfered corner and a concave one (or the end of a one-unit
// notch), whose start is moved on by the size while the chamfer's diagonal,
// moved one unit further, meets it before that. The neighbours' moved
// lines then cross on the inner side of it, and the loop it makes turns
// against the band: a piece of what the band must cover, within the size of
// the edges, is left out. Such an edge is left out of the band, its
// neighbours meeting at (x, y).
bool TurnedBesideChamfer(const PSPoint* e, int32_t size, double& x, double& y) {
  const PSPoint* n = e->next;
  if (size <= 0 || (e->flags & kWider)) return false;
  if (!((e->prev->flags & kWider) || (n->flags & kWider))) return false;
  if (CutsCorner(e, size) || CutsCorner(n, size)) return false;
  const Box a = MovedEdge(e->prev, size), m = MovedEdge(e, size), b = MovedEdge(n, size);
  const double ex = double(n->x) - e->x, ey = double(n->y) - e->y;
  double x1, y1, x2, y2;
  const bool fromCut = !SegmentIntersect(a, m, x1, y1);
  const bool intoCut = !SegmentIntersect(m, b, x2, y2);
  if (fromCut || intoCut) {
    // An axis-parallel edge running straight on from or into a cut of one
    // unit (beside a one-unit bump), whose line lies one unit beyond the
    // edge's: the band steps out to the cut's line the size before the cut
    // begins (or after it ends). Where that step lies back at or before the
    // edge's other moved end (a notch narrower than twice the size between
    // a concave corner and the bump), no step is made and the band ran
    // straight from that end to the cut's far end, leaving a corner of the
    // bump's round bare. The edge is then left out; the edge before it and
    // the one after meet on the cut's line.
    // (Not where the cut's other end is a sharp corner: the corner's cut
    // decides there.)
    if (fromCut == intoCut || !(e->x == n->x || e->y == n->y)) return false;
    const PSPoint* cut = intoCut ? n : e->prev;  // the cut's first point
    const PSPoint* p = intoCut ? e : e->prev;
    const PSPoint* v = intoCut ? n : e;
    const PSPoint* q = intoCut ? n->next : n;
    if (!(cut->flags & kWider) || Turn(p, v, q) != 0 || Dot(p, v, q) >= 0 ||
        CutsCorner(intoCut ? q : p, size))
      return false;
    // The edge's other end: a square concave corner (not a chamfer's).
    const PSPoint* c = intoCut ? e : n;
    if (((intoCut ? e->prev : n)->flags & kWider) || Dot(c->prev, c, c->next) != 0 ||
        Turn(c->prev, c, c->next) >= 0)
      return false;
    const double len = std::sqrt(ex * ex + ey * ey);
    const double ux = ex / len, uy = ey / len;
    if (intoCut) {
      x2 = m.x2 - size * ux;
      y2 = m.y2 - size * uy;
    } else {
      x1 = m.x1 + size * ux;
      y1 = m.y1 + size * uy;
      if (!SegmentIntersect(m, b, x2, y2)) return false;
    }
    if ((x2 - x1) * ex + (y2 - y1) * ey > 0 || !SegmentIntersect(a, b, x, y)) return false;
    // Only where the edges before and after still run forwards up to that
    // meeting point (with a larger size, the edge before can run backwards
    // itself, and its neighbours decide).
    const PSPoint* pp = e->prev->prev;
    double sx, sy;
    if (SegmentIntersect(MovedEdge(pp, size), a, sx, sy) &&
        (x - sx) * (double(e->x) - e->prev->x) + (y - sy) * (double(e->y) - e->prev->y) <= 0)
      return false;
    if (SegmentIntersect(b, MovedEdge(n->next, size), sx, sy) &&
        (sx - x) * (double(n->next->x) - n->x) + (sy - y) * (double(n->next->y) - n->y) <= 0)
      return false;
    return true;
  }
  if (!SegmentIntersect(a, b, x, y)) return false;
  if ((x2 - x1) * ex + (y2 - y1) * ey >= 0) return false;
  // The neighbours meet on the inner side of the moved edge (left of it).
  const double mx = double(m.x2) - m.x1, my = double(m.y2) - m.y1;
  return mx * (y - m.y1) - my * (x - m.x1) >= 0;
}

}  // namespace

void SizeChains(PSList& list, PSPoint* ring, PSList& output, int32_t size) {
  ScratchList work;
  SizingRing out{&work.list, nullptr, nullptr};
  int32_t vertices = 0, turned = 0;
  // The edges left out (by their start) and where their neighbours meet.
  std::vector<const PSPoint*> dropped;
  std::vector<std::pair<double, double>> meets;
  if (size > 0) {
    const PSPoint* e = ring;
    do {
      double x, y;
      if ((dropped.empty() || dropped.back() != e->prev) &&
          !(e->next == ring && !dropped.empty() && dropped.front() == ring) &&
          TurnedBesideChamfer(e, size, x, y)) {
        dropped.push_back(e);
        meets.emplace_back(x, y);
      }
      e = e->next;
    } while (e != ring);
  }
  // They are met in the same order below: the next one to come, and whether
  // the vertex at hand ends one (the ring's start ends the last one).
  size_t nextDropped = 0;
  bool endsDropped = !dropped.empty() && dropped.back() == ring->prev;
  // The points that stand for a left-out edge or a cut tip can fall on the
  // point before them or after them; they are not repeated.
  bool once = false, anyOnce = false;
  const auto EmitOnce = [&](int32_t x, int32_t y) {
    once = anyOnce = true;
    if (!(out.last && out.last->x == x && out.last->y == y)) Emit(out, x, y);
  };
  PSPoint* v = ring;
  do {
    ++vertices;
    PSPoint* p = v->prev;
    PSPoint* n = v->next;
    // The end of a left-out edge gives nothing; its start gives where the
    // edges on either side meet.
    if (endsDropped) {
      endsDropped = false;
      v = n;
      continue;
    }
    const bool afterOnce = once;
    once = false;
    if (nextDropped < dropped.size() && dropped[nextDropped] == v) {
      const auto& [mx, my] = meets[nextDropped++];
      EmitOnce(HalfUp(mx), HalfUp(my));
      endsDropped = true;
      v = n;
      continue;
    }
    Box a(p->x, p->y, v->x, v->y), b(v->x, v->y, n->x, n->y);
    ShiftPerpendicular(a, (p->flags & kWider) ? size + 1 : size);
    ShiftPerpendicular(b, (v->flags & kWider) ? size + 1 : size);
    double fx, fy;
    if (!SegmentIntersect(a, b, fx, fy)) {
      // Parallel moved edges: nothing where the edges run on, a flat cap of
      // both moved ends where they double back.
      if (Dot(p, v, n) > 0) {
        Emit(out, a.x2, a.y2);
        if (!(a.x2 == b.x1 && a.y2 == b.y1)) Emit(out, b.x1, b.y1);
      } else if (size > 0 && ((p->flags ^ v->flags) & kWider) &&
                 (p->x == n->x || p->y == n->y)) {
        // An axis-parallel edge running on into a cut of one unit (the end
        // of a one-unit bump or arm lying along it), moved one unit further.
        // The band steps out to the cut's moved line the size before the
        // cut begins (or after it ends), as around the corner of a bump;
        // left out, the edges before and after would be joined by one
        // slanting edge that leaves the bump's corner bare on one side and
        // runs out past the size on the other. Where the step would run back
        // over the band's point before it (or past where the edge after it
        // meets the next one), it is left out.
        const int64_t ux = (n->x > p->x) - (n->x < p->x), uy = (n->y > p->y) - (n->y < p->y);
        const bool intoCut = (v->flags & kWider) != 0;
        const int64_t back = intoCut ? -int64_t(size) : int64_t(size);
        const int64_t s1x = a.x2 + back * ux, s1y = a.y2 + back * uy;
        const int64_t s2x = b.x1 + back * ux, s2y = b.y1 + back * uy;
        // Nor is it made where the cut's other end is a sharp corner (a bump
        // of one unit whose chamfers overlap): the corner's cut decides there.
        const PSPoint* other = intoCut ? p : n;  // the edge's far end
        const bool longer = std::llabs(int64_t(other->x) - v->x) +
                                std::llabs(int64_t(other->y) - v->y) > size;
        bool fits;
        double x3, y3;
        if (CutsCorner(intoCut ? n : p, size))
          fits = false;
        else if (intoCut)
          fits = out.last ? (s1x - out.last->x) * ux + (s1y - out.last->y) * uy > 0 : longer;
        else if (SegmentIntersect(b, MovedEdge(n, size), x3, y3))
          fits = (x3 - s2x) * ux + (y3 - s2y) * uy > 0;
        else
          fits = longer;
        if (fits) {
          Emit(out, ToCoord(s1x), ToCoord(s1y));
          Emit(out, ToCoord(s2x), ToCoord(s2y));
        }
      }
      v = n;
      continue;
    }
    const int32_t ix = HalfUp(fx), iy = HalfUp(fy);
    const bool sharp = Dot(p, v, n) > 0;
    const i128 t = Turn(p, v, n);
    if (size > 0 && (v->flags & kSideMiddle) && (p->flags & kWider) &&
        (v->flags & kWider) && t > 0 && Dot(p, v, n) == 0) {
      // Two chamfers meeting at a right angle: the point they share halves a
      // side of two units. Their diagonals, moved one unit further than the
      // size, meet in a tip (size + 1) times the square root of two beyond
      // that side; the band ends where the side itself moves, as a wider
      // end does.
      Box side(v->x, v->y, ToCoord(int64_t(v->x) + n->x - p->x),
               ToCoord(int64_t(v->y) + n->y - p->y));
      ShiftPerpendicular(side, size);
      const double sx = double(side.x2) - side.x1, sy = double(side.y2) - side.y1;
      double x1, y1, x2, y2, x3, y3;
      // The cut is made where it leaves both diagonals running on: the
      // incoming one from the point before, the outgoing one up to where it
      // meets the next edge.
      if (sx * (fy - side.y1) - sy * (fx - side.x1) < 0 &&
          SegmentIntersect(a, side, x1, y1) && SegmentIntersect(side, b, x2, y2) &&
          (!out.last || (x1 - out.last->x) * (double(v->x) - p->x) +
                                (y1 - out.last->y) * (double(v->y) - p->y) > 0) &&
          (!SegmentIntersect(b, MovedEdge(n, size), x3, y3) ||
           (x3 - x2) * (double(n->x) - v->x) + (y3 - y2) * (double(n->y) - v->y) > 0)) {
        EmitOnce(HalfUp(x1), HalfUp(y1));
        EmitOnce(HalfUp(x2), HalfUp(y2));
        v = n;
        continue;
      }
    }
    if (sharp && ((t > 0 && size > 0) || (t < 0 && size < 0))) {
      const Box incoming(a.x1, a.y1, ix, iy), outgoing(ix, iy, b.x2, b.y2);
      // Growing, the square's sides are crossed as sizing crosses them
      // where both edges move by the size: with the region read at the
      // moved edges' exact crossing where the rounded one lies across the
      // square's line, on an any-angle edge's exact moved line where the
      // line to the rounded crossing runs off it, and held to the square.
      // Crossed with the line to the rounded crossing alone, a steep moved
      // edge met a side's line units beyond the square's corner, and the
      // band ran out there and back in a loop of negative winding. An edge
      // moved size + 1 (a chamfer's) lies beyond the square and keeps the
      // plain cut.
      if (size > 0 && !((p->flags | v->flags) & kWider))
        BuildCornerCut(out, size, p, v, n, incoming, outgoing, a, b, false, true);
      else if (size > 0)
        BuildGrowCorner(list, out, size, p, v, n, incoming, outgoing);
      else
        BuildShrinkCorner(list, out, -size, p, v, n, incoming, outgoing);
      if (out.last && out.last->prev &&
          LessEq(p->x, p->y, v->x, v->y) !=
              LessEq(out.last->prev->x, out.last->prev->y, out.last->x,
                     out.last->y))
        ++turned;
    } else if (afterOnce && out.last && out.last->x == ix && out.last->y == iy) {
      // Falls on the point standing for a left-out edge or a cut tip.
    } else {
      PSPoint* last = out.last;
      Emit(out, ix, iy);
      if (last && LessEq(p->x, p->y, v->x, v->y) != LessEq(last->x, last->y, ix, iy))
        ++turned;
    }
    v = n;
  } while (v != ring);
  if (!out.first) return;
  if (anyOnce && out.last != out.first && out.last->x == out.first->x &&
      out.last->y == out.first->y) {
    // The last point was pushed last: it stands at the head of the chain.
    PSPoint* dup = out.last;
    out.last = dup->prev;
    work.list.head = dup->link;
    --work.list.pointCount;
    FreePoint(dup);
  }
  LinkPoints(out.last, out.first);
  // A ring that the offset turned inside out (more than half of its edges
  // run backwards) is reversed. Shrinking, that is any ring too narrow for
  // the size, whose band then winds negatively where the width is broken.
  // Growing, only a hole can turn inside out: one narrower than twice the
  // size both ways turns over whole and keeps its turning sense, and its
  // band would cancel the band of its outer ring over the whole hole,
  // leaving the hole bare where it must count as covered twice. A hole that
  // turned over one way only (a slot, or an arm of an L) already winds the
  // other way round and is left so.
  const bool grownHole = size > 0 && RingArea2(ring) < 0;
  // A grown hole narrower than twice the size across (its bounding box, in
  // x or in y): every point of it lies within the size of its boundary
  // along that axis, and the grown layer covers it all; no part of its band
  // may wind negatively. Narrower so both ways, it turns over whole, even
  // where a step or bump of the hole leaves too few of its edges running
  // backwards to tell.
  bool narrowX = false, narrowY = false;
  if (grownHole) {
    int32_t x1 = ring->x, x2 = ring->x, y1 = ring->y, y2 = ring->y;
    const PSPoint* q = ring->next;
    for (; q != ring; q = q->next) {
      x1 = std::min(x1, q->x);
      x2 = std::max(x2, q->x);
      y1 = std::min(y1, q->y);
      y2 = std::max(y2, q->y);
    }
    narrowX = int64_t(x2) - x1 < 2 * int64_t(size);
    narrowY = int64_t(y2) - y1 < 2 * int64_t(size);
  }
  const bool turnsOver =
      (turned > (vertices >> 1) || (narrowX && narrowY)) &&
      (size < 0 || (grownHole && RingArea2(out.first) < 0));
  if (turnsOver) ReverseList(work.list);
  // A part of the hole that did not turn over with the rest (beside a
  // step or bump of the hole, whose edges move the same way) makes a loop
  // that, reversed with the ring (or left so in a hole that did not count
  // as turned over), winds negatively: it cancelled the outer ring's band
  // and left a piece of the layer itself bare. Only the region the band
  // winds around counter-clockwise is kept.
  if (grownHole && (turnsOver || narrowX || narrowY)) {
    ScratchList copy, negative;
    CopyPointList(work.list, copy.list);
    BooleanSweepAsDrawn(copy.list, &negative.list, BooleanOpCode::NegativeWinding);
    if (negative.list.head) {
      ScratchList positive;
      ClearPointList(copy.list);
      CopyPointList(work.list, copy.list);
      BooleanSweepAsDrawn(copy.list, &positive.list, BooleanOpCode::Merge);
      ClearPointList(work.list);
      SpliceList(work.list, positive.list);
    }
  }
  work.list.ringCount = 0;
  SpliceList(output, work.list);
}

void BuildQCheckBands(PSList& input, PSList& output, int32_t size,
                      int smooth) {
  ScratchList work;
  for (PSPoint* start = input.head; start; start = start->link) {
    if (start->flags & kVisited) continue;
    if (!IsClosed(start)) {
      // An open chain (edge layer): no band; its points are passed over.
      PSPoint* c = start;
      while (c->prev) c = c->prev;
      for (; c; c = c->next) c->flags |= kVisited;
      continue;
    }
    ClearPointList(work.list);
    SplitRingForQCheck(input, start, work.list, size < 0 ? 1 : 0);
    if (smooth) SmoothAcute(work.list, size);
    if (work.list.head) SizeChains(work.list, work.list.head, output, size);
    PSPoint* q = start;
    do {
      q->flags |= kVisited;
      q = q->next;
    } while (q != start);
  }
}

}  // namespace velmar
