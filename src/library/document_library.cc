#include "library/document_library.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

// File names are compared in canonical composition; most are plain ASCII,
// which is composed already.
std::string nfcName(std::string_view name) {
  bool ascii = std::all_of(name.begin(), name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(name) : text::nfc(name);
}

bool hasPdfExtension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'd' &&
         (tail[3] | 0x20) == 'f';
}

// An error as it is shown: its description, with the description of its
// cause added when that says something else.
std::string describe(const CloudError& error) {
  if (error.underlyingDescription && *error.underlyingDescription != error.description) {
    return error.description + " (" + *error.underlyingDescription + ")";
  }
  return error.description;
}

bool hasDerivedId(const DocumentRecord& record) {
  return record.id == uuidDerivedFromFilename(record.filename);
}

}  // namespace

// Records whose file name matches no listed PDF: they may belong to a PDF
// that was renamed on another device, recognisable by its byte count. Each
// record is adopted by one PDF at most.
class DocumentLibrary::Spare {
 public:
  void add(const Candidate& candidate) {
    size_t index = candidates_.size();
    candidates_.push_back(&candidate);
    if (candidate.record.byteCount) bySize_[*candidate.record.byteCount].push_back(index);
    byId_[candidate.record.id].push_back(index);
  }

  // The record to adopt for `pdf`, with the PDF's file name; every spare
  // record of the same id leaves the spare set.
  std::optional<DocumentRecord> adopt(const FileEntry& pdf) {
    if (!pdf.isDownloaded || pdf.size < 1) return std::nullopt;
    auto found = bySize_.find(pdf.size);
    if (found == bySize_.end()) return std::nullopt;
    const Candidate* choice = nullptr;
    for (size_t index : found->second) {
      if (taken_.count(index) != 0) continue;
      const Candidate* match = candidates_[index];
      if (choice == nullptr) {
        choice = match;
        continue;
      }
      // A record with an independent id wins over one whose id hangs on a
      // file name; otherwise the later written one.
      bool choiceDerived = hasDerivedId(choice->record);
      bool matchDerived = hasDerivedId(match->record);
      if (choiceDerived != matchDerived ? choiceDerived : match->modified > choice->modified) {
        choice = match;
      }
    }
    if (choice == nullptr) return std::nullopt;
    for (size_t index : byId_[choice->record.id]) taken_.insert(index);
    DocumentRecord adopted = choice->record;
    adopted.filename = pdf.name;  // rewritten on disk with the next change only
    return adopted;
  }

 private:
  std::vector<const Candidate*> candidates_;
  std::unordered_map<int64_t, std::vector<size_t>> bySize_;
  std::unordered_map<Uuid, std::vector<size_t>> byId_;
  std::unordered_set<size_t> taken_;
};

DocumentLibrary::DocumentLibrary(fs::path root, bool isUbiquitous)
    : DocumentLibrary(std::move(root), isUbiquitous, std::make_shared<PosixFileSystem>()) {}

DocumentLibrary::DocumentLibrary(fs::path root, bool isUbiquitous,
                                 std::shared_ptr<FileSystem> fileSystem, Clock clock)
    : isUbiquitous_(isUbiquitous),
      fileSystem_(fileSystem ? std::move(fileSystem) : std::make_shared<PosixFileSystem>()),
      clock_(clock ? std::move(clock) : Clock(&Date::now)) {
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  root_ = ec ? root : absolute;
}

std::vector<DocumentLibrary::FileEntry> DocumentLibrary::listing(const fs::path& folder) const {
  std::vector<FileEntry> out;
  std::optional<std::vector<DirectoryEntry>> entries = fileSystem_->list(folder);
  if (!entries) return out;
  out.reserve(entries->size());
  for (DirectoryEntry& e : *entries) {
    FileEntry f;
    bool placeholder = false;
    if (text::startsWith(e.name, ".") && text::endsWith(e.name, ".icloud")) {
      placeholder = true;
      f.name = e.name.size() > 8 ? e.name.substr(1, e.name.size() - 8) : std::string();
    } else if (text::startsWith(e.name, ".")) {
      continue;
    } else {
      f.name = std::move(e.name);
    }
    f.url = std::move(e.path);
    if (placeholder) {
      f.isDownloaded = false;
    } else if (e.values && e.values->downloadingStatus) {
      f.isDownloaded = *e.values->downloadingStatus != DownloadingStatus::notDownloaded;
    }
    if (e.values) {
      const ResourceValues& v = *e.values;
      f.isUploaded = v.isUploaded.value_or(false);
      f.isUploading = v.isUploading.value_or(false);
      if (v.uploadingError) {
        f.transferError = describe(*v.uploadingError);
      } else if (v.downloadingError) {
        f.transferError = describe(*v.downloadingError);
      }
      f.created = v.creationDate;
      f.modified = v.modificationDate;
      f.size = v.fileSize.value_or(0);
    }
    out.push_back(std::move(f));
  }
  return out;
}

