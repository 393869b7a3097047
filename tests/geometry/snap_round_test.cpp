// Snap-rounded crossings: small any-angle sets that used to hang or fail, and
// a seeded random sweep over every engine entry point, each judged by an
// independent oracle (winding numbers by ray crossing, areas by vertical
// slabs in long double, brute-force edge crossing tests).
//
// Snapping bound. Every point of a snapped edge lies within half a unit on
// each axis (so within sqrt(2)/2) of its input edge, and the engine's
// result then differs from the exact result only inside the tubes of that
// radius around the input edges. The area of the difference is at most the
// area of those tubes: sum over the input edges of sqrt(2) * length +
// pi / 2. Points farther than one unit from every input edge must have
// exactly the winding the inside rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/boolean_oracle.h"
#include "foundation/error.h"
#include "geometry/boolean_sweep.h"
#include "geometry/clip_tile.h"
#include "geometry/point_list_order.h"
#include "geometry/relational.h"
#include "geometry/snap_round.h"

namespace velmar {
namespace {

using oracle::i128;
using oracle::Ring;
using Rings = std::vector<std::vector<Point>>;

// Sum of sqrt(2) * length + pi / 2 over the edges of the rings.
long double TubeArea(const std::vector<Ring>& rings) {
  long double a = 0;
  for (const Ring& r : rings)
    for (size_t i = 0; i < r.pts.size(); ++i) {
      const Point& p = r.pts[i];
      const Point& q = r.pts[(i + 1) % r.pts.size()];
      a += std::sqrt(2.0L) * std::hypot((long double)q.x - p.x, (long double)q.y - p.y) +
           1.5708L;
    }
  return a;
}

// The rings moved so that their bounding box starts at (0, 0): the oracle's
// long double arithmetic is exact on small coordinates.
std::vector<Ring> ToOrigin(std::vector<Ring> rings, int64_t& dx, int64_t& dy) {
  dx = INT64_MAX;
  dy = INT64_MAX;
  for (const Ring& r : rings)
    for (const Point& p : r.pts) {
      dx = std::min<int64_t>(dx, p.x);
      dy = std::min<int64_t>(dy, p.y);
    }
  for (Ring& r : rings)
    for (Point& p : r.pts) {
      p.x = int32_t(p.x - dx);
      p.y = int32_t(p.y - dy);
    }
  return rings;
}

bool ProperlyCross(const Point& a, const Point& b, const Point& c, const Point& d) {
  auto orient = [](const Point& p, const Point& q, const Point& r) {
    const i128 v = i128(int64_t(q.x) - p.x) * (int64_t(r.y) - p.y) -
                   i128(int64_t(q.y) - p.y) * (int64_t(r.x) - p.x);
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
  };
  return orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0;
}

// Closed rings (checked while reading them), no two edges crossing, no
// degenerate ring; returns a message or "".
std::string StructureFault(const Rings& rings) {
  std::vector<std::pair<Point, Point>> edges;
  for (const auto& r : rings) {
    if (r.size() < 3) return "ring of fewer than 3 vertices";
    if (oracle::Area2(r) == 0) return "ring without area";
    for (size_t i = 0; i < r.size(); ++i) edges.push_back({r[i], r[(i + 1) % r.size()]});
  }
  for (size_t i = 0; i < edges.size(); ++i)
    for (size_t j = i + 1; j < edges.size(); ++j)
      if (ProperlyCross(edges[i].first, edges[i].second, edges[j].first, edges[j].second))
        return "edges cross at (" + std::to_string(edges[i].first.x) + "," +
               std::to_string(edges[i].first.y) + ")";
  return "";
}

// Compares a result with the inside rule `code` of the input: structure,
// winding 0 or 1 everywhere (outer rings counter-clockwise, holes clockwise
// inside them) and equal to the rule away from the input edges, area within
// the snapping bound (exact for axis-parallel input). Returns "" or what
// went wrong.
std::string JudgeResult(const std::vector<Ring>& input, int code, const Rings& result,
                        bool manhattan) {
  if (std::string f = StructureFault(result); !f.empty()) return f;
  int64_t dx, dy;
  const std::vector<Ring> in0 = ToOrigin(input, dx, dy);
  Rings res0 = result;
  for (auto& r : res0)
    for (Point& p : r) {
      p.x = int32_t(p.x - dx);
      p.y = int32_t(p.y - dy);
    }
  const long double got = (long double)oracle::TotalArea2(res0) / 2;
  if (manhattan) {
    const i128 want = oracle::ManhattanArea(in0, code);
    if ((long double)want != got)
      return "area " + std::to_string((double)got) + " != " + std::to_string((double)want);
  } else {
    const long double want = oracle::SlabArea(in0, code);
    if (std::fabs(want - got) > TubeArea(in0) + 1e-6L)
      return "area " + std::to_string((double)got) + " vs " + std::to_string((double)want);
  }
  // Sample points on a 7 x 7 grid of odd quarter units over the box.
  int32_t x2 = 0, y2 = 0;
  for (const Ring& r : in0)
    for (const Point& p : r.pts) {
      x2 = std::max(x2, p.x);
      y2 = std::max(y2, p.y);
    }
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      const int64_t px4 = (int64_t(x2) * 4 * i) / 6 + 1, py4 = (int64_t(y2) * 4 * j) / 6 + 1;
      const long double px = px4 / 4.0L, py = py4 / 4.0L;
      int w = 0;
      for (const auto& r : res0) w += oracle::WindingScaled(r, px4, py4, 4);
      if (w != 0 && w != 1) return "winding " + std::to_string(w);
      bool near = false;
      for (const Ring& r : in0)
        for (size_t k = 0; k < r.pts.size() && !near; ++k)
          near = oracle::Dist2(px, py, r.pts[k], r.pts[(k + 1) % r.pts.size()]) <= 1;
      if (near) continue;
      int w1 = 0, w2 = 0;
      for (const Ring& r : in0)
        (r.layer == 2 ? w2 : w1) += oracle::WindingScaled(r.pts, px4, py4, 4);
      if (w != (oracle::InsideBy(code, w1, w2) ? 1 : 0))
        return "winding at (" + std::to_string((double)px) + "," + std::to_string((double)py) +
               ") is " + std::to_string(w);
    }
  return "";
}

// Runs boolean `code` on the rings; "" or the fault.
std::string CheckBoolean(const std::vector<Ring>& input, int code, bool manhattan,
                         Rings* out = nullptr) {
  oracle::OwnedList res;
  Rings rings;
  try {
    rings = oracle::RunBoolean(input, code, res.list);
  } catch (const Error& e) {
    return std::string("error ") + e.Message();
  }
  if (out) *out = rings;
  return JudgeResult(input, code, rings, manhattan);
}

// ---------------------------------------------------------------------------
// Small sets that hung, failed or gave a wrong piece before snapping.

struct Reproducer {
  const char* name;
  int code;
  std::vector<Ring> rings;
};

std::vector<Point> Tri(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return {{a, b}, {c, d}, {e, f}};
}

TEST(SnapRound, AnyAngleTrianglesThatFailedBefore) {
  const std::vector<Reproducer> cases = {
      {"merge of seven triangles (ring walk never returned)",
       0,
       {{Tri(248, 295, 221, 226, 316, 188), 1},
        {Tri(342, 108, 228, 162, 261, 136), 1},
        {Tri(241, 91, 330, 90, 349, 75), 1},
        {Tri(324, 150, 262, 211, 278, 225), 1},
        {Tri(275, 196, 263, 166, 368, 160), 1},
        {Tri(304, 100, 371, 221, 347, 234), 1},
        {Tri(315, 208, 302, 196, 293, 83), 1}}},
      {"DIFF (lost connection)",
       6,
       {{Tri(391, 182, 267, 121, 288, 139), 1}, {Tri(317, 94, 361, 170, 320, 67), 2}}},
      {"AND (wrong segment ordering)",
       5,
       {{Tri(91, 92, 89, 129, 90, 87), 1}, {Tri(122, 115, 47, 187, 96, 94), 2}}},
      {"DIFF (a piece left inside the second layer)",
       6,
       {{Tri(190, 272, 327, 328, 262, 254), 1},
        {Tri(245, 353, 316, 298, 222, 229), 2},
        {Tri(204, 275, 100, 269, 218, 389), 2},
        {Tri(251, 287, 248, 281, 263, 306), 2},
        {Tri(89, 178, 178, 282, 163, 212), 2}}},
      {"merge of a triangle drawn three times, touched at a shared vertex",
       0,
       {{Tri(0, 0, 4, 2, 0, 1), 1},
        {Tri(0, 1, 0, 0, 4, 2), 1},
        {Tri(0, 1, 0, 0, 4, 2), 1},
        {Tri(1, 3, 0, 1, 1, 2), 1},
        {Tri(1, 2, 2, 2, 2, 3), 1}}},
      {"DIFF where pieces snapped again crept 2.6 units along a row of hot pixels",
       6,
       {{Tri(100, 7, 42, 72, 69, 20), 1},
        {Tri(71, 4, 77, 23, 50, 1), 1},
        {Tri(22, 28, 77, 23, 29, 51), 1},
        {Tri(22, 28, 77, 23, 29, 51), 1},
        {Tri(71, 4, 69, 99, 70, 39), 1},
        {Tri(42, 58, 77, 23, 70, 39), 2},
        {Tri(27, 38, 31, 53, 38, 83), 2}}},
  };
  for (const Reproducer& c : cases) {
    SCOPED_TRACE(c.name);
    // The triangles as drawn, whatever their orientation: the oracle
    // counts the same windings.
    Rings result;
    EXPECT_EQ(CheckBoolean(c.rings, c.code, false, &result), "");
    if (std::string(c.name).find("inside the second") != std::string::npos) {
      // The wrong piece lay well inside a second-layer triangle.
      for (const auto& r : result)
        for (const Point& p : r)
          EXPECT_FALSE(p.x == 259 && p.y == 300) << "stray piece still there";
    }
  }
}

TEST(SnapRound, ManhattanAndGridCrossingsAreLeftAlone) {
  oracle::OwnedList l;
  oracle::BuildList(l.list, {{oracle::Rect(0, 0, 10, 10), 1}, {oracle::Rect(5, 5, 15, 15), 2}});
  EXPECT_EQ(SnapRoundCrossings(l.list), 0);
  EXPECT_EQ(l.list.pointCount, 8);
  // 45-degree edges crossing on a grid point: exact, nothing to snap.
  oracle::OwnedList d;
  oracle::BuildList(d.list, {{Tri(0, 0, 10, 0, 0, 10), 1}, {Tri(0, 0, 10, 10, 0, 10), 2}});
  EXPECT_EQ(SnapRoundCrossings(d.list), 0);
}

TEST(SnapRound, HalfUnitCrossingSnapsBothEdgesAndNearbyEdges) {
  // Two 45-degree edges crossing at (5, 2.5)... (5.5, 5.5): the crossing of
  // x + y = 11 and y = x lies at (5.5, 5.5), rounded to (6, 6).
  oracle::OwnedList l;
  oracle::BuildList(l.list, {{Tri(0, 0, 8, 0, 8, 8), 1}, {Tri(11, 0, 11, 11, 0, 11), 2}});
  EXPECT_GT(SnapRoundCrossings(l.list), 0);
  // Every vertex on (6, 6) lies on both rings; every edge still links up.
  int at = 0;
  for (PSPoint* p = l.list.head; p; p = p->link) {
    EXPECT_TRUE(p->next && p->prev && p->next->prev == p);
    if (p->x == 6 && p->y == 6) ++at;
  }
  EXPECT_EQ(at, 2);
}

// ---------------------------------------------------------------------------
// Random small cases.

enum class Kind { AnyAngle, Octilinear, Manhattan };

struct CaseMaker {
  std::mt19937 rng;
  explicit CaseMaker(uint32_t seed) : rng(seed) {}

