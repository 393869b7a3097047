// The relational classification against the column walk it replaced
// (ClassifyPointsByColumnWalk, which visits every active edge of every
// column): on seeded random inputs of both operands, every point of
// the classified list (position, neighbours and flags) must come out the
// same. The inputs are small and crowded, so that rings touch, abut, share
// edges and overlap: rectangles (with long bars), octilinear shapes,
// triangles and slivers at any angle, rings that turn back along x (C, E,
// comb and S shapes, notched arrows, stars), rings with holes cut open by
// slits (keyholes), polygons with clockwise holes (boolean results, and
// holes as rings of their own), and clockwise rings that stick out of the
// others, rings that cross themselves or fold back along an edge, which the
// classification hands to the column walk where it cannot follow them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
  bool open = false;  // an open chain, not a ring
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

// Turns or mirrors the ring by one of the eight symmetries of the grid
// (sym) about (x, y) and makes it run counter-clockwise.
void TurnAbout(Ring& r, int32_t x, int32_t y, int sym) {
  for (Point& p : r) {
    int32_t dx = p.x - x, dy = p.y - y;
    if (sym & 1) dx = -dx;
    if (sym & 2) dy = -dy;
    if (sym & 4) std::swap(dx, dy);
    p = Point(x + dx, y + dy);
  }
  if (test::ShoelaceArea2(r) < 0) std::reverse(r.begin(), r.end());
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
  TurnAbout(r, x, y, sym);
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

// A rectangle (0, 0)-(w, h) with holes cut open by slits, as a GDSII file
// stores a polygon with holes: the ring runs along its bottom edge, up a
// slit to each hole in turn, round the hole and back down the same slit,
// so that it touches itself along the slit. The holes stand in up to three
// columns, one or two in each: the upper one is reached by a slit up from
// the top edge of the lower one. A column's slit runs through the holes'
// insides or along their sides, ending on their corners; the hole of the
// first column is now and then reached diagonally from the rectangle's
// corner instead (at 45 degrees or at any angle), and a lone hole now and
// then shrinks to nothing, leaving the slit as a cut into the rectangle
// that ends inside it. The ring is then turned or mirrored by one of the
// eight symmetries of the grid (sym) about the corner, moved to (x, y), and
// run counter-clockwise.
Ring Keyhole(std::mt19937& rng, int32_t x, int32_t y, int sym) {
  const int columns = Uniform(rng, 1, 3);
  const int32_t w = Uniform(rng, 4 * columns, 12 * columns), h = Uniform(rng, 4, 16);
  Ring r = {{0, 0}};
  const int32_t part = w / columns;
  for (int c = 0; c < columns; ++c) {
    // Holes of the column within x0..x1, y from 1 to h - 1.
    const int32_t x0 = c * part + 1, x1 = (c + 1) * part - 1;
    const int stack = Uniform(rng, 1, 2);
    std::vector<std::array<int32_t, 4>> holes;
    int32_t at = 1;
    for (int k = 0; k < stack; ++k) {
      const int32_t room = (h - 1 - at) / (stack - k);
      if (room < 1) break;
      const int32_t y0 = Uniform(rng, at, at + room - 1);
      const int32_t y1 = Uniform(rng, y0 + 1, at + room);
      holes.push_back({Uniform(rng, x0, x1 - 1), y0, 0, y1});
      holes.back()[2] = Uniform(rng, holes.back()[0] + 1, x1);
      at = y1 + 1;
    }
    if (holes.empty()) continue;
    // The slit's x, within every hole of the column (or the lowest only).
    int32_t lo = holes[0][0], hi = holes[0][2];
    for (const auto& hole : holes) {
      lo = std::max(lo, hole[0]);
      hi = std::min(hi, hole[2]);
    }
    if (lo > hi) {
      holes.resize(1);
      lo = holes[0][0];
      hi = holes[0][2];
    }
    const int pick = Uniform(rng, 0, 3);
    const int32_t b = pick == 0 ? lo : pick == 1 ? hi : Uniform(rng, lo, hi);
    const bool diagonal = c == 0 && holes.size() == 1 && Uniform(rng, 0, 3) == 0;
    if (diagonal) {
      // From the corner to the hole's lower left corner, 45 degrees or any.
      std::array<int32_t, 4>& hole = holes[0];
      if (Uniform(rng, 0, 1)) {
        hole[0] = std::min(hole[0], h - 2);
        hole[1] = hole[0];
      }
      hole[2] = std::max(hole[2], hole[0] + 1);
      hole[3] = std::max(hole[3], hole[1] + 1);
      r.push_back({hole[0], hole[1]});
      r.push_back({hole[0], hole[3]});
      r.push_back({hole[2], hole[3]});
      r.push_back({hole[2], hole[1]});
      r.push_back({hole[0], hole[1]});
      r.push_back({0, 0});
      continue;
    }
    r.push_back({b, 0});
    if (holes.size() == 1 && Uniform(rng, 0, 4) == 0) {
      r.push_back({b, holes[0][1]});
      r.push_back({b, 0});
      continue;
    }
    // Up the slit into each hole, round its left side and top to the slit
    // above it, and back round its right side and bottom.
    for (const auto& hole : holes) {
      r.push_back({b, hole[1]});
      r.push_back({hole[0], hole[1]});
      r.push_back({hole[0], hole[3]});
      r.push_back({b, hole[3]});
    }
    for (size_t k = holes.size(); k-- > 0;) {
      const auto& hole = holes[k];
      r.push_back({b, hole[3]});
      r.push_back({hole[2], hole[3]});
      r.push_back({hole[2], hole[1]});
      r.push_back({b, hole[1]});
    }
    r.push_back({b, 0});
  }
  for (const Point p : {Point(w, 0), Point(w, h), Point(0, h)}) r.push_back(p);
  Ring out;
  for (const Point& p : r) {
    if (out.empty() || !(out.back().x == p.x + x && out.back().y == p.y + y))
      out.push_back(Point(p.x + x, p.y + y));
  }
  while (out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y)
    out.pop_back();
  TurnAbout(out, x, y, sym);
  return out;
}

// Keyholes (Keyhole) in every direction among rectangles, overlapping and
// touching each other and the rectangles, now and then copied onto
// themselves (from another vertex, in either operand), with a C, E or comb
// and octilinear and any-angle triangles among them.
std::vector<Shape> Keyholes(std::mt19937& rng) {
  std::vector<Shape> out = Rectangles(rng);
  const int n = Uniform(rng, 1, 6);
  const int32_t span = Uniform(rng, 4, 40);
  for (int i = 0; i < n; ++i) {
    Ring r = Keyhole(rng, Uniform(rng, 0, span), Uniform(rng, 0, span), Uniform(rng, 0, 7));
    out.push_back({r, Uniform(rng, 0, 1) == 1});
    if (Uniform(rng, 0, 3) == 0) {
      std::rotate(r.begin(), r.begin() + Uniform(rng, 0, int(r.size()) - 1), r.end());
      out.push_back({r, Uniform(rng, 0, 1) == 1});
    }
  }
  switch (Uniform(rng, 0, 3)) {
    case 0:
      out.push_back({TurningShape(0, Uniform(rng, 2, 4), Uniform(rng, 0, span),
                                  Uniform(rng, 0, span), Uniform(rng, 1, 3), Uniform(rng, 1, 4),
                                  Uniform(rng, 4, 16), Uniform(rng, 0, 7)),
                     Uniform(rng, 0, 1) == 1});
      break;
    case 1:
      for (Shape& s : Octilinear(rng)) out.push_back(s);
      break;
    case 2:
      for (Shape& s : Triangles(rng)) out.push_back(s);
      break;
    default:
      break;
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

// Polygons with holes as boolean results give them: counter-clockwise
// outer rings and clockwise holes inside them. Each operand is the result
// (merge, OR, AND, DIFF or XOR) of rectangles or octilinear shapes, now and
// then with rectangles of either operand over it; or squares with holes as
// rings of their own: a rectangle inside, along an edge of the square, or a
// triangle touching the square's edge at a vertex, with now and then an
// island inside the hole and another square of the operand over it.
std::vector<Shape> Holes(std::mt19937& rng) {
  std::vector<Shape> out;
  for (int second = 0; second < 2; ++second) {
    if (Uniform(rng, 0, 3) == 0) {
      const int32_t x = Uniform(rng, 0, 20), y = Uniform(rng, 0, 20);
      const int32_t w = Uniform(rng, 4, 20), h = Uniform(rng, 4, 20);
      out.push_back({Rectangle(x, y, x + w, y + h), second == 1});
      const int32_t x0 = Uniform(rng, x + 1, x + w - 2), y0 = Uniform(rng, y + 1, y + h - 2);
      const int32_t x1 = Uniform(rng, x0 + 1, x + w - 1), y1 = Uniform(rng, y0 + 1, y + h - 1);
      Ring hole = Rectangle(x0, y0, x1, y1);
      switch (Uniform(rng, 0, 2)) {
        case 0:
          hole[0] = Point(x, y0);
          hole[3] = Point(x, y1);
          break;
        case 1:
          hole = {{x, Uniform(rng, y, y + h)}, {x1, y0}, {x1, y1}};
          break;
        default:
          break;
      }
      if (test::ShoelaceArea2(hole) > 0) std::reverse(hole.begin(), hole.end());
      out.push_back({hole, second == 1});
      if (x1 - x0 >= 3 && y1 - y0 >= 3 && Uniform(rng, 0, 1) == 0)
        out.push_back({Rectangle(x0 + 1, y0 + 1, x1 - 1, y1 - 1), second == 1});
      if (Uniform(rng, 0, 2) == 0)
        out.push_back({Rectangle(x - 2, y + 1, x + w / 2, y + h + 1), second == 1});
      continue;
    }
    std::vector<oracle::Ring> in;
    for (const Shape& sh : Uniform(rng, 0, 2) ? Rectangles(rng) : Octilinear(rng))
      in.push_back({sh.ring, sh.second ? 2 : 1});
    const BooleanOpCode codes[] = {BooleanOpCode::Merge, BooleanOpCode::Or,
                                   BooleanOpCode::And,   BooleanOpCode::Diff,
                                   BooleanOpCode::Xor};
    oracle::OwnedList result;
    for (const Ring& r : oracle::RunBoolean(in, int(codes[Uniform(rng, 0, 4)]), result.list))
      out.push_back({r, second == 1});
  }
  if (Uniform(rng, 0, 2) == 0)
    for (const Shape& sh : Rectangles(rng))
      if (Uniform(rng, 0, 2) == 0) out.push_back(sh);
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
    {"unruly", Unruly},         {"keyholes", Keyholes},
    {"holes", Holes},
};

constexpr int kCasesPerFamily = 400;

void Build(const std::vector<Shape>& shapes, PSList& list) {
  for (const Shape& s : shapes) {
    const uint16_t flags = s.second ? PSPointFlags::SecondLayer : 0;
    if (s.open)
      test::AddChain(list, s.ring, flags);
    else
      test::AddRing(list, s.ring, flags);
  }
}

// Every point of the list as (position, next and previous position, flags),
// sorted: the classification inserts vertices, so lists are compared as
// sets of such records. The end of an open chain stands for its missing
// neighbour.
using Record = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t>;

std::vector<Record> Records(const PSList& list) {
  std::vector<Record> out;
  for (const PSPoint* p = list.head; p; p = p->link) {
    const PSPoint* next = p->next ? p->next : p;
    const PSPoint* prev = p->prev ? p->prev : p;
    out.emplace_back(p->x, p->y, next->x, next->y, prev->x, prev->y,
                     uint16_t(p->flags & 0x07FF));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Describe(const std::vector<Shape>& shapes) {
  std::string s;
  for (const Shape& sh : shapes) {
    s += sh.second ? "2:" : "1:";
    if (sh.open) s += " (open)";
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

// Rings that touch themselves along an edge: polygons with holes cut open
// by slits (keyholes), classified by following the changes. Where the slit
// is not vertical, its two edges lie in one group of coincident edges, the
// closing one ending the ring's interval below and the opening one starting
// the interval above.
TEST(RelationalColumnWalk, KeyholesClassifiedAsByTheColumnWalk) {
  // A 12 x 10 square with a square hole, cut open by a slit to the right
  // at y = 5.
  const Ring right = {{0, 0}, {12, 0}, {12, 5}, {7, 5}, {7, 3}, {3, 3},
                      {3, 7}, {7, 7},  {7, 5},  {12, 5}, {12, 10}, {0, 10}};
  // Mirrored: the slit runs to the left.
  Ring left;
  for (auto p = right.rbegin(); p != right.rend(); ++p) left.push_back(Point(12 - p->x, p->y));
  // The slit along the line of the hole's bottom edge, ending on its corner.
  const Ring corner = {{0, 0}, {12, 0}, {12, 3}, {7, 3}, {3, 3}, {3, 7},
                       {7, 7}, {7, 3},  {12, 3}, {12, 10}, {0, 10}};
  // A cut into the square from its right edge, ending inside it.
  const Ring cut = {{0, 0}, {12, 0}, {12, 5}, {5, 5}, {12, 5}, {12, 10}, {0, 10}};
  // Two holes one above the other: a slit from the left edge to the lower
  // one, and one from its top to the upper one at its corner.
  const Ring stacked = {{0, 0}, {10, 0}, {10, 14}, {0, 14}, {0, 4}, {2, 4}, {2, 6},
                        {5, 6}, {5, 9},  {5, 12},  {8, 12}, {8, 9}, {5, 9}, {5, 6},
                        {6, 6}, {6, 2},  {2, 2},   {2, 4},  {0, 4}};
  // Three holes in rows, each cut open to the left edge: where the middle
  // hole ends, the slits of the lower and upper ones become neighbours.
  const Ring rows = {{0, 0},   {20, 0}, {20, 12}, {0, 12},  {0, 10},  {12, 10}, {12, 11},
                     {15, 11}, {15, 9}, {12, 9},  {12, 10}, {0, 10},  {0, 6},   {3, 6},
                     {3, 7},   {6, 7},  {6, 5},   {3, 5},   {3, 6},   {0, 6},   {0, 2},
                     {14, 2},  {14, 3}, {16, 3},  {16, 1},  {14, 1},  {14, 2},  {0, 2}};
  // Mirrored about y = 6.
  Ring flipped;
  for (auto p = rows.rbegin(); p != rows.rend(); ++p) flipped.push_back(Point(p->x, 12 - p->y));
  // The same ring started at another vertex.
  Ring turned = right;
  std::rotate(turned.begin(), turned.begin() + 5, turned.end());
  const std::vector<Shape> cases[] = {
      // The other operand below the slit (Overlap on the slit's closing
      // edge), above it (on the top edge), in the hole (on neither).
      {{right, false}, {Rectangle(9, 1, 10, 2), true}},
      {{right, false}, {Rectangle(9, 7, 10, 8), true}, {Rectangle(4, 4, 6, 6), true}},
      {{left, true}, {Rectangle(2, 1, 3, 2), false}},
      {{left, true}, {Rectangle(1, 6, 2, 12), false}, {Rectangle(3, 3, 7, 7), false}},
      // Touching the slit from below and crossing the top edge.
      {{corner, false}, {Rectangle(8, 1, 9, 3), true}, {Rectangle(4, 8, 5, 11), true}},
      {{corner, false}, {Rectangle(8, 3, 9, 5), true}},
      // Overlap in the upper hole's slit's column, between the two holes.
      {{stacked, false}, {Rectangle(6, 7, 7, 8), true}},
      {{stacked, true}, {Rectangle(1, 3, 3, 5), false}, {Rectangle(7, 13, 9, 15), false}},
      {{cut, false}, {Rectangle(6, 6, 8, 8), true}},
      {{cut, true}, {Rectangle(8, 2, 9, 5), false}, {Rectangle(2, 4, 4, 6), false}},
      // The other operand between the lower and the upper slit, past the
      // middle hole.
      {{rows, false}, {Rectangle(8, 4, 9, 8), true}},
      {{flipped, true}, {Rectangle(8, 4, 9, 8), false}},
      // Coincident keyholes of both operands, and of one operand.
      {{right, false}, {turned, true}},
      {{right, false}, {turned, false}, {Rectangle(9, 1, 10, 2), true}},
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

// Polygons with clockwise holes, classified by following the changes: a
// ring of the other operand in a hole, on a hole's edge or across it, holes
// touching their outer ring, and clockwise rings sticking out of the
// counter-clockwise ones (an operand's count below 0).
TEST(RelationalColumnWalk, HolesClassifiedAsByTheColumnWalk) {
  const Ring square = Rectangle(0, 0, 20, 20);
  Ring hole = Rectangle(5, 5, 15, 15);
  std::reverse(hole.begin(), hole.end());
  // A clockwise triangle touching the square's left edge at (0, 10).
  const Ring wedge = {{0, 10}, {8, 16}, {8, 4}};
  // A hole along the square's left edge.
  const Ring bay = {{0, 6}, {0, 14}, {9, 14}, {9, 6}};
  const std::vector<Shape> cases[] = {
      // The other operand only in the hole, where the count of the square's
      // operand is 0: Overlap on the square's top edge and the hole's.
      {{square, true}, {hole, true}, {Rectangle(8, 8, 12, 12), false}},
      {{square, false}, {hole, false}, {Rectangle(7, 9, 13, 10), true}},
      // On the hole's bottom edge from inside the hole, and on its top edge
      // from outside: RingAbutting by the hole's sense.
      {{square, false}, {hole, false}, {Rectangle(7, 5, 10, 9), true}},
      {{square, true}, {hole, true}, {Rectangle(6, 15, 9, 17), false}},
      // Across the hole and out of the square.
      {{square, false}, {hole, false}, {Rectangle(10, 10, 25, 12), true}},
      // Holes touching the square's edge, with the other operand inside them
      // and on their edges.
      {{square, true}, {wedge, true}, {Rectangle(4, 9, 6, 11), false}},
      {{square, false}, {bay, false}, {Rectangle(2, 6, 5, 9), true},
       {Rectangle(9, 2, 12, 18), true}},
      // Holes of both operands over each other, and coincident.
      {{square, false}, {hole, false}, {Rectangle(3, 3, 12, 12), true},
       {{{4, 4}, {4, 11}, {11, 11}, {11, 4}}, true}},
      {{square, false}, {hole, false}, {square, true}, {hole, true}},
      // Clockwise rings sticking out: the second operand's count is -1
      // inside the triangle outside its rectangle.
      {{Rectangle(5, 11, 19, 14), false}, {{{8, 14}, {16, 14}, {16, 5}, {8, 5}}, false},
       {Rectangle(11, 1, 27, 15), true}, {{{12, 2}, {1, 6}, {33, 26}}, true}},
      // An open chain, which bounds no interval of its own (no Overlap on
      // its top edge), beside a hole.
      {{square, false}, {hole, false}, {{{22, 0}, {32, 0}, {32, 10}, {22, 10}}, false, true},
       {Rectangle(24, 2, 30, 8), true}},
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