void DocumentLibrary::ensureDirectories() {
  fileSystem_->createDirectories(root_ / "Documents");
  fileSystem_->createDirectories(root_ / "Records");
}

void DocumentLibrary::requestDownload(const fs::path& path) {
  fileSystem_->startDownloading(path);  // a refusal shows in a later listing
}

DocumentLibrary::RecordMap DocumentLibrary::loadRecords() {
  bool complete = true;
  RecordMap result;
  for (const FileEntry& entry : listing(root_ / "Records")) {
    if (!text::endsWith(entry.name, ".json")) continue;
    if (!entry.isDownloaded) {
      if (isUbiquitous_) requestDownload(entry.url);
      complete = false;
      continue;
    }
    std::optional<std::string> bytes = fileSystem_->read(root_ / "Records" / entry.name);
    if (!bytes) continue;
    std::optional<DocumentRecord> record = decodeRecord(*bytes);
    if (!record) continue;
    std::string key = nfcName(record->filename);
    auto [slot, added] = result.byKey.try_emplace(key);
    if (added) result.keys.push_back(std::move(key));
    slot->second.push_back(Candidate{std::move(*record), entry.modified.value_or(kEarliestDate)});
  }
  recordsComplete_ = complete;
  return result;
}

const DocumentLibrary::Candidate* DocumentLibrary::choose(const std::vector<Candidate>& candidates,
                                                          const FileEntry& pdf) {
  if (candidates.empty()) return nullptr;
  const bool sizeKnown = pdf.isDownloaded && pdf.size > 0;
  // > 0 when a ranks above b.
  auto compare = [&](const Candidate& a, const Candidate& b) {
    if (sizeKnown) {
      bool aFits = !a.record.byteCount || *a.record.byteCount == pdf.size;
      bool bFits = !b.record.byteCount || *b.record.byteCount == pdf.size;
      if (aFits != bFits) return aFits ? 1 : -1;
    }
    bool aDerived = hasDerivedId(a.record);
    bool bDerived = hasDerivedId(b.record);
    if (aDerived != bDerived) return aDerived ? -1 : 1;
    if (a.modified != b.modified) return a.modified > b.modified ? 1 : -1;
    return 0;
  };
  const Candidate* best = &candidates.front();
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (compare(candidates[i], *best) > 0) best = &candidates[i];
  }
  return best;
}

int64_t DocumentLibrary::countPages(const FileEntry& pdf) {
  if (!pdf.isDownloaded) return 0;
  std::string key = pdf.name + "|" + std::to_string(pdf.size);
  auto cached = pageCountCache_.find(key);
  if (cached != pageCountCache_.end()) return cached->second;
  int64_t pages = fileSystem_->pdfPageCount(pdf.url).value_or(0);
  pageCountCache_.emplace(std::move(key), pages);
  return pages;
}

std::vector<StoredDocument> DocumentLibrary::documents() {
  std::lock_guard lock(mutex_);
  return documentsLocked();
}

