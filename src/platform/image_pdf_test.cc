#include "platform/image_pdf.h"

#include <allheaders.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pdf_document.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

// A page image of `width` x `height` pixels at `ppi` (0: none stated) with
// a dark bar, of `depth` bits per pixel.
PIX* pageImage(int width, int height, int ppi, int depth) {
  PIX* pix = pixCreate(width, height, depth);
  if (depth == 1) {
    pixSetAll(pix);
    pixClearInRect(pix, boxCreate(0, 0, width, height / 2));
  } else {
    pixSetAllArbitrary(pix, depth == 32 ? 0xFFFFFF00 : 255);
    BOX* bar = boxCreate(width / 10, height / 3, width / 2, height / 10);
    pixClearInRect(pix, bar);
    boxDestroy(&bar);
  }
  pixSetResolution(pix, ppi, ppi);
  return pix;
}

std::string bytesOf(const std::function<l_ok(l_uint8**, size_t*)>& write) {
  l_uint8* data = nullptr;
  size_t size = 0;
  if (write(&data, &size) != 0) return {};
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return bytes;
}

std::string imageFile(PIX* pix, int format) {
  return bytesOf([&](l_uint8** d, size_t* s) { return pixWriteMem(d, s, pix, format); });
}

// The image file of `pages` copies of `pix` (more than one: a multi-page
// TIFF), which it takes over.
std::string imageFile(PIX* pix, int format, int pages) {
  std::string bytes;
  if (pages == 1) {
    bytes = imageFile(pix, format);
  } else {
    PIXA* pixa = pixaCreate(pages);
    for (int i = 0; i < pages; ++i) pixaAddPix(pixa, pix, L_COPY);
    bytes = bytesOf([&](l_uint8** d, size_t* s) { return pixaWriteMemMultipageTiff(d, s, pixa); });
    pixaDestroy(&pixa);
  }
  pixDestroy(&pix);
  return bytes;
}

class ImagePdfTest : public testing::TempFolderTest {
 protected:
  // The pages' sizes in points of the PDF `bytes`.
  std::vector<PdfBox> pageBoxes(const std::string& bytes) {
    std::unique_ptr<PdfDocument> pdf = openPdf(save("out.pdf", bytes));
    std::vector<PdfBox> boxes;
    for (int i = 0; pdf && i < pdf->pageCount(); ++i) boxes.push_back(pdf->page(i)->mediaBox());
    return boxes;
  }
};

TEST_F(ImagePdfTest, KindsAreKnownBySignature) {
  EXPECT_EQ(imageKindOf("\xFF\xD8\xFF\xE0xx"), ImageKind::jpeg);
  EXPECT_EQ(imageKindOf("\x89PNG\r\n\x1A\nxx"), ImageKind::png);
  EXPECT_EQ(imageKindOf(std::string("II*\0x", 5)), ImageKind::tiff);
  EXPECT_EQ(imageKindOf(std::string("MM\0*x", 5)), ImageKind::tiff);
  EXPECT_EQ(imageKindOf("%PDF-1.7"), std::nullopt);
  EXPECT_EQ(imageKindOf(""), std::nullopt);
  EXPECT_EQ(pdfOfImage("Hallo"), std::nullopt);
  EXPECT_EQ(pdfOfImage("\xFF\xD8\xFF kaputt"), std::nullopt);
}

// The JPEG data is the page's image stream byte for byte, and the page has
// the paper size the resolution gives: 1200 x 1800 pixels at 200 ppi are
// 6 x 9 inches.
TEST_F(ImagePdfTest, JpegIsEmbeddedAsItIsAtItsSize) {
  PIX* pix = pageImage(1200, 1800, 200, 32);
  const std::string jpeg =
      bytesOf([&](l_uint8** d, size_t* s) { return pixWriteMemJpeg(d, s, pix, 80, 0); });
  pixDestroy(&pix);
  ASSERT_FALSE(jpeg.empty());
  std::optional<std::string> pdf = pdfOfImage(jpeg);
  ASSERT_TRUE(pdf);
  EXPECT_NE(pdf->find(jpeg), std::string::npos);
  std::vector<PdfBox> boxes = pageBoxes(*pdf);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].width, 6 * 72, 1);
  EXPECT_NEAR(boxes[0].height, 9 * 72, 1);
}

