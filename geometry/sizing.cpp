// Sizing of rings: offset intersections, corner cuts by a square around a
// sharp vertex, smoothing of short sharp vertices and removal of isolated
// turned-over edges.
#include "geometry/sizing.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/rounding.h"
#include "foundation/search_tree.h"
#include "geometry/boolean_sweep.h"
#include "geometry/clip_tile.h"

#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/segment_geometry.h"

namespace velmar {
namespace {

using i128 = __int128;

constexpr uint16_t kVisited = PSPointFlags::Visited;
// During the construction of one ring: the edge from this output point to
// its next point is turned over against its input edge.
constexpr uint16_t kTurned = PSPointFlags::Marker;
// With kTurned: the edge runs along its input edge and only the order of
// its rounded ends reads it as turned over (see ReadTurn).
constexpr uint16_t kReadTurned = 0x0004;
// With kTurned: the edge runs back into a corner cut.
constexpr uint16_t kIntoCut = 0x0008;
constexpr uint16_t kTurnMarks = kTurned | kReadTurned | kIntoCut;

// floor(num / den + 1/2) for den != 0, exactly.
i128 DivideHalfUp(i128 num, i128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  i128 n2 = 2 * num + den, d2 = 2 * den;
  i128 q = n2 / d2;
  if (n2 % d2 != 0 && n2 < 0) --q;
  return q;
}

// An exact value as a coordinate; Error ("DRC") outside int32.
int32_t Coord(i128 v) {
  const i128 lim = i128(1) << 40;
  return ToCoord(int64_t(v > lim ? lim : (v < -lim ? -lim : v)));
}

// A computed coordinate rounded half up, as Coord takes it.
int32_t CoordHalfUp(long double v) {
  const long double lim = 1099511627776.0L;  // 2^40: Coord reports it out of range
  return Coord(i128(std::clamp(std::floor(v + 0.5L), -lim, lim)));
}

// Intersection of the lines through two segments, each coordinate rounded
// half up; false when the lines are parallel or a segment has no length.
// The segments may reach a little past the int32 range (moved edges next
// to its ends); only the intersection must lie within it.
bool LineCrossHalfUp(const WideSegment& a, const WideSegment& b, int32_t& x, int32_t& y) {
  const i128 adx = a.x2 - a.x1, ady = a.y2 - a.y1;
  const i128 bdx = b.x2 - b.x1, bdy = b.y2 - b.y1;
  if ((adx == 0 && ady == 0) || (bdx == 0 && bdy == 0)) return false;
  const i128 den = adx * bdy - ady * bdx;
  if (den == 0) return false;
  // a.start + t * (adx, ady), t = cross(b.start - a.start, b) / den.
  const i128 ex = b.x1 - a.x1, ey = b.y1 - a.y1;
  const i128 tn = ex * bdy - ey * bdx;
  // |tn| < 2^68 and |delta| < 2^34: the product fits 128 bits exactly.
  auto coord = [&](int64_t base, i128 delta) -> int32_t {
    return Coord(base + DivideHalfUp(tn * delta, den));
  };
  x = coord(a.x1, adx);
  y = coord(a.y1, ady);
  return true;
}

bool LineCrossHalfUp(const Box& a, const Box& b, int32_t& x, int32_t& y) {
  return LineCrossHalfUp(WideSegment{a.x1, a.y1, a.x2, a.y2},
                         WideSegment{b.x1, b.y1, b.x2, b.y2}, x, y);
}

// Lexicographic (x, then y) order of two positions, equal counting as <=.
bool LessEq(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  return ax < bx || (ax == bx && ay <= by);
}

int Sign(i128 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Whether the edge l -> (x, y) surely runs against the input edge e1 -> e2:
// its dot product with the input edge is negative beyond what rounding of
// its ends by half a unit per coordinate can make of it; with oneRounded,
// where only l is rounded and (x, y) lies exactly on its line, beyond what
// rounding of l alone can make of it.
bool RunsAgainst(const PSPoint* e1, const PSPoint* e2, int32_t lx, int32_t ly, int32_t x,
                 int32_t y, bool oneRounded = false) {
  const int64_t ex = int64_t(e2->x) - e1->x, ey = int64_t(e2->y) - e1->y;
  const i128 dot = i128(int64_t(x) - lx) * ex + i128(int64_t(y) - ly) * ey;
  return (oneRounded ? 2 * dot : dot) < -(i128(std::llabs(ex)) + std::llabs(ey));
}

// RunsAgainst where both ends are rounded half up: each moves by more than
// -1/2 and at most 1/2 per coordinate, so each coordinate of the edge moves
// by less than a unit and its dot product by less than |ex| + |ey|. An edge
// whose dot product reaches that bound (a unit step back on both axes) is
// turned over, also where its exact length is below a unit.
bool RunsAgainstAtBound(const PSPoint* e1, const PSPoint* e2, int32_t lx, int32_t ly,
                        int32_t x, int32_t y) {
  const int64_t ex = int64_t(e2->x) - e1->x, ey = int64_t(e2->y) - e1->y;
  const i128 dot = i128(int64_t(x) - lx) * ex + i128(int64_t(y) - ly) * ey;
  return dot <= -(i128(std::llabs(ex)) + std::llabs(ey));
}

// Whether the point (x, y) on the moved edge of p -> v, sized by size,
// lies more than a unit behind the exact moved line of the input edge
// o -> p before it (o the vertex before p at another position), on the
// side of that input edge, where p turns against the size (growing a
// counter-clockwise ring, a right turn): there the moved lines of o -> p
// and p -> v cross at p's offset point, and a point of the moved p -> v
// edge behind the moved line of o -> p lies before that crossing, on the
// part of the moved edge that is turned over. A sized ring through it
// leaves a notch (growing) or a spike (shrinking) in the band of o -> p as
// deep as the point lies behind that line.
bool BehindEdgeBefore(const PSPoint* p, const PSPoint* v, int32_t size, int32_t x, int32_t y) {
  const PSPoint* o = p->prev;
  while (o != p && SamePosition(o, p)) o = o->prev;
  if (o == p) return false;
  const int64_t ax = int64_t(p->x) - o->x, ay = int64_t(p->y) - o->y;
  const int64_t bx = int64_t(v->x) - p->x, by = int64_t(v->y) - p->y;
  const i128 turn = i128(ax) * by - i128(ay) * bx;
  if (!((size > 0 && turn < 0) || (size < 0 && turn > 0))) return false;
  const long double len = std::sqrt((long double)ax * ax + (long double)ay * ay);
  // How far (x, y) lies on the right-hand side of o -> p; its moved line
  // lies a size to the right.
  const long double right =
      (((long double)x - o->x) * ay - ((long double)y - o->y) * ax) / len;
  return (size > 0 ? size - right : right - size) > 1.0L;
}

// How the output edge l -> (x, y), which follows the input edge e1 -> e2
// moved sideways, runs against it.
enum class Turn {
  Along,
  Turned,
  // Along its input edge, but the order of its ends reads it as turned.
  ReadTurned,
  // Runs back along its input edge into a corner cut.
  IntoCut
};

// The edge is turned over when its ends lie in the other lexicographic
// order than e1 and e2. Both ends are rounded half up from points on one
// line parallel to the input edge, and rounding keeps the order of each
// coordinate or makes it equal; so where the order of x is strict, it is
// the direction of the edge. Where rounding leaves both ends on one x while
// the input edge is any-angle and falls to the right (its x and y run
// opposite ways), the order of y says the opposite of the edge's
// direction: an edge running along is read as turned (ReadTurned), and an
// edge turned over is missed. The edge's own y against the input edge's y
// gives its direction there; a missed edge counts where it surely runs
// against the input edge. With onLine, both ends are the rounded meeting
// points of the one moved edge (rounded without turning it) with its
// neighbours, on a line parallel to the input edge: rounding half up keeps
// the order of their y or makes it equal, so an edge whose y runs against
// the input edge's is turned over, however short.
Turn ReadTurn(const PSPoint* e1, const PSPoint* e2, int32_t lx, int32_t ly, int32_t x,
              int32_t y, bool onLine = false) {
  const bool byOrder = LessEq(e1->x, e1->y, e2->x, e2->y) != LessEq(lx, ly, x, y);
  const int64_t ex = int64_t(e2->x) - e1->x, ey = int64_t(e2->y) - e1->y;
  if (x == lx && y != ly && ex != 0 && (ex > 0 ? ey < 0 : ey > 0) && ex != -ey) {
    if (byOrder) return Turn::ReadTurned;
    return onLine || RunsAgainst(e1, e2, lx, ly, x, y) ? Turn::Turned : Turn::Along;
  }
  return byOrder ? Turn::Turned : Turn::Along;
}

// The output point whose edge to its next point lies on the line of the
// input edge e1 -> e2 moved sideways by the size.
struct MovedLine {
  const PSPoint* q;
  const PSPoint* e1;
  const PSPoint* e2;
  bool operator<(const MovedLine& o) const { return q < o.q; }
};

// One ring of output under construction.
struct RingBuilder {
  SizingRing ring;
  int32_t turned = 0;
  bool markTurned = true;  // SizeList marks; OffsetRing only counts
  bool testTurned = true;
  // Where set, the input edge of every output edge that follows one is
  // noted (rings with an edge off the axes).
  std::vector<MovedLine>* lines = nullptr;
  // The layer is drawn with an any-angle edge (not only given one by
  // smoothing).
  bool anyAngleLayer = false;

  // Notes that the edge from q follows the input edge e1 -> e2.
  void Follows(const PSPoint* q, const PSPoint* e1, const PSPoint* e2) {
    if (lines) lines->push_back({q, e1, e2});
  }

  // Marks (SizeList) and counts the edge from q as read.
  void Mark(PSPoint* q, Turn t) {
    if (t == Turn::Along) return;
    if (markTurned)
      q->flags |= kTurned | (t == Turn::ReadTurned ? kReadTurned : 0) |
                  (t == Turn::IntoCut ? kIntoCut : 0);
    ++turned;
  }

  // Emits a point of an offset edge: its edge from the last point is
  // tested against the input edge (ex1, ey1) -> (ex2, ey2); onLine as
  // ReadTurn takes it.
  void Emit(int32_t x, int32_t y, const PSPoint* e1, const PSPoint* e2, bool onLine = false) {
    PSPoint* q = PushPoint(*ring.work, x, y);
    if (!ring.first) {
      ring.first = ring.last = q;
      return;
    }
    PSPoint* last = ring.last;
    LinkPoints(last, q);
    if (e1) Follows(last, e1, e2);
    if (testTurned && e1) Mark(last, ReadTurn(e1, e2, last->x, last->y, x, y, onLine));
    ring.last = q;
  }
};

void LinkCutPoint(SizingRing& ring, int32_t x, int32_t y) {
  PSPoint* q = PushPoint(*ring.work, x, y);
  if (!ring.first) {
    ring.first = ring.last = q;
    return;
  }
  LinkPoints(ring.last, q);
  ring.last = q;
}

// An edge neither axis-parallel nor at 45 degrees.
bool AnyAngle(int64_t dx, int64_t dy) {
  return dx != 0 && dy != 0 && dx != dy && dx != -dy;
}

// Half the diagonal of a unit square: how far rounding both coordinates
// half a unit can move a point.
constexpr long double kHalfDiagonal = 0.70710678118654752440L;

// The steps of a corner cut: a side of the square crossed with one of the
// two moved edges, or a corner of the square.
enum class Side { Top, Bottom, Left, Right };
enum class Corner { TL, TR, BL, BR };
struct CutStep {
  bool isCorner;
  Side side;
  bool lineA;  // crossing with the incoming edge (else the outgoing one)
  Corner corner;
};

CutStep SideStep(Side s, bool a) { return {false, s, a, Corner::TL}; }
CutStep CornerStep(Corner c) { return {true, Side::Top, false, c}; }

// The points of the cut at v, in ring order, into pts; returns how many
// (2 or 3). above / below: the offset intersection (the end of incoming)
// lies beyond the square's top / bottom line, else in its band beside it.
// A side is crossed with the line through the ends of incoming (outgoing):
// the offset intersection and the offset point a size away along the moved
// edge, both rounded. That line turns by up to their rounding over a few
// units, and its crossing can lie units off the moved edge. With exactCuts
// (a layer drawn with an any-angle edge), where the crossing with the line
// of an any-angle edge lies farther off the edge's exact moved line, on
// the side of the input edge, than the merge's rounding of a crossing can
// move a point (half the diagonal of a unit square), it is taken on the
// exact line, rounded half up (within half a unit of it): behind it, the
// cut reached into the band the shrink clears (left a gap in the one the
// grow covers), once the merge rounded a crossing on the cut's edge the
// same way. Points within that distance are kept as they are.
int CutPoints(int32_t a, const Point& p0, const Point& v0, const Point& n0,
              const Box& incoming, const Box& outgoing, bool above, bool below,
              bool shrink, bool exactCuts, Point pts[3]) {
  const Point* p = &p0;
  const Point* v = &v0;
  const Point* n = &n0;
  const int64_t top = int64_t(v->y) + a, bottom = int64_t(v->y) - a;
  const int64_t left = int64_t(v->x) - a, right = int64_t(v->x) + a;
  const int32_t ix = incoming.x2, iy = incoming.y2;
  const int sp = Sign(int64_t(p->x) - v->x), sn = Sign(int64_t(n->x) - v->x);

  // The grow table; the shrink cut is it with the two edges exchanged and
  // the order reversed.
  CutStep steps[3];
  int count = 2;
  if (above) {
    if (sp < 0 && sn < 0) {
      steps[0] = SideStep(Side::Right, true);
      steps[1] = CornerStep(Corner::TR);
      steps[2] = SideStep(Side::Top, false);
      count = 3;
    } else if (sp > 0 && sn > 0) {
      steps[0] = SideStep(Side::Top, true);
      steps[1] = CornerStep(Corner::TL);
      steps[2] = SideStep(Side::Left, false);
      count = 3;
    } else {
      steps[0] = SideStep(Side::Top, true);
      steps[1] = SideStep(Side::Top, false);
    }
  } else if (below) {
    if (sp > 0 && sn > 0) {
      steps[0] = SideStep(Side::Left, true);
      steps[1] = CornerStep(Corner::BL);
      steps[2] = SideStep(Side::Bottom, false);
      count = 3;
    } else if (sp < 0 && sn < 0) {
      steps[0] = SideStep(Side::Bottom, true);
      steps[1] = CornerStep(Corner::BR);
      steps[2] = SideStep(Side::Right, false);
      count = 3;
    } else {
      steps[0] = SideStep(Side::Bottom, true);
      steps[1] = SideStep(Side::Bottom, false);
    }
  } else if (ix < v->x) {
    steps[0] = SideStep(Side::Left, true);
    steps[1] = SideStep(Side::Left, false);
  } else {
    steps[0] = SideStep(Side::Right, true);
    steps[1] = SideStep(Side::Right, false);
  }
  if (shrink) {
    for (int i = 0; i < count; ++i) steps[i].lineA = !steps[i].lineA;
    for (int i = 0, j = count - 1; i < j; ++i, --j) std::swap(steps[i], steps[j]);
  }

  int32_t px = ix, py = iy;  // the previous point of this cut
  for (int i = 0; i < count; ++i) {
    const CutStep& st = steps[i];
    int32_t x = px, y = py;
    if (st.isCorner) {
      const bool isTop = st.corner == Corner::TL || st.corner == Corner::TR;
      const bool isLeft = st.corner == Corner::TL || st.corner == Corner::BL;
      x = ToCoord(isLeft ? left : right);
      y = ToCoord(isTop ? top : bottom);
    } else {
      const Box& line = st.lineA ? incoming : outgoing;
      const bool horizontal = st.side == Side::Top || st.side == Side::Bottom;
      const int64_t c = st.side == Side::Top      ? top
                        : st.side == Side::Bottom ? bottom
                        : st.side == Side::Left   ? left
                                                  : right;
      const i128 dx = int64_t(line.x2) - line.x1, dy = int64_t(line.y2) - line.y1;
      bool crossed = true;
      if (horizontal && dy != 0) {
        y = ToCoord(c);
        x = Coord(line.x1 + DivideHalfUp((c - line.y1) * dx, dy));
      } else if (!horizontal && dx != 0) {
        x = ToCoord(c);
        y = Coord(line.y1 + DivideHalfUp((c - line.x1) * dy, dx));
      } else {
        // Parallel: the previous point of the cut is used again.
        crossed = false;
      }
      const Point& e1 = st.lineA ? *p : *v;
      const Point& e2 = st.lineA ? *v : *n;
      const int64_t ex = int64_t(e2.x) - e1.x, ey = int64_t(e2.y) - e1.y;
      if (exactCuts && crossed && AnyAngle(ex, ey)) {
        // The input edge moved by the signed size to its right-hand side.
        const long double len = std::sqrt((long double)ex * ex + (long double)ey * ey);
        const long double size = shrink ? -(long double)a : (long double)a;
        const long double ox = e1.x + size * ey / len, oy = e1.y - size * ex / len;
        const long double right = ((x - ox) * ey - (y - oy) * ex) / len;
        if ((size > 0 ? -right : right) > kHalfDiagonal) {
          if (horizontal)
            x = CoordHalfUp(ox + (c - oy) * (long double)ex / ey);
          else
            y = CoordHalfUp(oy + (c - ox) * (long double)ey / ex);
        }
      }
    }
    pts[i] = Point(x, y);
    px = x;
    py = y;
  }
  return count;
}

// The sign of y - c at the exact crossing of the lines through the moved
// edges a and b; of rounded - c (the crossing rounded half up) where they
// are parallel.
int CrossingAboveSign(const Box& a, const Box& b, int64_t c, int32_t rounded) {
  const i128 adx = int64_t(a.x2) - a.x1, ady = int64_t(a.y2) - a.y1;
  const i128 bdx = int64_t(b.x2) - b.x1, bdy = int64_t(b.y2) - b.y1;
  const i128 den = adx * bdy - ady * bdx;
  if (den == 0) return Sign(int64_t(rounded) - c);
  const i128 tn = (int64_t(b.x1) - a.x1) * bdy - (int64_t(b.y1) - a.y1) * bdx;
  // y = a.y1 + tn * ady / den; |tn * ady| < 2^100.
  const i128 num = (int64_t(a.y1) - c) * den + tn * ady;
  return Sign(num) * Sign(den);
}

// CutPoints with the region of the offset intersection read from its
// rounded position. movedA and movedB are the moved edges whose lines meet
// there: where rounding put the intersection onto the square's top or
// bottom line although it lies beyond it, a side crossed by a steep moved
// edge away from the intersection can meet it far off the square; where
// the cut so leaves the square, the region is read at the lines' exact
// crossing instead.
int CornerPoints(int32_t a, const Point& p, const Point& v, const Point& n,
                 const Box& incoming, const Box& outgoing, const Box& movedA,
                 const Box& movedB, bool shrink, Point pts[3], bool exactCuts = false) {
  const int64_t top = int64_t(v.y) + a, bottom = int64_t(v.y) - a;
  const int32_t iy = incoming.y2;
  const bool above = iy > top, below = iy < bottom;
  const int count =
      CutPoints(a, p, v, n, incoming, outgoing, above, below, shrink, exactCuts, pts);
  bool leaves = false;
  for (int i = 0; i < count; ++i)
    leaves = leaves || std::llabs(int64_t(pts[i].x) - v.x) > a ||
             std::llabs(int64_t(pts[i].y) - v.y) > a;
  if (!leaves) return count;
  const bool exactAbove = CrossingAboveSign(movedA, movedB, top, iy) > 0;
  const bool exactBelow = CrossingAboveSign(movedA, movedB, bottom, iy) < 0;
  if (exactAbove == above && exactBelow == below) return count;
  return CutPoints(a, p, v, n, incoming, outgoing, exactAbove, exactBelow, shrink, exactCuts,
                   pts);
}

// What one input vertex v (distinct neighbours p and n) gives: its offset
// intersection, the points of a corner cut, a flat cap where the edges
// double back, or nothing where they run on in one line.
struct VertexPoints {
  enum Kind { None, Offset, Cap, Cut } kind = None;
  int count = 0;
  Point pts[3];
  Point aEnd, bStart;  // the moved incoming edge's end, outgoing's start
  // Whether aEnd and bStart lie within the coordinate range (next to its
  // ends the moved edges' rounded ends can lie past it; they are then
  // left unset).
  bool endsFit = true;
};

// A moved edge as an int32 segment; Error ("DRC") where it leaves the range.
Box Narrow(const WideSegment& w) {
  return Box(ToCoord(w.x1), ToCoord(w.y1), ToCoord(w.x2), ToCoord(w.y2));
}

bool Fits(const WideSegment& w) {
  auto in = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  return in(w.x1) && in(w.y1) && in(w.x2) && in(w.y2);
}

// Holds the points of the cut at v to the square of half-size a around v
// and leaves out a point equal to the one before it; returns how many are
// left. A side is crossed with the line through a moved edge's rounded
// points (where that line runs along the side, the cut keeps the rounded
// offset intersection): steep against the side, it meets the side's line
// units beyond the square where the exact moved edge passes within it or
// by its corner. Growing, the cut ran out along the side and back in a loop
// of negative winding, which takes the cover of any other sized ring lying
// there, or the moved edge into it ran beyond its exact line and covered a
// strip past the size; a hole's cut ran out into the polygon in a loop of
// winding 2. A point past a side's end moves to that end, the square's
// corner: the nearest point of the side to the exact crossing within it.
int HoldCutToSquare(const Point& v, int32_t a, Point pts[3], int count) {
  const int64_t x1 = int64_t(v.x) - a, x2 = int64_t(v.x) + a;
  const int64_t y1 = int64_t(v.y) - a, y2 = int64_t(v.y) + a;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const Point q(ToCoord(std::clamp<int64_t>(pts[i].x, x1, x2)),
                  ToCoord(std::clamp<int64_t>(pts[i].y, y1, y2)));
    if (kept > 0 && pts[kept - 1] == q) continue;
    pts[kept++] = q;
  }
  return kept;
}

// The offset intersection q of a vertex v with an any-angle edge, in a
// layer drawn with one: the moved edges are the input edges shifted by a
// rounded vector, up to half the diagonal of a unit square short of the
// size, and where they meet at a small angle the lines through them meet
// farther off their exact lines than that; rounding q adds half a unit per
// coordinate more. The sized edges from q then ran more than a unit within
// the size of their input edges, and the merge after sizing, rounding a
// crossing on one by as much again, left a shrunk ring points more than a
// unit and a half within the size of its edge (a grown one left them out).
// Where q lies farther than half the diagonal of a unit square behind
// either edge's exact moved line, on the side of the input edge, it is
// taken where the exact moved lines meet (v + size (na + nb) / (1 + na .
// nb) for the right-hand unit normals na and nb), rounded half up: within
// half that diagonal of both lines.
void HoldOffsetPointToExactLines(const Point& p, const Point& v, const Point& n, int32_t size,
                                 Point& q) {
  if (size == 0) return;
  const int64_t ax = int64_t(v.x) - p.x, ay = int64_t(v.y) - p.y;
  const int64_t bx = int64_t(n.x) - v.x, by = int64_t(n.y) - v.y;
  const long double la = std::sqrt((long double)ax * ax + (long double)ay * ay);
  const long double lb = std::sqrt((long double)bx * bx + (long double)by * by);
  const long double nax = ay / la, nay = -ax / la, nbx = by / lb, nby = -bx / lb;
  const long double s = size > 0 ? 1 : -1, reach = s * size - kHalfDiagonal;
  const long double qx = (long double)q.x - v.x, qy = (long double)q.y - v.y;
  // How far q lies from each input edge's line, toward its moved line.
  if (s * (qx * nax + qy * nay) >= reach && s * (qx * nbx + qy * nby) >= reach) return;
  const long double c = 1 + nax * nbx + nay * nby;
  if (!(c > 0)) return;
  const long double ex = v.x + size * (nax + nbx) / c, ey = v.y + size * (nay + nby) / c;
  if (!(std::fabs(ex) < INT32_MAX && std::fabs(ey) < INT32_MAX)) return;
  q = Point(CoordHalfUp(ex), CoordHalfUp(ey));
}

VertexPoints OffsetVertex(const Point& p, const Point& v, const Point& n,
                          int32_t size, bool smooth, bool exactCuts = false) {
  VertexPoints out;
  // The moved edges in 64 bits: next to an end of the coordinate range
  // their rounded ends may lie past it while the point where their lines
  // meet, the one point an offset vertex gives, lies within.
  const WideSegment wa = ShiftedWide(Box(p.x, p.y, v.x, v.y), size);
  const WideSegment wb = ShiftedWide(Box(v.x, v.y, n.x, n.y), size);
  out.endsFit = Fits(wa) && Fits(wb);
  if (out.endsFit) {
    out.aEnd = Point(int32_t(wa.x2), int32_t(wa.y2));
    out.bStart = Point(int32_t(wb.x1), int32_t(wb.y1));
  }
  const i128 ax = int64_t(v.x) - p.x, ay = int64_t(v.y) - p.y;  // input edges
  const i128 bx = int64_t(n.x) - v.x, by = int64_t(n.y) - v.y;
  int32_t ix, iy;
  if (!LineCrossHalfUp(wa, wb, ix, iy)) {
    const i128 dot = i128(int64_t(v.x) - p.x) * (int64_t(n.x) - v.x) +
                     i128(int64_t(v.y) - p.y) * (int64_t(n.y) - v.y);
    if (dot < 0) {
      const Box a = Narrow(wa), b = Narrow(wb);
      out.aEnd = Point(a.x2, a.y2);
      out.bStart = Point(b.x1, b.y1);
      out.kind = VertexPoints::Cap;
      out.pts[out.count++] = out.aEnd;
      if (!(out.aEnd == out.bStart)) out.pts[out.count++] = out.bStart;
    }
    return out;
  }
  if (smooth && size != 0) {
    const int32_t magnitude = size < 0 ? -size : size;
    // The points a size before the moved incoming edge and beyond the moved
    // outgoing one only tell the vertex's sharpness and sense; next to an
    // end of the coordinate range they lie past it, so they are taken in 64
    // bits and must fit int32 only where a corner cut is built from them.
    int64_t apx, apy, bpx, bpy;
    OffsetPointWide(wa, magnitude, false, apx, apy);
    OffsetPointWide(wb, magnitude, true, bpx, bpy);
    const i128 ux = apx - ix, uy = apy - iy;
    const i128 wx = bpx - ix, wy = bpy - iy;
    bool sharp = ux * wx + uy * wy > 0;
    i128 c = ux * wy - uy * wx;
    if (ux * ax + uy * ay >= 0 || wx * bx + wy * by <= 0) {
      // The offset intersection lies beyond the far end of a moved edge (a
      // sharp vertex sized by more than its edges allow): u or w points the
      // wrong way along its edge and would flip the reading. Sharpness and
      // sense come from the input edges, which u and w otherwise follow.
      sharp = ax * bx + ay * by < 0;
      c = ay * bx - ax * by;
    } else if (Sign(c) != Sign(ay * bx - ax * by)) {
      // Where the offset intersection lies within rounding of an end of u
      // or w (a thin sharp vertex whose moved edge ends about where the
      // edges meet), that vector is a unit or two long and its direction is
      // rounding noise: the sense read from it can come out opposite to the
      // input edges' and cut a vertex of the other turning sense, emitting
      // a square around a vertex that the size moves away from. The input
      // edges give the sense there.
      c = ay * bx - ax * by;
    }
    // In a layer drawn with an any-angle edge, at a vertex with one, the
    // moved edges are the input edges shifted by a rounded vector and can
    // lie up to half the diagonal of a unit square short of the size: at a
    // sharp vertex of about 90 degrees their lines can meet within the
    // square of the cut. There no spike reaches past the square and the
    // offset intersection is kept: crossed with a side that they meet
    // beyond its ends, the moved edges gave cut points held to the square's
    // corners, and the cut ran across the wedge at v (a shrink kept area
    // within half a unit of v, a grow left a notch there).
    const int64_t half64 = size > 0 ? int64_t(size) : -int64_t(size);
    const bool inSquare =
        exactCuts && (AnyAngle(int64_t(ax), int64_t(ay)) || AnyAngle(int64_t(bx), int64_t(by))) &&
        std::llabs(int64_t(ix) - v.x) <= half64 && std::llabs(int64_t(iy) - v.y) <= half64;
    if (sharp && !inSquare && ((c < 0 && size > 0) || (c > 0 && size < 0))) {
      const Box inA(ToCoord(apx), ToCoord(apy), ix, iy), outB(ix, iy, ToCoord(bpx), ToCoord(bpy));
      const Box a = Narrow(wa), b = Narrow(wb);
      out.kind = VertexPoints::Cut;
      const int32_t half = size > 0 ? size : -size;
      out.count = CornerPoints(half, p, v, n, inA, outB, a, b, size < 0, out.pts, exactCuts);
      // In a layer drawn with an any-angle edge, at a vertex with one. At a
      // sharp vertex of axis-parallel and 45-degree edges the moved edges
      // meet on the grid and the cut, crossed exactly, stays as it is.
      if (exactCuts && (AnyAngle(int64_t(ax), int64_t(ay)) || AnyAngle(int64_t(bx), int64_t(by))))
        out.count = HoldCutToSquare(v, half, out.pts, out.count);
      return out;
    }
  }
  out.kind = VertexPoints::Offset;
  out.count = 1;
  out.pts[0] = Point(ix, iy);
  if (exactCuts && (AnyAngle(int64_t(ax), int64_t(ay)) || AnyAngle(int64_t(bx), int64_t(by))))
    HoldOffsetPointToExactLines(p, v, n, size, out.pts[0]);
  return out;
}

// Whether an edge of the ring through start is any-angle.
bool HasAnyAngleEdge(const PSPoint* start) {
  const PSPoint* v = start;
  do {
    const PSPoint* n = v->next;
    if (AnyAngle(int64_t(n->x) - v->x, int64_t(n->y) - v->y)) return true;
    v = n;
  } while (v != start);
  return false;
}

// Whether an edge of the ring through start is any-angle (anyAngle), and
// whether one is neither horizontal nor vertical (slanted).
void RingEdgeAngles(const PSPoint* start, bool& anyAngle, bool& slanted) {
  anyAngle = slanted = false;
  const PSPoint* v = start;
  do {
    const PSPoint* n = v->next;
    const int64_t dx = int64_t(n->x) - v->x, dy = int64_t(n->y) - v->y;
    slanted = slanted || (dx != 0 && dy != 0);
    if (AnyAngle(dx, dy)) {
      anyAngle = true;
      return;
    }
    v = n;
  } while (v != start);
}

// The distinct neighbours of v along its ring: prev is v->prev (a vertex
// at v's own position emits nothing, its first copy does), next is the
// first vertex after v at another position. False when v repeats its
// previous vertex or the ring holds no second position.
bool DistinctNeighbours(const PSPoint* v, const PSPoint*& p, const PSPoint*& n) {
  p = v->prev;
  if (SamePosition(p, v)) return false;
  n = v->next;
  while (n != v && SamePosition(n, v)) n = n->next;
  return n != v;
}

// Whether a ring of the list has an any-angle edge (open chains are not
// looked at).
bool ListHasAnyAngleEdge(const PSList& list) {
  for (const PSPoint* q = list.head; q; q = q->link)
    if (q->next && q->prev && AnyAngle(int64_t(q->next->x) - q->x, int64_t(q->next->y) - q->y))
      return true;
  return false;
}

// Whether a ring of the list has an any-angle edge (anyAngle), and whether
// every edge of its rings is axis-parallel (axisParallel), in one walk
// (open chains are not looked at).
void ListEdgeAngles(const PSList& list, bool& anyAngle, bool& axisParallel) {
  anyAngle = false;
  axisParallel = true;
  for (const PSPoint* q = list.head; q; q = q->link) {
    if (!q->next || !q->prev) continue;
    const int64_t dx = int64_t(q->next->x) - q->x, dy = int64_t(q->next->y) - q->y;
    axisParallel = axisParallel && (dx == 0 || dy == 0);
    if (AnyAngle(dx, dy)) {
      anyAngle = true;
      return;
    }
  }
}

enum class Mode { Size, SizeSmooth, Offset };

// Builds the sized ring through start into work; returns the number of
// input vertices taken.
int32_t BuildRing(PSPoint* start, PSList& work, int32_t size, Mode mode,
                  RingBuilder& rb) {
  rb.ring.work = &work;
  bool anyAngleRing, slantedRing;
  RingEdgeAngles(start, anyAngleRing, slantedRing);
  if (!slantedRing) rb.lines = nullptr;
  if (rb.lines) rb.lines->clear();
  int32_t vertices = 0;
  const PSPoint* firstP = nullptr;  // input edge of the first output point
  const PSPoint* firstV = nullptr;
  // The last point is the previous vertex's offset point or the end of its
  // cap: a rounded point of the moved edge the next point follows. The
  // same for the first point, of the start vertex, and the closing edge.
  bool lastOnLine = false, firstOnLine = false;
  // The first point is the first point of a corner cut: the closing edge
  // runs into that cut.
  bool firstCut = false;
  PSPoint* v = start;
  do {
    if (mode != Mode::Offset) v->flags |= kVisited;
    ++vertices;
    const PSPoint* p;
    const PSPoint* n;
    if (DistinctNeighbours(v, p, n)) {
      const bool hadFirst = rb.ring.first != nullptr;
      const VertexPoints vp =
          OffsetVertex(Point(p->x, p->y), Point(v->x, v->y), Point(n->x, n->y), size,
                       mode == Mode::SizeSmooth, rb.anyAngleLayer);
      for (int i = 0; i < vp.count; ++i) {
        if (vp.kind == VertexPoints::Cut) {
          PSPoint* last = rb.ring.last;
          LinkCutPoint(rb.ring, vp.pts[i].x, vp.pts[i].y);
          if (i == 0 && last) rb.Follows(last, p, v);
          // The cut's first point lies on the moved incoming edge (on the
          // line through its rounded points): where the incoming edge is
          // moved beyond the cut, the edge into the cut runs back along it,
          // turned over, and leaves a spike (shrinking) or a notch
          // (growing) at the cut. In a ring of axis-parallel and 45-degree
          // edges it is collapsed like any isolated turned-over edge: the
          // edge before it is carried on to the cut's side. In a ring with
          // an any-angle edge that collapse can leave the cut's square: it
          // is marked to be built exactly. At a sharp vertex of a ring
          // without any-angle edges one edge is axis-parallel and the other
          // at 45 degrees: the moved edges meet on the grid, the cut's first
          // point lies exactly on the moved incoming edge, and only the
          // edge's previous point (an offset point) can be rounded. In a
          // ring with an any-angle edge a unit step back on both axes is
          // turned over too, also where only smoothing gave the ring one (a
          // vertex moved along a 45-degree edge onto a foot on half units,
          // rounded off the edge's line): kept, that short edge leaves a
          // notch (a spike) along the cut's side, the edge before it
          // carried past the cut's side (a 45-degree notch shrunk by 7 kept
          // a corner 2 units within the size of its long edge).
          //
          // In a ring with an any-angle edge the rounded ends can also hide
          // an edge that is turned over: the offset point and the cut's
          // first point each lie up to half a unit's diagonal off the moved
          // edge, and the edge between them reads as running along (a unit
          // step down against an input edge of (-1,4) stays within the
          // bound). Where the cut's first point lies more than a unit
          // behind the exact moved line of the input edge before (a grown
          // notch whose short edge's moved edge ran 1.7 units back into the
          // cut at its far end left a notch 1.6 units deep in the band of
          // the long edge), the edge is marked the same way.
          if (i == 0 && last && mode != Mode::Offset &&
              (anyAngleRing
                   ? RunsAgainstAtBound(p, v, last->x, last->y, vp.pts[0].x, vp.pts[0].y) ||
                         BehindEdgeBefore(p, v, size, vp.pts[0].x, vp.pts[0].y)
                   : RunsAgainst(p, v, last->x, last->y, vp.pts[0].x, vp.pts[0].y, true)))
            rb.Mark(last, anyAngleRing ? Turn::IntoCut : Turn::Turned);
        } else if (i == 0)
          rb.Emit(vp.pts[i].x, vp.pts[i].y, p, v, lastOnLine && rb.anyAngleLayer);
        else
          rb.Emit(vp.pts[i].x, vp.pts[i].y, nullptr, nullptr);
      }
      lastOnLine = vp.kind == VertexPoints::Offset || vp.kind == VertexPoints::Cap;
      if (!hadFirst && rb.ring.first) {
        firstP = p;
        firstV = v;
        firstOnLine = v == start && lastOnLine;
        firstCut = vp.kind == VertexPoints::Cut;
      }
    } else {
      lastOnLine = false;
    }
    v = v->next;
  } while (v != start);

  if (work.pointCount < 3) {
    // No area can come of one or two points.
    ClearPointList(work);
    rb.ring = SizingRing{&work, nullptr, nullptr};
    return vertices;
  }
  PSPoint* first = rb.ring.first;
  PSPoint* last = rb.ring.last;
  LinkPoints(last, first);
  if (firstP) rb.Follows(last, firstP, firstV);
  // Where the first vertex gave a corner cut, the closing edge runs into
  // it; where the cut's first point lies more than a unit behind the exact
  // moved line of the input edge before, the edge is marked into the cut,
  // as within the ring (BehindEdgeBefore).
  if (mode != Mode::Offset && firstP && firstCut && anyAngleRing &&
      BehindEdgeBefore(firstP, firstV, size, first->x, first->y))
    rb.Mark(last, Turn::IntoCut);
  else if (mode != Mode::Offset && firstP)
    rb.Mark(last, ReadTurn(firstP, firstV, last->x, last->y, first->x, first->y,
                           firstOnLine && lastOnLine && rb.anyAngleLayer));
  return vertices;
}

// Splits chains off, runs Simplify with tolerance 0 on the rings, puts the
// chains back.
void SimplifyRings(PSList& list) {
  if (!HasOpenChains(list)) {
    Simplify(list, 0);
    return;
  }
  ScratchList chains;
  SplitOffWholeChains(list, chains.list);
  Simplify(list, 0);
  SpliceList(list, chains.list);
}

// The turning sense at a vertex w with previous position (px, py) and next
// position (nx, ny), as SmoothVertex reads it: positive for a left turn.
int TurnAt(const PSPoint* w, int64_t px, int64_t py, int64_t nx, int64_t ny) {
  const i128 ax = nx - w->x, ay = ny - w->y, bx = px - w->x, by = py - w->y;
  return Sign(ax * by - ay * bx);
}

// The edges of the rings a smoothing pass works on, for finding those that
// a segment crosses: a search tree built on first use (only a vertex about
// to move asks), so that layers where nothing moves pay nothing. Smoothing
// moves vertices while the tree is in use; a vertex moves to a foot within
// a unit of its longer edge, so an edge keeps within a unit of the box of
// its two ends and their other neighbours: that box, widened by a unit, is
// the edge's item box, and the crossing test reads the edge's ends where
// they are when asked.
class SmoothEdgeIndex {
 public:
  // The rings through the points of list (walked along the link chain).
  explicit SmoothEdgeIndex(const PSList& list) : list_(&list) {}
  // The one ring through ring.
  explicit SmoothEdgeIndex(PSPoint* ring) : ring_(ring) {}
  ~SmoothEdgeIndex() { DBSearchSystem::Clear(tree_); }
  SmoothEdgeIndex(const SmoothEdgeIndex&) = delete;
  SmoothEdgeIndex& operator=(const SmoothEdgeIndex&) = delete;

