#include "platform/page_thumbnail.h"

#include <allheaders.h>

#include <algorithm>
#include <cstdlib>

namespace pendro {

std::optional<std::string> pageThumbnail(const PdfPage& page, int width) {
  const PdfBox box = page.mediaBox();
  if (box.width <= 0 || box.height <= 0 || width <= 0) return std::nullopt;
  const double scale = width / box.width;
  const int height = std::max(1, static_cast<int>(box.height * scale + 0.5));
  std::optional<Bitmap> bitmap = page.draw(width, height, scale);
  if (!bitmap) return std::nullopt;
  PIX* pix = pixCreate(bitmap->width, bitmap->height, 32);
  if (pix == nullptr) return std::nullopt;
  for (int y = 0; y < bitmap->height; ++y) {
    const uint8_t* in = bitmap->row(y);
    l_uint32* out = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    for (int x = 0; x < bitmap->width; ++x, in += Bitmap::kBytesPerPixel) {
      composeRGBPixel(in[0], in[1], in[2], &out[x]);
    }
  }
  // The fastest compression: a picture is made for one look, and
  // encoding, not drawing, is the larger part of its time at level 6.
  pixSetZlibCompression(pix, 1);
  l_uint8* data = nullptr;
  size_t size = 0;
  const bool written = pixWriteMemPng(&data, &size, pix, 0.0) == 0;
  pixDestroy(&pix);
  if (!written) return std::nullopt;
  std::string png(reinterpret_cast<const char*>(data), size);
  std::free(data);
  return png;
}

}  // namespace pendro
