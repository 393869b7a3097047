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

namespace {

bool OddField2(const PSPoint* p) {
  return ((p->flags & PSPointFlags::Layer2Field) >> PSPointFlags::Layer2Shift) % 2 == 1;
}

// In a classified list whose first operand is one merged layer of rings:
// judges each hole (a clockwise ring) by the material of its shape, which
// lies outside the ring. Along an edge that lies on the other operand's
// boundary, the other operand then counts as touching from outside when it
// lies inside the hole's ring, not when it lies on the material's side.
void JudgeHolesByMaterial(PSList& list) {
  for (PSPoint* p = list.head; p; p = p->link) {
    if (p->flags & (PSPointFlags::Visited | PSPointFlags::SecondLayer)) continue;
    __int128 area2 = 0;
    PSPoint* q = p;
    do {
      q->flags |= PSPointFlags::Visited;
      const PSPoint* r = q->next;
      area2 += __int128(int64_t(q->x)) * r->y - __int128(int64_t(r->x)) * q->y;
      q = q->next;
    } while (q != p);
    if (area2 >= 0) continue;
    do {
      if (OddField2(q)) q->flags ^= PSPointFlags::RingAbutting;
      q = q->next;
    } while (q != p);
  }
  MaskFlags(list, ~int(PSPointFlags::Visited));
}

// SplitInside; when within is not null (the rings one merged layer without
// open chains), the rings are split as shapes: a hole is judged by the
// material of its shape (JudgeHolesByMaterial), and the stretches of the
// enclosing layer's boundary that run through the material of the rings
// (the rings' layer on both sides, the enclosing layer on one side only)
// are appended to within, each from its start to its end in ring order.
// Returns whether the classification put a vertex into any edge: the sweep
// splits every edge where another crosses it, so without one no edge of
// the rings crosses an edge of the enclosing layer.
bool Split(PSList& rings, PSList& enclosing, PSList* inside, PSList* outside,
           std::vector<Box>* within) {
  if (rings.IsEmpty()) {
    ClearPointList(rings);
    return false;
  }
  // The enclosing layer is the second operand of the classification; a
  // copy is marked so that the caller's list keeps its flags.
  ScratchList both;
  CopyPointList(enclosing, both.list);
  SetFlags(both.list, PSPointFlags::SecondLayer);
  SpliceList(both.list, rings);
  ClassifyPoints(both.list);
  bool split = false;
  for (const PSPoint* p = both.list.head; p && !split; p = p->link)
    split = (p->flags & PSPointFlags::SplitVertex) != 0;
  if (within) JudgeHolesByMaterial(both.list);
  // One pass judges each ring once for both lists.
  if (inside)
    RelationalSelect(both.list, *inside, RelationalCode::Inside, false, outside);
  else if (outside)
    RelationalSelect(both.list, *outside, RelationalCode::Inside, true);
  if (!within) return split;
  for (const PSPoint* p = both.list.head; p; p = p->link) {
    const PSPoint* q = p->next;
    if (q && (p->flags & PSPointFlags::SecondLayer) &&
        ((p->flags & PSPointFlags::Layer1Field) >> PSPointFlags::Layer1Shift) == 2 &&
        OddField2(p))
      within->push_back(Box(p->x, p->y, q->x, q->y));
  }
  return split;
}

}  // namespace

void SplitInside(PSList& rings, PSList& enclosing, PSList* inside,
                 PSList* outside) {
  Split(rings, enclosing, inside, outside, nullptr);
}

void SplitEnclosed(PSList& rings, PSList& enclosing, PSList& inside,
                   PSList& outside) {
  // The enclosing layer's boundary running through the material of a shape
  // leaves a part of the shape outside the layer, though every edge of the
  // shape lies inside it: the shape covers a hole of the layer.
  std::vector<Box> within;
  const bool shapes = !HasOpenChains(rings) && !HasOpenChains(enclosing);
  const bool split = Split(rings, enclosing, &inside, &outside, shapes ? &within : nullptr);
  if (inside.IsEmpty() || enclosing.IsEmpty() || HasOpenChains(inside) ||
      HasOpenChains(enclosing))
    return;
  int32_t moved = 0;
  // A ring with an edge crossing the enclosing layer's boundary leaves the
  // layer, though its vertices may all lie inside it. The classification
  // splits every crossing, so a list it split nowhere has none to look for.
  if (split) {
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
  moved += MarkWholeShapes(both, 2, 0, nullptr, &within);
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
