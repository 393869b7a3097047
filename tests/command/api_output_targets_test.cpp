// Where the layout writers put their output (WriteGds, WriteOasis and the
// area extractions): a symbolic link keeps naming its file, which receives
// the new layout; a pipe receives the layout as it is written; a write that
// fails names the file the user gave and leaves the old one as it was.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command/api.h"
#include "command/inspectable_api.h"
#include "command/store_fixtures.h"
#include "formats/gds_records.h"
#include "foundation/error.h"
#include "support/file_size_limit.h"
#include "support/gds_builder.h"

namespace velmar {
namespace {

using test::InspectableApi;
using namespace store_test;  // the stored-library fixtures

// Every command that writes a layout or mask file, by name, with the ending
// of its file (".gz" files are read back decompressed).
struct Writer {
  const char* name;
  const char* ending;
  std::function<int(InspectableApi&, const char*)> run;
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> all = {
      {"gds", ".gds", [](InspectableApi& a, const char* f) { return a.WriteGds(f, 0); }},
      {"gds gzip", ".gds.gz", [](InspectableApi& a, const char* f) { return a.WriteGds(f, 1); }},
      {"oasis", ".oas", [](InspectableApi& a, const char* f) { return a.WriteOasis(f); }},
      {"poly", ".txt", [](InspectableApi& a, const char* f) { return a.ExtractPoly(f); }},
      {"flat", ".gds", [](InspectableApi& a, const char* f) { return a.ExtractFlatGds(f, 0); }},
      {"merged", ".gds.gz",
       [](InspectableApi& a, const char* f) { return a.ExtractMergedGds(1, 0, f, 1); }},
      {"hier", ".gds", [](InspectableApi& a, const char* f) { return a.ExtractHierGds(f, 0); }},
      {"msk", ".msk", [](InspectableApi& a, const char* f) { return a.ExtractMsk(2, f); }},
  };
  return all;
}

// The content of a written file, GDSII without the dates of its BGNLIB and
// BGNSTR records (the time of writing), so two writes of one layout compare
// equal.
std::string Content(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  if (path.find(".gds") == std::string::npos) return std::string(bytes.begin(), bytes.end());
  std::string out;
  for (const auto& r : test::ParseGdsRecords(bytes)) {
    out += char(r.type);
    if (r.type != GdsRecord::BgnLib && r.type != GdsRecord::BgnStr)
      out.append(r.payload.begin(), r.payload.end());
  }
  return out;
}

class OutputTargetTest : public StandardLibraryTest {
 protected:
  void SetUp() override {
    StandardLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    // The child's corner: small enough for the mask file. The library
    // brought up to date, so a write under a size limit fails on the
    // output alone.
    Captured([&] {
      ASSERT_EQ(api_.SetArea("top", 2000, 0, 2100, 100), 1);
      api_.UpdateLibrary();
    });
    std::filesystem::create_directory(tmp_.File("links"));
  }

  // What w writes to a new plain file.
  std::string Fresh(const Writer& w) {
    const std::string path = tmp_.File(std::string("fresh ") + w.name + w.ending);
    int ok = 0;
    const std::string text = Captured([&] { ok = w.run(api_, path.c_str()); });
    EXPECT_EQ(ok, 1) << text;
    return Content(path);
  }

  // Entries of the folders other than the fixture's and the test's own:
  // stand-ins left behind.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    for (const std::string& dir : {tmp_.path(), tmp_.File("links")})
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') left.push_back(e.path().string());
    return left;
  }
};

// A link to an existing file in another folder, and a relative link to a
// file that does not exist yet: the link stays as it was, and the file it
// names holds the new output.
TEST_F(OutputTargetTest, ASymbolicLinkKeepsNamingItsFileWhichGetsTheOutput) {
  for (const Writer& w : Writers()) {
    const std::string want = Fresh(w);
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (existing ? "" : ", a missing file"));
      const std::string name = std::string(existing ? "target " : "new ") + w.name + w.ending;
      const std::string named = existing ? tmp_.File(name) : "../" + name;
      const std::string link = tmp_.File(std::string("links/") + name);
      if (existing) tmp_.Write(name, "old contents");
      std::filesystem::create_symlink(named, link);
      int ok = 0;
      const std::string text = Captured([&] { ok = w.run(api_, link.c_str()); });
      EXPECT_EQ(ok, 1) << text;
      ASSERT_TRUE(std::filesystem::is_symlink(link));
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), named);
      EXPECT_EQ(Content(tmp_.File(name)), want);
    }
  }
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// A named pipe, read by another thread: the output goes through it whole,
// and the pipe stays a pipe.
TEST_F(OutputTargetTest, APipeReadByAnotherThreadGetsTheWholeOutput) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const std::string want = Fresh(w);
    const std::string pipe = tmp_.File(std::string("links/pipe ") + w.name);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opened for reading before the writer comes, so that its open does not
    // wait; a pipe that no writer ever opens does not report its end, and
    // the reader gives up after a while.
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string got;
    bool ended = false;
    std::thread reader([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      char buf[4096];
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
        if (n == 0) {
          ended = true;
          break;
        }
      }
    });
    int ok = 0;
    const std::string text = Captured([&] { ok = w.run(api_, pipe.c_str()); });
    reader.join();
    ::close(fd);
    EXPECT_EQ(ok, 1) << text;
    struct stat st;
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(ended);
    const std::string copy = tmp_.File(std::string("from pipe ") + w.name + w.ending);
    tmp_.Write(std::string("from pipe ") + w.name + w.ending, got);
    EXPECT_EQ(Content(copy), want);
  }
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// A write that fails half-way (file-size limit), to a file and through a
// link to one: 0, an error that names the path given (not a stand-in), the
// old file and the link as they were.
TEST_F(OutputTargetTest, AFailedWriteNamesTheGivenPathAndKeepsTheOldFile) {
  for (const Writer& w : Writers()) {
    for (const bool viaLink : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (viaLink ? " through a link" : ""));
      const std::string file = std::string("old ") + w.name + (viaLink ? " linked" : "") + w.ending;
      tmp_.Write(file, "old contents");
      std::string given = tmp_.File(file);
      if (viaLink) {
        given = tmp_.File(std::string("links/") + w.name + w.ending);
        std::filesystem::create_symlink(tmp_.File(file), given);
      }
      std::ostringstream log;
      int ok = 1;
      {
        test::FileSizeLimit limit(16);
        SetLogStream(&log);
        Captured([&] { ok = w.run(api_, given.c_str()); });
        SetLogStream(nullptr);
      }
      EXPECT_EQ(ok, 0);
      EXPECT_NE(log.str().find("Cannot write file " + given), std::string::npos) << log.str();
      EXPECT_EQ(log.str().find("/."), std::string::npos) << "names a stand-in: " << log.str();
      EXPECT_EQ(tmp_.Read(file), "old contents");
      EXPECT_EQ(std::filesystem::is_symlink(given), viaLink);
      if (viaLink) std::filesystem::remove(given);
    }
  }
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmar
