#include "platform/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/regex.h"
#include "base/text.h"
#include "platform/page_preparation.h"

namespace pendro {
namespace {

// The orientation engine is shared by every recognizer of the process that
// reads with the same language data: its data (tesseract's legacy
// classifier) take some 35 MB, several times what the text engine takes,
// and finding a page's orientation is quick, so recognizers on several
// threads take turns with one engine.
struct OrientationEngine {
  std::mutex mutex;
  std::unique_ptr<tesseract::TessBaseAPI> api;
  bool unavailable = false;
};

OrientationEngine& orientationEngine(const std::string& dataPath) {
  static std::mutex mutex;
  // Never destroyed: recognizers may still run on other threads at exit.
  static auto* engines = new std::map<std::string, std::unique_ptr<OrientationEngine>>();
  std::lock_guard lock(mutex);
  std::unique_ptr<OrientationEngine>& engine = (*engines)[dataPath];
  if (!engine) engine = std::make_unique<OrientationEngine>();
  return *engine;
}

constexpr double kTitleRegionTop = 0.6;    // top edge at or above: upper 40 %
constexpr double kTitleHeightRatio = 1.5;  // against the median line height
// Words further apart than this many line heights belong to separate pieces.
constexpr double kColumnGap = 1.5;
// Paper narrower than this share of its height is a till slip, and so is
// paper narrower than a till roll (57 to 80 mm; in inches), however short:
// the automatic layout takes a column of amounts beside a coloured advert
// for part of a picture and leaves it unread.
constexpr double kNarrowPaper = 0.55;
constexpr double kWidestRoll = 3.5;
// Orientation detection is trusted from this confidence on. Tesseract
// calls 15 reasonably confident; pages of our corpus score 7 to 14 when
// turned, and its wrong answers (on pages with too little text, or made
// too small) stay below 3. A turn taken wrongly spoils a page that was
// readable, so doubt leaves the page as it stands.
constexpr float kOrientationConfidence = 4.0f;

bool hasLetter(const std::string& s) {
  static const Regex kLetter("\\p{L}");
  return kLetter.search(s);
}

// The middle dot that parts the pieces of a German return address
// ('Muster GmbH · Weg 1 · 12345 Stadt') is read as a dash, a colon or a
// full stop. A word of one such mark is the middle dot when its box says
// so: a dash whose box is not wider than tall is no dash (tesseract gives
// the dot a thin upright box then); a colon, full stop or bullet whose box
// is a small blot, about as wide as tall and at most a quarter of the line
// high, standing in the middle of the line's height, is no colon (tall)
// and no full stop (on the baseline).
bool isMiddleDot(const std::string& word, int left, int top, int right, int bottom, int lineTop,
                 int lineBottom) {
  static const std::string_view kDashes[] = {"-", "–", "—"};
  static const std::string_view kDots[] = {":", ".", "•", "·"};
  const double width = right - left, height = bottom - top, line = lineBottom - lineTop;
  if (height <= 0 || line <= 0) return false;
  if (std::find(std::begin(kDashes), std::end(kDashes), word) != std::end(kDashes)) {
    return width <= height;
  }
  if (std::find(std::begin(kDots), std::end(kDots), word) == std::end(kDots)) return false;
  const double shape = width / height;
  const double middle = ((top + bottom) / 2.0 - lineTop) / line;
  return shape >= 0.4 && shape <= 1.6 && height <= 0.25 * line && middle >= 0.25 && middle <= 0.6;
}

// Takes a string tesseract allocated.
std::string take(char* s) {
  std::string out = s ? s : "";
  delete[] s;
  return out;
}

// Words read with at least this confidence (tesseract's 0 to 100) count
// as read; garbage that the engine makes of specks and edges stays below.
constexpr float kConfidentWord = 60;
// A reading is doubtful when its words' mean confidence lies below this,
// or when less than kLeastConfidentShare of its characters lie in
// confidently read words.
constexpr double kDoubtfulConfidence = 80;
constexpr double kLeastConfidentShare = 0.8;
// A page of fewer words is doubtful too: preparation may have wiped its
// print away.
constexpr size_t kFewWords = 12;
// On a till slip, words further apart than this many character widths
// stand in separate columns: one blank of its monospaced print is about
// one character wide, two blanks about two.
constexpr double kSlipColumnGap = 1.6;

std::mutex& diagnosticsMutex() {
  static std::mutex mutex;
  return mutex;
}

RecognitionDiagnostics& diagnostics() {
  static RecognitionDiagnostics sink;
  return sink;
}

void tell(const std::string& message) {
  std::lock_guard lock(diagnosticsMutex());
  if (diagnostics()) diagnostics()(message);
}

bool isWordCharacter(char32_t c) { return c >= 0x80 || std::isalnum(static_cast<int>(c)); }

size_t wordCharacters(std::string_view word) {
  size_t n = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    unsigned char c = word[i];
    if ((c & 0xc0) == 0x80) continue;
    n += isWordCharacter(c);
  }
  return n;
}

// One reading of a prepared page, with the evidence to judge it by.
struct Reading {
  RecognizedDocument document;
  double score = 0;  // characters in confidently read words
  size_t characters = 0;
  size_t words = 0;
  // Words that run up or down the image: text read on its side (the
  // automatic layout reads such lines), whose boxes are no rows.
  size_t sidewaysWords = 0;
  double meanConfidence = 0;
};

bool doubtful(const Reading& r) {
  if (r.words < kFewWords) return true;
  return r.meanConfidence < kDoubtfulConfidence ||
         r.score < kLeastConfidentShare * static_cast<double>(r.characters);
}

struct Word {
  std::string text;
  int left, top, right, bottom;
  int lineTop, lineBottom;
  int line;  // the engine's text line, counted from 0
};

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The median height of a page's lines.
double lineHeight(const std::vector<Word>& words) {
  std::vector<double> heights;
  for (const Word& w : words) heights.push_back(w.lineBottom - w.lineTop);
  return medianOf(std::move(heights));
}

// The width of one character of a page's print: the median over its
// longer words; 0 without such words.
double characterWidth(const std::vector<Word>& words) {
  std::vector<double> widths;
  for (const Word& w : words) {
    size_t n = text::codePointCount(w.text);
    if (n >= 3) widths.push_back(static_cast<double>(w.right - w.left) / n);
  }
  return medianOf(std::move(widths));
}

Reading readPage(tesseract::TessBaseAPI& api, const PreparedPage& page, bool slip, bool sauvola) {
  api.SetPageSegMode(slip ? tesseract::PSM_SINGLE_COLUMN : tesseract::PSM_AUTO);
  api.SetVariable("thresholding_method", sauvola ? "2" : "0");
  api.SetImage(page.image.get());
  if (page.pixelsPerInch > 0) api.SetSourceResolution(page.pixelsPerInch);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    throw TextRecognitionError("Text recognition failed on a page image.");
  }