  // Whether either segment of the path a -> b -> c crosses an edge
  // properly (each segment's ends strictly on either side of the other's
  // line), or an edge runs from a point strictly within a segment into the
  // triangle of that segment and skip (the vertex about to move to b): the
  // path then passes through vertices of the layer and leaves part of it in
  // the triangle the move cuts off (or adds), and the smoothed ring
  // touches itself there around a loop of the other sense. Edges with an
  // end at skip are not looked at. A segment is tested against the edges
  // whose item boxes meet its own box, touching included; one walk of the
  // tree over the path's box finds those of both.
  bool PathCrosses(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy,
                   const PSPoint* skip) {
    if (!built_) Build();
    const Box q1 = Around(ax, ay, bx, by), q2 = Around(bx, by, cx, cy);
    const Box q(std::min(q1.x1, q2.x1), std::min(q1.y1, q2.y1), std::max(q1.x2, q2.x2),
                std::max(q1.y2, q2.y2));
    for (const DBSearchNode* n = DBSearchSystem::FirstInBox(tree_, q); n;
         n = DBSearchSystem::NextInBox(n, q)) {
      const PSPoint* e = n->Item<const PSPoint>();
      const PSPoint* f = e->next;
      if (e == skip || f == skip) continue;
      if ((n->box.Overlaps(q1) &&
           (Cross(ax, ay, bx, by, e, f) || Enters(ax, ay, bx, by, skip, e, f))) ||
          (n->box.Overlaps(q2) &&
           (Cross(bx, by, cx, cy, e, f) || Enters(bx, by, cx, cy, skip, e, f))))
        return true;
    }
    return false;
  }

