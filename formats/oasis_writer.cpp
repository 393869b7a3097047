// OASIS writer: a whole library, cell by cell from its cell data files, and
// the window writer of one cell in memory.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "formats/oasis_file.h"
#include "foundation/error.h"
#include "foundation/search_tree.h"
#include "geometry/clip_tile.h"
#include "layoutdb/cell_record.h"
#include "layoutdb/db_cell.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/lib_db.h"
#include "layoutdb/shape_list.h"

namespace velmar {

namespace {

constexpr const char* kUnit = "OASISOUT";

[[noreturn]] void Fail(const std::string& message) { throw Error(message, kUnit); }

using Ring = std::vector<Point>;

// The ring of a stored polygon, relative to its origin vertex.
Ring PolygonRing(const DBPolygon& polygon) {
  PSList list;
  PSPoint* first = polygon.ToRing(list);
  Ring ring;
  const PSPoint* p = first;
  do {
    ring.push_back({p->x, p->y});
    p = p->next;
  } while (p != nullptr && p != first);
  ClearPointList(list);
  return ring;
}

Box RingBox(const Ring& ring) {
  Box b(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (const Point& p : ring) {
    b.x1 = std::min(b.x1, p.x);
    b.y1 = std::min(b.y1, p.y);
    b.x2 = std::max(b.x2, p.x);
    b.y2 = std::max(b.y2, p.y);
  }
  return b;
}

bool SameVertexSet(Ring a, Ring b) {
  auto less = [](const Point& u, const Point& v) { return u.x != v.x ? u.x < v.x : u.y < v.y; };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

// The CTRAPEZOID type whose shape, with the box's width and height at its
// lower-left corner, is ring (relative to that corner); -1 when none. Each
// type is tried only where its vertices are distinct and its ring convex,
// so that equal vertex sets mean equal shapes.
int CTrapezoidTypeOf(const Ring& ring, int64_t w, int64_t h) {
  struct V { int64_t x, y; };
  for (int t = 0; t <= 23; ++t) {
    bool fits;
    if (t <= 3) fits = w > h;
    else if (t <= 7) fits = w > 2 * h;
    else if (t <= 11) fits = h > w;
    else if (t <= 15) fits = h > 2 * w;
    else if (t <= 19) fits = w == h;
    else if (t <= 21) fits = w == 2 * h;
    else fits = h == 2 * w;
    const size_t n = t >= 16 ? 3 : 4;
    if (!fits || n != ring.size()) continue;
    std::vector<V> v;
    switch (t) {
      case 0: v = {{0, 0}, {w, 0}, {w - h, h}, {0, h}}; break;
      case 1: v = {{0, 0}, {w - h, 0}, {w, h}, {0, h}}; break;
      case 2: v = {{0, 0}, {w, 0}, {w, h}, {h, h}}; break;
      case 3: v = {{h, 0}, {w, 0}, {w, h}, {0, h}}; break;
      case 4: v = {{0, 0}, {w, 0}, {w - h, h}, {h, h}}; break;
      case 5: v = {{h, 0}, {w - h, 0}, {w, h}, {0, h}}; break;
      case 6: v = {{0, 0}, {w - h, 0}, {w, h}, {h, h}}; break;
      case 7: v = {{h, 0}, {w, 0}, {w - h, h}, {0, h}}; break;
      case 8: v = {{0, 0}, {w, 0}, {w, h - w}, {0, h}}; break;
      case 9: v = {{0, 0}, {w, 0}, {w, h}, {0, h - w}}; break;
      case 10: v = {{0, 0}, {w, w}, {w, h}, {0, h}}; break;
      case 11: v = {{0, w}, {w, 0}, {w, h}, {0, h}}; break;
      case 12: v = {{0, 0}, {w, w}, {w, h - w}, {0, h}}; break;
      case 13: v = {{0, w}, {w, 0}, {w, h}, {0, h - w}}; break;
      case 14: v = {{0, 0}, {w, w}, {w, h}, {0, h - w}}; break;
      case 15: v = {{0, w}, {w, 0}, {w, h - w}, {0, h}}; break;
      case 16: v = {{0, 0}, {w, 0}, {0, w}}; break;
      case 17: v = {{0, 0}, {w, w}, {0, w}}; break;
      case 18: v = {{0, 0}, {w, 0}, {w, w}}; break;
      case 19: v = {{0, w}, {w, 0}, {w, w}}; break;
      case 20: v = {{0, 0}, {2 * h, 0}, {h, h}}; break;
      case 21: v = {{0, h}, {h, 0}, {2 * h, h}}; break;
      case 22: v = {{0, 0}, {w, w}, {0, 2 * w}}; break;
      default: v = {{0, w}, {w, 0}, {w, 2 * w}}; break;
    }
    Ring r;
    for (const V& p : v) r.push_back({int32_t(p.x), int32_t(p.y)});
    if (SameVertexSet(r, ring)) return t;
  }
  return -1;
}

bool CTrapezoidUsesWidth(int t) { return t != 20 && t != 21; }
bool CTrapezoidUsesHeight(int t) {
  return !((t >= 16 && t <= 19) || t == 22 || t == 23 || t == 25);
}

enum ShapeRecord { kRectangle, kPolygon, kCTrapezoid, kTrapezoid };

}  // namespace

// --- The file ---------------------------------------------------------------------

void OasisFile::Write() {
  LibDB& lib = *library;
  stream.unit = kUnit;
  // The magic string is exactly 13 bytes, so PutBlock writes it without a terminating zero.
  stream.PutBlock("%SEMI-OASIS\r\n", 13);
  // START record: the version string and the unit as a real, 1e-6 / meterPerUnit, which is
  // database units per micron. For example, meterPerUnit = 1e-9 gives 1000.
  WriteUnsigned(1);
  WriteString("1.0");
  WriteReal(1e-6 / lib.meterPerUnit);
  WriteUnsigned(1);  // table offsets in END

  // A value of -1 marks a cell that gets no CELLNAME or CELL record. WriteCellRecord and the
  // window writer use the table to drop or renumber references to such cells.
  writerReferenceNumbers.assign(lib.cells.size(), -1);
  int64_t next = 0;
  for (size_t id = 0; id < lib.cells.size(); ++id) {
    const DBCell* cell = lib.cells[id];
    // A cell with no valid box is skipped both here and in the body loop, so its name is never
    // written.
    if (cell == nullptr || !cell->box.IsValid()) continue;
    if (cell->name == nullptr) Fail("Cell " + std::to_string(id) + " has no name");
    // Reference numbers are dense and follow id order. For example, with valid cells at ids 0, 2
    // and 3 they get 0, 1 and 2.
    writerReferenceNumbers[id] = next;
    // CELLNAME record with an explicit reference number, the value just assigned.
    WriteUnsigned(4);
    WriteString(*cell->name);
    WriteUnsigned(uint64_t(next));
    ++next;
  }
  // All names come before any cell body, so every reference number a body uses is already defined.
  for (size_t id = 0; id < lib.cells.size(); ++id) {
    if (writerReferenceNumbers[id] < 0) continue;
    // CELL record by reference number; the body follows from the cell's stored data.
    WriteUnsigned(13);
    WriteUnsigned(uint64_t(writerReferenceNumbers[id]));
    WriteCellRecord(lib.cells[id]);
  }
  // The data file is closed only after the last cell, because WriteCellRecord seeks in it for each
  // cell.
  lib.CloseDataFile();

  // END: no name tables, padding to 256 bytes, no validation.
  WriteUnsigned(2);
  // Six tables, each with a zero flag and a zero offset, so no name tables are given.
  for (int i = 0; i < 12; ++i) WriteUnsigned(0);
  WriteString(std::string(240, ' '));
  WriteUnsigned(0);
}

// A null filter or an empty one keeps every layer. Otherwise only the keys in the set pass.
bool OasisFile::WriterKeeps(LayerKey key) const {
  return layerFilter == nullptr || layerFilter->empty() || layerFilter->count(key) != 0;
}

// While WriteCellWindow runs, its map takes the place of the library map. A key that the chosen
// map lacks passes unchanged.
LayerKey OasisFile::WriterKey(LayerKey key) const {
  const std::map<LayerKey, LayerKey>* map = windowMap_ != nullptr ? windowMap_ : layerMap;
  if (map == nullptr) return key;
  auto it = map->find(key);
  return it == map->end() ? key : it->second;
}

void OasisFile::WriteCellRecord(DBCell* cell) {
  // Modal state starts unset for each cell, so its first shape and first reference write every
  // field in full.
  ResetModal();
  LibDB& lib = *library;
  // A cell without stored data still has the CELL record that Write put out, with an empty body.
  if (cell->dbFile == 0 || cell->startPos < 0) return;  // nothing stored
  lib.SeekCellData(cell);
  // The stored record read into a scratch cell: its layers, then its
  // references.
  DBCell scratch;
  scratch.box = cell->box;
  // The reader stops at the cell's endPos and resolves cell ids against the library's cell table.
  CellRecordReader reader(lib.dbStream, cell->endPos, lib.cells);
  // The result tells whether reference records follow the layers in the stored data.
  const bool references = reader.ReadLayers(scratch, false);
  for (auto& [key, layer] : scratch.rawLayers) {
    if (!WriterKeeps(key)) continue;
    const LayerKey mapped = WriterKey(key);
    // Each node is one polygon with its list of placements, so all of them become one record plus
    // a repetition.
    for (CPgonListNode* s = layer.first; s != nullptr; s = s->next) {
      std::vector<Point> at;
      at.reserve(size_t(s->placements.count));
      for (LocListNode* p = s->placements.first; p != nullptr; p = p->next) {
        at.push_back({p->x, p->y});
      }
      if (at.empty()) continue;
      // The filter is checked against the stored key, while the record carries the mapped key.
      WriteShape(PolygonRing(*s->polygon), int(s->polygon->Kind()), at, mapped, true);
    }
  }
  if (!references) return;
  // These two values are carried from one ReadReference call to the next, for every reference of
  // the cell.
  int32_t previousId = 0;
  Point previousOrigin;
  // The loop ends by stream position, not by a count of references.
  while (lib.dbStream.Tell() < cell->endPos) {
    std::unique_ptr<SRef> ref = reader.ReadReference(previousId, previousOrigin);
    if (ref == nullptr) continue;
    // An id beyond the table, or one whose cell got no reference number, gives -1, and the
    // reference is dropped.
    const int64_t number = size_t(ref->CellId()) < writerReferenceNumbers.size()
                               ? writerReferenceNumbers[size_t(ref->CellId())]
                               : -1;
    if (number < 0) continue;
    WriteReference(*ref, int32_t(number));
  }
}

// --- Records ------------------------------------------------------------------------

void OasisFile::WriteLayerFields(uint8_t& info, LayerKey key) {
  // A bit is set when no layer or datatype is in force yet, or when the new one differs. For
  // example, a second shape on the same layer and datatype sets neither 0x01 nor 0x02.
  const uint32_t l = uint32_t(LayerOf(key)), d = uint32_t(DatatypeOf(key));
  if (!IsModalSet(kModalLayer) || layer != l) info |= 0x01;
  if (!IsModalSet(kModalDatatype) || datatype != d) info |= 0x02;
}

// Bits 0x10 and 0x08 ask for x and y. A coordinate equal to the last written geometry position is
// left out.
void OasisFile::WriteXYFields(uint8_t& info, int32_t x, int32_t y) {
  if (x != geometryX) info |= 0x10;
  if (y != geometryY) info |= 0x08;
}

// A single placement, or a call with repeat false, writes no repetition.
void OasisFile::WriteRepetitionOf(const std::vector<Point>& at, bool repeat) {
  if (repeat && at.size() >= 2) WriteRepetitionList(at);
}

void OasisFile::WriteShape(const Ring& ring, int kind, const std::vector<Point>& at,
                           LayerKey key, bool repeat) {
  // Width and height are taken in 64 bits, so a box spanning the whole int32 range cannot
  // overflow.
  const Box b = RingBox(ring);
  const int64_t w = int64_t(b.x2) - b.x1, h = int64_t(b.y2) - b.y1;
  const size_t n = ring.size();
  // Which record.
  bool manhattan = true;
  // The closing edge, from the last vertex back to the first, is tested too.
  for (size_t i = 0; i < n; ++i) {
    const Point& p = ring[i];
    const Point& q = ring[(i + 1) % n];
    if (p.x != q.x && p.y != q.y) manhattan = false;
  }
  Ring relative;
  // The ring is moved relative to its box's lower-left corner, the frame that CTrapezoidTypeOf and
  // the trapezoid test expect.
  for (const Point& p : ring) relative.push_back({p.x - b.x1, p.y - b.y1});
  ShapeRecord record = kPolygon;
  int ctype = -1;
  int64_t deltaAOut = 0, deltaBOut = 0;
  // Four axis-parallel edges make a rectangle, whatever kind the polygon is stored as.
  if (manhattan && n == 4) {
    record = kRectangle;
  } else if (kind == int(PolygonKind::Octangular) && (n == 3 || n == 4) &&
             (ctype = CTrapezoidTypeOf(relative, w, h)) >= 0) {
    record = kCTrapezoid;
  } else if (kind == int(PolygonKind::General) && n == 4) {
    // Two opposite horizontal edges: a horizontal trapezoid.
    for (int first = 0; first < 2; ++first) {
      const Point& a0 = relative[first];
      const Point& a1 = relative[first + 1];
      const Point& c0 = relative[first + 2];
      const Point& c1 = relative[(first + 3) % 4];
      if (a0.y != a1.y || c0.y != c1.y || a0.y == c0.y) continue;
      // The side edges join the left ends and the right ends only when the
      // two horizontal edges run in opposite directions; running the same
      // way, the ring crosses itself and stays a polygon.
      if ((a1.x > a0.x && c1.x > c0.x) || (a1.x < a0.x && c1.x < c0.x)) break;
      const bool aLow = a0.y < c0.y;
      const Point& l0 = aLow ? a0 : c0;
      const Point& l1 = aLow ? a1 : c1;
      const Point& u0 = aLow ? c0 : a0;
      const Point& u1 = aLow ? c1 : a1;
      // deltaA is how far the upper-left x lies right of the lower-left x, and deltaB the same for
      // the right ends. For example, a lower edge from 0 to 10 and an upper edge from 2 to 7 give
      // deltaA 2 and deltaB -3.
      const int64_t llx = std::min(l0.x, l1.x), lrx = std::max(l0.x, l1.x);
      const int64_t ulx = std::min(u0.x, u1.x), urx = std::max(u0.x, u1.x);
      deltaAOut = ulx - llx;
      deltaBOut = urx - lrx;
      record = kTrapezoid;
      break;
    }
  }

  // The record at the first placement: x, y the lower-left corner of the
  // shape's box there (for a polygon, its origin vertex).
  const Point& p0 = at[0];
  const bool withRepetition = repeat && at.size() >= 2;
  std::vector<Point> corners;
  int32_t x, y;
  // A polygon's ring is relative to its origin vertex, so the placement is its position. The other
  // records need the box corner: placement (100,50) with box x1 -5 and y1 3 gives (95,53).
  if (record == kPolygon) {
    x = p0.x;
    y = p0.y;
  } else {
    const int64_t cx = int64_t(p0.x) + b.x1, cy = int64_t(p0.y) + b.y1;
    // The corner is computed in 64 bits and refused when it does not fit the 32-bit fields.
    if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) {
      Fail("Shape position out of range");
    }
    x = int32_t(cx);
    y = int32_t(cy);
  }
  uint8_t info = 0;
  WriteLayerFields(info, key);
  WriteXYFields(info, x, y);
  // Bit 0x04 announces the repetition that follows the record.
  if (withRepetition) info |= 0x04;
  const uint32_t l = uint32_t(LayerOf(key)), d = uint32_t(DatatypeOf(key));
  // Only the flagged fields are written, but layer and datatype become the modal values either
  // way.
  auto layerFields = [&] {
    if (info & 0x01) WriteUnsigned(l);
    if (info & 0x02) WriteUnsigned(d);
    layer = l;
    datatype = d;
    SetModal(kModalLayer);
    SetModal(kModalDatatype);
  };
  auto xyFields = [&] {
    if (info & 0x10) WriteSigned(x);
    if (info & 0x08) WriteSigned(y);
    geometryX = x;
    geometryY = y;
  };
  // Width and height of a rectangle or trapezoid, which are in force after it.
  auto dimensionFields = [&] {
    if (info & 0x40) WriteUnsigned(uint64_t(w));
    if (info & 0x20) WriteUnsigned(uint64_t(h));
    geometryW = w;
    geometryH = h;
    SetModal(kModalGeometryW);
    SetModal(kModalGeometryH);
  };
  // Read before any record updates them, so each test compares against the previous record's
  // values.
  const bool wSet = IsModalSet(kModalGeometryW), hSet = IsModalSet(kModalGeometryH);
  switch (record) {
    case kRectangle: {
      // A square sets 0x80 and writes only the width. For example, w = h = 8 writes 8 once.
      const bool square = w == h;
      if (square) info |= 0x80;
      if (!wSet || geometryW != w) info |= 0x40;
      if (!square && (!hSet || geometryH != h)) info |= 0x20;
      // RECTANGLE record: info byte, layer, datatype, width, height, x, y, in that order.
      WriteUnsigned(20);
      stream.PutChar(info);
      layerFields();
      dimensionFields();
      xyFields();
      break;
    }
    case kCTrapezoid: {
      // The type is written only when it differs from the one in force.
      if (!IsModalSet(kModalCtrapezoidType) || ctrapezoidType != ctype) info |= 0x80;
      if (CTrapezoidUsesWidth(ctype) && (!wSet || geometryW != w)) info |= 0x40;
      if (CTrapezoidUsesHeight(ctype) && (!hSet || geometryH != h)) info |= 0x20;
      WriteUnsigned(26);
      stream.PutChar(info);
      layerFields();
      if (info & 0x80) WriteUnsigned(uint64_t(ctype));
      if (info & 0x40) WriteUnsigned(uint64_t(w));
      if (info & 0x20) WriteUnsigned(uint64_t(h));
      ctrapezoidType = ctype;
      SetModal(kModalCtrapezoidType);
      // Unlike the other records, only the dimensions actually written become modal values here.
      if (info & 0x40) geometryW = w;
      if (info & 0x20) geometryH = h;
      xyFields();
      // Readers differ in what a type with an implied dimension leaves in
      // geometry-w and geometry-h: the next record gives both again.
      if ((ctype >= 16 && ctype <= 23) || ctype == 25) {
        // Both modal dimensions are marked unset, so the next rectangle or trapezoid writes them
        // in full.
        modalSet &= ~uint32_t(kModalGeometryW | kModalGeometryH);
      }
      break;
    }
    case kTrapezoid: {
      if (!wSet || geometryW != w) info |= 0x40;
      if (!hSet || geometryH != h) info |= 0x20;
      // Record 24 leaves out delta-b, which is zero here, and 25 leaves out delta-a; 23 carries
      // both. For example, deltaA 2 and deltaB -3 give 23. When both are zero, 24 is chosen,
      // because deltaB is tested first.
      const uint64_t id = deltaBOut == 0 ? 24 : (deltaAOut == 0 ? 25 : 23);
      WriteUnsigned(id);
      stream.PutChar(info);
      layerFields();
      dimensionFields();
      if (id != 25) WriteSigned(deltaAOut);
      if (id != 24) WriteSigned(deltaBOut);
      xyFields();
      break;
    }
    default: {
      // The point list is always written; no modal point list is reused.
      info |= 0x20;
      WriteUnsigned(21);
      stream.PutChar(info);
      layerFields();
      // The point list from the origin vertex.
      bool alternating = n % 2 == 0 && n >= 4;
      for (size_t i = 0; alternating && i < n; ++i) {
        const Point& p = ring[i];
        const Point& q = ring[(i + 1) % n];
        const bool horizontal = p.y == q.y && p.x != q.x;
        const bool vertical = p.x == q.x && p.y != q.y;
        if (!(i % 2 == 0 ? horizontal : vertical)) alternating = false;
      }
      if (alternating) {
        WriteUnsigned(0);
        // Only n-2 deltas are written: the last vertex follows from the alternation and the
        // closing edge back to the origin. For example, an L-shape of 6 vertices writes 4 deltas.
        WriteUnsigned(n - 2);
        for (size_t i = 1; i + 1 < n; ++i) {
          const OasisDelta dd{int64_t(ring[i].x) - ring[i - 1].x,
                              int64_t(ring[i].y) - ring[i - 1].y};
          // Delta i is the edge ending at vertex i. It is horizontal for odd i, where the flag is
          // false, and vertical for even i, where it is true.
          WriteDelta1(dd, i % 2 == 0);
        }
      } else {
        // Point-list type 3 for octangular deltas and type 4 for general ones. The n-1 deltas
        // leave the closing edge implied.
        WriteUnsigned(kind == int(PolygonKind::Octangular) ? 3 : 4);
        WriteUnsigned(n - 1);
        for (size_t i = 1; i < n; ++i) {
          const OasisDelta dd{int64_t(ring[i].x) - ring[i - 1].x,
                              int64_t(ring[i].y) - ring[i - 1].y};
          if (kind == int(PolygonKind::Octangular)) {
            WriteDelta3(dd);
          } else {
            WriteDeltaG(dd);
          }
        }
      }
      xyFields();
      break;
    }
  }
  // The repetition comes after the record's own fields, including x and y.
  WriteRepetitionOf(at, repeat);
}

void OasisFile::WriteReference(const SRef& ref, int32_t number) {
  // A magnification within 2^-23 of 1 counts as 1, so the plain placement record is used.
  const bool magnified = std::fabs(double(ref.mag) - 1.0) > 0x1p-23;
  // Only the low three bits of orientation are used here.
  const int o = ref.orientation & 7;
  int32_t x = ref.x, y = ref.y;
  // Elements along x and y with their steps.
  int64_t nx = 1, ny = 1, sx = 0, sy = 0;
  if (ref.IsArray()) {
    const ARef& a = static_cast<const ARef&>(ref);
    if (a.columns < 1 || a.rows < 1) return;  // no element
    // For odd orientations, the rows run along x and the columns along y.
    const bool odd = (o & 1) != 0;
    nx = odd ? a.rows : a.columns;
    ny = odd ? a.columns : a.rows;
    sx = a.columnPitch;
    sy = a.rowPitch;
    // An axis with a single element gets step 0, so it cannot make a repetition along that axis.
    if (nx == 1) sx = 0;
    if (ny == 1) sy = 0;
    // Negative pitches: the same elements from the lowest one.
    if (sx < 0) {
      // For example, x = 100, nx = 3 and sx = -10 give x = 80 and sx = 10, which is the same three
      // elements.
      const int64_t v = x + (nx - 1) * sx;
      if (v < INT32_MIN) Fail("Array element out of range");
      x = int32_t(v);
      sx = -sx;
    }
    if (sy < 0) {
      const int64_t v = y + (ny - 1) * sy;
      if (v < INT32_MIN) Fail("Array element out of range");
      y = int32_t(v);
      sy = -sy;
    }
  }
  const bool repeated = nx > 1 || ny > 1;
  uint8_t info = 0xc0;  // C N
  if (x != placementX) info |= 0x20;
  if (y != placementY) info |= 0x10;
  if (repeated) info |= 0x08;
  // Bit 0x01 marks orientations 4 to 7.
  if (o >= 4) info |= 0x01;
  // Quarter turns for each orientation; 90 * quarter is the angle written in the magnified form.
  static constexpr int kQuarter[8] = {0, 1, 2, 3, 2, 3, 0, 1};
  const int quarter = kQuarter[o];
  // With magnification, record 18 carries the magnification and a real angle. Without it, record
  // 17 puts the quarter turns into info bits 1-2, so quarter 3 sets 0x06.
  if (magnified) {
    info |= 0x04;
    if (quarter != 0) info |= 0x02;
    WriteUnsigned(18);
  } else {
    info |= uint8_t(quarter << 1);
    WriteUnsigned(17);
  }
  stream.PutChar(info);
  WriteUnsigned(uint64_t(number));
  if (magnified) {
    WriteReal(double(ref.mag));
    if (quarter != 0) WriteReal(90.0 * quarter);
  }
  if (info & 0x20) WriteSigned(x);
  if (info & 0x10) WriteSigned(y);
  // The modal placement position is updated even when x or y was left out, because it already
  // equals the written value.
  placementX = x;
  placementY = y;
  // Counts are written minus 2. For example, nx 5, ny 1 and sx 10 write 2, 3, 10. Type 1 gives
  // both axes.
  if (repeated) {
    if (ny == 1) {
      WriteUnsigned(2);
      WriteUnsigned(uint64_t(nx - 2));
      WriteUnsigned(uint64_t(sx));
    } else if (nx == 1) {
      WriteUnsigned(3);
      WriteUnsigned(uint64_t(ny - 2));
      WriteUnsigned(uint64_t(sy));
    } else {
      WriteUnsigned(1);
      WriteUnsigned(uint64_t(nx - 2));
      WriteUnsigned(uint64_t(ny - 2));
      WriteUnsigned(uint64_t(sx));
      WriteUnsigned(uint64_t(sy));
    }
  }
}

// --- The window writer ------------------------------------------------------------------

void OasisFile::WriteCellWindow(DBCell* cell, const Box& window, const LayerKeySet& filter,
                                const std::map<LayerKey, LayerKey>& map) {
  ResetModal();
  // The window's map and filter are in force only for this call. Restore puts back the saved
  // filter and clears the map on every exit, a throw included.
  windowMap_ = &map;
  const std::set<int32_t>* savedFilter = layerFilter;
  layerFilter = &filter;
  struct Restore {
    OasisFile* f;
    const std::set<int32_t>* filter;
    ~Restore() {
      f->windowMap_ = nullptr;
      f->layerFilter = filter;
    }
  } restore{this, savedFilter};
  const LibDB& lib = *library;
  // A reference to a missing cell, or to one without a valid box, is skipped.
  auto childBox = [&](const SRef& ref, Box& box) {
    const int32_t id = ref.CellId();
    if (size_t(id) >= lib.cells.size() || lib.cells[id] == nullptr) return false;
    box = lib.cells[id]->box;
    return box.IsValid();
  };
  // A cell with no reference number from Write keeps its own id as its number.
  auto number = [&](const SRef& ref) -> int32_t {
    const int32_t id = ref.CellId();
    if (size_t(id) < writerReferenceNumbers.size() && writerReferenceNumbers[id] >= 0) {
      return int32_t(writerReferenceNumbers[id]);
    }
    return id;
  };
  // A cell lying wholly inside the window is written unclipped, with repetitions, as
  // WriteCellRecord would write it.
  const bool whole = cell->box.x1 >= window.x1 && cell->box.y1 >= window.y1 &&
                     cell->box.x2 <= window.x2 && cell->box.y2 <= window.y2;
  if (whole) {
    for (auto& [key, layer] : cell->rawLayers) {
      if (!WriterKeeps(key)) continue;
      for (CPgonListNode* s = layer.first; s != nullptr; s = s->next) {
        std::vector<Point> at;
        for (LocListNode* p = s->placements.first; p != nullptr; p = p->next) {
          at.push_back({p->x, p->y});
        }
        if (at.empty()) continue;
        WriteShape(PolygonRing(*s->polygon), int(s->polygon->Kind()), at, WriterKey(key), true);
      }
    }
    if (const LayerTree* tree = cell->ReferenceTree()) {
      for (DBSearchNode* n = DBSearchSystem::First(*tree); n != nullptr;
           n = DBSearchSystem::Next(n)) {
        if (!n->IsData() || n->item == nullptr) continue;
        const SRef& ref = *static_cast<const SRef*>(n->item);
        Box b;
        if (childBox(ref, b)) WriteReference(ref, number(ref));
      }
    }
    return;
  }
  for (auto& [key, tree] : cell->indexedLayers) {
    // The loop relies on map order. Keys at or above ReferenceKey are not shape layers, so
    // iteration stops there.
    if (key >= ReferenceKey) break;
    if (!WriterKeeps(key)) continue;
    // Only placements whose index boxes meet the window are visited.
    for (DBSearchNode* n = DBSearchSystem::FirstInBox(tree, window); n != nullptr;
         n = DBSearchSystem::NextInBox(n, window)) {
      if (!n->IsData() || n->item == nullptr) continue;
      const LocListNode* p = static_cast<const LocListNode*>(n->item);
      const DBPolygon& polygon = *p->owner->polygon;
      const Ring ring = PolygonRing(polygon);
      const Box& ib = n->box;
      bool keep = ib.x1 >= window.x1 && ib.y1 >= window.y1 && ib.x2 <= window.x2 &&
                  ib.y2 <= window.y2;
      if (!keep) {
        // A placement reaching past the window is rebuilt as one ring at its placed position and
        // clipped. It is kept when any part of it remains.
        PSList list;
        PSPoint* first = nullptr;
        PSPoint* previous = nullptr;
        for (const Point& v : ring) {
          PSPoint* q = PushPoint(list, v.x + p->x, v.y + p->y);
          LinkPoints(previous, q);
          if (first == nullptr) first = q;
          previous = q;
        }
        LinkPoints(previous, first);
        list.ringCount = 1;
        ClipToWindow(list, window, false);
        keep = list.head != nullptr;
        ClearPointList(list);
      }
      if (keep) {
        // One record per kept placement, without repetition.
        WriteShape(ring, int(polygon.Kind()), {{p->x, p->y}}, WriterKey(key), false);
      }
    }
  }
  const LayerTree* tree = cell->ReferenceTree();
  if (tree == nullptr) return;
  for (DBSearchNode* n = DBSearchSystem::FirstInBox(*tree, window); n != nullptr;
       n = DBSearchSystem::NextInBox(n, window)) {
    if (!n->IsData() || n->item == nullptr) continue;
    const SRef& ref = *static_cast<const SRef*>(n->item);
    Box child;
    if (!childBox(ref, child)) continue;
    // A single reference found in the window is written whole.
    if (!ref.IsArray()) {
      WriteReference(ref, number(ref));
      continue;
    }
    const ARef& a = static_cast<const ARef&>(ref);
    // The elements whose placed child overlaps the window, per index: along
    // each axis the index range is computed from the first element's box
    // and the step, not by visiting the elements.
    Box first = child;
    // The box of element (0,0) is the child's box as this reference places it.
    Trans(a.x, a.y, a.mag, a.orientation).TransformBox(first);
    const bool odd = (a.orientation & 1) != 0;
    // Step of the column index and of the row index along x and y.
    const int64_t cdx = odd ? 0 : a.columnPitch, cdy = odd ? a.rowPitch : 0;
    const int64_t rdx = odd ? a.columnPitch : 0, rdy = odd ? 0 : a.rowPitch;
    // Range of k with lo + k * step < hiW and hi + k * step > loW.
    auto range = [](int64_t lo, int64_t hi, int64_t step, int64_t loW, int64_t hiW,
                    int64_t count, int64_t& k0, int64_t& k1) {
      if (step == 0) {
        if (lo < hiW && hi > loW) {
          k0 = 0;
          k1 = count - 1;
        } else {
          // k0 greater than k1 means no element overlaps the window.
          k0 = 1;
          k1 = 0;
        }
        return;
      }
      // For step > 0: k > (loW - hi) / step and k < (hiW - lo) / step.
      auto floorDiv = [](int64_t p, int64_t q) {
        int64_t r = p / q;
        if ((p % q != 0) && ((p < 0) != (q < 0))) --r;
        return r;
      };
      int64_t a0, a1;
      if (step > 0) {
        // Example: lo 0, hi 10, step 20 and window 25 to 70 give a0 = 0 + 1 = 1 and a1 = 4 - 1 =
        // 3. Elements 1 to 3 span 20-30, 40-50 and 60-70, and each overlaps the window.
        a0 = floorDiv(loW - hi, step) + 1;
        a1 = -floorDiv(lo - hiW, step) - 1;
      } else {
        a0 = floorDiv(hiW - lo, step) + 1;
        a1 = -floorDiv(hi - loW, step) - 1;
      }
      // The range is clamped to valid indices 0 to count-1, so it may come out empty.
      k0 = std::max<int64_t>(0, a0);
      k1 = std::min<int64_t>(count - 1, a1);
    };
    int64_t c0, c1, r0, r1;
    if (odd) {
      range(first.y1, first.y2, cdy, window.y1, window.y2, a.columns, c0, c1);
      range(first.x1, first.x2, rdx, window.x1, window.x2, a.rows, r0, r1);
    } else {
      range(first.x1, first.x2, cdx, window.x1, window.x2, a.columns, c0, c1);
      range(first.y1, first.y2, rdy, window.y1, window.y2, a.rows, r0, r1);
    }
    if (c0 > c1 || r0 > r1) continue;  // no element overlaps the window
    // The copy keeps pitch, orientation and magnification. Its origin moves to element (c0, r0),
    // and its counts become the kept spans.
    ARef sub = a;
    sub.x = int32_t(a.x + c0 * cdx + r0 * rdx);
    sub.y = int32_t(a.y + c0 * cdy + r0 * rdy);
    sub.columns = int16_t(c1 - c0 + 1);
    sub.rows = int16_t(r1 - r0 + 1);
    // A sub-array of one element is written as a plain reference, with no repetition.
    if (sub.columns == 1 && sub.rows == 1) {
      SRef single(sub, a.CellId());
      WriteReference(single, number(ref));
    } else {
      WriteReference(sub, number(ref));
    }
  }
}

void WriteOasisFile(LibDB& lib, const std::string& path, const LayerKeySet* filter,
                    const std::map<LayerKey, LayerKey>* map) {
  OasisFile file;
  file.library = &lib;
  // An empty filter or map is treated as none, which is the same as keeping or passing every
  // layer.
  file.layerFilter = filter != nullptr && !filter->empty() ? filter : nullptr;
  file.layerMap = map != nullptr && !map->empty() ? map : nullptr;
  file.OpenOutput(path);
  // Write uses library, layerFilter and layerMap, so all three are set before it is called.
  file.Write();
  file.stream.Close();
}

}  // namespace velmar
