// The axis-parallel boolean path against the general scan-line sweep and a
// grid oracle. On random Manhattan layouts (touching and coincident edges,
// duplicates, nested holes, reversed rings, rings that touch themselves,
// collinear and repeated vertices) every code must give the general sweep's
// output list exactly: the same vertices in the same link order, each with
// the same ring neighbours; and the area the oracle finds. Input that is
// not for the path is refused and left untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/boolean_oracle.h"
#include "support/list_snapshot.h"
#include "foundation/error.h"
#include "support/stdout_capture.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_edit.h"
#include "geometry/rect_sweep.h"

namespace velmar {
namespace {

using oracle::i128;
using oracle::Ring;

constexpr int kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

using test::Describe;
using test::Snap;
using test::Snapshot;

std::string DescribeInput(const std::vector<Ring>& rings) {
  if (rings.size() > 40) return std::to_string(rings.size()) + " rings";
  std::string t;
  for (const Ring& r : rings) {
    t += "L";
    t += std::to_string(r.layer);
    t += "{";
    for (const Point& p : r.pts) {
      t += " ";
      t += std::to_string(p.x);
      t += ",";
      t += std::to_string(p.y);
    }
    t += " } ";
  }
  return t;
}

// Random Manhattan shapes on a coarse grid, so that edges coincide, corners
// touch and shapes repeat.
std::vector<Ring> RandomLayout(std::mt19937& rng, int grid, int maxShapes) {
  std::uniform_int_distribution<int> count(1, maxShapes);
  std::uniform_int_distribution<int> coord(0, grid);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> layer(1, 2);
  auto box = [&](int& x1, int& y1, int& x2, int& y2) {
    x1 = coord(rng), x2 = coord(rng), y1 = coord(rng), y2 = coord(rng);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 == x2) ++x2;
    if (y1 == y2) ++y2;
  };
  std::vector<Ring> rings;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    int x1, y1, x2, y2;
    box(x1, y1, x2, y2);
    Ring r;
    r.layer = layer(rng);
    switch (kind(rng)) {
      case 0:  // reversed: a hole on its own, a negative count
        r.pts = oracle::Reversed(oracle::Rect(x1, y1, x2, y2));
        break;
      case 1: {  // a rectangle with a hole nested inside
        r.pts = oracle::Rect(x1, y1, x2 + 4, y2 + 4);
        rings.push_back(r);
        const int hx = x1 + 1 + int(rng() % 2), hy = y1 + 1 + int(rng() % 2);
        r.pts = oracle::Reversed(oracle::Rect(hx, hy, x2 + 2 + int(rng() % 2), y2 + 3));
        break;
      }
      case 2: {  // an L shape
        const int mx = x1 + (x2 - x1 + 1) / 2, my = y1 + (y2 - y1 + 1) / 2;
        r.pts = {{x1, y1}, {x2 + 1, y1}, {x2 + 1, my}, {mx, my}, {mx, y2 + 1}, {x1, y2 + 1}};
        break;
      }
      case 3:  // collinear and repeated vertices on the boundary
        r.pts = {{x1, y1}, {x2, y1}, {x2, y1}, {x2, y2}, {x1 + (x2 - x1) / 2, y2}, {x1, y2}};
        break;
      case 4:  // a ring that touches itself at one corner
        r.pts = {{x1, y1}, {x1 + 2, y1}, {x1 + 2, y1 + 2}, {x1 + 4, y1 + 2},
                 {x1 + 4, y1 + 4}, {x1 + 2, y1 + 4}, {x1 + 2, y1 + 2}, {x1, y1 + 2}};
        break;
      case 5:  // a copy of an earlier shape, on either layer
        if (!rings.empty()) {
          r.pts = rings[rng() % rings.size()].pts;
          break;
        }
        [[fallthrough]];
      default:
        r.pts = oracle::Rect(x1, y1, x2, y2);
        break;
    }
    // Rings start at any of their vertices.
    std::rotate(r.pts.begin(), r.pts.begin() + int(rng() % r.pts.size()), r.pts.end());
    rings.push_back(r);
  }
  return rings;
}

