// API: storing results into the working cell, the temporary database and
// polygon text files; copying and joining temporary databases.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "command/api.h"
#include "command/inspectable_api.h"
#include "command/store_fixtures.h"
#include "formats/polygon_file.h"
#include "geometry/boolean_sweep.h"
#include "geometry/ring_walk.h"
#include "geometry/scan_sweep.h"
#include "layoutdb/db_polygon.h"
#include "support/boolean_oracle.h"
#include "support/chop_reference.h"
#include "support/file_size_limit.h"
#include "support/point_list_fixtures.h"

namespace velmar {
namespace {

using test::InspectableApi;

using store_test::Captured;
using store_test::LibraryDir;
using store_test::ReadFile;
using store_test::StoredArea;
using store_test::StoredBox;
using store_test::TempLayerOf;
using store_test::WriteStandardGds;

constexpr int32_t Key(int layer, int datatype) { return layer * 256 + datatype; }

class StoreTest : public ::testing::Test {
 protected:
  // A library loaded with the standard layout, open in api, with top as
  // the working cell and its whole box as the area.
  void SetUp() override {
    dir_ = LibraryDir(tmp_, "lib");
    const std::string gds = tmp_.File("std.gds");
    WriteStandardGds(gds);
    api_.OpenLibrary(dir_.c_str(), 0);
    Captured([&] {
      ASSERT_EQ(api_.LoadGds(gds.c_str(), 0, ""), 1);
      ASSERT_EQ(api_.SetArea("top", 0, 0, 0, 0), 1);
    });
  }
  void TearDown() override {
    Captured([&] { api_.CloseLibraries(); });
    SetLogStream(nullptr);
  }

  void OpenTempDB() {
    api_.SetTempDB(tempDB_.c_str());
    api_.OpenTempDB();
  }

  // Closes the temporary database, copies it into cell and writes the
  // library back.
  void CopyAndUpdate(const char* cell) {
    Captured([&] {
      api_.CloseTempDB();
      api_.CopyTempDB(cell);
      api_.UpdateLibrary();
    });
  }

  test::TempDir tmp_;
  std::string dir_;
  std::string tempDB_ = tmp_.File("temp.db");
  InspectableApi api_;
};

TEST_F(StoreTest, SaveDBAppendsOneFlushedRecordPerStore) {
  OpenTempDB();
  const int a = TempLayerOf(api_, {Box(100, 100, 300, 300)});
  const int b = TempLayerOf(api_, {Box(400, 100, 500, 200), Box(600, 100, 700, 200)});
  EXPECT_EQ(a, 16384);
  EXPECT_EQ(b, 16383);
  EXPECT_EQ(api_.SaveDB(a, 0, 5, 0), 1);
  // Flushed at once: the record is in the file while the stream is open.
  const std::string first = ReadFile(tempDB_);
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(first.substr(0, 4), std::string("\x05\x00\x00\x01", 4));  // {5 0}, 1 shape
  EXPECT_EQ(api_.SaveDB(b, 0, 5, 7), 1);
  EXPECT_GT(ReadFile(tempDB_).size(), first.size());
  // The sources are consumed and keep their numbers.
  EXPECT_EQ(api_.tempLayers.size(), 2u);
  EXPECT_TRUE(api_.tempLayers[0]->IsEmpty());
  EXPECT_TRUE(api_.tempLayers[1]->IsEmpty());
  EXPECT_EQ(api_.savedPolygonsDB, 3);
  EXPECT_EQ(api_.currentLib->layers.count(Key(5, 7)), 1u);
  // An empty source stores nothing and succeeds.
  EXPECT_EQ(api_.SaveDB(a, 0, 5, 0), 1);
  EXPECT_EQ(api_.savedPolygonsDB, 3);

  CopyAndUpdate("top");
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 0)), 40000.0L);
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 7)), 20000.0L);
  // The cell's own layers stay in front of the copied records.
  EXPECT_EQ(StoredArea(dir_, "top", Key(1, 0)), 1010000.0L);
}

TEST_F(StoreTest, ReportsOfStoring) {
  OpenTempDB();
  api_.tech.reportDegree = 1;
  const int a = TempLayerOf(api_, {Box(100, 100, 300, 300), Box(400, 100, 500, 200)});
  const std::string out = Captured([&] { api_.SaveDB(a, 0, 5, 0); });
  // The date line, then the echo and the reports.
  const size_t echo = out.find("SaveDB {16384 0} {5 0}\n");
  ASSERT_NE(echo, std::string::npos) << out;
  EXPECT_EQ(out.substr(echo),
            "SaveDB {16384 0} {5 0}\n"
            "  Total output polygons = 2\n"
            "  Total output vertices = 8\n"
            "    Max no of vertices = 4\n"
            "\nTotal 2 polygons were added\n");
}

// A staircase ring of 2k + 2 vertices and area k (k + 1) / 2.
void Staircase(PSList& list, int32_t k) {
  std::vector<Point> pts;
  pts.emplace_back(0, 0);
  for (int32_t i = 0; i < k; ++i) {
    pts.emplace_back(k - i, i);
    pts.emplace_back(k - i, i + 1);
  }
  pts.emplace_back(0, k);
  test::AddRing(list, pts);
}

