// The pool and free list of a pooled module: reuse order, splicing a chain
// in one step, clearing lists and trees, reset, disposal and the report.

#include "foundation/node_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/stdout_capture.h"

namespace velmar {
namespace {

// A record of a list with a tail and of a binary tree at once.
struct Rec {
  Rec* link;   // list link; the left child in a tree
  Rec* right;
  void* item;
  int64_t value;
};

struct RecList {
  Rec* head = nullptr;
  Rec* tail = nullptr;
  int32_t count = 0;
  int32_t words[2] = {0, 0};  // further header words a clear must zero
};

struct RecTree {
  int32_t count = 0;
  Rec* root = nullptr;
  bool unique = false;  // a tree's kind: clearing keeps it
};

using ListPool = ElementPool<&RecList::head, &Rec::link, &RecList::tail>;
using TreePool = ElementPool<&RecTree::root, &Rec::link>;

constexpr int32_t kPerBlock = 8;

// A module's pool is built before main.
constinit ListPool StaticPool("Static", kPerBlock);

// Appends n new records (values 0 .. n-1) to list.
std::vector<Rec*> Append(ListPool& pool, RecList& list, int n) {
  std::vector<Rec*> out;
  for (int i = 0; i < n; ++i) {
    Rec* r = pool.New();
    *r = Rec{nullptr, nullptr, nullptr, i};
    (list.tail != nullptr ? list.tail->link : list.head) = r;
    list.tail = r;
    ++list.count;
    out.push_back(r);
  }
  return out;
}

TEST(ElementPoolTest, NewTakesTheMostRecentlyFreedRecordElseANewElement) {
  ListPool pool("Test", kPerBlock);
  Rec* a = pool.New();
  Rec* b = pool.New();
  Rec* c = pool.New();
  EXPECT_EQ(pool.LastIndex(), 2);
  pool.Free(a);
  pool.Free(c);
  EXPECT_EQ(pool.FreeList().head, c);
  EXPECT_EQ(pool.New(), c);
  EXPECT_EQ(pool.New(), a);
  EXPECT_EQ(pool.LastIndex(), 2);  // both came from the free list
  Rec* d = pool.New();
  EXPECT_EQ(pool.LastIndex(), 3);
  EXPECT_TRUE(d != a && d != b && d != c);
}

TEST(ElementPoolTest, ClearSplicesTheWholeChainAndZeroesTheHeader) {
  ListPool pool("Test", kPerBlock);
  RecList list;
  std::vector<Rec*> recs = Append(pool, list, 20);  // three blocks
  Rec* spare = pool.New();
  pool.Free(spare);
  list.words[0] = 7;
  list.words[1] = 9;

  pool.Clear(list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.words[0], 0);
  EXPECT_EQ(list.words[1], 0);
  // The list's chain went in front of what was free, head first.
  for (Rec* r : recs) EXPECT_EQ(pool.New(), r);
  EXPECT_EQ(pool.New(), spare);
  EXPECT_EQ(pool.LastIndex(), 20);  // nothing new was allocated

  RecList empty;
  empty.words[0] = 5;
  pool.Clear(empty);  // only the header changes
  EXPECT_EQ(empty.words[0], 0);
  EXPECT_EQ(pool.FreeList().head, nullptr);
}

TEST(ElementPoolTest, SpliceLinksOnlyTheLastRecordOfTheChain) {
  ListPool pool("Test", kPerBlock);
  Rec* r[3] = {pool.New(), pool.New(), pool.New()};
  Rec* kept = pool.New();
  pool.Free(kept);
  r[0]->link = r[1];
  r[1]->link = r[2];
  r[2]->link = nullptr;
  pool.Splice(r[0], r[2]);
  EXPECT_EQ(r[0]->link, r[1]);
  EXPECT_EQ(r[1]->link, r[2]);
  EXPECT_EQ(r[2]->link, kept);
  EXPECT_EQ(pool.FreeList().head, r[0]);
}

TEST(ElementPoolTest, ClearingTheFreeListResetsThePool) {
  ListPool pool("Test", kPerBlock);
  RecList list;
  Append(pool, list, 3 * kPerBlock + 1);
  pool.Clear(list);
  EXPECT_EQ(pool.Allocator().BlocksAllocated(), 4);

  pool.Clear(pool.FreeList());
  EXPECT_EQ(pool.FreeList().head, nullptr);
  EXPECT_EQ(pool.Allocator().BlocksAllocated(), 0);
  EXPECT_EQ(pool.LastIndex(), -1);
  EXPECT_EQ(pool.Report(true), 0);
  // The pool is usable again after a reset.
  EXPECT_NE(pool.New(), nullptr);
  EXPECT_EQ(pool.LastIndex(), 0);
}

// Random runs of making lists, clearing them (in index order or onto the
// free list) and freeing single records, each New checked against a model:
// the free list's head first, else the lowest index given back in index
// order, else a new element. Block sizes below, at and above the 64 records
// of one word of marks, and not a multiple of it, so that words straddle
// blocks.
TEST(ElementPoolTest, ClearInIndexOrderHandsRecordsOutLowestIndexFirst) {
  for (const int32_t perBlock : {8, 64, 100}) {
    SCOPED_TRACE(perBlock);
    ListPool pool("Test", perBlock);
    std::mt19937 rng(perBlock);
    std::map<const Rec*, int32_t> indexOf;
    std::vector<const Rec*> lifo;  // model of the free list, head last
    std::set<int32_t> inOrder;     // model of the records given back in order
    std::vector<RecList> lists;
    auto newRec = [&] {
      Rec* r = pool.New();
      if (!lifo.empty()) {
        EXPECT_EQ(r, lifo.back());
        lifo.pop_back();
      } else if (!inOrder.empty()) {
        EXPECT_EQ(r, pool.At(*inOrder.begin()));
        inOrder.erase(inOrder.begin());
      } else {
        EXPECT_EQ(pool.LastIndex(), int32_t(indexOf.size()));  // a new element
        indexOf[r] = pool.LastIndex();
      }
      return r;
    };
    for (int step = 0; step < 400; ++step) {
      const int what = int(rng() % 4);
      if (what == 0 || lists.empty()) {
        RecList list;
        const int n = 1 + int(rng() % 300);
        for (int i = 0; i < n; ++i) {
          Rec* r = newRec();
          *r = Rec{nullptr, nullptr, nullptr, i};
          (list.tail != nullptr ? list.tail->link : list.head) = r;
          list.tail = r;
        }
        // Shuffle the chain so that its order is unrelated to memory.
        std::vector<Rec*> chain;
        for (Rec* r = list.head; r != nullptr; r = r->link) chain.push_back(r);
        std::shuffle(chain.begin(), chain.end(), rng);
        for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->link = chain[i + 1];
        chain.back()->link = nullptr;
        list.head = chain.front();
        list.tail = chain.back();
        lists.push_back(list);
      } else {
        const size_t k = rng() % lists.size();
        RecList list = lists[k];
        lists.erase(lists.begin() + std::ptrdiff_t(k));
        if (what == 1) {
          for (Rec* r = list.head; r != nullptr; r = r->link) inOrder.insert(indexOf.at(r));
          // The walk ends at the tail, whatever its link holds.
          if (!lists.empty()) list.tail->link = lists.front().head;
          list.words[0] = 3;
          pool.ClearInIndexOrder(list);
          EXPECT_EQ(list.head, nullptr);
          EXPECT_EQ(list.tail, nullptr);
          EXPECT_EQ(list.words[0], 0);
        } else if (what == 2) {
          std::vector<const Rec*> chain;
          for (Rec* r = list.head; r != nullptr; r = r->link) chain.push_back(r);
          lifo.insert(lifo.end(), chain.rbegin(), chain.rend());
          pool.Clear(list);
        } else {
          for (Rec* r = list.head; r != nullptr;) {
            Rec* next = r->link;
            lifo.push_back(r);
            pool.Free(r);
            r = next;
          }
        }
        EXPECT_EQ(pool.InIndexOrderCount(), int64_t(inOrder.size()));
      }
    }
    // Everything handed out once more: exactly the model's order, and the
    // pool grows only after the last record given back.
    const size_t freed = lifo.size() + inOrder.size();
    for (size_t i = 0; i < freed; ++i) newRec();
    EXPECT_EQ(pool.LastIndex() + 1, int32_t(indexOf.size()));
    newRec();
    EXPECT_EQ(pool.LastIndex() + 1, int32_t(indexOf.size()));
    if (testing::Test::HasFailure()) return;
  }
}

// Records that are not the pool's (of an array of the test's own) on a
// chain given back in index order are passed over: only the pool's records
// are handed out again, each once.
TEST(ElementPoolTest, ClearInIndexOrderPassesOverRecordsOfNoBlock) {
  ListPool pool("Test", kPerBlock);
  RecList list;
  Append(pool, list, 2 * kPerBlock + 3);
  std::set<const Rec*> own;
  for (Rec* r = list.head; r != nullptr; r = r->link) own.insert(r);
  std::vector<Rec> arena(3);
  // One foreign record at the head, one in the middle, one at the tail.
  arena[0].link = list.head;
  list.head = &arena[0];
  Rec* middle = list.head;
  for (int i = 0; i < kPerBlock; ++i) middle = middle->link;
  arena[1].link = middle->link;
  middle->link = &arena[1];
  list.tail->link = &arena[2];
  arena[2].link = nullptr;
  list.tail = &arena[2];
  pool.ClearInIndexOrder(list);
  EXPECT_EQ(pool.InIndexOrderCount(), int64_t(own.size()));
  std::set<const Rec*> handed;
  for (size_t i = 0; i < own.size(); ++i) handed.insert(pool.New());
  EXPECT_EQ(handed, own);
  EXPECT_EQ(pool.InIndexOrderCount(), 0);
}

TEST(ElementPoolTest, ResetForgetsTheRecordsGivenBackInIndexOrder) {
  ListPool pool("Test", kPerBlock);
  RecList list;
  Append(pool, list, 3 * kPerBlock);
  pool.ClearInIndexOrder(list);
  EXPECT_EQ(pool.InIndexOrderCount(), 3 * kPerBlock);
  pool.ClearInIndexOrder(pool.FreeList());  // a reset
  EXPECT_EQ(pool.InIndexOrderCount(), 0);
  EXPECT_EQ(pool.Allocator().BlocksAllocated(), 0);
  // The reset pool starts from its first element again.
  Rec* r = pool.New();
  EXPECT_EQ(pool.LastIndex(), 0);
  EXPECT_EQ(r, pool.At(0));
}

TEST(ElementPoolTest, ResetDisposesOfEveryElementOnceWhenAsked) {
  static std::vector<int64_t> disposed;
  disposed.clear();
  {
    ListPool pool("Test", kPerBlock,
                  [](Rec& r) { disposed.push_back(r.value); });
    RecList list;
    Append(pool, list, 10);
    pool.Reset();
    EXPECT_EQ(disposed.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(disposed[i], i);
    disposed.clear();
    Append(pool, list = RecList{}, 3);
  }  // going out of scope (process exit for a module's pool) resets too
  EXPECT_EQ(disposed, (std::vector<int64_t>{0, 1, 2}));
}

TEST(ElementPoolTest, ReportGivesTheKilobytesHeldAndPrintsTheModulesLine) {
  // Blocks of 100 records of 32 bytes: 3200 bytes a block.
  ListPool pool("Test Module", 100);
  static_assert(sizeof(Rec) == 32);
  test::StdoutCapture out;
  EXPECT_EQ(pool.Report(false), 0);  // nothing held: no line
  RecList list;
  Append(pool, list, 1);
  EXPECT_EQ(pool.Report(false), 3);  // 3200 / 1024: held, not used
  Append(pool, list, 200);           // 201 records: three blocks
  EXPECT_EQ(pool.Report(true), 9600 / 1024);
  EXPECT_EQ(pool.Report(false), 9);
  EXPECT_EQ(out.Stop(),
            "3 kbytes allocated for Test Module\n"
            "9 kbytes allocated for Test Module\n");
}

TEST(ElementPoolTest, AConstantInitialisedPoolWorksLikeAnyOther) {
  RecList list;
  std::vector<Rec*> recs = Append(StaticPool, list, 3);
  StaticPool.Clear(list);
  EXPECT_EQ(StaticPool.New(), recs[0]);
  StaticPool.Reset();
  EXPECT_EQ(StaticPool.Report(true), 0);
}

// A tree of records: node(value, left, right).
Rec* Node(TreePool& pool, int64_t value, Rec* left, Rec* right) {
  Rec* r = pool.New();
  r->link = left;
  r->right = right;
  r->item = &r->value;
  r->value = value;
  return r;
}

TEST(ElementPoolTest, ClearTreeFreesInPostOrderAndKeepsTheTreesKind) {
  TreePool pool("Tree", kPerBlock);
  //        4
  //      2   6
  //     1 3   7
  Rec* n1 = Node(pool, 1, nullptr, nullptr);
  Rec* n3 = Node(pool, 3, nullptr, nullptr);
  Rec* n7 = Node(pool, 7, nullptr, nullptr);
  Rec* n2 = Node(pool, 2, n1, n3);
  Rec* n6 = Node(pool, 6, nullptr, n7);
  Rec* n4 = Node(pool, 4, n2, n6);
  RecTree tree{6, n4, true};

  pool.ClearTree<&Rec::right>(tree);
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(tree.count, 0);
  EXPECT_TRUE(tree.unique);
  // Post-order 1 3 2 7 6 4: the free list hands them back last first.
  for (Rec* r : {n4, n6, n7, n2, n3, n1}) {
    EXPECT_EQ(r->item, nullptr) << r->value;
    EXPECT_EQ(pool.New(), r) << r->value;
  }
  EXPECT_EQ(pool.LastIndex(), 5);

  pool.ClearTree<&Rec::right>(pool.FreeList());  // a reset
  EXPECT_EQ(pool.Allocator().BlocksAllocated(), 0);
}

TEST(ElementPoolTest, FreeTreeHandlesADegenerateTreeOfAnyDepth) {
  TreePool pool("Tree", 50000);
  // A spine of a million nodes, alternating sides: a recursive walk would
  // overflow the stack.
  constexpr int kDepth = 1000000;
  Rec* root = nullptr;
  for (int i = 0; i < kDepth; ++i)
    root = i % 2 == 0 ? Node(pool, i, root, nullptr)
                      : Node(pool, i, nullptr, root);
  pool.FreeTree<&Rec::right>(root);
  int freed = 0;
  for (Rec* r = pool.FreeList().root; r != nullptr; r = r->link) ++freed;
  EXPECT_EQ(freed, kDepth);
  EXPECT_EQ(pool.FreeList().root, root);  // the root goes last
}

TEST(TypedPoolTest, ReleaseCompactsAndReturnsTheMovedElement) {
  TypedPool<Rec> pool("Typed", kPerBlock);
  Rec* a = pool.Allocate();
  Rec* b = pool.Allocate();
  Rec* c = pool.Allocate();
  a->value = 1;
  b->value = 2;
  c->value = 3;
  EXPECT_EQ(pool.Release(a), c);  // c's bytes now fill a's slot
  EXPECT_EQ(a->value, 3);
  EXPECT_EQ(pool.At(0), a);
  EXPECT_EQ(pool.At(1), b);
  EXPECT_EQ(pool.Release(b), nullptr);  // the last one: nothing moves
  EXPECT_EQ(pool.LastIndex(), 0);
  pool.ReleaseAll();
  EXPECT_EQ(pool.Report(true), 0);
}

}  // namespace
}  // namespace velmar
