// Sizing of rings: fixed cases, a raster dilation/erosion oracle on random
// manhattan layers, moved-edge distances of octilinear rings and distance
// bands of any-angle rings; an exact row oracle for any-angle and 45-degree
// rings.
#include "geometry/sizing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/rounding.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_order.h"
#include "support/boolean_oracle.h"
#include "support/point_list_fixtures.h"
#include "support/random_shapes.h"

namespace velmar {
namespace {

using oracle::OwnedList;
using oracle::ResultRings;
using oracle::Winding4;
using Rings = std::vector<std::vector<Point>>;

// Sizes the rings (smoothing on unless asked otherwise) and merges the
// result (code 0).
Rings SizeAndMerge(const Rings& rings, int32_t size, int smooth = 1) {
  OwnedList in, sized, merged;
  for (const auto& r : rings) test::AddRing(in.list, r);
  SizeList(in.list, sized.list, size, smooth);
  BooleanSweepAsDrawn(sized.list, &merged.list, BooleanOpCode::Merge);
  return ResultRings(merged.list);
}

Rings SizeOnly(const Rings& rings, int32_t size, int smooth = 1) {
  OwnedList in, sized;
  for (const auto& r : rings) test::AddRing(in.list, r);
  SizeList(in.list, sized.list, size, smooth);
  return ResultRings(sized.list);
}

TEST(SizeList, FixedSquares) {
  const std::vector<Point> square = oracle::Rect(0, 0, 10, 10);
  {
    Rings out = SizeOnly({square}, 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(test::SameCycle(out[0], oracle::Rect(-3, -3, 13, 13)));
  }
  {
    // All four edges turn over and none can go: the square is shrunk out
    // of existence, nothing of positive winding is left.
    Rings out = SizeOnly({square}, -8);
    EXPECT_LE(double(oracle::TotalArea2(out)), 0.0);
    EXPECT_TRUE(SizeAndMerge({square}, -8).empty());
  }
  {
    // Size 0 gives each ring back.
    std::vector<Point> l = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 40}, {0, 40}};
    std::vector<Point> tri = {{50, 0}, {90, 7}, {61, 33}};
    Rings out = SizeOnly({l, tri}, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(test::SameCycle(out[0], l) || test::SameCycle(out[1], l));
    EXPECT_TRUE(test::SameCycle(out[0], tri) || test::SameCycle(out[1], tri));
  }
}

TEST(SizeList, MarksInputKeepsRingCountClearsTurnMarks) {
  OwnedList in, out;
  test::AddRing(in.list, oracle::Rect(0, 0, 10, 10));
  test::AddRing(in.list, {{20, 0}, {40, 0}, {30, 2}});  // sharp ends
  PSPoint* chain = test::AddChain(in.list, {{0, 50}, {10, 50}, {10, 60}});
  test::AddRing(out.list, oracle::Rect(100, 100, 110, 110));
  SizeList(in.list, out.list, -3, 1);
  EXPECT_EQ(in.list.pointCount, 10);
  for (PSPoint* p = in.list.head; p; p = p->link) {
    const bool onChain = p == chain || p == chain->next || p == chain->next->next;
    EXPECT_EQ(bool(p->flags & PSPointFlags::Visited), !onChain);
  }
  EXPECT_EQ(chain->next->next->x, 10);
  EXPECT_EQ(chain->next->next->y, 60);
  EXPECT_EQ(out.list.ringCount, 1);
  test::ExpectConsistent(out.list);
  for (PSPoint* p = out.list.head; p; p = p->link) {
    EXPECT_EQ(p->flags, 0);
    EXPECT_TRUE(p->y < 45 || p->y >= 100) << "the open chain was sized";
  }
}

// A sharp convex vertex grown by a, and a sharp concave one shrunk by a,
// are cut by the square of half-size a around the vertex: every output
// point near the vertex lies in that square, and the output never reaches
// the miter point.
TEST(SizeList, CornerCutsStayInsideTheSquare) {
  struct Case {
    std::vector<Point> ring;
    Point vertex;
    int32_t size;
  };
  const std::vector<Case> cases = {
      // Sharp convex apexes, pointing right, up, left, down, and oblique.
      {{{0, 0}, {200, 20}, {0, 40}}, {200, 20}, 7},
      {{{0, 0}, {40, 0}, {20, 200}}, {20, 200}, 5},
      {{{200, 0}, {200, 40}, {0, 20}}, {0, 20}, 9},
      {{{20, 0}, {40, 200}, {0, 200}}, {20, 0}, 4},
      {{{0, 0}, {30, 10}, {300, 300}}, {300, 300}, 11},
      // A sharp concave notch (V-shaped cut into the top) shrunk.
      {{{0, 0}, {300, 0}, {300, 200}, {160, 200}, {150, 20}, {140, 200}, {0, 200}},
       {150, 20},
       -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vertex.x) + "," + std::to_string(c.vertex.y));
    const int32_t a = std::abs(c.size);
    Rings out = SizeOnly({c.ring}, c.size);
    ASSERT_EQ(out.size(), 1u);
    int near = 0;
    for (const Point& p : out[0]) {
      const int64_t dx = std::abs(int64_t(p.x) - c.vertex.x);
      const int64_t dy = std::abs(int64_t(p.y) - c.vertex.y);
      if (dx <= 3 * a && dy <= 3 * a) {
        ++near;
        EXPECT_LE(dx, a) << p.x << "," << p.y;
        EXPECT_LE(dy, a) << p.x << "," << p.y;
      }
    }
    EXPECT_GE(near, 2);
  }
  // With smoothing off nothing is cut: the miter point of the first apex
  // lies far beyond the square.
  Rings miter = SizeOnly({{{0, 0}, {200, 20}, {0, 40}}}, 7, 0);
  int32_t maxX = INT32_MIN;
  for (const Point& p : miter[0]) maxX = std::max(maxX, p.x);
  EXPECT_GT(maxX, 250);
}

// Parallel moved edges: a collinear vertex emits nothing (the ring keeps
// its shape); a spike that doubles back gets a flat cap.
TEST(SizeList, ParallelEdges) {
  Rings out = SizeOnly({{{0, 0}, {10, 0}, {20, 0}, {20, 20}, {0, 20}}}, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(test::SameCycle(out[0], oracle::Rect(-2, -2, 22, 22)));
  // A hair of zero width sticking out of the right side of a square.
  Rings cap = SizeAndMerge(
      {{{0, 0}, {20, 0}, {20, 10}, {40, 10}, {20, 10}, {20, 20}, {0, 20}}}, 2);
  oracle::i128 area = oracle::TotalArea2(cap);
  // Square grown by 2 (24 x 24) plus the hair grown into a strip 4 wide,
  // capped flat at its end x = 40: 18 x 4 outside the square.
  EXPECT_EQ(double(area), 2.0 * (24 * 24 + 18 * 4));
}

TEST(SizeList, CoordinateLeavingInt32Throws) {
  OwnedList in, out;
  test::AddRing(in.list, oracle::Rect(INT32_MAX - 10, 0, INT32_MAX - 1, 10));
  try {
    SizeList(in.list, out.list, 100, 1);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.Unit(), "DRC");
  }
}

// The rings moved by (dx, dy).
Rings Moved(Rings rings, int64_t dx, int64_t dy) {
  for (auto& r : rings)
    for (Point& p : r) p = Point(int32_t(p.x + dx), int32_t(p.y + dy));
  return rings;
}

// Rings at the ends of the int32 range shrunk: the ends of their moved
// edges, the points that tell a vertex's sharpness and the turned-over
// offset of a ring shrunk away lie past the range, the sized rings do not.
// Sizing works on coordinate differences, so each ring must size as the
// same ring moved away from the ends does, moved back; a rectangle's
// result is also checked against its exact shrunk area.
TEST(SizeList, ShrinkingNextToTheRangeEndsSizesAsAwayFromThem) {
  const int32_t M = INT32_MAX, m = INT32_MIN;
  struct Case {
    const char* what;
    std::vector<Point> ring;
    int32_t size;
  };
  const Case cases[] = {
      {"square in the top right corner", oracle::Rect(M - 100, M - 100, M, M), -1},
      {"square in the bottom left corner", oracle::Rect(m, m, m + 100, m + 100), -1},
      {"rectangle along the right end", oracle::Rect(M - 10, 0, M, 1000), -3},
      {"45-degree triangle in the top right corner", {{M - 100, M - 100}, {M, M - 100}, {M, M}}, -1},
      {"45-degree triangle in the bottom left corner", {{m, m}, {m + 100, m}, {m, m + 100}}, -2},
      {"any-angle triangle at the top end", {{0, M - 100}, {90, M - 93}, {7, M}}, -3},
      {"square shrunk away at the right end", oracle::Rect(M - 100, 0, M, 100), -500},
      {"45-degree triangle shrunk away at the bottom end", {{0, m}, {118, m}, {118, m + 118}}, -500},
      {"any-angle triangle shrunk away at the left end", {{m, 0}, {m + 90, 7}, {m + 7, 100}}, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t dx = c.ring[0].x > 0 ? -(int64_t(1) << 30) : (c.ring[0].x < -(1 << 29) ? (1 << 30) : 0);
    const int64_t dy = c.ring[0].y > (1 << 29) ? -(int64_t(1) << 30) : (c.ring[0].y < -(1 << 29) ? (1 << 30) : 0);
    const Rings want = Moved(SizeAndMerge(Moved({c.ring}, dx, dy), c.size), -dx, -dy);
    Rings got;
    try {
      got = SizeAndMerge({c.ring}, c.size);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Unit() << ": " << e.Message();
      continue;
    }
    EXPECT_TRUE(test::SameCycleSet(got, want)) << got.size() << " rings against " << want.size();
    if (c.ring.size() == 4) {
      const int64_t w = int64_t(c.ring[2].x) - c.ring[0].x + 2 * int64_t(c.size);
      const int64_t h = int64_t(c.ring[2].y) - c.ring[0].y + 2 * int64_t(c.size);
      const oracle::i128 area2 = w > 0 && h > 0 ? 2 * oracle::i128(w) * h : 0;
      EXPECT_TRUE(oracle::TotalArea2(got) == area2) << oracle::ToString(oracle::TotalArea2(got));
    }
  }
}

// A size of -2^31 has no magnitude in int32: it shrinks every
// counter-clockwise ring away, the ring over the whole range too, and grows
// a clockwise ring past the range, which is reported.
TEST(SizeList, SizeOfTheLeastInt32) {
  const int32_t M = INT32_MAX, m = INT32_MIN;
  try {
    EXPECT_TRUE(SizeOnly({oracle::Rect(m, m, M, M), oracle::Rect(0, 0, 10, 10),
                          {{M - 100, M - 100}, {M, M - 100}, {M, M}}},
                         m)
                    .empty());
  } catch (const Error& e) {
    ADD_FAILURE() << e.Unit() << ": " << e.Message();
  }
  OwnedList in, out;
  test::AddRing(in.list, oracle::Reversed(oracle::Rect(0, 0, 10, 10)));
  try {
    SizeList(in.list, out.list, m, 1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.Unit(), "DRC");
    EXPECT_STREQ(e.Message(), "Coordinate out of range");
  }
}

// Sizes and merges rings next to the ends of the range and expects the
// result of the same rings moved by (dx, dy), sized, merged and moved back.
void ExpectSizesAsMovedBack(const Rings& rings, int32_t size, int64_t dx, int64_t dy) {
  const Rings want = Moved(SizeAndMerge(Moved(rings, dx, dy), size), -dx, -dy);
  ASSERT_FALSE(want.empty());
  Rings got;
  try {
    got = SizeAndMerge(rings, size);
  } catch (const Error& e) {
    ADD_FAILURE() << e.Unit() << ": " << e.Message();
    return;
  }
  EXPECT_TRUE(test::SameCycleSet(got, want)) << got.size() << " rings against " << want.size();
}

// A hole that a shrink grows past an end of the range, inside a ring the
// shrink keeps: sizes of half the range and more, and a small one. Past the
// range no ring of positive winding is left for the hole to cut, so the
// layer must size as the same layer moved away from the ends, moved back.
TEST(SizeList, HoleGrownPastTheRangeEndsSizesAsAwayFromThem) {
  const int32_t M = INT32_MAX, m = INT32_MIN;
  const int32_t G = 1 << 30;
  struct Case {
    const char* what;
    Rings rings;
    int32_t size;
  };
  const Case cases[] = {
      {"hole at the right end, shrink 2^30 - 1000",
       {oracle::Rect(0, 0, M, M), oracle::Reversed(oracle::Rect(M - 300, 1000, M - 100, 2000))},
       -(G - 1000)},
      {"hole in the top right corner, shrink 2^29",
       {oracle::Rect(0, 0, M, M),
        oracle::Reversed(oracle::Rect(M - 3000, M - 3000, M - 1000, M - 2000))},
       -(G / 2)},
      {"45-degree hole in the bottom left corner, shrink 2^28",
       {oracle::Rect(m, m, -1, -1), oracle::Reversed({{m + 10, m + 10}, {m + 500, m + 10}, {m + 10, m + 500}})},
       -(G / 4)},
      {"any-angle hole at the top end, shrink 3",
       {oracle::Rect(0, M - 200, 300, M), oracle::Reversed({{100, M - 90}, {190, M - 83}, {107, M - 1}})},
       -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Point& corner = c.rings[0][0];
    const int64_t dx = corner.x >= 0 ? -int64_t(G) : G, dy = corner.y >= 0 ? -int64_t(G) : G;
    ExpectSizesAsMovedBack(c.rings, c.size, dx, dy);
  }
}

// Rings whose sized rings lie in the range while the work on their sharp
// vertices (the mitre point, the points that tell the sharpness, the
// corner cut) passes an end: they size as the same rings moved away from
// the ends, moved back. Each reported "Coordinate out of range".
TEST(SizeList, SharpVerticesNextToTheRangeEndsSizeAsAwayFromThem) {
  const int32_t M = INT32_MAX, m = INT32_MIN;
  struct Case {
    const char* what;
    Rings rings;
    int32_t size;
  };
  const Case cases[] = {
      {"45-degree hole 131 from the bottom left corner",
       {oracle::Rect(m, m, m + 600, m + 600),
        {{m + 183, m + 170}, {m + 183, m + 118}, {m + 131, m + 118}}},
       -100},
      {"any-angle triangles at the right end, shrunk",
       {{{M - 41, M - 51}, {M, M - 39}, {M - 30, M}}, {{M - 186, M - 206}, {M, M - 193}, {M - 17, M - 153}}},
       -17},
      {"sharp any-angle triangle at the top end, grown",
       {{{0, M - 300}, {400, M - 290}, {3, M - 250}}},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t dx = c.rings[0][0].x > 0 ? -(int64_t(1) << 30) : (c.rings[0][0].x < -(1 << 29) ? (1 << 30) : 0);
    const int64_t dy = c.rings[0][0].y > 0 ? -(int64_t(1) << 30) : (1 << 30);
    ExpectSizesAsMovedBack(c.rings, c.size, dx, dy);
  }
}

// Very thin triangles (tips of about 0.001 rad, anywhere in the range)
// shrunk by up to 2^30: the moved edges at the tip meet some 10^12 units
// off, past the range even with the ring moved to its middle. The exact
// oracle is the inradius r = area / half-perimeter: shrunk by d >= r
// nothing remains; by d < r the triangle similar to the input scaled by
// (r - d) / r about its incentre, whose area is known. Each shrunk-away
// case reported "Coordinate out of range".
TEST(SizeList, ThinTrianglesShrunkAsTheirInradiusGives) {
  const int32_t M = INT32_MAX, m = INT32_MIN;
  struct Case {
    const char* what;
    std::vector<Point> tri;  // counter-clockwise
    int32_t size;
  };
  const Case cases[] = {
      {"axis-parallel base", {{0, 0}, {1000000000, 0}, {1000000000, 1000000}}, -(1 << 28)},
      {"45-degree long edge", {{0, 0}, {1000000000, 1000000000}, {1000000000, 1001000000}}, -(1 << 28)},
      {"any-angle, diagonal", {{0, 0}, {1000000000, 1000000000}, {999000000, 1001000000}}, -(1 << 28)},
      {"any-angle, bottom left end",
       {{m, m}, {m + 1000000000, m + 1000000000}, {m + 999000000, m + 1001000000}},
       -(1 << 28)},
      {"any-angle, top right end",
       {{M - 2000000000, M - 2000000000}, {M, M - 10}, {M - 1000, M}},
       -(1 << 28)},
      {"any-angle across the range", {{-2000000000, -1000000000}, {2100000000, 1000000000}, {2099000000, 1002000000}}, -(1 << 30)},
      {"any-angle, kept", {{0, 0}, {1000000000, 1000000000}, {999000000, 1001000000}}, -(1 << 18)},
      {"any-angle, kept at an end",
       {{m, m}, {m + 1000000000, m + 1000000000}, {m + 999000000, m + 1001000000}},
       -(1 << 19)},
  };
  for (const Case& c : cases) {
    for (int smooth = 0; smooth < 2; ++smooth) {
      SCOPED_TRACE(std::string(c.what) + (smooth ? ", smoothed" : ""));
      long double per = 0;
      for (size_t i = 0; i < 3; ++i) {
        const Point& a = c.tri[i];
        const Point& b = c.tri[(i + 1) % 3];
        per += std::hypot((long double)b.x - a.x, (long double)b.y - a.y);
      }
      const long double area2 = (long double)oracle::Area2(c.tri);
      const long double r = area2 / per, d = -(long double)c.size;
      Rings got;
      try {
        got = SizeAndMerge({c.tri}, c.size, smooth);
      } catch (const Error& e) {
        ADD_FAILURE() << e.Unit() << ": " << e.Message();
        continue;
      }
      if (d >= r) {
        EXPECT_TRUE(got.empty()) << got.size() << " rings left, inradius " << double(r);
        continue;
      }
      const long double k = (r - d) / r;
      const long double want = area2 * k * k;
      // Each output vertex lies within a rounding of the exact one: the
      // area moves by less than a unit strip along the perimeter.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_NEAR(double((long double)oracle::TotalArea2(got)), double(want),
                  double(2 * per * k + 8));
    }
  }
}

// A rectangle with a V notch 20 units wide at the top and about 2^31 deep:
// the notch's floor is a vertex of 1e-8 rad whose moved edges meet some
// 10^16 units off. Grown by more than half the notch's width, the notch
// closes and the rectangle grown is left exactly. Shrunk with smoothing,
// the corner cut takes the square of half-size d around the floor and the
// walls' bands the strip beside the notch: the rectangle shrunk less the
// box from d left of the notch to d right of it and from d below its floor
// up, to within a unit strip along the notch's walls. Shrunk without
// smoothing, the mitre takes that strip down through the whole rectangle.
// Each reported "Coordinate out of range".
TEST(SizeList, DeepThinNotchesSizeAsTheRectangleTheyCut) {
  using i128 = __int128;
  const int32_t x1 = -1000000000, x2 = 1000000000, y1 = -1100000000, y2 = 1100000000;
  const int32_t floorY = -1000000000;
  const std::vector<Point> notched = {{x1, y1}, {x2, y1}, {x2, y2}, {10, y2},
                                      {0, floorY}, {-10, y2}, {x1, y2}};
  const int64_t wide = int64_t(x2) - x1, high = int64_t(y2) - y1;
  struct Case {
    const char* what;
    int32_t size;
    int smooth;
  };
  const Case cases[] = {
      {"grown by 2^20", 1 << 20, 1},
      {"grown by 2^28, not smoothed", 1 << 28, 0},
      {"shrunk by 2^20", -(1 << 20), 1},
      {"shrunk by 2^26", -(1 << 26), 1},
      {"shrunk by 2^28", -(1 << 28), 1},
      {"shrunk by 2^20, not smoothed", -(1 << 20), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rings got;
    try {
      got = SizeAndMerge({notched}, c.size, c.smooth);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Unit() << ": " << e.Message();
      continue;
    }
    const int64_t d = c.size < 0 ? -int64_t(c.size) : c.size;
    if (c.size > 0) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(test::SameCycle(got[0], oracle::Rect(x1 - d, y1 - d, x2 + d, y2 + d)));
      continue;
    }
    const i128 w = wide - 2 * d, h = high - 2 * d;
    const int64_t cutBottom = c.smooth ? std::max<int64_t>(floorY - d, y1 + d) : y1 + d;
    const i128 cut = i128(20 + 2 * d) * (y2 - d - cutBottom);
    const i128 want = 2 * (w * h - cut);
    // The walls lie within 10 units of x = 0 and x = +-10: a strip 20
    // units wide along each, and a unit strip along every edge.
    const i128 tol = 2 * (i128(40) * high + 8 * (i128(wide) + high));
    EXPECT_EQ(got.size(), c.smooth && floorY - d > y1 + d ? 1u : 2u);
    const i128 area2 = oracle::TotalArea2(got);
    EXPECT_LE(area2 > want ? area2 - want : want - area2, tol)
        << double(area2) << " against " << double(want);
  }
}

// SizeListInRange: a ring grown past an end of the range gives its sized
// ring cut to the range, where SizeList reports it. Rectilinear rings grown
// by a square's half-side are the union of their rectangles grown, so the
// cut result's area is exact by inclusion and exclusion; a hole inside such
// a ring and a ring away from the ends size as SizeList sizes them.
TEST(SizeList, InRangeCutsARingGrownPastAnEndToTheRange) {
  const int32_t M = INT32_MAX, m = INT32_MIN;
  struct Case {
    const char* what;
    std::vector<Box> rects;  // the ring is their union (touching or overlapping)
    Rings rings;
    int32_t size;
  };
  auto rect = [](const Box& b) { return oracle::Rect(b.x1, b.y1, b.x2, b.y2); };
  const Box corner(M - 100, M - 100, M, M), low(m, m, m + 50, m + 400);
  const Box lArm(M - 400, 0, M, 40), lLeg(M - 400, 0, M - 360, 300);
  const Case cases[] = {
      {"square in the top right corner", {corner}, {rect(corner)}, 1000},
      {"rectangle in the bottom left corner", {low}, {rect(low)}, 30},
      {"L along the right end",
       {lArm, lLeg},
       {{{M - 400, 0}, {M, 0}, {M, 40}, {M - 360, 40}, {M - 360, 300}, {M - 400, 300}}},
       70},
      {"square with a hole next to the top end",
       {Box(0, M - 500, 500, M)},
       {oracle::Rect(0, M - 500, 500, M), oracle::Reversed(oracle::Rect(200, M - 300, 300, M - 200))},
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedList in, sized, merged, ref;
    for (const auto& r : c.rings) test::AddRing(in.list, r);
    try {
      SizeList(in.list, ref.list, c.size, 1);
      ADD_FAILURE() << "SizeList gave no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.Message(), "Coordinate out of range");
    }
    MaskFlags(in.list, 0);
    try {
      SizeListInRange(in.list, sized.list, c.size, 1);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Unit() << ": " << e.Message();
      continue;
    }
    BooleanSweepAsDrawn(sized.list, &merged.list, BooleanOpCode::Merge);
    const Rings got = ResultRings(merged.list);
    // The grown rectangles cut to the range, their union's area.
    std::vector<Box> grown;
    for (const Box& b : c.rects)
      grown.push_back(Box(ClampToInt32(int64_t(b.x1) - c.size), ClampToInt32(int64_t(b.y1) - c.size),
                          ClampToInt32(int64_t(b.x2) + c.size), ClampToInt32(int64_t(b.y2) + c.size)));
    auto area = [](const Box& b) {
      return b.x1 < b.x2 && b.y1 < b.y2 ? oracle::i128(int64_t(b.x2) - b.x1) * (int64_t(b.y2) - b.y1)
                                        : oracle::i128(0);
    };
    oracle::i128 want = 0;
    for (const Box& b : grown) want += area(b);
    if (grown.size() == 2)
      want -= area(Box(std::max(grown[0].x1, grown[1].x1), std::max(grown[0].y1, grown[1].y1),
                       std::min(grown[0].x2, grown[1].x2), std::min(grown[0].y2, grown[1].y2)));
    if (c.rings.size() == 2) {
      // The hole, shrunk by the size.
      Box h;
      for (const Point& p : c.rings[1]) h.Extend(p.x, p.y);
      want -= area(Box(h.x1 + c.size, h.y1 + c.size, h.x2 - c.size, h.y2 - c.size));
    }
    EXPECT_TRUE(oracle::TotalArea2(got) == 2 * want)
        << oracle::ToString(oracle::TotalArea2(got)) << " against " << oracle::ToString(2 * want);
    Box box;
    for (const auto& r : got)
      for (const Point& p : r) box.Extend(p.x, p.y);
    Box wantBox;
    for (const Box& b : grown) wantBox.Extend(b.x1, b.y1), wantBox.Extend(b.x2, b.y2);
    EXPECT_EQ(box, wantBox);
  }
  // A ring away from the ends sizes as SizeList sizes it.
  const Rings away = {{{0, 0}, {90, 7}, {7, 100}}, oracle::Rect(200, 0, 260, 40)};
  OwnedList in, a, b;
  for (const auto& r : away) test::AddRing(in.list, r);
  SizeList(in.list, a.list, 9, 1);
  MaskFlags(in.list, 0);
  SizeListInRange(in.list, b.list, 9, 1);
  EXPECT_EQ(ResultRings(a.list), ResultRings(b.list));
}

// --- Raster oracle on manhattan layers -----------------------------------

// Cells of a grid [0, n)^2 in unit squares, offset by `origin`.
struct Raster {
  int32_t origin;
  int32_t n;
  std::vector<char> cell;
  Raster(int32_t o, int32_t size) : origin(o), n(size), cell(size_t(size) * size, 0) {}
  char& at(int32_t x, int32_t y) { return cell[size_t(y - origin) * n + (x - origin)]; }
  char get(int32_t x, int32_t y) const {
    if (x < origin || y < origin || x >= origin + n || y >= origin + n) return 0;
    return cell[size_t(y - origin) * n + (x - origin)];
  }
};

Raster Rasterise(const Rings& rings, int32_t origin, int32_t n) {
  Raster r(origin, n);
  for (int32_t y = origin; y < origin + n; ++y)
    for (int32_t x = origin; x < origin + n; ++x)
      r.at(x, y) = Winding4(rings, 4 * int64_t(x) + 2, 4 * int64_t(y) + 2) > 0;
  return r;
}

// Dilation (a > 0) or erosion (a < 0) by the square of half-size |a|: a
// cell is in the dilation when some cell within Chebyshev distance |a| is
// in the input, in the erosion when every such cell is.
Raster Morph(const Raster& in, int32_t a) {
  Raster out(in.origin, in.n);
  const int32_t m = std::abs(a);
  for (int32_t y = in.origin; y < in.origin + in.n; ++y)
    for (int32_t x = in.origin; x < in.origin + in.n; ++x) {
      bool any = false, all = true;
      for (int32_t dy = -m; dy <= m; ++dy)
        for (int32_t dx = -m; dx <= m; ++dx) {
          const bool v = in.get(x + dx, y + dy);
          any |= v;
          all &= v;
        }
      out.at(x, y) = a > 0 ? any : all;
    }
  return out;
}

// Random manhattan layer: rectangles, L and U shapes with notches and
// necks of every width around 2a.
std::vector<oracle::Ring> RandomManhattanLayer(std::mt19937& rng, int count) {
  std::uniform_int_distribution<int32_t> pos(0, 40), len(1, 14), kind(0, 2);
  std::vector<oracle::Ring> rings;
  for (int i = 0; i < count; ++i) {
    const int32_t x = pos(rng), y = pos(rng), w = len(rng) + 2, h = len(rng) + 2;
    switch (kind(rng)) {
      case 0:
        rings.push_back({oracle::Rect(x, y, x + w, y + h), 1});
        break;
      case 1: {  // L shape
        const int32_t t = std::uniform_int_distribution<int32_t>(1, w - 1)(rng);
        const int32_t u = std::uniform_int_distribution<int32_t>(1, h - 1)(rng);
        rings.push_back({{{x, y}, {x + w, y}, {x + w, y + u}, {x + t, y + u},
                          {x + t, y + h}, {x, y + h}},
                         1});
        break;
      }
      default: {  // U shape: a notch from the top
        const int32_t l = std::uniform_int_distribution<int32_t>(1, w - 2)(rng);
        const int32_t r = std::uniform_int_distribution<int32_t>(l + 1, w - 1)(rng);
        const int32_t d = std::uniform_int_distribution<int32_t>(1, h - 1)(rng);
        rings.push_back({{{x, y}, {x + w, y}, {x + w, y + h}, {x + r, y + h},
                          {x + r, y + d}, {x + l, y + d}, {x + l, y + h}, {x, y + h}},
                         1});
        break;
      }
    }
  }
  return rings;
}

TEST(SizeList, ManhattanEqualsRasterDilationAndErosion) {
  std::mt19937 rng(1616);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OwnedList merged;
    test::MergeRings(RandomManhattanLayer(rng, 1 + round % 6), merged.list);
    const Rings input = ResultRings(merged.list);
    const int32_t a = std::uniform_int_distribution<int32_t>(1, 7)(rng) *
                      (round % 2 ? -1 : 1);
    const int32_t origin = -10, n = 80;
    const Raster want = Morph(Rasterise(input, origin, n), a);
    const Raster got = Rasterise(SizeAndMerge(input, a), origin, n);
    int diff = 0;
    for (int32_t y = origin; y < origin + n && diff < 5; ++y)
      for (int32_t x = origin; x < origin + n && diff < 5; ++x)
        if (want.get(x, y) != got.get(x, y)) {
          ++diff;
          ADD_FAILURE() << "size " << a << ": cell (" << x << ", " << y
                        << ") expected " << int(want.get(x, y));
        }
    if (diff) {
      for (const auto& r : input) {
        std::string t;
        for (const Point& p : r) t += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
        ADD_FAILURE() << "input ring " << t;
      }
      return;
    }
  }
}

// --- Octilinear rings: every edge moved by |a| -----------------------------

// Distance of the line through the segment (q1, q2) from the point p,
// signed positive on the segment's right.
double RightDistance(const Point& q1, const Point& q2, double px, double py) {
  const double dx = double(q2.x) - q1.x, dy = double(q2.y) - q1.y;
  return (dy * (px - q1.x) - dx * (py - q1.y)) / std::hypot(dx, dy);
}

TEST(SizeList, OctilinearEdgesMoveBySize) {
  // Rectangles with chamfered corners (no sharp vertex) of random sizes.
  std::mt19937 rng(45);
  for (int round = 0; round < 200; ++round) {
    std::uniform_int_distribution<int32_t> len(30, 200), cut(2, 7);
    const int32_t w = len(rng), h = len(rng), c = cut(rng), x = len(rng), y = len(rng);
    const std::vector<Point> oct = {{x + c, y},         {x + w - c, y},     {x + w, y + c},
                                    {x + w, y + h - c}, {x + w - c, y + h}, {x + c, y + h},
                                    {x, y + h - c},     {x, y + c}};
    // Shrinking by much more than half the chamfer leg removes the chamfers.
    const int32_t a = round % 2 ? -std::uniform_int_distribution<int32_t>(1, c / 2)(rng)
                                : std::uniform_int_distribution<int32_t>(1, 12)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(a));
    Rings out = SizeOnly({oct}, a);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), oct.size());
    // Output vertex i sits where the moved edges (i-1, i) and (i, i+1)
    // meet: each lies |a| off its input edge, on the outside for a > 0.
    // The output ring starts anywhere: line it up with the input by its
    // vertex nearest to the input's first one.
    const size_t n = oct.size();
    size_t shift = 0;
    double best = 1e300;
    for (size_t k = 0; k < n; ++k) {
      const double d = std::hypot(double(out[0][k].x) - oct[0].x, double(out[0][k].y) - oct[0].y);
      if (d < best) {
        best = d;
        shift = k;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      const Point& v = out[0][(i + shift) % n];
      const Point& p = oct[(i + n - 1) % n];
      const Point& q = oct[i];
      const Point& r = oct[(i + 1) % n];
      // Rounding of a 45-degree shift and of the meeting point: within a
      // unit of the exact distance.
      EXPECT_NEAR(RightDistance(p, q, v.x, v.y), a, 1.0) << i;
      EXPECT_NEAR(RightDistance(q, r, v.x, v.y), a, 1.0) << i;
    }
  }
}

// --- Any-angle rings: distance bands ------------------------------------

double BoundaryDistance(const std::vector<Point>& ring, double px, double py) {
  double best = 1e300;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % ring.size()];
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    double t = ((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    best = std::min(best, std::hypot(a.x + t * dx - px, a.y + t * dy - py));
  }
  return best;
}

// Grown: everything inside or within a of the input is covered, nothing
// beyond a * sqrt(2) (the corner square's reach); shrunk: the mirror
// image. A margin of 1.5 units takes the rounding. Coverage is the positive
// winding of the sized rings themselves, as the merge after sizing is to
// read them.
TEST(SizeList, AnyAngleStaysInDistanceBands) {
  std::mt19937 rng(2119);
  for (int round = 0; round < 120; ++round) {
    // The star may cross itself where its angles leave a gap over 180
    // degrees: its merged rings are the input.
    OwnedList merged;
    test::MergeRings({{test::RandomStarRing(rng, 0, 0, 300, 5 + round % 9), 1}},
                     merged.list);
    const Rings input = ResultRings(merged.list);
    const int32_t a = std::uniform_int_distribution<int32_t>(2, 30)(rng) *
                      (round % 2 ? -1 : 1);
    SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(a));
    const Rings out = SizeOnly(input, a);
    const double m = std::abs(a);
    int bad = 0;
    for (int32_t y = -340; y <= 340 && bad < 3; y += 7)
      for (int32_t x = -340; x <= 340 && bad < 3; x += 7) {
        const int64_t x4 = 4 * int64_t(x) + 1, y4 = 4 * int64_t(y) + 3;
        const bool inside = Winding4(input, x4, y4) > 0;
        double dist = 1e300;
        for (const auto& r : input) dist = std::min(dist, BoundaryDistance(r, x4 / 4.0, y4 / 4.0));
        const bool covered = Winding4(out, x4, y4) > 0;
        bool must = false, mustNot = false;
        if (a > 0) {
          must = inside || dist < m - 1.5;
          mustNot = !inside && dist > m * std::sqrt(2.0) + 1.5;
        } else {
          must = inside && dist > m * std::sqrt(2.0) + 1.5;
          mustNot = !inside || dist < m - 1.5;
        }
        if ((must && !covered) || (mustNot && covered)) {
          ++bad;
          std::string t;
          for (const auto& r : input) {
            for (const Point& p : r) t += "{" + std::to_string(p.x) + "," + std::to_string(p.y) + "},";
            t += " / ";
          }
          ADD_FAILURE() << "(" << x4 / 4.0 << ", " << y4 / 4.0 << ") inside " << inside
                        << " distance " << dist << " covered " << covered << " ring " << t;
        }
      }
  }
}

