#include "platform/page_preparation.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace pendro {
namespace {

// The paper is searched on a copy whose longer side is about this long.
constexpr int kSearchSide = 400;
// Dark bands across the paper up to this many search pixels wide do not
// part it (at the search size one pixel is about one millimetre).
constexpr int kBridge = 7;
// The paper is at least this much brighter than what lies around it (a
// grey scanner lid lies 50 to 100 grey levels below white paper).
constexpr double kPaperContrast = 45;
// Beside the paper, what is darker than the background's grey plus this
// share of the way up to the paper's is background; what is brighter (a
// pale coloured print at the paper's edge) stays.
constexpr double kBackgroundReach = 0.35;
// Bright regions that cover more than this share of the image are the
// whole page; smaller than the second share, they are no paper.
constexpr double kWholePage = 0.92;
constexpr double kSmallestPaper = 0.05;
// Skew: searched within this many degrees either side, taken out from
// the smaller angle on when leptonica is at least this confident.
constexpr float kSkewRange = 10;
constexpr double kSmallestSkew = 0.2;
constexpr float kSkewConfidence = 3;
// Uneven light: the background of the brightest and the darkest of
// kLightTiles x kLightTiles tiles differ by more than this many grey levels.
constexpr int kLightTiles = 8;
constexpr int kUnevenLight = 40;
// Noise: the mean difference of neighbouring background pixels (brighter
// than kBackground) above which the page is filtered; clean scans, JPEG
// artefacts and blur stay below 4, sensor noise lies far above.
constexpr int kBackground = 140;
constexpr double kNoisy = 6;
constexpr int kNoiseRowStep = 7;
// Colour: a pixel whose channels differ by more than kColourful is
// coloured; more than kColouredShare of them make coloured print. A scanner
// bed, paper and ink are grey; a logo's spot stays below the share.
constexpr int kColourful = 40;
constexpr double kColouredShare = 0.02;
constexpr int kColourRowStep = 4;
// The level leptonica evens the background out to.
constexpr int kEvenBackground = 200;
// Pages drawn finer than kFinest dots per inch are read at kReadingDpi.
constexpr int kFinest = 360;
constexpr int kReadingDpi = 300;

PixPointer own(Pix* pix) { return PixPointer(pix); }

// The grey level that parts dark from bright (Otsu's split), among the
// levels from `darkest` up.
int splitLevel(Pix* grey, int darkest = 0) {
  NUMA* histogram = pixGetGrayHistogram(grey, 1);
  l_int32 split = 128;
  if (histogram) {
    for (int i = 0; i < darkest && i < numaGetCount(histogram); ++i) numaSetValue(histogram, i, 0);
    numaSplitDistribution(histogram, 0.0, &split, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  numaDestroy(&histogram);
  return split;
}

struct Paper {
  BOX* box = nullptr;  // in full-size pixels
  PixPointer mask;     // 1 bpp at the search size: the paper with its holes filled
  int reduction = 1;   // full-size pixels per mask pixel
  int background = 0;  // pixels outside the paper up to this grey level are background
};

// Paper is a rectangle, perhaps a little turned, so each of its rows and
// columns is one unbroken span. Print as dark as the background at the
// paper's edge (a coloured advert, a column of amounts) cuts a bay into
// the bright region; filling every row's and every column's span from
// its first to its last paper pixel closes such bays without reaching
// into the background around a straight or turned rectangle.
void fillSpans(Pix* mask) {
  const int w = pixGetWidth(mask), h = pixGetHeight(mask), wpl = pixGetWpl(mask);
  l_uint32* data = pixGetData(mask);
  std::vector<int> top(w, h), bottom(w, -1);
  std::vector<std::pair<int, int>> rows(h, {w, -1});
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + y * wpl;
    for (int x = 0; x < w; ++x) {
      if (!GET_DATA_BIT(line, x)) continue;
      rows[y].first = std::min(rows[y].first, x);
      rows[y].second = std::max(rows[y].second, x);
      top[x] = std::min(top[x], y);
      bottom[x] = std::max(bottom[x], y);
    }
  }
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + y * wpl;
    for (int x = 0; x < w; ++x) {
      if ((x >= rows[y].first && x <= rows[y].second) || (y >= top[x] && y <= bottom[x])) {
        SET_DATA_BIT(line, x);
      }
    }
  }
}

// The paper on a darker background, if there is such a background,
// found as the largest region brighter than `split`.
std::optional<Paper> findPaperAbove(Pix* grey, Pix* small, int reduction, int split);

// The paper on a darker background, if there is such a background. A
// scan may hold three levels: the black frame at the end of the
// scanner's bed, the grey bed or lid, and the paper; when the first
// split parts the frame from the rest, the bright rest is split again.
std::optional<Paper> findPaper(Pix* grey) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int reduction = std::max(1, std::max(w, h) / kSearchSide);
  PixPointer small = own(reduction > 1 ? pixScaleAreaMap(grey, 1.0f / reduction, 1.0f / reduction)
                                       : pixClone(grey));
  if (!small) return std::nullopt;
  const int split = splitLevel(small.get());
  if (auto paper = findPaperAbove(grey, small.get(), reduction, split)) return paper;
  const int upper = splitLevel(small.get(), split + 1);
  if (upper <= split) return std::nullopt;
  return findPaperAbove(grey, small.get(), reduction, upper);
}

