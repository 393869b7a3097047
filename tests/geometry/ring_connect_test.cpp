// Ring connection of edge chains: plain vertices, rings touching at a
// point, failures, and the tolerant form.
#include "geometry/ring_connect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "support/boolean_oracle.h"
#include "foundation/error.h"
#include "geometry/point_list_order.h"
#include "geometry/scan_sweep.h"
#include "support/point_list_fixtures.h"

namespace velmar {
namespace {

using oracle::OwnedList;

// Adds every edge of the polygon as its own 2-point chain.
void AddEdges(PSList& list, const std::vector<Point>& pts) {
  for (size_t i = 0; i < pts.size(); ++i)
    test::AddChain(list, {pts[i], pts[(i + 1) % pts.size()]});
}

TEST(RingConnect, SquareChainsBecomeOneRing) {
  OwnedList l;
  AddEdges(l.list, oracle::Rect(0, 0, 10, 10));
  ReconnectPolygons(l.list, true);
  EXPECT_EQ(l.list.pointCount, 4);
  auto rings = oracle::ResultRings(l.list);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_TRUE(oracle::Area2(rings[0]) == 200);
}

TEST(RingConnect, RingsTouchingAtOnePointStayApart) {
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> polys;
  };
  const std::vector<Case> cases = {
      {"bow tie", {oracle::Rect(0, 0, 10, 10), oracle::Rect(10, 10, 20, 20)}},
      {"bow tie, other diagonal", {oracle::Rect(10, 0, 20, 10), oracle::Rect(0, 10, 10, 20)}},
      {"three wedges",
       {{{0, 0}, {100, 0}, {100, 40}}, {{0, 0}, {-30, 100}, {-90, 70}}, {{0, 0}, {-80, -60}, {10, -100}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedList l;
    for (const auto& p : c.polys) AddEdges(l.list, p);
    ReconnectPolygons(l.list, true);
    auto rings = oracle::ResultRings(l.list);
    ASSERT_EQ(rings.size(), c.polys.size());
    // Each ring is closed on itself: its area is one of the input areas.
    std::vector<oracle::i128> want, got;
    for (const auto& p : c.polys) want.push_back(oracle::Area2(p));
    for (const auto& r : rings) got.push_back(oracle::Area2(r));
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(want == got);
  }
}

TEST(RingConnect, ClosedRingsPassUnchanged) {
  OwnedList l;
  test::AddRing(l.list, oracle::Rect(0, 0, 10, 10));
  test::AddRing(l.list, oracle::Rect(10, 10, 20, 20));  // touching at (10, 10)
  ConnectPolygons(l.list);
  EXPECT_EQ(l.list.pointCount, 8);
  EXPECT_NO_THROW(CheckConnectivity(l.list));
  OwnedList empty;
  ConnectPolygons(empty.list);
  ReconnectPolygons(empty.list, true);
  EXPECT_TRUE(empty.list.IsEmpty());
}

TEST(RingConnect, UnpairedChainsFailAndTheTolerantFormLeavesThemOpen) {
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> chains;
  };
  const std::vector<Case> cases = {
      {"lone start", {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}}},
      {"two starts, one end", {{{0, 0}, {5, 5}}, {{5, 5}, {10, 0}}, {{5, 5}, {10, 10}}}},
      // Three chains end and three start at one point, but the ends all
      // come from one side and the starts all leave to the other: around
      // the point the edges do not alternate, so no end can be paired with
      // a start that bounds the same inside.
      {"three ends beside each other",
       {{{10, 0}, {0, 0}},
        {{10, 1}, {0, 0}},
        {{10, 2}, {0, 0}},
        {{0, 0}, {-10, 0}},
        {{0, 0}, {-10, 1}},
        {{0, 0}, {-10, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      OwnedList l;
      for (const auto& ch : c.chains) test::AddChain(l.list, ch);
      const int32_t n = l.list.pointCount;
      SortPoints(l.list, ComparePointChain);
      try {
        ConnectPolygons(l.list);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_STREQ(e.Message(), "Polygon connection failed");
        EXPECT_STREQ(e.Unit(), "DRC");
      }
      // The list is still whole: every point on the link chain.
      int32_t count = 0;
      for (PSPoint* p = l.list.head; p; p = p->link) ++count;
      EXPECT_EQ(count, l.list.pointCount);
      EXPECT_LE(l.list.pointCount, n);
    }
    {
      OwnedList l;
      for (const auto& ch : c.chains) test::AddChain(l.list, ch);
      EXPECT_NO_THROW(MergeTouchingRings(l.list));
      EXPECT_TRUE(HasOpenChains(l.list));
    }
  }
}

TEST(RingConnect, TolerantFormJoinsWhatPairsUp) {
  OwnedList l;
  // A square given as two open halves, plus a stray chain elsewhere.
  test::AddChain(l.list, {{0, 0}, {10, 0}, {10, 10}});
  test::AddChain(l.list, {{10, 10}, {5, 10}, {0, 10}, {0, 0}});
  test::AddChain(l.list, {{50, 50}, {60, 60}});
  MergeTouchingRings(l.list);
  // The square closes and its collinear vertex (5, 10) goes; the stray
  // chain stays open.
  EXPECT_EQ(l.list.pointCount, 6);
  EXPECT_TRUE(HasOpenChains(l.list));
}

// Rings touching at points come back as the rings they were, whatever the
// order of their chains: the turn of the cross product alone joins two
// triangles that touch at a corner into one ring passing the corner twice
// for some orders, and three triangles touching in turn into one ring
// around the gap between them.
TEST(RingConnect, TouchingRingsStayApartInEveryChainOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> chained;  // given as one chain per edge
    std::vector<Point> closed;                // given as a closed ring (or none)
  };
  const std::vector<Case> cases = {
      {"two triangles at a corner", {{{0, 2}, {2, 2}, {2, 4}}, {{4, 2}, {4, 4}, {2, 4}}}, {}},
      {"two triangles, a third ring passing through the corner",
       {{{0, 2}, {2, 2}, {2, 4}}, {{4, 2}, {4, 4}, {2, 4}}},
       {{0, 4}, {2, 4}, {2, 6}}},
      {"a square in the corner of a hole",
       {oracle::Rect(0, 0, 10, 10), oracle::Reversed(oracle::Rect(10, 10, 20, 20))}, {}},
      {"three triangles touching in turn",
       {{{6, 4}, {8, 6}, {6, 6}}, {{8, 6}, {8, 8}, {6, 8}}, {{4, 6}, {6, 6}, {6, 8}}}, {}},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<Point, Point>> edges;
    for (const auto& r : c.chained)
      for (size_t i = 0; i < r.size(); ++i) edges.push_back({r[i], r[(i + 1) % r.size()]});
    std::vector<std::vector<Point>> want = c.chained;
    if (!c.closed.empty()) want.push_back(c.closed);
    std::vector<size_t> order(edges.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    int faults = 0;
    const int orders = 2000;
    for (int o = 0; o < orders; ++o) {
      std::shuffle(order.begin(), order.end(), rng);
      for (bool tolerant : {false, true}) {
        OwnedList l;
        if (!c.closed.empty()) test::AddRing(l.list, c.closed);
        for (size_t i : order) test::AddChain(l.list, {edges[i].first, edges[i].second});
        if (tolerant)
          MergeTouchingRings(l.list);
        else
          ReconnectPolygons(l.list, true);
        if (!test::SameCycleSet(oracle::ResultRings(l.list), want)) ++faults;
      }
    }
    EXPECT_EQ(faults, 0) << "of " << orders << " random chain orders, both forms";
  }
}

// Squares and triangles of grid cells that share no edge (so they touch at
// corners only, up to four at one point), each ring cut into chains at
// random vertices and the chains given in random order: the joined rings
// are the input rings.
TEST(RingConnect, RandomCellShapesTouchingAtCornersComeBackWhole) {
  std::mt19937 rng(5150);
  std::uniform_int_distribution<int> pick(0, 9), cut(0, 2);
  int faults = 0;
  for (int iter = 0; iter < 400 && faults < 3; ++iter) {
    const int32_t s = 1 + int32_t(rng() % 3);
    std::vector<std::vector<Point>> rings;
    std::set<std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>> sides;
    auto side = [](Point a, Point b) {
      auto u = std::make_pair(a.x, a.y), v = std::make_pair(b.x, b.y);
      return u < v ? std::make_pair(u, v) : std::make_pair(v, u);
    };
    auto add = [&](const std::vector<Point>& r) {
      for (size_t i = 0; i < r.size(); ++i)
        if (sides.count(side(r[i], r[(i + 1) % r.size()]))) return;
      for (size_t i = 0; i < r.size(); ++i) sides.insert(side(r[i], r[(i + 1) % r.size()]));
      rings.push_back(r);
    };
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const Point a(i * s, j * s), b(i * s + s, j * s), c(i * s + s, j * s + s), d(i * s, j * s + s);
        switch (pick(rng)) {
          case 0: case 1: add({a, b, c, d}); break;
          case 2: add({a, b, c}); break;
          case 3: add({a, c, d}); break;
          case 4: add({a, b, d}); break;
          case 5: add({b, c, d}); break;
          case 6: add({a, b, c}); add({a, c, d}); break;
          case 7: add({a, b, d}); add({b, c, d}); break;
          default: break;
        }
      }
    if (rings.empty()) continue;
    std::vector<std::vector<Point>> chains;
    for (const auto& r : rings) {
      const size_t m = r.size();
      std::vector<bool> cuts(m, false);
      cuts[rng() % m] = true;
      for (size_t i = 0; i < m; ++i) cuts[i] = cuts[i] || cut(rng) == 0;
      size_t s0 = 0;
      while (!cuts[s0]) ++s0;
      std::vector<Point> chain{r[s0]};
      for (size_t k = 1; k <= m; ++k) {
        chain.push_back(r[(s0 + k) % m]);
        if (cuts[(s0 + k) % m]) {
          chains.push_back(chain);
          chain = {r[(s0 + k) % m]};
        }
      }
    }
    std::shuffle(chains.begin(), chains.end(), rng);
    OwnedList l;
    for (const auto& ch : chains) test::AddChain(l.list, ch);
    ReconnectPolygons(l.list, true);
    const auto got = oracle::ResultRings(l.list);
    if (!test::SameCycleSet(got, rings)) {
      ++faults;
      ADD_FAILURE() << "case " << iter << ": " << rings.size() << " rings given, "
                    << got.size() << " joined, not all of them input rings";
    }
  }
}

}  // namespace
}  // namespace velmar
