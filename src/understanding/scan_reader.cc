#include "understanding/scan_reader.h"

#include <algorithm>
#include <atomic>

#include "platform/recognition_threads.h"

namespace pendro {

ScanReader::ScanReader(std::filesystem::path pdf, DocumentReader::Services services)
    : path_(std::move(pdf)), services_(std::move(services)), document_(services_.openPdf(path_)) {
  if (!document_) throw CorruptFileError();
}

std::vector<ScanReader::Page> ScanReader::readPages(const std::function<void()>& pageDone,
                                                    unsigned threads) const {
  const int count = std::max(pageCount(), 0);
  const bool recognizeAlways = DocumentReader::recognizesEveryPage(*document_);
  std::vector<Page> pages(count);
  std::atomic<int> next{0};
  // One worker per thread: the first reads through the document already
  // open, the others open their own. Each takes the next unread page, so
  // that pages with a text layer do not wait behind recognised ones.
  const unsigned workers = static_cast<unsigned>(std::clamp<int>(count, 1, std::max(1u, threads)));
  auto worker = [&](size_t index) {
    std::unique_ptr<PdfDocument> own;
    const PdfDocument* document = document_.get();
    if (index > 0) {
      own = services_.openPdf(path_);
      if (!own) throw CorruptFileError();
      document = own.get();
    }
    // The pages are spread over the threads here; each page's recognition
    // stays on its thread.
    std::optional<SerialRecognition> serial;
    if (workers > 1) serial.emplace();
    std::unique_ptr<TextRecognizer> recognizer;
    try {
      for (int i; (i = next.fetch_add(1)) < count;) {
        if (std::unique_ptr<PdfPage> page = document->page(i)) {
          pages[i].mediaBox = page->mediaBox();
          pages[i].reading =
              DocumentReader::readPage(*page, recognizeAlways, services_, recognizer);
        }
        if (pageDone) pageDone();
      }
    } catch (...) {
      next = count;  // the other workers stop after their current page
      throw;
    }
  };
  parallel::forEachIndex(workers, worker, workers);
  return pages;
}

}  // namespace pendro
