// Any-angle OR of random triangles, see BM_TrianglesOr below; stacks of
// identical shapes, see BM_StackedTrianglesOr, BM_StackedHolesCut and
// BM_StackedRingsFractured.
//
// Scan-line booleans on 100,000 + 100,000 random rectangles (sides 100 to
// 5000 units in a 2,000,000-unit square, fixed seed): AND, OR, XOR of the two
// sets and the merge of all 200,000 as one layer; and the relational
// classification of the two sets followed by the OVER ring selection. Each
// run sorts its input, sweeps, and joins the result into rings. The result's ring count and area
// are reported as counters and printed once per operation.
//
// Argument 0 builds every input from a fresh point pool (the points of a
// ring lie together in memory); argument 1 builds it from points recycled
// through the pool's free list by a previous run of the same operation, as
// in a long session, where the vertices of one ring lie far apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_rects.h"
#include "foundation/box.h"
#include "geometry/boolean_sweep.h"
#include "geometry/fracture.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "geometry/relational.h"

namespace {

using velmar::BooleanOpCode;
using velmar::Box;
using velmar::PSList;
using velmar::Point;

constexpr int kRectsPerLayer = 100000;

const std::vector<Box>& Rects() {
  static const std::vector<Box> rects = velmar::bench::RandomRects(2 * kRectsPerLayer);
  return rects;
}

void Build(PSList& list, bool twoLayers) {
  const std::vector<Box>& rects = Rects();
  for (size_t i = 0; i < rects.size(); ++i)
    velmar::BoxToRing(list, rects[i], twoLayers && i >= size_t(kRectsPerLayer));
}

// Ring count and area of the last result, taken untimed.
struct SweepResult {
  int32_t rings = 0;
  long double area = 0;

  // Counts the rings and area of out, then frees both lists.
  void Take(benchmark::State& state, PSList& in, PSList& out) {
    state.PauseTiming();
    velmar::CountRings(out);
    rings = out.ringCount;
    area = velmar::ListArea(out);
    velmar::ClearPointList(in);
    velmar::ClearPointList(out);
    state.ResumeTiming();
  }
  void Report(benchmark::State& state) const {
    state.counters["rings"] = rings;
    state.counters["area"] = static_cast<double>(area);
  }
};

void RunOperation(benchmark::State& state, BooleanOpCode code, const char* name) {
  const bool twoLayers = code != BooleanOpCode::Merge;
  SweepResult result;
  const bool recycled = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    PSList in, out;
    velmar::ResetPointPool();
    Build(in, twoLayers);
    if (recycled) {
      velmar::BooleanSweep(in, &out, code, false);
      velmar::ClearPointList(in);
      velmar::ClearPointList(out);
      Build(in, twoLayers);
    }
    state.ResumeTiming();
    velmar::BooleanSweep(in, &out, code, false);
    result.Take(state, in, out);
  }
  result.Report(state);
  static bool printed[16] = {};
  if (!printed[int(code) & 15]) {
    printed[int(code) & 15] = true;
    std::printf("%s: %d rings, area %.0Lf\n", name, result.rings, result.area);
  }
  velmar::ResetPointPool();
}

void BM_And(benchmark::State& s) { RunOperation(s, BooleanOpCode::And, "AND"); }
void BM_Or(benchmark::State& s) { RunOperation(s, BooleanOpCode::Or, "OR"); }
void BM_Xor(benchmark::State& s) { RunOperation(s, BooleanOpCode::Xor, "XOR"); }
void BM_Merge(benchmark::State& s) { RunOperation(s, BooleanOpCode::Merge, "merge"); }

// A triangle as a ring of the first operand, or of the second.
void PushTriangle(PSList& in, const std::array<Point, 3>& t, bool second) {
  velmar::PushRing(in, t.data(), t.size());
  // PushRing puts the vertices at the head of the link chain.
  if (second) {
    velmar::PSPoint* p = in.head;
    for (int k = 0; k < 3; ++k, p = p->link) p->flags = velmar::PSPointFlags::SecondLayer;
  }
}

