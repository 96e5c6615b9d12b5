#include "library/cloud_library.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/text.h"
#include "library/ai_access.h"
#include "platform/file_system.h"

#ifndef APP_BUNDLE_ID
#define APP_BUNDLE_ID "app.pendro.Pendro"
#endif

namespace pendro {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Where the container of `identifier` lies, or will lie once a cloud account
// brings it; none for an identifier that is not one plain folder name.
std::optional<fs::path> containerFolder(const std::optional<std::string>& identifier) {
  const std::string id = identifier ? *identifier : std::string(APP_BUNDLE_ID);
  if (id.empty() || id.find('/') != std::string::npos || id.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // A bundle identifier names the container "iCloud." + itself; the folder
  // writes the dots as tildes.
  std::string folder = text::startsWith(id, "iCloud.") ? id : "iCloud." + id;
  std::replace(folder.begin(), folder.end(), '.', '~');
  return homeDirectory() / "Library" / "Mobile Documents" / folder;
}

bool isFolder(const fs::path& path) { return machineFileSystem().isDirectory(path); }

}  // namespace

std::optional<fs::path> CloudLibrary::containerRoot(const std::optional<std::string>& identifier) {
  std::optional<fs::path> root = containerFolder(identifier);
  if (!root || !isFolder(*root)) return std::nullopt;
  return root;
}

// The event loop of one watcher: inotify watches on the root and its three
// folders (while the root is missing, on the nearest folder above it), and
// an eventfd that wakes the loop to stop. Shared between the watcher and its
// thread, so that a watcher released from inside onChange leaves the loop
// intact until it returns.
class CloudLibraryWatcher::Loop {
 public:
  Loop(fs::path root, Callback onChange, double batchInterval)
      : root_(root.empty() ? root : fs::absolute(root).lexically_normal()),
        onChange_(std::move(onChange)),
        interval_(std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(std::max(batchInterval, 0.0)))) {
    if (!root_.empty()) inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }

  ~Loop() {
    if (inotify_ >= 0) ::close(inotify_);  // which ends every watch
    if (wake_ >= 0) ::close(wake_);
  }