// Sharp vertices whose offset points are read wrongly unless judged on the
// input edges: each ring sized and merged, then held to the distance bands
// above on a grid over the ring and at the sample point where the fault
// showed.
TEST(SizeList, SharpSpikesStayInDistanceBands) {
  struct Case {
    const char* what;
    std::vector<Point> ring;
    int32_t size;
    double px, py;  // a sample point the bands decide
  };
  const Case cases[] = {
      // A 5-degree spike shrunk by more than its edges allow: the offset
      // intersection lies beyond both moved edges and must not read the
      // vertex as one of the other turning sense; (0.25, 300.25) lies 4.9
      // inside the input.
      {"spike beyond both edges", {{0, 0}, {9, 529}, {-6, 383}, {-194, 383}, {-194, 0}},
       -24, 0.25, 300.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rings input = {c.ring};
    const Rings out = SizeAndMerge(input, c.size);
    const double m = std::abs(c.size);
    // Whether the bands decide (x, y), and its state: 1 must be covered,
    // 0 must not, -1 either.
    auto band = [&](double x, double y) {
      const bool inside = Winding4(input, std::llround(4 * x), std::llround(4 * y)) > 0;
      const double dist = BoundaryDistance(c.ring, x, y);
      if (c.size > 0) {
        if (inside || dist < m - 1.5) return 1;
        return dist > m * std::sqrt(2.0) + 1.5 ? 0 : -1;
      }
      if (!inside || dist < m - 1.5) return 0;
      return dist > m * std::sqrt(2.0) + 1.5 ? 1 : -1;
    };
    ASSERT_GE(band(c.px, c.py), 0);
    EXPECT_EQ(Winding4(out, std::llround(4 * c.px), std::llround(4 * c.py)) > 0,
              band(c.px, c.py) == 1);
    Box bb;
    for (const Point& p : c.ring) bb.Extend(p.x, p.y);
    int bad = 0;
    for (int32_t y = bb.y1 - 2 * int32_t(m); y <= bb.y2 + 2 * int32_t(m) && bad < 3; y += 3)
      for (int32_t x = bb.x1 - 2 * int32_t(m); x <= bb.x2 + 2 * int32_t(m) && bad < 3; x += 3) {
        const double sx = x + 0.25, sy = y + 0.75;
        const int want = band(sx, sy);
        if (want >= 0 && (Winding4(out, std::llround(4 * sx), std::llround(4 * sy)) > 0) != (want == 1)) {
          ++bad;
          ADD_FAILURE() << "(" << sx << ", " << sy << ") expected " << want;
        }
      }
  }
}

// --- Any-angle rings: an exact row oracle ---------------------------------

// Sorted disjoint open intervals of x on one row.
using Intervals = std::vector<std::pair<double, double>>;

Intervals Normalised(Intervals v) {
  std::sort(v.begin(), v.end());
  Intervals out;
  for (const auto& iv : v) {
    if (iv.second <= iv.first) continue;
    if (!out.empty() && iv.first <= out.back().second)
      out.back().second = std::max(out.back().second, iv.second);
    else
      out.push_back(iv);
  }
  return out;
}

Intervals Without(const Intervals& a, const Intervals& b) {
  Intervals out;
  for (auto iv : a) {
    for (const auto& cut : b) {
      if (cut.second <= iv.first || cut.first >= iv.second) continue;
      if (cut.first > iv.first) out.push_back({iv.first, cut.first});
      iv.first = std::max(iv.first, cut.second);
      if (iv.first >= iv.second) break;
    }
    if (iv.first < iv.second) out.push_back(iv);
  }
  return out;
}

Intervals Joined(Intervals a, const Intervals& b) {
  a.insert(a.end(), b.begin(), b.end());
  return Normalised(a);
}

// Where the rings wind positively on the row at height y (never a vertex
// height).
Intervals CoveredOnRow(const Rings& rings, double y) {
  std::vector<std::pair<double, int>> crossings;
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const Point& a = r[i];
      const Point& b = r[(i + 1) % r.size()];
      if ((a.y < y) == (b.y < y)) continue;
      crossings.push_back({a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y),
                           b.y < a.y ? 1 : -1});
    }
  std::sort(crossings.begin(), crossings.end());
  Intervals out;
  int w = 0;
  double start = 0;
  for (const auto& c : crossings) {
    if (w <= 0 && w + c.second > 0) start = c.first;
    if (w > 0 && w + c.second <= 0) out.push_back({start, c.first});
    w += c.second;
  }
  return Normalised(out);
}