// Any-angle input: random triangles (vertices up to 5000 units from a
// random corner), the argument giving the triangles per layer, on a square
// whose side grows with the square root of the count (2,000,000 units for
// 100,000 per layer), so that the density, and with it the crossings per
// triangle, stays the same. OR of the two layers; input built untimed.
void BM_TrianglesOr(benchmark::State& state) {
  const int64_t perLayer = state.range(0);
  const double side = 2000000.0 * std::sqrt(double(perLayer) / 100000.0);
  SweepResult result;
  for (auto _ : state) {
    state.PauseTiming();
    velmar::ResetPointPool();
    PSList in, out;
    std::mt19937_64 rng(0x7217a9);
    std::uniform_int_distribution<int32_t> pos(0, int32_t(side));
    std::uniform_int_distribution<int32_t> off(0, 5000);
    for (int64_t i = 0; i < 2 * perLayer; ++i) {
      const int32_t x = pos(rng), y = pos(rng);
      // Drawn in this order, the layout stays the one measured before.
      const int32_t by = y + off(rng) / 4, bx = x + off(rng);
      const int32_t cy = y + off(rng), cx = x + off(rng) / 4;
      PushTriangle(in, {Point(x, y), Point(bx, by), Point(cx, cy)}, i >= perLayer);
    }
    state.ResumeTiming();
    velmar::BooleanSweep(in, &out, BooleanOpCode::Or, false);
    result.Take(state, in, out);
  }
  result.Report(state);
  velmar::ResetPointPool();
}

BENCHMARK(BM_TrianglesOr)
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond);

// Relate and select, timed: the classification of both operands of the
// list that build makes, then the rings of the first that overlap the
// second. Fresh pool only.
template <class Build>
void RunRelateOver(benchmark::State& state, Build build) {
  int32_t rings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PSList in, out;
    velmar::ResetPointPool();
    build(in);
    state.ResumeTiming();
    velmar::ClassifyPoints(in);
    velmar::RelationalSelect(in, out, velmar::RelationalCode::Over, false);
    state.PauseTiming();
    rings = out.ringCount;
    velmar::ClearPointList(in);
    velmar::ClearPointList(out);
    state.ResumeTiming();
  }
  state.counters["rings"] = rings;
  velmar::ResetPointPool();
}

void BM_RelateOver(benchmark::State& state) {
  RunRelateOver(state, [](PSList& in) { Build(in, true); });
}

// A square of side s with its lower left corner at (x, y) and holes
// (one to three, side by side) cut open by slits down to its bottom edge, a
// polygon with holes as a GDSII file stores it: the ring runs up a slit,
// round the hole and back down the same slit. Then turned or mirrored by one
// of the eight symmetries of the grid (sym) about the corner, so that the
// slits run down, up, left or right; the ring runs counter-clockwise.
std::vector<Point> KeyholeRing(int32_t x, int32_t y, int32_t s, int holes, int sym) {
  std::vector<Point> r = {{x, y}};
  const int32_t w = s / holes;
  const int32_t y0 = y + s / 4, y1 = y + s - s / 4;
  for (int i = 0; i < holes; ++i) {
    const int32_t x0 = x + i * w + w / 4, x1 = x + (i + 1) * w - w / 4;
    const int32_t b = (x0 + x1) / 2;
    const Point hole[] = {{b, y},   {b, y0},  {x0, y0}, {x0, y1},
                          {x1, y1}, {x1, y0}, {b, y0},  {b, y}};
    r.insert(r.end(), std::begin(hole), std::end(hole));
  }
  const Point rest[] = {{x + s, y}, {x + s, y + s}, {x, y + s}};
  r.insert(r.end(), std::begin(rest), std::end(rest));
  for (Point& p : r) {
    int32_t dx = p.x - x, dy = p.y - y;
    if (sym & 1) dx = -dx;
    if (sym & 2) dy = -dy;
    if (sym & 4) std::swap(dx, dy);
    p = Point(x + dx, y + dy);
  }
  if (velmar::PolygonArea2(r.data(), r.size()) < 0) std::reverse(r.begin(), r.end());
  return r;
}

