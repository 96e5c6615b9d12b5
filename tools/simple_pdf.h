// A minimal PDF writer for fixtures and the example library: pages of
// left-aligned Helvetica text in the WinAnsi encoding (enough for German).
#ifndef PENDRO_TOOLS_SIMPLE_PDF_H_
#define PENDRO_TOOLS_SIMPLE_PDF_H_

#include <string>
#include <vector>

namespace pendro::tools {

struct PdfPage {
  std::vector<std::string> lines;  // UTF-8; characters outside WinAnsi become '?'
};

// The bytes of a PDF with the given pages (A4), title and creator.
std::string makePdf(const std::vector<PdfPage>& pages, const std::string& creator = "pendro tools");

}  // namespace pendro::tools

#endif  // PENDRO_TOOLS_SIMPLE_PDF_H_
