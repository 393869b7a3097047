// Point pool, point free list and the elementary list operations.
#include "geometry/point_system.h"

#include <cstdint>

#include "foundation/node_pool.h"

namespace velmar {

namespace {

// Constant-initialised, so vertices can be taken before main.
constinit ElementPool<&PSList::head, &PSPoint::link, &PSList::tail> PointPool(
    "Point System", kPointsPerBlock);

}  // namespace

PSPoint* AllocPoint() { return PointPool.New(); }

void FreePoint(PSPoint* p) { PointPool.Free(p); }

PSPoint* PushPoint(PSList& list, int32_t x, int32_t y) {
  return PushPointAt(list, AllocPoint(), x, y);
}

PSPoint* AppendPoint(PSList& list, int32_t x, int32_t y) {
  PSPoint* p = AllocPoint();
  p->x = x;
  p->y = y;
  p->link = nullptr;
  p->next = nullptr;
  p->prev = nullptr;
  p->flags = 0;
  if (list.tail)
    list.tail->link = p;
  else
    list.head = p;
  list.tail = p;
  ++list.pointCount;
  return p;
}

namespace {

// A chain shorter than this is spliced onto the free list: its walk would
// cost more than the order gains.
constexpr int32_t kInIndexOrderPoints = 16384;

}  // namespace

void ClearPointList(PSList& list) {
  if (&list == &PointPool.FreeList()) {
    ResetPointPool();
    return;
  }
  // A long chain goes back in index order, when the list is also more than
  // 1/1024 of the pool: the scan of the marks for the points handed out
  // next (a word per 64 points of the pool at most) then costs at most 16
  // words per point given back. The chains cleared are mostly in position
  // order after a sort, a sweep or a hole cut, and often made of records
  // that an earlier list left in its own order: spliced onto the free list
  // they would hand out the records of every later list in that order, so
  // that each walk of those lists misses the cache at most steps.
  if (list.pointCount >= kInIndexOrderPoints &&
      int64_t(list.pointCount) * 1024 > PointPool.LastIndex())
    PointPool.ClearInIndexOrder(list);
  else
    PointPool.Clear(list);
}

PSList& PointFreeList() { return PointPool.FreeList(); }

void ResetPointPool() { PointPool.Reset(); }

int32_t ReportPointSystemMemory(bool quiet) { return PointPool.Report(quiet); }


void SpliceList(PSList& dst, PSList& src) {
  if (&dst == &src) return;
  if (src.head) {
    if (!dst.head) {
      dst = src;
    } else {
      dst.tail->link = src.head;
      dst.tail = src.tail;
      dst.pointCount += src.pointCount;
      dst.ringCount += src.ringCount;
    }
  }
  src = PSList{};
}

void PushRing(PSList& list, const Point* pts, size_t n) {
  PSPoint* first = nullptr;
  PSPoint* last = nullptr;
  for (size_t i = 0; i < n; ++i) {
    PSPoint* v = PushPoint(list, pts[i].x, pts[i].y);
    if (!first) first = v;
    LinkPoints(last, v);
    last = v;
  }
  LinkPoints(last, first);
  ++list.ringCount;
}

void BoxToRing(PSList& list, const Box& box, bool second) {
  const uint16_t flags = second ? PSPointFlags::SecondLayer : 0;
  PSPoint* a = PushPoint(list, box.x1, box.y1);
  PSPoint* b = PushPoint(list, box.x2, box.y1);
  PSPoint* c = PushPoint(list, box.x2, box.y2);
  PSPoint* d = PushPoint(list, box.x1, box.y2);
  LinkPoints(a, b);
  LinkPoints(b, c);
  LinkPoints(c, d);
  LinkPoints(d, a);
  a->flags = b->flags = c->flags = d->flags = flags;
  ++list.ringCount;
}

}  // namespace velmar