// Growth of the relational classification with the layout's size: the
// classification of both operands and the OVER selection of the first's
// rings. Layout 0: n random rectangles per operand (sides 100 to 5000
// units) in a square whose side grows with the square root of n, so that
// the density stays that of BM_RelateOver. Layout 1: n / 64 long
// horizontal bars (each across the whole square) as the first operand and
// n small squares between and on them as the second: every column of the
// squares sees all the bars. Layout 2: layout 0 with C shapes opening to
// the right (bars a quarter of the height thick) for the rectangles: a
// vertical line crosses each in up to four edges. A classification that
// costs the edges that change at a column grows with n log n; one that
// walks every passing edge at every column grows with n^1.5 on layouts 0
// and 2 and n^2 on layout 1. Layout 3: layout 0 with every other
// rectangle replaced by a square with holes cut open by slits
// (KeyholeRing: one hole, now and then two or three), the slits running in
// all four directions. Layout 4: each operand the merge of n random bars
// (2000 to 30000 by 200 to 2000 units, half of them lying, half standing),
// outer rings with the clockwise holes that the bars enclose.
void BM_RelateGrowth(benchmark::State& state) {
  const int layout = int(state.range(0));
  const int n = int(state.range(1));
  RunRelateOver(state, [&](PSList& in) {
    std::mt19937_64 rng(0x5eed2027 + layout);
    const int32_t square = int32_t(2000000.0 * std::sqrt(n / 100000.0)) + 10000;
    if (layout == 0) {
      std::uniform_int_distribution<int32_t> side(100, 5000), pos(0, square - 5000);
      for (int k = 0; k < 2 * n; ++k) {
        const int32_t x = pos(rng), y = pos(rng);
        velmar::BoxToRing(in, Box(x, y, x + side(rng), y + side(rng)), k >= n);
      }
    } else if (layout == 2) {
      std::uniform_int_distribution<int32_t> side(100, 5000), pos(0, square - 5000);
      for (int k = 0; k < 2 * n; ++k) {
        const int32_t x = pos(rng), y = pos(rng), w = side(rng), h = side(rng);
        const int32_t t = h / 4;
        const Point c[8] = {{x, y},         {x + w, y},         {x + w, y + t},
                            {x + t, y + t}, {x + t, y + h - t}, {x + w, y + h - t},
                            {x + w, y + h}, {x, y + h}};
        velmar::PushRing(in, c, 8);
        if (k >= n) {
          velmar::PSPoint* p = in.head;
          for (int i = 0; i < 8; ++i, p = p->link) p->flags |= velmar::PSPointFlags::SecondLayer;
        }
      }
    } else if (layout == 3) {
      std::uniform_int_distribution<int32_t> side(100, 5000), pos(0, square - 5000);
      std::uniform_int_distribution<int> sym(0, 7), holes(1, 8);
      for (int k = 0; k < 2 * n; ++k) {
        const int32_t x = pos(rng), y = pos(rng), w = side(rng), h = side(rng);
        const uint16_t flags = k >= n ? velmar::PSPointFlags::SecondLayer : 0;
        if (k % 2 == 0) {
          velmar::BoxToRing(in, Box(x, y, x + w, y + h), k >= n);
          continue;
        }
        const int m = holes(rng);
        const std::vector<Point> r =
            KeyholeRing(x, y, std::max(w, 16), m < 7 ? 1 : m - 5, sym(rng));
        velmar::PushRing(in, r.data(), r.size());
        velmar::PSPoint* p = in.head;
        for (size_t i = 0; i < r.size(); ++i, p = p->link) p->flags |= flags;
      }
    } else if (layout == 4) {
      // Each operand the merge of n bars (lying either way), made before
      // the timed run: merged rings with many clockwise holes.
      std::uniform_int_distribution<int32_t> len(2000, 30000), thick(200, 2000),
          pos(0, square - 30000);
      for (int op = 0; op < 2; ++op) {
        PSList bars, merged;
        for (int k = 0; k < n; ++k) {
          const int32_t x = pos(rng), y = pos(rng), a = len(rng), b = thick(rng);
          velmar::BoxToRing(bars, k % 2 ? Box(x, y, x + a, y + b) : Box(x, y, x + b, y + a),
                            false);
        }
        velmar::BooleanSweep(bars, &merged, BooleanOpCode::Merge, false);
        velmar::ClearPointList(bars);
        if (op == 1)
          for (velmar::PSPoint* p = merged.head; p; p = p->link)
            p->flags |= velmar::PSPointFlags::SecondLayer;
        velmar::SpliceList(in, merged);
      }
    } else {
      const int bars = std::max(1, n / 64);
      const int32_t pitch = std::max<int32_t>(4, square / bars);
      for (int k = 0; k < bars; ++k)
        velmar::BoxToRing(in, Box(0, k * pitch, square, k * pitch + pitch / 2), false);
      std::uniform_int_distribution<int32_t> pos(0, square - 100), side(10, 100);
      for (int k = 0; k < n; ++k) {
        const int32_t x = pos(rng), y = pos(rng), s = side(rng);
        velmar::BoxToRing(in, Box(x, y, x + s, y + s), true);
      }
    }
  });
}

