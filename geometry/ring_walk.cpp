// Reading the rings of a point list on several threads at once.
//
// One pass along the link chain writes every vertex's place on the chain
// into its scratch word (the chain of a list made by a sweep lies in memory
// about in that order, so the pass is quick). The vertices are parted by x
// into bands, one per thread. Each thread scans the chain for the vertices
// of its band and walks on from every one it meets unvisited, as
// InterleavedRingWalk::Run does, with several walks under way; only this
// thread marks the vertices of its band, so no two threads ever write one
// vertex. A walk ends at a vertex that is marked already, or that lies in
// another band. Either is the start of a stretch: a vertex whose ring
// predecessor lies in another band is reached in its own band by the scan
// alone. A start keeps its stretch's number in its scratch word. Afterwards
// the stretches are joined into rings, and a ring's first vertex on the
// link chain is the one of least place among its vertices, wherever a walk
// passed it.
#include "geometry/ring_walk.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "foundation/parallel_parts.h"

namespace velmar {

namespace {

constexpr size_t kWalks = 16;    // walks under way on one thread
constexpr size_t kBlock = 4096;  // vertices of a walk's block of the array
constexpr size_t kMostParts = 8;
// The scratch word of a stretch start, once the walks are under way: this
// bit and the stretch's number in its band (a place on the chain is below).
constexpr uint32_t kStartTag = 0x80000000u;

struct PartStretch {
  PSPoint* origin;  // the start vertex; null for a continuation
  PSPoint* end;     // the vertex the walk stopped at (null when continued)
  size_t begin;     // first vertex in the shared array
  int32_t length;
  int32_t next;     // the continuation's number in its band (or its own
                    // number where it leads back into its start), or -1
  uint32_t least;   // the least chain place among its vertices
  int32_t leastAt;  // that vertex's index in the stretch
};

// The walks of one thread over the vertices of its band of x.
class PartWalk {
 public:
  // shares: the first vertices of the kWalks shares of the chain, and a
  // null behind them.
  PartWalk(PSPoint* const (&shares)[kWalks + 1], int64_t x1, int64_t x2,
           ScratchArray<PSPoint*>& points, std::atomic<size_t>& blocks)
      : x1_(x1), x2_(x2), points_(points), blocks_(blocks) {
    for (size_t i = 0; i < kWalks; ++i) {
      scans_[i].at = shares[i];
      scans_[i].to = shares[i + 1];
    }
  }

  // False when a walk ran off an open chain, or out of room.
  bool Run() {
    Walk walks[kWalks];
    size_t active = 0;
    while (active < kWalks) {
      walks[active].scan = active;
      if (!StartNext(walks[active])) break;
      ++active;
    }
    while (active > 0 && ok_) {
      for (size_t i = 0; i < active;) {
        Walk& w = walks[i];
        PSPoint* c = w.at;
        if (!c) return false;
        if (Owns(c) && !(c->flags & PSPointFlags::Visited)) {
          c->flags |= PSPointFlags::Visited;
          const uint32_t place = c->scratch;
          if (w.used == w.end && !Continue(w)) return false;
          if (place < w.least) {
            w.least = place;
            w.leastAt = int32_t(w.used - stretches[w.stretch].begin);
          }
          points_[w.used++] = c;
          w.at = c->next;
          PrefetchPointRecord(w.at);
          ++i;
          continue;
        }
        // A stretch start: of this band, or of the band it lies in.
        Close(w, c);
        if (StartNext(w)) {
          ++i;
        } else {
          std::swap(w, walks[--active]);
        }
      }
    }
    return ok_;
  }

  std::vector<PartStretch> stretches;

 private:
  struct Walk {
    PSPoint* at = nullptr;
    size_t scan = 0;  // the share of the chain it takes its starts from
    size_t stretch = 0;
    size_t used = 0, end = 0;  // the free part of the walk's block
    uint32_t least = UINT32_MAX;
    int32_t leastAt = 0;
  };

  bool NewBlock(Walk& w) {
    const size_t b = blocks_.fetch_add(1, std::memory_order_relaxed);
    if ((b + 1) * kBlock > points_.size()) return ok_ = false;
    w.used = b * kBlock;
    w.end = w.used + kBlock;
    return true;
  }

  bool Open(Walk& w, PSPoint* origin, uint32_t least) {
    if (w.used == w.end && !NewBlock(w)) return false;
    if (stretches.size() >= size_t(kStartTag - 1)) return ok_ = false;
    w.stretch = stretches.size();
    stretches.push_back({origin, nullptr, w.used, 0, -1, UINT32_MAX, 0});
    w.least = least;
    w.leastAt = 0;
    return true;
  }

