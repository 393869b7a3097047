// API: the cell data files reach the device before an index points at them.
// This test program replaces fsync: while failDataSync is set, a sync of a
// library's cell data file ("db<N>", "db<N>.gz") fails with EIO, as on a
// device that could not write back what it had taken.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "command/api.h"
#include "command/inspectable_api.h"
#include "command/store_fixtures.h"

namespace {
bool failDataSync = false;

// True when fd is open on a cell data file of a library.
bool IsDataFile(int fd) {
  char link[64];
  char target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* base = std::strrchr(target, '/');
  base = base != nullptr ? base + 1 : target;
  return base[0] == 'd' && base[1] == 'b' && base[2] >= '0' && base[2] <= '9';
}
}  // namespace

extern "C" int fsync(int fd) {
  if (failDataSync && IsDataFile(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace velmar {
namespace {

using test::InspectableApi;
using namespace store_test;

class DataSyncTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { failDataSync = false; }
  int Gz() const { return GetParam(); }
  std::string InfoPath(const std::string& dir) const {
    return dir + (Gz() ? "/info.gz" : "/info");
  }
  test::TempDir tmp_;
};

// A layout read whose data file cannot be synced fails and leaves no index.
TEST_P(DataSyncTest, ALoadWhoseDataFileIsNotSyncedWritesNoIndex) {
  const std::string dir = LibraryDir(tmp_, "lib");
  const std::string gds = tmp_.File("std.gds");
  WriteStandardGds(gds);
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), Gz());
  failDataSync = true;
  int ok = -1;
  const std::string out = Captured([&] { ok = api.LoadGds(gds.c_str(), 0, ""); });
  failDataSync = false;
  EXPECT_EQ(ok, 0);
  EXPECT_NE(out.find("ERROR: LIBOUT: Cannot sync cell data file"), std::string::npos) << out;
  EXPECT_FALSE(Exists(InfoPath(dir)));
  EXPECT_FALSE(Exists(dir + "/names"));
  // Read again, the layout arrives.
  Captured([&] { ok = api.LoadGds(gds.c_str(), 0, ""); });
  EXPECT_EQ(ok, 1);
  Captured([&] { api.CloseLibraries(); });
  EXPECT_EQ(StoredArea(dir, "top", int32_t(MakeLayerKey(1, 0))), 1010000.0L);
}

// An update whose appended records cannot be synced keeps the old index,
// and this library object writes none afterwards: what the device holds of
// those records is unknown.
TEST_P(DataSyncTest, AnUpdateWhoseRecordsAreNotSyncedKeepsTheOldIndex) {
  const std::string dir = LibraryDir(tmp_, "lib");
  const std::string gds = tmp_.File("std.gds");
  WriteStandardGds(gds);
  {
    InspectableApi api;
    api.OpenLibrary(dir.c_str(), Gz());
    Captured([&] { EXPECT_EQ(api.LoadGds(gds.c_str(), 0, ""), 1); });
    Captured([&] { api.CloseLibraries(); });
  }
  const std::string oldInfo = ReadFile(InfoPath(dir));
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), Gz());
  Captured([&] {
    api.LoadLibraryInfo();
    EXPECT_EQ(api.AddInstance("child", "other", 500, 0, 0), 1);
  });
  failDataSync = true;
  Captured([&] { EXPECT_THROW(api.UpdateLibrary(), Error); });
  failDataSync = false;
  EXPECT_EQ(ReadFile(InfoPath(dir)), oldInfo);
  Captured([&] { EXPECT_THROW(api.UpdateLibrary(), Error); });
  EXPECT_EQ(ReadFile(InfoPath(dir)), oldInfo);
  Captured([&] { api.CloseLibraries(); });
  // The library reads back as it was.
  EXPECT_EQ(StoredArea(dir, "other", int32_t(MakeLayerKey(3, 0))), 100.0L);
  EXPECT_EQ(StoredArea(dir, "top", int32_t(MakeLayerKey(1, 0))), 1010000.0L);
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, DataSyncTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace velmar
