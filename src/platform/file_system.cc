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

const char* operationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::read:
      return "read";
    case FileOperation::write:
      return "write";
    case FileOperation::append:
      return "append";
    case FileOperation::move:
      return "move";
    case FileOperation::remove:
      return "remove";
    case FileOperation::lock:
      return "lock";
  }
  return "read";
}

FileSystemError::FileSystemError(FileOperation operation, fs::path path, std::error_code code)
    : std::runtime_error(std::string(operationName(operation)) + " " + path.string() + ": " +
                         code.message()),
      operation_(operation),
      path_(std::move(path)),
      code_(code) {}

std::string describeCause(std::error_code code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    switch (code.value()) {
      case EACCES:
      case EPERM:
        return "keine Berechtigung";
      case EROFS:
        return "das Dateisystem ist nur lesbar";
      case ENOENT:
        return "nicht vorhanden";
      case ENOSPC:
        return "kein Platz mehr auf dem Datentr\u00e4ger";
      case EDQUOT:
        return "das Kontingent ist ersch\u00f6pft";
      case EEXIST:
        return "existiert schon";
      case ENOTDIR:
        return "ein Teil des Pfads ist kein Ordner";
      case EISDIR:
        return "ist ein Ordner";
      case ENAMETOOLONG:
        return "der Name ist zu lang";
      case EIO:
        return "Ein-/Ausgabefehler";
    }
  }
  return "Fehler " + std::to_string(code.value()) + " (" + code.message() + ")";
}

namespace {

// A path without a trailing separator ("/a/b/" is "/a/b").
fs::path withoutTrailingSeparator(fs::path p) {
  return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
}

}  // namespace

