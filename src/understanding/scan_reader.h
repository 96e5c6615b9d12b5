// Reads every page of a scan for page separation: each page's text as the
// document reader takes it (DocumentReader::readPage: the text layer where
// it suffices, recognition otherwise, and recognition for every page of a
// PDF our own recognition wrote), and each page's media box.
//
// Unlike DocumentReader::read, which reads the first pages one after the
// other, a ScanReader reads all pages on several threads. Each thread opens
// the document for itself (a poppler document is not shared between
// threads) and keeps one recognizer, so that one engine and one page image
// per thread are alive at a time.
#ifndef PENDRO_UNDERSTANDING_SCAN_READER_H_
#define PENDRO_UNDERSTANDING_SCAN_READER_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/parallel.h"
#include "platform/pdf_document.h"
#include "understanding/document_reader.h"

namespace pendro {

class ScanReader {
 public:
  struct Page {
    // None when the page could not be obtained, or needed recognition and
    // could not be drawn.
    std::optional<DocumentReader::PageReading> reading;
    PdfBox mediaBox;  // all zero when the page could not be obtained
  };

  // Opens the scan. Throws CorruptFileError when it is no readable PDF.
  ScanReader(std::filesystem::path pdf, DocumentReader::Services services);

  int pageCount() const { return document_->pageCount(); }

  // Every page in page order, read on up to `threads` threads. `pageDone`
  // is called once per page read, from any of them. Throws CorruptFileError
  // when the file can no longer be opened, and passes on what recognition
  // throws. Call from one thread at a time.
  std::vector<Page> readPages(const std::function<void()>& pageDone = {},
                              unsigned threads = parallel::coreCount()) const;

 private:
  std::filesystem::path path_;
  DocumentReader::Services services_;
  std::unique_ptr<PdfDocument> document_;
};

}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_SCAN_READER_H_