 private:
  // The query box of the segment a -> b: its box a unit wider all round, as
  // the tree's overlap is open and touching counts. Held to the int32 range
  // it loses no edge: an item box starts a unit below its lowest coordinate
  // and ends a unit above its highest, so it starts below the top of the
  // range and ends above its bottom.
  static Box Around(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return Box(ClampToInt32(std::min(ax, bx) - 1), ClampToInt32(std::min(ay, by) - 1),
               ClampToInt32(std::max(ax, bx) + 1), ClampToInt32(std::max(ay, by) + 1));
  }

  // The side of the line p -> q that c lies on: 1 left, -1 right, 0 on it.
  static int SideOf(int64_t px, int64_t py, int64_t qx, int64_t qy, int64_t cx, int64_t cy) {
    return Sign(i128(qx - px) * (cy - py) - i128(qy - py) * (cx - px));
  }

  // Whether the segment a -> b and the edge e -> f cross properly.
  static bool Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by, const PSPoint* e,
                    const PSPoint* f) {
    return SideOf(ax, ay, bx, by, e->x, e->y) * SideOf(ax, ay, bx, by, f->x, f->y) < 0 &&
           SideOf(e->x, e->y, f->x, f->y, ax, ay) * SideOf(e->x, e->y, f->x, f->y, bx, by) < 0;
  }

