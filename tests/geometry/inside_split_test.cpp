// The split of enclosed rings by whether they lie inside an enclosing
// layer, as the enclosure checks take it: a ring with any part outside the
// enclosing layer, however thin, is outside. Fixtures of slanted edges
// that leave the layer by less than a unit next to one of its corners, and
// seeded random any-angle rings in unions of rectangles against an exact
// oracle: the ring's area within each cell of the rectangles' grid that no
// rectangle covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geometry/boolean_sweep.h"
#include "geometry/inside_split.h"
#include "support/boolean_oracle.h"
#include "support/cell_cover_oracle.h"
#include "support/distance_oracle.h"
#include "support/point_list_fixtures.h"

namespace velmar {
namespace {

using Ring = std::vector<Point>;
using oracle::LeavesBoxes;

// Splits the enclosed rings by the union of the enclosing boxes (merged, as
// the checks merge a library layer); returns the rings found outside.
std::vector<Ring> Outside(const std::vector<Ring>& enclosed, const std::vector<Box>& boxes,
                          int32_t* insideRings = nullptr) {
  ScratchList rings, drawn, enclosing, inside, outside;
  for (const Box& b : boxes) BoxToRing(drawn.list, b, false);
  BooleanSweep(drawn.list, &enclosing.list, BooleanOpCode::Merge, false);
  for (const Ring& r : enclosed) test::AddRing(rings.list, r);
  SplitEnclosed(rings.list, enclosing.list, inside.list, outside.list);
  EXPECT_TRUE(rings.list.IsEmpty());
  if (insideRings) *insideRings = inside.list.ringCount;
  EXPECT_EQ(int32_t(oracle::ResultRings(inside.list).size()), inside.list.ringCount);
  const std::vector<Ring> out = oracle::ResultRings(outside.list);
  EXPECT_EQ(int32_t(out.size()), outside.list.ringCount);
  return out;
}

// Slanted edges next to a concave corner of the enclosing union: a ring
// whose edge passes the corner on its outer side by less than a unit is
// outside; one passing it on the inner side, or through it, is inside.
TEST(SplitEnclosed, EdgesPassingAConcaveCornerByLessThanAUnit) {
  struct Case {
    const char* name;
    std::vector<Box> enclosing;
    Ring enclosed;
    bool outside;
  };
  const std::vector<Box> two = {Box(83, 48, 122, 129), Box(34, 80, 102, 169)};
  const std::vector<Case> cases = {
      // At x = 83 the lower edge runs at y = 79.44: 0.56 below the union's
      // concave corner (83, 80).
      {"0.56 below the corner", two, {{62, 143}, {59, 149}, {42, 84}, {87, 79}}, true},
      // The same turned a quarter (x, y) -> (200 - y, x).
      {"0.56 right of the corner", {Box(71, 83, 152, 122), Box(31, 34, 120, 102)},
       {{57, 62}, {51, 59}, {116, 42}, {121, 87}}, true},
      // At x = 83 the lower edge runs at y = 80.1 and 80.7: the corner lies
      // outside the shape, which is inside.
      {"0.1 inside the corner", two, {{62, 143}, {59, 149}, {34, 85}, {84, 80}}, false},
      {"0.7 inside the corner", two, {{62, 143}, {59, 149}, {38, 87}, {88, 80}}, false},
      {"through the corner", two, {{62, 143}, {59, 149}, {38, 85}, {92, 79}}, false},
      {"well outside", two, {{10, 10}, {30, 10}, {20, 30}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LeavesBoxes(c.enclosed, c.enclosing), c.outside);
    int32_t inside = -1;
    const std::vector<Ring> out = Outside({c.enclosed}, c.enclosing, &inside);
    EXPECT_EQ(out.size(), c.outside ? 1u : 0u);
    EXPECT_EQ(inside, c.outside ? 0 : 1);
    if (!out.empty()) {
      EXPECT_TRUE(test::SameCycle(out[0], c.enclosed));
    }
  }
}

// Random convex quadrilaterals at any angle in unions of random rectangles,
// placed around their corners or along their sides so that their edges
// graze the corners: every ring with a part outside the union is split off
// whole, every other one stays inside.
TEST(SplitEnclosed, RandomRingsMatchTheCellOracle) {
  int leaving = 0, kept = 0;
  for (int seed = 0; seed < 300; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> pos(0, 120), len(20, 70);
    std::vector<Box> boxes;
    for (int k = 0; k < 3; ++k) {
      const int32_t x = pos(rng), y = pos(rng);
      boxes.push_back(Box(x, y, x + len(rng), y + len(rng)));
    }
    std::vector<Ring> rings;
    for (int k = 0; k < 6; ++k) {
      const Box& b = boxes[rng() % boxes.size()];
      const Ring q = oracle::GrazingQuadrilateral(rng, b, k % 2 == 0);
      if (oracle::Area2(q) <= 0) continue;
      bool convex = true;
      for (size_t i = 0; i < 4; ++i) {
        const Point &a = q[i], &m = q[(i + 1) % 4], &c = q[(i + 2) % 4];
        if ((int64_t(m.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(m.y) - a.y) * (int64_t(c.x) - a.x) <= 0)
          convex = false;
      }
      if (convex) rings.push_back(q);
    }
    // Rings far apart from one another are judged one at a time.
    for (const Ring& r : rings) {
      const bool want = LeavesBoxes(r, boxes);
      const std::vector<Ring> out = Outside({r}, boxes);
      EXPECT_EQ(out.size(), want ? 1u : 0u) << "seed " << seed;
      (want ? leaving : kept)++;
    }
  }
  // Both answers occur often.
  EXPECT_GT(leaving, 100);
  EXPECT_GT(kept, 100);
}

// Cells of a set of rings (total winding not 0: holes cancel their
// outlines) over a raster.
distance_oracle::Raster Cells(const std::vector<Ring>& rings, const Box& frame) {
  distance_oracle::Raster r(frame);
  distance_oracle::PaintLayer(r, rings, 1);
  return r;
}

// Shapes with holes over an enclosing layer with holes: a shape is judged
// as one, so when any of its rings leaves the layer (by the exact cell
// count of the shape outside the layer), the outline goes outside with all
// its holes; a shape inside keeps all its rings inside. Cases where the
// hole alone crosses an enclosing edge, the outline alone leaves, holes
// chained one above another lead to the outline, and an island in a hole
// is a shape of its own. A shape all of whose edges lie inside the layer
// leaves it when it covers a hole of the layer, and not when the hole of
// the layer lies in a hole of the shape.
TEST(SplitEnclosed, ShapesWithHolesAreJudgedWhole) {
  auto rect = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Ring{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  };
  auto hole = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Ring{{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
  };
  using Shape = std::vector<Ring>;
  struct Case {
    const char* name;
    std::vector<Ring> enclosing;
    std::vector<Shape> enclosed;
  };
  const std::vector<Ring> holed = {rect(-10, -10, 110, 110), hole(45, 45, 55, 55)};
  const std::vector<Case> cases = {
      {"hole crossing the edge of an enclosing hole", holed,
       {{rect(0, 0, 100, 100), hole(50, 50, 70, 70)}}},
      {"hole around the enclosing hole", holed, {{rect(0, 0, 100, 100), hole(40, 40, 60, 60)}}},
      {"outline leaving, hole inside", {rect(0, 0, 100, 100)},
       {{rect(-5, 10, 60, 90), hole(20, 30, 40, 50)}}},
      {"second hole above the first crossing", holed,
       {{rect(0, 0, 100, 100), hole(20, 5, 80, 15), hole(30, 50, 52, 60)}}},
      {"chained holes, shape inside", holed,
       {{rect(0, 0, 100, 100), hole(20, 5, 80, 15), hole(40, 40, 60, 60)}}},
      {"island in a hole of a leaving shape", {rect(0, 0, 100, 100)},
       {{rect(-5, 5, 95, 95), hole(20, 20, 80, 80)}, {rect(30, 30, 70, 70), hole(40, 40, 60, 60)}}},
      {"two shapes, the right one's hole leaving", holed,
       {{rect(0, 0, 40, 100), hole(10, 10, 30, 30)}, {rect(60, 0, 100, 100)},
        {rect(42, 30, 58, 70), hole(44, 44, 56, 50)}}},
      // Every edge of the shape inside the layer, a hole of the layer under
      // the shape's material.
      {"covering the enclosing hole", holed, {{rect(0, 0, 100, 100)}}},
      {"covering the enclosing hole, a hole of its own elsewhere", holed,
       {{rect(0, 0, 100, 100), hole(10, 10, 30, 30)}}},
      {"covering the enclosing hole, its hole touching it at a corner", holed,
       {{rect(0, 0, 100, 100), hole(30, 30, 45, 45)}}},
      {"covering the enclosing hole above a hole of its own", holed,
       {{rect(0, 0, 100, 100), hole(40, 20, 60, 40)}}},
      {"covering part of the enclosing hole, its hole over the rest", holed,
       {{rect(0, 0, 100, 100), hole(40, 40, 50, 60)}}},
      {"hole around the enclosing hole, touching it on two sides", holed,
       {{rect(0, 0, 100, 100), hole(45, 45, 60, 60)}}},
      {"covering an enclosing hole with an island of the layer", {rect(-10, -10, 110, 110),
       hole(30, 30, 70, 70), rect(40, 40, 60, 60)}, {{rect(0, 0, 100, 100)}}},
      {"a shape in the enclosing hole", holed, {{rect(46, 46, 54, 54)}}},
      {"three shapes, the middle one covering the enclosing hole", holed,
       {{rect(0, 0, 30, 100), hole(10, 40, 20, 60)}, {rect(40, 40, 60, 60)},
        {rect(70, 0, 100, 100)}}},
      {"enclosing hole in a hole of the shape, on three of its sides", holed,
       {{rect(0, 0, 100, 100), hole(45, 45, 60, 55)}}},
      {"enclosing hole between two holes of the shape, its sides in the material", holed,
       {{rect(0, 0, 100, 100), hole(40, 35, 60, 45), hole(40, 55, 60, 65)}}},
      {"enclosing hole reaching into two holes of the shape", holed,
       {{rect(0, 0, 100, 100), hole(40, 35, 60, 47), hole(40, 53, 60, 65)}}},
      {"shape in a hole of a shape covering the enclosing hole",
       {rect(-10, -10, 110, 110), hole(85, 85, 95, 95)},
       {{rect(0, 0, 100, 100), hole(10, 10, 60, 60)}, {rect(20, 20, 50, 50)}}},
  };
  const Box frame(-20, -20, 120, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchList rings, drawn, enclosing, inside, outside;
    for (const Ring& r : c.enclosing) test::AddRing(drawn.list, r);
    BooleanSweep(drawn.list, &enclosing.list, BooleanOpCode::Merge, false);
    const distance_oracle::Raster layer = Cells(c.enclosing, frame);
    std::vector<Ring> wantOut, wantIn;
    for (const Shape& shape : c.enclosed) {
      const distance_oracle::Raster cells = Cells(shape, frame);
      bool leaves = false;
      for (size_t i = 0; i < cells.v.size(); ++i) leaves = leaves || (cells.v[i] && !layer.v[i]);
      for (const Ring& r : shape) {
        test::AddRing(rings.list, r);
        (leaves ? wantOut : wantIn).push_back(r);
      }
    }
    SplitEnclosed(rings.list, enclosing.list, inside.list, outside.list);
    EXPECT_TRUE(test::SameCycleSet(oracle::ResultRings(outside.list), wantOut));
    EXPECT_TRUE(test::SameCycleSet(oracle::ResultRings(inside.list), wantIn));
    EXPECT_EQ(outside.list.ringCount, int32_t(wantOut.size()));
    EXPECT_EQ(inside.list.ringCount, int32_t(wantIn.size()));
  }
}

// Leaves a different allocation history behind: vertices of the pool
// handed back shuffled, and blocks of the heap of small sizes, some kept
// (returned to the caller) and some freed between them.
std::vector<std::vector<char>> ShuffleAllocations(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<PSPoint*> points;
  for (int i = 0; i < 500; ++i) points.push_back(AllocPoint());
  std::shuffle(points.begin(), points.end(), rng);
  for (PSPoint* p : points) FreePoint(p);
  std::vector<std::vector<char>> kept;
  for (int i = 0; i < 64; ++i) kept.emplace_back(8 + rng() % (i % 2 ? 2000 : 100));
  for (int i = 0; i < 32; ++i) std::vector<char>().swap(kept[rng() % kept.size()]);
  return kept;
}

// Overlapping rings (input that is no merged layer) with an edge on the
// enclosing layer's boundary where that boundary runs through another of
// them: the boundary there lies in the material of the ring below it, and
// a ring resting on it from inside the layer, or reaching up to it from
// below, stays inside. Each ring lies as the oracle finds it, whatever was
// allocated and freed before the split.
TEST(SplitEnclosed, OverlappingRingsDoNotDependOnTheAllocationHistory) {
  auto rect = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Ring{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  };
  struct Case {
    const char* name;
    std::vector<Box> enclosing;
    std::vector<Ring> enclosed;
  };
  const std::vector<Case> cases = {
      {"a rectangle resting on the edge, in one crossing it", {Box(0, 10, 40, 40)},
       {rect(5, 0, 30, 20), rect(10, 10, 20, 15)}},
      {"a triangle resting on the edge, in a rectangle crossing it", {Box(10, 5, 12, 11)},
       {rect(10, 0, 13, 6), {{11, 5}, {12, 5}, {11, 6}}}},
      {"two rectangles abutting along the edge", {Box(0, 10, 40, 40)},
       {rect(10, 10, 20, 15), rect(10, 5, 20, 10)}},
      {"the same, listed the other way round", {Box(0, 10, 40, 40)},
       {rect(10, 5, 20, 10), rect(10, 10, 20, 15)}},
      {"two rectangles abutting along the edge, the layer below", {Box(0, 0, 40, 10)},
       {rect(10, 10, 20, 15), rect(10, 5, 20, 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Ring> wantOut, wantIn;
    for (const Ring& r : c.enclosed) (LeavesBoxes(r, c.enclosing) ? wantOut : wantIn).push_back(r);
    ASSERT_FALSE(wantOut.empty());
    ASSERT_FALSE(wantIn.empty());
    for (uint32_t seed = 1; seed <= 16; ++seed) {
      const std::vector<std::vector<char>> kept = ShuffleAllocations(seed);
      ScratchList rings, drawn, enclosing, inside, outside;
      for (const Box& b : c.enclosing) BoxToRing(drawn.list, b, false);
      BooleanSweep(drawn.list, &enclosing.list, BooleanOpCode::Merge, false);
      for (const Ring& r : c.enclosed) test::AddRing(rings.list, r);
      SplitEnclosed(rings.list, enclosing.list, inside.list, outside.list);
      EXPECT_TRUE(test::SameCycleSet(oracle::ResultRings(outside.list), wantOut))
          << "allocation history " << seed;
      EXPECT_TRUE(test::SameCycleSet(oracle::ResultRings(inside.list), wantIn))
          << "allocation history " << seed;
    }
  }
}

}  // namespace
}  // namespace velmar
