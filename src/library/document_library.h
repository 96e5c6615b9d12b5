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
// record. Another process or the cloud service may change the folders at
// any time, so every read answers from the folders as they are then: the
// store keeps an index of them (LibraryIndex) that each read brings up to
// date, reading only what changed since the last one. A store that lives
// long (a session) keeps a few hundred bytes per document for it; a read
// that prints a few documents of many (read() with a View) takes in full
// only those.
//
// Reading never throws and never writes a file: what cannot be read counts
// as absent. Its only side effects are download requests and the store's
// in-memory state. Reading never waits on what another program put in the
// folders either: records and texts are read only when they are regular
// files (a FIFO or a device is skipped unopened or unread) whose real path
// lies inside the root (a link out of the library is unreadable; the root
// itself may be a link), records up to kMaximumRecordBytes (a longer one is
// unreadable) and texts up to kMaximumTextBytes (the rest is left out).
// PDFs are counted through links too, but only when they are regular
// files. The operations of one store run one at a time: every public
// operation holds the store's mutex, and the private helpers (named as
// they are used by the changing operations) expect it held.
//
// Changes coordinate with other stores and processes over the same folder
// through an advisory lock on root/.pendro.lock (kLockFileName), held for
// the whole of one change and never across changes, so that two changes
// never interleave (two scans added at once never pick the same free
// name). Every file is written as a temporary file beside its place,
// flushed to the disk and renamed over it; readers take no lock and see a
// record, text or PDF whole or not at all, also after a writer was killed.
// Changes throw DocumentLibraryError when the document is not to be had,
// and pass FileSystemError from the file system on unchanged. They are not
// transactional: a step done stays done when a later one fails.
#ifndef PENDRO_LIBRARY_DOCUMENT_LIBRARY_H_
#define PENDRO_LIBRARY_DOCUMENT_LIBRARY_H_

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/date.h"
#include "base/uuid.h"
#include "library/document_model.h"
#include "library/file_naming.h"
#include "library/intent_note.h"
#include "library/library_index.h"
#include "library/stored_document.h"
#include "library/trash.h"
#include "platform/file_system.h"

