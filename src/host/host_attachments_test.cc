// Black-box tests of pendro attachments and of the attachments pendro
// analyze lists: the supporting documents of real XRechnung cases (UBL and
// CII), the files attached to a PDF, safe names and free names when they
// are written out, and what cannot be read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "access/library_changes_testing.h"
#include "base/json.h"
#include "host/host_testing.h"
#include "understanding/e_invoice_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::ProcessResult;

const fs::path kCases = fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/xrechnung";

using testing::readFile;

// "4.292": a size as the listing writes it.
std::string grouped(uintmax_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// The supporting document of the XRechnung cases 01.15 and 03.07: a PDF
// of 150,128 bytes, as the case's base64 decodes.
const std::string kAppendixLine =
    " (application/pdf, 150.128 Bytes), in der E-Rechnung rechnung.xml: "
    "Aufschl\u00fcsselung der einzelnen Leistungspositionen\n";

class AttachmentsTest : public HostTest {
 protected:
  void copyCase(const std::string& name, const std::string& as = "rechnung.xml") {
    fs::copy_file(kCases / name, fx_.dir() / as);
  }
  // A supplier's PDF invoice with its CII XML, a delivery note as a PDF of
  // its own, and a text under a name that tries to leave the folder.
  void writeHybridPdf() {
    testing::PdfPageSpec page;
    page.runs = {{72, 760, 14, "Lieferschein 4711", true},
                 {72, 730, 11, "5 Pakete Druckerpapier A4, geliefert am 04.03.2024"}};
    testing::PdfSpec note;
    note.pages = {page};
    auto file = [](std::string name, std::string data, std::string type) {
      testing::PdfFileAttachment f;
      f.name = std::move(name);
      f.data = std::move(data);
      f.mimeType = std::move(type);
      return f;
    };
    std::ofstream(fx_.dir() / "hybrid.pdf", std::ios::binary) << testing::eInvoicePdf(
        {file("factur-x.xml", testing::invoiceXml({}), "text/xml"),
         file("Lieferschein 4711.pdf", testing::writePdf(note), "application/pdf"),
         file("../../.bashrc\t", "alias ls=rm\n", "text/plain")});
  }
};

TEST_F(AttachmentsTest, ListsAndWritesTheSupportingDocumentsOfRealXRechnungCases) {
  for (const char* name : {"01.15a-INVOICE_ubl.xml", "01.15a-INVOICE_uncefact.xml"}) {
    SCOPED_TRACE(name);
    fs::remove(fx_.dir() / "rechnung.xml");
    copyCase(name);
    EXPECT_TRUE(hasStreams(pendro({"attachments", "rechnung.xml"}),
                           "01_15_Anhang_01.pdf" + kAppendixLine, "", 0));
  }
  // Two documents in one CII invoice; written twice, the second round gets
  // free names and overwrites nothing.
  fs::remove(fx_.dir() / "rechnung.xml");
  copyCase("03.07a-INVOICE_uncefact.xml");
  fs::create_directory(fx_.dir() / "Belege");
  const std::string listed = "01_15_Anhang_01.pdf" + kAppendixLine + "01_15_Anhang_02.pdf" +
                             " (application/pdf, 150.128 Bytes), in der E-Rechnung rechnung.xml: "
                             "Aufschl\u00fcsselung der einzelnen Leistungspositionen\n";
  EXPECT_TRUE(
      hasStreams(pendro({"attachments", "rechnung.xml", "--extract", "Belege"}),
                 listed + "Geschrieben: " + (fx_.dir() / "Belege/01_15_Anhang_01.pdf").string() +
                     "\nGeschrieben: " + (fx_.dir() / "Belege/01_15_Anhang_02.pdf").string() + "\n",
                 "", 0));
  const std::string first = readFile(fx_.dir() / "Belege/01_15_Anhang_01.pdf");
  EXPECT_EQ(first.size(), 150128u);
  EXPECT_EQ(first.rfind("%PDF-", 0), 0u);
  ProcessResult again = pendro({"attachments", "rechnung.xml", "--extract", "Belege", "--json"});
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out,
            "[{\"name\":\"01_15_Anhang_01.pdf\",\"type\":\"application/pdf\",\"size\":150128,"
            "\"place\":\"xml\",\"description\":\"Aufschl\u00fcsselung der einzelnen "
            "Leistungspositionen\",\"container\":\"rechnung.xml\",\"file\":\"" +
                (fx_.dir() / "Belege/01_15_Anhang_01 2.pdf").string() +
                "\"},{\"name\":\"01_15_Anhang_02.pdf\",\"type\":\"application/pdf\",\"size\":"
                "150128,\"place\":\"xml\",\"description\":\"Aufschl\u00fcsselung der einzelnen "
                "Leistungspositionen\",\"container\":\"rechnung.xml\",\"file\":\"" +
                (fx_.dir() / "Belege/01_15_Anhang_02 2.pdf").string() + "\"}]\n");
  EXPECT_EQ(readFile(fx_.dir() / "Belege/01_15_Anhang_01 2.pdf"), first);
  EXPECT_EQ(std::distance(fs::directory_iterator(fx_.dir() / "Belege"), fs::directory_iterator()),
            4);

  // An invoice without supporting documents.
  copyCase("01.01a-INVOICE_ubl.xml", "ohne.xml");
  EXPECT_TRUE(hasStreams(pendro({"attachments", "ohne.xml"}), "Keine Anh\u00e4nge.\n", "", 0));
}

