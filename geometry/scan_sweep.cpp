// Scan-line sweep of the boolean engine.
//
// The active list is a doubly linked list of edge nodes ordered bottom-up by
// CompareActiveEdge at the current column, with a sentinel node at each end
// (recognised by identity). It is also a skip list: every node carries links
// on a random number of express levels, so that the place of an edge is
// found in logarithmic time however many edges span the column. The express
// links always mirror the base order; they are derived from the place chosen
// in the base list, so a lost order can never corrupt them.
//
// Classification. The winding counts of a region do not change along an
// edge (every crossing and touching point splits the edges involved), so
// each node keeps the counts of the region just above its group once it has
// been classified. At the end of a column only the nodes inserted in that
// column are classified, taking the counts below them from the classified
// node underneath; a vertical edge takes the counts east of its lower end
// from the highest node passing at or below that end. This gives the result
// of a full bottom-up count of every column at the cost of the edges that
// actually change.
//
// Stacked edges. An edge is placed below the edges it coincides with, so a
// stack of identical rings (cells placed on one another, a shape drawn many
// times) leaves each group of coincident edges in the reverse of the order
// in which they entered, and they end in about the order they entered: the
// search upwards from the bottom of the group for the edge that ends would
// pass the whole group. The sweeps that keep the rings' edges whole as they
// are linked (all but the hole cut and the fracturing) therefore index the
// nodes of every group of two or more by their edge (GroupIndex); an ending
// edge that the usual search does not find within a few steps is taken from
// the index when it stands at or above the place where that search starts
// (AtOrAbove), which is where the search would have found it. The hole
// cut and the fracturing, which remove an edge by its ends' positions,
// index the nodes by those positions (PlaceIndex) and take the lowest of
// them at or above that place. The fracturing also walks, at every vertex
// it cuts, past the edges through the vertex's place; for a stack of
// vertices at one place the walk is cut short where it meets the last one
// there (ThroughRun).
#include "geometry/scan_sweep.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "foundation/error.h"
#include "foundation/scratch_array.h"
#include "foundation/leftist_heap.h"
#include "geometry/fracture.h"
#include "geometry/segment_geometry.h"

namespace velmar {

namespace {

using i128 = __int128;

constexpr int kMaxLevel = 12;      // express levels (4^12 edges before they thin out)
constexpr int kLocalSteps = 12;    // steps from the cursor before the express search
constexpr int kNodesPerBlock = 256;  // nodes of a full block
constexpr int kFirstBlockNodes = 16;  // blocks double up to full size: a
                                      // small sweep sets up few nodes

constexpr uint16_t kForwardBit = EdgeClass::ForwardBit;    // 0x02
constexpr uint16_t kForwardMask = EdgeClass::ForwardMask;  // 0x06
constexpr uint16_t kBackwardBit = EdgeClass::BackwardBit;  // 0x08
constexpr uint16_t kBackwardMask = EdgeClass::BackwardMask;  // 0x18
constexpr uint16_t kSecond = PSPointFlags::SecondLayer;
constexpr uint16_t kHoleStart = PSPointFlags::HoleStart;

int HeapCompare(const void* a, const void* b) {
  return ComparePoint(static_cast<const PSPoint*>(a),
                      static_cast<const PSPoint*>(b));
}

}  // namespace

struct ActiveEdge;

namespace {

// Active nodes by a key of their edge: open addressing with linear probing
// over a power-of-two table; a removed entry leaves a marker that searches
// step over. When entries and markers fill half of the table, the live
// entries are put into a fresh one. Hash gives a key's home slot before
// the mask.
template <class Key, size_t (*Hash)(const Key&)>
class NodeIndex {
 public:
  bool Empty() const { return count_ == 0; }
  ActiveEdge* Find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i].state == kEmpty) return nullptr;
      if (slots_[i].state == kLive && slots_[i].key == key) return slots_[i].node;
    }
  }
  // Enters or re-points the key.
  void Put(const Key& key, ActiveEdge* node) {
    if (2 * (used_ + 1) > slots_.size()) Rebuild();
    size_t i = Home(key);
    size_t reuse = SIZE_MAX;
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].state == kLive && slots_[i].key == key) {
        slots_[i].node = node;
        return;
      }
      if (slots_[i].state == kEmpty) break;
      if (slots_[i].state == kRemoved && reuse == SIZE_MAX) reuse = i;
    }
    if (reuse != SIZE_MAX) {
      i = reuse;
    } else {
      ++used_;
    }
    slots_[i] = Slot{key, node, kLive};
    ++count_;
  }
  // Removes the key; with node, only where the key names that node.
  void Erase(const Key& key, const ActiveEdge* node = nullptr) {
    if (slots_.empty()) return;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i].state == kEmpty) return;
      if (slots_[i].state == kLive && slots_[i].key == key) {
        if (node && slots_[i].node != node) return;
        slots_[i].state = kRemoved;
        --count_;
        return;
      }
    }
  }
  void Clear() {
    slots_.clear();
    mask_ = count_ = used_ = 0;
  }

 private:
  static constexpr uint8_t kEmpty = 0, kLive = 1, kRemoved = 2;
  struct Slot {
    Key key{};
    ActiveEdge* node = nullptr;
    uint8_t state = kEmpty;
  };
  size_t Home(const Key& key) const { return Hash(key) & mask_; }
  void Rebuild() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t size = 64;
    while (size < 8 * (count_ + 1)) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    count_ = used_ = 0;
    for (const Slot& s : old)
      if (s.state == kLive) Put(s.key, s.node);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;  // live entries
  size_t used_ = 0;   // live entries and markers
};

size_t HashAddress(const uintptr_t& key) {
  return size_t((key >> 3) * 0x9E3779B97F4A7C15ull >> 20);
}

// The nodes of groups of coincident edges by their edge's left vertex and
// direction: in the sweeps that keep the edges whole, a ring has one edge
// of each direction leaving a vertex to the right, so the pair names one
// active edge.
class GroupIndex : public NodeIndex<uintptr_t, HashAddress> {
 public:
  static uintptr_t KeyOf(const SweepEdge& e) {
    return reinterpret_cast<uintptr_t>(e.left) | (e.forward ? 1u : 0u);
  }
};

struct EndPositions {
  int32_t lx, ly, rx, ry;
  bool operator==(const EndPositions&) const = default;
};

size_t HashEnds(const EndPositions& k) {
  uint64_t h = (uint64_t(uint32_t(k.lx)) << 32 | uint32_t(k.ly)) * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t(uint32_t(k.rx)) << 32 | uint32_t(k.ry)) + (h >> 29);
  h *= 0xBF58476D1CE4E5B9ull;
  return size_t(h >> 24);
}

// The hole cut and the fracturing: the lowest active node of every pair of
// edge end positions, the others of the pair linked above it in the active
// order (ActiveEdge::placeUp, placeDown).
class PlaceIndex : public NodeIndex<EndPositions, HashEnds> {
 public:
  using Key = EndPositions;
  static Key KeyOf(const SweepEdge& e) {
    return Key{e.left->x, e.left->y, e.right->x, e.right->y};
  }
};

}  // namespace

// A node of the active list. Sentinels have no edge (null ends).
struct ActiveEdge {
  SweepEdge edge;
  int32_t count1 = 0;  // winding counts of the region just above the
  int32_t count2 = 0;  // node's group, once counted
  bool counted = false;
  bool live = false;
  // Set once a hole cut has re-pointed the edge to its cut vertex: the
  // left end the edge had before (cutLeft, its position only), whose line
  // every later cut on the edge is placed on. The rounded cut vertex lies
  // up to a unit off that line, so the edge keeps its place in the active
  // order by the line (LineOf), as the edges around it were placed.
  bool cutMoved = false;
  uint8_t level = 0;
  uint32_t slot = SweepColumn::kNoSlot;  // the column walk's value
  PSPoint cutLeft;
  // Hole cuts: the last vertex the sweep met lying on the edge's line
  // inside it (a ring touching the edge there), or null.
  const PSPoint* touch = nullptr;
  // Hole cuts: of the vertices the sweep met within a unit of the edge's
  // line inside it, next to the edge (a sliver along it), above the line
  // [0] and below it [1], the one a piece from the edge's left end towards
  // that side passes first, or null.
  const PSPoint* near[2] = {nullptr, nullptr};
  // Hole cuts and fracturing: the next node above and below of the same
  // end positions (PlaceIndex).
  ActiveEdge* placeUp = nullptr;
  ActiveEdge* placeDown = nullptr;
  ActiveEdge* up[kMaxLevel];
  ActiveEdge* down[kMaxLevel];
};

const ActiveEdge* SweepColumn::Next(const ActiveEdge* e) {
  const ActiveEdge* n = e->up[0];
  return n->edge.left ? n : nullptr;
}

const ActiveEdge* SweepColumn::Prev(const ActiveEdge* e) {
  const ActiveEdge* n = e->down[0];
  return n->edge.left ? n : nullptr;
}

const SweepEdge& SweepColumn::Edge(const ActiveEdge* e) { return e->edge; }
int32_t SweepColumn::Count1(const ActiveEdge* e) { return e->count1; }
int32_t SweepColumn::Count2(const ActiveEdge* e) { return e->count2; }
uint32_t& SweepColumn::Slot(const ActiveEdge* e) {
  return const_cast<ActiveEdge*>(e)->slot;
}
bool SweepColumn::Live(const ActiveEdge* e) { return e->live; }

int ComparePointGreater(const PSPoint* a, const PSPoint* b) {
  return ComparePoint(a, b) > 0 ? 1 : 0;
}

int ComparePointChain(const PSPoint* a, const PSPoint* b) {
  if (const int c = ComparePoint(a, b)) return c;
  bool an = a->next != nullptr, bn = b->next != nullptr;
  if (an == bn) return 0;
  return an ? -1 : 1;
}

