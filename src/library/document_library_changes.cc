// The changing side of the library store: adding, deleting, renaming,
// storing analyses and texts, naming after the analysis, forwarding marks,
// sync markers, moving whole libraries and importing the legacy history.
#include <algorithm>
#include <array>
#include <exception>

#include "base/text.h"
#include "library/document_library.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string nfcOf(std::string_view name) {
  return isAscii(name) ? std::string(name) : text::nfc(name);
}

// The PDF name of a legacy scan: a plain name, without any "..".
bool isSafeLegacyName(std::string_view name) {
  return naming::isPlainName(name) && name.find("..") == std::string_view::npos;
}

// An identity document is not named after its holder: the holder's name
// leaves the title, and the issuer (the holder) is dropped.
void applyPrivacyRule(DocumentInsight& insight, DocumentCategory category) {
  if (category != DocumentCategory::identity || !insight.issuer) return;
  // An empty issuer has no name to remove; removing " " + "" would take
  // every blank out of the title.
  if (!insight.issuer->empty())
    insight.title = text::replaceAll(insight.title, " " + *insight.issuer, "");
  insight.issuer.reset();
}

// A new name of our temporary files (kTemporaryPrefix and six random
// characters), which the sweep of stale temporaries knows.
std::string temporaryName() {
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::array<uint8_t, 16> random = Uuid::random().bytes();
  std::string name = kTemporaryPrefix;
  for (int i = 0; i < 6; ++i) name += kCharacters[random[i] % kCharacters.size()];
  return name;
}

// One scan of the legacy history.
struct LegacyRecord {
  Uuid id;
  Date date;
  int64_t pageCount = 0;
  std::string pdfFilename;
  std::optional<std::string> sentToAgent;
  std::optional<std::string> customName;
};

[[noreturn]] void failHistory(const std::string& detail) {
  throw LegacyHistoryError("Die Scan-Historie kann nicht gelesen werden (" + detail + ").");
}

