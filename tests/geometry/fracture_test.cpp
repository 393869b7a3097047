// Vertical fracturing: pieces checked against the input's area and winding
// numbers, and for vertical monotonicity.
#include "geometry/fracture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/boolean_oracle.h"
#include "foundation/error.h"
#include "geometry/point_list_order.h"
#include "support/point_list_fixtures.h"
#include "support/random_shapes.h"

namespace velmar {
namespace {

using oracle::OwnedList;
using oracle::ResultRings;
using oracle::TotalArea2;
using Rings = std::vector<std::vector<Point>>;

// Number of times the boundary turns back in x along the ring (vertical
// edges carry no direction). A vertically monotone piece turns back exactly
// twice: at its left and at its right end.
int TurnsInX(const std::vector<Point>& ring) {
  int first = 0, last = 0, turns = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const int64_t dx = int64_t(ring[(i + 1) % n].x) - ring[i].x;
    const int s = (dx > 0) - (dx < 0);
    if (s == 0) continue;
    if (first == 0) first = s;
    if (last != 0 && s != last) ++turns;
    last = s;
  }
  if (first != 0 && last != first) ++turns;
  return turns;
}

// The lobes of a ring that passes more than once through a position: the
// ring is cut at every repeated position into the loops between.
Rings Lobes(const std::vector<Point>& ring) {
  Rings out;
  std::vector<Point> open;
  for (const Point& p : ring) {
    auto it = std::find(open.begin(), open.end(), p);
    if (it == open.end()) {
      open.push_back(p);
      continue;
    }
    out.emplace_back(it, open.end());
    open.erase(it + 1, open.end());
  }
  out.push_back(open);
  return out;
}

// True when two edges of the ring overlap along a stretch of positive
// length: the ring runs over itself, as a bridge to a hole does.
bool RunsOverItself(const std::vector<Point>& ring) {
  const size_t n = ring.size();
  auto cross = [](Point a, Point b, Point c) {
    return __int128(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) -
           __int128(int64_t(c.x) - a.x) * (int64_t(b.y) - a.y);
  };
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const Point a = ring[i], b = ring[(i + 1) % n];
      const Point c = ring[j], d = ring[(j + 1) % n];
      if (a == b || c == d || cross(a, b, c) != 0 || cross(a, b, d) != 0) continue;
      // Collinear: compare the stretches along the edge's longer axis.
      const bool alongX = std::abs(int64_t(b.x) - a.x) >= std::abs(int64_t(b.y) - a.y);
      auto at = [&](Point p) { return alongX ? p.x : p.y; };
      const int32_t lo = std::max(std::min(at(a), at(b)), std::min(at(c), at(d)));
      const int32_t hi = std::min(std::max(at(a), at(b)), std::max(at(c), at(d)));
      if (lo < hi) return true;
    }
  return false;
}

// Every piece counter-clockwise and vertically monotone, the pieces' area
// the input's area, and every sample point of the input in exactly one
// piece (quarter-unit samples stay off the octilinear edges). With byLobe,
// a piece may touch itself at a vertex where input rings touched (the
// boolean engine's own form of touching regions): each of its lobes must
// then be monotone.
void ExpectFractured(const Rings& input, PSList& result, bool byLobe = false) {
  test::ExpectConsistent(result);
  const Rings pieces = ResultRings(result);
  Box bb;
  for (const auto& piece : pieces) {
    EXPECT_FALSE(RunsOverItself(piece)) << "piece runs back over itself";
    for (const auto& part : byLobe ? Lobes(piece) : Rings{piece}) {
      EXPECT_GT(oracle::Area2(part), 0) << "piece not counter-clockwise";
      EXPECT_EQ(TurnsInX(part), 2) << "piece not vertically monotone";
    }
    for (const Point& p : piece) bb.Extend(p.x, p.y);
  }
  EXPECT_EQ(oracle::ToString(TotalArea2(pieces)),
            oracle::ToString(TotalArea2(input)));
  oracle::ExpectSameCover(input, pieces, bb, 3, 2);
}

TEST(FractureVertical, RectangleIsNotMarked) {
  OwnedList l;
  test::PushRing(l.list, oracle::Rect(0, 0, 10, 5));
  EXPECT_EQ(FractureVertical(l.list, 1), 0);
  EXPECT_EQ(l.list.pointCount, 4);
  EXPECT_TRUE(test::SameCycle(ResultRings(l.list)[0], oracle::Rect(0, 0, 10, 5)));
}