  // Whether the edge e -> f enters the triangle a, b, apex across its side
  // a -> b: one end lies on that side strictly between a and b, the other
  // strictly on the apex's side of its line.
  static bool Enters(int64_t ax, int64_t ay, int64_t bx, int64_t by, const PSPoint* apex,
                     const PSPoint* e, const PSPoint* f) {
    const int toward = SideOf(ax, ay, bx, by, apex->x, apex->y);
    if (toward == 0) return false;
    auto within = [&](const PSPoint* c) {
      return SideOf(ax, ay, bx, by, c->x, c->y) == 0 &&
             i128(c->x - ax) * (bx - ax) + i128(c->y - ay) * (by - ay) > 0 &&
             i128(c->x - bx) * (ax - bx) + i128(c->y - by) * (ay - by) > 0;
    };
    return (SideOf(ax, ay, bx, by, f->x, f->y) == toward && within(e)) ||
           (SideOf(ax, ay, bx, by, e->x, e->y) == toward && within(f));
  }

  // The item box of the edge from e to e->next (none at an open end), held
  // to the int32 range.
  static bool ItemBox(const PSPoint* e, Box& box) {
    const PSPoint* f = e->next;
    if (!f || !e->prev || !f->next) return false;
    Box b;
    const PSPoint* around[4] = {e->prev, e, f, f->next};
    for (const PSPoint* c : around) b.Extend(c->x, c->y);
    box = Box(ClampToInt32(int64_t(b.x1) - 1), ClampToInt32(int64_t(b.y1) - 1),
              ClampToInt32(int64_t(b.x2) + 1), ClampToInt32(int64_t(b.y2) + 1));
    return true;
  }

  template <class Visit>
  void ForEachEdge(Visit visit) const {
    if (list_) {
      for (PSPoint* q = list_->head; q; q = q->link) visit(q);
    } else {
      PSPoint* q = ring_;
      do {
        visit(q);
        q = q->next;
      } while (q && q != ring_);
    }
  }

