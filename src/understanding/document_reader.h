// DocumentReader turns a scanned PDF into a ReadDocument: the text of its
// first pages (from the text layer, or recognised from the page image when
// the layer is too thin), the heading recognition found, and the amounts,
// dates and e-mail addresses found in the text.
//
// Errors are exceptions: `read` throws CorruptFileError (platform/
// pdf_document.h) when the file cannot be opened as a PDF, and passes on
// TextRecognitionError (platform/text_recognizer.h) when recognition fails
// on a page; there is no partial result. Everything else never throws.
//
// The operations are blocking and keep no state between calls. Pages are
// read one after the other, and at most one page image is alive at a time.
#ifndef PENDRO_UNDERSTANDING_DOCUMENT_READER_H_
#define PENDRO_UNDERSTANDING_DOCUMENT_READER_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/document_time_zone.h"
#include "base/regex.h"
#include "platform/bitmap.h"
#include "platform/data_detector.h"
#include "platform/pdf_document.h"
#include "platform/text_recognizer.h"
#include "understanding/read_document.h"

namespace pendro::DocumentReader {

// Only the first pages of a PDF are read.
inline constexpr int maximumPages = 4;
// A text layer with fewer characters than this is recognised from the image.
inline constexpr int minimumLayerCharacters = 40;
// The longer side of a rendered page, in pixels.
inline constexpr int renderedLongSide = 2400;
// The creator of PDFs written by our own text recognition; their text layer
// is not trusted and every page is recognised again.
inline constexpr std::string_view ownRecognitionCreator = "Pendro Texterkennung";
// Dates found by the reader's own line reading lie at noon in this zone.
inline constexpr std::string_view timeZone = dates::documentTimeZone;

// The platform services the reader works through.
struct Services {
  std::function<std::unique_ptr<PdfDocument>(const std::filesystem::path&)> openPdf;
  // Makes the recognizer of one read; called at most once per read, when
  // the first page needs recognition.
  std::function<std::unique_ptr<TextRecognizer>()> makeRecognizer;
  const DataDetector* detector = nullptr;  // none: PatternDataDetector

  // poppler, tesseract (German and English) and PatternDataDetector.
  static Services system();
};

// Reads a PDF file. See the header comment for the errors.
ReadDocument read(const std::filesystem::path& pdf);
ReadDocument read(const std::filesystem::path& pdf, const Services& services);
// Reads a PDF already opened (services.openPdf is not used), so that a
// caller can look at the same document for more.
ReadDocument read(const PdfDocument& pdf, const Services& services);

// The amounts, dates and e-mail addresses of any text, with the given
// heading and flag carried over.
ReadDocument facts(std::string_view text, std::optional<std::string> heading,
                   bool usedTextRecognition);
ReadDocument facts(std::string_view text, std::optional<std::string> heading,
                   bool usedTextRecognition, const DataDetector& detector);

// ---- Steps, exposed for tests and for other analysers ----

// Whether every page of `pdf` is recognised from its image, whatever its
// text layer holds: PDFs written by our own text recognition.
bool recognizesEveryPage(const PdfDocument& pdf);

// Whether a page's text layer, trimmed, carries enough text to be taken
// as it is (at least `minimumLayerCharacters` characters as people count
// them); a thinner one is recognised from the page image.
bool layerSuffices(std::string_view trimmedLayer);

// The text of one page as the reader takes it.
struct PageReading {
  std::string text;                    // not yet in canonical composition
  std::optional<std::string> heading;  // found by recognition only
  bool recognized = false;             // read from the page image
};

// Reads one page: its trimmed text layer when that suffices and
// `recognizeAlways` is false, else the text recognised from its image.
// None when the page needed recognition but could not be drawn: it then
// contributes nothing. `recognizer` is made through
// services.makeRecognizer on first need and kept for the caller's next
// pages; the page image lives only during this call. Throws what
// recognition throws.
std::optional<PageReading> readPage(const PdfPage& page, bool recognizeAlways,
                                    const Services& services,
                                    std::unique_ptr<TextRecognizer>& recognizer);

// The document read from its pages in page order, as `read` assembles it:
// the texts joined by an empty line in canonical composition, the first
// heading, and the facts of the text. Pages without a reading contribute
// nothing; all pages given are used (`read` gives at most
// `maximumPages`).
ReadDocument fromPages(const std::vector<std::optional<PageReading>>& pages,
                       const Services& services);

// The page drawn so that its longer side is `renderedLongSide` pixels; none
// when the media box has no area or the page cannot be drawn.
std::optional<Bitmap> render(const PdfPage& page);

struct Recognition {
  std::string text;
  std::optional<std::string> heading;
};
// The text and heading of the first document recognition finds on the
// image; empty without any.
Recognition recognize(const Bitmap& image, TextRecognizer& recognizer);
// The text and heading of a document recognition found, taken as
// recognize() takes them: its title trimmed (none when blank), its lines
// as rows, else its transcript. For callers that keep the lines too.
Recognition recognitionOf(const RecognizedDocument& document);

// Recognised lines as text: rows from top to bottom, the pieces of a row
// from left to right joined by two blanks, rows joined by line feeds.
std::string rows(const std::vector<RecognizedLine>& lines);

// The line of `text` around `range`, trimmed of blanks and tabs.
std::string lineAround(TextRange range, std::string_view text);

// Whether `text` spells out a date (12.03.2024, 2024-03-12, 12. März 2024).
bool isWrittenDate(std::string_view text);
// The written-date pattern (case-sensitive): a German numeric date, an ISO
// date, or day, month name and four-digit year.
const Regex& writtenDatePattern();

// The reader's own line reading: German numeric dates and euro amounts
// that detection left out, appended to `amounts` and `dates`.
void supplementWrittenFacts(std::string_view text, std::vector<ReadDocument::Money>& amounts,
                            std::vector<ReadDocument::DateMention>& dates);

}  // namespace pendro::DocumentReader

#endif  // PENDRO_UNDERSTANDING_DOCUMENT_READER_H_