void SortPositionItems(std::vector<PositionItem>& a, bool chainOrder) {
  const size_t n = a.size();
  if (n < 2) return;
  if (n < 2048) {
    // Small lists: a comparison sort is cheaper than the digit passes.
    std::stable_sort(a.begin(), a.end(),
                     [chainOrder](const PositionItem& u, const PositionItem& v) {
                       if (u.key != v.key) return u.key < v.key;
                       return chainOrder && u.start > v.start;
                     });
    return;
  }
  // Radix sort, least significant digit first, through one buffer of the
  // same size (one allocation per sort).
  std::vector<PositionItem> b(n);
  std::vector<uint32_t> count(1 << 16);
  if (chainOrder) {
    size_t k = 0;
    for (const PositionItem& it : a)
      if (it.start) b[k++] = it;
    for (const PositionItem& it : a)
      if (!it.start) b[k++] = it;
    a.swap(b);
  }
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(count.begin(), count.end(), 0u);
    for (const PositionItem& it : a) ++count[(it.key >> shift) & 0xFFFF];
    if (count[(a[0].key >> shift) & 0xFFFF] == n) continue;  // one digit value
    uint32_t sum = 0;
    for (uint32_t& c : count) {
      const uint32_t t = c;
      c = sum;
      sum += t;
    }
    for (const PositionItem& it : a) b[count[(it.key >> shift) & 0xFFFF]++] = it;
    a.swap(b);
  }
}

namespace {

// One point of the position sort: its packed key and the point.
struct PackedItem {
  uint64_t key;
  PSPoint* point;
};

// The two arrays of the position sort stay with the thread between sorts
// up to this many records each (32 MiB): fresh memory for them would be
// zeroed by the kernel at every sort, a sizeable share of sorting a few
// million points. Larger arrays are given back after their sort.
constexpr size_t kKeptSortRecords = (size_t(32) << 20) / sizeof(PackedItem);

struct SortArrays {
  ScratchArray<PackedItem> items, buffer;
};

thread_local SortArrays sortArrays;

// Empties the arrays for the next sort, giving back those above the kept
// size; also when the sort ends by an exception.
struct SortArraysUse {
  SortArrays& arrays = sortArrays;
  ~SortArraysUse() {
    for (ScratchArray<PackedItem>* a : {&arrays.items, &arrays.buffer}) {
      if (a->capacity() > kKeptSortRecords) a->Release();
      else a->clear();
    }
  }
};

}  // namespace

// The keys are packed from the offsets of x and y from the list's smallest
// coordinates (and, with chainOrder, a lowest bit that puts the points with
// a next vertex first), so that a layout spanning a few million units needs
// about 42 bits: four passes of 11-bit digits, each small enough for its
// counts to stay in the first-level cache. Lists whose offsets do not fit
// 64 bits take the full-width sort of SortPositionItems.
void SortPointsByPosition(PSList& list, bool chainOrder) {
  if (!list.head || !list.head->link) return;
  SortArraysUse use;
  ScratchArray<PackedItem>& a = use.arrays.items;
  a.clear();
  a.Reserve(size_t(list.pointCount > 1 ? list.pointCount : 2));
  uint32_t minX = UINT32_MAX, maxX = 0, minY = UINT32_MAX, maxY = 0;
  for (PSPoint* p = list.head; p; p = p->link) {
    const uint32_t ux = uint32_t(p->x) ^ 0x80000000u, uy = uint32_t(p->y) ^ 0x80000000u;
    minX = std::min(minX, ux);
    maxX = std::max(maxX, ux);
    minY = std::min(minY, uy);
    maxY = std::max(maxY, uy);
    a.push_back(PackedItem{(uint64_t(ux) << 32) | uy, p});
  }
  const size_t n = a.size();
  auto bitsOf = [](uint32_t range) {
    int b = 0;
    while (b < 32 && (range >> b) != 0) ++b;
    return b;
  };
  const int xBits = bitsOf(maxX - minX), yBits = bitsOf(maxY - minY);
  const int startBit = chainOrder ? 1 : 0;
  const int bits = xBits + yBits + startBit;
  const PackedItem* sorted = a.data();
  ScratchArray<PackedItem>& buffer = use.arrays.buffer;
  buffer.clear();
  if (bits > 64 || n < 2048) {
    std::vector<PositionItem> items;
    items.reserve(n);
    for (const PackedItem& it : a)
      items.push_back(PositionItem{it.key, it.point, it.point->next ? 1u : 0u});
    SortPositionItems(items, chainOrder);
    for (size_t i = 0; i < n; ++i) a[i].point = items[i].point;
  } else {
    for (PackedItem& it : a) {
      const uint64_t ox = (it.key >> 32) - minX, oy = (it.key & 0xFFFFFFFFu) - minY;
      uint64_t key = (ox << (yBits + startBit)) | (oy << startBit);
      if (chainOrder && !it.point->next) key |= 1;
      it.key = key;
    }
    constexpr int kDigit = 11;
    constexpr size_t kBuckets = size_t(1) << kDigit;
    const int passes = (bits + kDigit - 1) / kDigit;
    std::vector<uint32_t> count(kBuckets * size_t(passes > 0 ? passes : 1), 0u);
    auto digit = [](uint64_t key, int k) { return size_t(key >> (k * kDigit)) & (kBuckets - 1); };
    for (const PackedItem& it : a)
      for (int k = 0; k < passes; ++k) ++count[k * kBuckets + digit(it.key, k)];
    PackedItem* from = a.data();
    for (int k = 0; k < passes; ++k) {
      uint32_t* c = &count[k * kBuckets];
      if (c[digit(from[0].key, k)] == n) continue;  // one digit value
      buffer.resize_uninitialised(n);
      PackedItem* to = from == a.data() ? buffer.data() : a.data();
      uint32_t sum = 0;
      for (size_t b = 0; b < kBuckets; ++b) {
        const uint32_t t = c[b];
        c[b] = sum;
        sum += t;
      }
      for (size_t i = 0; i < n; ++i) to[c[digit(from[i].key, k)]++] = from[i];
      from = to;
    }
    sorted = from;
  }
  // The points lie all over memory in sorted order: their lines are asked
  // for a few records ahead of the writes.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(sorted[i + kAhead].point, 1);
    sorted[i].point->link = sorted[i + 1].point;
  }
  sorted[n - 1].point->link = nullptr;
  list.head = sorted[0].point;
  list.tail = sorted[n - 1].point;
}

int32_t EdgeYAt(const SweepEdge& e, int32_t x) {
  return YAt(Box(e.left->x, e.left->y, e.right->x, e.right->y), x);
}

namespace {

// True when e lies on the line of rep.
bool OnLineOf(const SweepEdge& rep, const SweepEdge& e) {
  return Cross(rep.left, rep.right, e.left) == 0 && Cross(rep.left, rep.right, e.right) == 0;
}

}  // namespace

bool SameEdgeGroup(const SweepEdge& rep, const SweepEdge& e) {
  return e.left->y == rep.left->y && OnLineOf(rep, e);
}

namespace {

// y of a non-vertical edge at x as the exact fraction num / den (den > 0).
inline void ExactYAt(const SweepEdge& e, int32_t x, i128& num, i128& den) {
  den = int64_t(e.right->x) - e.left->x;
  num = i128(e.left->y) * den +
        i128(int64_t(e.right->y) - e.left->y) * (int64_t(x) - e.left->x);
}

// Sign of (y of e at x) - y, e not vertical.
inline int CompareYAtWith(const SweepEdge& e, int32_t x, int32_t y) {
  if (e.left->y == e.right->y) return e.left->y < y ? -1 : (e.left->y > y ? 1 : 0);
  i128 num, den;
  ExactYAt(e, x, num, den);
  const i128 rhs = i128(y) * den;
  return num < rhs ? -1 : (num > rhs ? 1 : 0);
}

}  // namespace

// The order is exact: the y of each edge at x is compared as a fraction,
// never rounded, so that edges passing within half a unit of each other are
// not taken for equal; edges through one point are ordered by their slopes,
// as they lie to the right of x.
int CompareActiveEdge(const SweepEdge& e, const SweepEdge& n, int32_t x) {
  const bool ev = e.left->x == e.right->x;
  const bool nv = n.left->x == n.right->x;
  if (ev && nv) {
    if (e.left->y == n.left->y) return 0;
    return e.left->y < n.left->y ? -1 : 1;
  }
  if (ev) return CompareYAtWith(n, x, e.left->y) > 0 ? -1 : 1;
  if (nv) return CompareYAtWith(e, x, n.left->y) > 0 ? 1 : -1;
  int c;
  if (e.left->y == e.right->y && n.left->y == n.right->y) {
    c = e.left->y < n.left->y ? -1 : (e.left->y > n.left->y ? 1 : 0);
  } else {
    i128 ne, de, nn, dn;
    ExactYAt(e, x, ne, de);
    ExactYAt(n, x, nn, dn);
    const i128 a = ne * dn, b = nn * de;
    c = a < b ? -1 : (a > b ? 1 : 0);
  }
  if (c != 0) return c;
  if (x < e.right->x && x < n.right->x) {
    // Through one point: the smaller slope lies below to the right of x.
    const i128 se = i128(int64_t(e.right->y) - e.left->y) *
                    (int64_t(n.right->x) - n.left->x);
    const i128 sn = i128(int64_t(n.right->y) - n.left->y) *
                    (int64_t(e.right->x) - e.left->x);
    if (se < sn) return -1;
    if (se > sn) return 1;
  }
  return 0;
}

namespace {

enum class Mode {
  Output,   // classify by the code and emit kept edges
  Cut,      // code 25: cut holes open at column ends
  Cross,    // splits only (code 32, or no output)
  Columns,  // hand every column to a caller's walk
};

class Sweep {
 public:
  Sweep(PSList& list, PSList* out, BooleanOpCode code, bool keep, Mode mode,
        SweepColumnWalk walk, void* context, bool counts = false)
      : list_(list), out_(out), code_(code), keep_(keep), mode_(mode),
        walk_(walk), context_(context), counts_(counts) {
    for (int k = 0; k < kMaxLevel; ++k) {
      bottom_.up[k] = &top_;
      bottom_.down[k] = nullptr;
      top_.down[k] = &bottom_;
      top_.up[k] = nullptr;
    }
    bottom_.level = top_.level = kMaxLevel;
    bottom_.live = top_.live = true;
    bottom_.counted = top_.counted = true;
    cursor_ = &bottom_;
    placeable_ = mode_ == Mode::Cut || code_ == BooleanOpCode::Fracture ||
                 code_ == BooleanOpCode::FractureCommand;
  }

  ~Sweep() { LeftistHeap::Clear(heap_); }

  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;

