// Preparing a page image for text recognition, as a scanner's or a phone's
// own software would: the paper is cut out of a dark background, the page
// is turned upright by quarter turns, its skew of a few degrees is taken
// out, and uneven lighting is evened out. The boxes that recognition finds
// on the prepared image are taken back onto the whole page as it reads
// upright and straight (see `PreparedPage::upright`), where rows of text
// lie level, as the reader that orders them into rows needs.
//
// The work is done with leptonica on an 8-bit grey copy of the image; the
// input bitmap is never changed. Pure functions, any thread.
#ifndef PENDRO_PLATFORM_PAGE_PREPARATION_H_
#define PENDRO_PLATFORM_PAGE_PREPARATION_H_

#include <functional>
#include <memory>

#include "platform/bitmap.h"

struct Pix;

namespace pendro {

struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPointer = std::unique_ptr<Pix, PixDeleter>;

// An axis-aligned rectangle in pixels, y downwards.
struct PixelBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// What the steps did, and the way back from the prepared image to the
// upright page.
struct PreparedPage {
  PixPointer image;  // 8-bit grey, ready for recognition
  // Clockwise quarter turns that stood the input upright (0 to 3).
  int quarterTurns = 0;
  // The paper within the input turned upright; the whole image when no
  // dark background was found.
  PixelBox paper;
  // The clockwise rotation, in degrees, that took the skew out.
  double deskewDegrees = 0;
  // Speckle noise was filtered out; uneven light was evened out.
  bool denoised = false;
  bool unevenLight = false;
  // A good part of the page is printed in colour (an advert, a coloured
  // band behind the text); see `preparePage`.
  bool colouredPrint = false;
  // Size of the input turned upright: the frame of `upright`.
  int uprightWidth = 0;
  int uprightHeight = 0;
  // Pixels of the prepared image per pixel of the input: below 1 where a
  // page drawn finer than recognition needs was made smaller.
  double scale = 1;
  // The resolution of the prepared image; 0 when the input's is unknown.
  int pixelsPerInch = 0;

  // A box of the prepared image on the whole page upright and straight:
  // the input turned by `quarterTurns`, then by `deskewDegrees` about the
  // middle of `paper`. The cut and the scale are undone; the straightening
  // is kept, so a
  // printed row stays level (on a tilted page the box of a long row in the
  // tilted input would span several rows).
  PixelBox upright(const PixelBox& prepared) const;
};

// Tells how many clockwise quarter turns (0 to 3) stand the text of a grey
// image upright; 0 when unsure.
using OrientationDetector = std::function<int(Pix* grey)>;

// Which steps may run. A light preparation (`light()`) keeps the page as
// it stands apart from turning, straightening and size: what plain
// recognition of the image reads, it reads too.
struct PreparationSteps {
  bool quietNoise = true;
  bool cutPaper = true;
  bool evenLight = true;
  static PreparationSteps light() { return {false, false, false}; }
};

// The steps, each one only where it helps:
// - Noise: where neighbouring pixels of the paper's background differ by
//   more than a few grey levels on average (sensor noise, specks), a 3 x 3
//   median filter quiets them; text survives it, the specks do not.
// - Paper: on a clearly darker background (a scanner's bed or lid, a
//   desk) the largest bright region is the paper; the image is cut to its
//   box, and what of the background lies within the box is painted
//   white. Dark parts of the paper itself (a coloured advert at its edge)
//   stay as they are.
// - Orientation: `detectOrientation` on the cut paper, when given.
// - Skew: leptonica's skew search on the binarised page; a confident skew
//   of 0.2 to 10 degrees is rotated out, white brought in at the edges.
// - Light: a page whose background varies much from tile to tile (shade,
//   a lamp's fall-off) gets its background evened out to one level, and
//   its contrast stretched.
// - Colour: where more than 2 % of the image is clearly coloured (an
//   advert or a band printed behind the text, not a logo's spot), the
//   page is marked `colouredPrint`: in grey such print lies between paper
//   and ink, and one threshold for the whole page may put the text on it
//   on the same side as its background.
// - Size: a page drawn finer than 360 dots per inch is made smaller to
//   300; glyphs that large add time and no accuracy.
PreparedPage preparePage(const Bitmap& image, const OrientationDetector& detectOrientation,
                         const PreparationSteps& steps = {});

// Keeps leptonica's messages off standard error for the whole process
// (they name internal functions that mean nothing to a user). Any thread;
// idempotent.
void quietImageLibrary();

// The grey (8-bit) leptonica copy of a bitmap.
PixPointer greyPix(const Bitmap& image);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_PAGE_PREPARATION_H_
