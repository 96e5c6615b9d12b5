// The pages of a duplex scan as a duplex feeder hands them over: front,
// back, front, back. SANE's test scanner has no duplex source, so the
// sheets are made here: letters printed on one side, their backsides blank
// paper with the print showing through faintly and specks of dust.
#include "host/scan_pages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/pdf_document.h"
#include "platform/scanned_page_testing.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

constexpr int kDpi = 150;
constexpr int kPaper = 236;

// An A6 letter with `lines`, as the scanner sends it: grey, 8 bits.
ScannedPage front(const std::vector<std::string>& lines) {
  testing::PdfPageSpec spec;
  spec.mediaBox = {0, 0, 298, 420};
  double y = 390;
  for (const std::string& l : lines) spec.runs.push_back({24, y -= 20, 11, l});
  const Bitmap b = testing::scanned_page_detail::draw(spec, kDpi / 72.0);
  ScannedPage page;
  page.width = b.width;
  page.height = b.height;
  page.dpi = kDpi;
  page.bytesPerLine = b.width;
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* p = b.row(y);
    for (int x = 0; x < b.width; ++x, p += 4) {
      const int grey = (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
      page.data.push_back(static_cast<char>(grey * kPaper / 255));
    }
  }
  return page;
}

// The backside of `sheet`: blank paper, the front's print showing through
// mirrored at a tenth of its darkness, and specks of one or two pixels.
ScannedPage backside(const ScannedPage& sheet, uint32_t seed) {
  ScannedPage page = sheet;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const int ink =
          kPaper - static_cast<uint8_t>(sheet.data[y * sheet.bytesPerLine + sheet.width - 1 - x]);
      page.data[y * page.bytesPerLine + x] = static_cast<char>(kPaper - ink / 10);
    }
  }
  for (int i = 0; i < 40; ++i) {
    const int x = next() % (page.width - 2), y = next() % (page.height - 2);
    page.data[y * page.bytesPerLine + x] = 40;
    page.data[y * page.bytesPerLine + x + 1] = 40;
  }
  return page;
}

class ScanPagesTest : public testing::TempFolderTest {};

TEST_F(ScanPagesTest, DuplexStackKeepsOnlyTheFronts) {
  const ScannedPage first = front(
      {"Stadtwerke M\u00fcnchen GmbH", "Rechnung Nr. 2026-12-0815", "Gesamtbetrag 125,40 EUR"});
  const ScannedPage second = front(
      {"Allianz Versicherungs-AG", "Beitragsrechnung 2027", "Haftpflichtversicherung 64,20 EUR"});
  host::ScanPages line(false, 2);
  EXPECT_TRUE(line.add(ScannedPage(first)));
  EXPECT_FALSE(line.add(backside(first, 11)));
  EXPECT_TRUE(line.add(ScannedPage(second)));
  EXPECT_FALSE(line.add(backside(second, 12)));
  host::ScanPages::Result result = line.finish([] {});
  EXPECT_EQ(result.scanned, 4u);
  EXPECT_EQ(result.blank, 2u);
  EXPECT_EQ(result.withoutText, 0u);
  ASSERT_EQ(result.pages.size(), 2u);

  std::unique_ptr<PdfDocument> pdf = openPdf(save("duplex.pdf", joinSearchable(result.pages)));
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->pageCount(), 2);
  EXPECT_EQ(pdf->creator(), "Pendro Texterkennung");
  const std::string one = pdf->page(0)->text().value_or("");
  const std::string two = pdf->page(1)->text().value_or("");
  EXPECT_NE(one.find("Stadtwerke"), std::string::npos) << one;
  EXPECT_NE(two.find("Allianz"), std::string::npos) << two;

  // With --keep-blank the backsides stay, in their places.
  host::ScanPages all(true, 1);
  for (const ScannedPage& p : {first, backside(first, 11)}) EXPECT_TRUE(all.add(ScannedPage(p)));
  host::ScanPages::Result kept = all.finish([] {});
  EXPECT_EQ(kept.blank, 0u);
  EXPECT_EQ(kept.pages.size(), 2u);
}

// Recognition cancelled: every page is still kept, without a text layer.
TEST_F(ScanPagesTest, CancelledRecognitionKeepsEveryPage) {
  const ScannedPage sheet = front({"Stadtwerke M\u00fcnchen GmbH", "Rechnung Nr. 2026-12-0815"});
  host::ScanPages line(false, 1);
  line.cancelRecognition();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(line.add(ScannedPage(sheet)));
  host::ScanPages::Result result = line.finish([] {});
  EXPECT_EQ(result.scanned, 3u);
  EXPECT_EQ(result.withoutText, 3u);
  ASSERT_EQ(result.pages.size(), 3u);
  std::unique_ptr<PdfDocument> pdf = openPdf(save("ohne.pdf", joinSearchable(result.pages)));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pageCount(), 3);
  EXPECT_EQ(pdf->page(0)->text().value_or(""), "");
}

}  // namespace
}  // namespace pendro
