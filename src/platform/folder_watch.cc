#include "platform/folder_watch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace pendro {

namespace fs = std::filesystem;

bool FolderWatch::Changes::empty() const {
  if (everything) return false;
  for (const Folder& f : folders) {
    if (f.listingChanged || !f.names.empty()) return false;
  }
  return true;
}

namespace {

// The folder a path leads to now, links followed.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

std::optional<Identity> identityOf(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// File systems whose every change on this machine inotify reports. On the
// others (NFS, SMB, FUSE, 9p ...) changes made elsewhere go unreported.
bool isLocalFileSystem(const fs::path& path) {
  struct statfs s;
  if (::statfs(path.c_str(), &s) != 0) return false;
  switch (static_cast<unsigned long>(s.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // jfs
      return true;
    default:
      return false;
  }
}

class InotifyWatch : public FolderWatch {
 public:
  InotifyWatch(fs::path root, std::vector<std::string> folders)
      : root_(std::move(root)), names_(std::move(folders)) {}

  ~InotifyWatch() override { disarm(); }

  // Sets the watches up; false when any cannot be had.
  bool arm() {
    disarm();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    constexpr uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
    constexpr uint32_t kSelf = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    constexpr uint32_t kContent = IN_MODIFY | IN_CLOSE_WRITE;
    bool ok = add(root_, kEntries | kSelf, rootWatch_);
    watched_.assign(names_.size(), {});
    for (size_t i = 0; ok && i < names_.size(); ++i) {
      const fs::path folder = root_ / names_[i];
      ok = isLocalFileSystem(folder) && add(folder, kEntries | kSelf | kContent, watched_[i]);
    }
    if (!ok) disarm();
    return ok;
  }

  Changes changes() override {
    Changes c;
    c.folders.resize(names_.size());
    c.everything = fd_ < 0 || !drain(c) || !unchanged();
    if (c.everything) {
      c.folders.assign(names_.size(), Folder{});
      arm();  // on failure the next call reports everything again
    }
    return c;
  }

 private:
  struct Watched {
    int wd = -1;
    Identity identity;
  };

  // Adds a watch on `path` and notes which folder it watches: the path is
  // looked at before and after, so that a folder swapped in between is
  // not taken for the watched one.
  bool add(const fs::path& path, uint32_t mask, Watched& out) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::optional<Identity> before = identityOf(path);
      if (!before) return false;
      int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
      if (wd < 0) return false;
      if (identityOf(path) == before) {
        out = {wd, *before};
        return true;
      }
    }
    return false;
  }

  void disarm() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // The watched paths still lead to the watched folders (a folder above
  // the root may have been renamed, which no event here reports).
  bool unchanged() const {
    if (identityOf(root_) != rootWatch_.identity) return false;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (identityOf(root_ / names_[i]) != watched_[i].identity) return false;
    }
    return true;
  }

  // Reads every pending event into `c`; false when what changed cannot be
  // told.
  bool drain(Changes& c) {
    alignas(inotify_event) char buffer[16384];
    bool known = true;
    while (true) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return known && errno == EAGAIN;
      if (n == 0) return false;
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if (!take(*event, c)) known = false;
      }
    }
  }

  // Notes one event; false when it means that anything may have changed.
  bool take(const inotify_event& event, Changes& c) {
    constexpr uint32_t kGone =
        IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
    if (event.mask & kGone) return false;
    const std::string name = event.len > 0 ? std::string(event.name) : std::string();
    if (event.wd == rootWatch_.wd) {
      // The root itself (its permissions) or one of the watched folders.
      if (name.empty()) return false;
      for (const std::string& folder : names_) {
        if (name == folder) return false;
      }
      return true;
    }
    for (size_t i = 0; i < watched_.size(); ++i) {
      if (event.wd != watched_[i].wd) continue;
      if (name.empty()) return !(event.mask & IN_ATTRIB);  // the folder's own permissions
      if (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
        c.folders[i].listingChanged = true;
      }
      c.folders[i].names.push_back(name);
      return true;
    }
    return true;  // a watch given up earlier
  }

  fs::path root_;
  std::vector<std::string> names_;
  int fd_ = -1;
  Watched rootWatch_;
  std::vector<Watched> watched_;
};

}  // namespace

std::unique_ptr<FolderWatch> watchFolders(const fs::path& root,
                                          const std::vector<std::string>& folders) {
  auto watch = std::make_unique<InotifyWatch>(root, folders);
  if (!watch->arm()) return nullptr;
  return watch;
}

}  // namespace pendro