// Widens [lo, hi] by where the row at height y crosses the sides of the
// convex quadrilateral (x[k], y[k]).
void QuadOnRow(const double x[4], const double y[4], double row, double& lo, double& hi) {
  for (int k = 0; k < 4; ++k) {
    const double x1 = x[k], y1 = y[k], x2 = x[(k + 1) % 4], y2 = y[(k + 1) % 4];
    if ((y1 < row) == (y2 < row)) continue;
    const double at = x1 + (row - y1) * (x2 - x1) / (y2 - y1);
    lo = std::min(lo, at);
    hi = std::max(hi, at);
  }
}

// Where the row at height y lies closer than d to an edge of the rings:
// each edge's neighbourhood (a convex capsule) meets the row in one
// interval.
Intervals NearOnRow(const Rings& rings, double y, double d) {
  Intervals out;
  if (d <= 0) return out;
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const double ax = r[i].x, ay = r[i].y;
      const double bx = r[(i + 1) % r.size()].x, by = r[(i + 1) % r.size()].y;
      double lo = 1e300, hi = -1e300;
      for (const auto& [cx, cy] : {std::pair{ax, ay}, std::pair{bx, by}})
        if (std::abs(y - cy) < d) {
          const double h = std::sqrt(d * d - (y - cy) * (y - cy));
          lo = std::min(lo, cx - h);
          hi = std::max(hi, cx + h);
        }
      const double len = std::hypot(bx - ax, by - ay);
      const double nx = -(by - ay) / len * d, ny = (bx - ax) / len * d;
      const double px[4] = {ax + nx, bx + nx, bx - nx, ax - nx};
      const double py[4] = {ay + ny, by + ny, by - ny, ay - ny};
      QuadOnRow(px, py, y, lo, hi);
      if (lo < hi) out.push_back({lo, hi});
    }
  return Normalised(out);
}

// Widens lo .. hi to the rows of every vertex of the input and the result.
void ExtendRows(const Rings& input, const Rings& result, double& lo, double& hi) {
  for (const Rings* rs : {&input, &result})
    for (const auto& r : *rs)
      for (const Point& p : r) {
        lo = std::min(lo, double(p.y));
        hi = std::max(hi, double(p.y));
      }
}

