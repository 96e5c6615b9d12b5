// Black-box tests of reading a receipt scan: a till slip lying on a grey
// scanner lid whose black frame shows, with a pale advert printed behind
// its amounts. What pendro prints on standard error: nothing, or with
// PENDRO_DEBUG=1 what the preparation of the page decided.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/host_testing.h"
#include "platform/page_preparation.h"
#include "platform/pdf_image_testing.h"
#include "platform/pdf_writer_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::HostTest;

constexpr double kDpi = 200;

// The slip drawn at kDpi, laid on the lid; the advert darkens the paper
// behind the right half of the item rows and the total to a pale grey.
fs::path slipOnLid(const fs::path& dir) {
  testing::PdfPageSpec slip;
  slip.mediaBox = {0, 0, 200, 430};
  slip.runs = {{40, 400, 16, "Feinkost Albrecht", true},
               {60, 382, 9, "Hauptstraße 12"},
               {60, 370, 9, "24103 Kiel"},
               {10, 340, 9, "Emmentaler Stück"},
               {104, 340, 9, "2,59 x 2"},
               {152, 340, 9, "5,18 A"},
               {10, 326, 9, "Butter"},
               {152, 326, 9, "1,98 B"},
               {10, 304, 9, "zu zahlen"},
               {158, 304, 9, "7,16"},
               {10, 282, 9, "Girocard"},
               {158, 282, 9, "7,16"},
               {10, 250, 9, "Datum: 14.03.2024 12:31"},
               {10, 236, 9, "Vielen Dank für Ihren Einkauf!"}};
  auto bitmap = testing::drawPage(slip, kDpi / 72, dir / "slip.pdf");
  if (!bitmap) return {};
  PixPointer paper = greyPix(*bitmap);
  const int w = pixGetWidth(paper.get()), h = pixGetHeight(paper.get());
  // Paper a little off white; the advert from the middle to the right edge.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(paper.get(), x, y, &v);
      bool advert = x > w / 2 && y > h * 0.17 && y < h * 0.36;
      pixSetPixel(paper.get(), x, y, std::min<l_uint32>(v, advert ? 200 : 240));
    }
  }
  const int lw = w + 240, lh = h + 200;
  PixPointer lid(pixCreate(lw, lh, 8));
  pixSetAllArbitrary(lid.get(), 160);
  BOX* frame = boxCreate(0, 0, lw, 24);
  pixSetInRectArbitrary(lid.get(), frame, 10);
  boxDestroy(&frame);
  pixRasterop(lid.get(), 130, 90, w, h, PIX_SRC, paper.get(), 0, 0);

  std::optional<testing::PdfImage> image = testing::flateImage(lid.get());
  if (!image) return {};
  testing::PdfPageSpec page;
  page.mediaBox = {0, 0, lw * 72 / kDpi, lh * 72 / kDpi};
  page.image = *image;
  testing::PdfSpec spec;
  spec.pages = {page};
  fs::path pdf = dir / "kassenzettel.pdf";
  std::ofstream(pdf, std::ios::binary) << testing::writePdf(spec);
  return pdf;
}

// One scan, read twice (a few seconds of recognition).
TEST_F(HostTest, ReadsASlipOnAScannerLidQuietlyAndTellsWhyOnRequest) {
  const fs::path pdf = slipOnLid(fx_.dir());
  ASSERT_FALSE(pdf.empty());
  testing::ProcessResult quiet = pendro({"analyze", pdf.string(), "--now", "2024-03-17"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // Label and amount stay one row, the columns two blanks apart.
  for (const char* row : {"\nEmmentaler Stück  2,59", "  5,18 A\n", "\nButter  1,98 B\n",
                          "\nzu zahlen  7,16\n", "\nDatum: 14.03.2024 12:31\n"}) {
    EXPECT_NE(quiet.out.find(row), std::string::npos) << row << quiet.out;
  }

  testing::ProcessOptions debug = options();
  debug.env["PENDRO_DEBUG"] = "1";
  testing::ProcessResult told =
      testing::runProcess(PENDRO_PATH, {"analyze", pdf.string(), "--now", "2024-03-17"}, debug);
  EXPECT_EQ(told.status, 0);
  EXPECT_EQ(told.out, quiet.out);
  EXPECT_EQ(told.err.rfind("Texterkennung: Seite ", 0), 0u) << told.err;
  EXPECT_NE(told.err.find("; Papier vom Hintergrund geschnitten ("), std::string::npos) << told.err;
  EXPECT_NE(told.err.find("; als schmaler Kassenzettel in einer Spalte gelesen; "),
            std::string::npos)
      << told.err;
  EXPECT_EQ(std::count(told.err.begin(), told.err.end(), '\n'), 1) << told.err;
}

}  // namespace
}  // namespace pendro
