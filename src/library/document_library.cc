#include "library/document_library.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "base/parallel.h"
#include "base/text.h"
#include "library/record_reader.h"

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

// Runs work(0) ... work(count - 1), spread over a few threads when there is
// enough to do. Reading and decoding thousands of record files is the bulk
// of a listing, and each file is independent of the others.
template <typename Work>
void forEachIndex(size_t count, Work work) {
  constexpr size_t kBatch = 64;
  const unsigned threads = count < 4 * kBatch ? 1 : std::min(4u, parallel::coreCount());
  parallel::forEachIndex(count, work, threads, kBatch);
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
    if (bySize_.empty() || !pdf.isDownloaded() || pdf.size() < 1) return std::nullopt;
    auto found = bySize_.find(pdf.size());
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
      if (choiceDerived != matchDerived ? choiceDerived : match->modified() > choice->modified()) {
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
  documentsFolder_ = root_ / "Documents";
  recordsFolder_ = root_ / "Records";
}

fs::path DocumentLibrary::FileEntry::url() const {
  return *folder_ / (isPlaceholder ? listedName_ : name);
}

const ResourceValues* DocumentLibrary::FileEntry::values() const {
  if (!loaded_) {
    if (std::optional<ResourceValues> v = fileSystem_->resourceValues(url())) {
      values_ = std::make_unique<ResourceValues>(std::move(*v));
    }
    loaded_ = true;
  }
  return values_.get();
}

bool DocumentLibrary::FileEntry::isDownloaded() const {
  if (isPlaceholder) return false;
  if (!hasCloudState_) return true;
  const ResourceValues* v = values();
  return v == nullptr || !v->downloadingStatus ||
         *v->downloadingStatus != DownloadingStatus::notDownloaded;
}

bool DocumentLibrary::FileEntry::isUploaded() const {
  const ResourceValues* v = hasCloudState_ ? values() : nullptr;
  return v != nullptr && v->isUploaded.value_or(false);
}

bool DocumentLibrary::FileEntry::isUploading() const {
  const ResourceValues* v = hasCloudState_ ? values() : nullptr;
  return v != nullptr && v->isUploading.value_or(false);
}

std::optional<std::string> DocumentLibrary::FileEntry::transferError() const {
  const ResourceValues* v = hasCloudState_ ? values() : nullptr;
  if (v == nullptr) return std::nullopt;
  if (v->uploadingError) return describe(*v->uploadingError);
  if (v->downloadingError) return describe(*v->downloadingError);
  return std::nullopt;
}

std::optional<Date> DocumentLibrary::FileEntry::created() const {
  const ResourceValues* v = values();
  return v != nullptr ? v->creationDate : std::nullopt;
}

std::optional<Date> DocumentLibrary::FileEntry::modified() const {
  const ResourceValues* v = values();
  return v != nullptr ? v->modificationDate : std::nullopt;
}

int64_t DocumentLibrary::FileEntry::size() const {
  const ResourceValues* v = values();
  return v != nullptr ? v->fileSize.value_or(0) : 0;
}

std::vector<DocumentLibrary::FileEntry> DocumentLibrary::listing(const fs::path& folder) const {
  return listing(folder, [](std::string_view) { return true; });
}

std::vector<DocumentLibrary::FileEntry> DocumentLibrary::listing(
    const fs::path& folder, bool (*wanted)(std::string_view name)) const {
  // Where cloud state exists it is needed for every entry, and one listing
  // gives it for all of them; elsewhere only the names are listed and the
  // few attributes needed are read entry by entry.
  const bool cloud = fileSystem_->hasCloudState();
  std::vector<FileEntry> out;
  // One listed name into an entry; false when it is skipped.
  auto add = [&](std::string& listedName, std::optional<ResourceValues>* values) {
    FileEntry f;
    if (text::startsWith(listedName, ".") && text::endsWith(listedName, ".icloud")) {
      f.isPlaceholder = true;
      f.name = listedName.size() > 8 ? listedName.substr(1, listedName.size() - 8) : std::string();
      if (!wanted(f.name)) return;
      f.listedName_ = std::move(listedName);
    } else if (text::startsWith(listedName, ".") || !wanted(listedName)) {
      return;
    } else {
      f.name = std::move(listedName);
    }
    f.folder_ = &folder;
    f.fileSystem_ = fileSystem_.get();
    f.hasCloudState_ = cloud;
    if (values != nullptr) {
      f.loaded_ = true;
      if (*values) f.values_ = std::make_unique<ResourceValues>(std::move(**values));
    }
    out.push_back(std::move(f));
  };
  if (cloud) {
    if (std::optional<std::vector<DirectoryEntry>> entries = fileSystem_->list(folder)) {
      out.reserve(entries->size());
      for (DirectoryEntry& e : *entries) add(e.name, &e.values);
    }
  } else if (std::optional<std::vector<std::string>> names = fileSystem_->listNames(folder)) {
    out.reserve(names->size());
    for (std::string& name : *names) add(name, nullptr);
  }
  return out;
}

void DocumentLibrary::ensureDirectories() {
  fileSystem_->createDirectories(documentsFolder_);
  fileSystem_->createDirectories(recordsFolder_);
}

void DocumentLibrary::requestDownload(const fs::path& path) {
  fileSystem_->startDownloading(path);  // a refusal shows in a later listing
}

DocumentLibrary::RecordMap DocumentLibrary::loadRecords() {
  bool complete = true;
  RecordMap result;
  auto isRecordFile = [](std::string_view name) { return text::endsWith(name, ".json"); };
  for (FileEntry& entry : listing(recordsFolder_, isRecordFile)) {
    if (!entry.isDownloaded()) {
      if (isUbiquitous_) requestDownload(entry.url());
      complete = false;
      continue;
    }
    result.files.push_back(std::move(entry));
  }
  recordsComplete_ = complete;

  // Each file is decoded straight into its candidate.
  result.candidates.resize(result.files.size());
  std::vector<char> decoded(result.files.size(), 0);
  ReadRules rules;
  rules.maximumBytes = kMaximumRecordBytes;
  rules.confinedTo = root_;
  std::unique_ptr<FolderReader> reader = fileSystem_->folderReader(recordsFolder_, rules);
  forEachIndex(result.files.size(), [&](size_t i) {
    thread_local std::string bytes;
    try {
      if (reader->read(result.files[i].name, bytes) != ReadResult::whole) return;
      Candidate& c = result.candidates[i];
      if (!recordreader::readPlainRecord(bytes, c.record)) {
        std::optional<DocumentRecord> general = decodeRecord(bytes);
        if (!general) return;
        c.record = std::move(*general);
      }
      c.key = nfcName(c.record.filename);
      decoded[i] = 1;
    } catch (const std::exception&) {
      // Out of memory over one odd file: that file is no record.
    }
    if (bytes.capacity() > (1 << 20)) bytes = std::string();  // keep no huge buffer
  });
  for (size_t i = 0; i < result.candidates.size(); ++i) {
    if (!decoded[i]) continue;
    Candidate& c = result.candidates[i];
    c.file = &result.files[i];
    auto [slot, added] = result.byKey.try_emplace(c.key);
    if (added) result.keys.push_back(c.key);
    slot->second.push_back(&c);
  }
  return result;
}

DocumentLibrary::Candidate* DocumentLibrary::choose(const std::vector<Candidate*>& candidates,
                                                    const FileEntry& pdf) {
  if (candidates.empty()) return nullptr;
  if (candidates.size() == 1) return candidates.front();
  const bool sizeKnown = pdf.isDownloaded() && pdf.size() > 0;
  // > 0 when a ranks above b.
  auto compare = [&](const Candidate& a, const Candidate& b) {
    if (sizeKnown) {
      bool aFits = !a.record.byteCount || *a.record.byteCount == pdf.size();
      bool bFits = !b.record.byteCount || *b.record.byteCount == pdf.size();
      if (aFits != bFits) return aFits ? 1 : -1;
    }
    bool aDerived = hasDerivedId(a.record);
    bool bDerived = hasDerivedId(b.record);
    if (aDerived != bDerived) return aDerived ? -1 : 1;
    if (a.modified() != b.modified()) return a.modified() > b.modified() ? 1 : -1;
    return 0;
  };
  Candidate* best = candidates.front();
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (compare(*candidates[i], *best) > 0) best = candidates[i];
  }
  return best;
}

