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

#include <optional>
#include <string>
#include <string_view>

namespace pendro {

enum class ImageKind { jpeg, png, tiff };

// The kind of image the bytes hold, judged by their signature; none for
// anything else.
std::optional<ImageKind> imageKindOf(std::string_view bytes);

// The PDF of the image file `bytes` (a multi-page TIFF gives one page per
// image); none when the image cannot be decoded.
std::optional<std::string> pdfOfImage(std::string_view bytes);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_IMAGE_PDF_H_
