// API: storing results and the temporary database.
//
// A result leaves its temporary layer in one of three ways: into the
// working cell (hierarchical mode), as one record appended to the
// temporary database, or into a polygon text file. Before it is stored it
// is clipped back to the working area (outside hierarchical mode, with a
// margin), its holes are cut open, and rings beyond the vertex limit of the
// stored polygon encoding are chopped into tiles.
//
// The temporary database is a plain, headerless file of layer blocks in the
// layout of the cell data files (uint16 layer, datatype byte, chained shape
// count, shapes); each record is flushed as soon as it is written, so the
// file of a process that is killed holds every completed record.
// CopyTempDB appends the records behind a cell's own layer blocks in one
// block copy, after checking that they decode (a damaged record would make
// the whole cell unreadable).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "command/api.h"
#include "command/api_library_support.h"
#include "formats/polygon_file.h"
#include "foundation/binary_stream.h"
#include "foundation/box.h"
#include "foundation/error.h"
#include "foundation/rounding.h"
#include "foundation/scratch_array.h"
#include "geometry/axis_hole_cut.h"
#include "geometry/boolean_sweep.h"
#include "geometry/clip_tile.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "layoutdb/cell_record.h"
#include "layoutdb/db_cell.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/lib_db.h"
#include "layoutdb/shape_list.h"

