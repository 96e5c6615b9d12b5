// Test support: image-only pages as a scanner delivers them, made from text
// pages. The text page is drawn by poppler at 200 pixels per inch, turned
// grey, tilted slightly, sprinkled with specks on slightly grey paper, and
// stored as a compressed image over the page's media box, without any text
// layer. Deterministic for a given seed. For fixtures, examples and
// benchmarks; header-only like the PDF writer it builds on.
#ifndef PENDRO_PLATFORM_SCANNED_PAGE_TESTING_H_
#define PENDRO_PLATFORM_SCANNED_PAGE_TESTING_H_

#include <allheaders.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/pdf_document.h"
#include "platform/pdf_image_testing.h"
#include "platform/pdf_writer_testing.h"

namespace pendro::testing {

namespace scanned_page_detail {

// The page drawn by poppler, through a temporary file.
inline Bitmap draw(const PdfPageSpec& text, double scale) {
  PdfSpec spec;
  spec.pages = {text};
  std::string scratch =
      (std::filesystem::temp_directory_path() / "pendro-scanned-page-XXXXXX").string();
  int fd = ::mkstemp(scratch.data());
  if (fd < 0) throw std::runtime_error("cannot make a scratch file");
  ::close(fd);
  std::ofstream(scratch, std::ios::binary) << writePdf(spec);
  std::unique_ptr<PdfDocument> doc = openPdf(scratch);
  std::unique_ptr<PdfPage> page = doc ? doc->page(0) : nullptr;
  int w = static_cast<int>(text.mediaBox.width * scale);
  int h = static_cast<int>(text.mediaBox.height * scale);
  std::optional<Bitmap> bitmap = page ? page->draw(w, h, scale) : std::nullopt;
  std::filesystem::remove(scratch);
  if (!bitmap) throw std::runtime_error("cannot draw the page");
  return *bitmap;
}

}  // namespace scanned_page_detail

inline PdfPageSpec scannedPage(const PdfPageSpec& text, uint32_t seed = 20240314) {
  const Bitmap bitmap = scanned_page_detail::draw(text, 200.0 / 72.0);
  const int w = bitmap.width, h = bitmap.height;
  PIX* grey = pixCreate(w, h, 8);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bitmap.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      pixSetPixel(grey, x, y, (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
    }
  }
  PIX* tilted = pixRotateAM(grey, 0.006f, L_BRING_IN_WHITE);
  // Specks and a slightly grey paper, from a fixed pseudo-random sequence.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      l_uint32 v;
      pixGetPixel(tilted, x, y, &v);
      if (v > 235) v = 238;
      if (next() % 1500 == 0) v = 60 + next() % 120;
      pixSetPixel(tilted, x, y, v);
    }
  }
  std::optional<PdfImage> image = flateImage(tilted);
  pixDestroy(&tilted);
  pixDestroy(&grey);
  if (!image) throw std::runtime_error("cannot compress the page image");
  PdfPageSpec out;
  out.mediaBox = text.mediaBox;
  out.image = std::move(image);
  return out;
}

}  // namespace pendro::testing

#endif  // PENDRO_PLATFORM_SCANNED_PAGE_TESTING_H_
