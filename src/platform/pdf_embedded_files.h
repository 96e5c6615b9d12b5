// The files embedded in a PDF (its EmbeddedFiles name tree), read through
// qpdf. A file's data is unpacked as a stream, so reading stops as soon as
// the file turns out larger than the caller takes, whatever size the PDF
// states for it.
//
// Thread safety: safe for concurrent use; reads are serialised inside.
#ifndef PENDRO_PLATFORM_PDF_EMBEDDED_FILES_H_
#define PENDRO_PLATFORM_PDF_EMBEDDED_FILES_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf_document.h"

namespace pendro {

class PdfEmbeddedFiles {
 public:
  // Lists the embedded files of the PDF at `path`. A file qpdf cannot open,
  // or a name tree it cannot walk, gives an empty list.
  explicit PdfEmbeddedFiles(const std::filesystem::path& path);
  ~PdfEmbeddedFiles();
  PdfEmbeddedFiles(const PdfEmbeddedFiles&) = delete;
  PdfEmbeddedFiles& operator=(const PdfEmbeddedFiles&) = delete;

  // In the order of the name tree.
  const std::vector<PdfAttachment>& list() const { return list_; }

  // The content of entry `index` of list(); none when there is no such
  // entry, it cannot be read or unpacked, or it is larger than `maxBytes`:
  // by its stated size before anything is read, else once that many bytes
  // have been unpacked.
  std::optional<std::string> data(size_t index, size_t maxBytes) const;

  // The unpacked size of entry `index`, counted as the data streams by and
  // never kept; none as for data().
  std::optional<size_t> size(size_t index, size_t maxBytes) const;

 private:
  struct Open;
  // Unpacks entry `index` into `out` (appending) or, when null, only counts
  // its bytes; none as for data().
  std::optional<size_t> unpack(size_t index, size_t maxBytes, std::string* out) const;

  std::unique_ptr<Open> open_;
  std::vector<PdfAttachment> list_;
};

}  // namespace pendro

#endif  // PENDRO_PLATFORM_PDF_EMBEDDED_FILES_H_