  void requestStop() {
    stopping_ = true;
    uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]]
      ssize_t n = ::write(wake_, &one, sizeof one);
  }

  void run() {
    addMissingWatches();
    if (stopping_) return;
    onChange_();  // the initial scan is done
    std::optional<SteadyClock::time_point> batchEnd;
    while (!stopping_) {
      // A missing root is announced by the folder watched above it, the
      // folders under a watched root by the root; where no folder above
      // could be watched, the root is looked for now and then.
      const bool unwatched = inotify_ >= 0 && wd_[kRoot] < 0 && above_ < 0;
      int timeout = -1;
      if (batchEnd) timeout = millisecondsUntil(*batchEnd);
      if (unwatched) timeout = timeout < 0 ? kRetryMs : std::min(timeout, kRetryMs);
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
        // Nothing can be waited for: wait for the stop request alone.
        while (!stopping_) ::poll(&fds[1], 1, -1);
        break;
      }
      if (stopping_) break;
      bool changed = false;
      if (fds[0].revents & POLLIN) changed = readEvents();
      if (inotify_ >= 0 && wd_[kRoot] < 0 && addMissingWatches()) changed = true;
      if (changed && !batchEnd) batchEnd = SteadyClock::now() + interval_;
      if (batchEnd && SteadyClock::now() >= *batchEnd) {
        batchEnd.reset();
        if (stopping_) break;
        onChange_();
      }
    }
  }

 private:
  enum Slot { kRoot, kDocuments, kRecords, kSync, kSlots };
  static constexpr int kRetryMs = 500;
  static constexpr const char* kFolders[kSlots] = {"", "Documents", "Records", ".sync"};

  static int millisecondsUntil(SteadyClock::time_point end) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - SteadyClock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
  }

  static std::optional<Slot> folderNamed(std::string_view name) {
    for (int s = kDocuments; s < kSlots; ++s) {
      if (name == kFolders[s]) return static_cast<Slot>(s);
    }
    return std::nullopt;
  }

  // Whether the watch was added now.
  bool addWatch(Slot slot) {
    if (inotify_ < 0 || wd_[slot] >= 0) return false;
    constexpr uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    constexpr uint32_t kSelf = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // The root matters only for its three folders; in them, every entry
    // that comes, goes, is written or changes its attributes.
    uint32_t mask =
        slot == kRoot ? kEntries | kSelf : kEntries | kSelf | IN_CLOSE_WRITE | IN_ATTRIB;
    fs::path path = slot == kRoot ? root_ : root_ / kFolders[slot];
    int wd = ::inotify_add_watch(inotify_, path.c_str(), mask);
    if (wd < 0) return false;
    wd_[slot] = wd;
    return true;
  }

  // Whether a folder was found that was missing before.
  bool addMissingWatches() {
    if (inotify_ < 0) return false;
    // A folder made on the way to the root between looking and watching is
    // found by looking again; a tree that keeps changing is left to its
    // next event.
    for (int attempt = 0; attempt < 64; ++attempt) {
      bool added = addWatch(kRoot);
      if (wd_[kRoot] >= 0) {
        dropAbove();
        for (int s = kDocuments; s < kSlots; ++s) added = addWatch(static_cast<Slot>(s)) || added;
        return added;
      }
      if (!watchAboveRoot()) return false;
    }
    return false;
  }

  // Watches the nearest existing folder above the missing root for what
  // comes into it. True when the next folder on the way to the root is
  // there already (it came before the watch): then look again.
  bool watchAboveRoot() {
    fs::path above = root_.parent_path();
    while (!isFolder(above) && above != above.parent_path()) above = above.parent_path();
    if (above_ < 0 || above != abovePath_) {
      dropAbove();
      constexpr uint32_t kMask =
          IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
      above_ = ::inotify_add_watch(inotify_, above.c_str(), kMask);
      abovePath_ = above;
    }
    if (above_ < 0) return false;
    const fs::path rest = root_.lexically_relative(above);
    return !rest.empty() && isFolder(above / *rest.begin());
  }

  void dropAbove() {
    if (above_ < 0) return;
    ::inotify_rm_watch(inotify_, above_);
    above_ = -1;
  }

  void drop(Slot slot) {
    if (wd_[slot] < 0) return;
    ::inotify_rm_watch(inotify_, wd_[slot]);
    wd_[slot] = -1;
  }

  std::optional<Slot> slotOf(int wd) const {
    for (int s = 0; s < kSlots; ++s) {
      if (wd_[s] == wd) return static_cast<Slot>(s);
    }
    return std::nullopt;
  }

  // Reads every pending event; whether any of them is a change.
  bool readEvents() {
    bool changed = false;
    alignas(inotify_event) char buffer[16384];
    while (true) {
      ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        changed = handle(*event) || changed;
      }
    }
    return changed;
  }

  bool handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) return true;  // events were lost: read everything again
    if (above_ >= 0 && event.wd == above_) {
      // Something came above the missing root; the loop looks for the root.
      if (event.mask & IN_IGNORED) above_ = -1;
      return false;
    }
    std::optional<Slot> slot = slotOf(event.wd);
    if (!slot) return false;  // a watch dropped before
    if (event.mask & IN_IGNORED) {
      wd_[*slot] = -1;  // the folder is gone
      return true;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // A moved folder would go on being watched at its new place.
      if (*slot == kRoot) {
        for (int s = 0; s < kSlots; ++s) drop(static_cast<Slot>(s));
      } else {
        drop(*slot);
      }
      return true;
    }
    if (*slot != kRoot) return true;
    std::optional<Slot> folder = folderNamed(event.len > 0 ? event.name : "");
    if (!folder) return false;  // the lock file and anything else beside the folders
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) addWatch(*folder);
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) drop(*folder);
    return true;
  }

  const fs::path root_;
  const Callback onChange_;
  const SteadyClock::duration interval_;
  int inotify_ = -1;
  int wake_ = -1;
  int wd_[kSlots] = {-1, -1, -1, -1};
  int above_ = -1;      // the watch above the missing root
  fs::path abovePath_;  // what it watches
  std::atomic<bool> stopping_{false};
};

CloudLibraryWatcher::CloudLibraryWatcher(Callback onChange)
    : CloudLibraryWatcher(containerFolder(std::nullopt).value_or(fs::path()), std::move(onChange)) {
}

CloudLibraryWatcher::CloudLibraryWatcher(fs::path root, Callback onChange, double batchInterval)
    : loop_(std::make_shared<Loop>(std::move(root), std::move(onChange), batchInterval)) {
  thread_ = std::thread([loop = loop_] { loop->run(); });
}

CloudLibraryWatcher::~CloudLibraryWatcher() { stop(); }

void CloudLibraryWatcher::stop() {
  loop_->requestStop();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // inside onChange: the loop ends when it returns
  } else {
    thread_.join();
  }
}

}  // namespace pendro
