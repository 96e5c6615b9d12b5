/*
 * Allocates page images and paints single pixels; rows made here carry no padding.
 */
#include "platform/bitmap.h"

#include <cstring>

namespace pendro {

Bitmap Bitmap::white(int width, int height) {
  Bitmap b;
  b.width = width;
  b.height = height;
  b.bytesPerRow = width * kBytesPerPixel;
  size_t size = static_cast<size_t>(b.bytesPerRow) * static_cast<size_t>(height);
  b.pixels = std::shared_ptr<uint8_t>(new uint8_t[size], std::default_delete<uint8_t[]>());
  std::memset(b.pixels.get(), 0xff, size);
  return b;
}

// Const although it writes: the buffer is shared, so copies of the Bitmap see the pixel. The
// caller keeps x and y in range.
void Bitmap::set(int x, int y, uint8_t r, uint8_t g, uint8_t b) const {
  uint8_t* p = row(y) + static_cast<size_t>(x) * kBytesPerPixel;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = 0xff;
}

}  // namespace pendro