TEST_F(StoreTest, RefusedStoresKeepTheSource) {
  OpenTempDB();
  const int a = TempLayerOf(api_, {Box(0, 0, 10, 10)});
  struct Case {
    int layer1, layer2, datatype2;
    const char* message;
  };
  const Case cases[] = {
      {1, 5, 0, "ERROR: {1 0} is not a temporary layer\n"},
      {16000, 5, 0, "ERROR: Temporary layer 16000 does not exist\n"},
      {20000, 5, 0, "ERROR: Temporary layer 20000 does not exist\n"},
      {a, 256, 0, "ERROR: Layer {256 0} cannot be stored"},
      {a, 5, 256, "ERROR: Layer {5 256} cannot be stored"},
      {a, -1, 0, "ERROR: Layer {-1 0} cannot be stored"},
  };
  for (const Case& c : cases) {
    int result = -1;
    const std::string out =
        Captured([&] { result = api_.SaveDB(c.layer1, 0, c.layer2, c.datatype2); });
    EXPECT_EQ(result, 0) << c.message;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  // Storing into a temporary database that is not open would lose it.
  api_.CloseTempDB();
  int result = -1;
  std::string out = Captured([&] { result = api_.SaveDB(a, 0, 5, 0); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("ERROR: LIBOUT: Temporary database " + tempDB_ + " is not open\n"),
            std::string::npos) << out;
  EXPECT_EQ(api_.tempLayers[0]->pointCount, 4);
  EXPECT_EQ(api_.savedPolygonsDB, 0);
  // Opened again, the same layer stores.
  OpenTempDB();
  EXPECT_EQ(api_.SaveDB(a, 0, 5, 0), 1);
  EXPECT_TRUE(api_.tempLayers[0]->IsEmpty());
  // A failed store (here: chopping that cannot succeed) keeps the result.
  api_.tech.maxSize = 0;
  const int b = api_.GetTempLayer();
  Staircase(*api_.tempLayers[size_t(b)], 140000);
  out = Captured([&] { result = api_.SaveDB(API::kTempLayerBase - b, 0, 5, 0); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("ERROR: DB: Polygons cannot be chopped below the vertex limit\n"),
            std::string::npos) << out;
  PSList& kept = *api_.tempLayers[size_t(b)];
  EXPECT_EQ(kept.pointCount, 280002);
  EXPECT_EQ(ListArea(kept), 140000.0L * 140001 / 2);
}

// Boxes of distinct sizes, so that every one is a shape of its own in a
// record: count of them, 100 units apart on one row starting at y.
std::vector<Box> DistinctBoxes(int count, int32_t y) {
  std::vector<Box> boxes;
  for (int i = 0; i < count; ++i)
    boxes.emplace_back(100 * i, y, 100 * i + 10 + i % 80, y + 10 + i / 80);
  return boxes;
}

long double BoxesArea(const std::vector<Box>& boxes) {
  long double area = 0;
  for (const Box& b : boxes) area += (long double)(b.x2 - b.x1) * (b.y2 - b.y1);
  return area;
}

TEST_F(StoreTest, ARecordThatCannotBeWrittenLeavesNoPartOfItInTheFile) {
  OpenTempDB();
  const std::vector<Box> first = DistinctBoxes(400, 2000);
  const std::vector<Box> second = DistinctBoxes(400, 3000);
  ASSERT_EQ(api_.SaveDB(TempLayerOf(api_, first), 0, 5, 0), 1);
  const long long complete = (long long)ReadFile(tempDB_).size();
  ASSERT_GT(complete, 1000);

  // The file may grow by 32 bytes only: the second record is cut off.
  int b = -1, result = -1;
  std::string out;
  {
    test::FileSizeLimit limit(rlim_t(complete + 32));
    b = TempLayerOf(api_, second);
    out = Captured([&] { result = api_.SaveDB(b, 0, 6, 0); });
  }
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("ERROR: LIBOUT: "), std::string::npos) << out;
  // The file holds the complete first record only, and the result is kept.
  EXPECT_EQ((long long)ReadFile(tempDB_).size(), complete);
  EXPECT_EQ(api_.tempLayers[1]->pointCount, 1600);
  EXPECT_EQ(api_.savedPolygonsDB, 400);

  // Stored again, it follows the first record and both are copied.
  EXPECT_EQ(api_.SaveDB(b, 0, 6, 0), 1);
  std::string copied;
  Captured([&] { api_.CloseTempDB(); });
  copied = Captured([&] { api_.CopyTempDB("top"); });
  EXPECT_EQ(copied.find("damaged"), std::string::npos) << copied;
  Captured([&] { api_.UpdateLibrary(); });
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 0)), BoxesArea(first));
  EXPECT_EQ(StoredArea(dir_, "top", Key(6, 0)), BoxesArea(second));
}

