// A contact sheet: the pages of a scanned stack as thumbnails in reading
// order, one row per document, the cuts between documents drawn as marked
// bands with their reasons, and pages that need a look framed. Drawn with
// cairo and pango and written as PNG, so that a person sees a proposal for
// cutting a stack at a glance.
//
// Pure function of its input; callable from any thread.
#ifndef PENDRO_PLATFORM_CONTACT_SHEET_H_
#define PENDRO_PLATFORM_CONTACT_SHEET_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace pendro {

struct ContactSheet {
  struct Page {
    // The page drawn small; none draws a grey field (the page could not be
    // drawn).
    std::optional<Bitmap> thumbnail;
    std::string caption;  // under the thumbnail, e.g. "Seite 3"
    bool marked = false;  // framed in orange: the page needs a look
  };
  struct Cut {
    int beforePage = 2;   // 1-based number of the page that starts a document
    std::string label;    // shown in the band, e.g. "Schnitt vor Seite 3: Neuer Absender"
    bool marked = false;  // drawn in orange instead of red
  };
  std::string title;  // the first line of the sheet
  std::vector<Page> pages;
  std::vector<Cut> cuts;  // ascending by beforePage
};

// The height of a thumbnail in pixels; callers draw pages at this height.
inline constexpr int kContactSheetThumbnailHeight = 220;

// The sheet as PNG bytes. Throws std::runtime_error when cairo cannot
// draw or encode it (out of memory).
std::string drawContactSheet(const ContactSheet& sheet);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_CONTACT_SHEET_H_
