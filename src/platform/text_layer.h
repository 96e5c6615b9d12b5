// Lays the text that recognition read from page images over the pages of a
// PDF: each page turned upright for viewers (its /Rotate entry, from the
// quarter turns recognition found) and its recognised lines written as
// invisible text (rendering mode 3) where they stand on the page, so that
// viewers find and select them. The page images stay as they are. The
// result names kSearchableCreator as its creator, as PDFs made searchable
// by platform/searchable_pdf.h do.
//
// The lines are written in Courier with WinAnsi encoding (a standard font
// every reader has, whose widths are known, so each line is stretched to
// the width of its box); characters WinAnsi lacks become '?'.
//
// Threading: keeps no state; callable from several threads at once.
#ifndef PENDRO_PLATFORM_TEXT_LAYER_H_
#define PENDRO_PLATFORM_TEXT_LAYER_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_recognizer.h"

namespace pendro {

// What recognition read on one page: the lines with boxes in fractions of
// the page as it reads upright (the page turned clockwise by
// `quarterTurns` quarters), origin at the lower left.
struct PageText {
  int quarterTurns = 0;
  std::vector<RecognizedLine> lines;
};

// The PDF `pdf` with page i turned and overlaid with `pages[i]` (pages
// beyond `pages` stay as they are). Throws SearchablePdfError
// (platform/searchable_pdf.h) when `pdf` cannot be read.
std::string withTextLayer(std::string_view pdf, const std::vector<PageText>& pages);

// UTF-8 text in WinAnsiEncoding, '?' for what it lacks.
std::string winAnsiText(std::string_view utf8);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_TEXT_LAYER_H_
