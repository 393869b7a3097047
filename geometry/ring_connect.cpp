// Ring connection of edge chains at coincident vertices.
#include "geometry/ring_connect.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "foundation/error.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/scan_sweep.h"

namespace velmar {

namespace {

using i128 = __int128;

inline bool IsStart(const PSPoint* p) { return p->next && !p->prev; }
inline bool IsEnd(const PSPoint* p) { return p->prev && !p->next; }

// Direction from position (px, py) to q.
struct Direction {
  int64_t dx;
  int64_t dy;
  bool start;  // the outgoing edge of a chain start, else an incoming edge
  PSPoint* point;
};

// Upper half-plane (angle in [0, pi)) first, then counter-clockwise.
inline int HalfOf(const Direction& d) {
  return (d.dy > 0 || (d.dy == 0 && d.dx > 0)) ? 0 : 1;
}

inline i128 Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  return i128(ax) * by - i128(ay) * bx;
}

[[noreturn]] void FailAt(int32_t x, int32_t y, size_t open, bool lone) {
  if (lone || open == 1)
    PrintMessage("Program Error: lost connection at (%d, %d)\n", x, y);
  else
    PrintMessage("Program Error: wrong connection condition at (%d, %d)\n", x, y);
  throw Error("Polygon connection failed", "DRC");
}

// Around the point (px, py) the outgoing and the incoming edges must
// alternate; each end joins the start just clockwise of its incoming edge,
// which bounds the same piece of inside. Returns false (and links nothing)
// when they do not alternate or two edges leave in one direction.
bool PairByDirections(std::vector<PSPoint*>& starts, std::vector<PSPoint*>& ends,
                      std::vector<Direction>& dirs, int64_t px, int64_t py) {
  dirs.clear();
  for (PSPoint* s : starts)
    dirs.push_back(Direction{s->next->x - px, s->next->y - py, true, s});
  for (PSPoint* e : ends)
    dirs.push_back(Direction{e->prev->x - px, e->prev->y - py, false, e});
  std::sort(dirs.begin(), dirs.end(), [](const Direction& a, const Direction& b) {
    int ha = HalfOf(a), hb = HalfOf(b);
    if (ha != hb) return ha < hb;
    return Cross(a.dx, a.dy, b.dx, b.dy) > 0;
  });
  const size_t n = dirs.size();
  for (size_t i = 0; i < n; ++i) {
    const Direction& a = dirs[i];
    const Direction& b = dirs[(i + 1) % n];
    if (a.start == b.start) return false;
    if (HalfOf(a) == HalfOf(b) && Cross(a.dx, a.dy, b.dx, b.dy) == 0)
      return false;  // two edges leave in one direction
  }
  for (size_t i = 0; i < n; ++i) {
    if (dirs[i].start) continue;
    const Direction& s = dirs[(i + n - 1) % n];
    LinkPoints(dirs[i].point->prev, s.point);
  }
  return true;
}

// Pairs every end with a start at one position and links them: ends[i]'s
// previous vertex is linked to the start chosen for it. Returns false (and
// links nothing) when the starts and ends cannot be paired. Two rings at one
// point are paired by the turn test, or, with twoByDirections, by the
// directions as three or more are (the turn test only where those do not
// alternate): the turn test keeps two rings apart in the order in which the
// sweep delivers its chains, not in every order.
bool PairAtPosition(std::vector<PSPoint*>& starts, std::vector<PSPoint*>& ends,
                    std::vector<Direction>& dirs, bool twoByDirections) {
  const size_t k = starts.size();
  if (k != ends.size()) return false;
  if (k == 0) return true;
  if (k == 1) {
    LinkPoints(ends[0]->prev, starts[0]);
    return true;
  }
  const int64_t px = starts[0]->x, py = starts[0]->y;
  if (k == 2) {
    if (twoByDirections && PairByDirections(starts, ends, dirs, px, py)) return true;
    // Two rings touching at one point: the turn from q's next vertex to s's
    // previous vertex decides which start each end joins.
    PSPoint* q = starts[0];
    PSPoint* r = starts[1];
    PSPoint* s = ends[0];
    PSPoint* t = ends[1];
    const PSPoint* a = q->next;
    const PSPoint* b = s->prev;
    const i128 c = Cross(a->x - px, a->y - py, b->x - px, b->y - py);
    PSPoint* sp = s->prev;
    PSPoint* tp = t->prev;
    if (c > 0) {
      LinkPoints(sp, q);
      LinkPoints(tp, r);
    } else {
      LinkPoints(sp, r);
      LinkPoints(tp, q);
    }
    return true;
  }
  // Three or more rings at one point.
  return PairByDirections(starts, ends, dirs, px, py);
}

// The chain starts of one position where two or more chains were joined,
// each with the number of its position.
struct MeetingStart {
  PSPoint* point;
  uint32_t position;
};

// Where the joining left one ring passing a meeting position twice (a hole
// joined into the ring it touches there, or two rings paired by the turn
// test), the ring is cut there into two rings, each closed on
// itself: the two starts at that position exchange their predecessors. The
// edges stay as they were, and with them every winding number; only no
// ring passes a meeting position twice, whatever the order of the chains.
// Each ring is walked once: the starts met on the walk are kept on a stack,
// and a second start of a position on the stack closes the loop from the
// first one off. The starts are found by pointer in a sorted copy, so
// nothing is allocated per meeting.
void SplitRepeatedVisits(const std::vector<MeetingStart>& meetings) {
  if (meetings.empty()) return;
  std::vector<MeetingStart> byPoint(meetings);
  std::less<const PSPoint*> lower;
  std::sort(byPoint.begin(), byPoint.end(),
            [&](const MeetingStart& a, const MeetingStart& b) { return lower(a.point, b.point); });
  // The index in byPoint of the start p, or -1 when p is none.
  const auto find = [&](const PSPoint* p) -> ptrdiff_t {
    const auto it = std::lower_bound(
        byPoint.begin(), byPoint.end(), p,
        [&](const MeetingStart& m, const PSPoint* q) { return lower(m.point, q); });
    return it != byPoint.end() && it->point == p ? it - byPoint.begin() : -1;
  };
  std::vector<uint8_t> walked(byPoint.size(), 0);
  // Stack depth of the start of each position on the stack, -1 when none.
  std::vector<ptrdiff_t> onStack(meetings.back().position + size_t(1), -1);
  std::vector<MeetingStart> stack;
  for (const MeetingStart& m : meetings) {
    if (walked[size_t(find(m.point))]) continue;
    PSPoint* first = m.point;
    PSPoint* p = first;
    do {
      const ptrdiff_t at = find(p);
      if (at >= 0) {
        walked[size_t(at)] = 1;
        const uint32_t position = byPoint[size_t(at)].position;
        const ptrdiff_t seen = onStack[position];
        if (seen >= 0) {
          PSPoint* q = stack[size_t(seen)].point;
          PSPoint* beforeQ = q->prev;
          PSPoint* beforeP = p->prev;
          LinkPoints(beforeP, q);  // q ... beforeP: a ring of its own
          LinkPoints(beforeQ, p);  // the walk goes on along the rest
          for (size_t i = size_t(seen); i < stack.size(); ++i) onStack[stack[i].position] = -1;
          stack.resize(size_t(seen));
          if (q == first) first = p;
        }
        onStack[position] = ptrdiff_t(stack.size());
        stack.push_back(MeetingStart{p, position});
      }
      p = p->next;
    } while (p && p != first);
    for (const MeetingStart& s : stack) onStack[s.position] = -1;
    stack.clear();
  }
}

// Joins the chains of a list sorted by position, group by group. With
// strict set a group that cannot be joined fails; otherwise it is left open.
void JoinSortedChains(PSList& list, bool strict) {
  if (!list.head) return;
  std::vector<PSPoint*> group, starts, ends;
  std::vector<Direction> dirs;
  PSPoint** slot = &list.head;
  PSPoint* last = nullptr;
  std::vector<MeetingStart> meetings;
  PSPoint* q = list.head;
  while (q) {
    group.clear();
    starts.clear();
    ends.clear();
    bool lone = false;
    PSPoint* r = q;
    for (; r && r->x == q->x && r->y == q->y; r = r->link) {
      group.push_back(r);
      if (IsStart(r))
        starts.push_back(r);
      else if (IsEnd(r))
        ends.push_back(r);
      else if (!r->next && !r->prev)
        lone = true;
    }
    bool joined = false;
    if (!lone && starts.size() == ends.size()) {
      joined = PairAtPosition(starts, ends, dirs, true);
    }
    if (joined && starts.size() >= 2) {
      const uint32_t position = uint32_t(meetings.size());
      for (PSPoint* s : starts) meetings.push_back(MeetingStart{s, position});
    }
    if (!joined && strict) {
      *slot = q;  // the rest of the chain, untouched, keeps the old tail
      FailAt(q->x, q->y, starts.size() + ends.size(), lone);
    }
    for (PSPoint* p : group) {
      if (joined && IsEnd(p) && std::find(ends.begin(), ends.end(), p) != ends.end())
        continue;
      *slot = p;
      slot = &p->link;
      last = p;
    }
    if (joined) {
      for (PSPoint* e : ends) {
        e->prev = nullptr;
        FreePoint(e);
        --list.pointCount;
      }
    }
    q = r;
  }
  *slot = nullptr;
  list.tail = last;
  SplitRepeatedVisits(meetings);
}

}  // namespace

