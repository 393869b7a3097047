// API: opening and closing libraries, the output files that the writers
// refuse because a library keeps them, the release of the pools at the end
// of a run, loading layouts and polygon files, reading an existing library,
// writing changes back, units and freeing memory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "command/api.h"
#include "command/api_library_support.h"
#include "command/inspectable_api.h"
#include "command/store_fixtures.h"
#include "foundation/search_tree.h"
#include "layoutdb/shape_list.h"
#include "support/oasis_builder.h"

namespace velmar {
namespace {

using test::InspectableApi;

using namespace store_test;  // the stored-library fixtures

class LibraryTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLogStream(nullptr); }

  // A library directory loaded with the standard layout by an API object
  // of its own (the directory files are written by the read).
  std::string LoadedLibrary(const std::string& name) {
    const std::string dir = LibraryDir(tmp_, name);
    const std::string gds = tmp_.File(name + ".gds");
    WriteStandardGds(gds);
    InspectableApi api;
    api.OpenLibrary(dir.c_str(), 0);
    int ok = 0;
    Captured([&] { ok = api.LoadGds(gds.c_str(), 0, ""); });
    EXPECT_EQ(ok, 1);
    Captured([&] { api.CloseLibraries(); });
    return dir;
  }

  test::TempDir tmp_;
};

TEST_F(LibraryTest, OpenLibraryIntoAnOccupiedSlotClosesTheLibraryThere) {
  const std::string a = LibraryDir(tmp_, "a");
  const std::string b = LibraryDir(tmp_, "b");
  InspectableApi api;
  EXPECT_EQ(api.OpenLibrary(a.c_str(), 0), 1);
  EXPECT_EQ(api.GetLibraryPath(0), a);
  // Bytes still buffered in the first library's data file.
  LibDB* first = api.currentLib;
  first->dbStream.path = a + "/db1";
  first->dbStream.write = true;
  ASSERT_TRUE(first->dbStream.Open());
  first->openDb = 1;
  for (uint8_t c : {7, 8, 9}) first->dbStream.PutChar(c);

  EXPECT_EQ(api.OpenLibrary(b.c_str(), 1), 1);
  EXPECT_EQ(ReadFile(a + "/db1"), std::string("\x07\x08\x09", 3));
  EXPECT_EQ(api.GetLibraryPath(0), b);
  EXPECT_EQ(api.currentLib, api.libs[0].get());
  EXPECT_EQ(api.currentLib->gz, 1);
  Captured([&] { api.CloseLibraries(); });
}

TEST_F(LibraryTest, SlotsPathsAndClosing) {
  const std::string a = LibraryDir(tmp_, "a");
  const std::string b = LibraryDir(tmp_, "b");
  InspectableApi api;
  for (int lid : {-1, 0, 9, 10}) EXPECT_EQ(api.GetLibraryPath(lid), "");
  api.OpenLibrary(a.c_str(), 0);
  api.SetLibrary(2);
  api.OpenLibrary(b.c_str(), 0);
  EXPECT_EQ(api.GetLibraryPath(0), a);
  EXPECT_EQ(api.GetLibraryPath(2), b);
  EXPECT_EQ(api.GetLibraryPath(1), "");

  api.workingCell = 5;
  std::string out = Captured([&] { api.CloseLibrary(); });
  EXPECT_NE(out.find("Total Memory = "), std::string::npos) << out;
  EXPECT_EQ(api.currentLib, nullptr);
  EXPECT_EQ(api.ExistLibrary(2), 0);
  EXPECT_EQ(api.ExistLibrary(0), 1);
  EXPECT_EQ(api.workingCell, 5);  // kept, as the slot's working cell is
  Captured([&] { api.CloseLibrary(); });  // nothing current: only the report

  api.SetLibrary(0);
  Captured([&] { api.CloseLibraries(); });
  EXPECT_EQ(api.ExistLibrary(0), 0);
  EXPECT_EQ(api.currentLib, nullptr);
}

// --- One directory, one library -----------------------------------------------

// The ways a test names the directory dir of the scratch folder tmp: as it
// is, with a trailing slash, through "..", relative to the working
// directory, and through a symbolic link (made here).
std::vector<std::string> NamesOfDirectory(const test::TempDir& tmp, const std::string& dir) {
  const std::string sub = LibraryDir(tmp, "sub");
  const std::string link = tmp.File("linked");
  std::filesystem::create_directory_symlink(dir, link);
  const std::string leaf = std::filesystem::path(dir).filename().string();
  return {dir, dir + "/", sub + "/../" + leaf,
          std::filesystem::relative(dir).string(), link};
}