  void Close(Walk& w, PSPoint* end) {
    PartStretch& s = stretches[w.stretch];
    s.length = int32_t(w.used - s.begin);
    s.end = end;
    s.least = w.least;
    s.leastAt = w.leastAt;
    // A ring read by one walk alone, the most common: it leads back into
    // its own start, known without the start's tag.
    if (end && end == s.origin) s.next = int32_t(w.stretch);
  }

  // The walk's block is full: its stretch goes on in a new block.
  bool Continue(Walk& w) {
    const size_t from = w.stretch;
    Close(w, nullptr);
    if (!NewBlock(w) || !Open(w, nullptr, UINT32_MAX)) return false;
    stretches[from].next = int32_t(w.stretch);
    return true;
  }

  // Starts w at the next vertex of the band in its share of the chain that
  // no walk has marked; once its share is scanned, in another share. The
  // walks start spread over the band, so that they run long before meeting
  // each other.
  bool StartNext(Walk& w) {
    for (size_t tried = 0; tried < kWalks; ++tried) {
      Scan& r = scans_[w.scan];
      while (r.at != r.to) {
        PSPoint* p = r.at;
        r.at = p->link;
        if (!Owns(p) || (p->flags & PSPointFlags::Visited)) continue;
        p->flags |= PSPointFlags::Visited;
        if (!Open(w, p, p->scratch)) return false;
        p->scratch = kStartTag | uint32_t(w.stretch);
        points_[w.used++] = p;
        w.at = p->next;
        PrefetchPointRecord(w.at);
        return true;
      }
      w.scan = (w.scan + 1) % kWalks;
    }
    return false;
  }

  struct Scan {
    PSPoint* at;
    PSPoint* to;
  };

  bool Owns(const PSPoint* p) const { return p->x >= x1_ && p->x < x2_; }