  int32_t Uniform(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  }

  // One ring of the kind; pool holds earlier vertices to share.
  std::vector<Point> MakeRing(Kind kind, int32_t span, std::vector<Point>& pool) {
    auto pick = [&]() -> Point {
      if (!pool.empty() && Uniform(0, 3) == 0) return pool[Uniform(0, int32_t(pool.size()) - 1)];
      return Point(Uniform(0, span), Uniform(0, span));
    };
    std::vector<Point> r;
    if (kind == Kind::Manhattan) {
      Point a = pick();
      int32_t w = Uniform(1, std::max(1, span / 2)), h = Uniform(1, std::max(1, span / 2));
      r = oracle::Rect(a.x, a.y, a.x + w, a.y + h);
    } else if (kind == Kind::Octilinear) {
      Point a = pick();
      int32_t s = Uniform(1, std::max(1, span / 2));
      switch (Uniform(0, 4)) {
        case 0: r = {{a.x, a.y}, {a.x + s, a.y}, {a.x, a.y + s}}; break;
        case 1: r = {{a.x, a.y}, {a.x + s, a.y}, {a.x + s, a.y + s}}; break;
        case 2: r = {{a.x + s, a.y}, {a.x + s, a.y + s}, {a.x, a.y + s}}; break;
        case 3: r = {{a.x, a.y}, {a.x + s, a.y + s}, {a.x, a.y + s}}; break;
        default: r = oracle::Rect(a.x, a.y, a.x + s, a.y + Uniform(1, span / 2 + 1)); break;
      }
    } else {
      Point a = pick(), b = pick(), c = pick();
      if (Uniform(0, 4) == 0) {
        // A sliver: c close to the line a-b.
        const int32_t k = Uniform(0, 8);
        c = Point(a.x + (b.x - a.x) * k / 8 + Uniform(-1, 1),
                  a.y + (b.y - a.y) * k / 8 + Uniform(-1, 1));
      }
      r = {a, b, c};
      const i128 area = oracle::Area2(r);
      if (area == 0) r = {a, Point(a.x + 3, a.y + 1), Point(a.x + 1, a.y + 4)};
      else if (area < 0) std::swap(r[1], r[2]);
    }
    for (const Point& p : r) pool.push_back(p);
    return r;
  }

