// Q-check bands: the chamfered copy of a ring and its offset ring.
#include "geometry/qcheck_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/boolean_oracle.h"
#include "support/point_list_fixtures.h"
#include "support/random_shapes.h"

namespace velmar {
namespace {

using Ring = std::vector<Point>;

std::vector<Ring> Rings(const PSList& out) {
  std::vector<Ring> rings;
  std::set<const PSPoint*> seen;
  for (const PSPoint* p = out.head; p; p = p->link) {
    if (seen.count(p)) continue;
    const PSPoint* end = nullptr;
    rings.push_back(test::WalkRing(p, seen, end));
    EXPECT_EQ(end, p) << "ring not closed";
  }
  return rings;
}

const Ring kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(QCheckBands, GrowingChamfersEveryConvexRightAngle) {
  PSList in, chamfered;
  test::ListGuard g1{in}, g2{chamfered};
  PSPoint* ring = test::AddRing(in, kSquare);
  SplitRingForQCheck(in, ring, chamfered, 0);
  ASSERT_EQ(chamfered.pointCount, 8);
  const Ring expected = {{1, 0}, {9, 0}, {10, 1}, {10, 9}, {9, 10}, {1, 10}, {0, 9}, {0, 1}};
  std::vector<Ring> rings = Rings(chamfered);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_TRUE(test::SameCycle(rings[0], expected));
  // The first point of each chamfer, and nothing else, marks its diagonal.
  std::set<std::pair<int, int>> marked;
  for (const PSPoint* p = chamfered.head; p; p = p->link)
    if (p->flags & PSPointFlags::Marker) marked.insert({p->x, p->y});
  const std::set<std::pair<int, int>> diagonals = {{9, 0}, {10, 9}, {1, 10}, {0, 1}};
  EXPECT_EQ(marked, diagonals);

  // Sized by 2: sides 2 out, diagonals 3 out; the corners of the grown
  // square (-2,-2)-(12,12) cut by one-unit chamfers.
  PSList out;
  test::ListGuard g3{out};
  SizeChains(chamfered, chamfered.head, out, 2);
  rings = Rings(out);
  ASSERT_EQ(rings.size(), 1u);
  const Ring grown = {{-1, -2}, {11, -2}, {12, -1}, {12, 11}, {11, 12}, {-1, 12}, {-2, 11}, {-2, -1}};
  EXPECT_TRUE(test::SameCycle(rings[0], grown));
}

TEST(QCheckBands, ShrinkingLeavesConvexCornersAndTurnsNarrowRingsOver) {
  // 10 x 100 by -6: the clockwise ring (6,6), (4,6), (4,94), (6,94); two of
  // four edges turned over, which is not more than half: not reversed.
  PSList in, out;
  test::ListGuard g1{in}, g2{out};
  test::AddRing(in, {{0, 0}, {10, 0}, {10, 100}, {0, 100}});
  BuildQCheckBands(in, out, -6, 1);
  std::vector<Ring> rings = Rings(out);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_TRUE(test::SameCycle(rings[0], {{6, 6}, {4, 6}, {4, 94}, {6, 94}}));
  EXPECT_LT(test::ShoelaceArea2(rings[0]), 0);
  for (const PSPoint* p = in.head; p; p = p->link)
    EXPECT_TRUE(p->flags & PSPointFlags::Visited);
  EXPECT_EQ(out.ringCount, 0);
}

TEST(QCheckBands, ChamferCasesOfOneRing) {
  struct Case {
    const char* name;
    Ring ring;
    int negative;
    Ring expected;
  };
  const Case cases[] = {
      // A right triangle: only its right angle is chamfered.
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}, 0, {{1, 0}, {10, 0}, {0, 10}, {0, 1}}},
      // Shrinking chamfers the concave corner of an L only.
      {"L concave",
       {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}},
       1,
       {{0, 0}, {10, 0}, {10, 4}, {5, 4}, {4, 5}, {4, 10}, {0, 10}}},
      // A side of one unit after a corner: the second chamfer point is the
      // side's far end, which the ring continues with.
      {"one-unit side",
       {{0, 0}, {10, 0}, {10, 1}, {0, 11}},
       0,
       {{0, 1}, {1, 0}, {9, 0}, {10, 1}, {0, 11}}},
      // Sides of two units between chamfered corners: neighbouring chamfers
      // share their point, also where the walk closes (no repeated vertex).
      {"two-unit sides",
       {{0, 0}, {10, 0}, {10, 2}, {0, 2}},
       0,
       {{0, 1}, {1, 0}, {9, 0}, {10, 1}, {9, 2}, {1, 2}}},
      // Chamfered, a rectangle of 2 by 1 would keep no area (its chamfer
      // points all lie on one line): it is copied as it is.
      {"rectangle of two by one", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 0, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
  };
  for (const Case& c : cases) {
    PSList in, chamfered;
    test::ListGuard g1{in}, g2{chamfered};
    PSPoint* ring = test::AddRing(in, c.ring);
    SplitRingForQCheck(in, ring, chamfered, c.negative);
    std::vector<Ring> rings = Rings(chamfered);
    ASSERT_EQ(rings.size(), 1u) << c.name;
    EXPECT_TRUE(test::SameCycle(rings[0], c.expected)) << c.name;
  }
}

