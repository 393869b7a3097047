// Segment geometry: rounding rules, feet of perpendiculars, the band
// quadrilateral with its containment test and segment clipping, and circles
// as vertex rings, and the routines of a `Box` read as the directed segment
// (x1, y1) -> (x2, y2).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/box.h"
#include "foundation/rounding.h"

namespace velmar {

// The square root of 2 used for 45-degree steps, and the tolerance with
// which an oblique crossing point may stray outside the segments' boxes.
inline constexpr double kSqrt2 = 1.4142135623730951;
inline constexpr double kCrossingTolerance = 1.1920928955078125e-07;  // 2^-23

// Half up: floor(v + 0.5). Crossing points, line intersections and
// interpolation at a given abscissa use it.
long double RoundHalfUp(long double v);
// The value b at abscissa w on the line through (a1, b1) and (a2, b2),
// a1 != a2, exactly rounded half up (floor(v + 0.5), in 128 bits). Throws
// Error(..., "DRC") when a1 == a2 or when it does not fit into int32; with
// w between a1 and a2 it lies between b1 and b2 and always fits.
int32_t InterpolateHalfUp(int32_t a1, int32_t b1, int32_t a2, int32_t b2,
                          int32_t w);
// An integral value as a coordinate; throws Error(..., "DRC") when it does
// not fit into int32 (the result would otherwise wrap silently).
int32_t ToCoord(long double v);
int32_t ToCoord(int64_t v);

// Segment classes of a `Box` read as a segment. A zero-length segment is
// both vertical and horizontal.
inline bool IsVertical(const Box& s) { return s.x1 == s.x2; }
inline bool IsHorizontal(const Box& s) { return s.y1 == s.y2; }
// |dx| = |dy| and neither is zero.
inline bool Is45(const Box& s) {
  int64_t dx = int64_t(s.x2) - s.x1, dy = int64_t(s.y2) - s.y1;
  return dx != 0 && (dx == dy || dx == -dy);
}

// Routines of a `Box` read as the directed segment (x1, y1) -> (x2, y2).
// (min, min, max, max) of the two ends.
Box Normalized(const Box& seg);
// The y of the segment's line at abscissa x: y1 for a horizontal segment,
// the end's y at an end's x, otherwise interpolated half up. A vertical
// segment must not be asked at any x other than x1.
int32_t YAt(const Box& seg, int32_t x);
// Squared distance from (px, py) to the closed segment, exact.
long double DistanceSquared(const Box& seg, int32_t px, int32_t py);
// Distance of (px, py) from the segment's line, positive on its right.
long double SignedDistance(const Box& seg, double px, double py);
// The point d along the segment from its start.
void PointAlong(const Box& seg, int32_t d, int32_t& x, int32_t& y);
// The point d beyond the end (atEnd) or before the start.
void OffsetPoint(const Box& seg, int32_t d, bool atEnd, int32_t& x,
                 int32_t& y);
// Moves both ends outwards by d along the segment (inwards for d < 0).
void Lengthen(Box& seg, int32_t d);
// Moves the segment by d to its right (left for d < 0).
void ShiftPerpendicular(Box& seg, int32_t d);
Box Shifted(const Box& seg, int32_t d);

// A point or segment in 64 bits: the bounds and bands derived from a
// segment, which may reach past the int32 range although no vertex of a
// result lies there (an edge within the rule distance of the end of the
// range).
struct WidePoint {
  int64_t x = 0;
  int64_t y = 0;
  friend constexpr bool operator==(const WidePoint&, const WidePoint&) = default;
};
struct WideSegment {
  int64_t x1 = 0;
  int64_t y1 = 0;
  int64_t x2 = 0;
  int64_t y2 = 0;
};
// A search box in 64 bits, (x1, y1) its low and (x2, y2) its high corner:
// the bounds of a band that may reach past the int32 range. The tests take
// the indexed boxes, which always lie inside the range.
struct WideBox {
  int64_t x1 = 0;
  int64_t y1 = 0;
  int64_t x2 = 0;
  int64_t y2 = 0;

  WideBox() = default;
  constexpr WideBox(int64_t ax1, int64_t ay1, int64_t ax2, int64_t ay2)
      : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}
  explicit constexpr WideBox(const Box& b) : x1(b.x1), y1(b.y1), x2(b.x2), y2(b.y2) {}

  constexpr void Extend(const WideBox& o) {
    if (o.x1 < x1) x1 = o.x1;
    if (o.y1 < y1) y1 = o.y1;
    if (o.x2 > x2) x2 = o.x2;
    if (o.y2 > y2) y2 = o.y2;
  }
  // Whether every side lies inside the int32 range.
  constexpr bool InRange() const {
    return x1 >= INT32_MIN && y1 >= INT32_MIN && x2 <= INT32_MAX && y2 <= INT32_MAX;
  }
  // As Box::Overlaps (open) and Box::Contains (closed) against a box.
  constexpr bool Overlaps(const Box& o) const {
    return x1 < o.x2 && o.x1 < x2 && y1 < o.y2 && o.y1 < y2;
  }
  constexpr bool Contains(const Box& o) const {
    return x1 <= o.x1 && o.x2 <= x2 && y1 <= o.y1 && o.y2 <= y2;
  }
};
// Shifted, OffsetPoint and YAt in 64 bits: the same values, never out of
// range. A wide segment's ends lie within 2^32 of zero.
WideSegment ShiftedWide(const Box& seg, int32_t d);
WideSegment ShiftedWide(const WideSegment& seg, int32_t d);
int64_t YAtWide(const WideSegment& seg, int64_t x);
void OffsetPointWide(const Box& seg, int32_t d, bool atEnd, int64_t& x,
                     int64_t& y);