bool samePlace(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  if (!ec) return same;
  // Neither is there (or one cannot be looked at): only the names can tell,
  // with the links of the part that exists resolved.
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (ea || eb)
    return withoutTrailingSeparator(a.lexically_normal()) ==
           withoutTrailingSeparator(b.lexically_normal());
  return withoutTrailingSeparator(ca) == withoutTrailingSeparator(cb);
}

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
// `path` in one step. Fills `temp` with its path. The name is short and
// not taken from `path`, so that any name that fits the folder can be
// written, and it follows kTemporaryPattern, so that the next writer can
// find one a killed process left behind.
int openTemporaryBeside(const fs::path& path, std::string& temp) {
  temp = (path.parent_path() / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
  return ::mkostemp(temp.data(), O_CLOEXEC);
}

// Puts the finished temporary file `temp` in place at `to` unless something
// stands there at that moment; 0 on success, else the error (EEXIST when
// `to` is taken). The temporary file is gone afterwards either way.
int placeWithoutReplacing(const std::string& temp, const fs::path& to) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without no-replace renames: a hard link never replaces.
    error = ::link(temp.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(temp.c_str());
  return error;
}

// Copies the regular file `from` to `to` on another file system: into a
// temporary file beside `to`, flushed, then renamed into place without
// replacing anything, so that `to` never shows a partial copy.
void copyFileAcrossDevices(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw FileSystemError(FileOperation::move, from, lastError());
  std::string temp;
  Fd out(openTemporaryBeside(to, temp));
  if (out.get() < 0) throw FileSystemError(FileOperation::move, to, lastError());
  auto fail = [&](const fs::path& where, std::error_code code) {
    ::unlink(temp.c_str());
    throw FileSystemError(FileOperation::move, where, code);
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
  if (int error = placeWithoutReplacing(temp, to))
    throw FileSystemError(FileOperation::move, to, std::error_code(error, std::generic_category()));
  if (::unlink(from.c_str()) != 0) throw FileSystemError(FileOperation::move, from, lastError());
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
    throw FileSystemError(FileOperation::move, from,
                          ec ? ec : std::make_error_code(std::errc::io_error));
  }
  fs::remove_all(from, ec);
  if (ec) throw FileSystemError(FileOperation::move, from, ec);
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

bool FileSystem::forEachName(const fs::path& folder,
                             const std::function<void(std::string_view name)>& visit) {
  std::optional<std::vector<DirectoryEntry>> entries = list(folder);
  if (!entries) return false;
  for (const DirectoryEntry& e : *entries) visit(e.name);
  return true;
}

std::optional<std::vector<std::string>> FileSystem::listNames(const fs::path& folder) {
  std::vector<std::string> names;
  if (!forEachName(folder, [&](std::string_view name) { names.emplace_back(name); })) {
    return std::nullopt;
  }
  return names;
}

bool PosixFileSystem::forEachName(const fs::path& folder,
                                  const std::function<void(std::string_view name)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (true) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) break;
    std::string_view name = d->d_name;
    if (name != "." && name != "..") visit(name);
  }
  bool failed = errno != 0;
  ::closedir(dir);
  return !failed;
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

// Opens `name` in the folder `dirFd` (or the path `name`, with AT_FDCWD) for
// reading without waiting, and keeps it only when the opened descriptor is
// a regular file: a FIFO or a device is opened without blocking and closed
// again unread. -1 otherwise, errno telling why the open failed (ELOOP: a
// link where `extraFlags` holds O_NOFOLLOW).
int openRegularFile(int dirFd, const char* name, int extraFlags, struct stat& st) {
  int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The real path of `path`, links and dots resolved; empty when it has none.
std::string realPathOf(const char* path) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path, nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

// Whether the real path `path` lies inside the real folder `folder`.
bool liesWithin(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Opens the link `path` when its target is a regular file inside the real
// folder `confinement`. The target's path is resolved first, so that
// nothing outside is opened at all; the opened descriptor is checked again,
// in case the path changed in between.
int openLinkWithin(const std::string& path, const std::string& confinement, struct stat& st) {
  const std::string target = realPathOf(path.c_str());
  if (target.empty() || !liesWithin(target, confinement)) return -1;
  int fd = openRegularFile(AT_FDCWD, target.c_str(), O_NOFOLLOW, st);
  if (fd < 0) return -1;
  const std::string opened = realPathOf(("/proc/self/fd/" + std::to_string(fd)).c_str());
  if (opened.empty() || !liesWithin(opened, confinement)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the open regular file `fd` (of the size `st` gives) into `into`,
// keeping its capacity, up to the rules' limit.
ReadResult readOpenFile(int fd, const struct stat& st, const ReadRules& rules, std::string& into) {
  const size_t limit = rules.maximumBytes;
  const auto size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  if (!rules.takePartOfLonger && size > limit) return ReadResult::unreadable;
  // One byte beyond the limit tells whether there is more.
  const size_t wanted = limit == SIZE_MAX ? limit : limit + 1;
  const size_t expected = size >= wanted ? wanted : static_cast<size_t>(size) + 1;
  if (into.size() < expected) into.resize(std::max<size_t>(expected, 4096));
  size_t used = 0;
  while (used < wanted) {
    if (used == into.size()) into.resize(std::min(wanted, std::max<size_t>(4096, used * 2)));
    const size_t room = std::min(into.size(), wanted) - used;
    ssize_t n = ::read(fd, into.data() + used, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::unreadable;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    // All the file had when it was opened: no further read to learn that
    // nothing follows (a file growing meanwhile is read as it was).
    if (used == size && size > 0) break;
  }
  if (used > limit) {
    if (!rules.takePartOfLonger) return ReadResult::unreadable;
    into.resize(limit);
    return ReadResult::part;
  }
  into.resize(used);
  return ReadResult::whole;
}

FileStamp stampOf(const struct stat& st, bool throughLink) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.changedNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  s.links = static_cast<uint32_t>(std::min<nlink_t>(st.st_nlink, UINT32_MAX));
  s.throughLink = throughLink;
  return s;
}

// The one way this file system reads a file: `name` in the folder `dirFd`
// (whose path is `folder`), or the path `name` with AT_FDCWD. With a
// confinement (the real path of a folder that the folder lies in), a link
// is followed only to a target inside it. The stamp is that of the opened
// file.
ReadResult readRegularFile(int dirFd, const std::string& folder, const char* name,
                           const ReadRules& rules, const std::string& confinement,
                           std::string& into, std::optional<FileStamp>* stamp = nullptr) {
  struct stat st;
  int fd = openRegularFile(dirFd, name, confinement.empty() ? 0 : O_NOFOLLOW, st);
  bool throughLink = false;
  if (fd < 0 && errno == ELOOP && !confinement.empty()) {
    fd = openLinkWithin(folder + "/" + name, confinement, st);
    throughLink = true;
  }
  if (fd < 0) return ReadResult::unreadable;
  Fd file(fd);
  if (stamp != nullptr) {
    struct stat entry;
    if (confinement.empty()) {
      throughLink =
          ::fstatat(dirFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(entry.st_mode);
    }
    *stamp = stampOf(st, throughLink);
  }
  return readOpenFile(file.get(), st, rules, into);
}

// A whole file read by path, cut or refused as `rules` say.
ReadResult limited(std::optional<std::string> content, const ReadRules& rules, std::string& into) {
  if (!content) return ReadResult::unreadable;
  into = std::move(*content);
  if (into.size() <= rules.maximumBytes) return ReadResult::whole;
  if (!rules.takePartOfLonger) return ReadResult::unreadable;
  into.resize(rules.maximumBytes);
  return ReadResult::part;
}

// Entries by path, for file systems without a cheaper way (and without
// links).
class PathFolderReader : public FolderReader {
 public:
  PathFolderReader(FileSystem& fileSystem, fs::path folder, ReadRules rules)
      : fileSystem_(fileSystem), folder_(std::move(folder)), rules_(std::move(rules)) {}
  ReadResult read(std::string_view name, std::string& into,
                  std::optional<FileStamp>* stamp) override {
    if (stamp != nullptr) stamp->reset();
    return limited(fileSystem_.read(folder_ / name), rules_, into);
  }

 private:
  FileSystem& fileSystem_;
  fs::path folder_;
  ReadRules rules_;
};

// Entries relative to an open folder: one lookup per file instead of one
// per path component. A folder outside its confinement reads nothing.
class PosixFolderReader : public FolderReader {
 public:
  PosixFolderReader(int dirFd, std::string folder, ReadRules rules, std::string confinement,
                    bool outside)
      : dirFd_(dirFd),
        folder_(std::move(folder)),
        rules_(std::move(rules)),
        confinement_(std::move(confinement)),
        outside_(outside) {}
  ~PosixFolderReader() override { ::close(dirFd_); }
  ReadResult read(std::string_view name, std::string& into,
                  std::optional<FileStamp>* stamp) override {
    if (stamp != nullptr) stamp->reset();
    if (outside_) return ReadResult::unreadable;
    std::string plain(name);
    return readRegularFile(dirFd_, folder_, plain.c_str(), rules_, confinement_, into, stamp);
  }

  // Beside the folder's descriptor: no walk along the whole path per file.
  bool stamp(std::string_view name, std::optional<FileStamp>& out) override {
    out.reset();
    // Asked for every file of a folder: a usual name needs no allocation.
    char buffer[256];
    std::string longer;
    const char* plain = buffer;
    if (name.size() < sizeof buffer) {
      name.copy(buffer, name.size());
      buffer[name.size()] = '\0';
    } else {
      longer = name;
      plain = longer.c_str();
    }
    struct stat entry, st;
    if (::fstatat(dirFd_, plain, &entry, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (!S_ISLNK(entry.st_mode)) {
      out = stampOf(entry, false);
    } else if (::fstatat(dirFd_, plain, &st, 0) == 0) {
      out = stampOf(st, true);
    }
    return true;
  }

 private:
  int dirFd_;
  std::string folder_;
  ReadRules rules_;
  std::string confinement_;  // real path; empty: none
  bool outside_;
};

}  // namespace

std::unique_ptr<FolderReader> FileSystem::folderReader(const fs::path& folder,
                                                       const ReadRules& rules) {
  return std::make_unique<PathFolderReader>(*this, folder, rules);
}

Date FileStamp::modified() const {
  // As listings read it (dateOf), so that both give the same date.
  int64_t seconds = modifiedNs / 1000000000, nanoseconds = modifiedNs % 1000000000;
  if (nanoseconds < 0) seconds -= 1, nanoseconds += 1000000000;
  return Date::fromUnix(static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9);
}

std::optional<FileStamp> FileSystem::stamp(const fs::path&) { return std::nullopt; }

bool FileSystem::canList(const fs::path& folder) { return list(folder).has_value(); }

std::unique_ptr<FolderWatch> FileSystem::watch(const fs::path&, const std::vector<std::string>&) {
  return nullptr;
}

std::optional<FileStamp> PosixFileSystem::stamp(const fs::path& path) {
  struct stat entry, st;
  if (::lstat(path.c_str(), &entry) != 0) return std::nullopt;
  if (!S_ISLNK(entry.st_mode)) return stampOf(entry, false);
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st, true);
}

bool PosixFileSystem::canList(const fs::path& folder) {
  // A folder that opens and gives its first entries can be listed; the
  // rest is not read.
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  bool ok = ::readdir(dir) != nullptr || errno == 0;
  ::closedir(dir);
  return ok;
}

std::unique_ptr<FolderWatch> PosixFileSystem::watch(const fs::path& root,
                                                    const std::vector<std::string>& folders) {
  return watchFolders(root, folders);
}

std::unique_ptr<FolderReader> PosixFileSystem::folderReader(const fs::path& folder,
                                                            const ReadRules& rules) {
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return FileSystem::folderReader(folder, rules);
  std::string confinement;
  bool outside = false;
  if (!rules.confinedTo.empty()) {
    confinement = realPathOf(rules.confinedTo.c_str());
    const std::string real = realPathOf(folder.c_str());
    outside = confinement.empty() || real.empty() ||
              (real != confinement && !liesWithin(real, confinement));
  }
  return std::make_unique<PosixFolderReader>(dirFd, folder.string(), rules, std::move(confinement),
                                             outside);
}

std::optional<std::string> PosixFileSystem::read(const fs::path& path) {
  std::string out;
  ReadRules rules;
  rules.maximumBytes = kMaximumWholeRead;
  if (readRegularFile(AT_FDCWD, "", path.c_str(), rules, "", out) != ReadResult::whole) {
    return std::nullopt;
  }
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

bool isTemporaryName(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  return name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix;
}

bool PosixFileSystem::isReadable(const fs::path& path) { return ::access(path.c_str(), R_OK) == 0; }

std::optional<int> PosixFileSystem::pdfPageCount(const fs::path& path) {
  // Opened here first, without waiting: the PDF reader would wait for ever
  // on a FIFO. It then reads the file opened here, through the descriptor.
  struct stat st;
  int fd = openRegularFile(AT_FDCWD, path.c_str(), 0, st);
  if (fd < 0) return std::nullopt;
  Fd file(fd);
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  return pendro::pdfPageCount(::access(opened.c_str(), R_OK) == 0 ? fs::path(opened) : path);
}

bool PosixFileSystem::createDirectories(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return !ec || isDirectory(folder);
}

bool PosixFileSystem::startDownloading(const fs::path&) { return true; }

namespace {

// Writes `data` into a temporary file beside `path`, flushed to the disk
// when `flush`, and returns its path; throws FileSystemError ("write",
// `path`). The file is hidden, so listings never show it as an entry.
std::string writeTemporaryBeside(const fs::path& path, std::string_view data, bool flush = true) {
  std::string temp;
  Fd fd(openTemporaryBeside(path, temp));
  if (fd.get() < 0) throw FileSystemError(FileOperation::write, path, lastError());
  if (::fchmod(fd.get(), 0644) != 0 || !writeAll(fd.get(), data) ||
      (flush && ::fsync(fd.get()) != 0) || !fd.close()) {
    std::error_code code = lastError();
    ::unlink(temp.c_str());
    throw FileSystemError(FileOperation::write, path, code);
  }
  return temp;
}

}  // namespace

void PosixFileSystem::writeAtomically(const fs::path& path, std::string_view data) {
  std::string temp = writeTemporaryBeside(path, data);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::error_code code = lastError();
    ::unlink(temp.c_str());
    throw FileSystemError(FileOperation::write, path, code);
  }
}

void PosixFileSystem::writeAtomicallyUnflushed(const fs::path& path, std::string_view data) {
  std::string temp = writeTemporaryBeside(path, data, false);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::error_code code = lastError();
    ::unlink(temp.c_str());
    throw FileSystemError(FileOperation::write, path, code);
  }
}

void writeNewFile(const fs::path& path, std::string_view data) {
  std::string temp = writeTemporaryBeside(path, data);
  if (int error = placeWithoutReplacing(temp, path))
    throw FileSystemError(FileOperation::write, path,
                          std::error_code(error, std::generic_category()));
}

void PosixFileSystem::append(const fs::path& path, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw FileSystemError(FileOperation::append, path, lastError());
  if (!writeAll(fd.get(), data)) throw FileSystemError(FileOperation::append, path, lastError());
  if (!fd.close()) throw FileSystemError(FileOperation::append, path, lastError());
}

void PosixFileSystem::move(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without no-replace renames: check, then rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      throw FileSystemError(FileOperation::move, to, std::make_error_code(std::errc::file_exists));
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return;
  }
  if (errno == EXDEV) {
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      throw FileSystemError(FileOperation::move, to, std::make_error_code(std::errc::file_exists));
    }
    return copyAcrossDevices(from, to);
  }
  // A name too long is that of the new place: the old one exists.
  const bool newNameTooLong =
      errno == ENAMETOOLONG && to.filename().native().size() >= from.filename().native().size();
  throw FileSystemError(FileOperation::move, newNameTooLong ? to : from, lastError());
}

void PosixFileSystem::remove(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t removed = fs::remove_all(path, ec);
  if (ec) throw FileSystemError(FileOperation::remove, path, ec);
  if (removed == 0) {
    throw FileSystemError(FileOperation::remove, path,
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
    if (fd < 0)
      throw FileSystemError(FileOperation::lock, path, errno == ENOENT ? denied : lastError());
  }
  if (fd < 0) throw FileSystemError(FileOperation::lock, path, lastError());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    std::error_code code = lastError();
    ::close(fd);
    throw FileSystemError(FileOperation::lock, path, code);
  }
  return std::make_unique<FlockLock>(fd);
}

FileSystem& machineFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace pendro