  void Build() {
    built_ = true;
    // The tree splits its region: the union of the item boxes.
    Box box;
    ForEachEdge([&](const PSPoint* e) {
      if (ItemBox(e, box)) {
        tree_.region.Extend(box.x1, box.y1);
        tree_.region.Extend(box.x2, box.y2);
      }
    });
    ForEachEdge([&](PSPoint* e) {
      if (ItemBox(e, box)) DBSearchSystem::Insert(tree_, box, e);
    });
  }

  const PSList* list_ = nullptr;
  PSPoint* ring_ = nullptr;
  bool built_ = false;
  DBSearchSystem tree_;
};

// Smoothing of one vertex q; true when it moved. q moves to the foot of
// the perpendicular from its shorter edge's far end on the line of its
// longer edge, so the vertex w at the longer edge's far end keeps the line
// of its edge to q; only the rounding of the foot turns that edge, by a
// little. At a thin vertex w that can turn w's sense over: a vertex that a
// corner cut takes (a spike tip growing, the end of a thin notch
// shrinking) would cross itself and read as one that smoothing moves, and
// the spike would be cut off the input (the notch filled). There q is left
// where it is, as without smoothing.
//
// q also stays where either new edge (from the shorter edge's far end to
// the foot, from the foot to w) crosses an edge of the rings (index): the
// triangle the move cuts off (or adds) holds part of the layer, and the
// smoothed layer would cross itself there. Sized, the crossing ring left
// pieces of the wrong winding: where a spike of the layer runs into a hole
// by its sharp corner, the spike's tip, cut off by the new edge, was left
// as a hole in the grown layer (a piece inside the band the shrink clears,
// outside the one the grow covers, where the foot was rounded past an
// any-angle edge's line). In a layer with an any-angle edge (anyAngle) q
// also stays where the vertex beyond the far end of either edge lies inside
// that triangle: the edge from the foot to the shorter edge's far end would
// cross that vertex's edges, and sized, the self-crossing ring left pieces
// of the wrong winding (a shrink kept a sliver at that vertex).
bool SmoothVertex(PSPoint* q, int32_t size, SmoothEdgeIndex& index, bool anyAngle) {
  const PSPoint* r = q->prev;
  const PSPoint* n = q->next;
  if (!r || !n) return false;
  const int64_t nx = int64_t(n->x) - q->x, ny = int64_t(n->y) - q->y;
  const int64_t rx = int64_t(r->x) - q->x, ry = int64_t(r->y) - q->y;
  const i128 d = i128(nx) * rx + i128(ny) * ry;
  if (d <= 0) return false;
  const i128 m = i128(nx) * ry - i128(ny) * rx;
  if (!((m > 0 && size < 0) || (m < 0 && size > 0))) return false;
  const long double u = (long double)rx * rx + (long double)ry * ry;
  const long double v = (long double)nx * nx + (long double)ny * ny;
  const long double s2 = (long double)size * size;
  if (!(s2 > u || s2 > v)) return false;
  int32_t x, y;
  if (u <= v) {
    if (q->x == n->x) {
      x = q->x;
      y = r->y;
    } else if (q->y == n->y) {
      x = r->x;
      y = q->y;
    } else {
      x = ToCoord(RoundHalfAway(q->x + nx * ((long double)d / v)));
      y = ToCoord(RoundHalfAway(q->y + ny * ((long double)d / v)));
    }
  } else {
    if (q->x == r->x) {
      x = q->x;
      y = n->y;
    } else if (q->y == r->y) {
      x = n->x;
      y = q->y;
    } else {
      x = ToCoord(RoundHalfAway(q->x + rx * ((long double)d / u)));
      y = ToCoord(RoundHalfAway(q->y + ry * ((long double)d / u)));
    }
  }
  // The far end w of the longer edge, and w's other neighbour; the far end
  // s of the shorter edge.
  const PSPoint* w = u <= v ? n : r;
  const PSPoint* o = u <= v ? n->next : r->prev;
  const PSPoint* s = u <= v ? r : n;
  if (o && o != w && o != q) {
    // w's sense with q where it was (exact: q moves on the line of w's
    // edge) and where it lands.
    const int before = u <= v ? TurnAt(w, q->x, q->y, o->x, o->y)
                              : TurnAt(w, o->x, o->y, q->x, q->y);
    const int after = u <= v ? TurnAt(w, x, y, o->x, o->y) : TurnAt(w, o->x, o->y, x, y);
    const int cutSense = size > 0 ? 1 : -1;
    if (before == cutSense && after != cutSense) return false;
  }
  if (anyAngle) {
    const PSPoint* t = u <= v ? r->prev : n->next;
    // Strictly inside the triangle q, (x, y), s (of either sense).
    auto inside = [&](const PSPoint* c) {
      if (!c || c == q || c == s || c == w) return false;
      auto side = [&](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
        return Sign(i128(bx - ax) * (int64_t(c->y) - ay) - i128(by - ay) * (int64_t(c->x) - ax));
      };
      const int a = side(q->x, q->y, x, y), b = side(x, y, s->x, s->y),
                c2 = side(s->x, s->y, q->x, q->y);
      return a != 0 && a == b && b == c2;
    };
    if (inside(o) || inside(t)) return false;
  }
  // Asked last: the edge tree is built for the first vertex that gets here.
  if (index.PathCrosses(s->x, s->y, x, y, w->x, w->y, q)) return false;
  q->x = x;
  q->y = y;
  return true;
}

}  // namespace

int32_t SmoothAcute(PSList& list, int32_t size) {
  int32_t moved = 0;
  SmoothEdgeIndex index(list);
  const bool anyAngle = ListHasAnyAngleEdge(list);
  for (PSPoint* q = list.head; q; q = q->link)
    if (SmoothVertex(q, size, index, anyAngle)) ++moved;
  if (moved) SimplifyRings(list);
  return moved;
}

int32_t SmoothAcuteRing(PSList& list, PSPoint* ring, int32_t size) {
  if (!ring->next || !ring->prev) return 0;
  int32_t moved = 0;
  SmoothEdgeIndex index(ring);
  const bool anyAngle = HasAnyAngleEdge(ring);
  PSPoint* q = ring;
  do {
    if (SmoothVertex(q, size, index, anyAngle)) ++moved;
    q = q->next;
  } while (q != ring);
  SimplifyRingAt(ring, 0);
  PurgeDeleted(list);
  return moved;
}

