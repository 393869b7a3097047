// OASIS reader: files spelled out byte by byte (support/oasis_builder.h,
// independent of the writer) read into a scratch library; shapes and
// placements are read back from the stored library and compared with
// rings and offsets worked out from the record definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/gds_read_helpers.h"
#include "formats/oasis_read_helpers.h"
#include "support/oasis_builder.h"
#include "support/temp_dir.h"
#include "layoutdb/db_cell.h"
#include "layoutdb/lib_db.h"

#ifndef VELMAR_TESTDATA_DIR
// The default is a relative path, so when the build does not define the data directory it resolves
// against the working directory the test binary runs in, and the one test that needs it skips
// rather than fails when the file is absent.
#define VELMAR_TESTDATA_DIR "../shared/testdata"
#endif

namespace velmar {
namespace {

using test::BoxRing;
using test::Canonical;
using test::OasisBuilder;
using test::OasisReadOptions;
using test::OasisReadResult;
using test::Placement;
using test::Ring;
using test::StoredLibrary;
using test::TempDir;

// Record ids.
enum : uint64_t {
  // The values are the OASIS record ids, written as the first unsigned integer of each record; the
  // X variants (kCellNameX, kPropNameX) carry an explicit reference number after the string, while
  // kCellName and kPropName take the next implicit number, starting at 0.
  kEnd = 2, kCellName = 3, kCellNameX = 4, kTextString = 5, kPropName = 7,
  kPropNameX = 8, kLayerName = 11, kCell = 13, kCellByName = 14, kXyRelative = 16,
  kPlacement = 17, kPlacementMag = 18, kText = 19, kRect = 20, kPoly = 21, kPath = 22,
  kTrap = 23, kTrapA = 24, kCTrap = 26, kCircle = 27, kProperty = 28, kCBlock = 34,
};

// A scratch library directory.
struct Scratch {
  // Declared first so it is built before dir and lib and destroyed after them, which keeps the
  // directory on disk while the LibDB is torn down.
  TempDir temp;
  std::string dir;
  std::unique_ptr<LibDB> lib;
  Scratch() {
    dir = temp.File("lib");
    std::filesystem::create_directory(dir);
    // Every Read of this Scratch goes into this one LibDB, so a second read sees the cells of the
    // first; the rename test and the refused-input tests depend on that.
    lib = std::make_unique<LibDB>(dir.c_str(), 0);
  }
  OasisReadResult Read(const OasisBuilder& b, const OasisReadOptions& o = {}) {
    return test::ReadOasisInto(*lib, temp.path(), b.Bytes(), o);
  }
  // Builds a fresh view of the directory on each call, so take it after the read whose result is
  // to be inspected.
  StoredLibrary Stored() { return StoredLibrary(dir, false); }
  std::string File(const std::string& name) const {
    // A file that cannot be opened yields an empty string, so StoredFiles still compares equal
    // when a file is absent both before and after a read.
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Magic and START (unit 1000 per micron, table offsets in END).
OasisBuilder Head() {
  OasisBuilder b;
  // 1000 units per micron is one unit per nanometre, which is why the empty-file test expects a
  // 1e-9 metre unit and unitPerNm of 1.0.
  b.Magic().Start(1000);
  return b;
}

// A file with one cell "TOP" (CELLNAME 0 then CELL 0) whose body the caller
// writes.
OasisBuilder OneCell(const std::function<void(OasisBuilder&)>& body) {
  OasisBuilder b = Head();
  // As the first CELLNAME of the file, "TOP" gets implicit reference number 0, which the CELL
  // record then names.
  b.Record(kCellName).Str("TOP");
  b.Record(kCell).U(0);
  body(b);
  b.End();
  return b;
}

// RECTANGLE with every field: layer, datatype, width, height, x, y.
void Rect(OasisBuilder& b, int layer, int datatype, int64_t w, int64_t h, int64_t x, int64_t y) {
  // Info byte 0x7b sets W H X Y D L and leaves S (square) and R (repetition) clear, so each field
  // is written and no modal value is left unset for later records.
  b.Record(kRect).Byte(0x7b).U(layer).U(datatype).U(w).U(h).S(x).S(y);
}

// A file with cell "A" (CELLNAME 0) holding a 5 x 5 square on layer 1 at the
// origin, then cell "TOP" (CELLNAME 1) opened for the placements the caller
// writes.
OasisBuilder SquareCellAndTop() {
  OasisBuilder b = Head();
  // Implicit numbering gives "A" number 0 and "TOP" number 1; placements written by the caller
  // refer to A as 0, and the caller must still write End().
  b.Record(kCellName).Str("A").Record(kCellName).Str("TOP");
  b.Record(kCell).U(0);
  Rect(b, 1, 0, 5, 5, 0, 0);
  b.Record(kCell).U(1);
  return b;
}

// The key is layer * 256 + datatype (256 is 1/0, 512 is 2/0, 2 * 256 + 1 is 2/1); a key with no
// shapes gives an empty list, so a case expecting nothing still compares cleanly.
std::vector<Ring> Rings(StoredLibrary& s, const std::string& cell, int32_t key) {
  auto shapes = s.Shapes(cell);
  return shapes.count(key) ? shapes[key] : std::vector<Ring>{};
}

// Each ring is canonicalised and the list sorted point by point, x before y, so expected rings may
// be listed in any order and from any start vertex; the tests compare the result with Rings()
// unchanged, so they pass only if the stored rings come back in that same form.
std::vector<Ring> Sorted(std::vector<Ring> rings) {
  for (Ring& r : rings) r = Canonical(r);
  std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const Point& u, const Point& v) { return u.x != v.x ? u.x < v.x : u.y < v.y; });
  });
  return rings;
}

// --- File frame ----------------------------------------------------------------------

TEST(OasisReader, EmptyFileAddsNothingAndReportsZeroCounts) {
  Scratch s;
  OasisBuilder b = Head();
  // Only the magic, START and END records: a file with no cells must still read, print zero counts
  // and add no cell.
  b.End();
  const OasisReadResult r = s.Read(b);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(r.output.find("DB unit=1.000000e-09 meter\n"), std::string::npos);
  EXPECT_NE(r.output.find("  0 polygon, 0 path, 0 box, 0 trapezoid, 0 45, 0 arbitrary angles\n"),
            std::string::npos);
  EXPECT_EQ(s.lib->cells.size(), 0u);
  EXPECT_EQ(s.lib->unitPerNm, 1.0);
}

