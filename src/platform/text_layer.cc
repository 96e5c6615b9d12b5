#include "platform/text_layer.h"

#define POINTERHOLDER_TRANSITION 4
#include <algorithm>
#include <charconv>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/text.h"
#include "platform/searchable_writing.h"

namespace pendro {

namespace {

// Courier's glyphs are all this wide, in thousandths of the font size.
constexpr double kCourierWidth = 0.6;
// The baseline stands this share of the line's height above its box's
// bottom edge (room for descenders).
constexpr double kDescent = 0.2;

// WinAnsi's characters from 0x80 to 0x9F, as Unicode (0 where none).
constexpr char16_t kWinAnsiHigh[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

std::string number(double value) {
  char buffer[32];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

// A point of the page as it reads upright (in points from its lower left)
// on the page as it is stored.
struct Placement {
  double width = 0, height = 0;  // of the stored page
  double left = 0, bottom = 0;   // its media box's origin
  int turns = 0;                 // clockwise quarter turns that stand it upright

  double uprightWidth() const { return turns % 2 ? height : width; }
  double uprightHeight() const { return turns % 2 ? width : height; }

  std::pair<double, double> stored(double x, double y) const {
    switch (turns) {
      case 1:
        return {left + width - y, bottom + x};
      case 2:
        return {left + width - x, bottom + height - y};
      case 3:
        return {left + y, bottom + height - x};
      default:
        return {left + x, bottom + y};
    }
  }
};

// The text operators of one line.
std::string lineText(const RecognizedLine& line, const Placement& place) {
  const std::string text = winAnsiText(text::trim(line.transcript));
  const double width = line.boundingBox.width * place.uprightWidth();
  const double size = line.boundingBox.height * place.uprightHeight();
  if (text.empty() || !(width > 0) || !(size > 0)) return "";
  const double x = line.boundingBox.x * place.uprightWidth();
  const double y =
      (line.boundingBox.y + kDescent * line.boundingBox.height) * place.uprightHeight();
  auto [ox, oy] = place.stored(x, y);
  auto [ax, ay] = place.stored(x + 1, y);
  auto [bx, by] = place.stored(x, y + 1);
  const double stretch = 100 * width / (kCourierWidth * size * static_cast<double>(text.size()));
  return "/Fpendro " + number(size) + " Tf " + number(stretch) + " Tz " + number(ax - ox) + " " +
         number(ay - oy) + " " + number(bx - ox) + " " + number(by - oy) + " " + number(ox) + " " +
         number(oy) + " Tm " + hex(text) + " Tj\n";
}

void layOver(QPDF& pdf, QPDFPageObjectHelper& page, const PageText& text, QPDFObjectHandle font) {
  const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
  const int turns = ((text.quarterTurns % 4) + 4) % 4;
  const Placement place{box.urx - box.llx, box.ury - box.lly, box.llx, box.lly, turns};
  std::string content = "\nQ\nq\nBT\n3 Tr\n";
  for (const RecognizedLine& line : text.lines) content += lineText(line, place);
  content += "ET\nQ\n";

  pageResources(page, "/Font").getKey("/Font").replaceKey("/Fpendro", font);
  // The page's own drawing is closed off, so that no state it leaves
  // changes where the text lies.
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, content), false);
  if (turns) page.rotatePage(90 * turns, true);
}

}  // namespace

std::string winAnsiText(std::string_view utf8) {
  std::string out;
  for (char16_t unit : text::toU16(utf8)) {
    if (unit < 0x80 || (unit >= 0xa0 && unit <= 0xff)) {
      out += static_cast<char>(unit);
      continue;
    }
    const char16_t* found = std::find(std::begin(kWinAnsiHigh), std::end(kWinAnsiHigh), unit);
    out += found != std::end(kWinAnsiHigh) ? static_cast<char>(0x80 + (found - kWinAnsiHigh)) : '?';
  }
  return out;
}

std::string withTextLayer(std::string_view bytes, const std::vector<PageText>& pages) {
  return readingPdf([&] {
    std::unique_ptr<QPDF> pdf = quietPdf();
    pdf->processMemoryFile("seiten.pdf", bytes.data(), bytes.size());
    QPDFObjectHandle font = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
    std::vector<QPDFPageObjectHelper> stored = QPDFPageDocumentHelper(*pdf).getAllPages();
    for (size_t i = 0; i < stored.size() && i < pages.size(); ++i)
      layOver(*pdf, stored[i], pages[i], font);
    return writtenSearchable(*pdf);
  });
}

}  // namespace pendro