  // 1 to 4 rings per layer; sometimes a duplicate ring or a reversed ring
  // (a hole or a negative winding), sometimes moved near +-2^30.
  std::vector<Ring> Make(Kind kind) {
    const int32_t span = Uniform(0, 3) == 0 ? Uniform(4, 12) : Uniform(16, 300);
    std::vector<Point> pool;
    std::vector<Ring> rings;
    for (int layer = 1; layer <= 2; ++layer) {
      const int n = Uniform(1, 4);
      for (int i = 0; i < n; ++i) {
        Ring r{MakeRing(kind, span, pool), layer};
        if (Uniform(0, 9) == 0) r.pts = oracle::Reversed(r.pts);
        rings.push_back(r);
        if (Uniform(0, 9) == 0) rings.push_back(r);
      }
    }
    const int far = Uniform(0, 7);
    if (far <= 1) {
      const int32_t shift = far == 0 ? (1 << 30) - span : -(1 << 30);
      for (Ring& r : rings)
        for (Point& p : r.pts) {
          p.x += shift;
          p.y += shift;
        }
    }
    return rings;
  }
};

std::vector<Ring> Layer(const std::vector<Ring>& rings, int layer) {
  std::vector<Ring> out;
  for (const Ring& r : rings)
    if (r.layer == layer) out.push_back({r.pts, 1});
  return out;
}

// Every entry point on one case; "" or the first fault.
std::string CheckCase(const std::vector<Ring>& rings, Kind kind, uint32_t index) {
  const bool manhattan = kind == Kind::Manhattan;
  const int op = int(index % 8);
  if (op < 5) {
    static const int codes[] = {2, 5, 6, 8, 0};
    const int code = codes[op];
    std::vector<Ring> in = code == 0 ? Layer(rings, 1) : rings;
    // Reversed rings stay reversed for DIFF too: a clockwise ring outside
    // any counter-clockwise one winds negatively.
    Rings result;
    if (std::string f = CheckBoolean(in, code, manhattan,
                                     &result);
        !f.empty())
      return "code " + std::to_string(code) + ": " + f;
    return "";
  }
  if (op == 5) {
    // Relational classification, then the boolean selections and a ring
    // selection with its complement.
    static const std::pair<RelationalCode, int> sel[] = {
        {RelationalCode::ROr, 2}, {RelationalCode::RAnd, 5}, {RelationalCode::RXor, 8},
        {RelationalCode::RDiff, 6}};
    const auto& s = sel[(index / 8) % 4];
    oracle::OwnedList in, out, inside, outside;
    oracle::BuildList(in.list, rings);
    try {
      ClassifyPoints(in.list);
      SelectEdges(in.list, out.list, s.first, false);
      RelationalSelect(in.list, inside.list, RelationalCode::Inside, false);
      RelationalSelect(in.list, outside.list, RelationalCode::Inside, true);
    } catch (const Error& e) {
      return std::string("relational error ") + e.Message();
    }
    // Selected rings are copies of input rings, which may overlap each
    // other: each one alone must be sound.
    for (PSList* l : {&inside.list, &outside.list})
      for (const auto& r : oracle::ResultRings(*l))
        if (std::string f = StructureFault({r}); !f.empty()) return "ring selection: " + f;
    const Rings result = oracle::ResultRings(out.list);
    if (std::string f = StructureFault(result); !f.empty()) return "relational: " + f;
    return "";
  }
  // Merge, then cut the holes open and clip to a window.
  Rings merged;
  const std::vector<Ring> one = Layer(rings, 1);
  oracle::OwnedList res;
  try {
    merged = oracle::RunBoolean(one, 0, res.list);
  } catch (const Error& e) {
    return std::string("merge error ") + e.Message();
  }
  if (op == 6) {
    const i128 before = oracle::TotalArea2(merged);
    try {
      BooleanSweep(res.list, nullptr, BooleanOpCode::CutHoles, false);
    } catch (const Error& e) {
      return std::string("hole cut error ") + e.Message();
    }
    const Rings cut = oracle::ResultRings(res.list);
    // The cut meets a sloped boundary at its y rounded to the grid: the
    // area may move by up to half a unit times that edge's width.
    std::vector<Ring> mergedRings;
    for (const auto& r : merged) mergedRings.push_back({r, 1});
    const long double moved = std::fabs((long double)(oracle::TotalArea2(cut) - before)) / 2;
    if (manhattan ? moved != 0 : moved > TubeArea(mergedRings))
      return "hole cut changed the area by " + std::to_string((double)moved);
    for (const auto& r : cut)
      if (oracle::Area2(r) < 0) return "hole left after cutting";
    return "";
  }
  Box bb = ListBBox(res.list);
  if (bb.x1 > bb.x2) return "";
  const int64_t w = int64_t(bb.x2) - bb.x1, h = int64_t(bb.y2) - bb.y1;
  const Box window(int32_t(bb.x1 + w / 4), int32_t(bb.y1 + h / 3), int32_t(bb.x2 - w / 5),
                   int32_t(bb.y2 - h / 4));
  if (window.x1 >= window.x2 || window.y1 >= window.y2) return "";
  ClipToWindow(res.list, window, false);
  const Rings clipped = oracle::ResultRings(res.list);
  std::vector<Ring> cut;
  for (const auto& r : merged) cut.push_back({r, 1});
  cut.push_back({oracle::Rect(window.x1, window.y1, window.x2, window.y2), 2});
  for (const auto& r : clipped)
    if (oracle::Area2(r) == 0) return "clip left a ring without area";
  int64_t dx, dy;
  const std::vector<Ring> cut0 = ToOrigin(cut, dx, dy);
  Rings clipped0 = clipped;
  for (auto& r : clipped0)
    for (Point& p : r) {
      p.x = int32_t(p.x - dx);
      p.y = int32_t(p.y - dy);
    }
  const long double got = (long double)oracle::TotalArea2(clipped0) / 2;
  const long double want = oracle::SlabArea(cut0, 5);
  if (std::fabs(got - want) > TubeArea(cut0) + 1e-6L)
    return "clip area " + std::to_string((double)got) + " vs " + std::to_string((double)want);
  return "";
}

void RunCases(uint32_t seed, uint32_t count) {
  CaseMaker maker(seed);
  uint32_t failures = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Kind kind = i % 3 == 0 ? Kind::AnyAngle : (i % 3 == 1 ? Kind::Octilinear : Kind::Manhattan);
    const std::vector<Ring> rings = maker.Make(kind);
    const int parts = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    std::string f = CheckCase(rings, kind, i / 3);
    if (f.empty() &&
        testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != parts)
      f = "open chain";
    if (!f.empty()) {
      std::string desc;
      for (const Ring& r : rings) {
        desc += "\n  layer " + std::to_string(r.layer) + ":";
        for (const Point& p : r.pts)
          desc += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
      }
      if (++failures <= 5) ADD_FAILURE() << "case " << i << ": " << f << desc;
    }
  }
  EXPECT_EQ(failures, 0u) << "failed cases out of " << count;
}