  void Run();
  // Counts of the region above the highest node whose y at x (rounded) is
  // at most y.
  void CountsAt(int32_t x, int32_t y, int32_t& c1, int32_t& c2) const {
    const ActiveEdge* h = &bottom_;
    for (int k = levels_ - 1; k >= 0; --k) {
      while (h->up[k] != &top_ && EdgeYAt(h->up[k]->edge, x) <= y)
        h = h->up[k];
    }
    c1 = h->count1;
    c2 = h->count2;
  }
  void Record(std::vector<PositionItem>* emitted) { emitted_ = emitted; }

 private:
  friend class velmar::FractureView;

  bool IsSentinel(const ActiveEdge* n) const {
    return n == &bottom_ || n == &top_;
  }

  ActiveEdge* NewNode(const SweepEdge& e);
  void FreeNode(ActiveEdge* n);
  int Compare(const SweepEdge& e, const ActiveEdge* n, int32_t x) const {
    if (n == &bottom_) return 1;
    if (n == &top_) return -1;
    if (n->cutMoved) return CompareActiveEdge(e, LineOf(n), x);
    return CompareActiveEdge(e, n->edge, x);
  }
  // The edge of node n as it entered the active list: its own edge, or
  // after a hole cut moved its left end, its right end with the left end
  // it had (the line the cuts on it are placed on).
  static SweepEdge LineOf(const ActiveEdge* n) {
    if (!n->cutMoved) return n->edge;
    return SweepEdge{const_cast<PSPoint*>(&n->cutLeft), n->edge.right, n->edge.forward};
  }
  ActiveEdge* Locate(const SweepEdge& e, int32_t x);
  void LinkBelow(ActiveEdge* n, ActiveEdge* at);
  void Unlink(ActiveEdge* n);
  ActiveEdge* InsertActiveEdge(const SweepEdge& e);
  void CheckSegmentOrder(const SweepEdge& e);
  void IndexGroup(ActiveEdge* n, ActiveEdge* at);
  void DropRun() { run_.start = nullptr; }
  bool AtOrAbove(const ActiveEdge* a, const ActiveEdge* b);
  void RemoveNode(ActiveEdge* n);
  int CheckCrossing(ActiveEdge* a, ActiveEdge* b);
  void CheckPair(ActiveEdge* lower, ActiveEdge* upper);
  void SwapContents(ActiveEdge* a, ActiveEdge* b);
  bool SplitActiveEdge(int32_t x, int32_t y, ActiveEdge* n);
  void FixVerticals();
  void Emit(const SweepEdge& e);
  void EmitChain(const PSPoint* left, const PSPoint* right, bool leftToRight);
  void HandleEvent(PSPoint* p);
  void EndColumn(int32_t x);
  void ProcessColumn(int32_t x);
  void CountRun(ActiveEdge* n);
  void ProcessVerticalEdges(int32_t x);
  void CountsBelow(int32_t x, int32_t y, int32_t& c1, int32_t& c2);
  void CutHoleOpen(int32_t x);
  ActiveEdge* NodeThrough(ActiveEdge* n, const PSPoint* left,
                          const PSPoint* right);
  bool CutCrossesNeighbours(const ActiveEdge* t, const PSPoint* h, int32_t x,
                            int32_t y, bool rightPiece = true) const;
  void NoteTouches(PSPoint* p);
  ActiveEdge* PastThrough(ActiveEdge* n, const PSPoint* p, bool down);
  bool NoteTouch(ActiveEdge* c, PSPoint* p, int side = -1);
  void EnterPlace(ActiveEdge* n);
  void LeavePlace(ActiveEdge* n);
  bool BuildPlaces();
  void DropPlaces() {
    placed_ = placeable_ = false;
    places_.Clear();
  }
  void SortVerticals();
  int RandomLevel();
  uint16_t Decide(bool forward, int32_t c1b, int32_t c1a, int32_t c2b,
                  int32_t c2a) const;

  PSList& list_;
  PSList* out_;
  BooleanOpCode code_;
  bool keep_;
  Mode mode_;
  SweepColumnWalk walk_;
  void* context_;
  bool counts_ = false;  // Columns mode: count the changed edges
  std::vector<PositionItem>* emitted_ = nullptr;

  ActiveEdge bottom_;
  ActiveEdge top_;
  ActiveEdge* cursor_;
  int levels_ = 1;  // express levels in use
  uint64_t random_ = 0x9E3779B97F4A7C15ull;
  int32_t columnX_ = 0;

  LeftistHeap heap_;
  std::vector<std::unique_ptr<ActiveEdge[]>> blocks_;
  int32_t blockSize_ = 0;  // nodes of the last block
  int32_t blockUsed_ = 0;
  ActiveEdge* freeNodes_ = nullptr;

  std::vector<SweepEdge> verticals_;      // vertical edges of the column
  std::vector<ActiveEdge*> fresh_;        // nodes inserted in the column
  std::vector<uint32_t> leftSlots_;       // slots of nodes removed in it
  std::vector<ActiveEdge*> fixQueue_;     // nodes split into downward verticals
  std::vector<PSPoint*> skip_;            // split vertices already in place
  struct PendingPair {
    ActiveEdge* lower;
    ActiveEdge* upper;
  };
  std::vector<PendingPair> pairs_;  // neighbours to check
  // Sweeps that keep the edges whole: the nodes of groups of coincident
  // edges, and whether two nodes ever held the same edge (the index is not
  // used then).
  GroupIndex groups_;
  bool twins_ = false;
  // The last long run of edges ending at column x that an inserted edge
  // coincided with: from its bottom node start (the edge inserted last) up
  // to end, the first node above it that is not such an edge, as the edge
  // with the ends left and right found them. It holds while no node is
  // linked inside it and no edge in the list changes; start or end leaving
  // the list, or a split or an exchange anywhere, drops it.
  struct EndingRun {
    ActiveEdge* start = nullptr;
    ActiveEdge* end = nullptr;
    int32_t x = 0;
    PSPoint left;
    PSPoint right;
  };
  EndingRun run_;
  std::vector<const ActiveEdge*> path_;  // AtOrAbove's climb
  // The hole cut: the nodes whose edges pass through the place of the last
  // vertex inside them, bottom up, for the next vertex at the same place (a
  // stack of rings has one there for each ring). Between the two, the
  // events remove and add edges that end or start there only; a split or an
  // exchange drops the list.
  std::vector<ActiveEdge*> passing_;
  // The nodes just below and above the place of passing_ whose lines pass
  // within a unit of it (NoteTouches), or null; each index is the side of
  // the node's line that the place lies on (ActiveEdge::near).
  ActiveEdge* nearPassing_[2] = {nullptr, nullptr};
  bool passingValid_ = false;
  int32_t passingX_ = 0;
  int32_t passingY_ = 0;
  // Fracturing: the last long run of nodes whose lines pass through the
  // place (x, y) of a vertex, upwards and downwards: every node from near
  // on towards end, end excluded, passes through it. The vertices stacked
  // at one place come one after another, and between them the events and
  // cuts add only edges from that place, take away edges that end there or
  // that a cut used up, and move the left ends of edges along their lines:
  // the run holds for the next vertex there. A node leaving at near or at
  // end hands its role to its neighbour away from near; end, which the walk
  // left at because it does not pass through the place, is then checked
  // again.
  struct ThroughRun {
    ActiveEdge* near = nullptr;
    ActiveEdge* end = nullptr;
    int32_t x = 0;
    int32_t y = 0;
  };
  ThroughRun throughUp_, throughDown_;
  // The hole cut and the fracturing: the nodes by their edges' end
  // positions, for the removal of an edge in a long group of coincident
  // ones (PlaceIndex). Built at the first removal that the search does not
  // find near its place, and kept while no edge is split or exchanged with
  // another (a cut that moves an edge's left end moves its entry); dropped
  // for good then.
  PlaceIndex places_;
  bool placed_ = false;
  bool placeable_ = false;
};

// Class of an edge by the code. Merging one layer keeps the boundary of the
// first operand's region (count1 above 0); the second operand only splits.
uint16_t Sweep::Decide(bool forward, int32_t c1b, int32_t c1a, int32_t c2b,
                       int32_t c2a) const {
  if (code_ == BooleanOpCode::Merge)
    return EdgeClassDecision(BooleanOpCode::Or, forward, c1b, c1a, 0, 0);
  return EdgeClassDecision(code_, forward, c1b, c1a, c2b, c2a);
}

int Sweep::RandomLevel() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  uint64_t r = random_;
  int level = 1;
  while ((r & 3) == 0 && level < kMaxLevel) {
    ++level;
    r >>= 2;
  }
  return level;
}

ActiveEdge* Sweep::NewNode(const SweepEdge& e) {
  ActiveEdge* n;
  if (freeNodes_) {
    n = freeNodes_;
    freeNodes_ = n->up[0];
  } else {
    if (blockUsed_ == blockSize_) {
      blockSize_ = blockSize_ == 0 ? kFirstBlockNodes : std::min(2 * blockSize_, kNodesPerBlock);
      blocks_.emplace_back(new ActiveEdge[size_t(blockSize_)]);
      blockUsed_ = 0;
    }
    n = &blocks_.back()[blockUsed_++];
  }
  n->edge = e;
  n->count1 = n->count2 = 0;
  n->counted = false;
  n->live = true;
  n->slot = SweepColumn::kNoSlot;
  n->cutMoved = false;
  n->touch = nullptr;
  n->near[0] = n->near[1] = nullptr;
  n->level = static_cast<uint8_t>(RandomLevel());
  if (n->level > levels_) levels_ = n->level;
  return n;
}

void Sweep::FreeNode(ActiveEdge* n) {
  n->live = false;
  n->up[0] = freeNodes_;
  freeNodes_ = n;
}