namespace pendro {

// A scan history of the earlier storage form that cannot be decoded. Its
// text names the first problem, in German.
class LegacyHistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A change whose PDF has its new name already while a later step (its
// record) failed: the change's note stays, and the next change of the
// library completes it. `cause` is what the failed step threw.
class UnfinishedChange : public std::runtime_error {
 public:
  UnfinishedChange(std::string filename, std::exception_ptr cause)
      : std::runtime_error("unfinished change of " + filename),
        filename_(std::move(filename)),
        cause_(std::move(cause)) {}
  // The PDF's file name in Documents now.
  const std::string& filename() const { return filename_; }
  std::exception_ptr cause() const { return cause_; }

 private:
  std::string filename_;
  std::exception_ptr cause_;
};

class DocumentLibrary {
 public:
  using Clock = std::function<Date()>;

  // The lock file under the root that changes of the library hold.
  static constexpr const char* kLockFileName = ".pendro.lock";
  // The name a legacy scan history gets after its import, in its folder.
  static constexpr const char* kMigratedHistoryName = "scan-history.migrated.json";

  // The most that is read of one record file: a longer one is unreadable.
  static constexpr size_t kMaximumRecordBytes = LibraryIndex::kMaximumRecordBytes;
  // The most that is read of one text file: the rest of a longer one is
  // left out (after the last whole character).
  static constexpr size_t kMaximumTextBytes = LibraryIndex::kMaximumTextBytes;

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

  // Keeps this library's catalogue between processes in `cacheFolder`
  // (see catalogue_cache.h); empty: not at all. Before the first read only.
  void useCatalogueCache(const std::filesystem::path& cacheFolder);
  // Whether later reads learn of changes from a watch of the folders
  // (LibraryIndex::watchFolders); off for a process that reads once.
  void watchFolders(bool watch) { index_.watchFolders(watch); }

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

  // A read of every document for callers that print a few of many (the
  // tools): `read` gets the documents as documents() would give them now,
  // in compact form, and takes in full only what it prints. Runs under the
  // store's lock. When a file changes while `read` runs, the store reads
  // the folders again and runs `read` again: `read` only computes.
  class View;
  void read(const std::function<void(View&)>& read, const LibraryIndex::Request& request = {});

  // The document with `id`, ready to be changed. Throws
  // DocumentLibraryError: notFound, or recordPending while its record may
  // still arrive.
  StoredDocument settled(const Uuid& id);

  // --- Changes (document_library_changes.cc).

  // Where a new scan came from, kept in its record.
  struct Origin {
    // The name of the file it was added from: the name restore-name gives
    // back once the document was renamed after its analysis. Ignored when
    // a person named the document.
    std::optional<std::string> originalName;
    // The SHA-256 (hex) of the file it was made from when that was not the
    // PDF itself (a photo), so that the same file is known again.
    std::optional<std::string> sourceSha256;
  };

  // Stores a new scan under `name` (cleaned; the default name of `date`
  // when none is given) or the next free name after it, with its record.
  StoredDocument add(std::string_view pdf, const std::optional<std::string>& name,
                     int64_t pageCount, Date date, const Uuid& id,
                     const std::optional<std::string>& sentToAgent = std::nullopt,
                     const Origin& origin = {});
  // A new document with its analysis: a scan added, or one part of a
  // scanned stack (split --into-library).
  struct NewPart {
    std::string pdf;
    int64_t pageCount = 0;
    Uuid id;
    DocumentInsight insight;
    std::optional<std::string> text;
    std::optional<std::string> name = std::nullopt;  // as for add()
    Origin origin = {};
  };
  // A part as the library has it after addParts().
  struct AddedPart {
    StoredDocument document;
    bool wasThere = false;  // the library had its id already; left as it was
  };
  // Adds every part as add() (its name, else the default name of
  // `scannedAt`) and then setInsight() would, one after the other, in one
  // change: a process
  // killed during it leaves all of them for the next change to add, or,
  // when it stopped before the last part was written down, none. A part
  // whose id the library has already is left as it is, so that the same
  // call again adds only what is missing.
  std::vector<AddedPart> addParts(const std::vector<NewPart>& parts, Date scannedAt);
  // Deletes the PDF, its record and its text. A document still awaiting
  // its record can be deleted.
  void deleteDocument(const Uuid& id);
  // Moves the PDF, its record and its text into the desktop's trash whose
  // home folder is `homeTrash` (see trash.h), under a note, so that a
  // killed process leaves nothing half trashed. Throws TrashError.
  void trashDocument(const Uuid& id, const std::filesystem::path& homeTrash);
  // A document of this library in the trash: its PDF, record and text as
  // far as they are there.
  struct TrashedDocument {
    std::optional<Uuid> id;  // from its record; none for a PDF without one
    std::string name;        // the PDF's file name without ".pdf"
    std::string deletionDate;
    std::optional<TrashEntry> pdf, record, text;
    // The record's content as read when listed, so that a restore needs
    // not read it again; set exactly when `record` is.
    std::optional<DocumentRecord> recordContent;
  };
  // Every document of this library in the trash, the latest first.
  std::vector<TrashedDocument> trashedDocuments(const std::filesystem::path& homeTrash) const;
  // The latest trashed document of this library that `idOrName` names: by
  // its id when the word is one, else by its name (in NFC); none when the
  // trash holds no such document.
  std::optional<TrashedDocument> latestTrashed(std::string_view idOrName,
                                               const std::filesystem::path& homeTrash) const;
  // Puts a trashed document back whole: its PDF under its old name or the
  // next free one (the record then names that), its record and its text.
  // Throws TrashError when its id is in the library again, and
  // DocumentLibraryError::notFound() when it has neither record nor PDF.
  StoredDocument restoreFromTrash(const TrashedDocument& document,
                                  const std::filesystem::path& homeTrash);
  // Gives the document a name of a person's choosing; a name that cleans
  // to nothing, or to the current name, changes nothing.
  StoredDocument rename(const Uuid& id, std::string_view name);
  // Whether two stamps name one version of one file; a rename keeps it.
  static bool sameVersion(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs;
  }
  // Stores an analysis and, when given, the full text; renames the document
  // after the analysis where it may. A category a person chose survives.
  // With `readFrom`, the stamp of the file the analysis was made from:
  // under the library's lock the document must still be that file
  // (device, inode, size and modification time), else nothing is written
  // and DocumentLibraryError::changed is thrown, so that one document's
  // analysis never lands on another.
  StoredDocument setInsight(const DocumentInsight& insight, const std::optional<std::string>& text,
                            const Uuid& id,
                            const std::optional<FileStamp>& readFrom = std::nullopt);
  // Renames every document that may be renamed after its analysis; the
  // number renamed.
  int adoptSuggestedNames();
  // A person's choice of category: re-titles the analysis and marks the
  // category as chosen. notFound for a document without analysis.
  StoredDocument setCategory(DocumentCategory category, const Uuid& id);
  // Gives back the name the document had before it was renamed after its
  // analysis.
  StoredDocument restoreOriginalName(const Uuid& id);
  void markForwarded(const Uuid& id, std::string_view agent);
  // Cloud libraries: writes the marker .sync/<deviceID> with the current
  // time, which the cloud service carries to the other devices. Never
  // fails; a device id that is no plain file name writes nothing.
  void requestSync(std::string_view deviceID);
  // The record primitives: writes Records/<ID>.json (with the PDF's
  // current size as byteCount), and removes the record and text of an id.
  void write(const DocumentRecord& record);
  void removeRecord(const Uuid& id);

  // --- Moving libraries and the legacy import (document_library_changes.cc).

  // Moves every document of `other` here, under the next free names,
  // with its record and text; the number moved. Throws the first failure
  // only when nothing could be moved. A store over this same folder has
  // nothing to give.
  // With `failures`, every document that could not be moved is told there
  // (its name and what it threw) and nothing is thrown for it. A document's
  // record and text are written here before anything of it is removed
  // from `other`.
  using Failures = std::vector<std::pair<std::string, std::exception_ptr>>;
  int absorb(DocumentLibrary& other, Failures* failures = nullptr);
  // Turns a scan history of the earlier storage form (a JSON list of scans,
  // their PDFs in `pdfDirectory`) into documents; the number imported.
  // Then renames the history kMigratedHistoryName, over an older file of
  // that name; where a folder has that name, the next free one of
  // "scan-history.migrated 2.json", " 3.json", .... No history: 0. An
  // undecodable history throws LegacyHistoryError and stays. Entries whose
  // PDF is missing, or whose file name is not a plain name inside
  // `pdfDirectory`, are skipped, so a repeated import after a failure
  // takes up where it stopped.
  int importLegacyHistory(const std::filesystem::path& history,
                          const std::filesystem::path& pdfDirectory);

  // Completes or undoes every change that a killed process left half done
  // (see intent_note.h), and removes temporary files that such a process
  // left behind. Every change does this first; a long-running program
  // calls it when it starts. Throws FileSystemError when a step fails;
  // the note then stays for the next attempt.
  void repair();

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
  using ListedFile = LibraryIndex::ListedFile;

  // Creates Documents and Records; errors are ignored.
  void ensureDirectories();
  // Brings the index up to date and notes the PDFs first seen without a
  // record (at `now`).
  void refreshLocked(const LibraryIndex::Request& request, Date now);
  // Runs `work` over the index brought up to date at `now`, again when a
  // record it reads has changed since (LibraryIndex::Changed).
  void readConsistently(LibraryIndex::Request request, const std::function<void(Date now)>& work);
  // The document at `i` of the index as documents() gives it, from its
  // record as read again.
  StoredDocument materialize(size_t i, Date now, std::optional<DocumentRecord> record);
  StoredDocument materialize(size_t i, Date now) {
    return materialize(i, now, index_.record(index_.documents()[i]));
  }
  // Pages of a listed PDF (0 while not on the device), cached by name and
  // size.
  int64_t countPages(const ListedFile& pdf);
  // The cloud state of a listed PDF.
  StoredDocument::Availability availability(const ListedFile& pdf) const;
  std::vector<StoredDocument> documentsLocked();
  std::map<Uuid, std::string> textsLocked(const std::vector<Uuid>& ids);
  StoredDocument settledLocked(const Uuid& id);
  // The PDF's file name in Documents of the document with `id`; notFound
  // when the index has none.
  std::string filenameLocked(const Uuid& id);
  // The name of the document with `id` in the index; none when there is none.
  std::optional<std::string> nameOfLocked(const Uuid& id);
  // The document whose PDF is `filename` in Documents; notFound when none is.
  StoredDocument documentOfFileLocked(const std::string& filename);

  // --- Changes. `Change` holds the store's mutex and the library's lock.
  struct Change {
    std::unique_lock<std::mutex> mutex;
    std::unique_ptr<FileLock> file;
  };
  Change beginChange();
  std::filesystem::path recordFile(const Uuid& id, std::string_view extension) const;
  // The first free file name for `name` in Documents (compared in NFC and
  // lower case): `name` cleaned (the default name of now when that leaves
  // nothing) + ".pdf", else with " 2", " 3", ... before the extension.
  // `current` does not block itself; `taken` (NFC, lower case) stands in
  // for the listing when given.
  std::string freeFilename(std::string_view name, const std::string* current,
                           const std::unordered_set<std::string>* taken) const;
  // Gives `doc` the name after `insight` where it may (its url, name and
  // originalName; the PDF is not moved yet); whether it did.
  bool applyName(const DocumentInsight& insight, StoredDocument& doc,
                 const std::unordered_set<std::string>* taken);
  // Writes the record of `doc` (its url and every field final) after its
  // PDF has moved from `from` (a file name in Documents) to its url, under
  // a note that lets the next change finish a move that was cut short.
  void commitMove(StoredDocument& doc, const std::string& from);
  // Moves one document of `other` here (absorb).
  void absorbOne(DocumentLibrary& other, const StoredDocument& d);
  // Writes `note` to the notes folder in one step; the note's path. A
  // pending note is undone by the next change, not completed.
  std::filesystem::path writeIntent(const IntentNote& note, bool pending = false);
  // Writes the parts' PDFs and texts under the temporary names of `note`.
  void stageParts(const IntentNote& note, const std::vector<NewPart>& parts);
  // Completes the parts of an `add` note (at `notePath`) that are not in
  // place yet. A part whose name was taken meanwhile gets the next free
  // one, written into the note before its PDF moves there.
  void completeParts(IntentNote note, const std::filesystem::path& notePath);
  // Removes the temporary files of a pending `add` note.
  void undoParts(const IntentNote& note);
  // Removes a note whose change is complete.
  void dropIntent(const std::filesystem::path& note);
  // Completes or undoes the change of one note, read from `notePath`.
  void completeIntent(const IntentNote& note, const std::filesystem::path& notePath);
  // Trashes what of a note's document is still in place (a trash note).
  void completeTrash(const IntentNote& note);
  void completeIntents();
  // Removes the temporary files in Documents, Records and the notes folder
  // that are older than a minute: every writer of the library holds its
  // lock, which this store holds now, so none of them belongs to a live one.
  void removeStaleTemporaries();
  // Brings the file at `source` into Documents as `filename`.
  void moveIn(const std::filesystem::path& source, const std::string& filename);
  // Moves a PDF of this library and forgets its counted pages.
  void moveDocument(const std::filesystem::path& from, const std::filesystem::path& to);
  void writeRecord(DocumentRecord record);
  // Writes the record of `doc` and marks it as having one.
  void writeRecordOf(StoredDocument& doc);
  void writeText(const Uuid& id, std::string_view text);
  // Writes a text file as UTF-8; stray bytes become U+FFFD rather than
  // making the whole text unreadable.
  void writeText(const std::filesystem::path& file, std::string_view text);
  void removeRecordFiles(const Uuid& id);
  void forgetPageCounts(std::string_view filename);

  std::filesystem::path root_;
  std::filesystem::path documentsFolder_;  // root/Documents
  std::filesystem::path recordsFolder_;    // root/Records
  bool isUbiquitous_;
  std::shared_ptr<FileSystem> fileSystem_;
  Clock clock_;

  mutable std::mutex mutex_;
  LibraryIndex index_;
  uint64_t indexedResolution_ = 0;  // of the index, when firstSeen_ was last updated
  std::unordered_map<std::string, int64_t> pageCountCache_;  // "name|size"
  std::unordered_map<std::string, Date> firstSeen_;          // PDFs seen without record
  // When each PDF of the index without record was first seen, by its place
  // in the index's listing.
  std::vector<Date> seenAt_;
  std::optional<Date> lastSweep_;  // of removeStaleTemporaries()
};

// The documents of one read (DocumentLibrary::read), by their position in
// the library's order. Valid only inside that read.
class DocumentLibrary::View {
 public:
  using Document = LibraryIndex::Document;

  const std::vector<Document>& documents() const { return index_.documents(); }
  // Positions by sort date (the analysis' document date, else the scan
  // date), newest first; equal dates in the library's order.
  const std::vector<uint32_t>& newestFirst() { return index_.newestFirst(); }
  // The first document with `id`.
  std::optional<size_t> find(const Uuid& id) const { return index_.find(id); }
  std::string_view name(size_t i) const { return index_.name(documents()[i]); }
  // What the index keeps of the document's record; none without record.
  const LibraryIndex::RecordSummary* summary(size_t i) const {
    return index_.summary(documents()[i]);
  }
  // The tag the read's request gave the document's record, when it was
  // read for this call.
  std::optional<uint64_t> tag(size_t i) const { return index_.tag(documents()[i]); }
  // The document's whole record, read again; none without record. Safe
  // from several threads at once.
  std::optional<DocumentRecord> record(size_t i) const { return index_.record(documents()[i]); }
  // The text sidecar, as text(for:) gives it. Safe from several threads at
  // once.
  std::optional<std::string> text(size_t i) const { return index_.text(documents()[i].id); }
  // Whether the document's analysis and text may hold every one of
  // `words` (LibraryIndex::mayContain). Safe from several threads at once.
  bool mayContain(size_t i, const std::vector<std::string_view>& words) const {
    return index_.mayContain(documents()[i], words);
  }
  // The size of the document's PDF in bytes; 0 when unknown.
  int64_t pdfSize(size_t i) const { return index_.pdf(documents()[i]).size(index_); }
  // The SHA-256 of the document's PDF in hex (LibraryIndex::pdfSha256).
  std::optional<std::string> pdfSha256(size_t i) const { return index_.pdfSha256(documents()[i]); }
  // The document as documents() gives it.
  StoredDocument document(size_t i) { return library_.materialize(i, now_); }
  // The documents at these positions, their records read on all cores.
  std::vector<StoredDocument> documents(const std::vector<uint32_t>& positions);

 private:
  friend class DocumentLibrary;
  View(DocumentLibrary& library, Date now) : library_(library), index_(library.index_), now_(now) {}

  DocumentLibrary& library_;
  LibraryIndex& index_;
  Date now_;
};

}  // namespace pendro

#endif  // PENDRO_LIBRARY_DOCUMENT_LIBRARY_H_