// Holds the merged result of sizing `input` by `size` to the distance
// bands, exactly along rows a quarter unit apart: growing, everything
// inside or closer than |size| - 1.5 to the input is covered and nothing
// farther than |size| * sqrt(2) + 1.5 (the corner square's reach);
// shrinking, the mirror image. The 1.5 units take the rounding of the
// sized rings and of the merge's crossing points, on both sides of the
// ideal boundary: below a size of 1.5 the band reaches back across the
// input boundary. No result vertex lies outside the input by more than
// the reach plus half a unit (growing) or 2 units (shrinking). Without
// corner cuts (smoothing off) sharp vertices keep their miter points, which
// reach past the square: only the side they leave alone is held, growing
// the covered band, shrinking the band kept clear and the vertices. Returns
// a description of the first fault, empty when none.
std::string BandFault(const Rings& input, const Rings& result, int32_t size, bool cut = true) {
  const double m = std::abs(size), reach = m * std::sqrt(2.0) + 1.5;
  double lo = 1e300, hi = -1e300;
  ExtendRows(input, result, lo, hi);
  auto fault = [](const char* what, double x, double y) {
    return std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  };
  for (double y = std::floor(lo - reach) + 0.125; y < hi + reach; y += 0.25) {
    const Intervals inside = CoveredOnRow(input, y), got = CoveredOnRow(result, y);
    const Intervals inner = NearOnRow(input, y, m - 1.5), outer = NearOnRow(input, y, reach);
    const Intervals back = NearOnRow(input, y, 1.5 - m);
    Intervals must, may;
    if (size >= 0) {
      must = Joined(Without(inside, back), inner);
      may = Joined(inside, outer);
    } else {
      must = Without(inside, outer);
      may = Joined(Without(inside, inner), back);
    }
    if (cut || size >= 0)
      for (const auto& iv : Without(must, got))
        if (iv.second - iv.first > 1e-6) return fault("uncovered", iv.first, y);
    if (cut || size < 0)
      for (const auto& iv : Without(got, may))
        if (iv.second - iv.first > 1e-6) return fault("covered", iv.first, y);
  }
  if (!cut && size >= 0) return {};
  for (const auto& r : result)
    for (const Point& p : r) {
      const bool in = Winding4(input, 4 * int64_t(p.x), 4 * int64_t(p.y)) > 0;
      double dist = 1e300;
      for (const auto& ring : input) dist = std::min(dist, BoundaryDistance(ring, p.x, p.y));
      if (!in && dist > (size > 0 ? reach + 0.5 : 2.0)) return fault("far vertex", p.x, p.y);
    }
  return {};
}

std::string RingsText(const Rings& rings) {
  std::string t;
  for (const auto& r : rings) {
    for (const Point& p : r) t += "{" + std::to_string(p.x) + "," + std::to_string(p.y) + "},";
    t += " / ";
  }
  return t;
}


// A layer of drawn rings as the sizing operations take it: merged.
Rings MergedLayer(const std::vector<oracle::Ring>& drawn) {
  OwnedList merged;
  test::MergeRings(drawn, merged.list);
  return ResultRings(merged.list);
}

// "" or the fault of a random layer sized by size, with what it takes to
// run the case again.
std::string RandomLayerFault(int round, const Rings& input, int32_t size) {
  const std::string fault = BandFault(input, SizeAndMerge(input, size), size);
  if (fault.empty()) return fault;
  return "round " + std::to_string(round) + " size " + std::to_string(size) + ": " + fault +
         " rings " + RingsText(input);
}

// A layer of counter-clockwise rings and the size it is given.
struct LayerCase {
  const char* what;
  Rings rings;
  int32_t size;
};

// Sizes each layer (merged first where it is drawn with overlaps or
// crossings) with smoothing on and off and holds the results to the row
// oracle.
void ExpectLayersInBands(const std::vector<LayerCase>& cases, bool mergeFirst) {
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rings input = c.rings;
    if (mergeFirst) {
      std::vector<oracle::Ring> drawn;
      for (const auto& r : c.rings) drawn.push_back({r, 1});
      input = MergedLayer(drawn);
      ASSERT_FALSE(input.empty());
    } else {
      for (const auto& r : input) ASSERT_GT(double(oracle::Area2(r)), 0.0);
    }
    const Rings out = SizeAndMerge(input, c.size);
    EXPECT_EQ(BandFault(input, out, c.size), "") << RingsText(out);
    const Rings plain = SizeAndMerge(input, c.size, 0);
    EXPECT_EQ(BandFault(input, plain, c.size, false), "") << "smoothing off: " << RingsText(plain);
  }
}

// Any-angle rings whose sizing went wrong through rounding, each held to the
// row oracle: the edges that run along their moved edges but whose rounded
// ends fall on one x, read as turned over and collapsed, or turned over and
// missed; an edge moved back into a corner cut; a collapse into a cut that
// left its square; a far meeting point of nearly parallel rounded lines in
// the exact construction; collapses along the line through the rounded
// ends of a short neighbour edge; short edges that only their rounded ends
// read as turned over, collapsed where their neighbours' lines meet behind
// them. The last rings were right before and must stay.
TEST(SizeList, AnyAngleRoundingFaultsStayInBands) {
  ExpectLayersInBands({
      // The output edge along (-22,13) -> (-21,-7) runs down from (-10,0)
      // to (-10,-1); the order of its ends read it as turned over, and its
      // collapse carried the ring out to (-12,0).
      {"edge along its moved edge read as turned", {{{-22, 13}, {-21, -7}, {5, -27}, {25, 5}}}, -11},
      // The output edge along (28,-185) -> (27,-52) runs back down on one
      // x: the order of its ends read it as running along.
      {"turned-over edge read as along", {{{-54, 31}, {28, -185}, {27, -52}, {60, 10}}}, -33},
      // Grown by 25, (88,25) is smoothed to (89,25); the moved edge of
      // (89,25) -> (80,40) runs from its meeting points at about
      // (97.6,59.2) to (98.4,58.0), turned over, rounded to (98,59) ->
      // (98,58): a unit down on one x, within the slack, it was kept.
      {"short turned-over edge read as along", {{{97, 9}, {151, 62}, {88, 25}, {80, 40}, {18, 79}}}, 25},
      // The moved edge (14,44) -> (36,48) lies beyond the cut at (36,48):
      // the edge into the cut runs back along it.
      {"edge turned over into a corner cut", {{{14, 44}, {36, 48}, {21, 18}, {80, 64}}}, -2},
      {"edge turned over into a cut of a mixed ring",
       {{{0, 0}, {20, 0}, {15, 4}, {40, 4}, {40, 20}, {0, 20}}}, -5},
      // Grown by 9 (with the cut), the moved edge of (118,113) -> (130,119)
      // starts at (140,114), beyond the cut's side at x = 139: the edge
      // into the cut, (140,114) -> (139,113), steps back a unit on both
      // axes, which rounding alone cannot make of an edge running along.
      {"unit step back into a corner cut",
       {{{4, 6}, {264, 61}, {118, 113}, {130, 119}, {110, 116}, {29, 145}}}, 9},
      // Collapsing the edge into the cut at (88,-4) meets the cut's side
      // beyond the square: the ring is built exactly instead.
      {"collapse into a cut leaving its square",
       {{{-119, 3}, {-89, -8}, {-50, -51}, {88, -4}, {53, -3}, {69, 55}}}, -21},
      // In the exact construction the rounded moved edges at (26,33) meet
      // far behind both edges.
      {"far meeting point in the exact construction",
       {{{9, 6}, {31, 39}, {26, 33}, {11, 14}, {26, 32}}}, 15},
      // The turned-over edge after the apex of a thin spike is collapsed
      // onto the moved edge before it, of which only (388,903) -> (389,903)
      // is left: the line through those rounded ends ran level and carried
      // the ring to (542,903), 13 units off that moved edge.
      {"collapse along a short neighbour before the turned edge",
       {{{141, 845}, {393, 887}, {585, 1002}, {527, 978}, {429, 1198}, {301, 1016}}}, -16},
      // The same after the turned edge: the moved edge left of (615,154) ->
      // (695,379) is (653,346) -> (653,347), and the collapse carried the
      // ring down to (653,197).
      {"collapse along a short neighbour after the turned edge",
       {{{495, 367}, {617, 199}, {615, 154}, {695, 379}}}, -29},
      {"collapse along a short neighbour of a five-sided ring",
       {{{0, 0}, {186, 51}, {219, -34}, {212, 161}, {80, 413}}}, -30},
      // The edge before the turned-over one, (150,242) -> (144,242), is six
      // units of the moved edge of (147,249) -> (104,291); the exact lines
      // meet behind it, at (156,242), and no collapse is sound there: the
      // ring is built exactly.
      {"exact lines meeting behind the edge before",
       {{{104, 291}, {222, 155}, {261, 111}, {256, 364}, {147, 249}}}, -7},
      // Grown by 21, (200,224) is smoothed to (205,225). The moved edge of
      // (205,225) -> (204,229) runs from where it meets the moved long
      // edge, about (220.0,251.7), 1.7 units back to the top of the cut at
      // (204,229); rounded, (220,251) -> (220,250), a unit down on one x
      // against (-1,4), read as running along, and the ring kept a notch
      // whose corner (220,250) lies 1.6 units behind the moved line of
      // (237,235) -> (205,225).
      {"edge turned over into a cut read as along",
       {{{237, 235}, {200, 224}, {204, 229}, {78, 150}}}, 21},
      // Shrunk by 8, the moved edge of (72,23) -> (95,7) is 0.67 units
      // long and not turned over; its rounded ends, (78,29) -> (78,30),
      // read it so, and the collapse where the lines of its neighbours meet
      // kept (80,25), 1.8 units behind its moved line. The same for the
      // short tip of a thin spike and for other short edges, their
      // neighbours' lines meeting up to 29 units behind their moved lines.
      {"collapse behind the moved line of a short edge",
       {{{47, 73}, {72, 23}, {95, 7}, {80, 48}}}, -8},
      {"collapse behind the short tip of a thin spike",
       {{{90, 246}, {123, 59}, {178, 11}, {140, 239}}}, -23},
      {"collapse far behind a short edge",
       {{{31, 57}, {62, 26}, {112, 50}, {124, 128}}}, -23},
      {"collapse behind a short edge after a long one",
       {{{0, 230}, {15, 162}, {54, 113}, {211, 47}}}, -21},
      // Shrunk by 1, the moved edge of (120,57) -> (118,51), the short end
      // of a thin sliver, is 1.6 units long; its collapse kept (117,52),
      // 2.3 units behind its moved line and outside the ring.
      {"collapse behind the short end of a thin sliver",
       {{{118, 51}, {159, 94}, {175, 116}, {120, 57}}}, -1},
      {"right before: small shrink", {{{37, 134}, {105, 104}, {136, 106}, {113, 175}, {141, 198}}}, -2},
  }, false);
  // The layers the faults were found in, drawn with crossings and merged
  // first as the sizing commands take them.
  ExpectLayersInBands({
      {"layer of two rings shrunk by 16",
       {{{585, 1002}, {527, 978}, {429, 1198}, {301, 1016}, {141, 845}, {393, 887}},
        {{769, 1037}, {725, 757}, {541, 922}, {532, 903}, {622, 786}, {620, 485}, {657, 542}}},
       -16},
      {"layer of three rings shrunk by 29",
       {{{1084, 694}, {846, 911}, {790, 1045}, {556, 649}, {568, 493}, {858, 514}, {1175, 524}},
        {{695, 379}, {495, 367}, {617, 199}, {615, 154}},
        {{714, 913}, {668, 961}, {537, 969}, {649, 697}, {763, 648}}},
       -29},
  }, true);
}

// Right angles of any-angle edges, a thin spike with a short edge and a
// thin sliver, against the row oracle. The moved edges, shifted by a
// rounded vector, can lie over half a unit short of the size: at a sharp
// vertex of about 90 degrees their lines then meet inside the square of
// the corner cut, and a cut crossing a side they meet beyond its ends ran
// across the wedge at the vertex (a shrink kept area half a unit from a
// hole's corner, a grow left a notch at a rotated rectangle's). At the
// thin spike the turned-over moved short edge was collapsed to a point
// within a unit of both neighbours' lines, which meet at a shallow angle,
// but units behind the short edge's own moved line; at the thin sliver
// only rounding turned the moved edge over, and no collapse is sound.
TEST(SizeList, RightAnglesAndShallowCollapsesOfAnyAngleEdgesStayInBands) {
  const std::vector<Point> frame = oracle::Rect(-5, -5, 125, 125);
  // The holes are drawn clockwise.
  ExpectLayersInBands({
      {"hole with a right angle at (44,57) shrunk by 2",
       {frame, {{31, 69}, {53, 93}, {66, 81}, {44, 57}}}, -2},
      {"hole with a right angle at (76,37) shrunk by 2",
       {frame, {{61, 53}, {78, 69}, {93, 53}, {76, 37}}}, -2},
      {"rotated rectangle grown by 2", {{{65, 76}, {97, 40}, {115, 56}, {83, 92}}}, 2},
      {"thin spike with a short edge shrunk by 3", {{{63, 48}, {77, 3}, {79, 28}, {70, 45}}}, -3},
      // The moved edge of (54,15) -> (67,3) is not turned over; its rounded
      // ends read it so, and the neighbours' lines meet behind it.
      {"thin sliver shrunk by 2", {{{43, 43}, {50, 20}, {54, 15}, {67, 3}}}, -2},
  }, true);
}

