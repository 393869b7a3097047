// Small services shared by the library, storing and loading methods of API:
// cell look-ups, error lines and the guard of output files. (The
// preconditions, the date line and the rounding of lengths are API members,
// see api.h; reading a library's tables, loading and unloading a cell, the
// layer table and the cell data files are LibDB and DBCell members.)
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmar {

class DBCell;
class Error;
class LibDB;

namespace api_support {

// The cell named cname, or the first root when cname is empty (printing
// "  Cell adjusted to %s\n"). Null after "ERROR: Cell %s is not defined"
// (no newline, as the library commands print it) or, for an empty name,
// after "ERROR: Library has no root cell\n".
DBCell* FindCellOrFirstRoot(LibDB& lib, const char* cname);

// True for a layer and datatype pair that can be stored in a cell (a
// library pair); otherwise prints "ERROR: Layer {%d %d} cannot be stored:
// layer and datatype must lie in 0..255\n" and returns false.
bool CheckStorableLayer(int layer, int datatype);

// True when the library directory holds the index of a stored library
// ("info" or "info.gz").
bool DirectoryHoldsLibrary(const LibDB& lib);

// Before a library is changed (an edit, or a stream read into it): a
// library opened on a directory that holds a stored library, whose tables
// were not read yet, has them read, so that its cells stay and an update
// never writes tables that lack them. Where the info file was read without
// the names (a change of the database unit reads the info alone, or the
// names file failed to read), the names of the stored cells are read too:
// an update would otherwise write them as empty lines. An unreadable file
// throws and refuses the change.
void ReadStoredTables(LibDB& lib);

// Prints "ERROR: <unit>: <message>\n" for an Error that ends an operation.
void PrintError(const Error& e);

// The first library of libs (null entries skipped) that keeps the file
// named by path in its directory: "names", "info", "info.gz", "parents",
// "texts", "opt" or a cell data file "db<N>" / "db<N>.gz" (N 1..65535 as
// LibDB::DataFilePath writes it), whether the file exists yet or not. The
// directories are compared as the file system resolves them (device and
// inode), so relative and absolute paths, "." and ".." parts and symbolic
// links to the directory all name the same one; a symbolic link given as
// the file itself counts as the file it points at. An existing file is also
// the library's when it is a hard link to one of the kept files that exist,
// under any name in any directory. Null when path names no such file: other
// files in a library directory are free to write.
const LibDB* LibraryKeepingFile(std::span<const LibDB* const> libs,
                                const char* path);

// The first library of libs (null entries skipped) whose directory is the
// directory dir: compared by device and inode as the file system resolves
// them (relative and absolute paths, "." and ".." parts, symbolic links and
// a trailing slash all name the same one). A directory that does not exist
// (yet) is compared by its path, made absolute with its existing part
// resolved, with the libraries whose directories do not exist either. Null
// when no library is on it.
const LibDB* LibraryOnDirectory(std::span<const LibDB* const> libs,
                                const char* dir);

}  // namespace api_support
}  // namespace velmar
