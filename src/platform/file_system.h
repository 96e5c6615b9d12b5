// The file system as the library store sees it: folder listings with the
// file and cloud attributes of every entry, whole-file reads, simple tests,
// directory creation, cloud download requests and the few changing
// operations the store needs. One interface, so that the store runs the same
// over the machine's folders and over an in-memory fake in tests.
#ifndef PENDRO_PLATFORM_FILE_SYSTEM_H_
#define PENDRO_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/date.h"
#include "platform/folder_watch.h"

namespace pendro {

// Where a cloud item stands with its download to this device.
enum class DownloadingStatus {
  notDownloaded,  // only a placeholder is on the device
  downloaded,     // on the device, possibly older than the cloud's version
  current,        // on the device and up to date
};

// An error the cloud service reports for an item, as it would be shown to a
// person, with the error it was caused by when there is one.
struct CloudError {
  std::string description;
  std::optional<std::string> underlyingDescription;
  friend bool operator==(const CloudError&, const CloudError&) = default;
};

// The attributes read for every listed entry. A value the platform does not
// know is absent.
struct ResourceValues {
  std::optional<Date> creationDate;
  std::optional<Date> modificationDate;  // of the content
  std::optional<int64_t> fileSize;       // bytes
  std::optional<DownloadingStatus> downloadingStatus;
  std::optional<bool> isUploaded;
  std::optional<bool> isUploading;
  std::optional<CloudError> uploadingError;
  std::optional<CloudError> downloadingError;
  friend bool operator==(const ResourceValues&, const ResourceValues&) = default;
};

// One entry of a folder listing.
struct DirectoryEntry {
  std::string name;            // last path component, as listed
  std::filesystem::path path;  // folder / name
  // None when the attributes could not be read at all (a dangling link, an
  // entry removed while listing).
  std::optional<ResourceValues> values;
};

// What a file-system call attempted.
enum class FileOperation { read, write, append, move, remove, lock };

// The English word of an operation ("write"), as what() names it.
const char* operationName(FileOperation operation);

// A failed change of the file system: what was attempted, on which path, and
// the system's error code. The programs turn it into German text.
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(FileOperation operation, std::filesystem::path path, std::error_code code);
  FileOperation operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  std::error_code code() const { return code_; }

 private:
  FileOperation operation_;
  std::filesystem::path path_;
  std::error_code code_;
};

// The cause of a system error in German ("keine Berechtigung"), as the
// programs' messages name it.
std::string describeCause(std::error_code code);

// Whether two paths name one file or folder: the same one on disk when
// either is there, else the same name once links and "." or ".." are
// resolved as far as the path exists (a trailing "/" makes no difference).
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b);

// Which files a read takes, and how much of each. Folders that other
// programs fill may hold anything where a file is expected: reads take
// regular files only, opened without waiting, so that a FIFO, a device or a
// folder is unreadable and never blocks the reader.
struct ReadRules {
  // The most bytes taken of one file.
  size_t maximumBytes = SIZE_MAX;
  // A longer file is unreadable (false), or only its first maximumBytes are
  // taken (true).
  bool takePartOfLonger = false;
  // When not empty: a file whose real path lies outside this folder (one
  // reached through a symbolic link, or in a folder that is one) is
  // unreadable. The folder itself may be reached through links.
  std::filesystem::path confinedTo;
};

enum class ReadResult {
  unreadable,
  whole,
  part,  // the file is longer: only the first maximumBytes were taken
};