// Seeded random any-angle rings (stars and random polygons, merged), sized
// by -40..40 and merged, against the row oracle.
TEST(SizeList, AnyAngleRandomRingsStayInBands) {
  std::mt19937 rng(70117);
  std::uniform_int_distribution<int32_t> sizes(-40, 39), count(3, 12), span(20, 300);
  const int cases = 1000;
  std::vector<std::string> faults;
  for (int round = 0; round < cases; ++round) {
    std::vector<oracle::Ring> drawn;
    if (round % 2) {
      drawn.push_back({test::RandomStarRing(rng, 0, 0, span(rng), count(rng)), 1});
    } else {
      const int32_t w = span(rng);
      std::vector<Point> pts;
      for (int i = count(rng) + 1; i > 0; --i)
        pts.emplace_back(std::uniform_int_distribution<int32_t>(0, w)(rng),
                         std::uniform_int_distribution<int32_t>(0, w)(rng));
      drawn.push_back({pts, 1});
    }
    int32_t size = sizes(rng);
    if (size >= 0) ++size;
    const Rings input = MergedLayer(drawn);
    if (input.empty()) continue;
    const std::string fault = RandomLayerFault(round, input, size);
    if (!fault.empty()) faults.push_back(fault);
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// Rounding that turns a ring over where the exact geometry does not: the
// foot a smoothed vertex moves to, rounded off the line of its edge, turns
// the spike tip at that edge's far end over, and smoothing then cut the
// spike off (grown short of its band); the rounded moved edges of a nearly
// straight vertex meeting at the far end of the outgoing one, so that the
// piece at the vertex in the exact construction crossed itself, read the
// other way round and left the wedge at the vertex (a sliver from the input
// boundary); a smoothed vertex whose move cuts off the triangle holding the
// vertex next to its longer edge, so that the smoothed ring crossed itself
// and its shrink kept a sliver there.
TEST(SizeList, RoundingThatTurnsARingOverStaysInBands) {
  ExpectLayersInBands({
      {"spike tip next to a smoothed vertex, grown",
       {{{-10, 21}, {-6, 12}, {0, -10}, {1, 21}, {-3, 8}}}, 19},
      {"moved edges meeting at the far end of one, shrunk",
       {{{-52, 35}, {0, -17}, {6, -24}, {12, -17}, {64, 9}}}, -9},
      {"nearly straight vertex shrunk by two",
       {{{-36, 42}, {-18, 151}, {105, 150}, {37, 166}, {-15, 180}}}, -2},
      // Shrunk by 24, (52,66) moved onto the line of its edge to (69,54),
      // at (56,63): the cut-off triangle holds (51,58), and the sliver
      // (50,56),(52,57),(52,58),(51,58) was left of a ring shrunk away.
      {"smoothed vertex cutting off its neighbour's neighbour, shrunk",
       {{{16, 9}, {81, 46}, {49, 53}, {51, 58}, {69, 54}, {52, 66}, {45, 47}}}, -24},
  }, true);
}

// Shrunk rings built exactly (the ring less the bands of its edges) in
// layers with an any-angle edge: the boolean snap-rounds crossings off the
// grid, and where one lay on an edge of the ring and on the same side of
// that edge's band, the two were split at different points and a sliver of
// the ring along the edge, next to the outside, was kept.
TEST(SizeList, ShrunkRingBuiltExactlyKeepsNoSliverAlongAnEdge) {
  ExpectLayersInBands({
      // Smoothed, (118,9) moves to (119,13); the band of (128,60) ->
      // (96,40) crosses the edge (119,13) -> (128,60) at about
      // (123.2,34.7), snapped to (123,35): the sliver (119,13),(123,35),
      // (122,32) was kept of a layer shrunk away.
      {"two rings shrunk by 19",
       {{{62, 89}, {102, 16}, {118, 9}, {128, 60}, {96, 40}, {100, 103}},
        {{128, 60}, {143, 70}, {132, 84}}},
       -19},
      {"four-sided ring shrunk by 5", {{{15, -8}, {55, -12}, {57, 4}, {0, -12}}}, -5},
      {"six-sided ring shrunk by 8",
       {{{98, 51}, {97, 70}, {98, 70}, {100, 98}, {82, 89}, {84, 83}}}, -8},
      {"ring with a thin notch shrunk by 25",
       {{{307, 85}, {147, 91}, {152, 77}, {146, 91}, {127, 83}, {135, 3}}}, -25},
  }, true);
}

// Rings built exactly (their moved edges turn over) in layers with an
// any-angle edge: the band of an edge, reaching to its moved edge as
// Shifted rounds it, lay up to half the diagonal of a unit square short of
// the size, and the boolean that builds the ring and the merge after
// sizing rounded crossings on it farther in: shrunk, the ring kept points
// within the size less a unit and a half of the input (grown, left them
// out). The ring grown by 22 went wrong with smoothing off only.
TEST(SizeList, ExactlyBuiltBandsReachTheFullSize) {
  ExpectLayersInBands({
      // The band of (-50,-38) -> (119,34) reached 18.38 of 19; the crossing
      // with the band of (-54,-27) -> (-52,-36) came to (-37,-13), 17.9 from
      // the edge, and the merge with the grown hole put (-17,-5) 17.42 from
      // it.
      {"star with a triangular hole shrunk by 19",
       {{{-138, -76}, {-69, -46}, {-77, -47}, {-75, -36}, {-69, -38}, {-54, -27}, {-52, -36},
         {-50, -38}, {119, 34}, {77, 55}, {24, 91}},
        {{0, 3}, {7, 3}, {1, 0}}},
       -19},
      {"rings with a hole grown by 2",
       {{{17, 50}, {25, 43}, {17, 51}},
        {{25, 43}, {46, 22}, {48, 21}, {47, 20}, {59, 9}, {61, 7}, {61, 46}, {65, 43}, {61, 47},
         {61, 68}, {53, 76}, {53, 55}, {25, 83}},
        {{36, 58}, {49, 58}, {53, 55}, {53, 41}},
        {{46, 19}, {47, 20}, {46, 21}}},
       2},
      {"spiked ring grown by 22",
       {{{-124, 77}, {-53, 31}, {-38, -1}, {-28, -26}, {-24, -22}, {-24, -34}, {-15, -56},
         {-3, -110}, {2, -46}, {31, -142}, {-43, 112}}},
       22},
  }, true);
}

// Collapses of turned-over edges in layers with an any-angle edge whose
// point, carried along the lines through rounded moved edges, lay a unit
// and more behind an exact moved line, towards the input edge: with the
// rounding of the points around it, and of a smoothed vertex off its
// edge's line, the ring reached into the band the shrink clears (left a
// gap in the one the grow covers).
TEST(SizeList, CollapseBehindItsMovedLineStaysInBands) {
  ExpectLayersInBands({
      // Smoothed, (222,-58) moves to (218,-57), 0.39 outside its edge's
      // line; the collapse at (213,-46) lay 1.37 behind the moved line of
      // (174,-41) -> (218,-57), 8.3 from the input edge.
      {"smoothed spike shrunk by 10",
       {{{174, -41}, {222, -58}, {220, -52}, {287, 21}, {87, 2}}}, -10},
      {"smoothed notch grown by 16",
       {{{319, -131}, {243, 223}, {207, 194}, {208, 199}, {69, 257}}}, 16},
      {"two rings shrunk by 24",
       {{{-35, -76}, {82, -8}, {58, 11}, {-20, 106}},
        {{3, 5}, {16, 16}, {27, 2}, {13, 9}, {12, 12}}},
       -24},
      {"two rings grown by 30",
       {{{5, 62}, {27, 2}, {57, 51}, {52, 70}, {32, 57}, {31, 40}},
        {{57, 51}, {59, 42}, {62, 50}}},
       30},
  }, true);
}

// Rings of which more than half the edges turn over and every one
// collapses: the ring left runs along its moved edges and keeps its sense.
// Reversed for the number of its turned-over edges, it came out clockwise
// and the merge dropped the whole region.
TEST(SizeList, RingWhoseTurnedEdgesAllCollapseKeepsItsSense) {
  ExpectLayersInBands({
      // Four of the seven edges are no longer than 13 units.
      {"45-degree ring with four short edges, shrunk by 7",
       {{{23, 56}, {32, 56}, {26, 50}, {65, 50}, {65, 89}, {56, 80}, {56, 89}}}, -7},
  }, true);
}

// Offset intersections at vertices with an any-angle edge, where the lines
// of the moved edges, each shifted by a rounded vector up to half the
// diagonal of a unit square short of the size, meet at a small angle: the
// point lay more than a unit behind an exact moved line, towards the input
// edge, and the merge rounded a crossing on the sized edge from it farther
// in. Holes are drawn clockwise.
TEST(SizeList, OffsetPointBehindItsMovedLineStaysInBands) {
  ExpectLayersInBands({
      // At (-1,50) the moved edges meet at about (-11.4,41.5), 1.09 behind
      // the moved line of (95,-5) -> (-1,50) once rounded to (-11,42); the
      // sized edge from it crosses the grown small hole at about
      // (3.57,33.57), which the merge rounded to (4,34), 11.40 from the
      // input edge.
      {"star with holes shrunk by 13",
       {{{-110, -83}, {-66, -140}, {115, -54}, {95, -5}, {-1, 50}, {-45, 146}, {-44, 69},
         {-107, -20}},
        {{-65, -38}, {-54, -27}, {-56, -25}, {-56, -24}, {-53, -14}, {-49, -22}, {-30, -3},
         {7, -61}, {-21, -82}, {-30, -64}, {-32, -62}, {-48, -59}, {-43, -46}, {-46, -47},
         {-44, -44}},
        {{13, 25}, {17, 29}, {18, 33}, {21, 31}, {19, 29}, {21, 28}, {23, 26}, {19, 27},
         {20, 25}, {19, 24}}},
       -13},
      // Three rings drawn touching at their vertices, merged first;
      // grown by 15 with smoothing off, the merged layer's sized edges left
      // points within the size less a unit and a half uncovered.
      {"touching rings grown by 15",
       {{{23, 74}, {58, 39}, {54, 60}, {95, 70}},
        {{58, 39}, {63, 15}, {71, 26}},
        {{71, 26}, {73, 24}, {108, 75}}},
       15},
  }, true);
}

// Corner cuts at sharp any-angle vertices crossing the square's side with
// the line through the rounded offset intersection and the rounded offset
// point a size away: that line turned by up to a unit over a few units,
// and the cut's point lay a unit behind the moved edge, towards the input
// edge; grown, the edge from it left a gap in the band (shrunk, the cut
// reached into the band the shrink clears). The rings grown by 35 and the
// holes shrunk by 14 were right and must stay: in the holes the cut points
// of the lower hole lie 0.92 behind their moved edge and the merge rounded
// a crossing on that edge 0.58 farther in; in the rings grown by 35 cut
// points lie 0.55 and 0.65 behind, which the merge's rounding leaves
// inside the band, and taken on the exact lines they moved a crossing of
// the two rings by a unit out of it.
TEST(SizeList, CutBehindItsMovedEdgeStaysInBands) {
  ExpectLayersInBands({
      // At (125,81) of the lower triangle the outgoing line runs through
      // (126,89) and (81,14) and crosses the square's top at (124,85), 1.1
      // behind the moved edge of (125,81) -> (86,15) (exactly at about
      // (122.7,85)).
      {"triangles grown by 4",
       {{{72, 184}, {125, 81}, {191, 193}}, {{86, 15}, {161, 12}, {125, 81}}}, 4},
      {"triangles grown by 14",
       {{{105, 99}, {152, 44}, {115, 130}}, {{111, 139}, {115, 130}, {118, 137}}}, 14},
      {"triangles grown by 19",
       {{{122, 69}, {143, 56}, {145, 59}}, {{145, 59}, {156, 54}, {169, 101}}}, 19},
      {"triangles grown by 10",
       {{{213, 190}, {239, 115}, {255, 195}}, {{271, 20}, {239, 115}, {223, 36}}}, 10},
      {"ring with a hole shrunk by 4",
       {{{96, 19}, {58, 29}, {147, 98}, {131, 90}, {124, 86}, {31, 170}, {-59, 15}},
        {{41, 122}, {118, 82}, {56, 45}}},
       -4},
      {"triangle and notched ring grown by 35",
       {{{3, 67}, {23, 32}, {23, 25}, {64, 125}, {21, 70}, {22, 44}},
        {{14, 10}, {38, 23}, {32, 26}}},
       35},
  }, true);
  // Smoothing off, the holes leave a fault of another kind; the cuts are
  // held with smoothing on.
  const Rings holes = MergedLayer({{{{-78, -1}, {123, 128}, {8, 149}}, 1},
                                   {{{9, 113}, {17, 123}, {19, 122}}, 1},
                                   {{{17, 124}, {24, 127}, {20, 123}}, 1}});
  ASSERT_EQ(holes.size(), 3u);
  EXPECT_EQ(BandFault(holes, SizeAndMerge(holes, -14), -14), "");
}

// Thin sharp vertices whose offset intersection lies within rounding of the
// far end of a moved edge: the short vector from it to that end read the
// vertex's turning sense the wrong way, and a shrink cut a square around a
// vertex the edges move away from, leaving a piece outside the input. Each
// layer is merged, sized and merged, and held to the row oracle.
TEST(SizeList, ThinSharpVerticesKeepTheirSense) {
  ExpectLayersInBands({
      // Shrunk out of existence; the cut at (10,26) left (9,21),(26,21),(9,24).
      {"thin triangle", {{{10, 26}, {26, 20}, {30, 21}}}, -1},
      // The cut at (337,34) left (320,51),(331,51),(587,502),(320,244).
      {"overlapping triangles",
       {{{151, 131}, {577, 517}, {785, 934}},
        {{337, 34}, {656, 588}, {577, 517}},
        {{656, 588}, {961, 864}, {836, 900}}},
       -17},
  }, true);
}

// Sharp vertices grown by a unit or two whose offset intersection rounds
// onto the top or bottom line of the cut's square although the moved edges
// meet beyond it: read as lying beside the square, the cut crossed a steep
// moved edge with a side away from the intersection, off the square.
TEST(SizeList, CutOfIntersectionRoundedOntoTheSquareStaysInIt) {
  ExpectLayersInBands({
      // The cut at (56,604) reached (57,601).
      {"onto the bottom line", {{{352, 1121}, {0, 739}, {56, 604}, {432, 799}, {416, 842}}}, 1},
      // The cut at (592,414) reached (594,418).
      {"onto the top line",
       {{{592, 414}, {452, 288}, {547, 214}, {484, -104}, {848, 98}, {838, 136}}}, 2},
      // A crossing of two rings makes the sharp vertex (677,383); its cut
      // reached (679,387).
      {"at a crossing of two rings",
       {{{558, 362}, {606, 410}, {704, 410}, {656, 362}}, {{581, 284}, {775, 284}, {581, 478}}},
       2},
  }, true);
}

// --- Corner cuts of sharp any-angle vertices against their squares --------

// Where the sized rings of one polygon wind otherwise than 0 or 1: at
// every vertex of the rings, each face between two neighbouring edges
// there is sampled a thousandth of a unit off the vertex. The sized rings
// are merged with those of the rest of the layer by their winding sum: a
// loop of negative winding takes the cover of another polygon lying there,
// one of winding 2 adds cover that only a sum over overlapping sized
// polygons may give. "" when none.
std::string WindingFault(const Rings& sized) {
  const int64_t scale = int64_t(1) << 20;
  for (const auto& r : sized)
    for (const Point& v : r) {
      std::vector<double> dirs;
      for (const auto& q : sized)
        for (size_t j = 0; j < q.size(); ++j) {
          const Point& a = q[j];
          const Point& b = q[(j + 1) % q.size()];
          if (a == b) continue;
          if (a == v) dirs.push_back(std::atan2(double(b.y) - v.y, double(b.x) - v.x));
          if (b == v) dirs.push_back(std::atan2(double(a.y) - v.y, double(a.x) - v.x));
        }
      std::sort(dirs.begin(), dirs.end());
      for (size_t k = 0; k < dirs.size(); ++k) {
        const double a0 = dirs[k];
        const double a1 = k + 1 < dirs.size() ? dirs[k + 1] : dirs[0] + 2 * M_PI;
        if (a1 - a0 < 1e-9) continue;
        const double mid = (a0 + a1) / 2;
        const int64_t px = scale * v.x + std::llround(scale * 1e-3 * std::cos(mid));
        const int64_t py = scale * v.y + std::llround(scale * 1e-3 * std::sin(mid));
        int w = 0;
        for (const auto& q : sized) w += oracle::WindingScaled(q, px, py, scale);
        if (w < 0 || w > 1)
          return "winding " + std::to_string(w) + " next to (" + std::to_string(v.x) + ", " +
                 std::to_string(v.y) + ")";
      }
    }
  return {};
}

// Whether (px, py) lies in the input grown by a as the corner rule has it:
// inside, in the band of an edge (on its right-hand side, the outside), or
// in the mitre piece at a vertex turning left, held at a sharp vertex (the
// edges turning by more than 90 degrees) to the square of half-size a
// around it.
bool InGrownByRule(const Rings& input, double px, double py, double a) {
  if (Winding4(input, std::llround(4 * px), std::llround(4 * py)) > 0) return true;
  for (const auto& r : input)
    for (size_t i = 0; i < r.size(); ++i) {
      const Point& p = r[(i + r.size() - 1) % r.size()];
      const Point& v = r[i];
      const Point& q = r[(i + 1) % r.size()];
      const double ex = double(q.x) - v.x, ey = double(q.y) - v.y, el = std::hypot(ex, ey);
      const double fx = double(v.x) - p.x, fy = double(v.y) - p.y, fl = std::hypot(fx, fy);
      const double right = (ey * (px - v.x) - ex * (py - v.y)) / el;
      const double t = ((px - v.x) * ex + (py - v.y) * ey) / (el * el);
      if (right >= 0 && right <= a && t >= 0 && t <= 1) return true;
      if (fx * ey - fy * ex <= 0) continue;
      // The mitre piece v, v + a n1, mitre point, v + a n2 (counter-clockwise).
      const double n1x = fy / fl, n1y = -fx / fl, n2x = ey / el, n2y = -ex / el;
      const double c = 1 + n1x * n2x + n1y * n2y;
      const double qx[4] = {double(v.x), v.x + a * n1x, v.x + a * (n1x + n2x) / c, v.x + a * n2x};
      const double qy[4] = {double(v.y), v.y + a * n1y, v.y + a * (n1y + n2y) / c, v.y + a * n2y};
      bool in = true;
      for (int k = 0; k < 4; ++k)
        in = in && (qx[(k + 1) % 4] - qx[k]) * (py - qy[k]) -
                           (qy[(k + 1) % 4] - qy[k]) * (px - qx[k]) >= -1e-9;
      const bool sharp = fx * ex + fy * ey < 0;
      if (in && (!sharp || (std::fabs(px - v.x) <= a && std::fabs(py - v.y) <= a))) return true;
    }
  return false;
}

// Sharp vertices with an any-angle edge whose cut crossed a side of its
// square with the line through the rounded ends of a moved edge: steep
// against that side (or, a size of 1 or 2 away, running along it through
// the rounded offset intersection), the line met the side's line units
// beyond the square. Growing, the cut ran out along the side and back in a
// loop of negative winding (the triangles grown by 1 to 3, by 10 and by
// 29), or the moved edge from it ran beyond its exact line (the triangle
// grown by 1: the cut point (45,68) of its tip (47,67) left a strip of the
// merged result 1.2 units beyond the size); shrinking, a hole's cut ran
// out into the polygon in a loop of winding 2. Each sized polygon must
// wind 0 or 1, and grown, each vertex of the merged result must lie within
// a unit of the input grown by the corner rule.
TEST(SizeList, SharpAnyAngleCutsStayInTheirSquares) {
  struct Case {
    const char* what;
    Rings rings;
    std::vector<int32_t> sizes;
  };
  const Case cases[] = {
      {"steep sharp tip", {{{16, 8}, {23, 12}, {18, 31}}}, {1, 2, 3, 4, 5, 6}},
      {"thin triangle", {{{14, 30}, {16, -36}, {28, 28}}}, {10}},
      {"triangle grown by 29", {{{50, 22}, {66, 24}, {51, 100}}}, {29}},
      {"triangle grown by 1", {{{15, 12}, {21, 10}, {47, 67}}}, {1}},
      {"block around a hole shrunk by 3",
       {oracle::Rect(-8, 36, 19, 71), {{1, 54}, {9, 56}, {9, 62}, {10, 45}}},
       {-3}},
  };
  for (const Case& c : cases)
    for (const int32_t size : c.sizes) {
      SCOPED_TRACE(std::string(c.what) + ", size " + std::to_string(size));
      EXPECT_EQ(WindingFault(SizeOnly(c.rings, size)), "");
      if (size < 0) continue;
      for (const auto& r : SizeAndMerge(c.rings, size))
        for (const Point& p : r)
          EXPECT_TRUE(InGrownByRule(c.rings, p.x, p.y, size + 1.0)) << p.x << "," << p.y;
    }
}

// Drawn any-angle rings, merged (a ring crossing itself leaves thin pieces
// and pinches a unit or so apart), whose smoothing moved a vertex to the
// foot on its longer edge rounded past that edge's line, where a new edge
// crosses an edge of the layer: the smoothed layer crossed itself, and the
// shrink kept a piece inside the band it clears. In the first, (180,9)
// moved towards (173.3,9.45) on its edge to (135,12), rounded to (173,9),
// and the new edge to (175,35) crossed the edge from (176,10) to (78,16)
// lying a unit above; the shrink kept a corner at about (173,10).
TEST(SizeList, SmoothedFootPastItsLineCrossingTheLayerStaysInBands) {
  ExpectLayersInBands({
      {"pinch beside the longer edge, shrunk by 28",
       {{{176, 10}, {78, 16}, {135, 12}, {180, 9}, {175, 35}, {64, 122}}}, -28},
      {"shrunk by 36", {{{42, 23}, {75, 147}, {81, 136}, {83, 136}, {71, 162}, {-22, -14}}}, -36},
      {"shrunk by 35", {{{76, 45}, {105, 56}, {23, 109}, {66, 65}, {81, 50}, {12, 33}}}, -35},
      {"shrunk by 30", {{{32, 219}, {50, 204}, {57, 198}, {45, 217}, {162, 145}, {215, 238}}}, -30},
      {"shrunk by 37", {{{135, 116}, {134, 105}, {123, 18}, {140, 120}, {108, 110}, {23, 30}}}, -37},
      {"shrunk by 40",
       {{{37, 99}, {35, 109}, {60, 76}, {62, 79}, {26, 133}, {35, 101}, {-36, 14}}}, -40},
      {"shrunk by 27",
       {{{145, 0}, {195, 133}, {247, 105}, {236, 125}, {235, 125}, {237, 117}, {138, 163}}}, -27},
      {"shrunk by 33", {{{20, 19}, {5, 5}, {34, 12}, {35, 14}, {12, 9}, {119, 91}}}, -33},
      {"shrunk by 38",
       {{{136, 25}, {155, 22}, {80, 114}, {93, 123}, {169, 19}, {132, 187}, {153, 46}, {99, 137},
         {79, 114}}},
       -38},
  }, true);
}

// Seeded random thin triangles (a third vertex a few units off a long
// edge), shrunk and grown by a few units with smoothing, against the row
// oracle.
TEST(SizeList, ThinRandomTrianglesStayInBands) {
  std::mt19937 rng(4411);
  std::uniform_int_distribution<int32_t> coord(0, 400), off(1, 6), sizes(-8, 7);
  std::vector<std::string> faults;
  for (int round = 0; round < 3000 && faults.size() < 5; ++round) {
    const Point a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    const double len = std::hypot(double(dx), double(dy));
    if (len < 8) continue;
    // A point along a..b at a random fraction, moved off the edge.
    const double t = std::uniform_real_distribution<double>(0.02, 0.98)(rng);
    const double d = off(rng);
    const Point c(int32_t(std::lround(a.x + t * dx - dy / len * d)),
                  int32_t(std::lround(a.y + t * dy + dx / len * d)));
    int32_t size = sizes(rng);
    if (size >= 0) ++size;
    const Rings input = MergedLayer({{{a, b, c}, 1}});
    if (input.empty()) continue;
    const std::string fault = RandomLayerFault(round, input, size);
    if (!fault.empty()) faults.push_back(fault);
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// --- 45-degree rings against the row oracle ---------------------------------

// Whether every edge of the rings is axis-parallel or at 45 degrees.
bool Octilinear(const Rings& rings) {
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const int64_t dx = int64_t(r[(i + 1) % r.size()].x) - r[i].x;
      const int64_t dy = int64_t(r[(i + 1) % r.size()].y) - r[i].y;
      if (dx != 0 && dy != 0 && dx != dy && dx != -dy) return false;
    }
  return true;
}

// A random merged layer of rectangles, right isosceles triangles and
// parallelograms and trapezoids with 45-degree sides (acute 45-degree
// corners), at any parity and with short edges, so that its rings have
// notches, short 45-degree edges and touching pieces; empty when the merge
// left an edge at another angle.
Rings Random45Layer(std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> pos(0, 60), len(1, 40), shortLen(1, 6), kind(0, 7);
  std::vector<oracle::Ring> drawn;
  const int count = std::uniform_int_distribution<int>(1, 4)(rng);
  for (int i = 0; i < count; ++i) {
    const int32_t x = pos(rng), y = pos(rng), w = len(rng), h = len(rng);
    const int32_t s = std::min(shortLen(rng), h), t = std::min(shortLen(rng), w);
    std::vector<Point> pts;
    switch (kind(rng)) {
      case 0: pts = oracle::Rect(x, y, x + w, y + h); break;
      case 1: pts = {{x, y}, {x + w, y}, {x, y + w}}; break;
      case 2: pts = {{x, y}, {x + w, y}, {x + w, y + w}}; break;
      case 3: pts = {{x, y}, {x + w, y}, {x + w + h, y + h}, {x + h, y + h}}; break;
      case 4: pts = {{x + h, y}, {x + w + h, y}, {x + w, y + h}, {x, y + h}}; break;
      case 5: pts = {{x, y}, {x + w, y}, {x + w, y + h}, {x + h, y + h}}; break;
      case 6: pts = {{x, y}, {x + t, y + t}, {x + t, y + h}, {x, y + h}}; break;
      default:  // a rectangle with a 45-degree notch or slanted step at its foot
        pts = {{x, y}, {x + w + s, y}, {x + w, y + s}, {x + w + 20, y + s},
               {x + w + 20, y + s + h}, {x, y + s + h}};
        break;
    }
    drawn.push_back({pts, 1});
  }
  Rings input = MergedLayer(drawn);
  if (!Octilinear(input)) input.clear();
  return input;
}

// Rings of axis-parallel and 45-degree edges whose moved edge runs beyond
// the corner cut at its end: the edge into the cut ran back along it and
// left a spike (shrinking) or a notch (growing) at the cut.
TEST(SizeList, FortyFiveDegreeEdgeBeyondItsCutStaysInBands) {
  const std::vector<LayerCase> cases = {
      {"shrunk step under a 45-degree slope",
       {{{0, 0}, {20, 0}, {16, 4}, {40, 4}, {40, 20}, {0, 20}}}, -5},
      {"shrunk step, wider", {{{1, 8}, {31, 8}, {25, 14}, {45, 14}, {45, 48}, {1, 48}}}, -6},
      {"shrunk ring with a raised step",
       {{{25, 25}, {51, 25}, {51, 29}, {77, 29}, {73, 33}, {93, 33}, {93, 65}, {62, 65},
         {62, 76}, {51, 65}, {39, 65}, {39, 36}, {25, 36}}},
       -5},
      {"shrunk layer of three rings",
       {{{30, 14}, {34, 18}, {34, 26}, {30, 26}},
        {{34, 13}, {61, 13}, {65, 17}, {38, 17}},
        {{39, 40}, {63, 40}, {57, 46}, {77, 46}, {77, 77}, {39, 77}}},
       -7},
      {"grown acute 45-degree corners",
       {{{18, 41}, {60, 41}, {58, 43}, {78, 43}, {78, 73}, {66, 73}, {71, 78}, {52, 78},
         {52, 73}, {18, 73}}},
       6},
      {"grown past a short edge between 45-degree edges",
       {{{15, 28}, {27, 28}, {18, 19}, {43, 19}, {56, 32}, {58, 32}, {58, 53}, {15, 53}}}, 16},
      {"grown sliver of 45-degree edges",
       {{{28, 44}, {47, 25}, {49, 25}, {44, 20}, {52, 20}, {52, 25}, {59, 25}, {40, 44}}}, 25},
      {"grown hook", {{{46, 9}, {64, 9}, {60, 5}, {67, 5}, {67, 9}, {71, 9}, {71, 34}}}, 5},
      // The edge into the cut at (43, 77) runs back by one diagonal step,
      // which rounding of its ends alone cannot make.
      {"grown tooth of 45-degree edges",
       {{{4, 80}, {34, 50}, {68, 50}, {42, 76}, {43, 77}, {41, 77}, {38, 80}}}, 6},
  };
  ExpectLayersInBands(cases, false);
  // The first step shrunk by 5: bottom y = 5, left x = 5, right x = 35, top
  // y = 15, and the square of the notch's vertex (16, 4) takes y < 9 from
  // x = 11 on; the slope lies within 5 of the notch's vertex everywhere
  // above y = 5 and leaves no trace.
  const Rings out = SizeAndMerge({cases[0].rings}, -5);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(test::SameCycle(out[0], {{5, 5}, {11, 5}, {11, 9}, {35, 9}, {35, 15}, {5, 15}}))
      << RingsText(out);
}

// Notches of 45-degree rings grown with smoothing whose vertex is moved
// along its 45-degree edge to a foot on half units: rounded off the edge's
// line, it turns that edge any-angle. Of the moved edge little is left
// between its meeting points, and the line through those rounded ends
// carried the collapse of the turned-over moved edge of the short edge
// across the band. Grown by 31, (32,29) goes to (36,26); of the moved edge
// from (50,11) only (81,24) -> (79,25) is left after the corner cut, and
// the collapse met x = 70 at y = 30, where the moved edge's exact line
// runs through y = 35. Grown by 15, (11,9) goes to (10,11), a unit inside
// the drawn edge's line, and the collapse onto x = -7 came out at y = 8,
// 1.4 units off the smoothed edge's moved line but 1.6 off the drawn
// edge's, which meets x = -7 at y = 5.8.
TEST(SizeList, FortyFiveDegreeNotchSmoothedOffItsLineStaysInBands) {
  ExpectLayersInBands({
      {"grown notch under a 45-degree edge",
       {{{1, 26}, {14, 26}, {14, 11}, {50, 11}, {32, 29}, {39, 29}, {39, 55}, {1, 55}}}, 31},
      {"grown notch above a 45-degree edge",
       {{{3, 25}, {21, 25}, {21, 28}, {38, 11}, {47, 11}, {21, 37}, {21, 50}, {3, 50}}}, 28},
      {"grown ring with two such notches",
       {{{26, 71}, {39, 58}, {30, 58}, {30, 54}, {40, 54}, {40, 57}, {52, 45}, {91, 45},
         {65, 71}}},
       18},
      {"grown notch at the foot of a 45-degree edge",
       {{{0, 20}, {11, 9}, {8, 9}, {8, 0}, {40, 0}, {40, 20}}}, 15},
  }, false);
}

// Layers of axis-parallel and 45-degree edges shrunk with smoothing. A
// sharp vertex moved along its 45-degree edge onto a foot on half units,
// rounded off the edge's line, turns that edge any-angle; the moved edge
// of the short edge after it then ran back into the corner cut at its far
// end by a unit on both axes, was kept, and carried the ring past the
// cut's side: shrunk by 7, (-25,-8) goes to (-26,-8) and the ring kept
// (-27,1), 4.9 from the edge through (-40,7); shrunk by 13, (-12,29) goes
// to (-12,30) and it kept (5,31), 10.6 from the edge through (20,61). A
// smoothed vertex whose new edge passes through two vertices of a notch
// (shrunk by 25, (50,-14) goes to (38,-2) on the line through (35,-5) and
// (31,-9)) cut the notch's part of the layer off: the smoothed ring
// touched itself around a loop of the other sense, and the shrunk layer
// kept that loop, outside the input.
TEST(SizeList, FortyFiveDegreeLayersSmoothedOffTheirLinesStayInBands) {
  ExpectLayersInBands({
      {"notch in a 45-degree edge, shrunk by 7",
       {{{-40, 7}, {-25, -8}, {-25, -7}, {-24, -6}, {-24, -9}, {-10, -23}, {10, -23}, {10, 20},
         {-40, 20}}},
       -7},
      {"notch beside a 45-degree spike, shrunk by 13",
       {{{-38, -4}, {-6, -36}, {40, -36}, {40, 61}, {20, 61}, {-12, 29}, {-11, 29}, {-8, 26},
         {-15, 26}, {-38, 3}}},
       -13},
      {"notch on the smoothed corner's new edge, shrunk by 25",
       {{{-11, -51}, {26, -14}, {50, -14}, {18, 18}, {17, 18}, {28, 7}, {28, 2}, {35, -5},
         {35, -7}, {33, -9}, {31, -9}, {28, -12}, {-30, -12}, {-30, -51}}},
       -25},
  }, false);
}

// Seeded random layers of axis-parallel and 45-degree edges sized by
// -40..40 and merged, against the row oracle. Edges run back into corner
// cuts made about one case in 250 fail (4 of these).
TEST(SizeList, FortyFiveDegreeRandomLayersStayInBands) {
  std::mt19937 rng(45045);
  std::uniform_int_distribution<int32_t> sizes(-40, 39);
  std::vector<std::string> faults;
  for (int round = 0; round < 3000; ++round) {
    const Rings input = Random45Layer(rng);
    int32_t size = sizes(rng);
    if (size >= 0) ++size;
    if (input.empty()) continue;
    const std::string fault = RandomLayerFault(round, input, size);
    if (!fault.empty()) faults.push_back(fault);
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// --- Smoothing off: the exact mitred offset ---------------------------------

// A convex quadrilateral and the heights it spans.
struct Quad {
  double x[4], y[4];
  double lo, hi;
};

// The pieces of the mitred offset of a layer's rings (counter-clockwise
// outer rings, clockwise holes) by s: the band of every edge, up to the
// edge moved by s to its right-hand side, and at every vertex whose edges
// turn away from that side (left growing, right shrinking) the kite of the
// vertex, the moved edges' ends and the mitre point where their lines
// meet. Edges that double back meet nowhere: a flat cap, no kite.
std::vector<Quad> MitrePieces(const Rings& rings, double s) {
  std::vector<Quad> out;
  auto push = [&](const double (&x)[4], const double (&y)[4]) {
    Quad q{{x[0], x[1], x[2], x[3]}, {y[0], y[1], y[2], y[3]}, 1e300, -1e300};
    for (double c : y) {
      q.lo = std::min(q.lo, c);
      q.hi = std::max(q.hi, c);
    }
    out.push_back(q);
  };
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const Point& p = r[(i + r.size() - 1) % r.size()];
      const Point& v = r[i];
      const Point& n = r[(i + 1) % r.size()];
      const double ax = double(v.x) - p.x, ay = double(v.y) - p.y;
      const double bx = double(n.x) - v.x, by = double(n.y) - v.y;
      const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
      // Unit normals to the right-hand side of the edges into and out of v.
      const double rax = ay / la, ray = -ax / la, rbx = by / lb, rby = -bx / lb;
      push({double(v.x), double(n.x), n.x + s * rbx, v.x + s * rbx},
           {double(v.y), double(n.y), n.y + s * rby, v.y + s * rby});
      const double turn = ax * by - ay * bx, c = 1 + rax * rbx + ray * rby;
      if (turn == 0 || (turn > 0) != (s > 0) || c < 1e-12) continue;
      push({double(v.x), v.x + s * rax, v.x + s * (rax + rbx) / c, v.x + s * rbx},
           {double(v.y), v.y + s * ray, v.y + s * (ray + rby) / c, v.y + s * rby});
    }
  return out;
}

// Where the row at height y runs through the quadrilaterals.
Intervals QuadsOnRow(const std::vector<Quad>& quads, double y) {
  Intervals out;
  for (const Quad& q : quads) {
    if (y <= q.lo || y >= q.hi) continue;
    double lo = 1e300, hi = -1e300;
    QuadOnRow(q.x, q.y, y, lo, hi);
    if (lo < hi) out.push_back({lo, hi});
  }
  return Normalised(out);
}

// Holds the merged result of sizing `input` by `size` without smoothing to
// the exact mitred offset, along rows a quarter unit apart: by a positive
// size, the input with all its pieces added; by a negative one, the input
// less all its pieces (the complement grown). The offset grows with the
// size, every
// moved line moving by the change and every mitre point farther out along
// its bisector, so the offset by size - 2.2 must be covered and nothing
// beyond the offset by size + 2.2 may be. The 2.2 units take three
// roundings of up to half the diagonal of a unit square each: of a moved
// edge's shift, of its meeting points with its neighbours (the sized edge
// runs between them) and of the merge's crossings, which can route an
// edge through a point rounded next to it. Returns a description of the
// first fault, empty when none.
std::string MitreFault(const Rings& input, const Rings& result, int32_t size) {
  const double low = size - 2.2, high = size + 2.2;
  const std::vector<Quad> must = MitrePieces(input, low), may = MitrePieces(input, high);
  auto offsetOnRow = [](const Intervals& inside, const std::vector<Quad>& pieces, double s,
                        double y) {
    return s > 0 ? Joined(inside, QuadsOnRow(pieces, y)) : Without(inside, QuadsOnRow(pieces, y));
  };
  double lo = 1e300, hi = -1e300;
  ExtendRows(input, result, lo, hi);
  for (const std::vector<Quad>* qs : {&must, &may})
    for (const Quad& q : *qs) {
      lo = std::min(lo, q.lo);
      hi = std::max(hi, q.hi);
    }
  auto fault = [](const char* what, double x, double y) {
    return std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  };
  for (double y = std::floor(lo) + 0.125; y < hi; y += 0.25) {
    const Intervals inside = CoveredOnRow(input, y), got = CoveredOnRow(result, y);
    const Intervals want = offsetOnRow(inside, must, low, y);
    const Intervals allowed = offsetOnRow(inside, may, high, y);
    for (const auto& iv : Without(want, got))
      if (iv.second - iv.first > 1e-6) return fault("uncovered", iv.first, y);
    for (const auto& iv : Without(got, allowed))
      if (iv.second - iv.first > 1e-6) return fault("covered", iv.first, y);
  }
  return {};
}

// Layers sized without smoothing, each vertex keeping its mitre, against
// the mitred offset. A frame whose hole has a 7.8-degree tip shrunk by 2
// (the hole's mitre there reaches 29 units, past the frame's outer side)
// and a star grown by 28 (mitre points up to 300 units off) keep them.
// Where the sized hole was built exactly (its moved edges turned over),
// the mitre of a tip of the layer reaching into the hole was held to the
// hole: grown, the mitre across the hole and past the grown frame was lost
// (also where the hole shrinks away whole), and one reaching into another
// hole; shrunk, the mitre of a sharp notch across a ring that shrinks away
// left the ring beyond it whole. A collapse of a turned-over edge in a ring
// of 45-degree edges, along the line through a point rounded off its moved
// edge, left a corner short. Where the moved edges at a vertex with an
// any-angle edge part at a small angle, the lines through them, rounded,
// met behind the end of one: the piece at the vertex, built exactly,
// crossed itself, and its lobe of the other winding kept what the bands
// took (a triangle 3 units within an edge, a sliver at the next vertex).
TEST(SizeList, WithoutSmoothingStaysInTheMitredOffset) {
  const std::vector<Point> frame = oracle::Rect(-5, -5, 125, 125);
  const std::vector<LayerCase> cases = {
      {"frame with a sharp hole, shrunk",
       {frame, {{13, 100}, {48, 64}, {62, 20}, {49, 16}, {44, 58}}}, -2},
      {"star, grown", {{{6, 6}, {85, 48}, {45, 35}, {17, 14}, {25, 35}}}, 28},
      {"tip in a hole mitred past the frame, grown",
       {oracle::Rect(-5, -5, 99, 99), {{21, 13}, {50, 72}, {54, 64}, {54, 67}, {59, 53}, {73, 26}}},
       29},
      {"tip in a hole mitred past the frame's corner, grown",
       {oracle::Rect(-3, -3, 96, 96), {{70, 64}, {72, 66}, {71, 66}, {77, 69}, {77, 66}}}, 29},
      {"tip in a hole that shrinks away, grown",
       {oracle::Rect(0, 0, 100, 100),
        {{10, 30}, {48, 30}, {50, 12}, {52, 30}, {90, 30}, {90, 10}, {10, 10}}},
       16},
      {"tip in a hole mitred into another hole, grown",
       {oracle::Rect(0, 0, 200, 100),
        {{10, 40}, {10, 42}, {70, 50}, {10, 58}, {10, 60}, {90, 60}, {90, 40}},
        oracle::Reversed(oracle::Rect(120, 20, 180, 80))},
       16},
      {"notch mitred across a ring that shrinks away into the next, shrunk",
       {{{0, 0}, {40, 0}, {40, 10}, {21, 10}, {20, 2}, {19, 10}, {0, 10}},
        oracle::Rect(0, -40, 40, -15)},
       -5},
      // The moved edges of (127,86) -> (148,86) and of (92,142) -> (73,142)
      // turn over; the second collapse, to (83,116), was rounded off the
      // moved 45-degree edge between them, and the first one followed the
      // line through it to (100,95), 2.6 units short of (102.1,96.5).
      {"45-degree corner between short edges that turn over, shrunk",
       {{{-121, 10}, {-75, -36}, {-75, -116}, {127, 86}, {148, 86}, {92, 142}, {73, 142},
         {37, 106}, {-38, 106}, {-121, 23}}},
       -25},
      // The moved edges at (87,22), turning by 6 degrees, meet at
      // (79.5,30.1); the lines through them, rounded, at (75,26).
      {"thin tip next to a vertex whose moved edges part at a small angle, shrunk",
       {{{2, -66}, {87, 22}, {93, 27}, {82, 32}, {42, 23}}}, -11},
      // The moved edges at (73,48) meet at (70.9,50.2); the lines through
      // them, rounded, at (72,52), beyond the outgoing moved edge's start.
      {"vertex whose rounded moved edges meet beyond an edge's start, shrunk",
       {{{58, 46}, {61, 30}, {73, 48}, {102, 66}}}, -3},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<oracle::Ring> drawn;
    for (const auto& r : c.rings) drawn.push_back({r, 1});
    const Rings input = MergedLayer(drawn);
    ASSERT_FALSE(input.empty());
    const Rings out = SizeAndMerge(input, c.size, 0);
    EXPECT_EQ(MitreFault(input, out, c.size), "") << RingsText(out);
  }
}

// The ring itself (any-angle, style 0), or a path through its vertices of
// an axis-parallel step (style 1) or a 45-degree and an axis-parallel run
// (style 2) from each vertex to the next.
std::vector<Point> Stepped(const std::vector<Point>& ring, int style) {
  if (style == 0) return ring;
  std::vector<Point> out;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % ring.size()];
    out.push_back(a);
    if (style == 1) {
      out.emplace_back(b.x, a.y);
    } else {
      const int32_t dx = b.x - a.x, dy = b.y - a.y, d = std::min(std::abs(dx), std::abs(dy));
      out.emplace_back(a.x + (dx < 0 ? -d : d), a.y + (dy < 0 ? -d : d));
    }
  }
  return out;
}

// Seeded random layers sized by -30..30 without smoothing and merged,
// against the mitred offset: stars, triangles, frames and stars with holes
// (stars and triangles), at any angle, axis-parallel and at 45 degrees.
TEST(SizeList, WithoutSmoothingRandomLayersStayInTheMitredOffset) {
  std::mt19937 rng(3002);
  std::uniform_int_distribution<int32_t> sizes(2, 30), radius(10, 150), corners(3, 12);
  auto triangle = [&](int32_t x, int32_t y, int32_t span) {
    std::uniform_int_distribution<int32_t> c(0, span);
    std::vector<Point> t = {{x + c(rng), y + c(rng)}, {x + c(rng), y + c(rng)},
                            {x + c(rng), y + c(rng)}};
    if (oracle::Area2(t) < 0) std::reverse(t.begin(), t.end());
    return t;
  };
  // A star around (x, y) of up to r units (each draw in its own statement:
  // the order of a call's arguments is unspecified).
  auto star = [&](int32_t x, int32_t y, int32_t r) {
    const int n = corners(rng);
    return test::RandomStarRing(rng, x, y, r, n);
  };
  std::vector<std::string> faults;
  for (int round = 0; round < 2000; ++round) {
    const int style = round % 3;
    std::vector<std::vector<Point>> outer, holes;
    switch (round / 3 % 4) {
      case 0:
        outer.push_back(star(0, 0, radius(rng)));
        break;
      case 1: {
        const int32_t span = radius(rng);
        for (int i = std::uniform_int_distribution<int>(1, 3)(rng); i > 0; --i)
          outer.push_back(triangle(0, 0, span));
        break;
      }
      case 2: {
        const int32_t w = std::uniform_int_distribution<int32_t>(40, 200)(rng);
        outer.push_back(oracle::Rect(-5, -5, w + 5, w + 5));
        for (int i = std::uniform_int_distribution<int>(1, 3)(rng); i > 0; --i) {
          const int32_t r = std::uniform_int_distribution<int32_t>(5, w / 2)(rng);
          const int32_t x = std::uniform_int_distribution<int32_t>(0, w - 2 * r)(rng);
          const int32_t y = std::uniform_int_distribution<int32_t>(0, w - 2 * r)(rng);
          holes.push_back(round % 2 ? star(x + r, y + r, r) : triangle(x, y, 2 * r));
        }
        break;
      }
      default: {
        const int32_t r = std::uniform_int_distribution<int32_t>(60, 200)(rng);
        outer.push_back(star(0, 0, r));
        for (int i = std::uniform_int_distribution<int>(1, 3)(rng); i > 0; --i) {
          std::uniform_int_distribution<int32_t> centre(-r / 3, r / 3);
          const int32_t x = centre(rng), y = centre(rng);
          holes.push_back(star(x, y, std::uniform_int_distribution<int32_t>(5, r / 3)(rng)));
        }
        break;
      }
    }
    std::vector<oracle::Ring> drawn;
    for (const auto& r : outer) drawn.push_back({Stepped(r, style), 1});
    for (const auto& r : holes) drawn.push_back({oracle::Reversed(Stepped(r, style)), 1});
    const int32_t size = sizes(rng) * (round / 12 % 2 ? -1 : 1);
    const Rings input = MergedLayer(drawn);
    if (input.empty()) continue;
    const std::string fault = MitreFault(input, SizeAndMerge(input, size, 0), size);
    if (!fault.empty())
      faults.push_back("round " + std::to_string(round) + " size " + std::to_string(size) +
                       ": " + fault + " rings " + RingsText(input));
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

TEST(RemoveTurnedEdges, IsolatedEdgeCollapsesNeighbourMarkOnlyClears) {
  // r -> p -> s -> t with p -> s turned over: t right of r -> p and r
  // right of s -> t, the lines r -> p and s -> t meet at (5, 10).
  {
    OwnedList ring;
    PSPoint* r = test::AddRing(ring.list, {{0, 0}, {4, 8}, {6, 8}, {10, 0}, {5, -20}});
    PSPoint* p = r->next;
    p->flags |= PSPointFlags::Marker;
    RemoveTurnedEdges(ring.list, 3);
    EXPECT_EQ(ring.list.pointCount, 4);
    EXPECT_TRUE(test::SameCycle(test::RingPoints(r),
                                {{0, 0}, {5, 10}, {10, 0}, {5, -20}}));
    test::ExpectConsistent(ring.list);
  }
  {
    // Two turned-over edges in a row: the one the walk meets first (the
    // newest point, nearest the head) loses its mark only; the other is
    // then isolated and judged on its own.
    OwnedList ring;
    PSPoint* r = test::AddRing(ring.list, {{0, 0}, {4, 8}, {6, 8}, {10, 0}, {5, -20}});
    r->next->flags |= PSPointFlags::Marker;        // (4, 8) -> (6, 8)
    r->next->next->flags |= PSPointFlags::Marker;  // (6, 8) -> (10, 0)
    RemoveTurnedEdges(ring.list, 3);
    EXPECT_TRUE(test::SameCycle(test::RingPoints(r), {{0, 0}, {5, 10}, {10, 0}, {5, -20}}));
    for (PSPoint* q = ring.list.head; q; q = q->link) EXPECT_EQ(q->flags, 0);
  }
}

TEST(SmoothAcute, MovesOnlyShortSharpVerticesOfTheUncutSense) {
  // A counter-clockwise ring with a sharp convex apex at (200, 10) whose
  // outgoing edge is shorter than 4: moved when shrinking, left alone when
  // growing.
  const std::vector<Point> spike = {{0, 0}, {50, 0}, {200, 10}, {197, 12}, {0, 10}};
  for (int32_t size : {-4, 4}) {
    OwnedList l;
    test::AddRing(l.list, spike);
    const int32_t moved = SmoothAcute(l.list, size);
    EXPECT_EQ(moved > 0, size < 0) << size;
  }
  // Both edges at least |size| long: untouched.
  OwnedList l;
  test::AddRing(l.list, {{0, 0}, {100, 0}, {0, 10}});
  EXPECT_EQ(SmoothAcute(l.list, -5), 0);
}

// The notch vertex (-3,8) would move to the foot (-7.53,16.41) on the line
// of its edge to the spike tip (-10,21); rounded to (-8,16) it turns the
// tip over, and the tip read as a notch moved too and the spike was lost.
// The notch vertex stays, and so does the tip.
TEST(SmoothAcute, RoundedMoveDoesNotTurnTheSpikeTipOver) {
  OwnedList l;
  test::AddRing(l.list, {{-10, 21}, {-6, 12}, {0, -10}, {1, 21}, {-3, 8}});
  EXPECT_EQ(SmoothAcute(l.list, 19), 0);
  bool tip = false;
  for (PSPoint* p = l.list.head; p; p = p->link) tip = tip || (p->x == -10 && p->y == 21);
  EXPECT_TRUE(tip);
}

// Whether two edges of the rings cross properly (each one's ends strictly
// on either side of the other's line), by trying every pair.
bool RingsCrossThemselves(const Rings& rings) {
  std::vector<std::pair<Point, Point>> edges;
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) edges.push_back({r[i], r[(i + 1) % r.size()]});
  auto side = [](const Point& a, const Point& b, const Point& c) {
    const double v = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
  };
  for (size_t i = 0; i < edges.size(); ++i)
    for (size_t j = i + 1; j < edges.size(); ++j) {
      const auto& [a, b] = edges[i];
      const auto& [c, d] = edges[j];
      if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return true;
    }
  return false;
}

// The merged layer has an edge from (176,10) a unit above the edge from
// (180,9) to (135,12); the foot (180,9) would move to, rounded past that
// edge's line, puts the new edge to (175,35) across it. The vertex stays,
// for the whole list and for the one ring, and the layer does not cross
// itself. The same layer moved against either end of the coordinate range
// (the boxes its edges are found by reach a unit past it) smooths as at
// the origin, moved (no foot there falls on a half unit, so the rounding
// agrees).
TEST(SmoothAcute, FootPastItsLineDoesNotCrossTheLayer) {
  const Rings layer = MergedLayer({{{{176, 10}, {78, 16}, {135, 12}, {180, 9}, {175, 35}, {64, 122}}, 1}});
  ASSERT_EQ(layer.size(), 1u);
  ASSERT_FALSE(RingsCrossThemselves(layer));
  int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
  for (const Point& p : layer[0]) {
    x1 = std::min(x1, p.x), y1 = std::min(y1, p.y);
    x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
  }
  const struct {
    const char* name;
    int64_t dx, dy;
  } placements[] = {
      {"at the origin", 0, 0},
      {"against the top of the range", int64_t(INT32_MAX) - x2, int64_t(INT32_MAX) - y2},
      {"against the bottom of the range", int64_t(INT32_MIN) - x1, int64_t(INT32_MIN) - y1},
  };
  auto moved = [](const std::vector<Point>& ring, int64_t dx, int64_t dy) {
    std::vector<Point> out;
    for (const Point& p : ring) out.emplace_back(int32_t(p.x + dx), int32_t(p.y + dy));
    return out;
  };
  for (bool oneRing : {false, true}) {
    Rings atOrigin;
    for (const auto& at : placements) {
      SCOPED_TRACE(oneRing ? "one ring" : "list");
      SCOPED_TRACE(at.name);
      OwnedList l;
      test::AddRing(l.list, moved(layer[0], at.dx, at.dy));
      if (oneRing)
        SmoothAcuteRing(l.list, l.list.head, -28);
      else
        SmoothAcute(l.list, -28);
      const Rings smoothed = ResultRings(l.list);
      EXPECT_FALSE(RingsCrossThemselves(smoothed)) << RingsText(smoothed);
      bool kept = false;
      for (PSPoint* p = l.list.head; p; p = p->link)
        kept = kept || (p->x == 180 + at.dx && p->y == 9 + at.dy);
      EXPECT_TRUE(kept);
      if (at.dx == 0 && at.dy == 0) {
        atOrigin = smoothed;
        continue;
      }
      ASSERT_EQ(smoothed.size(), atOrigin.size());
      for (size_t i = 0; i < smoothed.size(); ++i)
        EXPECT_TRUE(test::SameCycle(smoothed[i], moved(atOrigin[i], at.dx, at.dy)))
            << RingsText(smoothed);
    }
  }
}

// Holes of 45-degree layers with a thin spike of the layer running into
// them by a sharp corner whose short edge is shorter than the size. Grown,
// smoothing moved the corner to the foot on its long edge, and the new
// edge from the short edge's far end to the foot crossed the spike: the
// smoothed hole crossed itself around the spike's tip, and sized, the tip
// was left as a hole in the grown layer (the hole between y = x and
// y = x - 13 is 9.2 wide, and grown by 14 nothing of it may remain). Also
// in a layer with an any-angle ring elsewhere, where the foot lies on the
// long edge's line. The corner stays where a new edge would cross an edge
// of the layer: the smoothed layer does not cross itself, the grown layer
// keeps no hole, and it stays in the row oracle's bands.
TEST(SizeList, HoleWithASpikeAcrossItsSmoothedCornerFillsWhenGrown) {
  const std::vector<Point> frame = {{-5, -5}, {50, -5}, {50, 36}, {-5, 36}};
  const std::vector<Point> farTriangle = {{200, 200}, {230, 205}, {210, 230}};
  // Clockwise; the corner (0, 0) has the short edge to (13, 0).
  const struct {
    const char* what;
    std::vector<Point> hole;
  } holes[] = {
      {"spike a unit thick",
       {{0, 0}, {31, 31}, {44, 31}, {18, 5}, {7, 5}, {6, 4}, {17, 4}, {13, 0}}},
      {"spike three units thick",
       {{0, 0}, {31, 31}, {44, 31}, {18, 5}, {7, 5}, {4, 2}, {15, 2}, {13, 0}}},
  };
  for (const auto& h : holes)
    for (bool anyAngleRing : {false, true})
      for (int32_t size : {14, 15}) {
        SCOPED_TRACE(std::string(h.what) + (anyAngleRing ? ", any-angle ring" : "") +
                     ", grown by " + std::to_string(size));
        Rings layer = {frame, h.hole};
        if (anyAngleRing) layer.push_back(farTriangle);
        OwnedList l;
        for (const auto& r : layer) test::AddRing(l.list, r);
        SmoothAcute(l.list, size);
        const Rings smoothed = ResultRings(l.list);
        EXPECT_FALSE(RingsCrossThemselves(smoothed)) << RingsText(smoothed);
        const Rings out = SizeAndMerge(layer, size);
        for (const auto& r : out) EXPECT_GT(double(oracle::Area2(r)), 0.0) << RingsText(out);
        EXPECT_EQ(BandFault(layer, out, size), "") << RingsText(out);
      }
  // The layer the fault was found in.
  ExpectLayersInBands({{"frame with a spiked hole, and a triangle, grown by 14",
                        {{{17, 50}, {77, 50}, {77, 97}, {17, 97}},
                         {{25, 58}, {56, 89}, {69, 89}, {43, 63}, {32, 63}, {31, 62}, {42, 62},
                          {38, 58}},
                         {{79, 71}, {110, 71}, {110, 102}}},
                        14}},
                      true);
}

}  // namespace
}  // namespace velmar