// Axis-parallel rings that cross or touch themselves, with lobes of either
// sense: figure eights, rings wound twice, lobes touching at a vertex, and
// random closed walks through a few grid points (horizontal then vertical
// from each point to the next), which cross themselves, run back along
// themselves and wind in any way.
std::vector<Point> SelfCrossingRing(std::mt19937& rng, int grid) {
  std::uniform_int_distribution<int> coord(0, grid);
  std::uniform_int_distribution<int> size(1, std::max(2, grid / 3));
  const int x = coord(rng), y = coord(rng), a = size(rng), b = size(rng), c = size(rng);
  std::vector<Point> pts;
  switch (rng() % 5) {
    case 0:  // a figure eight: lower-left lobe counter-clockwise, upper-right clockwise
      pts = {{x, y}, {x + a, y}, {x + a, y + a + b}, {x + a + c, y + a + b},
             {x + a + c, y + b}, {x, y + b}};
      break;
    case 1:  // wound twice: around a rectangle, then around a smaller one inside
      pts = {{x, y}, {x + a + 2, y}, {x + a + 2, y + b + 2}, {x, y + b + 2},
             {x, y + 1}, {x + a + 1, y + 1}, {x + a + 1, y + b + 1}, {x + 1, y + b + 1},
             {x + 1, y}};
      break;
    case 2:  // two lobes of opposite senses touching at one vertex
      pts = {{x, y}, {x + a, y}, {x + a, y + a}, {x + a, y + a + b}, {x + a + b, y + a + b},
             {x + a + b, y + a}, {x + a, y + a}, {x, y + a}};
      break;
    default: {  // a closed walk through random grid points
      const int n = 2 + int(rng() % 4);
      std::vector<Point> at;
      for (int i = 0; i < n; ++i) at.push_back({coord(rng), coord(rng)});
      for (int i = 0; i < n; ++i) {
        const Point& p = at[size_t(i)];
        const Point& q = at[size_t((i + 1) % n)];
        pts.push_back(p);
        pts.push_back({q.x, p.y});
      }
      break;
    }
  }
  if (rng() % 2) pts = oracle::Reversed(pts);
  std::rotate(pts.begin(), pts.begin() + int(rng() % pts.size()), pts.end());
  return pts;
}

// The general sweep's output for the rings, or its error message.
struct Outcome {
  Snapshot snap;
  std::string error;
};

Outcome General(const std::vector<Ring>& rings, int code, PSList* keep = nullptr) {
  EnableRectilinearBoolean(false);
  Outcome o;
  oracle::OwnedList in, out;
  oracle::BuildList(in.list, rings);
  try {
    BooleanSweep(in.list, &out.list, static_cast<BooleanOpCode>(code), false);
  } catch (const Error& e) {
    o.error = e.Message();
  }
  EnableRectilinearBoolean(true);
  o.snap = Snap(out.list);
  if (keep) SpliceList(*keep, out.list);
  return o;
}

// Runs both paths on one layout and every code; returns how many results
// the axis-parallel path gave itself.
int CompareOnLayout(const std::vector<Ring>& rings) {
  int taken = 0;
  for (int code : kCodes) {
    std::string trace = "code ";
    trace += std::to_string(code);
    trace += ", input ";
    trace += DescribeInput(rings);
    SCOPED_TRACE(trace);
    oracle::OwnedList out;
    // Negative counts included: DIFF reads them as covering nothing on
    // both paths.
    const Outcome general = General(rings, code, &out.list);

    oracle::OwnedList in, rect;
    oracle::BuildList(in.list, rings);
    const Snapshot before = Snap(in.list);
    const bool took = RectilinearBoolean(in.list, rect.list, static_cast<BooleanOpCode>(code));
    EXPECT_TRUE(Snap(in.list) == before) << "the input list was changed";
    EXPECT_TRUE(took);
    if (!took) continue;
    ++taken;
    EXPECT_EQ(general.error, "");
    const Snapshot got = Snap(rect.list);
    EXPECT_TRUE(got == general.snap) << "axis-parallel: " << Describe(got, general.snap)
                                     << "\ngeneral:       " << Describe(general.snap, got);
    // The area of the result against the grid oracle, and its cover cell
    // by cell.
    const auto resultRings = oracle::ResultRings(rect.list);
    EXPECT_EQ(oracle::ToString(oracle::TotalArea2(resultRings)),
              oracle::ToString(2 * oracle::ManhattanArea(rings, code)));
    EXPECT_EQ(oracle::ManhattanCoverFault(rings, code, resultRings), "");
  }
  return taken;
}