namespace velmar {

using namespace api_support;

namespace {

// Vertex limit of a stored polygon (the 18-bit count of the encoding).
constexpr int32_t kVertexLimit = int32_t(DBPolygon::kMaxVertices);

// Roll-over of CopyTempDB: a cell record that starts beyond this offset of
// its data file moves to a new data file when the temporary database is
// larger than kRollOverCopySize.
constexpr int64_t kRollOverPosition = 499999999;
constexpr int64_t kRollOverCopySize = 999999999;

// A box from 64-bit sides, held to the int32 range.
Box ClampedBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  return Box(ClampToInt32(x1), ClampToInt32(y1), ClampToInt32(x2),
             ClampToInt32(y2));
}

// Replaces list by its intersection with window: the window joins the list
// as a second-operand ring and the AND runs into a new list.
void IntersectWithWindow(PSList& list, const Box& window) {
  BoxToRing(list, window, true);
  ScratchList out;
  BooleanSweep(list, &out.list, BooleanOpCode::And, false);
  ClearPointList(list);
  SpliceList(list, out.list);
}

void CutHolesOpen(PSList& list) {
  BooleanSweep(list, nullptr, BooleanOpCode::CutHoles, false);
}

// CutHolesOpen of the pieces of a chop, their rings told by the chop's
// sweeps where it knows them; then the vertices taken off may be left on
// the chain for the count (the result tells; ChainRings::deletedLeft).
bool CutPiecesOpen(PSList& pieces, const ChopPieceRings& rings) {
  bool deletedLeft = false;
  if (!CutChopPiecesOpen(pieces, rings, &deletedLeft)) CutHolesOpen(pieces);
  return deletedLeft;
}

// The temporary layer named by number, or null after a message: storing
// takes only results, never a library layer, and only a layer that exists.
PSList* SourceLayer(API& api, int layer, int datatype) {
  if (layer < API::kLowestTempLayer) {
    PrintMessage("ERROR: {%d %d} is not a temporary layer\n", layer, datatype);
    return nullptr;
  }
  PSList* source = api.FindTempLayer(layer);
  if (source == nullptr)
    PrintMessage("ERROR: Temporary layer %d does not exist\n", layer);
  return source;
}

// 16 x R(maxSize x s), the first tile size of the chopping loop; held to
// the int32 range (a tile larger than every layout chops nothing).
int64_t FirstTileSize(const API& api) {
  const double v = double(api.tech.maxSize) * api.CurrentLibrary()->unitPerNm;
  const double r = std::trunc(v < 0 ? v - 0.5 : v + 0.5);
  if (!(r > 0)) return 0;
  return std::min<double>(16 * r, double(INT32_MAX));
}

// Takes the rings whose vertices are listed in moving (all of them marked
// visited, like every other vertex of list) off list onto over, keeping the
// link order of both parts, and clears every mark. points and rings are
// the list's counts before, overPoints and overRings those of the moved
// rings. With markedMove, moving is empty and the marked vertices are the
// ones that move, every other vertex unmarked.
void SplitOffMarkedRings(PSList& list, PSList& over,
                         const std::vector<PSPoint*>& moving, int32_t points,
                         int32_t rings, int32_t overPoints, int32_t overRings,
                         bool markedMove = false) {
  // The marks of the rings to move go, and the link chain is split by the
  // mark (which goes on the way).
  for (PSPoint* q : moving) q->flags &= uint16_t(~PSPointFlags::Visited);
  PSList moved, kept;
  for (PSPoint* p = list.head; p;) {
    PSPoint* next = p->link;
    p->link = nullptr;
    const bool marked = (p->flags & PSPointFlags::Visited) != 0;
    PSList& to = marked != markedMove ? kept : moved;
    p->flags &= uint16_t(~PSPointFlags::Visited);
    if (to.tail) to.tail->link = p;
    else to.head = p;
    to.tail = p;
    p = next;
  }
  moved.pointCount = overPoints;
  moved.ringCount = overRings;
  kept.pointCount = points - overPoints;
  kept.ringCount = rings - overRings;
  list.head = kept.head;
  list.tail = kept.tail;
  list.pointCount = kept.pointCount;
  list.ringCount = kept.ringCount;
  SpliceList(over, moved);
}

// CountAndTakeRingsOver by one walk along one ring after the other: the
// course for lists that are not closed rings only (open chains, corrupt
// links), whose outcome it defines.
int32_t CountAndTakeRingsOverSerially(PSList& list, PSList& over, int32_t limit,
                                      int32_t& largestKept,
                                      std::vector<GatheredRing>& gathered,
                                      ListRings* read, bool* openChains) {
  gathered.clear();
  if (read) read->points.Reserve(read->points.size() + size_t(std::max(list.pointCount, 0)));
  // The vertices of the ring in hand, as points and as positions; the
  // vertices of the moved rings, so that their marks are taken off without
  // a second walk along their links (one cache miss after another).
  ScratchArray<Point> ring;
  std::vector<PSPoint*> ringPoints;
  std::vector<PSPoint*> moving;
  int32_t points = 0, rings = 0, largest = 0, overPoints = 0, overRings = 0;
  largestKept = 0;
  ChainLead lead(list.head);
  for (PSPoint* p = list.head; p; p = p->link) {
    lead.Step();
    if (p->flags & PSPointFlags::Visited) continue;
    int32_t n = 0;
    PSPoint* q = p;
    ring.clear();
    ringPoints.clear();
    do {
      q->flags |= PSPointFlags::Visited;
      ring.push_back(Point(q->x, q->y));
      ringPoints.push_back(q);
      ++n;
      q = q->next;
    } while (q && q != p && !(q->flags & PSPointFlags::Visited));
    // A walk that meets a vertex it has passed before without coming back
    // to its start would never end: the links are corrupt.
    if (q && q != p) {
      MaskFlags(list, ~int(PSPointFlags::Visited));
      throw Error("Polygon is in loop", "DRC", 0);
    }
    points += n;
    ++rings;
    largest = std::max(largest, n);
    if (!q && openChains) *openChains = true;
    if (read && n <= limit) {
      read->points.append(ring.data(), ring.data() + ring.size());
      read->sizes.push_back(n);
    }
    if (n > limit) {
      moving.insert(moving.end(), ringPoints.begin(), ringPoints.end());
      overPoints += n;
      ++overRings;
      GatheredRing& g = gathered.emplace_back();
      g.start = p;
      g.vertices.swap(ring);
    } else {
      largestKept = std::max(largestKept, n);
    }
  }
  list.pointCount = points;
  list.ringCount = rings;
  if (moving.empty()) {
    MaskFlags(list, ~int(PSPointFlags::Visited));
    return largest;
  }
  SplitOffMarkedRings(list, over, moving, points, rings, overPoints, overRings);
  return largest;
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
  bool Run(PSList& list, ListRings* read, AloneCounts& alone, bool purge) {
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
    Prefetch(q);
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
          Prefetch(w.at);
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

  // The fields a walk reads (x, y, next, flags) span the first 34 bytes of
  // a record, which may cross a cache line.
  static void Prefetch(const PSPoint* p) {
    __builtin_prefetch(p);
    __builtin_prefetch(reinterpret_cast<const char*>(p) + 33);
  }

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
    Prefetch(w.at);
  }

  size_t restored_ = 0;  // stretches whose start has its link back
};

// Counts the rings of list in one walk (its point and ring counts, as
// CountRings sets them; "Polygon is in loop" on corrupt links) and moves
// every ring of more than limit vertices onto over (rings only; counts
// follow): their vertices are taken off the link chain in one pass, nothing
// is copied, and the other rings keep their link order. The vertices of the
// moved rings, read on the way, are put in gathered (replacing what it
// held), so that chopping need not walk those rings again. Returns the
// largest ring of the list as it came; largestKept is the largest ring
// left on it. With read, the vertices of every ring left on the list are
// appended there as well, for the polygon writer; openChains tells whether
// the walk met an open chain (the writer walks those itself). With
// deletedLeft, the list's chain also holds vertices flagged Deleted that
// no ring reaches (ChainRings::deletedLeft): they are taken off and freed.
int32_t CountAndTakeRingsOver(PSList& list, PSList& over, int32_t limit,
                              int32_t& largestKept,
                              std::vector<GatheredRing>& gathered,
                              ListRings* read = nullptr,
                              bool* openChains = nullptr, bool deletedLeft = false) {
  // The rings read alone must be within the limit.
  if (size_t(limit) < InterleavedRingWalk::kAlone) {
    if (deletedLeft) PurgeDeleted(list);
    return CountAndTakeRingsOverSerially(list, over, limit, largestKept, gathered,
                                         read, openChains);
  }
  int32_t points = 0, rings = 0, largest = 0, overPoints = 0, overRings = 0;
  // With read, the vertex records of a ring that the stretches hold are in
  // hand while the ring is read: their marks go then, and the marks of the
  // rings read alone go by a walk along those rings. No walk along the
  // whole link chain is left to clear them, one cache miss after another
  // where the chain lies scattered (as it does after a chop). The rings
  // beyond the limit keep their marks, which tell them from the others
  // when they are taken off.
  const bool clearing = read != nullptr;
  bool cleared = false;  // no vertex of the list is marked
  {
    const size_t readPoints = read ? read->points.size() : 0;
    const size_t readSizes = read ? read->sizes.size() : 0;
    if (read) read->points.Reserve(readPoints + size_t(std::max(list.pointCount, 0)));
    InterleavedRingWalk walk;
    InterleavedRingWalk::AloneCounts alone;
    const bool closed = walk.Run(list, read, alone, deletedLeft);
    walk.Restore();
    if (!closed) {
      MaskFlags(list, ~int(PSPointFlags::Visited));
      if (deletedLeft) PurgeDeleted(list);
      if (read) {
        read->points.resize_uninitialised(readPoints);
        read->sizes.resize_uninitialised(readSizes);
      }
      return CountAndTakeRingsOverSerially(list, over, limit, largestKept,
                                           gathered, read, openChains);
    }
    gathered.clear();
    // The rings read alone are within the limit (kAlone is below it).
    points = alone.points;
    rings = alone.rings;
    largest = alone.largest;
    largestKept = alone.largest;
    std::vector<InterleavedRingWalk::Stretch>& stretches = walk.stretches;
    std::vector<char> taken(stretches.size(), 0);
    // Calls f(vertex record) for every vertex of the ring from stretch
    // first on, drawing the records some way ahead into the cache.
    auto around = [&](int32_t first, auto&& f) {
      constexpr int32_t kAhead = 16;
      int32_t s = first;
      do {
        const InterleavedRingWalk::Stretch& t = stretches[size_t(s)];
        PSPoint* const* q = walk.points.data() + t.begin;
        for (int32_t i = 0; i < t.length; ++i) {
          if (i + kAhead < t.length) __builtin_prefetch(q[i + kAhead]);
          f(q[i]);
        }
        s = t.next;
      } while (s != first);
    };
    // The rings by their first stretches and sizes; then the room for
    // reading the ones within the limit.
    std::vector<std::pair<int32_t, int32_t>> walked;
    for (size_t first = 0; first < stretches.size(); ++first) {
      if (taken[first]) continue;
      int32_t n = 0;
      int32_t s = int32_t(first);
      do {
        taken[size_t(s)] = 1;
        n += stretches[size_t(s)].length;
        s = stretches[size_t(s)].next;
      } while (s != int32_t(first));
      walked.emplace_back(int32_t(first), n);
    }
    if (read) {
      size_t within = 0;
      for (const auto& [first, n] : walked)
        if (n <= limit) within += size_t(n);
      read->points.Reserve(read->points.size() + within);
    }
    for (const auto& [first, n] : walked) {
      points += n;
      ++rings;
      largest = std::max(largest, n);
      if (n <= limit) {
        largestKept = std::max(largestKept, n);
        if (!read) continue;
        around(first, [&](PSPoint* p) {
          read->points.push_back(Point(p->x, p->y));
          p->flags &= uint16_t(~PSPointFlags::Visited);
        });
        read->sizes.push_back(n);
        continue;
      }
      // Taken off the list below: without clearing, its marks go now, and
      // the marked vertices are the ones that stay.
      overPoints += n;
      ++overRings;
      GatheredRing& g = gathered.emplace_back();
      g.start = stretches[size_t(first)].origin;
      g.vertices.Reserve(size_t(n));
      const uint16_t keep = clearing ? uint16_t(0xFFFF) : uint16_t(~PSPointFlags::Visited);
      around(first, [&](PSPoint* p) {
        g.vertices.push_back(Point(p->x, p->y));
        p->flags &= keep;
      });
    }
    // Where most of the list was read alone and nothing is taken off, the
    // walk along the chain below clears it as fast.
    if (clearing && (overRings > 0 || 2 * int64_t(alone.points) < int64_t(points))) {
      for (PSPoint* f : alone.firsts) {
        PSPoint* q = f;
        do {
          q->flags &= uint16_t(~PSPointFlags::Visited);
          q = q->next;
        } while (q != f);
      }
      cleared = overRings == 0;
    }
  }
  list.pointCount = points;
  list.ringCount = rings;
  if (overRings == 0) {
    if (!cleared) MaskFlags(list, ~int(PSPointFlags::Visited));
    return largest;
  }
  SplitOffMarkedRings(list, over, {}, points, rings, overPoints, overRings, clearing);
  return largest;
}

// The counts of a list whose rings are all in read (as the polygon writer
// walks them), taken from there: the list's point and ring counts are set
// and true is returned, with largest its largest ring, when no ring is
// beyond limit; else false, and nothing is changed.
bool CountReadRings(PSList& list, const ListRings& read, int32_t limit, int32_t& largest) {
  int64_t points = 0;
  int32_t most = 0, rings = 0;
  read.ForEachRing([&](const Point*, int32_t n) {
    points += n;
    most = std::max(most, n);
    ++rings;
  });
  if (most > limit || !read.Consistent()) return false;
  list.pointCount = int32_t(points);
  list.ringCount = rings;
  largest = most;
  return true;
}

// Counts the prepared result and reports it, then chops the rings beyond
// the vertex limit on tiles of tileSize, quartered per round. Afterwards
// the list's counts are exact; returns its largest ring. With all, the
// vertices of the list's rings as the counts read them go there, in the
// order of the list as it ends (the rings kept, then the pieces of each
// round behind them), for the polygon writer; it is left empty when the
// list holds an open chain. With allRead, all holds every ring of the list
// already, and is counted instead of the list when no ring is beyond the
// limit. deletedLeft: the list's chain holds vertices that its hole cut
// took off (ChainRings::deletedLeft), which the count takes off.
int32_t ReportAndChop(API& api, PSList& list, ListRings* all = nullptr,
                      bool allRead = false, bool deletedLeft = false) {
  const Tech& tech = api.tech;
  // Only the rings over the limit are chopped, and only their pieces have
  // their holes cut open and are counted again: the other rings are stored
  // as they are.
  ScratchList over, out;
  std::vector<GatheredRing> gathered;  // the rings of over, read once
  int32_t maxRing = 0;
  bool open = false;
  // After an open chain the writer walks the list itself.
  auto dropReadRings = [&]() {
    if (!all) return;
    all->Clear();
    if (open) all = nullptr;
  };
  int32_t largest = 0;
  if (all && allRead && !deletedLeft && CountReadRings(list, *all, kVertexLimit, largest)) {
    maxRing = largest;
  } else {
    dropReadRings();
    largest = CountAndTakeRingsOver(list, over.list, kVertexLimit, maxRing, gathered, all,
                                    &open, deletedLeft);
  }
  if (open) dropReadRings();
  if (tech.reportCount != 0 || tech.reportDegree != 0)
    PrintMessage("  Total output polygons = %d\n", list.ringCount + over.list.ringCount);
  if (tech.reportDegree != 0) {
    PrintMessage("  Total output vertices = %d\n", list.pointCount + over.list.pointCount);
    PrintMessage("    Max no of vertices = %d\n", largest);
  }
  if (over.list.head == nullptr) return maxRing;

  api.RequireWorkingArea();
  if (tech.reportDegree != 0)
    PrintMessage("  Vertice count exceeds DB limit, chopping...");
  int64_t size = FirstTileSize(api);
  try {
    while (over.list.head != nullptr) {
      // A tile of one unit holds no ring beyond the limit; a size that
      // reaches 0 means the rings cannot be cut small enough.
      if (size < 1)
        throw Error("Polygons cannot be chopped below the vertex limit", "DB");
      ChopPieceRings pieces;
      ChopGatheredRings(gathered, out.list, int32_t(size), &pieces);
      // Their blocks go back for the cut of the pieces to take up.
      gathered.clear();
      ClearPointList(over.list);
      const bool piecesLeft = CutPiecesOpen(out.list, pieces);
      int32_t kept = 0;
      CountAndTakeRingsOver(out.list, over.list, kVertexLimit, kept, gathered, all, &open,
                            piecesLeft);
      if (open) dropReadRings();
      maxRing = std::max(maxRing, kept);
      SpliceList(list, out.list);
      size >>= 2;
    }
  } catch (...) {
    // The caller gets back every ring: the ones still to chop (pieces of
    // them that a failed chop left are dropped), else the pieces of the
    // round that failed.
    if (over.list.head != nullptr) {
      ClearPointList(out.list);
      SpliceList(list, over.list);
    } else {
      SpliceList(list, out.list);
    }
    throw;
  }
  if (tech.reportDegree != 0) PrintMessage("to max %d vertices\n", maxRing);
  return maxRing;
}

// --- Checking the temporary database before it is copied ------------------

// What the complete records at the start of a temporary database hold.
struct TempScan {
  int64_t validBytes = 0;  // length of the complete, decodable records
  Box box;                 // bounding box of every placed shape
  std::set<LayerKey> keys;  // layer keys of the records
};

// Decodes records from the start of the open stream up to the first one
// that is cut off, damaged (anything the cell data reader would refuse) or
// not on a library layer.
TempScan ScanTempDB(BinaryStream& in, const LibDB& lib) {
  TempScan scan;
  CellRecordReader reader(in, INT64_MAX, lib.cells);
  while (!in.AtEnd()) {
    Box box;
    LayerKey key = 0;
    try {
      key = reader.ScanLayer(box);
    } catch (const Error&) {
      break;
    }
    if (!IsDrawnLayerKey(key)) break;
    scan.validBytes = in.Tell();
    scan.box.Merge(box);
    scan.keys.insert(key);
  }
  return scan;
}

// After a record could not be written completely: cuts the temporary
// database back to its last complete record (start) and opens it again for
// appending, so that later records follow complete ones and are copied.
// When that fails the database is left closed, and later stores refuse
// (and keep) their results instead of writing behind a damaged record.
void RollBackTempDB(BinaryStream& db, int64_t start) {
  try {
    db.Close();  // whatever it still writes is cut off below
  } catch (const Error&) {
  }
  if (::truncate(db.path.c_str(), off_t(start)) != 0) {
    PrintMessage("ERROR: LIBOUT: Temporary database %s is closed: its last "
                 "record could not be removed\n",
                 db.path.c_str());
    return;
  }
  db.write = true;
  db.gzip = false;
  db.openMode = BinaryStream::kAppend;
  const bool reopened = db.Open();
  db.openMode = 0;  // as SetTempDB left it: OpenTempDB starts the file anew
  if (!reopened)
    PrintMessage("ERROR: LIBOUT: Temporary database %s cannot be opened again\n",
                 db.path.c_str());
}

}  // namespace

