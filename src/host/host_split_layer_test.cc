// A stack that pendro made searchable already (a scan) is cut without
// recognising its parts once more: each part keeps the text layer its
// pages carry, copied with them.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/host_testing.h"
#include "platform/pdf_document.h"
#include "platform/scanned_page_testing.h"
#include "platform/searchable_pdf.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::HostTest;
using testing::ProcessResult;

// An A6 letter with `lines`.
testing::PdfPageSpec letter(const std::vector<std::string>& lines) {
  testing::PdfPageSpec text;
  text.mediaBox = {0, 0, 298, 420};
  double y = 390;
  for (const std::string& l : lines) text.runs.push_back({24, y -= 20, 11, l});
  return text;
}

// The text layer that recognition gives the letter with `lines`, scanned
// at 200 dpi as testing::scannedPage scans.
RecognizedPage layerOf(PageRecognizer& recognizer, const std::vector<std::string>& lines) {
  const Bitmap b = testing::scanned_page_detail::draw(letter(lines), 200.0 / 72);
  Pix* grey = pixCreate(b.width, b.height, 8);
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* p = b.row(y);
    for (int x = 0; x < b.width; ++x, p += 4)
      pixSetPixel(grey, x, y, (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
  }
  std::optional<RecognizedPage> layer = recognizer.recognize(grey, 200);
  pixDestroy(&grey);
  return layer.value();
}

std::vector<std::string> textsOf(const fs::path& pdf) {
  std::vector<std::string> texts;
  std::unique_ptr<PdfDocument> doc = openPdf(pdf);
  EXPECT_TRUE(doc) << pdf;
  for (int i = 0; doc && i < doc->pageCount(); ++i)
    texts.push_back(doc->page(i)->text().value_or(""));
  return texts;
}

// The scan's layer is told from a new recognition by one line: each page
// image carries a last line ("Kundennummer ...") that its layer lacks, as
// if recognition had missed it. A part recognised once more would carry
// that line in a second layer.
TEST_F(HostTest, PartsOfAnOwnSearchableScanKeepTheirTextLayer) {
  const std::vector<std::vector<std::string>> letters = {
      {"Stadtwerke M\u00fcnchen GmbH", "Rechnung Nr. 2026-12-0815", "Seite 1 von 2",
       "Strom Grundpreis 12,40 EUR"},
      {"Stadtwerke M\u00fcnchen GmbH", "Rechnung Nr. 2026-12-0815", "Seite 2 von 2",
       "Gesamtbetrag 125,40 EUR"},
      {"Allianz Versicherungs-AG", "Beitragsrechnung 2027", "Haftpflichtversicherung 64,20 EUR"}};
  PageRecognizer recognizer;
  std::vector<SearchablePage> pages;
  for (const std::vector<std::string>& lines : letters) {
    std::vector<std::string> printed = lines;
    printed.push_back("Kundennummer 4711-0815");
    testing::PdfSpec one;
    one.pages = {testing::scannedPage(letter(printed))};
    pages.push_back({testing::writePdf(one), layerOf(recognizer, lines)});
  }
  const fs::path stack = fx_.dir() / "Scan.pdf";
  std::ofstream(stack, std::ios::binary) << joinSearchable(pages);
  const std::vector<std::string> layered = textsOf(stack);
  ASSERT_EQ(layered.size(), 3u);
  ASSERT_NE(layered[2].find("Allianz"), std::string::npos) << layered[2];
  ASSERT_EQ(layered[2].find("Kundennummer"), std::string::npos) << layered[2];

  fs::create_directory(fx_.dir() / "teile");
  ProcessResult r =
      pendro({"split", stack.string(), "--cuts", "3", "--apply", (fx_.dir() / "teile").string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(textsOf(fx_.dir() / "teile" / "Scan Teil 1.pdf"),
            std::vector<std::string>(layered.begin(), layered.begin() + 2));
  EXPECT_EQ(textsOf(fx_.dir() / "teile" / "Scan Teil 2.pdf"),
            std::vector<std::string>(layered.begin() + 2, layered.end()));
  std::unique_ptr<PdfDocument> part = openPdf(fx_.dir() / "teile" / "Scan Teil 2.pdf");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->creator(), "Pendro Texterkennung");
}

}  // namespace
}  // namespace pendro
