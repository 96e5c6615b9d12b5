/*
 * Lays known lines over a generated image page with withTextLayer and reads the saved result back
 * through openPdf, so no recognition engine runs. The lines go through all four quarter turns;
 * winAnsiText is also checked directly, byte by byte.
 */
#include "platform/text_layer.h"

#include <allheaders.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/image_pdf.h"
#include "platform/pdf_document.h"
#include "platform/searchable_pdf.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

class TextLayerTest : public testing::TempFolderTest {
 protected:
  // A PDF of one blank photo page, 600 x 300 pixels at 100 ppi.
  std::string photoPdf() {
    PIX* pix = pixCreate(600, 300, 8);
    // At 8 bits 255 is white; pixCreate starts with zeros, which would be black.
    pixSetAllArbitrary(pix, 255);
    pixSetResolution(pix, 100, 100);
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMem(&data, &size, pix, IFF_PNG);
    pixDestroy(&pix);
    std::string png(reinterpret_cast<char*>(data), size);
    lept_free(data);
    return pdfOfImage(png).value_or("");
  }
};

// The recognised lines become text that readers find, upright in the
// order people read it, whichever way the photo lay; the page turns.
TEST_F(TextLayerTest, LinesAreFoundOnThePageTurnedUpright) {
  const std::string pdf = photoPdf();
  ASSERT_FALSE(pdf.empty());
  // Boxes are fractions from the lower left of the upright page, so falling y values (0.8, 0.5,
  // 0.2) put the lines in reading order.
  const std::vector<RecognizedLine> lines = {{"B\u00e4ckerei Sonnenkorn", {0.1, 0.8, 0.6, 0.08}},
                                             {"Summe EUR 12,40 \u2022 bar", {0.1, 0.5, 0.7, 0.06}},
                                             {"Danke \u2192 bis bald", {0.1, 0.2, 0.5, 0.06}}};
  for (int turns = 0; turns < 4; ++turns) {
    const std::string layered = withTextLayer(pdf, {PageText{turns, lines}});
    std::unique_ptr<PdfDocument> document =
        openPdf(save("seite" + std::to_string(turns) + ".pdf", layered));
    ASSERT_TRUE(document) << turns;
    EXPECT_EQ(document->creator(), std::string(kSearchableCreator));
    std::unique_ptr<PdfPage> page = document->page(0);
    // Readers may see more than one blank between words.
    std::string text;
    for (char c : page->text().value_or(""))
      if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    const size_t first = text.find("B\u00e4ckerei Sonnenkorn");
    const size_t second = text.find("Summe EUR 12,40 \u2022 bar");
    // WinAnsi has the bullet (0x95) but no arrow, so only the arrow becomes '?'.
    const size_t third = text.find("Danke ? bis bald");
    EXPECT_NE(first, std::string::npos) << turns << ": " << text;
    EXPECT_LT(first, second) << turns << ": " << text;
    // A missing second line gives npos, the largest value, and fails here.
    EXPECT_LT(second, third) << turns << ": " << text;
    // Three turns look for "/Rotate 270"; at none layOver skips rotatePage, so no entry may
    // appear.
    EXPECT_EQ(layered.find("/Rotate " + std::to_string(90 * turns)) != std::string::npos,
              turns != 0)
        << turns;
  }
  EXPECT_THROW(withTextLayer("kein PDF", {}), SearchablePdfError);
}

TEST_F(TextLayerTest, WinAnsiTakesGermanTextAndMarksTheRest) {
  // The bytes from 0x80 on follow the place in kWinAnsiHigh: the euro sign at 0 gives 0x80, the
  // low quote at 4 gives 0x84, the closing one at 19 gives 0x93.
  EXPECT_EQ(winAnsiText("\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df \u20ac \u201eja\u201c"),
            "\xC4\xD6\xDC\xE4\xF6\xFC\xDF \x80 \x84ja\x93");
  // One mark for each character, though each takes three bytes in UTF-8.
  EXPECT_EQ(winAnsiText("\u2192\u4e2d"), "??");
}

}  // namespace
}  // namespace pendro