// --- Storing ----------------------------------------------------------------------

int API::SaveDB(int layer1, int datatype1, int layer2, int datatype2) {
  if (tech.reportDegree != 0) {
    PrintDateLine();
    PrintMessage("SaveDB {%d %d} {%d %d}\n", layer1, datatype1, layer2, datatype2);
  }
  RequireWorkingArea();
  PSList* source = SourceLayer(*this, layer1, datatype1);
  if (source == nullptr) return 0;
  // Other pairs would alias work layers, the reference marker of a cell
  // record or each other.
  if (!CheckStorableLayer(layer2, datatype2)) return 0;
  if (source->IsEmpty()) return 1;
  return StorePolygons(*source, layer2, datatype2) != 0 ? 1 : 0;
}

int API::StorePolygons(PSList& list, int layer, int datatype) {
  RequireWorkingArea();
  if (hierarchical == 0 && !tempDB.IsWriting()) {
    // Storing would lose the result: keep it for a store after OpenTempDB.
    PrintMessage("ERROR: LIBOUT: Temporary database %s is not open\n",
                 tempDB.path.c_str());
    return 0;
  }
  LibDB& lib = *currentLib;
  DBCell* cell = lib.cells[workingCell];
  // The steps of the store reuse each other's large scratch blocks.
  ScratchBlockCache::Scope reuse;
  ScratchList scratch;
  PSList& work = scratch.list;
  SpliceList(work, list);
  int32_t counted = 0;  // rings added to savedPolygonsDB
  try {
    if (hierarchical == 0 && tech.areaMargin != 0 && HasPointOutside(work, area)) {
      // A side of the area on or near the cell's border moves out by twice
      // the margin, so geometry at the border is kept.
      const int64_t d = 2 * int64_t(ToDatabaseUnits(tech.areaMargin));
      const Box& c = cell->box;
      int64_t x1 = area.x1, y1 = area.y1, x2 = area.x2, y2 = area.y2;
      if (c.x1 + d >= x1) x1 -= d;
      if (c.y1 + d >= y1) y1 -= d;
      if (c.x2 - d <= x2) x2 += d;
      if (c.y2 - d <= y2) y2 += d;
      const Box window = ClampedBox(x1, y1, x2, y2);
      const Box bb = ListBBox(work);
      if (!(window.x1 <= bb.x1 && bb.x2 <= window.x2 && window.y1 <= bb.y1 &&
            bb.y2 <= window.y2))
        IntersectWithWindow(work, window);
    }
    if (work.IsEmpty()) return 1;
    CutHolesOpen(work);
    if (work.IsEmpty()) return 1;
    ReportAndChop(*this, work);

    counted = work.ringCount;
    savedPolygonsDB += counted;
    if (savedPolygonsDB != 0 && tech.reportDegree != 0)
      PrintMessage("\nTotal %d polygons were added\n", savedPolygonsDB);

    const LayerKey key = MakeLayerKey(layer, datatype);
    if (hierarchical != 0) {
      // Added shapes join the cell's stored contents (a cell written from
      // memory replaces its stored record).
      lib.LoadIfStored(cell);
      cell->InsertPolygons(work, key, false);
    } else {
      const Box bb = ListBBox(work);
      RawLayer shapes;
      CPgonList::AddRings(shapes, work);
      const int64_t start = tempDB.Tell();
      try {
        CellRecordWriter(tempDB, lib.cells.size()).WriteLayer(key, shapes);
        tempDB.Flush();
        // Stored positions of cell records are int32: a database beyond
        // that cannot be copied into a cell.
        if (tempDB.Tell() > INT32_MAX)
          throw Error("Temporary database exceeds 2147483647 bytes", "LIBOUT");
      } catch (const Error&) {
        // A part of the record may be in the file (and the rest in the
        // stream's buffer): nothing of it may stay in front of later records.
        RollBackTempDB(tempDB, start);
        throw;
      }
      cell->box.Merge(bb);
    }
    lib.SetFlags(LibDB::DataDirty);
    lib.AddLayerKey(key);
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    // Nothing was stored: the prepared result goes back to the caller.
    savedPolygonsDB -= counted;
    MaskFlags(work, 0);
    SpliceList(list, work);
    return 0;
  }
}

