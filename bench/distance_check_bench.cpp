// Distance checks on the 100,000 + 100,000 random rectangles of
// boolean_bench (sides 100 to 5000 units in a 2,000,000-unit square, same
// seed), each layer merged once beforehand as the commands merge a library
// layer. Each run copies its input untimed, then sorts it and runs the
// sweep (timed): SPACE and WIDTH of the merged 200,000 rectangles at 200,
// ENC of the second 100,000 enclosed by the first. Next to them: the merge
// of the same layer, and the band checks (edge index, per-edge band
// queries) of the layer rotated by a small angle (edges at any angle), and
// the enclosure split (SplitEnclosed) of the second merged 100,000 by the
// first, once whole and as many small splits of a few rectangles each (as
// hierarchical checks split per cell).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "foundation/box.h"
#include "geometry/boolean_sweep.h"
#include "geometry/edge_index.h"
#include "geometry/inside_split.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "geometry/scan_sweep.h"
#include "geometry/space_sweep.h"

namespace {

using velmar::PSList;

constexpr int32_t kRule = 200;

const std::vector<velmar::Box>& Rects() {
  static const std::vector<velmar::Box> rects = [] {
    std::vector<velmar::Box> r;
    std::mt19937_64 rng(0x5eed2024);
    std::uniform_int_distribution<int32_t> side(100, 5000);
    std::uniform_int_distribution<int32_t> pos(0, 2000000);
    for (int i = 0; i < 200000; ++i) {
      const int32_t w = side(rng), h = side(rng);
      const int32_t x = pos(rng) % (2000000 - w), y = pos(rng) % (2000000 - h);
      r.push_back(velmar::Box(x, y, x + w, y + h));
    }
    return r;
  }();
  return rects;
}

// The rectangles [first, last) as rings, unmerged.
PSList Rings(size_t first, size_t last) {
  PSList in;
  for (size_t i = first; i < last; ++i) velmar::BoxToRing(in, Rects()[i], false);
  return in;
}

PSList Merged(size_t first, size_t last) {
  PSList in = Rings(first, last), out;
  velmar::BooleanSweep(in, &out, velmar::BooleanOpCode::Merge, false);
  velmar::ClearPointList(in);
  return out;
}

PSList& AllMerged() {
  static PSList merged = Merged(0, 200000);
  return merged;
}
PSList& EnclosingMerged() {
  static PSList merged = Merged(0, 100000);
  return merged;
}
PSList& EnclosedMerged() {
  static PSList merged = Merged(100000, 200000);
  return merged;
}

// The merged layer turned by about 0.57 degrees about its centre.
PSList& RotatedMerged() {
  static PSList rotated = [] {
    PSList out;
    velmar::CopyPointList(AllMerged(), out);
    const double c = std::cos(0.01), s = std::sin(0.01);
    for (velmar::PSPoint* p = out.head; p; p = p->link) {
      const double x = p->x - 1000000.0, y = p->y - 1000000.0;
      p->x = int32_t(std::lround(1000000.0 + c * x - s * y));
      p->y = int32_t(std::lround(1000000.0 + s * x + c * y));
    }
    return out;
  }();
  return rotated;
}

enum Check { kSpace, kWidth, kEnc };

void BM_ManhattanSweep(benchmark::State& state) {
  const Check check = Check(state.range(0));
  int32_t vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PSList input, out;
    if (check == kEnc) {
      PSList enclosed;
      velmar::CopyPointList(EnclosingMerged(), input);
      velmar::SetFlags(input, velmar::PSPointFlags::SecondLayer);
      velmar::CopyPointList(EnclosedMerged(), enclosed);
      velmar::SpliceList(input, enclosed);
    } else {
      velmar::CopyPointList(AllMerged(), input);
    }
    state.ResumeTiming();
    velmar::SortPointsByPosition(input, false);
    switch (check) {
      case kSpace: velmar::SweepSpaceManhattan(input, out, kRule, 1, 1, 0, false); break;
      case kWidth: velmar::SweepWidthManhattan(input, out, -kRule, 1, 1, 0); break;
      case kEnc: velmar::SweepEnc(input, out, kRule, 1, 1, 0); break;
    }
    state.PauseTiming();
    vertices = out.pointCount;
    velmar::ClearPointList(input);
    velmar::ClearPointList(out);
    state.ResumeTiming();
  }
  state.counters["violation_vertices"] = vertices;
}
BENCHMARK(BM_ManhattanSweep)
    ->ArgName("space0_width1_enc2")
    ->Arg(kSpace)
    ->Arg(kWidth)
    ->Arg(kEnc)
    ->Unit(benchmark::kMillisecond);