// The lowest node that edge e does not lie above at x (the place just above
// e): from the cursor, step down while e <= node, then up while e > node.
// Far from the cursor the express levels find the place instead.
ActiveEdge* Sweep::Locate(const SweepEdge& e, int32_t x) {
  ActiveEdge* c = cursor_;
  int steps = 0;
  bool near = true;
  while (c != &bottom_ && Compare(e, c, x) <= 0) {
    c = c->down[0];
    if (++steps > kLocalSteps) {
      near = false;
      break;
    }
  }
  if (near) {
    while (c != &top_ && Compare(e, c, x) > 0) {
      c = c->up[0];
      if (++steps > kLocalSteps) {
        near = false;
        break;
      }
    }
  }
  if (near) return c;

  ActiveEdge* h = &bottom_;
  for (int k = levels_ - 1; k >= 0; --k) {
    while (h->up[k] != &top_ && Compare(e, h->up[k], x) > 0) h = h->up[k];
  }
  c = h->up[0];
  while (c != &bottom_ && Compare(e, c, x) <= 0) c = c->down[0];
  while (c != &top_ && Compare(e, c, x) > 0) c = c->up[0];
  return c;
}

// Links n just below `at` in the base list and on each of its express
// levels after the nearest node below it that reaches that level.
void Sweep::LinkBelow(ActiveEdge* n, ActiveEdge* at) {
  if (run_.start && at != run_.start && AtOrAbove(at, run_.start) &&
      AtOrAbove(run_.end, at))
    DropRun();
  ActiveEdge* p = at->down[0];
  n->down[0] = p;
  n->up[0] = at;
  p->up[0] = n;
  at->down[0] = n;
  for (int k = 1; k < n->level; ++k) {
    while (p->level <= k) p = p->down[k - 1];
    ActiveEdge* q = p->up[k];
    n->down[k] = p;
    n->up[k] = q;
    p->up[k] = n;
    q->down[k] = n;
  }
}

void Sweep::Unlink(ActiveEdge* n) {
  for (int k = 0; k < n->level; ++k) {
    n->down[k]->up[k] = n->up[k];
    n->up[k]->down[k] = n->down[k];
  }
}

ActiveEdge* Sweep::InsertActiveEdge(const SweepEdge& e) {
  const int32_t x = e.left->x;
  ActiveEdge* at = Locate(e, x);
  // An edge that ends at x tells no order against the edges that start at
  // its end: Locate stops below the first such edge. Where an edge that e
  // does lie above stands just above the edges ending there (an edge lying
  // on theirs: two rings abutting, one of them meeting itself at that
  // point), e goes above it, else the order goes wrong and the edge is not
  // found when it ends.
  //
  // The edges ending at x that e coincides with form a run above `at`; where
  // the run is long (a stack of vertical edges from one point), its end is
  // remembered for the next edge of the same place, which Locate puts at the
  // run's new bottom (EndingRun).
  ActiveEdge* c = at;
  int steps = 0;
  const bool cached = at == run_.start && x == run_.x &&
                      SamePosition(e.left, &run_.left) && SamePosition(e.right, &run_.right);
  if (cached) {
    c = run_.end;
  } else {
    while (c != &top_ && c->edge.right->x == x && Compare(e, c, x) == 0) {
      c = c->up[0];
      ++steps;
    }
  }
  ActiveEdge* const end = c;
  const ActiveEdge* const bottom = at;
  if (c != at && Compare(e, c, x) > 0) {
    while (Compare(e, c, x) > 0) c = c->up[0];
    at = c;
  }
  ActiveEdge* n = NewNode(e);
  LinkBelow(n, at);  // below edges that compare equal
  if (placed_) EnterPlace(n);
  if (at == bottom && keep_) {
    if (cached)
      run_.start = n;
    else if (steps > kLocalSteps && e.right->x == x)
      run_ = EndingRun{n, end, x, *e.left, *e.right};
  }
  cursor_ = n->down[0];
  fresh_.push_back(n);
  if (keep_) {
    if (at != &top_ && SamePosition(at->edge.left, e.left) && Compare(e, at, x) == 0)
      IndexGroup(n, at);
    CheckPair(n->down[0], n);
    // A node turned into a vertical piece by the fix has had its remaining
    // edge inserted (and checked) anew.
    if (n->live && n->edge.left == e.left) CheckPair(n, n->up[0]);
  }
  return n;
}

// Enters n, placed just below the coincident edge of node at, and at into
// the index of groups.
void Sweep::IndexGroup(ActiveEdge* n, ActiveEdge* at) {
  for (ActiveEdge* m : {at, n}) {
    const uintptr_t key = GroupIndex::KeyOf(m->edge);
    const ActiveEdge* held = groups_.Find(key);
    if (held && held != m) {
      const SweepEdge& h = held->edge;
      if (h.left == m->edge.left && h.right == m->edge.right && h.forward == m->edge.forward)
        twins_ = true;
    }
    groups_.Put(key, m);
  }
}

// Enters node n into the index of end positions, in its place among the
// nodes of the same ends. Where that place is far above the lowest of them,
// the index is dropped.
void Sweep::EnterPlace(ActiveEdge* n) {
  const PlaceIndex::Key key = PlaceIndex::KeyOf(n->edge);
  ActiveEdge* low = places_.Find(key);
  n->placeUp = n->placeDown = nullptr;
  if (!low) {
    places_.Put(key, n);
    return;
  }
  // A neighbour of the same ends (a cut moving the left ends of a stack of
  // coincident edges one by one) gives n's place in the chain at once.
  ActiveEdge* c = n->down[0];
  const bool next = !IsSentinel(c) && PlaceIndex::KeyOf(c->edge) == key;
  if (!next && !IsSentinel(n->up[0]) && PlaceIndex::KeyOf(n->up[0]->edge) == key &&
      n->up[0] != low) {
    c = n->up[0]->placeDown;
  } else if (!next) {
    if (AtOrAbove(low, n)) {
      n->placeUp = low;
      low->placeDown = n;
      places_.Put(key, n);
      return;
    }
    c = low;
    for (int k = 0; c->placeUp && !AtOrAbove(c->placeUp, n); ++k) {
      if (k == 4) {
        DropPlaces();
        return;
      }
      c = c->placeUp;
    }
  }
  n->placeDown = c;
  n->placeUp = c->placeUp;
  if (c->placeUp) c->placeUp->placeDown = n;
  c->placeUp = n;
}

// Enters every active node into the index of end positions, when it may be
// built.
bool Sweep::BuildPlaces() {
  if (!placeable_) return false;
  for (ActiveEdge* n = top_.down[0]; n != &bottom_; n = n->down[0]) {
    const PlaceIndex::Key key = PlaceIndex::KeyOf(n->edge);
    ActiveEdge* low = places_.Find(key);
    n->placeDown = nullptr;
    n->placeUp = low;
    if (low) low->placeDown = n;
    places_.Put(key, n);
  }
  placed_ = true;
  return true;
}

// Takes node n, with the ends it has, out of the index of end positions.
void Sweep::LeavePlace(ActiveEdge* n) {
  if (n->placeDown) {
    n->placeDown->placeUp = n->placeUp;
  } else {
    const PlaceIndex::Key key = PlaceIndex::KeyOf(n->edge);
    if (n->placeUp)
      places_.Put(key, n->placeUp);
    else
      places_.Erase(key);
  }
  if (n->placeUp) n->placeUp->placeDown = n->placeDown;
  n->placeUp = n->placeDown = nullptr;
}

// Whether node a stands at or above node b in the active list (their
// places, whatever the order of their edges). The climb from a node along
// the highest express link of every node it meets passes exactly the nodes
// that reach at least as many levels as every node between it and the
// start. The climbs from a and b meet at a node m; the one from the lower
// start comes to m from below the other's last node before m, so that its
// last node before m reaches more levels (a node between that one and m
// reaching as many would have been met). Expected logarithmic.
bool Sweep::AtOrAbove(const ActiveEdge* a, const ActiveEdge* b) {
  if (a == b) return true;
  path_.clear();
  for (const ActiveEdge* c = a;; c = c->up[c->level - 1]) {
    path_.push_back(c);
    if (c == &top_) break;
  }
  const ActiveEdge* before = nullptr;  // b's climb, last node before m
  for (const ActiveEdge* c = b;; c = c->up[c->level - 1]) {
    for (size_t i = 0; i < path_.size(); ++i) {
      if (path_[i] != c) continue;
      if (i == 0) return true;  // a is on b's climb: above b
      if (!before) return false;  // b is on a's climb: above a
      return before->level > path_[i - 1]->level;
    }
    before = c;
  }
}

// Removal of an edge at its right end.
void Sweep::CheckSegmentOrder(const SweepEdge& e) {
  auto same = [&](const ActiveEdge* n) {
    if (keep_) {
      return n->edge.left == e.left && n->edge.right == e.right &&
             n->edge.forward == e.forward;
    }
    return SamePosition(n->edge.left, e.left) &&
           SamePosition(n->edge.right, e.right);
  };
  ActiveEdge* n = cursor_;
  if (IsSentinel(n) || !same(n)) {
    ActiveEdge* from = Locate(e, e.right->x);
    n = from;
    int steps = 0;
    while (n != &top_ && !same(n)) {
      // In a long group of coincident edges: the edge from the index, when
      // the search would come to it (edges are unique, so it is the first
      // one found).
      if (++steps == kLocalSteps && keep_ && !twins_ && !groups_.Empty()) {
        ActiveEdge* h = groups_.Find(GroupIndex::KeyOf(e));
        if (h && h->live && same(h) && AtOrAbove(h, from)) {
          n = h;
          break;
        }
      } else if (steps == kLocalSteps && (placed_ || BuildPlaces())) {
        // The hole cut and the fracturing: the lowest edge of e's ends at
        // or above the place the search starts from, which is the first
        // one it would find.
        ActiveEdge* h = places_.Find(PlaceIndex::KeyOf(e));
        for (int k = 0; h && k < 4 && !AtOrAbove(h, from); ++k) h = h->placeUp;
        if (h && AtOrAbove(h, from)) {
          n = h;
          break;
        }
      }
      n = n->up[0];
    }
    // The engine snap-rounds crossings before it sweeps, so the order is
    // exact and the edge is at or above its place; this is the last guard.
    if (n == &top_) throw Error("Wrong segment ordering", "DRC");
  }
  RemoveNode(n);
}