TEST(RectilinearBoolean, SameListAsTheGeneralSweepOnRandomManhattanLayouts) {
  std::mt19937 rng(20261210);
  int taken = 0, cases = 0;
  for (int round = 0; round < 1500 && !HasFailure(); ++round) {
    const int grid = round % 3 == 0 ? 6 : (round % 3 == 1 ? 12 : 40);
    taken += CompareOnLayout(RandomLayout(rng, grid, 1 + round % 12));
    cases += int(std::size(kCodes));
  }
  // Only DIFF on layouts with negative counts may go to the general sweep.
  EXPECT_GT(taken, cases * 9 / 10);
}

TEST(RectilinearBoolean, SelfCrossingRingsCountEveryLobeOnRandomLayouts) {
  // Random layouts with one to three self-crossing rings on either operand:
  // the same list as the general sweep, the area and cover of the grid
  // oracle, where a ring that winds both ways covers each of its lobes.
  std::mt19937 rng(20261211);
  int taken = 0, cases = 0, bowTies = 0;
  for (int round = 0; round < 1500 && !HasFailure(); ++round) {
    const int grid = round % 3 == 0 ? 6 : (round % 3 == 1 ? 12 : 40);
    std::vector<Ring> rings;
    if (round % 6 != 0) rings = RandomLayout(rng, grid, round % 6);
    const int extra = 1 + round % 3;
    for (int k = 0; k < extra; ++k) {
      Ring r{SelfCrossingRing(rng, grid), 1 + int(rng() % 2)};
      bowTies += oracle::WindsBothWays(r.pts) ? 1 : 0;
      rings.insert(rings.begin() + int(rng() % (rings.size() + 1)), r);
    }
    taken += CompareOnLayout(rings);
    cases += int(std::size(kCodes));
  }
  EXPECT_GT(taken, cases * 9 / 10);
  EXPECT_GT(bowTies, 500);  // the cases hold many rings whose lobes wind both ways
}

TEST(RectilinearBoolean, LongRingsThatMeetThemselvesOrNot) {
  // Rings of more than 32 straight runs are searched by a sweep rather than
  // pair by pair: closed walks through 20 random grid points (crossing
  // themselves many times), a comb that never meets itself, and the comb
  // with its last tooth folded back across the first.
  std::mt19937 rng(1211);
  std::uniform_int_distribution<int> coord(0, 40);
  auto comb = [](bool folded) {
    std::vector<Point> pts = {{0, 0}, {40, 0}, {40, 3}};
    for (int i = 19; i >= 0; --i) {
      pts.push_back({2 * i + 2, 3});
      pts.push_back({2 * i + 2, 6});
      pts.push_back({2 * i + 1, 6});
      pts.push_back({2 * i + 1, 3});
    }
    pts.push_back({0, 3});
    if (folded) {
      pts.back() = {0, 8};  // up past the teeth, across them, and down
      pts.insert(pts.end() - 1, {{1, 3}, {1, 8}});
      pts.push_back({5, 8});
      pts.push_back({5, -2});
      pts.push_back({0, -2});
    }
    return pts;
  };
  for (int round = 0; round < 60 && !HasFailure(); ++round) {
    std::vector<Point> at, walk;
    for (int i = 0; i < 20; ++i) at.push_back({coord(rng), coord(rng)});
    for (size_t i = 0; i < at.size(); ++i) {
      walk.push_back(at[i]);
      walk.push_back({at[(i + 1) % at.size()].x, at[i].y});
    }
    std::vector<Ring> rings = {{walk, 1 + round % 2}, {comb(round % 3 == 0), 2 - round % 2},
                               {oracle::Rect(coord(rng), 2, 30, 20), 1 + round % 2}};
    EXPECT_EQ(CompareOnLayout(rings), int(std::size(kCodes)));
  }
}

TEST(RectilinearBoolean, SameListOnALargeDenseLayout) {
  // Hundreds of rectangles on a small grid: many touching corners,
  // coincident edges and holes formed by the union.
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> coord(0, 60);
  std::uniform_int_distribution<int> side(1, 8);
  std::vector<Ring> rings;
  for (int i = 0; i < 600; ++i) {
    const int x = coord(rng), y = coord(rng);
    rings.push_back({oracle::Rect(x, y, x + side(rng), y + side(rng)), 1 + i % 2});
  }
  EXPECT_EQ(CompareOnLayout(rings), int(std::size(kCodes)));
}