TEST(SnapRound, RandomSmallCasesOfEveryOperation) { RunCases(20261210, 12000); }

// The long sweep, run by hand:
// snap_round_test --gtest_also_run_disabled_tests --gtest_filter='*MillionCases*'
TEST(SnapRound, DISABLED_MillionCases) { RunCases(7, 1000000); }

// ROr and RXor of 45-degree triangles whose crossings all lie on the grid:
// the selected region has three sectors meeting at (114,105), where three
// edges cross; removing the vertex there as in line with its neighbours
// joined the edges of each pass, and they crossed.
TEST(SnapRound, RelationalSelectionOfOverlappingOctilinearTriangles) {
  constexpr int32_t m = -1073741823;  // near -2^30
  const std::vector<std::vector<Ring>> cases = {
      {{{{74, 34}, {105, 65}, {74, 65}}, 1}, {{{74, 65}, {81, 65}, {81, 72}}, 1},
       {{{5, 62}, {49, 62}, {5, 106}}, 1},   {{{114, 93}, {130, 109}, {114, 109}}, 2},
       {{{78, 84}, {135, 84}, {78, 141}}, 2}, {{{142, 133}, {142, 65}, {74, 65}}, 2}},
      // Near the lower limit of the coordinates, squares and triangles.
      {{{{m + 5, m + 7}, {m + 8, m + 7}, {m + 5, m + 4}}, 1},
       {{{m, m + 4}, {m + 2, m + 6}, {m, m + 6}}, 1},
       {{{m, m + 4}, {m + 1, m + 4}, {m + 1, m + 5}, {m, m + 5}}, 2},
       {{{m + 1, m + 5}, {m + 2, m + 5}, {m + 2, m + 8}, {m + 1, m + 8}}, 2},
       {{{m + 2, m + 5}, {m + 4, m + 7}, {m + 2, m + 7}}, 2},
       {{{m + 2, m + 5}, {m + 4, m + 7}, {m + 2, m + 7}}, 2},
       {{{m + 3, m + 3}, {m + 6, m + 6}, {m + 3, m + 6}}, 2}},
      // Duplicated and touching small triangles.
      {{{{2, 3}, {0, 4}, {3, 0}}, 1}, {{{2, 3}, {0, 4}, {3, 0}}, 1},
       {{{2, 3}, {0, 4}, {0, 2}}, 1},  {{{4, 2}, {7, 3}, {5, 6}}, 1},
       {{{0, 3}, {3, 3}, {0, 4}}, 1},  {{{0, 3}, {3, 4}, {1, 7}}, 2},
       {{{4, 3}, {7, 4}, {5, 7}}, 2},  {{{0, 4}, {2, 1}, {1, 3}}, 2},
       {{{4, 2}, {4, 3}, {3, 0}}, 2},  {{{4, 2}, {4, 3}, {3, 0}}, 2}}};
  for (size_t k = 0; k < cases.size(); ++k)
    for (RelationalCode c : {RelationalCode::ROr, RelationalCode::RAnd, RelationalCode::RXor,
                             RelationalCode::RDiff}) {
      SCOPED_TRACE("case " + std::to_string(k) + ", code " + std::to_string(int(c)));
      oracle::OwnedList in, out;
      oracle::BuildList(in.list, cases[k]);
      ClassifyPoints(in.list);
      SelectEdges(in.list, out.list, c, false);
      EXPECT_EQ(StructureFault(oracle::ResultRings(out.list)), "");
    }
}

