#include "platform/pdf_document.h"

#include <gtest/gtest.h>
#include <poppler-document.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pdf_embedded_files.h"
#include "platform/pdf_writer_testing.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::PdfFileAttachment;
using testing::PdfImage;
using testing::PdfPageSpec;
using testing::PdfSpec;
using testing::writePdf;

class PdfDocumentTest : public testing::TempFolderTest {};

PdfPageSpec textPage(std::string text, PdfBox box = {0, 0, 595, 842}) {
  PdfPageSpec p;
  p.mediaBox = box;
  p.runs.push_back({box.x + 20, box.y + box.height - 40, 11, std::move(text)});
  return p;
}

TEST_F(PdfDocumentTest, ReadsCreatorPagesTextAndMediaBox) {
  PdfSpec spec;
  spec.creator = "Pendro Texterkennung";
  spec.pages = {textPage("Müller & Söhne – Summe 1.234,50 €", {10, 20, 300, 400}), PdfPageSpec{}};
  auto doc = openPdf(save("a.pdf", writePdf(spec)));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->creator(), "Pendro Texterkennung");
  ASSERT_EQ(doc->pageCount(), 2);

  auto first = doc->page(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->mediaBox(), (PdfBox{10, 20, 300, 400}));
  ASSERT_TRUE(first->text());
  EXPECT_NE(first->text()->find("Müller & Söhne – Summe 1.234,50 €"), std::string::npos)
      << *first->text();

  auto blank = doc->page(1);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->text(), std::nullopt);
  EXPECT_EQ(doc->page(2), nullptr);
  EXPECT_EQ(doc->page(-1), nullptr);

  PdfSpec anonymous;
  anonymous.pages = {textPage("x")};
  auto plain = openPdf(save("b.pdf", writePdf(anonymous)));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->creator(), std::nullopt);
}

// Text is read without the drawing lock: many documents at once on several
// threads, some with ICC colour (as the real invoices of the test data) and
// pictures, while other threads draw pages, each thread getting its own
// text. (Run under ThreadSanitizer in the thread build.)
TEST_F(PdfDocumentTest, ReadsTextsOnSeveralThreadsWhileOthersDraw) {
  const fs::path realData = fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/reader";
  std::vector<fs::path> files;
  for (int i = 0; i < 6; ++i) {
    PdfSpec spec;
    spec.pages = {textPage("Rechnung Nr. " + std::to_string(1000 + i))};
    PdfImage image;
    image.width = image.height = 8;
    // Calibrated colour goes through the colour management.
    const char* spaces[] = {"DeviceRGB", "[/CalRGB <</WhitePoint [0.9505 1 1.089]>>]",
                            "[/Lab <</WhitePoint [0.9505 1 1.089]/Range [-100 100 -100 100]>>]"};
    image.colorSpace = spaces[i % 3];
    image.data = std::string(8 * 8 * 3, static_cast<char>(40 * i));
    spec.pages[0].image = image;
    files.push_back(save("t" + std::to_string(i) + ".pdf", writePdf(spec)));
  }
  for (const char* name : {"text_invoice.pdf", "six_pages.pdf", "scanned_invoice.pdf"}) {
    files.push_back(realData / name);
  }
  std::vector<std::string> expected;
  for (const fs::path& f : files) {
    auto doc = openPdf(f);
    ASSERT_TRUE(doc) << f;
    std::string all;
    for (int p = 0; p < doc->pageCount(); ++p) all += doc->page(p)->text().value_or("") + "\f";
    expected.push_back(all);
  }
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t k = 0; k < files.size(); ++k) {
          const size_t i = (k + t * 3) % files.size();
          auto doc = openPdf(files[i]);
          if (!doc) continue;
          if (t == 3) {
            (void)doc->page(0)->draw(60, 80, 0.1);
            continue;
          }
          std::string all;
          for (int p = 0; p < doc->pageCount(); ++p)
            all += doc->page(p)->text().value_or("") + "\f";
          if (all != expected[i]) failures[t] += files[i].filename().string() + " ";
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}

// An invoice header in two columns: what is printed on one row reads as
// one line, left to right, wide gaps as two blanks.
TEST_F(PdfDocumentTest, KeepsTheRowsOfATwoColumnHeader) {
  PdfPageSpec p;
  auto run = [&](double x, double y, std::string text, double size = 11) {
    p.runs.push_back({x, y, size, std::move(text)});
  };
  run(60, 780, "Musterlieferant GmbH");
  run(400, 780, "Datum: 05.03.2024");
  run(60, 766, "Industriestraße 4");
  run(400, 766.4, "Kundennummer: 4711");
  run(60, 752, "12345 Musterstadt");
  run(60, 700, "Rechnungsnummer:");
  run(200, 700, "2015738820");
  run(60, 680, "Summe", 12);
  run(450, 680, "12,50 €");
  run(60, 650, "Bitte zahlen Sie bis zum Monatsende.");
  PdfSpec spec;
  spec.pages = {p};
  auto doc = openPdf(save("header.pdf", writePdf(spec)));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page(0)->text(),
            "Musterlieferant GmbH  Datum: 05.03.2024\n"
            "Industriestraße 4  Kundennummer: 4711\n"
            "12345 Musterstadt\n"
            "Rechnungsnummer:  2015738820\n"
            "Summe  12,50 €\n"
            "Bitte zahlen Sie bis zum Monatsende.");
}