TEST_F(StoreTest, ATemporaryDatabaseThatCannotBeCutBackIsClosed) {
  // A device that takes no byte and cannot be truncated.
  if (!store_test::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  api_.SetTempDB("/dev/full");
  api_.OpenTempDB();
  const int a = TempLayerOf(api_, {Box(0, 0, 10, 10)});
  int result = -1;
  std::string out = Captured([&] { result = api_.SaveDB(a, 0, 5, 0); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("ERROR: LIBOUT: Temporary database /dev/full is closed"),
            std::string::npos) << out;
  // Later stores refuse and keep their result.
  out = Captured([&] { result = api_.SaveDB(a, 0, 5, 0); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("is not open"), std::string::npos) << out;
  EXPECT_EQ(api_.tempLayers[0]->pointCount, 4);
  EXPECT_EQ(api_.savedPolygonsDB, 0);
}

TEST_F(StoreTest, ResultsAreClippedBackToTheAreaExceptAtTheCellBorder) {
  // Margin 10 nm = 10 units, so sides on or within 20 of the cell's border
  // move out by 20. top's box is (0,0)-(2150,1000).
  api_.tech.areaMargin = 10;
  struct Case {
    Box area;
    Box result;
    long double stored;
  };
  const Case cases[] = {
      // wholly inside: unchanged
      {Box(500, 200, 1500, 800), Box(600, 300, 700, 400), 10000},
      // over an inner side: cut at the side
      {Box(500, 200, 1500, 800), Box(450, 300, 550, 400), 5000},
      {Box(500, 200, 1500, 800), Box(1450, 750, 1600, 900), 50 * 50},
      // over a side on the border: kept up to twice the margin
      {Box(0, 0, 1000, 1000), Box(-50, 300, 50, 400), 70 * 100},
      // near the border (within twice the margin): moved out as well
      {Box(500, 200, 2140, 990), Box(2100, 950, 2200, 1050), 60 * 60},
  };
  int layer = 10;
  for (const Case& c : cases) {
    OpenTempDB();
    api_.area = c.area;
    const int t = TempLayerOf(api_, {c.result});
    ASSERT_EQ(api_.SaveDB(t, 0, layer, 0), 1);
    CopyAndUpdate("top");
    EXPECT_EQ(StoredArea(dir_, "top", Key(layer, 0)), c.stored) << layer;
    ++layer;
  }
}

TEST_F(StoreTest, CopiedRecordsGrowTheReceivingCell) {
  // Stored while child is the working cell, copied into top: top's box must
  // cover the records, or a window query would miss them.
  Captured([&] { ASSERT_EQ(api_.SetArea("child", 0, 0, 0, 0), 1); });
  OpenTempDB();
  const int t = TempLayerOf(api_, {Box(5000, 5000, 5100, 5100)});
  ASSERT_EQ(api_.SaveDB(t, 0, 6, 0), 1);
  CopyAndUpdate("top");
  EXPECT_EQ(StoredBox(dir_, "top"), Box(0, 0, 5100, 5100));
  EXPECT_EQ(StoredArea(dir_, "top", Key(6, 0)), 10000.0L);
  EXPECT_EQ(StoredArea(dir_, "child", Key(6, 0)), 0.0L);
  LibDB reread(dir_.c_str(), 0);
  Captured([&] { reread.ReadInfo(); });
  EXPECT_EQ(reread.layers.count(Key(6, 0)), 1u);
}

TEST_F(StoreTest, HierarchicalStoreJoinsTheCellsStoredShapes) {
  // The library is fresh from the read: top holds nothing in memory.
  ASSERT_TRUE(api_.currentLib->FindCell("top")->IsEmpty());
  api_.hierarchical = 1;
  const int t = TempLayerOf(api_, {Box(1200, 0, 1300, 100)});
  ASSERT_EQ(api_.SaveDB(t, 0, 1, 0), 1);
  // A ring with a hole is stored as one ring cut open.
  const int h = api_.GetTempLayer();
  PSList& ring = *api_.tempLayers[size_t(h)];
  BoxToRing(ring, Box(0, 0, 300, 300), false);
  PSList hole;
  BoxToRing(hole, Box(100, 100, 200, 200), false);
  ReverseList(hole);
  SpliceList(ring, hole);
  ASSERT_EQ(api_.SaveDB(API::kTempLayerBase - h, 0, 7, 0), 1);
  const RawLayer& stored = api_.currentLib->FindCell("top")->rawLayers.at(Key(7, 0));
  EXPECT_EQ(stored.count, 1);
  Captured([&] { api_.UpdateLibrary(); });
  EXPECT_EQ(StoredArea(dir_, "top", Key(1, 0)), 1000000.0L + 10000 + 10000);
  EXPECT_EQ(StoredArea(dir_, "top", Key(7, 0)), 80000.0L);
}

// SavePoly needs no library unless it clips or chops; chopping a ring
// beyond the vertex limit needs the library's units and the working cell.
TEST(StoreDeathTest, SavePolyChoppingWithoutALibraryEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Static: the child process ends through exit(), which removes it too.
  static const test::TempDir tmp;
  const std::string small = tmp.File("small.txt");
  const std::string huge = tmp.File("huge.txt");
  EXPECT_EXIT(
      {
        InspectableApi a;
        const int s = TempLayerOf(a, {Box(0, 0, 10, 10)});
        if (a.SavePoly(s, 0, small.c_str()) != 1) std::exit(3);
        const int index = a.GetTempLayer();
        Staircase(*a.tempLayers[size_t(index)], 140000);
        ::dup2(2, 1);
        a.SavePoly(API::kTempLayerBase - index, 0, huge.c_str());
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "ERROR: Library not assigned\n");
}

TEST_F(StoreTest, RingsBeyondTheVertexLimitAreChopped) {
  constexpr int32_t k = 150000;  // 300,002 vertices
  api_.hierarchical = 1;
  api_.tech.reportDegree = 1;
  const int index = api_.GetTempLayer();
  Staircase(*api_.tempLayers[size_t(index)], k);
  int result = 0;
  const std::string out =
      Captured([&] { result = api_.SaveDB(API::kTempLayerBase - index, 0, 8, 0); });
  ASSERT_EQ(result, 1) << out;
  EXPECT_NE(out.find("    Max no of vertices = 300002\n"
                     "  Vertice count exceeds DB limit, chopping...to max "),
            std::string::npos) << out;
  const RawLayer& stored = api_.currentLib->FindCell("top")->rawLayers.at(Key(8, 0));
  LayerRings rings;
  api_.currentLib->FindCell("top")->RawLayersToRings({Key(8, 0)}, rings, 0);
  for (const CPgonListNode* s = stored.first; s != nullptr; s = s->next)
    EXPECT_LE(s->polygon->VertexCount(), DBPolygon::kMaxVertices);
  EXPECT_EQ(ListArea(rings[Key(8, 0)]), (long double)(k) * (k + 1) / 2);
}

// A SavePoly whose file cannot be written leaves the prepared result in its
// layer, every ring of it: the rings counted before the one beyond the
// limit (each read by one walk alone), the pieces of that one and the rings
// after it, with counts that match the list and no mark left on a vertex.
TEST_F(StoreTest, ASavePolyThatCannotWriteKeepsEveryRingOfTheChoppedResult) {
  constexpr int32_t k = 150000;  // 300,002 vertices
  api_.hierarchical = 1;
  const int index = api_.GetTempLayer();
  PSList& layer = *api_.tempLayers[size_t(index)];
  long double area = (long double)(k) * (k + 1) / 2;
  auto boxes = [&](int32_t y) {
    for (int32_t i = 0; i < 300; ++i) {
      const Box b(i * 30, y, i * 30 + 10 + i % 7, y + 10);
      BoxToRing(layer, b, false);
      area += (long double)(b.x2 - b.x1) * (b.y2 - b.y1);
    }
  };
  boxes(-1000);  // first on the link chain
  Staircase(layer, k);
  boxes(200000);
  const std::string file = tmp_.File("missing/result.txt");
  int result = -1;
  const std::string out =
      Captured([&] { result = api_.SavePoly(API::kTempLayerBase - index, 0, file.c_str()); });
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(ListArea(layer), area);
  const int32_t points = layer.pointCount, rings = layer.ringCount;
  int32_t chained = 0;
  bool marked = false;
  for (const PSPoint* p = layer.head; p; p = p->link) {
    ++chained;
    marked = marked || (p->flags & PSPointFlags::Visited) != 0;
  }
  EXPECT_FALSE(marked);
  EXPECT_EQ(chained, points);
  EXPECT_LE(CountRings(layer), int32_t(DBPolygon::kMaxVertices));
  EXPECT_EQ(layer.pointCount, points);
  EXPECT_EQ(layer.ringCount, rings);
  EXPECT_GT(rings, 600 + 1);
}

// The cuts from a grid of holes land on the corners of the holes above,
// whose vertices then lie in line and are taken off; the count that reads
// the cut result takes them off the link chain. A SavePoly whose file
// cannot be written gives the result back: its link chain must hold its
// rings and nothing else, whether the holes are cut once (n = 60) or the
// joined ring goes beyond the vertex limit and its pieces are cut again
// (n = 300).
TEST_F(StoreTest, ASavePolyThatCannotWriteGivesBackNoVertexTheCutsTookOff) {
  api_.hierarchical = 1;
  for (const int32_t n : {60, 300}) {
    SCOPED_TRACE(n);
    const int index = api_.GetTempLayer();
    PSList& layer = *api_.tempLayers[size_t(index)];
    constexpr int32_t kPitch = 8900, kHole = 1000;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const int32_t x = 3000 + i * kPitch, y = 3000 + j * kPitch;
        test::AddRing(layer, {{x, y}, {x, y + kHole}, {x + kHole, y + kHole}, {x + kHole, y}});
      }
    const int32_t side = 3000 + n * kPitch;
    BoxToRing(layer, Box(0, 0, side, side), false);
    CountRings(layer);
    const std::string file = tmp_.File("missing/holes.txt");
    int result = -1;
    const std::string out =
        Captured([&] { result = api_.SavePoly(API::kTempLayerBase - index, 0, file.c_str()); });
    EXPECT_EQ(result, 0) << out;
    EXPECT_EQ(ListArea(layer),
              (long double)side * side - (long double)n * n * kHole * kHole);
    std::set<const PSPoint*> chained;
    bool flagged = false;
    for (const PSPoint* p = layer.head; p; p = p->link) {
      chained.insert(p);
      flagged = flagged || p->flags != 0;
      if (!p->link) {
        EXPECT_EQ(p, layer.tail);
      }
    }
    EXPECT_FALSE(flagged);
    EXPECT_EQ(int32_t(chained.size()), layer.pointCount);
    // Every ring runs through vertices of the chain only, and the rings
    // hold every vertex of it.
    std::set<const PSPoint*> onRings;
    bool stray = false;
    int32_t rings = 0;
    for (const PSPoint* p : chained) {
      if (onRings.count(p)) continue;
      ++rings;
      const PSPoint* q = p;
      do {
        onRings.insert(q);
        stray = stray || !chained.count(q->next) || q->next->prev != q;
        q = q->next;
      } while (!stray && q != p);
    }
    EXPECT_FALSE(stray);
    EXPECT_EQ(onRings.size(), chained.size());
    EXPECT_EQ(rings, layer.ringCount);
    EXPECT_EQ(rings == 1, n == 60);  // the larger one is chopped
    ClearPointList(layer);
  }
}

// Only rings beyond the vertex limit are cut into tiles: a long box that
// spans many tiles beside such a ring is written whole.
TEST_F(StoreTest, ChoppingLeavesTheRingsWithinTheLimitWhole) {
  constexpr int32_t k = 150000;  // 300,002 vertices
  api_.hierarchical = 1;
  const int index = api_.GetTempLayer();
  PSList& layer = *api_.tempLayers[size_t(index)];
  Staircase(layer, k);
  const Box bar(0, 200000, 900000, 200010);
  BoxToRing(layer, bar, false);
  const std::string file = tmp_.File("chopped.txt");
  int result = 0;
  const std::string out =
      Captured([&] { result = api_.SavePoly(API::kTempLayerBase - index, 0, file.c_str()); });
  ASSERT_EQ(result, 1) << out;
  ScratchList read;
  ASSERT_TRUE(ReadPolygonFile(read.list, file, false));
  EXPECT_EQ(ListArea(read.list),
            (long double)(k) * (k + 1) / 2 + (long double)(bar.x2 - bar.x1) * (bar.y2 - bar.y1));
  int bars = 0;
  for (PSPoint* p = read.list.head; p; p = p->link) p->flags &= uint16_t(~PSPointFlags::Visited);
  for (PSPoint* p = read.list.head; p; p = p->link) {
    if (p->flags & PSPointFlags::Visited) continue;
    int32_t n = 0;
    Box box;
    PSPoint* q = p;
    do {
      q->flags |= PSPointFlags::Visited;
      box.Extend(q->x, q->y);
      ++n;
      q = q->next;
    } while (q != p);
    EXPECT_LE(n, int32_t(DBPolygon::kMaxVertices));
    if (box.y1 >= bar.y1) {
      ++bars;
      EXPECT_EQ(n, 4);
      EXPECT_EQ(box, bar);
    }
  }
  EXPECT_EQ(bars, 1);
}

// The written file is the one the storing course gives when every ring
// over the limit is chopped through copies of it: a square with 50,176
// holes (one ring of about 330,000 vertices once they are cut open, over
// many tiles), a staircase within one tile (copied whole in the first round,
// chopped in the second), and rings within the limit on either side.
TEST_F(StoreTest, SavePolyWritesWhatChoppingThroughCopiesGives) {
  api_.hierarchical = 1;
  const int index = api_.GetTempLayer();
  PSList& layer = *api_.tempLayers[size_t(index)];
  BoxToRing(layer, Box(-5000, -5000, -4000, 2100000), false);
  for (int32_t i = 0; i < 224; ++i)
    for (int32_t j = 0; j < 224; ++j) {
      const int32_t x = 3000 + i * 8900 + (j % 7) * 100, y = 3000 + j * 8900;
      test::AddRing(layer, {{x, y}, {x, y + 1000}, {x + 1000, y + 1000}, {x + 1000, y}});
    }
  BoxToRing(layer, Box(0, 0, 2000000, 2000000), false);
  ScratchList stairs;
  Staircase(stairs.list, 140000);
  for (PSPoint* p = stairs.list.head; p; p = p->link) p->x += 2100000;
  SpliceList(layer, stairs.list);
  BoxToRing(layer, Box(2100000, 150000, 2500000, 150100), false);
  CountRings(layer);
  const auto area = oracle::TotalArea2(oracle::ResultRings(layer));

  ScratchList reference;
  CopyPointList(layer, reference.list);
  const int64_t tile = 16 * int64_t(std::lround(api_.tech.maxSize * api_.currentLib->unitPerNm));
  ASSERT_EQ(tile, 160000);  // the staircase fits one tile of the first round
  test::StoreCourseByCopies(reference.list, int32_t(DBPolygon::kMaxVertices), tile);
  const std::string want = tmp_.File("reference.txt");
  Captured([&] { ASSERT_TRUE(WritePolygonFile(reference.list, want, false)); });

  const std::string file = tmp_.File("stored.txt");
  int result = 0;
  const std::string out =
      Captured([&] { result = api_.SavePoly(API::kTempLayerBase - index, 0, file.c_str()); });
  ASSERT_EQ(result, 1) << out;
  const std::string got = ReadFile(file), expected = ReadFile(want);
  EXPECT_GT(expected.size(), 4000000u);
  EXPECT_TRUE(got == expected) << "written " << got.size() << " bytes, reference "
                               << expected.size();
  // Each written polygon stands alone: none may be a hole left uncut (the
  // rows of holes just below a tile line lie under two pieces' edges), and
  // together they cover the result's area.
  ScratchList back;
  Captured([&] { ASSERT_TRUE(ReadPolygonFile(back.list, file, false)); });
  int clockwise = 0;
  for (const auto& ring : oracle::ResultRings(back.list))
    if (oracle::Area2(ring) <= 0) ++clockwise;
  EXPECT_EQ(clockwise, 0);
  EXPECT_TRUE(oracle::TotalArea2(oracle::ResultRings(back.list)) == area);
}

// A result with an open chain in it is written as the list walk writes it:
// its rings, not the chain (counted in a warning).
TEST_F(StoreTest, SavePolyLeavesOpenChainsOut) {
  api_.hierarchical = 1;
  const int index = api_.GetTempLayer();
  PSList& layer = *api_.tempLayers[size_t(index)];
  BoxToRing(layer, Box(0, 0, 100, 50), false);
  test::AddChain(layer, {{200, 0}, {300, 0}, {300, 80}, {250, 90}});
  // The chain's first point first on the link chain (the count walks a
  // chain from there).
  PSPoint* first = nullptr;
  for (PSPoint* p = layer.head; p->link; p = p->link)
    if (p->link->x == 200 && p->link->y == 0) {
      first = p->link;
      p->link = first->link;
      if (layer.tail == first) layer.tail = p;
      break;
    }
  if (first) {
    first->link = layer.head;
    layer.head = first;
  }
  ASSERT_EQ(layer.head->x, 200);
  const std::string file = tmp_.File("chain.txt");
  int result = 0;
  const std::string out =
      Captured([&] { result = api_.SavePoly(API::kTempLayerBase - index, 0, file.c_str()); });
  ASSERT_EQ(result, 1) << out;
  EXPECT_EQ(ReadFile(file), "4\n0\t50\n0\t0\n100\t0\n100\t50\n");
  EXPECT_NE(out.find("Warning: 1 open chains not written"), std::string::npos) << out;
}

// A staircase as Staircase draws it at (x, y), with its corner (0, 0) cut
// off by a slanted edge when chamfer is set: 2k + 3 vertices then.
std::vector<Point> StaircasePoints(int32_t k, bool chamfer, int32_t x, int32_t y) {
  std::vector<Point> pts;
  if (chamfer) {
    pts.emplace_back(x + 1, y);
  } else {
    pts.emplace_back(x, y);
  }
  for (int32_t i = 0; i < k; ++i) {
    pts.emplace_back(x + k - i, y + i);
    pts.emplace_back(x + k - i, y + i + 1);
  }
  pts.emplace_back(x, y + k);
  if (chamfer) pts.emplace_back(x, y + 1);
  return pts;
}

// The closed rings of a list as a polygon file must hold them: in the
// order of their first vertices on the link chain, each from that vertex.
// Open chains (walked from their first vertex on the chain, which the
// tests put at the chain's start) are left out.
std::vector<std::vector<Point>> RingsInChainOrder(const PSList& list) {
  std::vector<std::vector<Point>> rings;
  std::set<const PSPoint*> seen;
  for (const PSPoint* p = list.head; p; p = p->link) {
    if (seen.count(p)) continue;
    const PSPoint* end = nullptr;
    std::vector<Point> ring = test::WalkRing(p, seen, end);
    if (end) rings.push_back(std::move(ring));
  }
  return rings;
}

// The rings of a polygon text file: a count, then that many x y pairs.
std::vector<std::vector<Point>> ParsePolygonText(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::vector<Point>> rings;
  int64_t n = 0;
  while (in >> n) {
    std::vector<Point>& r = rings.emplace_back();
    for (int64_t i = 0; i < n; ++i) {
      int32_t x = 0, y = 0;
      in >> x >> y;
      r.emplace_back(x, y);
    }
  }
  return rings;
}

// While one lives, lists of at least points are read on threads.
class ThreadedRingWalkFrom {
 public:
  explicit ThreadedRingWalkFrom(size_t points) : was_(threadedRingWalkPoints) {
    threadedRingWalkPoints = points;
  }
  ~ThreadedRingWalkFrom() { threadedRingWalkPoints = was_; }

 private:
  size_t was_;
};

// The thresholds the store tests run under: as shipped, and every list
// read on threads.
const size_t kRingWalkThresholds[] = {threadedRingWalkPoints, 1};

// SavePoly writes every ring from its first vertex on the link chain, in
// the order of those vertices, however the rings' records lie on the
// chain; each layer is appended to the file the one before began. Long
// rings (read by several walks at once) are scattered over the chain
// among boxes, or have their start at the front and the rest at the end
// (one walk reads them far while others read the boxes), at the lengths
// around where one walk alone stops; a ring of exactly the vertex limit is
// written whole, one over it is chopped into pieces within the limit that
// keep its area; a long open chain sends the layer through the walk of one
// ring after the other, which leaves the chain out.
TEST_F(StoreTest, SavePolyWritesEveryRingFromItsFirstVertexOnTheLinkChain) {
  constexpr int32_t kLimit = int32_t(DBPolygon::kMaxVertices);
  api_.hierarchical = 1;
  enum class Layout { kScattered, kStartFirstRestLast, kAsBuilt };
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, bool>> stairs;  // k, chamfer
    int32_t boxes;
    Layout layout;
    bool openChain;
    int32_t overLimit;  // k of a staircase beyond the vertex limit, or 0
  };
  const Case cases[] = {
      {"scattered", {{2046, false}, {2047, false}, {2046, true}, {6000, false}, {9, true}},
       3000, Layout::kScattered, false, 0},
      {"start first, rest last", {{30000, false}}, 40000, Layout::kStartFirstRestLast, false, 0},
      {"at and over the limit", {{(kLimit - 3) / 2, true}, {5000, false}}, 200,
       Layout::kScattered, false, kLimit / 2},
      {"open chain", {{5000, false}, {3000, true}}, 500, Layout::kScattered, true, 0},
  };
  for (const size_t threshold : kRingWalkThresholds) {
    SCOPED_TRACE("read on threads from " + std::to_string(threshold) + " points");
    ThreadedRingWalkFrom threads(threshold);
    api_.ResetCounts();
    api_.ResetTempLayers();
    const std::string file = tmp_.File("rings.txt");
    std::vector<std::vector<Point>> want;
    __int128 piecesArea2 = 0;  // of the rings over the limit
    size_t pieces = 0;
    std::mt19937 rng(77);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int index = api_.GetTempLayer();
      PSList& layer = *api_.tempLayers[size_t(index)];
      int32_t x = 0;
      for (int32_t i = 0; i < c.boxes; ++i)
        BoxToRing(layer, Box(x + (i % 200) * 20, 200000 + (i / 200) * 20,
                             x + (i % 200) * 20 + 10, 200010 + (i / 200) * 20), false);
      std::vector<PSPoint*> longStarts;
      for (const auto& [k, chamfer] : c.stairs) {
        longStarts.push_back(test::AddRing(layer, StaircasePoints(k, chamfer, x, 0)));
        x += k + 10;
      }
      if (c.openChain)
        test::AddChain(layer, StaircasePoints(3000, false, x, 0));
      x += 3010;
      PSPoint* over = nullptr;
      if (c.overLimit != 0) {
        const std::vector<Point> pts = StaircasePoints(c.overLimit, false, x, 0);
        ASSERT_GT(int32_t(pts.size()), kLimit);
        over = test::AddRing(layer, pts);
        piecesArea2 += oracle::Area2(pts);
      }
      std::vector<PSPoint*> order = test::ChainOrder(layer);
      std::vector<PSPoint*> overPoints;
      if (over) {  // not in the expectation: it is chopped
        for (PSPoint* q = over; overPoints.empty() || q != over; q = q->next)
          overPoints.push_back(q);
        std::unordered_set<PSPoint*> o(overPoints.begin(), overPoints.end());
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&](PSPoint* p) { return o.count(p) != 0; }),
                    order.end());
      }
      if (c.layout == Layout::kScattered) {
        std::shuffle(order.begin(), order.end(), rng);
      } else if (c.layout == Layout::kStartFirstRestLast) {
        std::vector<PSPoint*> ring;
        std::unordered_set<PSPoint*> in;
        for (PSPoint* start : longStarts)
          for (PSPoint* q = start; in.insert(q).second; q = q->next) ring.push_back(q);
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&](PSPoint* p) { return in.count(p) != 0; }),
                    order.end());
        order.insert(order.begin(), ring.front());
        order.insert(order.end(), ring.begin() + 1, ring.end());
      }
      // A chain's first vertex goes first among its own, in the middle of
      // the chain (the walk of one ring after the other counts the chain
      // from there); the rest of the chain at the end.
      if (c.openChain) {
        PSPoint* chainStart = *std::find_if(order.begin(), order.end(),
                                            [](PSPoint* p) { return p->prev == nullptr; });
        std::vector<PSPoint*> chain;
        for (PSPoint* q = chainStart; q; q = q->next) chain.push_back(q);
        const std::unordered_set<PSPoint*> in(chain.begin(), chain.end());
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&](PSPoint* p) { return in.count(p) != 0; }),
                    order.end());
        order.insert(order.begin() + ptrdiff_t(order.size() / 2), chainStart);
        order.insert(order.end(), chain.begin() + 1, chain.end());
      }
      test::Relink(layer, order);
      const std::vector<std::vector<Point>> rings = RingsInChainOrder(layer);
      want.insert(want.end(), rings.begin(), rings.end());
      if (over) {
        order.insert(order.begin() + order.size() / 3, overPoints.begin(), overPoints.end());
        test::Relink(layer, order);
      }
      layer.pointCount = int32_t(order.size());
      int result = 0;
      const std::string out =
          Captured([&] { result = api_.SavePoly(API::kTempLayerBase - index, 0, file.c_str()); });
      ASSERT_EQ(result, 1) << out;
      EXPECT_EQ(out.find("Warning: 1 open chains not written") != std::string::npos, c.openChain)
          << out;
      std::vector<std::vector<Point>> got = ParsePolygonText(ReadFile(file));
      ASSERT_GE(got.size(), want.size() + pieces);
      // Pieces of a ring over the limit follow the rings of their layer.
      const size_t newPieces = got.size() - want.size() - pieces;
      EXPECT_EQ(newPieces > 0, over != nullptr);
      for (size_t i = got.size() - newPieces; i < got.size(); ++i) {
        EXPECT_LE(int32_t(got[i].size()), kLimit);
        piecesArea2 -= oracle::Area2(got[i]);
      }
      pieces += newPieces;
      got.erase(got.end() - ptrdiff_t(newPieces), got.end());
      // The pieces of an earlier layer sit among the rings; take them out.
      size_t j = 0;
      for (size_t i = 0; i < got.size() && j < want.size(); ++i)
        if (got[i] == want[j]) ++j;
      EXPECT_EQ(j, want.size());
      EXPECT_EQ(got.size(), want.size() + pieces - newPieces);
    }
    EXPECT_EQ(piecesArea2, 0);
    EXPECT_GT(pieces, 1u);
    // Every length around one walk's stop and the limit itself was written.
    std::vector<size_t> sizes;
    for (const auto& r : want) sizes.push_back(r.size());
    for (size_t n : {size_t(4094), size_t(4096), size_t(4095), size_t(kLimit)})
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), n), sizes.end()) << n;

  }
}