namespace {

// The line that the output edge from q lies on, as a point and a
// direction: the moved input edge where one is noted for q in lines (sorted),
// else the line through q and its next point.
// Returns whether the moved input edge was found.
bool EdgeLine(const PSPoint* q, const std::vector<MovedLine>& lines, int32_t size,
              long double& px, long double& py, long double& dx, long double& dy) {
  const auto it = std::lower_bound(lines.begin(), lines.end(), MovedLine{q, nullptr, nullptr});
  if (it != lines.end() && it->q == q) {
    const PSPoint* e1 = it->e1;
    const PSPoint* e2 = it->e2;
    dx = (long double)(int64_t(e2->x) - e1->x);
    dy = (long double)(int64_t(e2->y) - e1->y);
    const long double len = std::sqrt(dx * dx + dy * dy);
    // Moved to the right-hand side of the edge for a positive size.
    px = e1->x + size * dy / len;
    py = e1->y - size * dx / len;
    return true;
  }
  px = q->x;
  py = q->y;
  dx = (long double)(int64_t(q->next->x) - q->x);
  dy = (long double)(int64_t(q->next->y) - q->y);
  return false;
}

// The collapse of the turned-over edge p -> s (r before p, t after s)
// carries s to (x, y), where the lines through the rounded ends of r -> p
// and of s -> t meet. Each rounded end lies within rounding of its moved
// edge's line, but the line through them turns by up to its ends' rounding
// over its length: where an edge is short, or the lines meet far beyond its
// ends, its direction is noise and the meeting point can lie units off the
// moved edge, carrying the ring across the band the size takes away (or
// leaves). So also in a ring of axis-parallel and 45-degree edges: where a
// short edge's neighbours turn over too, one collapse follows the line
// through a point that the other collapse rounded off its moved edge (a
// corner shrunk by 25 came out 2.6 units short of where the moved edges
// meet). Axis-parallel rings collapse exactly on the grid and are not
// looked at. Where (x, y) lies more than a unit and a half off either edge's
// exact line, the point is taken where the exact lines meet, rounded half
// up; otherwise it is kept as rounded. In a layer drawn with an any-angle
// edge (anyAngleLayer), and in a ring that smoothing gave one
// (smoothedAnyAngle), the same where it lies more than a unit off either
// line on the side of the input edge: the rounding of the ring's other
// points, and a smoothed vertex rounded off its edge's line, add to that
// offset, and the ring reached into the band the shrink clears (left a gap
// in the one the grow covers); the exact point, rounded, lies within 0.71
// of both lines. A smoothed 45-degree edge lies up to half a unit's
// diagonal off the drawn edge, so 1.4 units off the smoothed edge's moved
// line was 1.6 off the drawn one's. False where the exact lines meet
// behind r or beyond t (or run parallel): no collapse is sound there.
//
// In a layer drawn with an any-angle edge the point is also held to where
// r's and s's exact lines meet, measured across the exact moved line of
// the collapsed edge p -> s: where those lines meet at a shallow angle, a
// point within a unit of both can lie units along them from where they
// meet. Where it lies more than a
// unit farther toward the input edge of p -> s, across its moved line,
// than the exact meeting point does, it is taken there, rounded half up
// (a thin spike shrunk kept a tip within half the size of its short edge);
// where that point too lies behind the moved line by more than half the
// diagonal of a unit square, the moved edge of p -> s is not turned over
// (only its rounded ends read it so) and no collapse is sound. Nor is it
// where the moved edge of p -> s runs forward between the exact lines of r
// and s, however short, and the point kept (as rounded or where the exact
// lines meet) lies more than a unit behind its moved line: only its
// rounded ends read that edge as turned over (a shrink by 8 collapsed one
// 0.67 units long and kept a corner 1.8 units within the band it clears).
// Where that moved edge runs backward the point may lie far behind its
// line, in a part of the ring that turns over as a whole.
bool SoundCollapsePoint(const PSPoint* r, const PSPoint* p, const PSPoint* s,
                        const std::vector<MovedLine>& lines, int32_t size, bool anyAngleLayer,
                        bool smoothedAnyAngle, int32_t& x, int32_t& y) {
  long double ax, ay, adx, ady, bx, by, bdx, bdy, cx, cy, cdx, cdy;
  EdgeLine(r, lines, size, ax, ay, adx, ady);
  EdgeLine(s, lines, size, bx, by, bdx, bdy);
  const bool ownLine = anyAngleLayer && EdgeLine(p, lines, size, cx, cy, cdx, cdy);
  // Offsets to the right of each line's direction; the input edge lies to
  // the left of its moved line for a positive size, to the right otherwise.
  const long double sideA = ((x - ax) * ady - (y - ay) * adx) / std::sqrt(adx * adx + ady * ady);
  const long double sideB = ((x - bx) * bdy - (y - by) * bdx) / std::sqrt(bdx * bdx + bdy * bdy);
  const long double towardInput = size > 0 ? -1.0L : 1.0L;
  auto behindOwn = [&](long double px, long double py) {
    return towardInput * ((px - cx) * cdy - (py - cy) * cdx) / std::sqrt(cdx * cdx + cdy * cdy);
  };
  const bool offLine = std::fabs(sideA) > 1.5L || std::fabs(sideB) > 1.5L;
  const bool behindLine = (anyAngleLayer || smoothedAnyAngle) &&
                          (towardInput * sideA > 1.0L || towardInput * sideB > 1.0L);
  const long double den = adx * bdy - ady * bdx;
  const long double t = den == 0 ? 0 : ((bx - ax) * bdy - (by - ay) * bdx) / den;
  const long double ex = ax + t * adx, ey = ay + t * ady;
  const bool slid = ownLine && den != 0 && behindOwn(x, y) - behindOwn(ex, ey) > 1.0L;
  // Whether the moved edge of p -> s runs forward: where the exact line of
  // s crosses its exact moved line lies ahead, along the input edge, of
  // where r's does. Parallel lines give no answer (false).
  auto runsForward = [&] {
    const long double len = std::sqrt(cdx * cdx + cdy * cdy);
    auto along = [&](long double px, long double py, long double dx, long double dy,
                     long double& at) {
      const long double cross = dx * cdy - dy * cdx;
      if (cross == 0) return false;
      const long double k = ((cx - px) * cdy - (cy - py) * cdx) / cross;
      at = ((px + k * dx - cx) * cdx + (py + k * dy - cy) * cdy) / len;
      return true;
    };
    long double fromR, fromS;
    return along(ax, ay, adx, ady, fromR) && along(bx, by, bdx, bdy, fromS) && fromS > fromR;
  };
  auto held = [&] { return !(ownLine && behindOwn(x, y) > 1.0L && runsForward()); };
  if (!offLine && !behindLine && !slid) return held();
  if (den == 0) return false;
  const PSPoint* u = s->next;
  if (!((ex - r->x) * adx + (ey - r->y) * ady > 0) || !((u->x - ex) * bdx + (u->y - ey) * bdy > 0))
    return false;
  if (slid && behindOwn(ex, ey) > kHalfDiagonal) return false;
  x = CoordHalfUp(ex);
  y = CoordHalfUp(ey);
  return held();
}

// RemoveTurnedEdges; returns how many turned-over edges stay in the ring.
// lines, where given, notes the moved input edge that output edges follow;
// it is sorted on the first collapse. anyAngleLayer as SoundCollapsePoint
// takes it.
int32_t RemoveTurned(PSList& ring, int32_t size, std::vector<MovedLine>* lines = nullptr,
                     bool anyAngleLayer = false, bool smoothedAnyAngle = false) {
  bool sorted = false;
  int32_t kept = 0;
  PSPoint* before = nullptr;
  PSPoint* p = ring.head;
  while (p) {
    PSPoint* following = p->link;
    if (p->flags & kTurned) {
      PSPoint* r = p->prev;
      PSPoint* s = p->next;
      if ((r->flags | s->flags) & kTurned) {
        p->flags &= ~kTurnMarks;
        ++kept;
      } else {
        PSPoint* t = s->next;
        bool removable = false;
        if (size >= 1)
          removable = Cross(r, p, t) < 0 && Cross(s, t, r) < 0;
        else if (size < 0)
          removable = Cross(r, p, t) > 0 && Cross(s, t, r) > 0;
        int32_t x, y;
        if (removable && (p->flags & kReadTurned)) {
          // The edge runs along its moved edge: there is nothing to
          // collapse, and collapsing it would carry s off the ring.
          p->flags &= ~kTurnMarks;
          before = p;
          p = following;
          continue;
        }
        // In a ring with an edge off the axes the point is checked against
        // the moved edges' exact lines; where it cannot be made sound, the
        // edge stays and the ring is built exactly.
        auto sound = [&] {
          if (!lines) return true;
          if (!sorted) std::sort(lines->begin(), lines->end());
          sorted = true;
          return SoundCollapsePoint(r, p, s, *lines, size, anyAngleLayer, smoothedAnyAngle, x,
                                    y);
        };
        if (removable && !(p->flags & kIntoCut) &&
            LineCrossHalfUp(Box(r->x, r->y, p->x, p->y), Box(s->x, s->y, t->x, t->y),
                            x, y) &&
            sound()) {
          s->x = x;
          s->y = y;
          LinkPoints(r, s);
          if (before)
            before->link = following;
          else
            ring.head = following;
          if (ring.tail == p) ring.tail = before;
          --ring.pointCount;
          FreePoint(p);
          p = following;
          continue;
        }
        p->flags &= ~kTurnMarks;
        ++kept;
      }
    }
    before = p;
    p = following;
  }
  return kept;
}

// The offset point of a vertex v with an any-angle edge where the moved
// edges part. Their lines meet ahead of the moved incoming edge's end and
// behind the moved outgoing edge's start; where the edges turn by a small
// angle, the lines through the rounded moved edges can meet far off on the
// wrong side instead. Where that point lies behind the moved incoming
// edge's end or beyond the moved outgoing edge's start, the piece v, aEnd,
// point, bStart crosses itself: its edge to bStart crosses the edge from v
// to aEnd (its edge from aEnd the one from bStart to v), and the lobe
// beyond the crossing runs against the turn at v. That lobe's winding, of
// the other sign, cancels the bands' where they cover it, also within the
// bands of both edges: the boolean left it out of what the bands take (a
// thin tip shrunk by 11 kept a triangle 3 units within an edge, and the
// lobe at a vertex shrunk by 3 kept a sliver at the next vertex). There
// the offset point is taken where the lines of the edges moved exactly
// meet (v + size (na + nb) / (1 + na . nb) for the right-hand unit normals
// na and nb), rounded half up. The same where the point lies on the wrong
// side by so much that the piece v, aEnd, point, bStart runs against the
// turn at v: its lobe beyond its crossing is the larger, and the wedge at
// v, of the other sense, would be left out of the piece.
void ExactPointOfPartingEdges(const Point& p, const Point& v, const Point& n, int32_t size,
                              VertexPoints& vp) {
  const int64_t ax = int64_t(v.x) - p.x, ay = int64_t(v.y) - p.y;
  const int64_t bx = int64_t(n.x) - v.x, by = int64_t(n.y) - v.y;
  if (!AnyAngle(ax, ay) && !AnyAngle(bx, by)) return;
  const Point& q = vp.pts[0];
  const i128 ahead = i128(int64_t(q.x) - vp.aEnd.x) * ax + i128(int64_t(q.y) - vp.aEnd.y) * ay;
  const i128 behind =
      i128(int64_t(vp.bStart.x) - q.x) * bx + i128(int64_t(vp.bStart.y) - q.y) * by;
  // The piece runs in the sense of the turn at v where q lies where the
  // lines meet exactly.
  const Point pc[4] = {v, vp.aEnd, q, vp.bStart};
  const bool turnedPiece = Sign(PolygonArea2(pc, 4)) != Sign(i128(ax) * by - i128(ay) * bx);
  if (!turnedPiece && ahead >= 0 && behind >= 0) return;
  const long double la = std::sqrt((long double)ax * ax + (long double)ay * ay);
  const long double lb = std::sqrt((long double)bx * bx + (long double)by * by);
  const long double nax = ay / la, nay = -ax / la, nbx = by / lb, nby = -bx / lb;
  const long double c = 1 + nax * nbx + nay * nby;
  if (!(c > 0)) return;
  const long double ex = v.x + size * (nax + nbx) / c, ey = v.y + size * (nay + nby) / c;
  vp.pts[0] = Point(CoordHalfUp(ex), CoordHalfUp(ey));
}

// The piece at a vertex v (previous p, next n) where the moved edges part
// and the lines through them meet past the coordinate range (a very thin
// sharp vertex: the mitre point lies some 10^12 units off). The piece is
// the kite v, moved incoming edge's end, mitre point, moved outgoing
// edge's start, cut by the square of half-size |size| around v when
// smoothing (as a corner cut cuts it), else by the range where toRange is
// set (the range holds the ring, and only what lies in it is asked for),
// else Error ("DRC"): the piece passes the range. The kite is the meet of
// four half-planes, so the square (the range) is clipped by each in turn,
// without the mitre point, and the crossings are rounded half up. Returns
// the piece's point count (up to 8, counter-clockwise), 0 where nothing is
// left.
int FarPiece(const Point& p, const Point& v, const Point& n, int32_t size, bool smooth,
             bool toRange, Point pts[8]) {
  if (!smooth && !toRange) throw Error("Coordinate out of range", "DRC");
  using LD = long double;
  struct P2 {
    LD x, y;
  };
  const WideSegment wa = ShiftedWide(Box(p.x, p.y, v.x, v.y), size);
  const WideSegment wb = ShiftedWide(Box(v.x, v.y, n.x, n.y), size);
  struct Half {
    LD x1, y1, dx, dy, sense;
    LD At(const P2& q) const { return sense * (dx * (q.y - y1) - dy * (q.x - x1)); }
  };
  // Each line with the sense that is positive on the kite's side.
  auto half = [](LD x1, LD y1, LD x2, LD y2, LD rx, LD ry, bool keepRef) {
    Half h{x1, y1, x2 - x1, y2 - y1, 1};
    const LD r = h.At(P2{rx, ry});
    h.sense = (r < 0) == keepRef ? -1 : 1;
    return h;
  };
  const Half halves[4] = {
      half(v.x, v.y, LD(wa.x2), LD(wa.y2), p.x, p.y, false),
      half(LD(wa.x1), LD(wa.y1), LD(wa.x2), LD(wa.y2), v.x, v.y, true),
      half(LD(wb.x1), LD(wb.y1), LD(wb.x2), LD(wb.y2), v.x, v.y, true),
      half(LD(wb.x1), LD(wb.y1), v.x, v.y, n.x, n.y, false)};
  const LD a = size < 0 ? -LD(size) : LD(size);
  const LD x1 = smooth ? v.x - a : LD(INT32_MIN), x2 = smooth ? v.x + a : LD(INT32_MAX);
  const LD y1 = smooth ? v.y - a : LD(INT32_MIN), y2 = smooth ? v.y + a : LD(INT32_MAX);
  // A convex polygon keeps at most one more vertex per half-plane.
  P2 poly[8] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, next[8];
  int count = 4;
  for (const Half& h : halves) {
    int k = 0;
    for (int i = 0; i < count; ++i) {
      const P2& s = poly[i];
      const P2& e = poly[(i + 1) % count];
      const LD fs = h.At(s), fe = h.At(e);
      if (fs >= 0) next[k++] = s;
      if ((fs < 0 && fe > 0) || (fs > 0 && fe < 0)) {
        const LD u = fs / (fs - fe);
        next[k++] = P2{s.x + u * (e.x - s.x), s.y + u * (e.y - s.y)};
      }
    }
    count = k;
    std::copy(next, next + k, poly);
    if (count < 3) return 0;
  }
  int k = 0;
  for (int i = 0; i < count; ++i) {
    const Point q(CoordHalfUp(poly[i].x), CoordHalfUp(poly[i].y));
    if (k > 0 && pts[k - 1] == q) continue;
    pts[k++] = q;
  }
  while (k > 1 && pts[0] == pts[k - 1]) --k;
  return k >= 3 ? k : 0;
}

// The far side of the band of the any-angle edge e (its moved edge) taken
// a full t away: Shifted moves e by its shift rounded half up, which can
// leave the moved edge up to half the diagonal of a unit square short of
// |t|, and the boolean rounds the crossings on it by as much again: a
// shrunk ring kept points more than a unit and a half within the size of
// its edge (a grown one left them out). Where sh falls short of |t|, each
// coordinate of the shift is taken a unit farther out as needed, the
// nearest of those shifts that reaches |t|, into far; false where sh
// reaches |t| or the farther edge would leave the coordinate range.
bool FullBandEdge(const Box& e, int32_t t, const Box& sh, Box& far) {
  const int64_t ex = int64_t(e.x2) - e.x1, ey = int64_t(e.y2) - e.y1;
  if (t == 0 || !AnyAngle(ex, ey)) return false;
  const long double len = std::sqrt((long double)ex * ex + (long double)ey * ey);
  const long double a = t > 0 ? (long double)t : -(long double)t;
  // How far the shift (sx, sy) moves e toward the band's far side.
  auto reach = [&](int64_t sx, int64_t sy) {
    const long double r = ((long double)sx * ey - (long double)sy * ex) / len;
    return t > 0 ? r : -r;
  };
  const int64_t sx = int64_t(sh.x1) - e.x1, sy = int64_t(sh.y1) - e.y1;
  if (reach(sx, sy) >= a) return false;
  // The outward unit steps: the right-hand normal (ey, -ex) for t > 0.
  const int64_t bx = (ey > 0) == (t > 0) ? 1 : -1, by = (ex > 0) == (t > 0) ? -1 : 1;
  const int64_t cand[3][2] = {{sx + bx, sy}, {sx, sy + by}, {sx + bx, sy + by}};
  int best = -1;
  for (int i = 0; i < 3; ++i)
    if (reach(cand[i][0], cand[i][1]) >= a &&
        (best < 0 || reach(cand[i][0], cand[i][1]) < reach(cand[best][0], cand[best][1])))
      best = i;
  if (best < 0) return false;
  const int64_t fx1 = e.x1 + cand[best][0], fy1 = e.y1 + cand[best][1];
  const int64_t fx2 = e.x2 + cand[best][0], fy2 = e.y2 + cand[best][1];
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  if (!fits(fx1) || !fits(fy1) || !fits(fx2) || !fits(fy2)) return false;
  far = Box(int32_t(fx1), int32_t(fy1), int32_t(fx2), int32_t(fy2));
  return true;
}

// The piece at a vertex v (previous p, next n) where the moved edges of the
// counter-clockwise ring sized by t part (a left turn growing, a right turn
// shrinking): v, the moved incoming edge's end, the offset point (or the
// corner cut), the moved outgoing edge's start; into pts, returning how
// many points (0 where the edges do not part). A piece whose mitre point
// lies past the range is built without it where farPieces is set
// (FarPiece), else Error ("DRC") as a moved edge past the range.
int VertexPiece(const Point& p, const Point& v, const Point& n, int32_t t, bool smooth,
                bool anyAngleLayer, bool farPieces, bool farToRange, Point pts[8]) {
  const i128 turn = i128(int64_t(v.x) - p.x) * (int64_t(n.y) - v.y) -
                    i128(int64_t(v.y) - p.y) * (int64_t(n.x) - v.x);
  if (!((t > 0 && turn > 0) || (t < 0 && turn < 0))) return 0;
  VertexPoints vp;
  try {
    vp = OffsetVertex(p, v, n, t, smooth, anyAngleLayer);
  } catch (const Error&) {
    if (!farPieces) throw;
    return FarPiece(p, v, n, t, smooth, farToRange, pts);
  }
  if (!vp.endsFit) throw Error("Coordinate out of range", "DRC");
  if (vp.kind == VertexPoints::Offset) ExactPointOfPartingEdges(p, v, n, t, vp);
  int k = 0;
  pts[k++] = v;
  pts[k++] = vp.aEnd;
  for (int j = 0; j < vp.count; ++j) pts[k++] = vp.pts[j];
  pts[k++] = vp.bStart;
  return k;
}

// The sized ring through start built exactly, for rings whose moved edges
// turn over: the region of the ring (oriented counter-clockwise) with the
// band of every edge and the piece between the moved edges at every vertex
// where they part added (growing) or taken away (shrinking), by one
// boolean. A clockwise ring (a hole) is sized as its counter-clockwise
// copy by the opposite size and handed back clockwise. Winding sums of the
// output then give the sized set, where the turned-over offset ring would
// leave loops of the wrong sign.
//
// Where the copy shrinks, the piece at a sharp vertex reaches as far as
// its mitre point (or its corner cut), which can lie beyond the ring: the
// mitre of a tip of the layer that reaches into a hole, grown across the
// hole and past the layer's grown outer ring or into another hole; the
// mitre of a sharp notch, shrunk across a ring into another ring. What the
// pieces hold beyond the ring is handed back turned the other way
// (clockwise in the copy), as the offset ring's loops out there give it:
// the grown layer covers it, the shrunk layer loses it, where the ring's
// region less the pieces left it as it was. A ring that the shrink takes
// away whole still hands that back. Bands are left out of it: a band
// reaches |t| from its edge, no farther than the sizing of the layer's
// other rings takes (covers) anyway; so are all pieces in a layer of
// axis-parallel edges (axisLayer), each the square of half-size |t| at its
// vertex, as that sizing takes everything within |t| of the layer's
// boundary on both axes.
//
// anyAngleLayer: the layer is drawn with an any-angle edge. farPieces: a
// piece whose mitre point lies past the range is built without it
// (FarPiece, cut to the range where farToRange is set) instead of
// reporting the ring.
void SizeRingExactly(PSPoint* start, PSList& output, int32_t size, bool smooth,
                     bool anyAngleLayer, bool axisLayer, bool farPieces = false,
                     bool farToRange = false) {
  std::vector<Point> pts;
  {
    PSPoint* v = start;
    do {
      if (pts.empty() || !(pts.back() == Point(v->x, v->y)))
        pts.emplace_back(v->x, v->y);
      v = v->next;
    } while (v != start);
    while (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
  }
  if (pts.size() < 3) return;
  const i128 area2 = PolygonArea2(pts.data(), pts.size());
  if (area2 == 0) return;
  const bool ccw = area2 > 0;
  if (!ccw) std::reverse(pts.begin(), pts.end());
  const int32_t t = ccw ? size : -size;
  bool shrunkAway = false;
  if (t < 0) {
    // Every point of a ring no wider than 2|t| on one axis lies within |t|
    // of its boundary: the ring is shrunk away.
    Box bb;
    for (const Point& q : pts) bb.Extend(q.x, q.y);
    shrunkAway =
        int64_t(bb.x2) - bb.x1 <= -2 * int64_t(t) || int64_t(bb.y2) - bb.y1 <= -2 * int64_t(t);
  }
  const bool keepBeyond = t < 0 && !axisLayer;
  if (shrunkAway && !keepBeyond) return;
  const uint16_t pieceFlags = t > 0 ? 0 : PSPointFlags::SecondLayer;

  // ops: the ring, its bands and pieces; beyond: the pieces, to be cut by
  // the ring.
  ScratchList ops, result, beyond;
  if (!shrunkAway) PushCounterClockwiseRing(ops.list, pts.data(), int(pts.size()), 0);
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const Point& p = pts[(i + n - 1) % n];
    const Point& v = pts[i];
    const Point& nx = pts[(i + 1) % n];
    Point piece[8];
    const int k = VertexPiece(p, v, nx, t, smooth, anyAngleLayer, farPieces, farToRange, piece);
    if (k > 0 && keepBeyond) PushCounterClockwiseRing(beyond.list, piece, k, 0);
    if (shrunkAway) continue;
    if (k > 0) PushCounterClockwiseRing(ops.list, piece, k, pieceFlags);
    // Band of the edge v -> nx. Shrinking a layer with an any-angle edge,
    // it reaches a unit behind the edge, out of the ring: the boolean
    // snap-rounds crossings off the grid, and where one lies on an edge of
    // the ring and on the same side of its band, the two can be split at
    // different points and leave a sliver of the ring along the edge, next
    // to the outside, in the result. Behind the edge the band takes only
    // points within a unit of the ring's boundary, which the shrink takes
    // anyway.
    Box e(v.x, v.y, nx.x, nx.y);
    const Box sh = Shifted(e, t);
    if (t < 0 && anyAngleLayer) {
      const Box behind = Shifted(e, 1);
      const Point band[6] = {v,  Point(behind.x1, behind.y1), Point(behind.x2, behind.y2),
                             nx, Point(sh.x2, sh.y2),         Point(sh.x1, sh.y1)};
      PushCounterClockwiseRing(ops.list, band, 6, pieceFlags);
    } else {
      const Point band[4] = {v, nx, Point(sh.x2, sh.y2), Point(sh.x1, sh.y1)};
      PushCounterClockwiseRing(ops.list, band, 4, pieceFlags);
    }
    // In a layer drawn with an any-angle edge, the band is also taken a
    // full |t| out (FullBandEdge); the band as Shifted rounds it stays, as
    // the pieces at its ends start from its rounded moved edge.
    Box far;
    if (anyAngleLayer && FullBandEdge(e, t, sh, far)) {
      const Point full[4] = {v, nx, Point(far.x2, far.y2), Point(far.x1, far.y1)};
      PushCounterClockwiseRing(ops.list, full, 4, pieceFlags);
    }
  }
  if (!shrunkAway)
    BooleanSweep(ops.list, &result.list, t > 0 ? BooleanOpCode::Merge : BooleanOpCode::Diff,
                 false);
  if (!beyond.list.IsEmpty()) {
    ScratchList outside;
    PushCounterClockwiseRing(beyond.list, pts.data(), int(pts.size()), PSPointFlags::SecondLayer);
    BooleanSweep(beyond.list, &outside.list, BooleanOpCode::Diff, false);
    ReverseList(outside.list);
    SpliceList(result.list, outside.list);
  }
  if (!ccw) ReverseList(result.list);
  result.list.ringCount = 0;
  SpliceList(output, result.list);
}

}  // namespace