TEST_F(LibraryTest, ADirectoryOpenInAnotherSlotIsRefusedAndKeepsItsEdits) {
  const std::string dir = LoadedLibrary("lib");
  const std::string other = LoadedLibrary("other");
  InspectableApi api;
  api.hierarchical = 1;
  ASSERT_EQ(api.OpenLibrary(dir.c_str(), 0), 1);
  Captured([&] { ASSERT_EQ(api.SetArea("top", 0, 0, 0, 0), 1); });
  ASSERT_EQ(api.SaveDB(TempLayerOf(api, {Box(0, 0, 100, 50)}), 0, 5, 0), 1);

  int slot = 1;
  for (const std::string& name : NamesOfDirectory(tmp_, dir)) {
    SCOPED_TRACE(name);
    api.SetLibrary(slot);
    int opened = -1;
    const std::string out = Captured([&] { opened = api.OpenLibrary(name.c_str(), 0); });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(out, "ERROR: Library " + name + " is already open as " + dir +
                       " in slot 0: no library is opened\n");
    EXPECT_EQ(api.ExistLibrary(slot), 0);
    EXPECT_EQ(api.currentLib, nullptr);
    // Were it opened, its edits would be written over those of slot 0.
    if (opened == 1) {
      Captured([&] { api.SetArea("top", 0, 0, 0, 0); });
      api.SaveDB(TempLayerOf(api, {Box(0, 0, 10, 10)}), 0, 6 + slot, 0);
    }
    ++slot;
  }
  // A slot that holds a library keeps it, current, after a refusal.
  api.SetLibrary(slot);
  ASSERT_EQ(api.OpenLibrary(other.c_str(), 0), 1);
  LibDB* held = api.currentLib;
  Captured([&] { EXPECT_EQ(api.OpenLibrary((dir + "/.").c_str(), 0), 0); });
  EXPECT_EQ(api.libs[slot].get(), held);
  EXPECT_EQ(api.currentLib, held);
  Captured([&] { ASSERT_EQ(api.SetArea("top", 0, 0, 0, 0), 1); });
  ASSERT_EQ(api.SaveDB(TempLayerOf(api, {Box(0, 0, 30, 30)}), 0, 6, 0), 1);

  Captured([&] {
    api.UpdateLibraries();
    api.CloseLibraries();
  });
  EXPECT_EQ(StoredArea(dir, "top", 5 * 256), 5000.0L);
  for (int layer = 7; layer < slot + 6; ++layer)
    EXPECT_EQ(StoredArea(dir, "top", layer * 256), 0.0L) << layer;
  EXPECT_EQ(StoredArea(dir, "top", 256), 1000.0L * 1000.0L + 100 * 100);
  EXPECT_EQ(StoredArea(other, "top", 6 * 256), 900.0L);
}

TEST_F(LibraryTest, ADirectoryReopensInItsOwnSlotAndOthersStillOpen) {
  const std::string dir = LoadedLibrary("lib");
  const std::string other = LoadedLibrary("other");
  InspectableApi api;
  ASSERT_EQ(api.OpenLibrary(dir.c_str(), 0), 1);
  for (const std::string& name : NamesOfDirectory(tmp_, dir)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(api.OpenLibrary(name.c_str(), 0), 1);
    EXPECT_EQ(api.GetLibraryPath(0), name);
    EXPECT_EQ(api.currentLib, api.libs[0].get());
  }
  api.SetLibrary(1);
  EXPECT_EQ(api.OpenLibrary(other.c_str(), 0), 1);
  // A directory that does not exist (yet) is open once as well.
  const std::string missing = tmp_.File("missing");
  api.SetLibrary(2);
  EXPECT_EQ(api.OpenLibrary(missing.c_str(), 0), 1);
  api.SetLibrary(3);
  std::string out;
  for (const std::string& name : {missing, tmp_.File("sub/../missing/")}) {
    out = Captured([&] { EXPECT_EQ(api.OpenLibrary(name.c_str(), 0), 0) << name; });
    EXPECT_NE(out.find("is already open as " + missing + " in slot 2"), std::string::npos)
        << out;
  }
  EXPECT_EQ(api.OpenLibrary(tmp_.File("missing2").c_str(), 0), 1);
  EXPECT_EQ(api.OpenLibrary(tmp_.File("missing2").c_str(), 0), 1);
  Captured([&] { api.CloseLibraries(); });
}

TEST_F(LibraryTest, ADirectoryOpenInAnotherApiObjectIsRefused) {
  const std::string dir = LoadedLibrary("lib");
  const std::string left = LoadedLibrary("left");
  InspectableApi api;
  {
    InspectableApi other;
    other.SetLibrary(4);
    ASSERT_EQ(other.OpenLibrary(dir.c_str(), 0), 1);
    const std::string out = Captured([&] { EXPECT_EQ(api.OpenLibrary(dir.c_str(), 0), 0); });
    EXPECT_EQ(out, "ERROR: Library " + dir + " is already open as " + dir +
                       " by another API object: no library is opened\n");
    EXPECT_EQ(api.ExistLibrary(0), 0);
    Captured([&] { other.CloseLibraries(); });
    // Deleting an API object leaves its libraries open until the end of
    // the run.
    InspectableApi deleted;
    ASSERT_EQ(deleted.OpenLibrary(left.c_str(), 0), 1);
  }
  EXPECT_EQ(api.OpenLibrary(dir.c_str(), 0), 1);
  api.SetLibrary(1);
  Captured([&] { EXPECT_EQ(api.OpenLibrary(left.c_str(), 0), 0); });
  EXPECT_EQ(api.ExistLibrary(1), 0);
  API::CloseEveryLibrary();
  EXPECT_EQ(api.OpenLibrary(left.c_str(), 0), 1);
  Captured([&] { api.CloseLibraries(); });
}

