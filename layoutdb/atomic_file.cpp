#include "layoutdb/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/error.h"

namespace velmar {

namespace {

// Mode of the replaced file: the old file's permission bits, or the usual
// 0666 less the process's umask for a new file (mkstemp creates 0600).
mode_t TargetMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Syncs the directory holding path so that the rename itself is durable.
// Best effort: some file systems refuse to sync a directory.
void SyncDirectory(const std::string& path) {
  std::string dir = ".";
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// How an output is written: through a stand-in that replaces `file` (path
// itself, a regular file or a new one, or the file a symbolic link names,
// followed through links of links, so that the links stay; a link to a
// missing file gets it made), or directly (a device, a pipe), or not at all
// (a directory, a loop of links, a path that cannot be looked at).
enum class Output { kReplaced, kDirect, kRefused };

Output OutputOf(std::string path, std::string& file) {
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Output::kRefused;
      file = path;
      return Output::kReplaced;
    }
    if (S_ISREG(st.st_mode)) {
      file = path;
      return Output::kReplaced;
    }
    if (S_ISDIR(st.st_mode)) return Output::kRefused;
    if (!S_ISLNK(st.st_mode)) return Output::kDirect;
    std::vector<char> named(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(path.c_str(), named.data(), named.size());
    if (n <= 0 || std::size_t(n) >= named.size()) return Output::kRefused;
    std::string next(named.data(), std::size_t(n));
    // A relative link names a file from the link's own folder.
    const std::size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  return Output::kRefused;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path, const char* unit,
                       const std::string& openMessage)
    : path_(path), unit_(unit) {
  const Output output = OutputOf(path, replaced_);
  if (output == Output::kRefused) throw Error(openMessage, unit_);
  if (output == Output::kDirect) {
    // Opened on the first write, so that a pipe is opened once, by whoever
    // writes it.
    if (access(path_.c_str(), W_OK) != 0) throw Error(openMessage, unit_);
    tempPath_ = path_;
    return;
  }
  std::string dir;
  std::string name = replaced_;
  std::size_t slash = replaced_.rfind('/');
  if (slash != std::string::npos) {
    dir = replaced_.substr(0, slash + 1);
    name = replaced_.substr(slash + 1);
  }
  std::string pattern = dir + "." + name + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) throw Error(openMessage, unit_);
  tempPath_.assign(buf.data());
  fchmod(fd, TargetMode(replaced_));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(tempPath_.c_str());
    throw Error(openMessage, unit_);
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !replaced_.empty()) unlink(tempPath_.c_str());
}

void AtomicFile::CloseDescriptor() {
  handedOver_ = true;
  if (file_ == nullptr) return;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
}

std::string AtomicFile::Reported(std::string message) const {
  if (replaced_.empty()) return message;
  for (std::size_t at = message.find(tempPath_); at != std::string::npos;
       at = message.find(tempPath_, at + path_.size()))
    message.replace(at, tempPath_.size(), path_);
  return message;
}

bool AtomicFile::OpenDirect() {
  if (file_ == nullptr && !handedOver_ && replaced_.empty())
    file_ = std::fopen(path_.c_str(), "wb");
  return file_ != nullptr;
}

void AtomicFile::Write(const char* data, std::size_t n) {
  if (failed_ || n == 0) return;
  if (!OpenDirect() || std::fwrite(data, 1, n, file_) != n) failed_ = true;
}

void AtomicFile::Write(const char* s) { Write(s, std::strlen(s)); }

void AtomicFile::WriteInt(long long value) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%lld", value);
  Write(buf, static_cast<std::size_t>(n));
}

void AtomicFile::Commit(const std::string& writeMessage) {
  bool ok = !failed_;
  if (replaced_.empty()) {
    // Written directly. An output that nothing was written to is opened all
    // the same, so that it is emptied (and a pipe's reader sees its end);
    // one handed over was closed by its writer.
    if (ok && !handedOver_ && !OpenDirect()) ok = false;
    if (file_ != nullptr) {
      if (std::fflush(file_) != 0 || std::ferror(file_)) ok = false;
      if (std::fclose(file_) != 0) ok = false;
      file_ = nullptr;
    }
    committed_ = true;
    if (!ok) throw Error(writeMessage, unit_);
    return;
  }
  if (file_ != nullptr) {
    if (std::fflush(file_) != 0 || std::ferror(file_)) ok = false;
    if (ok && fsync(fileno(file_)) != 0 && errno != EINVAL) ok = false;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
  } else if (ok) {
    // Written by another writer through TempPath: sync what it wrote.
    int fd = open(tempPath_.c_str(), O_RDONLY);
    if (fd < 0) {
      ok = false;
    } else {
      if (fsync(fd) != 0 && errno != EINVAL) ok = false;
      close(fd);
    }
  }
  if (ok && std::rename(tempPath_.c_str(), replaced_.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tempPath_.c_str());
    committed_ = true;  // nothing left to remove
    throw Error(writeMessage, unit_);
  }
  committed_ = true;
  SyncDirectory(replaced_);
}

}  // namespace velmar
