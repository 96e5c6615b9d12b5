// Makes a PDF of scanned page images searchable: each page turned upright
// for viewers (its /Rotate entry, from the orientation tesseract finds) and
// an invisible text layer laid over the words (tesseract's PDF renderer in
// text-only mode, placed onto the page the way `qpdf --overlay` does). The
// page images stay as they are: JPEG data is not re-encoded. The result
// names "Pendro Texterkennung" as its creator, so that readers recognise
// its pages again from the images instead of trusting the layer.
//
// Slow (recognition of every page); callable from several threads, each
// with its own engines.
#ifndef PENDRO_PLATFORM_SEARCHABLE_PDF_H_
#define PENDRO_PLATFORM_SEARCHABLE_PDF_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace pendro {

// The creator entry of PDFs made searchable here.
inline constexpr std::string_view kSearchableCreator = "Pendro Texterkennung";

// The PDF is unreadable, or recognition could not run (no language data).
class SearchablePdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SearchableOptions {
  std::string dataPath;  // tessdata folder; empty for tesseract's default
  std::string languages = "deu+eng";
  // Pages are read at their images' own resolution, at most this.
  int maximumDpi = 300;
};

// The PDF `pdf` with every page upright and a text layer. Throws
// SearchablePdfError.
std::string makeSearchable(std::string_view pdf, const SearchableOptions& options = {});

}  // namespace pendro

#endif  // PENDRO_PLATFORM_SEARCHABLE_PDF_H_
