// Shapes of a merged layer: an outline (a counter-clockwise ring) with the
// holes (clockwise rings) inside it, judged as one by the checks that
// report whole shapes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/box.h"
#include "geometry/point_system.h"

namespace velmar {

// Spreads the marks of rings to their whole shapes. The rings of the lists
// whose points lack the flag `skip` form one merged layer (rings that do
// not cross; outlines counter-clockwise, holes clockwise, the material on
// the left of every edge). A ring holding a point flagged Marker marks its
// shape: afterwards every point of every other ring of a marked shape
// carries Marker (the marked rings keep their marks as they were), and the
// first point (in link order) of each ring so marked is appended to *added
// when added is not null.
//
// Each hole joins the ring of the edge directly below its lowest-leftmost
// vertex (just right of that vertex, below the hole's lower edge there lies
// material of its own shape, bounded underneath by an outline or another
// hole of that shape); holes joined in a chain lead to their outline. One
// sweep over the edges in x, with the edges crossing the sweep line kept in
// a balanced tree ordered by height: O(n log n) in the number of edges.
// Open chains take no part. Returns the number of rings newly marked.
//
// Each segment of *within (of positive length, either way round) lies in
// the material of a shape, off its boundary except at its ends: that shape
// is marked as well, found in the same sweep by the edge directly below
// the segment just right of its left end (of a vertical segment: just
// right of its lower end, straight up).
int32_t MarkWholeShapes(PSList* const* lists, int listCount, uint16_t skip,
                        std::vector<PSPoint*>* added = nullptr,
                        const std::vector<Box>* within = nullptr);

}  // namespace velmar
