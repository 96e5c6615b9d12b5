// The readable PDF of an e-invoice received as XML: real text, as many
// pages as needed, the XML embedded byte for byte, and read back as a
// hybrid e-invoice with the data of the XML and no finding.
#include "understanding/e_invoice_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pdf_embedded_files.h"
#include "platform/pdf_page_count.h"
#include "testing/document_dates.h"
#include "testing/temp_folder.h"
#include "understanding/document_analyzer.h"
#include "understanding/e_invoice_testing.h"
#include "understanding/scripted_model_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
namespace DA = DocumentAnalyzer;
using testing::ScriptedModel;

const fs::path kCases = fs::path(PENDRO_SOURCE_DIR) / "src/understanding/testdata/xrechnung";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Date scanned() { return testing::documentNoon(2024, 3, 10); }

class EInvoicePdfTest : public testing::TempFolderTest {};

TEST_F(EInvoicePdfTest, TheXmlComesBackByteForByteAndIsReadAsAHybridInvoice) {
  for (const char* name : {"01.01a-INVOICE_ubl.xml", "01.18a-INVOICE_uncefact.xml"}) {
    SCOPED_TRACE(name);
    const std::string xml = contents(kCases / name);
    std::optional<std::string> pdf = EInvoicePdf::render(xml, std::string("/in/") + name);
    ASSERT_TRUE(pdf);
    const fs::path path = save("rendered.pdf", *pdf);

    PdfEmbeddedFiles files(path);
    ASSERT_EQ(files.list().size(), 1u);
    EXPECT_EQ(files.list()[0].name, name);
    EXPECT_EQ(files.data(0, 1u << 20), xml);

    ScriptedModel rules(ModelAvailability::unavailable, ScriptedModel::answering("{}"));
    DA::Analysis analysis = DA::analyze(path, scanned(), rules);
    ASSERT_TRUE(analysis.eInvoice);
    std::optional<EInvoice> direct = EInvoiceReader::parse(xml);
    direct->fileName = name;
    EXPECT_EQ(*analysis.eInvoice, *direct);
    ASSERT_TRUE(analysis.insight.eInvoice);
    EXPECT_EQ(analysis.insight.eInvoice->findings, std::vector<EInvoiceSource::Finding>{});
    // Real text: the page names number, kind and total as the XML does.
    EXPECT_NE(analysis.text.find(direct->number), std::string::npos) << analysis.text;
    EXPECT_NE(analysis.text.find(std::string(EInvoiceReader::kindName(*direct))),
              std::string::npos);
    EXPECT_NE(analysis.text.find("Zu zahlen"), std::string::npos);

    // The analysis of the XML alone gives what the PDF gives.
    std::optional<DA::Analysis> alone = DA::analyzeXml(xml, name, scanned(), rules);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->insight.eInvoice, analysis.insight.eInvoice);
    EXPECT_EQ(alone->insight.amount, analysis.insight.amount);
    EXPECT_EQ(alone->insight.title, analysis.insight.title);
  }
}

TEST_F(EInvoicePdfTest, ManyLinesTakeAsManyPages) {
  testing::InvoiceXml x;
  x.lines.assign(400, {"Schraube M4 verzinkt", "0.10", "19.00"});
  std::optional<std::string> pdf = EInvoicePdf::render(testing::invoiceXml(x), "r.xml");
  ASSERT_TRUE(pdf);
  std::optional<int> pages = pdfPageCountOfData(*pdf);
  ASSERT_TRUE(pages);
  EXPECT_GE(*pages, 5);
  EXPECT_EQ(EInvoicePdf::render("<html/>", "r.xml"), std::nullopt);
}

}  // namespace
}  // namespace pendro
