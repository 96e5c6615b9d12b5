// The store's memory of its two folders between calls: the entries of
// Documents and Records, a compact summary of every record file, which
// record belongs to which PDF, and the documents in the library's order.
//
// refresh() makes the index what a fresh read of the folders gives at that
// moment, doing only the work that changes call for: a store that lives
// long (an MCP session, the host) learns from a FolderWatch which entries
// changed since its last call and reads only those again (and, where the
// system gives no watch, compares every record file's stamp); a store used
// once reads every record once. It keeps per document a few fixed fields
// (identity, dates, category, deadlines, the file's stamp), never the
// analysis or the text: what a caller prints is read again from the file,
// which must then still be the one summarised (else Changed is thrown and
// the caller refreshes and starts over).
//
// A file's stamp (device, inode, size, modification and change times)
// stands for its content. Where the content may change without the stamp
// or the watch noticing, the file is read again at every refresh: a file
// reached through a link or with other hard links (a watch of its folder
// misses changes made through the other path), a file that could not be
// read, and a file read shortly after its last change (a second write in
// the same clock tick keeps size and times; see kRacyFineSeconds).
//
// Threading: one thread at a time (the store's lock); refresh() reads and
// decodes on several threads of its own.
#ifndef PENDRO_LIBRARY_LIBRARY_INDEX_H_
#define PENDRO_LIBRARY_LIBRARY_INDEX_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/date.h"
#include "base/uuid.h"
#include "library/document_model.h"
#include "library/stored_document.h"
#include "library/trigram_signature.h"
#include "platform/file_system.h"
#include "platform/folder_watch.h"

namespace pendro {

class CatalogueCache;

// The earliest representable date: stands for an unknown date, and sorts
// last among the documents.
inline constexpr Date kEarliestDate{-63114076800.0};  // 0001-01-01T00:00:00Z

class LibraryIndex {
 public:
  // The most that is read of one record file: a longer one is unreadable.
  static constexpr size_t kMaximumRecordBytes = size_t{4} << 20;
  // The most that is read of one text file: the rest of a longer one is
  // left out (after the last whole character).
  static constexpr size_t kMaximumTextBytes = size_t{32} << 20;

  // A file read again for a caller is no longer the one the index
  // summarised: the caller refreshes and starts over.
  class Changed : public std::runtime_error {
   public:
    Changed() : std::runtime_error("the library changed while it was read") {}
  };

  // How long after its last change a file counts as possibly changing
  // unseen, and is read again at every refresh: a few ticks of the kernel's
  // clock where file times have nanoseconds, two seconds where they are
  // whole seconds (coarse file systems).
  static constexpr double kRacyFineSeconds = 0.05;
  static constexpr double kRacySeconds = 2.0;

  // One listed folder entry. A placeholder is listed under the name of the
  // file it stands for, at the placeholder's own path. Its attributes are
  // read when first asked for where they cost a call each.
  class ListedFile {
   public:
    std::string name;
    bool isPlaceholder = false;

    // Where the entry was listed (for a placeholder, the placeholder), in
    // the index's Documents folder.
    std::filesystem::path url(const LibraryIndex& index) const;
    bool isDownloaded(const LibraryIndex& index) const;
    bool isUploaded(const LibraryIndex& index) const;
    bool isUploading(const LibraryIndex& index) const;
    std::optional<std::string> transferError(const LibraryIndex& index) const;
    std::optional<Date> created(const LibraryIndex& index) const;
    std::optional<Date> modified(const LibraryIndex& index) const;
    int64_t size(const LibraryIndex& index) const;  // 0 when unknown

   private:
    friend class LibraryIndex;
    const ResourceValues* values(const LibraryIndex& index) const;
    // Attributes read through a link or of a file with other hard links:
    // read again at every refresh.
    bool valuesUnsettled() const { return loaded_ && unsettled_; }
    // The listed file's name on disk: ".<name>.icloud" for a placeholder.
    std::string listedName() const;

    mutable bool loaded_ = false;
    mutable bool unsettled_ = false;
    mutable std::unique_ptr<ResourceValues> values_;  // null when unknown
  };

  // What the documents' order and the tools need of a record, kept while
  // its file stays the same.
  struct RecordSummary {
    Uuid id;
    std::string key;  // the record's file name in NFC
    // Whether the id hangs on the file name (worked out only where records
    // compete: it costs a digest).
    bool hasDerivedId() const { return id == uuidDerivedFromFilename(key); }
    Date date;
    int64_t pageCount = 0;
    std::optional<int64_t> byteCount;
    bool hasInsight = false;
    DocumentCategory category = DocumentCategory::other;
    std::optional<Date> documentDate;
    std::vector<DocumentFacts::Deadline> deadlines;  // of the analysis' facts
    friend bool operator==(const RecordSummary&, const RecordSummary&) = default;
  };

