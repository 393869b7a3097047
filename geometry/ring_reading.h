// The vertices of the rings of a point list, read once in the order a
// writer takes them, so that storing a result need not walk its rings
// again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/box.h"
#include "foundation/scratch_array.h"

namespace velmar {

// The rings in order: first those of leadSizes (their vertices one after
// the other in leadPoints), then those of sizes (in points). A negative
// size -n in sizes passes over n vertices of points that belong to no ring
// of the list any more: a hole cut that joins rings reads the joined rings
// again into the lead and marks the ones they were made of, instead of
// moving every ring behind them along the arrays.
struct RingReading {
  ScratchArray<Point> points;
  ScratchArray<int32_t> sizes;
  ScratchArray<Point> leadPoints;
  ScratchArray<int32_t> leadSizes;

  bool Empty() const { return sizes.empty() && leadSizes.empty(); }

  void Clear() {
    points.clear();
    sizes.clear();
    leadPoints.clear();
    leadSizes.clear();
  }

  void Swap(RingReading& o) noexcept {
    points.swap(o.points);
    sizes.swap(o.sizes);
    leadPoints.swap(o.leadPoints);
    leadSizes.swap(o.leadSizes);
  }

  // Calls f(vertices, n) for every ring, in order.
  template <class F>
  void ForEachRing(F&& f) const {
    const Point* v = leadPoints.data();
    for (const int32_t n : leadSizes) {
      f(v, n);
      v += n;
    }
    v = points.data();
    for (const int32_t n : sizes) {
      if (n >= 0) {
        f(v, n);
        v += n;
      } else {
        v -= n;
      }
    }
  }

  // Whether the sizes add up to the vertices held.
  bool Consistent() const {
    int64_t lead = 0, main = 0;
    for (const int32_t n : leadSizes) lead += n;
    for (const int32_t n : sizes) main += n < 0 ? -int64_t(n) : int64_t(n);
    return lead == int64_t(leadPoints.size()) && main == int64_t(points.size());
  }
};

}  // namespace velmar
