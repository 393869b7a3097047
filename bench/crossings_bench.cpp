// Booleans of any-angle rings with very many crossings, to read how the
// time grows with the number of crossings k.
//
// Star: one ring of n edges (n odd) whose vertices lie on a circle of
// radius 1,000,000 units, each joined to the vertex (n - 1) / 2 steps on:
// every edge crosses every other not next to it near the centre, about
// n^2 / 2 crossings, most of them off the grid and packed close together.
// Tangle: one ring through m random vertices of a 2,000,000-unit square,
// its edges crossing at random places all over it; m is chosen so that the
// crossings are about those of the star of the same argument.
//
// Each case is timed for the merge of the ring (code OR1, rings out) and for
// the split at the crossings alone (SettleCrossings: snap rounding and the
// crossing pass). The crossing count k (counted once, untimed, by testing
// every pair of edges) and the vertices of the result stand beside the time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "foundation/box.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"

namespace {

using velmar::BooleanOpCode;
using velmar::PSList;

struct Vertex {
  int32_t x, y;
};

std::vector<Vertex> Star(int n) {
  std::vector<Vertex> v;
  const int step = (n - 1) / 2;
  for (int i = 0, k = 0; i < n; ++i, k = (k + step) % n) {
    const double a = 2 * M_PI * k / n;
    v.push_back(Vertex{int32_t(std::lround(1e6 * std::cos(a))),
                       int32_t(std::lround(1e6 * std::sin(a)))});
  }
  return v;
}

// m random vertices: about m^2 / 2 * 0.17 crossings (the chance that two
// random segments of a square cross), so m = 2.4 n matches a star of n.
std::vector<Vertex> Tangle(int n) {
  const int m = int(2.4 * n);
  std::mt19937_64 rng(0x5eed0000u + n);
  std::uniform_int_distribution<int32_t> pos(-1000000, 1000000);
  std::vector<Vertex> v;
  for (int i = 0; i < m; ++i) v.push_back(Vertex{pos(rng), pos(rng)});
  return v;
}

// Pairs of edges of the ring that cross properly (away from their ends).
int64_t CountCrossings(const std::vector<Vertex>& v) {
  const size_t n = v.size();
  auto orient = [](const Vertex& a, const Vertex& b, const Vertex& c) {
    const __int128 d = __int128(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) -
                       __int128(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
  };
  int64_t k = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const Vertex &a = v[i], &b = v[(i + 1) % n], &c = v[j], &d = v[(j + 1) % n];
      const int o1 = orient(a, b, c), o2 = orient(a, b, d);
      const int o3 = orient(c, d, a), o4 = orient(c, d, b);
      if (o1 * o2 < 0 && o3 * o4 < 0) ++k;
    }
  return k;
}

void Build(PSList& list, const std::vector<Vertex>& v) {
  velmar::PSPoint* first = nullptr;
  velmar::PSPoint* last = nullptr;
  for (const Vertex& p : v) {
    velmar::PSPoint* q = velmar::PushPoint(list, p.x, p.y);
    if (last) velmar::LinkPoints(last, q);
    else first = q;
    last = q;
  }
  velmar::LinkPoints(last, first);
  list.ringCount = 1;
}

enum class Shape { kStar, kTangle };
enum class Work { kMerge, kSplit };

void Run(benchmark::State& state, Shape shape, Work work) {
  const int n = int(state.range(0));
  const std::vector<Vertex> v = shape == Shape::kStar ? Star(n) : Tangle(n);
  const int64_t k = CountCrossings(v);
  int64_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    velmar::ResetPointPool();
    PSList in, out;
    Build(in, v);
    state.ResumeTiming();
    if (work == Work::kMerge) {
      velmar::BooleanSweep(in, &out, BooleanOpCode::Merge, false);
      points = out.pointCount;
    } else {
      velmar::SettleCrossings(in);
      points = in.pointCount;
    }
    state.PauseTiming();
    velmar::ClearPointList(in);
    velmar::ClearPointList(out);
    state.ResumeTiming();
  }
  state.counters["edges"] = double(v.size());
  state.counters["k"] = double(k);
  state.counters["points"] = double(points);
  velmar::ResetPointPool();
}

void BM_StarMerge(benchmark::State& s) { Run(s, Shape::kStar, Work::kMerge); }
void BM_StarSplit(benchmark::State& s) { Run(s, Shape::kStar, Work::kSplit); }
void BM_TangleMerge(benchmark::State& s) { Run(s, Shape::kTangle, Work::kMerge); }
void BM_TangleSplit(benchmark::State& s) { Run(s, Shape::kTangle, Work::kSplit); }

BENCHMARK(BM_StarMerge)->Arg(101)->Arg(301)->Arg(1001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarSplit)->Arg(101)->Arg(301)->Arg(1001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangleMerge)->Arg(101)->Arg(301)->Arg(1001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangleSplit)->Arg(101)->Arg(301)->Arg(1001)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