TEST_F(PdfDocumentTest, RefusesFilesThatAreNoReadablePdf) {
  PdfSpec spec;
  spec.pages = {textPage("Rechnung Nr. 4711 über 12,50 €")};
  std::string good = writePdf(spec);
  PdfSpec locked = spec;
  locked.userPassword = "geheim";
  fs::path encrypted = save("encrypted.pdf", writePdf(locked));

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, 200)},
      {"jpeg",
       std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
           std::string(300, '\x80') + "\xFF\xD9"},
      {"text", "Dies ist keine PDF-Datei.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openPdf(save(std::string(c.name) + ".pdf", c.bytes)), nullptr) << c.name;
  }
  EXPECT_EQ(openPdf(dir_ / "missing.pdf"), nullptr);
  EXPECT_EQ(openPdf(encrypted), nullptr);

  // The locked file is a sound PDF: with its password poppler reads it.
  std::unique_ptr<poppler::document> withPassword(
      poppler::document::load_from_file(encrypted.string(), "", "geheim"));
  ASSERT_TRUE(withPassword);
  EXPECT_FALSE(withPassword->is_locked());
}

TEST_F(PdfDocumentTest, DrawsThePageOnWhiteAtTheGivenScale) {
  // A 1 x 2 grey image over the whole page: black above, white below. The
  // media box does not start at the origin.
  PdfPageSpec page;
  page.mediaBox = {50, 60, 100, 200};
  page.image = PdfImage{1, 2, 8, "DeviceGray", "", "", std::string("\x00\xff", 2)};
  PdfPageSpec turned = page;
  turned.rotate = 90;
  PdfSpec spec;
  spec.pages = {page, turned, PdfPageSpec{}};
  auto doc = openPdf(save("draw.pdf", writePdf(spec)));
  ASSERT_TRUE(doc);

  auto bitmap = doc->page(0)->draw(200, 400, 2.0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, 200);
  EXPECT_EQ(bitmap->height, 400);
  EXPECT_GE(bitmap->bytesPerRow, 200 * 4);
  EXPECT_EQ(bitmap->pixelsPerInch, 144);
  auto pixel = [&](const Bitmap& b, int x, int y) {
    const uint8_t* p = b.row(y) + x * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(*bitmap, 100, 40), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(*bitmap, 100, 360), (std::array<int, 3>{255, 255, 255}));

  // A quarter turn comes out upright in the transposed size.
  auto sideways = doc->page(1)->draw(200, 400, 2.0);
  ASSERT_TRUE(sideways);
  EXPECT_EQ(sideways->width, 400);
  EXPECT_EQ(sideways->height, 200);

  // An empty page is all white paper.
  auto blank = doc->page(2)->draw(60, 80, 0.1);
  ASSERT_TRUE(blank);
  for (int y = 0; y < blank->height; y += 7) {
    for (int x = 0; x < blank->width; x += 5) {
      ASSERT_EQ(pixel(*blank, x, y), (std::array<int, 3>{255, 255, 255}));
    }
  }

  EXPECT_EQ(doc->page(0)->draw(0, 400, 2.0), std::nullopt);
  EXPECT_EQ(doc->page(0)->draw(200, -1, 2.0), std::nullopt);
  EXPECT_EQ(doc->page(0)->draw(200, 400, 0), std::nullopt);
}

// A page turned by /Rotate is drawn the way a viewer shows it, turned
// clockwise: a scan stored upside down and turned back by 180° comes out
// upright for recognition.
TEST_F(PdfDocumentTest, DrawsATurnedPageAsAViewerShowsIt) {
  enum Corner { topLeft, topRight, bottomLeft, bottomRight };
  struct Case {
    int rotate;
    Corner black;  // where the top left corner of the page's content ends up
  } cases[] = {
      {0, topLeft}, {90, topRight}, {180, bottomRight}, {270, bottomLeft}, {-90, bottomLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    // A 2 x 2 grey image over a page that does not start at the origin:
    // black in the top left quarter, white elsewhere.
    PdfPageSpec page;
    page.mediaBox = {50, 60, 100, 200};
    page.image = PdfImage{2, 2, 8, "DeviceGray", "", "", std::string("\x00\xff\xff\xff", 4)};
    page.rotate = c.rotate;
    PdfSpec spec;
    spec.pages = {page};
    auto doc = openPdf(save("turned.pdf", writePdf(spec)));
    ASSERT_TRUE(doc);
    auto bitmap = doc->page(0)->draw(200, 400, 2.0);
    ASSERT_TRUE(bitmap);
    const bool sideways = c.rotate % 180 != 0;
    EXPECT_EQ(bitmap->width, sideways ? 400 : 200);
    EXPECT_EQ(bitmap->height, sideways ? 200 : 400);
    const int w = bitmap->width, h = bitmap->height;
    const std::pair<int, int> middles[] = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int corner = topLeft; corner <= bottomRight; ++corner) {
      const auto [x, y] = middles[corner];
      EXPECT_EQ(bitmap->row(y)[x * 4], corner == c.black ? 0 : 255) << "corner " << corner;
    }
  }
}

