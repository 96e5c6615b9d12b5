#include "platform/text_recognizer.h"

#include <allheaders.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/page_preparation.h"
#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"

namespace pendro {
namespace {

std::filesystem::path scratchPdf() {
  return std::filesystem::temp_directory_path() /
         ("pendro-ocr-" + std::to_string(::getpid()) + ".pdf");
}

RecognizedLine line(std::string text, double top, double height, double x = 0.1) {
  return {std::move(text), {x, top - height, 0.5, height}};
}

TEST(RecognizedTitleTest, TakesTheClearlyTallestLineNearTheTop) {
  struct Case {
    const char* name;
    std::vector<RecognizedLine> lines;
    std::optional<std::string> title;
  } cases[] = {
      {"tall heading above body",
       {line("Muster GmbH", 0.95, 0.010), line(" Rechnung ", 0.85, 0.025),
        line("Nr. 4711", 0.80, 0.010), line("Summe 12,00", 0.50, 0.011)},
       "Rechnung"},
      {"too little taller than the median",
       {line("Kopf", 0.9, 0.014), line("a", 0.8, 0.010), line("b", 0.7, 0.011)},
       std::nullopt},
      {"tallest line in the lower part of the page",
       {line("Text", 0.9, 0.010), line("Text", 0.8, 0.010), line("Fußzeile", 0.3, 0.03)},
       std::nullopt},
      {"digits only",
       {line("2024", 0.9, 0.03), line("Text", 0.8, 0.010), line("Text", 0.7, 0.010)},
       std::nullopt},
      {"equal heights: the higher line",
       {line("Oben", 0.95, 0.03), line("Unten", 0.85, 0.03), line("a", 0.5, 0.01),
        line("b", 0.4, 0.01), line("c", 0.3, 0.01)},
       "Oben"},
      {"a single line", {line("Rechnung", 0.9, 0.05)}, std::nullopt},
      {"no lines", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(recognizedTitle(c.lines), c.title) << c.name;
}

// One real recognition of a small drawn letter.
TEST(TesseractRecognizerTest, ReadsLinesWithBoxesFromTheTopLeftDown) {
  testing::PdfPageSpec page;
  page.runs = {{60, 760, 28, "Rechnung", true},
               {60, 700, 14, "Elektro Brandt GmbH"},
               {60, 670, 14, "Gesamtbetrag"},
               {400, 670, 14, "648,55 EUR"}};
  auto bitmap = testing::drawPage(page, 1600.0 / 842, scratchPdf());
  ASSERT_TRUE(bitmap);

  TesseractRecognizer recognizer;
  auto documents = recognizer.recognize(*bitmap);
  ASSERT_EQ(documents.size(), 1u);
  const RecognizedDocument& d = documents[0];
  ASSERT_EQ(d.lines.size(), 4u) << d.transcript;
  EXPECT_EQ(d.lines[0].transcript, "Rechnung");
  EXPECT_EQ(d.lines[1].transcript, "Elektro Brandt GmbH");
  EXPECT_EQ(d.lines[2].transcript, "Gesamtbetrag");
  EXPECT_EQ(d.lines[3].transcript, "648,55 EUR");
  // The two columns of one row: side by side at the same height.
  EXPECT_EQ(d.lines[2].boundingBox.y, d.lines[3].boundingBox.y);
  EXPECT_EQ(d.lines[2].boundingBox.height, d.lines[3].boundingBox.height);
  EXPECT_NEAR(d.lines[3].boundingBox.x, 400.0 / 595, 0.01);
  // Normalised, origin at the lower left: the first line is highest.
  for (const RecognizedLine& l : d.lines) {
    EXPECT_GT(l.boundingBox.x, 0.05);
    EXPECT_LT(l.boundingBox.x + l.boundingBox.width, 1.0);
    EXPECT_GT(l.boundingBox.height, 0.0);
  }
  EXPECT_GT(d.lines[0].boundingBox.y, d.lines[1].boundingBox.top());
  EXPECT_GT(d.lines[1].boundingBox.y, d.lines[2].boundingBox.top());
  EXPECT_NEAR(d.lines[0].boundingBox.top(), 1.0 - (842 - 760 - 28 * 0.72) / 842.0, 0.02);
  EXPECT_EQ(d.title, "Rechnung");
  EXPECT_NE(d.transcript.find("Elektro Brandt GmbH"), std::string::npos);

  // A blank image holds no document.
  EXPECT_TRUE(recognizer.recognize(Bitmap::white(400, 300)).empty());
}

// Parallel analysis gives each thread its own recognizer; several reading
// at once read what one reads alone.
TEST(TesseractRecognizerTest, RecognizesPagesOnSeveralThreads) {
  testing::PdfPageSpec page;
  page.runs = {{60, 760, 28, "Rechnung", true}, {60, 700, 14, "Elektro Brandt GmbH"}};
  auto bitmap = testing::drawPage(page, 800.0 / 842, scratchPdf());
  ASSERT_TRUE(bitmap);
  const std::vector<RecognizedDocument> alone = TesseractRecognizer().recognize(*bitmap);
  ASSERT_EQ(alone.size(), 1u);
  std::vector<std::vector<RecognizedDocument>> read(3);
  std::vector<std::thread> threads;
  for (auto& documents : read) {
    threads.emplace_back([&] { documents = TesseractRecognizer().recognize(*bitmap); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& documents : read) EXPECT_EQ(documents, alone);
}

// ---- Boxes after the page is prepared -------------------------------------

struct PixFree {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using Image = std::unique_ptr<PIX, PixFree>;

// A small letter drawn at 150 pixels per inch, in grey.
Image letterImage() {
  testing::PdfPageSpec page;
  page.mediaBox = {0, 0, 420, 300};
  page.runs = {{30, 260, 12, "Elektro Brandt GmbH · Lindenweg 7 · 04109 Leipzig"},
               {30, 236, 12, "Rechnung Nummer 2024-117 vom 14. März 2024"},
               {30, 212, 12, "Austausch Sicherungskasten und Leitungen"},
               {30, 188, 12, "Arbeitszeit drei Stunden am Dienstag"},
               {30, 164, 12, "Bitte überweisen Sie den Betrag bis Ende März."},
               {30, 130, 12, "Gesamtbetrag"},
               {300, 130, 12, "648,55 EUR"},
               {30, 100, 12, "Mit freundlichen Grüßen aus Leipzig"}};
  auto bitmap = testing::drawPage(page, 150.0 / 72, scratchPdf());
  PixPointer grey = greyPix(*bitmap);
  return Image(pixCopy(nullptr, grey.get()));
}

Bitmap bitmapOf(PIX* grey) {
  Bitmap b = Bitmap::white(pixGetWidth(grey), pixGetHeight(grey));
  b.pixelsPerInch = 150;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      l_uint32 v = 0;
      pixGetPixel(grey, x, y, &v);
      b.set(x, y, v, v, v);
    }
  }
  return b;
}

// The paper on a dark desk: a larger canvas, the paper at (x, y).
Image onDesk(PIX* paper, int width, int height, int x, int y) {
  Image desk(pixCreate(width, height, 8));
  pixSetAllArbitrary(desk.get(), 30);
  pixRasterop(desk.get(), x, y, pixGetWidth(paper), pixGetHeight(paper), PIX_SRC, paper, 0, 0);
  return desk;
}

const RecognizedLine* lineWith(const RecognizedDocument& d, std::string_view text) {
  for (const RecognizedLine& l : d.lines) {
    if (l.transcript.find(text) != std::string::npos) return &l;
  }
  return nullptr;
}

// Recognises an image and returns where two lines stand, in pixels of the
// frame the boxes are fractions of (width x height).
struct Placed {
  NormalizedRect total, amount;
  int quarterTurns = 0;
};
std::optional<Placed> place(TesseractRecognizer& recognizer, PIX* image) {
  auto documents = recognizer.recognize(bitmapOf(image));
  if (documents.empty()) return std::nullopt;
  // The middle dots of the return address are no hyphens.
  EXPECT_TRUE(lineWith(documents[0], "GmbH · Lindenweg 7 · 04109 Leipzig")) << [&] {
    std::string all;
    for (const RecognizedLine& l : documents[0].lines) all += l.transcript + "\n";
    return all;
  }();
  const RecognizedLine* total = lineWith(documents[0], "Gesamtbetrag");
  const RecognizedLine* amount = lineWith(documents[0], "648,55");
  if (!total || !amount) return std::nullopt;
  return Placed{total->boundingBox, amount->boundingBox, documents[0].quarterTurns};
}

// Rows, crops, turns and straightening: each line keeps its place on the
// page as it reads upright and straight. Recognises three small images
// (about two seconds of processor time).
TEST(TesseractRecognizerTest, BoxesStayOnTheUprightPageThroughEveryStep) {
  Image clean = letterImage();
  const double w = pixGetWidth(clean.get()), h = pixGetHeight(clean.get());
  TesseractRecognizer recognizer;
  auto reference = place(recognizer, clean.get());
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->quarterTurns, 0);
  // The label and its amount share the row.
  EXPECT_NEAR(reference->total.midY(), reference->amount.midY(), 0.01);
  EXPECT_NEAR(reference->amount.x, 300 / 420.0, 0.01);
  // PDF points from the lower left, the same as fractions from the lower left.
  EXPECT_NEAR(reference->total.y, 130 / 300.0, 0.02);

  auto expectAt = [&](const Placed& got, const NormalizedRect& total, const NormalizedRect& amount,
                      const char* name) {
    SCOPED_TRACE(name);
    for (const auto& [g, e] : {std::pair{got.total, total}, std::pair{got.amount, amount}}) {
      EXPECT_NEAR(g.x, e.x, 0.012);
      EXPECT_NEAR(g.midY(), e.midY(), 0.012);
      EXPECT_NEAR(g.width, e.width, 0.02);
      EXPECT_NEAR(g.height, e.height, 0.02);
    }
  };

  // Tilted about its middle and turned upside down: turned back and
  // straightened onto the same page.
  Image tilted(
      pixRotate(clean.get(), 3.0f * 3.14159265f / 180, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
  Image upsideDown(pixRotateOrth(tilted.get(), 2));
  auto straightened = place(recognizer, upsideDown.get());
  ASSERT_TRUE(straightened);
  EXPECT_EQ(straightened->quarterTurns, 2);
  expectAt(*straightened, reference->total, reference->amount, "tilted, upside down");

  // On a dark desk, off centre, and turned by a quarter: cut out, turned
  // back, and in the same place on the desk.
  const int dw = static_cast<int>(w * 1.5), dh = static_cast<int>(h * 1.4), dx = 90, dy = 140;
  Image desk = onDesk(clean.get(), dw, dh, dx, dy);
  Image sideways(pixRotateOrth(desk.get(), 1));
  auto cut = place(recognizer, sideways.get());
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->quarterTurns, 3);
  auto shifted = [&](const NormalizedRect& r) {
    double left = r.x * w + dx, bottom = (1 - r.y) * h + dy;
    return NormalizedRect{left / dw, 1 - bottom / dh, r.width * w / dw, r.height * h / dh};
  };
  expectAt(*cut, shifted(reference->total), shifted(reference->amount), "on a desk, sideways");
}

// The steps themselves, with a stand-in for orientation detection.
TEST(PagePreparationTest, CutsTheDarkBackgroundAndTurnsThePaperBox) {
  Image clean = letterImage();
  const int w = pixGetWidth(clean.get()), h = pixGetHeight(clean.get());
  Image desk = onDesk(clean.get(), w + 300, h + 200, 200, 60);

  PreparedPage plain = preparePage(bitmapOf(clean.get()), nullptr);
  EXPECT_EQ(plain.paper, (PixelBox{0, 0, double(w), double(h)}));
  EXPECT_EQ(plain.quarterTurns, 0);
  EXPECT_EQ(plain.deskewDegrees, 0);

  PreparedPage cut = preparePage(bitmapOf(desk.get()), nullptr);
  // The paper, give or take the search's coarse grid.
  EXPECT_NEAR(cut.paper.left, 200, 8);
  EXPECT_NEAR(cut.paper.top, 60, 8);
  EXPECT_NEAR(cut.paper.right, 200 + w, 8);
  EXPECT_NEAR(cut.paper.bottom, 60 + h, 8);
  EXPECT_EQ(cut.uprightWidth, w + 300);
  // Nothing of the desk is left at the prepared image's edges.
  const int pw = pixGetWidth(cut.image.get()), ph = pixGetHeight(cut.image.get());
  for (auto [x, y] : {std::pair{0, 0}, {pw - 1, 0}, {0, ph - 1}, {pw - 1, ph - 1}, {pw / 2, 0}}) {
    l_uint32 v = 0;
    pixGetPixel(cut.image.get(), x, y, &v);
    EXPECT_GT(v, 200u) << x << "," << y;
  }

  // A quarter turn: the paper box turns with the page.
  PreparedPage turned = preparePage(bitmapOf(desk.get()), [](Pix*) { return 1; });
  EXPECT_EQ(turned.quarterTurns, 1);
  EXPECT_EQ(turned.uprightWidth, h + 200);
  EXPECT_EQ(turned.uprightHeight, w + 300);
  EXPECT_NEAR(turned.paper.left, (h + 200) - (60 + h), 8);
  EXPECT_NEAR(turned.paper.top, 200, 8);
  EXPECT_EQ(pixGetWidth(turned.image.get()), pixGetHeight(cut.image.get()));
  PixelBox box = turned.upright({10, 20, 30, 40});
  EXPECT_EQ(box, (PixelBox{turned.paper.left + 10, turned.paper.top + 20, turned.paper.left + 30,
                           turned.paper.top + 40}));
}

// A slip on a grey scanner lid whose black frame shows along the left
// edge, with a pale advert printed up to the slip's right edge: the lid
// and the frame are cut away, the advert stays as printed.
TEST(PagePreparationTest, CutsAGreyLidAndKeepsPalePrintAtThePapersEdge) {
  const int w = 300, h = 700, x = 260, y = 150;
  Image slip(pixCreate(w, h, 8));
  pixSetAllArbitrary(slip.get(), 238);
  for (int row = 40; row < h - 40; row += 30)
    pixRasterop(slip.get(), 20, row, 200, 10, PIX_SET, nullptr, 0, 0);
  // The advert: pale grey, from the middle to the right edge.
  BOX* advert = boxCreate(160, 200, w - 160, 220);
  pixSetInRectArbitrary(slip.get(), advert, 196);
  boxDestroy(&advert);
  Image lid(pixCreate(900, 1100, 8));
  pixSetAllArbitrary(lid.get(), 165);
  BOX* frame = boxCreate(0, 0, 40, 1100);
  pixSetInRectArbitrary(lid.get(), frame, 12);
  boxDestroy(&frame);
  pixRasterop(lid.get(), x, y, w, h, PIX_SRC, slip.get(), 0, 0);

  // Light evening (which would lift the advert to white too) left out.
  PreparationSteps cutOnly;
  cutOnly.evenLight = false;
  PreparedPage page = preparePage(bitmapOf(lid.get()), nullptr, cutOnly);
  EXPECT_NEAR(page.paper.left, x, 8);
  EXPECT_NEAR(page.paper.top, y, 8);
  EXPECT_NEAR(page.paper.right, x + w, 8);
  EXPECT_NEAR(page.paper.bottom, y + h, 8);
  // The advert's pixel at the slip's right edge, in the prepared image.
  const int ax = static_cast<int>(x + w - 3 - page.paper.left);
  const int ay = static_cast<int>(y + 300 - page.paper.top);
  l_uint32 v = 0;
  pixGetPixel(page.image.get(), ax, ay, &v);
  EXPECT_NEAR(static_cast<int>(v), 196, 4);
  // No lid left in the prepared image's corners.
  const int pw = pixGetWidth(page.image.get()), ph = pixGetHeight(page.image.get());
  for (auto [cx, cy] : {std::pair{0, 0}, {pw - 1, 0}, {0, ph - 1}, {pw - 1, ph - 1}}) {
    pixGetPixel(page.image.get(), cx, cy, &v);
    EXPECT_GT(v, 200u) << cx << "," << cy;
  }
}

// A page drawn at 600 pixels per inch is read at 300; its boxes come back
// onto the page as drawn.
TEST(PagePreparationTest, ReadsFinelyDrawnPagesAtThreeHundredDotsPerInch) {
  Bitmap fine = Bitmap::white(400, 600);
  fine.pixelsPerInch = 600;
  PreparedPage page = preparePage(fine, nullptr);
  EXPECT_EQ(page.scale, 0.5);
  EXPECT_EQ(page.pixelsPerInch, 300);
  EXPECT_EQ(pixGetWidth(page.image.get()), 200);
  EXPECT_EQ(page.upright({10, 20, 30, 40}), (PixelBox{20, 40, 60, 80}));

  Bitmap coarse = Bitmap::white(400, 600);
  coarse.pixelsPerInch = 300;
  EXPECT_EQ(preparePage(coarse, nullptr).scale, 1);
}

// Coloured print behind the text is told from a logo's spot and from a
// grey scanner bed: only a good part of the page in clear colour counts.
TEST(PagePreparationTest, MarksPagesWithColouredPrintBehindTheText) {
  struct Case {
    const char* name;
    int left, top, right, bottom;  // the painted block, in pixels of 200 x 300
    uint8_t r, g, b;
    bool coloured;
  };
  const Case cases[] = {
      {"a pale green advert band", 100, 100, 200, 180, 170, 225, 160, true},
      {"a pink advert block", 120, 40, 200, 100, 245, 170, 200, true},
      {"a blue logo's spot", 10, 10, 30, 30, 30, 70, 220, false},
      {"a grey scanner bed", 0, 0, 200, 150, 150, 150, 150, false},
      {"nothing", 0, 0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    Bitmap page = Bitmap::white(200, 300);
    for (int y = c.top; y < c.bottom; ++y) {
      for (int x = c.left; x < c.right; ++x) page.set(x, y, c.r, c.g, c.b);
    }
    EXPECT_EQ(preparePage(page, nullptr).colouredPrint, c.coloured) << c.name;
  }
}

// Without the orientation data a page is read as it stands.
TEST(TesseractRecognizerTest, ReadsPagesAsTheyStandWithoutOrientationData) {
  const std::filesystem::path system = "/usr/share/tesseract-ocr/5/tessdata";
  if (!std::filesystem::exists(system / "eng.traineddata")) GTEST_SKIP() << "no " << system;
  auto dir =
      std::filesystem::temp_directory_path() / ("pendro-tessdata-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(system / "eng.traineddata", dir / "eng.traineddata");
  Image clean = letterImage();
  Image upsideDown(pixRotateOrth(clean.get(), 2));
  TesseractRecognizer recognizer(dir.string(), "eng");
  auto documents = recognizer.recognize(bitmapOf(upsideDown.get()));
  std::filesystem::remove_all(dir);
  for (const RecognizedDocument& d : documents) EXPECT_EQ(d.quarterTurns, 0);
}

TEST(TesseractRecognizerTest, FailsWithoutLanguageData) {
  TesseractRecognizer recognizer("/nonexistent/tessdata");
  EXPECT_THROW(recognizer.recognize(Bitmap::white(40, 30)), TextRecognitionError);
}

}  // namespace
}  // namespace pendro
