#include "platform/text_recognizer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"

namespace pendro {
namespace {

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
  testing::PdfSpec spec;
  testing::PdfPageSpec page;
  page.runs = {{60, 760, 28, "Rechnung", true},
               {60, 700, 14, "Elektro Brandt GmbH"},
               {60, 670, 14, "Gesamtbetrag"},
               {400, 670, 14, "648,55 EUR"}};
  spec.pages = {page};
  auto path = std::filesystem::temp_directory_path() /
              ("pendro-ocr-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(path, std::ios::binary) << testing::writePdf(spec);
  auto doc = openPdf(path);
  ASSERT_TRUE(doc);
  const double scale = 1600.0 / 842;
  auto bitmap = doc->page(0)->draw(static_cast<int>(595 * scale), 1600, scale);
  std::filesystem::remove(path);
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

TEST(TesseractRecognizerTest, FailsWithoutLanguageData) {
  TesseractRecognizer recognizer("/nonexistent/tessdata");
  EXPECT_THROW(recognizer.recognize(Bitmap::white(40, 30)), TextRecognitionError);
}

}  // namespace
}  // namespace pendro
