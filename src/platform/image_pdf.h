// Turning a photo or a scanner's image file into a PDF, one page per image,
// without touching the picture: JPEG data is embedded as it is (no second
// compression), PNG and TIFF pixels losslessly (Flate, or CCITT G4 for
// black-and-white pages). Each page is sized from the image's resolution
// (300 ppi when the file names none), so that a receipt scanned at 200 ppi
// comes out at its paper size. The PDF carries no text: recognition reads
// it afterwards.
//
// Threading: safe from several threads at once (leptonica keeps no shared
// state for this).
#ifndef PENDRO_PLATFORM_IMAGE_PDF_H_
#define PENDRO_PLATFORM_IMAGE_PDF_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bitmap.h"

namespace pendro {

enum class ImageKind { jpeg, png, tiff };

// The kind of image the bytes hold, judged by their signature; none for
// anything else.
std::optional<ImageKind> imageKindOf(std::string_view bytes);

// The PDF of the image file `bytes` (a multi-page TIFF gives one page per
// image); none when the image cannot be decoded or claims more than 250
// million pixels.
std::optional<std::string> pdfOfImage(std::string_view bytes);

// Decodes the images of the file `bytes` one after another (the pages of
// pdfOfImage, in their order) and hands each to `page` at its own size,
// made smaller where its longer side exceeds `longSide` pixels and larger
// (up to that) where its resolution lies below 300 ppi, with the
// resolution it then has (the file's, else 300 ppi, scaled). A JPEG's
// pages come in grey (its brightness), all others as they are. Only one
// page image is alive at a time, and the image at its full size only while
// it is decoded, by one thread of the process at a time. False when the
// image cannot be decoded (pages handed on before stay handed on).
bool forEachImagePage(std::string_view bytes, int longSide,
                      const std::function<void(const Bitmap&)>& page);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_IMAGE_PDF_H_