// DIFF of counter-clockwise triangles: the thin second-layer triangle
// (39,171)(69,96)(99,19), snapped, folds over near (53,134) and winds -1
// there; reading that as neither inside nor outside dropped a first-layer
// edge ("lost connection at (53, 134)").
TEST(SnapRound, DiffWhereASnappedSliverFoldsOver) {
  const std::vector<Ring> rings = {
      {{{39, 171}, {117, 39}, {79, 106}}, 1}, {{{79, 106}, {68, 150}, {2, 79}}, 1},
      {{{39, 171}, {69, 96}, {99, 19}}, 2},   {{{110, 3}, {160, 43}, {73, 135}}, 2},
      {{{2, 114}, {58, 163}, {13, 157}}, 2}};
  EXPECT_EQ(CheckBoolean(rings, 6, false), "");
}
// A thin sloped triangle of area 4 clipped to a window across it: moving
// its far corner onto the window's corner folded the clamped ring into a
// figure eight of two equal lobes, which no collinear vertex gave away.
TEST(SnapRound, ClippingAThinTriangleLeavesNoFoldedRing) {
  const std::vector<Ring> tri = {{{{132, 148}, {136, 118}, {140, 90}}, 1}};
  for (const Box& window : {Box(134, 109, 139, 134), Box(133, 100, 138, 140)}) {
    SCOPED_TRACE(std::to_string(window.x1) + " " + std::to_string(window.y1));
    oracle::OwnedList l;
    oracle::BuildList(l.list, tri);
    ClipToWindow(l.list, window, false);
    const Rings clipped = oracle::ResultRings(l.list);
    EXPECT_EQ(StructureFault(clipped), "");
    EXPECT_LE(oracle::TotalArea2(clipped), oracle::Area2(tri[0].pts));
  }
}

// ---------------------------------------------------------------------------
// Completeness of the crossing search: once snapped, no two edges of a list
// cross away from a shared vertex (every crossing is a hot pixel, and every
// edge through one takes its vertex), judged by brute force over all pairs.

// A list of loose segments, each a two-vertex ring.
void AddSegment(PSList& list, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  PSPoint* a = PushPoint(list, x1, y1);
  PSPoint* b = PushPoint(list, x2, y2);
  a->next = a->prev = b;
  b->next = b->prev = a;
  a->flags = b->flags = 0;
}

// Whether the crossing point of two properly crossing segments is a grid
// point.
bool CrossOnTheGrid(const Point& a, const Point& b, const Point& c, const Point& d) {
  const i128 adx = int64_t(b.x) - a.x, ady = int64_t(b.y) - a.y;
  const i128 cdx = int64_t(d.x) - c.x, cdy = int64_t(d.y) - c.y;
  const i128 den = adx * cdy - ady * cdx;
  const i128 t = (i128(c.x) - a.x) * cdy - (i128(c.y) - a.y) * cdx;
  return (i128(a.x) * den + t * adx) % den == 0 && (i128(a.y) * den + t * ady) % den == 0;
}

// The first two edges of the list that still cross off the grid (on the
// grid the crossing pass splits them exactly), or "".
std::string RemainingCrossing(const PSList& list) {
  std::vector<std::pair<Point, Point>> edges;
  for (const PSPoint* p = list.head; p; p = p->link)
    edges.push_back({Point(p->x, p->y), Point(p->next->x, p->next->y)});
  for (size_t i = 0; i < edges.size(); ++i)
    for (size_t j = i + 1; j < edges.size(); ++j)
      if (ProperlyCross(edges[i].first, edges[i].second, edges[j].first, edges[j].second) &&
          !CrossOnTheGrid(edges[i].first, edges[i].second, edges[j].first, edges[j].second))
        return "(" + std::to_string(edges[i].first.x) + "," + std::to_string(edges[i].first.y) +
               ")-(" + std::to_string(edges[i].second.x) + "," +
               std::to_string(edges[i].second.y) + ") still crosses (" +
               std::to_string(edges[j].first.x) + "," + std::to_string(edges[j].first.y) +
               ")-(" + std::to_string(edges[j].second.x) + "," +
               std::to_string(edges[j].second.y) + ")";
  return "";
}

// Horizontal runs that end where others begin, collinear overlaps and a
// diagonal through those ends: the search has to exchange the neighbours
// that an ending edge brings together before the edges of the same column
// join the order, or it loses its order and misses crossings further on.
// Cut from a leaf environment: the diagonal passes through the shared end
// of two runs at y = -31 and on across a bundle of overlapping runs at
// y = -15, where its crossing (-100, -15) is a hot pixel that a nearly
// level edge passing half a unit above must take.
TEST(SnapRound, CrossingsBeyondAnEndingRunAreHotPixels) {
  oracle::OwnedList l;
  const int32_t segs[][4] = {
      {-130, -45, -72, 13}, {-134, -15, -94, -15}, {-114, -15, -74, -15},
      {-116, -15, -76, -15}, {-117, -15, -97, -15}, {-156, -31, -116, -31},
      {-124, -31, -104, -31}, {-116, -31, -76, -31}, {-114, -31, -74, -31},
      {-156, -30, -116, -30}, {-123, -30, -83, -30}, {-114, -30, -74, -30},
      {0, 0, 3, 1}, {0, 1, 3, 0}};  // one crossing off the grid
  for (const auto& s : segs) AddSegment(l.list, s[0], s[1], s[2], s[3]);
  AddSegment(l.list, -110, -14, -90, -15);
  const PSPoint* level = l.list.head;  // its end (-90, -15)
  EXPECT_GT(SnapRoundCrossings(l.list), 0);
  EXPECT_EQ(RemainingCrossing(l.list), "");
  bool taken = false;
  const PSPoint* p = level;
  do {
    taken = taken || (p->x == -100 && p->y == -15);
    p = p->next;
  } while (p != level);
  EXPECT_TRUE(taken) << "the edge passing (-100, -14.5) kept clear of the hot pixel";
}


