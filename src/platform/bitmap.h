// A page image in memory: 8 bits per component, four bytes per pixel in the
// order red, green, blue, unused. Rows may be padded (`bytesPerRow`).
#ifndef PENDRO_PLATFORM_BITMAP_H_
#define PENDRO_PLATFORM_BITMAP_H_

#include <cstdint>
#include <memory>

namespace pendro {

struct Bitmap {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  // Resolution the page was drawn at, or 0 when unknown; text recognition
  // uses it to judge glyph sizes.
  int pixelsPerInch = 0;
  // Shared so the buffer of the drawing library can be handed on without a
  // copy; a page image is never copied.
  std::shared_ptr<uint8_t> pixels;

  static constexpr int kBytesPerPixel = 4;

  // A bitmap of the given size filled with opaque white.
  static Bitmap white(int width, int height);

  uint8_t* row(int y) const { return pixels.get() + static_cast<size_t>(y) * bytesPerRow; }
  // Sets one pixel (for drawing test images).
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) const;
};

}  // namespace pendro

#endif  // PENDRO_PLATFORM_BITMAP_H_
