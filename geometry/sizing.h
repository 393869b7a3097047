// Sizing: every edge of a polygon set moved sideways by one signed size and
// each ring rebuilt from the moved edges. A positive size moves an edge to
// the right-hand side of its direction, so counter-clockwise rings grow and
// clockwise rings (holes) shrink. The rebuilt rings may overlap or contain
// turned-over pieces; they become a clean polygon set after a merge
// (BooleanSweep code 0), which keeps the regions of positive winding.
//
// At a sharp vertex the two moved edges meet far away: the spike is cut by
// the square of half-size |size| centred on the input vertex (a corner cut).
// Smoothing first moves sharp vertices of the opposite turning sense that
// have an edge shorter than |size|.
#pragma once

#include <cstdint>

#include "foundation/box.h"
#include "geometry/point_system.h"

namespace velmar {

// Sizes every closed ring of input and appends the sized rings to output
// (ring count of output unchanged). Open chains are left out. With smooth
// set, SmoothAcute runs on the input first (it may move input vertices).
// Every input ring vertex reached gets PSPointFlags::Visited, left set.
// A vertex whose two edges run on in one line emits nothing; where they
// double back, both moved edge ends are emitted (a flat cap). The moved
// edges and the points that tell a vertex's sharpness are computed in 64
// bits and may lie past the int32 range. A ring whose work still leaves
// the range (a mitre point, a corner cut next to an end) is sized moved to
// the middle of the range and moved back, as sizing works on coordinate
// differences; where that ring then passes an end it is clipped to the
// range (only its crossings with the range's sides are rounded), except a
// counter-clockwise ring grown by a positive size, which throws Error
// ("DRC", "Coordinate out of range"): past the range only such a ring
// leaves a region of positive winding. A ring that the size shrinks away
// (no wider than twice the shrink on one axis) gives nothing where its
// offset would leave the range. A ring whose work leaves the range in its
// middle too (the mitre point of a very thin sharp vertex, some 10^12
// units off) is built exactly there from its edges' bands and the pieces
// where moved edges part, a piece whose mitre point lies past the range
// cut by the corner cut's square (smoothing) or by the range; the rules
// for what passes an end stay as above. A size of INT32_MIN
// shrinks every counter-clockwise ring away and reports a clockwise one.
void SizeList(PSList& input, PSList& output, int32_t size, int smooth);

// SizeList for callers that use of the sized rings only what lies in the
// int32 range (a layer grown to cut results, which lie in it): a
// counter-clockwise ring that a positive size grows past an end of the
// range is clipped to the range like the others, where SizeList reports
// it. Both throw Error ("DRC") where a ring that leaves the range, widened
// by |size|, spans more than the range on one axis.
void SizeListInRange(PSList& input, PSList& output, int32_t size, int smooth);

// Moves, in place, every sharp vertex of the sense that corner cuts leave
// alone and that has an edge shorter than |size| to the foot of the
// perpendicular from its shorter edge's far end; returns how many moved
// (then the list is simplified with tolerance 0). A vertex stays where that
// foot, rounded, would turn the vertex at its longer edge's far end from
// the cut sense to the other, and where the move puts a new edge across an
// edge of the layer (the ring, for SmoothAcuteRing) or through a vertex of
// it whose edge runs into the triangle the move cuts off or adds; in a
// layer (a ring) with an any-angle edge, also where the vertex beyond
// either edge's far end lies inside that triangle. Rings only.
int32_t SmoothAcute(PSList& list, int32_t size);
// The same for the one ring through `ring`, then SimplifyRingAt on it.
int32_t SmoothAcuteRing(PSList& list, PSPoint* ring, int32_t size);

// Offsets the ring through `ring` without smoothing or corner cuts and
// appends it to output (`list` is not used).
void OffsetRing(PSList& list, PSPoint* ring, PSList& output, int32_t size);

// Working state of one ring under construction: the new points are pushed
// at the head of `work`; first and last are the ends of the chain so far.
struct SizingRing {
  PSList* work = nullptr;
  PSPoint* first = nullptr;
  PSPoint* last = nullptr;
};

// Corner cuts of a sharp vertex v (previous p, next n) by the square of
// half-size a > 0 around v: incoming is the moved incoming edge (its end is
// the offset intersection), outgoing the moved outgoing edge. The cut's
// points are linked after the ring's last point.
void BuildGrowCorner(PSList& input, SizingRing& ring, int32_t a,
                     const PSPoint* p, const PSPoint* v, const PSPoint* n,
                     const Box& incoming, const Box& outgoing);
void BuildShrinkCorner(PSList& input, SizingRing& ring, int32_t a,
                       const PSPoint* p, const PSPoint* v, const PSPoint* n,
                       const Box& incoming, const Box& outgoing);
// The corner cut of a sharp vertex as sizing makes it: where rounding put
// the offset intersection across the square's top or bottom line, the
// region is read at the exact crossing of the moved edges movedA and movedB
// (incoming and outgoing run from a point on each to the rounded
// intersection); with exactCuts, a point farther behind an any-angle
// edge's exact moved line than rounding can move it is taken on that line.
// shrink selects the shrink cut. Each point is held to the square (a side
// crossed beyond its end gives that end), and the points are linked after
// the ring's last point, one equal to the point before it left out.
void BuildCornerCut(SizingRing& ring, int32_t a, const PSPoint* p,
                    const PSPoint* v, const PSPoint* n, const Box& incoming,
                    const Box& outgoing, const Box& movedA, const Box& movedB,
                    bool shrink, bool exactCuts);

// Removes isolated turned-over edges (start point flagged
// PSPointFlags::Marker) of the one ring held by `ring`; clears every mark.
void RemoveTurnedEdges(PSList& ring, int32_t size);

}  // namespace velmar
