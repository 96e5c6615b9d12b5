#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/pdf_page_count.h"

namespace pendro {

namespace fs = std::filesystem;

FileSystemError::FileSystemError(std::string operation, fs::path path, std::error_code code)
    : std::runtime_error(operation + " " + path.string() + ": " + code.message()),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code) {}

namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

Date dateOf(const struct statx_timestamp& t) {
  return Date::fromUnix(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

// Attributes of the item `name` in the folder `dirFd` (or of the path
// `name` when dirFd is AT_FDCWD), links followed. This machine knows
// nothing about cloud state, so those values stay absent. A file system
// that keeps no birth time gives the modification time as the creation
// date: for the files of a library, written once, that is when they came.
std::optional<ResourceValues> valuesAt(int dirFd, const char* name) {
  struct statx st;
  if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return std::nullopt;
  }
  ResourceValues v;
  if (st.stx_mask & STATX_MTIME) v.modificationDate = dateOf(st.stx_mtime);
  v.creationDate = (st.stx_mask & STATX_BTIME) ? dateOf(st.stx_btime) : v.modificationDate;
  if ((st.stx_mask & STATX_SIZE) && S_ISREG(st.stx_mode)) {
    v.fileSize = static_cast<int64_t>(st.stx_size);
  }
  return v;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A hidden temporary file beside `path`, for content that must appear at
// `path` in one step. Fills `temp` with its path.
int openTemporaryBeside(const fs::path& path, std::string& temp) {
  temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  return ::mkostemp(temp.data(), O_CLOEXEC);
}

// Copies the regular file `from` to `to` on another file system: into a
// temporary file beside `to`, flushed, then renamed into place without
// replacing anything, so that `to` never shows a partial copy.
void copyFileAcrossDevices(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw FileSystemError("move", from, lastError());
  std::string temp;
  Fd out(openTemporaryBeside(to, temp));
  if (out.get() < 0) throw FileSystemError("move", to, lastError());
  auto fail = [&](const fs::path& where, std::error_code code) {
    ::unlink(temp.c_str());
    throw FileSystemError("move", where, code);
  };
  struct stat st;
  if (::fstat(in.get(), &st) != 0) fail(from, lastError());
  std::string buffer(1 << 16, '\0');
  while (true) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(from, lastError());
    }
    if (n == 0) break;
    if (!writeAll(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      fail(to, lastError());
    }
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0)
    fail(to, lastError());
  if (!out.close()) fail(to, lastError());
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) fail(to, lastError());
    // A file system without no-replace renames: a hard link never replaces.
    if (::link(temp.c_str(), to.c_str()) != 0) fail(to, lastError());
    ::unlink(temp.c_str());
  }
  if (::unlink(from.c_str()) != 0) throw FileSystemError("move", from, lastError());
}

// Copies `from` to `to` for a move between two file systems.
void copyAcrossDevices(const fs::path& from, const fs::path& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return copyFileAcrossDevices(from, to);
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    fs::remove_all(to, ec);
    throw FileSystemError("move", from, ec ? ec : std::make_error_code(std::errc::io_error));
  }
  fs::remove_all(from, ec);
  if (ec) throw FileSystemError("move", from, ec);
}

// The lock ends when its open file is closed.
class FlockLock : public FileLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { ::close(fd_); }  // closing releases the lock

 private:
  int fd_;
};

}  // namespace

std::optional<std::vector<std::string>> FileSystem::listNames(const fs::path& folder) {
  std::optional<std::vector<DirectoryEntry>> entries = list(folder);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (DirectoryEntry& e : *entries) names.push_back(std::move(e.name));
  return names;
}

std::optional<std::vector<std::string>> PosixFileSystem::listNames(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) break;
    std::string_view name = d->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return std::nullopt;
  return names;
}

std::optional<std::vector<DirectoryEntry>> PosixFileSystem::list(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  int dirFd = ::dirfd(dir);
  while (true) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) break;
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry e;
    e.name = std::string(name);
    e.path = folder / e.name;
    e.values = valuesAt(dirFd, d->d_name);
    entries.push_back(std::move(e));
  }
  bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return std::nullopt;
  return entries;
}

std::optional<ResourceValues> PosixFileSystem::resourceValues(const fs::path& path) {
  return valuesAt(AT_FDCWD, path.c_str());
}