void RemoveTurnedEdges(PSList& ring, int32_t size) { RemoveTurned(ring, size); }

void BuildGrowCorner(PSList&, SizingRing& ring, int32_t a, const PSPoint* p,
                     const PSPoint* v, const PSPoint* n, const Box& incoming,
                     const Box& outgoing) {
  Point pts[3];
  const int count = CornerPoints(a, Point(p->x, p->y), Point(v->x, v->y),
                                 Point(n->x, n->y), incoming, outgoing, incoming,
                                 outgoing, false, pts);
  for (int i = 0; i < count; ++i) LinkCutPoint(ring, pts[i].x, pts[i].y);
}

void BuildShrinkCorner(PSList&, SizingRing& ring, int32_t a, const PSPoint* p,
                       const PSPoint* v, const PSPoint* n, const Box& incoming,
                       const Box& outgoing) {
  Point pts[3];
  const int count = CornerPoints(a, Point(p->x, p->y), Point(v->x, v->y),
                                 Point(n->x, n->y), incoming, outgoing, incoming,
                                 outgoing, true, pts);
  for (int i = 0; i < count; ++i) LinkCutPoint(ring, pts[i].x, pts[i].y);
}

void BuildCornerCut(SizingRing& ring, int32_t a, const PSPoint* p,
                    const PSPoint* v, const PSPoint* n, const Box& incoming,
                    const Box& outgoing, const Box& movedA, const Box& movedB,
                    bool shrink, bool exactCuts) {
  Point pts[3];
  const int count = CornerPoints(a, Point(p->x, p->y), Point(v->x, v->y),
                                 Point(n->x, n->y), incoming, outgoing, movedA,
                                 movedB, shrink, pts, exactCuts);
  // Each point is held to the square (HoldCutToSquare), and a point equal
  // to the one before it is not repeated.
  const int kept = HoldCutToSquare(Point(v->x, v->y), a, pts, count);
  for (int i = 0; i < kept; ++i) {
    if (ring.last && ring.last->x == pts[i].x && ring.last->y == pts[i].y) continue;
    LinkCutPoint(ring, pts[i].x, pts[i].y);
  }
}