void Sweep::RemoveNode(ActiveEdge* n) {
  ActiveEdge* below = n->down[0];
  ActiveEdge* above = n->up[0];
  if (counts_ && n->slot != SweepColumn::kNoSlot) leftSlots_.push_back(n->slot);
  if (!groups_.Empty()) groups_.Erase(GroupIndex::KeyOf(n->edge), n);
  if (n == run_.start || n == run_.end) DropRun();
  if (passingValid_ && n->edge.left->x < passingX_ && passingX_ < n->edge.right->x)
    passingValid_ = false;
  if (placed_) LeavePlace(n);
  // A run through a place that loses its near node or its end reaches on
  // to the node next to it, away from the run.
  for (ThroughRun* run : {&throughUp_, &throughDown_}) {
    ActiveEdge* onward = run == &throughUp_ ? above : below;
    if (n == run->near) run->near = onward;
    if (n == run->end) run->end = onward;
  }
  Unlink(n);
  FreeNode(n);
  cursor_ = below;
  if (keep_) CheckPair(below, above);
}

namespace {

// Whether two edges that are not parallel share a point, exactly.
bool EdgesMeet(const SweepEdge& a, const SweepEdge& b) {
  auto side = [](const PSPoint* p, const PSPoint* q, const PSPoint* r) {
    const i128 c = Cross(p, q, r);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
  };
  return side(a.left, a.right, b.left) * side(a.left, a.right, b.right) <= 0 &&
         side(b.left, b.right, a.left) * side(b.left, b.right, a.right) <= 0;
}

}  // namespace

// Checks two neighbours of the active list for a crossing or an overlap and
// splits them: 0 nothing, 1 split at a crossing (or a touching point), 2
// split of a collinear overlap.
int Sweep::CheckCrossing(ActiveEdge* a, ActiveEdge* b) {
  const SweepEdge& ea = a->edge;
  const SweepEdge& eb = b->edge;
  const int64_t adx = int64_t(ea.right->x) - ea.left->x;
  const int64_t ady = int64_t(ea.right->y) - ea.left->y;
  const int64_t bdx = int64_t(eb.right->x) - eb.left->x;
  const int64_t bdy = int64_t(eb.right->y) - eb.left->y;
  const i128 cross = i128(adx) * bdy - i128(ady) * bdx;
  if (cross != 0) {
    if (SamePosition(ea.left, eb.left) || SamePosition(ea.left, eb.right) ||
        SamePosition(ea.right, eb.left) || SamePosition(ea.right, eb.right))
      return 0;
    Box sa(ea.left->x, ea.left->y, ea.right->x, ea.right->y);
    Box sb(eb.left->x, eb.left->y, eb.right->x, eb.right->y);
    int32_t x = 0, y = 0;
    if (SegmentCrossing(sa, sb, x, y) != 1) return 0;
    // Against an axis-parallel edge the meeting point is the rounded one:
    // an edge that only passes within half a unit of the other's end is
    // reported to meet it there. Two edges that do not meet are never
    // split. In the sweeps that classify (settled lists, where every true
    // meeting is a vertex already) such a split would bend an edge onto a
    // vertex while the column is being counted, leaving the piece out of
    // step with the group of edges it then runs along (emitted both ways,
    // or not closed). In the crossing pass it bends the edge onto a vertex
    // it never touched, cutting a sliver off its ring; and only the edge
    // next to that vertex in the column is bent, not the edges coincident
    // with it, which then part and leave the sliver in the result.
    if (!EdgesMeet(ea, eb)) return 0;
    const bool splitA = SplitActiveEdge(x, y, a);
    const bool splitB = SplitActiveEdge(x, y, b);
    return splitA || splitB ? 1 : 0;
  }
  if (Cross(ea.left, ea.right, eb.left) != 0) return 0;  // parallel
  // Collinear: cut the longer one where the other begins or ends, one cut
  // per check; the pieces meet again as neighbours until they are equal.
  if (ComparePoint(ea.left, eb.right) >= 0 ||
      ComparePoint(eb.left, ea.right) >= 0)
    return 0;
  if (ComparePoint(eb.left, ea.left) < 0) {
    if (!SplitActiveEdge(ea.left->x, ea.left->y, b)) return 0;
  } else if (ComparePoint(ea.left, eb.left) < 0) {
    if (!SplitActiveEdge(eb.left->x, eb.left->y, a)) return 0;
  } else if (ComparePoint(ea.right, eb.right) < 0) {
    if (!SplitActiveEdge(ea.right->x, ea.right->y, b)) return 0;
  } else if (ComparePoint(eb.right, ea.right) < 0) {
    if (!SplitActiveEdge(eb.right->x, eb.right->y, a)) return 0;
  } else {
    return 0;
  }
  return 2;
}

// Checks the neighbours lower (directly below) and upper for a crossing.
// A crossing point rounded to the grid moves both pieces a little, so after
// a split the pair and each piece with its other neighbour are checked
// again: neighbours found out of order at the column (the rounded piece now
// passes on the other side) are exchanged, and pieces that now cross are
// split in turn. The repairs stay local to the split. The order is checked
// for every pair, the first one too: a vertical edge never compares equal
// to another edge, so an edge placed among edges through one point can
// still stand on the wrong side of a neighbour.
void Sweep::CheckPair(ActiveEdge* lower, ActiveEdge* upper) {
  const size_t base = pairs_.size();
  pairs_.push_back(PendingPair{lower, upper});
  while (pairs_.size() > base) {
    const PendingPair pair = pairs_.back();
    pairs_.pop_back();
    ActiveEdge* lo = pair.lower;
    ActiveEdge* hi = pair.upper;
    if (IsSentinel(lo) || IsSentinel(hi) || !lo->live || !hi->live ||
        lo->up[0] != hi)
      continue;
    if (CompareActiveEdge(lo->edge, hi->edge, columnX_) > 0) {
      SwapContents(lo, hi);
      pairs_.push_back(PendingPair{lo->down[0], lo});
      pairs_.push_back(PendingPair{hi, hi->up[0]});
      pairs_.push_back(PendingPair{lo, hi});
      continue;
    }
    const int split = CheckCrossing(hi, lo);
    FixVerticals();
    if (split == 0) continue;
    pairs_.push_back(PendingPair{lo->down[0], lo});
    pairs_.push_back(PendingPair{hi, hi->up[0]});
    pairs_.push_back(PendingPair{lo, hi});
  }
}

// Exchanges the edges of two neighbour nodes. The edges keep the classes
// they already have; both nodes are counted again at the end of the column,
// so that the counts they hand up match their new order.
void Sweep::SwapContents(ActiveEdge* a, ActiveEdge* b) {
  std::swap(a->edge, b->edge);
  DropRun();
  passingValid_ = false;
  if (placed_) DropPlaces();
  if (!groups_.Empty()) {
    const uintptr_t ka = GroupIndex::KeyOf(a->edge), kb = GroupIndex::KeyOf(b->edge);
    if (groups_.Find(ka) == b) groups_.Put(ka, a);
    if (groups_.Find(kb) == a) groups_.Put(kb, b);
  }
  for (ActiveEdge* n : {a, b}) {
    n->counted = false;
    fresh_.push_back(n);
  }
}

bool Sweep::SplitActiveEdge(int32_t x, int32_t y, ActiveEdge* n) {
  SweepEdge& e = n->edge;
  PSPoint* l = e.left;
  PSPoint* r = e.right;
  if ((x == l->x && y == l->y) || (x == r->x && y == r->y)) return false;
  // A meeting point behind the sweep line: the two edges have already
  // passed each other.
  if (x < columnX_) return false;
  DropRun();
  passingValid_ = false;
  if (placed_) DropPlaces();
  PSPoint* v = PushPoint(list_, x, y);
  if (e.forward) {
    LinkPoints(l, v);
    LinkPoints(v, r);
    v->flags = l->flags & kSecond;
  } else {
    LinkPoints(r, v);
    LinkPoints(v, l);
    v->flags = r->flags;
    r->flags = l->flags & kSecond;
  }
  e.right = v;
  LeftistHeap::Insert(heap_, v, HeapCompare);
  if (v->x == l->x && v->y < l->y) fixQueue_.push_back(n);
  return true;
}

// A split whose point v was rounded onto the current column below the edge's
// left end l leaves a piece that runs straight down the column. That piece
// is a vertical edge of the column (from v up to l): it leaves the active
// list at once and is classified with the column's other vertical edges;
// the rest of the edge, from v on, is inserted at its place in the column.
// Both edges of v are then in place, so v's own event is skipped.
void Sweep::FixVerticals() {
  while (!fixQueue_.empty()) {
    ActiveEdge* n = fixQueue_.back();
    fixQueue_.pop_back();
    if (!n->live) continue;
    PSPoint* l = n->edge.left;
    PSPoint* v = n->edge.right;
    if (!(v->x == l->x && v->y < l->y)) continue;
    const bool forward = n->edge.forward;
    PSPoint* r = forward ? v->next : v->prev;
    if (mode_ == Mode::Output || mode_ == Mode::Columns)
      verticals_.push_back(SweepEdge{v, l, !forward});
    skip_.push_back(v);
    RemoveNode(n);
    if (r && ComparePoint(v, r) < 0) InsertActiveEdge(SweepEdge{v, r, forward});
  }
}

void Sweep::EmitChain(const PSPoint* left, const PSPoint* right,
                      bool leftToRight) {
  PSPoint* a = PushPoint(*out_, left->x, left->y);
  PSPoint* b = PushPoint(*out_, right->x, right->y);
  if (leftToRight)
    LinkPoints(a, b);
  else
    LinkPoints(b, a);
  if (emitted_) {
    emitted_->push_back(PositionItem{PositionItem::KeyOf(a), a, leftToRight ? 1u : 0u});
    emitted_->push_back(PositionItem{PositionItem::KeyOf(b), b, leftToRight ? 0u : 1u});
  }
}

void Sweep::Emit(const SweepEdge& e) {
  if (mode_ != Mode::Output) return;
  PSPoint* l = e.left;
  const uint16_t bit = e.forward ? kForwardBit : kBackwardBit;
  const uint16_t mask = e.forward ? kForwardMask : kBackwardMask;
  if (!(l->flags & bit)) return;
  const uint16_t cls = l->flags & mask;
  EmitChain(l, e.right,
            cls == EdgeClass::KeptForward || cls == EdgeClass::ReversedBackward);
  l->flags &= static_cast<uint16_t>(~mask);
}

