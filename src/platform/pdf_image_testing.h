// A grey leptonica image as the full-page image of a fixture PDF page
// (platform/pdf_writer_testing.h), compressed losslessly. Header-only, for
// the fixture tools, tests and benchmarks that make scanned pages.
#ifndef PENDRO_PLATFORM_PDF_IMAGE_TESTING_H_
#define PENDRO_PLATFORM_PDF_IMAGE_TESTING_H_

#include <allheaders.h>

#include <optional>
#include <string>

#include "platform/pdf_writer_testing.h"

namespace pendro::testing {

// The image Flate-compressed (with leptonica's predictor where it chose
// one); none when leptonica cannot compress it.
inline std::optional<PdfImage> flateImage(PIX* grey) {
  L_COMP_DATA* cid = nullptr;
  if (pixGenerateCIData(grey, L_FLATE_ENCODE, 0, 0, &cid) != 0 || !cid) return std::nullopt;
  PdfImage image;
  image.width = cid->w;
  image.height = cid->h;
  image.bitsPerComponent = cid->bps;
  image.colorSpace = "DeviceGray";
  image.filter = "FlateDecode";
  if (cid->predictor) {
    image.decodeParms = "<</Predictor 14/Colors 1/BitsPerComponent " + std::to_string(cid->bps) +
                        "/Columns " + std::to_string(cid->w) + ">>";
  }
  image.data.assign(reinterpret_cast<char*>(cid->datacomp), cid->nbytescomp);
  l_CIDataDestroy(&cid);
  return image;
}

}  // namespace pendro::testing

#endif  // PENDRO_PLATFORM_PDF_IMAGE_TESTING_H_