// A real file written by another tool: one path of half-width 5, flush
// ends, from (0, 0) to (1, 0) on layer 31/0 in cell "smallpath" (decoded by
// hand from its bytes).
TEST(OasisReader, MinLengthPathFromAnotherTool) {
  const std::string path = std::string(VELMAR_TESTDATA_DIR) + "/min_length_path.oas";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data missing: " << path;
  Scratch s;
  const OasisReadResult r = test::ReadOasisFileInto(*s.lib, path);
  ASSERT_TRUE(r.ok) << r.error;
  StoredLibrary st = s.Stored();
  EXPECT_EQ(st.CellNames(), std::vector<std::string>{"smallpath"});
  // Half-width 5 with flush ends gives a box exactly as long as the path (0 to 1) and 5 either
  // side of it; 31 * 256 is layer 31, datatype 0.
  EXPECT_EQ(Rings(st, "smallpath", 31 * 256), std::vector<Ring>{BoxRing(0, -5, 1, 5)});
  EXPECT_EQ(r.counters.paths, 1);
}

// --- Geometry records ------------------------------------------------------------------

struct ShapeCase {
  const char* name;
  std::function<void(OasisBuilder&)> body;
  // The expected rings need not be canonical or sorted; the loop passes them through Sorted.
  std::vector<Ring> expected;  // on layer 1/0
};

TEST(OasisReader, GeometryRecordsGiveTheirRings) {
  const std::vector<ShapeCase> cases = {
      {"square then modal repeat",
       [](OasisBuilder& b) {
         // S set makes the height equal the width of 100, so the box runs from (10, 20) to (110,
         // 120).
         b.Record(kRect).Byte(0xdb).U(1).U(0).U(100).S(10).S(20);  // S W X Y D L
         // Layer, datatype, width, height and y come from the modal values the first record left,
         // the square record having set the height to its width as well.
         b.Record(kRect).Byte(0x10).S(200);                          // X only
       },
       {BoxRing(10, 20, 110, 120), BoxRing(200, 20, 300, 120)}},
      {"polygon type 0 (L shape)",
       [](OasisBuilder& b) {
         // Type 0 alternates horizontal and vertical deltas, starting horizontal, from an implicit
         // (0, 0): +100 x to (100, 0), +50 y to (100, 50), -50 x to (50, 50), +50 y to (50, 100),
         // and the closing vertex (0, 100) is implied.
         b.Record(kPoly).Byte(0x3b).U(1).U(0).U(0).U(4).S(100).S(50).S(-50).S(50).S(0).S(0);
       },
       {Canonical({{0, 0}, {100, 0}, {100, 50}, {50, 50}, {50, 100}, {0, 100}})}},
      {"polygon type 1 and type 3 (45 degrees)",
       [](OasisBuilder& b) {
         // Type 1 starts vertical: (0, 0), (0, 30), (40, 30), and the implied closing vertex (40,
         // 0) gives the 40 x 30 box.
         b.Record(kPoly).Byte(0x3b).U(1).U(0).U(1).U(2).S(30).S(40).S(0).S(0);
         // 3-deltas carry a direction: 0 is east, so 100 east reaches (100, 0); 5 is north-west,
         // so 50 of it reaches (50, 50); shifted by x = 500.
         b.Record(kPoly).Byte(0x3b).U(1).U(0).U(3).U(2).Delta3(0, 100).Delta3(5, 50).S(500).S(0);
       },
       {BoxRing(0, 0, 40, 30), Canonical({{500, 0}, {600, 0}, {550, 50}})}},
      {"polygon g-deltas type 4 and 5",
       [](OasisBuilder& b) {
         // Type 4 g-deltas are plain displacements from the previous point: (0, 0), (100, 10),
         // then (70, 80).
         b.Record(kPoly).Byte(0x3b).U(1).U(0).U(4).U(2).DeltaGFree(100, 10).DeltaGFree(-30, 70)
             .S(0).S(0);
         // Type 5 adds each delta to the previous delta: 10 east gives (10, 0); 10 north makes the
         // step (10, 10), reaching (20, 10); shifted by x = 1000.
         b.Record(kPoly).Byte(0x3b).U(1).U(0).U(5).U(2).DeltaGOctant(0, 10).DeltaGOctant(1, 10)
             .S(1000).S(0);
       },
       {Canonical({{0, 0}, {100, 10}, {70, 80}}), Canonical({{1000, 0}, {1010, 0}, {1020, 10}})}},
      {"path flush, half-width ends, explicit ends",
       [](OasisBuilder& b) {
         // E W P X Y D L: half-width 5, scheme 0x5, points (0,0) (100,0).
         b.Record(kPath).Byte(0xfb).U(1).U(0).U(5).U(0x5).U(0).U(1).S(100).S(0).S(0);
         // Extension scheme bits are start then end, two bits each: 0x5 is flush at both, 0xa is
         // half-width at both, so this copy at y = 100 reaches 5 past either end, x -5 to 105.
         b.Record(kPath).Byte(0x88).U(0xa).S(100);  // E Y: half-width ends
         // 0xf is explicit at both ends, start 3 and end 7, so x runs from -3 to 107.
         b.Record(kPath).Byte(0x88).U(0xf).S(3).S(7).S(200);
         b.Record(kPath).Byte(0x88).U(0x0).S(300);  // scheme 00: the values in force
       },
       {BoxRing(0, -5, 100, 5), BoxRing(-5, 95, 105, 105), BoxRing(-3, 195, 107, 205),
        BoxRing(-3, 295, 107, 305)}},
      {"trapezoids horizontal and vertical",
       [](OasisBuilder& b) {
         // Record 24 takes only delta-a: a horizontal 100 x 50 trapezoid whose top-left corner
         // moves in by 20.
         b.Record(kTrapA).Byte(0x7b).U(1).U(0).U(100).U(50).S(20).S(0).S(0);
         // O set makes it vertical; delta-a 10 and delta-b -20 shorten the left edge by 10 at the
         // bottom and 20 at the top; x, layer and datatype stay modal from the previous record.
         b.Record(kTrap).Byte(0xe8).U(100).U(200).S(10).S(-20).S(1000);  // O W H Y
       },
       {Canonical({{0, 0}, {100, 0}, {100, 50}, {20, 50}}),
        Canonical({{0, 1010}, {100, 1000}, {100, 1200}, {0, 1180}})}},
      {"ctrapezoids 16, 20 and 0",
       [](OasisBuilder& b) {
         // Type 16 is a right triangle whose height equals its width: (0, 0), (10, 0), (0, 10).
         b.Record(kCTrap).Byte(0xdb).U(1).U(0).U(16).U(10).S(0).S(0);      // T W X Y
         // Type 20 takes its width as twice the height, 200, giving the triangle with apex (200,
         // 100).
         b.Record(kCTrap).Byte(0xbb).U(1).U(0).U(20).U(100).S(100).S(0);   // T H X Y
         // Type 0 with both W (1000) and H (300) cuts the top-right corner by the height: (1000,
         // 500) rises to (700, 800).
         b.Record(kCTrap).Byte(0xfb).U(1).U(0).U(0).U(1000).U(300).S(0).S(500);
       },
       {Canonical({{0, 0}, {10, 0}, {0, 10}}), Canonical({{100, 0}, {300, 0}, {200, 100}}),
        Canonical({{0, 500}, {1000, 500}, {700, 800}, {0, 800}})}},
      {"relative mode",
       [](OasisBuilder& b) {
         // From here x and y are steps from the previous position rather than absolute.
         b.Record(kXyRelative);
         Rect(b, 1, 0, 10, 10, 100, 100);
         // Width and height stay modal at 10; the position steps from (100, 100) to (150, 80).
         b.Record(kRect).Byte(0x18).S(50).S(-20);  // moved by (50, -20)
       },
       {BoxRing(100, 100, 110, 110), BoxRing(150, 80, 160, 90)}},
      {"relative steps across the whole coordinate range",
       [](OasisBuilder& b) {
         b.Record(kXyRelative);
         // Square 10 at 2147483637: the top edge lands exactly on INT32_MAX.
         b.Record(kRect).Byte(0xdb).U(1).U(0).U(10).S(2147483637).S(2147483637);
         // 2147483637 - 4294967285 is -2147483648, INT32_MIN; the step needs more than 32 bits but
         // the position it reaches fits.
         b.Record(kRect).Byte(0x18).S(-4294967285LL).S(-4294967285LL);  // to the low ends
       },
       {BoxRing(2147483637, 2147483637, 2147483647, 2147483647),
        BoxRing(-2147483647 - 1, -2147483647 - 1, -2147483638, -2147483638)}},
      {"polygon and path keep separate point lists and half-width",
       [](OasisBuilder& b) {
         // Type 0 with deltas 10 and 10 traces a 10 x 10 square; at y = 100 it spans (0, 100) to
         // (10, 110).
         b.Record(kPoly).Byte(0x3b).U(1).U(0).U(0).U(2).S(10).S(10).S(0).S(100);
         // Half-width 2, flush ends, one 40-unit delta at (0, 100): box (0, 98) to (40, 102).
         b.Record(kPath).Byte(0xfb).U(1).U(0).U(2).U(0x5).U(0).U(1).S(40).S(0).S(100);
         // Only x changes; y stays 100 from the path, but the point list must be the polygon's
         // own, not the path's.
         b.Record(kPoly).Byte(0x10).S(500);  // the polygon's list again
         // The path record must reuse its own point list and half-width 2, not the polygon's.
         b.Record(kPath).Byte(0x10).S(600);  // the path's list and half-width
       },
       {BoxRing(0, 100, 10, 110), BoxRing(0, 98, 40, 102), BoxRing(500, 100, 510, 110),
        BoxRing(600, 98, 640, 102)}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Scratch per case, so no modal state or cell from one case can leak into the next.
    Scratch s;
    const OasisReadResult r = s.Read(OneCell(c.body));
    ASSERT_TRUE(r.ok) << r.error;
    StoredLibrary st = s.Stored();
    EXPECT_EQ(Rings(st, "TOP", 256), Sorted(c.expected));
  }
}

TEST(OasisReader, CircleHasThirtyTwoVerticesOnItsAxes) {
  Scratch s;
  const OasisReadResult r = s.Read(OneCell([](OasisBuilder& b) {
    // Info byte 0x3b here sets radius, X, Y, datatype and layer: radius 100 at the origin on 1/0.
    b.Record(kCircle).Byte(0x3b).U(1).U(0).U(100).S(0).S(0);
  }));
  ASSERT_TRUE(r.ok) << r.error;
  StoredLibrary st = s.Stored();
  const std::vector<Ring> rings = Rings(st, "TOP", 256);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 32u);
  for (Point p : {Point{100, 0}, Point{0, 100}, Point{-100, 0}, Point{0, -100}}) {
    // The four axis points must appear exactly; the other 28 vertices are not pinned down.
    EXPECT_NE(std::find(rings[0].begin(), rings[0].end(), p), rings[0].end());
  }
  EXPECT_EQ(r.counters.circles, 1);
  // The circle counts as a circle, not as a polygon, even though it is stored as a ring.
  EXPECT_EQ(r.counters.polygons, 0);
}

