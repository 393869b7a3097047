// The frame of the distance-check sweeps: active list, window, spanning
// list and output helpers.
#include "geometry/sweep_frame.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <iterator>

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

WindowNode* SweepFrame::FirstFromBucket(size_t b) const {
  static_assert(kWindowBuckets / 64 < 32, "one word tells the nonempty words");
  // Chosen without branches (whether b's word holds a later bucket follows
  // no pattern): the end bucket past the last word, always nonempty,
  // stands for the last end.
  const size_t w = b / 64;
  const uint64_t here = bucketBits_[w] & (~uint64_t(0) << (b % 64));
  const uint32_t later = uint32_t(uint64_t(bucketWords_) >> (w + 1) << (w + 1));
  const size_t laterWord = size_t(__builtin_ctz(later));
  const uint64_t laterBits = bucketBits_[laterWord];
  const uint64_t inWord = uint64_t(0) - uint64_t(here != 0);  // all ones or none
  const size_t to = size_t((w & inWord) | (laterWord & ~inWord));
  const uint64_t bits = (here & inWord) | (laterBits & ~inWord);
  return buckets_[to * 64 + size_t(__builtin_ctzll(bits))];
}

void SweepFrame::RangeBucketsOver(int32_t y) {
  if (!buckets_) buckets_ = std::make_unique<WindowNode*[]>(kWindowBuckets + 1);
  insertedLow_ = insertedHigh_ < insertedLow_ ? y : std::min<int64_t>(insertedLow_, y);
  insertedHigh_ = std::max<int64_t>(insertedHigh_, y);
  // At least twice the rows inserted so far, centred on them: the range
  // widens again only once the rows have grown by half (at most 2^33 rows).
  const int64_t rows = insertedHigh_ - insertedLow_ + 1;
  int shift = 0;
  while ((int64_t(kWindowBuckets) << shift) < 2 * rows) ++shift;
  const int64_t size = int64_t(kWindowBuckets) << shift;
  bucketShift_ = shift;
  bucketBase_ = insertedLow_ - (size - rows) / 2;
  bucketEnd_ = bucketBase_ + size;
  std::fill(buckets_.get(), buckets_.get() + kWindowBuckets, nullptr);
  std::fill(std::begin(bucketBits_), std::end(bucketBits_), uint64_t(0));
  buckets_[kWindowBuckets] = &wLast_;
  bucketBits_[kWindowBuckets / 64] = 1;
  bucketWords_ = uint32_t(1) << (kWindowBuckets / 64);
  // The window is walked upward: the first node met in a bucket is its
  // lowest.
  for (WindowNode* c = wFirst_.up; c != &wLast_; c = c->up) {
    const size_t b = BucketOf(c->y);
    if (buckets_[b]) continue;
    buckets_[b] = c;
    bucketBits_[b / 64] |= uint64_t(1) << (b % 64);
    bucketWords_ |= uint32_t(1) << (b / 64);
  }
}

WindowNode* SweepFrame::FindWindow(int64_t low) const {
  // Every window point lies in the buckets' range and in the int32 range:
  // below either the first point is the answer, above either none (the
  // last end).
  if (low <= bucketBase_ || low <= INT_MIN) return wFirst_.up;
  if (low >= bucketEnd_ || low > INT_MAX) return const_cast<WindowNode*>(&wLast_);
  // The walk stays in the bucket of low: the next bucket's nodes all lie
  // above low (and the last end's y, INT_MAX, is not below it).
  WindowNode* c = FirstFromBucket(BucketOf(low));
  while (c->y < low) c = c->up;
  return c;
}

void SweepFrame::InsertWindow(PSPoint* s, PSPoint* span) {
  if (s->y < bucketBase_ || s->y >= bucketEnd_) RangeBucketsOver(s->y);
  // c: the first node not less than s in (y, x) order, found from the
  // lowest node of s's bucket (the nodes of the buckets below are less);
  // the last end's key, the largest, stops the walk.
  const uint64_t key = WindowKey(s->y, s->x);
  const size_t b = BucketOf(s->y);
  WindowNode* c = FirstFromBucket(b);
  while (c->key < key) c = c->up;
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
  // n is the lowest of its bucket when the bucket was empty or c was its
  // lowest.
  if (!buckets_[b] || buckets_[b] == c) {
    buckets_[b] = n;
    bucketBits_[b / 64] |= uint64_t(1) << (b % 64);
    bucketWords_ |= uint32_t(1) << (b / 64);
  }
  if (belowGather) gather_ = n;
  holdsPoint_ = true;
  newestX_ = s->x;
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
    const size_t b = BucketOf(n->y);
    if (buckets_[b] == n) {
      // The node above takes the bucket's lowest place when it lies in it.
      if (n->up != &wLast_ && BucketOf(n->up->y) == b) {
        buckets_[b] = n->up;
      } else {
        buckets_[b] = nullptr;
        bucketBits_[b / 64] &= ~(uint64_t(1) << (b % 64));
        if (!bucketBits_[b / 64]) bucketWords_ &= ~(uint32_t(1) << (b / 64));
      }
    }
    n->dn->up = n->up;
    n->up->dn = n->dn;
    windowPool_.Put(n);
  }
  // The points come in x order: the last one leaves the window last.
  holdsPoint_ = holdsPoint_ && newestX_ + ad_ > j->x;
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
  // Only bounds of the rows searched: formed in 64 bits, they may lie past
  // the int32 range near its ends.
  int64_t ex, ey;
  OffsetPointWide(Box(prev->x, prev->y, s->x, s->y), int32_t(ad_), true, ex, ey);
  const WideSegment sh = ShiftedWide(WideSegment{s->x, s->y, ex, ey}, d_);
  return {std::min({int64_t(s->y), ey, sh.y1, sh.y2}),
          std::max({int64_t(s->y), ey, sh.y1, sh.y2})};
}

}  // namespace velmar::distance_sweep