TEST(RectilinearBoolean, FixedCases) {
  // Corners touching on both diagonals, inside one ring (a hole touching
  // its outer boundary) and between rings of either operand.
  const std::vector<std::vector<Ring>> layouts = {
      {{oracle::Rect(0, 0, 2, 2), 1}, {oracle::Rect(2, 2, 4, 4), 1}},
      {{oracle::Rect(0, 2, 2, 4), 1}, {oracle::Rect(2, 0, 4, 2), 2}},
      {{oracle::Rect(0, 0, 6, 6), 1},
       {oracle::Reversed(oracle::Rect(1, 1, 3, 3)), 1},
       {oracle::Reversed(oracle::Rect(3, 3, 5, 5)), 1}},
      {{oracle::Rect(0, 0, 4, 4), 1}, {oracle::Rect(0, 0, 4, 4), 2}},
      {{oracle::Rect(0, 0, 4, 4), 1}, {oracle::Rect(4, 0, 8, 4), 2},
       {oracle::Rect(0, 4, 4, 8), 2}, {oracle::Rect(4, 4, 8, 8), 1}},
      // The ends of the coordinate range.
      {{oracle::Rect(INT32_MIN, INT32_MIN, INT32_MAX, 0), 1},
       {oracle::Rect(-5, INT32_MIN + 1, INT32_MAX, INT32_MAX), 2},
       {oracle::Rect(INT32_MIN, -7, 3, INT32_MAX), 1}},
  };
  for (const auto& rings : layouts) EXPECT_EQ(CompareOnLayout(rings), int(std::size(kCodes)));
}

TEST(RectilinearBoolean, BooleanSweepTakesThePathForAxisParallelInput) {
  // A lone first-operand square: the dispatch leaves its input unsorted
  // (the general sweep sorts it by position before sweeping).
  oracle::OwnedList in, out;
  oracle::BuildList(in.list, {{oracle::Rect(0, 0, 4, 4), 1}});
  const Snapshot before = Snap(in.list);
  BooleanSweep(in.list, &out.list, BooleanOpCode::Or, false);
  EXPECT_TRUE(Snap(in.list) == before);
  EXPECT_EQ(out.list.pointCount, 4);
}

TEST(RectilinearBoolean, RefusesInputThatIsNotForIt) {
  struct Case {
    const char* what;
    std::vector<Point> pts;
    bool open;
    uint16_t flags;     // of every vertex
    uint16_t oneFlag;   // of the first vertex only
  };
  const std::vector<Case> cases = {
      {"a diagonal edge", {{0, 0}, {4, 0}, {4, 4}, {1, 3}}, false, 0, 0},
      {"an open chain", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true, 0, 0},
      {"an edge-class bit", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false, 0, 0x02},
      {"a ring in both operands", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false, 0,
       PSPointFlags::SecondLayer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    oracle::OwnedList in, out;
    test::AddRing(in.list, oracle::Rect(10, 10, 20, 20));
    if (c.open)
      test::AddChain(in.list, c.pts, c.flags);
    else
      test::AddRing(in.list, c.pts, c.flags);
    in.list.head->flags |= c.oneFlag;
    PushPoint(out.list, 7, 7);
    const Snapshot before = Snap(in.list);
    const Snapshot outBefore = Snap(out.list);
    EXPECT_FALSE(RectilinearBoolean(in.list, out.list, BooleanOpCode::Or));
    EXPECT_TRUE(Snap(in.list) == before);
    EXPECT_TRUE(Snap(out.list) == outBefore);
  }
  // Codes that are not booleans.
  oracle::OwnedList in, out;
  test::AddRing(in.list, oracle::Rect(0, 0, 4, 4));
  for (BooleanOpCode code : {BooleanOpCode::CutHoles, BooleanOpCode::Fracture,
                             BooleanOpCode::FractureCommand, BooleanOpCode::CrossingPass})
    EXPECT_FALSE(RectilinearBoolean(in.list, out.list, code));
}

TEST(RectilinearBoolean, AppendsBehindWhatTheOutputHolds) {
  const std::vector<Ring> rings = {{oracle::Rect(0, 0, 4, 4), 1}, {oracle::Rect(2, 2, 6, 6), 2}};
  oracle::OwnedList general, rect;
  for (PSList* l : {&general.list, &rect.list}) {
    test::AddRing(*l, oracle::Rect(100, 100, 101, 101));
  }
  {
    EnableRectilinearBoolean(false);
    oracle::OwnedList in;
    oracle::BuildList(in.list, rings);
    BooleanSweep(in.list, &general.list, BooleanOpCode::Xor, false);
    EnableRectilinearBoolean(true);
  }
  oracle::OwnedList in;
  oracle::BuildList(in.list, rings);
  ASSERT_TRUE(RectilinearBoolean(in.list, rect.list, BooleanOpCode::Xor));
  EXPECT_TRUE(Snap(rect.list) == Snap(general.list)) << Describe(Snap(rect.list), Snap(general.list));
}

// RectilinearChopRing sweeps both sets of boxes at once; it must give what
// one sweep per set gives (RectilinearChopRingBySets), vertex for vertex,
// on the rings a chop meets: merged regions with their holes cut open (the
// cuts run along edges and through vertices of the ring), plain rings on
// grids that cut them anywhere or miss them, rings that wind both ways
// (read as their lobes), and grids of boxes of no height or width.
TEST(RectilinearChopRing, OneSweepForBothSetsGivesThePiecesOfASweepPerSet) {
  std::mt19937 rng(4242);
  auto checker = [](const Box& bb, int32_t w, int32_t h, std::vector<Box> (&tiles)[2]) {
    for (int k = 0; k < 2; ++k) {
      tiles[k].clear();
      for (int32_t i = 0; bb.x1 + int64_t(i) * w < bb.x2 || i == 0; ++i)
        for (int32_t j = (i + k) & 1; bb.y1 + int64_t(j) * h < bb.y2 || j == 0; j += 2)
          tiles[k].push_back(Box(bb.x1 + i * w, bb.y1 + j * h, bb.x1 + (i + 1) * w,
                                 bb.y1 + (j + 1) * h));
    }
  };
  auto compare = [&](const std::vector<Point>& ring, const std::vector<Box> (&tiles)[2]) {
    oracle::OwnedList one, two;
    test::AddRing(one.list, oracle::Rect(-100, -100, -99, -99));
    test::AddRing(two.list, oracle::Rect(-100, -100, -99, -99));
    const int a = RectilinearChopRing(ring.data(), ring.size(), tiles, one.list);
    const int b = RectilinearChopRingBySets(ring.data(), ring.size(), tiles, two.list);
    EXPECT_EQ(a, b);
    const Snapshot sa = Snap(one.list), sb = Snap(two.list);
    EXPECT_TRUE(sa == sb) << "one sweep: " << Describe(sa, sb) << "\nper set:   "
                          << Describe(sb, sa);
    return a == 2 && sa.vertices.size() > 4;
  };
  int cut = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::vector<Point>> rings;
    if (round % 3 != 2) {
      // A merged layout with its holes cut open: rings with slits.
      oracle::OwnedList merged;
      const std::vector<Ring> layout = RandomLayout(rng, 12 + int(rng() % 30), 30);
      oracle::RunBoolean(layout, int(BooleanOpCode::Xor), merged.list);
      BooleanSweep(merged.list, nullptr, BooleanOpCode::CutHoles, false);
      rings = oracle::ResultRings(merged.list);
    } else {
      rings.push_back(SelfCrossingRing(rng, 20));
      const std::vector<Ring> layout = RandomLayout(rng, 20, 3);
      for (const Ring& r : layout) rings.push_back(r.pts);
    }
    for (const std::vector<Point>& ring : rings) {
      if (ring.size() < 3) continue;
      Box bb;
      for (const Point& p : ring) bb.Extend(p.x, p.y);
      std::vector<Box> tiles[2];
      const int32_t w = 1 + int32_t(rng() % 12), h = rng() % 4 ? w : 1 + int32_t(rng() % 12);
      checker(bb, w, h, tiles);
      if (compare(ring, tiles)) ++cut;
      if (rng() % 8 == 0) {
        // Boxes of no height or no width along the grid.
        tiles[rng() % 2].push_back(Box(bb.x1, bb.y1 + h, bb.x2, bb.y1 + h));
        tiles[rng() % 2].push_back(Box(bb.x1 + w, bb.y1, bb.x1 + w, bb.y2));
        compare(ring, tiles);
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(cut, 300);
}

// Checker tiles of w x h over bb from its lower left corner, held to the
// int32 range.
void CheckerOver(const Box& bb, int32_t w, int32_t h, std::vector<Box> (&tiles)[2]) {
  auto clamp = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
  for (int k = 0; k < 2; ++k) {
    tiles[k].clear();
    for (int64_t i = 0; bb.x1 + i * w < bb.x2 || i == 0; ++i)
      for (int64_t j = (i + k) & 1; bb.y1 + j * h < bb.y2 || j == 0; j += 2)
        tiles[k].push_back(Box(clamp(bb.x1 + i * w), clamp(bb.y1 + j * h),
                               clamp(bb.x1 + (i + 1) * w), clamp(bb.y1 + (j + 1) * h)));
  }
}

// A comb: a spine at x 0..1 from y 0 to 2 * teeth - 1, and a tooth east
// from it at every even y, of random length (lengths repeat), so that the
// line holds four breakpoints a tooth in the column of the spine and loses
// them at the teeth's ends in random order.
std::vector<Point> Comb(std::mt19937& rng, int teeth, int32_t longest) {
  std::vector<Point> ring = {Point(0, 0)};
  for (int t = 0; t < teeth; ++t) {
    const int32_t len = 2 + int32_t(rng() % uint32_t(longest - 1));
    const int32_t y = 2 * t;
    if (t > 0) ring.push_back(Point(1, y));
    ring.push_back(Point(len, y));
    ring.push_back(Point(len, y + 1));
    ring.push_back(Point(1, y + 1));
  }
  ring.back() = Point(0, 2 * teeth - 1);
  return ring;
}

// Rings whose chop lines hold hundreds to thousands of breakpoints: with
// shapes, a tall box XOR that many flat rectangles on a grid of its width,
// a region of many holes, islands in them, touching, coinciding and sliver
// edges, cut open; else one comb of grid teeth.
std::vector<std::vector<Point>> RingsOfLongLines(std::mt19937& rng, int shapes, int grid) {
  if (shapes == 0) return {Comb(rng, grid, 3 + int32_t(rng() % 3000))};
  oracle::OwnedList merged;
  std::vector<Ring> layout = {Ring{oracle::Rect(0, 0, grid + 80, 10 * grid + 3), 1}};
  std::uniform_int_distribution<int32_t> atX(0, grid), atY(0, 10 * grid);
  std::uniform_int_distribution<int32_t> width(1, 80), height(1, 3);
  for (int i = 0; i < shapes; ++i) {
    const int32_t x = atX(rng), y = atY(rng);
    layout.push_back(Ring{oracle::Rect(x, y, x + width(rng), y + height(rng)), 2});
  }
  oracle::RunBoolean(layout, int(BooleanOpCode::Xor), merged.list);
  BooleanSweep(merged.list, nullptr, BooleanOpCode::CutHoles, false);
  return oracle::ResultRings(merged.list);
}

// The one-sweep chop on rings whose sweep line holds hundreds to
// thousands of breakpoints at once, in one column and spread over many:
// boxes with many holes, cut open, and combs; on
// grids whose tile sides fall on the ring's edges or between them, at the
// origin and at both ends of the int32 range. It gives the pieces of the
// sweep per set, vertex for vertex, and the ring records it keeps name the
// right count and upper left vertex of every piece.
TEST(RectilinearChopRing, LinesOfManyBreakpointsGiveThePiecesOfASweepPerSet) {
  struct Case {
    const char* name;
    int shapes;      // of the merged layout; 0 for a comb
    int grid;        // of the layout; teeth of the comb
    int32_t scale;   // of every coordinate
    int64_t origin;  // where the ring's lower left corner goes (INT64_MIN: stays)
    int32_t tile;    // tile side in layout units; 0 for random
  };
  const Case cases[] = {
      {"box with many holes", 4000, 400, 1, INT64_MIN, 0},
      {"holes on the grid of the tiles", 3000, 300, 10, INT64_MIN, 40},
      {"holes at the low end", 3000, 300, 3, INT32_MIN, 0},
      {"holes at the high end", 3000, 300, 3, INT32_MAX - 12000, 0},
      {"holes over the whole int32 range", 3000, 300, 1400000, INT32_MIN, 0},
      {"comb", 0, 3000, 1, INT64_MIN, 0},
      {"comb on tiles of its teeth", 0, 1500, 4, INT64_MIN, 8},
      {"comb at the high end", 0, 2000, 1, INT32_MAX - 5000, 0},
      {"comb at the low end", 0, 2000, 1, INT32_MIN, 0},
  };
  std::mt19937 rng(90210);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int checked = 0;
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<std::vector<Point>> rings = RingsOfLongLines(rng, c.shapes, c.grid);
      for (std::vector<Point>& ring : rings) {
        if (ring.size() < 100) continue;
        Box bb;
        for (const Point& p : ring) bb.Extend(p.x, p.y);
        const int64_t dx = c.origin == INT64_MIN ? 0 : c.origin - int64_t(bb.x1) * c.scale;
        const int64_t dy = c.origin == INT64_MIN ? 0 : c.origin - int64_t(bb.y1) * c.scale;
        bb = Box();
        for (Point& p : ring) {
          p = Point(int32_t(int64_t(p.x) * c.scale + dx), int32_t(int64_t(p.y) * c.scale + dy));
          bb.Extend(p.x, p.y);
        }
        const int64_t span = std::max(bb.Width(), bb.Height());
        const int32_t side =
            c.tile ? c.tile * c.scale : int32_t(span / 8 + int64_t(rng() % uint64_t(span / 3)));
        std::vector<Box> tiles[2];
        CheckerOver(bb, side, side, tiles);
        oracle::OwnedList one, two;
        ChopPieceRings pieces;
        const int a = RectilinearChopRing(ring.data(), ring.size(), tiles, one.list, &pieces);
        const int b = RectilinearChopRingBySets(ring.data(), ring.size(), tiles, two.list);
        ASSERT_EQ(a, 2);
        ASSERT_EQ(b, 2);
        const Snapshot sa = Snap(one.list), sb = Snap(two.list);
        ASSERT_TRUE(sa == sb) << "one sweep: " << Describe(sa, sb) << "\nper set:   "
                              << Describe(sb, sa);
        // Every piece has a record: its count, and its upper left vertex
        // unless two vertices share that place.
        ASSERT_TRUE(pieces.known);
        std::set<const PSPoint*> seen;
        size_t pieceCount = 0;
        for (const PSPoint* p = one.list.head; p; p = p->link) {
          if (!seen.insert(p).second) continue;
          ++pieceCount;
          for (const PSPoint* q = p->next; q != p; q = q->next) seen.insert(q);
        }
        ASSERT_EQ(pieces.rings.size(), pieceCount);
        for (const ChopPieceRings::Ring& r : pieces.rings) {
          if (!r.upperLeft) continue;
          int32_t count = 0;
          const PSPoint* q = r.upperLeft;
          do {
            ++count;
            ASSERT_TRUE(q->x > r.upperLeft->x ||
                        (q->x == r.upperLeft->x && (q->y < r.upperLeft->y || q == r.upperLeft)));
            q = q->next;
          } while (q != r.upperLeft);
          EXPECT_EQ(count, r.points);
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
  }
}

// A ring whose chop line holds more breakpoints at once than the one-sweep
// chop goes on with (a comb of 80,000 teeth, two breakpoints a tooth in
// the column of their inner ends) is taken by the sweeps per set: the same
// pieces, and no ring records.
TEST(RectilinearChopRing, ALineBeyondTheMostBlocksIsLeftToTheSweepsPerSet) {
  std::mt19937 rng(4711);
  const std::vector<Point> ring = Comb(rng, 80000, 400);
  Box bb;
  for (const Point& p : ring) bb.Extend(p.x, p.y);
  std::vector<Box> tiles[2];
  CheckerOver(bb, 40000, 40000, tiles);
  oracle::OwnedList one, two;
  ChopPieceRings pieces;
  EXPECT_EQ(RectilinearChopRing(ring.data(), ring.size(), tiles, one.list, &pieces), 2);
  EXPECT_EQ(RectilinearChopRingBySets(ring.data(), ring.size(), tiles, two.list), 2);
  EXPECT_FALSE(pieces.known);
  EXPECT_TRUE(pieces.rings.empty());
  const Snapshot sa = Snap(one.list), sb = Snap(two.list);
  EXPECT_TRUE(sa == sb) << "chop: " << Describe(sa, sb) << "\nper set: " << Describe(sb, sa);
}

// The one-sweep chop of a long ring by several threads (its edges sorted
// in parts, its sweep in stripes of columns) against one thread: the same
// vertices in the same order, linked alike, and the same piece records,
// with two to four parts. The rings: merged regions with their holes cut
// open (edges on the column lines and beside them), combs, a ring that
// winds clockwise (refused either way), one with a sloped edge (not for
// this path), boxes that span a column line (no stripes), and a comb whose
// line outgrows what the one sweep goes on with.
TEST(RectilinearChopRing, PartsOnSeveralThreadsGiveTheChopOfOneThread) {
  struct Case {
    const char* name;
    int shapes;      // of the merged layout; 0 for a comb
    int grid;        // of the layout; teeth of the comb
    int32_t tile;    // tile side; 0 for random
    bool reversed;   // the ring winds clockwise
    bool spanning;   // a box of set 1 spans the ring's width
    int rounds;      // of random tile sides
    bool sloped;     // a vertex in the ring's middle moves off the axes
  };
  const Case cases[] = {
      {"box with many holes", 3000, 300, 0, false, false, 3, false},
      {"holes on the grid of the tiles", 3000, 300, 20, false, false, 3, false},
      {"tiles of one unit's holes", 600, 60, 3, false, false, 3, false},
      {"comb", 0, 3000, 0, false, false, 3, false},
      {"comb on tiles of its teeth", 0, 1500, 8, false, false, 3, false},
      {"ring wound clockwise", 3000, 300, 0, true, false, 2, false},
      {"a sloped edge", 3000, 300, 0, false, false, 1, true},
      {"a box across the column lines", 3000, 300, 0, false, true, 2, false},
      {"comb beyond the most breakpoints", 0, 80000, 0, false, false, 1, false},
  };
  std::mt19937 rng(31337);
  const auto before = SetPartedChop(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Point>> rings = RingsOfLongLines(rng, c.shapes, c.grid);
    int checked = 0;
    for (std::vector<Point>& ring : rings) {
      if (ring.size() < 200) continue;
      if (c.reversed) std::reverse(ring.begin(), ring.end());
      if (c.sloped) ring[ring.size() / 2 + 1].x += 1;
      Box bb;
      for (const Point& p : ring) bb.Extend(p.x, p.y);
      for (int round = 0; round < c.rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Two columns of tiles or more.
        const int64_t w = bb.Width();
        const int32_t side = c.tile ? c.tile : int32_t(w / 10 + int64_t(rng() % uint64_t(w / 3)));
        std::vector<Box> tiles[2];
        CheckerOver(bb, side, side, tiles);
        if (c.spanning) tiles[1].push_back(Box(bb.x1 - 1, bb.y2 + 1, bb.x2 + 1, bb.y2 + 2));
        struct Result {
          int sets;
          Snapshot snap;
          std::vector<std::pair<int, int32_t>> records;  // chain place of the upper left, count
          bool known;
        };
        auto chop = [&](size_t minPoints, size_t parts, bool track) {
          SetPartedChop(minPoints, parts);
          oracle::OwnedList out;
          test::AddRing(out.list, oracle::Rect(-100, -100, -99, -99));
          ChopPieceRings pieces;
          Result r;
          r.sets = RectilinearChopRing(ring.data(), ring.size(), tiles, out.list,
                                       track ? &pieces : nullptr);
          r.snap = Snap(out.list);
          std::map<const PSPoint*, int> place;
          for (const PSPoint* p = out.list.head; p; p = p->link)
            place.emplace(p, int(place.size()));
          for (const ChopPieceRings::Ring& pr : pieces.rings)
            r.records.emplace_back(pr.upperLeft ? place.at(pr.upperLeft) : -1, pr.points);
          r.known = pieces.known;
          return r;
        };
        const bool track = round % 3 != 2;
        const Result whole = chop(SIZE_MAX, 0, track);
        // A ring with an edge off the axes is left to the general path.
        if (c.sloped) {
          ASSERT_EQ(whole.sets, 0);
        }
        for (size_t parts = 2; parts <= 4; ++parts) {
          SCOPED_TRACE(std::to_string(parts) + " parts");
          const Result parted = chop(0, parts, track);
          ASSERT_EQ(parted.sets, whole.sets);
          ASSERT_TRUE(parted.snap == whole.snap)
              << "parts: " << Describe(parted.snap, whole.snap)
              << "\nwhole: " << Describe(whole.snap, parted.snap);
          ASSERT_EQ(parted.known, whole.known);
          ASSERT_TRUE(parted.records == whole.records);
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
  }
  SetPartedChop(before.first, before.second);
}

}  // namespace
}  // namespace velmar