TEST(FractureVertical, EmptyListAndBadForm) {
  OwnedList l;
  EXPECT_EQ(FractureVertical(l.list, 1), 0);
  test::PushRing(l.list, oracle::Rect(0, 0, 10, 5));
  EXPECT_THROW(FractureVertical(l.list, 2), Error);
}

struct ShapeCase {
  const char* name;
  std::vector<Point> ring;
  int n;
  Rings pieces;
};

TEST(FractureVertical, Shapes) {
  const std::vector<Point> ell = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
  const std::vector<Point> u = {{0, 0},   {30, 0},  {30, 20}, {20, 20},
                                {20, 10}, {10, 10}, {10, 20}, {0, 20}};
  // The vertex (5, 0) reaches the top edge, which is joined to it through
  // its previous vertex (0, 10), while its outgoing edge is horizontal.
  const std::vector<Point> wedge = {{5, 0}, {20, 0}, {20, 10}, {0, 10}};
  // Notches from below and from above meet at x = 10: the lower tip (10, 5)
  // is joined straight to the upper tip (10, 15).
  const std::vector<Point> notches = {{0, 0},   {8, 0},   {10, 5},  {12, 0},
                                      {20, 0},  {20, 20}, {12, 20}, {10, 15},
                                      {8, 20},  {0, 20}};
  const std::vector<ShapeCase> cases = {
      {"L cut at its reflex corner", ell, 1,
       {oracle::Rect(0, 0, 10, 20), oracle::Rect(10, 0, 20, 10)}},
      {"U cut at both inner corners", u, 1,
       {oracle::Rect(0, 0, 10, 20), oracle::Rect(10, 0, 20, 10),
        oracle::Rect(20, 0, 30, 20)}},
      {"code 31 skips the cut to a joined horizontal edge", wedge, 1, {wedge}},
      {"code 30 cuts it", wedge, 0,
       {{{0, 10}, {5, 0}, {5, 10}}, oracle::Rect(5, 0, 20, 10)}},
      // Every vertex on a chain gets its cut: (8, 0) and (12, 0) up to the
      // top, (8, 20) and (12, 20) down to the bottom.
      {"facing tips joined directly", notches, 1,
       {oracle::Rect(0, 0, 8, 20),
        {{8, 0}, {10, 5}, {10, 15}, {8, 20}},
        {{10, 5}, {12, 0}, {12, 20}, {10, 15}},
        oracle::Rect(12, 0, 20, 20)}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedList l;
    test::PushRing(l.list, c.ring);
    EXPECT_EQ(FractureVertical(l.list, c.n), 1);
    test::ExpectConsistent(l.list);
    for (PSPoint* p = l.list.head; p; p = p->link) EXPECT_EQ(p->flags, 0);
    Rings got = ResultRings(l.list);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (const auto& want : c.pieces) {
      bool found = false;
      for (const auto& g : got) found = found || test::SameCycle(g, want);
      EXPECT_TRUE(found) << "missing piece starting at (" << want[0].x << ", "
                         << want[0].y << ")";
    }
  }
}

TEST(MarkMonotoneChains, SplitsReflexTurnsInX) {
  // A notch from the right: (5, 5) turns back at the left and is split.
  OwnedList l;
  test::PushRing(l.list, {{0, 0}, {10, 0}, {10, 3}, {5, 5}, {10, 7}, {10, 10}, {0, 10}});
  SortPoints(l.list, ComparePointLess);
  // Only (5, 5) needs a mark: it is split into an upper-chain vertex (cut
  // down) and a lower-chain vertex (cut up). The arms' corners at x = 10
  // are convex turns in x.
  EXPECT_EQ(MarkMonotoneChains(l.list), 2);
  EXPECT_EQ(l.list.pointCount, 8);
  int lower = 0, upper = 0;
  for (PSPoint* p = l.list.head; p; p = p->link) {
    const bool l1 = p->flags & PSPointFlags::LowerChain;
    const bool u1 = p->flags & PSPointFlags::UpperChain;
    lower += l1;
    upper += u1;
    EXPECT_EQ(l1 || u1, p->x == 5 && p->y == 5);
  }
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 1);
  EXPECT_TRUE(IsSortedBy(l.list.head, ComparePoint));
  test::ExpectConsistent(l.list);
}

// A reflex turn in x is told by the turn of its two edges, not by which
// neighbour lies higher: here the notch tip (0, 0) has its far previous
// vertex above its near next vertex, yet the ring turns back into the notch.
TEST(FractureVertical, ReflexTurnWithHigherFarNeighbour) {
  const std::vector<Point> ring = {{-50, -50}, {200, -50}, {200, 80}, {100, 90},
                                   {0, 0},     {10, 20},   {10, 200}, {-50, 200}};
  ASSERT_GT(oracle::Area2(ring), 0);
  OwnedList l;
  test::PushRing(l.list, ring);
  EXPECT_EQ(FractureVertical(l.list, 1), 1);
  test::ExpectConsistent(l.list);
  const Rings pieces = ResultRings(l.list);
  for (const auto& piece : pieces) {
    EXPECT_GT(oracle::Area2(piece), 0);
    EXPECT_EQ(TurnsInX(piece), 2);
  }
  // Cut ends on slanted edges are rounded to the grid.
  EXPECT_NEAR((long double)TotalArea2(pieces), (long double)oracle::Area2(ring),
              2.0L * 8 * 300);
}

// A reflex vertex is split into two coincident vertices; the zero-length
// edge between them is not the "horizontal edge" of the degenerate-cut rule,
// so code 31 still cuts (88, -28) up to the horizontal edge above it.
TEST(FractureVertical, SplitVertexBelowHorizontalEdgeIsCut) {
  const std::vector<Point> ring = {{84, -24}, {88, -28}, {58, -58},
                                   {114, -58}, {114, -2}, {92, -24}};
  ASSERT_GT(oracle::Area2(ring), 0);
  OwnedList l;
  test::PushRing(l.list, ring);
  EXPECT_EQ(FractureVertical(l.list, 1), 1);
  ExpectFractured({ring}, l.list);
}

// Unmerged input: below the L's inner corner lies the top edge of another
// ring, not the L's own lower boundary. That cut is refused instead of
// re-linking the two rings into each other; the rings stay whole and their
// signed areas add up as before.
TEST(FractureVertical, OverlappingInputIsNotRelinkedAcrossRings) {
  const std::vector<Point> ell = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
  const std::vector<Point> box = oracle::Rect(5, 3, 15, 6);
  OwnedList l;
  test::PushRing(l.list, ell);
  test::PushRing(l.list, box);
  FractureVertical(l.list, 0);
  test::ExpectConsistent(l.list);
  EXPECT_NO_THROW(CheckConnectivity(l.list));
  EXPECT_EQ(oracle::ToString(TotalArea2(ResultRings(l.list))),
            oracle::ToString(oracle::Area2(ell) + oracle::Area2(box)));
}

// Random merged octilinear sets with holes: every cut ends on the grid, so
// the pieces cover the input exactly.
TEST(FractureVertical, RandomOctilinearSetsCoverExactly) {
  std::mt19937 rng(8086);
  for (int iter = 0; iter < 60; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    OwnedList l;
    test::MergeRings(test::RandomOctilinearRings(rng, 12, 240, iter % 4 != 0),
                     l.list);
    const Rings input = ResultRings(l.list);
    if (input.empty()) continue;
    FractureVertical(l.list, iter % 2);
    ExpectFractured(input, l.list);
  }
}

