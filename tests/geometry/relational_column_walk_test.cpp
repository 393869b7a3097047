// The relational classification against the column walk it replaced
// (ClassifyPointsByColumnWalk, which visits every active edge of every
// column): on seeded random inputs of both operands, every point of
// the classified list (position, neighbours and flags) must come out the
// same. The inputs are small and crowded, so that rings touch, abut, share
// edges and overlap: rectangles (with long bars), octilinear shapes,
// triangles and slivers at any angle, rings that turn back along x (C, E,
// comb and S shapes, notched arrows, stars), and rings that run clockwise,
// cross themselves or fold back along an edge, which the classification
// hands to the column walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/point_system.h"
#include "geometry/relational.h"
#include "support/point_list_fixtures.h"
#include "support/random_shapes.h"

namespace velmar {
namespace {

using Ring = std::vector<Point>;

struct Shape {
  Ring ring;
  bool second = false;
};

int32_t Uniform(std::mt19937& rng, int32_t lo, int32_t hi) {
  return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

Ring Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Rectangles on a small grid (shared edges, abutting and overlapping ones)
// and now and then a long bar across the others.
std::vector<Shape> Rectangles(std::mt19937& rng) {
  std::vector<Shape> out;
  const int n = Uniform(rng, 2, 24);
  const int32_t span = Uniform(rng, 6, 60);
  for (int i = 0; i < n; ++i) {
    const int32_t x = Uniform(rng, 0, span - 1), y = Uniform(rng, 0, span - 1);
    const bool bar = Uniform(rng, 0, 7) == 0;
    const int32_t w = bar ? span : Uniform(rng, 1, span / 3 + 1);
    const int32_t h = Uniform(rng, 1, span / 3 + 1);
    out.push_back({Rectangle(bar ? 0 : x, y, (bar ? 0 : x) + w, y + h),
                   Uniform(rng, 0, 1) == 1});
  }
  return out;
}

// Rectangles and right isosceles triangles with 45-degree hypotenuses.
std::vector<Shape> Octilinear(std::mt19937& rng) {
  std::vector<Shape> out;
  for (int layer = 0; layer < 2; ++layer) {
    for (const oracle::Ring& r :
         test::RandomOctilinearRings(rng, Uniform(rng, 1, 10), 40, true)) {
      out.push_back({r.pts, layer == 1});
    }
  }
  return out;
}

// Triangles at any angle, thin ones among them (slivers), and now and then
// a triangle sharing an edge with the one before.
std::vector<Shape> Triangles(std::mt19937& rng) {
  std::vector<Shape> out;
  const int n = Uniform(rng, 2, 16);
  const int32_t span = Uniform(rng, 8, 200);
  for (int i = 0; i < n; ++i) {
    Ring t;
    if (!out.empty() && Uniform(rng, 0, 3) == 0) {
      const Ring& prev = out.back().ring;
      t = {prev[1], prev[0], Point(Uniform(rng, 0, span), Uniform(rng, 0, span))};
    } else if (Uniform(rng, 0, 2) == 0) {
      const int32_t x = Uniform(rng, 0, span), y = Uniform(rng, 0, span);
      const int32_t l = Uniform(rng, 2, span);
      t = {{x, y}, {x + l, y + Uniform(rng, -1, 1)}, {x + Uniform(rng, 1, l), y + 1}};
    } else {
      for (int k = 0; k < 3; ++k) t.push_back(Point(Uniform(rng, 0, span), Uniform(rng, 0, span)));
    }
    __int128 a = test::ShoelaceArea2(t);
    if (a == 0) continue;
    if (a < 0) std::reverse(t.begin(), t.end());
    out.push_back({t, Uniform(rng, 0, 1) == 1});
  }
  return out;
}

// Star-shaped rings (a vertical line crosses them in more than two edges)
// with rectangles.
std::vector<Shape> Stars(std::mt19937& rng) {
  std::vector<Shape> out = Rectangles(rng);
  const int n = Uniform(rng, 1, 4);
  for (int i = 0; i < n; ++i)
    out.push_back({test::RandomStarRing(rng, Uniform(rng, 10, 50), Uniform(rng, 10, 50),
                                        Uniform(rng, 3, 9), Uniform(rng, 4, 30)),
                   Uniform(rng, 0, 1) == 1});
  return out;
}

// A C opening to the right (teeth = 2), an E or a comb with its teeth to
// the right, or an S of three strokes, with bottom left corner (x, y),
// strokes of width t, gaps g and length l; then turned or mirrored by one
// of the eight symmetries of the grid (sym) about that corner and run
// counter-clockwise.
Ring TurningShape(int kind, int teeth, int32_t x, int32_t y, int32_t t, int32_t g,
                  int32_t l, int sym) {
  Ring r;
  if (kind == 0) {
    r.push_back({x, y});
    for (int i = 0; i < teeth; ++i) {
      const int32_t y0 = y + i * (t + g);
      r.push_back({x + l, y0});
      r.push_back({x + l, y0 + t});
      if (i + 1 < teeth) {
        r.push_back({x + t, y0 + t});
        r.push_back({x + t, y0 + t + g});
      }
    }
    r.push_back({x, y + teeth * (t + g) - g});
  } else {
    const int32_t m = y + t + g, top = y + 3 * t + 2 * g;
    r = {{x, y},           {x + l, y},         {x + l, m + t},   {x + t, m + t},
         {x + t, top - t}, {x + l, top - t},   {x + l, top},     {x, top},
         {x, m},           {x + l - t, m},     {x + l - t, y + t}, {x, y + t}};
  }
  for (Point& p : r) {
    int32_t dx = p.x - x, dy = p.y - y;
    if (sym & 1) dx = -dx;
    if (sym & 2) dy = -dy;
    if (sym & 4) std::swap(dx, dy);
    p = Point(x + dx, y + dy);
  }
  if (test::ShoelaceArea2(r) < 0) std::reverse(r.begin(), r.end());
  return r;
}

// Counter-clockwise rings that a vertical line crosses in more than two
// edges, so that their intervals in a column split and join: C, E, comb
// and S shapes in every direction, 45-degree arrows with a notch, and
// stars, among rectangles, crowded so that they abut, share edges and
// overlap each other.
std::vector<Shape> TurningBack(std::mt19937& rng) {
  std::vector<Shape> out = Rectangles(rng);
  const int n = Uniform(rng, 1, 8);
  const int32_t span = Uniform(rng, 10, 50);
  for (int i = 0; i < n; ++i) {
    const int32_t x = Uniform(rng, 0, span), y = Uniform(rng, 0, span);
    const int32_t t = Uniform(rng, 1, 3), g = Uniform(rng, 1, 4);
    Ring r;
    switch (Uniform(rng, 0, 3)) {
      case 0:
      case 1:
        r = TurningShape(0, Uniform(rng, 2, 5), x, y, t, g, Uniform(rng, t + 1, t + 12),
                         Uniform(rng, 0, 7));
        break;
      case 2: {
        const int32_t s = Uniform(rng, 1, 8);
        Ring arrow = {{x, y}, {x + 2 * s, y}, {x + s, y + s}, {x + 2 * s, y + 2 * s},
                      {x, y + 2 * s}};
        r = Uniform(rng, 0, 1) ? TurningShape(1, 0, x, y, t, g, Uniform(rng, 2 * t + 1, 2 * t + 12),
                                              Uniform(rng, 0, 7))
                               : arrow;
        if (Uniform(rng, 0, 1)) {
          for (Point& p : r) p = Point(2 * x - p.x, p.y);
          std::reverse(r.begin(), r.end());
        }
        break;
      }
      default:
        r = test::RandomStarRing(rng, x, y, Uniform(rng, 4, 20), Uniform(rng, 5, 12));
    }
    out.push_back({r, Uniform(rng, 0, 1) == 1});
    // Now and then its mirror image against its first vertex's vertical,
    // sharing the edges on that line.
    if (Uniform(rng, 0, 3) == 0) {
      Ring m = r;
      for (Point& p : m) p = Point(2 * r[0].x - p.x, p.y);
      std::reverse(m.begin(), m.end());
      out.push_back({m, Uniform(rng, 0, 1) == 1});
    }
  }
  return out;
}

// Rings of random vertices (crossing themselves, either orientation),
// bowties, rings folding back along an edge and clockwise rectangles, among
// rectangles.
std::vector<Shape> Unruly(std::mt19937& rng) {
  std::vector<Shape> out = Rectangles(rng);
  const int n = Uniform(rng, 1, 5);
  const int32_t span = 40;
  for (int i = 0; i < n; ++i) {
    Ring r;
    const int32_t x = Uniform(rng, 0, span), y = Uniform(rng, 0, span);
    const int32_t w = Uniform(rng, 1, 15), h = Uniform(rng, 1, 15);
    switch (Uniform(rng, 0, 4)) {
      case 0:  // bowtie: one run along x each way, its halves crossing
        r = {{x, y}, {x + w, y + h}, {x + w, y}, {x, y + h}};
        break;
      case 1:  // a rectangle with a slit folding back along its bottom
        r = {{x, y}, {x + w, y}, {x + w / 2, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        break;
      case 2:  // clockwise
        r = Rectangle(x, y, x + w, y + h);
        std::reverse(r.begin(), r.end());
        break;
      case 3:  // two rectangles touching at a corner, one ring
        r = {{x, y}, {x + w, y}, {x + w, y + h}, {x + 2 * w, y + h},
             {x + 2 * w, y + 2 * h}, {x + w, y + 2 * h}, {x + w, y + h}, {x, y + h}};
        break;
      default:
        for (int k = Uniform(rng, 3, 7); k > 0; --k)
          r.push_back(Point(Uniform(rng, 0, span), Uniform(rng, 0, span)));
    }
    out.push_back({r, Uniform(rng, 0, 1) == 1});
  }
  return out;
}

using Generator = std::vector<Shape> (*)(std::mt19937&);

struct Family {
  const char* name;
  Generator make;
};

const Family kFamilies[] = {
    {"rectangles", Rectangles}, {"octilinear", Octilinear}, {"triangles", Triangles},
    {"stars", Stars},           {"turning back", TurningBack},
    {"unruly", Unruly},
};

constexpr int kCasesPerFamily = 400;

void Build(const std::vector<Shape>& shapes, PSList& list) {
  for (const Shape& s : shapes)
    test::AddRing(list, s.ring, s.second ? PSPointFlags::SecondLayer : 0);
}

// Every point of the list as (position, next and previous position, flags),
// sorted: the classification inserts vertices, so lists are compared as
// sets of such records.
using Record = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t>;

std::vector<Record> Records(const PSList& list) {
  std::vector<Record> out;
  for (const PSPoint* p = list.head; p; p = p->link)
    out.emplace_back(p->x, p->y, p->next->x, p->next->y, p->prev->x, p->prev->y,
                     uint16_t(p->flags & 0x07FF));
  std::sort(out.begin(), out.end());
  return out;
}

std::string Describe(const std::vector<Shape>& shapes) {
  std::string s;
  for (const Shape& sh : shapes) {
    s += sh.second ? "2:" : "1:";
    for (const Point& p : sh.ring) {
      s += ' ';
      s += std::to_string(p.x);
      s += ',';
      s += std::to_string(p.y);
    }
    s += "\n";
  }
  return s;
}

// Rings that the classification starts to follow and then hands to the
// column walk when they turn out to fold back or cross themselves: the
// walk must see the list as it was given, not as the first sweep split it
// (a split list can give the representative of coincident edges to another
// edge).
TEST(RelationalColumnWalk, RingsHandedToTheColumnWalkAreClassifiedAsGiven) {
  const std::vector<Shape> cases[] = {
      // Zero area: the ring runs back along its own edge, which a
      // rectangle's bottom edge overlaps.
      {{Rectangle(8, 1, 11, 5), true}, {{{39, 1}, {6, 1}, {9, 1}}, true}},
      // A bowtie over a rectangle of the other operand.
      {{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false}, {Rectangle(2, 2, 12, 5), true}},
  };
  for (const std::vector<Shape>& shapes : cases) {
    PSList now, reference;
    Build(shapes, now);
    Build(shapes, reference);
    ClassifyPoints(now);
    ClassifyPointsByColumnWalk(reference);
    EXPECT_EQ(Records(now), Records(reference)) << Describe(shapes);
    ClearPointList(now);
    ClearPointList(reference);
  }
}

// Rings that turn back along x, whose intervals in a column split and
// join, classified by following the changes.
TEST(RelationalColumnWalk, RingsTurningBackClassifiedAsByTheColumnWalk) {
  const std::vector<Shape> cases[] = {
      // A C of the first operand around a square of the second in its
      // mouth (no Overlap), and an E whose middle tooth overlaps one.
      {{TurningShape(0, 2, 0, 0, 2, 4, 12, 0), false}, {Rectangle(4, 3, 8, 5), true},
       {TurningShape(0, 3, 20, 0, 2, 3, 12, 1), false}, {Rectangle(10, 4, 16, 6), true}},
      // The notched arrow of the second operand splits at (16, 42) into two
      // intervals; the upper one's new opening edge enters below the
      // closing edge at y = 48, whose old opening edge stays. The star of
      // the first operand opens a region inside the notched ring at the
      // same column, which must reach the notched ring's top-left closing
      // edge through the sums of the order (the two small squares only
      // shape the order's tree).
      {{{{22, 39}, {22, 47}, {18, 47}, {18, 43}, {17, 43}, {17, 47}, {13, 47}, {13, 39}}, true},
       {{{10, 36}, {22, 36}, {16, 42}, {22, 48}, {10, 48}}, true},
       {Rectangle(0, 51, 3, 52), false},
       {Rectangle(-3, 51, 0, 52), true},
       {{{28, 48}, {25, 51}, {18, 52}, {16, 55}, {18, 45}, {17, 44}, {16, 40}, {19, 39},
         {22, 43}, {29, 45}},
        false}},
  };
  for (const std::vector<Shape>& shapes : cases) {
    PSList now, reference;
    Build(shapes, now);
    Build(shapes, reference);
    ClassifyPoints(now);
    ClassifyPointsByColumnWalk(reference);
    EXPECT_EQ(Records(now), Records(reference)) << Describe(shapes);
    ClearPointList(now);
    ClearPointList(reference);
  }
}

TEST(RelationalColumnWalk, EveryPointClassifiedAsByTheColumnWalk) {
  for (const Family& family : kFamilies) {
    int mismatches = 0;
    for (int seed = 0; seed < kCasesPerFamily && mismatches < 3; ++seed) {
      std::mt19937 rng(0x7e1a7 + 7919 * seed);
      const std::vector<Shape> shapes = family.make(rng);
      if (shapes.empty()) continue;
      PSList now, reference;
      Build(shapes, now);
      Build(shapes, reference);
      ClassifyPoints(now);
      ClassifyPointsByColumnWalk(reference);
      const bool same = Records(now) == Records(reference);
      EXPECT_TRUE(same) << family.name << " seed " << seed << "\n" << Describe(shapes);
      if (!same) ++mismatches;
      ClearPointList(now);
      ClearPointList(reference);
    }
  }
}

}  // namespace
}  // namespace velmar