  Reading reading;
  std::vector<Word> words;
  double confidenceSum = 0;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_WORD)) {
    int lineTop = 0, lineBottom = 0, line = -1;
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        ++line;
        int l, r;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &lineTop, &r, &lineBottom)) {
          lineTop = lineBottom = 0;
        }
      }
      Word w{};
      if (!it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom)) continue;
      w.text = take(it->GetUTF8Text(tesseract::RIL_WORD));
      if (isMiddleDot(w.text, w.left, w.top, w.right, w.bottom, lineTop, lineBottom)) w.text = "·";
      w.lineTop = lineTop;
      w.lineBottom = lineBottom;
      w.line = line;
      const float confidence = it->Confidence(tesseract::RIL_WORD);
      const size_t n = wordCharacters(w.text);
      reading.characters += n;
      if (confidence >= kConfidentWord) reading.score += n;
      confidenceSum += confidence;
      ++reading.words;
      // A word of three characters or more lies wider than tall where
      // it runs along the row; taller than wide, it runs up the page.
      reading.sidewaysWords += n >= 3 && w.bottom - w.top > w.right - w.left;
      words.push_back(std::move(w));
    } while (it->Next(tesseract::RIL_WORD));
  }
  if (reading.words) reading.meanConfidence = confidenceSum / reading.words;

  RecognizedDocument& doc = reading.document;
  doc.quarterTurns = page.quarterTurns;
  const double w = page.uprightWidth;
  const double h = page.uprightHeight;
  // Tesseract counts pixels of the prepared image from the top left.
  auto addPiece = [&](const std::vector<std::string>& pieceWords, int left, int right, int top,
                      int bottom) {
    std::string piece = text::trim(text::join(pieceWords, " "));
    if (piece.empty()) return;
    PixelBox b = page.upright({static_cast<double>(left), static_cast<double>(top),
                               static_cast<double>(right), static_cast<double>(bottom)});
    doc.lines.push_back(
        {piece, {b.left / w, 1.0 - b.bottom / h, (b.right - b.left) / w, (b.bottom - b.top) / h}});
  };
  // A wide gap parts the columns of a table row into pieces of their own,
  // as a reader of the page would see them.
  // On a slip, the gap between columns follows the width of its
  // characters, scaled for lines printed larger (the shop's name).
  const double slipGap = slip ? kSlipColumnGap * characterWidth(words) : 0;
  const double usualHeight = lineHeight(words);
  std::vector<std::string> piece;
  int pieceLeft = 0, pieceRight = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& word = words[i];
    double gap = kColumnGap * (word.lineBottom - word.lineTop);
    if (slipGap > 0 && usualHeight > 0) {
      gap = std::min(gap, slipGap * std::max(1.0, (word.lineBottom - word.lineTop) / usualHeight));
    }
    if (!piece.empty() && word.left - pieceRight > gap) {
      addPiece(piece, pieceLeft, pieceRight, word.lineTop, word.lineBottom);
      piece.clear();
    }
    if (piece.empty()) pieceLeft = word.left;
    pieceRight = word.right;
    piece.push_back(word.text);
    if (i + 1 == words.size() || words[i + 1].line != word.line) {
      addPiece(piece, pieceLeft, pieceRight, word.lineTop, word.lineBottom);
      piece.clear();
    }
  }
  doc.transcript = take(api.GetUTF8Text());
  api.Clear();
  return reading;
}