// The snap-rounding property on loose segments, judged by brute force. The
// hot pixels are the input vertices and the input crossings rounded half
// up. Once some crossing lies off the grid: every vertex of a snapped
// segment lies within half a unit (on each axis) of its input segment; no
// two output edges cross away from their ends; and no output edge passes
// through the pixel (the half-open unit square [x - 1/2, x + 1/2) x
// [y - 1/2, y + 1/2)) of a hot pixel it does not hold, unless holding it
// would move the segment more than half a unit from its input (a piece may
// lean into a pixel its input segment kept clear of; taking those let
// edges creep along rows of pixels). Otherwise the list is left as it was.
using Seg4 = std::array<int32_t, 4>;

// Whether the segment a-b has a point in the half-open pixel of h, in
// doubled coordinates: the segment clipped to the closed square (exact
// fractions of its parameter), then the clipped part must not lie wholly on
// the square's right or top side.
bool PassesPixel(const Point& a, const Point& b, const Point& h) {
  // Parametrise p(t) = A + t (B - A), t in [0, 1], as exact fractions.
  const i128 ax = 2 * i128(a.x), ay = 2 * i128(a.y), bx = 2 * i128(b.x), by = 2 * i128(b.y);
  const i128 x1 = 2 * i128(h.x) - 1, x2 = x1 + 2, y1 = 2 * i128(h.y) - 1, y2 = y1 + 2;
  // t range as fractions lo = ln/ld, hi = hn/hd (denominators positive).
  i128 ln = 0, ld = 1, hn = 1, hd = 1;
  auto clip = [&](i128 p0, i128 d, i128 lo, i128 hi) {
    // lo <= p0 + t d <= hi
    if (d == 0) return p0 >= lo && p0 <= hi;
    i128 n1 = lo - p0, n2 = hi - p0, dd = d;
    if (dd < 0) {
      std::swap(n1, n2);
      n1 = -n1;
      n2 = -n2;
      dd = -dd;
    }
    if (n1 * ld > ln * dd) {
      ln = n1;
      ld = dd;
    }
    if (n2 * hd < hn * dd) {
      hn = n2;
      hd = dd;
    }
    return ln * hd <= hn * ld;
  };
  if (!clip(ax, bx - ax, x1, x2) || !clip(ay, by - ay, y1, y2)) return false;
  // The clipped part misses the half-open pixel only when all of it lies on
  // its right side (x == x2) or all on its top side (y == y2).
  auto on = [&](i128 n, i128 d, i128 p0, i128 dv, i128 side) {
    return p0 * d + n * dv == side * d;
  };
  const bool right = on(ln, ld, ax, bx - ax, x2) && on(hn, hd, ax, bx - ax, x2);
  const bool top = on(ln, ld, ay, by - ay, y2) && on(hn, hd, ay, by - ay, y2);
  return !right && !top;
}

// Whether the segment a-b touches the closed unit square around h.
bool TouchesSquare(const Point& a, const Point& b, const Point& h) {
  const i128 ax = 2 * i128(a.x), ay = 2 * i128(a.y), bx = 2 * i128(b.x), by = 2 * i128(b.y);
  const i128 x1 = 2 * i128(h.x) - 1, x2 = x1 + 2, y1 = 2 * i128(h.y) - 1, y2 = y1 + 2;
  if (std::max(ax, bx) < x1 || std::min(ax, bx) > x2) return false;
  if (std::max(ay, by) < y1 || std::min(ay, by) > y2) return false;
  int pos = 0, neg = 0;
  for (const auto& [cx, cy] : {std::pair{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}) {
    const i128 o = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    pos += o > 0;
    neg += o < 0;
  }
  return pos < 4 && neg < 4;
}

// The snapped list holds one ring per input segment; ends[i] is a vertex of
// the ring of input[i].
std::string SnapPropertyFault(const std::vector<Seg4>& input,
                              const std::vector<const PSPoint*>& ends) {
  std::vector<Point> hot;
  bool offGrid = false;
  for (const Seg4& s : input) {
    hot.push_back(Point(s[0], s[1]));
    hot.push_back(Point(s[2], s[3]));
  }
  for (size_t i = 0; i < input.size(); ++i)
    for (size_t j = i + 1; j < input.size(); ++j) {
      const Point a(input[i][0], input[i][1]), b(input[i][2], input[i][3]);
      const Point c(input[j][0], input[j][1]), d(input[j][2], input[j][3]);
      if (!ProperlyCross(a, b, c, d)) continue;
      const i128 adx = i128(b.x) - a.x, ady = i128(b.y) - a.y;
      const i128 cdx = i128(d.x) - c.x, cdy = i128(d.y) - c.y;
      i128 den = adx * cdy - ady * cdx;
      i128 t = (i128(c.x) - a.x) * cdy - (i128(c.y) - a.y) * cdx;
      if (den < 0) {
        den = -den;
        t = -t;
      }
      const i128 xn = i128(a.x) * den + t * adx, yn = i128(a.y) * den + t * ady;
      if (xn % den != 0 || yn % den != 0) offGrid = true;
      auto halfUp = [&](i128 n) {
        const i128 m = 2 * n + den, q2 = 2 * den;
        return int32_t(m / q2 - ((m % q2 != 0 && m < 0) ? 1 : 0));
      };
      hot.push_back(Point(halfUp(xn), halfUp(yn)));
    }
  std::sort(hot.begin(), hot.end(), [](const Point& u, const Point& v) {
    return u.x != v.x ? u.x < v.x : u.y < v.y;
  });
  hot.erase(std::unique(hot.begin(), hot.end()), hot.end());
  auto text = [](const Point& a, const Point& b) {
    return "(" + std::to_string(a.x) + "," + std::to_string(a.y) + ")-(" + std::to_string(b.x) +
           "," + std::to_string(b.y) + ")";
  };
  struct Piece {
    Point a, b;
    size_t from;
  };
  std::vector<Piece> pieces;
  for (size_t i = 0; i < ends.size(); ++i) {
    const PSPoint* p = ends[i];
    size_t guard = 0;
    do {
      if (++guard > 4 * hot.size() + 8) return "ring of input " + std::to_string(i) + " is open";
      const Point a(p->x, p->y), b(p->next->x, p->next->y);
      if (!offGrid && p->next->next != p) return "input " + std::to_string(i) + " changed";
      if (!(a == b)) pieces.push_back({a, b, i});
      p = p->next;
    } while (p != ends[i]);
  }
  if (!offGrid) return "";
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& e = pieces[i];
    const Point u(input[e.from][0], input[e.from][1]), w(input[e.from][2], input[e.from][3]);
    // Each vertex within half a unit (on each axis) of its input segment.
    if (!TouchesSquare(u, w, e.a))
      return text(e.a, e.b) + " moved away from " + text(u, w);
    for (size_t j = i + 1; j < pieces.size(); ++j)
      if (ProperlyCross(e.a, e.b, pieces[j].a, pieces[j].b))
        return text(e.a, e.b) + " crosses " + text(pieces[j].a, pieces[j].b);
    for (const Point& h : hot)
      if (!(h == e.a) && !(h == e.b) && PassesPixel(e.a, e.b, h) && TouchesSquare(u, w, h))
        return text(e.a, e.b) + " (from " + text(u, w) + ") passes hot pixel (" +
               std::to_string(h.x) + "," + std::to_string(h.y) + ")";
  }
  return "";
}

