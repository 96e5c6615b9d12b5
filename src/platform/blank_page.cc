#include "platform/blank_page.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>

namespace pendro {

namespace {

// The border cut off on each side: where the scanner's lid and the
// sheet's edge cast their shadows.
constexpr double kEdgeShare = 0.05;
// Marks smaller than this in both directions are dust or noise.
constexpr double kSmallestMarkMm = 0.5;
constexpr int kDefaultDpi = 300;

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

}  // namespace

double inkShare(Pix* page, int dpi) {
  if (!page) return 0;
  if (dpi <= 0) dpi = pixGetXRes(page) > 0 ? pixGetXRes(page) : kDefaultDpi;
  PixPtr grey(pixConvertTo8(page, 0));
  if (!grey) return 0;
  const int w = pixGetWidth(grey.get()), h = pixGetHeight(grey.get());
  const int dx = static_cast<int>(w * kEdgeShare), dy = static_cast<int>(h * kEdgeShare);
  if (w - 2 * dx <= 0 || h - 2 * dy <= 0) return 0;
  Box* box = boxCreate(dx, dy, w - 2 * dx, h - 2 * dy);
  PixPtr inner(pixClipRectangle(grey.get(), box, nullptr));
  boxDestroy(&box);
  l_uint32 median = 255;
  pixGetRankValue(inner.get(), 1, 0.5f, &median);
  const int paper = static_cast<int>(median);
  // A darker median than mid-grey means the page is mostly ink: measure
  // against white then.
  const int threshold = std::max(paper, 128) / 2;
  PixPtr ink(pixThresholdToBinary(inner.get(), threshold));
  const int smallest = std::max(1, static_cast<int>(dpi * kSmallestMarkMm / 25.4 + 0.5));
  PixPtr marks(pixSelectBySize(ink.get(), smallest, smallest, 8, L_SELECT_IF_BOTH, L_SELECT_IF_GTE,
                               nullptr));
  l_int32 count = 0;
  pixCountPixels(marks.get(), &count, nullptr);
  return static_cast<double>(count) /
         (static_cast<double>(pixGetWidth(inner.get())) * pixGetHeight(inner.get()));
}

}  // namespace pendro
