// A PDF of real, selectable text laid out on A4 pages by pango and drawn by
// cairo, with files embedded as associated files of the document (qpdf):
// the readable form of a document that came as data, such as an e-invoice
// received as XML. As many pages as the text needs; a block is broken
// between pages at its lines.
//
// Thread safety: the functions may be called from several threads at once;
// each call has its own cairo surface and pango context.
#ifndef PENDRO_PLATFORM_TYPESET_PDF_H_
#define PENDRO_PLATFORM_TYPESET_PDF_H_

#include <string>
#include <vector>

namespace pendro {

// One paragraph or table. Lines are separated by '\n'; within a line, '\t'
// moves to the next of `tabs`.
struct TypesetBlock {
  enum class Style { title, heading, body, small };
  Style style = Style::body;
  std::string text;  // UTF-8
  // Tab stops in points from the left margin; a negative stop aligns the
  // text before it on its right edge at the stop's absolute value (for
  // amounts).
  std::vector<double> tabs;
};

// A file to embed.
struct TypesetFile {
  std::string name;      // the file name under which it is embedded
  std::string mimeType;  // "text/xml"
  std::string description;
  std::string data;  // embedded byte for byte
  // The relation to the document (associated files): "Source", "Data",
  // "Alternative" or "Supplement".
  std::string relationship = "Source";
};

// The PDF bytes. `title` becomes the document's title in its information.
// Throws std::runtime_error when cairo or qpdf fail (no memory, no font).
std::string typesetPdf(const std::vector<TypesetBlock>& blocks,
                       const std::vector<TypesetFile>& files, const std::string& title);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_TYPESET_PDF_H_
