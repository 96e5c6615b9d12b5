// New PDFs made of page ranges of an existing one, through qpdf. The pages'
// objects (content, fonts, images, text layer) are copied, never drawn
// again, so a part keeps the text layers and the image quality of the
// whole.
#ifndef PENDRO_PLATFORM_PDF_PAGES_H_
#define PENDRO_PLATFORM_PDF_PAGES_H_

#include <filesystem>
#include <memory>
#include <string>

class QPDF;

namespace pendro {

// Copies pages of one PDF. Used from one thread at a time.
class PdfPageCopier {
 public:
  // Reads `input`. Throws CorruptFileError (platform/pdf_document.h) when
  // qpdf cannot open it: no PDF, damaged beyond repair, or locked by a
  // password.
  explicit PdfPageCopier(const std::filesystem::path& input);
  ~PdfPageCopier();
  PdfPageCopier(const PdfPageCopier&) = delete;
  PdfPageCopier& operator=(const PdfPageCopier&) = delete;

  int pageCount() const;

  // A new PDF of the pages `first` to `last` (1-based, inclusive), in their
  // order, with the document's Creator carried over so that readers treat
  // a part as they treat the whole. Throws std::out_of_range for pages
  // outside the document and CorruptFileError when a page cannot be read.
  std::string copy(int first, int last) const;

 private:
  std::unique_ptr<QPDF> input_;
};

}  // namespace pendro

#endif  // PENDRO_PLATFORM_PDF_PAGES_H_