// One version of a file, as the file system tells it: when any of it
// differs, the content may differ. The content may also change while all
// of it stays the same (a second write in the same clock tick that keeps
// the size), and a watch of the file's folder misses changes made through
// another path to the same file; a reader that keeps what it read must
// allow for both (see LibraryIndex).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;    // of the content, in nanoseconds since the Unix epoch
  int64_t changedNs = 0;     // of the status (content, name, permissions)
  uint32_t links = 1;        // hard links to the file
  bool throughLink = false;  // reached through a symbolic link

  // The content's modification date, as a listing gives it.
  Date modified() const;
  // Whether a change made through another path (the link's target,
  // another hard link) may go unseen by a watch of the file's folder.
  bool mayChangeUnseen() const { return throughLink || links > 1; }
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Reads entries of one folder by name: cheaper than by path when many are
// read, and with a buffer the caller keeps from one file to the next.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // Replaces `into` with the content of the entry `name` (a plain name, no
  // separators) as the reader's rules allow; `into` holds nothing useful
  // when the entry is unreadable. With `stamp`, also gives the stamp of
  // the file that was read (left none where the file system has none).
  // Safe to call from several threads at once.
  virtual ReadResult read(std::string_view name, std::string& into,
                          std::optional<FileStamp>* stamp) = 0;
  ReadResult read(std::string_view name, std::string& into) { return read(name, into, nullptr); }
  // Sets `out` to the stamp of the entry `name` as read() would give it
  // (none when there is no such file); false when this reader cannot tell,
  // and the caller asks the file system by path. Safe from several threads.
  virtual bool stamp(std::string_view name, std::optional<FileStamp>& out) {
    (void)name;
    (void)out;
    return false;
  }
};

// An exclusive lock on a lock file, held until destroyed. Holders of the
// lock on one file, in this process or another, take turns.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Reading. Never throws: what cannot be read is absent.

  // The entries of `folder`, hidden ones included, "." and ".." left out,
  // in the order the platform returns them. None when the folder cannot be
  // listed (missing, not a folder, no permission).
  virtual std::optional<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) = 0;
  // Only the names of the entries of `folder`, as list() gives them, one
  // by one to `visit`; much cheaper where attributes cost a system call
  // each, and nothing is kept. False when the folder cannot be listed
  // (names may have been visited before a failure).
  virtual bool forEachName(const std::filesystem::path& folder,
                           const std::function<void(std::string_view name)>& visit);
  // The same names in a list; none when the folder cannot be listed.
  std::optional<std::vector<std::string>> listNames(const std::filesystem::path& folder);
  // Whether items can have cloud state here. Where they cannot, every
  // cloud value is unknown, so callers need not ask for it.
  virtual bool hasCloudState() const { return true; }
  // The attributes of one item (links followed); none when unknown.
  virtual std::optional<ResourceValues> resourceValues(const std::filesystem::path& path) = 0;
  // The whole content of a regular file of at most kMaximumWholeRead bytes
  // (links followed); none when it cannot be read.
  static constexpr size_t kMaximumWholeRead = size_t{256} << 20;
  virtual std::optional<std::string> read(const std::filesystem::path& path) = 0;
  // A reader for many entries of one folder by name, under `rules`.
  virtual std::unique_ptr<FolderReader> folderReader(const std::filesystem::path& folder,
                                                     const ReadRules& rules);
  // The stamp of the file at `path` (links followed); none when there is
  // no such file or this file system keeps no stamps.
  virtual std::optional<FileStamp> stamp(const std::filesystem::path& path);
  // Whether the entries of `folder` can be listed, without listing them
  // all where that is cheaper.
  virtual bool canList(const std::filesystem::path& folder);
  // A watch of the folders `root`/name for each of `folders` (see
  // folder_watch.h); none where changes cannot be watched here.
  virtual std::unique_ptr<FolderWatch> watch(const std::filesystem::path& root,
                                             const std::vector<std::string>& folders);
  // Whether anything (file, folder) exists at `path`, links followed.
  virtual bool exists(const std::filesystem::path& path) = 0;
  virtual bool isDirectory(const std::filesystem::path& path) = 0;
  // Whether this process may read the item at `path`.
  virtual bool isReadable(const std::filesystem::path& path) = 0;
  // The number of pages of the PDF at `path` (links followed); none when it
  // cannot be opened as a PDF, or is no regular file.
  virtual std::optional<int> pdfPageCount(const std::filesystem::path& path) = 0;

  // --- Requests whose failures callers ignore.

  // Creates `folder` with every missing parent. False on failure.
  virtual bool createDirectories(const std::filesystem::path& folder) = 0;
  // Asks the cloud service to bring the item at `path` to this device.
  // False when the request was refused.
  virtual bool startDownloading(const std::filesystem::path& path) = 0;

  // --- Changes. Throw FileSystemError on failure.

  // Replaces the file at `path` in one step with `data` (a temporary file
  // beside it, flushed to the disk, then a rename), so that readers, and a
  // process killed halfway, see the old or the new content, never a part.
  virtual void writeAtomically(const std::filesystem::path& path, std::string_view data) = 0;
  // The same without waiting for the disk, for short-lived files that
  // only a killed process must not leave half-written: a power cut may
  // leave the old content or none.
  virtual void writeAtomicallyUnflushed(const std::filesystem::path& path, std::string_view data) {
    writeAtomically(path, data);
  }
  // Appends `data` to the file at `path` in one write, creating the file.
  virtual void append(const std::filesystem::path& path, std::string_view data) = 0;
  // Moves the item at `from` to `to`; fails when `to` exists. A file moved
  // to another file system appears at `to` whole or not at all.
  virtual void move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes the item at `path` (a folder with its content).
  virtual void remove(const std::filesystem::path& path) = 0;
  // Hands the local file at `from` to the cloud service as the item `to`
  // in its container; fails when `to` exists. Without a cloud service it
  // is a move.
  virtual void setUbiquitous(const std::filesystem::path& from, const std::filesystem::path& to) {
    move(from, to);
  }
  // Waits for the exclusive lock on the file at `path` (created when
  // missing) and takes it. Throws when the lock file can be neither opened
  // nor created, or the lock cannot be had.
  virtual std::unique_ptr<FileLock> lockExclusively(const std::filesystem::path& path) = 0;
};