std::string number(double value, int decimals) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string s = buffer;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// What the preparation did, in words.
std::string describe(const PreparedPage& page, bool slip) {
  std::string s = "Texterkennung: Seite " + std::to_string(page.uprightWidth) + " × " +
                  std::to_string(page.uprightHeight) + " Pixel";
  const bool cut = page.paper.left > 0 || page.paper.top > 0 ||
                   page.paper.right < page.uprightWidth || page.paper.bottom < page.uprightHeight;
  if (cut) {
    s += "; Papier vom Hintergrund geschnitten (" + number(page.paper.left, 0) + ", " +
         number(page.paper.top, 0) + " bis " + number(page.paper.right, 0) + ", " +
         number(page.paper.bottom, 0) + ")";
  }
  if (page.denoised) s += "; Rauschen gefiltert";
  if (page.quarterTurns) {
    s += "; um " + std::to_string(page.quarterTurns) + " Viertel im Uhrzeigersinn gedreht";
  }
  if (page.deskewDegrees != 0) s += "; um " + number(page.deskewDegrees, 2) + "° begradigt";
  if (page.unevenLight) s += "; ungleiches Licht ausgeglichen";
  if (page.colouredPrint) s += "; farbiger Druck";
  if (page.scale < 1) s += "; auf " + std::to_string(page.pixelsPerInch) + " dpi verkleinert";
  s += slip ? "; als schmaler Kassenzettel in einer Spalte gelesen"
            : "; mit selbst erkanntem Seitenaufbau gelesen";
  return s;
}

// How a reading went, in words.
std::string describe(const Reading& r) {
  return std::to_string(r.words) + " Wörter, " + std::to_string(r.characters) + " Zeichen, " +
         number(r.score, 0) + " davon sicher, mittlere Sicherheit " + number(r.meanConfidence, 0);
}