int API::SavePoly(int layer1, int datatype1, const char* fname) {
  if (tech.reportDegree != 0) {
    PrintDateLine();
    PrintMessage("Report {%d %d}\n", layer1, datatype1);
  }
  PSList* source = SourceLayer(*this, layer1, datatype1);
  if (source == nullptr) return 0;
  // Refused before the result is touched: it stays in its layer.
  if (RefuseLibraryOutput(fname)) return 0;
  // An empty result still writes its file, with no polygon in it: a file
  // of that name left by an earlier run would otherwise read as this
  // result. (A file that this batch appends to keeps what it holds.)
  auto writeEmpty = [&]() -> int {
    ScratchList none;
    return WritePolygonFile(none.list, fname, savedPolygonsText != 0) ? 1 : 0;
  };
  if (source->IsEmpty()) {
    try {
      return writeEmpty();
    } catch (const Error& e) {
      PrintError(e);
      return 0;
    }
  }
  // The steps of the store reuse each other's large scratch blocks; they go
  // back to the heap when it ends.
  ScratchBlockCache::Scope reuse;
  ScratchList scratch;
  PSList& work = scratch.list;
  SpliceList(work, *source);
  try {
    if (hierarchical == 0 && tech.areaMargin != 0 && HasPointOutside(work, area)) {
      RequireWorkingArea();
      // Only the sides of the area that lie on the cell's border move out.
      const int64_t m = ToDatabaseUnits(tech.areaMargin);
      const Box& c = currentLib->cells[workingCell]->box;
      int64_t x1 = area.x1, y1 = area.y1, x2 = area.x2, y2 = area.y2;
      if (area.x1 == c.x1) x1 -= m;
      if (area.y1 == c.y1) y1 -= m;
      if (area.x2 == c.x2) x2 += m;
      if (area.y2 == c.y2) y2 += m;
      IntersectWithWindow(work, ClampedBox(x1, y1, x2, y2));
    }
    // The rings of the result as the hole cut read them, where it could.
    ChainRings cut;
    CutHolesReadingRings(work, cut);
    if (work.IsEmpty()) return writeEmpty();
    // The count reads every ring (or takes the cut's reading): the writer
    // takes the vertices from it.
    ListRings read;
    read.Swap(cut);
    ReportAndChop(*this, work, &read, cut.complete, cut.deletedLeft);

    const int32_t rings = work.ringCount;
    const bool append = savedPolygonsText != 0;
    savedPolygonsText += rings;
    if (savedPolygonsText != 0 && tech.reportDegree != 0)
      PrintMessage("\nTotal %d polygons were added\n", savedPolygonsText);
    bool written = false;
    try {
      written = read.Empty() ? WritePolygonFile(work, fname, append)
                             : WritePolygonFile(work, read, fname, append);
    } catch (...) {
      savedPolygonsText -= rings;
      throw;
    }
    if (!written) {
      // Nothing was written: the next call starts the file anew as well,
      // and the result stays in its layer.
      savedPolygonsText -= rings;
      MaskFlags(work, 0);
      SpliceList(*source, work);
      return 0;
    }
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    // The writer leaves no half-written polygons: nothing was written.
    MaskFlags(work, 0);
    SpliceList(*source, work);
    return 0;
  }
}