// --- Repetitions -------------------------------------------------------------------------

struct RepetitionCase {
  const char* name;
  std::function<void(OasisBuilder&)> repetition;
  // Offsets from the first instance, which sits at the record's own position.
  std::vector<Point> offsets;  // every instance, from the definition
};

// Each repetition writes counts as count minus 2 (count minus 1 for the grids of types 1 and 8):
// type 1 with 0 and 1 is 2 columns by 3 rows at x 30 and y 40, six offsets; type 4 with 1 is 3
// instances at x spacings 10 and 30, so at 0, 10 and 40.
std::vector<RepetitionCase> RepetitionCases() {
  // Type 5 multiplies spacing 3 by grid 5 to reach 15; type 9 steps 10 north-east twice; type 10
  // adds each delta to the previous point, so 20 west from (7, 3) is (-13, 3); type 11 scales 5
  // south by grid 4 to (0, -20).
  return {
      {"1 matrix", [](OasisBuilder& b) { b.U(1).U(0).U(1).U(30).U(40); },
       {{0, 0}, {0, 40}, {0, 80}, {30, 0}, {30, 40}, {30, 80}}},
      {"2 row", [](OasisBuilder& b) { b.U(2).U(1).U(50); }, {{0, 0}, {50, 0}, {100, 0}}},
      {"3 column", [](OasisBuilder& b) { b.U(3).U(0).U(25); }, {{0, 0}, {0, 25}}},
      {"4 x spacings", [](OasisBuilder& b) { b.U(4).U(1).U(10).U(30); },
       {{0, 0}, {10, 0}, {40, 0}}},
      {"5 x spacings on a grid", [](OasisBuilder& b) { b.U(5).U(0).U(5).U(3); },
       {{0, 0}, {15, 0}}},
      {"6 y spacings", [](OasisBuilder& b) { b.U(6).U(0).U(70); }, {{0, 0}, {0, 70}}},
      {"7 y spacings on a grid", [](OasisBuilder& b) { b.U(7).U(1).U(10).U(1).U(2); },
       {{0, 0}, {0, 10}, {0, 30}}},
      {"8 two displacements",
       [](OasisBuilder& b) { b.U(8).U(0).U(0).DeltaGFree(100, 10).DeltaGFree(-5, 60); },
       {{0, 0}, {-5, 60}, {100, 10}, {95, 70}}},
      {"9 one displacement", [](OasisBuilder& b) { b.U(9).U(1).DeltaGOctant(4, 10); },
       {{0, 0}, {10, 10}, {20, 20}}},
      {"10 g-deltas",
       [](OasisBuilder& b) { b.U(10).U(1).DeltaGFree(7, 3).DeltaGOctant(2, 20); },
       {{0, 0}, {7, 3}, {-13, 3}}},
      {"11 g-deltas on a grid",
       [](OasisBuilder& b) { b.U(11).U(0).U(4).DeltaGOctant(3, 5); }, {{0, 0}, {0, -20}}},
  };
}

