#include "library/library_index.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "base/parallel.h"
#include "base/text.h"
#include "library/catalogue_cache.h"
#include "library/record_reader.h"
#include "library/search_text.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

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

// The plain name of a listed entry, or none for a hidden one; a placeholder
// ".<name>.icloud" stands for <name>.
std::optional<std::string_view> entryName(std::string_view listed, bool& isPlaceholder) {
  isPlaceholder = false;
  if (text::startsWith(listed, ".") && text::endsWith(listed, ".icloud")) {
    isPlaceholder = true;
    return listed.size() > 8 ? listed.substr(1, listed.size() - 8) : std::string_view();
  }
  if (text::startsWith(listed, ".")) return std::nullopt;
  return listed;
}

// The id of a name "<id><suffix>" with the id in its usual (upper-case)
// form; none for any other name. Checked at every file of a listing, so
// without an allocation.
std::optional<Uuid> canonicalId(std::string_view name, std::string_view suffix) {
  if (name.size() != 36 + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  std::optional<Uuid> id = Uuid::parse(name.substr(0, 36));
  char written[36];
  if (!id) return std::nullopt;
  id->format(written);
  if (std::string_view(written, 36) != name.substr(0, 36)) return std::nullopt;
  return id;
}

// The name of the text file of `id`, written into `buffer`.
std::string_view textName(const Uuid& id, char (&buffer)[40]) {
  id.format(buffer);
  std::memcpy(buffer + 36, ".txt", 4);
  return std::string_view(buffer, 40);
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether a file read at `readAt` (ns since the Unix epoch) changed so
// shortly before that a second change may have kept its stamp: within a
// tick of the file system's clock, on a file system that keeps times to
// the second within two seconds. A time far in the future (another
// machine's clock) is no such case: any write here gives an earlier one.
bool isRacy(const FileStamp& stamp, int64_t readAt) {
  constexpr int64_t kSecond = 1000000000;
  const bool coarse = stamp.modifiedNs % kSecond == 0 && stamp.changedNs % kSecond == 0;
  const int64_t window = static_cast<int64_t>(
      (coarse ? LibraryIndex::kRacySeconds : LibraryIndex::kRacyFineSeconds) * 1e9);
  for (int64_t t : {stamp.modifiedNs, stamp.changedNs}) {
    if (readAt - t < window && t - readAt < window) return true;
  }
  return false;
}

// File names are compared in canonical composition; most are plain ASCII,
// which is composed already.
std::string nfcName(std::string_view name) {
  return isAscii(name) ? std::string(name) : text::nfc(name);
}

// A record file decoded: the fast reader first, the general decoder when
// it is unsure.
std::optional<DocumentRecord> decode(const std::string& bytes) {
  DocumentRecord record;
  if (recordreader::readPlainRecord(bytes, record)) return record;
  return decodeRecord(bytes);
}

LibraryIndex::RecordSummary summarize(const DocumentRecord& r) {
  LibraryIndex::RecordSummary s;
  s.id = r.id;
  s.key = nfcName(r.filename);
  s.date = r.date;
  s.pageCount = r.pageCount;
  s.byteCount = r.byteCount;
  if (r.insight) {
    s.hasInsight = true;
    s.category = r.insight->category;
    s.documentDate = r.insight->documentDate;
    if (r.insight->facts) s.deadlines = r.insight->facts->deadlines;
  }
  return s;
}

bool sameSummary(const LibraryIndex::RecordSummary& a, const LibraryIndex::RecordSummary& b) {
  return a.id == b.id && a.key == b.key && a.date == b.date && a.pageCount == b.pageCount &&
         a.byteCount == b.byteCount && a.hasInsight == b.hasInsight && a.category == b.category &&
         a.documentDate == b.documentDate && a.deadlines == b.deadlines;
}

ReadRules recordRules(const fs::path& root) {
  ReadRules rules;
  rules.maximumBytes = LibraryIndex::kMaximumRecordBytes;
  rules.confinedTo = root;
  return rules;
}

ReadRules textRules(const fs::path& root) {
  ReadRules rules;
  rules.maximumBytes = LibraryIndex::kMaximumTextBytes;
  rules.takePartOfLonger = true;
  rules.confinedTo = root;
  return rules;
}

}  // namespace

// A record file as the index knows it.
struct LibraryIndex::RecordFile {
  // Its name: "<nameId>.json" when `canonical` (nearly always), else
  // `otherName`.
  Uuid nameId;
  bool canonical = false;
  std::string otherName;
  std::unique_ptr<ResourceValues> values;  // from a listing with attributes
  // The file as last read; none before the first read, or where the file
  // system gives no stamps.
  std::optional<FileStamp> stamp;
  bool unsettled = true;                 // read again at every refresh
  bool toRead = true;                    // read at this refresh
  bool checkStamp = false;               // read at this refresh only when its stamp changed
  std::optional<RecordSummary> summary;  // none: no record
  uint64_t tag = 0;
  uint64_t tagGeneration = 0;

  std::string name() const {
    char buffer[kNameBytes];
    return std::string(name(buffer));
  }
  // The name, written into `buffer` when it is the usual one.
  static constexpr size_t kNameBytes = 41;
  std::string_view name(char (&buffer)[kNameBytes]) const {
    if (!canonical) return otherName;
    nameId.format(buffer);
    std::memcpy(buffer + 36, ".json", 5);
    return std::string_view(buffer, kNameBytes);
  }
  bool hasName(std::string_view name) const {
    char buffer[kNameBytes];
    return this->name(buffer) == name;
  }
};

// Records whose file name matches no listed PDF: they may belong to a PDF
// that was renamed on another device, recognisable by its byte count. Each
// record is adopted by one PDF at most.
class LibraryIndex::Spare {
 public:
  explicit Spare(const LibraryIndex& index) : index_(index) {}

  void add(int32_t record) {
    size_t slot = candidates_.size();
    candidates_.push_back(record);
    const RecordSummary& s = *index_.records_[record].summary;
    if (s.byteCount) bySize_[*s.byteCount].push_back(slot);
    byId_[s.id].push_back(slot);
  }

  // The record to adopt for `pdf`; every spare record of the same id
  // leaves the spare set.
  int32_t adopt(const ListedFile& pdf) {
    if (bySize_.empty() || !pdf.isDownloaded(index_) || pdf.size(index_) < 1) return -1;
    auto found = bySize_.find(pdf.size(index_));
    if (found == bySize_.end()) return -1;
    int32_t choice = -1;
    for (size_t slot : found->second) {
      if (taken_.count(slot) != 0) continue;
      const int32_t match = candidates_[slot];
      if (choice < 0) {
        choice = match;
        continue;
      }
      // A record with an independent id wins over one whose id hangs on a
      // file name; otherwise the later written one.
      bool choiceDerived = index_.records_[choice].summary->hasDerivedId();
      bool matchDerived = index_.records_[match].summary->hasDerivedId();
      if (choiceDerived != matchDerived ? choiceDerived
                                        : index_.modified(index_.records_[match]) >
                                              index_.modified(index_.records_[choice])) {
        choice = match;
      }
    }
    if (choice < 0) return -1;
    for (size_t slot : byId_[index_.records_[choice].summary->id]) taken_.insert(slot);
    return choice;
  }

 private:
  const LibraryIndex& index_;
  std::vector<int32_t> candidates_;
  std::unordered_map<int64_t, std::vector<size_t>> bySize_;
  std::unordered_map<Uuid, std::vector<size_t>> byId_;
  std::unordered_set<size_t> taken_;
};

// --- ListedFile.

fs::path LibraryIndex::ListedFile::url(const LibraryIndex& index) const {
  return index.documentsFolder_ / listedName();
}

std::string LibraryIndex::ListedFile::listedName() const {
  return isPlaceholder ? "." + name + ".icloud" : name;
}

const ResourceValues* LibraryIndex::ListedFile::values(const LibraryIndex& index) const {
  if (!loaded_) {
    const fs::path path = url(index);
    values_.reset();
    if (std::optional<ResourceValues> v = index.fileSystem_.resourceValues(path)) {
      values_ = std::make_unique<ResourceValues>(std::move(*v));
    }
    if (!index.cloud()) {
      std::optional<FileStamp> stamp = index.fileSystem_.stamp(path);
      unsettled_ = stamp && stamp->mayChangeUnseen();
    }
    loaded_ = true;
  }
  return values_.get();
}

bool LibraryIndex::ListedFile::isDownloaded(const LibraryIndex& index) const {
  if (isPlaceholder) return false;
  if (!index.cloud()) return true;
  const ResourceValues* v = values(index);
  return v == nullptr || !v->downloadingStatus ||
         *v->downloadingStatus != DownloadingStatus::notDownloaded;
}

bool LibraryIndex::ListedFile::isUploaded(const LibraryIndex& index) const {
  const ResourceValues* v = index.cloud() ? values(index) : nullptr;
  return v != nullptr && v->isUploaded.value_or(false);
}

bool LibraryIndex::ListedFile::isUploading(const LibraryIndex& index) const {
  const ResourceValues* v = index.cloud() ? values(index) : nullptr;
  return v != nullptr && v->isUploading.value_or(false);
}

std::optional<std::string> LibraryIndex::ListedFile::transferError(
    const LibraryIndex& index) const {
  const ResourceValues* v = index.cloud() ? values(index) : nullptr;
  if (v == nullptr) return std::nullopt;
  if (v->uploadingError) return describe(*v->uploadingError);
  if (v->downloadingError) return describe(*v->downloadingError);
  return std::nullopt;
}

std::optional<Date> LibraryIndex::ListedFile::created(const LibraryIndex& index) const {
  const ResourceValues* v = values(index);
  return v != nullptr ? v->creationDate : std::nullopt;
}

std::optional<Date> LibraryIndex::ListedFile::modified(const LibraryIndex& index) const {
  const ResourceValues* v = values(index);
  return v != nullptr ? v->modificationDate : std::nullopt;
}

int64_t LibraryIndex::ListedFile::size(const LibraryIndex& index) const {
  const ResourceValues* v = values(index);
  return v != nullptr ? v->fileSize.value_or(0) : 0;
}

// --- LibraryIndex.

std::optional<std::string> LibraryIndex::pdfSha256(const Document& d) const {
  const ListedFile& file = pdf(d);
  if (file.isPlaceholder) return std::nullopt;
  const fs::path path = file.url(*this);
  std::optional<FileStamp> stamp = fileSystem_.stamp(path);
  if (!stamp) return std::nullopt;
  {
    std::lock_guard lock(digestMutex_);
    auto it = digests_.find(file.name);
    if (it != digests_.end() && it->second.stamp == *stamp) return it->second.sha256;
  }
  std::optional<std::string> bytes = fileSystem_.read(path);
  if (!bytes) return std::nullopt;
  std::string digest = sha256Hex(*bytes);
  // A file changed while it was read is summed again next time.
  if (fileSystem_.stamp(path) == stamp) {
    std::lock_guard lock(digestMutex_);
    digests_[file.name] = {*stamp, digest};
  }
  return digest;
}

std::vector<std::string> LibraryIndex::entryNames(FileSystem& fileSystem, const fs::path& folder) {
  std::vector<std::string> out;
  if (std::optional<std::vector<std::string>> names = fileSystem.listNames(folder)) {
    for (const std::string& listed : *names) {
      bool isPlaceholder = false;
      if (std::optional<std::string_view> name = entryName(listed, isPlaceholder)) {
        out.emplace_back(*name);
      }
    }
  }
  return out;
}

LibraryIndex::LibraryIndex(fs::path root, bool isUbiquitous, FileSystem& fileSystem)
    : root_(std::move(root)),
      documentsFolder_(root_ / "Documents"),
      recordsFolder_(root_ / "Records"),
      isUbiquitous_(isUbiquitous),
      fileSystem_(fileSystem) {}

LibraryIndex::~LibraryIndex() = default;

bool LibraryIndex::cloud() const { return fileSystem_.hasCloudState(); }

void LibraryIndex::requestDownload(const fs::path& path) const {
  fileSystem_.startDownloading(path);  // a refusal shows in a later listing
}

Date LibraryIndex::modified(const RecordFile& file) const {
  // Where the listing gives attributes, they say when the file changed;
  // elsewhere the stamp of the read says it without another call.
  if (!cloud() && file.stamp) return file.stamp->modified();
  if (file.values && file.values->modificationDate) return *file.values->modificationDate;
  if (cloud()) return kEarliestDate;
  std::optional<ResourceValues> v = fileSystem_.resourceValues(recordsFolder_ / file.name());
  return v && v->modificationDate ? *v->modificationDate : kEarliestDate;
}

void LibraryIndex::refresh(const Request& request) {
  ++generation_;
  fullRecords_.clear();
  {
    // Before any new listing: the positions are those of the last one.
    std::lock_guard lock(changedMutex_);
    for (int32_t r : changedRecords_) {
      if (static_cast<size_t>(r) < records_.size()) records_[r].toRead = true;
    }
    changedRecords_.clear();
  }
  // Made anew each time: a reader holds the folder it opened, and the
  // folder may have been replaced since.
  recordReader_ = fileSystem_.folderReader(recordsFolder_, recordRules(root_));
  textReader_ = fileSystem_.folderReader(recordsFolder_, textRules(root_));
  // Cloud attributes change without the files changing: where there are
  // any, both folders are listed anew every time.
  bool everything = !primed_ || cloud() || !watch_;
  FolderWatch::Changes changes;
  if (!everything) {
    changes = watch_->changes();
    everything = changes.everything;
  }
  bool changed = everything;
  // The PDFs are listed on a thread of their own while the records are
  // listed and read; nothing of either waits for the other.
  // (Joined when it goes out of scope, also when the records' side throws.)
  bool documentsListed = false;
  std::jthread documentsLister;
  if (everything) {
    fileSystem_.createDirectories(documentsFolder_);
    fileSystem_.createDirectories(recordsFolder_);
    // Watched before the listing, so that no change in between is missed.
    if (!watch_ && watchFolders_ && !cloud())
      watch_ = fileSystem_.watch(root_, {"Documents", "Records"});
    try {
      documentsLister = std::jthread([&] {
        try {
          relistDocuments();
          documentsListed = true;
        } catch (const std::exception&) {
          // Listed again below.
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: listed below.
    }
    relistRecords();
    if (!primed_ && cache_ && !cloud()) takeFromCache();
    for (RecordFile& f : records_) f.checkStamp = !f.toRead;
  } else {
    const FolderWatch::Folder& documents = changes.folders[0];
    const FolderWatch::Folder& records = changes.folders[1];
    if (documents.listingChanged) {
      relistDocuments();
    } else if (!documents.names.empty()) {
      // A PDF's attributes changed: they are read again when needed.
      std::unordered_set<std::string> names(documents.names.begin(), documents.names.end());
      for (ListedFile& pdf : pdfs_) {
        if (names.count(pdf.listedName()) != 0) pdf.loaded_ = false;
      }
    }
    if (records.listingChanged) relistRecords();
    if (!records.names.empty()) {
      std::unordered_set<std::string> names(records.names.begin(), records.names.end());
      for (RecordFile& f : records_) {
        if (names.count(f.name()) != 0) f.toRead = true;
      }
    }
    changed = !documents.names.empty() || documents.listingChanged || records.listingChanged;
    for (ListedFile& pdf : pdfs_) {
      if (!pdf.valuesUnsettled()) continue;
      pdf.loaded_ = false;
      changed = true;
    }
  }
  std::vector<uint32_t> positions;
  for (uint32_t i = 0; i < records_.size(); ++i) {
    RecordFile& f = records_[i];
    if (request.keepRecords) f.toRead = true;
    if (f.unsettled && !f.toRead) f.checkStamp = true;
    if (f.toRead || f.checkStamp) positions.push_back(i);
  }
  if (request.keepRecords) fullRecords_.resize(records_.size());
  if (!positions.empty() && readRecords(positions, request)) changed = true;
  if (documentsLister.joinable()) documentsLister.join();
  if (everything && !documentsListed) relistDocuments();
  if (changed || !primed_) resolve();
  primed_ = true;
  if (cache_ && cacheStale_ && !cloud()) {
    saveCache();
    cacheStale_ = false;  // a cache that cannot be written is not tried at every call
  }
}

void LibraryIndex::useCache(std::unique_ptr<CatalogueCache> cache) { cache_ = std::move(cache); }

void LibraryIndex::takeFromCache() {
  // The file lists the records in the order of the listing it was saved
  // from, which a folder keeps while its entries stay: an entry is looked
  // for after the last one taken first, and by name only when it is not
  // there. Nothing is held but the entry at hand.
  std::unordered_map<Uuid, uint32_t> byId;
  std::unordered_map<std::string_view, uint32_t> byOtherName;
  bool indexed = false;
  auto position = [&](std::string_view name) -> std::optional<uint32_t> {
    if (!indexed) {
      indexed = true;
      byId.reserve(records_.size());
      for (uint32_t i = 0; i < records_.size(); ++i) {
        if (records_[i].canonical) {
          byId.try_emplace(records_[i].nameId, i);
        } else {
          byOtherName.try_emplace(records_[i].otherName, i);
        }
      }
    }
    if (std::optional<Uuid> id = canonicalId(name, ".json")) {
      auto found = byId.find(*id);
      if (found != byId.end()) return found->second;
    } else {
      auto found = byOtherName.find(name);
      if (found != byOtherName.end()) return found->second;
    }
    return std::nullopt;
  };
  size_t next = 0, given = 0, taken = 0;
  const bool whole = cache_->load([&](CatalogueCache::Entry& e) {
    ++given;
    std::optional<uint32_t> at;
    if (next < records_.size() && records_[next].hasName(e.name)) {
      at = static_cast<uint32_t>(next);
    } else {
      at = position(e.name);
    }
    if (!at) return;
    RecordFile& f = records_[*at];
    if (!f.toRead || f.stamp) return;  // taken once
    next = *at + 1;
    f.stamp = e.stamp;
    f.summary = std::move(e.summary);
    f.unsettled = false;  // checked against its stamp below
    f.toRead = false;
    ++taken;
  });
  if (!whole) {
    // A file whose sum fits but whose entries do not: none of it counts.
    for (RecordFile& f : records_) {
      f.stamp.reset();
      f.summary.reset();
      f.unsettled = f.toRead = true;
    }
    cacheStale_ = true;
    return;
  }
  cacheStale_ = taken != given;
}

void LibraryIndex::saveCache() const {
  // Only files whose stamp stands for their content: not those read
  // through links, nor those read right after a change.
  std::vector<CatalogueCache::Entry> entries;
  entries.reserve(records_.size());
  for (const RecordFile& f : records_) {
    if (!f.stamp || f.unsettled || f.toRead) continue;
    entries.push_back({f.name(), *f.stamp, f.summary});
  }
  cache_->save(entries);
}

bool LibraryIndex::list(
    const fs::path& folder,
    const std::function<void(std::string_view name, std::optional<ResourceValues>*)>& add) {
  if (!cloud())
    return fileSystem_.forEachName(folder, [&](std::string_view n) { add(n, nullptr); });
  std::optional<std::vector<DirectoryEntry>> entries = fileSystem_.list(folder);
  if (!entries) return false;
  for (DirectoryEntry& e : *entries) add(e.name, &e.values);
  return true;
}

void LibraryIndex::relistDocuments() {
  pdfs_.clear();
  composedNames_.clear();
  list(documentsFolder_, [&](std::string_view listed, std::optional<ResourceValues>* values) {
    bool isPlaceholder = false;
    std::optional<std::string_view> name = entryName(listed, isPlaceholder);
    if (!name || !hasPdfExtension(*name)) return;
    ListedFile& f = pdfs_.emplace_back();
    f.name = *name;
    f.isPlaceholder = isPlaceholder;
    if (values != nullptr) {
      f.loaded_ = true;
      if (*values) f.values_ = std::make_unique<ResourceValues>(std::move(**values));
    }
    if (isUbiquitous_ && !f.isDownloaded(*this)) requestDownload(f.url(*this));
  });
  pdfs_.shrink_to_fit();
  std::unordered_set<std::string_view> seen;
  repeatedNames_ = false;
  for (uint32_t p = 0; p < pdfs_.size(); ++p) {
    const std::string& name = pdfs_[p].name;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
    if (!isAscii(stem)) {
      std::string composed = text::nfc(stem);
      if (composed != stem) composedNames_.emplace(p, std::move(composed));
    }
    if (!seen.insert(name).second) repeatedNames_ = true;
  }
}

std::string_view LibraryIndex::name(const Document& d) const {
  if (!composedNames_.empty()) {
    auto composed = composedNames_.find(d.pdf);
    if (composed != composedNames_.end()) return composed->second;
  }
  const std::string& name = pdfs_[d.pdf].name;
  return std::string_view(name).substr(0, name.size() - 4);
}

void LibraryIndex::relistRecords() {
  // Entries that stay keep what was read of them.
  std::unordered_map<Uuid, RecordFile*> before;
  std::unordered_map<std::string, RecordFile*> beforeOther;
  before.reserve(records_.size());
  for (RecordFile& f : records_) {
    if (f.canonical) {
      before.emplace(f.nameId, &f);
    } else {
      beforeOther.emplace(f.otherName, &f);
    }
  }
  // The record files are gathered in a light list first and made entries
  // at once: the (larger) entries are neither moved as the list grows nor
  // left with room to spare.
  struct Listed {
    Uuid id;
    std::string otherName;  // empty: "<id>.json"
    std::unique_ptr<ResourceValues> values;
  };
  std::vector<Listed> names;
  names.reserve(records_.size());
  texts_.clear();
  bool complete = true;
  list(recordsFolder_, [&](std::string_view entry, std::optional<ResourceValues>* values) {
    bool isPlaceholder = false;
    std::optional<std::string_view> name = entryName(entry, isPlaceholder);
    if (!name) return;
    auto downloaded = [&] {
      if (isPlaceholder) return false;
      const ResourceValues* v = values != nullptr && *values ? &**values : nullptr;
      return v == nullptr || !v->downloadingStatus ||
             *v->downloadingStatus != DownloadingStatus::notDownloaded;
    };
    if (text::endsWith(*name, ".txt")) {
      if (std::optional<Uuid> id = canonicalId(*name, ".txt"))
        texts_.push_back({*id, downloaded()});
      return;
    }
    if (!text::endsWith(*name, ".json")) return;
    if (!downloaded()) {
      if (isUbiquitous_) requestDownload(recordsFolder_ / std::string(entry));
      complete = false;
      return;
    }
    Listed& l = names.emplace_back();
    if (std::optional<Uuid> id = canonicalId(*name, ".json")) {
      l.id = *id;
    } else {
      l.otherName = *name;
    }
    if (values != nullptr && *values)
      l.values = std::make_unique<ResourceValues>(std::move(**values));
  });
  std::vector<RecordFile> listed(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    RecordFile& f = listed[i];
    Listed& l = names[i];
    f.canonical = l.otherName.empty();
    f.nameId = l.id;
    f.otherName = std::move(l.otherName);
    RecordFile* old = nullptr;
    if (f.canonical) {
      auto it = before.find(f.nameId);
      if (it != before.end()) old = it->second, before.erase(it);
    } else {
      auto it = beforeOther.find(f.otherName);
      if (it != beforeOther.end()) old = it->second, beforeOther.erase(it);
    }
    if (old != nullptr) f = std::move(*old);
    if (old == nullptr) cacheStale_ = true;
    if (l.values) f.values = std::move(l.values);
  }
  if (!before.empty() || !beforeOther.empty()) cacheStale_ = true;
  records_ = std::move(listed);
  // The first listed text of each id counts.
  std::stable_sort(texts_.begin(), texts_.end(),
                   [](const TextFile& a, const TextFile& b) { return a.id < b.id; });
  texts_.erase(std::unique(texts_.begin(), texts_.end(),
                           [](const TextFile& a, const TextFile& b) { return a.id == b.id; }),
               texts_.end());
  texts_.shrink_to_fit();
  recordsComplete_ = complete;
}

bool LibraryIndex::needsReading(const RecordFile& f, bool checkStamp) const {
  if (!checkStamp || !f.stamp) return true;
  std::optional<FileStamp> now;
  char buffer[RecordFile::kNameBytes];
  const std::string_view name = f.name(buffer);
  if (!recordReader_->stamp(name, now)) now = fileSystem_.stamp(recordsFolder_ / name);
  return !now || *now != *f.stamp;
}

bool LibraryIndex::readRecords(const std::vector<uint32_t>& positions, const Request& request) {
  std::atomic<bool> anyChanged{false};
  std::atomic<bool> anyRead{false};
  parallel::forEachSmallItem(positions.size(), [&](size_t k) {
    RecordFile& f = records_[positions[k]];
    const bool checkStamp = f.checkStamp && !f.unsettled;
    const bool wasCacheable = f.stamp && !f.unsettled;
    f.toRead = f.checkStamp = false;
    if (!needsReading(f, checkStamp)) return;
    thread_local std::string bytes;
    std::optional<RecordSummary> summary;
    std::optional<FileStamp> stamp;
    const int64_t readAt = nowNanoseconds();
    try {
      char buffer[RecordFile::kNameBytes];
      if (recordReader_->read(f.name(buffer), bytes, &stamp) == ReadResult::whole) {
        if (std::optional<DocumentRecord> record = decode(bytes)) {
          summary = summarize(*record);
          if (request.tag) {
            f.tag = request.tag(*record);
            f.tagGeneration = generation_;
          }
          if (request.keepRecords) {
            fullRecords_[positions[k]] = std::make_unique<DocumentRecord>(std::move(*record));
          }
        }
      }
    } catch (const std::exception&) {
      // Out of memory over one odd file: that file is no record.
      summary.reset();
    }
    if (bytes.capacity() > (1 << 20)) bytes = std::string();  // keep no huge buffer
    const bool same = summary.has_value() == f.summary.has_value() &&
                      (!summary || sameSummary(*summary, *f.summary));
    if (!same) anyChanged = true;
    f.summary = std::move(summary);
    f.stamp = stamp;
    f.unsettled = !stamp || stamp->mayChangeUnseen() || isRacy(*stamp, readAt);
    // A file read at every call (through a link, just changed) is not
    // cached: it makes the cache stale only where it enters or leaves it.
    if (wasCacheable || !f.unsettled) anyRead = true;
  });
  if (anyRead) cacheStale_ = true;
  return anyChanged;
}

int32_t LibraryIndex::choose(const std::vector<int32_t>& candidates, const ListedFile& pdf) const {
  if (candidates.empty()) return -1;
  if (candidates.size() == 1) return candidates.front();
  const bool sizeKnown = pdf.isDownloaded(*this) && pdf.size(*this) > 0;
  // > 0 when a ranks above b.
  auto compare = [&](int32_t ia, int32_t ib) {
    const RecordSummary& a = *records_[ia].summary;
    const RecordSummary& b = *records_[ib].summary;
    if (sizeKnown) {
      bool aFits = !a.byteCount || *a.byteCount == pdf.size(*this);
      bool bFits = !b.byteCount || *b.byteCount == pdf.size(*this);
      if (aFits != bFits) return aFits ? 1 : -1;
    }
    if (a.hasDerivedId() != b.hasDerivedId()) return a.hasDerivedId() ? -1 : 1;
    Date ma = modified(records_[ia]), mb = modified(records_[ib]);
    if (ma != mb) return ma > mb ? 1 : -1;
    return 0;
  };
  int32_t best = candidates.front();
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (compare(candidates[i], best) > 0) best = candidates[i];
  }
  return best;
}

void LibraryIndex::resolve() {
  // The PDFs by their key (file name in NFC): a view of the name itself
  // unless it is not composed.
  std::vector<std::string> composedKeys;
  composedKeys.reserve(composedNames_.size());
  std::unordered_map<std::string_view, int32_t> pdfByKey;
  pdfByKey.reserve(pdfs_.size());
  std::vector<std::string_view> pdfKeys(pdfs_.size());
  for (uint32_t p = 0; p < pdfs_.size(); ++p) {
    const std::string& name = pdfs_[p].name;
    auto composed = composedNames_.find(p);
    if (composed != composedNames_.end()) {
      composedKeys.push_back(composed->second + name.substr(name.size() - 4));
      pdfKeys[p] = composedKeys.back();
    } else {
      pdfKeys[p] = name;
    }
    pdfByKey.try_emplace(pdfKeys[p], static_cast<int32_t>(p));
  }
  // The records naming each PDF, in listing order; the others are spare,
  // grouped by the file name they name, names in the order of their first
  // record.
  std::vector<std::vector<int32_t>> candidates(pdfs_.size());
  std::unordered_map<std::string_view, std::vector<int32_t>> unclaimed;
  std::vector<std::string_view> unclaimedKeys;
  for (int32_t r = 0; r < static_cast<int32_t>(records_.size()); ++r) {
    if (!records_[r].summary) continue;
    const std::string& key = records_[r].summary->key;
    auto pdf = pdfByKey.find(key);
    if (pdf != pdfByKey.end()) {
      candidates[pdf->second].push_back(r);
      continue;
    }
    auto [slot, added] = unclaimed.try_emplace(key);
    if (added) unclaimedKeys.push_back(key);
    slot->second.push_back(r);
  }
  Spare spare(*this);
  for (std::string_view key : unclaimedKeys) {
    for (int32_t r : unclaimed.at(key)) spare.add(r);
  }
  unclaimed.clear();

  std::vector<Document> docs(pdfs_.size());
  for (uint32_t p = 0; p < pdfs_.size(); ++p) {
    const ListedFile& pdf = pdfs_[p];
    Document& d = docs[p];
    d.pdf = p;
    // PDFs of one key (a placeholder beside its file) share the records.
    d.record = choose(candidates[pdfByKey.at(pdfKeys[p])], pdf);
    if (d.record < 0) {
      d.record = spare.adopt(pdf);
      d.adopted = d.record >= 0;
    }
    if (d.record >= 0) {
      const RecordSummary& s = *records_[d.record].summary;
      d.id = s.id;
      d.date = s.date;
      d.sortDate = s.documentDate.value_or(s.date);
    } else {
      d.id = uuidDerivedFromFilename(pdf.name);
      d.date = pdf.created(*this).value_or(kEarliestDate);
      d.sortDate = d.date;
    }
  }
  // Newest first; equal dates by name, descending; then listing order.
  std::stable_sort(docs.begin(), docs.end(), [&](const Document& a, const Document& b) {
    if (a.date != b.date) return a.date > b.date;
    return name(a) > name(b);
  });
  documents_ = std::move(docs);
  newestFirstValid_ = false;
  ++resolution_;
  byId_.resize(documents_.size());
  for (uint32_t i = 0; i < documents_.size(); ++i) byId_[i] = {documents_[i].id, i};
  std::sort(byId_.begin(), byId_.end());
}

const std::vector<uint32_t>& LibraryIndex::newestFirst() {
  if (!newestFirstValid_) {
    newestFirst_.resize(documents_.size());
    for (uint32_t i = 0; i < newestFirst_.size(); ++i) newestFirst_[i] = i;
    std::stable_sort(newestFirst_.begin(), newestFirst_.end(), [&](uint32_t a, uint32_t b) {
      return documents_[a].sortDate > documents_[b].sortDate;
    });
    newestFirstValid_ = true;
  }
  return newestFirst_;
}

std::optional<size_t> LibraryIndex::find(const Uuid& id) const {
  auto it = std::lower_bound(byId_.begin(), byId_.end(), std::pair<Uuid, uint32_t>(id, 0));
  if (it == byId_.end() || it->first != id) return std::nullopt;
  return it->second;
}

const LibraryIndex::RecordSummary* LibraryIndex::summary(const Document& d) const {
  return d.record >= 0 ? &*records_[d.record].summary : nullptr;
}

std::optional<uint64_t> LibraryIndex::tag(const Document& d) const {
  if (d.record < 0) return std::nullopt;
  const RecordFile& f = records_[d.record];
  if (f.tagGeneration != generation_) return std::nullopt;
  return f.tag;
}

std::optional<DocumentRecord> LibraryIndex::record(const Document& d) const {
  if (d.record < 0) return std::nullopt;
  std::optional<DocumentRecord> record;
  if (static_cast<size_t>(d.record) < fullRecords_.size() && fullRecords_[d.record]) {
    record = *fullRecords_[d.record];
  } else {
    // Read again: what is printed is the file as it is now, which must
    // still be the record the index placed.
    record = placedRecord(d, nullptr);
    if (!record) {
      // Read at the next refresh even if nothing reports the change (it
      // was made through another hard link of the file).
      std::lock_guard lock(changedMutex_);
      changedRecords_.push_back(d.record);
      throw Changed();
    }
  }
  if (d.adopted) record->filename = pdfs_[d.pdf].name;  // written with the next change only
  return record;
}

std::optional<DocumentRecord> LibraryIndex::placedRecord(const Document& d,
                                                         std::optional<FileStamp>* stamp) const {
  const RecordFile& f = records_[d.record];
  std::string bytes;
  if (recordReader_->read(f.name(), bytes, stamp) != ReadResult::whole) return std::nullopt;
  std::optional<DocumentRecord> record = decode(bytes);
  if (!record || !sameSummary(summarize(*record), *f.summary)) return std::nullopt;
  return record;
}

std::optional<std::string> LibraryIndex::text(const Uuid& id) const { return text(id, nullptr); }

std::optional<std::string> LibraryIndex::text(const Uuid& id,
                                              std::optional<FileStamp>* stamp) const {
  auto entry = std::lower_bound(texts_.begin(), texts_.end(), id,
                                [](const TextFile& t, const Uuid& id) { return t.id < id; });
  if (entry == texts_.end() || entry->id != id) return std::nullopt;
  char buffer[40];
  const std::string_view name = textName(id, buffer);
  if (entry->isDownloaded) {
    try {
      std::string content;
      const ReadResult read = textReader_->read(name, content, stamp);
      if (read == ReadResult::part) content.resize(text::completeUtf8Length(content));
      if (read != ReadResult::unreadable && text::isValidUtf8(content)) return content;
    } catch (const std::exception&) {
      // Out of memory over one huge file: no text.
    }
  }
  if (isUbiquitous_) requestDownload(recordsFolder_ / name);
  return std::nullopt;
}

// --- The search index.

bool LibraryIndex::textStamp(const Uuid& id, std::optional<FileStamp>& stamp) const {
  stamp.reset();
  auto entry = std::lower_bound(texts_.begin(), texts_.end(), id,
                                [](const TextFile& t, const Uuid& id) { return t.id < id; });
  if (entry == texts_.end() || entry->id != id) return true;  // no text
  char buffer[40];
  const std::string_view name = textName(id, buffer);
  if (!textReader_->stamp(name, stamp)) stamp = fileSystem_.stamp(recordsFolder_ / name);
  // A listed text without stamp may still be read: nothing can be told.
  return stamp.has_value();
}

std::optional<TrigramSignature> LibraryIndex::makeSignature(
    const Document& d, const std::optional<FileStamp>& record,
    const std::optional<FileStamp>& text) const {
  const int64_t readAt = nowNanoseconds();
  std::string analysis;
  if (const RecordSummary* s = summary(d); s && s->hasInsight) {
    std::optional<FileStamp> stamp;
    std::optional<DocumentRecord> r = placedRecord(d, &stamp);
    if (!r || stamp != record || !r->insight) return std::nullopt;
    analysis = analysisSearchText(*r->insight);
  }
  std::optional<FileStamp> stamp;
  std::optional<std::string> content = this->text(d.id, &stamp);
  if (stamp != text || (text && isRacy(*text, readAt))) return std::nullopt;
  return TrigramSignature::of({analysis, content ? searchForm(*content) : std::string()});
}

bool LibraryIndex::mayContain(const Document& d, const std::vector<std::string_view>& words) const {
  if (!cache_ || cloud() || words.empty()) return true;
  // The files as they are now; a file that may change unseen has no
  // signature to be trusted.
  std::optional<FileStamp> record;
  if (d.record >= 0) {
    const RecordFile& f = records_[d.record];
    if (!f.stamp || f.unsettled) return true;
    record = f.stamp;
  }
  std::optional<FileStamp> text;
  if (!textStamp(d.id, text) || (text && text->mayChangeUnseen())) return true;
  auto holds = [&](const TrigramSignature& signature) {
    return std::all_of(words.begin(), words.end(),
                       [&](std::string_view w) { return signature.mayContain(w); });
  };
  {
    std::lock_guard lock(signatureMutex_);
    if (!signaturesLoaded_) {
      signaturesLoaded_ = true;
      // Kept as read, in one array: a table by id would double the memory.
      if (std::optional<std::vector<SignatureEntry>> entries = cache_->loadSignatures()) {
        savedSignatures_ = std::move(*entries);
        auto byId = [](const SignatureEntry& a, const SignatureEntry& b) { return a.id < b.id; };
        if (!std::is_sorted(savedSignatures_.begin(), savedSignatures_.end(), byId))
          std::sort(savedSignatures_.begin(), savedSignatures_.end(), byId);
      }
    }
    const SignatureEntry* found = findSignature(d.id);
    if (found != nullptr && found->record == record && found->text == text)
      return holds(found->signature);
  }
  std::optional<TrigramSignature> made;
  try {
    made = makeSignature(d, record, text);
  } catch (const std::exception&) {
    // Out of memory over one huge text: the search reads it itself.
  }
  if (!made) return true;
  const bool out = holds(*made);
  std::lock_guard lock(signatureMutex_);
  newSignatures_.insert_or_assign(d.id, SignatureEntry{d.id, record, text, std::move(*made)});
  signaturesStale_ = true;
  return out;
}

LibraryIndex::SignatureEntry* LibraryIndex::findSignature(const Uuid& id) const {
  auto made = newSignatures_.find(id);
  if (made != newSignatures_.end()) return &made->second;
  auto saved = std::lower_bound(savedSignatures_.begin(), savedSignatures_.end(), id,
                                [](const SignatureEntry& e, const Uuid& id) { return e.id < id; });
  return saved != savedSignatures_.end() && saved->id == id ? &*saved : nullptr;
}

void LibraryIndex::saveSignatures() {
  std::lock_guard lock(signatureMutex_);
  if (!signaturesStale_ || !cache_) return;
  signaturesStale_ = false;  // a cache that cannot be written is not tried at every call
  // Only the documents there are now; in the order of their ids, so that
  // an unchanged library gives the same file.
  std::vector<SignatureEntry> entries;
  entries.reserve(byId_.size());
  for (size_t i = 0; i < byId_.size(); ++i) {
    if (i > 0 && byId_[i].first == byId_[i - 1].first) continue;
    if (SignatureEntry* found = findSignature(byId_[i].first)) entries.push_back(std::move(*found));
  }
  cache_->saveSignatures(entries);
  // What was saved is all that is known: the entries of documents gone go.
  savedSignatures_ = std::move(entries);
  newSignatures_.clear();
}

}  // namespace pendro
