// Rounded crossing points can leave neighbouring active edges locally out
// of order; removing an edge must still find it (60 random triangles on two
// layers once made the crossing pass throw "Wrong segment ordering").
#include <gtest/gtest.h>

#include <vector>

#include "support/boolean_oracle.h"
#include "foundation/error.h"
#include "geometry/boolean_sweep.h"
#include "geometry/op_codes.h"

namespace velmar {
namespace {

TEST(SweepRemoval, LocallyDisorderedActiveListStillFindsTheEdge) {
  const std::vector<oracle::Ring> in = {
      {{{5478,9623},{3568,7009},{8389,10725},}, 1},
      {{{5902,4032},{5395,3221},{6165,1689},}, 1},
      {{{5217,1452},{2367,158},{3983,-304},}, 1},
      {{{2309,1923},{3960,1478},{2996,3061},}, 1},
      {{{778,4844},{-1303,7579},{-1855,6794},}, 2},
      {{{6326,16924},{6280,18159},{5409,18970},}, 1},
      {{{10050,11622},{7344,12482},{7168,8658},}, 2},
      {{{10431,17320},{11748,16105},{13213,17825},}, 1},
      {{{2793,15745},{5329,13018},{4923,16596},}, 1},
      {{{5036,18123},{2149,16341},{3326,15604},}, 1},
      {{{6372,12774},{5345,11729},{9184,12664},}, 1},
      {{{470,10363},{1434,8075},{2113,8735},}, 1},
      {{{14292,9390},{13655,12354},{12038,9022},}, 1},
      {{{17471,3615},{16881,6512},{15153,4270},}, 1},
      {{{12333,4187},{14772,3069},{13315,5810},}, 1},
      {{{3824,18786},{6651,20139},{2547,19128},}, 1},
      {{{15394,5376},{16868,5344},{18146,6535},}, 2},
      {{{14502,17471},{12995,19773},{15403,15208},}, 1},
      {{{6750,6848},{5437,5930},{7030,6911},}, 2},
      {{{16573,1050},{14422,2016},{15392,1172},}, 2},
      {{{4411,12481},{1876,13098},{2662,11780},}, 2},
      {{{12739,3662},{12524,4202},{9901,2375},}, 2},
      {{{3086,14545},{3645,12968},{4747,15468},}, 2},
      {{{11924,16601},{14289,18697},{12000,19551},}, 2},
      {{{16892,2264},{15203,-90},{17725,1821},}, 2},
      {{{15889,11731},{14320,11558},{15003,10147},}, 2},
      {{{7538,5421},{7483,2968},{9654,6236},}, 2},
      {{{13916,10383},{13696,12682},{12081,9612},}, 1},
      {{{5423,9926},{6908,8009},{4973,12068},}, 2},
      {{{3028,7589},{1108,6095},{5298,8436},}, 2},
      {{{5460,2171},{3476,1182},{4543,275},}, 1},
      {{{723,6327},{-1674,3787},{2285,5108},}, 1},
      {{{6096,18857},{8094,20518},{6163,18914},}, 2},
      {{{13257,15978},{14473,17573},{12557,16661},}, 1},
      {{{16831,4016},{14197,2374},{18206,4159},}, 1},
      {{{9427,4166},{8695,3972},{10261,3771},}, 2},
      {{{8852,18677},{8574,20663},{7101,19706},}, 1},
      {{{16783,1240},{15960,3025},{14724,3893},}, 1},
      {{{7059,10671},{8829,8357},{8801,11095},}, 1},
      {{{13929,918},{16374,-1876},{12742,3851},}, 1},
      {{{3400,3457},{2413,3468},{563,3151},}, 1},
      {{{6210,14028},{8657,15633},{6589,17018},}, 2},
      {{{15146,7748},{18013,9911},{14563,8109},}, 2},
      {{{6039,10038},{6474,9367},{6115,12138},}, 1},
      {{{4942,4623},{7507,2589},{7219,3477},}, 1},
      {{{8167,14829},{8112,17565},{7894,15482},}, 2},
      {{{66,17642},{-2618,20131},{-2905,14775},}, 2},
      {{{8194,9982},{8099,9473},{11082,9638},}, 1},
      {{{5781,16354},{6724,18682},{3102,16152},}, 1},
      {{{8962,5223},{10221,3415},{11073,5933},}, 2},
      {{{1712,10052},{4050,10354},{-511,12058},}, 2},
      {{{1382,15459},{1834,15233},{2097,17234},}, 2},
      {{{15796,12145},{13629,11305},{13745,10110},}, 2},
      {{{13213,4109},{13190,5771},{13240,2018},}, 2},
      {{{5514,5506},{7985,7747},{4133,7372},}, 1},
      {{{13132,7427},{13778,6471},{13061,8981},}, 2},
      {{{14661,4983},{13153,5664},{14663,2398},}, 2},
      {{{4411,4908},{2925,7440},{3857,2086},}, 2},
      {{{9494,11554},{11962,8631},{12142,12625},}, 2},
      {{{11794,19918},{11440,22309},{11114,17398},}, 2},
  };
  oracle::OwnedList l;
  oracle::BuildList(l.list, in);
  EXPECT_NO_THROW(BooleanSweep(l.list, nullptr, BooleanOpCode::CrossingPass, false));
  for (int code : {0, 2, 5, 8}) {
    oracle::OwnedList again, out;
    oracle::BuildList(again.list, in);
    EXPECT_NO_THROW(BooleanSweep(again.list, &out.list, BooleanOpCode(code), false)) << code;
  }
}

// The ring r from its vertex k on (modulo its size).
std::vector<Point> StartedAt(const std::vector<Point>& r, int k) {
  std::vector<Point> s(r.size());
  for (size_t i = 0; i < r.size(); ++i) s[i] = r[(i + size_t(k)) % r.size()];
  return s;
}

// Stacks of identical rings (a shape drawn many times, cells placed on one
// another): the groups of coincident edges are far higher than the sweep's
// local search, and every ending edge must still be the one removed. Each
// case stacks a shape of the first operand, the same shape in the second,
// and a shape of the second abutting the first along a slanted (or
// horizontal) edge, copies started at different vertices and interleaved.
// No two edges cross off the grid, so the area of every result is exact:
// the rings' and that of the sweep's 2-point edges (the general sweep, also
// for axis-parallel input).
TEST(SweepRemoval, StacksOfIdenticalRingsKeepTheirArea) {
  struct StackCase {
    const char* name;
    std::vector<Point> shape, abutting;
  };
  const StackCase cases[] = {
      {"any angle", {{0, 0}, {1000, 300}, {200, 900}}, {{0, 0}, {1000, 0}, {1000, 300}}},
      {"45 degrees", {{0, 0}, {600, 0}, {900, 300}, {300, 300}}, {{0, 0}, {300, 300}, {0, 300}}},
      {"axis-parallel", oracle::Rect(0, 0, 1000, 500), oracle::Rect(0, 500, 1000, 900)},
  };
  constexpr int kHeight = 40;
  for (const StackCase& c : cases) {
    std::vector<oracle::Ring> rings;
    for (int k = 0; k < kHeight; ++k) {
      rings.push_back({StartedAt(c.shape, k), 1});
      rings.push_back({StartedAt(c.shape, k + 1), 2});
      rings.push_back({StartedAt(c.abutting, k), 2});
    }
    for (int code : {0, 2, 5, 6, 8}) {
      const long double want = oracle::SlabArea(rings, code);
      oracle::OwnedList out;
      const auto result = oracle::RunBoolean(rings, code, out.list);
      oracle::ExpectCleanRings(out.list, result);
      EXPECT_EQ((long double)oracle::TotalArea2(result), 2 * want) << c.name << " code " << code;

      oracle::OwnedList in, edges;
      oracle::BuildList(in.list, rings);
      ASSERT_NO_THROW(BooleanSweep(in.list, &edges.list, BooleanOpCode(code), true))
          << c.name << " code " << code;
      oracle::i128 area2 = 0;
      for (PSPoint* p = edges.list.head; p; p = p->link)
        if (p->next)
          area2 += oracle::i128(p->x) * p->next->y - oracle::i128(p->next->x) * p->y;
      EXPECT_EQ((long double)area2, 2 * want) << c.name << " code " << code << ", edges";
    }
  }
}

// The hole cut of a stack of identical rings with holes (each hole drawn
// clockwise inside its ring), the copies starting at different vertices:
// the sweep's searches through the long groups of coincident edges take
// the shortcuts kept for stacks, and the cut must still close every ring
// and keep the layer's area exactly (a cut adds two opposite edges).
TEST(SweepRemoval, StackedRingsWithHolesCutKeepTheirArea) {
  struct StackCase {
    const char* name;
    std::vector<Point> outer, hole;  // hole clockwise
  };
  const StackCase cases[] = {
      {"any angle", {{0, 0}, {1000, 300}, {200, 900}}, {{300, 300}, {350, 500}, {600, 350}}},
      {"45 degrees",
       {{0, 0}, {600, 0}, {900, 300}, {300, 300}},
       {{300, 100}, {400, 200}, {600, 200}, {500, 100}}},
  };
  constexpr int kHeight = 200;
  for (const StackCase& c : cases) {
    std::vector<oracle::Ring> rings;
    for (int k = 0; k < kHeight; ++k) {
      rings.push_back({StartedAt(c.outer, k), 1});
      rings.push_back({StartedAt(c.hole, k), 1});
    }
    const oracle::i128 want =
        kHeight * (oracle::Area2(c.outer) + oracle::Area2(c.hole));
    oracle::OwnedList in;
    oracle::BuildList(in.list, rings);
    ASSERT_NO_THROW(BooleanSweep(in.list, nullptr, BooleanOpCode::CutHoles, false)) << c.name;
    oracle::i128 area2 = 0;
    for (PSPoint* p = in.list.head; p; p = p->link) {
      ASSERT_TRUE(p->next && p->prev && p->next->prev == p) << c.name << ": a ring left open";
      area2 += oracle::i128(p->x) * p->next->y - oracle::i128(p->next->x) * p->y;
    }
    EXPECT_TRUE(area2 == want) << c.name;
  }
}

}  // namespace
}  // namespace velmar