std::vector<LegacyRecord> decodeLegacyHistory(std::string_view bytes) {
  std::string error;
  std::optional<json::Value> value = json::parse(bytes, &error, 64);
  if (!value) failHistory("kein gültiges JSON: " + error);
  if (!value->isArray()) failHistory("keine Liste von Scans");
  std::vector<LegacyRecord> out;
  size_t number = 0;
  for (const json::Value& item : value->arrayValue()) {
    ++number;
    auto bad = [&](const char* key) {
      failHistory("Eintrag " + std::to_string(number) + ": \u201E" + key +
                  "\u201C fehlt oder ist ungültig");
    };
    if (!item.isObject()) failHistory("Eintrag " + std::to_string(number) + " ist kein Objekt");
    LegacyRecord r;
    const json::Value* id = item.find("id");
    std::optional<Uuid> uuid = id && id->isString() ? Uuid::parse(id->stringValue()) : std::nullopt;
    if (!uuid) bad("id");
    r.id = *uuid;
    std::optional<Date> date = jsonform::date(item.find("date"));
    if (!date) bad("date");
    r.date = *date;
    std::optional<int64_t> pages = jsonform::integer(item.find("pageCount"));
    if (!pages) bad("pageCount");
    r.pageCount = *pages;
    const json::Value* pdf = item.find("pdfFilename");
    if (pdf == nullptr || !pdf->isString()) bad("pdfFilename");
    r.pdfFilename = pdf->stringValue();
    for (auto [key, field] :
         {std::pair{"sentToAgent", &r.sentToAgent}, std::pair{"customName", &r.customName}}) {
      const json::Value* v = item.find(key);
      if (v == nullptr || v->isNull()) continue;
      if (!v->isString()) bad(key);
      *field = v->stringValue();
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

DocumentLibrary::Change DocumentLibrary::beginChange() {
  Change change;
  change.mutex = std::unique_lock(mutex_);
  fileSystem_->createDirectories(root_);  // a new library: its lock file needs the root
  change.file = fileSystem_->lockExclusively(root_ / kLockFileName);
  completeIntents();
  removeStaleTemporaries();
  return change;
}

void DocumentLibrary::repair() {
  // A library that is not there yet has nothing to repair, and is not
  // made by looking.
  if (!fileSystem_->isDirectory(root_)) return;
  Change change = beginChange();
}

fs::path DocumentLibrary::writeIntent(const IntentNote& note, bool pending) {
  const fs::path folder = intentFolder(root_);
  if (!fileSystem_->createDirectories(folder)) {
    // The folder names the failure better than a note's random name; the
    // creation gives no reason, and a folder that may not be written to
    // is by far the most common one.
    throw FileSystemError(FileOperation::write, folder,
                          std::make_error_code(std::errc::permission_denied));
  }
  const fs::path path =
      folder / (Uuid::random().toString() + (pending ? kPendingIntent : kIntentExtension));
  // A note guards against a killed process, whose writes the system
  // keeps; waiting for the disk would double the cost of a change.
  fileSystem_->writeAtomicallyUnflushed(path, encodeIntent(note));
  return path;
}

void DocumentLibrary::dropIntent(const fs::path& note) { fileSystem_->remove(note); }

void DocumentLibrary::completeIntents() {
  const fs::path folder = intentFolder(root_);
  std::optional<std::vector<std::string>> names = fileSystem_->listNames(folder);
  if (!names) return;  // no note was ever written
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    const bool pending = text::endsWith(name, kPendingIntent);
    if (isTemporaryName(name) || (!pending && !text::endsWith(name, kIntentExtension))) continue;
    const fs::path path = folder / name;
    std::optional<std::string> bytes = fileSystem_->read(path);
    // A note that is no note (written by something else) is left alone.
    std::optional<IntentNote> note = bytes ? decodeIntent(*bytes) : std::nullopt;
    if (!note) continue;
    if (!pending) {
      completeIntent(*note, path);
    } else if (note->kind == IntentNote::Kind::add) {
      undoParts(*note);
    }
    dropIntent(path);
  }
}

void DocumentLibrary::completeIntent(const IntentNote& note, const fs::path& notePath) {
  ensureDirectories();
  using Kind = IntentNote::Kind;
  if (note.kind == Kind::trash) {
    completeTrash(note);
    return;
  }
  if (note.kind == Kind::add) return completeParts(note, notePath);
  if (note.kind == Kind::remove) {
    if (naming::isPlainName(note.from)) {
      const fs::path pdf = documentsFolder_ / note.from;
      if (fileSystem_->exists(pdf)) fileSystem_->remove(pdf);
      forgetPageCounts(note.from);
    }
    removeRecordFiles(note.id);
    return;
  }
  if (!naming::isPlainName(note.to) || !note.record) return;
  const fs::path to = documentsFolder_ / note.to;
  const fs::path from =
      note.kind == Kind::move
          ? (naming::isPlainName(note.from) ? documentsFolder_ / note.from : fs::path())
          : fs::path(note.from);
  // Roll forward where the PDF has not moved yet and its new place is free.
  if (!from.empty() && from != to && !fileSystem_->exists(to) && fileSystem_->exists(from)) {
    if (note.kind == Kind::move) {
      moveDocument(from, to);
    } else {
      moveIn(from, note.to);
    }
  }
  const bool moved =
      fileSystem_->exists(to) && (from.empty() || from == to || !fileSystem_->exists(from));
  if (note.kind == Kind::absorb) {
    const fs::path otherText = fs::path(note.otherRecords) / (note.id.toString() + ".txt");
    if (moved) {
      if (!fileSystem_->exists(recordFile(note.id, ".txt"))) {
        if (std::optional<std::string> t = fileSystem_->read(otherText)) writeText(note.id, *t);
      }
      writeRecord(*note.record);
      for (const char* extension : {".json", ".txt"}) {
        const fs::path path = fs::path(note.otherRecords) / (note.id.toString() + extension);
        if (fileSystem_->exists(path)) fileSystem_->remove(path);
      }
    } else if (!fileSystem_->exists(recordFile(note.id, ".json")) &&
               fileSystem_->exists(recordFile(note.id, ".txt"))) {
      // Undone: the PDF stayed in the other library, with its text there.
      fileSystem_->remove(recordFile(note.id, ".txt"));
    }
    return;
  }
  // Undone when the PDF never moved: the record still names its old place.
  if (moved) writeRecord(*note.record);
}

void DocumentLibrary::stageParts(const IntentNote& note, const std::vector<NewPart>& parts) {
  for (const IntentNote::Part& part : note.parts) {
    auto it =
        std::find_if(parts.begin(), parts.end(), [&](const NewPart& p) { return p.id == part.id; });
    fileSystem_->writeAtomically(documentsFolder_ / part.pdf, it->pdf);
    if (!part.text.empty()) writeText(recordsFolder_ / part.text, *it->text);
  }
}

void DocumentLibrary::undoParts(const IntentNote& note) {
  for (const IntentNote::Part& part : note.parts) {
    for (const fs::path& staged : {documentsFolder_ / part.pdf, recordsFolder_ / part.text}) {
      if (staged.filename().empty() || !isTemporaryName(staged.filename().string())) continue;
      if (fileSystem_->exists(staged)) fileSystem_->remove(staged);
    }
  }
}

void DocumentLibrary::completeParts(IntentNote note, const fs::path& notePath) {
  for (IntentNote::Part& part : note.parts) {
    if (!isTemporaryName(part.pdf) || !naming::isPlainName(part.to)) continue;
    const fs::path staged = documentsFolder_ / part.pdf;
    if (fileSystem_->exists(staged)) {
      // Where something else took the name meanwhile, the next free one,
      // written down before the move: a repair after a kill then writes a
      // record that names the moved PDF, not the file that took the name.
      if (fileSystem_->exists(documentsFolder_ / part.to)) {
        part.to = freeFilename(naming::stemOf(part.to), nullptr, nullptr);
        part.record.filename = part.to;
        fileSystem_->writeAtomicallyUnflushed(notePath, encodeIntent(note));
      }
      moveDocument(staged, documentsFolder_ / part.to);
    }
    if (!part.text.empty() && isTemporaryName(part.text)) {
      const fs::path stagedText = recordsFolder_ / part.text;
      if (fileSystem_->exists(stagedText)) {
        const fs::path text = recordFile(part.id, ".txt");
        if (fileSystem_->exists(text)) fileSystem_->remove(text);
        fileSystem_->move(stagedText, text);
      }
    }
    if (fileSystem_->exists(documentsFolder_ / part.to)) writeRecord(part.record);
  }
}

std::vector<DocumentLibrary::AddedPart> DocumentLibrary::addParts(const std::vector<NewPart>& parts,
                                                                  Date scannedAt) {
  Change change = beginChange();
  ensureDirectories();
  std::unordered_set<std::string> taken;
  for (const std::string& name : LibraryIndex::entryNames(*fileSystem_, documentsFolder_))
    taken.insert(naming::folded(name));
  std::vector<AddedPart> added;
  IntentNote note;
  note.kind = IntentNote::Kind::add;
  // The parts the library has already, from one look at the index: nothing
  // is written before the note.
  std::vector<std::optional<StoredDocument>> there(parts.size());
  readConsistently({}, [&](Date now) {
    for (size_t k = 0; k < parts.size(); ++k) {
      std::optional<size_t> i = index_.find(parts[k].id);
      there[k] = i ? std::optional(materialize(*i, now)) : std::nullopt;
    }
  });
  for (size_t k = 0; k < parts.size(); ++k) {
    const NewPart& part = parts[k];
    if (there[k]) {
      added.push_back({std::move(*there[k]), true});
      continue;
    }
    // The steps of add() and setInsight(), on the names taken so far.
    const std::string first =
        freeFilename(part.name ? *part.name : naming::defaultName(scannedAt), nullptr, &taken);
    taken.insert(naming::folded(first));
    StoredDocument doc;
    doc.id = part.id;
    doc.name = nfcOf(naming::stemOf(first));
    doc.date = scannedAt;
    doc.pageCount = part.pageCount;
    doc.url = documentsFolder_ / first;
    doc.availability = isUbiquitous_ ? StoredDocument::Availability::waitingToUpload()
                                     : StoredDocument::Availability::deviceOnly();
    doc.hasRecord = true;
    doc.isNamedByUser =
        part.name && !naming::sanitized(*part.name).empty() && !naming::isDefaultName(*part.name);
    if (!doc.isNamedByUser) doc.originalName = part.origin.originalName;
    doc.sourceSha256 = part.origin.sourceSha256;
    DocumentInsight next = part.insight;
    applyPrivacyRule(next, next.category);
    if (applyName(next, doc, &taken)) {
      taken.erase(naming::folded(first));
      taken.insert(naming::folded(doc.filename()));
    }
    doc.insight = std::move(next);
    note.parts.push_back({part.id, temporaryName(), part.text ? temporaryName() : std::string(),
                          doc.filename(), DocumentRecord(doc)});
    added.push_back({std::move(doc), false});
  }
  if (note.parts.empty()) return added;
  // Pending while the files are written: a process killed now leaves
  // nothing but temporary files, which the next change removes.
  const fs::path pending = writeIntent(note, true);
  try {
    stageParts(note, parts);
  } catch (const std::exception&) {
    undoParts(note);
    dropIntent(pending);
    throw;
  }
  // One rename makes the note's change one to complete.
  fs::path ready = pending;
  ready.replace_extension(kIntentExtension);
  fileSystem_->move(pending, ready);
  completeParts(note, ready);
  dropIntent(ready);
  return added;
}

void DocumentLibrary::removeStaleTemporaries() {
  const Date now = clock_();
  if (lastSweep_ && now.seconds - lastSweep_->seconds < 60) return;
  lastSweep_ = now;
  for (const fs::path& folder : {documentsFolder_, recordsFolder_, intentFolder(root_)}) {
    std::vector<std::string> stale;
    fileSystem_->forEachName(folder, [&](std::string_view name) {
      if (isTemporaryName(name)) stale.emplace_back(name);
    });
    for (const std::string& name : stale) {
      std::optional<ResourceValues> values = fileSystem_->resourceValues(folder / name);
      if (!values || !values->modificationDate ||
          now.seconds - values->modificationDate->seconds < 60) {
        continue;
      }
      try {
        fileSystem_->remove(folder / name);
      } catch (const FileSystemError&) {
        // The next sweep tries again.
      }
    }
  }
}

void DocumentLibrary::commitMove(StoredDocument& doc, const std::string& from) {
  if (from == doc.filename()) {
    writeRecordOf(doc);
    return;
  }
  IntentNote note;
  note.kind = IntentNote::Kind::move;
  note.id = doc.id;
  note.from = from;
  note.to = doc.filename();
  note.record = DocumentRecord(doc);
  const fs::path path = writeIntent(note);
  try {
    moveDocument(documentsFolder_ / from, doc.url);
  } catch (const std::exception&) {
    // Nothing changed; a note kept now would make every later change try
    // (and fail) the same move again.
    dropIntent(path);
    throw;
  }
  try {
    writeRecordOf(doc);
  } catch (const FileSystemError&) {
    throw UnfinishedChange(doc.filename(), std::current_exception());
  }
  dropIntent(path);
}

fs::path DocumentLibrary::recordFile(const Uuid& id, std::string_view extension) const {
  return recordsFolder_ / (id.toString() + std::string(extension));
}

void DocumentLibrary::forgetPageCounts(std::string_view filename) {
  std::string prefix = std::string(filename) + "|";
  for (auto it = pageCountCache_.begin(); it != pageCountCache_.end();) {
    it = text::startsWith(it->first, prefix) ? pageCountCache_.erase(it) : std::next(it);
  }
}

std::string DocumentLibrary::freeFilename(std::string_view name, const std::string* current,
                                          const std::unordered_set<std::string>* taken) const {
  std::string stem = naming::sanitized(name);
  if (stem.empty()) stem = naming::defaultName(clock_());
  const std::string self = current != nullptr ? naming::folded(*current) : std::string();
  // The names in the folder, counted, so that the file being renamed frees
  // its name only when no other file goes by the same folded name.
  std::unordered_map<std::string, int> listed;
  if (taken == nullptr) {
    for (const std::string& name : LibraryIndex::entryNames(*fileSystem_, documentsFolder_)) {
      ++listed[naming::folded(name)];
    }
    if (current != nullptr) {
      auto it = listed.find(self);
      if (it != listed.end() && --it->second == 0) listed.erase(it);
    }
  }
  auto isUsed = [&](const std::string& candidate) {
    std::string f = naming::folded(candidate);
    if (taken != nullptr) return taken->count(f) != 0 && (current == nullptr || f != self);
    if (listed.count(f) != 0) return true;
    // A file the listing did not show (an unlistable folder) is never
    // written over. The file being renamed is found under every name that
    // folds to its own on a volume that ignores case or composition, and
    // still does not block itself.
    return (current == nullptr || f != self) && fileSystem_->exists(documentsFolder_ / candidate);
  };
  for (int n = 1;; ++n) {
    std::string candidate = naming::candidateFilename(stem, n);
    if (!isUsed(candidate)) return candidate;
  }
}

void DocumentLibrary::moveDocument(const fs::path& from, const fs::path& to) {
  fileSystem_->move(from, to);
  forgetPageCounts(from.filename().string());
}

void DocumentLibrary::moveIn(const fs::path& source, const std::string& filename) {
  fs::path destination = documentsFolder_ / filename;
  if (!naming::isPlainName(filename)) {
    throw FileSystemError(FileOperation::move, destination,
                          std::make_error_code(std::errc::invalid_argument));
  }
  if (isUbiquitous_) {
    fileSystem_->setUbiquitous(source, destination);
  } else {
    fileSystem_->move(source, destination);
  }
  forgetPageCounts(filename);
}

bool DocumentLibrary::applyName(const DocumentInsight& insight, StoredDocument& doc,
                                const std::unordered_set<std::string>* taken) {
  if (doc.isNamedByUser || !insight.namesTheDocument()) return false;
  // In the cloud a document whose identity hangs on its file name would
  // become another document on the other devices.
  if (isUbiquitous_ && (!doc.hasRecord || doc.hasDerivedID())) return false;
  std::string stem = naming::datedName(naming::sanitized(insight.title), insight, doc.date);
  const std::string current = doc.filename();
  std::string target = stem.empty() ? current : freeFilename(stem, &current, taken);
  if (naming::sameName(target, current)) return false;
  fs::path destination = documentsFolder_ / target;
  if (!doc.originalName) doc.originalName = doc.name;
  doc.name = nfcOf(naming::stemOf(target));
  doc.url = destination;
  return true;
}

void DocumentLibrary::writeRecord(DocumentRecord record) {
  ensureDirectories();
  if (naming::isPlainName(record.filename)) {
    std::optional<ResourceValues> values =
        fileSystem_->resourceValues(documentsFolder_ / record.filename);
    if (values && values->fileSize && *values->fileSize >= 1) record.byteCount = *values->fileSize;
  }
  fs::path path = recordFile(record.id, ".json");
  std::string bytes = encodeRecord(record);
  // JSON holds only Unicode text: a record with other bytes (a file name in
  // a legacy encoding) could never be read back, so it is not written.
  if (!text::isValidUtf8(bytes)) {
    throw FileSystemError(FileOperation::write, path,
                          std::make_error_code(std::errc::illegal_byte_sequence));
  }
  fileSystem_->writeAtomically(path, bytes);
}

void DocumentLibrary::writeRecordOf(StoredDocument& doc) {
  writeRecord(DocumentRecord(doc));
  doc.hasRecord = true;
}

void DocumentLibrary::writeText(const Uuid& id, std::string_view content) {
  ensureDirectories();
  writeText(recordFile(id, ".txt"), content);
}

void DocumentLibrary::writeText(const fs::path& file, std::string_view content) {
  if (!text::isValidUtf8(content)) {
    fileSystem_->writeAtomically(file, text::validUtf8(content));
    return;
  }
  fileSystem_->writeAtomically(file, content);
}

void DocumentLibrary::removeRecordFiles(const Uuid& id) {
  for (const char* extension : {".json", ".txt"}) {
    fs::path path = recordFile(id, extension);
    if (fileSystem_->exists(path)) {
      fileSystem_->remove(path);
      continue;
    }
    // A file still in the cloud goes with its placeholder.
    fs::path placeholder = recordsFolder_ / ("." + path.filename().string() + ".icloud");
    if (isUbiquitous_ && fileSystem_->exists(placeholder)) fileSystem_->remove(placeholder);
  }
}

StoredDocument DocumentLibrary::add(std::string_view pdf, const std::optional<std::string>& name,
                                    int64_t pageCount, Date date, const Uuid& id,
                                    const std::optional<std::string>& sentToAgent,
                                    const Origin& origin) {
  Change change = beginChange();
  ensureDirectories();
  const std::string filename =
      freeFilename(name ? *name : naming::defaultName(date), nullptr, nullptr);
  const fs::path url = documentsFolder_ / filename;
  fileSystem_->writeAtomically(url, pdf);
  forgetPageCounts(filename);

  StoredDocument doc;
  doc.id = id;
  doc.name = nfcOf(naming::stemOf(filename));
  doc.date = date;
  doc.pageCount = pageCount;
  doc.sentToAgent = sentToAgent;
  doc.url = url;
  doc.availability = isUbiquitous_ ? StoredDocument::Availability::waitingToUpload()
                                   : StoredDocument::Availability::deviceOnly();
  // A person chose the name when it is not a default name as given (not as
  // cleaned: "Scan 2024-05-01 14.03.09.pdf" was typed by someone). A name
  // that cleans to nothing leaves the file a default name, which no person
  // chose.
  doc.isNamedByUser = name && !naming::sanitized(*name).empty() && !naming::isDefaultName(*name);
  if (!doc.isNamedByUser) doc.originalName = origin.originalName;
  doc.sourceSha256 = origin.sourceSha256;
  doc.hasRecord = true;
  writeRecord(DocumentRecord(doc));
  return doc;
}

void DocumentLibrary::deleteDocument(const Uuid& id) {
  Change change = beginChange();
  const std::string filename = filenameLocked(id);
  const fs::path pdf = documentsFolder_ / filename;
  IntentNote note;
  note.kind = IntentNote::Kind::remove;
  note.id = id;
  note.from = filename;
  const fs::path notePath = writeIntent(note);
  if (fileSystem_->exists(pdf)) {
    fileSystem_->remove(pdf);
  } else if (isUbiquitous_) {
    fs::path placeholder = documentsFolder_ / ("." + filename + ".icloud");
    if (fileSystem_->exists(placeholder)) fileSystem_->remove(placeholder);
  }
  removeRecordFiles(id);
  forgetPageCounts(filename);
  dropIntent(notePath);
}

StoredDocument DocumentLibrary::rename(const Uuid& id, std::string_view name) {
  Change change = beginChange();
  StoredDocument doc = settledLocked(id);
  const std::string stem = naming::sanitized(name);
  if (stem.empty() || naming::sameName(stem, doc.name)) return doc;
  const std::string current = doc.filename();
  const std::string target = freeFilename(stem, &current, nullptr);
  doc.url = documentsFolder_ / target;
  doc.name = nfcOf(naming::stemOf(target));
  doc.isNamedByUser = true;
  doc.originalName.reset();
  commitMove(doc, current);
  return doc;
}

StoredDocument DocumentLibrary::setInsight(const DocumentInsight& insight,
                                           const std::optional<std::string>& text, const Uuid& id,
                                           const std::optional<FileStamp>& readFrom) {
  Change change = beginChange();
  StoredDocument doc = settledLocked(id);
  if (readFrom) {
    std::optional<FileStamp> now = fileSystem_->stamp(doc.url);
    if (!now || !sameVersion(*now, *readFrom)) throw DocumentLibraryError::changed();
  }
  DocumentInsight next = insight;
  // A category a person chose survives a new analysis.
  if (doc.insight && doc.insight->categoryChosenByUser.value_or(false)) {
    const DocumentCategory chosen = doc.insight->category;
    if (next.category != chosen) {
      next.title = naming::retitled(next.title, next.category, chosen);
      next.category = chosen;
    }
    next.categoryChosenByUser = true;
  }
  applyPrivacyRule(next, next.category);
  if (text) writeText(id, *text);
  const std::string current = doc.filename();
  applyName(next, doc, nullptr);
  doc.insight = std::move(next);
  commitMove(doc, current);
  return doc;
}

int DocumentLibrary::adoptSuggestedNames() {
  Change change = beginChange();
  std::vector<StoredDocument> docs = documentsLocked();
  std::unordered_set<std::string> taken;
  for (const StoredDocument& d : docs) taken.insert(naming::folded(d.filename()));
  int count = 0;
  for (StoredDocument& doc : docs) {
    if (doc.isNamedByUser || !doc.isReadable(*fileSystem_)) continue;
    // Its record may still be on its way.
    if (!doc.hasRecord && !index_.recordsComplete()) continue;
    if (!doc.insight || !doc.insight->namesTheDocument()) continue;
    const std::string old = doc.filename();
    if (!applyName(*doc.insight, doc, &taken)) continue;
    taken.erase(naming::folded(old));
    taken.insert(naming::folded(doc.filename()));
    commitMove(doc, old);
    ++count;
  }
  return count;
}

StoredDocument DocumentLibrary::setCategory(DocumentCategory category, const Uuid& id) {
  Change change = beginChange();
  StoredDocument doc = settledLocked(id);
  if (!doc.insight) throw DocumentLibraryError::notFound();
  DocumentInsight next = *doc.insight;
  next.title = naming::retitled(next.title, next.category, category);
  applyPrivacyRule(next, category);
  next.category = category;
  next.categoryChosenByUser = true;
  const std::string current = doc.filename();
  applyName(next, doc, nullptr);
  doc.insight = std::move(next);
  commitMove(doc, current);
  return doc;
}

StoredDocument DocumentLibrary::restoreOriginalName(const Uuid& id) {
  Change change = beginChange();
  StoredDocument doc = settledLocked(id);
  if (!doc.originalName) return doc;
  const std::string current = doc.filename();
  const std::string target = freeFilename(*doc.originalName, &current, nullptr);
  if (!naming::sameName(target, current)) {
    doc.url = documentsFolder_ / target;
    doc.name = nfcOf(naming::stemOf(target));
  }
  doc.originalName.reset();
  doc.isNamedByUser = true;
  commitMove(doc, current);
  return doc;
}

void DocumentLibrary::markForwarded(const Uuid& id, std::string_view agent) {
  Change change = beginChange();
  StoredDocument doc = settledLocked(id);
  doc.sentToAgent = std::string(agent);
  writeRecordOf(doc);
}

void DocumentLibrary::requestSync(std::string_view deviceID) {
  if (!isUbiquitous_ || !naming::isPlainName(deviceID)) return;
  try {
    Change change = beginChange();
    const fs::path folder = root_ / ".sync";
    fileSystem_->createDirectories(folder);
    fileSystem_->writeAtomically(folder / std::string(deviceID), dates::iso8601(clock_()));
  } catch (const std::exception&) {
    // The next request tries again.
  }
}

void DocumentLibrary::write(const DocumentRecord& record) {
  Change change = beginChange();
  writeRecord(record);
}

void DocumentLibrary::removeRecord(const Uuid& id) {
  Change change = beginChange();
  removeRecordFiles(id);
}

int DocumentLibrary::absorb(DocumentLibrary& other, Failures* failures) {
  if (&other == this || samePlace(root_, other.root_)) return 0;
  {
    // A move cut short earlier is finished before the documents to move
    // are listed.
    Change change = beginChange();
    ensureDirectories();
  }
  // Each step holds one store only, so two stores absorbing each other
  // never wait for one another.
  const std::vector<StoredDocument> docs = other.documents();
  int count = 0;
  std::exception_ptr firstError;
  for (const StoredDocument& d : docs) {
    try {
      absorbOne(other, d);
      ++count;
    } catch (const std::exception&) {
      if (!firstError) firstError = std::current_exception();
      if (failures != nullptr) failures->emplace_back(d.name, std::current_exception());
    }
  }
  if (count == 0 && firstError && failures == nullptr) std::rethrow_exception(firstError);
  return count;
}

void DocumentLibrary::absorbOne(DocumentLibrary& other, const StoredDocument& d) {
  fs::path notePath;
  {
    Change change = beginChange();
    const std::string filename = freeFilename(d.name, nullptr, nullptr);
    IntentNote note;
    note.kind = IntentNote::Kind::absorb;
    note.id = d.id;
    note.from = d.url.string();
    note.to = filename;
    note.record = DocumentRecord(d, filename);
    note.otherRecords = other.recordsFolder_.string();
    notePath = writeIntent(note);
    // The text and the record are here before anything leaves the other
    // library; a failure before the PDF moved leaves it all there.
    const std::optional<std::string> text = other.text(d.id);
    try {
      if (text) writeText(d.id, *text);
      moveIn(d.url, filename);
    } catch (const std::exception&) {
      completeIntent(note, notePath);  // undoes what was done: the PDF has not moved
      dropIntent(notePath);
      throw;
    }
    // From here on the note completes the move if this fails.
    try {
      writeRecord(*note.record);
    } catch (const FileSystemError&) {
      throw UnfinishedChange(filename, std::current_exception());
    }
  }
  other.removeRecord(d.id);
  // The note goes under this library's lock again, but without the repair
  // that taking a change runs, which would redo the finished steps.
  std::lock_guard lock(mutex_);
  std::unique_ptr<FileLock> file = fileSystem_->lockExclusively(root_ / kLockFileName);
  dropIntent(notePath);
}

int DocumentLibrary::importLegacyHistory(const fs::path& history, const fs::path& pdfDirectory) {
  // Without a history there is nothing to do, not even a lock to take.
  if (!fileSystem_->isReadable(history)) return 0;
  Change change = beginChange();
  // Read again under the lock: an import that ran meanwhile has moved it.
  std::optional<std::string> bytes = fileSystem_->read(history);
  if (!bytes) return 0;
  const std::vector<LegacyRecord> records = decodeLegacyHistory(*bytes);
  ensureDirectories();
  const fs::path migrated = history.parent_path() / kMigratedHistoryName;
  int count = 0;
  for (const LegacyRecord& r : records) {
    // Only plain names inside the PDF folder; a missing PDF was imported
    // before or is gone. The history and an earlier migrated one are no
    // scans, whatever an entry says.
    if (!isSafeLegacyName(r.pdfFilename)) continue;
    const fs::path source = pdfDirectory / r.pdfFilename;
    if (!fileSystem_->exists(source) || fileSystem_->isDirectory(source)) continue;
    if (samePlace(source, history) || samePlace(source, migrated)) continue;
    const std::string filename =
        freeFilename(r.customName ? *r.customName : naming::defaultName(r.date), nullptr, nullptr);
    DocumentRecord record;
    record.id = r.id;
    record.filename = filename;
    record.date = r.date;
    record.pageCount = r.pageCount;
    record.sentToAgent = r.sentToAgent;
    record.namedByUser = r.customName.has_value();
    IntentNote note;
    note.kind = IntentNote::Kind::import;
    note.id = r.id;
    note.from = source.string();
    note.to = filename;
    note.record = record;
    const fs::path notePath = writeIntent(note);
    moveIn(source, filename);
    try {
      writeRecord(std::move(record));
    } catch (const std::exception&) {
      // The PDF goes back, so that the next import brings it in with its
      // record instead of skipping it as done.
      try {
        fileSystem_->move(documentsFolder_ / filename, source);
        dropIntent(notePath);
      } catch (const std::exception&) {
        // It stays here; the note brings its record in later.
      }
      throw;
    }
    dropIntent(notePath);
    ++count;
  }
  if (samePlace(history, migrated)) return count;  // imported from the migrated file itself
  // An older migrated file gives way. A folder of that name may hold
  // anything and is not removed: the history goes aside under the next free
  // name instead, "scan-history.migrated 2.json" and so on.
  fs::path target = migrated;
  if (fileSystem_->isDirectory(migrated)) {
    const std::string stem = fs::path(kMigratedHistoryName).stem().string();
    for (int n = 2; fileSystem_->exists(target); ++n) {
      target = history.parent_path() / (stem + " " + std::to_string(n) + ".json");
    }
  } else if (fileSystem_->exists(migrated)) {
    try {
      fileSystem_->remove(migrated);
    } catch (const FileSystemError&) {
      // The move below reports what stands in the way.
    }
  }
  fileSystem_->move(history, target);
  return count;
}

}  // namespace pendro
