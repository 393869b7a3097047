// Exact oracle of whether a ring leaves a union of boxes: the grid of the
// boxes' coordinates (and the ring's) cuts the plane into cells that each
// box covers whole or not at all, and the ring's area within every cell no
// box covers is found by clipping the ring to the cell. Nothing here uses
// the engine under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "foundation/box.h"

namespace velmar::oracle {

// Twice the area of the part of the ring inside the open box, by clipping
// the ring to the box's four half-planes in long double.
inline long double ClippedArea2(const std::vector<Point>& ring, const Box& box) {
  std::vector<std::pair<long double, long double>> poly;
  for (const Point& p : ring) poly.emplace_back(p.x, p.y);
  auto clip = [&](auto inside, auto cut) {
    std::vector<std::pair<long double, long double>> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto a = poly[i], b = poly[(i + 1) % poly.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cut(a, b));
    }
    poly = out;
  };
  auto atX = [](long double x) {
    return [x](std::pair<long double, long double> a, std::pair<long double, long double> b) {
      return std::pair<long double, long double>(x, a.second + (b.second - a.second) * (x - a.first) / (b.first - a.first));
    };
  };
  auto atY = [](long double y) {
    return [y](std::pair<long double, long double> a, std::pair<long double, long double> b) {
      return std::pair<long double, long double>(a.first + (b.first - a.first) * (y - a.second) / (b.second - a.second), y);
    };
  };
  clip([&](auto p) { return p.first >= box.x1; }, atX(box.x1));
  clip([&](auto p) { return p.first <= box.x2; }, atX(box.x2));
  clip([&](auto p) { return p.second >= box.y1; }, atY(box.y1));
  clip([&](auto p) { return p.second <= box.y2; }, atY(box.y2));
  long double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const auto p = poly[i], q = poly[(i + 1) % poly.size()];
    a += p.first * q.second - q.first * p.second;
  }
  return a;
}

// Whether some part of the ring (of positive area) lies outside every box:
// the grid of the boxes' coordinates (and the ring's bounds) cuts the plane
// into cells that each box covers whole or not at all.
inline bool LeavesBoxes(const std::vector<Point>& ring, const std::vector<Box>& boxes) {
  std::set<int32_t> xs, ys;
  for (const Box& b : boxes) {
    xs.insert({b.x1, b.x2});
    ys.insert({b.y1, b.y2});
  }
  for (const Point& p : ring) {
    xs.insert(p.x);
    ys.insert(p.y);
  }
  const std::vector<int32_t> gx(xs.begin(), xs.end()), gy(ys.begin(), ys.end());
  for (size_t i = 0; i + 1 < gx.size(); ++i)
    for (size_t j = 0; j + 1 < gy.size(); ++j) {
      const Box cell(gx[i], gy[j], gx[i + 1], gy[j + 1]);
      const bool covered = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
        return b.x1 <= cell.x1 && cell.x2 <= b.x2 && b.y1 <= cell.y1 && cell.y2 <= b.y2;
      });
      if (!covered && ClippedArea2(ring, cell) > 1e-9L) return true;
    }
  return false;
}

// A random quadrilateral that grazes the corners of box b and of boxes
// beside it: around a corner of b (aroundCorner), or with one vertex near
// each side of b, up to two units in or out. Not necessarily convex.
template <class Rng>
std::vector<Point> GrazingQuadrilateral(Rng& rng, const Box& b, bool aroundCorner) {
  std::uniform_int_distribution<int32_t> off(-12, 12);
  if (aroundCorner) {
    const int32_t cx = (rng() & 1) ? b.x1 : b.x2, cy = (rng() & 1) ? b.y1 : b.y2;
    const int32_t r1 = 6 + int32_t(rng() % 30), r2 = 6 + int32_t(rng() % 30);
    return {{cx + off(rng), cy - r1 + off(rng) / 3},
            {cx + r2 + off(rng) / 3, cy + off(rng)},
            {cx + off(rng), cy + r1 + off(rng) / 3},
            {cx - r2 + off(rng) / 3, cy + off(rng)}};
  }
  auto along = [&](int32_t lo, int32_t hi) {
    return lo + 1 + int32_t(rng() % uint32_t(std::max(1, hi - lo - 1)));
  };
  auto near = [&] { return int32_t(rng() % 5) - 2; };
  return {{along(b.x1, b.x2), b.y1 - near()},
          {b.x2 + near(), along(b.y1, b.y2)},
          {along(b.x1, b.x2), b.y2 + near()},
          {b.x1 - near(), along(b.y1, b.y2)}};
}

}  // namespace velmar::oracle