TEST(OasisReader, EveryRepetitionTypeOnShapes) {
  for (const RepetitionCase& c : RepetitionCases()) {
    SCOPED_TRACE(c.name);
    Scratch s;
    const OasisReadResult r = s.Read(OneCell([&](OasisBuilder& b) {
      // 0x7f is 0x7b plus R, so the repetition written by the case follows straight after y.
      b.Record(kRect).Byte(0x7f).U(1).U(0).U(5).U(5).S(1000).S(2000);  // with R
      // The repetition bytes go straight into the same record, after y.
      c.repetition(b);
      // Repetition 0: the same instances again, on layer 2.
      b.Record(kRect).Byte(0x07).U(2).U(0).U(0);
    }));
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<Ring> expected;
    for (Point o : c.offsets) {
      expected.push_back(BoxRing(1000 + o.x, 2000 + o.y, 1005 + o.x, 2005 + o.y));
    }
    StoredLibrary st = s.Stored();
    EXPECT_EQ(Rings(st, "TOP", 256), Sorted(expected));
    EXPECT_EQ(Rings(st, "TOP", 512), Sorted(expected));
    // Every expanded instance counts as a box, on both layers.
    EXPECT_EQ(r.counters.boxes, int(2 * c.offsets.size()));
  }
}

TEST(OasisReader, EveryRepetitionTypeOnPlacements) {
  for (const RepetitionCase& c : RepetitionCases()) {
    for (int flip = 0; flip < 2; ++flip) {
      SCOPED_TRACE(std::string(c.name) + (flip ? " flipped at 90" : ""));
      Scratch s;
      OasisBuilder b = SquareCellAndTop();
      // C N X Y R, AA 1 (90 degrees) with F when flipped.
      b.Record(kPlacement).Byte(uint8_t(0xfa | flip)).U(0).S(-300).S(400);
      c.repetition(b);
      b.End();
      const OasisReadResult r = s.Read(b);
      ASSERT_TRUE(r.ok) << r.error;
      std::vector<Placement> expected;
      for (Point o : c.offsets) {
        // Repetition offsets are added to the position unrotated, while the placement's own angle
        // and flip give the stored orientation, 1 unflipped and 7 flipped.
        expected.push_back({"A", -300 + o.x, 400 + o.y, 1.0f, flip ? 7 : 1});
      }
      std::sort(expected.begin(), expected.end());
      StoredLibrary st = s.Stored();
      EXPECT_EQ(st.Placements("TOP"), expected);
    }
  }
}