  // The search index's entry of one document: the signature of its
  // analysis' search text and its text, and the files it was made from.
  struct SignatureEntry {
    Uuid id;
    std::optional<FileStamp> record;  // the record file read; none: no record
    std::optional<FileStamp> text;    // the text file read; none: no text
    TrigramSignature signature;
    friend bool operator==(const SignatureEntry&, const SignatureEntry&) = default;
  };

  // One document, in the library's order.
  struct Document {
    Uuid id;
    Date date;      // scan date: the record's, or the PDF's creation date
    Date sortDate;  // the analysis' document date, else the scan date
    uint32_t pdf = 0;
    int32_t record = -1;   // none: -1
    bool adopted = false;  // the record names another file (renamed elsewhere)
  };

  // What one refresh is for.
  struct Request {
    // Read every record file now and keep the records whole until the next
    // refresh: record() then gives them without reading again (a listing
    // of every document), and no change can come between.
    bool keepRecords = false;
    // Called with every record decoded now (on any thread); its value is
    // kept as the record's tag until the next refresh.
    std::function<uint64_t(const DocumentRecord&)> tag;
  };

  // The names of the entries of `folder` as the index lists them: hidden
  // entries left out, a placeholder under the name of the file it stands
  // for. Empty when the folder cannot be listed.
  static std::vector<std::string> entryNames(FileSystem& fileSystem,
                                             const std::filesystem::path& folder);

  LibraryIndex(std::filesystem::path root, bool isUbiquitous, FileSystem& fileSystem);
  ~LibraryIndex();
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  // Keeps the index between processes in `cache` (see catalogue_cache.h):
  // the first refresh takes from it what is still valid, and every refresh
  // that read a record file saves it. Set before the first refresh.
  void useCache(std::unique_ptr<CatalogueCache> cache);
  // Whether refreshes after the first learn of changes from a watch of the
  // folders (set up at the first refresh). A process that reads the
  // library once saves setting it up; later refreshes then compare every
  // record file's stamp. Set before the first refresh.
  void watchFolders(bool watch) { watchFolders_ = watch; }

  // Brings the index up to date with the folders (creating them when
  // missing, as every read of the library does). Never throws for what is
  // on disk: what cannot be read is absent.
  void refresh(const Request& request);
  void refresh() { refresh(Request()); }

  // --- The state of the last refresh.

  // Every document, in the library's order: newest scan first, equal
  // dates by name descending, then in listing order.
  const std::vector<Document>& documents() const { return documents_; }
  // The same documents by sortDate, newest first, equal dates in the
  // library's order: positions in documents().
  const std::vector<uint32_t>& newestFirst();
  // The first document with `id`, in the library's order.
  std::optional<size_t> find(const Uuid& id) const;

  const ListedFile& pdf(const Document& d) const { return pdfs_[d.pdf]; }
  const std::filesystem::path& documentsFolder() const { return documentsFolder_; }
  // The document's name: the PDF's file name without ".pdf", in NFC.
  std::string_view name(const Document& d) const;
  const RecordSummary* summary(const Document& d) const;
  // The tag the request's function gave the document's record in the last
  // refresh; none when it was not decoded then.
  std::optional<uint64_t> tag(const Document& d) const;
  // The document's whole record (with the PDF's file name when adopted);
  // none without record. Throws Changed when its file changed since the
  // refresh. Safe from several threads at once.
  std::optional<DocumentRecord> record(const Document& d) const;
  // The text sidecar of `id` as the store's texts(for:) gives it: listed,
  // on the device, readable, UTF-8; none otherwise (in a cloud library a
  // text that is not on the device is asked for). Safe from several
  // threads at once.
  std::optional<std::string> text(const Uuid& id) const;
  // The SHA-256 of the document's PDF in lower-case hex, worked out when
  // first asked for and kept, also across refreshes, while the file's stamp
  // stays the same; none when the file cannot be read. Only adding needs
  // it (to find a file that is in the library already), so nothing else
  // pays for it.
  std::optional<std::string> pdfSha256(const Document& d) const;
  // Whether the document's analysis (its search text) and its text may
  // hold every one of `words` (each in the search's form): false only when
  // one of them is surely in neither. Answered from the document's trigram
  // signature (trigram_signature.h) where one fits its record and text
  // files as they are now; else the signature is made (reading both) and
  // kept for later searches, and saved in the cache by saveSignatures().
  // Always true without a cache or in a cloud library. Safe from several
  // threads at once.
  bool mayContain(const Document& d, const std::vector<std::string_view>& words) const;
  // Saves the signatures made since the last save, of the documents there
  // are now, beside the catalogue in the cache.
  void saveSignatures();
  // Counts the refreshes that placed the documents anew.
  uint64_t resolution() const { return resolution_; }
  // Whether two listed PDFs go by the same name (a placeholder beside its
  // file).
  bool hasRepeatedNames() const { return repeatedNames_; }
  // False when the last refresh found a record file not yet on the device.
  bool recordsComplete() const { return recordsComplete_; }
  bool isUbiquitous() const { return isUbiquitous_; }
  FileSystem& fileSystem() const { return fileSystem_; }