// The merge of the 200,000 rectangles, for comparison.
void BM_MergeSameLayer(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PSList in = Rings(0, 200000), out;
    state.ResumeTiming();
    velmar::BooleanSweep(in, &out, velmar::BooleanOpCode::Merge, false);
    state.PauseTiming();
    velmar::ClearPointList(in);
    velmar::ClearPointList(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeSameLayer)->Unit(benchmark::kMillisecond);

// SPACE and WIDTH of the rotated layer through the band index of its edges
// (in the order of the layer's edge index), as the commands run them.
void BM_BandChecksRotated(benchmark::State& state) {
  const Check check = Check(state.range(0));
  PSList& input = RotatedMerged();
  int32_t vertices = 0;
  for (auto _ : state) {
    PSList out;
    const velmar::Box region = velmar::ListBBox(input);
    if (check == kSpace) velmar::CheckSpaceEdges(input, input, region, out, kRule, 1, 0);
    else velmar::CheckWidthEdges(input, input, region, out, kRule, 1, 0);
    state.PauseTiming();
    vertices = out.pointCount;
    velmar::ClearPointList(out);
    state.ResumeTiming();
  }
  state.counters["violation_vertices"] = vertices;
}
BENCHMARK(BM_BandChecksRotated)
    ->ArgName("space0_width1")
    ->Arg(kSpace)
    ->Arg(kWidth)
    ->Unit(benchmark::kMillisecond);

// One timed SplitEnclosed of a copy of enclosed (the copy and the clearing
// not timed); returns the count of inside rings.
int32_t TimedSplit(benchmark::State& state, PSList& enclosed, PSList& enclosing) {
  state.PauseTiming();
  PSList rings, inside, outside;
  velmar::CopyPointList(enclosed, rings);
  state.ResumeTiming();
  velmar::SplitEnclosed(rings, enclosing, inside, outside);
  state.PauseTiming();
  const int32_t insideRings = inside.ringCount;
  velmar::ClearPointList(inside);
  velmar::ClearPointList(outside);
  state.ResumeTiming();
  return insideRings;
}

// SplitEnclosed of the merged second 100,000 rectangles by the merged
// first (arg 0), or (arg 1) 10,000 splits of 4 rectangles by 4 others, all
// in one 20,000-unit square (sides 100 to 5000 units, overlapping, merged
// per split), each on fresh copies. The count of inside rings is reported.
void BM_SplitEnclosed(benchmark::State& state) {
  const bool small = state.range(0) == 1;
  struct Pair {
    PSList enclosed, enclosing;
  };
  static std::vector<Pair> pairs = [] {
    std::vector<Pair> v(10000);
    std::mt19937_64 rng(0x5eed2025);
    std::uniform_int_distribution<int32_t> side(100, 5000), pos(0, 15000);
    for (Pair& p : v) {
      PSList a, b;
      for (int k = 0; k < 8; ++k) {
        const int32_t x = pos(rng), y = pos(rng);
        velmar::BoxToRing(k < 4 ? a : b, velmar::Box(x, y, x + side(rng), y + side(rng)), false);
      }
      velmar::BooleanSweep(a, &p.enclosing, velmar::BooleanOpCode::Merge, false);
      velmar::BooleanSweep(b, &p.enclosed, velmar::BooleanOpCode::Merge, false);
      velmar::ClearPointList(a);
      velmar::ClearPointList(b);
    }
    return v;
  }();
  int32_t insideRings = 0;
  for (auto _ : state) {
    insideRings = 0;
    if (small) {
      for (Pair& p : pairs) {
        PSList rings, inside, outside;
        velmar::CopyPointList(p.enclosed, rings);
        velmar::SplitEnclosed(rings, p.enclosing, inside, outside);
        insideRings += inside.ringCount;
        velmar::ClearPointList(inside);
        velmar::ClearPointList(outside);
      }
      continue;
    }
    insideRings = TimedSplit(state, EnclosedMerged(), EnclosingMerged());
  }
  state.counters["inside_rings"] = insideRings;
}
BENCHMARK(BM_SplitEnclosed)
    ->ArgName("whole0_small1")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Growth of the enclosure split with the layout's size. Layout 0: n random
// rectangles (sides 100 to 5000 units) in a square whose side grows with
// the square root of n, so that the density stays that of the cases above;
// the first half, merged, encloses the second half, merged. Layout 1: n / 64
// long horizontal bars (each across the whole square) as the enclosing
// layer and n small squares between and on them as the enclosed one: every
// column of the small squares sees all the bars. A sweep that costs the
// same per column whatever the number of edges passing it grows with n log
// n; one that walks every passing edge at every column grows with n^1.5 on
// layout 0 and n^2 on layout 1.
void BM_SplitEnclosedGrowth(benchmark::State& state) {
  const int layout = int(state.range(0));
  const int n = int(state.range(1));
  struct Input {
    PSList enclosed, enclosing;
  };
  static std::vector<std::pair<std::pair<int, int>, Input>> inputs;
  Input* input = nullptr;
  for (auto& [key, in] : inputs)
    if (key == std::make_pair(layout, n)) input = &in;
  if (!input) {
    inputs.emplace_back(std::make_pair(layout, n), Input{});
    input = &inputs.back().second;
    std::mt19937_64 rng(0x5eed2026 + layout);
    PSList a, b;
    const int32_t square = int32_t(2000000.0 * std::sqrt(n / 200000.0)) + 10000;
    if (layout == 0) {
      std::uniform_int_distribution<int32_t> side(100, 5000), pos(0, square - 5000);
      for (int k = 0; k < n; ++k) {
        const int32_t x = pos(rng), y = pos(rng);
        velmar::BoxToRing(k < n / 2 ? a : b, velmar::Box(x, y, x + side(rng), y + side(rng)),
                          false);
      }
    } else {
      const int bars = std::max(1, n / 64);
      const int32_t pitch = std::max<int32_t>(4, square / bars);
      for (int k = 0; k < bars; ++k)
        velmar::BoxToRing(a, velmar::Box(0, k * pitch, square, k * pitch + pitch / 2), false);
      std::uniform_int_distribution<int32_t> pos(0, square - 100);
      std::uniform_int_distribution<int32_t> side(10, 100);
      for (int k = 0; k < n; ++k) {
        const int32_t x = pos(rng), y = pos(rng), s = side(rng);
        velmar::BoxToRing(b, velmar::Box(x, y, x + s, y + s), false);
      }
    }
    velmar::BooleanSweep(a, &input->enclosing, velmar::BooleanOpCode::Merge, false);
    velmar::BooleanSweep(b, &input->enclosed, velmar::BooleanOpCode::Merge, false);
    velmar::ClearPointList(a);
    velmar::ClearPointList(b);
  }
  int32_t insideRings = 0;
  for (auto _ : state) {
    insideRings = TimedSplit(state, input->enclosed, input->enclosing);
  }
  state.counters["inside_rings"] = insideRings;
  state.counters["points"] = double(input->enclosed.pointCount + input->enclosing.pointCount);
}
BENCHMARK(BM_SplitEnclosedGrowth)
    ->ArgNames({"layout", "n"})
    ->Args({0, 25000})
    ->Args({0, 100000})
    ->Args({0, 400000})
    ->Args({1, 12500})
    ->Args({1, 50000})
    ->Args({1, 200000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