// SavePoly takes the rings of an axis-parallel result from the hole cut's
// own reading where it can, and counts them from there: the written file
// must be the one a walk of every ring of the cut list writes, byte for
// byte, and the reported counts that walk's. Seeded results with holes,
// islands in holes, holes in islands and rings that touch at corners,
// beside a field of boxes (the holes cut where they lie) or alone (the
// whole list cut), in position order or not, with a ring that has a vertex
// in line, clipped at the border of the area.
TEST_F(StoreTest, SavePolyWritesTheCutResultAsAWalkOfItsRingsWritesIt) {
  api_.tech.reportDegree = 1;
  api_.tech.areaMargin = 10;
  // Inside top's box, so that the window is the area; the other layers lie
  // within the area.
  const Box window(100, 100, 900, 900), all(-5000, -5000, 5000, 5000);
  const std::string file = tmp_.File("cut.txt"), want = tmp_.File("walked.txt");
  for (const size_t threshold : kRingWalkThresholds) {
    SCOPED_TRACE("read on threads from " + std::to_string(threshold) + " points");
    ThreadedRingWalkFrom threads(threshold);
    for (int seed = 1; seed <= 96; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const int variant = seed % 6;  // 0-1 field, 2 alone, 3 shuffled, 4 in line, 5 clipped
      api_.area = variant == 5 ? window : all;
      auto build = [&](PSList& l) {
        std::mt19937 rng(seed);
        auto uni = [&](int32_t lo, int32_t hi) {
          return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        const int32_t at = variant == 5 ? 0 : 200;  // clipped: across the area's corner
        std::vector<oracle::Ring> rings = {{oracle::Rect(at, at, at + 400, at + 400), 1}};
        for (int i = 0, n = uni(20, 120); i < n; ++i) {
          const int32_t x = at + 10 * uni(0, 36), y = at + 10 * uni(0, 36);
          rings.push_back({oracle::Rect(x, y, x + 10 * uni(1, 4), y + 10 * uni(1, 4)), 2});
        }
        for (int32_t r = 60; r > 5; r -= 10)  // nested frames: holes in islands in holes
          rings.push_back({oracle::Rect(at + 500 - r, at + 200 - r, at + 500 + r, at + 200 + r),
                           1 + (r / 10) % 2});
        oracle::RunBoolean(rings, int(seed % 3 ? BooleanOpCode::Xor : BooleanOpCode::Diff), l);
        if (variant == 4)
          test::AddRing(l, {{150, 150}, {160, 150}, {170, 150}, {170, 160}, {150, 160}});
        if (variant != 2) {
          ScratchList field;
          for (int32_t i = 0, n = 2 * l.pointCount; i < n; ++i) {
            const int32_t x = 200 + 8 * (i % 80), y = 700 + 8 * (i / 80);
            BoxToRing(field.list, Box(x, y, x + 5, y + 5 + i % 3), false);
          }
          SpliceList(l, field.list);
          SortPointsByPosition(l, false);
        }
        if (variant == 3) test::ShuffleChain(l, rng);
      };
      // The reference: clipped and cut as the store does, then written and
      // counted by walks of the list.
      ScratchList ref;
      build(ref.list);
      if (variant == 5) {
        BoxToRing(ref.list, api_.area, true);
        ScratchList clipped;
        BooleanSweep(ref.list, &clipped.list, BooleanOpCode::And, false);
        ClearPointList(ref.list);
        SpliceList(ref.list, clipped.list);
      }
      BooleanSweep(ref.list, nullptr, BooleanOpCode::CutHoles, false);
      const std::vector<std::vector<Point>> walked = RingsInChainOrder(ref.list);
      size_t points = 0, largest = 0, written = 0;
      for (const auto& r : walked) {
        points += r.size();
        largest = std::max(largest, r.size());
        written += r.size() > 2;
      }
      Captured([&] { ASSERT_TRUE(WritePolygonFile(ref.list, want, false)); });

      const int index = api_.GetTempLayer();
      build(*api_.tempLayers[size_t(index)]);
      api_.ResetCounts();  // a new file for every layer
      int result = 0;
      const std::string out =
          Captured([&] { result = api_.SavePoly(API::kTempLayerBase - index, 0, file.c_str()); });
      ASSERT_EQ(result, 1) << out;
      const std::string got = ReadFile(file), expected = ReadFile(want);
      EXPECT_TRUE(got == expected)
          << "written " << got.size() << " bytes, walked " << expected.size();
      const std::string counts = "  Total output polygons = " + std::to_string(walked.size()) +
                                 "\n  Total output vertices = " + std::to_string(points) +
                                 "\n    Max no of vertices = " + std::to_string(largest) +
                                 "\n\nTotal " + std::to_string(written) + " polygons were added\n";
      EXPECT_NE(out.find(counts), std::string::npos) << out << "\nexpected\n" << counts;
      api_.ResetTempLayers();
      if (HasFailure()) break;
    }

    if (HasFailure()) break;
  }
}

// --- Polygon text files ------------------------------------------------------------

TEST_F(StoreTest, SavePolyStartsItsFileAfterEachLibraryUpdate) {
  const std::string file = tmp_.File("out.txt");
  const int a = TempLayerOf(api_, {Box(0, 0, 10, 10)});
  const int b = TempLayerOf(api_, {Box(20, 0, 30, 10)});
  api_.tech.reportDegree = 1;
  std::string out = Captured([&] { EXPECT_EQ(api_.SavePoly(a, 0, file.c_str()), 1); });
  EXPECT_NE(out.find("Report {16384 0}\n"), std::string::npos) << out;
  api_.tech.reportDegree = 0;
  const std::string first = ReadFile(file);
  // Each ring starts at its first point on the list (a box ring: (x1, y2)).
  EXPECT_EQ(first, "4\n0\t10\n0\t0\n10\t0\n10\t10\n");
  EXPECT_EQ(api_.SavePoly(b, 0, file.c_str()), 1);
  EXPECT_EQ(ReadFile(file), first + "4\n20\t10\n20\t0\n30\t0\n30\t10\n");
  EXPECT_EQ(api_.savedPolygonsText, 2);

  Captured([&] { api_.UpdateLibrary(); });
  const int c = TempLayerOf(api_, {Box(0, 0, 5, 5)});
  // A file that cannot be written: 0, and the counter stays, so the next
  // file starts anew too.
  out = Captured([&] {
    EXPECT_EQ(api_.SavePoly(c, 0, tmp_.File("no/dir/x.txt").c_str()), 0);
  });
  EXPECT_EQ(api_.savedPolygonsText, 0);
  EXPECT_EQ(api_.tempLayers[2]->pointCount, 4);  // the result is kept
  EXPECT_EQ(api_.SavePoly(c, 0, file.c_str()), 1);
  EXPECT_EQ(ReadFile(file), "4\n0\t5\n0\t0\n5\t0\n5\t5\n");
}

// A polygon text file that fails part-way (a file-size limit) is reported
// under the unit of the text files written from layout data, naming the
// file; the result stays in its layer.
TEST_F(StoreTest, ASavePolyWriteFailureIsReportedUnderTheTextWritersUnit) {
  api_.hierarchical = 1;  // no clipping to the area
  const std::string file = tmp_.File("big.txt");
  const int a = TempLayerOf(api_, DistinctBoxes(3000, 0));
  std::string out;
  {
    test::FileSizeLimit limit(4096);
    out = Captured([&] { EXPECT_EQ(api_.SavePoly(a, 0, file.c_str()), 0); });
  }
  EXPECT_NE(out.find("ERROR: DB: Cannot write file " + file + ": "), std::string::npos)
      << out;
  EXPECT_EQ(api_.tempLayers[0]->ringCount, 3000);
}

TEST_F(StoreTest, SavePolyClipsWithTheMarginInDatabaseUnits) {
  Captured([&] { api_.ChangeDBUnit(0.5); });  // 2 units per nanometre
  api_.tech.areaMargin = 10;                   // 20 units
  api_.area = Box(0, 0, 1000, 1000);           // x1 and y1 on top's border
  const std::string file = tmp_.File("clip.txt");
  const int a = TempLayerOf(api_, {Box(-100, 500, 1100, 600)});
  EXPECT_EQ(api_.SavePoly(a, 0, file.c_str()), 1);
  PSList read;
  Captured([&] { ReadPolygonFile(read, file, false); });
  EXPECT_EQ(ListBBox(read), Box(-20, 500, 1000, 600));
  ClearPointList(read);
}

// --- Copying and joining temporary databases ---------------------------------------

TEST_F(StoreTest, CopyTempDBTakesOnlyCompleteRecords) {
  OpenTempDB();
  const int a = TempLayerOf(api_, {Box(100, 100, 200, 200)});
  const int b = TempLayerOf(api_, {Box(300, 100, 400, 200)});
  ASSERT_EQ(api_.SaveDB(a, 0, 5, 0), 1);
  const size_t firstRecord = ReadFile(tempDB_).size();
  ASSERT_EQ(api_.SaveDB(b, 0, 6, 0), 1);
  api_.CloseTempDB();
  // A process killed while writing its second record.
  const std::string bytes = ReadFile(tempDB_);
  std::ofstream(tempDB_, std::ios::binary | std::ios::trunc)
      << bytes.substr(0, bytes.size() - 2);
  std::string out = Captured([&] {
    api_.CopyTempDB("");
    api_.UpdateLibrary();
  });
  EXPECT_NE(out.find("  Cell adjusted to top\n"), std::string::npos) << out;
  EXPECT_NE(out.find("after byte " + std::to_string(firstRecord) + ";"),
            std::string::npos) << out;
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 0)), 10000.0L);
  EXPECT_EQ(StoredArea(dir_, "top", Key(6, 0)), 0.0L);
  EXPECT_EQ(StoredArea(dir_, "top", Key(1, 0)), 1010000.0L);
}