TEST_F(PdfDocumentTest, CopesWithHugeAndBrokenPageTrees) {
  PdfSpec huge;
  huge.pages.assign(10000, PdfPageSpec{});
  huge.pages[3] = textPage("Vierte Seite");
  auto doc = openPdf(save("huge.pdf", writePdf(huge)));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pageCount(), 10000);
  ASSERT_TRUE(doc->page(3));
  EXPECT_NE(doc->page(3)->text().value_or("").find("Vierte Seite"), std::string::npos);

  PdfSpec broken;
  PdfPageSpec missing;
  missing.missing = true;
  broken.pages = {textPage("Eins"), missing, textPage("Drei")};
  auto partial = openPdf(save("broken.pdf", writePdf(broken)));
  ASSERT_TRUE(partial);
  std::string all;
  for (int i = 0; i < partial->pageCount(); ++i) {
    if (auto page = partial->page(i)) all += page->text().value_or("") + "|";
  }
  EXPECT_NE(all.find("Eins"), std::string::npos);
  EXPECT_NE(all.find("Drei"), std::string::npos);
}

TEST_F(PdfDocumentTest, ListsAttachedFilesAndReadsThemUpToALimit) {
  auto file = [](std::string name, std::string data, std::optional<int64_t> declared = {}) {
    PdfFileAttachment a;
    a.name = std::move(name);
    a.data = std::move(data);
    a.declaredSize = declared;
    return a;
  };
  PdfSpec spec;
  spec.pages = {textPage("Rechnung mit Anhang")};
  spec.attachments = {file("factur-x.xml", "<Rechnung/>"),
                      file("anlage.bin", std::string("\0\x01\xff", 3)),
                      file("Rechnung März.xml", std::string(3000, 'x')),
                      file("luegt.xml", std::string(5000, 'y'), 10),
                      file("ohne-groesse.xml", "abc", -1),
                      file("zu-gross-gesagt.xml", "abc", 10'000'000),
                      file("Rechnung \u20ac.xml", "utf-16")};
  spec.attachments[1].mimeType = "application/octet-stream";
  auto doc = openPdf(save("attached.pdf", writePdf(spec)));
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->page(0)->text().value_or("").find("Rechnung mit Anhang"), std::string::npos);

  // In the order of the name tree, which sorts by name (the UTF-16 one
  // last, by its byte order mark).
  // The type each states.
  const std::vector<PdfAttachment> expected = {{"Rechnung März.xml", 3000, "text/xml"},
                                               {"anlage.bin", 3, "application/octet-stream"},
                                               {"factur-x.xml", 11, "text/xml"},
                                               {"luegt.xml", 10, "text/xml"},
                                               {"ohne-groesse.xml", std::nullopt, "text/xml"},
                                               {"zu-gross-gesagt.xml", 10'000'000, "text/xml"},
                                               {"Rechnung \u20ac.xml", 6, "text/xml"}};
  EXPECT_EQ(doc->attachments(), expected);
  EXPECT_EQ(doc->attachmentData(0, 4096), std::string(3000, 'x'));
  EXPECT_EQ(doc->attachmentData(1, 4096), std::string("\0\x01\xff", 3));
  EXPECT_EQ(doc->attachmentData(2, 11), "<Rechnung/>");
  // Measured as it streams by, never kept; stopped at the limit.
  PdfEmbeddedFiles files(dir_ / "attached.pdf");
  EXPECT_EQ(files.size(0, 4096), 3000u);
  EXPECT_EQ(files.size(0, 2999), std::nullopt);
  EXPECT_EQ(doc->attachmentData(4, 4096), "abc");
  EXPECT_EQ(doc->attachmentData(6, 4096), "utf-16");
  // Over the limit by the stated size (refused before it is unpacked, even
  // where the data would fit), or by the real one behind a false statement.
  EXPECT_EQ(doc->attachmentData(0, 2999), std::nullopt);
  EXPECT_EQ(doc->attachmentData(5, 4096), std::nullopt);
  EXPECT_EQ(doc->attachmentData(3, 4096), std::nullopt);
  EXPECT_EQ(doc->attachmentData(3, 5000), std::string(5000, 'y'));
  EXPECT_EQ(doc->attachmentData(7, 4096), std::nullopt);

  PdfSpec plain;
  plain.pages = {textPage("Ohne Anhang")};
  auto none = openPdf(save("plain.pdf", writePdf(plain)));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->attachments().empty());
  EXPECT_EQ(none->attachmentData(0, 4096), std::nullopt);
}

}  // namespace
}  // namespace pendro
