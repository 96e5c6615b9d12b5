/*
 * Lays out a stack of page thumbnails on one surface and encodes it as PNG. The pages are first
 * split into blocks at the cuts; each block starts a new row of the grid, and those after the
 * first open with a band. The surface needs its size before anything is drawn, so the blocks are
 * walked twice: once to add up the height, once to draw. Both walks must advance by the same row
 * and band heights, or the last rows fall off the sheet.
 */
#include "platform/contact_sheet.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pendro {

namespace {

constexpr int kMargin = 20;
constexpr int kTitleHeight = 40;
constexpr int kGap = 16;
constexpr int kCaptionHeight = 26;
constexpr int kBandHeight = 40;
constexpr int kPerRow = 6;
constexpr int kMinimumCellWidth = 120;
constexpr int kMaximumCellWidth = 400;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kCutColour{0.82, 0.1, 0.1};
constexpr Rgb kDoubtColour{0.95, 0.55, 0.0};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Cairo = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// One document's pages: indexes into sheet.pages, and the cut before it.
struct Block {
  // Null for the first block, which gets no band. Points into the sheet's own cuts, so a block
  // must not outlive the sheet.
  const ContactSheet::Cut* cut = nullptr;
  std::vector<size_t> pages;
};

// Walks pages and cuts together, which relies on the cuts being in ascending order. Five pages
// with a cut before page 3 give the index blocks {0, 1} and {2, 3, 4}. A cut before page 1 opens
// no block, since the first is still empty, and a cut past the last page is never reached.
std::vector<Block> blocks(const ContactSheet& sheet) {
  std::vector<Block> out(1);
  size_t next = 0;
  for (size_t i = 0; i < sheet.pages.size(); ++i) {
    while (next < sheet.cuts.size() && sheet.cuts[next].beforePage <= static_cast<int>(i) + 1)
      ++next;
    // The loop above has passed every cut up to this page, so of several cuts before the same page
    // the last one counts.
    if (next > 0 && sheet.cuts[next - 1].beforePage == static_cast<int>(i) + 1 &&
        !out.back().pages.empty()) {
      out.push_back({&sheet.cuts[next - 1], {}});
    }
    out.back().pages.push_back(i);
  }
  return out;
}

// Rounds up: 7 pages take (7 + 5) / 6 = 2 rows. An empty block still takes one.
int rowsOf(const Block& b) {
  return std::max<int>(1, (static_cast<int>(b.pages.size()) + kPerRow - 1) / kPerRow);
}

int cellWidth(const ContactSheet& sheet) {
  int width = kMinimumCellWidth;
  for (const ContactSheet::Page& p : sheet.pages)
    if (p.thumbnail) width = std::max(width, p.thumbnail->width);
  return std::min(width, kMaximumCellWidth);
}

// A cairo image of the bitmap (cairo keeps 0xXXRRGGBB words in native order).
Surface imageOf(const Bitmap& bitmap) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height),
            cairo_surface_destroy);
  // Cairo requires a flush before its pixels are written directly, and the surface marked dirty
  // afterwards.
  cairo_surface_flush(s.get());
  uint8_t* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* from = bitmap.row(y);
    auto* to = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < bitmap.width; ++x, from += Bitmap::kBytesPerPixel)
      to[x] = 0xff000000u | (uint32_t{from[0]} << 16) | (uint32_t{from[1]} << 8) | from[2];
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// Draws in the context's current colour, with y as the top of the text rather than its baseline.
// Text wider than `width` pixels ends in an ellipsis.
void text(cairo_t* cr, const std::string& utf8, double x, double y, int width, const char* font) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(desc);
  g_object_unref(layout);
}

void drawPage(cairo_t* cr, const ContactSheet::Page& page, double x, double y, int cell) {
  const int h = kContactSheetThumbnailHeight;
  if (page.thumbnail) {
    const Bitmap& b = *page.thumbnail;
    Surface image = imageOf(b);
    // Shrinks but never enlarges. A 440 x 220 thumbnail in a 400 pixel cell is scaled by 400 / 440
    // and comes out 400 x 200.
    const double scale = std::min(1.0, std::min(double(cell) / b.width, double(h) / b.height));
    const double w = b.width * scale;
    const double left = x + (cell - w) / 2;
    cairo_save(cr);
    cairo_translate(cr, left, y);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, left + 0.5, y + 0.5, w - 1, b.height * scale - 1);
    cairo_stroke(cr);
    if (page.marked) {
      cairo_set_source_rgb(cr, kDoubtColour.r, kDoubtColour.g, kDoubtColour.b);
      cairo_set_line_width(cr, 5);
      // The line is 5 wide and centred 2.5 outside the image, so it surrounds the page without
      // covering it.
      cairo_rectangle(cr, left - 2.5, y - 2.5, w + 5, b.height * scale + 5);
      cairo_stroke(cr);
    }
  } else {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_rectangle(cr, x, y, cell, h);
    cairo_fill(cr);
  }
  const Rgb c = page.marked ? kDoubtColour : Rgb{0.1, 0.1, 0.1};
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  text(cr, page.caption, x, y + h + 4, cell, "Sans 10");
}

void drawBand(cairo_t* cr, const ContactSheet::Cut& cut, double y, int width) {
  const Rgb c = cut.marked ? kDoubtColour : kCutColour;
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_rectangle(cr, kMargin, y + 6, width - 2 * kMargin, 4);
  cairo_fill(cr);
  text(cr, "\u2702 " + cut.label, kMargin, y + 12, width - 2 * kMargin, "Sans Bold 11");
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string drawContactSheet(const ContactSheet& sheet) {
  const std::vector<Block> parts = blocks(sheet);
  const int cell = cellWidth(sheet);
  const int rowHeight = kContactSheetThumbnailHeight + kCaptionHeight + kGap;
  const int width = 2 * kMargin + kPerRow * cell + (kPerRow - 1) * kGap;
  int height = 2 * kMargin + kTitleHeight;
  for (const Block& b : parts) height += rowsOf(b) * rowHeight + (b.cut ? kBandHeight : 0);

  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                  cairo_surface_destroy);
  Cairo cr(cairo_create(surface.get()), cairo_destroy);
  // A surface that could not be created puts its context into an error state too, so this one
  // check covers both.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("Die \u00dcbersicht lie\u00df sich nicht zeichnen.");
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  text(cr.get(), sheet.title, kMargin, kMargin, width - 2 * kMargin, "Sans Bold 13");

  double y = kMargin + kTitleHeight;
  for (const Block& b : parts) {
    if (b.cut) {
      drawBand(cr.get(), *b.cut, y, width);
      y += kBandHeight;
    }
    for (size_t i = 0; i < b.pages.size(); ++i) {
      // Counts within the block, not the sheet: with 120 pixel cells, i = 7 lands in the second
      // row at x = 20 + 136 = 156.
      const double x = kMargin + static_cast<double>(i % kPerRow) * (cell + kGap);
      const double top = y + static_cast<double>(i / kPerRow) * rowHeight;
      drawPage(cr.get(), sheet.pages[b.pages[i]], x, top, cell);
    }
    y += rowsOf(b) * rowHeight;
  }
  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), append, &png) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("Die \u00dcbersicht lie\u00df sich nicht als PNG schreiben.");
  return png;
}

}  // namespace pendro