TEST(OasisReader, RegularPlacementRepetitionsStayArrays) {
  struct Case {
    const char* name;
    std::function<void(OasisBuilder&)> repetition;
    // Array references expected; a type 2 row of 40000 columns must be split into two.
    int arrays;
    // Element count across all arrays: 3 x 2, 3 x 4, 5, and 40000.
    size_t elements;
  };
  const std::vector<Case> cases = {
      {"type 1 at orientation 1", [](OasisBuilder& b) { b.U(1).U(1).U(0).U(10).U(20); }, 1, 6},
      {"type 8 along the axes, negative steps",
       [](OasisBuilder& b) { b.U(8).U(1).U(2).DeltaGOctant(2, 10).DeltaGOctant(3, 7); }, 1, 12},
      {"type 9 along y", [](OasisBuilder& b) { b.U(9).U(3).DeltaGOctant(1, 9); }, 1, 5},
      {"type 2 beyond 32767 columns", [](OasisBuilder& b) { b.U(2).U(40000 - 2).U(3); }, 2,
       40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    OasisBuilder b = SquareCellAndTop();
    b.Record(kPlacement).Byte(0xfa).U(0).S(0).S(0);  // AA 1
    c.repetition(b);
    b.End();
    const OasisReadResult r = s.Read(b);
    ASSERT_TRUE(r.ok) << r.error;
    StoredLibrary st = s.Stored();
    const auto refs = st.References("TOP");
    EXPECT_EQ(int(refs.size()), c.arrays);
    for (const auto& ref : refs) {
      EXPECT_TRUE(ref.array);
      EXPECT_GE(ref.columnPitch, 0);
      EXPECT_GE(ref.rowPitch, 0);
    }
    EXPECT_EQ(st.Placements("TOP").size(), c.elements);
    EXPECT_EQ(r.counters.arrayRefs, c.arrays);
  }
}

// --- Placements -----------------------------------------------------------------------

TEST(OasisReader, PlacementAnglesMagnificationAndDuplicates) {
  Scratch s;
  OasisBuilder b = SquareCellAndTop();
  // 0xf6 sets C N X Y with M and A; magnification 2 and angle 220, which the reader turns to
  // orientation 3 and reports with a warning.
  b.Record(kPlacementMag).Byte(0xf6).U(0).RealU(0, 2).RealU(0, 220).S(1).S(1);  // 220 -> 270
  // 0xf2 carries an angle but no magnification: 215 becomes orientation 2.
  b.Record(kPlacementMag).Byte(0xf2).U(0).RealU(0, 215).S(2).S(2);  // 215 -> 180
  // Real type 1 is a negative integer, so the angle is -90, the same as 270, orientation 3.
  b.Record(kPlacementMag).Byte(0xf2).U(0).RealU(1, 90).S(3).S(3);   // -90 -> 270
  // A magnification a hair above 1 is stored as 1.0 and does not count toward magnifiedRefs, which
  // stays at 1.
  b.Record(kPlacementMag).Byte(0xf4).U(0).RealRatio(false, 100000001, 100000000).S(4).S(4);
  // 0x30 gives only X and Y; the cell is modal. The second identical placement is dropped and
  // counted as a duplicate, so only one (5, 5) entry is expected.
  b.Record(kPlacement).Byte(0x30).S(5).S(5);  // modal cell, twice
  b.Record(kPlacement).Byte(0x30).S(5).S(5);
  b.End();
  const OasisReadResult r = s.Read(b);
  ASSERT_TRUE(r.ok) << r.error;
  StoredLibrary st = s.Stored();
  const std::vector<Placement> expected = {{"A", 1, 1, 2.0f, 3},
                                           {"A", 2, 2, 1.0f, 2},
                                           {"A", 3, 3, 1.0f, 3},
                                           {"A", 4, 4, 1.0f, 0},
                                           {"A", 5, 5, 1.0f, 0}};
  EXPECT_EQ(st.Placements("TOP"), expected);
  EXPECT_EQ(r.counters.magnifiedRefs, 1);
  EXPECT_EQ(r.counters.duplicateRefs, 1);
  EXPECT_NE(r.output.find("Warning: Arbitrary angle 220 changed to manhattan angle\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("(1 duplicates), 1 magnifications\n"), std::string::npos);
}

// In relative mode a step may span more than 31 bits (one end of the
// coordinate range to the other); only the position it leads to must fit.
TEST(OasisReader, RelativePlacementStepsAcrossTheCoordinateRange) {
  Scratch s;
  OasisBuilder b = SquareCellAndTop();
  b.Record(kXyRelative);
  // 0xf0 is C N X Y with no angle.
  b.Record(kPlacement).Byte(0xf0).U(0).S(2147480000).S(2147480000);  // C N X Y
  // 2147480000 - 4294960000 is -2147480000, so the step spans nearly the whole 32-bit range.
  b.Record(kPlacement).Byte(0x30).S(-4294960000LL).S(-4294960000LL);
  b.End();
  const OasisReadResult r = s.Read(b);
  ASSERT_TRUE(r.ok) << r.error;
  StoredLibrary st = s.Stored();
  std::vector<Placement> got = st.Placements("TOP");
  // Sorted first, because the test does not depend on the order in which the placements are
  // stored.
  std::sort(got.begin(), got.end());
  const std::vector<Placement> expected = {{"A", -2147480000, -2147480000, 1.0f, 0},
                                           {"A", 2147480000, 2147480000, 1.0f, 0}};
  EXPECT_EQ(got, expected);
}

// --- Cells and names ------------------------------------------------------------------

// Strict mode: cells by number first, then the CELLNAME and PROPNAME tables,
// table offsets in END; properties everywhere.
TEST(OasisReader, StrictModeCellsByNumberThenNameTables) {
  Scratch s;
  OasisBuilder b = Head();
  // Cell 7 is used before any name for it exists; strict mode resolves it once the name tables are
  // read.
  b.Record(kCell).U(7);
  b.Record(kProperty).Byte(0x16).U(0).U(0).U(5);  // one unsigned value, name by number
  // Placement of cell 3 at (10, 20), before cell 3 itself has appeared.
  b.Record(kPlacement).Byte(0xf0).U(3).S(10).S(20);
  b.Record(kCell).U(3);
  Rect(b, 2, 1, 4, 4, 0, 0);
  // Byte offset where the name tables start; END points each table at it.
  const uint64_t tables = b.Size();
  b.Record(kCellNameX).Str("LEAF").U(3);
  b.Record(kCellNameX).Str("TOP").U(7);
  b.Record(kPropNameX).Str("S_CELL_OFFSET").U(0);
  b.Record(kTextString).Str("hello");
  b.Record(kLayerName).Str("metal").U(3).U(2).U(4).U(0).U(1);
  // true marks the tables strict; the six flag and offset pairs cover the CELLNAME, TEXTSTRING,
  // PROPNAME, PROPSTRING, LAYERNAME and XNAME tables, here all at the same offset.
  b.End(true, {1, tables, 1, tables, 1, tables, 1, tables, 1, tables, 1, tables});
  const OasisReadResult r = s.Read(b);
  ASSERT_TRUE(r.ok) << r.error;
  StoredLibrary st = s.Stored();
  EXPECT_EQ(st.CellNames(), (std::vector<std::string>{"LEAF", "TOP"}));
  EXPECT_EQ(st.Placements("TOP"), (std::vector<Placement>{{"LEAF", 10, 20, 1.0f, 0}}));
  EXPECT_EQ(Rings(st, "LEAF", 2 * 256 + 1), std::vector<Ring>{BoxRing(0, 0, 4, 4)});
  EXPECT_NE(r.output.find("\nTotal 2 cells:\n"), std::string::npos);
  // LEAF's 4 x 4 box placed at (10, 20) gives TOP's extent.
  EXPECT_NE(r.output.find("  Root TOP: (10 20) - (14 24) nm\n"), std::string::npos);
}

TEST(OasisReader, HugeReferenceNumberAllocatesNothingAndNamesByCellRecord) {
  Scratch s;
  OasisBuilder b = Head();
  // A reference number beyond the signed 32-bit range, named before its CELL record.
  b.Record(kCellNameX).Str("BIG").U(4000000000ull);
  b.Record(kCell).U(4000000000ull);
  Rect(b, 1, 0, 1, 1, 0, 0);
  // A cell opened by name needs no number; its placement refers to BIG by number (0xc0 is C N,
  // with position left at the default origin).
  b.Record(kCellByName).Str("NAMED");
  b.Record(kPlacement).Byte(0xc0).U(4000000000ull);
  b.End();
  OasisReadOptions options;
  options.prefix = "p_";
  // The prefix goes on every cell name the file adds, including names taken from CELL records.
  const OasisReadResult r = s.Read(b, options);
  ASSERT_TRUE(r.ok) << r.error;
  // Only the two cells of the file exist, because the library starts empty.
  EXPECT_EQ(s.lib->cells.size(), 2u);
  StoredLibrary st = s.Stored();
  EXPECT_EQ(st.CellNames(), (std::vector<std::string>{"p_BIG", "p_NAMED"}));
  EXPECT_EQ(st.Placements("p_NAMED"), (std::vector<Placement>{{"p_BIG", 0, 0, 1.0f, 0}}));
}

TEST(OasisReader, LayerFilterMapAndOutOfRangeLayers) {
  Scratch s;
  OasisReadOptions o;
  // Keys 1/0, 2/0 and 300/0; the map then moves 2/0 to 5/5.
  o.filter = {256, 512, 300 * 256};
  o.map = {{512, 5 * 256 + 5}};
  const OasisReadResult r = s.Read(OneCell([](OasisBuilder& b) {
    Rect(b, 1, 0, 10, 10, 0, 0);
    Rect(b, 2, 0, 10, 10, 20, 0);
    // Dropped silently by the filter: it is neither stored nor counted as a bad layer.
    Rect(b, 3, 0, 10, 10, 40, 0);    // not in the filter
    Rect(b, 300, 0, 10, 10, 60, 0);  // outside 0..255
    // Datatype 256 is out of range too; with layer 300 that makes badLayers 2, even though 1/256
    // is not in the filter.
    b.Record(kPoly).Byte(0x3b).U(1).U(256).U(0).U(2).S(10).S(10).S(0).S(0);
  }), o);
  ASSERT_TRUE(r.ok) << r.error;
  StoredLibrary st = s.Stored();
  const auto shapes = st.Shapes("TOP");
  // Only the 1/0 key and the mapped 5/5 key hold shapes.
  EXPECT_EQ(shapes.size(), 2u);
  EXPECT_EQ(Rings(st, "TOP", 256), std::vector<Ring>{BoxRing(0, 0, 10, 10)});
  EXPECT_EQ(Rings(st, "TOP", 5 * 256 + 5), std::vector<Ring>{BoxRing(20, 0, 30, 10)});
  EXPECT_EQ(r.badLayers, 2);
  EXPECT_NE(r.output.find("Warning: layer (300 0) out of range 0..255"), std::string::npos);
  EXPECT_NE(r.output.find("  2 elements on layers outside 0..255 skipped\n"), std::string::npos);
}

TEST(OasisReader, PointLineShapesAreReportedAndSkipped) {
  Scratch s;
  const OasisReadResult r = s.Read(OneCell([](OasisBuilder& b) {
    // A type-2 list of one delta: a ring of two vertices.
    b.Record(kPoly).Byte(0x3b).U(1).U(0).U(2).U(1).Delta2(0, 10).S(0).S(0);
    // A trapezoid of height 0.
    b.Record(kTrapA).Byte(0x7b).U(1).U(0).U(100).U(0).S(20).S(0).S(0);
  }));
  ASSERT_TRUE(r.ok) << r.error;
  // Both records are skipped and counted, and the read still succeeds.
  EXPECT_EQ(r.counters.skipped, 2);
  EXPECT_NE(r.output.find("Warning: point/line polygon at "), std::string::npos);
  EXPECT_NE(r.output.find("& cell TOP, skip\n"), std::string::npos);
}

// A name that a cell from before the read holds: the older cell moves to
// the next free name, the file's cell takes the name.
TEST(OasisReader, NameOfAnOlderCellMovesThatCell) {
  Scratch s;
  // The first read leaves a TOP holding a 10 x 10 box on 1/0 in the library that the second read
  // uses.
  ASSERT_TRUE(s.Read(OneCell([](OasisBuilder& b) { Rect(b, 1, 0, 10, 10, 0, 0); })).ok);
  const OasisReadResult r =
      s.Read(OneCell([](OasisBuilder& b) { Rect(b, 2, 0, 20, 20, 0, 0); }));
  ASSERT_TRUE(r.ok) << r.error;
  StoredLibrary st = s.Stored();
  EXPECT_EQ(st.CellNames(), (std::vector<std::string>{"TOP", "TOP1"}));
  EXPECT_EQ(Rings(st, "TOP1", 256), std::vector<Ring>{BoxRing(0, 0, 10, 10)});
  // The file's cell has the name TOP, with its own 20 x 20 box on 2/0.
  EXPECT_EQ(Rings(st, "TOP", 512), std::vector<Ring>{BoxRing(0, 0, 20, 20)});
}

// --- Refused input --------------------------------------------------------------------

struct BadCase {
  const char* name;
  // A factory, so each case builds its bytes only when the test runs it.
  std::function<OasisBuilder()> file;
  // Matched as a substring of the error, not the whole text.
  const char* message;  // part of the error message
};

std::vector<BadCase> BadCases() {
  // Copies body into the returned lambda so it outlives this call; OneCell runs only when the
  // factory is called.
  auto cell = [](std::function<void(OasisBuilder&)> body) {
    return [body] { return OneCell(body); };
  };
  return {
      {"point-list type 6",
       cell([](OasisBuilder& b) { b.Record(kPoly).Byte(0x3b).U(1).U(0).U(6).U(1).S(5).S(0).S(0); }),
       "Unknown point list type"},
      {"point-list count with bit 31",
       cell([](OasisBuilder& b) { b.Record(kPoly).Byte(0x3b).U(1).U(0).U(2).U(1ull << 31); }),
       "Point list count too large"},
      {"CTRAPEZOID type 26",
       cell([](OasisBuilder& b) { b.Record(kCTrap).Byte(0xdb).U(1).U(0).U(26).U(10).S(0).S(0); }),
       "CTRAPEZOID type 26"},
      {"unset layer", cell([](OasisBuilder& b) { b.Record(kRect).Byte(0x78).U(1).U(1).S(0).S(0); }),
       "RECTANGLE record uses modal variable layer not set in this cell"},
      {"unset repetition",
       cell([](OasisBuilder& b) { b.Record(kRect).Byte(0x7f).U(1).U(0).U(1).U(1).S(0).S(0).U(0); }),
       "modal variable repetition not set"},
      {"modal reset at CELL",
       [] {
         OasisBuilder b = Head();
         b.Record(kCellName).Str("A").Record(kCellName).Str("B");
         b.Record(kCell).U(0);
         Rect(b, 1, 0, 5, 5, 0, 0);
         b.Record(kCell).U(1);
         // Only X and Y: the layer set in cell A must not carry into cell B.
         b.Record(kRect).Byte(0x18).S(0).S(0);
         b.End();
         return b;
       },
       "modal variable layer not set"},
      {"unnamed cell",
       [] {
         OasisBuilder b = Head();
         b.Record(kCell).U(5);
         b.End();
         return b;
       },
       "Cell with reference number 5 has no name"},
      {"cycle",
       [] {
         OasisBuilder b = Head();
         b.Record(kCellName).Str("A").Record(kCellName).Str("B");
         // A places B and B places A, so neither can be a leaf.
         b.Record(kCell).U(0).Record(kPlacement).Byte(0xc0).U(1);
         b.Record(kCell).U(1).Record(kPlacement).Byte(0xc0).U(0);
         b.End();
         return b;
       },
       "Reference cycle"},
      {"CBLOCK", cell([](OasisBuilder& b) { b.Record(kCBlock).U(0).U(10).U(10); }),
       "CBlock not supported yet"},
      {"huge repetition",
       cell([](OasisBuilder& b) {
         // Type 1 of 100002 by 100002 instances, far above the default bound.
         b.Record(kRect).Byte(0x7f).U(1).U(0).U(1).U(1).S(0).S(0).U(1).U(100000).U(100000).U(1).U(1);
       }),
       "too large"},
      {"coordinate beyond int32",
       cell([](OasisBuilder& b) { Rect(b, 1, 0, 100, 100, 2147483600, 0); }),
       "Coordinate out of range"},
      {"zero magnification",
       [] {
         OasisBuilder b = Head();
         b.Record(kCellName).Str("A").Record(kCellName).Str("B");
         // Cell B places A with magnification 0; position stays at its default.
         b.Record(kCell).U(1).Record(kPlacementMag).Byte(0xc4).U(0).RealU(0, 0);
         b.End();
         return b;
       },
       "Invalid placement magnification"},
      {"unit 0",
       [] {
         OasisBuilder b;
         b.Magic().Start(0);
         b.End();
         return b;
       },
       "Invalid database unit"},
      {"geometry outside a cell",
       [] {
         OasisBuilder b = Head();
         // A RECTANGLE before any CELL is refused as an unknown record there.
         Rect(b, 1, 0, 1, 1, 0, 0);
         b.End();
         return b;
       },
       "Unknown Record ID"},
      {"cell met by name and by number",
       [] {
         OasisBuilder b = Head();
         b.Record(kCellByName).Str("A");
         b.Record(kCell).U(0);
         // Number 0 is given name A, which a CELL by name already used.
         b.Record(kCellNameX).Str("A").U(0);
         b.End();
         return b;
       },
       "met by name and by reference number 0"},
  };
}

// Everything of the stored library that a failed load must not change.
std::string StoredFiles(const Scratch& s) {
  // Three files of the stored library, joined so one comparison covers them all; a missing file
  // contributes an empty string.
  return s.File("names") + "|" + s.File("info") + "|" + s.File("parents");
}

// KEEP has a box and HOLD places KEEP, so the library holds cells, geometry and a parent link that
// a failed load must not touch.
OasisBuilder FirstLoad() {
  OasisBuilder b = Head();
  b.Record(kCellName).Str("KEEP").Record(kCellName).Str("HOLD");
  b.Record(kCell).U(0);
  Rect(b, 1, 0, 10, 10, 0, 0);
  b.Record(kCell).U(1).Record(kPlacement).Byte(0xc0).U(0);
  b.End();
  return b;
}

TEST(OasisReader, RefusedInputIsAReportedErrorAndChangesNothing) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    Scratch s;
    // Loaded first so the refused read has something to preserve.
    ASSERT_TRUE(s.Read(FirstLoad()).ok);
    const std::string before = StoredFiles(s);
    const size_t cells = s.lib->cells.size();
    const OasisReadResult r = s.Read(c.file());
    EXPECT_FALSE(r.ok);
    // Every refusal reports from the OASIS reader, not from a later stage.
    EXPECT_EQ(r.unit, "OASISIN");
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    EXPECT_EQ(StoredFiles(s), before);
    // The in-memory cell list must also stay as it was, not only the files.
    EXPECT_EQ(s.lib->cells.size(), cells);
  }
}

// The repetitions of one file share one bound on what they expand into:
// shape placements, expanded single references and the array references a
// large grid is cut into, over all records and cells. (Each repetition is a
// few bytes whatever its count, and a record may reuse the last one.)
TEST(OasisReader, RepetitionsOfOneFileShareOneInstanceBound) {
  // RECTANGLE on 1/0, 1 x 1 at (0, y), with a type-1 repetition of n x n
  // at pitch 2, or (n = 0) reusing the last repetition.
  auto rect = [](OasisBuilder& b, uint64_t n, int64_t y = 0) {
    // 0x7f sets every RECTANGLE field and R, so the repetition follows y.
    b.Record(kRect).Byte(0x7f).U(1).U(0).U(1).U(1).S(0).S(y);
    if (n == 0) {
      b.U(0);
    } else {
      // n x n instances at pitch 2: n = 22 gives 484, n = 30 gives 900.
      b.U(1).U(n - 2).U(n - 2).U(2).U(2);
    }
  };
  struct Case {
    const char* name;
    std::function<OasisBuilder()> file;
    // 0 leaves the bound at maxInstances alone.
    int64_t perByte;  // instances per byte of the file
    bool ok;
    // For the last case, 900 twice makes 1800, refused by 1000 alone, so 100 per byte must lift
    // the bound above that for this file.
    int64_t placed;  // shape placements, or references when ok
  };
  const std::vector<Case> cases = {
      {"two repetitions within the bound",
       [&] { return OneCell([&](OasisBuilder& b) { rect(b, 22); rect(b, 0, 1000); }); }, 0, true, 968},
      {"a record reusing the repetition passes it",
       [&] { return OneCell([&](OasisBuilder& b) { rect(b, 30); rect(b, 0); }); }, 0, false, 0},
      {"repetitions of two cells pass it",
       [&] {
         OasisBuilder b = Head();
         b.Record(kCellName).Str("A").Record(kCellName).Str("B");
         b.Record(kCell).U(0);
         rect(b, 30);
         b.Record(kCell).U(1);
         rect(b, 30);
         b.End();
         return b;
       },
       0, false, 0},
      {"expanded placements of two records pass it",
       [&] {
         OasisBuilder b = SquareCellAndTop();
         for (int i = 0; i < 2; ++i) {
           // Type 4: 600 placements 3 apart along x.
           b.Record(kPlacement).Byte(0xf8).U(0).S(0).S(100 * i).U(4).U(600 - 2);
           // 0xf8 is C N X Y R: repetition type 4 with 600 instances needs 599 spacings.
           for (int k = 1; k < 600; ++k) b.U(3);
         }
         b.End();
         return b;
       },
       0, false, 0},
      {"a grid cut into more arrays than the bound",
       [&] {
         OasisBuilder b = SquareCellAndTop();
         // 40 x 32767 by 40 x 32767 at pitch 1: 1600 arrays.
         const uint64_t n = 40ull * 32767;
         // n = 1310680 per axis; each axis splits into 40 arrays of at most 32767, so 40 x 40
         // array references.
         b.Record(kPlacement).Byte(0xf8).U(0).S(0).S(0).U(1).U(n - 2).U(n - 2).U(1).U(1);
         b.End();
         return b;
       },
       0, false, 0},
      {"a larger file gets a larger bound",
       [&] { return OneCell([&](OasisBuilder& b) { rect(b, 30); rect(b, 0, 1000); }); }, 100, true,
       1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    ASSERT_TRUE(s.Read(FirstLoad()).ok);
    const std::string before = StoredFiles(s);
    const size_t cells = s.lib->cells.size();
    OasisReadOptions options;
    // Small enough that each refused case needs more than a single 900-instance repetition.
    options.maxInstances = 1000;
    options.instancesPerByte = c.perByte;
    const OasisReadResult r = s.Read(c.file(), options);
    ASSERT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
      EXPECT_EQ(r.counters.boxes, c.placed);
      StoredLibrary st = s.Stored();
      EXPECT_EQ(int64_t(Rings(st, "TOP", 256).size()), c.placed);
    } else {
      EXPECT_EQ(r.unit, "OASISIN");
      EXPECT_NE(r.error.find("instances is too large"), std::string::npos) << r.error;
      EXPECT_EQ(StoredFiles(s), before);
      EXPECT_EQ(s.lib->cells.size(), cells);
    }
  }
}

// A placement of a few bytes whose grid would be cut into 65,538 x 65,538
// arrays is refused under the default bound before any is made.
TEST(OasisReader, HugePlacementGridIsRefusedBeforeItIsExpanded) {
  Scratch s;
  OasisBuilder b = SquareCellAndTop();
  // 2^31 - 1 per axis; the bound check must use this count before any array is made.
  const uint64_t n = (uint64_t(1) << 31) - 1;
  b.Record(kPlacement).Byte(0xf8).U(0).S(0).S(0).U(1).U(n - 2).U(n - 2).U(1).U(1);
  b.End();
  const OasisReadResult r = s.Read(b);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.unit, "OASISIN");
  // The count in the message is matched exactly, so a change to how arrays are counted changes the
  // expected text.
  EXPECT_NE(r.error.find("PLACEMENT repetition of 4295360521 instances is too large"),
            std::string::npos)
      << r.error;
}

