// SPACE, WIDTH, ENC and SIZING through API: the rule checks by sizing and
// by projection flag, on random facing gaps, widths and margins around the
// rule, exactly what the plain checks flag (and what lies below the rule);
// in hierarchical mode every one of them keeps of its flat result what lies
// on the operation layers sized as the operation sizes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "command/api.h"
#include "command/layer_op_fixture.h"
#include "geometry/point_list_edit.h"
#include "geometry/qcheck_bands.h"
#include "support/boolean_oracle.h"
#include "support/cell_cover_oracle.h"
#include "support/point_list_fixtures.h"
#include "support/raster_cover.h"
#include "support/temp_dir.h"

namespace velmar::api_test {
namespace {

constexpr LayerKey kLayer3 = 3 * 256;  // {3 0}
constexpr LayerKey kLayer4 = 4 * 256;  // {4 0}

class DistanceCheckTest : public LayerOpTest {
 protected:
  // SIZING by amount of layer {1 0} holding rings moved by (dx, dy), the
  // result moved back.
  std::vector<Points> SizedAt(const std::vector<Points>& rings, int64_t dx, int64_t dy,
                              int amount) {
    hier_test::Model m(1);
    for (const Points& r : rings) {
      Points q;
      for (const Point& p : r) q.push_back(Point(int32_t(p.x + dx), int32_t(p.y + dy)));
      m[0].shapes[kLayer1].push_back(q);
    }
    Use(m);
    std::vector<Points> out = RingsOf(api.SIZING(1, 0, amount));
    for (Points& r : out)
      for (Point& p : r) p = Point(int32_t(p.x - dx), int32_t(p.y - dy));
    api.ResetTempLayers();
    return out;
  }
};

// One feature of the random layout: which check it is for, where it lies
// (its own square of the layout) and the smallest gap, width or margin it
// has.
struct Feature {
  enum Kind { Space, Width, Enclosure } kind;
  int32_t cellX, cellY;
  int32_t value;
};

constexpr int32_t kPitch = 400;  // side of a feature's square

// Points of a rectangle drawn in a feature's square, turned by 90 degrees
// (x and y exchanged, then mirrored back to counter-clockwise) when turn.
Points Placed(const Feature& f, bool turn, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (turn) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  return Rect(f.cellX + x1, f.cellY + y1, f.cellX + x2, f.cellY + y2);
}

// The features of a layout: a facing gap (two rectangles overlapping by at
// least the rule along the gap), a bar, an enclosed rectangle with one
// margin at the tested value and the other three at random values around
// the rule; each gets its value from rule - 1, rule, rule + 1 or further off.
std::vector<Feature> DrawFeatures(std::mt19937& rng, int32_t rule, hier_test::ModelCell& cell) {
  std::uniform_int_distribution<int32_t> size(2 * rule, 4 * rule), pick(0, 5), coin(0, 1);
  auto value = [&] {
    switch (pick(rng)) {
      case 0: return rule - 1;
      case 1: return rule;
      case 2: return rule + 1;
      case 3: return std::uniform_int_distribution<int32_t>(1, rule - 1)(rng);
      default: return std::uniform_int_distribution<int32_t>(rule, 3 * rule)(rng);
    }
  };
  std::vector<Feature> features;
  for (int i = 0; i < 18; ++i) {
    Feature f{Feature::Kind(i % 3), (i / 3) * kPitch, (i % 3) * kPitch, value()};
    const bool turn = coin(rng) == 1;
    const int32_t a = size(rng), b = size(rng), c = size(rng), e = size(rng);
    switch (f.kind) {
      case Feature::Space: {
        // Along the gap the second rectangle overlaps the first by >= rule.
        const int32_t off = std::uniform_int_distribution<int32_t>(rule - e, b - rule)(rng);
        cell.shapes[kLayer1].push_back(Placed(f, turn, 0, 0, a, b));
        cell.shapes[kLayer1].push_back(Placed(f, turn, a + f.value, off, a + f.value + c, off + e));
        break;
      }
      case Feature::Width:
        cell.shapes[kLayer2].push_back(Placed(f, turn, 0, 0, 3 * a, f.value));
        break;
      case Feature::Enclosure: {
        int32_t m[4] = {f.value, value(), value(), value()};
        std::shuffle(m, m + 4, rng);
        f.value = *std::min_element(m, m + 4);
        const int32_t x = 3 * rule + 2, y = 3 * rule + 2;
        cell.shapes[kLayer3].push_back(Placed(f, turn, x, y, x + a, y + b));
        cell.shapes[kLayer4].push_back(
            Placed(f, turn, x - m[0], y - m[1], x + a + m[2], y + b + m[3]));
        break;
      }
    }
    features.push_back(f);
  }
  return features;
}

// Which features a result layer flags: those whose square holds a ring
// with area.
std::vector<bool> Flagged(const std::vector<Points>& rings, const std::vector<Feature>& features) {
  std::vector<bool> flagged(features.size(), false);
  for (const Points& r : rings) {
    if (oracle::Area2(r) == 0) continue;
    const Box b = ring_test::BoxOf(r);
    for (size_t i = 0; i < features.size(); ++i) {
      const Feature& f = features[i];
      if (b.x1 >= f.cellX - kPitch / 4 && b.x2 <= f.cellX + 3 * kPitch / 4 &&
          b.y1 >= f.cellY - kPitch / 4 && b.y2 <= f.cellY + 3 * kPitch / 4)
        flagged[i] = true;
    }
  }
  return flagged;
}

TEST_F(DistanceCheckTest, RuleVariantsFlagWhatThePlainChecksFlagOnRandomFeatures) {
  std::mt19937 rng(1612);
  int below = 0, notBelow = 0;
  for (int round = 0; round < 8; ++round) {
    const int32_t rule = 2 * std::uniform_int_distribution<int32_t>(2, 12)(rng);
    hier_test::Model m(1);
    const std::vector<Feature> features = DrawFeatures(rng, rule, m[0]);
    Use(m);
    struct Run {
      const char* name;
      Feature::Kind kind;
      std::function<int()> op;
    };
    const Run plain[] = {
        {"SPACE", Feature::Space, [&] { return api.SPACE(1, 0, rule, 0); }},
        {"WIDTH", Feature::Width, [&] { return api.WIDTH(2, 0, rule, 0); }},
        {"ENC", Feature::Enclosure, [&] { return api.Enc(3, 0, 4, 0, rule, 0); }},
    };
    const Run variants[] = {
        {"QSPACE", Feature::Space, [&] { return api.QSPACE(1, 0, rule); }},
        {"CSPACE", Feature::Space, [&] { return api.CSPACE(1, 0, rule); }},
        {"QWIDTH", Feature::Width, [&] { return api.QWIDTH(2, 0, rule); }},
        {"CWIDTH", Feature::Width, [&] { return api.CWIDTH(2, 0, rule); }},
        {"QENC", Feature::Enclosure, [&] { return api.QENC(3, 0, 4, 0, rule); }},
        {"CENC", Feature::Enclosure, [&] { return api.CENC(3, 0, 4, 0, rule); }},
    };
    for (const Run& p : plain) {
      const std::vector<bool> want = Flagged(RingsOf(p.op()), features);
      for (size_t i = 0; i < features.size(); ++i) {
        if (features[i].kind != p.kind) continue;
        // The plain check itself against the drawn value.
        EXPECT_EQ(want[i], features[i].value < rule)
            << p.name << " rule " << rule << " value " << features[i].value;
        (features[i].value < rule ? below : notBelow)++;
      }
      for (const Run& v : variants) {
        if (v.kind != p.kind) continue;
        const std::vector<bool> got = Flagged(RingsOf(v.op()), features);
        for (size_t i = 0; i < features.size(); ++i) {
          if (features[i].kind != p.kind) continue;
          EXPECT_EQ(got[i], want[i]) << v.name << " against " << p.name << " rule " << rule
                                     << " value " << features[i].value << " feature " << i;
        }
      }
    }
    api.ResetTempLayers();
  }
  EXPECT_GT(below, 30);
  EXPECT_GT(notBelow, 30);
}


// The enclosure checks on slanted shapes beside the concave corners of a
// union of rectangles, with amount 0: a shape with any part outside the
// union, however little, is reported, the union drawn as one polygon or
// as its overlapping rectangles. ENC judges the shape and reports it
// whole, CENC the shape simplified by a unit, QENC its band (at amount 0 the
// shape with its right-angle corners chamfered); a judged ring inside,
// touching the corner or not, gives nothing. The fixed rows pass the corner
// by less than a unit; the random convex quadrilaterals graze the corners,
// judged by the exact cell oracle.
TEST_F(DistanceCheckTest, EnclosureChecksReportShapesLeavingASlantedLayerByLessThanAUnit) {
  struct Case {
    std::string name;
    std::vector<Box> enclosing;
    Points enclosed;
  };
  const std::vector<Box> two = {Box(83, 48, 122, 129), Box(34, 80, 102, 169)};
  std::vector<Case> cases = {
      // At x = 83 the lower edge runs at y = 79.44, below the corner (83, 80).
      {"0.56 below the corner", two, {{62, 143}, {59, 149}, {42, 84}, {87, 79}}},
      {"0.56 right of the corner", {Box(71, 83, 152, 122), Box(31, 34, 120, 102)},
       {{57, 62}, {51, 59}, {116, 42}, {121, 87}}},
      {"0.1 inside the corner", two, {{62, 143}, {59, 149}, {34, 85}, {84, 80}}},
      {"through the corner", two, {{62, 143}, {59, 149}, {38, 85}, {92, 79}}},
  };
  std::mt19937 rng(5309);
  std::uniform_int_distribution<int32_t> pos(0, 120), len(20, 70);
  while (cases.size() < 400) {
    std::vector<Box> boxes;
    for (int k = 0; k < 3; ++k) {
      const int32_t x = pos(rng), y = pos(rng);
      boxes.push_back(Box(x, y, x + len(rng), y + len(rng)));
    }
    const Box& b = boxes[rng() % boxes.size()];
    const Points q = oracle::GrazingQuadrilateral(rng, b, cases.size() % 2 == 0);
    bool convex = true;
    for (size_t i = 0; i < 4; ++i) {
      const Point &a = q[i], &m = q[(i + 1) % 4], &c = q[(i + 2) % 4];
      if ((int64_t(m.x) - a.x) * (int64_t(c.y) - a.y) -
              (int64_t(m.y) - a.y) * (int64_t(c.x) - a.x) <= 0)
        convex = false;
    }
    if (convex) cases.push_back({"random " + std::to_string(cases.size()), boxes, q});
  }
  // The rings each check judges, built from the shape as the check builds
  // them.
  auto judged = [](const Points& shape, int32_t simplify, bool band) {
    ScratchList ring, bands;
    test::AddRing(ring.list, shape);
    if (simplify) Simplify(ring.list, simplify);
    if (band) {
      BuildQCheckBands(ring.list, bands.list, 0, 1);
      return oracle::ResultRings(bands.list);
    }
    return oracle::ResultRings(ring.list);
  };
  int leaving = 0, kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hier_test::Model m(1);
    m[0].shapes[kLayer3] = {c.enclosed};
    // The enclosing layer drawn as its rectangles, which overlap, or as
    // their union.
    ScratchList boxes, merged;
    for (const Box& b : c.enclosing) BoxToRing(boxes.list, b, false);
    if (&c - &cases[0] < 2 || (&c - &cases[0]) % 4 >= 2) {
      BooleanSweep(boxes.list, &merged.list, BooleanOpCode::Merge, false);
      m[0].shapes[kLayer4] = oracle::ResultRings(merged.list);
    } else {
      m[0].shapes[kLayer4] = oracle::ResultRings(boxes.list);
    }
    Use(m, 1.0, Box(-100, -100, 300, 300));
    struct Check {
      const char* name;
      int result;
      std::vector<Points> rings;
      bool whole;
    } checks[] = {{"ENC", api.Enc(3, 0, 4, 0, 0, 2), {c.enclosed}, true},
                  {"CENC", api.CENC(3, 0, 4, 0, 0), judged(c.enclosed, 1, false), true},
                  {"QENC", api.QENC(3, 0, 4, 0, 0), judged(c.enclosed, 0, true), false}};
    for (const Check& k : checks) {
      SCOPED_TRACE(k.name);
      const bool outside = std::any_of(k.rings.begin(), k.rings.end(), [&](const Points& r) {
        return oracle::LeavesBoxes(r, c.enclosing);
      });
      const std::vector<Points> rings = RingsOf(k.result);
      EXPECT_EQ(!rings.empty(), outside);
      // ENC and CENC report the judged shape whole.
      if (outside && k.whole) {
        EXPECT_EQ(rings.size(), 1u);
        if (rings.size() == 1) {
          EXPECT_EQ(oracle::Area2(rings[0]), oracle::Area2(k.rings[0]));
        }
      }
      if (&k == &checks[0]) (outside ? leaving : kept)++;
    }
    api.ResetTempLayers();
  }
  // Both answers occur often.
  EXPECT_GT(leaving, 40);
  EXPECT_GT(kept, 40);
}

// QENC on a shape with a hole whose edge comes within 2 of the edge of a
// hole of the enclosing layer (rule 3), everything else well inside: the
// band along the shape's hole leaves the layer and must be reported. The
// grown shape (its outline grown, its hole shrunk) is judged as one, so
// that its hole, lying in the layer's hole alone, does not vanish as a
// lone hole ring. Both layers are drawn as frames of four boxes, merged
// into squares with holes.
TEST_F(DistanceCheckTest, QencReportsTheBandOfAHoleComingCloseToAHoleOfTheLayer) {
  auto frame = [](int32_t lo, int32_t hi, int32_t hole1, int32_t hole2) {
    std::vector<Points> boxes;
    for (const Box& b : {Box(lo, lo, hi, hole1), Box(lo, hole2, hi, hi),
                         Box(lo, hole1, hole1, hole2), Box(hole2, hole1, hi, hole2)})
      boxes.push_back({{b.x1, b.y1}, {b.x2, b.y1}, {b.x2, b.y2}, {b.x1, b.y2}});
    return boxes;
  };
  hier_test::Model m(1);
  m[0].shapes[kLayer3] = frame(0, 100, 40, 60);
  m[0].shapes[kLayer4] = frame(-50, 150, 42, 58);
  Use(m, 1.0, Box(-100, -100, 300, 300));
  const std::vector<Points> rings = RingsOf(api.QENC(3, 0, 4, 0, 3));
  // Even-odd count of the reported rings around (41.5, 50.5), a point of
  // the band between the shape's hole edge (x = 40) and the layer's (x = 42).
  EXPECT_NE(oracle::Winding4(rings, 166, 202) % 2, 0) << rings.size() << " rings reported";
}

// A shape all of whose edges lie inside the enclosing layer, over a hole of
// that layer: ENC (split and sweep), CENC and QENC report it, whole for ENC
// and CENC at amount 0, when some of its material lies over the hole (by
// the exact cell count of the shape outside the layer); a hole of the
// layer inside a hole of the shape, along its edges or not, is no part of
// the shape. Both layers are drawn as boxes and merged as library layers.
TEST_F(DistanceCheckTest, EnclosureChecksReportShapesCoveringAHoleOfTheLayer) {
  auto boxes = [](const Box& outer, const std::vector<Box>& holes) {
    // The outer box minus the holes, as the boxes of the grid they span.
    std::vector<int32_t> xs = {outer.x1, outer.x2}, ys = {outer.y1, outer.y2};
    for (const Box& h : holes) {
      xs.insert(xs.end(), {h.x1, h.x2});
      ys.insert(ys.end(), {h.y1, h.y2});
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    std::vector<Box> out;
    for (size_t i = 0; i + 1 < xs.size(); ++i)
      for (size_t j = 0; j + 1 < ys.size(); ++j) {
        const Box c(xs[i], ys[j], xs[i + 1], ys[j + 1]);
        if (c.x1 == c.x2 || c.y1 == c.y2) continue;
        const bool hole = std::any_of(holes.begin(), holes.end(), [&](const Box& h) {
          return h.x1 <= c.x1 && c.x2 <= h.x2 && h.y1 <= c.y1 && c.y2 <= h.y2;
        });
        if (!hole) out.push_back(c);
      }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Box> holes;  // of the enclosed square 0..100
    bool touching;           // edges of the shape on edges of the layer
  };
  const std::vector<Case> cases = {
      {"square over the hole", {}, false},
      {"hole around the layer's hole", {Box(40, 40, 60, 60)}, false},
      {"hole around the layer's hole, along three of its sides", {Box(45, 45, 60, 55)}, true},
      {"holes above and below the layer's hole", {Box(40, 35, 60, 45), Box(40, 55, 60, 65)},
       true},
      {"hole beside the layer's hole", {Box(10, 10, 30, 30)}, false},
  };
  const std::vector<Box> layer = boxes(Box(-10, -10, 110, 110), {Box(45, 45, 55, 55)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Box> shape = boxes(Box(0, 0, 100, 100), c.holes);
    bool leaves = false;
    oracle::i128 area2 = 0;
    for (const Box& b : shape) {
      const Points r = Rect(b.x1, b.y1, b.x2, b.y2);
      leaves = leaves || oracle::LeavesBoxes(r, layer);
      area2 += oracle::Area2(r);
    }
    hier_test::Model m(1);
    for (const Box& b : shape) m[0].shapes[kLayer3].push_back(Rect(b.x1, b.y1, b.x2, b.y2));
    for (const Box& b : layer) m[0].shapes[kLayer4].push_back(Rect(b.x1, b.y1, b.x2, b.y2));
    Use(m, 1.0, Box(-100, -100, 300, 300));
    // How a result is judged: the shape's area reported whole, a point deep
    // in its material inside the reported rings, or something reported.
    enum Judged { Whole, Deep, Any };
    const struct {
      const char* name;
      int result;
      Judged judged;
    } checks[] = {{"ENC", api.Enc(3, 0, 4, 0, 0, 2), Whole},
                  {"CENC", api.CENC(3, 0, 4, 0, 0), Whole},
                  {"QENC", api.QENC(3, 0, 4, 0, 0), Any},
                  {"ENC sweep", api.Enc(3, 0, 4, 0, 3, 2), Deep}};
    for (const auto& k : checks) {
      SCOPED_TRACE(k.name);
      const std::vector<Points> rings = RingsOf(k.result);
      if (k.judged == Whole) {
        EXPECT_EQ(oracle::TotalArea2(rings), leaves ? area2 : 0);
      } else if (leaves && k.judged == Any) {
        EXPECT_FALSE(rings.empty());
      } else if (leaves) {
        // The shape is reported: a point deep in its material lies inside
        // the reported rings.
        EXPECT_NE(oracle::Winding4(rings, 322, 322) % 2, 0);
      } else if (!c.touching) {
        EXPECT_TRUE(rings.empty());
      }
    }
    api.ResetTempLayers();
  }
}

// CENC simplifies the enclosing layer by a unit (4 database units here):
// the concave vertex (200, 41) of the lower shape, 1.5 units off the line
// of its neighbours, goes, and the lower shape's top edge then runs into
// the upper shape, which it came within a unit of. A square of layer 1
// inside the upper shape, reaching across that edge, lies inside the
// layer (drawn or simplified) and is not reported; one leaving the upper
// shape is, whole. Judged by the exact cell count against the upper shape.
TEST_F(DistanceCheckTest, CencKeepsShapesInsideNeighboursTheSimplificationMadeOverlap) {
  const Points lower = {{0, 0}, {400, 0}, {400, 40}, {200, 41}, {0, 45}};
  const Box upper(205, 42, 390, 100);
  const std::vector<Points> squares = {Rect(215, 42, 235, 60), Rect(300, 50, 320, 70),
                                       Rect(215, 80, 235, 110)};
  for (const Points& square : squares) {
    hier_test::Model m(1);
    m[0].shapes[kLayer4] = {lower, Rect(upper.x1, upper.y1, upper.x2, upper.y2)};
    m[0].shapes[kLayer3] = {square};
    Use(m, 4.0, Box(-100, -100, 500, 500));
    const bool leaves = oracle::LeavesBoxes(square, {upper});
    SCOPED_TRACE(leaves ? "leaving" : "inside");
    for (int amount : {0, 1}) {
      const std::vector<Points> rings = RingsOf(api.CENC(3, 0, 4, 0, amount));
      if (leaves) {
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(oracle::Area2(rings[0]), oracle::Area2(square));
      } else if (amount == 0) {
        EXPECT_TRUE(rings.empty());
      }
      api.ResetTempLayers();
    }
  }
}

// Hierarchical mode, input drawn in the working cell and in a placed child:
// every operation keeps of its flat result exactly what lies on the area's
// operation layer {2 0} sized by the operation's own amount (SIZING by its
// amount, SPACE and ENC by the rule, WIDTH not at all).
TEST_F(DistanceCheckTest, HierarchicalResultsAreTheFlatOnesOnTheSizedOperationLayers) {
  std::mt19937 rng(16004);
  std::uniform_int_distribution<int32_t> pos(0, 150), len(3, 30);
  auto rects = [&](int n) {
    std::vector<Points> out;
    for (int i = 0; i < n; ++i) {
      const int32_t x = pos(rng), y = pos(rng);
      out.push_back(Rect(x, y, x + len(rng), y + len(rng)));
    }
    return out;
  };
  hier_test::Model m(2);
  m[0].shapes[kLayer1] = rects(14);
  m[1].shapes[kLayer1] = rects(6);
  m[0].refs = {hier_test::Ref(1, 40, 30)};
  // Enclosing layer: shapes around most of layer {1 0}.
  for (const Points& r : m[0].shapes[kLayer1]) {
    const Box b = ring_test::BoxOf(r);
    m[0].shapes[kLayer3].push_back(Rect(b.x1 - 5, b.y1 - 3, b.x2 + 2, b.y2 + 9));
  }
  const std::vector<Points> op = {Rect(10, 10, 70, 90), Rect(90, 40, 170, 120),
                                  Rect(20, 130, 60, 170)};
  m[0].shapes[kLayer2] = op;
  Use(m);
  struct Case {
    const char* what;
    std::function<int()> run;
    int32_t size;
  } cases[] = {
      {"SIZING +6", [&] { return api.SIZING(1, 0, 6); }, 6},
      {"SIZING -4", [&] { return api.SIZING(1, 0, -4); }, -4},
      {"SPACE", [&] { return api.SPACE(1, 0, 8, 0); }, 8},
      {"SPACE of two layers", [&] { return api.SPACE(1, 0, 3, 0, 8, 0); }, 8},
      {"WIDTH", [&] { return api.WIDTH(1, 0, 8, 0); }, 0},
      {"WIDTH kind 2", [&] { return api.WIDTH(1, 0, 8, 2); }, 0},
      {"ENC", [&] { return api.Enc(1, 0, 3, 0, 8, 0); }, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectHierarchicalIsFlatOnOpLayers(c.run, op, c.size);
  }
}

// Two abutting rectangles drawn in two cells shrink as their union, on the
// input layer and on the operation layer alike: the hierarchical result is
// one rectangle, not cut where the cells meet.
TEST_F(DistanceCheckTest, AbuttingRectanglesOfTwoCellsShrinkAsTheirUnionInHierarchicalMode) {
  hier_test::Model m(2);
  for (hier_test::ModelCell& cell : m) {
    cell.shapes[kLayer1] = {Rect(0, 0, 100, 50)};
    cell.shapes[kLayer2] = {Rect(0, 0, 100, 50)};
  }
  m[0].refs = {hier_test::Ref(1, 100, 0)};
  Use(m);
  api.hierarchical = 1;
  api.AddOpLayer(2, 0);
  const std::vector<Points> rings = RingsOf(api.SIZING(1, 0, -10));
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(ring_test::BoxOf(rings[0]), Box(10, 10, 190, 40));
  EXPECT_EQ(oracle::Area2(rings[0]), 2 * 180 * 30);
}

// Layers within the rule of an end of the coordinate range: SPACE (one
// layer and two), WIDTH and ENC give the violations of the same layers
// drawn away from the ends, moved there. The bands of the edges next to
// the end reach past the range; no violation vertex does.
TEST_F(DistanceCheckTest, LayersNearTheEndsOfTheRangeGiveTheMovedViolations) {
  constexpr int32_t kRule = 100;
  // Gaps of 20 between layers {1 0} and {2 0} across x at the left side
  // and across y at the bottom and the top; layer {3 0} holds both and a
  // bar, which layer {4 0} encloses by less than the rule. In a second
  // round two 45-degree triangles join them (one on {1 0} and {3 0} 10
  // from layer {2 0}, one on {3 0} beside the bar inside {4 0}), which
  // sends every check to the edge-band checks.
  std::vector<Points> first = {Rect(0, 0, 20, 200), Rect(120, 0, 300, 20),
                               Rect(120, 160, 300, 180)};
  const std::vector<Points> second = {Rect(40, 20, 90, 180), Rect(140, 40, 280, 60),
                                      Rect(140, 200, 280, 220)};
  std::vector<Points> both = first;
  both.insert(both.end(), second.begin(), second.end());
  both.push_back(Rect(330, 40, 360, 160));
  const std::vector<Points> enclosing = {Rect(320, 0, 400, 200)};
  const Points nearSecond = {{100, 60}, {115, 60}, {115, 75}};
  const Points nearBar = {{370, 20}, {390, 20}, {390, 40}};
  struct Case {
    const char* what;
    std::function<int()> run;
  } cases[] = {
      {"SPACE", [&] { return api.SPACE(3, 0, kRule, 0); }},
      {"SPACE of two layers", [&] { return api.SPACE(1, 0, 2, 0, kRule, 0); }},
      {"WIDTH", [&] { return api.WIDTH(3, 0, kRule, 0); }},
      {"WIDTH kind 2", [&] { return api.WIDTH(3, 0, kRule, 2); }},
      {"ENC", [&] { return api.Enc(3, 0, 4, 0, kRule, 0); }},
  };
  auto moved = [](const std::vector<Points>& rings, int64_t dx, int64_t dy) {
    std::vector<Points> out;
    for (const Points& r : rings) {
      Points q;
      for (const Point& p : r) q.push_back(Point(int32_t(p.x + dx), int32_t(p.y + dy)));
      out.push_back(q);
    }
    return out;
  };
  auto runAt = [&](const Case& c, int64_t dx, int64_t dy) {
    hier_test::Model m(1);
    m[0].shapes[kLayer1] = moved(first, dx, dy);
    m[0].shapes[kLayer2] = moved(second, dx, dy);
    m[0].shapes[kLayer3] = moved(both, dx, dy);
    m[0].shapes[kLayer4] = moved(enclosing, dx, dy);
    Use(m);
    std::vector<Points> rings = moved(RingsOf(c.run()), -dx, -dy);
    std::sort(rings.begin(), rings.end(), [](const Points& a, const Points& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](const Point& p, const Point& q) { return std::tie(p.x, p.y) < std::tie(q.x, q.y); });
    });
    api.ResetTempLayers();
    return rings;
  };
  // The layers span x from 0 to 400 and y from 0 to 220.
  const int64_t low = int64_t(INT32_MIN) + 50;
  const int64_t highX = int64_t(INT32_MAX) - 50 - 400, highY = int64_t(INT32_MAX) - 50 - 220;
  for (const bool slanted : {false, true}) {
    if (slanted) {
      first.push_back(nearSecond);
      both.push_back(nearSecond);
      both.push_back(nearBar);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (slanted ? " with 45-degree triangles" : ""));
      const std::vector<Points> want = runAt(c, 0, 0);
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(runAt(c, low, low), want) << "low left corner";
      EXPECT_EQ(runAt(c, highX, highY), want) << "high right corner";
    }
  }
}

// A layer that touches the ends of the coordinate range shrinks through
// SIZING as the same layer drawn away from the ends, moved there: the
// moved edges' ends lie past the range, the shrunk rings do not, and a
// small ring shrunk away gives nothing instead of an out-of-range error.
TEST_F(DistanceCheckTest, LayerTouchingTheEndsOfTheRangeShrinks) {
  // Within x from 0 to 300 and y from 0 to 200, touching all four sides.
  const std::vector<Points> layer = {Rect(0, 0, 100, 200), {{200, 100}, {300, 100}, {300, 200}},
                                     Rect(250, 0, 300, 20)};
  auto runAt = [&](int64_t dx, int64_t dy, int amount) { return SizedAt(layer, dx, dy, amount); };
  const int64_t low = INT32_MIN, highX = int64_t(INT32_MAX) - 300,
                highY = int64_t(INT32_MAX) - 200;
  for (const int amount : {-1, -3, -15}) {
    SCOPED_TRACE(amount);
    const std::vector<Points> want = runAt(0, 0, amount);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(test::SameCycleSet(runAt(low, low, amount), want)) << "low left corner";
    EXPECT_TRUE(test::SameCycleSet(runAt(highX, highY, amount), want)) << "high right corner";
  }
}

// A layer with holes next to the ends of the coordinate range shrinks
// through SIZING as the same layer drawn away from the ends, moved there:
// the shrink grows the holes past the range, the shrunk layer lies in it.
// A rectangle with a hole 5 from its right side (drawn cut open), a
// triangle with a 45-degree hole 3 from its top; by 15, and by 2^27 a
// layer of half the range with a hole near its corner.
TEST_F(DistanceCheckTest, LayerWithHolesNextToTheEndsOfTheRangeShrinks) {
  const std::vector<Points> layer = {
      {{0, 0}, {300, 0}, {300, 100}, {295, 100}, {295, 50}, {250, 50}, {250, 150}, {295, 150},
       {295, 100}, {300, 100}, {300, 200}, {0, 200}},
      {{0, 220}, {200, 220}, {200, 300}, {150, 300}, {150, 297}, {190, 297}, {190, 257},
       {150, 297}, {150, 300}, {0, 300}}};
  const int32_t half = 1 << 30;
  const std::vector<Points> large = {{{0, 0}, {half, 0}, {half, half / 2}, {half - 40, half / 2},
                                      {half - 40, 1000}, {half - 4000, 1000},
                                      {half - 4000, 3000}, {half - 40, 3000},
                                      {half - 40, half / 2}, {0, half / 2}}};
  const int64_t low = INT32_MIN;
  struct Case {
    const std::vector<Points>* rings;
    int64_t width, height;
    int amount;
  } cases[] = {{&layer, 300, 300, -15}, {&large, half, half / 2, -(1 << 27)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const std::vector<Points> want = SizedAt(*c.rings, 0, 0, c.amount);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(test::SameCycleSet(
        SizedAt(*c.rings, int64_t(INT32_MAX) - c.width, int64_t(INT32_MAX) - c.height, c.amount),
        want))
        << "high right corner";
    EXPECT_TRUE(test::SameCycleSet(SizedAt(*c.rings, low, low, c.amount), want)) << "low left corner";
  }
}

// Hierarchical checks whose operation layer touches the ends of the
// coordinate range: grown by the rule it passes the range, and the check
// keeps of its flat result what lies on it, as the same layout does away
// from the ends, moved back; the flat check ran, the hierarchical one
// reported "Coordinate out of range". Both corners of the range, and both
// ends of x at once (the operation layer then spans the range).
TEST_F(DistanceCheckTest, HierarchicalChecksWithOperationLayersAtTheEndsOfTheRange) {
  constexpr int32_t kRule = 100;
  // Within x and y from 0 to 300: a gap of 20 between two rectangles, a
  // bar 30 wide, a 45-degree triangle 10 from the second rectangle; the
  // operation layer, two bars at the sides, cuts some violations.
  const std::vector<Points> layer = {Rect(0, 0, 100, 300), Rect(120, 0, 300, 100),
                                     Rect(200, 200, 300, 230),
                                     {{130, 110}, {190, 110}, {190, 170}}};
  const std::vector<Points> op = {Rect(0, 0, 40, 300), Rect(210, 0, 300, 300)};
  const std::function<int()> checks[] = {
      [&] { return api.SPACE(1, 0, kRule, 0); },
      [&] { return api.WIDTH(1, 0, kRule, 0); },
      [&] { return api.WIDTH(1, 0, kRule, 2); },
  };
  using Offset = std::pair<int64_t, int64_t>;
  // The hierarchical results of copies of the layout at the offsets, each
  // ring moved back by the offset of the copy it lies at, sorted.
  auto runAt = [&](const std::function<int()>& check, const std::vector<Offset>& at) {
    auto moved = [](const Points& r, int64_t dx, int64_t dy) {
      Points q;
      for (const Point& p : r) q.push_back(Point(int32_t(p.x + dx), int32_t(p.y + dy)));
      return q;
    };
    hier_test::Model model(1);
    for (const auto& [dx, dy] : at) {
      for (const Points& r : layer) model[0].shapes[kLayer1].push_back(moved(r, dx, dy));
      for (const Points& r : op) model[0].shapes[kLayer2].push_back(moved(r, dx, dy));
    }
    Use(model);
    api.hierarchical = 1;
    api.AddOpLayer(2, 0);
    std::vector<Points> rings = RingsOf(check());
    api.hierarchical = 0;
    api.ResetOpLayers();
    api.ResetTempLayers();
    for (Points& r : rings) {
      const Offset& o = r[0].x < 0 ? at.front() : at.back();
      r = moved(r, -o.first, -o.second);
    }
    std::sort(rings.begin(), rings.end(), [](const Points& a, const Points& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](const Point& p, const Point& q) { return std::tie(p.x, p.y) < std::tie(q.x, q.y); });
    });
    return rings;
  };
  const int64_t M = INT32_MAX, m = INT32_MIN;
  for (const auto& check : checks) {
    const std::vector<Points> want = runAt(check, {{0, 0}});
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(runAt(check, {{M - 300, M - 300}}), want) << "high right corner";
    EXPECT_EQ(runAt(check, {{m, m}}), want) << "low left corner";
    std::vector<Points> twice = runAt(check, {{-1000, 0}, {1000, 0}});
    EXPECT_EQ(runAt(check, {{m, 0}, {M - 300, 0}}), twice) << "both ends of x";
  }
}

