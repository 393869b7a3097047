// Random test shapes for the clipping, tiling, fracturing and repair tests:
// octilinear polygon sets whose every crossing with a grid line or another
// edge lies on the integer grid (so results can be compared exactly), and
// star-shaped rings at any angle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/boolean_oracle.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "support/point_list_fixtures.h"

namespace velmar::test {

// Rectangles and right isosceles triangles (legs axis-parallel, hypotenuse
// at 45 degrees), counter-clockwise, on `layer`: corners at 2 * pos - shift,
// sides of 2 * len, so every coordinate is even when shift is. Every
// 45-degree line then has an even intercept, so two of them meet on the
// grid, and any line x = c or y = c meets them on the grid.
inline std::vector<oracle::Ring> RandomOctilinearShapes(
    std::mt19937& rng, int count, std::uniform_int_distribution<int32_t> pos,
    std::uniform_int_distribution<int32_t> len, int32_t shift,
    bool withTriangles, int layer = 1) {
  std::uniform_int_distribution<int> kind(0, withTriangles ? 4 : 0);
  std::vector<oracle::Ring> rings;
  for (int i = 0; i < count; ++i) {
    const int32_t x = 2 * pos(rng) - shift, y = 2 * pos(rng) - shift;
    const int32_t a = 2 * len(rng), b = 2 * len(rng);
    oracle::Ring r;
    r.layer = layer;
    switch (kind(rng)) {
      case 0: r.pts = oracle::Rect(x, y, x + a, y + b); break;
      case 1: r.pts = {{x, y}, {x + a, y}, {x, y + a}}; break;
      case 2: r.pts = {{x, y}, {x + a, y}, {x + a, y + a}}; break;
      case 3: r.pts = {{x + a, y}, {x + a, y + a}, {x, y + a}}; break;
      default: r.pts = {{x, y}, {x + a, y + a}, {x, y + a}}; break;
    }
    rings.push_back(r);
  }
  return rings;
}

// The shapes above with coordinates even inside [0, span] less span / 4.
inline std::vector<oracle::Ring> RandomOctilinearRings(std::mt19937& rng,
                                                       int count, int32_t span,
                                                       bool withTriangles) {
  using Range = std::uniform_int_distribution<int32_t>;
  return RandomOctilinearShapes(rng, count, Range(0, span / 2), Range(1, span / 8 + 1),
                                span / 4, withTriangles);
}

// True when the closed ring is simple and counter-clockwise, by brute force
// over all pairs of edges: at least three vertices, edges that do not meet
// except neighbours at their shared vertex (and those not folding back
// along each other), positive area.
inline bool IsSimpleCounterClockwise(const std::vector<Point>& ring) {
  const size_t n = ring.size();
  if (n < 3 || oracle::Area2(ring) <= 0) return false;
  auto orient = [](Point a, Point b, Point c) {
    const int64_t v = (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) -
                      (int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
    return (v > 0) - (v < 0);
  };
  // c on the closed segment a-b, given a, b, c collinear.
  auto within = [](Point a, Point b, Point c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= c.y && c.y <= std::max(a.y, b.y);
  };
  for (size_t i = 0; i < n; ++i) {
    const Point a = ring[i], b = ring[(i + 1) % n];
    if (a == b) return false;
    // The next edge b-c must not run back over a-b.
    const Point c = ring[(i + 2) % n];
    if (orient(a, b, c) == 0 &&
        (int64_t(a.x) - b.x) * (int64_t(c.x) - b.x) + (int64_t(a.y) - b.y) * (int64_t(c.y) - b.y) > 0)
      return false;
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // neighbours across the start
      const Point p = ring[j], q = ring[(j + 1) % n];
      const int o1 = orient(a, b, p), o2 = orient(a, b, q);
      const int o3 = orient(p, q, a), o4 = orient(p, q, b);
      if (o1 * o2 < 0 && o3 * o4 < 0) return false;
      if ((o1 == 0 && within(a, b, p)) || (o2 == 0 && within(a, b, q)) ||
          (o3 == 0 && within(p, q, a)) || (o4 == 0 && within(p, q, b)))
        return false;
    }
  }
  return true;
}

// A star-shaped simple counter-clockwise ring around (cx, cy) with n
// vertices at random angles and radii up to r (n >= 3, r >= 2). Rounding
// the vertices to the grid can reorder two of nearly the same angle or put
// one on another's edge; such draws are rejected and drawn again, so every
// ring returned passes IsSimpleCounterClockwise. The draws after the first
// come from an engine of their own: rng moves on as for one draw, and the
// shapes a test draws after this one stay what they were.
inline std::vector<Point> RandomStarRing(std::mt19937& rng, int32_t cx,
                                         int32_t cy, int32_t r, int n) {
  auto draw = [&](std::mt19937& g) {
    std::uniform_real_distribution<double> ang(0, 2 * M_PI);
    std::uniform_real_distribution<double> rad(0.25, 1.0);
    std::vector<double> angles(n);
    for (double& a : angles) a = ang(g);
    std::sort(angles.begin(), angles.end());
    std::vector<Point> pts;
    for (double a : angles) {
      const double rr = r * rad(g);
      Point p(cx + int32_t(std::lround(rr * std::cos(a))),
              cy + int32_t(std::lround(rr * std::sin(a))));
      if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
    }
    while (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
    return pts;
  };
  std::vector<Point> pts = draw(rng);
  if (IsSimpleCounterClockwise(pts)) return pts;
  std::mt19937 ahead = rng;
  std::seed_seq seed{ahead(), ahead(), ahead(), ahead()};
  std::mt19937 redraw(seed);
  do {
    pts = draw(redraw);
  } while (!IsSimpleCounterClockwise(pts));
  return pts;
}

// Merges the rings (boolean code 0) into out: counter-clockwise outer rings
// and clockwise holes.
inline void MergeRings(const std::vector<oracle::Ring>& rings, PSList& out) {
  oracle::OwnedList in;
  oracle::BuildList(in.list, rings);
  BooleanSweep(in.list, &out, BooleanOpCode::Merge, false);
}

// Pushes one ring at the head of the list (ring count + 1): AddRing under
// the name the shape tests use.
inline PSPoint* PushRing(PSList& list, const std::vector<Point>& pts,
                         uint16_t flags = 0) {
  return AddRing(list, pts, flags);
}

// The list's rings as oracle rings of operand 1.
inline std::vector<oracle::Ring> AsOracleRings(PSList& list) {
  std::vector<oracle::Ring> out;
  for (auto& r : oracle::ResultRings(list)) out.push_back({r, 1});
  return out;
}

// Exact area of (list AND box) by the boolean engine, doubled.
inline __int128 AndArea2(PSList& list, const Box& box) {
  oracle::OwnedList work, out;
  for (auto& r : oracle::ResultRings(list)) PushRing(work.list, r);
  BoxToRing(work.list, box, true);
  BooleanSweep(work.list, &out.list, BooleanOpCode::And, false);
  return oracle::TotalArea2(oracle::ResultRings(out.list));
}

}  // namespace velmar::test
