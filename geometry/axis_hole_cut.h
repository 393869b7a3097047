// Cutting holes open in a list whose edges are all axis-parallel.
//
// The hole cut of the scan sweep (ScanSweep with code 25) hangs every hole
// from the edge just above its start vertex in the sweep's active order at
// the end of the start's column (where that edge runs forward and another
// ring's edge lies on it, two rings abutting there, from the next edge on
// that line that runs backward). With axis-parallel edges that order is the
// order of the horizontal edges by height, and the cuts change neither which
// edges are active nor their heights (a cut edge keeps its line and its right
// end). So the edge above every hole can be found first, by heights alone,
// and the cuts made afterwards in the sweep's order (within a column the
// order in which the nodes of the holes' upper edges first joined the
// column, which follows the sweep's reuse of freed nodes): the same links and
// the same new vertices, pushed in the same order, as the sweep gives.
#pragma once

#include <cstdint>

#include "foundation/scratch_array.h"
#include "geometry/point_system.h"
#include "geometry/rect_sweep.h"
#include "geometry/ring_reading.h"

namespace velmar {

// Cuts the holes of a list sorted by (x, then y), whose hole start vertices
// carry PSPointFlags::HoleStart (SelectHoles), exactly as ScanSweep(list,
// out, BooleanOpCode::CutHoles, false) does, and returns true. Returns false
// and leaves the list as it was when the result could differ from the
// sweep's or the case is not one this cut handles: an edge that is not
// axis-parallel, a flagged vertex that is not the upper left corner of a
// clockwise turn (right along the top, down the left side), another active
// horizontal edge at the height of a hole start, several at the height
// above it after the last of them to enter has left (the sweep holds edges
// at one height in the order they entered, and the pass keeps only the
// last), or a column with more than a few vertical edges at once.
// Simplifying is left to the caller, as after the sweep.
bool CutAxisParallelHolesOpen(PSList& list);

// CutAxisParallelHolesOpen followed by Simplify(list, 0), for a list whose
// rings all turn at every vertex and have no edge of length 0: only the
// vertices around the cuts are looked at (and the chain walked once more
// when some go), with the same result, vertex for vertex and in the same
// link order. False, with the list as it was, where the cut refuses.
bool CutAxisParallelHolesOpenSimplified(PSList& list);

// The whole hole cut of BooleanSweep (code CutHoles, no output list) for an
// axis-parallel list, whose rings are read once here: the holes are found
// (no flags needed) and the list is sorted if it is not, then only the
// holes and the rings around them are swept, cut and simplified, with the
// same result, vertex for vertex and in the same link order, as selecting
// the holes, sorting, cutting the whole list and simplifying it. Rings that
// are no holes and lie where no hole reads an edge are left as they are;
// so they must be simple already (else the whole list is simplified after
// the cut). Where the holes and the rings around them hold much of the
// list, or their cut cannot be told from them alone, the whole list is cut
// (by the scan sweep where CutAxisParallelHolesOpen refuses). Returns true
// when done, also for a list without holes (left as it is); false, with
// the list as it was, for a list that holds an open chain, a slanted edge
// or vertices flagged HoleStart or Deleted.
bool CutAxisParallelHolesLocally(PSList& list);

// The rings of a list as a writer walks them: each ring from its first
// vertex on the link chain, following next, the rings in the order of
// those vertices (RingReading::ForEachRing). complete tells that they hold
// every ring of the list. deletedLeft tells that the vertices a cut of the
// whole list took off are still on the link chain, flagged Deleted and on
// no ring: the walk that counts the rings next takes them off as it passes
// (it walks the chain anyway, and a purge of its own would be one more
// walk along a chain that lies all over memory). Only where the rings are
// not complete.
struct ChainRings : RingReading {
  bool complete = false;
  bool deletedLeft = false;

  void Clear() {
    RingReading::Clear();
    complete = false;
    deletedLeft = false;
  }
};

// CutAxisParallelHolesLocally, the same result, that also leaves in rings
// (replacing what it held) the rings of the list as it is afterwards, where
// its own walks can tell them: the walk that finds the holes reads every
// ring, and after the cut only the rings the cuts made are read again
// (also after a cut of the whole list, while the holes hold at most a
// quarter of its points). Where they cannot be told so (the cut refuses,
// the list was not sorted, the holes hold more, or a ring was not simple
// before), rings is left empty and not complete, and the vertices taken
// off may be left on the chain (deletedLeft).
bool CutAxisParallelHolesLocally(PSList& list, ChainRings* rings);

// The hole cut of BooleanSweep (code CutHoles, no output list) for a list
// that holds the pieces of a chop and nothing else, whose rings were
// followed as the chop's sweeps made them (ChopGatheredRings with pieces):
// the holes are told from those records instead of a walk along every
// ring, with the same result, vertex for vertex and in the same link
// order. Returns true when done (a list without holes is left as it is);
// false, with the list as it was, where the records do not settle the cut
// (a ring chopped another way, two vertices at a ring's upper left place)
// or the holes are few enough to be cut where they lie: the caller then
// runs BooleanSweep's hole cut. With deletedLeft, the vertices taken off
// may be left on the link chain as ChainRings::deletedLeft says, and
// *deletedLeft tells whether they were.
bool CutChopPiecesOpen(PSList& list, const ChopPieceRings& pieces,
                       bool* deletedLeft = nullptr);

}  // namespace velmar
