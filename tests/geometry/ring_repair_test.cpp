// Self-crossing and acute-angle repairs.
#include "geometry/ring_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/boolean_oracle.h"
#include "geometry/point_list_order.h"
#include "support/point_list_fixtures.h"
#include "support/random_shapes.h"

namespace velmar {
namespace {

using oracle::OwnedList;
using oracle::ResultRings;
using Rings = std::vector<std::vector<Point>>;

std::vector<Point> Markers(const PSList& list) {
  std::vector<Point> out;
  for (const PSPoint* p = list.head; p; p = p->link) {
    EXPECT_EQ(p->next, nullptr);
    EXPECT_EQ(p->prev, nullptr);
    out.emplace_back(p->x, p->y);
  }
  return out;
}

// The coordinates and ring links of every vertex, in link order.
struct Snapshot {
  std::vector<Point> pos, next, prev;
  explicit Snapshot(const PSList& l) {
    for (const PSPoint* p = l.head; p; p = p->link) {
      pos.emplace_back(p->x, p->y);
      next.emplace_back(p->next->x, p->next->y);
      prev.emplace_back(p->prev->x, p->prev->y);
    }
  }
  bool operator==(const Snapshot&) const = default;
};

bool SameRingSet(Rings a, Rings b) {
  if (a.size() != b.size()) return false;
  for (const auto& r : a) {
    bool found = false;
    for (size_t i = 0; i < b.size() && !found; ++i) {
      if (test::SameCycle(r, b[i])) {
        b.erase(b.begin() + i);
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Self-crossing

struct TouchCase {
  const char* name;
  Rings rings;
  std::vector<Point> crossings;  // expected markers
};

// A crossing through an existing vertex splits only the other edge there:
// one created vertex, so it counts as a touch, as do T-contacts and rings
// that share a vertex.
const std::vector<TouchCase>& TouchCases() {
  static const std::vector<TouchCase> cases = {
      {"figure eight", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, {{5, 5}}},
      {"crossing rounded to the grid",
       {{{0, 0}, {10, 5}, {10, 0}, {0, 5}}},
       {{5, 3}}},  // (5, 2.5) rounds half up
      {"T-contact", {{{0, 0}, {10, 0}, {10, 4}, {5, 0}, {0, 4}}}, {}},
      {"shared vertex",
       {oracle::Rect(0, 0, 10, 10), oracle::Rect(10, 10, 20, 20)},
       {}},
      {"crossing through existing vertices is a touch",
       {{{0, 0}, {10, 0}, {10, 5}, {10, 8}, {10, 10}, {0, 10}},
        oracle::Rect(5, 5, 15, 8)},
       {}},
      {"two rings crossing twice",
       {oracle::Rect(0, 0, 10, 10), oracle::Rect(5, 3, 15, 7)},
       {{10, 3}, {10, 7}}},
      // The pass puts a vertex into both copies of the bottom edge where the
      // triangle's apex meets them: the copies run the same way straight on,
      // one over the other, part where they began, and nothing crosses.
      {"edges laid over each other, met by a vertex",
       {oracle::Rect(0, 0, 10, 10), oracle::Rect(0, 0, 10, 10),
        {{5, 0}, {2, -5}, {8, -5}}},
       {}},
      // A keyhole ring: the cut from the outline to the hole runs out and
      // back over itself, and a vertex of another ring meets it midway.
      // The two passes along the cut lie side by side and do not cross.
      {"keyhole cut met by a vertex",
       {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {40, 50}, {40, 60},
         {60, 60}, {60, 40}, {40, 40}, {40, 50}, {0, 50}},
        {{20, 50}, {30, 70}, {10, 70}}},
       {}},
      {"edges laid over each other, crossed by a third",
       {oracle::Rect(0, 0, 10, 10), oracle::Rect(0, 0, 10, 10),
        {{4, -5}, {6, -5}, {6, 5}, {4, 5}}},
       {{4, 0}, {6, 0}}},
  };
  return cases;
}

TEST(SelfTouch, HasSelfTouchLeavesTheListAlone) {
  for (const TouchCase& c : TouchCases()) {
    SCOPED_TRACE(c.name);
    OwnedList l;
    for (const auto& r : c.rings) test::PushRing(l.list, r);
    const Snapshot before(l.list);
    EXPECT_EQ(HasSelfTouch(l.list), !c.crossings.empty());
    EXPECT_TRUE(Snapshot(l.list) == before);
    for (PSPoint* p = l.list.head; p; p = p->link) EXPECT_EQ(p->flags, 0);
  }
}

TEST(SelfTouch, CollectSelfTouchMarksCrossingsAndKeepsRingsWhole) {
  for (const TouchCase& c : TouchCases()) {
    SCOPED_TRACE(c.name);
    OwnedList l, out;
    for (const auto& r : c.rings) test::PushRing(l.list, r);
    test::PushRing(out.list, oracle::Rect(50, 50, 60, 60));
    EXPECT_EQ(CollectSelfTouch(l.list, out.list), !c.crossings.empty());
    // Markers are appended behind what out held.
    ASSERT_EQ(out.list.pointCount, 4 + int32_t(c.crossings.size()));
    PSPoint* m = out.list.head;
    for (int i = 0; i < 4; ++i) m = m->link;
    PSList tailPart;
    tailPart.head = m;
    std::vector<Point> got = Markers(tailPart);
    std::sort(got.begin(), got.end(), [](Point a, Point b) {
      return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    EXPECT_EQ(got, c.crossings);
    // The list is whole again: its rings are the input rings.
    test::ExpectConsistent(l.list);
    EXPECT_TRUE(SameRingSet(ResultRings(l.list), c.rings));
  }
}

TEST(SelfTouch, SplitSelfTouchSeparatesFigureEight) {
  OwnedList l;
  test::PushRing(l.list, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0x4000);
  EXPECT_TRUE(SplitSelfTouch(l.list));
  test::ExpectConsistent(l.list);
  const Rings got = ResultRings(l.list);
  EXPECT_TRUE(SameRingSet(got, {{{0, 0}, {5, 5}, {0, 10}},
                                {{5, 5}, {10, 10}, {10, 0}}}));
  for (PSPoint* p = l.list.head; p; p = p->link) EXPECT_EQ(p->flags, 0);
  EXPECT_FALSE(HasSelfTouch(l.list));
}

TEST(SelfTouch, SplitSelfTouchLeavesTouchesAlone) {
  for (const TouchCase& c : TouchCases()) {
    if (!c.crossings.empty()) continue;
    SCOPED_TRACE(c.name);
    OwnedList l;
    for (const auto& r : c.rings) test::PushRing(l.list, r);
    EXPECT_FALSE(SplitSelfTouch(l.list));
    test::ExpectConsistent(l.list);
  }
}

// Random self-crossing rings: splitting re-pairs the edges at each crossing,
// so the winding number away from the edges is unchanged, and the crossing
// count equals a brute-force count of proper crossings.
TEST(SelfTouch, RandomRingsKeepWindingAndLoseCrossings) {
  std::mt19937 rng(31337);
  std::uniform_int_distribution<int32_t> c(0, 1000);
  for (int iter = 0; iter < 80; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    std::vector<Point> ring;
    for (int i = 0; i < 7; ++i) ring.emplace_back(c(rng), c(rng));
    // Brute-force proper crossings of non-adjacent edges, at their points
    // rounded half up. Rings where two crossings round onto one grid point
    // or onto a vertex are skipped: the pass then creates a third vertex
    // there, which pairs with nothing. So are rings where an edge passes
    // within a unit of a vertex or rounded crossing not its own: snap
    // rounding may lead the edge through that point, which can fold a thin
    // lobe away or make a crossing there.
    int crossings = 0;
    std::vector<Point> at(ring);
    std::vector<std::pair<size_t, size_t>> edgesAt(ring.size(), {SIZE_MAX, SIZE_MAX});
    const size_t n = ring.size();
    auto orient = [](Point a, Point b, Point p) {
      const int64_t v = (int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) -
                        (int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
      return (v > 0) - (v < 0);
    };
    bool degenerate = false;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 2; j < n; ++j) {
        if (i == 0 && j == n - 1) continue;
        Point a = ring[i], b = ring[(i + 1) % n], p = ring[j], q = ring[(j + 1) % n];
        int o1 = orient(a, b, p), o2 = orient(a, b, q);
        int o3 = orient(p, q, a), o4 = orient(p, q, b);
        if (o1 * o2 < 0 && o3 * o4 < 0) {
          ++crossings;
          const long double den =
              (long double)(b.x - a.x) * (q.y - p.y) - (long double)(b.y - a.y) * (q.x - p.x);
          const long double t =
              ((long double)(p.x - a.x) * (q.y - p.y) - (long double)(p.y - a.y) * (q.x - p.x)) / den;
          const Point m(int32_t(std::floor(a.x + t * (b.x - a.x) + 0.5L)),
                        int32_t(std::floor(a.y + t * (b.y - a.y) + 0.5L)));
          for (const Point& o : at) degenerate = degenerate || o == m;
          at.push_back(m);
          edgesAt.emplace_back(i, j);
        }
        if (o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0) degenerate = true;
      }
    for (size_t k = 0; k < n && !degenerate; ++k)
      for (size_t m = 0; m < at.size() && !degenerate; ++m) {
        const bool own = m < n ? (m == k || m == (k + 1) % n)
                               : (edgesAt[m].first == k || edgesAt[m].second == k);
        degenerate = !own && oracle::Dist2(at[m].x, at[m].y, ring[k], ring[(k + 1) % n]) < 1;
      }
    if (degenerate) continue;

    OwnedList a, b, markers;
    test::PushRing(a.list, ring);
    test::PushRing(b.list, ring);
    EXPECT_EQ(HasSelfTouch(a.list), crossings > 0);
    CollectSelfTouch(b.list, markers.list);
    EXPECT_EQ(markers.list.pointCount, crossings);

    EXPECT_EQ(SplitSelfTouch(a.list), crossings > 0);
    EXPECT_NO_THROW(CheckConnectivity(a.list));
    const Rings got = ResultRings(a.list);
    for (int32_t x = 3; x < 1000; x += 17)
      for (int32_t y = 5; y < 1000; y += 19) {
        bool near = false;
        for (size_t i = 0; i < n && !near; ++i)
          near = oracle::Dist2(x, y, ring[i], ring[(i + 1) % n]) < 4;
        if (near) continue;
        ASSERT_EQ(oracle::ResultWinding(got, 2 * x, 2 * y),
                  oracle::Winding(ring, 2 * x, 2 * y))
            << "at (" << x << ", " << y << ")";
      }
  }
}

// Crossings snapped to the grid move edges by less than one unit: the
// split rings got wind like the drawn ring at every point (x + 0.5, y + 0.5)
// of box (every step-th one) two units away from the drawn edges.
void ExpectWindingAwayFromEdges(const std::vector<Point>& ring, const Rings& got,
                                const Box& box, int32_t step) {
  for (int32_t x = box.x1; x <= box.x2; x += step) {
    for (int32_t y = box.y1; y <= box.y2; y += step) {
      bool near = false;
      for (size_t i = 0; i < ring.size() && !near; ++i)
        near = oracle::Dist2(2 * x + 1, 2 * y + 1, Point(2 * ring[i].x, 2 * ring[i].y),
                             Point(2 * ring[(i + 1) % ring.size()].x,
                                   2 * ring[(i + 1) % ring.size()].y)) < 16;
      if (near) continue;
      ASSERT_EQ(oracle::ResultWinding(got, 2 * x + 1, 2 * y + 1),
                oracle::Winding(ring, 2 * x + 1, 2 * y + 1))
          << "at (" << x << ".5, " << y << ".5)";
    }
  }
}

// Crossings that round onto one grid point or onto a vertex, and several
// crossings through one point, on a small grid where they are common: one
// split leaves nothing that a second split would re-link (a library repair
// run twice finds nothing more), and the winding away from the edges is
// kept.
TEST(SelfTouch, SplitIsCompleteOnDegenerateRings) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int32_t> c(0, 200);
  int crossed = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    std::vector<Point> ring;
    for (int i = 0; i < 9; ++i) ring.emplace_back(c(rng), c(rng));
    OwnedList a;
    test::PushRing(a.list, ring);
    if (!HasSelfTouch(a.list)) continue;
    ++crossed;
    OwnedList b;
    test::PushRing(b.list, ring);
    EXPECT_TRUE(SplitSelfTouch(b.list));
    ASSERT_NO_THROW(CheckConnectivity(b.list));
    const Rings got = ResultRings(b.list);
    OwnedList again;
    for (const auto& r : got) test::PushRing(again.list, r);
    EXPECT_FALSE(SplitSelfTouch(again.list));
    ExpectWindingAwayFromEdges(ring, got, Box(0, 0, 200, 200), 3);
  }
  EXPECT_GT(crossed, 1000);
}

// Crossings snapped onto one line leave copies of an edge laid over each
// other: one split is final (a second one, on the same list or on its
// rings taken one by one, finds nothing) and the winding is kept.
TEST(SelfTouch, SplitIsFinalWhereSnappedEdgesOverlap) {
  const std::vector<std::vector<Point>> rings = {
      {{76, 69}, {151, 0}, {95, 53}, {125, 27}, {0, 5}, {134, 18}},
      {{112, 22}, {111, 147}, {91, 0}, {0, 74}, {107, 87}, {94, 152}},
      {{24, 149}, {143, 26}, {0, 123}, {178, 65}, {34, 138}, {95, 76}, {0, 0}},
      // Two nearly parallel edges cross at (66.5, 110.1); both snap onto
      // the run (68, 112), (66, 110), (65, 109) between two vertices and
      // leave it on the sides they swapped: a crossing along the run.
      {{65, 109}, {34, 102}, {61, 84}, {7, 86}, {23, 109}, {112, 157}, {68, 112},
       {59, 101}, {157, 180}},
  };
  for (const auto& ring : rings) {
    SCOPED_TRACE(::testing::PrintToString(ring.front()));
    OwnedList l;
    test::PushRing(l.list, ring);
    EXPECT_TRUE(HasSelfTouch(l.list));
    EXPECT_TRUE(SplitSelfTouch(l.list));
    const Rings got = ResultRings(l.list);
    EXPECT_FALSE(SplitSelfTouch(l.list));
    EXPECT_TRUE(SameRingSet(ResultRings(l.list), got));
    for (const auto& r : got) {
      OwnedList one;
      test::PushRing(one.list, r);
      EXPECT_FALSE(HasSelfTouch(one.list));
    }
    Box b;
    for (const Point& p : ring) b.Extend(p.x, p.y);
    ExpectWindingAwayFromEdges(ring, got, b, 1);
  }
}

// Two passes over one zigzag of n vertices: the first comes from the upper
// left and leaves to the lower right, the second the other way round, so
// the boundaries cross along the common run; a vertex of the ring meets the
// run midway on its sixth edge.
std::vector<Point> CrossingAlongRun(int n) {
  std::vector<Point> zigzag;
  for (int i = 0; i < n; ++i) zigzag.emplace_back(i * 10, (i % 2) * 4);
  const int32_t x = n * 10;
  std::vector<Point> r = {{-10, 10}};
  r.insert(r.end(), zigzag.begin(), zigzag.end());
  r.insert(r.end(), {{x, -10}, {x, -100}, {-20, -100}, {-10, -10}});
  r.insert(r.end(), zigzag.begin(), zigzag.end());
  r.insert(r.end(), {{x, 10}, {x, 100}, {57, 100}, {57, 50}, {55, 2}, {53, 50}, {-20, 100}});
  return r;
}

// Winding number of a ring at ((x + 1/3) / per, (y + 1/7) / per), and
// whether that point lies on one of its edges.
int WindingOffGrid(const std::vector<Point>& ring, int32_t x, int32_t y, bool& onEdge,
                   int32_t per = 1) {
  const int64_t px = 21 * int64_t(x) + 7, py = 21 * int64_t(y) + 3;
  int w = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % ring.size()];
    const int64_t ax = 21 * int64_t(per) * a.x, ay = 21 * int64_t(per) * a.y;
    const int64_t bx = 21 * int64_t(per) * b.x, by = 21 * int64_t(per) * b.y;
    const __int128 side = __int128(bx - ax) * (py - ay) - __int128(by - ay) * (px - ax);
    if (side == 0 && std::min(ax, bx) <= px && px <= std::max(ax, bx) &&
        std::min(ay, by) <= py && py <= std::max(ay, by))
      onEdge = true;
    if (ay <= py) {
      if (by > py && side > 0) ++w;
    } else if (by <= py && side < 0) {
      --w;
    }
  }
  return w;
}

// Split rings only touch: a ring that does not cross itself winds 0 or 1
// the same way everywhere, and two rings that do not cross each other
// enclose nested or separate regions. Checked at the points (x + 1/3,
// y + 1/7) of box, or with per > 1 at per times as many points along each
// axis (at (x + 1/3) / per, (y + 1/7) / per), so that lobes of one square
// unit are sampled too; "" or the first fault found.
std::string CrossingAfterSplit(const Rings& got, const Box& box, int32_t per = 1) {
  const size_t k = got.size();
  std::vector<int> sense(k, 0);
  std::vector<int> seen(k * k, 0);  // bit 0: in i only, 1: in j only, 2: in both
  std::vector<int> w(k);
  for (int32_t x = per * (box.x1 - 1); x < per * (box.x2 + 1); ++x)
    for (int32_t y = per * (box.y1 - 1); y < per * (box.y2 + 1); ++y) {
      bool onEdge = false;
      for (size_t i = 0; i < k; ++i) w[i] = WindingOffGrid(got[i], x, y, onEdge, per);
      if (onEdge) continue;
      const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")" +
                             (per > 1 ? " / " + std::to_string(per) : "");
      for (size_t i = 0; i < k; ++i) {
        if (w[i] == 0) continue;
        if (w[i] > 1 || w[i] < -1 || (sense[i] != 0 && sense[i] != w[i]))
          return "ring " + std::to_string(i) + " crosses itself" + at;
        sense[i] = w[i];
      }
      for (size_t i = 0; i < k; ++i)
        for (size_t j = i + 1; j < k; ++j) {
          const int in = (w[i] != 0) + 2 * (w[j] != 0);
          if (in != 0) seen[i * k + j] |= 1 << (in - 1);
          if (seen[i * k + j] == 7)
            return "rings " + std::to_string(i) + " and " + std::to_string(j) + " cross" + at;
        }
    }
  return "";
}

// Where several crossings round onto one grid point, the boundary passes
// through it three or more times; the split re-links the passes by the
// order of their edges around the point, so that no two of them cross.
// Along a common run, however long, the boundaries are followed to where
// they part. The split rings only touch, wind as drawn, and a second split
// finds nothing.
TEST(SelfTouch, SplitLeavesRingsThatOnlyTouch) {
  const std::vector<std::pair<const char*, std::vector<Point>>> cases = {
      {"two crossings round onto (4, 13)", {{12, 12}, {5, 20}, {3, 8}, {19, 8}, {19, 16}, {2, 13}}},
      {"two crossings round onto (9, 7)", {{8, 6}, {19, 14}, {20, 6}, {0, 16}, {10, 6}, {1, 18}}},
      {"two crossings round onto (4, 9)", {{2, 7}, {6, 12}, {6, 4}, {0, 20}, {8, 3}, {8, 11}}},
      {"two crossings round onto (13, 17)", {{6, 16}, {18, 12}, {11, 20}, {20, 4}, {16, 9}, {17, 18}}},
      {"nine edges, crossings rounded together (a)",
       {{179, 27}, {75, 162}, {108, 79}, {131, 33}, {72, 186}, {114, 69}, {128, 150},
        {25, 145}, {138, 177}}},
      {"nine edges, crossings rounded together (b)",
       {{30, 124}, {116, 65}, {1, 105}, {142, 178}, {94, 71}, {153, 182}, {93, 125},
        {54, 3}, {167, 186}}},
      // Three edges round onto (14, 16) and run on to (15, 16) together:
      // one ends there and comes straight back (a fold), one goes on to
      // (17, 15); two of them cross just before (14, 16).
      {"a pass through a fold's tip turns straight back along the run",
       {{5, 19}, {4, 18}, {17, 15}, {11, 10}, {0, 14}, {15, 16}}},
      // Three passes run from (11, 6) down to (11, 5); the re-linking at
      // (11, 5), judged first, leaves one of them turning straight back
      // there, and (11, 6) must order the run as (11, 5) did.
      {"a run met again after a re-linking at its other end",
       {{18, 5}, {9, 10}, {11, 4}, {12, 15}, {15, 4}, {3, 8}}},
      // Three crossings round onto (5, 8), (5, 9) and (4, 8); two passes
      // run up from (5, 8) through (5, 9) to the ring's own vertex (5, 10),
      // where one turns straight back (a fold) down to (5, 9) and the other
      // leaves. The fold comes back to a position where all three lanes run
      // through created vertices: (5, 8) may order its run either way and
      // (5, 9), judged after it, re-links to match.
      {"a fold with its tip at a vertex of the ring comes back along the run",
       {{5, 10}, {6, 7}, {9, 5}, {1, 10}, {10, 20}, {3, 4}}},
      {"crossing along a run of 70 vertices", CrossingAlongRun(70)},
      {"crossing along a run of 130 vertices", CrossingAlongRun(130)},
  };
  for (const auto& [name, ring] : cases) {
    SCOPED_TRACE(name);
    OwnedList l;
    test::PushRing(l.list, ring);
    EXPECT_TRUE(HasSelfTouch(l.list));
    EXPECT_TRUE(SplitSelfTouch(l.list));
    ASSERT_NO_THROW(CheckConnectivity(l.list));
    const Rings got = ResultRings(l.list);
    Box b;
    for (const Point& p : ring) b.Extend(p.x, p.y);
    EXPECT_EQ(CrossingAfterSplit(got, b), "");
    ExpectWindingAwayFromEdges(ring, got, b, b.x2 - b.x1 > 100 ? 3 : 1);
    EXPECT_FALSE(SplitSelfTouch(l.list));
    OwnedList again;
    for (const auto& r : got) test::PushRing(again.list, r);
    EXPECT_FALSE(SplitSelfTouch(again.list));
  }
}

// The split rings only touch and wind as drawn; sampled four times per
// unit along each axis, so that a lobe of one square unit wound twice is
// seen.
void ExpectSplitRingsOnlyTouch(const std::vector<Point>& ring) {
  OwnedList l;
  test::PushRing(l.list, ring);
  EXPECT_TRUE(SplitSelfTouch(l.list));
  ASSERT_NO_THROW(CheckConnectivity(l.list));
  const Rings got = ResultRings(l.list);
  Box b;
  for (const Point& p : ring) b.Extend(p.x, p.y);
  EXPECT_EQ(CrossingAfterSplit(got, b, 4), "");
  ExpectWindingAwayFromEdges(ring, got, b, 1);
}

// Lanes along common runs ordered alike at both ends: where a ring lies on
// a boundary that runs once round it and goes on through a vertex of the
// ring's own, and where a fold's tip lies more than two steps away.
TEST(SelfTouch, SplitLeavesNoLobeWoundTwice) {
  const std::vector<std::pair<const char*, std::vector<Point>>> cases = {
      // After the re-linking at (2, 4) and (2, 5) a ring runs round the
      // unit square (2, 4), (2, 5), (3, 5), (3, 4), and another boundary
      // runs once round it back to (3, 4) through the ring's own vertex
      // there. The two lanes from (3, 5) were ordered by rank, as two rings
      // running the same way all the way round, the two to (2, 4) by where
      // they part: the group at (3, 4) saw a crossing, and its re-linking
      // joined the square to the other boundary, wound twice.
      {"a ring lying on a boundary that runs once round it",
       {{1, 0}, {7, 5}, {4, 5}, {5, 2}, {1, 5}, {4, 4}, {3, 4}, {0, 3}, {3, 5}}},
      // Two edges run over each other from (17, 21) through (19, 21),
      // (20, 21) and (33, 22) to (34, 22), a vertex of the ring where one
      // turns straight back (a fold) and leaves the run at (33, 22). The
      // group at (20, 21), two steps from the tip, ordered the fold and
      // re-linked; the one at (17, 21), four steps away, was left
      // undecided and kept a crossing with the run.
      {"a fold four steps from a group along a common run",
       {{14, 21}, {37, 39}, {13, 43}, {7, 21}, {55, 22}, {26, 57}, {8, 9}, {30, 39}, {10, 3},
        {34, 22}}},
  };
  for (const auto& [name, ring] : cases) {
    SCOPED_TRACE(name);
    ExpectSplitRingsOnlyTouch(ring);
  }
}

// Snap rounding puts the crossing of (0, 6)-(20, 12) with (3, 7)-(20, 0)
// onto the ring's own vertex (3, 7), where two created vertices (of the
// edges (0, 6)-(20, 12) and (19, 16)-(0, 6)) form a group. The pass
// through the own vertex is not judged with the group, so the crossing
// stays, and the split leaves the triangle (3, 7), (5, 8), (3, 8) wound
// twice. Judging own vertices with the groups at their position mends
// this ring but splits many other rings wrongly (their passes through own
// vertices meet fold and run orders made without them), so it waits for a
// rule that orders passes through own vertices as the groups' own passes
// are ordered.
TEST(SelfTouch, DISABLED_SplitJudgesACrossingRoundedOntoAVertexOfTheRing) {
  ExpectSplitRingsOnlyTouch(
      {{2, 9}, {19, 16}, {0, 6}, {20, 12}, {11, 4}, {12, 7}, {2, 19}, {0, 20}, {3, 7}, {20, 0}});
}

// Hands out the next vertices in an order of its own: allocates a batch of
// vertices and frees them shuffled.
void ShufflePointPool(uint32_t seed) {
  std::vector<PSPoint*> points;
  for (int i = 0; i < 3000; ++i) points.push_back(AllocPoint());
  std::shuffle(points.begin(), points.end(), std::mt19937(seed));
  for (PSPoint* p : points) FreePoint(p);
}

// Rings lying wholly on each other, left by the crossings rounded onto the
// small grid, are told apart by the positions and the order of the list:
// the split rings are the same whatever was allocated and freed before.
TEST(SelfTouch, SplitDoesNotDependOnWhereVerticesWereAllocated) {
  const std::vector<std::vector<Point>> rings = {
      {{7, 0}, {7, 5}, {0, 5}, {1, 2}, {6, 4}, {3, 2}, {1, 3}, {5, 6}, {0, 5}, {0, 1}, {3, 2},
       {5, 1}, {7, 5}, {6, 5}, {2, 6}, {4, 7}, {8, 3}, {3, 0}, {3, 4}, {3, 1}, {4, 7}, {5, 5},
       {6, 8}, {1, 6}, {6, 5}, {5, 1}, {3, 1}, {0, 7}, {0, 2}, {2, 4}, {6, 0}, {2, 8}, {0, 4},
       {3, 6}, {4, 3}, {6, 3}, {1, 8}, {0, 8}, {3, 2}, {4, 5}, {1, 1}, {2, 0}, {7, 2}, {6, 7},
       {2, 7}},
  };
  for (const auto& ring : rings) {
    SCOPED_TRACE(::testing::PrintToString(ring.front()));
    Rings first;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      ShufflePointPool(seed);
      OwnedList l;
      test::PushRing(l.list, ring);
      EXPECT_TRUE(SplitSelfTouch(l.list));
      const Rings got = ResultRings(l.list);
      if (seed == 1)
        first = got;
      else
        EXPECT_TRUE(SameRingSet(got, first)) << "pool order " << seed;
    }
  }
}

TEST(SelfTouch, EmptyListHasNoTouch) {
  OwnedList l, out;
  EXPECT_FALSE(HasSelfTouch(l.list));
  EXPECT_FALSE(CollectSelfTouch(l.list, out.list));
  EXPECT_FALSE(SplitSelfTouch(l.list));
}

// ---------------------------------------------------------------------------
// Acute angles

struct AcuteCase {
  const char* name;
  std::vector<Point> ring;
  int mode;
  std::vector<Point> marked;
};

TEST(MarkAcute, ModesSelectTurnSense) {
  const std::vector<Point> triangle = {{0, 0}, {10, 0}, {0, 10}};
  const std::vector<Point> clockwise = {{0, 0}, {0, 10}, {10, 0}};
  // Spike at (20, 5): both edges leave it in the same direction.
  const std::vector<Point> spike = {{0, 0}, {10, 0}, {10, 5}, {20, 5}, {12, 5}, {0, 10}};
  const std::vector<AcuteCase> cases = {
      {"triangle, convex", triangle, 0, {{0, 10}, {10, 0}}},
      {"triangle, concave", triangle, 1, {}},
      {"triangle, both", triangle, 2, {{0, 10}, {10, 0}}},
      {"clockwise triangle, concave", clockwise, 1, {{0, 10}, {10, 0}}},
      {"clockwise triangle, convex", clockwise, 0, {}},
      {"square", oracle::Rect(0, 0, 10, 10), 2, {}},
      {"spike, convex", spike, 0, {{0, 10}}},
      {"spike, concave", spike, 1, {}},
      {"spike, every acute vertex", spike, 2, {{0, 10}, {20, 5}}},
  };
  for (const AcuteCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedList l, out;
    test::PushRing(l.list, c.ring);
    EXPECT_EQ(MarkAcute(l.list, nullptr, c.mode, 0, nullptr), !c.marked.empty());
    EXPECT_EQ(MarkAcute(l.list, &out.list, c.mode, 0, nullptr), !c.marked.empty());
    std::vector<Point> got = Markers(out.list);
    std::sort(got.begin(), got.end(), [](Point a, Point b) {
      return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    EXPECT_EQ(got, c.marked);
    EXPECT_EQ(out.list.ringCount, 0);
    OwnedList ringOut;
    EXPECT_EQ(MarkAcuteRing(l.list.head, &ringOut.list, c.mode, 0),
              !c.marked.empty());
    EXPECT_EQ(ringOut.list.pointCount, int32_t(c.marked.size()));
  }
}

TEST(MarkAcute, MarkerSquaresAreCentred) {
  for (int32_t size : {10, 11, -10}) {
    SCOPED_TRACE("size " + std::to_string(size));
    OwnedList l, out;
    test::PushRing(l.list, {{0, 0}, {10, 0}, {0, 10}});
    EXPECT_TRUE(MarkAcute(l.list, &out.list, 0, size, nullptr));
    EXPECT_EQ(out.list.ringCount, 2);
    const Rings got = ResultRings(out.list);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& r : got) {
      ASSERT_EQ(r.size(), 4u);
      EXPECT_EQ(oracle::Area2(r), 2 * 10 * 10);  // counter-clockwise, 10 x 10
      Box b;
      for (const Point& p : r) b.Extend(p.x, p.y);
      const bool atA = b.x1 + b.x2 == 20 && b.y1 + b.y2 == 0;
      const bool atB = b.x1 + b.x2 == 0 && b.y1 + b.y2 == 20;
      EXPECT_TRUE(atA || atB);
    }
  }
}

TEST(MarkAcute, WindowIsClosed) {
  const std::vector<Point> triangle = {{0, 0}, {10, 0}, {0, 10}};
  struct WindowCase {
    Box window;
    int marked;
  };
  const std::vector<WindowCase> cases = {
      {Box(10, 0, 20, 20), 1},    // (10, 0) on the left and bottom sides
      {Box(-5, -5, 10, 0), 1},    // (10, 0) on the right and top sides
      {Box(-5, 10, 0, 15), 1},    // (0, 10) on a corner
      {Box(11, 0, 20, 20), 0},
      {Box(-20, -20, 20, 20), 2},
  };
  for (const WindowCase& c : cases) {
    OwnedList l, out;
    test::PushRing(l.list, triangle);
    EXPECT_EQ(MarkAcute(l.list, &out.list, 2, 0, &c.window), c.marked > 0);
    EXPECT_EQ(out.list.pointCount, c.marked);
  }
}

// Trimming moves an acute vertex along one of its edges; the edge is
// shortened by the length at both ends and the vertex takes the new start
// when the angle there has opened to 90 degrees or more.
TEST(TrimAcute, MovesAlongTheEdgeThatOpensTheAngle) {
  struct TrimCase {
    const char* name;
    std::vector<Point> ring;
    int32_t length;
    int moved;
    Point from, to;
  };
  const std::vector<TrimCase> cases = {
      // Left turn: the edge to the next vertex (9, 2) keeps the angle acute
      // ((9, 3) sees (0, 0) and (10, -1) at a positive dot product), the edge
      // to the previous vertex opens it at (7, 0).
      {"left turn, previous edge", {{0, 0}, {10, 0}, {9, 2}, {9, 10}, {0, 10}},
       3, 1, {10, 0}, {7, 0}},
      // Mirror image: the edge to the next vertex opens it at once.
      {"left turn, next edge", {{0, 10}, {-9, 10}, {-9, 2}, {-10, 0}, {0, 0}},
       3, 1, {-10, 0}, {-7, 0}},
      // Clockwise ring: a right turn tries the previous edge first.
      {"right turn, previous edge",
       {{0, 0}, {-10, 0}, {-9, 2}, {-9, 10}, {0, 10}}, 3, 1, {-10, 0}, {-7, 0}},
      {"length 0 moves nothing", {{0, 0}, {10, 0}, {9, 2}, {9, 10}, {0, 10}},
       0, 0, {10, 0}, {10, 0}},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedList l;
    test::PushRing(l.list, c.ring);
    EXPECT_EQ(TrimAcute(l.list, c.length), c.moved);
    std::vector<Point> want = c.ring;
    for (Point& p : want)
      if (p == c.from) p = c.to;
    const Rings got = ResultRings(l.list);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(test::SameCycle(got[0], want));
  }
}

// An open chain among the rings: its ends have a single neighbour and no
// angle; they stay, the chain's inner acute vertex and the ring's move.
TEST(TrimAcute, OpenChainEndsHaveNoAngle) {
  OwnedList l;
  test::AddChain(l.list, {{100, 0}, {110, 0}, {109, 2}});
  test::PushRing(l.list, {{0, 0}, {10, 0}, {9, 2}, {9, 10}, {0, 10}});
  EXPECT_EQ(TrimAcute(l.list, 3), 2);
  int ends = 0;
  for (PSPoint* p = l.list.head; p; p = p->link) {
    if (p->next && p->prev) continue;
    ++ends;
    EXPECT_TRUE((p->x == 100 && p->y == 0) || (p->x == 109 && p->y == 2));
  }
  EXPECT_EQ(ends, 2);
}

}  // namespace
}  // namespace velmar