// Whether the paper of a prepared page is a till slip.
bool isSlip(const PreparedPage& page, int pixelsPerInch) {
  // A till slip is one narrow column; the automatic layout is for letters.
  const double paperWidth = page.paper.right - page.paper.left;
  const double paperHeight = page.paper.bottom - page.paper.top;
  return paperWidth < kNarrowPaper * paperHeight ||
         (pixelsPerInch > 0 && paperWidth / pixelsPerInch < kWidestRoll);
}

}  // namespace

void setRecognitionDiagnostics(RecognitionDiagnostics sink) {
  std::lock_guard lock(diagnosticsMutex());
  diagnostics() = std::move(sink);
}

std::optional<std::string> recognizedTitle(const std::vector<RecognizedLine>& lines) {
  if (lines.size() < 2) return std::nullopt;
  std::vector<double> heights;
  for (const RecognizedLine& l : lines) heights.push_back(l.boundingBox.height);
  std::sort(heights.begin(), heights.end());
  double median = heights[(heights.size() - 1) / 2];

  const RecognizedLine* best = nullptr;
  for (const RecognizedLine& l : lines) {
    if (l.boundingBox.top() < kTitleRegionTop || !hasLetter(l.transcript)) continue;
    if (!best || l.boundingBox.height > best->boundingBox.height ||
        (l.boundingBox.height == best->boundingBox.height &&
         l.boundingBox.top() > best->boundingBox.top())) {
      best = &l;
    }
  }
  if (!best || best->boundingBox.height < kTitleHeightRatio * median) return std::nullopt;
  std::string title = text::trim(best->transcript);
  if (title.empty()) return std::nullopt;
  return title;
}

std::mutex& tesseractEngineCreation() {
  static std::mutex mutex;
  return mutex;
}

TesseractRecognizer::TesseractRecognizer(std::string dataPath, std::string languages)
    : dataPath_(std::move(dataPath)), languages_(std::move(languages)) {
  quietImageLibrary();
}

TesseractRecognizer::~TesseractRecognizer() {
  if (api_) api_->End();
}

tesseract::TessBaseAPI& TesseractRecognizer::engine() {
  if (api_) return *api_;
  std::lock_guard lock(tesseractEngineCreation());
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract chats on standard error about resolutions and fonts.
  api->SetVariable("debug_file", "/dev/null");
  if (api->Init(dataPath_.empty() ? nullptr : dataPath_.c_str(), languages_.c_str(),
                tesseract::OEM_DEFAULT) != 0) {
    throw TextRecognitionError("Text recognition could not load the languages " + languages_ + ".");
  }
  api->SetVariable("debug_file", "/dev/null");
  api_ = std::move(api);
  return *api_;
}

int uprightQuarterTurns(const std::string& dataPath, Pix* image) {
  OrientationEngine& osd = orientationEngine(dataPath);
  std::lock_guard lock(osd.mutex);
  if (osd.unavailable) return 0;
  if (!osd.api) {
    std::lock_guard creation(tesseractEngineCreation());
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(dataPath.empty() ? nullptr : dataPath.c_str(), "osd",
                  tesseract::OEM_TESSERACT_ONLY) != 0) {
      osd.unavailable = true;
      return 0;
    }
    api->SetVariable("debug_file", "/dev/null");
    osd.api = std::move(api);
  }
  tesseract::TessBaseAPI* osd_ = osd.api.get();
  osd_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
  osd_->SetImage(image);
  int degrees = 0;
  float confidence = 0, scriptConfidence = 0;
  const char* script = nullptr;
  bool found = osd_->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
  osd_->Clear();
  if (!found || confidence < kOrientationConfidence) return 0;
  // Tesseract names the clockwise turn the page has had; it is undone by
  // the turns that complete the circle.
  return (4 - (degrees / 90) % 4) % 4;
}

