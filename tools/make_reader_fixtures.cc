// Writes the PDF fixtures of the document reader's tests into a folder:
//   make_reader_fixtures src/understanding/testdata/reader
// Text pages are written with the standard Helvetica fonts; the scanned
// invoice is one of them made an image-only page (scanned_page_testing.h).
// The output is deterministic.
#include <allheaders.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"
#include "platform/scanned_page_testing.h"

namespace {

using pendro::testing::PdfImage;
using pendro::testing::PdfPageSpec;
using pendro::testing::PdfSpec;
using pendro::testing::PdfTextRun;
using pendro::testing::writePdf;

namespace fs = std::filesystem;

// Opens in binary mode so that no newline translation shifts the bytes of a PDF, whose
// cross-references are byte offsets. A failed open leaves the stream in a failed state, so the
// check after the write catches that too. Failure ends the whole tool with status 1, and later
// fixtures are not written.
void save(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(1);
  }
}

// Lines of a letter: (x, text, size, bold), written downwards from `top`.
struct Line {
  double x;
  std::string text;
  double size = 11;
  bool bold = false;
  // Extra distance down from the previous baseline. Being last in the aggregate, it can only be
  // given after size and bold are spelled out.
  double gapBefore = 0;
};

// Only gapBefore moves the baseline; size does not. With the default top, gaps of 0 and 24 put two
// lines at y 780 and 756, while two lines with gap 0 share one baseline.
PdfPageSpec page(const std::vector<Line>& lines, double top = 780) {
  PdfPageSpec p;
  double y = top;
  for (const Line& l : lines) {
    y -= l.gapBefore;
    p.runs.push_back({l.x, y, l.size, l.text, l.bold});
  }
  return p;
}

// Several runs on one baseline.
void row(PdfPageSpec& p, double y, std::initializer_list<std::pair<double, std::string>> cells,
         bool bold = false) {
  // The size is fixed at 11, whatever the size of the runs around the row.
  for (const auto& [x, text] : cells) p.runs.push_back({x, y, 11, text, bold});
}

// The amounts agree, so keep them in step when editing: 24,95 + 89,90 = 114,85 net, 19 % of that
// rounds to 21,82, and the total is 136,67.
PdfPageSpec textInvoice() {
  PdfPageSpec p;
  p.runs.push_back({72, 790, 9, "Müller & Söhne Büroservice GmbH · Hauptstraße 12 · 10115 Berlin"});
  p.runs.push_back({72, 720, 22, "Rechnung", true});
  p.runs.push_back({72, 690, 11, "Rechnungsnummer: R-2024-0815"});
  p.runs.push_back({72, 674, 11, "Rechnungsdatum: 05.03.2024"});
  p.runs.push_back({72, 658, 11, "Lieferdatum: 12. Februar 2024"});
  row(p, 620, {{72, "Druckerpapier A4, 5 Pakete"}, {420, "24,95 €"}});
  row(p, 604, {{72, "Toner schwarz"}, {420, "89,90 €"}});
  row(p, 580, {{72, "Nettobetrag"}, {420, "114,85 €"}});
  row(p, 564, {{72, "Umsatzsteuer 19 %"}, {420, "21,82 €"}});
  row(p, 540, {{72, "Gesamtbetrag"}, {420, "136,67 €"}}, true);
  p.runs.push_back({72, 500, 11, "Zahlbar bis 19.03.2024 ohne Abzug."});
  p.runs.push_back({72, 484, 11, "Fragen an buchhaltung@mueller-soehne.de"});
  return p;
}

// Consistent in the same way: 380,00 + 165,00 = 545,00, plus 103,55 tax gives 648,55.
PdfPageSpec scannedInvoiceText() {
  PdfPageSpec p;
  p.runs.push_back({72, 790, 10, "Elektro Brandt GmbH · Lindenweg 7 · 04109 Leipzig"});
  p.runs.push_back({72, 715, 26, "Rechnung", true});
  p.runs.push_back({72, 680, 12, "Rechnungsnummer: 2024-117"});
  p.runs.push_back({72, 662, 12, "Datum: 14. März 2024"});
  row(p, 620, {{72, "Austausch Sicherungskasten"}, {420, "380,00 €"}});
  row(p, 602, {{72, "Arbeitszeit 3 Stunden"}, {420, "165,00 €"}});
  row(p, 576, {{72, "Nettobetrag"}, {420, "545,00 €"}});
  row(p, 558, {{72, "Umsatzsteuer 19 %"}, {420, "103,55 €"}});
  row(p, 532, {{72, "Gesamtbetrag"}, {420, "648,55 €"}}, true);
  p.runs.push_back({72, 490, 12, "Bitte überweisen Sie den Betrag bis zum 28.03.2024."});
  p.runs.push_back({72, 472, 12, "Kontakt: info@elektro-brandt.de"});
  return p;
}

