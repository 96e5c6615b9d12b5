// The desktop's trash, as file managers keep it (the freedesktop.org trash
// layout): a `files/` folder with the trashed files and an `info/` folder
// with one `<name>.trashinfo` per file that says where it came from and when
// it was trashed, so that a file manager (or `restore`) can put it back.
//
// A file goes to the home trash ($XDG_DATA_HOME/Trash) when it lies on the
// same file system; otherwise to `<top>/.Trash-<uid>` at the top of its own
// file system, as a move across file systems would copy it. A file is never
// copied: trashing is one rename, so it is either still in place or in the
// trash, never both, never half.
//
// Errors: TrashError with a German sentence. Not thread-safe for one Trash
// object; separate processes may trash and restore at once (names in the
// trash are taken with O_EXCL).
#ifndef PENDRO_LIBRARY_TRASH_H_
#define PENDRO_LIBRARY_TRASH_H_

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace pendro {

class TrashError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One file in a trash.
struct TrashEntry {
  std::filesystem::path file;          // where it lies in the trash
  std::filesystem::path info;          // its .trashinfo
  std::filesystem::path originalPath;  // absolute
  std::string deletionDate;            // as written: YYYY-MM-DDThh:mm:ss, local time
};

class Trash {
 public:
  // `homeTrash`: $XDG_DATA_HOME/Trash (default ~/.local/share/Trash);
  // `uid`: the user's id, which names the trash folders of other file
  // systems.
  Trash(std::filesystem::path homeTrash, uid_t uid);

  // Moves `file` (absolute) into the trash; `when` is written as its
  // deletion date. Returns where it went.
  TrashEntry put(const std::filesystem::path& file, std::time_t when);

  // The entries of the home trash and of the trash on the file system of
  // `near` whose original path lies below `below` (both absolute); entries
  // whose file or info is missing or unreadable are passed over.
  std::vector<TrashEntry> entries(const std::filesystem::path& below) const;

  // Moves the entry's file back to its original path and removes its info.
  // Fails when the original path is taken (nothing is replaced) or its
  // folder is gone.
  void restore(const TrashEntry& entry);
  // The same, to `to` instead of its original path.
  void restore(const TrashEntry& entry, const std::filesystem::path& to);

 private:
  std::filesystem::path trashFor(const std::filesystem::path& file, bool create) const;

  std::filesystem::path homeTrash_;
  uid_t uid_;
};

// The percent-encoding of a path in a .trashinfo (every byte but letters,
// digits, "-._~/" as %XX), and back; decode returns "" for a malformed one.
std::string encodeTrashPath(const std::string& path);
std::string decodeTrashPath(const std::string& encoded);

}  // namespace pendro

#endif  // PENDRO_LIBRARY_TRASH_H_