TEST_F(StoreTest, CopyTempDBStopsAtARecordTheCellReaderWouldRefuse) {
  OpenTempDB();
  const int a = TempLayerOf(api_, {Box(100, 100, 200, 200)});
  ASSERT_EQ(api_.SaveDB(a, 0, 5, 0), 1);
  api_.CloseTempDB();
  const size_t firstRecord = ReadFile(tempDB_).size();
  // A complete record of layer 6/0: one square of side -10 (a clockwise
  // box, which no cell record may hold) placed at (100, 100).
  const unsigned char bad[] = {0x06, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00,
                               0x00, 0x15, 0x01, 0xC8, 0x01, 0xC8, 0x01};
  std::ofstream(tempDB_, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bad), sizeof bad);
  const std::string out = Captured([&] {
    api_.CopyTempDB("top");
    api_.UpdateLibrary();
  });
  EXPECT_NE(out.find("after byte " + std::to_string(firstRecord) + ";"),
            std::string::npos) << out;
  // The cell stays readable, with the record before the refused one.
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 0)), 10000.0L);
  EXPECT_EQ(StoredArea(dir_, "top", Key(6, 0)), 0.0L);
  EXPECT_EQ(StoredArea(dir_, "top", Key(1, 0)), 1010000.0L);
}

TEST_F(StoreTest, ACopyThatCannotBeWrittenLeavesTheCellAsItWasStored) {
  OpenTempDB();
  const std::vector<Box> boxes = DistinctBoxes(300, 2000);
  ASSERT_EQ(api_.SaveDB(TempLayerOf(api_, boxes), 0, 5, 0), 1);
  Captured([&] { api_.CloseTempDB(); });
  const std::string db1 = dir_ + "/db1";
  const long long before = (long long)ReadFile(db1).size();

  // The data file may grow by 16 bytes only: the cell's new record fails.
  std::string out;
  {
    test::FileSizeLimit limit(rlim_t(before + 16));
    out = Captured([&] { api_.CopyTempDB("top"); });
  }
  EXPECT_NE(out.find("ERROR: LIBOUT: "), std::string::npos) << out;
  // What the failed copy wrote is taken out of the data file again.
  EXPECT_EQ((long long)ReadFile(db1).size(), before);

  // The library still reads top from its old record.
  Captured([&] { api_.UpdateLibrary(); });
  EXPECT_EQ(StoredArea(dir_, "top", Key(1, 0)), 1010000.0L);
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 0)), 0.0L);
  // Copied again without the limit, the records arrive, right behind the
  // records that were there before.
  Captured([&] {
    api_.CopyTempDB("top");
    api_.UpdateLibrary();
  });
  EXPECT_EQ(api_.currentLib->FindCell("top")->startPos, before);
  EXPECT_EQ(StoredArea(dir_, "top", Key(1, 0)), 1010000.0L);
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 0)), BoxesArea(boxes));
}

