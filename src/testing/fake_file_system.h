// An in-memory file system for tests of everything built on FileSystem. It
// can show every state a cloud container can put an item in (placeholders,
// downloads and uploads in progress, transfer errors with their causes,
// unknown attributes) and entries that cannot be listed, read or followed.
// Folders list their entries in the order they were added.
#ifndef PENDRO_TESTING_FAKE_FILE_SYSTEM_H_
#define PENDRO_TESTING_FAKE_FILE_SYSTEM_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace pendro {

class FakeFileSystem : public FileSystem {
 public:
  // --- Setting up (paths are absolute; missing parent folders are added).

  // The time given to new items as creation and modification date.
  void setNow(Date now);
  void addFolder(const std::filesystem::path& folder);
  // A file with its size, the current time as its dates and no cloud values.
  void addFile(const std::filesystem::path& path, std::string content);
  // A cloud placeholder for `path`: the hidden entry ".<name>.icloud" beside
  // it, not downloaded, uploaded.
  void addPlaceholder(const std::filesystem::path& path);
  // An entry that lists but cannot be followed: no attributes, no content.
  void addDanglingLink(const std::filesystem::path& path);

  // The attributes of an item, to change them in place. A value reset to
  // none is unknown.
  ResourceValues& values(const std::filesystem::path& path);
  // The attributes of the item cannot be read at all.
  void makeValuesUnreadable(const std::filesystem::path& path);
  // Listing the folder fails (as without permission).
  void denyListing(const std::filesystem::path& folder);
  // Reading the file fails (as without permission).
  void denyReading(const std::filesystem::path& path);
  // Download requests are refused.
  void refuseDownloads(bool refuse);
  // Changes of the entries of `folder` fail as in a read-only folder.
  void denyWriting(const std::filesystem::path& folder);
  // Writes fail as on a full disk once the content of all files would
  // exceed `bytes`; none: no limit.
  void setCapacity(std::optional<int64_t> bytes);

  // --- Inspecting.

  // Every download request, in order.
  std::vector<std::filesystem::path> downloadRequests() const;
  void clearDownloadRequests();
  // Number of whole-file reads and PDF openings so far.
  int readCount() const;
  int pdfOpenCount() const;
  // Number of locks taken so far, and of changes (writes, moves, removals)
  // made while no lock was held.
  int lockCount() const;
  int changesWithoutLock() const;
  // Every item handed to the cloud service, as (from, to), in order.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> ubiquitousMoves() const;

  // --- FileSystem.
  std::optional<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) override;
  std::optional<ResourceValues> resourceValues(const std::filesystem::path& path) override;
  std::optional<std::string> read(const std::filesystem::path& path) override;
  bool exists(const std::filesystem::path& path) override;
  bool isDirectory(const std::filesystem::path& path) override;
  bool isReadable(const std::filesystem::path& path) override;
  std::optional<int> pdfPageCount(const std::filesystem::path& path) override;
  bool createDirectories(const std::filesystem::path& folder) override;
  bool startDownloading(const std::filesystem::path& path) override;
  void writeAtomically(const std::filesystem::path& path, std::string_view data) override;
  void append(const std::filesystem::path& path, std::string_view data) override;
  void move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void remove(const std::filesystem::path& path) override;
  // Moves the file and gives it the state of a new cloud item: on the
  // device, not uploaded yet.
  void setUbiquitous(const std::filesystem::path& from, const std::filesystem::path& to) override;
  // Locks in memory: a second lock on the same path waits for the first.
  std::unique_ptr<FileLock> lockExclusively(const std::filesystem::path& path) override;

 private:
  class Lock;
  enum class Kind { folder, file, danglingLink };
  struct Node {
    Kind kind = Kind::file;
    std::string content;
    std::optional<ResourceValues> values;
    bool unlistable = false;
    bool unreadable = false;
    uint64_t sequence = 0;
  };

  static std::string key(const std::filesystem::path& path);
  Node* find(const std::filesystem::path& path);
  Node& put(const std::filesystem::path& path, Kind kind);
  void ensureFolder(const std::filesystem::path& folder);
  void putFile(const std::filesystem::path& path, std::string content);
  // Throws as the file system would when `path` may not be changed: its
  // folder is read-only. Counts changes made without a lock.
  void checkChange(FileOperation operation, const std::filesystem::path& path);
  void moveLocked(const std::filesystem::path& from, const std::filesystem::path& to);

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;  // by normalised absolute path
  uint64_t nextSequence_ = 0;
  Date now_;
  bool refuseDownloads_ = false;
  std::vector<std::filesystem::path> downloadRequests_;
  int reads_ = 0;
  int pdfOpens_ = 0;
  std::vector<std::string> readOnlyFolders_;  // keys
  std::optional<int64_t> capacity_;
  std::condition_variable lockReleased_;
  std::map<std::string, bool> locked_;  // by key of the lock file
  int locksHeld_ = 0;
  int lockCount_ = 0;
  int changesWithoutLock_ = 0;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> ubiquitousMoves_;
};

// A small well-formed PDF of `pageCount` empty A4 pages (at least one),
// padded with a comment to at least `minimumSize` bytes.
std::string minimalPdf(int pageCount, size_t minimumSize = 0);

}  // namespace pendro

#endif  // PENDRO_TESTING_FAKE_FILE_SYSTEM_H_