std::vector<RecognizedDocument> TesseractRecognizer::recognize(const Bitmap& image) {
  if (image.width <= 0 || image.height <= 0 || !image.pixels) return {};
  tesseract::TessBaseAPI& api = engine();
  // Finding the orientation costs a good part of a reading (tesseract's
  // older classifier runs over the page's characters), and nearly every
  // scan comes upright; a page read upside down or sideways reads as
  // garbage, which is doubtful, and one lying on its side is read, if at
  // all, in lines that run up the page. So the page is read as it stands
  // first, and only a doubtful or sideways reading asks which way up the
  // page stands.
  PreparedPage page = preparePage(image, nullptr);
  if (!page.image) throw TextRecognitionError("Text recognition could not prepare a page image.");
  bool slip = isSlip(page, image.pixelsPerInch);
  // Where the light was uneven, a threshold that follows the page (Sauvola)
  // reads what evening out left faint; elsewhere one threshold (Otsu) does.
  Reading reading = readPage(api, page, slip, page.unevenLight);
  std::string diagnosis = describe(page, slip) + "; " + describe(reading);
  if (doubtful(reading) || 2 * reading.sidewaysWords > reading.words) {
    if (const int turns = uprightQuarterTurns(dataPath_, page.image.get()); turns != 0) {
      PreparedPage turned = preparePage(image, [turns](Pix*) { return turns; });
      if (turned.image) {
        const bool turnedSlip = isSlip(turned, image.pixelsPerInch);
        Reading second = readPage(api, turned, turnedSlip, turned.unevenLight);
        diagnosis += "; zweifelhaft, um " + std::to_string(turns) +
                     " Viertel im Uhrzeigersinn gedreht gelesen: " + describe(second);
        if (second.score > reading.score) {
          reading = std::move(second);
          page = std::move(turned);
          slip = turnedSlip;
          diagnosis += "; diese Lesart behalten";
        } else {
          diagnosis += "; die erste Lesart behalten";
        }
      }
    }
  }

  // Coloured print behind text lies, in grey, between paper and ink: one
  // threshold for the page may put the text on it on the side of its
  // background, or keep it where a threshold that follows the page
  // breaks faded print up. Which one reads more is told by the readings.
  if (page.colouredPrint && !page.unevenLight) {
    Reading local = readPage(api, page, slip, true);
    diagnosis += "; auch mit örtlicher Schwelle gelesen: " + describe(local);
    if (local.score > reading.score) {
      reading = std::move(local);
      diagnosis += "; diese Lesart behalten";
    } else {
      diagnosis += "; die erste Lesart behalten";
    }
  }

  // The preparation may not cost text: a doubtful reading is checked
  // against the page read as it stands, where the preparation changed
  // more than turn, skew and size.
  const bool changed = page.denoised || page.unevenLight || slip ||
                       page.paper != PixelBox{0, 0, static_cast<double>(page.uprightWidth),
                                              static_cast<double>(page.uprightHeight)};
  if (changed && doubtful(reading)) {
    // Evening out can wipe faded print away: then the same page without
    // it; otherwise the page as it stands.
    const int turns = page.quarterTurns;
    PreparationSteps steps = PreparationSteps::light();
    if (page.unevenLight) {
      steps = PreparationSteps{};
      steps.evenLight = false;
    }
    PreparedPage other = preparePage(
        image, [turns](Pix*) { return turns; }, steps);
    if (other.image) {
      Reading second = readPage(api, other, page.unevenLight && slip, false);
      diagnosis += page.unevenLight ? "; zweifelhaft, auch ohne Lichtausgleich gelesen: "
                                    : "; zweifelhaft, auch wie das Bild steht gelesen: ";
      diagnosis += describe(second);
      if (second.score > reading.score) {
        reading = std::move(second);
        diagnosis += "; diese Lesart behalten";
      } else {
        diagnosis += "; die erste Lesart behalten";
      }
    }
  }
  tell(diagnosis);

  RecognizedDocument& doc = reading.document;
  if (doc.lines.empty() && text::trim(doc.transcript).empty()) return {};
  doc.title = recognizedTitle(doc.lines);
  return {std::move(doc)};
}

}  // namespace pendro
