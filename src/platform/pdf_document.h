// Read access to PDF files: the creator attribute, the pages, a page's text
// layer and media box, drawing a page into a bitmap, and the files attached
// to the document. `openPdf` reads through poppler; tests stand in their own
// PdfDocument.
#ifndef PENDRO_PLATFORM_PDF_DOCUMENT_H_
#define PENDRO_PLATFORM_PDF_DOCUMENT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace pendro {

// A file that cannot be read as a PDF (damaged, not a PDF at all, or locked
// by a password). Carries no further information by design: callers only
// need to know that the file is unusable.
class CorruptFileError : public std::runtime_error {
 public:
  CorruptFileError() : std::runtime_error("The file is not a readable PDF document.") {}
};

// A rectangle in PDF user space (points, origin at the lower left).
struct PdfBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const PdfBox&, const PdfBox&) = default;
};

// One page. Valid only while the document it came from is alive.
class PdfPage {
 public:
  virtual ~PdfPage() = default;
  // The text layer in printed rows (see platform/text_rows.h): what is
  // printed on one row is one line, wide gaps two blanks; none when the
  // page has no text.
  virtual std::optional<std::string> text() const = 0;
  virtual PdfBox mediaBox() const = 0;
  // Draws the page on opaque white into a bitmap of exactly pixelWidth x
  // pixelHeight, user space scaled by `scale` and the media box origin
  // moved to the bitmap's corner. A page with a /Rotate entry comes out
  // the way a viewer shows it, turned clockwise by 90, 180 or 270 degrees;
  // turned by a quarter, its bitmap has width and height swapped. None when
  // the size is not positive or the page cannot be drawn.
  virtual std::optional<Bitmap> draw(int pixelWidth, int pixelHeight, double scale) const = 0;
};

// A file embedded in a PDF (an entry of the document's EmbeddedFiles).
struct PdfAttachment {
  // The file name the PDF gives it, in UTF-8.
  std::string name;
  // The size its file specification states; none when it states none.
  // Nothing checks it against the data: a hostile file may lie.
  std::optional<int64_t> declaredSize;
  // The MIME type its embedded file stream states ("text/xml"); none when
  // it states none.
  std::optional<std::string> mimeType;
  friend bool operator==(const PdfAttachment&, const PdfAttachment&) = default;
};

class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  // The document information's Creator entry; none when absent.
  virtual std::optional<std::string> creator() const = 0;
  virtual int pageCount() const = 0;
  // The page at a zero-based index; null when it cannot be obtained.
  virtual std::unique_ptr<PdfPage> page(int index) const = 0;

  // The embedded files in the order of the document's name tree. Documents
  // that stand in for a PDF in tests have none unless they say otherwise.
  virtual std::vector<PdfAttachment> attachments() const { return {}; }
  // The content of attachment `index` of attachments(). None when there is
  // no such attachment, it cannot be read, or it is larger than `maxBytes`:
  // by its declared size before anything is unpacked, and by its real size
  // as it is unpacked, which stops at the limit.
  virtual std::optional<std::string> attachmentData(size_t index, size_t maxBytes) const {
    (void)index;
    (void)maxBytes;
    return std::nullopt;
  }
};

// Opens a PDF file with poppler. Null when the file is missing, is no PDF,
// is damaged beyond repair, or is locked by a user password.
std::unique_ptr<PdfDocument> openPdf(const std::filesystem::path& path);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_PDF_DOCUMENT_H_
