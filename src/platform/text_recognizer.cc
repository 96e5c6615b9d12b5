#include "platform/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <mutex>

#include "base/regex.h"
#include "base/text.h"
#include "platform/page_preparation.h"

namespace pendro {
namespace {

// Tesseract keeps some settings for the whole process (debug_file among
// them), which setting them through any engine writes; engines made on
// several threads at once (pages read side by side) would write them at
// the same time. Engines are therefore made one at a time.
std::mutex& engineCreation() {
  static std::mutex mutex;
  return mutex;
}

constexpr double kTitleRegionTop = 0.6;    // top edge at or above: upper 40 %
constexpr double kTitleHeightRatio = 1.5;  // against the median line height
// Words further apart than this many line heights belong to separate pieces.
constexpr double kColumnGap = 1.5;
// Paper narrower than this share of its height is a till slip.
constexpr double kNarrowPaper = 0.55;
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

}  // namespace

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

TesseractRecognizer::TesseractRecognizer(std::string dataPath, std::string languages)
    : dataPath_(std::move(dataPath)), languages_(std::move(languages)) {}

TesseractRecognizer::~TesseractRecognizer() {
  if (api_) api_->End();
  if (osd_) osd_->End();
}

tesseract::TessBaseAPI& TesseractRecognizer::engine() {
  if (api_) return *api_;
  std::lock_guard lock(engineCreation());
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

int TesseractRecognizer::quarterTurns(Pix* grey) {
  if (osdUnavailable_) return 0;
  if (!osd_) {
    std::lock_guard lock(engineCreation());
    auto osd = std::make_unique<tesseract::TessBaseAPI>();
    osd->SetVariable("debug_file", "/dev/null");
    if (osd->Init(dataPath_.empty() ? nullptr : dataPath_.c_str(), "osd",
                  tesseract::OEM_TESSERACT_ONLY) != 0) {
      osdUnavailable_ = true;
      return 0;
    }
    osd->SetVariable("debug_file", "/dev/null");
    osd_ = std::move(osd);
  }
  osd_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
  osd_->SetImage(grey);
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
  PreparedPage page = preparePage(image, [this](Pix* grey) { return quarterTurns(grey); });
  if (!page.image) throw TextRecognitionError("Text recognition could not prepare a page image.");
  // A till slip is one narrow column; the automatic layout is for letters.
  const double paperWidth = page.paper.right - page.paper.left;
  const double paperHeight = page.paper.bottom - page.paper.top;
  api.SetPageSegMode(paperWidth < kNarrowPaper * paperHeight ? tesseract::PSM_SINGLE_COLUMN
                                                             : tesseract::PSM_AUTO);
  // Where the light was uneven, a threshold that follows the page (Sauvola)
  // reads what evening out left faint; elsewhere one threshold (Otsu) does.
  api.SetVariable("thresholding_method", page.unevenLight ? "2" : "0");
  api.SetImage(page.image.get());
  if (image.pixelsPerInch > 0) api.SetSourceResolution(image.pixelsPerInch);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    throw TextRecognitionError("Text recognition failed on a page image.");
  }

  RecognizedDocument doc;
  doc.quarterTurns = page.quarterTurns;
  const double w = page.uprightWidth;
  const double h = page.uprightHeight;
  // Tesseract counts pixels of the prepared image from the top left.
  auto addPiece = [&](const std::vector<std::string>& words, int left, int right, int top,
                      int bottom) {
    std::string piece = text::trim(text::join(words, " "));
    if (piece.empty()) return;
    PixelBox b = page.upright({static_cast<double>(left), static_cast<double>(top),
                               static_cast<double>(right), static_cast<double>(bottom)});
    doc.lines.push_back(
        {piece, {b.left / w, 1.0 - b.bottom / h, (b.right - b.left) / w, (b.bottom - b.top) / h}});
  };
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_WORD)) {
    int lineTop = 0, lineBottom = 0;
    std::vector<std::string> words;
    int pieceLeft = 0, pieceRight = 0;
    do {
      int left, top, right, bottom;
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        int l, r;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &lineTop, &r, &lineBottom)) {
          lineTop = lineBottom = 0;
        }
        words.clear();
      }
      if (it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
        std::string word = take(it->GetUTF8Text(tesseract::RIL_WORD));
        if (isMiddleDot(word, left, top, right, bottom, lineTop, lineBottom)) word = "·";
        // A wide gap parts the columns of a table row into pieces of their
        // own, as a reader of the page would see them.
        if (!words.empty() && left - pieceRight > kColumnGap * (lineBottom - lineTop)) {
          addPiece(words, pieceLeft, pieceRight, lineTop, lineBottom);
          words.clear();
        }
        if (words.empty()) pieceLeft = left;
        pieceRight = right;
        words.push_back(std::move(word));
      }
      if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && !words.empty()) {
        addPiece(words, pieceLeft, pieceRight, lineTop, lineBottom);
        words.clear();
      }
    } while (it->Next(tesseract::RIL_WORD));
  }
  doc.transcript = take(api.GetUTF8Text());
  api.Clear();

  if (doc.lines.empty() && text::trim(doc.transcript).empty()) return {};
  doc.title = recognizedTitle(doc.lines);
  return {std::move(doc)};
}

}  // namespace pendro
