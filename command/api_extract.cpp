// API: extracting the geometry of the working area to files.

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "command/api.h"
#include "command/api_library_support.h"
#include "formats/gds_writer.h"
#include "formats/polygon_file.h"
#include "foundation/error.h"
#include "foundation/search_tree.h"
#include "geometry/boolean_sweep.h"
#include "geometry/clip_tile.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/db_cell.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/layer_rings.h"
#include "layoutdb/lib_db.h"
#include "layoutdb/trans.h"

namespace velmar {

using namespace api_support;

namespace {

// The marks of every cell cleared, however the extraction ends.
struct ClearMarks {
  // Declared before the try in ExtractHierGds, so marks set by MarkCellsInWindow are cleared on
  // the error return too.
  LibDB& lib;
  ~ClearMarks() {
    for (DBCell* cell : lib.cells)
      if (cell != nullptr) cell->flags &= uint16_t(~DBCell::Marked);
  }
};

// A GDSII file (gzip when gz) holding the library head and the one
// structure of cell, whose elements body writes; it replaces fname only when
// complete.
template <class Body>
void WriteOneCellGds(LibDB& lib, DBCell* cell, const char* fname, int gz, Body body) {
  // Records go out in GDSII order: library head, one structure head, the body's elements, end of
  // structure, end of library. Finish completes the file.
  GdsWriter w(fname, gz != 0);
  w.WriteLibraryHead(&lib);
  w.WriteCellHead(cell);
  body(w);
  w.WriteEndStructure();
  w.WriteEndLibrary();
  w.Finish();
}

// The rings of every layer of the map, with one report line per layer,
// appended to out (the map's lists emptied).
void GatherLayers(LayerRings& rings, PSList& out, const char* format) {
  // SpliceList moves each layer's rings into out. Layers are reported in the map's key order.
  for (auto& [key, list] : rings) {
    PrintMessage(format, int(LayerOf(key)), int(DatatypeOf(key)), list.ringCount);
    SpliceList(out, list);
  }
}

// Merges the rings inside box, cuts the holes open and the result into
// tiles of maxSize nanometres; prints the four report lines. The result is
// in out.
void MergeAndTile(PSList& list, const Box& box, int maxSize, double scale,
                  PSList& out) {
  // The box is added as a ring so the And sweep keeps only geometry inside the box. The input list
  // is freed once merged.
  OrientRings(list);
  BoxToRing(list, box, true);
  ScratchList merged;
  BooleanSweep(list, &merged.list, BooleanOpCode::And, false);
  ClearPointList(list);
  // A null output makes the sweep work in place on merged.list.
  BooleanSweep(merged.list, nullptr, BooleanOpCode::CutHoles, false);
  // Nanometres become database units, rounded half away from zero. With maxSize 500: scale 1 gives
  // 500; scale 0.001 gives 0.5, which rounds to 1; scale 0.0009 gives 0.45, which rounds to 0 and
  // throws. A NaN also fails the check, and values above INT32_MAX are clamped.
  const double v = double(maxSize) * scale;
  const double t = std::trunc(v >= 0 ? v + 0.5 : v - 0.5);
  if (!(t >= 1)) throw Error("Tile size below one database unit", "DRC");
  ChopIntoTiles(merged.list, out, t > INT32_MAX ? INT32_MAX : int32_t(t));
  // The tiled result gets its holes cut open again, in place.
  BooleanSweep(out, nullptr, BooleanOpCode::CutHoles, false);
  const int32_t m = CountRings(out);
  PrintMessage("  Total output polygons = %d\n", out.ringCount);
  PrintMessage("  Total output vertices = %d\n", out.pointCount);
  PrintMessage("    Max polygon size = %d nm\n", maxSize);
  PrintMessage("    Max no of vertices = %d\n", m);
}

// The geometry of opLayers in cell inside box, merged and cut into tiles of
// maxSize nanometres, with the per-layer and total report lines. False, with
// a warning and tiles left empty, where the box holds no geometry.
bool MergedTiles(LibDB& lib, DBCell* cell, const Box& box,
                 const std::set<int>& layers, int maxSize, double scale,
                 PSList& tiles) {
  LayerRings rings;
  const Trans identity;
  lib.CollectPolygons(cell, &box, &identity, &layers, &rings, 1);
  ReportSearchSystemMemory(false);
  ScratchList all;
  GatherLayers(rings, all.list, "  Layer (%d %d): %d polygons\n");
  // Zero points means no layer had geometry inside the box.
  if (all.list.pointCount == 0) {
    PrintMessage("Warning: Empty area, skip\n");
    return false;
  }
  MergeAndTile(all.list, box, maxSize, scale, tiles);
  return true;
}

}  // namespace

int API::ExtractPoly(const char* fname) {
  RequireWorkingArea();
  if (RefuseLibraryOutput(fname)) return 0;
  LibDB& lib = *currentLib;
  try {
    LayerRings rings;
    const Trans identity;
    lib.CollectPolygons(WorkingCellPtr(), &area, &identity, &opLayers, &rings, 1);
    ReportSearchSystemMemory(false);
    ScratchList all;
    GatherLayers(rings, all.list, "  (%d %d): %d polygons\n");
    // Nothing collected: success, with no file made and any existing file untouched.
    if (all.list.pointCount == 0) return 1;
    // Written beside the target and renamed over it once complete: a write
    // that fails leaves an existing file as it was.
    std::unique_ptr<AtomicFile> file;
    // A failed open prints its own line and returns 0 instead of going through PrintError.
    try {
      file = std::make_unique<AtomicFile>(fname, "DB", "cannot open");
    } catch (const Error&) {
      PrintMessage("Error: Output file %s could not be opened !\n", fname);
      return 0;
    }
    // WritePolygonFile writes by path, so the descriptor is closed before it runs.
    file->CloseDescriptor();
    try {
      // A false result returns 0 without Commit, so the target is not replaced.
      if (!WritePolygonFile(all.list, file->TempPath(), false)) return 0;
    } catch (const Error& e) {
      throw Error(file->Reported(e.Message()), e.Unit(), e.Code());
    }
    file->Commit(std::string("Cannot write file ") + fname);
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    return 0;
  }
}

int API::ExtractFlatGds(const char* fname, int gz) {
  PrintMessage("\n%sExtracting by flattening to GDS %s\n", API::DateText(), fname);
  RequireWorkingArea();
  if (RefuseLibraryOutput(fname)) return 0;
  LibDB& lib = *currentLib;
  try {
    LayerRings rings;
    const Trans identity;
    DBCell* cell = WorkingCellPtr();
    lib.CollectPolygons(cell, &area, &identity, &opLayers, &rings, 1);
    ReportSearchSystemMemory(false);
    WriteOneCellGds(lib, cell, fname, gz, [&](GdsWriter& w) {
      for (auto& [key, list] : rings) {
        PrintMessage("  (%d %d): %d polygons\n", int(LayerOf(key)),
                     int(DatatypeOf(key)), list.ringCount);
        // Each layer keeps its own layer and datatype, narrowed to int16_t for the GDSII record.
        w.WriteBoundary(list, int16_t(LayerOf(key)), int16_t(DatatypeOf(key)));
      }
    });
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    return 0;
  }
}

int API::ExtractMergedGds(int layer, int datatype, const char* fname, int gz) {
  PrintMessage("\n%sExtracting merged geometries to GDS %s\n", API::DateText(), fname);
  RequireWorkingArea();
  if (RefuseLibraryOutput(fname)) return 0;
  LibDB& lib = *currentLib;
  try {
    DBCell* cell = WorkingCellPtr();
    ScratchList tiles;
    // An empty area returns 1 before the writer exists, so no file is created.
    if (!MergedTiles(lib, cell, area, opLayers, tech.maxSize, lib.unitPerNm, tiles.list))
      return 1;
    WriteOneCellGds(lib, cell, fname, gz, [&](GdsWriter& w) {
      // All tiles go to the single caller-given layer and datatype.
      w.WriteBoundary(tiles.list, int16_t(layer), int16_t(datatype));
    });
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    return 0;
  }
}

int API::ExtractHierGds(const char* fname, int gz) {
  PrintMessage("\n%sExtracting Hierarchically to GDS %s\n", API::DateText(), fname);
  RequireWorkingArea();
  if (RefuseLibraryOutput(fname)) return 0;
  LibDB& lib = *currentLib;
  ClearMarks clear{lib};
  try {
    // Sized to the cell table so hierRecords[id] is valid for every id read in the loop.
    lib.hierRecords.resize(lib.cells.size());
    lib.MarkCellsInWindow(workingCell, &area);
    ReportSearchSystemMemory(false);
    GdsWriter w(fname, gz != 0);
    w.WriteLibraryHead(&lib);
    // Marked cells are written in id order, each clipped to its own box1 window; null and unmarked
    // cells are skipped.
    for (size_t id = 0; id < lib.cells.size(); ++id) {
      DBCell* cell = lib.cells[id];
      if (cell == nullptr || (cell->flags & DBCell::Marked) == 0) continue;
      // A reference is written only to a cell that is written too.
      w.WriteCellWindow(cell, lib.hierRecords[id].box1, opLayers, nullptr, true);
    }
    w.WriteEndLibrary();
    w.Finish();
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    return 0;
  }
}

int API::ExtractMsk(int polygonTag, const char* fname) {
  PrintMessage("\n%sExtracting merged geometries to Msk %s\n", API::DateText(), fname);
  RequireLibrary();
  LibDB& lib = *currentLib;
  const double scale = lib.unitPerNm;
  // Width and height in nanometres, subtracted in 64 bits so int32 bounds cannot overflow. With
  // scale 1000, an area 150000 units wide is 150 nm and is refused.
  if ((long double)(area.x2 - int64_t(area.x1)) / scale > 100.0L ||
      (long double)(area.y2 - int64_t(area.y1)) / scale > 100.0L) {
    PrintMessage("Error: area is too big for msk file !\n");
    return 0;
  }
  RequireWorkingArea();
  if (RefuseLibraryOutput(fname)) return 0;
  try {
    // Checks the rounded tile size before any geometry is collected.
    const double t = std::trunc(double(tech.maxSize) * scale + 0.5);
    if (!(t >= 1)) throw Error("Tile size below one database unit", "DRC");
    DBCell* cell = WorkingCellPtr();
    ScratchList tiles;
    if (!MergedTiles(lib, cell, area, opLayers, tech.maxSize, scale, tiles.list))
      return 1;
    std::unique_ptr<AtomicFile> opened;
    try {
      // No CloseDescriptor here, because the text is written through file.Write.
      opened = std::make_unique<AtomicFile>(fname, "DB", "cannot open");
    } catch (const Error&) {
      PrintMessage("Error: Output file could not be opened !\n");
      return 0;
    }
    AtomicFile& file = *opened;
    // Formatted lines longer than 255 characters are truncated by snprintf.
    char line[256];
    auto put = [&](const char* format, auto... args) {
      std::snprintf(line, sizeof line, format, args...);
      file.Write(line);
    };
    // Bounds in nanometres, lower ones floored and upper ones ceiled so the box covers the area.
    // With scale 1000, x1 = 1500 gives 1 and x2 = 2500 gives 3.
    const long double x1 = std::floor((long double)area.x1 / scale);
    const long double y1 = std::floor((long double)area.y1 / scale);
    const long double x2 = std::ceil((long double)area.x2 / scale);
    const long double y2 = std::ceil((long double)area.y2 / scale);
    file.Write("[Version]\n7.2\n[Parameters]\n");
    file.Write(cell->name != nullptr ? *cell->name : std::string());
    file.Write("\n");
    // The same bounds line is written twice, in y2, x2, y1, x1 order.
    for (int k = 0; k < 2; ++k)
      put("%.3f, %.3f, %.3f, %.3f\n", double(y2), double(x2), double(y1), double(x1));
    put("%.3f\n", tech.backTrans);
    put("%.3f\n", double(tech.backPhase));
    file.Write("0.000\n0\n1\n[Data]\n");
    // The link chain visits every point; next walks one ring. A ring stops at null, at its start,
    // or at a visited point. Marking Visited makes each point print once, and points already
    // reached from an earlier ring start are skipped.
    for (PSPoint* p = tiles.list.head; p != nullptr; p = p->link) {
      if (p->flags & PSPointFlags::Visited) continue;
      put("Polygon(%.4f, %.2f, %d)\n", tech.transmittance, double(tech.phase), polygonTag);
      file.Write("{\n");
      PSPoint* q = p;
      do {
        q->flags |= PSPointFlags::Visited;
        put("   %.3f, %.3f\n", double(q->x), double(q->y));
        q = q->next;
      } while (q != nullptr && q != p && !(q->flags & PSPointFlags::Visited));
      file.Write("}\n");
    }
    file.Write("[KTV]\n");
    // Committed only after the closing [KTV] section, so a failure before this leaves fname as it
    // was.
    file.Commit(std::string("Cannot write file ") + fname);
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    return 0;
  }
}

}  // namespace velmar
