// ENC sweep: enclosing rectangles each holding one enclosed rectangle with
// margins below, at and above the distance, zero, partly or wholly outside,
// against the facing pairs worked out side by side; fixtures for corners,
// coincident edges and the once-per-pair report of horizontal pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "geometry/point_list_order.h"
#include "geometry/space_sweep.h"
#include "support/boolean_oracle.h"
#include "support/distance_oracle.h"
#include "support/point_list_fixtures.h"

namespace velmar {
namespace {

using distance_oracle::Raster;
using distance_oracle::Rings;
using oracle::Rect;

// Runs the sweep on enclosed rectangles (layer 1) and enclosing ones
// (layer 2, flagged SecondLayer), each layer given non-overlapping.
Rings RunEnc(const std::vector<Box>& enclosed, const std::vector<Box>& enclosing, int32_t d,
             int kind, int32_t unit = 1) {
  ScratchList list, out;
  for (const Box& b : enclosing) BoxToRing(list.list, b, true);
  for (const Box& b : enclosed) BoxToRing(list.list, b, false);
  SortPoints(list.list, ComparePointLess);
  SweepEnc(list.list, out.list, d, unit, 1, kind);
  return oracle::ResultRings(out.list);
}

void PaintBox(Raster& r, const Box& b) {
  for (int32_t y = std::max(b.y1, r.y0); y < std::min(b.y2, r.y0 + r.h); ++y)
    for (int32_t x = std::max(b.x1, r.x0); x < std::min(b.x2, r.x0 + r.w); ++x) r.At(x, y) = 1;
}

// The cells ENC reports for one enclosed rectangle i in enclosing e, side
// by side: every side of i faces the same side of e across margin m over
// the stretch where both run; 0 < m < d gives the strip between them, a
// side lying on e's gives the stretch both run along widened by one unit to
// either side; a rectangle not wholly inside e is reported whole.
void ExpectedEnc(Raster& r, const Box& i, const Box& e, int32_t d) {
  if (!e.Contains(i)) PaintBox(r, i);
  const int32_t ylo = std::max(i.y1, e.y1), yhi = std::min(i.y2, e.y2);
  const int32_t xlo = std::max(i.x1, e.x1), xhi = std::min(i.x2, e.x2);
  auto between = [d](int32_t m) { return m > 0 && m < d; };
  if (yhi > ylo) {
    if (between(i.x1 - e.x1)) PaintBox(r, Box(e.x1, ylo, i.x1, yhi));
    if (between(e.x2 - i.x2)) PaintBox(r, Box(i.x2, ylo, e.x2, yhi));
    if (i.x1 == e.x1) PaintBox(r, Box(i.x1 - 1, ylo, i.x1 + 1, yhi));
    if (i.x2 == e.x2) PaintBox(r, Box(i.x2 - 1, ylo, i.x2 + 1, yhi));
  }
  if (xhi > xlo) {
    if (between(i.y1 - e.y1)) PaintBox(r, Box(xlo, e.y1, xhi, i.y1));
    if (between(e.y2 - i.y2)) PaintBox(r, Box(xlo, i.y2, xhi, e.y2));
    if (i.y1 == e.y1) PaintBox(r, Box(xlo, i.y1 - 1, xhi, i.y1 + 1));
    if (i.y2 == e.y2) PaintBox(r, Box(xlo, i.y2 - 1, xhi, i.y2 + 1));
  }
}

TEST(EncSweep, RandomEnclosuresMatchFacingPairs) {
  for (int seed = 0; seed < 200; ++seed) {
    std::mt19937 rng(seed);
    const int32_t d = 3 + seed % 6;
    const std::vector<int32_t> margins = {-25, -3, -1, 0, 1, d - 1, d, d + 1, d + 4};
    std::uniform_int_distribution<size_t> pick(0, margins.size() - 1);
    std::uniform_int_distribution<int32_t> side(24, 40);
    std::vector<Box> enclosed, enclosing;
    for (int k = 0; k < 6; ++k) {
      const int32_t ox = 100 * (k % 3), oy = 100 * (k / 3);
      const Box e(ox, oy, ox + side(rng), oy + side(rng));
      Box i(e.x1 + margins[pick(rng)], e.y1 + margins[pick(rng)], e.x2 - margins[pick(rng)],
            e.y2 - margins[pick(rng)]);
      if (rng() % 8 == 0) i = Box(e.x2 + d + 3, e.y1, e.x2 + d + 13, e.y1 + 10);  // outside
      if (i.x2 <= i.x1) i.x2 = i.x1 + 2;
      if (i.y2 <= i.y1) i.y2 = i.y1 + 2;
      enclosing.push_back(e);
      enclosed.push_back(i);
    }
    const Rings got = RunEnc(enclosed, enclosing, d, 2);
    Raster want(Box(-40, -40, 340, 240)), reported(Box(-40, -40, 340, 240));
    for (size_t k = 0; k < enclosed.size(); ++k) ExpectedEnc(want, enclosed[k], enclosing[k], d);
    distance_oracle::PaintUnion(reported, got);
    EXPECT_EQ(distance_oracle::RasterDiff(reported, want, [](int32_t, int32_t) { return true; }),
              "")
        << "seed " << seed << " d " << d;
  }
}

// Stacks of enclosed rectangles in two enclosing rectangles one above the
// other, and shapes in the gap between them, starting and ending in shared
// columns, some sticking out: a column changes the neighbours of edges far
// apart in y, with the edges between keeping their inside state (shapes
// that go on through the column, the enclosing edges around the gap) or
// turning it (where an enclosing rectangle starts or ends under a stack that
// sticks out: each of those shapes is reported whole, the ones between too).
TEST(EncSweep, StacksMatchFacingPairsAcrossSharedColumns) {
  const Box low(0, 0, 60, 95), high(0, 110, 60, 200);
  for (int seed = 0; seed < 300; ++seed) {
    std::mt19937 rng(seed);
    const int32_t d = 3 + seed % 4;
    const std::vector<int32_t> lefts = {-8, -1, 0, 1, d - 1, 10, 25};
    const std::vector<int32_t> rights = {30, 45, 60 - d + 1, 59, 60, 61, 70};
    Raster want(Box(-20, -20, 90, 230));
    std::vector<Box> enclosed;
    auto add = [&](int32_t y1, int32_t y2, const Box* e) {
      const int32_t x1 = lefts[rng() % lefts.size()];
      const int32_t x2 = rights[rng() % rights.size()];
      enclosed.push_back(Box(x1, y1, x2, y2));
      if (e) ExpectedEnc(want, enclosed.back(), *e, d);
      else PaintBox(want, enclosed.back());
    };
    // In each enclosing rectangle only the lowest shape comes within the
    // distance of its bottom (and may stick out below), only the highest of
    // its top: each other side faces a shape of the stack or lies farther.
    for (const Box* e : {&low, &high}) {
      int32_t y = e->y1 - 3 + int32_t(rng() % 7);
      add(y, y + 2 + int32_t(rng() % 10), e);
      y = std::max(enclosed.back().y2 + 1, e->y1 + d) + int32_t(rng() % 12);
      for (int32_t h = 2 + int32_t(rng() % 10); y + h < e->y2 - d;
           h = 2 + int32_t(rng() % 10)) {
        add(y, y + h, e);
        y += h + 1 + int32_t(rng() % 12);
      }
      const int32_t top = e->y2 - 3 + int32_t(rng() % 7);
      if (y < top - 1) add(std::max(y, top - 2 - int32_t(rng() % 10)), top, e);
    }
    // Outside both, reported whole.
    add(100, 102 + int32_t(rng() % 4), nullptr);
    const Rings got = RunEnc(enclosed, {low, high}, d, 2);
    Raster reported(Box(-20, -20, 90, 230));
    distance_oracle::PaintUnion(reported, got);
    EXPECT_EQ(distance_oracle::RasterDiff(reported, want, [](int32_t, int32_t) { return true; }),
              "")
        << "seed " << seed << " d " << d;
  }
}

// One region per side for margins below the distance: the horizontal pairs,
// adjacent over many columns, are reported once.
TEST(EncSweep, EachPairOnce) {
  const Rings got = RunEnc({Box(2, 3, 40, 36)}, {Box(0, 0, 44, 40)}, 5, 2);
  ASSERT_EQ(got.size(), 4u);
  std::vector<Box> boxes;
  for (const auto& r : got) boxes.push_back(distance_oracle::BoundsOf({r}));
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
    return std::tie(a.x1, a.y1, a.x2, a.y2) < std::tie(b.x1, b.y1, b.x2, b.y2);
  });
  EXPECT_EQ(boxes, (std::vector<Box>{Box(0, 3, 2, 36), Box(2, 0, 40, 3), Box(2, 36, 40, 40),
                                     Box(40, 3, 44, 36)}));
  // Margins at the distance: nothing.
  EXPECT_TRUE(RunEnc({Box(5, 5, 39, 35)}, {Box(0, 0, 44, 40)}, 5, 0).empty());
}

