// Photos and scanner images as `pendro add` takes them: an image file
// (JPEG, PNG, TIFF) turned into a PDF, and its pages decoded for
// recognition. Hostile bytes must never crash or hang either (a TIFF
// whose chain of directories loops or leaves the file included); an image
// made into a PDF gives a PDF, and every page handed on has a size and
// pixels.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "platform/image_pdf.h"
#include "platform/page_preparation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pendro::quietImageLibrary();
  const std::string_view bytes = pendro::fuzz::bytes(data, size);
  std::optional<std::string> pdf = pendro::pdfOfImage(bytes);
  if (pdf) PENDRO_FUZZ_CHECK(pdf->starts_with("%PDF-"));
  if (!pendro::imageKindOf(bytes)) PENDRO_FUZZ_CHECK(!pdf);
  // Small pages keep the fuzzer fast; the decoding is the same.
  pendro::forEachImagePage(bytes, 200, [](const pendro::Bitmap& page) {
    PENDRO_FUZZ_CHECK(page.width > 0 && page.height > 0 && page.pixels);
    PENDRO_FUZZ_CHECK(std::max(page.width, page.height) <= 201);
    PENDRO_FUZZ_CHECK(page.bytesPerRow >= page.width * pendro::Bitmap::kBytesPerPixel);
  });
  return 0;
}