void OffsetPointWide(const WideSegment& seg, int32_t d, bool atEnd, int64_t& x,
                     int64_t& y);
// SegmentFoot of a segment in 64 bits, without the range check: the foot
// of a point beyond an end of an oblique segment may lie past the range.
void SegmentFootWide(const WideSegment& seg, int64_t px, int64_t py,
                     int64_t& fx, int64_t& fy);
// MeetsBox against a window that may reach past the int32 range: the same
// clipping as for the window's part inside the range, but a segment on an
// end of the range lies inside a window reaching past it, not on its
// boundary.
bool MeetsBox(Box& seg, const WideBox& window);
// Crossing point of the two segments' lines; false when parallel.
bool SegmentIntersect(const Box& seg, const Box& other, double& x, double& y);
// -1 when the segments do not meet, 0 when collinear, 1 with the meeting
// point rounded half up.
int SegmentCrossing(const Box& seg, const Box& other, int32_t& x, int32_t& y);
// 1 with the two crossings of the segment's line with the circle, else 0.
int CircleCrossings(const Box& seg, int32_t cx, int32_t cy, int32_t r,
                    int32_t& xa, int32_t& ya, int32_t& xb, int32_t& yb);
// 1 left of the segment, -1 right, 0 on its line or when the projection of
// p falls at or beyond the end.
int Side(const Box& seg, const Point& p);
// Clips the segment in place to the closed window; false when it misses
// the window or only touches its boundary (it may be partly clipped then).
bool MeetsBox(Box& seg, const Box& window);

// Parallel test of two segments used by the clipping and the violation
// regions: a horizontal: b horizontal; a vertical: b vertical; otherwise the
// exact integer products dy_a * dx_b and dx_a * dy_b are equal.
bool SegmentsParallel(const Box& a, const Box& b);

// Whether the directed segments a and b run the same way: a positive dot
// product of their directions (exact, in 128 bits). In a distance check a
// partner running its owner's way has its outside turned away from it: the
// stretch between them is the partner's inside, not a gap.
inline bool RunSameWay(const Box& a, const Box& b) {
  return __int128(int64_t(a.x2) - a.x1) * (int64_t(b.x2) - b.x1) +
             __int128(int64_t(a.y2) - a.y1) * (int64_t(b.y2) - b.y1) >
         0;
}

// Whether the segments meet in one point inside both (not an end of
// either): the ends of each lie strictly on both sides of the other's line
// (exact, in 128 bits).
bool CrossProperly(const Box& a, const Box& b);

// The foot of (px, py) on the segment's line: (x1, py) for a vertical
// segment, (px, y1) for a horizontal one, otherwise the projection with
// each offset from the start rounded half away from zero. The oblique case
// needs a segment of non-zero length.
Point SegmentFoot(const Box& seg, int32_t px, int32_t py);

// Quadrilateral V0..V3 with edges V0-V1, V1-V2, V2-V3, V3-V0; producers
// build it counter-clockwise.
struct Quad {
  Point v[4];

  // 2 strictly inside (strictly left of every edge), 0 strictly right of
  // some edge, 1 otherwise (on the boundary).
  int Contains(int32_t x, int32_t y) const;
};

// A quadrilateral whose vertices may lie outside the int32 range (a band
// reaching past it); the same tests as Quad.
struct WideQuad {
  WidePoint v[4];

  int Contains(int64_t x, int64_t y) const;
};

// Replaces the segment by its part inside the quadrilateral (direction
// kept) and returns true; false with the segment unchanged when no part
// lies inside beyond touching, or when the segment runs along an edge line.
// The part's ends lie on the segment: they are coordinates whatever the
// quadrilateral's range.
bool ClipSegmentToQuad(const Quad& quad, Box& segment);
bool ClipSegmentToQuad(const WideQuad& quad, Box& segment);

// A circle and its polygon. `count` is the requested vertex count before
// ToPolygon and the actual count afterwards; `vertices` holds `count`
// points, counter-clockwise from (cx + radius, cy).
struct Circle {
  int32_t cx = 0;
  int32_t cy = 0;
  int32_t radius = 0;
  int32_t count = 0;
  std::unique_ptr<Point[]> vertices;

  // Rounds the count (RoundedCircleCount), allocates the array and fills
  // it with the polygon.
  void ToPolygon();
  // Doubles a filled array of m vertices to 2m in place (room for 2m).
  void Subdivide(int32_t m);
};

// The vertex count ToPolygon uses for a requested count: n <= 2 gives 3,
// otherwise a * 2^k with a in {3, 4} found by halving (rounding up).
// Throws Error(..., "DRC") when the result does not fit into int32.
int32_t RoundedCircleCount(int32_t n);

}  // namespace velmar
