#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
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
// nothing about cloud state, so those values stay absent.
std::optional<ResourceValues> valuesAt(int dirFd, const char* name) {
  struct statx st;
  if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return std::nullopt;
  }
  ResourceValues v;
  if (st.stx_mask & STATX_BTIME) v.creationDate = dateOf(st.stx_btime);
  if (st.stx_mask & STATX_MTIME) v.modificationDate = dateOf(st.stx_mtime);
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

// Copies `from` to `to` for a move between two file systems.
void copyAcrossDevices(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    fs::remove_all(to, ec);
    throw FileSystemError("move", from, ec ? ec : std::make_error_code(std::errc::io_error));
  }
  fs::remove_all(from, ec);
  if (ec) throw FileSystemError("move", from, ec);
}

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

std::optional<std::string> FileSystem::readEntry(const fs::path& folder, std::string_view name) {
  return read(folder / name);
}

std::optional<std::string> PosixFileSystem::read(const fs::path& path) {
  return readAt(path.c_str());
}

std::optional<std::string> PosixFileSystem::readEntry(const fs::path& folder,
                                                      std::string_view name) {
  std::string path = folder.native();
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return readAt(path.c_str());
}

std::optional<std::string> PosixFileSystem::readAt(const char* path) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // Most files read here are small: read into a buffer kept per thread and
  // ask for the size only when it fills. Reading a folder fails (EISDIR).
  constexpr size_t kKeptBuffer = 1 << 20;
  thread_local std::string buffer;
  if (buffer.size() < 16384) buffer.resize(16384);
  size_t used = 0;
  while (true) {
    if (used == buffer.size()) {
      struct stat st;
      size_t hint = ::fstat(fd.get(), &st) == 0 ? static_cast<size_t>(st.st_size) + 1 : 0;
      buffer.resize(std::max(buffer.size() * 2, hint));
    }
    ssize_t n = ::read(fd.get(), buffer.data() + used, buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (buffer.size() > kKeptBuffer) {  // hand a large buffer over instead of copying
    std::string out = std::move(buffer);
    out.resize(used);
    buffer = std::string();
    return out;
  }
  return std::string(buffer.data(), used);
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
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkstemp(temp.data()));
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

FileSystem& machineFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace pendro
