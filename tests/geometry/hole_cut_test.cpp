// Cutting holes open (code 25): every hole is hung from the boundary above
// it, so that each outer ring with its holes becomes one closed ring that
// covers exactly what the outer ring and its holes covered. Checked on
// stacked holes, where a later hole hangs from an earlier hole's cut, on
// holes below a line where two rings abut (as the pieces of a chop do),
// and on many random merged results and chopped pieces against the cover
// and area of the list before the cut and the exact area of the original
// operands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/boolean_oracle.h"
#include "support/random_shapes.h"
#include "foundation/error.h"
#include "geometry/axis_hole_cut.h"
#include "geometry/boolean_sweep.h"
#include "geometry/clip_tile.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"

namespace velmar {
namespace {

using oracle::OwnedList;
using oracle::Rect;
using oracle::Reversed;
using oracle::Ring;

// Bounding box of a set of rings.
Box BoxOf(const std::vector<std::vector<Point>>& rings) {
  Box b;
  for (const auto& r : rings)
    for (const Point& p : r) b.Extend(p.x, p.y);
  return b;
}

// Cuts the holes of list open by the sweep's cut, or with readingRings by
// the cut that also reads the rings, as the store does.
void CutHolesBy(PSList& list, bool readingRings) {
  if (readingRings) {
    ChainRings rings;
    CutHolesReadingRings(list, rings);
    if (rings.deletedLeft) PurgeDeleted(list);
  } else {
    BooleanSweep(list, nullptr, BooleanOpCode::CutHoles, false);
  }
}

// Cuts the holes of list open and checks the result against the rings the
// list held before: every ring closed (a corrupt ring throws instead of
// looping), links consistent, one ring per outer ring, the same total area
// exactly, the same cover at sample points stepping `step` units. With
// readingRings, by the cut that also reads the rings, as the store does.
void CutAndCheck(PSList& list, int step, bool readingRings = false) {
  const auto before = oracle::ResultRings(list);
  int outers = 0;
  for (const auto& r : before)
    if (oracle::Area2(r) > 0) ++outers;
  CutHolesBy(list, readingRings);
  ASSERT_NO_THROW(CountRings(list));
  ASSERT_NO_THROW(CheckConnectivity(list));
  const auto after = oracle::ResultRings(list);
  EXPECT_EQ(int(after.size()), outers);
  for (const auto& r : after) EXPECT_GT(oracle::Area2(r), 0);
  EXPECT_TRUE(oracle::TotalArea2(after) == oracle::TotalArea2(before))
      << oracle::ToString(oracle::TotalArea2(after)) << " after, "
      << oracle::ToString(oracle::TotalArea2(before)) << " before";
  for (PSPoint* p = list.head; p; p = p->link)
    EXPECT_FALSE(p->flags & PSPointFlags::HoleStart);
  if (!before.empty())
    oracle::ExpectSameCover(before, after, BoxOf(before), step, step);
}

// Whether segments ab and cd cross at a point inside both (touching ends
// and collinear overlaps, such as the two sides of a cut, do not count).
bool CrossProperly(const Point& a, const Point& b, const Point& c, const Point& d) {
  auto side = [](const Point& p, const Point& q, const Point& r) {
    const int64_t v = (int64_t(q.x) - p.x) * (int64_t(r.y) - p.y) -
                      (int64_t(q.y) - p.y) * (int64_t(r.x) - p.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
  };
  const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  return s1 * s2 < 0 && s3 * s4 < 0;
}

// A named list of rings, built and cut by CutEachCase.
struct CutCase {
  std::string name;
  std::vector<Ring> rings;
};

void CutEachCase(const std::vector<CutCase>& cases, bool readingRings = false) {
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name + (readingRings ? ", reading rings" : ""));
    OwnedList l;
    oracle::BuildList(l.list, c.rings);
    try {
      CutAndCheck(l.list, 1, readingRings);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

TEST(HoleCut, StackedHolesHangFromTheCutsAboveThem) {
  // Holes are clockwise. The upper hole starts at H = (10, 40) and its
  // lower side runs slanted from H to (30, 30): cutting it gives that side a new left end at H's
  // place. The holes below hang from that side, at a later column or at
  // H's own column.
  const std::vector<Point> slanted = {{10, 40}, {30, 50}, {40, 40}, {30, 30}};
  CutEachCase({
      {"hole below a slanted lower side, later column",
       {{Rect(0, 0, 60, 60), 1}, {slanted, 1}, {Reversed(Rect(12, 5, 25, 20)), 1}}},
      {"hole below a slanted lower side, same column",
       {{Rect(0, 0, 60, 60), 1}, {slanted, 1}, {Reversed(Rect(10, 5, 25, 20)), 1}}},
      {"three holes stacked, each below the previous one's slanted side",
       {{Rect(0, 0, 80, 80), 1},
        {{{10, 70}, {30, 75}, {40, 70}, {30, 60}}, 1},
        {{{14, 55}, {30, 58}, {40, 50}, {32, 40}}, 1},
        {{{20, 30}, {40, 35}, {50, 20}, {40, 10}}, 1}}},
      {"two holes below one slanted side, side by side",
       {{Rect(0, 0, 60, 60), 1},
        {{{5, 50}, {30, 55}, {55, 50}, {30, 25}}, 1},
        {Reversed(Rect(8, 30, 14, 40)), 1},
        {Reversed(Rect(20, 5, 26, 20)), 1}}},
      {"holes hung from edges cut in earlier columns",
       {{Rect(0, 0, 60, 60), 1},
        {{{20, 50}, {30, 55}, {40, 50}, {30, 40}}, 1},
        {{{10, 30}, {30, 35}, {40, 30}, {30, 20}}, 1},
        {Reversed(Rect(22, 5, 26, 15)), 1}}},
  });
}

// A row of small holes just below one long slanted edge: every hole hangs
// from that edge, so each cut puts a vertex on it. Each such vertex lies on
// the edge's line, rounded: half a unit off it at most, however many holes
// hang from the edge. (Placed on the line through the vertex of the cut
// before, the roundings add up: with a dozen holes the edge had drifted
// more than a unit, with forty it crossed the holes.)
TEST(HoleCut, CutsAlongOneSlantedEdgeStayOnItsLine) {
  for (int holes : {3, 9, 12, 40}) {
    SCOPED_TRACE(std::to_string(holes) + " holes");
    // The outer ring (0,0), (w,0), (w,10), (0,h): its top edge runs from
    // (w,10) to (0,h), at height h - (h-10) u / w over u.
    const int64_t w = 20 + 3 * holes, h = 10 + w * 12 / 47;
    auto floorY = [&](int64_t u) { return (h * w - (h - 10) * u) / w; };
    std::vector<Ring> rings = {
        {{{0, 0}, {int32_t(w), 0}, {int32_t(w), 10}, {0, int32_t(h)}}, 1}};
    std::vector<Point> inputs = rings[0].pts;
    for (int i = 0; i < holes; ++i) {
      const int32_t x = 10 + 3 * i, top = int32_t(floorY(x + 2)) - 1;
      rings.push_back({Reversed(Rect(x, top - 2, x + 2, top)), 1});
      for (const Point& p : rings.back().pts) inputs.push_back(p);
    }
    OwnedList l;
    oracle::BuildList(l.list, rings);
    BooleanSweep(l.list, nullptr, BooleanOpCode::CutHoles, false);
    ASSERT_NO_THROW(CheckConnectivity(l.list));
    const auto after = oracle::ResultRings(l.list);
    ASSERT_EQ(after.size(), 1u);
    const std::vector<Point>& ring = after[0];
    EXPECT_GT(oracle::Area2(ring), 0);
    int onTop = 0;
    for (const Point& p : ring) {
      bool input = false;
      for (const Point& q : inputs) input = input || (q.x == p.x && q.y == p.y);
      if (input) continue;
      // A vertex the cuts made: on the top edge, within half a unit of it.
      const int64_t twice = 2 * (h * w - (h - 10) * int64_t(p.x)) - 2 * w * int64_t(p.y);
      EXPECT_LE(std::abs(twice), w) << "(" << p.x << ", " << p.y << ")";
      ++onTop;
    }
    EXPECT_EQ(onTop, 2 * holes);
    for (size_t i = 0; i < ring.size(); ++i)
      for (size_t j = i + 2; j < ring.size(); ++j) {
        if (i == 0 && j + 1 == ring.size()) continue;
        EXPECT_FALSE(CrossProperly(ring[i], ring[(i + 1) % ring.size()], ring[j],
                                   ring[(j + 1) % ring.size()]))
            << "edges from (" << ring[i].x << ", " << ring[i].y << ") and ("
            << ring[j].x << ", " << ring[j].y << ")";
      }
  }
}

// Cuts the holes of a list of any-angle rings, as the store does (the
// cut alone, or the cut that also reads the rings), and checks the result
// against the rings before: closed rings, one counter-clockwise ring per
// outer ring, no two edges of the result crossing (brute force), and the
// area kept up to the rounding of the cut vertices. A cut vertex lies less
// than a unit above or below the line of the edge it is cut into, which
// changes twice the area by less than that edge's width: at most the width
// of the whole set per hole.
void CutSlantedAndCheck(PSList& list, bool readingRings) {
  const auto before = oracle::ResultRings(list);
  int outers = 0, holes = 0;
  Box bb;
  for (const auto& r : before) {
    (oracle::Area2(r) > 0 ? outers : holes) += 1;
    for (const Point& p : r) bb.Extend(p.x, p.y);
  }
  CutHolesBy(list, readingRings);
  ASSERT_NO_THROW(CountRings(list));
  ASSERT_NO_THROW(CheckConnectivity(list));
  const auto after = oracle::ResultRings(list);
  EXPECT_EQ(int(after.size()), outers);
  for (const auto& r : after) EXPECT_GT(oracle::Area2(r), 0) << "a hole left uncut";
  const __int128 change = oracle::TotalArea2(after) - oracle::TotalArea2(before);
  const __int128 allowed = __int128(holes) * (int64_t(bb.x2) - bb.x1);
  EXPECT_TRUE(change <= allowed && -change <= allowed)
      << oracle::ToString(oracle::TotalArea2(after)) << " after, "
      << oracle::ToString(oracle::TotalArea2(before)) << " before";
  // Edges sorted by their left x: a pair is compared while the later one
  // starts within the earlier one's x range.
  struct Edge {
    Point a, b;
    int32_t lo, hi;
  };
  std::vector<Edge> edges;
  for (const auto& r : after)
    for (size_t i = 0; i < r.size(); ++i) {
      const Point& a = r[i];
      const Point& b = r[(i + 1) % r.size()];
      edges.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x)});
    }
  std::sort(edges.begin(), edges.end(), [](const Edge& u, const Edge& v) { return u.lo < v.lo; });
  for (size_t i = 0; i < edges.size(); ++i)
    for (size_t j = i + 1; j < edges.size() && edges[j].lo <= edges[i].hi; ++j)
      ASSERT_FALSE(CrossProperly(edges[i].a, edges[i].b, edges[j].a, edges[j].b))
          << "edges from (" << edges[i].a.x << ", " << edges[i].a.y << ") and ("
          << edges[j].a.x << ", " << edges[j].a.y << ") cross";
  // A vertex inside an edge, its ring passing there from one side of the
  // edge to the other, crosses it as well. Vertices by x, with the
  // vertices before and after them on their rings.
  struct Corner {
    Point v, before, after;
  };
  std::vector<Corner> corners;
  for (const auto& r : after)
    for (size_t i = 0; i < r.size(); ++i)
      corners.push_back({r[i], r[(i + r.size() - 1) % r.size()], r[(i + 1) % r.size()]});
  std::sort(corners.begin(), corners.end(),
            [](const Corner& u, const Corner& w) { return u.v.x < w.v.x; });
  auto side = [](const Point& p, const Point& q, const Point& r) {
    const int64_t v = (int64_t(q.x) - p.x) * (int64_t(r.y) - p.y) -
                      (int64_t(q.y) - p.y) * (int64_t(r.x) - p.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
  };
  for (const Edge& e : edges) {
    const int32_t ylo = std::min(e.a.y, e.b.y), yhi = std::max(e.a.y, e.b.y);
    auto k = std::lower_bound(corners.begin(), corners.end(), e.lo,
                              [](const Corner& c, int32_t x) { return c.v.x < x; });
    for (; k != corners.end() && k->v.x <= e.hi; ++k) {
      const Point& v = k->v;
      if (v.y < ylo || v.y > yhi || (v.x == e.a.x && v.y == e.a.y) ||
          (v.x == e.b.x && v.y == e.b.y) || side(e.a, e.b, v) != 0)
        continue;
      ASSERT_GE(side(e.a, e.b, k->before) * side(e.a, e.b, k->after), 0)
          << "the ring through (" << v.x << ", " << v.y << ") crosses the edge from ("
          << e.a.x << ", " << e.a.y << ") to (" << e.b.x << ", " << e.b.y << ")";
    }
  }
}

// Merged any-angle results whose holes hang from slanted edges that pass
// off the grid at the cut. The cut vertex must be placed so that the slit
// and the two pieces of the edge cross nothing next to it: not beyond the
// far side of a thin hole or of a sliver of the ring just above the edge
// (rounded half up, the vertex lay past it), nor on the far side of a
// vertex where another ring touches the edge, and a later hole must still
// hang from the edge a cut moved, though its start now lies above the
// moved edge (it was left as a clockwise ring, which a reader fills). Each
// under the eight rotations and mirror images, through both cuts.
TEST(HoleCut, CutsIntoSlantedEdgesCrossNothingAndLeaveNoHoleUncut) {
  const std::vector<CutCase> fixtures = {
      {"slit past the far side of a thin hole above",
       {{{{116, -23}, {119, 24}, {55, 72}}, 1},
        {{{104, 25}, {104, 26}, {108, 23}}, 1},
        {{{107, 4}, {109, 4}, {108, 3}}, 1}}},
      {"slit past a sliver of the ring above",
       {{{{114, 9}, {175, 83}, {97, 67}, {119, 70}, {98, 65}}, 1},
        {{{117, 23}, {123, 27}, {120, 21}}, 1}}},
      {"piece of the cut edge across a sliver above",
       {{{{286, 125}, {331, 216}, {249, 256}, {306, 208}, {238, 245}}, 1},
        {{{305, 199}, {308, 207}, {309, 206}}, 1}}},
      // The top edge runs on y = 3x / 7. The cut at x = 71 rounds 30.43
      // down; the edge moved to the cut vertex passes at 31.71 at x = 75,
      // below the second hole's start (75, 32), which lies below the line.
      {"later hole between the line of an edge and the edge a cut moved",
       {{{{0, -10}, {700, -10}, {700, 300}, {0, 0}}, 1},
        {{{71, 20}, {73, 21}, {73, 19}}, 1},
        {{{75, 32}, {77, 32}, {76, 30}}, 1}}},
      // The top edge runs on y = 3x / 2 and a triangle above it touches
      // it at a vertex: at (2, 3), left of the cut at x = 3 (4.5 rounds up
      // to 5), or at (4, 6), right of the cut at x = 1 (1.5 rounds up to
      // 2). The piece of the edge through the cut vertex passes above the
      // touching vertex, across the triangle's edges.
      {"ring touching the cut edge left of the cut",
       {{{{0, 0}, {0, -10}, {10, -10}, {4, 6}}, 1},
        {{{2, 3}, {3, 10}, {1, 10}}, 1},
        {{{3, 2}, {4, 2}, {4, 1}}, 1}}},
      {"ring touching the cut edge right of the cut",
       {{{{0, 0}, {0, -10}, {10, -10}, {8, 12}}, 1},
        {{{4, 6}, {5, 20}, {4, 20}}, 1},
        {{{1, 0}, {2, 0}, {2, -1}}, 1}}},
      {"later hole below an edge the cut moved",
       {{{{64, 23}, {68, 39}, {45, 56}, {51, 38}}, 1},
        {{{56, 56}, {60, 45}, {81, 41}}, 1},
        {{{59, 29}, {59, 30}, {60, 30}}, 1},
        {{{61, 29}, {64, 29}, {62, 26}}, 1}}},
      // The lower hole is cut at x = 22 into the upper hole's edge from
      // (26, 216) to (-1, 233), whose y there, 218.52, rounds up to 219.
      // The upper hole's vertex (17, 222) lies a third of a unit above
      // that edge, left of the cut: the piece from the cut vertex to
      // (-1, 233) passed above it, across the hole's edge from it.
      {"slit past a sliver of a hole above, left of the cut",
       {{{{152, -22}, {120, 285}, {-75, 248}}, 1},
        {{{-1, 233}, {17, 222}, {22, 235}, {26, 216}}, 1},
        {{{22, 138}, {23, 143}, {27, 135}}, 1}}},
      // The top edge runs from (240, 144) to (0, 185); the hole is cut at
      // x = 188, where 152.88 rounds up to 153. The piece from (0, 185)
      // passed above (170, 156), a twentieth of a unit above the edge,
      // across the ring above it: the sweep had noted that vertex, and then
      // the hole's own start (188, 152), within a unit below the edge, in
      // its place.
      {"piece past a sliver above, left of the cut, with a vertex below",
       {{{{0, 100}, {240, 100}, {240, 144}, {0, 185}}, 1},
        {{{164, 160}, {170, 156}, {180, 157}}, 1},
        {{{188, 152}, {193, 145}, {189, 150}}, 1}}},
      // The lower hole is cut at x = 75 into the upper hole's edge from
      // (108, 123) to (36, 168), whose y there, 143.63, rounds up to 144,
      // past the upper hole's other side (143.76 there). At 143 the piece
      // on to (108, 123) passes under the lower hole's corner (80, 140),
      // right of the cut, half a unit below the edge; the sweep mends that
      // piece when it meets the corner (the edge gets a vertex there), so
      // 143 is taken.
      {"both grid points cross, one only right of the cut",
       {{Rect(30, 120, 120, 180), 1},
        {{{36, 168}, {46, 162}, {108, 123}}, 1},
        {{{75, 140}, {80, 140}, {79, 130}}, 1}}},
      // The top edge runs from (240, 150) to (0, 199); the hole is cut at
      // x = 50, 188.79 rounded up to 189. The piece on to (240, 150) is
      // crossed right of the cut by the edge from (150, 169) down to
      // (152, 168), a thirtieth of a unit above the line, and gets a vertex
      // at (150, 169). The piece from the cut vertex to it turned above
      // (119, 175), a third of a unit above the line, which the sweep had
      // passed, across the ring there: it gets a vertex there first.
      {"piece mended right of the cut, past a sliver left of the mend",
       {{{{0, 100}, {240, 100}, {240, 150}, {0, 199}}, 1},
        {{{50, 188}, {55, 187}, {51, 178}}, 1},
        {{{111, 178}, {119, 175}, {130, 182}}, 1},
        {{{150, 169}, {152, 168}, {150, 180}}, 1}}},
  };
  // The k-th of the eight symmetries of the plane about the origin; a
  // mirror image reverses the ring to keep its sense.
  auto mapped = [](int k, const std::vector<Point>& ring) {
    std::vector<Point> out;
    for (const Point& p : ring) {
      int32_t x = p.x, y = p.y;
      for (int r = 0; r < k % 4; ++r) {
        const int32_t t = x;
        x = -y;
        y = t;
      }
      out.push_back(Point(k >= 4 ? -x : x, y));
    }
    return k >= 4 ? Reversed(out) : out;
  };
  for (const CutCase& c : fixtures)
    for (int k = 0; k < 8; ++k)
      for (bool readingRings : {false, true}) {
        SCOPED_TRACE(c.name + ", symmetry " + std::to_string(k) +
                     (readingRings ? ", reading rings" : ""));
        std::vector<Ring> rings;
        for (const Ring& r : c.rings) rings.push_back({mapped(k, r.pts), 1});
        OwnedList l;
        oracle::BuildList(l.list, rings);
        try {
          CutSlantedAndCheck(l.list, readingRings);
        } catch (const Error& e) {
          ADD_FAILURE() << e.Message();
        }
      }
}

// A thin bar at any angle: a rectangle of length up to `size` and a
// quarter as wide, turned by a random angle, its corners rounded to the
// grid (counter-clockwise).
std::vector<Point> RandomBar(std::mt19937& rng, int32_t span, int32_t size) {
  std::uniform_int_distribution<int32_t> pos(0, span), len(1, size);
  std::uniform_real_distribution<double> turn(0, 2 * M_PI);
  for (;;) {
    const int32_t x = pos(rng), y = pos(rng);
    const double a = turn(rng), w = len(rng), h = std::max(1, len(rng) / 4);
    const double c = std::cos(a), s = std::sin(a);
    auto at = [&](double u, double v) {
      return Point(x + int32_t(std::lround(u * c - v * s)), y + int32_t(std::lround(u * s + v * c)));
    };
    std::vector<Point> bar = {at(0, 0), at(w, 0), at(w, h), at(0, h)};
    if (oracle::Area2(bar) > 0) return bar;
  }
}

// Merges of many thin bars at any angle: narrow holes and slivers along
// slanted edges, holes below them off the grid. The merged rings through
// both cuts, checked as above.
TEST(HoleCut, RandomMergedBarsAtAnyAngleAreCutIntoSimpleRings) {
  int holes = 0;
  for (int seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<Ring> bars;
    for (int i = 0; i < 300; ++i) bars.push_back({RandomBar(rng, 300, 100), 1});
    OwnedList merged;
    for (const auto& r : oracle::RunBoolean(bars, 0, merged.list))
      if (oracle::Area2(r) < 0) ++holes;
    try {
      CutSlantedAndCheck(merged.list, seed % 2 == 1);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Message();
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(holes, 2000);
}

// Two rings that abut along a line have two coincident edges there, the
// upper ring's running forward and the lower ring's backward; the sweep
// holds them in the order they entered. A hole just below that line lies
// in the lower ring and must be cut into it whichever edge stands lower,
// not left as a clockwise ring of its own (it would be stored as a polygon).
// The pieces of a chop meet like this on every tile line.
TEST(HoleCut, HolesBelowALineWhereTwoRingsAbutAreCutIntoTheRingAroundThem) {
  const std::vector<Point> hole = Reversed(Rect(40, 30, 60, 40));
  const std::vector<Point> trapezoid = {{0, 50}, {100, 50}, {80, 100}, {20, 100}};
  CutEachCase({
      {"upper ring listed first",
       {{Rect(0, 50, 100, 100), 1}, {Rect(0, 0, 100, 50), 1}, {hole, 1}}},
      {"lower ring listed first",
       {{Rect(0, 0, 100, 50), 1}, {Rect(0, 50, 100, 100), 1}, {hole, 1}}},
      {"upper ring narrower, its edge entering later",
       {{Rect(0, 0, 100, 50), 1}, {Rect(30, 50, 70, 90), 1}, {hole, 1}}},
      {"slanted upper ring (the scan sweep cuts), listed first",
       {{trapezoid, 1}, {Rect(0, 0, 100, 50), 1}, {hole, 1}}},
      {"slanted upper ring, listed last",
       {{Rect(0, 0, 100, 50), 1}, {trapezoid, 1}, {hole, 1}}},
  });
}

// The upper ring meets itself at (10, 50), on the line where it abuts on
// the lower ring: the edge that ends there and the slanted one that starts
// there tell no order, and the slanted one must still go above the lower
// ring's edge along the line, or the sweep loses it ("Wrong segment
// ordering"). Both orders of the two vertices at (10, 50) on the chain.
TEST(HoleCut, ARingMeetingItselfOnTheLineWhereItAbutsIsSwept) {
  const std::vector<Point> upper = {{0, 50},  {10, 50},  {10, 60}, {20, 60},
                                    {10, 50}, {100, 50}, {100, 100}, {0, 100}};
  std::vector<CutCase> cases;
  for (size_t start = 0; start < upper.size(); ++start)
    for (bool lowerFirst : {true, false}) {
      std::vector<Point> rotated(upper.begin() + std::ptrdiff_t(start), upper.end());
      rotated.insert(rotated.end(), upper.begin(), upper.begin() + std::ptrdiff_t(start));
      CutCase& c = cases.emplace_back();
      c.name = "upper ring from vertex " + std::to_string(start) +
               (lowerFirst ? ", lower ring first" : ", upper ring first");
      c.rings = {{Rect(0, 0, 100, 50), 1}, {rotated, 1}};
      if (!lowerFirst) std::swap(c.rings[0], c.rings[1]);
      c.rings.push_back({Reversed(Rect(40, 20, 60, 30)), 1});
    }
  CutEachCase(cases);
}

// A hole ring that touches itself at its leftmost vertex: two clockwise
// lobes pinched at (5, 10), as merging any-angle shapes gives. The turn at
// the first pass through (5, 10) joins edges of the two lobes; the ring is
// still a hole and must be cut into the square, not left as a clockwise
// ring of its own (it would be stored filled). Every start vertex on the
// ring, under the eight rotations and mirror images of the square; as it
// stands, also with holes below it that hang from the pinched hole's lower
// edges (at a later column and at the pinch's own column, where the slits
// meet those edges at grid points); and each as the DIFF result of the
// square and the shapes cut from it.
TEST(HoleCut, AHoleRingPinchedAtItsLeftmostVertexIsCut) {
  const std::vector<Point> pinched = {{5, 10}, {8, 4}, {7, 3}, {5, 10}, {6, 16}, {7, 16}};
  const std::vector<std::vector<Ring>> fixtures = {
      {},
      {{Reversed(Rect(7, 1, 9, 2)), 1}, {Reversed(Rect(5, 4, 6, 5)), 1}},
  };
  // (x, y) -> the k-th of the eight symmetries of the square (0, 0)-(20, 20).
  auto map = [](int k, Point p) {
    int32_t x = p.x, y = p.y;
    for (int r = 0; r < k % 4; ++r) {
      const int32_t t = x;
      x = 20 - y;
      y = t;
    }
    if (k >= 4) x = 20 - x;
    return Point(x, y);
  };
  auto mapped = [&](int k, const std::vector<Point>& ring) {
    std::vector<Point> out;
    for (const Point& p : ring) out.push_back(map(k, p));
    return k >= 4 ? Reversed(out) : out;
  };
  std::vector<CutCase> cases;
  for (int k = 0; k < 8; ++k)
    for (size_t f = 0; f < (k == 0 ? fixtures.size() : 1); ++f) {
      for (size_t start = 0; start < pinched.size(); ++start) {
        std::vector<Point> ring(pinched.begin() + std::ptrdiff_t(start), pinched.end());
        ring.insert(ring.end(), pinched.begin(), pinched.begin() + std::ptrdiff_t(start));
        CutCase& c = cases.emplace_back();
        c.name = "symmetry " + std::to_string(k) + ", fixture " + std::to_string(f) +
                 ", from vertex " + std::to_string(start);
        c.rings = {{mapped(k, Rect(0, 0, 20, 20)), 1}, {mapped(k, ring), 1}};
        for (const Ring& r : fixtures[f]) c.rings.push_back({mapped(k, r.pts), 1});
      }
      // The same hole as merging gives it.
      std::vector<Ring> operands = {{mapped(k, Rect(0, 0, 20, 20)), 1},
                                    {mapped(k, {{5, 10}, {7, 3}, {8, 4}}), 2},
                                    {mapped(k, {{5, 10}, {7, 16}, {6, 16}}), 2}};
      for (const Ring& r : fixtures[f]) operands.push_back({mapped(k, Reversed(r.pts)), 2});
      SCOPED_TRACE("DIFF, symmetry " + std::to_string(k) + ", fixture " + std::to_string(f));
      OwnedList diff;
      const auto merged = oracle::RunBoolean(operands, 6, diff.list);
      const long double exact = oracle::SlabArea(operands, 6);
      ASSERT_NEAR(double(oracle::TotalArea2(merged)) / 2, double(exact), 1e-9);
      try {
        CutAndCheck(diff.list, 1);
      } catch (const Error& e) {
        ADD_FAILURE() << e.Message();
      }
    }
  CutEachCase(cases);
}

// Rings with a vertex repeated (an edge of no length) at their leftmost
// position: a SPACE check reports an acute notch of a shape as a triangle
// with the notch vertex twice, and a layer of such regions, overlapping
// each other, is cut when it is written. A run of repeated vertices is one
// pass of the ring, not lobes pinched together: the counter-clockwise
// triangle is no hole, and the cut leaves the list as it is, whichever
// vertex the ring is read from. (Read as a pinched hole, the triangle was
// cut from the region above it, and the sweep lost its order: "Wrong
// segment ordering".) A hole pinched at its leftmost vertex with one of the
// passes repeated is still cut, from the pass that leaves upwards. A hole
// passing its leftmost position once, as a run of repeated vertices, turns
// there from the edge into the run to the edge out of it and is cut, also
// where it is axis-parallel, through both cuts. (The turn at one vertex of
// the run, along an edge of no length, told nothing: the hole was left as a
// clockwise ring of its own, which a reader fills.)
TEST(HoleCut, ARunOfRepeatedVerticesIsOnePassOfItsRing) {
  const std::vector<Point> notch = {{99, 284}, {99, 284}, {99, 220}, {131, 248}};
  const std::vector<Ring> regions = {{{{112, 142}, {35, 205}, {35, 187}, {103, 131}}, 1},
                                     {{{65, 220}, {65, 169}, {99, 169}, {99, 220}}, 1},
                                     {{{84, 246}, {35, 218}, {35, 183}, {99, 220}}, 1}};
  const std::vector<std::vector<Point>> pinched = {
      {{5, 10}, {5, 10}, {8, 4}, {7, 3}, {5, 10}, {6, 16}, {7, 16}},
      {{5, 10}, {8, 4}, {7, 3}, {5, 10}, {5, 10}, {6, 16}, {7, 16}},
  };
  const std::vector<std::vector<Point>> once = {
      {{5, 10}, {5, 10}, {12, 16}, {14, 4}},
      {{5, 10}, {5, 10}, {5, 10}, {12, 16}, {14, 4}},
      {{5, 15}, {5, 15}, {15, 15}, {15, 5}, {5, 5}},
  };
  auto turned = [](const std::vector<Point>& ring, size_t start) {
    std::vector<Point> r(ring.begin() + std::ptrdiff_t(start), ring.end());
    r.insert(r.end(), ring.begin(), ring.begin() + std::ptrdiff_t(start));
    return r;
  };
  auto sorted = [](std::vector<std::vector<Point>> rings) {
    std::sort(rings.begin(), rings.end(), [](const auto& a, const auto& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](const Point& p, const Point& q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
    });
    return rings;
  };
  for (size_t start = 0; start < notch.size(); ++start)
    for (const bool among : {false, true}) {
      SCOPED_TRACE(std::string(among ? "among other regions" : "alone") + ", from vertex " +
                   std::to_string(start));
      std::vector<Ring> rings = {{turned(notch, start), 1}};
      if (among) rings.insert(rings.begin(), regions.begin(), regions.end());
      OwnedList l;
      oracle::BuildList(l.list, rings);
      const auto before = sorted(oracle::ResultRings(l.list));
      EXPECT_EQ(SelectHoles(l.list, nullptr, false), 0);
      MaskFlags(l.list, 0);
      try {
        BooleanSweep(l.list, nullptr, BooleanOpCode::CutHoles, false);
      } catch (const Error& e) {
        ADD_FAILURE() << e.Message();
        continue;
      }
      EXPECT_EQ(sorted(oracle::ResultRings(l.list)), before);
    }
  std::vector<CutCase> cases;
  for (size_t k = 0; k < pinched.size(); ++k)
    for (size_t start = 0; start < pinched[k].size(); ++start) {
      CutCase& c = cases.emplace_back();
      c.name = "pinched hole, pass " + std::to_string(k) + " repeated, from vertex " +
               std::to_string(start);
      c.rings = {{Rect(0, 0, 20, 20), 1}, {turned(pinched[k], start), 1}};
    }
  for (size_t k = 0; k < once.size(); ++k)
    for (size_t start = 0; start < once[k].size(); ++start) {
      CutCase& c = cases.emplace_back();
      c.name = "hole passing its leftmost place once, " + std::to_string(k) +
               ", from vertex " + std::to_string(start);
      c.rings = {{Rect(0, 0, 20, 20), 1}, {turned(once[k], start), 1}};
    }
  CutEachCase(cases);
  CutEachCase(cases, true);
}

// Random rectangles and 45-degree triangles with even coordinates, so that
// every crossing lies on the grid and merging is exact.
std::vector<Ring> RandomShapes(std::mt19937& rng, int count, int32_t lo,
                               int32_t hi, int layer) {
  using Range = std::uniform_int_distribution<int32_t>;
  return test::RandomOctilinearShapes(rng, count, Range(lo / 2, hi / 2),
                                      Range(1, (hi - lo) / 16 + 1), 0, true, layer);
}

// Merged results with many holes, islands in holes and holes touching
// other holes: a few large first-operand shapes with small ones, minus many
// small second-operand shapes (DIFF). Manhattan and 45-degree variants.
TEST(HoleCut, RandomMergedResultsBecomeOneClosedRingPerOuterRing) {
  int holes = 0;
  for (int seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool manhattan = seed % 3 == 0;
    std::vector<Ring> rings = {{Rect(0, 0, 400, 400), 1}};
    if (seed % 2) rings.push_back({Rect(500, 100, 800, 300), 1});
    for (Ring& r : RandomShapes(rng, 15, 0, 800, 1)) rings.push_back(r);
    for (Ring& r : RandomShapes(rng, 50, 20, 760, 2)) rings.push_back(r);
    if (manhattan)
      for (Ring& r : rings) {
        if (r.pts.size() == 3) {
          Box b;
          for (const Point& p : r.pts) b.Extend(p.x, p.y);
          r.pts = Rect(b.x1, b.y1, b.x2, b.y2);
        }
      }
    OwnedList diff;
    const auto merged = oracle::RunBoolean(rings, 6, diff.list);
    const long double exact = oracle::SlabArea(rings, 6);
    ASSERT_NEAR(double(oracle::TotalArea2(merged)) / 2, double(exact), 1e-3);
    for (const auto& r : merged)
      if (oracle::Area2(r) < 0) ++holes;
    CutAndCheck(diff.list, 7);
    if (HasFailure()) break;
  }
  // The sets must really hold many holes to test anything.
  EXPECT_GT(holes, 1000);
}

// Results with many holes, their holes cut and the rings chopped into
// tiles, as the store chops rings beyond the vertex limit; then the
// pieces' holes are cut. A hole that a tile line parts from the edge it
// hung from lies below that line, under the abutting edges of two pieces.
TEST(HoleCut, HolesOfTiledPiecesAreCutIntoTheirPieces) {
  for (int seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<Ring> rings = {{Rect(0, 0, 400, 400), 1}};
    for (Ring& r : RandomShapes(rng, 60, 20, 380, 2)) rings.push_back(r);
    OwnedList diff, pieces;
    oracle::RunBoolean(rings, 6, diff.list);
    BooleanSweep(diff.list, nullptr, BooleanOpCode::CutHoles, false);
    CountRings(diff.list);
    ChopIntoTiles(diff.list, pieces.list, 24 + 8 * (seed % 6));
    try {
      CutAndCheck(pieces.list, 7);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Message();
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace velmar