void Sweep::HandleEvent(PSPoint* p) {
  const bool classify = mode_ == Mode::Output || mode_ == Mode::Columns;
  if (!skip_.empty()) {
    auto it = std::find(skip_.begin(), skip_.end(), p);
    if (it != skip_.end()) {
      skip_.erase(it);
      return;
    }
  }
  PSPoint* prev = p->prev;
  if (prev && ComparePoint(prev, p) < 0) {
    const SweepEdge e{prev, p, true};
    if (classify && prev->x == p->x) verticals_.push_back(e);
    CheckSegmentOrder(e);
    Emit(e);
  }
  PSPoint* next = p->next;
  if (next && ComparePoint(next, p) < 0) {
    const SweepEdge e{next, p, false};
    if (classify && next->x == p->x) verticals_.push_back(e);
    CheckSegmentOrder(e);
    Emit(e);
  } else if (next && ComparePoint(p, next) < 0) {
    InsertActiveEdge(SweepEdge{p, next, true});
  }
  prev = p->prev;
  if (prev && ComparePoint(p, prev) < 0) InsertActiveEdge(SweepEdge{p, prev, false});
}

void Sweep::Run() {
  const bool fracture = code_ == BooleanOpCode::Fracture ||
                        code_ == BooleanOpCode::FractureCommand;
  FractureView view(this);
  PSPoint* p = list_.head;
  if (!p) return;
  PSPoint* d = p->link;
  // The ring neighbours that an event reads lie anywhere in memory: they
  // are asked for some events ahead on the link chain, so that their cache
  // misses overlap. (A point inserted behind the look-ahead is only not
  // asked for.)
  constexpr int kAhead = 12;
  PSPoint* ahead = d;
  for (int i = 0; ahead && i < kAhead; ++i) ahead = ahead->link;
  columnX_ = p->x;
  for (;;) {
    HandleEvent(p);
    if (mode_ == Mode::Cut) NoteTouches(p);
    PSPoint* nextEvent = nullptr;
    if (heap_.root &&
        (!d || ComparePoint(heap_.root->Item<PSPoint>(), d) <= 0)) {
      nextEvent = heap_.root->Item<PSPoint>();
      LeftistHeap::PopMin(heap_, HeapCompare);
    } else if (d) {
      nextEvent = d;
      d = d->link;
      if (ahead) {
        __builtin_prefetch(ahead->next);
        __builtin_prefetch(ahead->prev);
        ahead = ahead->link;
      }
    }
    if (!nextEvent) break;
    // The runs through a place hold only while the events stay there.
    for (ThroughRun* run : {&throughUp_, &throughDown_})
      if (run->end && (run->x != p->x || run->y != p->y)) run->end = nullptr;
    // Vertical fracturing cuts at p; joining p to the next event puts a
    // vertex behind that event on the link chain, so the chain is re-read.
    if (fracture &&
        FractureStep(list_, p, nextEvent, view,
                     code_ == BooleanOpCode::FractureCommand))
      d = nextEvent->link;
    if (nextEvent->x != p->x) {
      EndColumn(p->x);
      columnX_ = nextEvent->x;
    }
    p = nextEvent;
  }
  EndColumn(p->x);
}

void Sweep::SortVerticals() {
  // Coincident verticals are equal whichever comes first; std::sort needs
  // no buffer.
  std::sort(verticals_.begin(), verticals_.end(),
            [](const SweepEdge& a, const SweepEdge& b) {
              if (a.left->y != b.left->y) return a.left->y < b.left->y;
              return a.right->y < b.right->y;
            });
}

void Sweep::EndColumn(int32_t x) {
  switch (mode_) {
    case Mode::Output:
      ProcessColumn(x);
      break;
    case Mode::Cut:
      CutHoleOpen(x);
      break;
    case Mode::Columns: {
      if (counts_) {
        for (ActiveEdge* n : fresh_) {
          if (n->live && !n->counted) CountRun(n);
        }
      }
      SortVerticals();
      SweepColumn column;
      column.x = x;
      column.verticals = verticals_.data();
      column.verticalCount = static_cast<int32_t>(verticals_.size());
      column.first = bottom_.up[0] == &top_ ? nullptr : bottom_.up[0];
      if (counts_) {
        column.changed = fresh_.data();
        column.changedCount = static_cast<int32_t>(fresh_.size());
        column.leftSlots = leftSlots_.data();
        column.leftCount = static_cast<int32_t>(leftSlots_.size());
        column.sweep = this;
      }
      walk_(context_, column);
      leftSlots_.clear();
      break;
    }
    case Mode::Cross:
      break;
  }
  cursor_ = &bottom_;
  verticals_.clear();
  fresh_.clear();
}

void Sweep::ProcessColumn(int32_t x) {
  for (ActiveEdge* n : fresh_) {
    if (n->live && !n->counted) CountRun(n);
  }
  ProcessVerticalEdges(x);
}

// Counts and classifies the run of not yet counted nodes around n, group by
// group from the bottom, starting from the counts above the node below the
// run. A group of coincident edges that reaches below the run is counted
// whole.
void Sweep::CountRun(ActiveEdge* n) {
  ActiveEdge* b = n;
  while (b->down[0] != &bottom_ && !b->down[0]->counted) b = b->down[0];
  while (b->down[0] != &bottom_ && SameEdgeGroup(b->down[0]->edge, b->edge))
    b = b->down[0];
  int32_t c1 = b->down[0]->count1;  // the bottom sentinel holds 0, 0
  int32_t c2 = b->down[0]->count2;
  ActiveEdge* cur = b;
  bool first = true;
  while (cur != &top_ && (first || !cur->counted)) {
    first = false;
    ActiveEdge* rep = cur;
    int32_t d1 = 0, d2 = 0;
    bool classified = false;
    ActiveEdge* m = cur;
    do {
      const SweepEdge& e = m->edge;
      const int32_t s = e.forward ? 1 : -1;
      if (e.left->flags & kSecond)
        d2 += s;
      else
        d1 += s;
      if (e.left->flags & (e.forward ? kForwardBit : kBackwardBit)) classified = true;
      if (ComparePoint(e.right, rep->edge.right) < 0) rep = m;
      m = m->up[0];
    } while (m != &top_ && SameEdgeGroup(cur->edge, m->edge));
    const int32_t a1 = c1 + d1, a2 = c2 + d2;
    if (!classified && mode_ == Mode::Output) {
      const uint16_t cls = Decide(rep->edge.forward, c1, a1, c2, a2);
      if (cls) rep->edge.left->flags |= cls;
    }
    for (ActiveEdge* k = cur; k != m; k = k->up[0]) {
      k->count1 = a1;
      k->count2 = a2;
      k->counted = true;
    }
    c1 = a1;
    c2 = a2;
    cur = m;
  }
}

// Counts of the region just above the highest node that passes at or below
// y at x: the region east of a vertical edge whose lower end is at y.
void Sweep::CountsBelow(int32_t x, int32_t y, int32_t& c1, int32_t& c2) {
  ActiveEdge* h = &bottom_;
  for (int k = levels_ - 1; k >= 0; --k) {
    while (h->up[k] != &top_ && CompareYAtWith(h->up[k]->edge, x, y) <= 0)
      h = h->up[k];
  }
  c1 = h->count1;
  c2 = h->count2;
}

// Vertical edges of the column, by groups of coincident edges: below is the
// east side (the counts of the active list at the lower end), above the west
// side. Kept ones are emitted at once; the running counts are not changed.
void Sweep::ProcessVerticalEdges(int32_t x) {
  if (verticals_.empty()) return;
  SortVerticals();
  const size_t n = verticals_.size();
  size_t i = 0;
  while (i < n) {
    // Representative: the member with the lowest upper end, unless a member
    // already carries its class.
    const SweepEdge* rep = &verticals_[i];
    const SweepEdge* classified = nullptr;
    int32_t d1 = 0, d2 = 0;
    size_t j = i;
    for (; j < n && verticals_[j].left->y == verticals_[i].left->y; ++j) {
      const SweepEdge& e = verticals_[j];
      const int32_t s = e.forward ? 1 : -1;
      if (e.left->flags & kSecond)
        d2 += s;
      else
        d1 += s;
      if (!classified &&
          (e.left->flags & (e.forward ? kForwardBit : kBackwardBit)))
        classified = &e;
      if (e.right->y < rep->right->y) rep = &e;
    }
    if (classified) rep = classified;
    PSPoint* l = rep->left;
    const uint16_t mask = rep->forward ? kForwardMask : kBackwardMask;
    uint16_t cls = l->flags & mask;
    if (!classified) {
      int32_t c1 = 0, c2 = 0;
      CountsBelow(x, verticals_[i].left->y, c1, c2);
      cls = Decide(rep->forward, c1, c1 + d1, c2, c2 + d2);
    }
    if (cls & (kForwardBit | kBackwardBit)) {
      EmitChain(l, rep->right,
                cls == EdgeClass::KeptForward ||
                    cls == EdgeClass::ReversedBackward);
    }
    l->flags &= static_cast<uint16_t>(~mask);
    i = j;
  }
}