int64_t DocumentLibrary::countPages(const FileEntry& pdf) {
  if (!pdf.isDownloaded()) return 0;
  std::string key = pdf.name + "|" + std::to_string(pdf.size());
  auto cached = pageCountCache_.find(key);
  if (cached != pageCountCache_.end()) return cached->second;
  int64_t pages = fileSystem_->pdfPageCount(pdf.url()).value_or(0);
  pageCountCache_.emplace(std::move(key), pages);
  return pages;
}

std::vector<StoredDocument> DocumentLibrary::documents() {
  std::lock_guard lock(mutex_);
  return documentsLocked();
}

std::vector<StoredDocument> DocumentLibrary::documentsLocked() {
  ensureDirectories();
  // The PDFs are listed while the records are read: both folders are read
  // anew on every call, and neither waits for the other.
  std::vector<FileEntry> pdfs;
  bool listed = false;
  auto listPdfs = [&] {
    try {
      pdfs = listing(documentsFolder_, hasPdfExtension);
      listed = true;
    } catch (const std::exception&) {
      // Listed again below.
    }
  };
  std::thread lister;
  try {
    lister = std::thread(listPdfs);
  } catch (const std::system_error&) {
    listPdfs();
  }
  RecordMap records = loadRecords();
  if (lister.joinable()) lister.join();
  if (!listed) pdfs = listing(documentsFolder_, hasPdfExtension);
  const Date now = clock_();

  // How many PDFs go by each name: a record chosen by one PDF only is
  // handed over instead of copied.
  std::vector<std::string> keys;
  keys.reserve(pdfs.size());
  std::unordered_map<std::string_view, int> pdfsNamed;
  for (const FileEntry& pdf : pdfs) {
    keys.push_back(nfcName(pdf.name));
    ++pdfsNamed[keys.back()];
  }
  Spare spare;
  for (std::string_view key : records.keys) {
    if (pdfsNamed.count(key) != 0) continue;
    for (const Candidate* c : records.byKey.at(key)) spare.add(*c);
  }

  // First the record of every PDF, then the documents in their order.
  struct Found {
    DocumentRecord* record = nullptr;  // chosen, or adopted (then in `adopted`)
    bool handOver = false;             // the record is this PDF's alone
    bool awaiting = false;
    Date date;
    std::string name;
    int64_t pages = 0;  // counted, without a record
  };
  std::vector<Found> found(pdfs.size());
  std::vector<std::unique_ptr<DocumentRecord>> adopted;
  for (size_t p = 0; p < pdfs.size(); ++p) {
    const FileEntry& pdf = pdfs[p];
    Found& f = found[p];
    if (isUbiquitous_ && !pdf.isDownloaded()) requestDownload(pdf.url());
    auto named = records.byKey.find(keys[p]);
    if (named != records.byKey.end()) {
      if (Candidate* chosen = choose(named->second, pdf)) {
        f.record = &chosen->record;
        f.handOver = pdfsNamed[keys[p]] == 1;
      }
    }
    if (f.record == nullptr) {
      if (std::optional<DocumentRecord> record = spare.adopt(pdf)) {
        adopted.push_back(std::make_unique<DocumentRecord>(std::move(*record)));
        f.record = adopted.back().get();
        f.handOver = true;
      }
    }
    if (f.record != nullptr) {
      firstSeen_.erase(pdf.name);
      f.date = f.record->date;
    } else {
      Date seen = firstSeen_.try_emplace(pdf.name, now).first->second;
      f.awaiting = isUbiquitous_ && now.seconds - seen.seconds < recordGracePeriod;
      f.date = pdf.created().value_or(kEarliestDate);
      f.pages = countPages(pdf);
    }
    f.name = nfcName(std::string_view(pdf.name).substr(0, pdf.name.size() - 4));
  }

  // Newest first; equal dates by name, descending.
  std::vector<size_t> order(pdfs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (found[a].date != found[b].date) return found[a].date > found[b].date;
    return found[a].name > found[b].name;
  });

  // Made on this thread: the documents' memory is then this thread's, which
  // the caller frees fastest.
  std::vector<StoredDocument> docs;
  docs.reserve(pdfs.size());
  for (size_t p : order) {
    const FileEntry& pdf = pdfs[p];
    Found& f = found[p];
    DocumentRecord* record = f.record;
    const std::string_view stem = std::string_view(pdf.name).substr(0, pdf.name.size() - 4);
    StoredDocument& d = docs.emplace_back();
    d.id = record ? record->id : uuidDerivedFromFilename(pdf.name);
    d.name = std::move(f.name);
    d.date = f.date;
    d.pageCount = record ? record->pageCount : f.pages;
    d.url = fs::path(documentsFolder_.native() + '/' + pdf.name);
    d.availability = availability(pdf);
    if (record && record->nameChosen) {
      d.isNamedByUser = *record->nameChosen;
    } else if (naming::isDefaultName(stem)) {
      d.isNamedByUser = false;
    } else {
      d.isNamedByUser = record ? record->namedByUser.value_or(true) : true;
    }
    d.hasRecord = record != nullptr;
    d.isAwaitingRecord = f.awaiting;
    if (record && f.handOver) {
      d.sentToAgent = std::move(record->sentToAgent);
      d.insight = std::move(record->insight);
      d.originalName = std::move(record->originalName);
    } else if (record) {
      d.sentToAgent = record->sentToAgent;
      d.insight = record->insight;
      d.originalName = record->originalName;
    }
  }
  return docs;
}