namespace {

// Whether the size shrinks the ring through start away: every point of a
// ring no wider than twice the shrink on one axis lies within the shrink of
// its boundary. Marks the ring's points visited when it does.
bool ShrunkAway(PSPoint* start, int32_t size) {
  int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
  i128 area2 = 0;
  const PSPoint* v = start;
  do {
    const PSPoint* n = v->next;
    x1 = std::min<int64_t>(x1, v->x);
    y1 = std::min<int64_t>(y1, v->y);
    x2 = std::max<int64_t>(x2, v->x);
    y2 = std::max<int64_t>(y2, v->y);
    area2 += i128(v->x) * n->y - i128(n->x) * v->y;
    v = n;
  } while (v != start);
  if (area2 == 0) return false;
  const int64_t shrink = area2 > 0 ? -int64_t(size) : int64_t(size);
  if (shrink <= 0 || (x2 - x1 > 2 * shrink && y2 - y1 > 2 * shrink)) return false;
  PSPoint* q = start;
  do {
    q->flags |= kVisited;
    q = q->next;
  } while (q != start);
  return true;
}

// Sizes the one ring through start (smoothed already where smooth is set)
// and appends the sized ring to output; the work list is left empty.
void SizeOneRing(PSPoint* start, PSList& work, PSList& output, int32_t size, int smooth,
                 bool anyAngleLayer, bool axisLayer, std::vector<MovedLine>& lines) {
  RingBuilder rb;
  rb.lines = &lines;
  rb.anyAngleLayer = anyAngleLayer;
  int32_t turned = 0;
  BuildRing(start, work, size, smooth ? Mode::SizeSmooth : Mode::Size, rb);
  if (work.IsEmpty()) return;
  // A ring of a layer drawn with axis-parallel and 45-degree edges that
  // smoothing gave an any-angle edge: its collapses are held behind the
  // exact lines as in a layer drawn with one (SoundCollapsePoint).
  const bool smoothedAnyAngle = smooth && !anyAngleLayer && HasAnyAngleEdge(start);
  turned = RemoveTurned(work, size, rb.lines, anyAngleLayer, smoothedAnyAngle);
  if (turned > 0) {
    // Turned-over edges remain: the offset ring's winding would be wrong
    // where they lie (a ring shrunk out of existence can keep a loop of
    // positive winding). The ring is built exactly instead.
    ClearPointList(work);
    SizeRingExactly(start, output, size, smooth != 0, anyAngleLayer, axisLayer);
    return;
  }
  // Every edge that turned over has collapsed (or only read so): the ring
  // runs along its moved edges and is not turned inside out, however many
  // of its edges turned over before. Reversed for their number, it lost
  // the whole region: a ring 39 units wide shrunk by 7, four of its seven
  // short edges collapsed, came out clockwise and merged away.
  work.ringCount = 0;
  SpliceList(output, work);
}

// Whether the ring through start runs counter-clockwise (positive area).
bool CounterClockwise(const PSPoint* start) {
  i128 area2 = 0;
  const PSPoint* v = start;
  do {
    const PSPoint* n = v->next;
    area2 += i128(v->x) * n->y - i128(n->x) * v->y;
    v = n;
  } while (v != start);
  return area2 > 0;
}

// Sizes the ring through start where it lies moved to the middle of the
// coordinate range, which gives the most room on both sides to the points
// that tell a vertex's sharpness, the corner cuts and the moved edges, and
// appends the sized ring moved back. Sizing works on coordinate
// differences: moved back, it is the ring sizing in place would give.
// Where it passes the range it is clipped to it when clip is set (a
// projection onto a box keeps the winding of every point in it, and only
// the crossings of the ring's edges with the range's sides are rounded),
// else Error ("DRC") is thrown; so it is where the ring widened by |size|
// spans more than the range on one axis. Marks the ring's points visited.
void SizeRingCentred(PSPoint* start, PSList& output, int32_t size, int smooth,
                     bool anyAngleLayer, bool axisLayer, std::vector<MovedLine>& lines,
                     bool clip, bool exactly = false) {
  const int64_t a = size < 0 ? -int64_t(size) : int64_t(size);
  ScratchList ring, work, sized;
  CopyRing(ring.list, start);
  ring.list.ringCount = 1;
  const Box b = ListBBox(ring.list);
  const int64_t lo[2] = {b.x1, b.y1}, hi[2] = {b.x2, b.y2};
  int64_t shift[2] = {0, 0};
  for (int axis = 0; axis < 2; ++axis) {
    if (hi[axis] - lo[axis] + 2 * a > int64_t(INT32_MAX) - INT32_MIN)
      throw Error("Coordinate out of range", "DRC");
    shift[axis] = -((lo[axis] + hi[axis]) >> 1);
  }
  MoveList(ring.list, shift[0], shift[1]);
  if (exactly)
    SizeRingExactly(ring.list.head, sized.list, size, smooth != 0, anyAngleLayer, axisLayer,
                    true, clip);
  else
    SizeOneRing(ring.list.head, work.list, sized.list, size, smooth, anyAngleLayer, axisLayer,
                lines);
  const Box range = MovedRange(shift[0], shift[1]);
  if (!sized.list.IsEmpty() && !range.Contains(ListBBox(sized.list))) {
    if (!clip) throw Error("Coordinate out of range", "DRC");
    ClipToWindow(sized.list, range, false);
  }
  MoveList(sized.list, -shift[0], -shift[1]);
  sized.list.ringCount = 0;
  SpliceList(output, sized.list);
}

void SizeListImpl(PSList& input, PSList& output, int32_t size, int smooth, bool inRange) {
  // Open chains (edge layers) are left out and left alone: they are set
  // aside for the call and put back at the head of the input.
  PSList chains;
  if (HasOpenChains(input)) SplitOffWholeChains(input, chains);
  struct Restore {
    PSList& input;
    PSList& chains;
    ~Restore() {
      if (!chains.IsEmpty()) {
        SpliceList(chains, input);
        SpliceList(input, chains);
      }
    }
  } restore{input, chains};
  if (size == INT32_MIN) {
    // A size of -2^31 has no magnitude in int32. It shrinks every
    // counter-clockwise ring away (none is 2^32 units wide) and grows every
    // clockwise ring past both ends of the coordinate range on some axis.
    std::vector<Point> pts;
    for (PSPoint* start = input.head; start; start = start->link) {
      if (start->flags & kVisited) continue;
      pts.clear();
      PSPoint* v = start;
      do {
        v->flags |= kVisited;
        pts.emplace_back(v->x, v->y);
        v = v->next;
      } while (v != start);
      if (PolygonArea2(pts.data(), pts.size()) < 0)
        throw Error("Coordinate out of range", "DRC");
    }
    return;
  }
  // Collapses of turned-over edges are checked against the moved edges'
  // exact lines in rings with an any-angle edge, also where only smoothing
  // gave the ring one: a vertex smoothed along a 45-degree edge onto a foot
  // on half units is rounded off the edge's line, the edge turns
  // any-angle, and where little of a moved edge is left between its
  // meeting points, the line through those rounded ends can carry a
  // collapse units across the band. The check moves a collapse
  // point only where it lies more than a unit and a half off an exact line;
  // otherwise a layer drawn with axis-parallel and 45-degree edges keeps
  // its rounding as it is, also where smoothing gives it edges at other
  // angles.
  // Smoothing keeps a layer of axis-parallel edges so: it moves a vertex
  // to a foot on the line of an axis-parallel edge.
  bool anyAngleLayer, axisLayer;
  ListEdgeAngles(input, anyAngleLayer, axisLayer);
  if (smooth) SmoothAcute(input, size);
  ScratchList work;
  std::vector<MovedLine> lines;
  for (PSPoint* start = input.head; start; start = start->link) {
    if (start->flags & kVisited) continue;
    try {
      SizeOneRing(start, work.list, output, size, smooth, anyAngleLayer, axisLayer, lines);
    } catch (const Error&) {
      ClearPointList(work.list);
      // Next to an end of the coordinate range the offset of a ring that
      // the size shrinks away, turned over to the far side of the ring and
      // past its mitred corners, can leave the range: the ring gives
      // nothing, as the merge after sizing would leave of it.
      if (ShrunkAway(start, size)) continue;
      // Points of the work (the mitre of a sharp vertex, the points that
      // tell its sharpness) or of the sized ring passed an end: the ring is
      // sized in the middle of the range. There, past the range, only a
      // counter-clockwise ring that a positive size grows leaves a region
      // of positive winding: it is reported, unless inRange asks for what
      // lies in the range. Of the others, a hole that a shrink grows past
      // an end, or a turned-over offset, only what lies in the range takes
      // part in the merge after sizing.
      const bool ccw = CounterClockwise(start);
      try {
        SizeRingCentred(start, output, size, smooth, anyAngleLayer, axisLayer, lines,
                        inRange || size < 0 || !ccw);
      } catch (const Error&) {
        // A very thin sharp ring: the moved edges at a sharp vertex meet
        // farther off than the range reaches (a tip of 0.001 rad shrunk by
        // 2^28 puts its mitre point some 10^12 away), in the middle of the
        // range as well. The ring is built exactly: the ring and the bands
        // of its edges need no mitre point where the moved edges run
        // towards each other (a tip shrunk, a notch grown), so what the
        // size leaves of it comes out, or nothing where it shrinks away;
        // where they part, the piece is cut without it. What then passes
        // the range is reported or clipped as above.
        SizeRingCentred(start, output, size, smooth, anyAngleLayer, axisLayer, lines,
                        inRange || size < 0 || !ccw, true);
      }
    }
  }
}

}  // namespace

void SizeList(PSList& input, PSList& output, int32_t size, int smooth) {
  SizeListImpl(input, output, size, smooth, false);
}

void SizeListInRange(PSList& input, PSList& output, int32_t size, int smooth) {
  SizeListImpl(input, output, size, smooth, true);
}

void OffsetRing(PSList&, PSPoint* ring, PSList& output, int32_t size) {
  if (!ring->next || !ring->prev) return;
  ScratchList work;
  RingBuilder rb;
  rb.markTurned = false;
  rb.testTurned = size < 0;
  const int32_t vertices = BuildRing(ring, work.list, size, Mode::Offset, rb);
  if (work.list.IsEmpty()) return;
  if (size < 0 && rb.turned > (vertices >> 1)) ReverseList(work.list);
  work.list.ringCount = 0;
  SpliceList(output, work.list);
}

}  // namespace velmar