// An enclosed rectangle with no margin on a vertical side: that side,
// widened by one unit to either side, is reported (0 is below any rule), as
// for a horizontal side; left and right, whole sides and sides that share
// only part of the enclosing side (the rectangle then sticks out and is
// reported whole as well).
TEST(EncSweep, ZeroMarginOnAVerticalSide) {
  struct Case {
    const char* name;
    Box enclosed;
    std::vector<Box> want;  // cells reported, as boxes
  };
  const Box e(0, 0, 30, 40);
  const std::vector<Case> cases = {
      {"left", Box(0, 10, 12, 30), {Box(-1, 10, 1, 30)}},
      {"right", Box(18, 10, 30, 30), {Box(29, 10, 31, 30)}},
      {"left, sticking out below", Box(0, -6, 12, 20), {Box(-1, 0, 1, 20), Box(0, -6, 12, 20)}},
      {"right, sticking out above", Box(18, 25, 30, 48), {Box(29, 25, 31, 40), Box(18, 25, 30, 48)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rings got = RunEnc({c.enclosed}, {e}, 5, 2);
    Raster want(Box(-10, -10, 40, 50)), reported(Box(-10, -10, 40, 50));
    for (const Box& b : c.want) PaintBox(want, b);
    distance_oracle::PaintUnion(reported, got);
    EXPECT_EQ(distance_oracle::RasterDiff(reported, want, [](int32_t, int32_t) { return true; }),
              "");
  }
}

// An enclosed rectangle with no margin on a horizontal side over part of
// it: only the stretch it shares with the enclosing edge, widened by one
// unit above and below, is reported; where the enclosing boundary steps
// away by the distance or more, nothing; where it steps away by less, the
// margin region; where the side leaves the enclosing layer, the shape
// whole.
TEST(EncSweep, ZeroMarginOnPartOfAHorizontalSide) {
  using Ring = std::vector<Point>;
  struct Case {
    const char* name;
    Ring enclosing;
    Box enclosed;
    std::vector<Box> want;  // cells reported, as boxes
  };
  const std::vector<Case> cases = {
      {"bottom, the enclosing bottom dips by the distance",
       {{0, 0}, {10, 0}, {10, -5}, {30, -5}, {30, 40}, {0, 40}},
       Box(5, 0, 20, 10),
       {Box(5, -1, 10, 1)}},
      {"bottom, the enclosing bottom dips by less",
       {{0, 0}, {10, 0}, {10, -3}, {30, -3}, {30, 40}, {0, 40}},
       Box(5, 0, 20, 10),
       {Box(5, -1, 10, 1), Box(10, -3, 20, 0)}},
      {"top, the enclosing top rises by more than the distance",
       {{0, 0}, {30, 0}, {30, 40}, {15, 40}, {15, 30}, {0, 30}},
       Box(5, 20, 25, 30),
       {Box(5, 29, 15, 31)}},
      {"bottom, sticking out to the left",
       {{0, 0}, {30, 0}, {30, 40}, {0, 40}},
       Box(-4, 0, 20, 10),
       {Box(0, -1, 20, 1), Box(-4, 0, 20, 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchList list, out;
    test::AddRing(list.list, c.enclosing, PSPointFlags::SecondLayer);
    BoxToRing(list.list, c.enclosed, false);
    SortPoints(list.list, ComparePointLess);
    SweepEnc(list.list, out.list, 5, 1, 1, 2);
    const Rings got = oracle::ResultRings(out.list);
    Raster want(Box(-10, -10, 40, 50)), reported(Box(-10, -10, 40, 50));
    for (const Box& b : c.want) PaintBox(want, b);
    distance_oracle::PaintUnion(reported, got);
    EXPECT_EQ(distance_oracle::RasterDiff(reported, want, [](int32_t, int32_t) { return true; }),
              "");
  }
}

// Shapes outside the enclosing layer are copied whole, closed rings and
// open chains (an edge layer) alike, each once however many columns judge
// them; the input keeps its marks and loses no vertex.
TEST(EncSweep, OutsideRingsAndChainsCopiedWhole) {
  for (const bool withChain : {false, true}) {
    SCOPED_TRACE(withChain ? "ring and chain" : "rings");
    ScratchList list, out;
    BoxToRing(list.list, Box(0, 0, 40, 40), true);
    BoxToRing(list.list, Box(50, 5, 70, 30), false);   // outside, right
    BoxToRing(list.list, Box(10, 45, 30, 60), false);  // outside, above
    BoxToRing(list.list, Box(10, 10, 30, 30), false);  // inside, margin 10
    if (withChain) test::AddChain(list.list, {{-20, -10}, {-5, -10}, {-5, -30}}, 0);
    const int32_t inputPoints = list.list.pointCount;
    SortPoints(list.list, ComparePointLess);
    SweepEnc(list.list, out.list, 5, 1, 1, 2);
    EXPECT_EQ(list.list.pointCount, inputPoints);
    std::vector<std::vector<Point>> copied;
    for (PSPoint* p = out.list.head; p; p = p->link) p->flags &= uint16_t(~PSPointFlags::Visited);
    for (PSPoint* p = out.list.head; p; p = p->link) {
      if (p->flags & PSPointFlags::Visited) continue;
      PSPoint* first = p;
      while (first->prev && first->prev != p) first = first->prev;
      std::vector<Point> ring;
      PSPoint* q = first;
      do {
        q->flags |= PSPointFlags::Visited;
        ring.push_back(Point(q->x, q->y));
        q = q->next;
      } while (q && q != first);
      std::sort(ring.begin(), ring.end(),
                [](const Point& a, const Point& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
      copied.push_back(ring);
    }
    std::sort(copied.begin(), copied.end(), [](const auto& a, const auto& b) {
      return std::tie(a[0].x, a[0].y) < std::tie(b[0].x, b[0].y);
    });
    std::vector<std::vector<Point>> want = {
        {Point(10, 45), Point(10, 60), Point(30, 45), Point(30, 60)},
        {Point(50, 5), Point(50, 30), Point(70, 5), Point(70, 30)}};
    if (withChain) want.insert(want.begin(), {Point(-20, -10), Point(-5, -30), Point(-5, -10)});
    EXPECT_EQ(copied, want);
    EXPECT_EQ(out.list.ringCount, withChain ? 3 : 2);
    for (PSPoint* p = list.list.head; p; p = p->link)
      EXPECT_FALSE(p->flags & PSPointFlags::Visited);
  }
}

// Enclosed shapes whose horizontal edges all lie inside the enclosing layer
// while their vertical edges cross a stretch outside it: across the gap
// between two enclosing shapes, or through a notch cut into one side. Such
// a shape is reported whole, as one with a horizontal edge outside is; one
// whose edge lies on the enclosing boundary at the gap, or between
// enclosing shapes that abut with no gap, is not. Whole means: a point deep
// inside the shape, farther than one unit from its edges and margins, is
// reported, which no margin region or zero-margin rectangle reaches.
TEST(EncSweep, ShapesCrossingAStretchOutside) {
  using Ring = std::vector<Point>;
  struct Case {
    const char* name;
    std::vector<Ring> enclosing;
    Ring enclosed;
    Point deep;  // doubled coordinates of a point deep inside the shape
    bool whole;
  };
  const Ring notched = {{0, 0}, {20, 0}, {20, 8}, {12, 8}, {12, 12}, {20, 12}, {20, 20}, {0, 20}};
  const std::vector<Case> cases = {
      {"across a horizontal gap", {Rect(0, 0, 20, 10), Rect(0, 14, 20, 24)}, Rect(5, 5, 10, 19),
       Point(15, 24), true},
      {"across a vertical gap", {Rect(0, 0, 10, 20), Rect(14, 0, 24, 20)}, Rect(5, 5, 19, 10),
       Point(24, 15), true},
      {"across a gap one unit tall", {Rect(0, 0, 20, 10), Rect(0, 11, 20, 24)}, Rect(5, 5, 10, 19),
       Point(15, 21), true},
      {"through a notch in one side", {notched}, Rect(14, 4, 18, 16), Point(32, 20), true},
      {"abutting enclosing shapes, no gap", {Rect(0, 0, 20, 10), Rect(0, 10, 20, 24)},
       Rect(5, 5, 10, 19), Point(15, 25), false},
      {"abutting, the upper one narrower", {Rect(0, 0, 20, 10), Rect(2, 10, 18, 24)},
       Rect(5, 5, 10, 19), Point(15, 25), false},
      {"top edge on the enclosing top at the gap", {Rect(0, 0, 20, 10), Rect(0, 14, 20, 24)},
       Rect(5, 4, 10, 10), Point(15, 13), false},
      {"bottom edge on the enclosing bottom at the gap", {Rect(0, 0, 20, 10), Rect(0, 14, 20, 24)},
       Rect(5, 14, 10, 20), Point(15, 35), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expectation, from the rasterised layers: some cell of the shape
    // lies outside every enclosing shape.
    bool leaves = false;
    for (int32_t y = -2; y < 30; ++y)
      for (int32_t x = -2; x < 30; ++x)
        if (oracle::Winding4({c.enclosed}, 4 * x + 2, 4 * y + 2) != 0 &&
            oracle::Winding4(c.enclosing, 4 * x + 2, 4 * y + 2) == 0)
          leaves = true;
    ASSERT_EQ(leaves, c.whole);
    for (const int kind : {2, 0, 1}) {
      ScratchList list, out;
      for (const Ring& r : c.enclosing) test::AddRing(list.list, r, PSPointFlags::SecondLayer);
      test::AddRing(list.list, c.enclosed);
      SortPoints(list.list, ComparePointLess);
      SweepEnc(list.list, out.list, 3, 1, 1, kind);
      const Rings got = oracle::ResultRings(out.list);
      const int copies = int(std::count_if(got.begin(), got.end(), [&](const auto& r) {
        return test::SameCycle(r, c.enclosed);
      }));
      // Kind 1 reports corner boxes alone, never a shape for lying outside.
      const bool want = c.whole && kind != 1;
      EXPECT_EQ(copies, want ? 1 : 0) << "kind " << kind;
      EXPECT_EQ(oracle::Winding4(got, 2 * c.deep.x, 2 * c.deep.y) != 0, want) << "kind " << kind;
    }
  }
}

// Corner boxes (kind 1): a convex corner of the enclosed layer against the
// concave corner of an L-shaped enclosing shape, strictly closer than the
// distance; kind 1 reports no shape for lying outside.
TEST(EncSweep, CornerBoxes) {
  auto run = [](const Box& inner, int kind) {
    ScratchList list, out;
    // L: (0,0)-(40,0)-(40,20)-(20,20)-(20,40)-(0,40), concave corner (20, 20).
    test::AddRing(list.list, {{0, 0}, {40, 0}, {40, 20}, {20, 20}, {20, 40}, {0, 40}},
                  PSPointFlags::SecondLayer);
    BoxToRing(list.list, inner, false);
    SortPoints(list.list, ComparePointLess);
    SweepEnc(list.list, out.list, 5, 1, 1, kind);
    return oracle::ResultRings(out.list);
  };
  Rings got = run(Box(5, 5, 17, 17), 1);  // its corner (17, 17): 3² + 3² < 5²
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(distance_oracle::BoundsOf(got), Box(17, 17, 20, 20));
  EXPECT_TRUE(run(Box(5, 5, 16, 16), 1).empty());    // 4² + 4² > 5²
  EXPECT_TRUE(run(Box(25, 25, 35, 35), 1).empty());  // outside, in the notch
  EXPECT_EQ(run(Box(25, 25, 35, 35), 0).size(), 1u);  // reported whole by kind 0
}

// Enclosed shapes with holes where one ring leaves the enclosing layer:
// the shape is reported whole, its outline with its holes. Every cell of
// the shape (outline minus holes) is reported (total winding of the
// violation rings above 0), and a cell deep in a hole, beyond the distance
// from every edge, is not: a hole copied alone reports nothing of the
// shape, an outline copied alone reports its holes filled.
TEST(EncSweep, ShapesWithHolesReportedWhole) {
  using Ring = std::vector<Point>;
  auto rect = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Ring{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  };
  auto hole = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Ring{{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
  };
  struct Case {
    const char* name;
    std::vector<Ring> enclosing, enclosed;
    Point deep;  // a cell deep inside a hole of the enclosed shape
  };
  const std::vector<Ring> holed = {rect(-10, -10, 110, 110), hole(45, 45, 55, 55)};
  const std::vector<Case> cases = {
      {"hole crossing the edge of an enclosing hole", holed,
       {rect(0, 0, 100, 100), hole(40, 30, 60, 50)}, Point(50, 37)},
      {"outline leaving, hole inside", {rect(0, 0, 100, 100)},
       {rect(-5, 10, 60, 90), hole(20, 30, 40, 50)}, Point(30, 40)},
      {"second hole above the first crossing", holed,
       {rect(0, 0, 100, 100), hole(20, 5, 80, 15), hole(30, 50, 52, 70)}, Point(50, 10)},
  };
  const Box frame(-20, -20, 120, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchList list, out;
    for (const Ring& r : c.enclosing) test::AddRing(list.list, r, PSPointFlags::SecondLayer);
    for (const Ring& r : c.enclosed) test::AddRing(list.list, r);
    SortPoints(list.list, ComparePointLess);
    SweepEnc(list.list, out.list, 3, 1, 1, 2);
    const Rings got = oracle::ResultRings(out.list);
    Raster shape(frame), reported(frame);
    distance_oracle::PaintLayer(shape, c.enclosed, 1);
    std::vector<int> wind(reported.v.size(), 0);
    for (const Ring& r : got)
      for (int32_t y = frame.y1; y < frame.y2; ++y)
        for (int32_t x = frame.x1; x < frame.x2; ++x)
          wind[size_t(y - frame.y1) * size_t(reported.w) + size_t(x - frame.x1)] +=
              distance_oracle::CellWinding(r, x, y);
    for (size_t i = 0; i < wind.size(); ++i) reported.v[i] = wind[i] > 0;
    EXPECT_EQ(distance_oracle::RasterDiff(reported, shape,
                                          [&](int32_t x, int32_t y) { return shape.At(x, y); }),
              "");
    EXPECT_FALSE(reported.At(c.deep.x, c.deep.y));
  }
}

}  // namespace
}  // namespace velmar