std::optional<Paper> findPaperAbove(Pix* grey, Pix* small, int reduction, int split) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  PixPointer dark = own(pixThresholdToBinary(small, split));
  if (!dark) return std::nullopt;
  // A crease's shadow or a fold may run across the paper as a thin dark
  // band; closing bridges it, so the paper stays one region.
  PixPointer bright = own(pixInvert(nullptr, dark.get()));
  if (PixPointer closed = own(pixCloseSafeBrick(nullptr, bright.get(), kBridge, kBridge))) {
    bright = std::move(closed);
  }

  PIXA* parts = nullptr;
  BOXA* boxes = pixConnComp(bright.get(), &parts, 4);
  int best = -1;
  l_int32 bestCount = 0;
  for (int i = 0; i < pixaGetCount(parts); ++i) {
    PixPointer part = own(pixaGetPix(parts, i, L_CLONE));
    l_int32 count = 0;
    pixCountPixels(part.get(), &count, nullptr);
    if (count > bestCount) {
      best = i;
      bestCount = count;
    }
  }
  std::optional<Paper> found;
  if (best >= 0) {
    const int sw = pixGetWidth(small), sh = pixGetHeight(small);
    l_int32 bx, by, bw, bh;
    boxaGetBoxGeometry(boxes, best, &bx, &by, &bw, &bh);
    PixPointer part = own(pixaGetPix(parts, best, L_CLONE));
    PixPointer holes = own(pixHolesByFilling(part.get(), 4));
    PixPointer filled = own(pixOr(nullptr, part.get(), holes.get()));
    PixPointer mask = own(pixCreate(sw, sh, 1));
    pixRasterop(mask.get(), bx, by, bw, bh, PIX_SRC, filled.get(), 0, 0);
    fillSpans(mask.get());
    // One pixel less all round: the search pixels on the paper's edge are
    // part desk, and a dark sliver left there would read as a rule.
    mask = own(pixErodeBrick(nullptr, mask.get(), 3, 3));
    PixPointer outside = own(pixInvert(nullptr, mask.get()));

    l_int32 paperCount = 0;
    pixCountPixels(mask.get(), &paperCount, nullptr);
    const double share = static_cast<double>(paperCount) / (static_cast<double>(sw) * sh);
    l_float32 paperMean = 0, outsideMean = 255;
    if (share < kWholePage) {
      pixGetAverageMasked(small, mask.get(), 0, 0, 1, L_MEAN_ABSVAL, &paperMean);
      pixGetAverageMasked(small, outside.get(), 0, 0, 1, L_MEAN_ABSVAL, &outsideMean);
    }
    if (share < kWholePage && share > kSmallestPaper && paperMean - outsideMean > kPaperContrast) {
      Paper paper;
      int left = std::max(0, (bx - 1) * reduction);
      int top = std::max(0, (by - 1) * reduction);
      int right = std::min(w, (bx + bw + 1) * reduction);
      int bottom = std::min(h, (by + bh + 1) * reduction);
      paper.box = boxCreate(left, top, right - left, bottom - top);
      paper.mask = std::move(mask);
      paper.reduction = reduction;
      // The background's typical grey (its median, which a black frame
      // along one edge does not pull down), and a little above it.
      l_float32 bed = outsideMean;
      pixGetRankValueMasked(small, outside.get(), 0, 0, 1, 0.5f, &bed, nullptr);
      paper.background = static_cast<int>(bed + kBackgroundReach * (paperMean - bed));
      found = std::move(paper);
    }
  }
  pixaDestroy(&parts);
  boxaDestroy(&boxes);
  return found;
}