// --- SPACE of shapes that cross or touch themselves ---------------------------

// The rings of a polygon text file (a count, then the vertices).
std::vector<Points> PolygonFileRings(const std::string& path) {
  std::ifstream in(path);
  std::vector<Points> rings;
  int n = 0;
  while (in >> n) {
    Points r;
    for (int i = 0; i < n; ++i) {
      int32_t x = 0, y = 0;
      in >> x >> y;
      r.push_back(Point(x, y));
    }
    rings.push_back(r);
  }
  return rings;
}

// Whether the segments a-b and c-d cross at one point inside both.
bool CrossInside(const Point& a, const Point& b, const Point& c, const Point& d) {
  auto side = [](const Point& p, const Point& q, const Point& r) {
    const oracle::i128 v = oracle::i128(int64_t(q.x) - p.x) * (int64_t(r.y) - p.y) -
                           oracle::i128(int64_t(q.y) - p.y) * (int64_t(r.x) - p.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
  };
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

// The regions of a check are rings of at least three vertices that wind
// counter-clockwise (a region squeezed to a line encloses nothing) and do
// not cross themselves.
void ExpectWellFormedRegions(const std::vector<Points>& rings) {
  for (const Points& r : rings) {
    ASSERT_GE(r.size(), 3u);
    EXPECT_GE(oracle::Area2(r), 0) << "a clockwise region at (" << r[0].x << ", " << r[0].y << ")";
    const size_t n = r.size();
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 2; j < n; ++j) {
        if (i == 0 && j == n - 1) continue;
        EXPECT_FALSE(CrossInside(r[i], r[(i + 1) % n], r[j], r[(j + 1) % n]))
            << "a region crossing itself at (" << r[0].x << ", " << r[0].y << ")";
      }
  }
}

// A union of ring groups: a point is covered when some group winds around
// it (a group of one ring that crosses itself covers each of its lobes,
// whichever way it winds there).
using Cover = std::vector<std::vector<Points>>;

Cover EachRing(const std::vector<Points>& rings) {
  Cover groups;
  for (const Points& r : rings) groups.push_back({r});
  return groups;
}

// The samples of box (a half-unit point in every unit square) where wrong
// holds for the coverage by each of the covers, counted only where every
// cover is uniform around the sample (the same two units away in the four
// axis directions), so that rounding along an edge is not taken for a
// fault; the first few listed in where.
int CoverFaults(const std::vector<Cover>& covers, const Box& box,
                const std::function<bool(const std::vector<bool>&)>& wrong,
                std::string* where) {
  int faults = 0;
  for (int64_t y = box.y1; y < box.y2; ++y) {
    const int64_t y2 = 2 * y + 1;
    // Per cover, per group: the rows at y2, y2 - 4 and y2 + 4.
    std::vector<std::vector<std::array<test::RowWinding, 3>>> rows(covers.size());
    for (size_t k = 0; k < covers.size(); ++k)
      for (const std::vector<Points>& g : covers[k])
        rows[k].push_back({test::RowWinding(g, y2), test::RowWinding(g, y2 - 4),
                           test::RowWinding(g, y2 + 4)});
    for (int64_t x = box.x1; x < box.x2; ++x) {
      const double px = double(x) + 0.5;
      auto covered = [&](size_t k, int row, double at) {
        for (const auto& g : rows[k])
          if (g[size_t(row)].At(at) != 0) return true;
        return false;
      };
      std::vector<bool> c(covers.size());
      bool uniform = true;
      for (size_t k = 0; k < covers.size() && uniform; ++k) {
        c[k] = covered(k, 0, px);
        uniform = covered(k, 0, px - 2) == c[k] && covered(k, 0, px + 2) == c[k] &&
                  covered(k, 1, px) == c[k] && covered(k, 2, px) == c[k];
      }
      if (!uniform || !wrong(c)) continue;
      if (faults < 5) *where += "(" + std::to_string(px) + ", " + std::to_string(y) + ".5) ";
      ++faults;
    }
  }
  return faults;
}

Box WidenedBox(const std::vector<Points>& rings, int32_t by) {
  Box b;
  for (const Points& r : rings)
    for (const Point& p : r) b.Extend(p.x, p.y);
  return Box(b.x1 - by, b.y1 - by, b.x2 + by, b.y2 + by);
}

class SelfCrossingSpaceTest : public DistanceCheckTest {
 protected:
  // SPACE of layer {1 0} holding rings, then the XOR of its regions with
  // the layer and SavePoly of both. Checked: the regions are well formed;
  // the XOR covers what the regions or the layer's region cover, but not
  // both (the layer's region: every area a ring winds around, either
  // sense); SavePoly writes both, the regions with their exact area, both
  // with their cover. Returns the regions.
  std::vector<Points> CheckAndCombine(const std::vector<Points>& rings, int amount, int kind) {
    UseRings(rings);
    const int space = api.SPACE(1, 0, amount, kind);
    const std::vector<Points> regions = RingsOf(space);
    ExpectWellFormedRegions(regions);
    // Datatype 1: the regions are copied, and kept for SavePoly.
    const int xored = api.BooleanOp(BooleanOpCode::Xor, space, 1, 1, 0);
    const std::vector<Points> xor_ = RingsOf(xored);
    std::string where;
    EXPECT_EQ(CoverFaults({{xor_}, {regions}, EachRing(rings)}, WidenedBox(rings, amount + 4),
                          [](const std::vector<bool>& c) { return c[0] != (c[1] != c[2]); },
                          &where),
              0)
        << "the XOR differs from its operands at " << where;
    // SavePoly appends once it has written polygons: new files each time.
    ++saves_;
    const std::string saved = tmp_.File("space" + std::to_string(saves_) + ".txt");
    const std::string savedXor = tmp_.File("xor" + std::to_string(saves_) + ".txt");
    int ok = 0, okXor = 0;
    Printed([&] {
      ok = api.SavePoly(space, 0, saved.c_str());
      okXor = api.SavePoly(xored, 0, savedXor.c_str());
    });
    EXPECT_EQ(ok, 1) << "SavePoly of the regions";
    EXPECT_EQ(okXor, 1) << "SavePoly of the XOR";
    if (ok == 1) {
      const std::vector<Points> written = PolygonFileRings(saved);
      EXPECT_EQ(oracle::ToString(oracle::TotalArea2(written)),
                oracle::ToString(oracle::TotalArea2(regions)));
      where.clear();
      EXPECT_EQ(test::CoverMismatches(written, regions, WidenedBox(rings, amount + 4), 400,
                                      &where),
                0)
          << where;
    }
    if (okXor == 1) {
      // Holes hung from slanted edges move the slits up to a unit: the
      // cover is compared, not the area.
      where.clear();
      EXPECT_EQ(test::CoverMismatches(PolygonFileRings(savedXor), xor_,
                                      WidenedBox(rings, amount + 4), 400, &where),
                0)
          << where;
    }
    api.ResetTempLayers();
    return regions;
  }

  test::TempDir tmp_;
  int saves_ = 0;
};

// Shapes loaded unrepaired (a polygon file, a script) that cross or touch
// themselves. The layer merges into the region its rings wind around,
// every lobe counted whichever way it winds, so SPACE reports the gaps of
// that region: with edge pairs only (kind 2), exactly what the region
// drawn as simple rings gives, and at least the gaps listed. A narrow waist
// (an acute notch at the crossing) gives triangles with a repeated vertex
// at the notch. SPACE with corner markers too (kind 0) and kind 2 each
// give regions that the XOR with the layer and SavePoly take (the
// triangles at a notch opening to the right were once read as holes by the
// hole cut of SavePoly, which then failed with "Wrong segment ordering").
TEST_F(SelfCrossingSpaceTest, RegionsOfShapesCrossingOrTouchingThemselvesSaveAndCombine) {
  struct Case {
    std::string name;
    std::vector<Points> rings;  // as drawn
    std::vector<Points> lobes;  // the same region as simple rings
    std::vector<Points> gaps;   // places the check must report
    int amount;
  };
  // A bow tie crossing at (40, 20): lobes below and above, waists opening
  // left and right at 53 degrees.
  const Points tie = {{0, 0}, {80, 40}, {0, 40}, {80, 0}};
  const Points below = {{0, 0}, {80, 0}, {40, 20}}, above = {{40, 20}, {80, 40}, {0, 40}};
  // The waist's notches 8 units deep, narrower than the rule 10.
  const Points rightNotch = {{40, 20}, {48, 16}, {48, 24}};
  const Points leftNotch = {{40, 20}, {32, 24}, {32, 16}};
  // Two bow ties, crossing at (90, 40) and (60, 80), the second standing
  // on the first; its waist opens up and down at 53 degrees.
  const Points wide = {{0, 0}, {180, 80}, {180, 0}, {0, 80}};
  const Points tall = {{40, 40}, {80, 120}, {80, 40}, {40, 120}};
  const std::vector<Points> wideAndTallLobes = {{{0, 0}, {90, 40}, {0, 80}},
                                                {{90, 40}, {180, 0}, {180, 80}},
                                                {{40, 40}, {60, 80}, {40, 120}},
                                                {{60, 80}, {80, 40}, {80, 120}}};
  const Points upperNotch = {{60, 80}, {66, 92}, {54, 92}};
  // A figure eight: the lower-left lobe counter-clockwise, the upper-right
  // one clockwise, crossing at (20, 20); a triangle with a slanted edge
  // far from it (a layer that is not axis-parallel).
  const Points eight = {{0, 0}, {20, 0}, {20, 40}, {40, 40}, {40, 20}, {0, 20}};
  const Points slanted = {{100, 0}, {130, 0}, {100, 30}};
  // A simple ring, crossing nowhere, with an acute notch at (70, 70)
  // opening to the right: such valid input met the same failure.
  const Points notched = {{190, 110}, {50, 70}, {180, 10}, {70, 70}, {90, 80}};
  const std::vector<Case> cases = {
      {"bow tie", {tie}, {below, above}, {rightNotch, leftNotch}, 10},
      {"the bow tie as a ring touching itself at the waist",
       {{{0, 0}, {80, 0}, {40, 20}, {80, 40}, {0, 40}, {40, 20}}},
       {below, above},
       {rightNotch, leftNotch},
       10},
      {"a bow tie standing on another", {wide, tall}, wideAndTallLobes, {upperNotch}, 20},
      {"the two bow ties as rings touching themselves at their waists",
       {{{0, 0}, {90, 40}, {180, 0}, {180, 80}, {90, 40}, {0, 80}},
        {{40, 40}, {60, 80}, {80, 40}, {80, 120}, {60, 80}, {40, 120}}},
       wideAndTallLobes,
       {upperNotch},
       20},
      {"figure eight overlapping a box, another box below",
       {eight, Rect(30, 24, 56, 34), Rect(24, 0, 60, 14), slanted},
       {Rect(0, 0, 20, 20), Rect(20, 20, 40, 40), Rect(30, 24, 56, 34), Rect(24, 0, 60, 14),
        slanted},
       {Rect(20, 0, 24, 14), Rect(24, 14, 40, 20), Rect(40, 14, 56, 24)},
       12},
      {"a simple ring with an acute notch", {notched}, {notched}, {}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseRings(c.lobes);
    const std::vector<Points> simple = RingsOf(api.SPACE(1, 0, c.amount, 2));
    api.ResetTempLayers();
    const std::vector<Points> regions = CheckAndCombine(c.rings, c.amount, 2);
    const Box box = WidenedBox(c.rings, c.amount + 4);
    std::string where;
    EXPECT_EQ(test::CoverMismatches(regions, simple, box, 400, &where), 0)
        << "not the regions of the simple rings at " << where;
    where.clear();
    EXPECT_EQ(CoverFaults({{regions}, EachRing(c.gaps)}, box,
                          [](const std::vector<bool>& v) { return v[1] && !v[0]; }, &where),
              0)
        << "a gap not reported at " << where;
    CheckAndCombine(c.rings, c.amount, 0);
  }
}

// Random layouts of shapes that cross or touch themselves (bow ties at any
// angle, axis-parallel figure eights, rings of four to seven random
// vertices, each drawn the way round its signed area says, as a polygon
// file is loaded), overlapping each other: SPACE of every kind gives well
// formed regions that the XOR with the layer and SavePoly take.
TEST_F(SelfCrossingSpaceTest, RegionsOfRandomShapesCrossingThemselvesSaveAndCombine) {
  std::mt19937 rng(20261215);
  auto below = [&](int n) { return int32_t(rng() % uint32_t(n)); };
  for (int layout = 0; layout < 40; ++layout) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    std::vector<Points> rings;
    for (int s = 0; s < 9; ++s) {
      const int32_t x = below(250), y = below(250), w = 10 + below(100), h = 10 + below(100);
      Points r;
      switch (below(3)) {
        case 0: {
          const int32_t a = 10 + below(60), b = 10 + below(60);
          r = {{x, y}, {x + w, y}, {x + w, y + h + b}, {x + w + a, y + h + b},
               {x + w + a, y + h}, {x, y + h}};
          break;
        }
        case 1:
          r = {{x, y}, {x + w, y + h}, {x + w, y}, {x, y + h}};
          break;
        default:
          for (int k = 4 + below(4); k > 0; --k) r.push_back(Point(x + below(w), y + below(h)));
          break;
      }
      if (oracle::Area2(r) < 0) std::reverse(r.begin(), r.end());
      rings.push_back(r);
    }
    CheckAndCombine(rings, 10 + below(60), layout % 3);
  }
}

}  // namespace
}  // namespace velmar::api_test
