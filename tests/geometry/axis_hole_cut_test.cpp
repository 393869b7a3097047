// The hole cut of axis-parallel lists must give what the scan sweep's hole
// cut gives, vertex for vertex: the same positions, links and link order
// (new vertices included), since the written polygon files start every ring
// at its first vertex on the link chain. Where the two could differ, or the
// shapes are not axis-parallel, it must refuse and leave the list alone.
#include "geometry/axis_hole_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/boolean_oracle.h"
#include "support/list_snapshot.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "geometry/scan_sweep.h"

namespace velmar {
namespace {

using oracle::OwnedList;
using oracle::Rect;
using oracle::Reversed;
using oracle::Ring;

// Flags the holes and sorts the list, as the boolean entry does before its
// hole cut; returns the number of holes.
int32_t Prepare(PSList& list) {
  const int32_t holes = SelectHoles(list, nullptr, false);
  if (list.head && list.head->link && !IsSortedBy(list.head, ComparePoint))
    SortPointsByPosition(list, false);
  return holes;
}

// Builds the list twice from build (which must be deterministic), cuts one
// with the sweep and one with the axis-parallel cut, and compares them.
// Returns the number of holes.
template <class Build>
int32_t CompareWithSweep(Build build) {
  OwnedList bySweep, byHeights;
  build(bySweep.list);
  build(byHeights.list);
  const int32_t holes = Prepare(bySweep.list);
  Prepare(byHeights.list);
  EXPECT_EQ(test::Snap(bySweep.list), test::Snap(byHeights.list));
  OwnedList unused;
  ScanSweep(bySweep.list, &unused.list, BooleanOpCode::CutHoles, false);
  EXPECT_TRUE(CutAxisParallelHolesOpen(byHeights.list));
  const test::Snapshot a = test::Snap(bySweep.list), b = test::Snap(byHeights.list);
  EXPECT_TRUE(a == b) << "sweep " << test::Describe(a, b) << "\nheights "
                      << test::Describe(b, a);
  return holes;
}

TEST(AxisHoleCut, HandPlacedHolesAreCutAsTheSweepCutsThem) {
  struct Case {
    std::string name;
    std::vector<Ring> rings;
  };
  const std::vector<Case> cases = {
      {"holes stacked in one column",
       {{Rect(0, 0, 100, 100), 1},
        {Reversed(Rect(10, 60, 30, 80)), 1},
        {Reversed(Rect(10, 20, 30, 40)), 1},
        {Reversed(Rect(10, 5, 20, 10)), 1}}},
      {"holes under one top edge, in later columns (the edge is cut before)",
       {{Rect(0, 0, 100, 100), 1},
        {Reversed(Rect(10, 60, 20, 80)), 1},
        {Reversed(Rect(40, 30, 50, 90)), 1},
        {Reversed(Rect(70, 10, 80, 95)), 1}}},
      {"hole under the lower side of a hole that starts further left",
       {{Rect(0, 0, 100, 100), 1},
        {Reversed(Rect(10, 50, 60, 80)), 1},
        {Reversed(Rect(30, 10, 40, 30)), 1},
        {Reversed(Rect(30, 35, 40, 45)), 1}}},
      {"island in a hole, with a hole of its own; a stray clockwise ring",
       {{Rect(0, 0, 100, 100), 1},
        {Reversed(Rect(10, 10, 90, 90)), 1},
        {Rect(20, 20, 80, 80), 1},
        {Reversed(Rect(30, 30, 40, 70)), 1},
        {Reversed(Rect(200, 0, 210, 10)), 1}}},
      {"two edges at the height above the hole: the later one is lower",
       {{Rect(0, 0, 100, 100), 1},
        {Reversed(Rect(10, 10, 30, 50)), 1},
        {Rect(5, 100, 200, 120), 1}}},
      {"two edges at the height above the hole, entered the other way round",
       {{Rect(5, 0, 100, 100), 1},
        {Reversed(Rect(10, 10, 30, 50)), 1},
        {Rect(0, 100, 200, 120), 1}}},
      {"L-shaped hole and two holes meeting at a corner",
       {{Rect(0, 0, 100, 100), 1},
        {Reversed({{10, 10}, {50, 10}, {50, 20}, {20, 20}, {20, 60}, {10, 60}}), 1},
        {Reversed(Rect(60, 60, 70, 70)), 1},
        {Reversed(Rect(70, 70, 80, 80)), 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompareWithSweep([&](PSList& l) { oracle::BuildList(l, c.rings); });
  }
}

// Random rectangles of both operands in a 400-unit square (and a few to
// its right): DIFF or XOR of them holds many holes, holes in one column,
// islands in holes and holes meeting other holes at corners.
std::vector<Ring> RandomRects(int seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> pos(0, 300), len(1, 40);
  std::vector<Ring> rings = {{Rect(0, 0, 400, 400), 1}};
  for (int i = 0; i < 10; ++i) {
    const int32_t x = pos(rng), y = pos(rng);
    rings.push_back({Rect(x + 400, y, x + 400 + 4 * len(rng), y + 4 * len(rng)), 1});
  }
  for (int i = 0; i < count; ++i) {
    // Coarse positions make edges share heights and columns.
    const int32_t x = 5 * (pos(rng) / 5), y = 5 * (pos(rng) / 5);
    rings.push_back({Rect(x, y, x + 5 * (len(rng) / 4 + 1), y + 5 * (len(rng) / 4 + 1)), 2});
  }
  return rings;
}

TEST(AxisHoleCut, RandomMergedResultsAreCutAsTheSweepCutsThem) {
  // The pass ranks the heights by a mark per value of their span where
  // they lie densely (the layer alone, or with a field of small rectangles
  // beside it), else by sorting them (the heights spread apart).
  struct Layers {
    int32_t spread;  // heights multiplied by
    bool field;      // rectangles beside the layer, four times its vertices
  };
  for (const Layers layers : {Layers{1, false}, Layers{1, true}, Layers{1009, false}}) {
    SCOPED_TRACE("heights spread by " + std::to_string(layers.spread) +
                 (layers.field ? ", a field beside" : ""));
    const int32_t spread = layers.spread;
    int32_t holes = 0;
    for (int seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      // AND keeps the holes within clusters of small rectangles; DIFF and
      // XOR of fewer ones punch holes into the large square.
      const BooleanOpCode codes[] = {BooleanOpCode::And, BooleanOpCode::Diff, BooleanOpCode::Xor};
      const BooleanOpCode code = codes[seed % 3];
      std::vector<Ring> rings = RandomRects(seed, code == BooleanOpCode::And ? 400 : 100);
      for (Ring& r : rings)
        for (Point& p : r.pts) p.y *= spread;
      auto build = [&](PSList& l) {
        oracle::RunBoolean(rings, int(code), l);
        for (int32_t i = 0, n = layers.field ? 4 * l.pointCount : 0; i < n; ++i) {
          const int32_t x = 1000 + 20 * (i / 40), y = 10 * (i % 40);
          test::AddRing(l, Rect(x, y, x + 10, y + 5 + i % 5), 0);
        }
      };
      holes += CompareWithSweep(build);
      if (HasFailure()) return;
    }
    EXPECT_GT(holes, 1000);  // the results must really hold many holes
  }
}

TEST(AxisHoleCut, HeightsAtTheEndsOfTheirRangeAreCutAsTheSweepCutsThem) {
  // The heights of the merged result moved (y * spread + base) to either
  // end of the coordinate range, or spread over all of it, with rings at
  // the lowest and the highest height beside it where ends is set; a
  // spread that is no power of two puts them at every place of the words
  // of marks.
  struct Heights {
    std::string name;
    int64_t spread, base;
    bool ends;
  };
  const std::vector<Heights> cases = {
      {"at the lowest heights", 1, INT32_MIN, false},
      {"at the highest heights", 1, int64_t(INT32_MAX) - 1000, false},
      {"at the highest heights, spread", 63, int64_t(INT32_MAX) - 63 * 1000, false},
      {"at the highest heights, the lowest beside", 1, int64_t(INT32_MAX) - 1000, true},
      {"over the whole range", 9000000, INT32_MIN, true},
  };
  for (const Heights& h : cases) {
    SCOPED_TRACE(h.name);
    int32_t holes = 0;
    for (int seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const BooleanOpCode codes[] = {BooleanOpCode::And, BooleanOpCode::Diff, BooleanOpCode::Xor};
      const BooleanOpCode code = codes[seed % 3];
      const std::vector<Ring> rings = RandomRects(seed, code == BooleanOpCode::And ? 400 : 100);
      auto build = [&](PSList& l) {
        oracle::RunBoolean(rings, int(code), l);
        for (PSPoint* p = l.head; p; p = p->link) {
          ASSERT_LE(p->y, 460);
          p->y = int32_t(int64_t(p->y) * h.spread + h.base);
        }
        if (h.ends) {
          test::AddRing(l, Rect(-100, INT32_MIN, -90, INT32_MIN + 10), 0);
          test::AddRing(l, Rect(-100, INT32_MAX - 10, -90, INT32_MAX), 0);
        }
      };
      holes += CompareWithSweep(build);
      if (HasFailure()) return;
    }
    EXPECT_GT(holes, 300);
  }
}

// The difference of random rectangles cut into square tiles (of a side that
// changes with the seed) into l, as chopping leaves a merged result: pieces
// that abut along the tile lines, with coincident vertical edges in a
// column and coincident horizontal edges at one height (a hole below a
// tile line hangs from whichever of the two the sweep holds lower).
void BuildTiledPieces(int seed, PSList& l) {
  OwnedList merged;
  std::vector<Ring> pieces;
  for (const auto& r :
       oracle::RunBoolean(RandomRects(seed, 60), int(BooleanOpCode::Diff), merged.list))
    pieces.push_back({r, 1});
  const int32_t tile = 50 + 25 * (seed % 3);
  for (int32_t x = 0; x < 800; x += tile)
    for (int32_t y = 0; y < 400; y += tile) {
      std::vector<Ring> rings = pieces;
      rings.push_back({Rect(x, y, x + tile, y + tile), 2});
      OwnedList in;
      oracle::BuildList(in.list, rings);
      BooleanSweep(in.list, &l, BooleanOpCode::And, false);
    }
}

TEST(AxisHoleCut, TiledPiecesAreCutAsTheSweepCutsThem) {
  int32_t holes = 0;
  for (int seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    holes += CompareWithSweep([&](PSList& l) { BuildTiledPieces(seed, l); });
    if (HasFailure()) break;
  }
  EXPECT_GT(holes, 150);
}

// The hole cut of BooleanSweep done over the whole list: the holes
// flagged, the list sorted, every ring swept by the axis-parallel cut (or
// the scan sweep where that refuses), then every ring simplified.
void CutWholeList(PSList& list) {
  if (SelectHoles(list, nullptr, false) == 0) return;
  if (list.head->link && !IsSortedBy(list.head, ComparePoint)) SortPointsByPosition(list, false);
  if (!CutAxisParallelHolesOpen(list)) {
    OwnedList unused;
    ScanSweep(list, &unused.list, BooleanOpCode::CutHoles, false);
  }
  Simplify(list, 0);
}

// Builds the list twice, cuts one over the whole list and the other where
// the holes lie (falling back to the whole list where that refuses, as
// BooleanSweep does), and expects the same lists, header and tail
// included. Returns whether the cut where the holes lie was done.
template <class Build>
bool CompareLocalWithWholeList(Build build) {
  OwnedList whole, local;
  build(whole.list);
  build(local.list);
  CutWholeList(whole.list);
  const bool done = CutAxisParallelHolesLocally(local.list);
  if (!done) CutWholeList(local.list);
  const test::Snapshot a = test::Snap(whole.list), b = test::Snap(local.list);
  EXPECT_TRUE(a == b) << "whole list " << test::Describe(a, b) << "\nlocal "
                      << test::Describe(b, a);
  const bool tailsAgree = (whole.list.tail == nullptr) == (local.list.tail == nullptr) &&
                          (!whole.list.tail || (whole.list.tail->x == local.list.tail->x &&
                                                whole.list.tail->y == local.list.tail->y &&
                                                !local.list.tail->link));
  EXPECT_TRUE(tailsAgree);
  return done;
}

// Independent of both cuts: the cut list holds one closed counter-clockwise
// ring per outer ring of the input, with the input's area exactly and its
// cover at sample points.
void ExpectCutCoversInput(const std::vector<std::vector<Point>>& before, PSList& cut) {
  int outers = 0;
  Box bb;
  for (const auto& r : before) {
    if (oracle::Area2(r) > 0) ++outers;
    for (const Point& p : r) bb.Extend(p.x, p.y);
  }
  ASSERT_NO_THROW(CheckConnectivity(cut));
  const auto after = oracle::ResultRings(cut);
  EXPECT_EQ(int(after.size()), outers);
  for (const auto& r : after) EXPECT_GT(oracle::Area2(r), 0);
  EXPECT_TRUE(oracle::TotalArea2(after) == oracle::TotalArea2(before));
  // About a hundred samples a side.
  const int stepX = std::max(1, (bb.x2 - bb.x1) / 100), stepY = std::max(1, (bb.y2 - bb.y1) / 100);
  if (!before.empty()) oracle::ExpectSameCover(before, after, bb, stepX, stepY);
}

// Seeded layers of the kinds that hold holes: random rectangles on a
// coarse grid (touching and coincident edges, holes meeting at corners),
// slivers one to three units wide, nested frames (holes in islands in
// holes), a plate punched by many holes (several in one column), each
// with a few rings far off, sometimes one with a vertex in line with its
// neighbours (then the whole list is simplified).
std::vector<Ring> RandomLayer(int seed, BooleanOpCode& code) {
  std::mt19937 rng(seed);
  auto uni = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  std::vector<Ring> rings;
  switch (seed % 4) {
    case 0: {  // coarse rectangles, both operands
      rings = RandomRects(seed, 40 + uni(0, 80));
      const BooleanOpCode codes[] = {BooleanOpCode::And, BooleanOpCode::Diff, BooleanOpCode::Xor};
      code = codes[uni(0, 2)];
      break;
    }
    case 1: {  // slivers in a small square
      rings.push_back({Rect(0, 0, 60, 60), 1});
      for (int i = 0, n = uni(5, 30); i < n; ++i) {
        const int32_t x = uni(0, 55), y = uni(0, 55);
        rings.push_back({Rect(x, y, x + uni(1, 3), y + uni(1, 12)), 2});
        if (uni(0, 1)) rings.push_back({Rect(x, y, x + uni(1, 12), y + uni(1, 3)), 2});
      }
      code = uni(0, 1) ? BooleanOpCode::Diff : BooleanOpCode::Xor;
      break;
    }
    case 2: {  // nested frames
      for (int k = 0, n = uni(2, 6); k < n; ++k) {
        const int32_t cx = uni(0, 300), cy = uni(0, 300);
        for (int32_t r = uni(60, 100); r > 2; r -= uni(3, 15))
          rings.push_back({Rect(cx - r + uni(0, 2), cy - r + uni(0, 2), cx + r, cy + r),
                           uni(1, 2)});
      }
      code = BooleanOpCode::Xor;
      break;
    }
    default: {  // a plate with many holes, columns shared
      rings.push_back({Rect(0, 0, 500, 300), 1});
      const int32_t step = 5 * uni(2, 6);
      for (int i = 0, n = uni(10, 120); i < n; ++i) {
        const int32_t x = step * uni(1, 500 / step - 2), y = step * uni(1, 300 / step - 2);
        rings.push_back({Rect(x, y, x + uni(1, step - 1), y + uni(1, step - 1)), 2});
      }
      code = BooleanOpCode::Diff;
      break;
    }
  }
  for (int i = 0, n = uni(0, 4); i < n; ++i) {
    const int32_t x = uni(-900, -100), y = uni(-900, 900);
    rings.push_back({Rect(x, y, x + uni(1, 50), y + uni(1, 50)), 1});
  }
  return rings;
}

TEST(AxisHoleCut, CutWhereTheHolesLieMatchesTheWholeListCut) {
  int done = 0, cases = 0;
  for (int seed = 1; seed <= 2400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    BooleanOpCode code = BooleanOpCode::Xor;
    const std::vector<Ring> rings = RandomLayer(seed, code);
    // Now and then a far ring with a vertex in line: the result is not
    // simple there, and the whole list is simplified after the cut.
    const bool inLine = seed % 7 == 0;
    // Every other layer lies beside a field of rectangles twice as many as
    // its vertices, far from every hole, as most of a layout does: then the
    // holes and the rings around them are a small part of the list, and
    // they are cut where they lie, not with the whole list.
    const bool field = seed % 2 == 0;
    auto build = [&](PSList& l) {
      oracle::RunBoolean(rings, int(code), l);
      ScratchList extra;
      if (inLine)
        test::AddRing(extra.list, {{-2000, 0}, {-1990, 0}, {-1980, 0}, {-1980, 10}, {-2000, 10}}, 0);
      for (int32_t i = 0, n = field ? 2 * l.pointCount : 0; i < n; ++i) {
        const int32_t x = 1000 + 20 * (i % 64), y = 20 * (i / 64);
        test::AddRing(extra.list, Rect(x, y, x + 10, y + 10 + i % 7), 0);
      }
      if (extra.list.head) {
        SpliceList(l, extra.list);
        SortPointsByPosition(l, false);
      }
    };
    if (CompareLocalWithWholeList(build)) ++done;
    ++cases;
    if (seed % 8 == 1) {
      OwnedList l;
      build(l.list);
      const auto before = oracle::ResultRings(l.list);
      BooleanSweep(l.list, nullptr, BooleanOpCode::CutHoles, false);
      if (!inLine) ExpectCutCoversInput(before, l.list);
    }
    if (HasFailure()) break;
  }
  // Merged results are for the local cut: it must not leave them to the
  // whole list.
  EXPECT_GT(done, cases * 9 / 10);
}

// Lists of hundreds of thousands of points are visited in stretches of
// columns by several threads at once, and must be cut as the pass over the
// whole chain by one thread cuts them: merged layers side by side on a
// grid, so that the stretches end in all kinds of columns (plates punched
// by holes, several in a column, alone or among layers of every kind). The
// chain is sorted (its stretches found on the walk that reads the rings),
// in two sorted runs (found as the runs are merged) or in runs of one
// layer each (found by a walk of their own once the chain is sorted), the
// holes most of the list or, beside fields of boxes, less.
TEST(AxisHoleCut, LargeListsCutInStretchesMatchTheCutByOneThread) {
  enum Chain { kSorted, kTwoRuns, kRunPerLayer };
  struct Case {
    int firstSeed;
    bool platesOnly;
    Chain chain;
    bool field;
  };
  const Case cases[] = {{3, true, kSorted, false},     {7, true, kRunPerLayer, false},
                        {11, true, kTwoRuns, true},    {15, true, kTwoRuns, false},
                        {1, false, kSorted, false},    {5, false, kRunPerLayer, true},
                        {9, false, kTwoRuns, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("from seed " + std::to_string(c.firstSeed) + (c.platesOnly ? ", plates" : "") +
                 ", chain " + std::to_string(int(c.chain)) + (c.field ? ", fields" : ""));
    auto build = [&](PSList& l) {
      OwnedList runs[2];
      for (int k = 0; runs[0].list.pointCount + runs[1].list.pointCount < 300000; ++k) {
        const int seed = c.firstSeed + (c.platesOnly ? 4 * k : k);
        BooleanOpCode code = BooleanOpCode::Xor;
        std::vector<Ring> rings = RandomLayer(seed, code);
        const int32_t dx = 2000 * (k % 40) + k % 7, dy = 2000 * (k / 40);
        for (Ring& r : rings)
          for (Point& p : r.pts) p = Point(p.x + dx, p.y + dy);
        OwnedList layer;
        oracle::RunBoolean(rings, int(code), layer.list);
        for (int32_t i = 0, n = c.field ? layer.list.pointCount / 2 : 0; i < n; ++i) {
          const int32_t x = dx + 600 + 20 * (i % 16), y = dy + 20 * (i / 16);
          test::AddRing(layer.list, Rect(x, y, x + 10, y + 10 + i % 7), 0);
        }
        SortPointsByPosition(layer.list, false);
        SpliceList(runs[k % 2].list, layer.list);
      }
      for (OwnedList& r : runs) {
        if (c.chain == kTwoRuns) SortPointsByPosition(r.list, false);
        SpliceList(l, r.list);
      }
      if (c.chain == kSorted) SortPointsByPosition(l, false);
    };
    EXPECT_TRUE(CompareLocalWithWholeList(build));
    if (HasFailure()) break;
  }
}

// Pieces of a merged result that abut along tile lines (coincident edges,
// holes hanging from either of two edges at one height), and lists the
// local cut must refuse or fall back on: the same result either way.
TEST(AxisHoleCut, CutWhereTheHolesLieMatchesOnTilesAndOddLists) {
  for (int seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CompareLocalWithWholeList([&](PSList& l) { BuildTiledPieces(seed, l); });
    if (HasFailure()) break;
  }
  struct Case {
    std::string name;
    std::vector<Ring> rings;
    bool sorted;
  };
  const std::vector<Case> cases = {
      {"unsorted list", {{Rect(0, 0, 100, 100), 1}, {Reversed(Rect(10, 10, 30, 50)), 1}}, false},
      {"a slanted edge",
       {{Rect(0, 0, 100, 100), 1}, {Reversed({{10, 10}, {40, 10}, {10, 40}}), 1}}, true},
      {"the hole's column ends at a concave corner above it",
       {{{{0, 0}, {100, 0}, {100, 80}, {20, 80}, {20, 120}, {0, 120}}, 1},
        {Reversed(Rect(20, 40, 50, 60)), 1},
        {Rect(200, 0, 210, 10), 1}},
       true},
      {"overlapping input: another ring's corners lie in the hole's column below the corner "
       "that goes",
       {{{{0, 0}, {100, 0}, {100, 80}, {20, 80}, {20, 120}, {0, 120}}, 1},
        {Reversed(Rect(20, 40, 50, 60)), 1},
        {Rect(10, 65, 20, 75), 1}},
       true},
      {"a U-shaped ring whose box holds the hole, beside its own ring",
       {{Rect(40, 40, 60, 60), 1},
        {Reversed(Rect(45, 45, 55, 55)), 1},
        {{{0, 0}, {100, 0}, {100, 100}, {90, 100}, {90, 10}, {10, 10}, {10, 100}, {0, 100}}, 1}},
       true},
      {"overlapping input: a ring whose box misses the hole's start holds the edge above it",
       {{Rect(0, 0, 100, 100), 1}, {Reversed(Rect(10, 10, 30, 50)), 1}, {Rect(5, 60, 40, 70), 1}},
       true},
      {"holes without an edge above",
       {{Reversed(Rect(10, 10, 30, 50)), 1}, {Reversed(Rect(10, 60, 30, 70)), 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompareLocalWithWholeList([&](PSList& l) {
      oracle::BuildList(l, c.rings);
      if (c.sorted) SortPointsByPosition(l, false);
    });
  }
}

// The rings of a list as the polygon writer walks them: in the order of
// their first vertices on the link chain, each from that vertex along
// next, flattened as the cut gives them.
void WalkRingsInChainOrder(const PSList& list, std::vector<Point>& points,
                           std::vector<int32_t>& sizes) {
  std::unordered_set<const PSPoint*> seen;
  for (const PSPoint* p = list.head; p; p = p->link) {
    if (seen.count(p)) continue;
    int32_t n = 0;
    const PSPoint* q = p;
    do {
      seen.insert(q);
      points.emplace_back(q->x, q->y);
      ++n;
      q = q->next;
    } while (q && q != p);
    sizes.push_back(n);
  }
}

// The cut that reads the rings on its way (every ring where the chain
// meets it first, then only the rings the cuts made) must leave the list
// the cut without reading leaves, and wherever it gives the rings they
// must be the rings of the cut list as a walk of every ring reads them,
// ring for ring and vertex for vertex: on merged layers of every kind,
// tiled pieces and hand-placed cuts where simplifying takes out new
// vertices, beside a field of boxes (so that the holes are cut where they
// lie) or alone (the whole list is cut, and nothing is given), on lists
// without holes, unsorted lists and lists with a vertex in line.
TEST(AxisHoleCut, RingsReadOnTheWayAreTheRingsOfTheCutList) {
  int given = 0, local = 0, cutRings = 0;  // layers read, beside a field, read with holes
  int left = 0;  // layers whose taken-off vertices were left on the chain
  // Returns whether the rings were given.
  auto check = [&](auto build) {
    OwnedList plain, reading;
    build(plain.list);
    build(reading.list);
    const bool done = CutAxisParallelHolesLocally(plain.list);
    ChainRings rings;
    rings.points.push_back(Point(1, 1));  // what it held goes
    rings.sizes.push_back(1);
    rings.leadPoints.push_back(Point(2, 2));
    rings.leadSizes.push_back(1);
    rings.complete = true;
    rings.deletedLeft = true;  // told anew
    EXPECT_EQ(CutAxisParallelHolesLocally(reading.list, &rings), done);
    if (rings.deletedLeft) {
      // Only where the rings are not given; the vertices left are on no
      // ring, and taking them off leaves the list the plain cut leaves.
      EXPECT_FALSE(rings.complete);
      int32_t flagged = 0, reached = 0;
      for (const PSPoint* p = reading.list.head; p; p = p->link)
        if (p->flags & PSPointFlags::Deleted) {
          ++flagged;
          constexpr uint16_t kDeleted = PSPointFlags::Deleted;
          reached += (!(p->next->flags & kDeleted) && p->next->prev == p) ||
                     (!(p->prev->flags & kDeleted) && p->prev->next == p);
        }
      if (flagged > 0) ++left;
      EXPECT_EQ(reached, 0);
      PurgeDeleted(reading.list);
    }
    const test::Snapshot a = test::Snap(plain.list), b = test::Snap(reading.list);
    EXPECT_TRUE(a == b) << "without reading " << test::Describe(a, b) << "\nreading "
                        << test::Describe(b, a);
    if (!rings.complete) {
      EXPECT_TRUE(rings.Empty() && rings.points.empty() && rings.leadPoints.empty());
      return false;
    }
    EXPECT_TRUE(rings.Consistent());
    std::vector<Point> points, read;
    std::vector<int32_t> sizes, readSizes;
    WalkRingsInChainOrder(reading.list, points, sizes);
    rings.ForEachRing([&](const Point* v, int32_t n) {
      read.insert(read.end(), v, v + n);
      readSizes.push_back(n);
    });
    EXPECT_TRUE(readSizes == sizes);
    EXPECT_TRUE(read == points);
    for (const PSPoint* p = reading.list.head; p; p = p->link)
      if (p->flags & PSPointFlags::Visited) {
        ADD_FAILURE() << "a vertex left marked";
        break;
      }
    return true;
  };
  // A field of boxes far from every hole, twice as many vertices as the
  // layer has: the holes and the rings around them are a small part of it.
  auto addField = [](PSList& l) {
    ScratchList extra;
    for (int32_t i = 0, n = 2 * l.pointCount; i < n; ++i) {
      const int32_t x = 1000 + 20 * (i % 64), y = 20 * (i / 64);
      test::AddRing(extra.list, Rect(x, y, x + 10, y + 10 + i % 7), 0);
    }
    SpliceList(l, extra.list);
    SortPointsByPosition(l, false);
  };
  for (int seed = 1; seed <= 800; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    BooleanOpCode code = BooleanOpCode::Xor;
    const std::vector<Ring> rings = RandomLayer(seed, code);
    const int variant = seed % 8;  // 0-4 field, 5 alone, 6 unsorted, 7 in line
    auto build = [&](PSList& l) {
      oracle::RunBoolean(rings, int(code), l);
      if (variant == 7)
        test::AddRing(l, {{-2000, 0}, {-1990, 0}, {-1980, 0}, {-1980, 10}, {-2000, 10}}, 0);
      if (variant != 5) addField(l);
      if (variant == 6) {
        std::vector<PSPoint*> order;
        for (PSPoint* p = l.head; p; p = p->link) order.push_back(p);
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        for (size_t i = 0; i + 1 < order.size(); ++i) order[i]->link = order[i + 1];
        order.back()->link = nullptr;
        l.head = order.front();
        l.tail = order.back();
      }
    };
    const bool read = check(build);
    OwnedList l;
    build(l.list);
    const bool holes = SelectHoles(l.list, nullptr, false) > 0;
    if (read) ++given;
    if (variant <= 4 && read && holes) ++cutRings;
    if (variant <= 4) ++local;
    // After a sort the rings start elsewhere; a vertex in line has every
    // ring simplified.
    if (variant >= 6 && holes) {
      EXPECT_FALSE(read);
    }
    if (seed <= 60) check([&](PSList& l) { BuildTiledPieces(seed, l); addField(l); });
    if (HasFailure()) return;
  }
  // Most layers beside a field hold holes, and are read.
  EXPECT_GT(cutRings, local * 8 / 10);
  EXPECT_GT(given, cutRings);
  // Hand-placed: simplifying takes out new vertices where the cut turns
  // back at a corner above it, or the edge above ends in the hole's column;
  // holes in one column and side by side under one edge; a list without
  // holes.
  const std::vector<std::vector<Ring>> cases = {
      {{Rect(0, 0, 60, 50), 1}, {Rect(20, 50, 60, 90), 1}, {Reversed(Rect(20, 10, 40, 30)), 1}},
      {{Rect(0, 0, 60, 50), 1}, {Rect(0, 50, 20, 90), 1}, {Reversed(Rect(20, 10, 40, 30)), 1}},
      {{Rect(0, 0, 60, 100), 1}, {Reversed(Rect(20, 10, 40, 30)), 1},
       {Reversed(Rect(20, 50, 40, 70)), 1}},
      {{Rect(0, 0, 100, 50), 1}, {Reversed(Rect(10, 10, 20, 30)), 1},
       {Reversed(Rect(30, 10, 40, 30)), 1}, {Reversed(Rect(50, 20, 60, 40)), 1}},
      {{Rect(0, 0, 100, 100), 1}, {Rect(200, 0, 300, 100), 1}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_TRUE(check([&](PSList& l) {
      oracle::RunBoolean(cases[i], int(BooleanOpCode::Merge), l);
      addField(l);
    }));
  }
  // Beside a field of twice as many vertices as the layer, the holes and the
  // rings around them hold too much of the list to be cut where they lie,
  // while the holes hold little: the whole list is cut and only the rings
  // the cuts made are read again. Among them holes stacked at one x (the
  // cut from the lower one takes the upper one's first vertex off) and
  // stacks of frames, each ring of which hangs from the one around it.
  auto addSmallField = [](PSList& l) {
    ScratchList extra;
    for (int32_t i = 0, n = l.pointCount / 2 + 1; i < n; ++i) {
      const int32_t x = 1000 + 20 * (i % 16), y = 20 * (i / 16);
      test::AddRing(extra.list, Rect(x, y, x + 10, y + 10 + i % 5), 0);
    }
    SpliceList(l, extra.list);
    SortPointsByPosition(l, false);
  };
  std::vector<std::vector<Ring>> wholeCases = cases;
  wholeCases.push_back({{Rect(0, 0, 60, 130), 1}, {Reversed(Rect(20, 10, 40, 30)), 1},
                        {Reversed(Rect(20, 50, 40, 70)), 1}, {Reversed(Rect(20, 90, 50, 110)), 1}});
  for (int k = 0; k < 4; ++k) {  // a frame around a frame
    const std::vector<Point> r = Rect(200 + 10 * k, 10 * k, 300 - 10 * k, 100 - 10 * k);
    wholeCases.back().push_back({k % 2 ? Reversed(r) : r, 1});
  }
  for (size_t i = 0; i < wholeCases.size(); ++i) {
    SCOPED_TRACE("beside a field, case " + std::to_string(i));
    EXPECT_TRUE(check([&](PSList& l) {
      oracle::RunBoolean(wholeCases[i], int(BooleanOpCode::Merge), l);
      addSmallField(l);
    }));
  }
  for (int seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("beside a field, seed " + std::to_string(seed));
    BooleanOpCode code = BooleanOpCode::Xor;
    const std::vector<Ring> rings = RandomLayer(seed, code);
    check([&](PSList& l) {
      oracle::RunBoolean(rings, int(code), l);
      addSmallField(l);
    });
    if (HasFailure()) return;
  }
  EXPECT_GT(left, 0);
}

// Whether every ring of the list turns at every vertex and has no edge of
// length 0 (the lists whose simplification after the cut may look only
// around the cuts).
bool EveryRingTurns(const PSList& list) {
  for (const PSPoint* p = list.head; p; p = p->link) {
    if (!p->next || !p->prev || SamePosition(p, p->next)) return false;
    if (Cross(p->prev, p, p->next) == 0) return false;
  }
  return true;
}

// The cut of the whole list followed by a simplification that looks only
// around the cuts must give the list that Simplify over every ring gives,
// vertex for vertex and in link order: on merged layers of every kind (the
// cut lays many vertices in line with their neighbours, above all where the
// edge above a hole ends in the hole's column), on tiled pieces, and on
// rings where a cut turns back on itself or meets a vertex at its own
// position, which only Simplify decides.
TEST(AxisHoleCut, SimplifyingAroundTheCutsMatchesSimplifyingEveryRing) {
  auto compare = [](auto build) {
    OwnedList whole, around;
    build(whole.list);
    build(around.list);
    Prepare(whole.list);
    Prepare(around.list);
    if (!EveryRingTurns(around.list)) return false;
    const bool cut = CutAxisParallelHolesOpen(whole.list);
    EXPECT_EQ(cut, CutAxisParallelHolesOpenSimplified(around.list));
    if (!cut) return false;
    Simplify(whole.list, 0);
    const test::Snapshot a = test::Snap(whole.list), b = test::Snap(around.list);
    EXPECT_TRUE(a == b) << "every ring " << test::Describe(a, b) << "\naround the cuts "
                        << test::Describe(b, a);
    EXPECT_TRUE((whole.list.tail == nullptr) == (around.list.tail == nullptr));
    if (around.list.tail) {
      EXPECT_EQ(around.list.tail->link, nullptr);
      EXPECT_TRUE(SamePosition(whole.list.tail, around.list.tail));
    }
    return true;
  };
  int compared = 0, inLine = 0;
  for (int seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    BooleanOpCode code = BooleanOpCode::Xor;
    const std::vector<Ring> rings = RandomLayer(seed, code);
    auto build = [&](PSList& l) { oracle::RunBoolean(rings, int(code), l); };
    if (compare(build)) {
      ++compared;
      // How many cut lists Simplify changed at all.
      OwnedList l;
      build(l.list);
      Prepare(l.list);
      if (CutAxisParallelHolesOpen(l.list) && Simplify(l.list, 0) > 0) ++inLine;
    }
    if (seed <= 60 && compare([&](PSList& l) { BuildTiledPieces(seed, l); })) ++compared;
    if (HasFailure()) return;
  }
  EXPECT_GT(compared, 300);
  EXPECT_GT(inLine, 50);
  // Hand-placed: the region's top-left corner lies in the hole's column
  // above it, so the cut runs up that column to the corner and the ring
  // turns back there; the edge above ends in the column and the ring goes
  // on up (in line); two holes in one column under one edge; a hole whose
  // left side continues a side of the region below it.
  struct Case {
    std::string name;
    std::vector<Ring> rings;
  };
  const std::vector<Case> cases = {
      {"the cut turns back at a corner above",
       {{Rect(0, 0, 60, 50), 1}, {Rect(20, 50, 60, 90), 1}, {Reversed(Rect(20, 10, 40, 30)), 1}}},
      {"the edge above ends in the hole's column and the ring goes on up",
       {{Rect(0, 0, 60, 50), 1}, {Rect(0, 50, 20, 90), 1}, {Reversed(Rect(20, 10, 40, 30)), 1}}},
      {"two holes in one column",
       {{Rect(0, 0, 60, 100), 1}, {Reversed(Rect(20, 10, 40, 30)), 1},
        {Reversed(Rect(20, 50, 40, 70)), 1}}},
      {"holes side by side under one edge",
       {{Rect(0, 0, 100, 50), 1}, {Reversed(Rect(10, 10, 20, 30)), 1},
        {Reversed(Rect(30, 10, 40, 30)), 1}, {Reversed(Rect(50, 20, 60, 40)), 1}}},
      {"a hole's side continues a side below it",
       {{Rect(0, 0, 100, 100), 1}, {Reversed(Rect(20, 60, 40, 80)), 1},
        {Reversed(Rect(40, 20, 60, 60)), 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(compare([&](PSList& l) {
      oracle::RunBoolean(c.rings, int(BooleanOpCode::Merge), l);
    }));
  }
}

// A list that comes as a few runs of ascending points, each run sorted on
// its own (as the pieces of several sweeps are), is put in order as the
// whole-list sort orders it: points at the same place in several runs keep
// the order of their runs, and runs may start below the ones before them.
TEST(AxisHoleCut, ListsOfSortedRunsAreOrderedAsTheWholeListSortOrdersThem) {
  using Runs = std::vector<std::vector<Ring>>;
  const Ring outer = {Rect(0, 0, 100, 100), 1};
  const Ring hole = {Reversed(Rect(10, 10, 30, 50)), 1};
  struct Case {
    std::string name;
    Runs runs;
  };
  const std::vector<Case> cases = {
      {"two runs sharing a side",
       {{outer, hole}, {{Rect(100, 0, 200, 100), 1}, {Reversed(Rect(120, 20, 140, 60)), 1}}}},
      {"a later run wholly below the first",
       {{{Rect(0, 200, 100, 300), 1}, {Reversed(Rect(10, 210, 30, 250)), 1}}, {outer, hole}}},
      {"the same ring in three runs, the middle one holed",
       {{outer}, {outer, hole}, {outer}}},
      {"runs of one ring each, corners meeting",
       {{{Rect(100, 100, 200, 200), 1}}, {outer, hole}, {{Rect(0, 100, 100, 200), 1}},
        {{Rect(100, 0, 200, 100), 1}, {Reversed(Rect(150, 10, 160, 90)), 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(CompareLocalWithWholeList([&](PSList& l) {
      for (const std::vector<Ring>& run : c.runs) {
        OwnedList part;
        oracle::BuildList(part.list, run);
        SortPointsByPosition(part.list, false);
        SpliceList(l, part.list);
      }
    }));
  }
  // Many runs: the pieces of a layer on a grid of tiles, one sweep each.
  for (const int32_t tile : {100, 200, 400}) {
    SCOPED_TRACE("tile " + std::to_string(tile));
    OwnedList merged;
    std::vector<Ring> pieces;
    for (const auto& r :
         oracle::RunBoolean(RandomRects(7, 60), int(BooleanOpCode::Diff), merged.list))
      pieces.push_back({r, 1});
    CompareLocalWithWholeList([&](PSList& l) {
      for (int32_t x = 0; x < 800; x += tile)
        for (int32_t y = 0; y < 400; y += tile) {
          std::vector<Ring> rings = pieces;
          rings.push_back({Rect(x, y, x + tile, y + tile), 2});
          OwnedList in;
          oracle::BuildList(in.list, rings);
          BooleanSweep(in.list, &l, BooleanOpCode::And, false);
        }
    });
  }
}

TEST(AxisHoleCut, RefusesWhereTheSweepsOrderDecidesOrEdgesAreSlanted) {
  struct Case {
    std::string name;
    std::vector<Ring> rings;
  };
  const std::vector<Case> cases = {
      {"a slanted edge",
       {{Rect(0, 0, 100, 100), 1}, {Reversed({{10, 10}, {40, 10}, {10, 40}}), 1}}},
      {"another edge at the height of the hole's top",
       {{Rect(0, 0, 100, 100), 1},
        {Reversed(Rect(10, 10, 30, 50)), 1},
        {Rect(5, 50, 200, 60), 1}}},
      {"the edge above the hole's height leaves while two stay there",
       {{Rect(0, 0, 100, 100), 1},
        {Rect(5, 100, 200, 120), 1},
        {Rect(8, 100, 50, 110), 1},
        {Reversed(Rect(60, 10, 70, 50)), 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedList l;
    oracle::BuildList(l.list, c.rings);
    ASSERT_GT(Prepare(l.list), 0);
    const test::Snapshot before = test::Snap(l.list);
    EXPECT_FALSE(CutAxisParallelHolesOpen(l.list));
    EXPECT_EQ(test::Snap(l.list), before);
  }
}

}  // namespace
}  // namespace velmar
