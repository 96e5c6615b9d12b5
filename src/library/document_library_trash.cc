// The library store's way into and out of the desktop's trash: delete that
// a file manager (or `restore`) can undo.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "base/text.h"
#include "library/document_library.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

// A trashed record, read as the library reads its records: a regular file
// only (a FIFO would block), none longer than a record may be.
std::optional<DocumentRecord> readRecord(FileSystem& fileSystem, const fs::path& file) {
  // The size is checked before decoding, so an oversized file never reaches decodeRecord. A file
  // that can't be read, is too long or doesn't decode gives nullopt, and trashedDocuments then
  // leaves that record out.
  std::optional<std::string> bytes = fileSystem.read(file);
  if (!bytes || bytes->size() > DocumentLibrary::kMaximumRecordBytes) return std::nullopt;
  return decodeRecord(*bytes);
}

// symlink_status looks at the link itself, so a dangling symlink still counts as there. With the
// error code passed in, a failed lookup doesn't throw but reads as absent.
bool isThere(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

// The intent note is written before any file moves and dropped only once completeTrash has
// returned. If a move throws, the note stays behind with all that completeTrash needs: the id, the
// file name and the trash folder.
void DocumentLibrary::trashDocument(const Uuid& id, const fs::path& homeTrash) {
  Change change = beginChange();
  IntentNote note;
  note.kind = IntentNote::Kind::trash;
  note.id = id;
  note.from = filenameLocked(id);
  note.to = homeTrash.string();
  const fs::path notePath = writeIntent(note);
  completeTrash(note);
  dropIntent(notePath);
}

// Works from the note alone and tests each file before moving it, so it can run again after a
// partial pass: with the PDF already gone, a second run moves just the .json and .txt.
void DocumentLibrary::completeTrash(const IntentNote& note) {
  Trash trash(note.to, ::getuid());
  // One time for all the files of a pass: trashedDocuments pairs a record with its PDF by equal
  // deletion dates.
  const std::time_t now = std::time(nullptr);
  // The PDF first, as a deletion does: a record without its PDF shows no
  // document, a PDF without its record would show a different one.
  if (naming::isPlainName(note.from)) {
    const fs::path pdf = documentsFolder_ / note.from;
    if (isThere(pdf)) trash.put(pdf, now);
    // Done even when the PDF was already gone, so a repeated run still clears the counts.
    forgetPageCounts(note.from);
  }
  for (const char* extension : {".json", ".txt"}) {
    const fs::path file = recordFile(note.id, extension);
    if (isThere(file)) trash.put(file, now);
  }
}

// Sorts the trash entries by their original folder into PDFs, texts and records, then builds one
// document per readable record and one per PDF that no record claimed. Entries from other folders
// are ignored, and a text whose record is missing isn't listed.
std::vector<DocumentLibrary::TrashedDocument> DocumentLibrary::trashedDocuments(
    const fs::path& homeTrash) const {
  std::vector<TrashEntry> entries = Trash(homeTrash, ::getuid()).entries(root_);
  std::vector<TrashEntry> pdfs;
  std::map<std::string, TrashEntry> texts;  // by id, the latest
  std::vector<std::pair<TrashEntry, DocumentRecord>> records;
  for (TrashEntry& e : entries) {
    const fs::path folder = e.originalPath.parent_path();
    const std::string extension = e.originalPath.extension().string();
    if (folder == documentsFolder_) {
      pdfs.push_back(std::move(e));
    } else if (folder == recordsFolder_ && extension == ".txt") {
      std::string key = e.originalPath.stem().string();
      if (!texts.count(key) || texts[key].deletionDate < e.deletionDate) texts[key] = std::move(e);
    } else if (folder == recordsFolder_ && extension == ".json") {
      if (std::optional<DocumentRecord> r = readRecord(*fileSystem_, e.file))
        records.emplace_back(e, *r);
    }
  }
  std::vector<TrashedDocument> found;
  // Marks PDFs already claimed, so two records with the same filename can't both show the same
  // PDF.
  std::vector<bool> taken(pdfs.size(), false);
  for (auto& [entry, record] : records) {
    TrashedDocument d;
    d.id = record.id;
    d.name = naming::stemOf(fs::path(record.filename).filename().string());
    d.deletionDate = entry.deletionDate;
    d.record = entry;
    d.recordContent = record;
    // Its PDF went at the same moment; else the latest of that name.
    std::optional<size_t> best;
    for (size_t i = 0; i < pdfs.size(); ++i) {
      if (taken[i] || pdfs[i].originalPath.filename() != record.filename) continue;
      // Example: for a record deleted at 50 and PDFs of its name deleted at 40, 50 and 60, the 40
      // is taken first, the 50 replaces it as an exact match, and the 60 can't displace that.
      // Without the 50, the 60 would win as the later one.
      if (!best || pdfs[i].deletionDate == entry.deletionDate ||
          (pdfs[*best].deletionDate != entry.deletionDate &&
           pdfs[*best].deletionDate < pdfs[i].deletionDate))
        best = i;
    }
    if (best) {
      taken[*best] = true;
      d.pdf = pdfs[*best];
    }
    if (auto t = texts.find(record.id.toString()); t != texts.end()) d.text = t->second;
    found.push_back(std::move(d));
  }
  for (size_t i = 0; i < pdfs.size(); ++i) {
    if (taken[i]) continue;
    TrashedDocument d;
    d.name = naming::stemOf(pdfs[i].originalPath.filename().string());
    d.deletionDate = pdfs[i].deletionDate;
    d.pdf = pdfs[i];
    found.push_back(std::move(d));
  }
  // Newest first, which latestTrashed relies on. Being stable, the sort keeps documents with a
  // record ahead of bare PDFs of the same date.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.deletionDate > b.deletionDate; });
  return found;
}

std::optional<DocumentLibrary::TrashedDocument> DocumentLibrary::latestTrashed(
    std::string_view idOrName, const fs::path& homeTrash) const {
  const std::optional<Uuid> id = Uuid::parse(idOrName);
  // Input that parses as an id is matched by id only, even if a document bears that text as its
  // name. Other input is brought to NFC, so a decomposed umlaut matches a composed one.
  const std::string name = id ? std::string() : text::nfc(idOrName);
  for (TrashedDocument& d : trashedDocuments(homeTrash)) {
    if (id ? d.id == id : d.name == name) return std::move(d);
  }
  return std::nullopt;
}

// Refuses before touching any file if nothing restorable was passed or the record's id is already
// in the library.
StoredDocument DocumentLibrary::restoreFromTrash(const TrashedDocument& trashed,
                                                 const fs::path& homeTrash) {
  Change change = beginChange();
  Trash trash(homeTrash, ::getuid());
  std::optional<DocumentRecord> record = trashed.record ? trashed.recordContent : std::nullopt;
  if (!record && !trashed.pdf) throw DocumentLibraryError::notFound();
  if (record) {
    if (std::optional<std::string> there = nameOfLocked(record->id))
      throw TrashError("Das Dokument \u201E" + *there + "\u201C ist schon in der Bibliothek.");
  }
  ensureDirectories();
  // The text first and the record last: until the record is back, nothing
  // names the document, and a repeated restore takes up the rest.
  if (trashed.text && record && !isThere(recordFile(record->id, ".txt")))
    trash.restore(*trashed.text, recordFile(record->id, ".txt"));
  std::string filename = record ? record->filename : std::string();
  if (trashed.pdf) {
    // The old name may be in use by now, so the PDF gets a free one. If that differs from the name
    // in the record, the record is rewritten below; otherwise it would point to a file the PDF
    // isn't in.
    filename = freeFilename(trashed.name, nullptr, nullptr);
    trash.restore(*trashed.pdf, documentsFolder_ / filename);
  }
  if (record) {
    trash.restore(*trashed.record, recordFile(record->id, ".json"));
    if (record->filename != filename) {
      record->filename = filename;
      writeRecord(*record);
    }
  }
  return documentOfFileLocked(filename);
}

std::optional<std::string> DocumentLibrary::nameOfLocked(const Uuid& id) {
  std::optional<std::string> name;
  readConsistently({}, [&](Date) {
    std::optional<size_t> i = index_.find(id);
    // Copied into a string of its own, so the result doesn't depend on the index after the
    // callback ends.
    name = i ? std::optional(std::string(index_.name(index_.documents()[*i]))) : std::nullopt;
  });
  return name;
}

StoredDocument DocumentLibrary::documentOfFileLocked(const std::string& filename) {
  std::optional<StoredDocument> found;
  readConsistently({}, [&](Date now) {
    // The loop below runs only while found is empty, so a result left from an earlier run of the
    // callback would stop the search.
    found.reset();
    const std::vector<LibraryIndex::Document>& docs = index_.documents();
    for (size_t i = 0; i < docs.size() && !found; ++i) {
      if (index_.pdf(docs[i]).name == filename) found = materialize(i, now);
    }
  });
  if (!found) throw DocumentLibraryError::notFound();
  return std::move(*found);
}

}  // namespace pendro
