// Encoding rings into shared shapes and expanding them back: the path of
// every stored layer result and of every cell loaded for an operation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "geometry/clip_tile.h"
#include "geometry/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/shape_list.h"

namespace velmar {
namespace {

// n rings: a mix of rectangles, L-shapes and octagons on a coarse grid, so
// that shapes repeat as they do in real layouts.
void MakeRings(PSList& list, int n) {
  std::mt19937 rng(1);
  for (int i = 0; i < n; ++i) {
    const int32_t x = int32_t(rng() % 4000) * 50;
    const int32_t y = int32_t(rng() % 4000) * 50;
    const int32_t w = 10 + int32_t(rng() % 8) * 10;
    PSPoint* first = nullptr;
    PSPoint* last = nullptr;
    auto add = [&](int32_t px, int32_t py) {
      PSPoint* p = PushPoint(list, x + px, y + py);
      if (!first) first = p;
      LinkPoints(last, p);
      last = p;
    };
    switch (i % 3) {
      case 0:
        add(0, 0); add(w, 0); add(w, 20); add(0, 20);
        break;
      case 1:
        add(0, 0); add(w, 0); add(w, 10); add(10, 10); add(10, w); add(0, w);
        break;
      default:
        add(5, 0); add(w, 0); add(w + 5, 5); add(w + 5, 15); add(w, 20);
        add(5, 20); add(0, 15); add(0, 5);
        break;
    }
    LinkPoints(last, first);
    ++list.ringCount;
  }
}

void BM_AddRings(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    PSList rings;
    MakeRings(rings, n);
    CPgonList shapes;
    state.ResumeTiming();
    benchmark::DoNotOptimize(CPgonList::AddRings(shapes, rings));
    state.PauseTiming();
    CPgonList::Release(shapes);
    ClearPointList(rings);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddRings)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ToRings(benchmark::State& state) {
  const int n = int(state.range(0));
  PSList rings;
  MakeRings(rings, n);
  CPgonList shapes;
  CPgonList::AddRings(shapes, rings);
  ClearPointList(rings);
  for (auto _ : state) {
    PSList out;
    CPgonList::ToRings(shapes, out);
    benchmark::DoNotOptimize(out.pointCount);
    ClearPointList(out);
  }
  CPgonList::Release(shapes);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ToRings)->Arg(100000)->Unit(benchmark::kMillisecond);

// n octagons of random sides (100 to 2000 units, corners cut by a quarter of
// the shorter side) encoded into a shape list in the order drawn: the list of
// a flat cell of 45-degree shapes as loading builds it, the polygons lying in
// memory in list order. Each carries a code word (eight edges of two code
// bits, twelve of them in the header), the same for all of them.
void MakeOctagonShapes(CPgonList& shapes, int n, std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> side(100, 2000);
  for (int i = 0; i < n; ++i) {
    const int32_t w = side(rng), h = side(rng), c = std::min(w, h) / 4;
    const Point xy[8] = {{c, 0}, {w - c, 0}, {w, c}, {w, h - c},
                         {w - c, h}, {c, h}, {0, h - c}, {0, c}};
    PSList ring;
    PushRing(ring, xy, 8);
    PSPoint* origin = LowestLeftPoint(ring.head);
    CPgonListNode* shape = CPgonList::Append(shapes, DBPolygon::Build(origin));
    LocList::Append(shape->placements, shape, origin->x, origin->y);
    ClearPointList(ring);
  }
}

// Sorting a flat cell's octagons by polygon and merging equal ones, at
// growing sizes: the comparisons that the keys leave to the polygons read
// memory scattered over the whole list, which at a million shapes no cache
// holds.
void BM_SortOctagonShapes(benchmark::State& state) {
  const int n = int(state.range(0));
  std::mt19937 rng(7);
  for (auto _ : state) {
    state.PauseTiming();
    CPgonList shapes;
    MakeOctagonShapes(shapes, n, rng);
    state.ResumeTiming();
    benchmark::DoNotOptimize(CPgonList::SortAndMergeEqualShapes(shapes));
    state.PauseTiming();
    CPgonList::Release(shapes);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortOctagonShapes)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();
