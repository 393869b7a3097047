// Reading the rings of a list on several threads: the same rings, from the
// same first vertices, in the same order, as a walk along the link chain
// that follows each ring it meets unvisited.
#include "geometry/ring_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/box.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "support/point_list_fixtures.h"

namespace velmar {
namespace {

using Rings = std::vector<std::vector<PSPoint*>>;

// The reference: one ring after the other along the link chain.
Rings RingsAlongTheChain(const PSList& list) {
  Rings rings;
  std::vector<PSPoint*> seen;
  for (PSPoint* p = list.head; p; p = p->link) {
    if (p->flags & PSPointFlags::Visited) continue;
    std::vector<PSPoint*>& r = rings.emplace_back();
    PSPoint* q = p;
    do {
      q->flags |= PSPointFlags::Visited;
      r.push_back(q);
      q = q->next;
    } while (q != p);
  }
  for (PSPoint* p = list.head; p; p = p->link) p->flags &= uint16_t(~PSPointFlags::Visited);
  return rings;
}

// The rings as the threads read them.
Rings RingsOfTheWalk(const InterleavedRingWalk& walk, const std::vector<WalkedRing>& walked) {
  Rings rings;
  for (const WalkedRing& w : walked) {
    std::vector<PSPoint*>& r = rings.emplace_back();
    int32_t s = w.first;
    do {
      const InterleavedRingWalk::Stretch& t = walk.stretches[size_t(s)];
      r.insert(r.end(), walk.points.data() + t.begin, walk.points.data() + t.begin + t.length);
      s = t.next;
    } while (s != w.first && r.size() <= size_t(w.size));
    EXPECT_EQ(r.size(), size_t(w.size));
  }
  return rings;
}

void RandomBoxes(PSList& list, std::mt19937& rng, int count, int32_t span, int32_t most) {
  auto uni = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int i = 0; i < count; ++i) {
    const int32_t x = uni(0, span), y = uni(0, span);
    BoxToRing(list, Box(x, y, x + uni(1, most), y + uni(1, most)), false);
  }
}

// Random boxes merged, their holes cut open: one long ring, the vertices
// the cuts added behind the others on the chain.
void MergedAndCut(PSList& list, std::mt19937& rng, int count, int32_t span) {
  RandomBoxes(list, rng, count, span, 900);
  ScratchList merged;
  BooleanSweep(list, &merged.list, BooleanOpCode::Merge, false);
  ClearPointList(list);
  SpliceList(list, merged.list);
  BooleanSweep(list, nullptr, BooleanOpCode::CutHoles, false);
}

// A staircase ring of 2k + 2 vertices across x = x0 .. x0 + k.
std::vector<Point> Staircase(int32_t k, int32_t x0) {
  std::vector<Point> pts;
  for (int32_t i = 0; i < k; ++i) {
    pts.push_back({x0 + i, i});
    pts.push_back({x0 + i + 1, i});
  }
  pts.push_back({x0 + k, k});
  pts.push_back({x0, k});
  return pts;
}

TEST(RingWalkOnThreads, ReadsTheRingsAsAWalkAlongTheChainDoes) {
  struct Case {
    const char* name;
    int seed;
    void (*build)(PSList&, std::mt19937&);
    bool shuffle;  // the chain in random order
  };
  const Case cases[] = {
      {"merged and cut", 1,
       [](PSList& l, std::mt19937& rng) { MergedAndCut(l, rng, 3000, 20000); }, false},
      {"merged and cut, chain shuffled", 2,
       [](PSList& l, std::mt19937& rng) { MergedAndCut(l, rng, 2000, 15000); }, true},
      {"overlapping boxes, shuffled", 3,
       [](PSList& l, std::mt19937& rng) { RandomBoxes(l, rng, 5000, 3000, 400); }, true},
      // Long rings across every band, beside boxes, their first vertices on
      // the chain anywhere along them.
      {"long rings among boxes", 4,
       [](PSList& l, std::mt19937& rng) {
         for (int32_t k : {5000, 3, 20000, 1}) test::AddRing(l, Staircase(k, 7 * k));
         RandomBoxes(l, rng, 2000, 40000, 50);
       },
       true},
      // Every vertex at one x: one band holds them all.
      {"one x", 5,
       [](PSList& l, std::mt19937& rng) {
         for (int32_t i = 0; i < 3000; ++i) {
           const int32_t y = int32_t(rng() % 100000);
           test::AddRing(l, {{5, y}, {5, y + 3}, {5, y + 1}});
         }
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.seed);
    ScratchList work;
    PSList& list = work.list;
    c.build(list, rng);
    if (c.shuffle) {
      test::ShuffleChain(list, rng);
    }
    const Rings want = RingsAlongTheChain(list);
    ASSERT_GT(want.size(), 1u);
    for (size_t parts : {1, 2, 3, 4, 9}) {
      SCOPED_TRACE("parts " + std::to_string(parts));
      InterleavedRingWalk walk;
      std::vector<WalkedRing> walked;
      ASSERT_TRUE(WalkRingsOnThreads(list, walk, walked, false, parts));
      EXPECT_TRUE(RingsOfTheWalk(walk, walked) == want);
      for (PSPoint* p = list.head; p; p = p->link)
        ASSERT_TRUE(p->flags & PSPointFlags::Visited);
      MaskFlags(list, ~int(PSPointFlags::Visited));
    }
  }
}

// Vertices flagged deleted (on no ring) are taken off the chain and freed
// first; the rings are read as without them.
TEST(RingWalkOnThreads, TakesDeletedVerticesOff) {
  std::mt19937 rng(11);
  ScratchList work;
  PSList& list = work.list;
  RandomBoxes(list, rng, 3000, 20000, 300);
  const int32_t points = list.pointCount;
  for (int i = 0; i < 500; ++i) {
    PSPoint* p = PushPoint(list, int32_t(rng() % 20000), int32_t(rng() % 20000));
    p->flags = PSPointFlags::Deleted;
  }
  test::ShuffleChain(list, rng);
  InterleavedRingWalk walk;
  std::vector<WalkedRing> walked;
  ASSERT_TRUE(WalkRingsOnThreads(list, walk, walked, true, 4));
  EXPECT_EQ(list.pointCount, points);
  size_t onChain = 0;
  for (PSPoint* p = list.head; p; p = p->link) {
    EXPECT_FALSE(p->flags & PSPointFlags::Deleted);
    ++onChain;
    if (!p->link) {
      EXPECT_EQ(p, list.tail);
    }
  }
  EXPECT_EQ(onChain, size_t(points));
  const Rings got = RingsOfTheWalk(walk, walked);
  MaskFlags(list, ~int(PSPointFlags::Visited));
  EXPECT_TRUE(got == RingsAlongTheChain(list));
}

// A list that is not made of closed rings is refused (and the walk ends).
TEST(RingWalkOnThreads, RefusesOpenChainsAndCorruptLinks) {
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "open chain" : "two vertices lead into one");
    std::mt19937 rng(21 + kind);
    ScratchList work;
    PSList& list = work.list;
    RandomBoxes(list, rng, 2000, 20000, 300);
    if (kind == 0) {
      test::AddChain(list, Staircase(3000, 100));
    } else {
      PSPoint* a = test::AddRing(list, Staircase(3000, 100));
      a->next->next->next = a->next;  // the third vertex leads back into the second
    }
    test::ShuffleChain(list, rng);
    for (size_t parts : {1, 4}) {
      InterleavedRingWalk walk;
      std::vector<WalkedRing> walked;
      EXPECT_FALSE(WalkRingsOnThreads(list, walk, walked, false, parts));
      MaskFlags(list, ~int(PSPointFlags::Visited));
    }
  }
}

}  // namespace
}  // namespace velmar
