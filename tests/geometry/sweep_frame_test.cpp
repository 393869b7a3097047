// The table of active edges of the distance sweeps: random insertions and
// removals, enough to grow the table several times and to wrap its probe
// runs, against an ordered map of the same edges. The active list of an
// axis-parallel sweep: horizontal edges with many equal y, placed near the
// cursor or by the full search, against a plain vector kept in order. The
// window: points in column order with many equal positions and positions
// at the ends of the int32 range, dropped column by column, against a
// vector kept in (y, x) order, and searched for every height of interest.
#include "geometry/sweep_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "foundation/error.h"

namespace velmar {
namespace {

using distance_sweep::ActiveNode;
using distance_sweep::EdgeTable;
using distance_sweep::SweepFrame;
using distance_sweep::WindowNode;
using distance_sweep::kLevels;

// The table against a map of the edges it holds, over edges between
// points of a small array (many share an end; the same two points give two
// edges, both orders), under two schedules: fill to about 3000 edges and
// drain, the table renewing itself from its slots; and phases of churn on
// a few live edges (the table fills with markers, not entries), growth to
// thousands, churn and shrinking back, the owner renewing it from its own
// list whenever entries and markers crowd it, as the sweep does (the
// renewal sizes the table down). Every edge held is found, none other, and
// a removed one is not found even where markers fill its probe run.
TEST(EdgeTable, FindsEveryEdgeItHoldsAndNoOther) {
  struct Schedule {
    const char* name;
    bool ownerRenews;
    int rounds;
    int checkEvery;
    // Whether round adds an edge, given the number held.
    bool (*add)(int round, size_t held, std::mt19937& rng);
  };
  const Schedule schedules[] = {
      {"fill and drain", false, 200000, 997,
       [](int round, size_t held, std::mt19937& rng) {
         const bool fill = (round / 20000) % 2 == 0;
         return held == 0 || (rng() % 4 != 0) == fill;
       }},
      {"churn, growth, shrinking, renewed by the owner", true, 300000, 4999,
       [](int round, size_t held, std::mt19937& rng) {
         const int phase = (round / 30000) % 4;
         const size_t target = phase == 0 ? 4 : phase == 1 ? 5000 : phase == 2 ? held : 0;
         return held == 0 || (held < target   ? rng() % 8 != 0
                              : held > target ? rng() % 8 == 0
                                              : rng() % 2 == 0);
       }},
  };
  for (const Schedule& schedule : schedules) {
    SCOPED_TRACE(schedule.name);
    std::mt19937 rng(0x5eed);
    std::vector<PSPoint> points(96);
    std::vector<ActiveNode> nodes(6000);
    EdgeTable table;
    std::map<std::pair<const PSPoint*, const PSPoint*>, ActiveNode*> held;
    std::vector<ActiveNode*> spare;
    for (ActiveNode& n : nodes) spare.push_back(&n);
    int renewals = 0;
    for (int round = 0; round < schedule.rounds; ++round) {
      if (schedule.add(round, held.size(), rng) && !spare.empty()) {
        PSPoint* a = &points[rng() % points.size()];
        PSPoint* b = &points[rng() % points.size()];
        if (held.count({a, b})) continue;
        if (schedule.ownerRenews && table.Crowded()) {
          table.Reset(held.size() + 1);
          for (auto& [ends, n] : held) table.Insert(n);
          ++renewals;
        }
        ActiveNode* n = spare.back();
        spare.pop_back();
        n->e.left = a;
        n->e.right = b;
        table.Insert(n);
        held[{a, b}] = n;
      } else if (!held.empty()) {
        auto it = held.begin();
        std::advance(it, rng() % held.size());
        ASSERT_EQ(table.Find(it->first.first, it->first.second), it->second);
        table.Erase(it->second);
        ASSERT_EQ(table.Find(it->first.first, it->first.second), nullptr);
        spare.push_back(it->second);
        held.erase(it);
      }
      ASSERT_EQ(table.Count(), held.size());
      if (round % schedule.checkEvery == 0) {
        for (const PSPoint& a : points)
          for (const PSPoint& b : points) {
            auto it = held.find({&a, &b});
            ASSERT_EQ(table.Find(&a, &b), it == held.end() ? nullptr : it->second);
          }
      }
    }
    if (schedule.ownerRenews) {
      EXPECT_GT(renewals, 100);
    }
  }
}

// Each new edge goes right below the lowest edge of y not below its own,
// whether found from the cursor or from the top; every express level lists
// a subsequence of level 0 in the same order.
TEST(SweepFrameActiveList, HorizontalEdgesStayInOrderOfY) {
  std::mt19937 rng(0xac71);
  PSList out;
  SweepFrame frame(out, 10, 1, 1, 0, false);
  frame.UseNearCursorSearch();
  std::deque<PSPoint> points;  // stable addresses
  std::vector<ActiveNode*> model;
  int32_t lastY = 0;
  for (int round = 0; round < 20000; ++round) {
    const unsigned r = rng() % 16;
    if (r < 9 || model.empty()) {
      // Mostly close to the last edge (the cursor's neighbourhood), often
      // on an existing y, sometimes anywhere.
      int32_t y = r < 5 ? lastY + int32_t(rng() % 7) - 3 : int32_t(rng() % 200);
      if (r == 8 && !model.empty()) y = model[rng() % model.size()]->y;
      points.push_back(PSPoint{0, y, nullptr, nullptr, nullptr, 0, 0});
      PSPoint* a = &points.back();
      points.push_back(PSPoint{5, y, nullptr, nullptr, nullptr, 0, 0});
      PSPoint* b = &points.back();
      ActiveNode* n = frame.InsertEdge(a, b, rng() % 2 == 0, 0);
      auto at = std::find_if(model.begin(), model.end(),
                             [y](const ActiveNode* m) { return m->y >= y; });
      model.insert(at, n);
      lastY = y;
    } else if (r < 15) {
      // Removed as found by the caller, or by its ends (from the cursor or
      // the table of ends).
      const size_t i = rng() % model.size();
      ActiveNode* n = model[i];
      ActiveNode* above = n->link[0].up;
      PSPoint* left = n->e.left;
      PSPoint* right = n->e.right;
      ActiveNode* got = r < 12 ? frame.RemoveNode(n) : frame.RemoveEdge(left, right, 0);
      ASSERT_EQ(got, above);
      model.erase(model.begin() + long(i));
      // Gone from the table of ends too: finding it again is an error.
      EXPECT_THROW(frame.FindEdge(left, right), Error);
    } else {
      PSPoint next{1, 0, nullptr, nullptr, nullptr, 0, 0};
      frame.ChangeColumn(&next);
    }
    if (round % 97 == 0 || model.size() < 8) {
      std::vector<ActiveNode*> seen;
      for (ActiveNode* n = frame.Bottom()->link[0].up; !frame.IsTop(n); n = n->link[0].up)
        seen.push_back(n);
      ASSERT_EQ(seen, model) << "round " << round;
      for (int k = 1; k < kLevels; ++k) {
        size_t pos = 0;
        for (ActiveNode* n = frame.Bottom()->link[k].up; !frame.IsTop(n); n = n->link[k].up) {
          ASSERT_GT(n->level, k);
          while (pos < model.size() && model[pos] != n) ++pos;
          ASSERT_LT(pos, model.size()) << "level " << k << " out of order";
          ASSERT_EQ(n->link[k].up->link[k].dn, n);
        }
      }
      // Every link's copy of the y above matches that node's y; a link to
      // the top holds the largest y.
      for (int k = 0; k < kLevels; ++k) {
        ActiveNode* n = frame.Bottom();
        for (; !frame.IsTop(n->link[k].up); n = n->link[k].up)
          ASSERT_EQ(n->link[k].upY, n->link[k].up->y) << "level " << k;
        ASSERT_EQ(n->link[k].upY, INT32_MAX) << "level " << k;
      }
      // The lowest edge at or above a height, on and between the heights
      // held and beyond both ends.
      for (int64_t q : {int64_t(INT64_MIN), int64_t(-1), int64_t(0), int64_t(rng() % 200),
                        int64_t(rng() % 200), int64_t(200), int64_t(INT64_MAX)}) {
        auto at = std::find_if(model.begin(), model.end(),
                               [q](const ActiveNode* m) { return m->y >= q; });
        ActiveNode* got = frame.FirstEdgeAtOrAbove(q);
        if (at == model.end()) ASSERT_TRUE(frame.IsTop(got)) << "q " << q;
        else ASSERT_EQ(got, *at) << "q " << q;
      }
    }
  }
}

// The window holds the points of the last columns in (y, x) order, a point
// going below the points at its own position; a search for a height finds
// the first point at or above it (for a height below the int32 range the
// first point) and the last end above every point.
TEST(SweepFrameWindow, PointsStayInOrderOfPosition) {
  std::mt19937 rng(0x3d1);
  const int32_t d = 4;
  PSList out;
  SweepFrame frame(out, d, 1, 1, 0, false);
  const std::vector<int32_t> ys = {INT_MIN, INT_MIN + 1, -7, -1, 0, 3, 9, INT_MAX - 1, INT_MAX};
  std::deque<PSPoint> points;  // stable addresses
  std::vector<PSPoint*> model;  // the window in order
  auto key = [](const PSPoint* p) { return std::make_pair(p->y, p->x); };
  // Columns from the least x on, a few points each, with gaps beyond the
  // distance now and then (the window empties).
  int64_t x = INT_MIN;
  for (int column = 0; column < 3000 && x <= INT_MAX; ++column) {
    PSPoint* first = nullptr;
    // The first column holds the least position, more than once.
    const int count = column == 0 ? 3 : 1 + int(rng() % 4);
    for (int i = 0; i < count; ++i) {
      const int32_t y = column == 0 && i < 2 ? INT_MIN : ys[rng() % ys.size()];
      points.push_back(PSPoint{int32_t(x), y, nullptr, nullptr, nullptr, 0, 0});
      PSPoint* s = &points.back();
      if (!first) {
        first = s;
        frame.ChangeColumn(s);
        model.erase(std::remove_if(model.begin(), model.end(),
                                   [&](const PSPoint* p) { return int64_t(p->x) + d <= x; }),
                    model.end());
      }
      frame.InsertWindow(s);
      model.insert(std::lower_bound(model.begin(), model.end(), s,
                                    [&](const PSPoint* a, const PSPoint* b) {
                                      return key(a) < key(b);
                                    }),
                   s);
    }
    ASSERT_EQ(frame.WindowHoldsPoint(), !model.empty());
    std::vector<PSPoint*> seen;
    const WindowNode* w = frame.SeekWindow(INT64_MIN)->dn;
    ASSERT_TRUE(frame.IsWindowFirst(w));
    for (w = w->up; !frame.IsWindowLast(w); w = w->up) {
      ASSERT_EQ(w->dn->up, w);
      ASSERT_EQ(w->y, w->p->y);
      seen.push_back(w->p);
    }
    ASSERT_EQ(seen, model) << "column " << column;
    for (int64_t q : {int64_t(INT64_MIN), int64_t(INT_MIN) - 1, int64_t(INT_MIN),
                      int64_t(INT_MIN) + 1, int64_t(-7), int64_t(-6), int64_t(0), int64_t(4),
                      int64_t(INT_MAX), int64_t(INT_MAX) + 1}) {
      const WindowNode* got = frame.SeekWindow(q);
      auto at = std::find_if(model.begin(), model.end(),
                             [q](const PSPoint* p) { return p->y >= q; });
      if (at == model.end()) ASSERT_TRUE(frame.IsWindowLast(got)) << "q " << q;
      else ASSERT_EQ(got->p, *at) << "q " << q << " column " << column;
    }
    x += rng() % 8 == 0 ? d + int(rng() % 3) : 1 + int(rng() % 2);
    if (column == 1500) x = INT_MAX - 3000;  // the far end of the range too
  }
}

// The window's searches start from buckets of y over a range that widens
// as points come: heights spreading further out column by column, a dense
// cluster of equal heights (many nodes in one bucket) with far points now
// and then, and a narrow start followed by heights over the whole int32
// range. Some points are only passed over (not linked in): the window
// holds a point while one inserted or passed over lies in it. The points of
// a column come bottom-up, as in a sweep, and the gathering of spans at
// some of them ends where a search for their height ends.
TEST(SweepFrameWindow, SearchesFollowAWideningRange) {
  using YOf = int32_t (*)(int column, std::mt19937& rng);
  const std::pair<const char*, YOf> cases[] = {
      {"spreading", [](int column, std::mt19937& rng) {
         const int32_t reach = 1 + column * 97;
         return int32_t(rng() % 2 ? reach : -reach) + int32_t(rng() % 5);
       }},
      {"cluster", [](int, std::mt19937& rng) {
         return rng() % 50 == 0 ? int32_t(1000 + (1 << 30)) - int32_t(rng() % 3)
                                : int32_t(1000 + rng() % 6);
       }},
      {"narrow then full", [](int column, std::mt19937& rng) {
         return column < 300 ? int32_t(rng() % 4) : int32_t(rng());
       }},
  };
  for (const auto& [name, yOf] : cases) {
    std::mt19937 rng(0x51d);
    const int32_t d = 6;
    PSList out;
    SweepFrame frame(out, d, 1, 1, 0, false);
    std::deque<PSPoint> points, spans;
    std::vector<PSPoint*> model;  // the linked points in (y, x) order
    int64_t lastX = INT32_MIN - int64_t(d);  // of the last point inserted or passed over
    auto key = [](const PSPoint* p) { return std::make_pair(p->y, p->x); };
    int32_t x = 0;
    for (int column = 0; column < 2000; ++column) {
      std::vector<int32_t> ys(1 + rng() % 6);
      for (int32_t& y : ys) y = yOf(column, rng);
      std::sort(ys.begin(), ys.end());
      for (size_t i = 0; i < ys.size(); ++i) {
        points.push_back(PSPoint{x, ys[i], nullptr, nullptr, nullptr, 0, 0});
        PSPoint* s = &points.back();
        if (i == 0) {
          frame.ChangeColumn(s);
          model.erase(std::remove_if(model.begin(), model.end(),
                                     [&](const PSPoint* p) { return int64_t(p->x) + d <= x; }),
                      model.end());
          ASSERT_EQ(frame.WindowHoldsPoint(), lastX + d > x) << name << " column " << column;
        }
        lastX = x;
        if (rng() % 2 == 0) {
          const WindowNode* at = frame.GatherSpans(s);
          ASSERT_EQ(at, frame.SeekWindow(s->y)) << name << " column " << column;
        }
        if (rng() % 4 == 0) {
          frame.PassWindow(s);
          continue;
        }
        // A span now and then, up to a few hundred rows above.
        PSPoint* span = nullptr;
        if (rng() % 3 == 0) {
          spans.push_back(PSPoint{x, int32_t(std::min<int64_t>(INT_MAX, int64_t(s->y) + rng() % 300)),
                                  nullptr, nullptr, nullptr, 0, 0});
          span = &spans.back();
        }
        frame.InsertWindow(s, span);
        // Before the points at its own position.
        model.insert(std::lower_bound(model.begin(), model.end(), s,
                                      [&](const PSPoint* a, const PSPoint* b) {
                                        return key(a) < key(b);
                                      }),
                     s);
      }
      ASSERT_TRUE(frame.WindowHoldsPoint()) << name;
      std::vector<PSPoint*> seen;
      for (const WindowNode* w = frame.SeekWindow(INT64_MIN); !frame.IsWindowLast(w); w = w->up) {
        ASSERT_EQ(w->up->dn, w);
        seen.push_back(w->p);
      }
      ASSERT_EQ(seen, model) << name << " column " << column;
      std::vector<int64_t> heights = {INT64_MIN, int64_t(INT_MIN), int64_t(INT_MAX),
                                      int64_t(INT_MAX) + 1, int64_t(int32_t(rng()))};
      for (int k = 0; k < 6 && !model.empty(); ++k) {
        const int64_t y = model[rng() % model.size()]->y;
        heights.insert(heights.end(), {y - 1, y, y + 1});
      }
      for (const int64_t q : heights) {
        const WindowNode* got = frame.SeekWindow(q);
        auto at = std::find_if(model.begin(), model.end(),
                               [q](const PSPoint* p) { return p->y >= q; });
        if (at == model.end()) ASSERT_TRUE(frame.IsWindowLast(got)) << name << " q " << q;
        else ASSERT_EQ(got->p, *at) << name << " q " << q << " column " << column;
      }
      // Now and then a gap beyond the distance: the window empties.
      x += rng() % 10 == 0 ? d + int32_t(rng() % 3) : 1 + int32_t(rng() % 2);
    }
  }
}

}  // namespace
}  // namespace velmar