// --- The temporary database --------------------------------------------------

void API::SetTempDB(const char* fname) {
  // Refused before anything changes: the database keeps its old name (and
  // stays open when it was).
  if (const LibDB* owner = OpenLibraryKeepingFile(fname)) {
    PrintMessage("ERROR: Temporary database %s is a file of the open library %s\n",
                 fname, owner->dirPath.c_str());
    return;
  }
  // A database still open under its old name is completed first.
  if (tempDB.IsOpen()) {
    try {
      tempDB.Close();
    } catch (const Error& e) {
      PrintError(e);
    }
  }
  tempDB.path = fname;
  tempDB.write = true;
  tempDB.gzip = false;
  tempDB.openMode = 0;
  tempDB.unit = "LIBOUT";
}

void API::OpenTempDB() {
  if (tempDB.path.empty() || !tempDB.write) {
    PrintMessage("ERROR: Temporary database not named (SetTempDB)\n");
    return;
  }
  // A library opened since the name was given may keep a file of that name.
  if (const LibDB* owner = OpenLibraryKeepingFile(tempDB.path.c_str())) {
    PrintMessage("ERROR: Temporary database %s is a file of the open library %s\n",
                 tempDB.path.c_str(), owner->dirPath.c_str());
    return;
  }
  if (!tempDB.Open())
    PrintMessage("ERROR: Temporary database %s cannot be opened\n",
                 tempDB.path.c_str());
}

