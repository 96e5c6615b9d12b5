/*
 * Takes an uploaded PDF through two phases. review() stores it in its own temporary folder, reads
 * its pages once, proposes cuts and returns a random key; thumbnail() and split() then find the
 * stack by that key, so review() has to come first. The lock mutex_ guards the key map and the age
 * list, while each stack has its own lock for splitting. A key stops working once enough newer
 * stacks have pushed its stack out.
 */
#include "host/web_stacks.h"

#include <algorithm>

#include "base/text.h"
#include "host/analysis.h"
#include "host/messages.h"
#include "platform/page_thumbnail.h"
#include "platform/pdf_document.h"
#include "platform/pdf_pages.h"
#include "platform/work_folder.h"
#include "separation/page_separation.h"
#include "understanding/scan_reader.h"
#include "web/secrets.h"

namespace pendro::host {

namespace fs = std::filesystem;

// Shared ownership lets a running thumbnail or split keep the folder after the stack has left the
// map. The path and pages are filled in before the stack is put into the map and are only read
// afterwards, so readers need no lock for them.
struct WebStacks::Stack {
  explicit Stack(WorkFolder work) : folder(std::move(work)) {}
  WorkFolder folder;  // removed with the stack
  fs::path pdf;
  std::vector<ScanReader::Page> pages;
  std::mutex busy;  // one split of a stack at a time
};

namespace {

constexpr int kThumbnailWidth = 180;

std::string reasonLabels(const PageSeparation::Cut& cut) {
  std::vector<std::string> labels;
  for (PageSeparation::Reason r : cut.reasons) labels.emplace_back(PageSeparation::label(r));
  return text::join(labels, ", ");
}

}  // namespace

WebStacks::~WebStacks() = default;

// Hands out a second owner, so the lock is held for the lookup alone. An unknown key and one
// already pushed out both give null.
std::shared_ptr<WebStacks::Stack> WebStacks::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = stacks_.find(key);
  return it == stacks_.end() ? nullptr : it->second;
}

web::StackReview WebStacks::review(const web::Upload& upload) {
  std::optional<WorkFolder> work = WorkFolder::make("pendro-web");
  if (!work) throw Failure("Konnte keinen tempor\u00e4ren Ordner anlegen.");
  auto stack = std::make_shared<Stack>(std::move(*work));
  // The file name is fixed; the uploaded name is used only in messages and never becomes part of a
  // path.
  stack->pdf = stack->folder.path() / "stapel.pdf";
  std::vector<std::string> texts;
  std::vector<PageSeparation::Size> sizes;
  try {
    machineFileSystem().writeAtomically(stack->pdf, upload.bytes);
    ScanReader reader(stack->pdf, DocumentReader::Services::system());
    stack->pages = reader.readPages();
  } catch (const CorruptFileError&) {
    throw Failure(upload.filename + ": keine lesbare PDF-Datei.");
  } catch (const std::exception& e) {
    throw Failure(upload.filename + ": " + describeFailure(e));
  }
  for (const ScanReader::Page& page : stack->pages) {
    // A page without a reading still adds an empty text, which keeps texts and sizes at the same
    // index as the page.
    texts.push_back(page.reading ? text::nfc(page.reading->text) : std::string());
    sizes.push_back({page.mediaBox.width, page.mediaBox.height});
  }
  PageSeparation::Proposal proposal =
      PageSeparation::propose(texts, std::span<const PageSeparation::Size>(sizes), {});
  web::StackReview review;
  review.key = web::randomSecret();
  review.pageCount = static_cast<int>(stack->pages.size());
  for (const PageSeparation::Cut& cut : proposal.cuts)
    review.cuts.push_back({cut.beforePage, reasonLabels(cut), cut.uncertain});
  review.uncertain = proposal.uncertain;
  review.doubt = proposal.doubt;
  // Locked only now, so that reading a long stack does not hold up requests for other stacks.
  std::lock_guard lock(mutex_);
  stacks_[review.key] = std::move(stack);
  order_.push_back(review.key);
  // With four kept, a fifth review drops the front key. Erasing it releases just the map's
  // reference; the folder goes when the last user lets go.
  while (order_.size() > kKept) {
    stacks_.erase(order_.front());
    order_.erase(order_.begin());
  }
  return review;
}