TEST_F(StoreTest, CopyTempDBWithNothingToCopy) {
  // Missing file: a warning.
  api_.SetTempDB(tmp_.File("missing.db").c_str());
  std::string out = Captured([&] { api_.CopyTempDB("top"); });
  EXPECT_NE(out.find("Warning: "), std::string::npos) << out;
  // Empty file: nothing at all.
  OpenTempDB();
  out = Captured([&] { api_.CopyTempDB("top"); });
  EXPECT_EQ(out, "");
  // Unknown cell: the message, nothing written.
  OpenTempDB();
  const int a = TempLayerOf(api_, {Box(0, 0, 10, 10)});
  ASSERT_EQ(api_.SaveDB(a, 0, 5, 0), 1);
  const std::string db1 = ReadFile(dir_ + "/db1");
  out = Captured([&] { api_.CopyTempDB("nope"); });
  EXPECT_EQ(out, "ERROR: Cell nope is not defined");
  EXPECT_EQ(ReadFile(dir_ + "/db1"), db1);
}

TEST_F(StoreTest, AppendBinaries) {
  const std::string a = tmp_.File("a.bin");
  const std::string b = tmp_.File("b.bin");
  std::ofstream(a, std::ios::binary) << "abc";
  std::ofstream(b, std::ios::binary) << std::string(5000, 'x');
  api_.AppendBinaries(a.c_str(), b.c_str());
  EXPECT_EQ(ReadFile(a), "abc" + std::string(5000, 'x'));
  std::string out = Captured([&] { api_.AppendBinaries(a.c_str(), a.c_str()); });
  EXPECT_NE(out.find("cannot be appended to itself"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(a).size(), 5003u);
  out = Captured([&] { api_.AppendBinaries(a.c_str(), tmp_.File("none").c_str()); });
  EXPECT_NE(out.find("ERROR: File "), std::string::npos) << out;
  EXPECT_EQ(ReadFile(a).size(), 5003u);

  // Two temporary databases joined and copied in one step.
  OpenTempDB();
  const int t = TempLayerOf(api_, {Box(100, 100, 200, 200)});
  ASSERT_EQ(api_.SaveDB(t, 0, 5, 0), 1);
  api_.CloseTempDB();
  const std::string other = tmp_.File("other.db");
  api_.SetTempDB(other.c_str());
  api_.OpenTempDB();
  const int u = TempLayerOf(api_, {Box(300, 100, 400, 200)});
  ASSERT_EQ(api_.SaveDB(u, 0, 5, 0), 1);
  api_.CloseTempDB();
  api_.AppendBinaries(tempDB_.c_str(), other.c_str());
  api_.SetTempDB(tempDB_.c_str());
  Captured([&] {
    api_.CopyTempDB("top");
    api_.UpdateLibrary();
  });
  EXPECT_EQ(StoredArea(dir_, "top", Key(5, 0)), 20000.0L);
}

}  // namespace
}  // namespace velmar
