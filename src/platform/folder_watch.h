// What changed in a few folders since a reader last asked, learnt without
// waiting and without looking at the folders' entries. A reader that keeps
// what it read from the folders asks before every answer and looks again
// only at what changed; when the watch cannot tell, it says so, and the
// reader looks at everything.
//
// The watch sees every change made on this machine through the watched
// folders (by any process): entries created, removed, renamed, written,
// their permissions changed. It cannot see a change made to a file through
// another path (the target of a symbolic link, another hard link of the
// same file), nor, on a network file system, a change made by another
// machine; a watch is therefore only made for folders on local file
// systems, and the reader checks linked entries itself.
//
// Threading: one thread at a time per watch.
#ifndef PENDRO_PLATFORM_FOLDER_WATCH_H_
#define PENDRO_PLATFORM_FOLDER_WATCH_H_

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pendro {

class FolderWatch {
 public:
  struct Folder {
    // Entries came, went or were renamed: the folder is to be listed again.
    bool listingChanged = false;
    // The entries whose content, attributes or existence may have changed
    // (a name may come more than once).
    std::vector<std::string> names;
  };
  struct Changes {
    // Whatever may have changed anywhere: events were lost, or a watched
    // folder (or the root) was replaced, moved, removed, created or had its
    // permissions changed. The per-folder changes are then left empty.
    bool everything = false;
    // One per watched folder, in the order the watch was given them.
    std::vector<Folder> folders;
    bool empty() const;
  };

  virtual ~FolderWatch() = default;
  // The changes since the watch was made or last asked. Never blocks.
  virtual Changes changes() = 0;
};

// Watches the folders `root`/name for each of `folders`, and `root` for
// those folders coming and going. None when this machine cannot watch them
// reliably: inotify is unavailable (or out of watches), the root or a
// folder is missing, or one lies on a file system whose changes inotify
// may miss (network and FUSE file systems).
std::unique_ptr<FolderWatch> watchFolders(const std::filesystem::path& root,
                                          const std::vector<std::string>& folders);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_FOLDER_WATCH_H_