std::optional<std::string> WebStacks::thumbnail(const std::string& key, int page) {
  std::shared_ptr<Stack> stack = find(key);
  // Pages count from 1 here and from 0 in the document: a three-page stack accepts 1 to 3 and asks
  // for 0 to 2.
  if (!stack || page < 1 || page > static_cast<int>(stack->pages.size())) return std::nullopt;
  try {
    std::unique_ptr<PdfDocument> document = openPdf(stack->pdf);
    std::unique_ptr<PdfPage> p = document ? document->page(page - 1) : nullptr;
    if (!p) return std::nullopt;
    return pageThumbnail(*p, kThumbnailWidth);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> WebStacks::split(const std::string& key, const std::vector<int>& cuts) {
  std::shared_ptr<Stack> stack = find(key);
  if (!stack) throw Failure("Dieser Stapel ist nicht mehr da; bitte neu hochladen.");
  // Declared after `stack`, so it unlocks before that reference is dropped; the mutex lives inside
  // the stack and could otherwise be destroyed while locked.
  std::lock_guard busy(stack->busy);
  const int pageCount = static_cast<int>(stack->pages.size());
  for (int cut : cuts) {
    if (cut > pageCount)
      throw Failure("Der Stapel hat nur " + std::to_string(pageCount) + " Seiten.");
  }
  std::vector<PageSeparation::PageRange> documents = PageSeparation::ranges(pageCount, cuts);
  std::vector<std::string> parts;
  std::vector<AnalysisJob> jobs;
  const Date now = Date::now();
  try {
    PdfPageCopier copier(stack->pdf);
    for (const PageSeparation::PageRange& r : documents) {
      parts.push_back(copier.copy(r.first, r.last));
      // The part is analysed from the pages read for the review.
      std::vector<std::optional<DocumentReader::PageReading>> readings;
      // Ranges include both ends and count from 1, hence p - 1. A part longer than maximumPages
      // passes on only its first maximumPages readings.
      for (int p = r.first; p <= r.last && p < r.first + DocumentReader::maximumPages; ++p)
        readings.push_back(stack->pages[p - 1].reading);
      // The readings are captured by value because the local vector ends with this loop pass,
      // before analyzeAll gets the jobs.
      jobs.push_back({stack->pdf, now, [readings] {
                        return DocumentReader::fromPages(readings,
                                                         DocumentReader::Services::system());
                      }});
    }
  } catch (const std::exception& e) {
    throw Failure(describeFailure(e));
  }
  std::vector<AnalysisOutcome> outcomes = analyzeAll(ctx_, jobs);
  std::vector<DocumentLibrary::NewPart> newParts;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Outcome i belongs to part i and range i. One failed analysis throws here, before addParts,
    // so the library is not touched.
    if (!outcomes[i].analysis) throw Failure(outcomes[i].failure);
    const DocumentAnalyzer::Analysis& a = *outcomes[i].analysis;
    // Both ends count: pages 4 to 6 make 6 - 4 + 1 = 3 pages.
    newParts.push_back({std::move(parts[i]), documents[i].last - documents[i].first + 1,
                        Uuid::random(), a.insight, a.text});
  }
  std::vector<std::string> lines;
  try {
    // All parts in one change, as pendro split --into-library adds them.
    for (const DocumentLibrary::AddedPart& p : ctx_.library()->addParts(newParts, now))
      lines.push_back(documentLine(p.document));
  } catch (const std::exception& e) {
    throw Failure(describeFailure(e));
  }
  return lines;
}

}  // namespace pendro::host