// Cuts the paper out and paints what of the background lies beside it
// white: the pixels outside the paper that are as dark as the background.
// What is brighter there belongs to the paper (the search's coarse grid
// misses its edge by a pixel or two, a coloured print at the edge may
// have been taken for background) and stays.
PixPointer cutPaper(Pix* grey, const Paper& paper) {
  PixPointer cut = own(pixClipRectangle(grey, paper.box, nullptr));
  if (!cut) return nullptr;
  l_int32 left, top, width, height;
  boxGetGeometry(paper.box, &left, &top, &width, &height);
  const int mw = pixGetWidth(paper.mask.get()), mh = pixGetHeight(paper.mask.get());
  const l_int32 maskWpl = pixGetWpl(paper.mask.get());
  l_uint32* maskData = pixGetData(paper.mask.get());
  const l_int32 wpl = pixGetWpl(cut.get());
  l_uint32* data = pixGetData(cut.get());
  for (int y = 0; y < height; ++y) {
    l_uint32* maskLine = maskData + std::min(mh - 1, (y + top) / paper.reduction) * maskWpl;
    l_uint32* line = data + y * wpl;
    for (int x = 0; x < width; ++x) {
      if (!GET_DATA_BIT(maskLine, std::min(mw - 1, (x + left) / paper.reduction)) &&
          static_cast<int>(GET_DATA_BYTE(line, x)) <= paper.background) {
        SET_DATA_BYTE(line, x, 255);
      }
    }
  }
  return cut;
}

// A box of an image of width w and height h, after the image is turned by
// one clockwise quarter.
PixelBox turnedOnce(const PixelBox& b, double h) {
  return {h - b.bottom, b.left, h - b.top, b.right};
}

// The skew to take out, in degrees clockwise; none when there is none to
// speak of or leptonica is unsure.
std::optional<double> findSkew(Pix* grey) {
  PixPointer binary = own(pixThresholdToBinary(grey, splitLevel(grey)));
  if (!binary) return std::nullopt;
  l_float32 angle = 0, confidence = 0;
  if (pixFindSkewSweepAndSearch(binary.get(), &angle, &confidence, 4, 2, kSkewRange, 1.0f, 0.01f) !=
      0) {
    return std::nullopt;
  }
  if (confidence < kSkewConfidence || std::abs(angle) < kSmallestSkew) return std::nullopt;
  return angle;
}

// Whether the paper's background differs much from tile to tile.
bool unevenlyLit(Pix* grey) {
  const int reduction = std::max(1, std::max(pixGetWidth(grey), pixGetHeight(grey)) / kSearchSide);
  PixPointer small = own(reduction > 1 ? pixScaleAreaMap(grey, 1.0f / reduction, 1.0f / reduction)
                                       : pixClone(grey));
  const int w = pixGetWidth(small.get()), h = pixGetHeight(small.get());
  if (w < kLightTiles || h < kLightTiles) return false;
  int brightest = 0, darkest = 255;
  for (int ty = 0; ty < kLightTiles; ++ty) {
    for (int tx = 0; tx < kLightTiles; ++tx) {
      // The tile's background: the grey level that 80 % of it lies below.
      BOX* tile =
          boxCreate(tx * w / kLightTiles, ty * h / kLightTiles, w / kLightTiles, h / kLightTiles);
      PixPointer part = own(pixClipRectangle(small.get(), tile, nullptr));
      boxDestroy(&tile);
      l_uint32 value = 255;
      if (part) pixGetRankValue(part.get(), 1, 0.5f, &value);
      int v = static_cast<int>(value & 0xff);
      brightest = std::max(brightest, v);
      darkest = std::min(darkest, v);
    }
  }
  return brightest - darkest > kUnevenLight;
}

// How much neighbouring pixels of the background differ, on a sample of
// rows.
double noiseLevel(Pix* grey) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey), wpl = pixGetWpl(grey);
  l_uint32* data = pixGetData(grey);
  double sum = 0;
  long count = 0;
  for (int y = 0; y < h; y += kNoiseRowStep) {
    l_uint32* line = data + y * wpl;
    for (int x = 0; x + 1 < w; x += 2) {
      int a = GET_DATA_BYTE(line, x), b = GET_DATA_BYTE(line, x + 1);
      if (a > kBackground && b > kBackground) {
        sum += std::abs(a - b);
        ++count;
      }
    }
  }
  return count ? sum / count : 0;
}