// PNG and TIFF pages at their size; a multi-page TIFF is one PDF with a
// page per image; an image without resolution counts as 300 ppi.
TEST_F(ImagePdfTest, PngAndTiffPagesAtTheirSize) {
  struct Case {
    int format;
    int depth;
    int ppi;
    int pages;
  } cases[] = {{IFF_PNG, 8, 150, 1},
               {IFF_PNG, 32, 0, 1},
               {IFF_TIFF_G4, 1, 300, 1},
               {IFF_TIFF_ZIP, 8, 150, 3}};
  for (const Case& c : cases) {
    const std::string bytes = imageFile(pageImage(600, 900, c.ppi, c.depth), c.format, c.pages);
    ASSERT_FALSE(bytes.empty()) << c.format;
    std::optional<std::string> pdf = pdfOfImage(bytes);
    ASSERT_TRUE(pdf) << c.format;
    std::vector<PdfBox> boxes = pageBoxes(*pdf);
    ASSERT_EQ(boxes.size(), static_cast<size_t>(c.pages)) << c.format;
    const double inches = 600.0 / (c.ppi ? c.ppi : 300);
    for (const PdfBox& box : boxes) EXPECT_NEAR(box.width, inches * 72, 1) << c.format;
  }
}

// The pages handed to recognition: each image of the file in turn, made
// smaller to the longest side allowed, enlarged up to 300 ppi, otherwise
// at its own size, in red, green, blue order; damaged bytes are refused.
TEST_F(ImagePdfTest, ImagePagesForRecognition) {
  struct Case {
    int format;
    int depth;
    int ppi;
    int pages;
    int longSide;
    int width, height, pixelsPerInch;  // of each page handed on
  } cases[] = {{IFF_JFIF_JPEG, 32, 300, 1, 2400, 600, 900, 300},
               {IFF_JFIF_JPEG, 32, 300, 1, 400, 267, 400, 133},
               // decoded at half the size, without a stated resolution
               {IFF_JFIF_JPEG, 32, 0, 1, 400, 267, 400, 133},
               {IFF_PNG, 8, 150, 1, 2400, 1200, 1800, 300},
               {IFF_PNG, 8, 150, 1, 1200, 800, 1200, 200},
               {IFF_PNG, 32, 300, 1, 2400, 600, 900, 300},
               {IFF_TIFF_ZIP, 32, 600, 3, 450, 300, 450, 300}};
  for (const Case& c : cases) {
    PIX* pix = pageImage(600, 900, c.ppi, c.depth);
    if (c.depth == 32) pixSetPixel(pix, 0, 0, 0xFF000000);  // red in the top left corner
    const std::string bytes = imageFile(pix, c.format, c.pages);
    std::vector<Bitmap> pages;
    EXPECT_TRUE(forEachImagePage(bytes, c.longSide, [&](const Bitmap& b) { pages.push_back(b); }))
        << c.format;
    ASSERT_EQ(pages.size(), static_cast<size_t>(c.pages)) << c.format;
    for (const Bitmap& b : pages) {
      EXPECT_EQ(b.width, c.width) << c.format;
      EXPECT_EQ(b.height, c.height) << c.format;
      EXPECT_EQ(b.pixelsPerInch, c.pixelsPerInch) << c.format;
      // A white pixel of the middle, the dark bar below a third of the height.
      const uint8_t* white = b.row(b.height / 10) + (b.width / 2) * Bitmap::kBytesPerPixel;
      EXPECT_GT(white[0] + white[1] + white[2], 700) << c.format;
      const uint8_t* dark = b.row(b.height * 2 / 5) + (b.width / 5) * Bitmap::kBytesPerPixel;
      EXPECT_LT(dark[0] + dark[1] + dark[2], 60) << c.format;
    }
    if (c.format == IFF_PNG && c.depth == 32) {
      const uint8_t* red = pages[0].row(0);
      EXPECT_GT(red[0], 200);
      EXPECT_LT(red[1], 60);
      EXPECT_LT(red[2], 60);
    }
  }
  int calls = 0;
  EXPECT_FALSE(
      forEachImagePage("\xFF\xD8\xFF\xE0 kein Bild", 2400, [&](const Bitmap&) { ++calls; }));
  EXPECT_FALSE(forEachImagePage("%PDF-1.4", 2400, [&](const Bitmap&) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

// The number of `width` bytes at `at` of the little-endian TIFF `bytes`
// (leptonica writes them so).
uint32_t littleEndian(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// A scanner's TIFF whose chain of directories loops, or whose next
// directory lies past the end, is refused at once: the decoder, which
// opens the file anew for each image, would read one image without end.
TEST_F(ImagePdfTest, TiffWhoseDirectoriesLoopOrLeaveTheFileIsRefused) {
  PIX* pix = pageImage(600, 900, 300, 1);
  const std::string tiff = imageFile(pix, IFF_TIFF_G4);
  pixDestroy(&pix);
  ASSERT_TRUE(pdfOfImage(tiff));
  const uint32_t first = littleEndian(tiff, 4, 4);
  const size_t nextField = first + 2 + 12 * littleEndian(tiff, first, 2);
  struct Case {
    const char* what;
    uint32_t next;
  } cases[] = {{"loop", first}, {"past the end", static_cast<uint32_t>(tiff.size() - 20)}};
  for (const Case& c : cases) {
    std::string crafted = tiff;
    for (int i = 0; i < 4; ++i) crafted[nextField + i] = static_cast<char>(c.next >> (8 * i));
    EXPECT_EQ(pdfOfImage(crafted), std::nullopt) << c.what;
    int calls = 0;
    EXPECT_FALSE(forEachImagePage(crafted, 600, [&](const Bitmap&) { ++calls; })) << c.what;
    EXPECT_EQ(calls, 0) << c.what;
  }
}

// Writes `value` into the entry `tag` of the directory at `directory` of
// the little-endian TIFF `bytes` (a short or a long, as it is written).
void setTiffNumber(std::string& bytes, uint32_t directory, uint16_t tag, uint32_t value) {
  const uint32_t entries = littleEndian(bytes, directory, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = directory + 2 + 12 * i;
    if (littleEndian(bytes, at, 2) != tag) continue;
    const int width = littleEndian(bytes, at + 2, 2) == 3 ? 2 : 4;
    for (int b = 0; b < width; ++b) bytes[at + 8 + b] = static_cast<char>(value >> (8 * b));
  }
}

// Every image of a TIFF is held to the pixel limit, not only the first:
// a second page claiming 60000 x 60000 pixels is refused before decoding.
TEST_F(ImagePdfTest, EveryTiffImageIsHeldToThePixelLimit) {
  std::string tiff = imageFile(pageImage(600, 900, 300, 1), IFF_TIFF_ZIP, 2);
  ASSERT_TRUE(pdfOfImage(tiff));
  const uint32_t first = littleEndian(tiff, 4, 4);
  const uint32_t second = littleEndian(tiff, first + 2 + 12 * littleEndian(tiff, first, 2), 4);
  ASSERT_NE(second, 0u);
  setTiffNumber(tiff, second, 256, 60000);
  setTiffNumber(tiff, second, 257, 60000);
  EXPECT_EQ(pdfOfImage(tiff), std::nullopt);
  int calls = 0;
  EXPECT_FALSE(forEachImagePage(tiff, 600, [&](const Bitmap&) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pendro