 private:
  struct RecordFile;
  struct TextFile {
    Uuid id;
    bool isDownloaded = true;
  };
  class Spare;

  bool cloud() const;
  void relistDocuments();
  void relistRecords();
  // Lists a folder, as names or (where there is cloud state) with their
  // attributes; false when it cannot be listed.
  bool list(const std::filesystem::path& folder,
            const std::function<void(std::string_view name, std::optional<ResourceValues>*)>& add);
  // Reads again the record files at these positions (of records_);
  // whether any summary changed.
  bool readRecords(const std::vector<uint32_t>& positions, const Request& request);
  bool needsReading(const RecordFile& file, bool checkStamp) const;
  void resolve();
  int32_t choose(const std::vector<int32_t>& candidates, const ListedFile& pdf) const;
  Date modified(const RecordFile& file) const;
  void requestDownload(const std::filesystem::path& path) const;
  // Takes the cached summaries of the listed record files, to be checked
  // against their stamps.
  void takeFromCache();
  void saveCache() const;
  // The record file of `d` (which has one) read and decoded now; none when
  // it cannot be read whole or is no longer the record the index placed.
  // `stamp`, when given, gets the stamp of the file read. Never throws
  // Changed: record() and makeSignature() each decide what a miss means.
  std::optional<DocumentRecord> placedRecord(const Document& d,
                                             std::optional<FileStamp>* stamp) const;
  // The text of `id` as text() gives it, with the stamp of the file read.
  std::optional<std::string> text(const Uuid& id, std::optional<FileStamp>* stamp) const;
  // The stamp of the text file of `id` now; false when it cannot be told
  // (the signature is then not used).
  bool textStamp(const Uuid& id, std::optional<FileStamp>& stamp) const;
  // The signature of the document's analysis and text, made now; none
  // when the files are not the ones stamped or may change unseen.
  std::optional<TrigramSignature> makeSignature(const Document& d,
                                                const std::optional<FileStamp>& record,
                                                const std::optional<FileStamp>& text) const;

  std::filesystem::path root_;
  std::filesystem::path documentsFolder_;
  std::filesystem::path recordsFolder_;
  bool isUbiquitous_;
  FileSystem& fileSystem_;

  bool primed_ = false;                         // refreshed once
  std::unique_ptr<FolderReader> recordReader_;  // made at every refresh
  std::unique_ptr<FolderReader> textReader_;
  uint64_t resolution_ = 0;
  bool repeatedNames_ = false;
  std::unique_ptr<FolderWatch> watch_;
  bool watchFolders_ = true;
  std::unique_ptr<CatalogueCache> cache_;
  // Whether the records known differ from those of the cache file.
  bool cacheStale_ = true;
  std::vector<ListedFile> pdfs_;  // in listing order
  // The document names that differ from the PDF's file name without
  // ".pdf" (names not in NFC), by position in pdfs_.
  std::unordered_map<uint32_t, std::string> composedNames_;
  std::vector<RecordFile> records_;  // the .json entries, in listing order
  // The full records of this refresh, by position in records_, when asked
  // to keep them.
  std::vector<std::unique_ptr<DocumentRecord>> fullRecords_;
  std::vector<TextFile> texts_;  // by id, the first listed of each
  bool recordsComplete_ = true;
  uint64_t generation_ = 0;  // of refreshes, for the records' tags

  std::vector<Document> documents_;
  std::vector<uint32_t> newestFirst_;
  bool newestFirstValid_ = false;
  // Records found changed when read again for a caller, by position in
  // records_: read at the next refresh.
  mutable std::mutex changedMutex_;
  mutable std::vector<int32_t> changedRecords_;
  // The PDFs' digests by listed name, with the stamp they were taken at.
  struct Digest {
    FileStamp stamp;
    std::string sha256;
  };
  mutable std::mutex digestMutex_;
  mutable std::unordered_map<std::string, Digest> digests_;
  // The search index: the signatures loaded from the cache at the first
  // search (or kept at the last save), by id; those made since, by id.
  mutable std::mutex signatureMutex_;
  mutable bool signaturesLoaded_ = false;
  mutable bool signaturesStale_ = false;
  mutable std::vector<SignatureEntry> savedSignatures_;
  mutable std::unordered_map<Uuid, SignatureEntry> newSignatures_;
  // The entry of `id`, new or saved; null when there is none. Under
  // signatureMutex_.
  SignatureEntry* findSignature(const Uuid& id) const;
  // (id, position in documents_), by id and position.
  std::vector<std::pair<Uuid, uint32_t>> byId_;
};

}  // namespace pendro

#endif  // PENDRO_LIBRARY_LIBRARY_INDEX_H_