// Stacks of identical shapes (a shape drawn many times, cells placed on
// one another): n copies of one any-angle triangle, half of them in each
// operand, ORed; and n copies of one rectangle, half in each operand,
// classified (with the OVER selection). Every edge of a copy coincides with
// the same edge of all the others. A sweep that searches a group of
// coincident edges one by one for the edge that ends, or that steps over
// the group for every edge entering it, grows with n^2.
void BM_StackedTrianglesOr(benchmark::State& state) {
  const int n = int(state.range(0));
  SweepResult result;
  for (auto _ : state) {
    state.PauseTiming();
    velmar::ResetPointPool();
    PSList in, out;
    for (int k = 0; k < n; ++k) {
      PushTriangle(in, {Point(0, 0), Point(1000, 300), Point(200, 900)}, k % 2 != 0);
    }
    state.ResumeTiming();
    velmar::BooleanSweep(in, &out, BooleanOpCode::Or, false);
    result.Take(state, in, out);
  }
  result.Report(state);
  velmar::ResetPointPool();
}

void BM_StackedRectsRelate(benchmark::State& state) {
  const int n = int(state.range(0));
  RunRelateOver(state, [&](PSList& in) {
    for (int k = 0; k < n; ++k) velmar::BoxToRing(in, Box(0, 0, 1000, 500), k % 2 != 0);
  });
}

// n copies of one any-angle ring with a hole in it (the hole clockwise).
void PushStackedRingsWithHoles(PSList& in, int n) {
  const Point rings[2][3] = {{Point(0, 0), Point(1000, 300), Point(200, 900)},
                             {Point(400, 300), Point(300, 500), Point(500, 400)}};
  for (int k = 0; k < n; ++k)
    for (const auto& r : rings) velmar::PushRing(in, r, 3);
}

// Times work(list) on the n stacked rings that push(list, n) builds,
// untimed; reports the points of the last result.
template <class Push, class Work>
void RunOnStackedRings(benchmark::State& state, int n, Push push, Work work) {
  int64_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    velmar::ResetPointPool();
    PSList in;
    push(in, n);
    state.ResumeTiming();
    work(in);
    state.PauseTiming();
    points = in.pointCount;
    velmar::ClearPointList(in);
    state.ResumeTiming();
  }
  state.counters["points"] = double(points);
  velmar::ResetPointPool();
}

// The stacked rings with their holes cut open (code 25). Every vertex of a
// copy lies on the same place as that of all the others: a cut that walks,
// at each vertex, every edge through its place grows with n^2.
void BM_StackedHolesCut(benchmark::State& state) {
  RunOnStackedRings(state, int(state.range(0)), PushStackedRingsWithHoles, [](PSList& in) {
    velmar::BooleanSweep(in, nullptr, BooleanOpCode::CutHoles, false);
  });
}

// n copies of one ring with 45-degree edges, every other one with a hole,
// each copy started at the next vertex.
void PushStacked45DegreeRings(PSList& in, int n) {
  const std::array<Point, 4> outer = {Point(0, 0), Point(600, 0), Point(900, 300), Point(300, 300)};
  const std::array<Point, 4> hole = {Point(300, 100), Point(400, 200), Point(600, 200),
                                     Point(500, 100)};
  for (int k = 0; k < n; ++k) {
    std::array<Point, 4> o = outer, h = hole;
    std::rotate(o.begin(), o.begin() + k % 4, o.end());
    std::rotate(h.begin(), h.begin() + k % 4, h.end());
    velmar::PushRing(in, o.data(), o.size());
    if (k % 2 == 0) velmar::PushRing(in, h.data(), h.size());
  }
}

// Stacked rings fractured vertically in the fracture command's form: the
// any-angle rings with holes (shape 0), or the 45-degree ones (shape 1),
// where the cuts use up the edges they end on. The sweep removes every
// edge by its ends' positions from a group of coincident edges, and every
// vertex is cut to the boundary past the edges through its place: searches
// that walk the group, or every edge through the place, grow with n^2.
void BM_StackedRingsFractured(benchmark::State& state) {
  RunOnStackedRings(state, int(state.range(1)),
                    state.range(0) != 0 ? PushStacked45DegreeRings : PushStackedRingsWithHoles,
                    [](PSList& in) { velmar::FractureVertical(in, 1); });
}

BENCHMARK(BM_And)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Or)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelateOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelateGrowth)
    ->ArgNames({"layout", "n"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {20000, 100000, 200000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackedTrianglesOr)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackedRectsRelate)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackedHolesCut)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackedRingsFractured)
    ->ArgNames({"shape", "n"})
    ->ArgsProduct({{0, 1}, {1000, 2000, 4000, 8000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