// Random runs of SetLibrary, OpenLibrary (of three directories, each named
// in several ways) and CloseLibrary against a model of the slots: an open
// is refused exactly when another slot holds its directory, and then no
// slot changes.
TEST_F(LibraryTest, SlotsHoldEachDirectoryOnceInRandomRuns) {
  std::vector<std::vector<std::string>> names;
  for (const char* leaf : {"a", "b", "c"}) {
    const std::string dir = LibraryDir(tmp_, leaf);
    const std::string link = tmp_.File(std::string(leaf) + "_link");
    std::filesystem::create_directory_symlink(dir, link);
    names.push_back({dir, dir + "/", tmp_.File(std::string("a/../") + leaf), link,
                     std::filesystem::relative(dir).string()});
  }
  std::mt19937 random(20240611);
  InspectableApi api;
  int model[kLibrarySlots];  // directory index per slot, -1 empty
  std::fill(std::begin(model), std::end(model), -1);
  int current = 0, refusals = 0;
  for (int step = 0; step < 2000; ++step) {
    const unsigned op = random() % 4;
    if (op == 0) {
      current = int(random() % kLibrarySlots);
      api.SetLibrary(current);
    } else if (op == 1) {
      Captured([&] { api.CloseLibrary(); });
      model[current] = -1;
    } else {
      const int d = int(random() % names.size());
      const std::string& name = names[size_t(d)][random() % names[size_t(d)].size()];
      bool elsewhere = false;
      for (int slot = 0; slot < kLibrarySlots; ++slot)
        elsewhere = elsewhere || (slot != current && model[slot] == d);
      const LibDB* before[kLibrarySlots];
      for (int slot = 0; slot < kLibrarySlots; ++slot) before[slot] = api.libs[slot].get();
      int opened = -1;
      Captured([&] { opened = api.OpenLibrary(name.c_str(), 0); });
      ASSERT_EQ(opened, elsewhere ? 0 : 1) << "step " << step << ": " << name;
      if (elsewhere) {
        ++refusals;
        for (int slot = 0; slot < kLibrarySlots; ++slot)
          ASSERT_EQ(api.libs[slot].get(), before[slot]) << "step " << step;
      } else {
        model[current] = d;
      }
    }
    for (int slot = 0; slot < kLibrarySlots; ++slot)
      ASSERT_EQ(api.ExistLibrary(slot), model[slot] >= 0 ? 1 : 0) << "step " << step;
    ASSERT_EQ(api.currentLib, api.libs[current].get()) << "step " << step;
  }
  EXPECT_GT(refusals, 100);
  Captured([&] { api.CloseLibraries(); });
}

// --- Output files that a library keeps --------------------------------------

