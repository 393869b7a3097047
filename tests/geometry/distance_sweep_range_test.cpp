// The distance sweeps and the edge-band checks on layers that lie within
// the rule distance of an end of the int32 range. The bands, search rows
// and corner rows derived from an edge there reach past the range, but no
// vertex of a violation does: every sweep and check must give the
// violations of the same layer moved away from the ends, moved back (they
// work on coordinate differences, so a move by whole units moves their
// output and keeps its order).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "geometry/edge_index.h"
#include "geometry/point_list_order.h"
#include "geometry/space_sweep.h"
#include "geometry/space_sweep_indexed.h"
#include "support/boolean_oracle.h"
#include "support/point_list_fixtures.h"
#include "support/random_shapes.h"

namespace velmar {
namespace {

using oracle::Rect;
using oracle::Ring;
using Rings = std::vector<std::vector<Point>>;

// The sweeps, then the edge-band checks (any angle; ENC of layer 1 in
// layer 2; WIDTH with parallel partners only, kind 3; WIDTH of the rings
// drawn as open chains).
enum class Sweep {
  SpaceM,
  SpaceTwoLayers,
  WidthM,
  Space45,
  Width45,
  Indexed,
  Enc,
  SpaceBand,
  WidthBand,
  WidthBandParallel,
  EncBand,
  WidthChains
};

const char* NameOf(Sweep s) {
  switch (s) {
    case Sweep::SpaceM: return "SPACE";
    case Sweep::SpaceTwoLayers: return "SPACE two layers";
    case Sweep::WidthM: return "WIDTH";
    case Sweep::Space45: return "SPACE 45";
    case Sweep::Width45: return "WIDTH 45";
    case Sweep::Indexed: return "SPACE indexed";
    case Sweep::Enc: return "ENC";
    case Sweep::SpaceBand: return "SPACE band";
    case Sweep::WidthBand: return "WIDTH band";
    case Sweep::WidthBandParallel: return "WIDTH band of parallel partners";
    case Sweep::EncBand: return "ENC band";
    case Sweep::WidthChains: return "WIDTH band of open chains";
  }
  return "";
}

bool AxisParallelOnly(Sweep s) {
  return s == Sweep::SpaceM || s == Sweep::SpaceTwoLayers || s == Sweep::WidthM ||
         s == Sweep::Enc;
}

// The output rings of the sweep on the merged layers (layer 2 flagged
// SecondLayer) moved by (dx, dy), moved back; or the error it threw.
struct Outcome {
  Rings rings;
  std::string error;
};

void Move(PSList& list, int64_t dx, int64_t dy) {
  for (PSPoint* p = list.head; p; p = p->link) {
    p->x = int32_t(p->x + dx);
    p->y = int32_t(p->y + dy);
  }
}

Outcome RunMoved(Sweep sweep, const std::vector<Ring>& rings, int32_t d, int64_t dx,
                 int64_t dy) {
  ScratchList all, out, inside, enclosing;
  for (int layer = 1; layer <= 2; ++layer) {
    std::vector<Ring> own;
    for (const Ring& r : rings)
      if (r.layer == layer) own.push_back({r.pts, 1});
    if (own.empty()) continue;
    ScratchList merged;
    test::MergeRings(own, merged.list);
    if (sweep == Sweep::EncBand) {
      SpliceList(layer == 1 ? inside.list : enclosing.list, merged.list);
      continue;
    }
    if (layer == 2) SetFlags(merged.list, PSPointFlags::SecondLayer);
    SpliceList(all.list, merged.list);
  }
  if (sweep == Sweep::WidthChains) {
    // Every ring as drawn, open: no edge from its last vertex back.
    ClearPointList(all.list);
    for (const Ring& r : rings) test::AddChain(all.list, r.pts);
  }
  Move(all.list, dx, dy);
  Move(inside.list, dx, dy);
  Move(enclosing.list, dx, dy);
  SortPoints(all.list, ComparePointLess);
  Outcome o;
  try {
    switch (sweep) {
      case Sweep::SpaceM: SweepSpaceManhattan(all.list, out.list, d, 1, 1, 0, false); break;
      case Sweep::SpaceTwoLayers:
        SweepSpaceManhattan(all.list, out.list, d, 1, 1, 0, true);
        break;
      case Sweep::WidthM: SweepWidthManhattan(all.list, out.list, -d, 1, 1, 0); break;
      case Sweep::Space45: SweepSpace45(all.list, out.list, d, 1, 1, 0, false); break;
      case Sweep::Width45: SweepWidthAnyAngle(all.list, out.list, -d, 1, 1, 0); break;
      case Sweep::Indexed:
        SweepSpaceIndexed(all.list, ListBBox(all.list), out.list, d, 1, 1, 0);
        break;
      case Sweep::Enc: SweepEnc(all.list, out.list, d, 1, 1, 0); break;
      case Sweep::SpaceBand:
        CheckSpaceEdges(all.list, all.list, ListBBox(all.list), out.list, d, 1, 0);
        break;
      case Sweep::WidthBand:
      case Sweep::WidthChains:
        CheckWidthEdges(all.list, all.list, ListBBox(all.list), out.list, d, 1, 0);
        break;
      case Sweep::WidthBandParallel:
        CheckWidthEdges(all.list, all.list, ListBBox(all.list), out.list, d, 1, 3);
        break;
      case Sweep::EncBand:
        CheckEncEdges(inside.list, enclosing.list, ListBBox(enclosing.list), out.list, d, 1, 0);
        break;
    }
  } catch (const Error& e) {
    o.error = std::string(e.Unit()) + ": " + e.Message();
    return o;
  }
  o.rings = oracle::ResultRings(out.list);
  for (auto& r : o.rings)
    for (Point& p : r) p = Point(int32_t(p.x - dx), int32_t(p.y - dy));
  return o;
}

Box BoundsOf(const std::vector<Ring>& rings) {
  Box b;
  for (const Ring& r : rings)
    for (const Point& p : r.pts) b.Extend(p.x, p.y);
  return b;
}

// Whether the rings moved by (dx, dy) have a vertex past the int32 range.
bool PastTheRange(const Rings& rings, int64_t dx, int64_t dy) {
  for (const auto& r : rings)
    for (const Point& p : r) {
      const int64_t x = p.x + dx, y = p.y + dy;
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return true;
    }
  return false;
}

// Each sweep on the layer as drawn and moved to `gap` units from each end
// of the range (and into two corners of it), rule distance 100. Only a
// result that itself needs a vertex past the range (a corner box widened
// by the unit at a corner on the end) may be refused there.
void ExpectSameNearTheEnds(Sweep sweep, const std::vector<Ring>& rings, const std::string& what,
                           int32_t gap = 50) {
  constexpr int32_t kD = 100;
  const Box b = BoundsOf(rings);
  const Outcome here = RunMoved(sweep, rings, kD, 0, 0);
  ASSERT_EQ(here.error, "") << what;
  const int64_t left = int64_t(INT32_MIN) + gap - b.x1, right = int64_t(INT32_MAX) - gap - b.x2;
  const int64_t low = int64_t(INT32_MIN) + gap - b.y1, high = int64_t(INT32_MAX) - gap - b.y2;
  const struct {
    const char* name;
    int64_t dx, dy;
  } moves[] = {{"left end", left, 0},       {"right end", right, 0},
               {"low end", 0, low},         {"high end", 0, high},
               {"low left corner", left, low}, {"high right corner", right, high}};
  for (const auto& m : moves) {
    const Outcome there = RunMoved(sweep, rings, kD, m.dx, m.dy);
    if (!there.error.empty()) {
      if (!PastTheRange(here.rings, m.dx, m.dy))
        ADD_FAILURE() << NameOf(sweep) << ", " << what << ", " << m.name << ": " << there.error;
      continue;
    }
    EXPECT_TRUE(there.rings == here.rings)
        << NameOf(sweep) << ", " << what << ", " << m.name << ": " << there.rings.size()
        << " rings against " << here.rings.size();
  }
}

// Small layers whose edges face one another across less than the rule, in
// both axes and diagonally, with a second layer for the two-layer SPACE and
// the enclosure.
TEST(DistanceSweepRange, FixturesNearTheEndsGiveTheMovedViolations) {
  // angle: 0 axis-parallel, 1 with 45-degree edges, 2 with edges at any
  // angle (only the band checks take those); gap: the distance from the
  // ends.
  const struct {
    const char* name;
    std::vector<Ring> rings;
    int angle;
    int32_t gap = 50;
  } cases[] = {
      {"narrow bar", {{Rect(0, 0, 30, 200), 1}}, false},
      // Gaps of 20 across x at the left side, across y at the bottom and
      // at the top, each between the two layers.
      {"facing gaps",
       {{Rect(0, 0, 20, 200), 1},
        {Rect(40, 20, 90, 180), 2},
        {Rect(120, 0, 300, 20), 1},
        {Rect(140, 40, 280, 60), 2},
        {Rect(120, 160, 300, 180), 1},
        {Rect(140, 200, 280, 220), 2}},
       false},
      {"notch and diagonal corners",
       {{{{0, 0}, {200, 0}, {200, 60}, {120, 60}, {120, 20}, {80, 20}, {80, 60}, {0, 60}}, 1},
        {Rect(230, 90, 300, 160), 2}},
       false},
      {"enclosure margins below the rule",
       {{Rect(20, 30, 160, 90), 1}, {Rect(0, 0, 200, 120), 2}}, false},
      {"diagonal facing a bar",
       {{{{100, 0}, {300, 0}, {300, 200}}, 1}, {Rect(0, 0, 60, 200), 1}}, true},
      {"octagon beside a bar",
       {{{{40, 0}, {120, 0}, {160, 40}, {160, 120}, {120, 160}, {40, 160}, {0, 120}, {0, 40}},
         1},
        {Rect(190, 20, 230, 140), 1}},
       true},
      // A bar and a triangle whose diagonal faces away from it, 20 apart.
      {"triangle beside a bar",
       {{Rect(0, 0, 20, 200), 1}, {{{40, 0}, {140, 0}, {140, 100}}, 1}},
       1},
      {"triangle enclosed by an octagon",
       {{{{60, 40}, {140, 40}, {140, 120}}, 1},
        {{{40, 0}, {160, 0}, {200, 40}, {200, 160}, {160, 200}, {40, 200}, {0, 160}, {0, 40}},
         2}},
       1},
      {"slanted quadrilateral beside a bar",
       {{Rect(0, 0, 30, 200), 1}, {{{60, 0}, {200, 30}, {170, 180}, {50, 120}}, 1}},
       2},
      {"slanted quadrilateral enclosing a slanted triangle",
       {{{{70, 40}, {150, 60}, {110, 130}}, 1}, {{{30, 0}, {210, 20}, {180, 200}, {0, 160}}, 2}},
       2},
      // On the ends: pieces in the bands of its steep edges have feet on
      // the edges' lines past the range; with parallel partners only, no
      // kept piece has.
      {"star-shaped ring on the ends",
       {{{{163, 82}, {100, 112}, {62, 96}, {72, 114}, {85, 142}, {60, 113}, {-39, 64}, {-25, 24},
          {54, 2}, {157, 70}},
         1}},
       2, 0},
  };
  for (const auto& c : cases) {
    for (Sweep s : {Sweep::SpaceM, Sweep::SpaceTwoLayers, Sweep::WidthM, Sweep::Space45,
                    Sweep::Width45, Sweep::Indexed, Sweep::Enc, Sweep::SpaceBand,
                    Sweep::WidthBand, Sweep::WidthBandParallel, Sweep::EncBand,
                    Sweep::WidthChains}) {
      if (c.angle > 0 && AxisParallelOnly(s)) continue;
      if (c.angle > 1 && s < Sweep::SpaceBand) continue;
      ExpectSameNearTheEnds(s, c.rings, c.name, c.gap);
    }
  }
}

// Seeded random layers: rectangles for every sweep, rectangles and
// 45-degree triangles for the 45-degree and indexed sweeps and the band
// checks (with a second layer for ENC), star-shaped rings at any angle for
// the band checks; 50 units from the ends and touching them.
// ENC of an enclosed shape whose edge lies on an edge of the enclosing
// layer at an end of the coordinate range: the marker of that stretch of
// zero margin, widened by a unit across the line, stops at the end. The
// violations equal those of the layers drawn away from the ends, moved
// there, cut to the range.
TEST(DistanceSweepRange, EncMarkerOfAnEdgeOnTheEnclosingEdgeStopsAtTheEnd) {
  // Enclosed rectangles on each side of the enclosing square, one edge on
  // its edge.
  const std::vector<Ring> rings = {{Rect(0, 0, 100, 100), 2}, {Rect(50, 40, 100, 60), 1},
                                   {Rect(10, 50, 30, 100), 1}, {Rect(0, 20, 20, 40), 1},
                                   {Rect(60, 0, 80, 10), 1}};
  const Outcome away = RunMoved(Sweep::Enc, rings, 30, 0, 0);
  ASSERT_EQ(away.error, "");
  ASSERT_FALSE(away.rings.empty());
  const struct {
    const char* corner;
    int64_t dx, dy;
  } corners[] = {{"top right", int64_t(INT_MAX) - 100, int64_t(INT_MAX) - 100},
                 {"bottom left", int64_t(INT_MIN) + 0, int64_t(INT_MIN) + 0}};
  for (const auto& c : corners) {
    SCOPED_TRACE(c.corner);
    // The rings away from the ends, each a rectangle, cut to the range as
    // seen from there.
    Rings want;
    for (const auto& r : away.rings) {
      Box b;
      for (const Point& p : r) b.Extend(p.x, p.y);
      b = Box(int32_t(std::max<int64_t>(b.x1, int64_t(INT_MIN) - c.dx)),
              int32_t(std::max<int64_t>(b.y1, int64_t(INT_MIN) - c.dy)),
              int32_t(std::min<int64_t>(b.x2, int64_t(INT_MAX) - c.dx)),
              int32_t(std::min<int64_t>(b.y2, int64_t(INT_MAX) - c.dy)));
      ASSERT_EQ(r.size(), 4u);
      want.push_back(Rect(b.x1, b.y1, b.x2, b.y2));
    }
    const Outcome at = RunMoved(Sweep::Enc, rings, 30, c.dx, c.dy);
    EXPECT_EQ(at.error, "");
    EXPECT_TRUE(test::SameCycleSet(at.rings, want)) << at.rings.size() << " rings";
  }
}

TEST(DistanceSweepRange, RandomLayersNearTheEndsGiveTheMovedViolations) {
  for (int seed = 0; seed < 12; ++seed) {
    std::mt19937 rng(4400 + seed);
    std::uniform_int_distribution<int32_t> pos(0, 300), len(10, 120);
    std::vector<Ring> rects;
    for (int i = 0; i < 8; ++i) {
      const int32_t x = pos(rng), y = pos(rng);
      rects.push_back({Rect(x, y, x + len(rng), y + len(rng)), 1 + i % 2});
    }
    const std::vector<Ring> shapes = test::RandomOctilinearRings(rng, 8, 400, true);
    using Range = std::uniform_int_distribution<int32_t>;
    std::vector<Ring> twoLayers = shapes;
    for (const Ring& r : test::RandomOctilinearShapes(rng, 4, Range(0, 200), Range(20, 120), 100,
                                                      true, 2))
      twoLayers.push_back(r);
    std::vector<Ring> stars;
    for (int i = 0; i < 4; ++i) {
      const int32_t cx = pos(rng), cy = pos(rng);
      stars.push_back({test::RandomStarRing(rng, cx, cy, 90, 7), 1 + i % 2});
    }
    // 50 units from the ends, and on them.
    for (int32_t gap : {50, 0}) {
      const std::string what = "seed " + std::to_string(seed) + " gap " + std::to_string(gap);
      for (Sweep s : {Sweep::SpaceM, Sweep::SpaceTwoLayers, Sweep::WidthM, Sweep::Enc})
        ExpectSameNearTheEnds(s, rects, what, gap);
      for (Sweep s : {Sweep::Space45, Sweep::Width45, Sweep::Indexed})
        ExpectSameNearTheEnds(s, shapes, what, gap);
      for (Sweep s :
           {Sweep::SpaceBand, Sweep::WidthBand, Sweep::WidthBandParallel, Sweep::WidthChains}) {
        ExpectSameNearTheEnds(s, shapes, what, gap);
        ExpectSameNearTheEnds(s, stars, what + " any angle", gap);
      }
      ExpectSameNearTheEnds(Sweep::EncBand, twoLayers, what, gap);
      ExpectSameNearTheEnds(Sweep::EncBand, stars, what + " any angle", gap);
    }
  }
}

}  // namespace
}  // namespace velmar