// The files attached to a PDF come first, then those inside its XML; names
// are shown without control characters and written without their path.
TEST_F(AttachmentsTest, WritesTheFilesOfAPdfUnderSafeNames) {
  writeHybridPdf();
  fs::create_directory(fx_.dir() / "aus");
  ProcessResult r = pendro({"attachments", "hybrid.pdf", "--extract", "aus"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // In the order of the PDF's name tree, which sorts them.
  const std::string xml = testing::invoiceXml({});
  EXPECT_EQ(r.out,
            "../../.bashrc? (text/plain, 12 Bytes), an der PDF-Datei\n"
            "Lieferschein 4711.pdf (application/pdf, " +
                grouped(fs::file_size(fx_.dir() / "aus/Lieferschein 4711.pdf")) +
                " Bytes), an der PDF-Datei\n"
                "factur-x.xml (text/xml, " +
                grouped(xml.size()) +
                " Bytes), an der PDF-Datei\n"
                "Geschrieben: " +
                (fx_.dir() / "aus/bashrc").string() +
                "\nGeschrieben: " + (fx_.dir() / "aus/Lieferschein 4711.pdf").string() +
                "\nGeschrieben: " + (fx_.dir() / "aus/factur-x.xml").string() + "\n");
  EXPECT_EQ(readFile(fx_.dir() / "aus/factur-x.xml"), xml);
  EXPECT_EQ(readFile(fx_.dir() / "aus/bashrc"), "alias ls=rm\n");
  EXPECT_FALSE(fs::exists(fx_.dir() / ".bashrc"));
}

// A bare XML added to the library becomes a PDF carrying it; the id names
// that document, and analyze lists the same files.
TEST_F(AttachmentsTest, AnIdNamesTheDocumentOfTheLibraryAndAnalyzeListsTheFiles) {
  copyCase("01.15a-INVOICE_ubl.xml");
  ProcessResult added = onLibrary({"add", "rechnung.xml", "--json"});
  ASSERT_EQ(added.status, 0) << added.err;
  std::optional<json::Value> doc = json::parse(added.out);
  ASSERT_TRUE(doc && doc->find("id")) << added.out;
  const std::string id = doc->find("id")->stringValue();
  EXPECT_TRUE(hasStreams(onLibrary({"attachments", id}),
                         "rechnung.xml (text/xml, 208.984 Bytes), an der PDF-Datei\n"
                         "01_15_Anhang_01.pdf" +
                             kAppendixLine,
                         "", 0));

  ProcessResult r = pendro({"analyze", "rechnung.xml", "--now", "2024-03-20"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n## Anh\u00e4nge\n\n- 01_15_Anhang_01.pdf" + kAppendixLine + "\n## Text"),
            std::string::npos)
      << r.out;
  r = pendro({"analyze", "rechnung.xml", "--now", "2024-03-20", "--json"});
  EXPECT_NE(r.out.find(",\"attachments\":[{\"name\":\"01_15_Anhang_01.pdf\",\"type\":"
                       "\"application/pdf\",\"size\":150128,\"place\":\"xml\","),
            std::string::npos)
      << r.out;

  writeHybridPdf();
  r = pendro({"analyze", "hybrid.pdf", "--now", "2024-03-20"});
  EXPECT_NE(r.out.find("\n## Anh\u00e4nge\n\n- ../../.bashrc? (text/plain, 12 Bytes), an der "
                       "PDF-Datei\n- Lieferschein 4711.pdf (application/pdf, "),
            std::string::npos)
      << r.out;
  // A scan without attachments has no such section and no such key.
  r = pendro({"analyze", testing::kExamples + "scans/scan-05.pdf", "--json"});
  EXPECT_EQ(r.out.find("attachments"), std::string::npos) << r.out;
}

TEST_F(AttachmentsTest, SaysWhatItCannotReadAndWritesNothing) {
  std::ofstream(fx_.dir() / "notiz.txt") << "keine Rechnung";
  fs::create_directory(fx_.dir() / "ordner");
  copyCase("01.15a-INVOICE_ubl.xml");
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"attachments", "fehlt.pdf"}, "fehlt.pdf: Die Datei gibt es nicht.\n", 1},
      {{"attachments", "ordner"}, "ordner: Das ist ein Ordner, keine Datei.\n", 1},
      {{"attachments", "notiz.txt"},
       "notiz.txt: weder eine PDF-Datei noch eine E-Rechnung in XML.\n",
       1},
      {{"attachments", "rechnung.xml", "--extract", "gibtsnicht"},
       "Den Ordner " + (fx_.dir() / "gibtsnicht").string() + " gibt es nicht.\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::show(c.args));
    ProcessResult r = pendro(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_EQ(onLibrary({"attachments", "00000000-0000-4000-8000-000000000000"}).status, 1);
  EXPECT_EQ(pendro({"attachments"}).status, 2);
  EXPECT_FALSE(fs::exists(fx_.dir() / "gibtsnicht"));
}

}  // namespace
}  // namespace pendro