void ConnectPolygons(PSList& list) { JoinSortedChains(list, true); }

void ReconnectRecorded(PSList& list, std::vector<PositionItem>& emitted) {
  if (emitted.empty()) return;
  // The link chain runs from the last point pushed to the first; sorting in
  // that order keeps ties as a sort of the list would.
  std::reverse(emitted.begin(), emitted.end());
  SortPositionItems(emitted, true);
  std::vector<PSPoint*> starts, ends;
  std::vector<Direction> dirs;
  const size_t n = emitted.size();
  constexpr uint32_t kFreed = 2;
  // First pass: join at every position; the link chain is left alone, so a
  // failure leaves the list whole.
  for (size_t i = 0; i < n;) {
    size_t j = i;
    starts.clear();
    ends.clear();
    for (; j < n && emitted[j].key == emitted[i].key; ++j)
      (emitted[j].start ? starts : ends).push_back(emitted[j].point);
    if (starts.size() == 1 && ends.size() == 1) {
      PSPoint* st = starts[0];
      PSPoint* en = ends[0];
      PSPoint* a = en->prev;
      PSPoint* b = st->next;
      const int64_t ux = int64_t(st->x) - a->x, uy = int64_t(st->y) - a->y;
      const int64_t vx = int64_t(b->x) - st->x, vy = int64_t(b->y) - st->y;
      if (Cross(ux, uy, vx, vy) == 0 && i128(ux) * vx + i128(uy) * vy > 0) {
        // Straight through: the vertex goes, as Simplify would take it.
        LinkPoints(a, b);
        for (size_t k = i; k < j; ++k) emitted[k].start = kFreed;
      } else {
        LinkPoints(a, st);
        for (size_t k = i; k < j; ++k)
          if (emitted[k].point == en) emitted[k].start = kFreed;
      }
    } else if (starts.size() == ends.size() && PairAtPosition(starts, ends, dirs, false)) {
      for (size_t k = i; k < j; ++k)
        if (!emitted[k].start) emitted[k].start = kFreed;
    } else {
      FailAt(emitted[i].point->x, emitted[i].point->y, starts.size() + ends.size(), false);
    }
    i = j;
  }
  // Second pass: the link chain in position order without the freed points.
  PSPoint** slot = &list.head;
  PSPoint* last = nullptr;
  for (const PositionItem& it : emitted) {
    if (it.start == kFreed) {
      FreePoint(it.point);
      --list.pointCount;
      continue;
    }
    *slot = it.point;
    slot = &it.point->link;
    last = it.point;
  }
  *slot = nullptr;
  list.tail = last;
  emitted.clear();
  Simplify(list, 0);
}

void ReconnectPolygons(PSList& list, bool check) {
  SortPointsByPosition(list, true);
  ConnectPolygons(list);
  if (check) CheckConnectivity(list);
  Simplify(list, 0);
}

void MergeTouchingRings(PSList& list) {
  SortPointsByPosition(list, true);
  JoinSortedChains(list, false);
  RemoveCollinear(list);
}

}  // namespace velmar
