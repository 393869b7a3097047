// Atomic replacement of an output file: a library directory file, or a
// layout, mask or polygon file that a user named.
//
// The new content is written to a temporary file (the stand-in) in the same
// directory; only when every byte has been written, flushed and synced is it
// renamed over the old file. A failure at any step removes the stand-in and
// leaves the old file as it was.
//
// A symbolic link keeps naming its file: the stand-in is made beside the
// file the link names, and replaces that file. An output that is neither a
// regular file nor a new one (a device such as /dev/null, a pipe) cannot be
// replaced: it is written directly, with no stand-in.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace velmar {

class AtomicFile {
 public:
  // Creates the stand-in beside the file that path names (nothing for an
  // output written directly). When it cannot be created, throws
  // Error(openMessage, unit).
  AtomicFile(const std::string& path, const char* unit,
             const std::string& openMessage);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the stand-in unless Commit succeeded.
  ~AtomicFile();

  // The file to write, for writers that open it themselves (after
  // CloseDescriptor): the stand-in, or path itself when written directly.
  // Messages name path, never a stand-in.
  const std::string& TempPath() const { return tempPath_; }
  // Closes this object's own handle on the stand-in so that another writer
  // can replace its content through TempPath. An output written directly
  // is then left to that writer alone (this object never opens it).
  void CloseDescriptor();
  // message with every mention of the stand-in replaced by path, for the
  // errors of a writer that was handed TempPath.
  std::string Reported(std::string message) const;

  // Text output through this object's handle; failures are remembered and
  // reported by Commit (every write is checked).
  void Write(const char* data, std::size_t n);
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  void Write(const char* s);
  void WriteInt(long long value);

  // Flushes, syncs and closes the stand-in, then renames it over the file
  // it replaces. Throws Error(writeMessage, unit) when any step fails; the
  // old file then stays untouched. An output written directly is flushed
  // and closed.
  void Commit(const std::string& writeMessage);

 private:
  // Opens an output written directly, on its first write.
  bool OpenDirect();

  std::string path_;      // as the caller named it
  std::string replaced_;  // the file the stand-in replaces; empty: direct
  std::string tempPath_;  // the file written
  const char* unit_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool committed_ = false;
  bool handedOver_ = false;  // CloseDescriptor: another writer writes it
};

}  // namespace velmar