std::string SnapSegments(const std::vector<Seg4>& segs) {
  oracle::OwnedList l;
  std::vector<const PSPoint*> ends;
  for (const Seg4& s : segs) {
    AddSegment(l.list, s[0], s[1], s[2], s[3]);
    ends.push_back(l.list.head);
  }
  SnapRoundCrossings(l.list);
  return SnapPropertyFault(segs, ends);
}

// A steep edge cut by a short diagonal pair whose crossing (8.5, 3.5)
// rounds to (9, 4): every edge through that pixel has to take it, pieces
// made by snapping included, or a piece is left crossing another.
TEST(SnapRound, EveryPieceThroughAHotPixelTakesIt) {
  const std::vector<Seg4> segs = {
      {11, 1, 8, 4},   {17, 3, 8, 3},   {18, 15, 12, 9}, {12, 7, 9, 4},   {1, 8, 1, 1},
      {11, 1, 10, 1},  {12, 11, 8, 7},  {3, 14, 10, 1},  {21, 3, 20, 3},  {18, 3, 10, 3},
      {5, 13, 5, 4},   {22, 0, 19, 0},  {6, 2, 3, 2},    {7, 3, 6, 2},    {32, 0, 21, 0},
      {10, 5, 6, 1},   {18, 8, 15, 5},  {6, 21, 0, 15},  {7, 10, 3, 6},   {19, 9, 21, 14},
      {28, 3, 21, 3},  {15, 1, 7, 1},   {19, 5, 14, 10}, {12, 2, 0, 2},   {33, 0, 30, 1},
      {33, 1, 30, 0}};
  EXPECT_EQ(SnapSegments(segs), "");
}

// Small random sets of loose segments: any-angle, 45-degree, and bundles of
// nearly coincident copies, some far from the origin (near +-2^30).
TEST(SnapRound, RandomSegmentSetsKeepTheSnapProperty) {
  std::mt19937 rng(20261211);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  uint32_t failures = 0;
  const uint32_t count = 6000;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<Seg4> segs;
    const int n = pick(3, 10);
    while (int(segs.size()) < n) {
      Seg4 s;
      switch (i % 3) {
        case 0:  // any angle
          s = {pick(0, 16), pick(0, 16), pick(0, 16), pick(0, 16)};
          break;
        case 1: {  // 45 degrees and axis-parallel
          static const int dirs[8][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1},
                                         {-1, 0}, {0, -1}, {-1, -1}, {-1, 1}};
          const int d = pick(0, 7), len = pick(1, 10);
          const int x = pick(0, 16), y = pick(0, 16);
          s = {x, y, x + dirs[d][0] * len, y + dirs[d][1] * len};
          break;
        }
        default:  // a segment and copies with ends moved by a unit
          if (segs.empty() || pick(0, 2) == 0) {
            s = {pick(0, 24), pick(0, 24), pick(0, 24), pick(0, 24)};
          } else {
            s = segs[size_t(pick(0, int(segs.size()) - 1))];
            for (int32_t& c : s) c += pick(-1, 1);
          }
      }
      if (s[0] == s[2] && s[1] == s[3]) continue;
      segs.push_back(s);
    }
    if (i % 7 == 0) {
      const int32_t dx = pick(0, 1) ? (1 << 30) : -(1 << 30), dy = pick(0, 1) ? (1 << 30) : -(1 << 30);
      for (Seg4& s : segs) {
        s[0] += dx;
        s[2] += dx;
        s[1] += dy;
        s[3] += dy;
      }
    }
    const std::string f = SnapSegments(segs);
    if (!f.empty() && ++failures <= 5) {
      std::string desc;
      for (const Seg4& s : segs)
        desc += " (" + std::to_string(s[0]) + "," + std::to_string(s[1]) + ")-(" +
                std::to_string(s[2]) + "," + std::to_string(s[3]) + ")";
      ADD_FAILURE() << "case " << i << ": " << f << "\n " << desc;
    }
  }
  EXPECT_EQ(failures, 0u) << "failed cases out of " << count;
}

// ---------------------------------------------------------------------------
// Edges that pass near a vertex without meeting it. Against an axis-parallel
// edge the meeting point is found rounded to the grid, so an edge passing
// within half a unit of the other's end seems to meet it there; the
// crossing pass used to split the edge at that vertex, bending it onto a
// point it never touched. Only the edge next to the vertex in the sweep was
// bent, not the edges coincident with it, so a ring and the band along one
// of its edges parted there and a sliver of the ring was kept.

// Whether the edges of the rings cross off the grid anywhere.
bool CrossesOffTheGrid(const std::vector<Ring>& rings) {
  oracle::OwnedList l;
  oracle::BuildList(l.list, rings);
  bool offGrid = false;
  SnapRoundCrossings(l.list, &offGrid);
  return offGrid;
}