  Scan scans_[kWalks];
  int64_t x1_, x2_;  // the band: the vertices of x1 <= x < x2
  ScratchArray<PSPoint*>& points_;
  std::atomic<size_t>& blocks_;
  bool ok_ = true;
};

}  // namespace

size_t threadedRingWalkPoints = size_t(1) << 17;

bool WalkRingsOnThreads(PSList& list, InterleavedRingWalk& walk,
                        std::vector<WalkedRing>& rings, bool purge, size_t parts) {
  rings.clear();
  walk.stretches.clear();
  walk.points.clear();
  parts = std::clamp<size_t>(parts, 1, kMostParts);
  // Each vertex's place on the chain into its scratch word; the first
  // vertices of the shares the walks start from, and a sample of the x
  // of the vertices.
  const size_t listed = size_t(std::max(list.pointCount, 0));
  const size_t share = std::max<size_t>(1, listed / kWalks);
  const size_t sampleStep = std::max<size_t>(1, listed / 4096);
  PSPoint* shares[kWalks + 1] = {};
  std::vector<int32_t> xs;
  xs.reserve(listed / sampleStep + 1);
  size_t n = 0;
  {
    PSPoint* behind = nullptr;
    for (PSPoint* p = list.head; p;) {
      PSPoint* next = p->link;
      if (purge && (p->flags & PSPointFlags::Deleted)) {
        (behind ? behind->link : list.head) = next;
        if (p == list.tail) list.tail = behind;
        --list.pointCount;
        FreePoint(p);
      } else {
        if (n >= size_t(kStartTag)) return false;
        if (n % share == 0 && n / share < kWalks) shares[n / share] = p;
        if (n % sampleStep == 0) xs.push_back(p->x);
        p->scratch = uint32_t(n++);
        behind = p;
      }
      p = next;
    }
  }
  if (n == 0) return true;
  parts = std::min(parts, n);
  // The bands, about equal in vertices (from the sample): rings cross from
  // one band into another only along edges that cross the lines between
  // them, where the vertices that cutting holes open added (on the chain
  // behind the others) lie at their holes.
  std::vector<int64_t> bounds(parts + 1);
  std::sort(xs.begin(), xs.end());
  bounds[0] = INT64_MIN;
  bounds[parts] = INT64_MAX;
  for (size_t k = 1; k < parts; ++k) bounds[k] = xs[xs.size() * k / parts];
  // Room for every vertex, and for the block each walk leaves part-filled.
  walk.points.resize_uninitialised((n / kBlock + parts * kWalks + 1) * kBlock);
  std::atomic<size_t> blocks{0};
  std::vector<PartWalk> walks;
  walks.reserve(parts);
  for (size_t k = 0; k < parts; ++k)
    walks.emplace_back(shares, bounds[k], bounds[k + 1], walk.points, blocks);
  std::vector<char> done(parts, 0);
  RunParts(parts, [&](size_t k) { done[k] = walks[k].Run(); });
  auto fail = [&]() {
    walk.points.clear();
    return false;
  };
  // The stretches of every part in one numbering.
  std::vector<size_t> offset(parts + 1, 0);
  size_t walked = 0;
  for (size_t k = 0; k < parts; ++k) {
    if (!done[k]) return fail();
    offset[k + 1] = offset[k] + walks[k].stretches.size();
    for (const PartStretch& s : walks[k].stretches) walked += size_t(s.length);
  }
  if (walked != n || offset[parts] >= size_t(INT32_MAX) / 2) return fail();
  auto partOf = [&](const PSPoint* p) {
    return size_t(std::upper_bound(bounds.begin(), bounds.end(), int64_t(p->x)) -
                  bounds.begin()) - 1;
  };
  auto& stretches = walk.stretches;
  stretches.reserve(offset[parts] + offset[parts] / 8 + 16);
  std::vector<uint32_t> least(offset[parts]);
  std::vector<int32_t> leastAt(offset[parts]);
  for (size_t k = 0; k < parts; ++k) {
    for (const PartStretch& s : walks[k].stretches) {
      int32_t next = -1;
      if (s.next >= 0) {
        next = int32_t(offset[k] + size_t(s.next));
      } else {
        // The links are corrupt where a walk stopped at a vertex that
        // starts no stretch (or two walks at one start: the joining of the
        // rings below finds that).
        if (!s.end) return fail();
        const uint32_t tag = s.end->scratch;
        const size_t part = partOf(s.end), number = tag & ~kStartTag;
        if (!(tag & kStartTag) || number >= walks[part].stretches.size() ||
            walks[part].stretches[number].origin != s.end)
          return fail();
        next = int32_t(offset[part] + number);
      }
      least[stretches.size()] = s.least;
      leastAt[stretches.size()] = s.leastAt;
      stretches.push_back({nullptr, nullptr, s.begin, s.length, next, false});
    }
  }
  // The rings, each by the stretch and index of its vertex of least place.
  struct Found {
    uint32_t least;
    int32_t stretch;
    int32_t at;
    int32_t size;
  };
  std::vector<Found> found;
  std::vector<char> taken(stretches.size(), 0);
  for (size_t k = 0; k < parts; ++k) {
    for (size_t j = 0; j < walks[k].stretches.size(); ++j) {
      if (!walks[k].stretches[j].origin) continue;
      const int32_t first = int32_t(offset[k] + j);
      if (taken[size_t(first)]) continue;
      Found f{UINT32_MAX, first, 0, 0};
      int64_t size = 0;
      int32_t s = first;
      do {
        if (taken[size_t(s)]) return fail();
        taken[size_t(s)] = 1;
        size += stretches[size_t(s)].length;
        if (least[size_t(s)] < f.least) {
          f.least = least[size_t(s)];
          f.stretch = s;
          f.at = leastAt[size_t(s)];
        }
        s = stretches[size_t(s)].next;
      } while (s != first);
      if (size > INT32_MAX) return fail();
      f.size = int32_t(size);
      found.push_back(f);
    }
  }
  for (const char t : taken)
    if (!t) return fail();
  auto byPlace = [](const Found& a, const Found& b) { return a.least < b.least; };
  if (!std::is_sorted(found.begin(), found.end(), byPlace))
    std::sort(found.begin(), found.end(), byPlace);
  // A ring whose first vertex lies inside a stretch: the stretch is split
  // there, its rest the ring's first stretch.
  rings.reserve(found.size());
  for (const Found& f : found) {
    int32_t first = f.stretch;
    if (f.at > 0) {
      InterleavedRingWalk::Stretch& s = stretches[size_t(f.stretch)];
      const InterleavedRingWalk::Stretch rest{nullptr, nullptr, s.begin + size_t(f.at),
                                              s.length - f.at, s.next, false};
      first = int32_t(stretches.size());
      s.length = f.at;
      s.next = first;
      stretches.push_back(rest);
    }
    rings.push_back({first, f.size});
  }
  return true;
}

}  // namespace velmar
