// The library store: one object per library folder that owns every read
// (and, in document_library_changes.cc, every change) of that folder.
//
//   root/Documents/*.pdf          the documents, one PDF each
//   root/Records/<ID>.json        the record of a document (DocumentRecord)
//   root/Records/<ID>.txt         its full recognised text
//   root/.sync/<device>           sync request markers (cloud libraries)
//
// In a cloud library files may be only placeholders ("." + name +
// ".icloud"), may still be on their way, and a PDF may arrive before its
// record. Every documents() call lists and decodes anew, because another
// process or the cloud service may change the folders at any time.
//
// Reading never throws and never writes a file: what cannot be read counts
// as absent. Its only side effects are download requests and the store's
// in-memory state. The operations of one store run one at a time: every
// public operation holds the store's mutex, and the private helpers (named
// as they are used by the changing operations) expect it held.
#ifndef PENDRO_LIBRARY_DOCUMENT_LIBRARY_H_
#define PENDRO_LIBRARY_DOCUMENT_LIBRARY_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/date.h"
#include "base/uuid.h"
#include "library/document_model.h"
#include "library/file_naming.h"
#include "library/stored_document.h"
#include "platform/file_system.h"

namespace pendro {

// The earliest representable date: stands for an unknown date, and sorts
// last among the documents.
inline constexpr Date kEarliestDate{-63114076800.0};  // 0001-01-01T00:00:00Z

class DocumentLibrary {
 public:
  using Clock = std::function<Date()>;

  // How long a PDF that arrived from the cloud without its record is shown
  // as awaiting it, from the first time this store saw it.
  static constexpr double recordGracePeriod = 900;  // seconds

  // Nothing is read or created on disk here. `root` is made absolute.
  DocumentLibrary(std::filesystem::path root, bool isUbiquitous);
  // The same over another file system and clock (tests, tools).
  DocumentLibrary(std::filesystem::path root, bool isUbiquitous,
                  std::shared_ptr<FileSystem> fileSystem, Clock clock = nullptr);

  DocumentLibrary(const DocumentLibrary&) = delete;
  DocumentLibrary& operator=(const DocumentLibrary&) = delete;

  const std::filesystem::path& root() const { return root_; }
  bool isUbiquitous() const { return isUbiquitous_; }
  FileSystem& fileSystem() const { return *fileSystem_; }

  // Every document of the library, newest scan first (equal dates: names
  // in descending order).
  std::vector<StoredDocument> documents();
  // The full texts of the given documents that can be read now, by id.
  // Documents without a readable text (or unknown ids) have no entry; in a
  // cloud library, a text not on the device is asked for.
  std::map<Uuid, std::string> texts(const std::vector<Uuid>& ids);
  std::optional<std::string> text(const Uuid& id);
  // False when the latest documents() found a record file that is not on
  // the device yet.
  bool recordsComplete() const;
  // Whether the document's record may still arrive from the cloud.
  bool mayStillGetItsRecord(const StoredDocument& document) const {
    return document.isAwaitingRecord;
  }

  // The document with `id`, ready to be changed. Throws
  // DocumentLibraryError: notFound, or recordPending while its record may
  // still arrive.
  StoredDocument settled(const Uuid& id);

  // File naming (see file_naming.h).
  static std::string defaultName(Date date) { return naming::defaultName(date); }
  static bool isDefaultName(std::string_view stem) { return naming::isDefaultName(stem); }
  static std::string sanitized(std::string_view name) { return naming::sanitized(name); }
  static std::string datedName(std::string_view name, const DocumentInsight& insight,
                               Date scannedAt) {
    return naming::datedName(name, insight, scannedAt);
  }
  static std::string retitled(std::string_view title, DocumentCategory from, DocumentCategory to) {
    return naming::retitled(title, from, to);
  }

 private:
  // One listed folder entry. A placeholder is listed under the name of the
  // file it stands for, at the placeholder's own path. Its attributes are
  // read when first asked for where they cost a call each.
  class FileEntry {
   public:
    std::string name;
    bool isPlaceholder = false;

    // Where the entry was listed (for a placeholder, the placeholder).
    std::filesystem::path url() const;
    bool isDownloaded() const;
    bool isUploaded() const;
    bool isUploading() const;
    std::optional<std::string> transferError() const;
    std::optional<Date> created() const;
    std::optional<Date> modified() const;
    int64_t size() const;  // 0 when unknown

   private:
    friend class DocumentLibrary;
    // None when the attributes are unknown.
    const ResourceValues* values() const;

    const std::filesystem::path* folder_ = nullptr;  // owned by the store
    std::string listedName_;                         // a placeholder's own name; else empty
    FileSystem* fileSystem_ = nullptr;
    bool hasCloudState_ = true;
    mutable bool loaded_ = false;
    mutable std::unique_ptr<ResourceValues> values_;  // null when unknown
  };

  // A decoded record file.
  struct Candidate {
    DocumentRecord record;
    std::string key;  // the record's file name in NFC
    const FileEntry* file = nullptr;
    // When the record file was last changed; the earliest date when unknown.
    Date modified() const { return file->modified().value_or(kEarliestDate); }
  };

  // The record files and their candidates by the NFC form of the file name
  // they name, keys in the order the Records folder listed them.
  struct RecordMap {
    std::vector<FileEntry> files;
    std::vector<Candidate> candidates;   // in listing order
    std::vector<std::string_view> keys;  // views of the candidates' keys
    std::unordered_map<std::string_view, std::vector<Candidate*>> byKey;
  };

  class Spare;

  // The entries of `folder` (one of the store's folders, which outlive the
  // entries), hidden files left out except placeholders. Empty when the
  // folder cannot be listed.
  std::vector<FileEntry> listing(const std::filesystem::path& folder) const;
  // The same, only the entries whose name (as a placeholder: the name it
  // stands for) passes `wanted`.
  std::vector<FileEntry> listing(const std::filesystem::path& folder,
                                 bool (*wanted)(std::string_view name)) const;
  // Creates Documents and Records; errors are ignored.
  void ensureDirectories();
  // Reads and decodes every record file; sets recordsComplete_.
  RecordMap loadRecords();
  // The record of a PDF among the candidates naming it.
  static Candidate* choose(const std::vector<Candidate*>& candidates, const FileEntry& pdf);
  // Pages of a listed PDF (0 while not on the device), cached by name and
  // size.
  int64_t countPages(const FileEntry& pdf);
  // The cloud state of a listed PDF.
  StoredDocument::Availability availability(const FileEntry& pdf) const;
  std::vector<StoredDocument> documentsLocked();
  std::map<Uuid, std::string> textsLocked(const std::vector<Uuid>& ids);
  StoredDocument settledLocked(const Uuid& id);
  void requestDownload(const std::filesystem::path& path);

  std::filesystem::path root_;
  std::filesystem::path documentsFolder_;  // root/Documents
  std::filesystem::path recordsFolder_;    // root/Records
  bool isUbiquitous_;
  std::shared_ptr<FileSystem> fileSystem_;
  Clock clock_;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, int64_t> pageCountCache_;  // "name|size"
  bool recordsComplete_ = true;
  std::unordered_map<std::string, Date> firstSeen_;  // PDFs seen without record
};

}  // namespace pendro

#endif  // PENDRO_LIBRARY_DOCUMENT_LIBRARY_H_
