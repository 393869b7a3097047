/*
 * Writes a layout library as a GDSII stream. Each valid cell becomes a structure of boundaries,
 * references and arrays; texts, boxes, paths and rectangles have their own writers. The
 * constructor opens the output on AtomicFile's temporary path, and Finish closes it and commits it
 * to the target. WriteLibraryHead must run first, because it sets library and scale_, which cell
 * writing, reference names, the cut grid and every coordinate conversion read. Polygons above the
 * vertex limit are tiled by CutAndWrite until every ring fits, and arrays whose far points leave
 * the int32 range are split into parts by WriteARef.
 */
#include "formats/gds_writer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/error.h"
#include "foundation/search_tree.h"
#include "geometry/boolean_sweep.h"
#include "geometry/clip_tile.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/cell_record.h"
#include "layoutdb/db_cell.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/lib_db.h"
#include "layoutdb/path_outline.h"
#include "layoutdb/shape_list.h"

namespace velmar {

namespace {

// Unit name carried by every Error that Fail throws.
constexpr const char* kUnit = "GDSOUT";
// A magnification within 2^-23 of 1 writes no MAG.
constexpr double kMagTolerance = 1.1920928955078125e-07;

// The single exit for writer errors. Callers that must not leave a half-written element run their
// checks, such as OutputCoordinate, before the first header.
[[noreturn]] void Fail(const std::string& message) { throw Error(message, kUnit); }

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates toward zero, so a negative dividend with a remainder steps down once.
  // For example, FloorDiv(-7, 2) gives -3, which becomes -4, the floor of -3.5.
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// The indices k in [0, count - 1] for which the interval [lo + k p, hi + k p]
// overlaps (w1, w2) in its interior.
bool AxisHits(int64_t lo, int64_t hi, int64_t p, int64_t count, int64_t w1,
              int64_t w2, int32_t& k0, int32_t& k1) {
  // Starts from the full index range; each pitch case below only narrows it.
  int64_t a = 0, b = count - 1;
  if (p == 0) {
    // With no pitch every copy lies on the same interval, so either all indices hit or none does.
    if (!(lo < w2 && hi > w1)) return false;
  } else if (p > 0) {
    // Copy k hits when lo + k p < w2 and hi + k p > w1. For example, with lo 0, hi 10, p 20, count
    // 5 and window (25, 70), a is 15/20 floored plus 1, giving 1, and b is min(4, 69/20 floored),
    // giving 3. Copies 1 to 3 overlap; copies 0 and 4 do not.
    a = std::max(a, FloorDiv(w1 - hi, p) + 1);
    b = std::min(b, FloorDiv(w2 - lo - 1, p));
  } else {
    // A negative pitch flips both inequalities, so they are solved with the positive step q
    // instead.
    const int64_t q = -p;
    a = std::max(a, FloorDiv(lo - w2, q) + 1);
    b = std::min(b, FloorDiv(hi - w1 - 1, q));
  }
  if (a > b) return false;
  k0 = int32_t(a);
  k1 = int32_t(b);
  return true;
}

// Grid of the tile sizes when cutting: 100 nm in database units, at least 1.
int64_t CutGrid(const LibDB* lib) {
  // Without a library, one database unit per nanometre is assumed.
  const double d = lib != nullptr ? lib->unitPerNm : 1.0;
  const double g = std::trunc(100.0 * d);
  // The negated test also sends NaN to 1, as well as any grid under one unit (unitPerNm 0.001
  // truncates to 0).
  if (!(g >= 1.0)) return 1;
  return g > double(INT32_MAX) ? INT32_MAX : int64_t(g);
}

// size rounded to a multiple of grid, never below the size.
int64_t SnapUp(int64_t size, int64_t grid) {
  // Rounds to the nearest multiple, then steps up once if that fell below. Size 230 on grid 100
  // rounds to 200, which is below, so it becomes 300; size 250 rounds to 300 directly.
  if (size % grid == 0) return size;
  int64_t s = grid * int64_t(std::floor(double(size) / double(grid) + 0.5));
  if (s < size) s += grid;
  return s;
}

// Reads the vertices of the ring through start along next, marking them
// visited; the count, or -1 for an open chain. A walk that meets a visited
// vertex before coming back to its start is a broken ring.
int32_t WalkRing(PSPoint* start) {
  // Follows next until it reaches null or comes back to start. Callers treat any count below 3 as
  // nothing to write.
  int32_t n = 0;
  PSPoint* p = start;
  do {
    if (p->flags & PSPointFlags::Visited) Fail("Polygon is in loop");
    p->flags |= PSPointFlags::Visited;
    ++n;
    p = p->next;
  } while (p != nullptr && p != start);
  // The marks on the earlier part keep callers from starting another walk inside the same open
  // chain.
  if (p == nullptr) {
    // An open chain: mark the part before start as well.
    for (PSPoint* q = start->prev; q != nullptr && !(q->flags & PSPointFlags::Visited);
         q = q->prev)
      q->flags |= PSPointFlags::Visited;
    return -1;
  }
  return n;
}

// The closed outline of a box as its XY record gives it: the five corners
// from the lower left round to the lower left again.
std::array<std::array<int32_t, 2>, 5> BoxOutline(const Box& box) {
  // Shared by WriteBox and WriteRectangle: five points of 8 bytes each make their 40-byte XY
  // record.
  return {{{box.x1, box.y1}, {box.x2, box.y1}, {box.x2, box.y2}, {box.x1, box.y2},
           {box.x1, box.y1}}};
}

}  // namespace

// Returns the column and row index ranges of array elements whose transformed child box overlaps
// the window's interior. It returns false when none overlap, when the array is empty or when
// either box is invalid.
bool ArrayHitRange(const ARef& ref, const Box& childBox, const Box& window,
                   int32_t& c0, int32_t& c1, int32_t& r0, int32_t& r1) {
  if (ref.columns < 1 || ref.rows < 1 || !childBox.IsValid() ||
      !window.IsValid())
    return false;
  Box first = childBox;  // element (0, 0)
  // Uses the reference's own placement to put element (0, 0) where the parent sees it.
  static_cast<const Trans&>(ref).TransformBox(first);
  // Orientations of 8 and above count as even here, as they do in WriteARef.
  const bool odd = ref.orientation < 8 && (ref.orientation & 1) != 0;
  // Element (i, j) lies at element (0, 0) moved by (i cp, j rp), or by
  // (j cp, i rp) for odd orientations: x and y hits are independent.
  int32_t xa, xb, ya, yb;
  // For odd orientations the x axis steps through rows by the column pitch, so the counts swap
  // here and the results are swapped back below.
  const int64_t xCount = odd ? ref.rows : ref.columns;
  const int64_t yCount = odd ? ref.columns : ref.rows;
  if (!AxisHits(first.x1, first.x2, ref.columnPitch, xCount, window.x1,
                window.x2, xa, xb) ||
      !AxisHits(first.y1, first.y2, ref.rowPitch, yCount, window.y1, window.y2,
                ya, yb))
    return false;
  if (odd) {
    c0 = ya, c1 = yb, r0 = xa, r1 = xb;
  } else {
    c0 = xa, c1 = xb, r0 = ya, r1 = yb;
  }
  return true;
}

// ---------------------------------------------------------------------------
// File

GdsWriter::GdsWriter(const std::string& path, bool gzip) : target_(path) {
  const std::string message = "Cannot open file " + path + "!";
  // AtomicFile creates the temporary file; its descriptor is closed so that output can open the
  // same path with gzip support.
  file_ = std::make_unique<AtomicFile>(path, kUnit, message);
  file_->CloseDescriptor();
  output.path = file_->TempPath();
  output.name = path;  // errors name the user's file, not the stand-in
  output.write = true;
  output.gzip = gzip;
  output.openMode = 0;
  // A failed open reports the same message as a failed create.
  if (!output.Open()) Fail(message);
}

GdsWriter::~GdsWriter() {
  // Close errors are swallowed because a destructor must not throw; an unfinished file is never
  // committed.
  if (!finished_) {
    try {
      output.Close();
    } catch (const Error&) {
    }
  }
  // file_ removes the temporary file unless it was committed.
}

void GdsWriter::Finish() {
  // The output is closed before Commit, so the committed file holds every record. finished_ then
  // stops the destructor from closing it a second time.
  output.Close();
  file_->Commit("Cannot write file " + target_ + "!");
  finished_ = true;
}

void GdsWriter::SetVertexLimit(int32_t limit) {
  // Out-of-range limits are clamped with a warning that names both the requested and the used
  // value.
  int32_t taken = std::clamp(limit, kMinVertexLimit, kMaxVertexLimit);
  if (taken != limit)
    PrintMessage("Warning: vertex limit %d taken as %d\n", limit, taken);
  vertexLimit_ = taken;
}

bool GdsWriter::CoordinateFits(int64_t v) const {
  // Uses the same half-up rounding as OutputCoordinate, in long double so that int64 inputs keep
  // their precision. With scale 0.5, 3 becomes 2 and -3 becomes -1.
  if (scale_ != 1.0) {
    const long double s = std::floor(static_cast<long double>(scale_) * v + 0.5L);
    return s >= INT32_MIN && s <= INT32_MAX;
  }
  return v >= INT32_MIN && v <= INT32_MAX;
}

int32_t GdsWriter::OutputCoordinate(int64_t v) const {
  // The value is rounded and range-checked instead of truncated; an overflow throws with the
  // unscaled value in the message.
  if (scale_ != 1.0) {
    const long double s = std::floor(static_cast<long double>(scale_) * v + 0.5L);
    if (!(s >= INT32_MIN && s <= INT32_MAX)) {
      char message[96];
      std::snprintf(message, sizeof message,
                    "Coordinate %lld scaled out of range", (long long)v);
      Fail(message);
    }
    return int32_t(s);
  }
  if (v < INT32_MIN || v > INT32_MAX) {
    char message[96];
    std::snprintf(message, sizeof message, "Coordinate %lld out of range",
                  (long long)v);
    Fail(message);
  }
  return int32_t(v);
}

// ---------------------------------------------------------------------------
// Records

void GdsWriter::WriteInt16Record(uint8_t type, int16_t value) {
  WriteRecordHeader(2, GdsData::Int16, type);
  output.PutInt16Swapped(value);
}

void GdsWriter::WriteName(uint8_t type, const std::string& name) {
  // Only the part before the first NUL byte is written.
  std::string_view s = name;
  const size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  if (s.empty()) {
    // A string record without payload is refused by readers: an empty name
    // is written as padding only.
    WriteRecordHeader(2, GdsData::Ascii, type);
    output.PutInt16Swapped(0);
    return;
  }
  WriteRecordHeader(s.size(), GdsData::Ascii, type);
  WriteString(s);
}

void GdsWriter::PutPoint(int64_t x, int64_t y) {
  output.PutInt32Swapped(OutputCoordinate(x));
  output.PutInt32Swapped(OutputCoordinate(y));
}

bool GdsWriter::OutputLayer(LayerKey key, const LayerKeySet* filter,
                            const std::map<LayerKey, LayerKey>* map,
                            int16_t& layer, int16_t& datatype) const {
  // An empty filter passes every key. The filter tests the source key, and the map is applied only
  // afterwards.
  if (filter != nullptr && !filter->empty() && filter->count(key) == 0)
    return false;
  if (map != nullptr) {
    auto it = map->find(key);
    if (it != map->end()) key = it->second;
  }
  layer = int16_t(LayerOf(key));
  datatype = int16_t(DatatypeOf(key));
  return true;
}

// ---------------------------------------------------------------------------
// Library and structures

void GdsWriter::WriteLibraryHead(LibDB* lib) {
  // Every later method reads library and scale_, so this must precede any cell.
  library = lib;
  scale_ = lib->outScale;
  // The negated test rejects NaN, infinity, zero and negative scales alike.
  if (!std::isfinite(scale_) || !(scale_ > 0)) {
    char message[96];
    std::snprintf(message, sizeof message, "Output scale %g is not above 0",
                  scale_);
    Fail(message);
  }
  WriteInt16Record(GdsRecord::Header, int16_t(lib->version));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  time = local;
  // Twenty-four bytes hold the two date stamps filled from time by WriteDates.
  WriteRecordHeader(24, GdsData::Int16, GdsRecord::BgnLib);
  WriteDates();
  // A GDSII reader refuses an empty name: a library without one is named
  // after its directory.
  std::string name = lib->libName;
  if (name.empty()) {
    std::string dir = lib->dirPath;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    if (name.empty()) name = "LIB";
  }
  WriteName(GdsRecord::LibName, name);
  // The user unit is the one read from GDS, or else the database unit expressed in micrometres.
  const double user = lib->userUnitFromGds ? lib->userUnit : lib->meterPerUnit * 1e6;
  // The 8-byte real holds every magnitude up to 2^-52 as zero, and a reader
  // refuses a zero unit. A reader takes such units from reals that are not
  // normalised (a damaged file), so they are refused here rather than
  // written into a file that cannot be read back.
  if (!(user > 0x1p-52) || !(lib->meterPerUnit > 0x1p-52)) {
    char message[128];
    std::snprintf(message, sizeof message,
                  "UNITS cannot be written in GDSII: user unit %g, database unit %g meter",
                  user, lib->meterPerUnit);
    Fail(message);
  }
  // Sixteen bytes hold the two 8-byte reals.
  WriteRecordHeader(16, GdsData::Real8, GdsRecord::Units);
  WriteReal(user);
  WriteReal(lib->meterPerUnit);
  PrintMessage("DB unit=%e meter\n", lib->meterPerUnit);
}

void GdsWriter::WriteCellHead(const DBCell* cell) {
  WriteRecordHeader(24, GdsData::Int16, GdsRecord::BgnStr);
  WriteDates();
  // A cell without a name gets the padding-only empty name from WriteName.
  WriteName(GdsRecord::StrName, cell->name != nullptr ? *cell->name : std::string());
}

void GdsWriter::WriteEndStructure() { WriteRecordHeader(0, GdsData::None, GdsRecord::EndStr); }

void GdsWriter::WriteEndLibrary() { WriteRecordHeader(0, GdsData::None, GdsRecord::EndLib); }

void GdsWriter::WriteLibrary(LibDB* lib) {
  WriteLibraryHead(lib);
  for (DBCell* cell : lib->cells) {
    // Cells that are missing or have an invalid box get no structure.
    if (cell == nullptr || !cell->box.IsValid()) continue;
    // Positions dbStream at the cell's record, which WriteCell then reads up to endPos.
    lib->SeekCellData(cell);
    WriteCell(cell);
  }
  lib->CloseDataFile();
  WriteEndLibrary();
}

namespace {

// Writes every placement of each shape of a layer block as a polygon.
class PolygonPlacer : public CellRecordReader::ShapeSink {
 public:
  PolygonPlacer(GdsWriter& w, bool write, int16_t layer, int16_t datatype)
      : w_(w), write_(write), layer_(layer), datatype_(datatype) {}
  // Each Shape record precedes its placements, so the latest polygon is kept for the Placement
  // calls that follow.
  void Shape(std::unique_ptr<DBPolygon> polygon) override {
    polygon_ = std::move(polygon);
  }
  void Placement(int32_t x, int32_t y) override {
    // Filtered layers are still read through, so the stream stays aligned with the next block.
    if (write_) w_.WritePolygon(*polygon_, x, y, layer_, datatype_);
  }