std::vector<StoredDocument> DocumentLibrary::documentsLocked() {
  ensureDirectories();
  const RecordMap records = loadRecords();
  const Date now = clock_();

  std::vector<FileEntry> pdfs = listing(root_ / "Documents");
  std::erase_if(pdfs, [](const FileEntry& e) { return !hasPdfExtension(e.name); });
  std::unordered_set<std::string> names;
  for (const FileEntry& pdf : pdfs) names.insert(nfcName(pdf.name));
  Spare spare;
  for (const std::string& key : records.keys) {
    if (names.count(key) != 0) continue;
    for (const Candidate& c : records.byKey.at(key)) spare.add(c);
  }

  std::vector<StoredDocument> docs;
  docs.reserve(pdfs.size());
  for (const FileEntry& pdf : pdfs) {
    if (isUbiquitous_ && !pdf.isDownloaded) requestDownload(pdf.url);

    std::optional<DocumentRecord> record;
    auto named = records.byKey.find(nfcName(pdf.name));
    if (named != records.byKey.end()) {
      if (const Candidate* chosen = choose(named->second, pdf)) record = chosen->record;
    }
    if (!record) record = spare.adopt(pdf);

    bool awaiting = false;
    if (record) {
      firstSeen_.erase(pdf.name);
    } else {
      Date seen = firstSeen_.try_emplace(pdf.name, now).first->second;
      awaiting = isUbiquitous_ && now.seconds - seen.seconds < recordGracePeriod;
    }

    const std::string stem = pdf.name.substr(0, pdf.name.size() - 4);
    StoredDocument d;
    d.id = record ? record->id : uuidDerivedFromFilename(pdf.name);
    d.name = nfcName(stem);
    d.date = record ? record->date : pdf.created.value_or(kEarliestDate);
    d.pageCount = record ? record->pageCount : countPages(pdf);
    d.url = root_ / "Documents" / pdf.name;
    if (!isUbiquitous_) {
      d.availability = StoredDocument::Availability::deviceOnly();
    } else if (pdf.isDownloaded && pdf.isUploaded) {
      d.availability = StoredDocument::Availability::synced();
    } else if (pdf.transferError) {
      d.availability = StoredDocument::Availability::failed(*pdf.transferError);
    } else if (!pdf.isDownloaded) {
      d.availability = StoredDocument::Availability::inCloud();
    } else if (pdf.isUploading) {
      d.availability = StoredDocument::Availability::uploading();
    } else {
      d.availability = StoredDocument::Availability::waitingToUpload();
    }
    if (record && record->nameChosen) {
      d.isNamedByUser = *record->nameChosen;
    } else if (naming::isDefaultName(stem)) {
      d.isNamedByUser = false;
    } else {
      d.isNamedByUser = record ? record->namedByUser.value_or(true) : true;
    }
    d.hasRecord = record.has_value();
    d.isAwaitingRecord = awaiting;
    if (record) {
      d.sentToAgent = std::move(record->sentToAgent);
      d.insight = std::move(record->insight);
      d.originalName = std::move(record->originalName);
    }
    docs.push_back(std::move(d));
  }

  std::stable_sort(docs.begin(), docs.end(), [](const StoredDocument& a, const StoredDocument& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.name > b.name;
  });
  return docs;
}

std::map<Uuid, std::string> DocumentLibrary::texts(const std::vector<Uuid>& ids) {
  std::lock_guard lock(mutex_);
  return textsLocked(ids);
}

std::optional<std::string> DocumentLibrary::text(const Uuid& id) {
  std::lock_guard lock(mutex_);
  std::map<Uuid, std::string> found = textsLocked({id});
  auto it = found.find(id);
  if (it == found.end()) return std::nullopt;
  return std::move(it->second);
}

std::map<Uuid, std::string> DocumentLibrary::textsLocked(const std::vector<Uuid>& ids) {
  std::unordered_map<std::string, FileEntry> entries;
  for (FileEntry& e : listing(root_ / "Records")) {
    std::string name = e.name;
    entries.try_emplace(std::move(name), std::move(e));  // the first listed wins
  }
  std::map<Uuid, std::string> result;
  for (const Uuid& id : ids) {
    const std::string name = id.toString() + ".txt";
    auto entry = entries.find(name);
    if (entry == entries.end()) continue;
    const fs::path url = root_ / "Records" / name;
    std::optional<std::string> text;
    if (entry->second.isDownloaded) text = fileSystem_->read(url);
    if (text && text::isValidUtf8(*text)) {
      result[id] = std::move(*text);
    } else if (isUbiquitous_) {
      requestDownload(url);
    }
  }
  return result;
}

bool DocumentLibrary::recordsComplete() const {
  std::lock_guard lock(mutex_);
  return recordsComplete_;
}

StoredDocument DocumentLibrary::settled(const Uuid& id) {
  std::lock_guard lock(mutex_);
  return settledLocked(id);
}

StoredDocument DocumentLibrary::settledLocked(const Uuid& id) {
  for (StoredDocument& d : documentsLocked()) {
    if (d.id != id) continue;
    if (d.isAwaitingRecord) throw DocumentLibraryError::recordPending();
    return std::move(d);
  }
  throw DocumentLibraryError::notFound();
}

}  // namespace pendro
