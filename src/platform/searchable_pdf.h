// Makes a PDF of scanned page images searchable: each page turned upright
// for viewers (its /Rotate entry, from the orientation tesseract finds) and
// an invisible text layer laid over the words (tesseract's PDF renderer in
// text-only mode, placed onto the page the way `qpdf --overlay` does). The
// page images stay as they are: JPEG data is not re-encoded. The result
// names "Pendro Texterkennung" as its creator, so that readers recognise
// its pages again from the images instead of trusting the layer.
//
// Slow (recognition of every page); callable from several threads, each
// with its own text engine (the orientation engine is the one the process
// shares, platform/text_recognizer.h). A caller that gets its pages one at
// a time (a scanner) recognises each with a PageRecognizer as it comes and
// joins them with joinSearchable.
#ifndef PENDRO_PLATFORM_SEARCHABLE_PDF_H_
#define PENDRO_PLATFORM_SEARCHABLE_PDF_H_

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Pix;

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

// What recognition found on one page image: the clockwise quarter turns
// that stand it upright, and a one-page PDF holding only its invisible
// text, the size of the upright page.
struct RecognizedPage {
  int quarterTurns = 0;
  std::string textLayer;
};

struct RecognitionEngine;

// Recognises single page images. Use one per thread; its text engine is
// loaded once, by the constructor (which throws SearchablePdfError when the
// language data are missing), the process's shared orientation engine on
// the first page.
class PageRecognizer {
 public:
  explicit PageRecognizer(const SearchableOptions& options = {});
  ~PageRecognizer();
  PageRecognizer(const PageRecognizer&) = delete;
  PageRecognizer& operator=(const PageRecognizer&) = delete;

  // The page `image` (any depth) scanned at `dpi`. Empty when `cancel`
  // was set before recognition ended. Throws SearchablePdfError.
  std::optional<RecognizedPage> recognize(Pix* image, int dpi,
                                          const std::atomic<bool>* cancel = nullptr);

 private:
  std::unique_ptr<RecognitionEngine> engine_;
};

// One page of a searchable PDF in the making: a one-page PDF of its image
// and, when it was recognised, its text.
struct SearchablePage {
  std::string imagePdf;
  std::optional<RecognizedPage> text;
};

// The pages in order as one PDF, each turned upright and carrying its text
// layer (a page without text stays as it was scanned), with the creator
// kSearchableCreator. Throws SearchablePdfError.
std::string joinSearchable(const std::vector<SearchablePage>& pages);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_SEARCHABLE_PDF_H_