 private:
  GdsWriter& w_;
  bool write_;
  int16_t layer_, datatype_;
  std::unique_ptr<DBPolygon> polygon_;
};

}  // namespace

void GdsWriter::WriteCell(DBCell* cell) {
  WriteCellHead(cell);
  BinaryStream& in = library->dbStream;
  CellRecordReader reader(in, cell->endPos, library->cells);
  while (in.Tell() < cell->endPos) {
    LayerKey key = 0;
    // A false return means the layer blocks are over. Every record from here to endPos is a
    // reference, and the cell ends with them.
    if (!reader.ReadLayerHead(key)) {
      int32_t previousId = -1;
      Point previousOrigin(0, 0);
      do {
        std::unique_ptr<SRef> ref = reader.ReadReference(previousId, previousOrigin);
        // In a do-while, continue jumps to the end test, so a skipped reference still checks the
        // end position.
        if (ref == nullptr) continue;
        if (ref->IsArray())
          WriteARef(static_cast<const ARef&>(*ref));
        else
          WriteSRef(*ref);
      } while (in.Tell() < cell->endPos);
      // Reading past endPos means the last reference overran its cell.
      if (in.Tell() > cell->endPos) throw Error("Insufficient Reference Data", "LIBIN");
      break;
    }
    int16_t layer = 0, datatype = 0;
    const bool write = OutputLayer(key, layerFilter, layerMap, layer, datatype);
    PolygonPlacer placer(*this, write, layer, datatype);
    reader.ReadLayerShapes(placer);
  }
  WriteEndStructure();
}

void GdsWriter::WriteCellWindow(DBCell* cell, const Box& window,
                                const LayerKeySet& filter,
                                const std::map<LayerKey, LayerKey>* map,
                                bool onlyMarkedChildren) {
  // A cell that is stored in the data file but not loaded yet is loaded before writing.
  if (cell->IsEmpty() && cell->dbFile != 0 && cell->box.IsValid())
    library->LoadCell(cell, true);
  if (!cell->rawLayers.empty() && !cell->IsIndexed()) cell->IndexLayers();
  WriteCellHead(cell);
  int16_t layer = 0, datatype = 0;
  const Box& b = cell->box;
  // A cell box wholly inside the window needs no search: every placement of every shape layer is
  // written.
  if (b.x1 >= window.x1 && b.x2 <= window.x2 && b.y1 >= window.y1 &&
      b.y2 <= window.y2) {
    for (auto& [key, raw] : cell->rawLayers) {
      if (!IsShapeLayerKey(key) || !OutputLayer(key, &filter, map, layer, datatype))
        continue;
      for (CPgonListNode* s = raw.first; s != nullptr; s = s->next)
        for (LocListNode* p = s->placements.first; p != nullptr; p = p->next)
          WritePolygon(*s->polygon, p->x, p->y, layer, datatype);
    }
  } else {
    for (auto& [key, tree] : cell->indexedLayers) {
      // Keys are ordered and references sort at ReferenceKey or above, so the shape layers end
      // here.
      if (key >= ReferenceKey) break;
      if (tree.IsEmpty() || !OutputLayer(key, &filter, map, layer, datatype))
        continue;
      for (DBSearchNode* n = DBSearchSystem::FirstInBox(tree, window); n != nullptr;
           n = DBSearchSystem::NextInBox(n, window)) {
        if (n->item == nullptr) continue;
        const LocListNode* p = static_cast<const LocListNode*>(n->item);
        const DBPolygon& polygon = *p->owner->polygon;
        const Box& ib = n->box;
        // An item whose box lies inside the window is written directly. Otherwise a copy of its
        // ring, moved to the placement, is clipped, and the whole polygon is written only if
        // something of it remains.
        bool meets = ib.x1 >= window.x1 && ib.x2 <= window.x2 &&
                     ib.y1 >= window.y1 && ib.y2 <= window.y2;
        if (!meets) {
          ScratchList ring;
          polygon.ToRing(ring.list);
          for (PSPoint* q = ring.list.head; q != nullptr; q = q->link) {
            q->x += p->x;
            q->y += p->y;
          }
          ClipToWindow(ring.list, window, false);
          meets = ring.list.pointCount > 0;
        }
        if (meets) WritePolygon(polygon, p->x, p->y, layer, datatype);
      }
    }
  }
  auto refs = cell->indexedLayers.find(ReferenceKey);
  if (refs != cell->indexedLayers.end()) {
    LayerTree& tree = refs->second;
    for (DBSearchNode* n = DBSearchSystem::FirstInBox(tree, window); n != nullptr;
         n = DBSearchSystem::NextInBox(n, window)) {
      if (n->item == nullptr) continue;
      const SRef& ref = *static_cast<const SRef*>(n->item);
      const int32_t id = ref.CellId();
      // Reference ids outside the cell table are skipped.
      if (size_t(id) >= library->cells.size()) continue;
      const DBCell* child = library->cells[size_t(id)];
      if (child == nullptr || !child->box.IsValid()) continue;
      if (onlyMarkedChildren && (child->flags & DBCell::Marked) == 0) continue;
      if (!ref.IsArray()) {
        WriteSRef(ref);
        continue;
      }
      const ARef& array = static_cast<const ARef&>(ref);
      int32_t c0, c1, r0, r1;
      if (!ArrayHitRange(array, child->box, window, c0, c1, r0, r1)) continue;
      const int32_t columns = c1 - c0 + 1, rows = r1 - r0 + 1;
      // All elements hit, so the array is written unchanged. One element becomes an SRef, and
      // otherwise a sub-array starts at element (c0, r0) with the same pitches. For example,
      // columns 2 to 5 of a 10 by 4 array with all rows hit give a 4 by 4 array at element (2, 0).
      if (columns == array.columns && rows == array.rows) {
        WriteARef(array);
      } else if (columns == 1 && rows == 1) {
        WriteSRef(SRef(array.ElementTrans(c0, r0), id));
      } else {
        WriteARef(ARef(array.ElementTrans(c0, r0), id, int16_t(columns),
                       int16_t(rows), array.columnPitch, array.rowPitch));
      }
    }
  }
  WriteEndStructure();
}

// ---------------------------------------------------------------------------
// Polygons

void GdsWriter::WritePolygon(const DBPolygon& polygon, int32_t ox, int32_t oy,
                             int16_t layer, int16_t datatype) {
  const int32_t n = int32_t(polygon.VertexCount());
  // The XY record holds n + 1 points because the first point is repeated to close the ring. The
  // first vertex is written at the origin itself, and the later vertices are read as offsets from
  // it.
  if (n <= vertexLimit_) {
    WriteRecordHeader(0, GdsData::None, GdsRecord::Boundary);
    WriteInt16Record(GdsRecord::Layer, layer);
    WriteInt16Record(GdsRecord::Datatype, datatype);
    WriteRecordHeader(size_t(n + 1) * 8, GdsData::Int32, GdsRecord::XY);
    PutPoint(ox, oy);
    int cursor = 0;
    int32_t x = 0, y = 0;
    for (int32_t i = 1; i < n; ++i) {
      polygon.NextVertex(i, cursor, x, y);
      // The sums are taken in int64 so that an overflow reaches the range check instead of
      // wrapping.
      PutPoint(int64_t(ox) + x, int64_t(oy) + y);
    }
    PutPoint(ox, oy);
    WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
    return;
  }
  // Too many vertices: the polygon is tiled from a ring copy.
  ScratchList ring;
  polygon.ToRing(ring.list);
  CutAndWrite(ring.list, n, ox, oy, layer, datatype);
}

void GdsWriter::WriteRing(const PSPoint* start, int32_t n, int64_t dx, int64_t dy,
                          int16_t layer, int16_t datatype) {
  WriteRecordHeader(0, GdsData::None, GdsRecord::Boundary);
  WriteInt16Record(GdsRecord::Layer, layer);
  WriteInt16Record(GdsRecord::Datatype, datatype);
  WriteRecordHeader(size_t(n + 1) * 8, GdsData::Int32, GdsRecord::XY);
  const PSPoint* p = start;
  // Writes n vertices along next, then start again to close the record.
  for (int32_t i = 0; i < n; ++i, p = p->next) PutPoint(dx + p->x, dy + p->y);
  PutPoint(dx + start->x, dy + start->y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
}

void GdsWriter::CutAndWrite(PSList& list, int32_t vertices, int64_t dx,
                            int64_t dy, int16_t layer, int16_t datatype) {
  PrintMessage("Found %d vertice polygon, chopping...", vertices);
  OrientRings(list);
  const Box box = ListBBox(list);
  const int64_t width = int64_t(box.x2) - box.x1, height = int64_t(box.y2) - box.y1;
  // Estimates the tile size from the bounding box. For example, 9000 vertices with a limit of 4000
  // give 3 pieces, so a 30000 by 12000 box starts at size 10000, then snaps to the grid.
  const int64_t pieces = vertices / vertexLimit_ + 1;
  const int64_t grid = CutGrid(library);
  int64_t size = std::max(width, height) / pieces;
  size = std::max(SnapUp(size, grid), grid);
  size = std::min<int64_t>(size, INT32_MAX);
  int32_t largest = 0;
  for (;;) {
    PrintMessage("iterating w/ %d\n", int32_t(size));
    ScratchList out;
    ChopIntoTiles(list, out.list, int32_t(size));
    // The tiles replace the original points in list, and CutHoles then turns them into rings that
    // can be written.
    ClearPointList(list);
    SpliceList(list, out.list);
    BooleanSweep(list, nullptr, BooleanOpCode::CutHoles, false);
    largest = CountRings(list);
    if (largest <= vertexLimit_) break;
    // Halves the size and rounds it to the nearest grid multiple. Size 300 on grid 200 gives 150,
    // which rounds to 200 and still shrinks, but size 200 gives 100, which rounds back to 200 and
    // fails.
    int64_t next = size >> 1;
    if (next % grid != 0)
      next = grid * int64_t(std::floor(double(next) / double(grid) + 0.5));
    // Rounding to the grid can give the size back: it must shrink, or the
    // cutting would repeat for ever.
    if (next < grid || next < 1 || next >= size) {
      PrintMessage("\n");
      char message[160];
      std::snprintf(message, sizeof message,
                    "Polygon of %d vertices cannot be cut below %d vertices "
                    "(a piece of %d vertices remains at tile size %lld)",
                    vertices, vertexLimit_, largest, (long long)size);
      Fail(message);
    }
    size = next;
  }
  PrintMessage("  to max %d vertices\n", largest);
  // Every ring of the list now fits; write each once.
  for (PSPoint* p = list.head; p != nullptr; p = p->link) {
    if (p->flags & PSPointFlags::Visited) continue;
    const int32_t n = WalkRing(p);
    // Open chains and rings of fewer than three vertices are left out.
    if (n >= 3) WriteRing(p, n, dx, dy, layer, datatype);
  }
  // Clears the Visited marks so the list can be walked again.
  MaskFlags(list, ~int(PSPointFlags::Visited));
}

void GdsWriter::WriteBoundary(PSList& list, int16_t layer, int16_t datatype) {
  // The marks are cleared on every exit, including a throw from WalkRing or CutAndWrite.
  struct ClearMarks {
    PSList& l;
    ~ClearMarks() { MaskFlags(l, ~int(PSPointFlags::Visited)); }
  } clear{list};
  for (PSPoint* p = list.head; p != nullptr; p = p->link) {
    if (p->flags & PSPointFlags::Visited) continue;
    const int32_t n = WalkRing(p);
    if (n < 3) continue;
    if (n <= vertexLimit_) {
      WriteRing(p, n, 0, 0, layer, datatype);
      continue;
    }
    // An oversized ring is cut from a copy, so list keeps its own points.
    ScratchList copy;
    AppendRingCopy(p, copy.list);
    // Clears the copy's flags, including the Visited marks just set, so WalkRing inside
    // CutAndWrite can walk it.
    MaskFlags(copy.list, 0);
    CutAndWrite(copy.list, n, 0, 0, layer, datatype);
  }
}

// ---------------------------------------------------------------------------
// References

void GdsWriter::WriteStrans(const Trans& t) {
  // Orientations of 8 and above are written as no rotation.
  const uint8_t o = t.orientation < 8 ? t.orientation : 0;
  const bool magnified = std::fabs(double(t.mag) - 1.0) > kMagTolerance;
  // An unrotated, unmagnified transform writes no STRANS at all.
  if (o == 0 && !magnified) return;
  WriteRecordHeader(2, GdsData::BitArray, GdsRecord::Strans);
  // Orientations 4 to 7 set the reflection bit.
  output.PutInt16Swapped(int16_t(o > 3 ? 0x8000 : 0));
  if (magnified) {
    WriteRecordHeader(8, GdsData::Real8, GdsRecord::Mag);
    WriteReal(double(t.mag));
  }
  // Orientation 6 maps to angle 0 like orientation 0, so it writes no ANGLE either.
  if (o != 0 && o != 6) {
    static constexpr double kAngles[8] = {0, 90, 180, 270, 180, 270, 0, 90};
    WriteRecordHeader(8, GdsData::Real8, GdsRecord::Angle);
    WriteReal(kAngles[o]);
  }
}

void GdsWriter::WriteRefName(const SRef& ref) {
  const int32_t id = ref.CellId();
  // Throws when the id is outside the cell table or its cell has no name.
  if (library == nullptr || size_t(id) >= library->cells.size() ||
      library->cells[size_t(id)] == nullptr ||
      library->cells[size_t(id)]->name == nullptr)
    Fail("Reference to a cell without a name");
  WriteName(GdsRecord::SName, *library->cells[size_t(id)]->name);
}

void GdsWriter::WriteSRef(const SRef& ref) {
  // Every field is checked before the element starts.
  OutputCoordinate(ref.x);
  OutputCoordinate(ref.y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::SRef);
  WriteRefName(ref);
  WriteStrans(ref);
  WriteRecordHeader(8, GdsData::Int32, GdsRecord::XY);
  PutPoint(ref.x, ref.y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
}

void GdsWriter::WriteARef(const ARef& ref) {
  // Far points are computed in int64 because columns times pitch can leave the int32 range.
  const int64_t x = ref.x, y = ref.y;
  int64_t p1x = x, p1y = y, p2x = x, p2y = y;
  // The reader takes columns along x for even orientations and along y for
  // odd ones: the three points are its reading inverted.
  if (ref.orientation < 8 && (ref.orientation & 1)) {
    // For odd orientations, p1 lies columns times the row pitch along y and p2 lies rows times the
    // column pitch along x. For an even 3 by 2 array with pitches 100 and 50 at the origin, p1 is
    // (300, 0) and p2 is (0, 100).
    p1y = y + int64_t(ref.columns) * ref.rowPitch;
    p2x = x + int64_t(ref.rows) * ref.columnPitch;
  } else {
    p1x = x + int64_t(ref.columns) * ref.columnPitch;
    p2y = y + int64_t(ref.rows) * ref.rowPitch;
  }
  // A far point beyond the coordinate range while every element lies within
  // it: the array is written as the array without its last column and row,
  // and that column, row and corner element apart. A part of one column or
  // one row takes no step along it, so each part's far points are element
  // positions of the array.
  if (!(CoordinateFits(p1x) && CoordinateFits(p1y) && CoordinateFits(p2x) &&
        CoordinateFits(p2y)) &&
      ref.columns >= 1 && ref.rows >= 1) {
    const int16_t c = ref.columns, r = ref.rows;
    // The corner elements span the others; element (i, j) lies at
    // (i cp, j rp) from the origin, or at (j cp, i rp) for odd orientations.
    const bool odd = ref.orientation < 8 && (ref.orientation & 1) != 0;
    bool inside = true;
    // The four corner elements bound every other element, so they alone decide whether the split
    // fits.
    for (const auto& [i, j] : {std::pair{0, 0}, {c - 1, 0}, {0, r - 1}, {c - 1, r - 1}}) {
      const int64_t ex = x + int64_t(odd ? j : i) * ref.columnPitch;
      const int64_t ey = y + int64_t(odd ? i : j) * ref.rowPitch;
      inside = inside && CoordinateFits(ex) && CoordinateFits(ey);
    }
    if (inside) {
      // For 3 columns and 2 rows the parts are a 2 by 1 array at element (0, 0), another at (0,
      // 1), and single references at (2, 0) and (2, 1).
      for (const auto& [i, cols] : {std::pair{0, c - 1}, {c - 1, 1}})
        for (const auto& [j, rows] : {std::pair{0, r - 1}, {r - 1, 1}}) {
          // With a single column or row, the main part and the last-row or last-column parts are
          // empty.
          if (cols < 1 || rows < 1) continue;
          const Trans at = ref.ElementTrans(i, j);
          if (cols == 1 && rows == 1) {
            WriteSRef(SRef(at, ref.CellId()));
          } else {
            // Columns step by the column pitch along x, or by the row
            // pitch along y for odd orientations.
            const bool noXStep = odd ? rows == 1 : cols == 1;
            const bool noYStep = odd ? cols == 1 : rows == 1;
            WriteARef(ARef(at, ref.CellId(), int16_t(cols), int16_t(rows),
                           noXStep ? 0 : ref.columnPitch, noYStep ? 0 : ref.rowPitch));
          }
        }
      return;
    }
  }
  // Every point is checked before the element starts.
  OutputCoordinate(x), OutputCoordinate(y), OutputCoordinate(p1x);
  OutputCoordinate(p1y), OutputCoordinate(p2x), OutputCoordinate(p2y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::ARef);
  WriteRefName(ref);
  WriteStrans(ref);
  WriteRecordHeader(4, GdsData::Int16, GdsRecord::ColRow);
  output.PutInt16Swapped(ref.columns);
  output.PutInt16Swapped(ref.rows);
  WriteRecordHeader(24, GdsData::Int32, GdsRecord::XY);
  PutPoint(x, y);
  PutPoint(p1x, p1y);
  PutPoint(p2x, p2y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
}

// ---------------------------------------------------------------------------
// Texts, boxes, paths, rectangles

void GdsWriter::WriteText(const GdsText& text) {
  WriteRecordHeader(0, GdsData::None, GdsRecord::Text);
  WriteInt16Record(GdsRecord::Layer, text.layer);
  WriteInt16Record(GdsRecord::TextType, text.textType);
  // Optional records are written only for nonzero values.
  if (text.presentation != 0) {
    WriteRecordHeader(2, GdsData::BitArray, GdsRecord::Presentation);
    output.PutInt16Swapped(int16_t(text.presentation));
  }
  if (text.pathType != 0) WriteInt16Record(GdsRecord::PathType, text.pathType);
  if (text.width != 0) {
    WriteRecordHeader(4, GdsData::Int32, GdsRecord::Width);
    output.PutInt32Swapped(text.width);
  }
  WriteStrans(text.trans);
  WriteRecordHeader(8, GdsData::Int32, GdsRecord::XY);
  PutPoint(text.trans.x, text.trans.y);
  WriteName(GdsRecord::String, text.text);
  WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
}

void GdsWriter::WriteBox(const Box& box, int16_t layer, int16_t boxType) {
  WriteRecordHeader(0, GdsData::None, GdsRecord::Box);
  WriteInt16Record(GdsRecord::Layer, layer);
  WriteInt16Record(GdsRecord::BoxType, boxType);
  WriteRecordHeader(40, GdsData::Int32, GdsRecord::XY);
  for (const auto& [x, y] : BoxOutline(box)) PutPoint(x, y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
}

void GdsWriter::WriteRectangle(const Box& box, int16_t layer, int16_t datatype) {
  WriteRecordHeader(0, GdsData::None, GdsRecord::Boundary);
  WriteInt16Record(GdsRecord::Layer, layer);
  WriteInt16Record(GdsRecord::Datatype, datatype);
  WriteRecordHeader(40, GdsData::Int32, GdsRecord::XY);
  for (const auto& [x, y] : BoxOutline(box)) PutPoint(x, y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
}

void GdsWriter::WritePath(const Path& path, int16_t layer, int16_t datatype) {
  // A path may hold at most kMaxVertexLimit + 1 points; anything longer throws before any record
  // is written.
  if (path.points.size() > size_t(kMaxVertexLimit) + 1)
    Fail("Path has too many points for one record");
  WriteRecordHeader(0, GdsData::None, GdsRecord::Path);
  WriteInt16Record(GdsRecord::Layer, layer);
  WriteInt16Record(GdsRecord::Datatype, datatype);
  // Explicit extensions are written in the form that carries them.
  const bool extended = path.pathType == 3;
  // Path type 3 is written as type 4, followed by both extensions.
  const int16_t type = extended ? 4 : path.pathType;
  if (type != 0) WriteInt16Record(GdsRecord::PathType, type);
  if (path.width != 0) {
    WriteRecordHeader(4, GdsData::Int32, GdsRecord::Width);
    output.PutInt32Swapped(path.width);
  }
  if (extended) {
    WriteRecordHeader(4, GdsData::Int32, GdsRecord::BgnExtn);
    output.PutInt32Swapped(path.beginExtension);
    WriteRecordHeader(4, GdsData::Int32, GdsRecord::EndExtn);
    output.PutInt32Swapped(path.endExtension);
  }
  WriteRecordHeader(path.points.size() * 8, GdsData::Int32, GdsRecord::XY);
  for (const Point& p : path.points) PutPoint(p.x, p.y);
  WriteRecordHeader(0, GdsData::None, GdsRecord::EndEl);
}

}  // namespace velmar
