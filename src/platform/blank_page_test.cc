// Blank backsides are told from pages that carry anything printed: noise,
// show-through from the front and the scanner's dark edge do not count as
// ink, a single line of text does.
#include "platform/blank_page.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <functional>

#include "platform/scanned_page_testing.h"

namespace pendro {
namespace {

constexpr double kDpi = 150;
constexpr int kPaper = 236;

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// An A4 page with the given lines of text, drawn by poppler and turned grey.
PixPtr printed(std::vector<std::string> lines, double size = 11) {
  testing::PdfPageSpec spec;
  double y = 760;
  for (std::string& l : lines) spec.runs.push_back({72, y -= size * 1.4, size, std::move(l)});
  const Bitmap b = testing::scanned_page_detail::draw(spec, kDpi / 72);
  PixPtr grey(pixCreate(b.width, b.height, 8));
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* p = b.row(y);
    for (int x = 0; x < b.width; ++x, p += 4)
      pixSetPixel(grey.get(), x, y, (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
  }
  pixSetResolution(grey.get(), kDpi, kDpi);
  return grey;
}

// Maps every pixel of `pix`: white paper becomes the paper's shade, ink
// keeps its darkness scaled by `ink` (1: as printed).
void shade(Pix* pix, double ink) {
  pixMultConstantGray(pix, static_cast<float>(ink * kPaper / 255));
  pixAddConstantGray(pix, static_cast<int>(kPaper * (1 - ink)));
}

// Specks of one or two pixels (up to a third of a millimetre) at pseudo-random places.
void sprinkle(Pix* pix, int count, uint32_t seed = 7) {
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < count; ++i) {
    const int x = next() % pixGetWidth(pix), y = next() % pixGetHeight(pix);
    const int s = 1 + next() % 2;
    pixRasterop(pix, x, y, s, s, PIX_CLR, nullptr, 0, 0);
  }
}

// The dark border a scanner's lid leaves around a smaller sheet.
void edge(Pix* pix) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), b = static_cast<int>(w * 0.02);
  pixRasterop(pix, 0, 0, w, b, PIX_CLR, nullptr, 0, 0);
  pixRasterop(pix, 0, h - b, w, b, PIX_CLR, nullptr, 0, 0);
  pixRasterop(pix, 0, 0, b, h, PIX_CLR, nullptr, 0, 0);
  pixRasterop(pix, w - b, 0, b, h, PIX_CLR, nullptr, 0, 0);
}

const std::vector<std::string> kLetter = {"Stadtwerke M\u00fcnchen GmbH",
                                          "Emmy-Noether-Stra\u00dfe 2, 80992 M\u00fcnchen",
                                          "Rechnung Nr. 2026-12-0815",
                                          "Abrechnungszeitraum 01.11.2026 bis 30.11.2026",
                                          "Strom Grundpreis          12,40 EUR",
                                          "Strom Arbeitspreis       113,00 EUR",
                                          "Gesamtbetrag              125,40 EUR",
                                          "Zahlbar bis 22.12.2026 ohne Abzug"};

TEST(BlankPage, BacksidesWithoutPrintAreBlank) {
  struct Case {
    std::string name;
    std::function<PixPtr()> page;
    bool blank;
  };
  const std::vector<Case> cases = {
      {"leeres Papier",
       [] {
         PixPtr p = printed({});
         shade(p.get(), 1);
         return p;
       },
       true},
      {"Rauschen des Scanners",
       [] {
         PixPtr p = printed({});
         shade(p.get(), 1);
         sprinkle(p.get(), 3000);
         return p;
       },
       true},
      {"Rand des Scanners",
       [] {
         PixPtr p = printed({});
         shade(p.get(), 1);
         edge(p.get());
         return p;
       },
       true},
      {"durchscheinende Vorderseite",
       [] {
         // The front's letter, mirrored and faint, as it shows through.
         PixPtr front = printed(kLetter, 14);
         PixPtr p(pixFlipLR(nullptr, front.get()));
         shade(p.get(), 0.22);
         sprinkle(p.get(), 500);
         return p;
       },
       true},
      {"eine Zeile Text",
       [] {
         PixPtr p = printed({"Seite 2 von 2"});
         shade(p.get(), 1);
         sprinkle(p.get(), 500);
         return p;
       },
       false},
      {"ein Brief",
       [] {
         PixPtr p = printed(kLetter);
         shade(p.get(), 1);
         return p;
       },
       false},
      {"ganz schwarz",
       [] {
         PixPtr p = printed({});
         pixClearAll(p.get());  // grey 0
         return p;
       },
       false},
  };
  for (const Case& c : cases) {
    PixPtr page = c.page();
    EXPECT_EQ(isBlankPage(page.get()), c.blank) << c.name << ": " << inkShare(page.get());
  }
}

TEST(BlankPage, TakesEveryDepth) {
  PixPtr grey = printed({"Seite 2 von 2"});
  PixPtr colour(pixConvertTo32(grey.get()));
  PixPtr lineart(pixThresholdToBinary(grey.get(), 128));
  EXPECT_FALSE(isBlankPage(colour.get(), kDpi));
  EXPECT_FALSE(isBlankPage(lineart.get(), kDpi));
  PixPtr white(pixCreate(300, 400, 1));
  EXPECT_TRUE(isBlankPage(white.get(), kDpi));
}

}  // namespace
}  // namespace pendro
