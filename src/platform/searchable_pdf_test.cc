// A scanned page lying on its side or upside down comes out upright in any
// viewer, with its words found in an invisible text layer, its JPEG data
// untouched.
#include "platform/searchable_pdf.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>

#include "platform/pdf_document.h"
#include "platform/scanned_page_testing.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

constexpr double kDpi = 150;

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

PixPtr greyOf(const Bitmap& b) {
  PixPtr grey(pixCreate(b.width, b.height, 8));
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* p = b.row(y);
    for (int x = 0; x < b.width; ++x, p += 4)
      pixSetPixel(grey.get(), x, y, (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
  }
  return grey;
}

// The mean difference of two grey images of one size, 0 to 255.
double difference(Pix* a, Pix* b) {
  double sum = 0;
  const int w = pixGetWidth(a), h = pixGetHeight(a);
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      l_uint32 u, v;
      pixGetPixel(a, x, y, &u);
      pixGetPixel(b, x, y, &v);
      sum += std::abs(static_cast<int>(u) - static_cast<int>(v));
    }
  return sum / ((w / 2.0) * (h / 2.0));
}

class SearchablePdfTest : public testing::TempFolderTest {};

// A page scanned on its side or upside down reads the right way up: the
// viewer draws it upright, and its text comes out in reading order.
TEST_F(SearchablePdfTest, PageScannedTurnedComesOutUprightAndSearchable) {
  // A landscape letter (A5).
  testing::PdfPageSpec letter;
  letter.mediaBox = {0, 0, 595, 420};
  const std::vector<std::string> lines = {"Stadtwerke M\u00fcnchen GmbH",
                                          "Emmy-Noether-Stra\u00dfe 2, 80992 M\u00fcnchen",
                                          "Rechnung Nr. 2026-12-0815 vom 08.12.2026",
                                          "Abrechnungszeitraum November 2026",
                                          "Strom Grundpreis 12,40 EUR",
                                          "Strom Arbeitspreis 113,00 EUR",
                                          "Gesamtbetrag 125,40 EUR",
                                          "Zahlbar bis 22.12.2026 ohne Abzug",
                                          "Vielen Dank f\u00fcr Ihre Zahlung"};
  double y = 390;
  for (const std::string& l : lines) letter.runs.push_back({50, y -= 30, 18, l});
  PixPtr upright = greyOf(testing::scanned_page_detail::draw(letter, kDpi / 72));
  PixPtr upsideDown(pixRotate180(nullptr, upright.get()));

  // On its side: the image is portrait, the text runs from bottom to top.
  // Upside down: landscape, the text stands on its head.
  for (int turns : {3, 2}) {
    SCOPED_TRACE(turns);
    PixPtr scanned(pixRotateOrth(upright.get(), turns));
    l_uint8* jpegData = nullptr;
    size_t jpegSize = 0;
    ASSERT_EQ(pixWriteMemJpeg(&jpegData, &jpegSize, scanned.get(), 80, 0), 0);
    const std::string jpeg(reinterpret_cast<const char*>(jpegData), jpegSize);
    lept_free(jpegData);

    testing::PdfSpec scan;
    scan.creator = "Scanner";
    testing::PdfPageSpec page;
    page.mediaBox = turns % 2 ? PdfBox{0, 0, 420, 595} : PdfBox{0, 0, 595, 420};
    page.image = testing::PdfImage{pixGetWidth(scanned.get()),
                                   pixGetHeight(scanned.get()),
                                   8,
                                   "DeviceGray",
                                   "DCTDecode",
                                   "",
                                   jpeg};
    scan.pages = {page};

    const std::string searchable = makeSearchable(testing::writePdf(scan));
    EXPECT_NE(searchable.find(jpeg), std::string::npos) << "the JPEG data was re-encoded";
    std::unique_ptr<PdfDocument> doc =
        openPdf(save("durchsuchbar-" + std::to_string(turns) + ".pdf", searchable));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->creator(), "Pendro Texterkennung");
    ASSERT_EQ(doc->pageCount(), 1);
    std::unique_ptr<PdfPage> shown = doc->page(0);

    // The text as a viewer copies it from the page shown: every word, the
    // lines from the top of the letter to its bottom.
    const std::string text = shown->text().value_or("");
    for (const char* word : {"Stadtwerke", "Rechnung", "Gesamtbetrag", "125,40", "Zahlung"})
      EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
    EXPECT_LT(text.find("Stadtwerke"), text.find("Rechnung")) << text;
    EXPECT_LT(text.find("Rechnung"), text.find("Gesamtbetrag")) << text;
    EXPECT_LT(text.find("Gesamtbetrag"), text.find("Zahlung")) << text;

    // A viewer shows the page landscape and the right way up (drawing
    // takes the size of the page as it lies, unturned).
    std::optional<Bitmap> drawn =
        shown->draw(pixGetWidth(scanned.get()), pixGetHeight(scanned.get()), kDpi / 72);
    ASSERT_TRUE(drawn);
    PixPtr seen = greyOf(*drawn);
    ASSERT_EQ(pixGetWidth(seen.get()), pixGetWidth(upright.get()));
    ASSERT_EQ(pixGetHeight(seen.get()), pixGetHeight(upright.get()));
    EXPECT_LT(difference(seen.get(), upright.get()) * 3, difference(seen.get(), upsideDown.get()));
  }
}

TEST_F(SearchablePdfTest, RefusesWhatIsNoPdf) {
  EXPECT_THROW(makeSearchable("kein PDF"), SearchablePdfError);
}

}  // namespace
}  // namespace pendro
