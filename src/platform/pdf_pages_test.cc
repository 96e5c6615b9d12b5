/*
 * Checks page copying end to end: small PDFs are generated on disk, ranges of them copied into new
 * PDFs in memory, and the results read back through the separate PDF reader or searched as raw
 * bytes. Page size and text tell the pages apart, so a wrong range or order shows up. The last
 * test covers bad ranges and inputs that cannot be opened.
 */
#include "platform/pdf_pages.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

class PdfPagesTest : public testing::TempFolderTest {
 protected:
  // Pages "Seite 1" ... "Seite n", the second one a landscape A5 sheet.
  fs::path stack(int n, const std::string& creator = "Pendro Texterkennung") {
    testing::PdfSpec spec;
    spec.creator = creator;
    for (int p = 1; p <= n; ++p) {
      testing::PdfPageSpec page;
      if (p == 2) page.mediaBox = {0, 0, 595, 420};
      // At y = 300 the line also fits the 420 point high second page; the default of 770 would lie
      // above its top edge.
      page.runs.push_back({72, 300, 14, "Seite " + std::to_string(p)});
      spec.pages.push_back(page);
    }
    return save("stapel.pdf", testing::writePdf(spec));
  }
  // The page texts and media boxes of a PDF held in memory.
  std::vector<std::pair<std::string, PdfBox>> pagesOf(const std::string& pdf) {
    std::unique_ptr<PdfDocument> doc = openPdf(save("teil.pdf", pdf));
    EXPECT_TRUE(doc);
    std::vector<std::pair<std::string, PdfBox>> pages;
    // EXPECT_TRUE does not end the function, so the loop tests `doc` again; an unopened PDF gives
    // an empty list.
    for (int i = 0; doc && i < doc->pageCount(); ++i) {
      std::unique_ptr<PdfPage> page = doc->page(i);
      pages.emplace_back(text::trim(page->text().value_or("")), page->mediaBox());
    }
    return pages;
  }
};

TEST_F(PdfPagesTest, CopiesRangesWithTheirTextSizeAndCreator) {
  PdfPageCopier copier(stack(4));
  EXPECT_EQ(copier.pageCount(), 4);
  const PdfBox a4{0, 0, 595, 842}, a5{0, 0, 595, 420};
  using Pages = std::vector<std::pair<std::string, PdfBox>>;
  EXPECT_EQ(pagesOf(copier.copy(2, 3)), (Pages{{"Seite 2", a5}, {"Seite 3", a4}}));
  EXPECT_EQ(pagesOf(copier.copy(4, 4)), (Pages{{"Seite 4", a4}}));
  std::string all = copier.copy(1, 4);
  EXPECT_EQ(pagesOf(all).size(), 4u);
  // The creator rule of the reader applies to a part as to the whole.
  EXPECT_EQ(openPdf(save("ganz.pdf", all))->creator(), "Pendro Texterkennung");
  // Reuses the name stapel.pdf, and qpdf reads objects from its input on demand, so this stays
  // after the last use of `copier`.
  EXPECT_FALSE(openPdf(save("ohne.pdf", PdfPageCopier(stack(1, "")).copy(1, 1)))->creator());
}

TEST_F(PdfPagesTest, KeepsAnImagePageAsItIs) {
  testing::PdfSpec spec;
  testing::PdfPageSpec page;
  page.mediaBox = {0, 0, 200, 100};
  page.image = testing::PdfImage{2, 1, 8, "DeviceGray", "", "", std::string("\x10\xf0", 2)};
  // Two raw grey samples without a filter; the explicit length 2 belongs to the byte search below,
  // where 9 is "stream\n" (7) plus both samples.
  spec.pages = {page};
  std::string part = PdfPageCopier(save("bild.pdf", testing::writePdf(spec))).copy(1, 1);
  // The image stream travels byte for byte, nothing is drawn again.
  EXPECT_NE(part.find(std::string("stream\n\x10\xf0", 9)), std::string::npos) << part;
  std::unique_ptr<PdfDocument> doc = openPdf(save("teil.pdf", part));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page(0)->mediaBox(), (PdfBox{0, 0, 200, 100}));
  EXPECT_FALSE(doc->page(0)->text());
}

TEST_F(PdfPagesTest, RefusesUnreadableFilesAndPagesOutsideTheDocument) {
  PdfPageCopier copier(stack(2));
  // The range check sits outside the try block of copy(), so out_of_range is not turned into
  // CorruptFileError.
  EXPECT_THROW(copier.copy(0, 1), std::out_of_range);
  EXPECT_THROW(copier.copy(2, 3), std::out_of_range);
  EXPECT_THROW(copier.copy(2, 1), std::out_of_range);

  testing::PdfSpec locked;
  locked.pages = {testing::PdfPageSpec{}};
  locked.userPassword = "geheim";
  for (const fs::path& bad :
       {save("kaputt.pdf", "%PDF-1.4\nkein PDF"), save("gesperrt.pdf", testing::writePdf(locked)),
        dir_ / "fehlt.pdf"}) {
    EXPECT_THROW(PdfPageCopier{bad}, CorruptFileError) << bad;
  }
}

}  // namespace
}  // namespace pendro
