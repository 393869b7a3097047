#include "geometry/ring_shapes.h"

#include <algorithm>

#include "foundation/avl_tree.h"
#include "geometry/point_list_order.h"

namespace velmar {

namespace {

// A non-vertical edge of a ring, from its left end to its right end (from:
// the ring's vertex at the left end; above: the ring runs from left to
// right, with its material above the edge), or a segment inside a shape
// (ring -1, from null), a vertical one from its lower end to its upper end.
struct ShapeEdge {
  Point left;
  Point right;
  const PSPoint* from;
  int32_t ring;
  bool above;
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
// heights just right of x: by the height at x, then by the slope; 0 when
// they run on one line there. Exact: the heights are fractions with the
// edges' x extents as denominators.
int CompareLineAt(int64_t x, const ShapeEdge& e, const ShapeEdge& f) {
  if (e.left.x == e.right.x || f.left.x == f.right.x) {
    // A vertical segment inside a shape (at most one is compared, against
    // the edges of rings) stands for its lower end with a direction
    // straight up: above every edge through that end.
    const bool eUp = e.left.x == e.right.x;
    const ShapeEdge& v = eUp ? e : f;
    const ShapeEdge& o = eUp ? f : e;
    const int64_t odx = int64_t(o.right.x) - o.left.x, ody = int64_t(o.right.y) - o.left.y;
    const __int128 oy = __int128(o.left.y) * odx + __int128(ody) * (x - o.left.x);
    const int below = oy <= __int128(v.left.y) * odx ? -1 : 1;  // o against v
    return eUp ? -below : below;
  }
  const int64_t edx = int64_t(e.right.x) - e.left.x, edy = int64_t(e.right.y) - e.left.y;
  const int64_t fdx = int64_t(f.right.x) - f.left.x, fdy = int64_t(f.right.y) - f.left.y;
  const __int128 ey = __int128(e.left.y) * edx + __int128(edy) * (x - e.left.x);
  const __int128 fy = __int128(f.left.y) * fdx + __int128(fdy) * (x - f.left.x);
  const __int128 a = ey * fdx, b = fy * edx;
  if (a != b) return a < b ? -1 : 1;
  const __int128 se = __int128(edy) * fdx, sf = __int128(fdy) * edx;
  if (se != sf) return se < sf ? -1 : 1;
  return 0;
}

// CompareLineAt, with edges on one line in a fixed order.
int CompareAt(int64_t x, const ShapeEdge& e, const ShapeEdge& f) {
  if (const int c = CompareLineAt(x, e, f)) return c;
  // On one line. A segment inside a shape lies below the edges of rings on
  // its line: the material it runs through is that of the ring bounded by
  // the edge below the line, not that of a ring which only touches it
  // there (possible only where rings overlap). Edges of rings keep the
  // order in which they were gathered, ring by ring in list order. Never
  // decided by where the edges lie in memory: the segments and the edges
  // are held in separate arrays.
  if ((e.ring < 0) != (f.ring < 0)) return e.ring < 0 ? -1 : 1;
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
                        std::vector<PSPoint*>* added, const std::vector<Box>* within) {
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
          const PSPoint* from = fwd ? q : r;
          const PSPoint* to = fwd ? r : q;
          edges.push_back(
              ShapeEdge{Point(from->x, from->y), Point(to->x, to->y), from, ring, fwd, nullptr});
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
          if (e.from != low) continue;
          if (lower < 0) {
            lower = int32_t(k);
          } else {
            const ShapeEdge& o = edges[size_t(lower)];
            const __int128 turn =
                __int128(int64_t(o.right.x) - low->x) * (int64_t(e.right.y) - low->y) -
                __int128(int64_t(o.right.y) - low->y) * (int64_t(e.right.x) - low->x);
            if (turn < 0) lower = int32_t(k);
          }
        }
      }
      if (lower >= 0) anyHole = true;
      anyMarked = anyMarked || marked;
      rings.push_back(ShapeRing{p, marked, lower});
    }
  }
  for (int l = 0; l < listCount; ++l) MaskFlags(*lists[l], ~int(PSPointFlags::Visited));
  // The segments inside shapes, as edges of no ring.
  std::vector<ShapeEdge> probes;
  if (within) {
    probes.reserve(within->size());
    for (const Box& s : *within) {
      if (s.x1 == s.x2 && s.y1 == s.y2) continue;
      const bool fwd = s.x1 < s.x2 || (s.x1 == s.x2 && s.y1 < s.y2);
      probes.push_back(ShapeEdge{fwd ? Point(s.x1, s.y1) : Point(s.x2, s.y2),
                                 fwd ? Point(s.x2, s.y2) : Point(s.x1, s.y1), nullptr, -1,
                                 false, nullptr});
    }
  }
  if (probes.empty() && (!anyMarked || !anyHole)) return 0;

  std::vector<int32_t> parent(rings.size());
  for (size_t r = 0; r < rings.size(); ++r) parent[r] = int32_t(r);
  // Events: edges entering by their left ends, leaving by their right ends,
  // and the queries, each in x order: the holes' lowest-leftmost vertices
  // (the ring index) and the left ends of the segments inside shapes
  // (-1 - the segment's index).
  std::vector<int32_t> enter(edges.size()), leave(edges.size()), holes;
  for (size_t k = 0; k < edges.size(); ++k) enter[k] = leave[k] = int32_t(k);
  std::sort(enter.begin(), enter.end(), [&](int32_t a, int32_t b) {
    return edges[size_t(a)].left.x < edges[size_t(b)].left.x;
  });
  std::sort(leave.begin(), leave.end(), [&](int32_t a, int32_t b) {
    return edges[size_t(a)].right.x < edges[size_t(b)].right.x;
  });
  for (size_t r = 0; r < rings.size(); ++r)
    if (rings[r].lowerEdge >= 0) holes.push_back(int32_t(r));
  for (size_t k = 0; k < probes.size(); ++k) holes.push_back(-1 - int32_t(k));
  auto holeX = [&](int32_t r) {
    return r < 0 ? probes[size_t(-1 - r)].left.x
                 : edges[size_t(rings[size_t(r)].lowerEdge)].left.x;
  };
  std::sort(holes.begin(), holes.end(), [&](int32_t a, int32_t b) { return holeX(a) < holeX(b); });
  // The rings found directly below a segment inside a shape.
  std::vector<int32_t> hits;

  AVL tree;
  size_t in = 0, out = 0;
  try {
    for (size_t h = 0; h < holes.size();) {
      const int64_t x = holeX(holes[h]);
      // The edges crossing the line just right of x: those that left at or
      // before x are taken out, those that start at or before x put in.
      while (out < leave.size() && edges[size_t(leave[out])].right.x <= x) {
        ShapeEdge& e = edges[size_t(leave[out++])];
        if (e.node) {
          AVL::Remove(tree, e.node);
          e.node = nullptr;
        }
      }
      auto at = [x](void* a, void* b) {
        return CompareAt(x, *static_cast<ShapeEdge*>(a), *static_cast<ShapeEdge*>(b));
      };
      while (in < enter.size() && edges[size_t(enter[in])].left.x <= x) {
        ShapeEdge& e = edges[size_t(enter[in++])];
        if (e.right.x <= x) continue;  // already past
        e.node = AVL::Insert(tree, &e, at);
      }
      for (; h < holes.size() && holeX(holes[h]) == x; ++h) {
        if (holes[h] < 0) {
          // A segment inside a shape: the edge directly below it just right
          // of its left (or lower) end bounds the material of that shape
          // from below. An edge with no material above it there shows a
          // segment off the material (its end moved to the grid where it
          // crossed an edge): it marks nothing.
          // Where rings overlap, edges of rings can run on the segment's
          // line: the segment lies below them, and a ring with an edge
          // there holds no material above the segment, which then lies on
          // its boundary, not in its material.
          ShapeEdge& s = probes[size_t(-1 - holes[h])];
          AVLNode* node = AVL::Insert(tree, &s, at);
          const AVLNode* below = AVL::Prev(node);
          bool inside = below && below->Item<ShapeEdge>()->above;
          for (const AVLNode* n = AVL::Next(node);
               inside && n && CompareLineAt(x, s, *n->Item<ShapeEdge>()) == 0; n = AVL::Next(n))
            inside = n->Item<ShapeEdge>()->ring != below->Item<ShapeEdge>()->ring;
          AVL::Remove(tree, node);
          if (inside) hits.push_back(below->Item<ShapeEdge>()->ring);
          continue;
        }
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
  for (const int32_t r : hits) shapeMarked[size_t(Find(parent, r))] = 1;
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
