// Reading the rings of a point list: every ring from its first vertex on
// the link chain, following next, the rings in the order of those first
// vertices (as a writer walks them), by walks that keep many loads in
// flight at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/scratch_array.h"
#include "geometry/point_system.h"
#include "geometry/ring_reading.h"

namespace velmar {

// A ring a walk read: its first stretch (which starts with the ring's
// first vertex on the link chain) and its vertex count.
struct WalkedRing {
  int32_t first;
  int32_t size;
};

// Draws a point record into the cache for a walk, which reads fields
// across the whole record (and a record may cross a cache line).
inline void PrefetchPointRecord(const PSPoint* p) {
  __builtin_prefetch(p);
  __builtin_prefetch(reinterpret_cast<const char*>(p) + sizeof(PSPoint) - 1);
}

// The rings of a list read by several walks at once. A walk along a ring
// waits for one vertex after the other to come from memory, and the
// vertices of a large ring (above all one that cutting holes open has
// joined) lie all over the list's memory: with several walks under way,
// several of those loads are in flight at a time.
//
// A walk starts at a vertex that the scan of the link chain meets
// unvisited and goes forward, marking what it passes, until it meets a
// marked vertex: the start of another walk's stretch (or its own), which
// follows this stretch on the ring. No walk reaches a ring before the scan
// does, so a ring's first vertex on the link chain starts a stretch, the
// earliest of the ring's stretches: a ring is read from there, stretch by
// stretch around the cycle they form, and the rings come in the order of
// their first vertices on the chain, as a walk of one ring after the other
// reads them. While the walks run, a stretch's start keeps the stretch's
// number in its prev link (odd, unlike any vertex address); Restore puts
// the links back.
//
// Each walk lists the vertex records it passes in a block of its own in
// one array; a stretch that fills its block goes on in a new one as a
// continuation (a stretch without a start vertex of its own).
class InterleavedRingWalk {
 public:
  struct Stretch {
    PSPoint* origin;   // the start vertex; null for a continuation
    PSPoint* prev;     // origin's own prev link
    size_t begin;      // first vertex in points
    int32_t length;
    int32_t next;      // the stretch that follows on the ring
    bool entered;      // a stretch leads into this one
  };

  InterleavedRingWalk() = default;
  InterleavedRingWalk(const InterleavedRingWalk&) = delete;
  InterleavedRingWalk& operator=(const InterleavedRingWalk&) = delete;
  ~InterleavedRingWalk() { Restore(); }

  // Rings up to this length are read by one walk alone.
  static constexpr size_t kAlone = 4096;

  // Figures of the rings read by one walk alone, and their first vertices.
  struct AloneCounts {
    int32_t points = 0, rings = 0, largest = 0;
    std::vector<PSPoint*> firsts;
  };

  // Walks every ring of list, marking every vertex visited. Rings are read
  // by one walk, one after the other, until one of them proves longer than
  // kAlone vertices: those rings go to read (when given) and alone, and
  // the walks go several at once from that ring on. False when the list is
  // not made of closed rings only (a walk that runs off an open chain's
  // end, or meets a vertex inside a stretch, or a stretch start that
  // another stretch leads into already); the walked vertices are marked
  // then, and read holds rings of the list. With purge, the vertices
  // flagged Deleted (on no ring) are taken off the chain and freed as the
  // scan passes them: all of them when true is returned.
  bool Run(PSList& list, RingReading* read, AloneCounts& alone, bool purge) {
    ChainLead lead(list.head);
    PSPoint* scan = list.head;
    PSPoint* behind = nullptr;  // the vertex before scan on the chain
    // The next vertex of the link chain that no walk has passed.
    auto nextStart = [&]() -> PSPoint* {
      for (;;) {
        while (scan && (scan->flags & PSPointFlags::Visited)) {
          behind = scan;
          scan = scan->link;
          lead.Step();
        }
        if (!purge || !scan || !(scan->flags & PSPointFlags::Deleted)) break;
        PSPoint* gone = scan;
        scan = scan->link;
        lead.Step();
        (behind ? behind->link : list.head) = scan;
        if (gone == list.tail) list.tail = behind;
        --list.pointCount;
        FreePoint(gone);
      }
      PSPoint* start = scan;
      if (scan) {
        behind = scan;
        scan = scan->link;
        lead.Step();
      }
      return start;
    };
    // Most results are rings of a few vertices whose records lie close
    // together: one walk reads them fastest.
    std::vector<PSPoint*> ring;
    ring.reserve(kAlone);
    PSPoint* start = nullptr;
    PSPoint* q = nullptr;
    for (;;) {
      start = nextStart();
      if (!start) return true;
      ring.clear();
      q = start;
      do {
        q->flags |= PSPointFlags::Visited;
        if (read) read->points.push_back(Point(q->x, q->y));
        ring.push_back(q);
        q = q->next;
      } while (q && q != start && !(q->flags & PSPointFlags::Visited) &&
               ring.size() < kAlone);
      const int32_t n = int32_t(ring.size());
      if (q == start) {
        alone.firsts.push_back(start);
        alone.points += n;
        ++alone.rings;
        alone.largest = std::max(alone.largest, n);
        if (read) read->sizes.push_back(n);
        continue;
      }
      if (!q || (q->flags & PSPointFlags::Visited)) return false;
      if (read) read->points.resize_uninitialised(read->points.size() - ring.size());
      break;
    }
    // A long ring: its walk goes on as the first of several. The room
    // reserved for reading every ring alone goes back first, for the walks'
    // array to take up: the rings the walks pass are read afterwards, once
    // their sizes tell which are within the limit, and room left unwritten
    // would keep a block whose pages are in memory already.
    if (read && read->points.capacity() - read->points.size() > kAlone * kWalks) {
      ScratchArray<Point> held(read->points.size());
      held.append(read->points.data(), read->points.data() + read->points.size());
      read->points.swap(held);
    }
    points.Reserve(size_t(std::max(list.pointCount - alone.points, 0)) + kWalks * kBlock);
    Walk walks[kWalks];
    Walk& first = walks[0];
    Open(first, start, start->prev);
    start->prev = Tag(first.stretch);
    for (PSPoint* r : ring) {
      if (first.used == first.end) Continue(first);
      points[first.used++] = r;
    }
    first.at = q;
    PrefetchPointRecord(q);
    int active = 1;
    while (active < kWalks) {
      PSPoint* next = nextStart();
      if (!next) break;
      Begin(walks[active++], next);
    }
    while (active > 0) {
      for (int i = 0; i < active;) {
        Walk& w = walks[i];
        PSPoint* c = w.at;
        if (!c) return false;
        if (!(c->flags & PSPointFlags::Visited)) {
          c->flags |= PSPointFlags::Visited;
          if (w.used == w.end) Continue(w);
          points[w.used++] = c;
          w.at = c->next;
          PrefetchPointRecord(w.at);
          ++i;
          continue;
        }
        const uintptr_t tag = reinterpret_cast<uintptr_t>(c->prev);
        if (!(tag & 1)) return false;
        Stretch& to = stretches[size_t(tag >> 1)];
        if (to.entered) return false;
        to.entered = true;
        Close(w, int32_t(tag >> 1));
        if (PSPoint* start = nextStart()) {
          Begin(w, start);
          ++i;
        } else {
          std::swap(w, walks[--active]);
        }
      }
    }
    return true;
  }