// Rings whose edges meet only on grid points: nothing is rounded, so the
// result is exact, judged against the area of the inside rule by slabs.
TEST(SnapRound, EdgesPassingNearAVertexAreNotBentOntoIt) {
  const std::vector<Reproducer> cases = {
      // (122,32) is 0.45 left of (119,13)-(123,35), at the end of the level
      // edge (122,32)-(120,32): the corner (119,13),(123,35),(122,32) was cut
      // off the quadrilateral.
      {"merge of a triangle inside a quadrilateral, its corner just inside an edge",
       0,
       {{{{89, 40}, {102, 16}, {119, 13}, {123, 35}}, 1},
        {{{122, 32}, {120, 32}, {103, 22}}, 1}}},
      {"OR of the same in two layers",
       2,
       {{{{89, 40}, {102, 16}, {119, 13}, {123, 35}}, 1},
        {{{122, 32}, {120, 32}, {103, 22}}, 2}}},
      // A shrunk ring built as the ring less the bands of its edges, as
      // snap rounding leaves it: the ring's edge (119,13)-(123,35) and the
      // first side of its band coincide; the band of the edge before it has
      // the level edge (122,32)-(120,32). The ring's edge alone was bent
      // onto (122,32), and the sliver (119,13),(123,35),(122,32) was kept.
      {"ring less the bands of its edges",
       6,
       {{{{99, 82}, {100, 103}, {80, 96}, {80, 95}, {62, 89}, {71, 72}, {78, 59}, {89, 40},
          {99, 21}, {100, 19}, {102, 17}, {102, 16}, {103, 16}, {119, 13}, {123, 35},
          {128, 60}, {107, 47}, {106, 46}, {96, 40}, {98, 64}}, 1},
        {{{80, 95}, {62, 89}, {69, 71}, {71, 72}, {79, 75}, {90, 79}, {99, 82}, {107, 85},
          {100, 103}, {80, 96}}, 2},
        {{{102, 17}, {102, 16}, {103, 16}, {119, 25}, {116, 30}, {114, 33}, {107, 47},
          {106, 49}, {98, 64}, {90, 79}, {80, 95}, {80, 96}, {79, 98}, {62, 89}, {71, 72},
          {78, 59}, {89, 40}, {99, 21}, {100, 19}}, 2},
        {{{102, 17}, {102, 16}, {103, 16}, {119, 13}, {122, 32}, {120, 32}, {114, 33},
          {105, 35}, {104, 27}, {103, 22}}, 2},
        {{{103, 16}, {119, 13}, {123, 35}, {128, 60}, {109, 64}, {106, 49}, {106, 46},
          {102, 30}, {101, 21}, {100, 19}, {100, 17}, {102, 17}, {102, 16}}, 2},
        {{{106, 46}, {96, 40}, {102, 30}, {104, 27}, {106, 24}, {116, 30}, {120, 32},
          {123, 35}, {138, 44}, {128, 60}, {107, 47}}, 2},
        {{{89, 40}, {96, 40}, {98, 64}, {99, 82}, {100, 103}, {81, 104}, {80, 96}, {80, 95},
          {79, 75}, {78, 59}, {77, 41}}, 2},
        {{{89, 40}, {77, 41}, {77, 38}, {77, 21}, {99, 21}, {101, 21}, {102, 21}, {103, 22},
          {106, 24}, {104, 27}, {102, 30}, {96, 40}}, 2}}},
  };
  for (const Reproducer& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(CrossesOffTheGrid(c.rings));
    oracle::OwnedList res;
    const Rings result = oracle::RunBoolean(c.rings, c.code, res.list);
    EXPECT_EQ(StructureFault(result), "");
    int64_t dx, dy;
    const std::vector<Ring> in0 = ToOrigin(c.rings, dx, dy);
    Rings res0 = result;
    for (auto& r : res0)
      for (Point& p : r) {
        p.x = int32_t(p.x - dx);
        p.y = int32_t(p.y - dy);
      }
    EXPECT_NEAR(double((long double)oracle::TotalArea2(res0) / 2),
                double(oracle::SlabArea(in0, c.code)), 1e-6);
  }
}

// The crossing pass on random rings whose edges meet only on grid points
// (axis-parallel, 45-degree and any-angle edges on a small grid, so that
// many pass within half a unit of a vertex): every vertex it puts on an
// edge lies exactly on that edge.
TEST(SnapRound, CrossingPassSplitsEdgesOnlyWhereTheyMeet) {
  std::mt19937 rng(20261214);
  auto uniform = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<Ring> rings;
    const int n = uniform(2, 4);
    for (int k = 0; k < n; ++k) {
      std::vector<Point> r;
      if (uniform(0, 2) == 0) {
        const int32_t x = uniform(0, 10), y = uniform(0, 10);
        r = oracle::Rect(x, y, x + uniform(1, 6), y + uniform(1, 6));
      } else {
        r = {{uniform(0, 12), uniform(0, 12)}, {uniform(0, 12), uniform(0, 12)},
             {uniform(0, 12), uniform(0, 12)}};
      }
      if (oracle::Area2(r) == 0) continue;
      rings.push_back({r, uniform(1, 2)});
    }
    if (rings.size() < 2 || CrossesOffTheGrid(rings)) continue;
    ++checked;
    oracle::OwnedList l;
    oracle::BuildList(l.list, rings);
    struct InputEdge {
      const PSPoint* from;
      const PSPoint* to;
      Point a, b;
    };
    std::vector<InputEdge> edges;
    for (const PSPoint* p = l.list.head; p; p = p->link)
      edges.push_back({p, p->next, Point(p->x, p->y), Point(p->next->x, p->next->y)});
    BooleanSweep(l.list, nullptr, BooleanOpCode::CrossingPass, false);
    for (const InputEdge& e : edges)
      for (const PSPoint* v = e.from->next; v != e.to; v = v->next) {
        const i128 side = i128(int64_t(e.b.x) - e.a.x) * (int64_t(v->y) - e.a.y) -
                          i128(int64_t(e.b.y) - e.a.y) * (int64_t(v->x) - e.a.x);
        const bool within = std::min(e.a.x, e.b.x) <= v->x && v->x <= std::max(e.a.x, e.b.x) &&
                            std::min(e.a.y, e.b.y) <= v->y && v->y <= std::max(e.a.y, e.b.y);
        ASSERT_TRUE(side == 0 && within)
            << "case " << i << ": (" << e.a.x << "," << e.a.y << ")-(" << e.b.x << ","
            << e.b.y << ") split at (" << v->x << "," << v->y << ")";
      }
  }
  EXPECT_GT(checked, 5000);
}

}  // namespace
}  // namespace velmar
