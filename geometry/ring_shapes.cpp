#include "geometry/ring_shapes.h"

#include <algorithm>

#include "foundation/avl_tree.h"
#include "geometry/point_list_order.h"

namespace velmar {

namespace {

// A non-vertical edge of a ring, from its left end to its right end.
struct ShapeEdge {
  const PSPoint* left;
  const PSPoint* right;
  int32_t ring;
  AVLNode* node;
};

struct ShapeRing {
  PSPoint* first;
  bool marked;
  // For a hole: the index of its lower edge at its lowest-leftmost vertex;
  // -1 for an outline.
  int32_t lowerEdge;
};

// Compares edges e and f, both reaching from x to beyond it, by their
// heights just right of x: by the height at x, then by the slope. Exact:
// the heights are fractions with the edges' x extents as denominators.
int CompareAt(int64_t x, const ShapeEdge& e, const ShapeEdge& f) {
  const int64_t edx = int64_t(e.right->x) - e.left->x, edy = int64_t(e.right->y) - e.left->y;
  const int64_t fdx = int64_t(f.right->x) - f.left->x, fdy = int64_t(f.right->y) - f.left->y;
  const __int128 ey = __int128(e.left->y) * edx + __int128(edy) * (x - e.left->x);
  const __int128 fy = __int128(f.left->y) * fdx + __int128(fdy) * (x - f.left->x);
  const __int128 a = ey * fdx, b = fy * edx;
  if (a != b) return a < b ? -1 : 1;
  const __int128 se = __int128(edy) * fdx, sf = __int128(fdy) * edx;
  if (se != sf) return se < sf ? -1 : 1;
  return &e < &f ? -1 : (&e == &f ? 0 : 1);
}

int32_t Find(std::vector<int32_t>& parent, int32_t r) {
  while (parent[size_t(r)] != r) {
    parent[size_t(r)] = parent[size_t(parent[size_t(r)])];
    r = parent[size_t(r)];
  }
  return r;
}

}  // namespace

int32_t MarkWholeShapes(PSList* const* lists, int listCount, uint16_t skip,
                        std::vector<PSPoint*>* added) {
  std::vector<ShapeRing> rings;
  std::vector<ShapeEdge> edges;
  bool anyMarked = false, anyHole = false;
  for (int l = 0; l < listCount; ++l) {
    for (PSPoint* p = lists[l]->head; p; p = p->link) {
      if (p->flags & (PSPointFlags::Visited | skip)) continue;
      // Walk the ring (or chain) once; a chain takes no part.
      bool closed = true, marked = false;
      __int128 area2 = 0;
      PSPoint* low = p;
      const size_t firstEdge = edges.size();
      const int32_t ring = int32_t(rings.size());
      PSPoint* q = p;
      do {
        q->flags |= PSPointFlags::Visited;
        if (q->flags & PSPointFlags::Marker) marked = true;
        const PSPoint* r = q->next;
        if (!r) {
          closed = false;
          break;
        }
        area2 += __int128(int64_t(q->x)) * r->y - __int128(int64_t(r->x)) * q->y;
        if (q->x < low->x || (q->x == low->x && q->y < low->y)) low = q;
        if (q->x != r->x) {
          const bool fwd = q->x < r->x;
          edges.push_back(ShapeEdge{fwd ? q : r, fwd ? r : q, ring, nullptr});
        }
        q = q->next;
      } while (q != p);
      if (!closed) {
        // Mark the rest of the chain visited as well.
        for (PSPoint* s = p->prev; s && !(s->flags & PSPointFlags::Visited); s = s->prev)
          s->flags |= PSPointFlags::Visited;
        for (PSPoint* s = q ? q->next : nullptr; s && !(s->flags & PSPointFlags::Visited);
             s = s->next)
          s->flags |= PSPointFlags::Visited;
        edges.resize(firstEdge);
        continue;
      }
      int32_t lower = -1;
      if (area2 < 0) {
        // The lowest of the edges leaving the lowest-leftmost vertex to the
        // right (the ring's other neighbours of that vertex lie above it).
        for (size_t k = firstEdge; k < edges.size(); ++k) {
          const ShapeEdge& e = edges[k];
          if (e.left != low) continue;
          if (lower < 0) {
            lower = int32_t(k);
          } else {
            const ShapeEdge& o = edges[size_t(lower)];
            if (Cross(low, o.right, e.right) < 0) lower = int32_t(k);
          }
        }
      }
      if (lower >= 0) anyHole = true;
      anyMarked = anyMarked || marked;
      rings.push_back(ShapeRing{p, marked, lower});
    }
  }
  for (int l = 0; l < listCount; ++l) MaskFlags(*lists[l], ~int(PSPointFlags::Visited));
  if (!anyMarked || !anyHole) return 0;

  std::vector<int32_t> parent(rings.size());
  for (size_t r = 0; r < rings.size(); ++r) parent[r] = int32_t(r);
  // Events: edges entering by their left ends, leaving by their right ends,
  // and the holes' lowest-leftmost vertices, each in x order.
  std::vector<int32_t> enter(edges.size()), leave(edges.size()), holes;
  for (size_t k = 0; k < edges.size(); ++k) enter[k] = leave[k] = int32_t(k);
  std::sort(enter.begin(), enter.end(), [&](int32_t a, int32_t b) {
    return edges[size_t(a)].left->x < edges[size_t(b)].left->x;
  });
  std::sort(leave.begin(), leave.end(), [&](int32_t a, int32_t b) {
    return edges[size_t(a)].right->x < edges[size_t(b)].right->x;
  });
  for (size_t r = 0; r < rings.size(); ++r)
    if (rings[r].lowerEdge >= 0) holes.push_back(int32_t(r));
  auto holeX = [&](int32_t r) { return edges[size_t(rings[size_t(r)].lowerEdge)].left->x; };
  std::sort(holes.begin(), holes.end(), [&](int32_t a, int32_t b) { return holeX(a) < holeX(b); });

  AVL tree;
  size_t in = 0, out = 0;
  try {
    for (size_t h = 0; h < holes.size();) {
      const int64_t x = holeX(holes[h]);
      // The edges crossing the line just right of x: those that left at or
      // before x are taken out, those that start at or before x put in.
      while (out < leave.size() && edges[size_t(leave[out])].right->x <= x) {
        ShapeEdge& e = edges[size_t(leave[out++])];
        if (e.node) {
          AVL::Remove(tree, e.node);
          e.node = nullptr;
        }
      }
      while (in < enter.size() && edges[size_t(enter[in])].left->x <= x) {
        ShapeEdge& e = edges[size_t(enter[in++])];
        if (e.right->x <= x) continue;  // already past
        e.node = AVL::Insert(tree, &e, [x](void* a, void* b) {
          return CompareAt(x, *static_cast<ShapeEdge*>(a), *static_cast<ShapeEdge*>(b));
        });
      }
      for (; h < holes.size() && holeX(holes[h]) == x; ++h) {
        const ShapeEdge& lower = edges[size_t(rings[size_t(holes[h])].lowerEdge)];
        const AVLNode* below = lower.node ? AVL::Prev(lower.node) : nullptr;
        if (!below) continue;  // nothing below: a hole of no shape
        const int32_t a = Find(parent, holes[h]);
        const int32_t b = Find(parent, below->Item<ShapeEdge>()->ring);
        if (a != b) parent[size_t(a)] = b;
      }
    }
  } catch (...) {
    AVL::Clear(tree);
    throw;
  }
  AVL::Clear(tree);

  std::vector<char> shapeMarked(rings.size(), 0);
  for (size_t r = 0; r < rings.size(); ++r)
    if (rings[r].marked) shapeMarked[size_t(Find(parent, int32_t(r)))] = 1;
  int32_t newly = 0;
  for (size_t r = 0; r < rings.size(); ++r) {
    if (rings[r].marked || !shapeMarked[size_t(Find(parent, int32_t(r)))]) continue;
    PSPoint* p = rings[r].first;
    PSPoint* q = p;
    do {
      q->flags |= PSPointFlags::Marker;
      q = q->next;
    } while (q != p);
    if (added) added->push_back(p);
    ++newly;
  }
  return newly;
}

}  // namespace velmar