TEST_F(LibraryTest, TheFilesALibraryKeepsAreKnownByNameInItsDirectory) {
  const std::string dir = LibraryDir(tmp_, "lib");
  const std::string sub = LibraryDir(tmp_, "lib/sub");
  const std::string other = LibraryDir(tmp_, "other");
  const LibDB lib(dir.c_str(), 0);
  const LibDB* const libs[] = {nullptr, &lib};
  // Existing files of the library, and hard links to them under other
  // names: a link reaches the library file whatever its name and directory.
  for (const char* name : {"names", "db1", "db12.gz", "extra"})
    std::ofstream(dir + "/" + name) << name;
  const std::pair<const char*, std::string> links[] = {
      {"names", other + "/x"},         {"db1", other + "/db1.bak"},
      {"db12.gz", tmp_.File("copy")},  {"names", dir + "/names.old"},
      {"db1", sub + "/data"},          {"extra", other + "/extra"},
  };
  for (const auto& [target, link] : links)
    ASSERT_EQ(::link((dir + "/" + target).c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(::symlink((other + "/x").c_str(), tmp_.File("to_link").c_str()), 0);
  const struct {
    std::string path;
    bool kept;
  } cases[] = {
      {dir + "/names", true},     {dir + "/info", true},
      {dir + "/info.gz", true},   {dir + "/parents", true},
      {dir + "/texts", true},     {dir + "/opt", true},
      {dir + "/db1", true},       {dir + "/db1.gz", true},
      {dir + "/db65535", true},   {dir + "/../lib/db2", true},
      // Other files of the directory, and files elsewhere.
      {dir + "/db0", false},      {dir + "/db01", false},
      {dir + "/db65536", false},  {dir + "/db1x", false},
      {dir + "/db", false},       {dir + "/names.txt", false},
      {dir + "/.names", false},   {dir + "/db1.gz.gz", false},
      {dir, false},               {dir + "/", false},
      {sub + "/names", false},    {tmp_.File("names"), false},
      {"", false},
      // Hard links to kept files, and a symbolic link to such a hard link.
      {other + "/x", true},       {other + "/db1.bak", true},
      {tmp_.File("copy"), true},  {dir + "/names.old", true},
      {sub + "/data", true},      {tmp_.File("to_link"), true},
      // A hard link to another file of the directory is free to write.
      {other + "/extra", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(api_support::LibraryKeepingFile(libs, c.path.c_str()),
              c.kept ? &lib : nullptr);
  }
}

TEST_F(LibraryTest, WritersRefuseTheFilesOfAnOpenLibrary) {
  const std::string dir = LoadedLibrary("lib");
  const std::vector<std::string> files = {"db1", "info", "names", "parents"};
  auto contents = [&] {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      all.push_back(entry.path().filename().string() + ":" + ReadFile(entry.path()));
    std::sort(all.begin(), all.end());
    return all;
  };
  // Hard links to library files, in another directory and in the library
  // directory under another name: writing through them would change the
  // library file.
  const std::string elsewhere = LibraryDir(tmp_, "elsewhere");
  const std::vector<std::pair<std::string, std::string>> links = {
      {"names", elsewhere + "/x"},
      {"db1", elsewhere + "/db1"},
      {"info", dir + "/info.old"},
  };
  std::vector<std::string> refused;
  for (const std::string& file : files) refused.push_back(dir + "/" + file);
  for (const auto& [target, link] : links) {
    ASSERT_EQ(::link((dir + "/" + target).c_str(), link.c_str()), 0) << link;
    refused.push_back(link);
  }
  const std::vector<std::string> before = contents();
  ASSERT_EQ(before.size(), files.size() + 1);

  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  Captured([&] { ASSERT_EQ(api.SetArea("top", 0, 0, 50, 50), 1); });
  const std::vector<std::pair<const char*, std::function<int(const char*)>>> writers = {
      {"WriteGds", [&](const char* f) { return api.WriteGds(f, 0); }},
      {"WriteOasis", [&](const char* f) { return api.WriteOasis(f); }},
      {"ExtractPoly", [&](const char* f) { return api.ExtractPoly(f); }},
      {"ExtractFlatGds", [&](const char* f) { return api.ExtractFlatGds(f, 0); }},
      {"ExtractMergedGds",
       [&](const char* f) { return api.ExtractMergedGds(9, 0, f, 0); }},
      {"ExtractHierGds", [&](const char* f) { return api.ExtractHierGds(f, 1); }},
      {"ExtractMsk", [&](const char* f) { return api.ExtractMsk(1, f); }},
      // Density returns nothing: 1 when it wrote its line into the file.
      {"Density", [&](const char* f) {
         const bool existed = Exists(f);
         const std::string old = existed ? ReadFile(f) : "";
         api.Density(1, 0, f);
         return Exists(f) && (!existed || ReadFile(f) != old) ? 1 : 0;
       }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    for (const std::string& path : refused) {
      int result = -1;
      const std::string out = Captured([&] { result = write(path.c_str()); });
      EXPECT_EQ(result, 0);
      EXPECT_NE(out.find("Error: Output file " + path +
                         " is a file of the open library " + dir + " !\n"),
                std::string::npos)
          << out;
    }
    EXPECT_EQ(contents(), before);
    // Another file of the directory is written.
    const std::string other = dir + "/out";
    Captured([&] { EXPECT_EQ(write(other.c_str()), 1); });
    EXPECT_TRUE(Exists(other));
    std::remove(other.c_str());
  }

  // The library of another API object, also one deleted since, counts,
  // before it has read its tables too (a hard link to a data file it has
  // not learnt of yet).
  Captured([&] { api.CloseLibraries(); });
  for (bool deleted : {false, true}) {
    for (const std::string& path : {dir + "/names", elsewhere + "/db1"}) {
      SCOPED_TRACE(path + (deleted ? " deleted" : ""));
      auto owner = std::make_unique<InspectableApi>();
      ASSERT_EQ(owner->OpenLibrary(dir.c_str(), 0), 1);
      InspectableApi other;
      if (deleted) owner.reset();
      const std::string out =
          Captured([&] { EXPECT_EQ(other.OpenLog(path.c_str()), 0); });
      EXPECT_EQ(out, "Error: Log file " + path + " is a file of the open library " +
                         dir + " !\n");
      EXPECT_EQ(contents(), before);
      if (owner != nullptr)
        Captured([&] { owner->CloseLibraries(); });
      else
        API::CloseEveryLibrary();  // the deleted object's library
    }
  }
}

TEST_F(LibraryTest, CloseLogClosesEveryOpenLibraryBeforeReleasingThePools) {
  const std::string dir = LoadedLibrary("lib");
  const std::string dirB = LoadedLibrary("b");
  auto a = std::make_unique<InspectableApi>();
  auto b = std::make_unique<InspectableApi>();
  for (auto [api, path] : {std::pair{a.get(), &dir}, std::pair{b.get(), &dirB}}) {
    ASSERT_EQ(api->OpenLibrary(path->c_str(), 0), 1);
    // Every cell in memory with its search trees: pooled shapes,
    // placements and tree nodes.
    Captured([&] { EXPECT_EQ(api->LoadLibraryAll(1), 1); });
  }
  b->SetLibrary(3);
  ASSERT_EQ(b->OpenLibrary(LibraryDir(tmp_, "c").c_str(), 0), 1);
  ASSERT_GT(LocList::ReportPool(true), 0);

  std::string out = Captured([&] { a->CloseLog(); });
  // The libraries went silently: no process-size line.
  EXPECT_EQ(out.find("Total Memory"), std::string::npos) << out;
  for (InspectableApi* api : {a.get(), b.get()}) {
    EXPECT_EQ(api->currentLib, nullptr);
    for (const auto& lib : api->libs) EXPECT_EQ(lib, nullptr);
  }
  EXPECT_EQ(LocList::ReportPool(true), 0);
  EXPECT_EQ(CPgonList::ReportPool(true), 0);
  EXPECT_EQ(ReportSearchSystemMemory(true), 0);
  // Nothing touches released pool memory afterwards (sanitizer build).
  a.reset();
  b.reset();
  for (const std::string& d : {dir, dirB})
    EXPECT_EQ(StoredArea(d, "top", 1 << 8), 1000000.0L + 10000.0L) << d;
}

// --- Loading -------------------------------------------------------------------

TEST_F(LibraryTest, TwoReadsWriteTwoDataFiles) {
  const std::string dir = LibraryDir(tmp_, "lib");
  const std::string first = tmp_.File("first.gds");
  const std::string second = tmp_.File("second.gds");
  WriteStandardGds(first);
  WriteStandardGds(second, "b_");
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  std::string out = Captured([&] { EXPECT_EQ(api.LoadGds(first.c_str(), 0, ""), 1); });
  EXPECT_EQ(out.rfind("\n", 0), 0u);  // the date line starts with "\n"
  EXPECT_NE(out.find("Reading GDS " + first + "\n"), std::string::npos);
  const std::string db1 = ReadFile(dir + "/db1");
  Captured([&] { EXPECT_EQ(api.LoadGds(second.c_str(), 0, "x_"), 1); });
  EXPECT_EQ(api.currentLib->writeDb, 2);
  EXPECT_EQ(ReadFile(dir + "/db1"), db1);
  EXPECT_TRUE(Exists(dir + "/db2"));
  EXPECT_GE(api.currentLib->FindCellId("x_b_top"), 0);  // the prefix
  Captured([&] { api.CloseLibraries(); });
  EXPECT_EQ(StoredArea(dir, "top", 1 << 8), 1010000.0L);
  EXPECT_EQ(StoredArea(dir, "x_b_top", 1 << 8), 1010000.0L);
}

TEST_F(LibraryTest, ReadIntoAStoredLibraryKeepsItsFilesAndHierarchy) {
  // Read into at once, or after the library's tables were read.
  for (bool tablesRead : {false, true}) {
    SCOPED_TRACE(tablesRead);
    const std::string dir = LoadedLibrary(tablesRead ? "read" : "lib");
    const std::string db1 = ReadFile(dir + "/db1");
    const std::string gds = tmp_.File("more.gds");
    WriteStandardGds(gds, "m_");
    InspectableApi api;
    api.OpenLibrary(dir.c_str(), 0);
    if (tablesRead) Captured([&] { EXPECT_EQ(api.LoadLibraryInfo(), 1); });
    Captured([&] { EXPECT_EQ(api.LoadGds(gds.c_str(), 0, ""), 1); });
    EXPECT_EQ(ReadFile(dir + "/db1"), db1);
    EXPECT_TRUE(Exists(dir + "/db2"));
    // The earlier cells keep their references: "child" is no root.
    LibDB& lib = *api.currentLib;
    std::set<std::string> roots;
    for (int32_t id : lib.roots) roots.insert(*lib.cells[id]->name);
    EXPECT_EQ(roots, (std::set<std::string>{"top", "other", "m_top", "m_other"}));
    Captured([&] { api.CloseLibraries(); });
    EXPECT_EQ(StoredArea(dir, "top", 1 << 8), 1010000.0L);
    EXPECT_EQ(StoredArea(dir, "m_top", 2 << 8), 10000.0L);
  }
}

TEST_F(LibraryTest, ReadFailuresReturnZero) {
  const std::string dir = LibraryDir(tmp_, "lib");
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  std::string out = Captured([&] {
    EXPECT_EQ(api.LoadGds(tmp_.File("missing.gds").c_str(), 0, ""), 0);
  });
  EXPECT_NE(out.find("ERROR: GDSIN: "), std::string::npos) << out;
  EXPECT_FALSE(Exists(dir + "/db1"));

  const std::string gds = tmp_.File("a.gds");
  WriteStandardGds(gds);
  api.OpenLibrary(tmp_.File("no/such/dir").c_str(), 0);
  out = Captured([&] { EXPECT_EQ(api.LoadGds(gds.c_str(), 0, ""), 0); });
  EXPECT_NE(out.find("ERROR: Library cannot be written\n"), std::string::npos) << out;
  Captured([&] { api.CloseLibraries(); });
}

// Every file of a directory with its bytes, by name.
std::map<std::string, std::string> DirectoryFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

// A layout read that fails leaves the library directory as it was: the
// cell data file it started (and what it wrote to it) goes again, files
// that were there before keep their bytes, and the next read takes the
// number again.
TEST_F(LibraryTest, AFailedReadLeavesTheLibraryDirectoryAsItWas) {
  const std::string gds = tmp_.File("std.gds");
  WriteStandardGds(gds, "n_");
  const std::string whole = ReadFile(gds);
  // The records up to the first ENDSTR (record type 7): the first
  // structure, which reaches the data file before the read fails.
  size_t firstEnd = 0;
  for (size_t at = 0; at + 4 <= whole.size();) {
    const size_t length = (size_t(uint8_t(whole[at])) << 8) | uint8_t(whole[at + 1]);
    at += length;
    if (whole[at - length + 2] == 7) {
      firstEnd = at;
      break;
    }
  }
  ASSERT_GT(firstEnd, 0u);
  // Cut inside the record after it, and a record too short to hold its
  // own header after it.
  const std::string cut = tmp_.File("cut.gds");
  std::ofstream(cut, std::ios::binary) << whole.substr(0, firstEnd + 3);
  const std::string bad = tmp_.File("bad.gds");
  std::ofstream(bad, std::ios::binary)
      << whole.substr(0, firstEnd) + std::string("\x00\x02\x06\x06", 4);

  struct Case {
    const char* what;
    bool loaded;      // the library holds the standard layout already
    bool strayFile;   // a data file no index knows of lies in the directory
    int gz;
    const std::string* input;
  } cases[] = {
      {"empty library, cut file", false, false, 0, &cut},
      {"empty library, damaged file", false, false, 0, &bad},
      {"loaded library, cut file", true, false, 0, &cut},
      {"loaded library with a stray data file", true, true, 0, &cut},
      {"compressed empty library", false, false, 1, &cut},
      {"compressed loaded library", true, false, 1, &bad},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = LibraryDir(tmp_, "lib" + std::to_string(n++));
    InspectableApi api;
    api.OpenLibrary(dir.c_str(), c.gz);
    if (c.loaded) {
      const std::string first = tmp_.File("first.gds");
      WriteStandardGds(first);
      Captured([&] { ASSERT_EQ(api.LoadGds(first.c_str(), 0, ""), 1); });
    }
    const std::string stray = dir + (c.gz ? "/db2.gz" : "/db2");
    if (c.strayFile) std::ofstream(stray, std::ios::binary) << "kept";
    const auto before = DirectoryFiles(dir);
    const uint16_t writeDb = api.currentLib->writeDb;

    const std::string out =
        Captured([&] { EXPECT_EQ(api.LoadGds(c.input->c_str(), 0, ""), 0); });
    EXPECT_NE(out.find("ERROR: GDSIN: "), std::string::npos) << out;
    EXPECT_EQ(DirectoryFiles(dir), before);
    EXPECT_EQ(api.currentLib->writeDb, writeDb);

    // The complete file reads after it, and the library reads back.
    Captured([&] { EXPECT_EQ(api.LoadGds(gds.c_str(), 0, ""), 1); });
    Captured([&] { api.CloseLibraries(); });
    if (c.strayFile) {
      EXPECT_EQ(ReadFile(stray), "kept");
    }
    if (c.gz == 0) {
      EXPECT_EQ(StoredArea(dir, "n_top", 1 << 8), 1010000.0L);
      if (c.loaded) {
        EXPECT_EQ(StoredArea(dir, "top", 1 << 8), 1010000.0L);
      }
    }
  }
}

TEST_F(LibraryTest, LoadPolyAddsToTheStoredCell) {
  const std::string dir = LoadedLibrary("lib");
  const std::string poly = tmp_.File("p.txt");
  std::ofstream(poly) << "4\n3000 0\n3100 0\n3100 100\n3000 100\n0 3000 200 3100 300\n";
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  std::string out;
  out = Captured([&] { EXPECT_EQ(api.LoadPoly(poly.c_str(), "", 1, 0), 1); });
  EXPECT_NE(out.find("Reading Polygon file " + poly + " into cell  on layer (1 0)\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("  Cell adjusted to top\n"), std::string::npos) << out;
  out = Captured([&] { EXPECT_EQ(api.LoadPoly(poly.c_str(), "top", 9, 1), 1); });
  EXPECT_NE(api.currentLib->layers.count((9 << 8) | 1), 0u);

  out = Captured([&] { EXPECT_EQ(api.LoadPoly(poly.c_str(), "nope", 1, 0), 0); });
  EXPECT_NE(out.find("ERROR: Cell nope is not defined"), std::string::npos) << out;
  out = Captured([&] {
    EXPECT_EQ(api.LoadPoly(tmp_.File("none.txt").c_str(), "top", 1, 0), 0);
  });
  EXPECT_NE(out.find("Warning: nothing in it\n"), std::string::npos) << out;

  Captured([&] { api.UpdateLibrary(); });
  Captured([&] { api.CloseLibraries(); });
  // The stored square of top stays; both polygons join it.
  EXPECT_EQ(StoredArea(dir, "top", 1 << 8), 1010000.0L + 20000);
  EXPECT_EQ(StoredArea(dir, "top", (9 << 8) | 1), 20000.0L);
  EXPECT_EQ(store_test::StoredBox(dir, "top"), Box(0, 0, 3100, 1000));
}

// --- Reading an existing library ---------------------------------------------

TEST_F(LibraryTest, TablesAreReadOncePerLibraryAndInfosStopAtAnEmptySlot) {
  const std::string dir = LoadedLibrary("lib");
  const std::string dir2 = LoadedLibrary("lib2");
  InspectableApi api;
  ASSERT_EQ(api.OpenLibrary(dir.c_str(), 0), 1);
  api.SetLibrary(2);
  ASSERT_EQ(api.OpenLibrary(dir2.c_str(), 0), 1);
  api.SetLibrary(0);
  Captured([&] { EXPECT_EQ(api.LoadLibraryInfos(), 1); });
  EXPECT_NE(api.libs[0]->flags & LibDB::InfoRead, 0u);
  EXPECT_EQ(api.libs[2]->flags & LibDB::InfoRead, 0u);  // behind empty slot 1
  // A second read uses the tables already read.
  for (const std::string& d : {dir, dir2}) {
    std::remove((d + "/info").c_str());
    std::remove((d + "/names").c_str());
  }
  Captured([&] { EXPECT_EQ(api.LoadLibraryInfo(), 1); });
  api.SetLibrary(2);
  std::string out = Captured([&] { EXPECT_EQ(api.LoadLibraryInfo(), 0); });
  EXPECT_NE(out.find("ERROR: LIBIN: "), std::string::npos) << out;
  out = Captured([&] { EXPECT_EQ(api.LoadLibraryAll(0), 0); });
  EXPECT_NE(out.find("Reading whole library\n"), std::string::npos) << out;
  Captured([&] { api.CloseLibraries(); });
}

// Cells whose contents have no area: a zero-width or zero-size rectangle
// (an OASIS RECTANGLE keeps them), placements of such cells only, texts only,
// or a magnified placement whose placed box shrinks below one unit. Their
// records hold bytes, but without a valid box the library takes them for
// empty cells everywhere: the index gives them empty records, and the
// reopened library reads (the reader refuses a record with bytes and no
// valid box) and exports the same layout as the session that loaded it.
TEST_F(LibraryTest, CellsWithoutAreaReadBackAsEmptyAndExportAlike) {
  const std::string oas = tmp_.File("a.oas");
  {
    test::OasisBuilder o;
    o.Magic().Start();
    for (const char* n : {"flat", "dot", "mid", "mixed", "top"}) o.Record(3).Str(n);
    auto rect = [&](int layer, int w, int h, int x, int y) {
      o.Record(20).Byte(0x7b).U(layer).U(0).U(w).U(h).S(x).S(y);
    };
    auto place = [&](int id, int x, int y) { o.Record(17).Byte(0xf0).U(id).S(x).S(y); };
    o.Record(13).U(0), rect(1, 0, 100, 0, 0);
    o.Record(13).U(1), rect(1, 0, 0, 7, 7);
    o.Record(13).U(2), place(0, 10, 10);
    o.Record(13).U(3), rect(1, 0, 100, 0, 0), rect(2, 10, 10, 0, 0);
    o.Record(13).U(4), place(0, 200, 200), place(1, 5, 5), place(2, 300, 300),
        place(3, 0, 0), rect(3, 2000, 2000, 0, 0);
    o.End();
    o.WriteFile(oas);
  }
  const std::string gds = tmp_.File("a.gds");
  {
    test::GdsStrans tiny;
    tiny.mag = 0.001;
    test::GdsBuilder b;
    b.BeginLib("LIB");
    b.BeginStr("child").Rect(1, 0, 0, 0, 100, 100).EndStr();
    b.BeginStr("tiny").SRef("child", Point(500, 500), tiny).EndStr();
    b.BeginStr("label").Text(1, 0, Point(0, 0), "x").EndStr();
    b.BeginStr("labels").SRef("label", Point(5, 5)).EndStr();
    b.BeginStr("top").Rect(2, 0, 0, 0, 1000, 1000).SRef("tiny", Point(0, 0))
        .SRef("labels", Point(0, 0)).SRef("child", Point(0, 0)).EndStr();
    b.EndLib();
    b.WriteFile(gds);
  }
  struct Case {
    const char* name;
    std::string layout;
    bool oasis;
    std::vector<std::string> withArea;  // cells with a valid box
  } cases[] = {
      {"oasis", oas, true, {"mixed", "top"}},
      {"gds", gds, false, {"child", "top"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = LibraryDir(tmp_, c.name);
    const std::string session = tmp_.File(std::string(c.name) + "_session.oas");
    const std::string reopened = tmp_.File(std::string(c.name) + "_reopened.oas");
    {
      InspectableApi api;
      api.OpenLibrary(dir.c_str(), 0);
      Captured([&] {
        EXPECT_EQ(c.oasis ? api.LoadOasis(c.layout.c_str(), "")
                          : api.LoadGds(c.layout.c_str(), 0, ""),
                  1);
        EXPECT_EQ(api.WriteOasis(session.c_str()), 1);
        api.CloseLibraries();
      });
    }
    InspectableApi api;
    api.OpenLibrary(dir.c_str(), 0);
    Captured([&] {
      EXPECT_EQ(api.LoadLibraryAll(0), 1);
      EXPECT_EQ(api.WriteOasis(reopened.c_str()), 1);
    });
    std::vector<std::string> withArea;
    for (const DBCell* cell : api.currentLib->cells) {
      if (cell == nullptr || !cell->box.IsValid()) continue;
      withArea.push_back(cell->name != nullptr ? *cell->name : "");
    }
    std::sort(withArea.begin(), withArea.end());
    EXPECT_EQ(withArea, c.withArea);
    Captured([&] { api.CloseLibraries(); });
    EXPECT_EQ(ReadFile(reopened), ReadFile(session));
  }
}

// --- Writing back -------------------------------------------------------------------

TEST_F(LibraryTest, UpdateWritesOnlyWhatChangedAndResetsTheCounters) {
  const std::string dir = LoadedLibrary("lib");
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  Captured([&] { api.LoadLibraryInfo(); });
  std::remove((dir + "/info").c_str());
  std::remove((dir + "/names").c_str());
  api.savedPolygonsDB = 3;
  api.non45Violations = 2;
  std::string out = Captured([&] { api.UpdateLibrary(); });
  EXPECT_EQ(out,
            "\nSummary:\n  Total saved polygons in DB = 3\n"
            "  Total Non45 violation segments = 2\n");
  EXPECT_FALSE(Exists(dir + "/info"));
  EXPECT_FALSE(Exists(dir + "/names"));
  out = Captured([&] { api.UpdateLibrary(); });
  EXPECT_EQ(out, "\nSummary:\n");

  // A changed unit is written.
  Captured([&] { api.ChangeDBUnit(0.5); });
  Captured([&] { api.UpdateLibrary(); });
  EXPECT_TRUE(Exists(dir + "/info"));
  LibDB reread(dir.c_str(), 0);
  reread.ReadInfo();
  EXPECT_EQ(reread.unitPerNm, 2.0);
  Captured([&] { api.CloseLibraries(); });
}

TEST_F(LibraryTest, RebuiltHierarchyTablesSeeTheReferencesOfUnloadedCells) {
  const std::string dir = LoadedLibrary("lib");
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  Captured([&] { api.LoadLibraryInfo(); });
  LibDB& lib = *api.currentLib;
  lib.hierChanged = 1;
  lib.flags |= LibDB::NamesDirty;
  Captured([&] { api.UpdateLibrary(); });
  EXPECT_EQ(lib.hierChanged, 0);
  EXPECT_EQ(lib.depth, 1);
  EXPECT_EQ(lib.roots.size(), 2u);
  // The references were read for the tables only.
  for (DBCell* cell : lib.cells) EXPECT_TRUE(cell->IsEmpty());
  Captured([&] { api.CloseLibraries(); });
  LibDB reread(dir.c_str(), 0);
  Captured([&] { reread.ReadInfo(); });
  EXPECT_EQ(reread.roots.size(), 2u);
}

// An update whose new index does not reach the disk (here "info" is a
// directory when the new one is renamed over it) leaves the old index,
// which still places the removed cell: "names" keeps that cell's name
// beside it. Once the index is written, the name goes.
TEST_F(LibraryTest, AFailedIndexWriteKeepsTheNamesOfTheCellsTheOldIndexPlaces) {
  const std::string dir = LoadedLibrary("lib");
  const std::string oldInfo = ReadFile(dir + "/info");
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  Captured([&] {
    api.LoadLibraryInfo();
    EXPECT_EQ(api.RemoveCell("child", ""), 1);
  });
  std::filesystem::remove(dir + "/info");
  std::filesystem::create_directories(dir + "/info/blocked");
  Captured([&] { EXPECT_THROW(api.UpdateLibrary(), Error); });
  std::filesystem::remove_all(dir + "/info");
  std::ofstream(dir + "/info", std::ios::binary) << oldInfo;
  {
    // The library as it was: child named and placed by top.
    LibDB old(dir.c_str(), 0);
    Captured([&] { old.ReadTables(); });
    EXPECT_GE(old.FindCellId("child"), 0);
    EXPECT_EQ(old.FindCellId("empty"), -1);
    EXPECT_EQ(StoredArea(dir, "top", int32_t(MakeLayerKey(1, 0))), 1010000.0L);
  }
  // Written again, the update lands whole.
  Captured([&] { api.UpdateLibrary(); });
  Captured([&] { api.CloseLibraries(); });
  LibDB now(dir.c_str(), 0);
  Captured([&] { now.ReadTables(); });
  EXPECT_EQ(now.FindCellId("child"), -1);
  EXPECT_GE(now.FindCellId("top"), 0);
  EXPECT_EQ(StoredArea(dir, "top", int32_t(MakeLayerKey(1, 0))), 1000000.0L);
}

TEST_F(LibraryTest, UpdateLibrariesLeavesTheCurrentSlotsLibraryCurrent) {
  const std::string a = LoadedLibrary("a");
  const std::string b = LoadedLibrary("b");
  InspectableApi api;
  api.OpenLibrary(a.c_str(), 0);
  api.SetLibrary(1);
  api.OpenLibrary(b.c_str(), 0);
  api.SetLibrary(0);
  for (LibDB* lib : {api.libs[0].get(), api.libs[1].get()}) {
    Captured([&] { lib->ReadInfo(); });
    lib->ReadNames();
    lib->flags |= LibDB::NamesDirty;
    lib->libName = "renamed";
  }
  std::string out = Captured([&] { api.UpdateLibraries(); });
  EXPECT_EQ(out, "\nSummary:\n");
  EXPECT_EQ(api.currentLib, api.libs[0].get());
  for (const std::string& dir : {a, b})
    EXPECT_EQ(ReadFile(dir + "/names").substr(0, 8), "renamed\n");
  Captured([&] { api.CloseLibraries(); });
}

TEST_F(LibraryTest, ChangeDBUnit) {
  const std::string dir = LoadedLibrary("lib");
  struct Case {
    double unit;
    double unitPerNm;
  };
  const Case cases[] = {{0.5, 2.0}, {1.0, 1.0}, {10.0, 0.1}, {2.0, 0.5}, {0.25, 4.0}};
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  for (const Case& c : cases) {
    api.ChangeDBUnit(c.unit);
    EXPECT_DOUBLE_EQ(api.currentLib->unitPerNm, c.unitPerNm) << c.unit;
    EXPECT_DOUBLE_EQ(api.currentLib->meterPerUnit, c.unit * 1e-9);
  }
  for (double bad : {0.0, -1.0, 1e-320, std::numeric_limits<double>::infinity()}) {
    std::string out = Captured([&] { api.ChangeDBUnit(bad); });
    EXPECT_NE(out.find("ERROR: "), std::string::npos);
    EXPECT_DOUBLE_EQ(api.currentLib->unitPerNm, 4.0);
  }
  api.ScaleOut(2.5);
  EXPECT_EQ(api.currentLib->outScale, 2.5);
  Captured([&] { api.CloseLibraries(); });
}

TEST_F(LibraryTest, ClearMemoryKeepsTheWorkingCellAndModifiedCells) {
  const std::string dir = LoadedLibrary("lib");
  InspectableApi api;
  api.OpenLibrary(dir.c_str(), 0);
  Captured([&] { api.ClearMemory(); });  // no working cell: nothing
  Captured([&] { ASSERT_EQ(api.LoadLibraryAll(1), 1); });
  LibDB& lib = *api.currentLib;
  DBCell* top = lib.FindCell("top");
  DBCell* child = lib.FindCell("child");
  DBCell* other = lib.FindCell("other");
  api.workingCell = lib.FindCellId("top");
  child->flags |= DBCell::Modified;
  api.ClearMemory();
  EXPECT_FALSE(top->IsEmpty());
  EXPECT_FALSE(child->IsEmpty());
  EXPECT_TRUE(other->IsEmpty());
  // An unloaded cell is read again when needed.
  lib.LoadCell(other, false);
  EXPECT_EQ(other->rawLayers.count(3 << 8), 1u);
  Captured([&] { api.CloseLibraries(); });
}

}  // namespace
}  // namespace velmar