// Merged sets where shapes touch at vertices, as merging leaves them: two
// triangles tip to tip (a lower-chain vertex of one on an upper-chain vertex
// of the other), a hole touching its outer ring, a cut that ends exactly on
// a vertex of the boundary above. The touching rings stay apart: no cut of
// zero length ties them together, and a boundary used up by a cut leaves the
// sweep.
TEST(FractureVertical, ShapesTouchingAtVertices) {
  const Rings tips = {{{0, 0}, {20, 0}, {10, 10}}, {{10, 10}, {20, 20}, {0, 20}}};
  const Rings holeTip = {{{0, 0}, {40, 0}, {40, 40}, {20, 30}, {0, 40}},
                         {{20, 30}, {30, 20}, {10, 20}}};
  // The cut up from (33, 6) ends on (33, 8), the right end of the edge above.
  const Rings chain = {{{32, 6}, {33, 4}, {34, 6}, {33, 8}},
                       {{33, 8}, {36, 12}, {33, 10}},
                       {{36, 10}, {38, 12}, {36, 12}},
                       {{37, 14}, {38, 12}, {39, 12}}};
  const Rings* const sets[] = {&tips, &holeTip, &chain};
  for (size_t set = 0; set < std::size(sets); ++set) {
    const Rings* input = sets[set];
    for (int n = 0; n < 2; ++n) {
      // Either order of the rings in the list.
      for (int reversed = 0; reversed < 2; ++reversed) {
        SCOPED_TRACE("set " + std::to_string(set) + " form " +
                     std::to_string(n) + " order " + std::to_string(reversed));
        OwnedList l;
        Rings rings = *input;
        if (reversed) std::reverse(rings.begin(), rings.end());
        for (const auto& r : rings) test::PushRing(l.list, r);
        ASSERT_NO_THROW(FractureVertical(l.list, n));
        ExpectFractured(*input, l.list);
      }
    }
  }
  // The tips each get their own cuts: four triangles with code 30.
  OwnedList l;
  for (const auto& r : tips) test::PushRing(l.list, r);
  FractureVertical(l.list, 0);
  EXPECT_EQ(ResultRings(l.list).size(), 4u);
}

// Merged octilinear sets on a small grid, where shapes touch each other at
// vertices and along edges all the time.
TEST(FractureVertical, DenseSetsWithTouchingShapesCoverExactly) {
  std::mt19937 rng(1170);
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    OwnedList l;
    test::MergeRings(
        test::RandomOctilinearRings(rng, 4 + iter % 20, 20 + iter % 5 * 10, true),
        l.list);
    const Rings input = ResultRings(l.list);
    if (input.empty()) continue;
    ASSERT_NO_THROW(FractureVertical(l.list, iter % 2));
    ExpectFractured(input, l.list, true);
  }
}

// Holes cut open along a vertical line on which notch tips of the outer ring
// (or other holes) also lie: the bridges to the holes run over the line
// where the fracturing cuts, up and down over one another and over the
// notches' vertical edges. Pieces came out tied together along that line
// (not monotone), or joined by a bridge running back over itself.
TEST(FractureVertical, HolesCutOpenAlongCutLines) {
  struct BridgeCase {
    const char* name;
    Rings rings;
    bool cutHoles;
  };
  const std::vector<BridgeCase> cases = {
      // Three rectangles tied by a ring running up and down along x = 24.
      {"rectangles tied along one line",
       {{{24, 56}, {28, 56}, {28, 78}, {24, 78}, {24, 12}, {28, 12},
         {28, 53}, {24, 53}, {24, 18}, {21, 18}, {21, 8}, {24, 8}}},
       false},
      // Notches from the left with their tips at x = 1 and two holes whose
      // left edges lie at x = 1: the bridge from the lower hole runs up
      // through the upper one's.
      {"Manhattan notches and holes on one line",
       {{{0, 0}, {3, 0}, {3, 7}, {2, 7}, {2, 8}, {3, 8}, {3, 9}, {0, 9},
         {0, 8}, {1, 8}, {1, 7}, {0, 7}, {0, 4}, {1, 4}, {1, 3}, {0, 3}},
        oracle::Reversed(oracle::Rect(1, 1, 2, 2)),
        oracle::Reversed(oracle::Rect(1, 5, 2, 6))},
       true},
      {"45-degree notches and holes on one line",
       {{{0, 0}, {12, 0}, {12, 28}, {8, 28}, {8, 32}, {12, 32}, {12, 36},
         {0, 36}, {0, 34}, {4, 30}, {4, 28}, {0, 24}, {0, 18}, {4, 14},
         {4, 12}, {0, 8}},
        {{4, 4}, {4, 8}, {6, 10}, {8, 8}, {8, 4}, {6, 2}},
        {{4, 18}, {4, 22}, {6, 24}, {8, 22}, {8, 18}, {6, 16}}},
       true},
  };
  for (const BridgeCase& c : cases)
    for (int n = 0; n < 2; ++n) {
      SCOPED_TRACE(std::string(c.name) + " form " + std::to_string(n));
      OwnedList l;
      if (c.cutHoles) {
        std::vector<oracle::Ring> rings;
        for (const auto& r : c.rings) rings.push_back(oracle::Ring{r});
        test::MergeRings(rings, l.list);
        BooleanSweep(l.list, nullptr, BooleanOpCode::CutHoles, false);
      } else {
        for (const auto& r : c.rings) test::PushRing(l.list, r);
      }
      ASSERT_NO_THROW(FractureVertical(l.list, n));
      ExpectFractured(c.rings, l.list, true);
    }
}

