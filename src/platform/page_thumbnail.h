// Small pictures of PDF pages for people to look at (the split review of
// `pendro web`): a page drawn at a given width and encoded as PNG.
#ifndef PENDRO_PLATFORM_PAGE_THUMBNAIL_H_
#define PENDRO_PLATFORM_PAGE_THUMBNAIL_H_

#include <optional>
#include <string>

#include "platform/pdf_document.h"

namespace pendro {

// The page `width` pixels wide (its height in proportion) as a PNG file's
// bytes; none when the page cannot be drawn or encoded.
std::optional<std::string> pageThumbnail(const PdfPage& page, int width);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_PAGE_THUMBNAIL_H_
