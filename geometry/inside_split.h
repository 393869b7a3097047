// The split of a layer's rings by whether each lies inside the polygons of
// an enclosing layer: the first step of the enclosure checks, whose rings
// outside the enclosing layer are violations as a whole.
#pragma once

#include "geometry/point_system.h"

namespace velmar {

// Copies every ring of `rings` that lies inside the polygons of
// `enclosing` (relational INSIDE) onto *inside and every other ring onto
// *outside (either may be null: those rings are dropped). `rings` is
// consumed (left empty); `enclosing` is left unchanged, unflagged, and may
// be empty (then every ring is outside). The copies are the input rings
// vertex for vertex, with flags 0.
void SplitInside(PSList& rings, PSList& enclosing, PSList* inside,
                 PSList* outside);

// SplitInside for the enclosure checks, whose rings outside the enclosing
// layer are reported whole: a ring the classification takes as inside is
// moved to outside when an edge of the enclosing layer crosses one of its
// edges (their interiors meet in one point, the ends of each lying
// strictly on both sides of the other's line). The classification rounds
// crossings to the grid, which can pull an edge that leaves the enclosing
// layer by less than a unit back onto its boundary; the crossing test is
// exact. The enclosing layer is taken as merged (no two of its shapes
// overlap), so that every crossing of its boundary is a step out of it.
// The rings are taken as one merged layer, and a shape (an outline with
// its holes) is judged as one: when any of its rings is outside, all of
// them are; so is a shape whose material the enclosing layer's boundary
// runs through (a shape covering a hole of the enclosing layer, all its
// edges inside). A hole is judged by the material around it: a hole of
// the enclosing layer inside it, along its edges or not, is no part of
// the shape. Lists with open chains are split as SplitInside splits them.
void SplitEnclosed(PSList& rings, PSList& enclosing, PSList& inside,
                   PSList& outside);

}  // namespace velmar
