// Order, shape class, measures, orientation, flags and validation of PSLists.
#include "geometry/point_list_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "support/point_list_fixtures.h"

namespace velmar {
namespace {

using test::AddChain;
using test::AddRing;
using test::ListGuard;
using test::RingPoints;
using test::ShoelaceArea2;

// ---------------------------------------------------------------- order

// Random points with many duplicates; flags hold the push index so that the
// stability of each sort can be checked against std::stable_sort.
std::vector<PSPoint*> FillRandom(PSList& list, int n, uint32_t seed) {
  // The fixed seed makes every run draw the same points, and coordinates in -3..3 allow only 49
  // distinct positions, so the larger lists are mostly duplicates.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> coord(-3, 3);
  std::vector<PSPoint*> pushed;
  for (int i = 0; i < n; ++i) {
    // PushPoint puts each new vertex at the head, so the link chain holds the points in reverse
    // push order.
    PSPoint* p = PushPoint(list, coord(rng), coord(rng));
    // The push index fits in 16 bits for every count used here (at most 1000).
    p->flags = static_cast<uint16_t>(i);
    pushed.push_back(p);
  }
  return pushed;
}

// Sorts the current link order with std::stable_sort, so equal points keep their chain order; the
// result is the exact pointer sequence a stable list sort must produce.
std::vector<PSPoint*> StableReference(const PSList& list) {
  std::vector<PSPoint*> v;
  for (PSPoint* p = list.head; p; p = p->link) v.push_back(p);
  std::stable_sort(v.begin(), v.end(), [](const PSPoint* a, const PSPoint* b) {
    return ComparePoint(a, b) < 0;
  });
  return v;
}

// Compares vertex pointers, not coordinates, so duplicates must end up in the reference's order;
// it also requires the sort to leave list.tail on the last vertex with a null link.
void ExpectChainIs(const PSList& list, const std::vector<PSPoint*>& expected) {
  std::vector<PSPoint*> got;
  for (PSPoint* p = list.head; p; p = p->link) got.push_back(p);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(list.tail, expected.back());
  EXPECT_EQ(list.tail->link, nullptr);
}

// ComparePoint orders by x first and then by y: (1,5) comes before (2,0) because x decides, and
// before (1,6) because y does.
TEST(PointListOrder, Comparators) {
  PSPoint a{1, 5, nullptr, nullptr, nullptr, 0, 0};
  PSPoint b{2, 0, nullptr, nullptr, nullptr, 0, 0};
  PSPoint c{1, 6, nullptr, nullptr, nullptr, 0, 0};
  EXPECT_LT(ComparePoint(&a, &b), 0);
  EXPECT_GT(ComparePoint(&b, &a), 0);
  EXPECT_LT(ComparePoint(&a, &c), 0);
  EXPECT_EQ(ComparePoint(&a, &a), 0);
  // ComparePointLess gives -1 only when a sorts before b, and 0 both for equal points and for b
  // before a.
  EXPECT_EQ(ComparePointLess(&a, &b), -1);
  EXPECT_EQ(ComparePointLess(&b, &a), 0);
  EXPECT_EQ(ComparePointLess(&a, &a), 0);
  // Extreme coordinates must not overflow a subtraction.
  PSPoint lo{INT_MIN, 0, nullptr, nullptr, nullptr, 0, 0};
  PSPoint hi{INT_MAX, 0, nullptr, nullptr, nullptr, 0, 0};
  // INT_MIN - INT_MAX does not fit in int32_t, so the comparison must not be done by subtracting.
  EXPECT_LT(ComparePoint(&lo, &hi), 0);
  EXPECT_EQ(ComparePointLess(&lo, &hi), -1);
}

// Sizes 2, 3 and 7 cover the tiny cases; 64 and 1000 cover the longer runs.
TEST(PointListOrder, AllThreeSortsAreStableAndAgree) {
  for (int n : {2, 3, 7, 64, 1000}) {
    for (uint32_t seed : {1u, 2u}) {
      PSList list;
      ListGuard guard{list};
      FillRandom(list, n, seed);
      std::vector<PSPoint*> ref = StableReference(list);

      // SortPoints takes the -1/0 comparator, while the merge and quick sorts below take the
      // three-way one.
      SortPoints(list, ComparePointLess);
      ExpectChainIs(list, ref);
      EXPECT_TRUE(IsSortedBy(list.head, ComparePoint));
      // Sorting relinks the chain but adds and drops no vertex.
      EXPECT_EQ(list.pointCount, n);

      // Cleared vertices go back to the free list and may be handed out again in another order, so
      // the reference is rebuilt after each refill.
      ClearPointList(list);
      FillRandom(list, n, seed);
      ref = StableReference(list);
      MergeSortPoints(list, ComparePoint);
      ExpectChainIs(list, ref);

      ClearPointList(list);
      FillRandom(list, n, seed);
      ref = StableReference(list);
      // The quick sort is given the end vertices rather than the list, yet list.head and list.tail
      // are checked afterwards, so both must be left at the new ends.
      QuickSortPoints(list.head, list.tail, ComparePoint);
      ExpectChainIs(list, ref);
    }
  }
}

// A comparator that finds no pair out of order gives a stable sort nothing to move, so the chain
// must come back exactly as it was pushed.
TEST(PointListOrder, SortKeepsOrderUnderAllEqualComparator) {
  PSList list;
  ListGuard guard{list};
  std::vector<PSPoint*> pushed = FillRandom(list, 100, 7);
  std::vector<PSPoint*> before;
  for (PSPoint* p = list.head; p; p = p->link) before.push_back(p);
  SortPoints(list, [](const PSPoint*, const PSPoint*) { return 0; });
  ExpectChainIs(list, before);
}

TEST(PointListOrder, SortOfTinyListsAndRingLinks) {
  PSList list;
  ListGuard guard{list};
  // An empty list must stay empty, with a null head.
  SortPoints(list, ComparePointLess);  // empty
  EXPECT_EQ(list.head, nullptr);
  PSPoint* only = PushPoint(list, 5, 5);
  SortPoints(list, ComparePointLess);
  EXPECT_EQ(list.head, only);
  EXPECT_EQ(list.tail, only);

  // Ring links and counts are left alone.
  ClearPointList(list);
  // The sort relinks only the link chain; the ring's next and prev links must still walk the
  // square in its original order from the same vertex.
  PSPoint* first = AddRing(list, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  SortPoints(list, ComparePointLess);
  EXPECT_TRUE(IsSortedBy(list.head, ComparePoint));
  EXPECT_EQ(RingPoints(first),
            (std::vector<Point>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
  EXPECT_EQ(list.pointCount, 4);
  EXPECT_EQ(list.ringCount, 1);
}

TEST(PointListOrder, IsSortedByNeedsTheThreeWayComparator) {
  PSList list;
  ListGuard guard{list};
  PushPoint(list, 1, 0);
  // Pushed second, (2,0) is the head and comes before (1,0) on the chain.
  PushPoint(list, 2, 0);  // head (2,0) before (1,0): not sorted
  EXPECT_FALSE(IsSortedBy(list.head, ComparePoint));
  EXPECT_TRUE(IsSortedBy(list.tail, ComparePoint));  // one vertex
  // A null start counts as sorted.
  EXPECT_TRUE(IsSortedBy(nullptr, ComparePoint));
}

// BoxToRing links (x1,y2), (x2,y2), (x2,y1), (x1,y1), so each list's head is (0,2).
TEST(PointListOrder, CompareLists) {
  PSList a, b;
  ListGuard ga{a}, gb{b};
  BoxToRing(a, Box(0, 0, 2, 2), false);
  BoxToRing(b, Box(0, 0, 2, 2), false);
  EXPECT_EQ(CompareLists(a, b), 0);
  b.head->x = 1;  // first link vertex (0,2) becomes (1,2)
  // Header word 4 outranks the vertices: set lower in b, it makes a the larger list even though
  // b's changed head alone made a the smaller.
  EXPECT_LT(CompareLists(a, b), 0);
  b.words[4] = -1;
  EXPECT_GT(CompareLists(a, b), 0);
  b.words[4] = 0;
  b.ringCount = 2;
  // With equal words, a ring count of 2 in b makes b the larger list.
  EXPECT_LT(CompareLists(a, b), 0);
}

// ---------------------------------------------------------- shape class

struct ClassCase {
  const char* name;
  std::vector<std::vector<Point>> rings;
  // 0 means every edge is axis-parallel, 1 adds 45-degree edges, and 2 means any other slope.
  int expected;
  bool manhattan;  // of the last ring
};

TEST(PointListOrder, ClassifyList) {
  // Rings are pushed, so the link chain visits a ring's points in reverse
  // push order; the last point's edge (back to the first) comes first.
  const std::vector<ClassCase> cases = {
      {"axis-parallel", {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}}, 0, true},
      {"one 45-degree edge",
       {{{0, 0}, {10, 0}, {10, 5}, {5, 10}, {0, 10}}},
       1,
       false},
      {"slope 3 after a 45-degree edge",
       {{{0, 0}, {20, 0}, {12, 16}, {10, 10}}},
       2,
       false},
      {"repeated vertex",
       {{{0, 0}, {10, 0}, {10, 0}, {10, 5}, {0, 5}}},
       1,
       true},
      {"second ring general",
       {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}, {{20, 0}, {23, 1}, {20, 1}}},
       2,
       false},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    PSList list;
    ListGuard guard{list};
    PSPoint* last = nullptr;
    for (const auto& r : c.rings) last = AddRing(list, r);
    // In the slope-3 case the chain reaches the 45-degree edge (10,10)-(0,0) first, so class 2 is
    // found only if the scan goes on after a 45-degree edge. In the repeated-vertex case the
    // zero-length edge gives class 1 while the Manhattan checks still report true.
    EXPECT_EQ(ClassifyList(list), c.expected);
    EXPECT_EQ(IsRingManhattan(last), c.manhattan);
    // Octilinear here means class 0 or 1.
    EXPECT_EQ(IsListOctilinear(list), c.expected != 2);
    // ClassifyRing and IsRingOctilinear see one ring only, so they can match the list result only
    // when the list holds a single ring.
    if (c.rings.size() == 1) {
      EXPECT_EQ(ClassifyRing(last), c.expected);
      EXPECT_EQ(IsRingOctilinear(last), c.expected != 2);
      EXPECT_EQ(IsListManhattan(list), c.manhattan);
    }
  }
}

TEST(PointListOrder, OpenChainsAndPointsOutside) {
  PSList list;
  ListGuard guard{list};
  EXPECT_FALSE(HasOpenChains(list));
  EXPECT_FALSE(HasPointOutside(list, Box(0, 0, 1, 1)));
  AddRing(list, {{0, 0}, {10, 0}, {10, 10}});
  EXPECT_FALSE(HasOpenChains(list));
  // Points on the box border count as inside.
  EXPECT_FALSE(HasPointOutside(list, Box(0, 0, 10, 10)));  // on the border
  // With y2 = 9, the vertex (10,10) lies outside; on the next line, x1 = 1 leaves (0,0) outside.
  EXPECT_TRUE(HasPointOutside(list, Box(0, 0, 10, 9)));
  EXPECT_TRUE(HasPointOutside(list, Box(1, 0, 10, 10)));
  // A chain without a closing link makes the list hold an open chain.
  AddChain(list, {{3, 3}, {4, 4}});
  EXPECT_TRUE(HasOpenChains(list));
}

// ------------------------------------------------------------- measures

TEST(PointListOrder, CountRingsRecountsAndReturnsLargest) {
  PSList list;
  ListGuard guard{list};
  EXPECT_EQ(CountRings(list), 0);
  AddRing(list, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  PSPoint* seven =
      AddRing(list, {{5, 0}, {6, 0}, {7, 1}, {7, 2}, {6, 3}, {5, 3}, {4, 1}});
  // The stale header values show that CountRings rebuilds both counts from the links. It returns
  // the size of the largest ring, here 7.
  list.pointCount = 99;
  list.ringCount = 0;
  EXPECT_EQ(CountRings(list), 7);
  EXPECT_EQ(list.pointCount, 11);
  EXPECT_EQ(list.ringCount, 2);
  EXPECT_EQ(CountRingPoints(seven), 7);
  EXPECT_EQ(CountLinkPoints(list), 11);
  // Any marks CountRings sets while walking are cleared again.
  for (const PSPoint* p = list.head; p; p = p->link) EXPECT_EQ(p->flags, 0);
}

TEST(PointListOrder, BoundingBoxes) {
  PSList list;
  ListGuard guard{list};
  // A list without vertices gives Box::Empty().
  EXPECT_EQ(ListBBox(list), Box::Empty());
  PSPoint* r = AddRing(list, {{-5, 2}, {7, -1}, {3, 9}});
  AddRing(list, {{100, 100}, {101, 100}, {101, 101}});
  // A ring's box covers only that ring's vertices. The list box also takes in the far square.
  EXPECT_EQ(RingBBox(r), Box(-5, -1, 7, 9));
  EXPECT_EQ(ListBBox(list), Box(-5, -1, 101, 101));
}

// Cell-centre raster of a ring set: number of unit cells whose centre has a
// non-zero winding number. Exact area for axis-parallel rings.
int64_t RasterArea(const std::vector<std::vector<Point>>& rings, Box bb) {
  int64_t cells = 0;
  // Cells are visited over the half-open ranges [x1,x2) by [y1,y2), so each cell is named by its
  // lower-left corner.
  for (int32_t y = bb.y1; y < bb.y2; ++y) {
    for (int32_t x = bb.x1; x < bb.x2; ++x) {
      // A centre at half-integer coordinates never lies on a horizontal edge or on a vertex of
      // these integer rings, so no crossing is ambiguous.
      double px = x + 0.5, py = y + 0.5;
      int wind = 0;
      for (const auto& r : rings) {
        for (size_t i = 0; i < r.size(); ++i) {
          const Point& a = r[i];
          const Point& b = r[(i + 1) % r.size()];
          // The half-open test counts an edge only if it crosses the horizontal line through the
          // centre; horizontal edges never pass it.
          if ((a.y <= py) != (b.y <= py)) {
            // a.y differs from b.y here, so the division is defined.
            double xc = a.x + (py - a.y) * (b.x - a.x) / double(b.y - a.y);
            // Crossings to the right of the centre are summed as +1 upward and -1 downward. For
            // the square (0,0),(1,0),(1,1),(0,1), centre (0.5,0.5) gets +1 from the edge at x = 1
            // only.
            if (xc > px) wind += b.y > a.y ? 1 : -1;
          }
        }
      }
      // A clockwise hole's -1 cancels the outer ring's +1, so hole cells are not counted.
      if (wind != 0) ++cells;
    }
  }
  return cells;
}

TEST(PointListOrder, AreasMatchRasterAndShoelace) {
  // An L-shape with a clockwise hole, and a second separate square.
  const std::vector<Point> outer = {{0, 0}, {30, 0}, {30, 10}, {12, 10},
                                    {12, 25}, {0, 25}};
  // Given clockwise, the hole has a negative signed area.
  const std::vector<Point> hole = {{3, 3}, {3, 8}, {9, 8}, {9, 3}};
  const std::vector<Point> square = {{40, 40}, {47, 40}, {47, 47}, {40, 47}};
  PSList list;
  ListGuard guard{list};
  PSPoint* o = AddRing(list, outer);
  PSPoint* h = AddRing(list, hole);
  PSPoint* s = AddRing(list, square);
  EXPECT_EQ(RingArea2(o), static_cast<long double>(ShoelaceArea2(outer)));
  EXPECT_EQ(RingArea2(h), static_cast<long double>(ShoelaceArea2(hole)));
  EXPECT_LT(RingArea2(h), 0);
  // RingArea2 is twice the signed area: 7 by 7 gives 98.
  EXPECT_EQ(RingArea2(s), 98);
  const int64_t raster = RasterArea({outer, hole, square}, Box(0, 0, 50, 50));
  // The raster is 480 - 30 + 49 = 499 cells, so ListArea is the signed sum over rings, with the
  // hole subtracted.
  EXPECT_EQ(ListArea(list), static_cast<long double>(raster));
  EXPECT_EQ(raster, 30 * 10 + 12 * 15 - 6 * 5 + 49);
}

TEST(PointListOrder, AreaIsExactAtFullCoordinateRange) {
  // Differences of 2^32 - 1 and sums beyond 2^31: 32-bit or even 64-bit
  // products of the terms would overflow.
  const std::vector<std::vector<Point>> rings = {
      {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX},
       {INT_MIN, INT_MAX}},
      {{INT_MAX, INT_MAX}, {INT_MIN, INT_MAX - 1}, {INT_MIN + 3, INT_MIN}},
      {{-2000000000, 2000000000}, {2000000000, -2000000000},
       {2000000000, 2000000000}},
  };
  for (const auto& r : rings) {
    PSList list;
    ListGuard guard{list};
    PSPoint* p = AddRing(list, r);
    // The shoelace sum is taken in __int128 so the reference itself cannot overflow.
    const __int128 expected = ShoelaceArea2(r);
    EXPECT_EQ(RingArea2(p), static_cast<long double>(expected));
    EXPECT_EQ(ListArea(list) * 2, static_cast<long double>(expected));
  }
  PSList list;
  ListGuard guard{list};
  PSPoint* full = AddRing(list, rings[0]);
  // The side is INT_MAX - INT_MIN = 2^32 - 1.
  const long double side = 4294967295.0L;
  EXPECT_EQ(RingArea2(full), 2 * side * side);
}

TEST(PointListOrder, UnitSquareArea) {
  PSList list;
  ListGuard guard{list};
  PSPoint* p = AddRing(list, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // RingArea2 gives twice the area, while ListArea gives the area itself.
  EXPECT_EQ(RingArea2(p), 2);
  EXPECT_EQ(ListArea(list), 1);
}

// ----------------------------------------------------------- orientation

TEST(PointListOrder, OrientRingsReversesOnlyNegativeRings) {
  PSList list;
  ListGuard guard{list};
  PSPoint* cw = AddRing(list, {{0, 0}, {0, 4}, {4, 4}, {4, 0}});
  PSPoint* ccw = AddRing(list, {{10, 0}, {14, 0}, {14, 4}});
  PSPoint* flat = AddRing(list, {{20, 0}, {25, 0}, {22, 0}});  // zero area
  const std::vector<Point> flatBefore = RingPoints(flat);
  // The stale count shows that OrientRings recounts the rings.
  list.ringCount = 17;
  OrientRings(list);
  EXPECT_EQ(list.ringCount, 3);
  EXPECT_GT(RingArea2(cw), 0);
  // Reversal keeps cw's vertex first and flips the direction, giving a positive area.
  EXPECT_EQ(RingPoints(cw), (std::vector<Point>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
  EXPECT_EQ(RingPoints(ccw), (std::vector<Point>{{10, 0}, {14, 0}, {14, 4}}));
  // A zero-area ring is left untouched.
  EXPECT_EQ(RingPoints(flat), flatBefore);
  test::ExpectConsistent(list);
  for (const PSPoint* p = list.head; p; p = p->link) EXPECT_EQ(p->flags, 0);
}

TEST(PointListOrder, ReverseRingAndList) {
  PSList list;
  ListGuard guard{list};
  PSPoint* r = AddRing(list, {{0, 0}, {4, 0}, {4, 4}});
  PSPoint* c = AddChain(list, {{9, 9}, {10, 9}, {11, 9}});
  // ReverseRing keeps r as the start and walks the other way.
  ReverseRing(r);
  EXPECT_EQ(RingPoints(r), (std::vector<Point>{{0, 0}, {4, 4}, {4, 0}}));
  // ReverseList turns every ring and chain, so r's ring is back to its first direction.
  ReverseList(list);
  EXPECT_EQ(RingPoints(r), (std::vector<Point>{{0, 0}, {4, 0}, {4, 4}}));
  EXPECT_EQ(c->next, nullptr);  // former start is now the end
  EXPECT_EQ(test::ChainPoints(c),
            (std::vector<Point>{{11, 9}, {10, 9}, {9, 9}}));
  test::ExpectConsistent(list);
}

TEST(PointListOrder, ReverseChainsTurnsEndFirstChainsOnce) {
  PSList list;
  ListGuard guard{list};
  // Start pushed first: the end comes first on the link chain.
  PSPoint* s1 = AddChain(list, {{0, 0}, {5, 0}});
  PSPoint* s2 = AddChain(list, {{0, 1}, {0, 7}});
  ReverseChains(list);
  EXPECT_EQ(test::ChainPoints(s1), (std::vector<Point>{{5, 0}, {0, 0}}));
  EXPECT_EQ(test::ChainPoints(s2), (std::vector<Point>{{0, 7}, {0, 1}}));

  // A chain whose start comes first is turned twice: unchanged.
  PSList other;
  ListGuard g2{other};
  PSPoint* b = PushPoint(other, 3, 3);
  PSPoint* a = PushPoint(other, 1, 1);
  LinkPoints(a, b);
  ReverseChains(other);
  // After two turns a start-first chain keeps exactly its original next and prev links.
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_EQ(b->next, nullptr);
}

// ------------------------------------------------------ flags, validation

TEST(PointListOrder, SetAndMaskFlags) {
  PSList list;
  ListGuard guard{list};
  // SetFlags keeps the bits already set: Visited | 0x0100 | SecondLayer reads 0x4101.
  AddRing(list, {{0, 0}, {1, 0}, {1, 1}}, PSPointFlags::Visited | 0x0100);
  SetFlags(list, PSPointFlags::SecondLayer);
  for (const PSPoint* p = list.head; p; p = p->link)
    EXPECT_EQ(p->flags, 0x4101);
  // MaskFlags ANDs each flag word with the mask, so -2 clears only the lowest bit: 0x4101 becomes
  // 0x4100.
  MaskFlags(list, -2);
  for (const PSPoint* p = list.head; p; p = p->link)
    EXPECT_EQ(p->flags, 0x4100);
  MaskFlags(list, 0);
  for (const PSPoint* p = list.head; p; p = p->link) EXPECT_EQ(p->flags, 0);
}

// Passes only if CheckConnectivity throws an Error with this message, unit "DRC" and code 0; a
// normal return is reported as a failure.
void ExpectDrcError(PSList& list, const std::string& message) {
  try {
    CheckConnectivity(list);
    ADD_FAILURE() << "no error for " << message;
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.Message()), message);
    // Unit must be non-null before it is turned into a std::string.
    ASSERT_NE(e.Unit(), nullptr);
    EXPECT_EQ(std::string(e.Unit()), "DRC");
    EXPECT_EQ(e.Code(), 0);
  }
}

TEST(PointListOrder, CheckConnectivity) {
  {
    PSList list;
    ListGuard guard{list};
    AddRing(list, {{0, 0}, {1, 0}, {1, 1}});
    AddRing(list, {{5, 0}, {6, 0}, {6, 1}, {5, 1}});
    EXPECT_NO_THROW(CheckConnectivity(list));
    // A passing check clears the Visited marks it set.
    for (const PSPoint* p = list.head; p; p = p->link) EXPECT_EQ(p->flags, 0);
  }
  {
    PSList list;
    ListGuard guard{list};
    // The walk starts at the head of the link chain; its prev is lost.
    AddRing(list, {{0, 0}, {1, 0}, {1, 1}});
    list.head->prev = nullptr;
    ExpectDrcError(list, "Polygon lost connectivity");
  }
  {
    PSList list;
    ListGuard guard{list};
    PSPoint* p = AddRing(list, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // The second vertex's prev now names its own successor, so the backward link does not lead
    // back.
    p->next->prev = p->next->next;  // names another vertex
    ExpectDrcError(list, "Polygon lost backward connectivity");
  }
  {
    // A vertex that is already marked visited when the walk reaches it: the
    // walk would run in a loop. (With consistent prev links a walk cannot
    // otherwise come back to a visited vertex before its start.)
    PSList list;
    ListGuard guard{list};
    PSPoint* a = AddRing(list, {{0, 0}, {1, 0}, {1, 1}});
    a->next->flags |= PSPointFlags::Visited;
    ExpectDrcError(list, "Polygon is in loop");
    // The throw leaves the start vertex marked.
    EXPECT_TRUE(a->flags & PSPointFlags::Visited);  // left set after a throw
  }
}

TEST(PointListOrder, SnapPointsToGrid) {
  PSList list;
  ListGuard guard{list};
  PSPoint* p = PushPoint(list, 14, -14);
  PSPoint* q = PushPoint(list, 15, -15);
  PSPoint* r = PushPoint(list, 20, -16);
  // Each coordinate goes to the nearest multiple of 10, with halves rounded upward: 15 gives 20,
  // but -15 gives -10.
  SnapPointsToGrid(list, 10);
  EXPECT_EQ(p->x, 10);
  EXPECT_EQ(p->y, -10);
  EXPECT_EQ(q->x, 20);   // half up
  EXPECT_EQ(q->y, -10);  // floor(-1.5 + 0.5) = -1
  EXPECT_EQ(r->x, 20);
  EXPECT_EQ(r->y, -20);
  // A grid of 0 throws Error.
  EXPECT_THROW(SnapPointsToGrid(list, 0), Error);
}

TEST(PointListOrder, PrintRing) {
  PSList list;
  ListGuard guard{list};
  PSPoint* p = AddRing(list, {{1, 2}, {3, 4}}, 0x10);
  testing::internal::CaptureStdout();
  PrintRing(p, 10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(1, 2, 10)\n(3, 4, 10)\n\n");
  PSPoint* c = AddChain(list, {{7, 8}});
  testing::internal::CaptureStdout();
  PrintRing(c, 10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "(7, 8, 0)\nNULL\n");
}

}  // namespace
}  // namespace velmar