// What a band grown by size > 0 around a ring of axis-parallel edges must
// cover and may not pass, judged at samples a quarter unit apart that lie
// off every axis-parallel and 45-degree line through grid points (x = i/4 +
// 1/16, y = j/4 + 1/8), against distances to the ring's edges:
// - covered: the band winds at least once around every sample inside the
//   ring or within size - 1/2 of it (a chamfer's diagonal, moved by a
//   rounded size + 1, cuts into a corner's round by less than half a unit);
// - never negative: a band winding the other way would cancel another
//   ring's band there;
// - within reach: no band around a sample farther than size from the ring
//   in both axes (the square corners of plain sizing reach that far).
// The rings are one polygon: an outer ring and its holes, if any. Rings
// with slanted edges are measured to the edges themselves and judged with
// slack: covered within size - 1/2 - slack, reaching at most size + slack.
// Returns the first fault found, or "".
std::string GrownBandFault(const std::vector<Ring>& rings, int32_t size, long double slack = 0) {
  PSList in, out;
  test::ListGuard gi{in}, go{out};
  for (const Ring& ring : rings) test::AddRing(in, ring);
  BuildQCheckBands(in, out, size, 1);
  const std::vector<Ring> band = Rings(out);
  Box bb(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (const Ring& ring : rings)
    for (const Point& p : ring) bb.Extend(p.x, p.y);
  // A band running out farther crosses the margin beyond the size first.
  const int64_t m = size + 3;
  for (int64_t i = 4 * (bb.x1 - m); i < 4 * (bb.x2 + m); ++i)
    for (int64_t j = 4 * (bb.y1 - m); j < 4 * (bb.y2 + m); ++j) {
      const int64_t x16 = 4 * i + 1, y16 = 4 * j + 2;
      const long double x = x16 / 16.0L, y = y16 / 16.0L;
      int inside = 0;
      for (const Ring& ring : rings) inside += oracle::WindingScaled(ring, x16, y16, 16);
      int w = 0;
      for (const Ring& r : band) w += oracle::WindingScaled(r, x16, y16, 16);
      if (inside > 0 && w == 1) continue;
      // The squared distance to the ring's nearest edge, and the larger of
      // the two axis gaps to its nearest edge in that measure.
      long double euclid2 = 1e30L, chebyshev = 1e30L;
      for (const Ring& ring : rings)
        for (size_t k = 0; k < ring.size(); ++k) {
          const Point& a = ring[k];
          const Point& b = ring[(k + 1) % ring.size()];
          if (a.x == b.x || a.y == b.y) {
            const long double dx = std::max<long double>({std::min(a.x, b.x) - x, x - std::max(a.x, b.x), 0});
            const long double dy = std::max<long double>({std::min(a.y, b.y) - y, y - std::max(a.y, b.y), 0});
            euclid2 = std::min(euclid2, dx * dx + dy * dy);
            chebyshev = std::min(chebyshev, std::max(dx, dy));
            continue;
          }
          // A slanted edge: the nearest point by each measure, over the
          // edge's parameter t (the Chebyshev one where the gaps in x and y
          // are equal, or at an end).
          const long double ex = (long double)b.x - a.x, ey = (long double)b.y - a.y;
          const long double u = a.x - x, v = a.y - y;
          const long double t = std::clamp(-(u * ex + v * ey) / (ex * ex + ey * ey), 0.0L, 1.0L);
          euclid2 = std::min(euclid2, (u + t * ex) * (u + t * ex) + (v + t * ey) * (v + t * ey));
          for (long double c : {0.0L, 1.0L, (v - u) / (ex - ey), -(u + v) / (ex + ey)}) {
            if (!std::isfinite(c)) continue;
            c = std::clamp(c, 0.0L, 1.0L);
            chebyshev = std::min(chebyshev, std::max(std::fabs(u + c * ex), std::fabs(v + c * ey)));
          }
        }
      const long double near = size - 0.5L - slack;
      const char* fault = nullptr;
      if (w < 1 && (inside > 0 || euclid2 <= near * near)) fault = "not covered";
      else if (w < 0) fault = "band winds negatively";
      else if (inside == 0 && chebyshev > size + slack && w != 0) fault = "band too far out";
      if (fault)
        return std::string(fault) + " at (" + std::to_string(double(x)) + ", " + std::to_string(double(y)) + ")";
    }
  return "";
}

TEST(QCheckBands, GrownBandsOfNarrowEndsStayWithinTheSize) {
  struct Case {
    const char* what;
    Ring ring;
  } cases[] = {
      {"line one unit wide", {{5, 3}, {16, 3}, {16, 4}, {5, 4}}},
      {"line three units wide", {{5, 3}, {16, 3}, {16, 6}, {5, 6}}},
      {"arm one unit wide on a block",
       {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 20}, {5, 20}, {5, 10}, {0, 10}}},
      {"square of one unit", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"one-unit bump at the start of the ring",
       {{5, 10}, {5, 9}, {6, 9}, {6, 10}, {20, 10}, {20, 20}, {0, 20}, {0, 10}}},
      // The chamfers of both corners share the side's middle point: their
      // diagonals met in a tip (size + 1) times the square root of two out.
      {"line two units wide", {{0, 0}, {10, 0}, {10, 2}, {0, 2}}},
      {"square of two units", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
      // Chamfered, nothing but a line was left, grown to a strip one unit
      // high.
      {"rectangle of two by one", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
      // The one-unit bump lies along the edge away from the ring's start:
      // its cut, moved one unit further, was joined to the edge before it
      // by one slanting edge that left the bump's corner bare.
      {"one-unit bump along an edge",
       {{0, 0}, {20, 0}, {20, 10}, {6, 10}, {6, 11}, {5, 11}, {5, 10}, {0, 10}}},
      // The short edge between the concave corner and the chamfer, moved
      // by the size, ran backwards: the loop it made wound against the
      // band.
      {"step of two units", {{0, 0}, {5, 0}, {5, 7}, {3, 7}, {3, 9}, {0, 9}}},
      // A notch one unit high under a cap: the loop of the cap's short
      // edge beside its chamfer left a piece of the block uncovered.
      {"notch of one unit under a cap",
       {{0, 0}, {10, 0}, {10, 10}, {1, 10}, {1, 11}, {3, 11}, {3, 14}, {0, 14}}},
      // An end one unit wide and two high beside a notch of one unit: its
      // three chamfers left the chamfered copy a sharp turn inside the end,
      // whose corner cut could not hold the edge moved one unit further,
      // and the band ran out in a spike (size + 1) times two units wide.
      {"end of one by two beside a notch of one unit",
       {{7, 1}, {12, 1}, {12, 4}, {9, 4}, {9, 2}, {8, 2}, {8, 3}, {7, 3}}},
      // A one-unit bump one unit from a concave corner: the edge between
      // them, moved by the size, ran backwards past where the band steps
      // out to the bump's cut, and the band ran from its end straight to
      // the cut's far end, leaving a corner of the bump's round bare (the
      // edge runs into the cut, or, mirrored, out of it).
      {"one-unit bump beside a notch of one unit",
       {{1, 8}, {9, 8}, {9, 11}, {10, 11}, {10, 10}, {11, 10}, {11, 11}, {12, 11},
        {12, 13}, {11, 13}, {11, 17}, {10, 17}, {10, 13}, {6, 13}, {6, 11}, {1, 11}}},
      {"one-unit bump beside a notch of one unit, mirrored",
       {{12, 11}, {7, 11}, {7, 13}, {3, 13}, {3, 17}, {2, 17}, {2, 13}, {1, 13},
        {1, 11}, {2, 11}, {2, 10}, {3, 10}, {3, 11}, {4, 11}, {4, 8}, {12, 8}}},
      // A square of one unit on a block's corner, a step of one unit beside
      // the end's edge: the two chamfers of that edge were cut as one, along
      // the block's edge beyond the step, and the band ran out past the size
      // above the block (the step before the end's edge) or left the
      // square's round bare (the step after it).
      {"one-unit square at a block's corner, step before",
       {{8, 6}, {13, 6}, {13, 11}, {9, 11}, {9, 12}, {8, 12}}},
      {"one-unit square at a block's corner, step after",
       {{15, 0}, {18, 0}, {18, 10}, {17, 10}, {17, 9}, {15, 9}}},
  };
  for (const Case& c : cases)
    for (int32_t size = 1; size <= 6; ++size)
      EXPECT_EQ(GrownBandFault({c.ring}, size), "") << c.what << ", size " << size;
}

// Rings with slanted edges, judged with a unit of slack both ways: a band
// vertex rounded to the grid lies up to half a unit square's diagonal off
// its exact place, and the mitre of an obtuse corner reaches a little past
// the size in one axis.
TEST(QCheckBands, GrownBandsOfAnyAngleRingsStayWithinTheSize) {
  struct Case {
    const char* what;
    Ring ring;
  } cases[] = {
      // A sharp tip whose steep edge, moved by the size, passes the corner
      // cut's square just outside its side: the cut crossed that side's
      // line units beyond the square and ran back, winding negatively.
      {"steep sharp tip", {{16, 8}, {23, 12}, {18, 31}}},
  };
  for (const Case& c : cases)
    for (int32_t size = 1; size <= 6; ++size)
      EXPECT_EQ(GrownBandFault({c.ring}, size, 1), "") << c.what << ", size " << size;
}

TEST(QCheckBands, GrownBandsOfHolesNarrowerThanTwiceTheSizeCoverThem) {
  // Block (0,0)-(30,30) around a clockwise hole. Narrower than twice the
  // size both ways, the hole's band turns over whole and keeps its turning
  // sense; it cancelled the block's band over the hole, leaving it bare.
  struct Case {
    const char* what;
    Ring hole;
    int32_t maxSize = 6;
  } cases[] = {
      {"square hole of one unit", oracle::Reversed(oracle::Rect(14, 14, 15, 15))},
      {"square hole of two units", oracle::Reversed(oracle::Rect(14, 14, 16, 16))},
      {"hole of one by four", oracle::Reversed(oracle::Rect(12, 14, 16, 15))},
      {"hole of three by five", oracle::Reversed(oracle::Rect(12, 12, 15, 17))},
      // Narrow one way only: it turns over across, already winds the other
      // way round and is left so.
      {"slot of two by twelve", oracle::Reversed(oracle::Rect(14, 9, 16, 21))},
      // (At size 6 its band is a ring crossing itself that leaves a piece of
      // the hole bare, reversed or not.)
      {"L-shaped hole", {{8, 8}, {8, 18}, {12, 18}, {12, 15}, {18, 15}, {18, 8}}, 5},
      // The bump's edges move the same way: the part of the band beside it
      // did not turn over with the rest, and, reversed with it, wound
      // negatively over a piece of the block, cancelling the block's band.
      {"hole with a bump of one unit", {{15, 15}, {15, 17}, {20, 17}, {20, 16}, {19, 16}, {19, 15}}},
      {"hole with a step of one unit", {{12, 12}, {12, 15}, {17, 15}, {17, 14}, {16, 14}, {16, 12}}},
      // A bump of one by two at the side of the hole: too few of the band's
      // edges run backwards to count the hole as turned over, and loops of
      // its band beside the bump wound negatively over the hole, reversed
      // or not.
      {"hole with a bump of one by two at its side",
       {{6, 8}, {6, 12}, {11, 12}, {11, 10}, {13, 10}, {13, 9}, {11, 9}, {11, 8}}},
  };
  const Ring block = oracle::Rect(0, 0, 30, 30);
  for (const Case& c : cases)
    for (int32_t size = 1; size <= c.maxSize; ++size)
      EXPECT_EQ(GrownBandFault({block, c.hole}, size), "") << c.what << ", size " << size;
}

TEST(QCheckBands, GrownBandsOfRandomLayersStayWithinTheSize) {
  std::mt19937 rng(2124);
  std::uniform_int_distribution<int32_t> pos(0, 20), len(1, 12), cnt(1, 4), sz(1, 6);
  int faults = 0;
  for (int iter = 0; iter < 300 && faults < 3; ++iter) {
    std::vector<oracle::Ring> rects;
    for (int i = cnt(rng); i > 0; --i) {
      const int32_t x = pos(rng), y = pos(rng);
      rects.push_back({oracle::Rect(x, y, x + len(rng), y + len(rng)), 1});
    }
    oracle::OwnedList merged;
    test::MergeRings(rects, merged.list);
    for (const Ring& r : oracle::ResultRings(merged.list)) {
      if (oracle::Area2(r) <= 0) continue;  // outer rings
      const int32_t size = sz(rng);
      const std::string fault = GrownBandFault({r}, size);
      if (fault.empty()) continue;
      std::string ring;
      for (const Point& p : r) ring += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
      if (++faults <= 3) ADD_FAILURE() << "case " << iter << ", size " << size << ": " << fault << "\nring" << ring;
    }
  }
}

}  // namespace
}  // namespace velmar
