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

// A scattered chain shorter than this is spliced onto the free list all the
// same: its walk would cost more than the order gains.
constexpr int32_t kInIndexOrderPoints = 16384;

// The last few chains noted as scattered, by their ends.
struct ScatteredChain {
  const PSPoint* head = nullptr;
  const PSPoint* tail = nullptr;
};
constexpr int kScatteredChains = 4;
ScatteredChain scatteredChains[kScatteredChains];
int nextScattered = 0;

// Takes the list's chain off the notes; true when it was noted.
bool TakeScatteredNote(const PSList& list) {
  for (ScatteredChain& c : scatteredChains) {
    if (c.head == list.head && c.tail == list.tail) {
      c = ScatteredChain{};
      return true;
    }
  }
  return false;
}

void ForgetScatteredNotes() {
  for (ScatteredChain& c : scatteredChains) c = ScatteredChain{};
}

}  // namespace

void NoteScatteredChain(const PSList& list) {
  if (list.head == nullptr || list.pointCount < kInIndexOrderPoints) return;
  for (const ScatteredChain& c : scatteredChains)
    if (c.head == list.head && c.tail == list.tail) return;
  scatteredChains[nextScattered] = ScatteredChain{list.head, list.tail};
  nextScattered = (nextScattered + 1) % kScatteredChains;
}

void ClearPointList(PSList& list) {
  if (&list == &PointPool.FreeList()) {
    ResetPointPool();
    return;
  }
  // A noted chain that is still the list's whole chain goes back in index
  // order, when the list is also more than 1/1024 of the pool: the scan of
  // the marks for the points handed out next (a word per 64 points of the
  // pool at most) then costs at most 16 words per point given back.
  if (list.head != nullptr && TakeScatteredNote(list) &&
      int64_t(list.pointCount) * 1024 > PointPool.LastIndex())
    PointPool.ClearInIndexOrder(list);
  else
    PointPool.Clear(list);
}

PSList& PointFreeList() { return PointPool.FreeList(); }

void ResetPointPool() {
  ForgetScatteredNotes();
  PointPool.Reset();
}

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
