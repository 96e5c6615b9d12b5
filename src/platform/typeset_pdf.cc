/*
 * Builds the PDF in two stages held in memory: cairo draws the blocks into a string through a
 * stream callback, then qpdf parses that string, attaches the files and writes it out again. Each
 * block gets its own pango layout, whose lines are placed one at a time so that a page can change
 * between any two. The second stage also runs without files, so the returned bytes come from qpdf
 * in either case.
 */
#include "platform/typeset_pdf.h"

// Only the smart pointers of the standard library, none of qpdf's own.
#define POINTERHOLDER_TRANSITION 4
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

namespace pendro {
namespace {

// A4 in points, and the margins.
constexpr double kWidth = 595.28;
constexpr double kHeight = 841.89;
constexpr double kMargin = 56.0;
constexpr double kBottom = kHeight - kMargin;

// Cairo hands over the PDF in pieces; closure is the string given at surface creation, which must
// outlive the surface's last write.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

const char* fontOf(TypesetBlock::Style style) {
  // Without a default label, compilers can warn when a new Style is not handled here.
  switch (style) {
    case TypesetBlock::Style::title:
      return "DejaVu Sans Bold 16";
    case TypesetBlock::Style::heading:
      return "DejaVu Sans Bold 11";
    case TypesetBlock::Style::small:
      return "DejaVu Sans 8";
    case TypesetBlock::Style::body:
      break;
  }
  return "DejaVu Sans 9.5";
}

// Space before a block of that style, in points.
double spaceBefore(TypesetBlock::Style style) {
  return style == TypesetBlock::Style::heading ? 14 : style == TypesetBlock::Style::title ? 0 : 4;
}

// Layouts are reference-counted GObjects, so the owner drops its reference instead of freeing the
// memory.
struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
struct FontDeleter {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};

std::unique_ptr<PangoLayout, LayoutDeleter> layoutOf(cairo_t* cr, const TypesetBlock& block) {
  std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr));
  std::unique_ptr<PangoFontDescription, FontDeleter> font(
      pango_font_description_from_string(fontOf(block.style)));
  pango_layout_set_font_description(layout.get(), font.get());
  // Pango measures in 1/PANGO_SCALE of a point; the text width is 595.28 - 112 = 483.28 points.
  pango_layout_set_width(layout.get(), static_cast<int>((kWidth - 2 * kMargin) * PANGO_SCALE));
  // Breaks between words where possible, and inside a word that is wider than the line.
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  if (!block.tabs.empty()) {
    PangoTabArray* tabs = pango_tab_array_new(static_cast<int>(block.tabs.size()), FALSE);
    for (size_t i = 0; i < block.tabs.size(); ++i) {
      // The sign only selects the alignment: -480 becomes a right-aligned stop at 480 points.
      double at = std::fabs(block.tabs[i]);
      pango_tab_array_set_tab(tabs, static_cast<int>(i),
                              block.tabs[i] < 0 ? PANGO_TAB_RIGHT : PANGO_TAB_LEFT,
                              static_cast<int>(at * PANGO_SCALE));
    }
    pango_layout_set_tabs(layout.get(), tabs);
    // The layout keeps its own copy of the tabs, so this array is released here.
    pango_tab_array_free(tabs);
  }
  pango_layout_set_text(layout.get(), block.text.data(), static_cast<int>(block.text.size()));
  return layout;
}

// Draws every block, line by line, starting a new page where a line would
// run past the bottom margin.
void draw(cairo_t* cr, const std::vector<TypesetBlock>& blocks) {
  double y = kMargin;
  for (const TypesetBlock& block : blocks) {
    std::unique_ptr<PangoLayout, LayoutDeleter> layout = layoutOf(cr, block);
    // Added before the page test, so the space vanishes when the block's first line moves to a new
    // page.
    y += spaceBefore(block.style);
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      double height = static_cast<double>(logical.height) / PANGO_SCALE;
      // Both values count from the top of the layout. A line starting at 12 with its baseline at
      // 21 gives 9, the distance to add to y on the page.
      double baseline =
          static_cast<double>(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
      if (y + height > kBottom && y > kMargin) {
        cairo_show_page(cr);
        y = kMargin;
      }
      cairo_move_to(cr, kMargin, y + baseline);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
      y += height;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
}

std::string drawn(const std::vector<TypesetBlock>& blocks, const std::string& title) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendTo, &out, kWidth, kHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "pendro");
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  draw(cr, blocks);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF through appendTo, so out is complete only after this
  // call. The status is read afterwards to include errors from that writing, and before the
  // surface is destroyed.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
  }
  return out;
}

// `pdf` with `files` in its EmbeddedFiles name tree and its /AF array.
std::string withFiles(const std::string& pdf, const std::vector<TypesetFile>& files) {
  QPDF q;
  q.setSuppressWarnings(true);
  // qpdf reads from this memory without copying it, so pdf must stay alive as long as q.
  q.processMemoryFile("typeset", pdf.data(), pdf.size());
  QPDFEmbeddedFileDocumentHelper embedded(q);
  QPDFObjectHandle associated = QPDFObjectHandle::newArray();
  for (const TypesetFile& file : files) {
    QPDFEFStreamObjectHelper stream = QPDFEFStreamObjectHelper::createEFStream(q, file.data);
    stream.setSubtype(file.mimeType);
    QPDFFileSpecObjectHelper spec = QPDFFileSpecObjectHelper::createFileSpec(q, file.name, stream);
    if (!file.description.empty()) spec.setDescription(file.description);
    spec.getObjectHandle().replaceKey("/AFRelationship",
                                      QPDFObjectHandle::newName("/" + file.relationship));
    embedded.replaceEmbeddedFile(file.name, spec);
    // The array refers to the same file specification as the name tree, not to a second copy of
    // the data.
    associated.appendItem(spec.getObjectHandle());
  }
  if (!files.empty()) q.getRoot().replaceKey("/AF", associated);
  QPDFWriter writer(q);
  writer.setOutputMemory();
  writer.setDeterministicID(true);  // no random identifier
  writer.write();
  // The memory buffer can be fetched only after write() has finished.
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

std::string typesetPdf(const std::vector<TypesetBlock>& blocks,
                       const std::vector<TypesetFile>& files, const std::string& title) {
  // The temporary string from drawn lives until withFiles returns, as qpdf's reading in place
  // requires.
  return withFiles(drawn(blocks, title), files);
}

}  // namespace pendro
