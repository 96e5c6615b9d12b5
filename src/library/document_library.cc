#include "library/document_library.h"

#include <algorithm>
#include <mutex>

#include "base/parallel.h"
#include "base/text.h"
#include "library/catalogue_cache.h"

namespace pendro {

namespace fs = std::filesystem;

DocumentLibrary::DocumentLibrary(fs::path root, bool isUbiquitous)
    : DocumentLibrary(std::move(root), isUbiquitous, std::make_shared<PosixFileSystem>()) {}

namespace {

fs::path absoluteRoot(const fs::path& root) {
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  return ec ? root : absolute;
}

}  // namespace

DocumentLibrary::DocumentLibrary(fs::path root, bool isUbiquitous,
                                 std::shared_ptr<FileSystem> fileSystem, Clock clock)
    : root_(absoluteRoot(root)),
      documentsFolder_(root_ / "Documents"),
      recordsFolder_(root_ / "Records"),
      isUbiquitous_(isUbiquitous),
      fileSystem_(fileSystem ? std::move(fileSystem) : std::make_shared<PosixFileSystem>()),
      clock_(clock ? std::move(clock) : Clock(&Date::now)),
      index_(root_, isUbiquitous, *fileSystem_) {}

void DocumentLibrary::useCatalogueCache(const fs::path& cacheFolder) {
  if (!cacheFolder.empty()) index_.useCache(std::make_unique<CatalogueCache>(cacheFolder, root_));
}

void DocumentLibrary::refreshLocked(const LibraryIndex::Request& request, Date now) {
  index_.refresh(request);
  // A PDF without record is awaited from the first time the store saw it;
  // one with a record is no longer. Nothing of that changes while the
  // documents stay as they were, unless two PDFs go by one name (then the
  // order of their turns decides, at every call).
  if (index_.resolution() == indexedResolution_ && !index_.hasRepeatedNames()) return;
  indexedResolution_ = index_.resolution();
  const auto& docs = index_.documents();
  std::vector<const LibraryIndex::Document*> byPdf(docs.size(), nullptr);
  for (const LibraryIndex::Document& d : docs) byPdf[d.pdf] = &d;
  seenAt_.assign(docs.size(), now);
  for (size_t p = 0; p < byPdf.size(); ++p) {
    const std::string& name = index_.pdf(*byPdf[p]).name;
    if (byPdf[p]->record >= 0) {
      firstSeen_.erase(name);
    } else {
      seenAt_[p] = firstSeen_.try_emplace(name, now).first->second;
    }
  }
}

void DocumentLibrary::ensureDirectories() {
  fileSystem_->createDirectories(documentsFolder_);
  fileSystem_->createDirectories(recordsFolder_);
}

int64_t DocumentLibrary::countPages(const ListedFile& pdf) {
  if (!pdf.isDownloaded(index_)) return 0;
  std::string key = pdf.name + "|" + std::to_string(pdf.size(index_));
  auto cached = pageCountCache_.find(key);
  if (cached != pageCountCache_.end()) return cached->second;
  int64_t pages = fileSystem_->pdfPageCount(pdf.url(index_)).value_or(0);
  pageCountCache_.emplace(std::move(key), pages);
  return pages;
}

StoredDocument DocumentLibrary::materialize(size_t i, Date now,
                                            std::optional<DocumentRecord> record) {
  const LibraryIndex::Document& found = index_.documents()[i];
  const ListedFile& pdf = index_.pdf(found);
  const std::string_view stem = std::string_view(pdf.name).substr(0, pdf.name.size() - 4);
  StoredDocument d;
  d.id = found.id;
  d.name = std::string(index_.name(found));
  d.date = found.date;
  d.pageCount = record ? record->pageCount : countPages(pdf);
  d.url = fs::path(documentsFolder_.native() + '/' + pdf.name);
  d.availability = availability(pdf);
  if (record && record->nameChosen) {
    d.isNamedByUser = *record->nameChosen;
  } else if (naming::isDefaultName(stem)) {
    d.isNamedByUser = false;
  } else {
    d.isNamedByUser = record ? record->namedByUser.value_or(true) : true;
  }
  d.hasRecord = record.has_value();
  d.isAwaitingRecord =
      isUbiquitous_ && !record && now.seconds - seenAt_[found.pdf].seconds < recordGracePeriod;
  if (record) {
    d.sentToAgent = std::move(record->sentToAgent);
    d.insight = std::move(record->insight);
    d.originalName = std::move(record->originalName);
    d.sourceSha256 = std::move(record->sourceSha256);
  }
  return d;
}

std::vector<StoredDocument> DocumentLibrary::View::documents(
    const std::vector<uint32_t>& positions) {
  // Reading the records is most of the work, and safe on several threads;
  // the rest (the page count cache) is done here, in order.
  std::vector<std::optional<DocumentRecord>> records(positions.size());
  parallel::forEachIndex(
      positions.size(), [&](size_t k) { records[k] = record(positions[k]); }, parallel::coreCount(),
      4);
  std::vector<StoredDocument> out;
  out.reserve(positions.size());
  for (size_t k = 0; k < positions.size(); ++k) {
    out.push_back(library_.materialize(positions[k], now_, std::move(records[k])));
  }
  return out;
}

StoredDocument::Availability DocumentLibrary::availability(const ListedFile& pdf) const {
  using Availability = StoredDocument::Availability;
  if (!isUbiquitous_) return Availability::deviceOnly();
  // Synced wins even over a reported transfer error.
  if (pdf.isDownloaded(index_) && pdf.isUploaded(index_)) return Availability::synced();
  if (std::optional<std::string> error = pdf.transferError(index_)) {
    return Availability::failed(std::move(*error));
  }
  if (!pdf.isDownloaded(index_)) return Availability::inCloud();
  if (pdf.isUploading(index_)) return Availability::uploading();
  return Availability::waitingToUpload();
}

void DocumentLibrary::readConsistently(LibraryIndex::Request request,
                                       const std::function<void(Date now)>& work) {
  // A record that changes while it is read makes the work start over. The
  // last try reads every record whole at once and keeps it, which nothing
  // can change under the work.
  constexpr int kTries = 4;
  for (int attempt = 1;; ++attempt) {
    if (attempt == kTries) request.keepRecords = true;
    const Date now = clock_();
    refreshLocked(request, now);
    try {
      work(now);
      return;
    } catch (const LibraryIndex::Changed&) {
      if (attempt == kTries) throw;
    }
  }
}

void DocumentLibrary::read(const std::function<void(View&)>& read,
                           const LibraryIndex::Request& request) {
  std::lock_guard lock(mutex_);
  readConsistently(request, [&](Date now) {
    View view(*this, now);
    read(view);
  });
  // What the search learnt of the texts is kept for the next process.
  index_.saveSignatures();
}

std::vector<StoredDocument> DocumentLibrary::documents() {
  std::lock_guard lock(mutex_);
  return documentsLocked();
}

std::vector<StoredDocument> DocumentLibrary::documentsLocked() {
  LibraryIndex::Request request;
  request.keepRecords = true;
  std::vector<StoredDocument> docs;
  readConsistently(request, [&](Date now) {
    docs.clear();
    docs.reserve(index_.documents().size());
    for (size_t i = 0; i < index_.documents().size(); ++i) docs.push_back(materialize(i, now));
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
  // No documents() call: no PDF is seen for the first time here.
  index_.refresh();
  // Read together (a search reads all of them), then taken in the order of
  // the ids.
  std::vector<std::optional<std::string>> texts(ids.size());
  parallel::forEachSmallItem(ids.size(), [&](size_t i) { texts[i] = index_.text(ids[i]); });
  std::map<Uuid, std::string> result;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (texts[i]) result[ids[i]] = std::move(*texts[i]);
  }
  return result;
}

bool DocumentLibrary::recordsComplete() const {
  std::lock_guard lock(mutex_);
  return index_.recordsComplete();
}

StoredDocument DocumentLibrary::settled(const Uuid& id) {
  std::lock_guard lock(mutex_);
  return settledLocked(id);
}

StoredDocument DocumentLibrary::settledLocked(const Uuid& id) {
  std::optional<StoredDocument> d;
  readConsistently({}, [&](Date now) {
    std::optional<size_t> i = index_.find(id);
    if (!i) throw DocumentLibraryError::notFound();
    d = materialize(*i, now);
  });
  if (d->isAwaitingRecord) throw DocumentLibraryError::recordPending();
  return std::move(*d);
}

std::string DocumentLibrary::filenameLocked(const Uuid& id) {
  std::string filename;
  readConsistently({}, [&](Date) {
    std::optional<size_t> i = index_.find(id);
    if (!i) throw DocumentLibraryError::notFound();
    filename = index_.pdf(index_.documents()[*i]).name;
  });
  return filename;
}

}  // namespace pendro