// Code 25, at the end of column x: every hole whose start vertex H begins
// here is hung from the boundary T directly above it by two coincident
// vertical edges at x: ... -> TR -> A -> H -> around the hole -> H's
// previous vertex -> (B ->) J -> TL -> ...
//
// Every relink keeps the active edges true to the rings: T is re-pointed to
// run from A, and the hole's lower edge from H to its previous vertex hp,
// whose ring now runs hp -> B, to run from B. A later hole hung from one of
// them (a hole below this one, or below the boundary above) is then joined
// to the vertices that are really adjacent there.
//
// Axis-parallel lists are cut by CutAxisParallelHolesOpen
// (geometry/axis_hole_cut.h), which reproduces this order of the holes
// (fresh_ order, with the reuse of freed nodes) and the order of the active
// list; its tests compare the two vertex for vertex.
void Sweep::CutHoleOpen(int32_t x) {
  passingValid_ = false;
  // The last climb over forward edges on a line: from node start it came
  // to node end, for the line of a forward edge with the ends at the
  // positions in line. The cuts leave the active order, the forward edges
  // and every node's line (LineOf) as they are, so a climb on the same line
  // that comes to start comes to end (a stack of holes hangs each hole from
  // the one above it, and climbs the same edges).
  const ActiveEdge* start = nullptr;
  ActiveEdge* end = nullptr;
  PlaceIndex::Key line{};
  for (ActiveEdge* q : fresh_) {
    if (!q->live) continue;
    PSPoint* h = q->edge.left;
    if (!(h->flags & kHoleStart)) continue;
    h->flags &= static_cast<uint16_t>(~kHoleStart);
    PSPoint* hp = h->prev;
    PSPoint* hn = h->next;
    if (!hp || !hn) continue;
    // The hole's upper edge leaves H towards its next vertex; the boundary
    // above the hole is the edge just above it, and runs backward (the
    // inside lies below it). A hole with nothing of the kind above it (a
    // stray clockwise ring) stays as it is.
    ActiveEdge* upper = NodeThrough(q, h, hn);
    if (!upper) continue;
    ActiveEdge* t = upper->up[0];
    // Two rings that abut along a line (the pieces of a chop meet on the
    // tile lines) have two coincident edges there: the upper ring's forward
    // one and the lower ring's backward one, in the order they entered. A
    // hole below them lies inside the lower ring and hangs from its edge,
    // whichever of the two stands lower: left uncut, it would be stored as
    // a polygon of its own.
    if (t != &top_ && t->edge.forward) {
      const PlaceIndex::Key key = PlaceIndex::KeyOf(t->edge);
      const bool same = start && key == line;
      ActiveEdge* const first = t->up[0];
      ActiveEdge* u = first;
      while (u != &top_ && u->edge.forward && OnLineOf(t->edge, LineOf(u))) {
        if (same && u == start) {
          u = end;
          break;
        }
        u = u->up[0];
      }
      start = first;
      end = u;
      line = key;
      if (u != &top_ && OnLineOf(t->edge, LineOf(u))) t = u;
    }
    if (t == &top_ || t->edge.forward) continue;
    ActiveEdge* lower = nullptr;
    if (hp->x != h->x) {
      lower = NodeThrough(q, h, hp);
      if (!lower) throw Error("Wrong segment ordering", "DRC");
    }
    PSPoint* tl = t->edge.left;
    PSPoint* tr = t->edge.right;
    // The cut vertex lies on the edge's line as it entered, rounded. After
    // an earlier cut its left end is a rounded vertex: placing the next cut
    // on the line through that one would add the roundings up along an
    // edge with many holes below it, until the edge crossed them.
    if (!t->cutMoved) {
      t->cutLeft.x = tl->x;
      t->cutLeft.y = tl->y;
      t->cutMoved = true;
    }
    // At the column of T's left end (its own vertex, or the vertex of a
    // cut made at this column before) the cut lands on that vertex.
    int32_t y = tl->y;
    if (tl->x < x) {
      const SweepEdge line = LineOf(t);
      y = EdgeYAt(line, x);
      // Off the grid, the cut vertex is the line's y rounded, and the slit
      // up to it and the two pieces of T through it lie up to a unit off
      // the line. Where they would cross an edge next to T (the edge just
      // above, a sliver narrower than the rounding away; or the edge just
      // below, the hole's side running nearly along T) the other grid point
      // next to the line's y is taken when it crosses neither.
      const int c = CompareYAtWith(line, x, y);
      if (c != 0 && CutCrossesNeighbours(t, h, x, y)) {
        const int32_t other = c < 0 ? y - 1 : y + 1;
        if (!CutCrossesNeighbours(t, h, x, other)) y = other;
        // Where both cross, a crossing of the piece on to T's right end
        // alone is mended as the sweep goes on: the edge next to T that it
        // crosses ends between that piece and T's line, within a unit of
        // the line, and T gets a vertex at that end (NoteTouch). A crossing
        // of the slit or of the piece from T's left end is not: the grid
        // point whose cut crosses only on the right is taken.
        else if (CutCrossesNeighbours(t, h, x, y, false) &&
                 !CutCrossesNeighbours(t, h, x, other, false))
          y = other;
      }
    }
    PSPoint* a = PushPoint(list_, x, y);
    PSPoint* j = tl;
    if (tl->x < x) {
      j = PushPoint(list_, x, y);
      LinkPoints(j, tl);
    }
    if (!lower) {
      LinkPoints(hp, j);
    } else {
      PSPoint* bp = PushPoint(list_, h->x, h->y);
      LinkPoints(hp, bp);
      LinkPoints(bp, j);
      lower->edge.left = bp;
    }
    LinkPoints(tr, a);
    LinkPoints(a, h);
    if (placed_) LeavePlace(t);
    t->edge.left = a;
    if (placed_) EnterPlace(t);
  }
}

namespace {

// Which side of the line from p through q r lies: 1 left, -1 right, 0 on it.
int SideOf(const Point& p, const Point& q, const Point& r) {
  const i128 v = i128(int64_t(q.x) - p.x) * (int64_t(r.y) - p.y) -
                 i128(int64_t(q.y) - p.y) * (int64_t(r.x) - p.x);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Whether the segments a-b and c-d cross at one point inside both.
bool CrossInside(const Point& a, const Point& b, const Point& c, const Point& d) {
  return SideOf(a, b, c) * SideOf(a, b, d) < 0 && SideOf(c, d, a) * SideOf(c, d, b) < 0;
}

// Whether the piece from -> to of a cut edge passes the vertex v, noted
// on the edge's line (side -1) or within a unit of it below (0) or above
// (1), on the far side: one of v's edges crosses the piece, or v lies off
// the line across the piece from the side it was noted on.
bool PassesOnFarSide(const Point& from, const Point& to, const PSPoint* v, int side) {
  const Point vp(v->x, v->y);
  for (const PSPoint* w : {v->next, v->prev})
    if (w && CrossInside(from, to, vp, Point(w->x, w->y))) return true;
  if (side < 0) return false;
  const int s = SideOf(from, to, vp);
  return side == 0 ? s < 0 : s > 0;
}

}  // namespace

// Whether a cut of hole H hung from T at (x, y) crosses the edge just above
// or just below T: the slit from H up to (x, y), or the two pieces of T
// from its left end to (x, y) and on to its right end.
bool Sweep::CutCrossesNeighbours(const ActiveEdge* t, const PSPoint* h, int32_t x,
                                 int32_t y, bool rightPiece) const {
  const Point a(x, y);
  const Point hp(h->x, h->y);
  const Point tl(t->edge.left->x, t->edge.left->y);
  const Point tr(t->edge.right->x, t->edge.right->y);
  for (const ActiveEdge* n : {t->up[0], t->down[0]}) {
    if (IsSentinel(n)) continue;
    const Point l(n->edge.left->x, n->edge.left->y);
    const Point r(n->edge.right->x, n->edge.right->y);
    if (CrossInside(hp, a, l, r) || CrossInside(tl, a, l, r) ||
        (rightPiece && CrossInside(a, tr, l, r)))
      return true;
  }
  // A ring touching T's line left of the column, or a vertex lying within
  // a unit of it there (a sliver along T), under the piece from T's left
  // end: its edges at that vertex must stay on their side, and the piece
  // must not pass a vertex off the line on the far side.
  for (int k = -1; k < 2; ++k) {
    const PSPoint* v = k < 0 ? t->touch : t->near[k];
    if (v && v->x > tl.x && PassesOnFarSide(tl, a, v, k)) return true;
  }
  return false;
}

// Code 25, after the event of vertex p: the edges whose line passes
// through p inside them (a ring touching the edge there; a boolean's result
// keeps such an edge whole, the vertex it had at p being in line). A hole cut
// placed later on such an edge checks the touching edges against the piece
// it rounds (CutCrossesNeighbours); so it does for the edges just below and
// above p whose lines pass within a unit of p. On an edge a cut has moved
// already, whose piece from the rounded cut vertex passes the wrong side of
// p (p's edges cross it), the edge gets a vertex at p: the piece runs to p,
// and on from p along the line.
void Sweep::NoteTouches(PSPoint* p) {
  // The next vertex at the same place: the edges passing through it are
  // those of the last one (the edges between are of vertices there).
  if (passingValid_ && p->x == passingX_ && p->y == passingY_) {
    size_t k = 0;
    for (ActiveEdge* c : passing_)
      if (NoteTouch(c, p)) passing_[k++] = c;
    passing_.resize(k);
    for (int side = 0; side < 2; ++side)
      if (nearPassing_[side] && !NoteTouch(nearPassing_[side], p, side))
        nearPassing_[side] = nullptr;
    return;
  }
  auto place = [&](const ActiveEdge* n) {
    if (n == &top_) return 1;
    if (n->edge.IsVertical()) return n->edge.left->y < p->y ? -1 : (n->edge.left->y > p->y ? 1 : 0);
    return CompareYAtWith(LineOf(n), p->x, p->y);
  };
  // The highest node below p: near the cursor (the event left it at p's
  // place), else by the express levels.
  ActiveEdge* below = cursor_;
  int steps = 0;
  while (below != &bottom_ && place(below) >= 0 && steps++ < kLocalSteps) below = below->down[0];
  if (below != &bottom_ && place(below) >= 0) below = nullptr;
  if (below) {
    while (place(below->up[0]) < 0 && steps++ < kLocalSteps) below = below->up[0];
    if (place(below->up[0]) < 0) below = nullptr;
  }
  if (!below) {
    below = &bottom_;
    for (int k = levels_ - 1; k >= 0; --k)
      while (below->up[k] != &top_ && place(below->up[k]) < 0) below = below->up[k];
  }
  passing_.clear();
  ActiveEdge* c = below->up[0];
  for (; c != &top_ && place(c) == 0; c = c->up[0])
    if (NoteTouch(c, p)) passing_.push_back(c);
  // The edges just below and just above p whose lines pass within a unit
  // of it: a cut rounded onto the grid moves a piece of such an edge by up
  // to a unit, which can take it past p (a sliver of a ring along it).
  auto nearBy = [&](ActiveEdge* n, int32_t y) {
    return n != &bottom_ && n != &top_ && !n->edge.IsVertical() &&
           CompareYAtWith(LineOf(n), p->x, y) == (y < p->y ? 1 : -1);
  };
  nearPassing_[0] = nearPassing_[1] = nullptr;
  if (p->y > INT32_MIN && nearBy(below, p->y - 1) && NoteTouch(below, p, 0))
    nearPassing_[0] = below;
  if (p->y < INT32_MAX && nearBy(c, p->y + 1) && NoteTouch(c, p, 1)) nearPassing_[1] = c;
  passingValid_ = true;
  passingX_ = p->x;
  passingY_ = p->y;
}

// NoteTouches for node c, whose line passes through p (side -1) or within
// a unit of it, below p (side 0) or above it (side 1): whether its edge
// still passes by p inside it afterwards (it was not given a vertex there).
bool Sweep::NoteTouch(ActiveEdge* c, PSPoint* p, int side) {
  SweepEdge& e = c->edge;
  if (e.IsVertical() || !(e.left->x < p->x && p->x < e.right->x)) return false;
  if (c->cutMoved && CompareYAtWith(LineOf(c), e.left->x, e.left->y) != 0) {
    const Point l(e.left->x, e.left->y), r(e.right->x, e.right->y), pp(p->x, p->y);
    bool crossed = false;
    for (const PSPoint* w : {p->next, p->prev})
      if (w && CrossInside(l, r, pp, Point(w->x, w->y))) crossed = true;
    if (crossed) {
      if (placed_) DropPlaces();
      auto split = [&](const PSPoint* at) {
        PSPoint* v = PushPoint(list_, at->x, at->y);
        if (e.forward) {
          LinkPoints(e.left, v);
          LinkPoints(v, e.right);
        } else {
          LinkPoints(e.right, v);
          LinkPoints(v, e.left);
        }
        e.left = v;
      };
      // The piece from the left end to p turns further off the line than
      // the one it replaces: a vertex left of p within a unit of the line,
      // or on it, that the piece passes on the far side (across its edges)
      // gets a vertex of the edge first, the nearer the left end first.
      const PSPoint* passed[3] = {nullptr, nullptr, nullptr};
      for (int k = -1; k < 2; ++k) {
        const PSPoint* q = k < 0 ? c->touch : c->near[k];
        if (q && q->x > l.x && q->x < p->x && PassesOnFarSide(l, pp, q, k)) passed[k + 1] = q;
      }
      std::sort(std::begin(passed), std::end(passed), [](const PSPoint* u, const PSPoint* w) {
        return u && (!w || u->x < w->x);
      });
      for (const PSPoint* q : passed)
        if (q && q->x > e.left->x) split(q);
      split(p);
      return false;
    }
  }
  if (side < 0) {
    c->touch = p;
    return true;
  }
  // Of two vertices on one side, the one seen from the left end nearer
  // the edge's direction is passed first by a piece turned towards them.
  const PSPoint*& kept = c->near[side];
  const Point l(e.left->x, e.left->y);
  const int s = kept && kept->x > l.x ? SideOf(l, Point(kept->x, kept->y), Point(p->x, p->y)) : 0;
  if (!kept || kept->x <= l.x || (side == 0 ? s <= 0 : s >= 0)) kept = p;
  return true;
}

// The active node of the edge from left to right, among the nodes next to
// n that pass through left's position at the column (edges of one vertex
// stand together there, ordered by slope); null when none is.
ActiveEdge* Sweep::NodeThrough(ActiveEdge* n, const PSPoint* left,
                               const PSPoint* right) {
  auto through = [&](const ActiveEdge* c) {
    return !IsSentinel(c) && CompareYAtWith(LineOf(c), left->x, left->y) == 0;
  };
  for (ActiveEdge* c = n; through(c); c = c->down[0])
    if (c->edge.left == left && c->edge.right == right) return c;
  for (ActiveEdge* c = n->up[0]; through(c); c = c->up[0])
    if (c->edge.left == left && c->edge.right == right) return c;
  return nullptr;
}

// True when the edge runs exactly through p's position: an edge of another
// ring (or of p's own ring elsewhere) that only touches p there. A cut from p
// to such an edge would have no length and would tie the rings together.
inline bool PassesThrough(const SweepEdge& t, const PSPoint* p) {
  if (p->x < t.left->x || p->x > t.right->x) return false;
  if (t.left->x == t.right->x)
    return p->y >= std::min(t.left->y, t.right->y) && p->y <= std::max(t.left->y, t.right->y);
  return Cross(t.left, t.right, p) == 0;
}

// Fracturing: the node by node climb over the nodes through p's place, cut
// short where it meets the last long run at that place (ThroughRun): from
// any node between the run's near node and its end the climb passes the
// rest of the run and goes on from its end. A stack of rings has a vertex
// at the place for each ring, and as many edges through it.
ActiveEdge* Sweep::PastThrough(ActiveEdge* n, const PSPoint* p, bool down) {
  ThroughRun& run = down ? throughDown_ : throughUp_;
  const bool known = run.end && run.x == p->x && run.y == p->y;
  ActiveEdge* const start = n;
  int steps = 0;
  bool joined = false;
  while (!IsSentinel(n) && PassesThrough(LineOf(n), p)) {
    if (++steps == kLocalSteps && known) {
      const bool within = down ? AtOrAbove(run.near, n) && AtOrAbove(n, run.end)
                               : AtOrAbove(n, run.near) && AtOrAbove(run.end, n);
      if (within) {
        // The run now reaches from the start, when that lies beyond its
        // near node; the climb goes on from its end (a node next to a
        // removed end may pass through the place too).
        if (down ? AtOrAbove(start, run.near) : AtOrAbove(run.near, start))
          run.near = start;
        joined = true;
        n = run.end;
        continue;
      }
    }
    n = down ? n->down[0] : n->up[0];
  }
  if (joined)
    run.end = n;
  else if (steps >= kLocalSteps)
    run = ThroughRun{start, n, p->x, p->y};
  return n;
}

}  // namespace