// A small valid file using most records.
OasisBuilder SmallFile() {
  // A cell with a rectangle, polygon, path and text, then TOP with a placement and a CTRAPEZOID.
  OasisBuilder b = Head();
  b.Record(kCellName).Str("A").Record(kCellName).Str("TOP");
  b.Record(kCell).U(0);
  Rect(b, 1, 0, 10, 20, 0, 0);
  b.Record(kPoly).Byte(0x3b).U(1).U(0).U(0).U(2).S(10).S(10).S(0).S(0);
  b.Record(kPath).Byte(0xfb).U(2).U(0).U(2).U(0x5).U(0).U(1).S(40).S(0).S(100);
  b.Record(kText).Byte(0x5b).Str("t").U(1).U(0).S(0).S(0);
  b.Record(kCell).U(1);
  // 0xfc adds angle code 2 (180 degrees) to C N X Y R; repetition type 2 with 0 gives two columns
  // 100 apart.
  b.Record(kPlacement).Byte(0xfc).U(0).S(0).S(0).U(2).U(0).U(100);
  // Layer and datatype are given again because modal values reset at CELL.
  b.Record(kCTrap).Byte(0xdb).U(1).U(0).U(16).U(10).S(0).S(0);
  b.End();
  return b;
}

TEST(OasisReader, EveryCutOfAValidFileIsRefused) {
  const std::vector<uint8_t> full = SmallFile().Bytes();
  Scratch s;
  ASSERT_TRUE(s.Read(FirstLoad()).ok);
  const std::string before = StoredFiles(s);
  // Every proper prefix, from zero bytes up to one byte short of the full file.
  for (size_t n = 0; n < full.size(); ++n) {
    OasisBuilder cut;
    cut.Raw(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
    const OasisReadResult r = s.Read(cut);
    ASSERT_FALSE(r.ok) << "cut at " << n;
    ASSERT_EQ(r.unit, "OASISIN") << "cut at " << n << ": " << r.error;
    // Each failure is checked against the same snapshot, so a partial write from any cut would
    // show up at once.
    ASSERT_EQ(StoredFiles(s), before) << "cut at " << n;
  }
  // After all the refusals the complete file must still load into the same library.
  EXPECT_TRUE(s.Read(SmallFile()).ok);
}

TEST(OasisReader, EveryAlteredByteIsReadOrRefused) {
  const std::vector<uint8_t> full = SmallFile().Bytes();
  Scratch s;
  ASSERT_TRUE(s.Read(FirstLoad()).ok);
  std::string before = StoredFiles(s);
  // The END record's padding is left alone: blanks read as blanks.
  const size_t end = full.size() - 250;
  for (size_t i = 0; i < end; ++i) {
    for (uint8_t v : {uint8_t(full[i] ^ 0x01), uint8_t(full[i] ^ 0x80), uint8_t(0xff),
                      uint8_t(0x00)}) {
      // Skips a value equal to the original byte, since that would leave the file unchanged.
      if (v == full[i]) continue;
      std::vector<uint8_t> bytes = full;
      bytes[i] = v;
      OasisBuilder altered;
      altered.Raw(bytes);
      OasisReadOptions options;
      // Caps what a corrupted repetition count can expand into, so an altered byte is refused
      // rather than producing a huge read.
      options.maxInstances = 100000;
      const OasisReadResult r = s.Read(altered, options);
      if (r.ok) {
        // A read that succeeded changes the stored library, so later failures are compared against
        // the new state.
        before = StoredFiles(s);  // a read that succeeded is kept
      } else {
        // A refused read must come with a message.
        ASSERT_FALSE(r.error.empty());
        ASSERT_EQ(StoredFiles(s), before) << "byte " << i << " = " << int(v) << ": " << r.error;
      }
    }
  }
}

}  // namespace
}  // namespace velmar