namespace {

// Reads `fd` to its end into `into`, keeping its capacity.
bool readToEnd(int fd, std::string& into) {
  if (into.size() < 4096) into.resize(4096);
  size_t used = 0;
  while (true) {
    if (used == into.size()) {
      // Large files: ask for the size once instead of doubling many times.
      struct stat st;
      size_t hint = ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) + 1 : 0;
      into.resize(std::max(into.size() * 2, hint));
    }
    ssize_t n = ::read(fd, into.data() + used, into.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  into.resize(used);
  return true;
}

// Entries by path, for file systems without a cheaper way.
class PathFolderReader : public FolderReader {
 public:
  PathFolderReader(FileSystem& fileSystem, fs::path folder)
      : fileSystem_(fileSystem), folder_(std::move(folder)) {}
  bool read(std::string_view name, std::string& into) override {
    std::optional<std::string> content = fileSystem_.read(folder_ / name);
    if (content) into = std::move(*content);
    return content.has_value();
  }

 private:
  FileSystem& fileSystem_;
  fs::path folder_;
};

// Entries relative to an open folder: one lookup per file instead of one
// per path component.
class PosixFolderReader : public FolderReader {
 public:
  explicit PosixFolderReader(int dirFd) : dirFd_(dirFd) {}
  ~PosixFolderReader() override { ::close(dirFd_); }
  bool read(std::string_view name, std::string& into) override {
    std::string plain(name);
    Fd fd(::openat(dirFd_, plain.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 && readToEnd(fd.get(), into);
  }

 private:
  int dirFd_;
};

}  // namespace

std::unique_ptr<FolderReader> FileSystem::folderReader(const fs::path& folder) {
  return std::make_unique<PathFolderReader>(*this, folder);
}

std::unique_ptr<FolderReader> PosixFileSystem::folderReader(const fs::path& folder) {
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return FileSystem::folderReader(folder);
  return std::make_unique<PosixFolderReader>(dirFd);
}

std::optional<std::string> PosixFileSystem::read(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string out;
  if (!readToEnd(fd.get(), out)) return std::nullopt;
  if (out.capacity() > 2 * out.size() + 64) out.shrink_to_fit();
  return out;
}

bool PosixFileSystem::exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::isDirectory(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::isReadable(const fs::path& path) { return ::access(path.c_str(), R_OK) == 0; }

std::optional<int> PosixFileSystem::pdfPageCount(const fs::path& path) {
  if (!isReadable(path) || isDirectory(path)) return std::nullopt;
  return pendro::pdfPageCount(path);
}

bool PosixFileSystem::createDirectories(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return !ec || isDirectory(folder);
}

bool PosixFileSystem::startDownloading(const fs::path&) { return true; }

void PosixFileSystem::writeAtomically(const fs::path& path, std::string_view data) {
  // The temporary file is hidden, so listings never show it as an entry.
  std::string temp;
  Fd fd(openTemporaryBeside(path, temp));
  if (fd.get() < 0) throw FileSystemError("write", path, lastError());
  auto fail = [&](std::error_code code) {
    ::unlink(temp.c_str());
    throw FileSystemError("write", path, code);
  };
  if (::fchmod(fd.get(), 0644) != 0 || !writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
    fail(lastError());
  }
  if (!fd.close()) fail(lastError());
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(lastError());
}

void PosixFileSystem::append(const fs::path& path, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw FileSystemError("append", path, lastError());
  if (!writeAll(fd.get(), data)) throw FileSystemError("append", path, lastError());
  if (!fd.close()) throw FileSystemError("append", path, lastError());
}

void PosixFileSystem::move(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without no-replace renames: check, then rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      throw FileSystemError("move", to, std::make_error_code(std::errc::file_exists));
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return;
  }
  if (errno == EXDEV) {
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      throw FileSystemError("move", to, std::make_error_code(std::errc::file_exists));
    }
    return copyAcrossDevices(from, to);
  }
  throw FileSystemError("move", from, lastError());
}

void PosixFileSystem::remove(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t removed = fs::remove_all(path, ec);
  if (ec) throw FileSystemError("remove", path, ec);
  if (removed == 0) {
    throw FileSystemError("remove", path,
                          std::make_error_code(std::errc::no_such_file_or_directory));
  }
}

std::unique_ptr<FileLock> PosixFileSystem::lockExclusively(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // An existing lock file in a folder this process may not write to can
  // still be locked through a read-only descriptor.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    std::error_code denied = lastError();
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Without a lock file to fall back on, the refusal is the reason.
    if (fd < 0) throw FileSystemError("lock", path, errno == ENOENT ? denied : lastError());
  }
  if (fd < 0) throw FileSystemError("lock", path, lastError());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    std::error_code code = lastError();
    ::close(fd);
    throw FileSystemError("lock", path, code);
  }
  return std::make_unique<FlockLock>(fd);
}

FileSystem& machineFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace pendro