// Whether a good part of the image is clearly coloured, on a sample of
// rows.
bool colouredPrint(const Bitmap& image) {
  long coloured = 0, count = 0;
  for (int y = 0; y < image.height; y += kColourRowStep) {
    const uint8_t* p = image.row(y);
    for (int x = 0; x < image.width; x += 2, p += 2 * Bitmap::kBytesPerPixel) {
      const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
      coloured += high - low > kColourful;
      ++count;
    }
  }
  return count && coloured > kColouredShare * static_cast<double>(count);
}

PixPointer evenLight(Pix* grey) {
  PixPointer even = own(pixBackgroundNormSimple(grey, nullptr, nullptr));
  if (!even) return nullptr;
  // Background to white, ink kept dark.
  return own(pixGammaTRC(nullptr, even.get(), 1.0f, 0, kEvenBackground));
}

}  // namespace

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

void quietImageLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

PixPointer greyPix(const Bitmap& image) {
  PixPointer grey = own(pixCreate(image.width, image.height, 8));
  if (!grey) return nullptr;
  const l_int32 wpl = pixGetWpl(grey.get());
  l_uint32* data = pixGetData(grey.get());
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.row(y);
    l_uint32* line = data + y * wpl;
    for (int x = 0; x < image.width; ++x, p += Bitmap::kBytesPerPixel) {
      SET_DATA_BYTE(line, x, (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
    }
  }
  if (image.pixelsPerInch > 0)
    pixSetResolution(grey.get(), image.pixelsPerInch, image.pixelsPerInch);
  return grey;
}

PixelBox PreparedPage::upright(const PixelBox& prepared) const {
  return {prepared.left / scale + paper.left, prepared.top / scale + paper.top,
          prepared.right / scale + paper.left, prepared.bottom / scale + paper.top};
}

PreparedPage preparePage(const Bitmap& image, const OrientationDetector& detectOrientation,
                         const PreparationSteps& steps) {
  quietImageLibrary();
  PreparedPage page;
  PixPointer grey = greyPix(image);
  if (!grey) return page;
  double width = image.width, height = image.height;
  page.paper = {0, 0, width, height};
  page.colouredPrint = colouredPrint(image);
  if (steps.quietNoise && noiseLevel(grey.get()) > kNoisy) {
    if (PixPointer quiet = own(pixMedianFilter(grey.get(), 3, 3))) {
      grey = std::move(quiet);
      page.denoised = true;
    }
  }

  std::optional<Paper> paper;
  if (steps.cutPaper) paper = findPaper(grey.get());
  PixPointer work;
  if (paper) {
    work = cutPaper(grey.get(), *paper);
    l_int32 left, top, w, h;
    boxGetGeometry(paper->box, &left, &top, &w, &h);
    page.paper = {static_cast<double>(left), static_cast<double>(top),
                  static_cast<double>(left + w), static_cast<double>(top + h)};
    boxDestroy(&paper->box);
  }
  if (!work) work = std::move(grey);

  if (detectOrientation) page.quarterTurns = ((detectOrientation(work.get()) % 4) + 4) % 4;
  if (page.quarterTurns != 0) {
    work = own(pixRotateOrth(work.get(), page.quarterTurns));
    for (int i = 0; i < page.quarterTurns; ++i) {
      page.paper = turnedOnce(page.paper, height);
      std::swap(width, height);
    }
  }
  page.uprightWidth = static_cast<int>(width);
  page.uprightHeight = static_cast<int>(height);

  if (std::optional<double> skew = findSkew(work.get())) {
    PixPointer straight =
        own(pixRotate(work.get(), static_cast<float>(*skew * std::numbers::pi / 180),
                      L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
    if (straight) {
      work = std::move(straight);
      page.deskewDegrees = *skew;
    }
  }

  if (steps.evenLight && unevenlyLit(work.get())) {
    if (PixPointer even = evenLight(work.get())) {
      work = std::move(even);
      page.unevenLight = true;
    }
  }
  page.pixelsPerInch = image.pixelsPerInch;
  if (image.pixelsPerInch > kFinest) {
    const double scale = static_cast<double>(kReadingDpi) / image.pixelsPerInch;
    if (PixPointer smaller = own(
            pixScaleAreaMap(work.get(), static_cast<float>(scale), static_cast<float>(scale)))) {
      work = std::move(smaller);
      page.scale = scale;
      page.pixelsPerInch = kReadingDpi;
    }
  }
  if (page.pixelsPerInch > 0) pixSetResolution(work.get(), page.pixelsPerInch, page.pixelsPerInch);
  page.image = std::move(work);
  return page;
}

}  // namespace pendro