StoredDocument::Availability DocumentLibrary::availability(const FileEntry& pdf) const {
  using Availability = StoredDocument::Availability;
  if (!isUbiquitous_) return Availability::deviceOnly();
  // Synced wins even over a reported transfer error.
  if (pdf.isDownloaded() && pdf.isUploaded()) return Availability::synced();
  if (std::optional<std::string> error = pdf.transferError()) {
    return Availability::failed(std::move(*error));
  }
  if (!pdf.isDownloaded()) return Availability::inCloud();
  if (pdf.isUploading()) return Availability::uploading();
  return Availability::waitingToUpload();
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
  auto isText = [](std::string_view name) { return text::endsWith(name, ".txt"); };
  for (FileEntry& e : listing(recordsFolder_, isText)) {
    std::string name = e.name;
    entries.try_emplace(std::move(name), std::move(e));  // the first listed wins
  }
  // The texts on the device are read together (a search reads all of them),
  // then taken in the order of the ids.
  std::vector<std::string> names(ids.size());
  std::vector<const FileEntry*> listed(ids.size(), nullptr);
  std::vector<std::optional<std::string>> texts(ids.size());
  std::vector<size_t> toRead;
  for (size_t i = 0; i < ids.size(); ++i) {
    names[i] = ids[i].toString() + ".txt";
    auto entry = entries.find(names[i]);
    if (entry == entries.end()) continue;
    listed[i] = &entry->second;
    if (entry->second.isDownloaded()) toRead.push_back(i);
  }
  ReadRules rules;
  rules.maximumBytes = kMaximumTextBytes;
  rules.takePartOfLonger = true;
  rules.confinedTo = root_;
  std::unique_ptr<FolderReader> reader = fileSystem_->folderReader(recordsFolder_, rules);
  forEachIndex(toRead.size(), [&](size_t k) {
    size_t i = toRead[k];
    try {
      std::string content;
      const ReadResult read = reader->read(names[i], content);
      if (read == ReadResult::part) content.resize(text::completeUtf8Length(content));
      if (read != ReadResult::unreadable && text::isValidUtf8(content)) {
        texts[i] = std::move(content);
      }
    } catch (const std::exception&) {
      // Out of memory over one huge file: no text.
    }
  });
  std::map<Uuid, std::string> result;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (listed[i] == nullptr) continue;
    if (texts[i]) {
      result[ids[i]] = std::move(*texts[i]);
    } else if (isUbiquitous_) {
      requestDownload(recordsFolder_ / names[i]);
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