// Dense merged octilinear sets with their holes cut open: the bridges run
// along vertical lines that notches and other holes share.
TEST(FractureVertical, DenseSetsWithHolesCutOpenCoverExactly) {
  std::mt19937 rng(4242);
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    OwnedList l;
    test::MergeRings(test::RandomOctilinearRings(rng, 60, 40, true), l.list);
    const Rings input = ResultRings(l.list);
    if (input.empty()) continue;
    BooleanSweep(l.list, nullptr, BooleanOpCode::CutHoles, false);
    ASSERT_NO_THROW(FractureVertical(l.list, iter % 2));
    ExpectFractured(input, l.list, true);
    if (HasFailure()) return;
  }
}

// The star generator promises simple counter-clockwise rings: a self-
// crossing or self-touching input would test the fracture outside its
// contract. The brute-force check first on rings whose answer is known,
// then on many draws at the sizes the tests use.
TEST(RandomStarRing, DrawsOnlySimpleCounterClockwiseRings) {
  struct Case {
    const char* name;
    std::vector<Point> ring;
    bool simple;
  };
  const std::vector<Case> cases = {
      {"square", oracle::Rect(0, 0, 10, 10), true},
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}, true},
      {"straight vertex", {{0, 0}, {5, 0}, {10, 0}, {0, 10}}, true},
      {"clockwise", {{0, 0}, {0, 10}, {10, 0}}, false},
      {"figure eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},
      {"vertex on an edge", {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}, false},
      {"vertex visited twice", {{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, false},
      {"edge folding back", {{0, 0}, {10, 0}, {5, 0}, {5, 10}}, false},
      {"two vertices", {{0, 0}, {10, 0}}, false},
      {"repeated vertex", {{0, 0}, {10, 0}, {10, 0}, {0, 10}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::IsSimpleCounterClockwise(c.ring), c.simple);
  }
  struct Draw {
    int32_t r;
    int n;
  };
  std::mt19937 rng(1618);
  for (const Draw d : {Draw{480, 16}, Draw{30, 7}, Draw{10, 3}, Draw{20, 12}}) {
    int faults = 0;
    for (int i = 0; i < 20000; ++i) {
      const std::vector<Point> star = test::RandomStarRing(rng, 500, 500, d.r, d.n);
      if (!test::IsSimpleCounterClockwise(star)) ++faults;
    }
    EXPECT_EQ(faults, 0) << "radius " << d.r << ", " << d.n << " vertices";
  }
}

// Rings at any angle: cut ends are rounded, so only points well away from
// the input's edges are sampled, and the area agrees to the rounding.
TEST(FractureVertical, RandomStarsAreMonotone) {
  std::mt19937 rng(2718);
  for (int iter = 0; iter < 40; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    const std::vector<Point> star = test::RandomStarRing(rng, 500, 500, 480, 16);
    OwnedList l;
    test::PushRing(l.list, star);
    FractureVertical(l.list, 1);
    test::ExpectConsistent(l.list);
    const Rings pieces = ResultRings(l.list);
    for (const auto& piece : pieces) {
      EXPECT_GT(oracle::Area2(piece), 0);
      EXPECT_EQ(TurnsInX(piece), 2);
    }
    const long double want = (long double)oracle::Area2(star);
    const long double got = (long double)TotalArea2(pieces);
    EXPECT_NEAR(got, want, 2.0L * 16 * 1000);  // half a unit per cut end
    for (int32_t x = 30; x < 1000; x += 23)
      for (int32_t y = 31; y < 1000; y += 29) {
        if (oracle::NearRing(x, y, star)) continue;
        ASSERT_EQ(oracle::ResultWinding(pieces, 2 * x, 2 * y),
                  oracle::Winding(star, 2 * x, 2 * y) > 0 ? 1 : 0)
            << "at (" << x << ", " << y << ")";
      }
  }
}


// Pieces of merged rings at any angle: every lobe counter-clockwise and
// vertically monotone, and at quarter-unit points further than two units
// from the input's boundary (cut ends are rounded) the pieces wind once
// where the input is inside and nowhere else.
void ExpectFracturedAnyAngle(const Rings& input, PSList& result) {
  test::ExpectConsistent(result);
  const Rings pieces = ResultRings(result);
  Box bb;
  for (const auto& piece : pieces) {
    EXPECT_FALSE(RunsOverItself(piece)) << "piece runs back over itself";
    for (const auto& part : Lobes(piece)) {
      if (part.size() < 3) continue;
      EXPECT_GT(oracle::Area2(part), 0) << "piece not counter-clockwise";
      EXPECT_EQ(TurnsInX(part), 2) << "piece not vertically monotone";
    }
  }
  for (const auto& ring : input)
    for (const Point& p : ring) bb.Extend(p.x, p.y);
  for (int64_t x4 = 4 * int64_t(bb.x1) + 1; x4 < 4 * int64_t(bb.x2); x4 += 2)
    for (int64_t y4 = 4 * int64_t(bb.y1) + 2; y4 < 4 * int64_t(bb.y2); y4 += 2) {
      bool near = false;
      for (const auto& ring : input)
        if (oracle::NearRing(x4 / 4.0L, y4 / 4.0L, ring)) near = true;
      if (near) continue;
      const int want = oracle::Winding4(input, x4, y4) > 0 ? 1 : 0;
      ASSERT_EQ(oracle::Winding4(pieces, x4, y4), want)
          << "at (" << x4 / 4.0 << ", " << y4 / 4.0 << ")";
    }
}

// Merges the rings, optionally cuts the holes open, and fractures.
void MergeAndFracture(const std::vector<oracle::Ring>& rings, bool cutHoles,
                      int n) {
  OwnedList l;
  test::MergeRings(rings, l.list);
  const Rings input = ResultRings(l.list);
  if (input.empty()) return;
  if (cutHoles) BooleanSweep(l.list, nullptr, BooleanOpCode::CutHoles, false);
  ASSERT_NO_THROW(FractureVertical(l.list, n));
  ExpectFracturedAnyAngle(input, l.list);
}

// Merged self-crossing rings whose result touches itself at vertices, with
// vertices lying on or near any-angle edges where rounded cuts land on them:
// the sweep must keep the order it placed the edges in (it lost it and
// threw), and the cuts must not carry an edge across such a vertex (pieces
// came out not monotone, or clockwise).
TEST(FractureVertical, MergedRingsTouchingThemselvesNearRoundedCuts) {
  using Layer = std::vector<std::vector<Point>>;
  const std::vector<Layer> cases = {
      {{{0, 7}, {15, 16}, {13, 10}, {0, 9}, {15, 13}, {4, 14}}},
      {{{0, 2}, {20, 13}, {7, 6}, {15, 18}, {10, 18}, {5, 12}}},
      {{{1, 1}, {9, 11}, {4, 5}, {3, 4}}},
      {{{15, 13}, {15, 20}, {10, 15}, {20, 5}, {5, 20}, {2, 17}},
       {{13, 3}, {16, 6}, {2, 20}, {6, 16}}},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    for (int cut = 0; cut < 2; ++cut)
      for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("case " + std::to_string(i) + " cut " + std::to_string(cut) +
                     " n " + std::to_string(n));
        std::vector<oracle::Ring> rings;
        for (const auto& r : cases[i]) rings.push_back(oracle::Ring{r});
        MergeAndFracture(rings, cut == 1, n);
      }
}

// Merged layers where a ring passes twice through one position, or a hole
// touches its outer ring at a vertex, and the ring links pair each edge
// arriving there with the edge leaving on the other visit. The vertices then
// looked like reflex turns in x: cuts were made there that tied the lobes
// together, and a piece ran up a cut segment and back down it. Any-angle
// rows are scaled by 8 so that the samples kept off their edges cover them.
TEST(FractureVertical, RingsLinkedAcrossTouchingVertices) {
  struct TouchCase {
    const char* name;
    Rings rings;
    bool octilinear;
  };
  const std::vector<TouchCase> cases = {
      {"45-degree ring touching itself on a strip's edge",
       {{{3, 3}, {1, 3}, {2, 2}, {4, 2}, {2, 0}, {3, 0}, {7, 4}, {9, 4},
         {10, 5}, {10, 7}, {9, 7}, {6, 10}, {6, 4}, {4, 2}}},
       true},
      {"any-angle ring touching itself at a lobe's tip",
       {{{1, 3}, {2, 2}, {4, 2}, {3, 0}, {9, 7}, {4, 2}}},
       false},
      {"any-angle ring touching itself between two lobes",
       {{{7, 7}, {10, 5}, {9, 4}, {11, 3}, {10, 5}, {8, 8}}},
       false},
      {"hole touching its outer ring at a convex vertex",
       {{{16, 6}, {23, 5}, {24, 19}}, {{22, 13}, {23, 5}, {20, 10}}},
       false},
      {"hole touching its outer ring at a reflex vertex",
       {{{24, 13}, {6, 23}, {17, 16}, {7, 8}}, {{16, 13}, {17, 16}, {18, 15}}},
       false},
      // Form 1 gave a piece running down x = 4 from (4, 20), where the
      // hole's corner touches the outer ring, and back up.
      {"octilinear set with a hole touching its outer ring",
       {{{-6, -2}, {2, 6}, {4, 6}, {2, 4}, {10, 4}, {10, 6}, {16, 6},
         {8, 14}, {18, 14}, {10, 22}, {12, 22}, {12, 28}, {10, 26},
         {10, 36}, {-2, 36}, {-2, 26}, {-4, 28}, {-4, 20}, {4, 20},
         {4, 18}, {2, 20}, {2, 12}, {-6, 20}},
        {{0, 24}, {4, 24}, {4, 20}}},
       true},
  };
  for (const TouchCase& c : cases) {
    Rings input = c.rings;
    if (!c.octilinear)
      for (auto& ring : input)
        for (Point& p : ring) p = Point(8 * p.x, 8 * p.y);
    for (int cut = 0; cut < 2; ++cut)
      for (int n = 0; n < 2; ++n)
        for (int reversed = 0; reversed < 2; ++reversed) {
          SCOPED_TRACE(std::string(c.name) + " cut " + std::to_string(cut) +
                       " form " + std::to_string(n) + " order " +
                       std::to_string(reversed));
          OwnedList l;
          Rings rings = input;
          if (reversed) std::reverse(rings.begin(), rings.end());
          for (const auto& r : rings) test::PushRing(l.list, r);
          if (cut) BooleanSweep(l.list, nullptr, BooleanOpCode::CutHoles, false);
          ASSERT_NO_THROW(FractureVertical(l.list, n));
          if (c.octilinear)
            ExpectFractured(input, l.list, true);
          else
            ExpectFracturedAnyAngle(input, l.list);
        }
  }
}

// Seeded random layers merged first: self-crossing rings with vertices on a
// small grid (any-angle, 45-degree and Manhattan), fractured in both forms.
TEST(FractureVertical, RandomMergedLayersAnyAngle) {
  std::mt19937 rng(57);
  for (int iter = 0; iter < 3000; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    const int kind = iter % 3;  // 0 any angle, 1 45-degree, 2 Manhattan
    const int32_t span = 12 + iter % 4 * 4;
    std::uniform_int_distribution<int32_t> coord(0, span);
    std::vector<oracle::Ring> rings(1 + iter % 3);
    for (auto& r : rings) {
      const int count = 3 + int(rng() % 5);
      Point at(coord(rng), coord(rng));
      for (int k = 0; k < count; ++k) {
        Point next(coord(rng), coord(rng));
        if (kind == 2) {
          // Manhattan: a corner between the two points.
          r.pts.push_back(at);
          r.pts.push_back(Point(next.x, at.y));
        } else if (kind == 1) {
          // 45 degrees: a diagonal to the next point's x, clipped to span.
          const int32_t d = next.x - at.x;
          next.y = std::clamp(at.y + (rng() % 2 ? d : -d), 0, span);
          r.pts.push_back(at);
          if (next.y != at.y + d && next.y != at.y - d) next.x = at.x;
        } else {
          r.pts.push_back(at);
        }
        at = next;
      }
      r.pts.erase(std::unique(r.pts.begin(), r.pts.end()), r.pts.end());
      while (r.pts.size() > 1 && r.pts.front() == r.pts.back()) r.pts.pop_back();
    }
    std::erase_if(rings, [](const oracle::Ring& r) { return r.pts.size() < 3; });
    if (rings.empty()) continue;
    MergeAndFracture(rings, iter % 4 == 3, iter % 2);
    if (HasFatalFailure()) return;
  }
}

// True when two edges of the rings cross at a point inside both: a cut that
// passed an edge between a vertex and the boundary it should end on.
bool EdgesCross(const Rings& rings) {
  std::vector<std::pair<Point, Point>> edges;
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) edges.push_back({r[i], r[(i + 1) % r.size()]});
  auto side = [](Point a, Point b, Point c) {
    const __int128 v = __int128(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) -
                       __int128(int64_t(c.x) - a.x) * (int64_t(b.y) - a.y);
    return (v > 0) - (v < 0);
  };
  for (size_t i = 0; i < edges.size(); ++i)
    for (size_t j = i + 1; j < edges.size(); ++j) {
      const auto [a, b] = edges[i];
      const auto [c, d] = edges[j];
      if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return true;
    }
  return false;
}

// Many rings at one place, far more than the sweep's local searches pass:
// a fan of wedges (every other one with a hole) touching only at a common
// apex, as merging leaves them, fractured against the full oracle; and
// stacks of identical rings (a shape drawn many times, cells placed on one
// another), every other copy with a hole, the copies started at different
// vertices. A stack overlaps itself, which the fracture does not cut into
// monotone pieces; it must still close every ring, keep the signed area of
// the input and cut across no edge. The stacked shapes have every cut end
// on the grid.
TEST(FractureVertical, ManyRingsAtOnePlace) {
  struct PlaceCase {
    const char* name;
    Rings rings;
    bool stacked;
  };
  std::vector<PlaceCase> cases;
  {
    Rings fan;
    constexpr int kWedges = 32;
    constexpr double kPi = 3.14159265358979323846;
    auto at = [](double a, double r) {
      return Point(int32_t(std::lround(r * std::cos(a))), int32_t(std::lround(r * std::sin(a))));
    };
    for (int k = 0; k < kWedges; ++k) {
      const double a = 2 * kPi * (k + 0.1) / kWedges, b = 2 * kPi * (k + 0.7) / kWedges;
      fan.push_back({Point(0, 0), at(a, 90), at(b, 90)});
      if (k % 2 == 0) {
        const double m = (a + b) / 2;
        fan.push_back({at(m, 45), at(m + 0.04, 75), at(m - 0.04, 75)});
      }
    }
    cases.push_back({"fan of wedges touching at their apex", fan, false});
  }
  const struct {
    const char* name;
    std::vector<Point> outer, hole;  // hole clockwise
  } stacks[] = {
      {"stack, any angle", {{0, 0}, {1000, 300}, {200, 900}}, {{300, 300}, {352, 500}, {600, 352}}},
      {"stack, 45 degrees",
       {{0, 0}, {600, 0}, {900, 300}, {300, 300}},
       {{300, 100}, {400, 200}, {600, 200}, {500, 100}}},
  };
  constexpr int kHeight = 40;
  auto startedAt = [](std::vector<Point> r, int k) {
    std::rotate(r.begin(), r.begin() + k % int(r.size()), r.end());
    return r;
  };
  for (const auto& st : stacks) {
    Rings rings;
    for (int k = 0; k < kHeight; ++k) {
      rings.push_back(startedAt(st.outer, k));
      if (k % 2 == 0) rings.push_back(startedAt(st.hole, k));
    }
    cases.push_back({st.name, rings, true});
  }
  for (const PlaceCase& c : cases)
    for (int n = 0; n < 2; ++n) {
      SCOPED_TRACE(std::string(c.name) + " form " + std::to_string(n));
      OwnedList l;
      for (const auto& r : c.rings) test::PushRing(l.list, r);
      ASSERT_NO_THROW(FractureVertical(l.list, n));
      if (!c.stacked) {
        ExpectFracturedAnyAngle(c.rings, l.list);
        continue;
      }
      test::ExpectConsistent(l.list);
      EXPECT_NO_THROW(CheckConnectivity(l.list));
      const Rings pieces = ResultRings(l.list);
      EXPECT_FALSE(EdgesCross(pieces));
      EXPECT_EQ(oracle::ToString(TotalArea2(pieces)), oracle::ToString(TotalArea2(c.rings)));
    }
}

}  // namespace
}  // namespace velmar