ActiveEdge* FractureView::PastThrough(ActiveEdge* n, const PSPoint* p,
                                      bool down) const {
  return static_cast<Sweep*>(sweep_)->PastThrough(n, p, down);
}

ActiveEdge* FractureView::Locate(const SweepEdge& e, int32_t x) const {
  return static_cast<Sweep*>(sweep_)->Locate(e, x);
}

ActiveEdge* FractureView::Above(ActiveEdge* n) { return n->up[0]; }

ActiveEdge* FractureView::Below(ActiveEdge* n) { return n->down[0]; }

bool FractureView::IsSentinel(const ActiveEdge* n) const {
  return static_cast<Sweep*>(sweep_)->IsSentinel(n);
}

SweepEdge& FractureView::Edge(ActiveEdge* n) { return n->edge; }

SweepEdge FractureView::Line(const ActiveEdge* n) { return Sweep::LineOf(n); }

void FractureView::MoveLeft(ActiveEdge* n, PSPoint* a) const {
  Sweep* s = static_cast<Sweep*>(sweep_);
  if (!n->cutMoved) {
    n->cutLeft.x = n->edge.left->x;
    n->cutLeft.y = n->edge.left->y;
    n->cutMoved = true;
  }
  if (s->placed_) s->LeavePlace(n);
  n->edge.left = a;
  if (s->placed_) s->EnterPlace(n);
}

void FractureView::InsertBelow(const SweepEdge& e, ActiveEdge* at) const {
  Sweep* s = static_cast<Sweep*>(sweep_);
  ActiveEdge* n = s->NewNode(e);
  s->LinkBelow(n, at);
  if (s->placed_) s->EnterPlace(n);
}

void FractureView::Remove(ActiveEdge* n) const {
  static_cast<Sweep*>(sweep_)->RemoveNode(n);
}

void ScanSweep(PSList& list, PSList* out, BooleanOpCode code, bool keep) {
  if (!list.head) return;
  Mode mode = Mode::Cross;
  if (code == BooleanOpCode::CutHoles)
    mode = Mode::Cut;
  else if (code != BooleanOpCode::CrossingPass && out && keep)
    mode = Mode::Output;
  Sweep sweep(list, out, code, keep, mode, nullptr, nullptr);
  sweep.Run();
}

void ScanSweepRecorded(PSList& list, PSList& out, BooleanOpCode code,
                       std::vector<PositionItem>& emitted) {
  if (code == BooleanOpCode::Fracture || code == BooleanOpCode::FractureCommand ||
      code == BooleanOpCode::CutHoles || code == BooleanOpCode::CrossingPass) {
    ScanSweep(list, &out, code, code != BooleanOpCode::CutHoles);
    return;
  }
  if (!list.head) return;
  Sweep sweep(list, &out, code, true, Mode::Output, nullptr, nullptr);
  sweep.Record(&emitted);
  sweep.Run();
}

void SweepColumn::CountsAt(int32_t y, int32_t& c1, int32_t& c2) const {
  static_cast<const Sweep*>(sweep)->CountsAt(x, y, c1, c2);
}

void ScanSweepColumns(PSList& list, SweepColumnWalk walk, void* context,
                      bool counts) {
  if (!list.head) return;
  Sweep sweep(list, nullptr, BooleanOpCode::Or, true, Mode::Columns, walk,
              context, counts);
  sweep.Run();
}

void EmitClassifiedEdges(PSList& list, PSList& out) {
  for (PSPoint* p = list.head; p; p = p->link) {
    const uint16_t f = p->flags;
    if ((f & kForwardBit) && p->next) {
      // Kept forward runs from the vertex to its next, reversed against it.
      PSPoint* a = PushPoint(out, p->x, p->y);
      PSPoint* b = PushPoint(out, p->next->x, p->next->y);
      if ((f & kForwardMask) == EdgeClass::KeptForward)
        LinkPoints(a, b);
      else
        LinkPoints(b, a);
    }
    if ((f & kBackwardBit) && p->prev) {
      // Kept backward runs from the previous vertex to this one.
      PSPoint* a = PushPoint(out, p->x, p->y);
      PSPoint* b = PushPoint(out, p->prev->x, p->prev->y);
      if ((f & kBackwardMask) == EdgeClass::KeptBackward)
        LinkPoints(b, a);
      else
        LinkPoints(a, b);
    }
    p->flags &= static_cast<uint16_t>(~EdgeClass::ForwardMask &
                                      ~EdgeClass::BackwardMask);
  }
}

void JoinChainPairs(PSList& list) {
  PSPoint* q = list.head;
  while (q && q->link) {
    PSPoint* r = q->link;
    if (q->x != r->x) {
      q = r;
      continue;
    }
    if (q->next)
      q->prev = r;
    else
      q->next = r;
    if (r->next)
      r->prev = q;
    else
      r->next = q;
    q = r->link;
  }
}

}  // namespace velmar
