#include "geometry/inside_split.h"

#include <algorithm>
#include <vector>

#include "geometry/edge_index.h"
#include "geometry/op_codes.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/relational.h"
#include "geometry/ring_shapes.h"
#include "geometry/segment_geometry.h"

namespace velmar {

void SplitInside(PSList& rings, PSList& enclosing, PSList* inside,
                 PSList* outside) {
  if (rings.IsEmpty()) {
    ClearPointList(rings);
    return;
  }
  // The enclosing layer is the second operand of the classification; a
  // copy is marked so that the caller's list keeps its flags.
  ScratchList both;
  CopyPointList(enclosing, both.list);
  SetFlags(both.list, PSPointFlags::SecondLayer);
  SpliceList(both.list, rings);
  ClassifyPoints(both.list);
  if (inside)
    RelationalSelect(both.list, *inside, RelationalCode::Inside, false);
  if (outside)
    RelationalSelect(both.list, *outside, RelationalCode::Inside, true);
}

void SplitEnclosed(PSList& rings, PSList& enclosing, PSList& inside,
                   PSList& outside) {
  SplitInside(rings, enclosing, &inside, &outside);
  if (inside.IsEmpty() || enclosing.IsEmpty() || HasOpenChains(inside) ||
      HasOpenChains(enclosing))
    return;
  int32_t moved = 0;
  {
    const EdgeBandIndex index(enclosing);
    std::vector<Box> pieces, whole;
    for (PSPoint* p = inside.head; p; p = p->link) {
      if (p->flags & PSPointFlags::Visited) continue;
      bool crosses = false;
      PSPoint* q = p;
      do {
        q->flags |= PSPointFlags::Visited;
        const PSPoint* r = q->next;
        if (!crosses) {
          const Box e(q->x, q->y, r->x, r->y);
          // The edge's box grown by a unit: every edge crossing it overlaps
          // that box beyond touching.
          const WideBox query(int64_t(std::min(q->x, r->x)) - 1, int64_t(std::min(q->y, r->y)) - 1,
                              int64_t(std::max(q->x, r->x)) + 1, int64_t(std::max(q->y, r->y)) + 1);
          pieces.clear();
          whole.clear();
          index.CollectEdges(query, nullptr, pieces, &whole);
          crosses = std::any_of(whole.begin(), whole.end(),
                                [&](const Box& f) { return CrossProperly(e, f); });
        }
        q = q->next;
      } while (q != p);
      if (!crosses) continue;
      ++moved;
      do {
        q->flags |= PSPointFlags::Marker;
        q = q->next;
      } while (q != p);
    }
    MaskFlags(inside, ~int(PSPointFlags::Visited));
  }
  // A shape is judged as one: an outline or hole that leaves the enclosing
  // layer takes the other rings of its shape with it.
  SetFlags(outside, PSPointFlags::Marker);
  PSList* both[] = {&inside, &outside};
  moved += MarkWholeShapes(both, 2, 0);
  if (moved != 0) {
    MovePointsIf(inside, outside,
                 [](const PSPoint* p) { return (p->flags & PSPointFlags::Marker) != 0; });
    inside.ringCount -= moved;
    outside.ringCount += moved;
  }
  MaskFlags(outside, 0);
  MaskFlags(inside, 0);
}

}  // namespace velmar
