// Text recognition of page images: the text lines with their boxes, the
// page's whole transcript and its title. `TesseractRecognizer` does the
// work with tesseract in German and English; tests stand in their own
// TextRecognizer.
#ifndef PENDRO_PLATFORM_TEXT_RECOGNIZER_H_
#define PENDRO_PLATFORM_TEXT_RECOGNIZER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"

struct Pix;
namespace tesseract {
class TessBaseAPI;
}

namespace pendro {

// Recognition could not run (no language data, the engine failed).
class TextRecognitionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A rectangle in fractions of the image, origin at the lower left.
struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double midY() const { return y + height / 2; }
  double top() const { return y + height; }
  friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

struct RecognizedLine {
  std::string transcript;
  NormalizedRect boundingBox;
  friend bool operator==(const RecognizedLine&, const RecognizedLine&) = default;
};

// What recognition found on one image.
struct RecognizedDocument {
  std::optional<std::string> title;  // see recognizedTitle()
  // Boxes are fractions of the image as it reads upright and straight: the
  // image turned clockwise by `quarterTurns` quarters, its skew taken out
  // (see PreparedPage::upright in platform/page_preparation.h). For an
  // upright, straight image that is the image itself.
  std::vector<RecognizedLine> lines;
  std::string transcript;  // the whole text in the engine's own reading order
  int quarterTurns = 0;
  friend bool operator==(const RecognizedDocument&, const RecognizedDocument&) = default;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The documents found on the image, none when it holds no text. Throws
  // TextRecognitionError when recognition cannot run.
  virtual std::vector<RecognizedDocument> recognize(const Bitmap& image) = 0;
};

// The title of a recognised page: the clearly tallest line near the top.
// Among the lines that hold a letter and whose top edge lies in the upper
// 40 % of the page, the tallest (the higher one on a tie) is the title when
// it is at least 1.5 times as tall as the median line of the page. A page
// of fewer than two lines has no title: there is nothing to compare with.
std::optional<std::string> recognizedTitle(const std::vector<RecognizedLine>& lines);

// Where recognizers tell, page by page, what they decided in preparing
// and reading it (German sentences, one call a page), for a person who
// wants to know why a scan was read as it was. Process-wide; set it at
// the program's start, before any recognition runs; empty (the default)
// says nothing. Calls may come from several threads at once, one at a
// time.
using RecognitionDiagnostics = std::function<void(const std::string&)>;
void setRecognitionDiagnostics(RecognitionDiagnostics diagnostics);

// Tesseract with German and English language data. Each image is first
// prepared as platform/page_preparation.h says: noise quieted, the paper
// cut from a dark background, its skew taken out and uneven light evened
// out; the line boxes are taken back onto the whole image upright and
// straight. Where that reading is doubtful (see below) or runs up or down
// the page, tesseract's orientation detection (the `osd` data) is asked
// which way up the page stands; when it names quarter turns, the page is
// prepared and read again turned upright, and the reading with more
// confidently read characters is kept. Without `osd` data pages are read
// as they stand. A narrow paper (a till slip) is read as one column, any
// other with the layout found automatically; an unevenly lit page is
// binarised with a threshold that follows the page (Sauvola), any other
// with one threshold (Otsu). The preparation may not cost text: where the
// prepared page reads doubtfully (few confident words), the page is also
// read lightly prepared (as it stands, only turned, straightened and
// sized) with the automatic layout, and the reading with more confidently
// read characters is kept. A text line whose words stand more than one
// and a half line heights apart (on a till slip: more than about one and
// a half characters, two blanks of its monospaced print) is reported as
// separate lines that share the row's vertical extent. The engines load
// on the first recognition and are kept for the recognizer's lifetime
// (the orientation engine, much the larger, is shared by every recognizer
// of the process and used by one at a time); one recognizer serves one
// thread at a time. Neither tesseract nor leptonica writes to standard
// error.
class TesseractRecognizer : public TextRecognizer {
 public:
  // `dataPath`: the tessdata folder; empty for tesseract's own default.
  explicit TesseractRecognizer(std::string dataPath = "", std::string languages = "deu+eng");
  ~TesseractRecognizer() override;

  std::vector<RecognizedDocument> recognize(const Bitmap& image) override;

 private:
  tesseract::TessBaseAPI& engine();

  std::string dataPath_;
  std::string languages_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

// Clockwise quarter turns that stand the text of `image` upright, as
// tesseract's orientation detection finds them with the `osd` data of
// `dataPath` (empty for tesseract's default); 0 where it is unsure or the
// data are missing. Every caller of the process that names the same
// `dataPath` shares one orientation engine, one caller at a time.
int uprightQuarterTurns(const std::string& dataPath, Pix* image);

// Held while a tesseract engine is made: tesseract keeps some settings
// for the whole process (debug_file among them), which setting them
// through any engine writes, so engines made on several threads at once
// would write them at the same time.
std::mutex& tesseractEngineCreation();

}  // namespace pendro

#endif  // PENDRO_PLATFORM_TEXT_RECOGNIZER_H_