  // The rings the stretches form once Run returned true, each by its
  // lowest stretch (the one its first vertex on the chain starts) and its
  // size, in the order of those stretches: the order of the rings' first
  // vertices on the chain (the rings read alone are not among them).
  std::vector<WalkedRing> Rings() const {
    std::vector<WalkedRing> rings;
    std::vector<char> taken(stretches.size(), 0);
    for (size_t first = 0; first < stretches.size(); ++first) {
      if (taken[first]) continue;
      int32_t n = 0;
      int32_t s = int32_t(first);
      do {
        taken[size_t(s)] = 1;
        n += stretches[size_t(s)].length;
        s = stretches[size_t(s)].next;
      } while (s != int32_t(first));
      rings.push_back({int32_t(first), n});
    }
    return rings;
  }

  // Puts the prev links of the stretch starts back (once; the stretches
  // stay for reading).
  void Restore() {
    for (; restored_ < stretches.size(); ++restored_) {
      Stretch& s = stretches[restored_];
      if (s.origin) s.origin->prev = s.prev;
    }
  }

  std::vector<Stretch> stretches;
  ScratchArray<PSPoint*> points;  // the vertices of the stretches

 private:
  // Walks under way at a time: about as many loads as a core keeps in
  // flight.
  static constexpr int kWalks = 16;
  // Vertices of a walk's block.
  static constexpr size_t kBlock = 4096;

  // The stretch number that a stretch start holds in its prev link.
  static PSPoint* Tag(int32_t stretch) {
    return reinterpret_cast<PSPoint*>((uintptr_t(stretch) << 1) | 1);
  }

  struct Walk {
    PSPoint* at = nullptr;  // the next vertex to visit
    int32_t stretch = 0;
    size_t used = 0, end = 0;  // the free part of the walk's block
  };

  void NewBlock(Walk& w) {
    w.used = points.size();
    w.end = w.used + kBlock;
    points.resize_uninitialised(w.end);
  }

  // Opens a stretch at the walk's free place (a new block when its block is
  // full).
  void Open(Walk& w, PSPoint* origin, PSPoint* prev) {
    if (w.used == w.end) NewBlock(w);
    w.stretch = int32_t(stretches.size());
    stretches.push_back({origin, prev, w.used, 0, -1, false});
  }

  // Ends the walk's stretch, followed on the ring by stretch next.
  void Close(Walk& w, int32_t next) {
    Stretch& s = stretches[size_t(w.stretch)];
    s.length = int32_t(w.used - s.begin);
    s.next = next;
  }

  // The walk's block is full: its stretch goes on in a new block.
  void Continue(Walk& w) {
    const int32_t id = int32_t(stretches.size());
    Close(w, id);
    NewBlock(w);
    Open(w, nullptr, nullptr);
  }

  void Begin(Walk& w, PSPoint* start) {
    Open(w, start, start->prev);
    start->prev = Tag(w.stretch);
    start->flags |= PSPointFlags::Visited;
    points[w.used++] = start;
    w.at = start->next;
    PrefetchPointRecord(w.at);
  }

  size_t restored_ = 0;  // stretches whose start has its link back
};

// Lists of at least this many points are read on threads at once, by up
// to kMostRingWalkParts (tests lower it to reach that path with small
// lists).
extern size_t threadedRingWalkPoints;
constexpr size_t kMostRingWalkParts = 4;

// The rings of list read on parts threads at once, each walking on from the
// vertices of its band of x. Fills walk's stretches and points (no stretch
// keeps an origin to restore) and rings: every ring from its first vertex
// on the link chain, the rings in the order of those vertices, as a walk
// along the chain that follows each ring it meets unvisited reads them.
// Every vertex is marked visited afterwards. With purge the vertices
// flagged Deleted are taken off the chain and freed first. False when the
// list is not made of closed rings only (an open chain, two vertices that
// lead into one): the walked vertices are marked then, and the caller reads
// the list otherwise. The vertices' scratch words are overwritten.
bool WalkRingsOnThreads(PSList& list, InterleavedRingWalk& walk,
                        std::vector<WalkedRing>& rings, bool purge, size_t parts);

}  // namespace velmar
