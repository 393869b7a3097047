// Services shared by the library, storing and loading methods of API.

#include "command/api_library_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/error.h"
#include "layoutdb/db_cell.h"
#include "layoutdb/lib_db.h"

namespace velmar::api_support {

namespace {

// True for the name of a file that a library keeps in its directory.
bool IsLibraryFileName(std::string_view name) {
  for (std::string_view fixed : {"names", "info", "info.gz", "parents", "texts", "opt"})
    if (name == fixed) return true;
  if (name.ends_with(".gz")) name.remove_suffix(3);
  if (!name.starts_with("db")) return false;
  name.remove_prefix(2);
  // A data file number as written in decimal: 1..65535, no leading zero.
  if (name.empty() || name.size() > 5 || name[0] == '0') return false;
  uint32_t number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + uint32_t(c - '0');
  }
  return number <= 65535;
}

// The file that opening path for writing reaches: symbolic links given as
// the file itself are followed (also one that points at no file yet, whose
// target opening creates). Sets the directory part (with its slash; "" for
// the working directory) and the name; false for a path that names no
// file (empty, ending in a slash, "." or "..", or a loop of links).
bool LocateOutput(const char* path, std::string& dir, std::string& name) {
  if (path == nullptr || *path == '\0') return false;
  std::string file = path;
  for (int links = 0;; ++links) {
    const std::size_t slash = file.rfind('/');
    dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    name = slash == std::string::npos ? file : file.substr(slash + 1);
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (links == 40) return false;
    char target[4096];
    const ssize_t n = ::readlink(file.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    // A relative target lies in the link's directory.
    file = target[0] == '/' ? std::string(target) : dir + target;
  }
  return !name.empty() && name != "." && name != "..";
}

// Device and inode of a directory as the file system resolves it.
bool DirectoryId(const std::string& dir, struct stat& st) {
  return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when the existing regular file out (already known to lie on the
// device of the library directory libDir) is one of the files the library
// keeps there under another name: a hard link to it. Only the names the
// directory holds that a library keeps are looked at; the directory, not
// the library's tables, tells which cell data files exist, since a library
// whose tables are not read yet knows of none.
bool IsHardLinkToKeptFile(const std::string& libDir, const struct stat& out) {
  DIR* d = ::opendir(libDir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const struct dirent* entry = ::readdir(d)) {
    if (!IsLibraryFileName(entry->d_name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), entry->d_name, &st, 0) == 0 && st.st_dev == out.st_dev &&
        st.st_ino == out.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The path of a directory that does not exist (yet): absolute, its existing
// part resolved (symbolic links followed), the rest with "." and ".." parts
// and repeated slashes taken out; "" when even that fails.
std::string PathOfMissingDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(dir, ec);
  if (ec) return "";
  path = std::filesystem::weakly_canonical(path, ec);
  if (ec) return "";
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

const LibDB* LibraryOnDirectory(std::span<const LibDB* const> libs,
                                const char* dir) {
  if (dir == nullptr || *dir == '\0') return nullptr;
  struct stat id;
  const bool exists = DirectoryId(std::string(dir) + "/", id);
  const std::string missing = exists ? "" : PathOfMissingDirectory(dir);
  for (const LibDB* lib : libs) {
    if (lib == nullptr) continue;
    struct stat libId;
    if (DirectoryId(lib->dirPath + "/", libId)) {
      if (exists && libId.st_dev == id.st_dev && libId.st_ino == id.st_ino) return lib;
    } else if (!exists && !missing.empty() &&
               PathOfMissingDirectory(lib->dirPath) == missing) {
      return lib;
    }
  }
  return nullptr;
}

const LibDB* LibraryKeepingFile(std::span<const LibDB* const> libs,
                                const char* path) {
  std::string dir, name;
  if (!LocateOutput(path, dir, name)) return nullptr;
  // By name: a kept name in a library directory, existing or not.
  struct stat outDir;
  if (IsLibraryFileName(name) && DirectoryId(dir, outDir)) {
    for (const LibDB* lib : libs) {
      if (lib == nullptr) continue;
      // The library's files are "<dirPath>/<name>".
      struct stat libDir;
      if (DirectoryId(lib->dirPath + "/", libDir) && libDir.st_dev == outDir.st_dev &&
          libDir.st_ino == outDir.st_ino)
        return lib;
    }
  }
  // By file: an existing output (symbolic links followed) that is a hard
  // link to a kept file under another name or in another directory. A file
  // with a single link is reached only through its own name, which the
  // check above judges.
  struct stat out;
  if (::stat(path, &out) != 0 || !S_ISREG(out.st_mode) || out.st_nlink < 2)
    return nullptr;
  for (const LibDB* lib : libs) {
    if (lib == nullptr) continue;
    const std::string libPath = lib->dirPath + "/";
    struct stat libDir;
    // A hard link never leaves its device.
    if (DirectoryId(libPath, libDir) && libDir.st_dev == out.st_dev &&
        IsHardLinkToKeptFile(libPath, out))
      return lib;
  }
  return nullptr;
}

DBCell* FindCellOrFirstRoot(LibDB& lib, const char* cname) {
  if (cname == nullptr || *cname == '\0') {
    for (int32_t root : lib.roots) {
      if (root < 0 || static_cast<size_t>(root) >= lib.cells.size()) continue;
      DBCell* cell = lib.cells[root];
      if (cell == nullptr) continue;
      PrintMessage("  Cell adjusted to %s\n",
                   cell->name != nullptr ? cell->name->c_str() : "");
      return cell;
    }
    PrintMessage("ERROR: Library has no root cell\n");
    return nullptr;
  }
  DBCell* cell = lib.FindCell(cname);
  if (cell == nullptr) PrintMessage("ERROR: Cell %s is not defined", cname);
  return cell;
}

bool CheckStorableLayer(int layer, int datatype) {
  if (IsLibraryPair(layer, datatype)) return true;
  PrintMessage("ERROR: Layer {%d %d} cannot be stored: layer and datatype "
               "must lie in 0..255\n",
               layer, datatype);
  return false;
}

void PrintError(const Error& e) {
  PrintMessage("ERROR: %s: %s\n", e.Unit() != nullptr ? e.Unit() : "",
               e.Message());
}

bool DirectoryHoldsLibrary(const LibDB& lib) {
  struct stat st;
  return ::stat((lib.dirPath + "/info").c_str(), &st) == 0 ||
         ::stat((lib.dirPath + "/info.gz").c_str(), &st) == 0;
}

void ReadStoredTables(LibDB& lib) {
  // ReadTables reads what has not been read: with the info read, the names.
  if (lib.HasFlags(LibDB::InfoRead) ? !lib.cells.empty()
                                    : lib.cells.empty() && DirectoryHoldsLibrary(lib))
    lib.ReadTables();
}

}  // namespace velmar::api_support