std::string jpeg() {
  PIX* pix = pixCreate(64, 48, 8);
  for (int y = 0; y < 48; ++y) {
    // The mask wraps the gradient into the 8 bits of a pixel: x 63, y 2 gives 256, stored as 0.
    for (int x = 0; x < 64; ++x) pixSetPixel(pix, x, y, (x * 4 + y * 2) & 0xff);
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMem(&data, &size, pix, IFF_JFIF_JPEG);
  // Leptonica allocates the buffer, so the bytes are copied into the string before lept_free
  // releases it.
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  pixDestroy(&pix);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_reader_fixtures <output folder>\n";
    return 2;
  }
  fs::path dir = argv[1];
  // Must precede the first save, since opening a file does not create its folder. Missing parents
  // are created too, and an existing folder is no error.
  fs::create_directories(dir);

  PdfSpec invoice;
  invoice.pages = {textInvoice()};
  // Kept in a variable because both truncated fixtures are cut from these same bytes.
  std::string invoiceBytes = writePdf(invoice);
  save(dir / "text_invoice.pdf", invoiceBytes);

  PdfSpec scan;
  scan.pages = {pendro::testing::scannedPage(scannedInvoiceText())};
  save(dir / "scanned_invoice.pdf", writePdf(scan));

  PdfSpec six;
  for (int n = 1; n <= 6; ++n) {
    std::string s = std::to_string(n);
    six.pages.push_back(
        page({{72, "Seite " + s + " von 6", 14, true},
              {72, "Abschnitt " + s + " der Vertragsbedingungen mit genug Text.", 11, false, 24}}));
  }
  save(dir / "six_pages.pdf", writePdf(six));

  PdfSpec own;
  own.creator = "Pendro Texterkennung";
  own.pages = {page({{72, "Diese Seite hat eine vollständige Textebene aus der Texterkennung."},
                     {72, "Sie wird trotzdem aus dem Bild gelesen.", 11, false, 16}})};
  save(dir / "own_recognition.pdf", writePdf(own));

  // A copy of the text invoice, so the two files differ in their specification only by the
  // password.
  PdfSpec locked = invoice;
  locked.userPassword = "geheim";
  save(dir / "encrypted.pdf", writePdf(locked));

  save(dir / "truncated.pdf", invoiceBytes.substr(0, 200));
  // Multiplies before dividing, so that 1000 bytes would be cut to 666.
  save(dir / "truncated_tail.pdf", invoiceBytes.substr(0, invoiceBytes.size() * 2 / 3));
  // JPEG data under a .pdf name: the extension and the content disagree.
  save(dir / "jpeg_renamed.pdf", jpeg());

  // A page one fiftieth of a point wide (no bitmap can be made of it)
  // followed by a page with a text layer.
  PdfSpec thin;
  PdfPageSpec sliver;
  // Even at 300 dpi the width comes to 0.02 / 72 * 300, about 0.08 pixel.
  sliver.mediaBox = {0, 0, 0.02, 842};
  thin.pages = {sliver,
                page({{72, "Die zweite Seite trägt eine gewöhnliche Textebene mit Inhalt."}})};
  save(dir / "thin_media_box.pdf", writePdf(thin));

  // The page tree names a page object that does not exist.
  PdfSpec broken;
  PdfPageSpec missing;
  // Stands between two ordinary pages, so there is readable text on both sides of the gap.
  missing.missing = true;
  broken.pages = {page({{72, "Erste Seite des Dokuments mit ausreichend viel Text darauf."}}),
                  missing,
                  page({{72, "Dritte Seite des Dokuments mit ausreichend viel Text darauf."}})};
  save(dir / "broken_page_tree.pdf", writePdf(broken));
  return 0;
}