// The machine's own folders through POSIX calls. This machine has no cloud
// document service: cloud attributes stay unknown and download requests
// succeed without doing anything. Every read goes through one function
// that opens without blocking, takes regular files only, keeps to the
// limits and the confinement of its ReadRules (a link is followed only
// when the real path of its target lies in the confinement) and checks
// the opened descriptor, not the path, so that nothing swapped in between
// gets read.
class PosixFileSystem : public FileSystem {
 public:
  std::optional<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) override;
  bool forEachName(const std::filesystem::path& folder,
                   const std::function<void(std::string_view name)>& visit) override;
  bool hasCloudState() const override { return false; }
  std::optional<ResourceValues> resourceValues(const std::filesystem::path& path) override;
  std::optional<std::string> read(const std::filesystem::path& path) override;
  std::unique_ptr<FolderReader> folderReader(const std::filesystem::path& folder,
                                             const ReadRules& rules) override;
  std::optional<FileStamp> stamp(const std::filesystem::path& path) override;
  bool canList(const std::filesystem::path& folder) override;
  std::unique_ptr<FolderWatch> watch(const std::filesystem::path& root,
                                     const std::vector<std::string>& folders) override;
  bool exists(const std::filesystem::path& path) override;
  bool isDirectory(const std::filesystem::path& path) override;
  bool isReadable(const std::filesystem::path& path) override;
  std::optional<int> pdfPageCount(const std::filesystem::path& path) override;
  bool createDirectories(const std::filesystem::path& folder) override;
  bool startDownloading(const std::filesystem::path& path) override;
  void writeAtomically(const std::filesystem::path& path, std::string_view data) override;
  void writeAtomicallyUnflushed(const std::filesystem::path& path, std::string_view data) override;
  void append(const std::filesystem::path& path, std::string_view data) override;
  void move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void remove(const std::filesystem::path& path) override;
  // An advisory flock(2) on the open lock file.
  std::unique_ptr<FileLock> lockExclusively(const std::filesystem::path& path) override;
};

// Every temporary file the changes write is named kTemporaryPrefix and six
// random characters, in the folder of the file it becomes.
inline constexpr const char* kTemporaryPrefix = ".pendro-";
// Whether `name` (a plain name) is one of those temporary files.
bool isTemporaryName(std::string_view name);

// Writes `data` as a new file at `path`: a temporary file beside it, flushed
// to the disk, then put in place only if nothing stands at `path` at that
// moment, also when another process creates a file there at the same time.
// Throws FileSystemError ("write"); with the code file_exists when `path`
// is taken, which is then left untouched. No partial file is ever seen at
// `path`.
void writeNewFile(const std::filesystem::path& path, std::string_view data);

// A process-wide POSIX file system for callers that have none of their own.
FileSystem& machineFileSystem();

}  // namespace pendro

#endif  // PENDRO_PLATFORM_FILE_SYSTEM_H_
