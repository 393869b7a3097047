// The frame of the distance-check sweeps: active list, window, spanning
// list and output helpers.
#include "geometry/sweep_frame.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "foundation/error.h"
#include "geometry/segment_geometry.h"
#include "geometry/violation_region.h"

namespace velmar::distance_sweep {

namespace {

int64_t Abs64(int32_t v) { return v < 0 ? -int64_t(v) : int64_t(v); }

}  // namespace

SweepFrame::SweepFrame(PSList& out, int32_t distance, int32_t unit, int closed,
                       int kind, bool twoLayers)
    : out_(out),
      d_(distance),
      ad_(Abs64(distance)),
      dd_(__int128(Abs64(distance)) * Abs64(distance)),
      unit_(unit),
      closed_(closed),
      edgeWork_(kind != 1),
      cornerWork_(kind <= 1),
      twoLayers_(twoLayers) {
  for (int k = 0; k < kLevels; ++k) {
    bottom_.link[k].up = &top_;
    bottom_.link[k].dn = nullptr;
    bottom_.link[k].upY = INT32_MAX;
    top_.link[k].dn = &bottom_;
    top_.link[k].up = nullptr;
    top_.link[k].upY = INT32_MAX;
  }
  bottom_.level = top_.level = kLevels;
  cursor_ = &bottom_;
  wFirst_.up = &wLast_;
  wLast_.dn = &wFirst_;
  // The ends' keys are the least and the largest (a point may share them),
  // and the last end's y the largest: they stop the walks.
  wFirst_.key = 0;
  wLast_.x = wLast_.y = INT_MAX;
  wLast_.key = UINT64_MAX;
  wCursor_ = &wFirst_;
  gather_ = &wFirst_;
}

ActiveNode* SweepFrame::NewNode(PSPoint* left, PSPoint* right, bool forward) {
  ActiveNode* n = activePool_.Get();
  n->e.left = left;
  n->e.right = right;
  n->e.forward = forward;
  n->y = left->y;
  n->horizontal = left->y == right->y;
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // More than k levels with probability 8^-k: 1 + the number of groups of
  // three zero bits at the bottom of the number (up to the top level).
  const int level = std::min(1 + std::countr_zero(rng_) / 3, kLevels);
  n->level = uint8_t(level);
  return n;
}

ActiveNode* SweepFrame::LocateNearCursor(int32_t y, ActiveNode** pred) {
  // Every edge of the list is horizontal and the list is in y order: the
  // place is after the last edge of y below y.
  constexpr int kSteps = 6;
  ActiveNode* c = cursor_;
  if (c->y < y) {
    for (int i = 0; i < kSteps; ++i) {
      ActiveNode* u = c->link[0].up;
      if (u == &top_ || c->link[0].upY >= y) {
        pred[0] = c;
        return u;
      }
      c = u;
    }
  } else {
    for (int i = 0; i < kSteps; ++i) {
      ActiveNode* d = c->link[0].dn;
      if (d == &bottom_ || d->y < y) {
        pred[0] = d;
        return c;
      }
      c = d;
    }
  }
  return nullptr;
}

bool SweepFrame::UpperPredecessors(ActiveNode** pred, int level) const {
  // On each level k from 1 up, the nearest node at or below pred[k - 1]
  // that reaches level k (the bottom sentinel reaches every level): one in
  // eight nodes of the level below does.
  constexpr int kSteps = 12;
  for (int k = 1; k < level; ++k) {
    ActiveNode* c = pred[k - 1];
    int i = 0;
    while (c->level <= k) {
      if (++i > kSteps) return false;
      c = c->link[k - 1].dn;
    }
    pred[k] = c;
  }
  return true;
}

ActiveNode* SweepFrame::Locate(const SweepEdge& e, int32_t x, ActiveNode** pred) {
  ActiveNode* cur = &bottom_;
  // Two horizontal edges are ordered by their y alone (the general order
  // gives the same); everything else takes the general order.
  const bool horizontal = e.left->y == e.right->y;
  const int32_t y = e.left->y;
  if (horizontal && slanted_ == 0) {
    // All of the list is horizontal: the links' copies of the y above
    // decide each step (a link to the top sentinel holds INT32_MAX, which
    // no y exceeds).
    for (int k = levelsUsed_ - 1; k >= 0; --k) {
      while (y > cur->link[k].upY) cur = cur->link[k].up;
      if (pred) pred[k] = cur;
    }
    return cur->link[0].up;
  }
  auto above = [&](const ActiveNode* n) {
    if (horizontal && n->horizontal) return y > n->y;
    return CompareActiveEdge(e, n->e, x) > 0;
  };
  for (int k = levelsUsed_ - 1; k >= 0; --k) {
    for (ActiveNode* n = cur->link[k].up; n != &top_ && above(n); n = n->link[k].up) cur = n;
    if (pred) pred[k] = cur;
  }
  return cur->link[0].up;
}

ActiveNode* SweepFrame::InsertEdge(PSPoint* left, PSPoint* right, bool forward,
                                   int32_t x) {
  // The table of ends is renewed from the list, which holds its entries.
  if (edges_.Crowded()) {
    edges_.Reset(edges_.Count() + 1);
    for (ActiveNode* m = bottom_.link[0].up; m != &top_; m = m->link[0].up) edges_.Insert(m);
  }
  ActiveNode* n = NewNode(left, right, forward);
  ActiveNode* pred[kLevels];
  // Edges inserted at the points of one column lie close together: a node
  // of up to kNearLevels levels (511 in 512) whose place is a few steps from
  // the last change takes it from there, its predecessors on the upper
  // levels found by walking down from the one below. Only in axis-parallel
  // sweeps, whose list holds horizontal edges in y order alone.
  if (!(nearCursor_ && n->level <= kNearLevels && n->horizontal && slanted_ == 0 &&
        !IsSentinel(cursor_) && LocateNearCursor(n->y, pred) &&
        UpperPredecessors(pred, n->level)))
    Locate(n->e, x, pred);
  // The levels above those in use hold no node.
  for (int k = levelsUsed_; k < n->level; ++k) pred[k] = &bottom_;
  if (!n->horizontal) ++slanted_;
  for (int k = 0; k < n->level; ++k) {
    ActiveNode* below = pred[k];
    ActiveNode* above = below->link[k].up;
    n->link[k].dn = below;
    n->link[k].up = above;
    n->link[k].upY = below->link[k].upY;
    below->link[k].up = n;
    below->link[k].upY = n->y;
    above->link[k].dn = n;
  }
  edges_.Insert(n);
  ++ofLevel_[n->level];
  if (n->level > levelsUsed_) levelsUsed_ = n->level;
  cursor_ = n;
  Touch(n);
  Touch(n->link[0].dn);
  Touch(n->link[0].up);
  return n;
}

ActiveNode* SweepFrame::FirstEdgeAtOrAbove(int64_t y) {
  ActiveNode* cur = &bottom_;
  for (int k = levelsUsed_ - 1; k >= 0; --k) {
    while (cur->link[k].up != &top_ && cur->link[k].upY < y) cur = cur->link[k].up;
  }
  return cur->link[0].up;
}

void SweepFrame::Unlink(ActiveNode* n) {
  if (!n->horizontal) --slanted_;
  for (int k = 0; k < n->level; ++k) {
    n->link[k].dn->link[k].up = n->link[k].up;
    n->link[k].dn->link[k].upY = n->link[k].upY;
    n->link[k].up->link[k].dn = n->link[k].dn;
  }
  // The searches start on the highest level that holds a node.
  if (--ofLevel_[n->level] == 0 && n->level == levelsUsed_)
    while (levelsUsed_ > 1 && ofLevel_[levelsUsed_] == 0) --levelsUsed_;
  activePool_.Put(n);
}

ActiveNode* SweepFrame::FindEdge(const PSPoint* left, const PSPoint* right) const {
  // An edge is in the list once; the table finds it wherever the order put
  // it (crossing edges of two layers can leave the order inconsistent at
  // this abscissa).
  ActiveNode* n = edges_.Find(left, right);
  if (!n) throw Error("Wrong segment ordering", "DRC");
  return n;
}

ActiveNode* SweepFrame::RemoveEdge(PSPoint* left, PSPoint* right, int32_t x) {
  auto holds = [left, right](const ActiveNode* n) {
    return n->e.left == left && n->e.right == right;
  };
  (void)x;
  // The sentinels hold no ends: a cursor left on one does not hold the edge.
  ActiveNode* n = cursor_;
  if (!holds(n)) n = FindEdge(left, right);
  return RemoveNode(n);
}

ActiveNode* SweepFrame::RemoveNode(ActiveNode* n) {
  edges_.Erase(n);
  ActiveNode* above = n->link[0].up;
  Touch(n->link[0].dn);
  Touch(above);
  Unlink(n);
  cursor_ = above;
  return above;
}

WindowNode* SweepFrame::WindowStart(int32_t y) const {
  // The window holds the points of the last |distance| columns, whose y are
  // spread over the whole layout: of the cursor and the two ends, the one
  // nearest in y is about the nearest in steps.
  const WindowNode* lowest = wFirst_.up;
  const WindowNode* highest = wLast_.dn;
  if (lowest == &wLast_) return const_cast<WindowNode*>(&wFirst_);
  int64_t best = int64_t(y) - lowest->y;
  WindowNode* start = const_cast<WindowNode*>(&wFirst_);
  const int64_t fromTop = int64_t(highest->y) - y;
  if (fromTop < best) {
    best = fromTop;
    start = const_cast<WindowNode*>(&wLast_);
  }
  if (!IsWindowEnd(wCursor_)) {
    const int64_t d = int64_t(y) - wCursor_->y;
    if ((d < 0 ? -(d + 1) : d) < best) start = wCursor_;
  }
  return start;
}

WindowNode* SweepFrame::SeekWindow(int64_t low) {
  WindowNode* c = FindWindow(low);
  wCursor_ = c;
  return c;
}

WindowNode* SweepFrame::FindWindow(int64_t low) const {
  // Every point lies at or above a height at the bottom of the range or
  // below it (a search reaching below a low point, or by a rise over half
  // the range): the first point, not the end marker, which holds none.
  if (low <= INT_MIN) return wFirst_.up;
  if (low > INT_MAX) return const_cast<WindowNode*>(&wLast_);
  // From here on INT_MIN < y0 <= INT_MAX: the last end's y (INT_MAX) stops
  // the walk up.
  const int32_t y0 = int32_t(low);
  WindowNode* c = WindowStart(y0);
  if (c != &wFirst_ && c->y >= y0) {
    while (c->dn != &wFirst_ && c->dn->y >= y0) c = c->dn;
  } else {
    if (c == &wFirst_) c = c->up;
    while (c->y < y0) c = c->up;
  }
  return c;
}

void SweepFrame::InsertWindow(PSPoint* s, PSPoint* span) {
  // c: the first node not less than s in (y, x) order. The ends' keys (0,
  // the largest) stop both walks, but for a point at the least position,
  // whose place is the bottom.
  const uint64_t key = WindowKey(s->y, s->x);
  WindowNode* c;
  if (key == 0) {
    c = wFirst_.up;
  } else {
    c = WindowStart(s->y);
    if (c->key < key) {
      while (c->key < key) c = c->up;
    } else {
      while (c->dn->key >= key) c = c->dn;
    }
  }
  WindowNode* n = windowPool_.Get();
  // A point of this column placed right below the gathering position is
  // examined by the next gathering.
  const bool belowGather = c == gather_;
  n->p = s;
  n->x = s->x;
  n->y = s->y;
  n->key = key;
  n->span = span;
  n->spanY = span ? span->y : INT_MIN;
  if (span && int64_t(span->y) - s->y > maxRise_) maxRise_ = int64_t(span->y) - s->y;
  n->up = c;
  n->dn = c->dn;
  c->dn->up = n;
  c->dn = n;
  wCursor_ = n;
  if (belowGather) gather_ = n;
  n->newer = nullptr;
  if (newest_) newest_->newer = n;
  else oldest_ = n;
  newest_ = n;
}

void SweepFrame::ChangeColumn(const PSPoint* j) {
  while (oldest_ && int64_t(oldest_->x) + ad_ <= j->x) {
    WindowNode* n = oldest_;
    oldest_ = n->newer;
    if (!oldest_) newest_ = nullptr;
    n->dn->up = n->up;
    n->up->dn = n->dn;
    if (n == wCursor_) wCursor_ = &wFirst_;
    windowPool_.Put(n);
  }
  gather_ = &wFirst_;
  cursor_ = &bottom_;
  spanning_.clear();
}

bool SweepFrame::BuildViolationRegionOf(const Box& owner, const Box& partner,
                                        int twoWay) {
  return BuildViolationRegion(owner, partner, d_, out_, closed_, twoWay);
}

void SweepFrame::CornerBox(const PSPoint* p, const PSPoint* q) {
  int64_t x1 = p->x, y1 = p->y, x2 = p->x, y2 = p->y;
  x1 = std::min<int64_t>(x1, q->x);
  x2 = std::max<int64_t>(x2, q->x);
  y1 = std::min<int64_t>(y1, q->y);
  y2 = std::max<int64_t>(y2, q->y);
  if (x2 - x1 < unit_) {
    x1 -= unit_;
    x2 += unit_;
  }
  if (y2 - y1 < unit_) {
    y1 -= unit_;
    y2 += unit_;
  }
  BoxToRing(out_, Box(ToCoord(x1), ToCoord(y1), ToCoord(x2), ToCoord(y2)), false);
}

void SweepFrame::ColumnRect(const PSPoint* s, const PSPoint* j) {
  BoxToRing(out_,
            Box(ToCoord(int64_t(s->x) - unit_), s->y, ToCoord(int64_t(j->x) + unit_), j->y),
            false);
}

std::pair<int64_t, int64_t> SweepFrame::CornerBandRows(const PSPoint* prev,
                                                       const PSPoint* s) const {
  int32_t ex, ey;
  OffsetPoint(Box(prev->x, prev->y, s->x, s->y), int32_t(ad_), true, ex, ey);
  const Box sh = Shifted(Box(s->x, s->y, ex, ey), d_);
  return {std::min({int64_t(s->y), int64_t(ey), int64_t(sh.y1), int64_t(sh.y2)}),
          std::max({int64_t(s->y), int64_t(ey), int64_t(sh.y1), int64_t(sh.y2)})};
}

}  // namespace velmar::distance_sweep