void API::CloseTempDB() {
  try {
    tempDB.Close();
  } catch (const Error& e) {
    PrintError(e);
  }
}

void API::CopyTempDB(const char* cname) {
  RequireLibrary();
  LibDB& lib = *currentLib;
  // The database is read from its start: a stream still writing it
  // writes its bytes out first.
  try {
    tempDB.Close();
  } catch (const Error& e) {
    PrintError(e);
    return;
  }
  tempDB.write = false;
  tempDB.gzip = false;
  tempDB.openMode = 0;
  if (tempDB.path.empty() || !tempDB.Open()) {
    PrintMessage("Warning: Temporary database %s cannot be opened\n",
                 tempDB.path.c_str());
    return;
  }
  if (tempDB.fileSize == 0) {
    tempDB.Close();
    return;
  }
  DBCell* cell = nullptr;
  // Where the cell's record was, put back when the new one is not complete.
  uint16_t oldFile = 0;
  int32_t oldStart = -1, oldRef = -1, oldEnd = -1;
  bool recordStarted = false;
  try {
    lib.ReadTables();
    cell = FindCellOrFirstRoot(lib, cname);
    if (cell == nullptr) {
      tempDB.Close();
      return;
    }
    const TempScan scan = ScanTempDB(tempDB, lib);
    if (scan.validBytes < tempDB.fileSize)
      PrintMessage("Warning: temporary database %s is damaged or cut off "
                   "after byte %lld; only the records before are copied\n",
                   tempDB.path.c_str(), static_cast<long long>(scan.validBytes));
    if (scan.validBytes == 0) {
      tempDB.Close();
      return;
    }
    if (scan.validBytes > INT32_MAX)
      throw Error("Temporary database exceeds 2147483647 bytes", "LIBOUT");
    tempDB.Seek(0);

    lib.LoadIfStored(cell);
    lib.CloseDataFile();
    // A copy that fails part-way takes its bytes out of the data file
    // again: left there, they would be garbage that later records are
    // appended behind (and a cut-off gzip member closes its file to them).
    DataFileWrite fileWrite(lib);
    oldFile = cell->dbFile;
    oldStart = cell->startPos;
    oldRef = cell->refPos;
    oldEnd = cell->endPos;
    recordStarted = true;
    lib.OpenCellFile(cell);
    const int64_t position = lib.dbStream.Tell();
    // A large copy starts a data file of its own; so does one whose record
    // would end beyond the int32 positions of the info file.
    if ((position > kRollOverPosition && scan.validBytes > kRollOverCopySize) ||
        (position > 0 && position + scan.validBytes > INT32_MAX))
      lib.MoveRecordToNextDataFile(cell);
    lib.WriteCellLayers(cell);
    lib.CopyLayerBlocks(tempDB, scan.validBytes, "Temporary database ended early");
    tempDB.Close();
    lib.WriteCellReferences(cell);
    lib.CloseDataFile();
    fileWrite.Commit();
    recordStarted = false;  // every byte of the new record reached its file

    // The cell now covers the copied shapes, and its layers are known.
    cell->box.Merge(scan.box);
    for (LayerKey key : scan.keys) lib.AddLayerKey(key);
    cell->Unload();
    lib.SetFlags(LibDB::InfoDirty);
  } catch (const Error& e) {
    PrintError(e);
    // A record that was not completed leaves the cell where it was stored.
    if (recordStarted) {
      cell->dbFile = oldFile;
      cell->startPos = oldStart;
      cell->refPos = oldRef;
      cell->endPos = oldEnd;
    }
    try {
      tempDB.Close();
      lib.CloseDataFile();
    } catch (const Error&) {
      lib.openDb = 0;
    }
  }
}

void API::AppendBinaries(const char* fname1, const char* fname2) {
  struct stat a, b;
  if (::stat(fname1, &a) == 0 && ::stat(fname2, &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    PrintMessage("ERROR: %s cannot be appended to itself\n", fname1);
    return;
  }
  if (const LibDB* owner = OpenLibraryKeepingFile(fname1)) {
    PrintMessage("ERROR: File %s is a file of the open library %s\n", fname1,
                 owner->dirPath.c_str());
    return;
  }
  BinaryStream in;
  in.path = fname2;
  if (!in.Open()) {
    PrintMessage("ERROR: File %s cannot be opened\n", fname2);
    return;
  }
  BinaryStream out;
  out.path = fname1;
  out.write = true;
  out.openMode = BinaryStream::kAppend;
  out.unit = "LIBOUT";
  if (!out.Open()) {
    PrintMessage("ERROR: File %s cannot be opened\n", fname1);
    return;
  }
  try {
    out.AppendStream(in);
    out.Close();
  } catch (const Error& e) {
    PrintError(e);
  }
}

}  // namespace velmar
