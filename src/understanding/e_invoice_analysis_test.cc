// The analysis of whole PDFs with and without an attached e-invoice.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/pdf_writer_testing.h"
#include "understanding/document_analyzer.h"
#include "understanding/scripted_model_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
namespace DA = DocumentAnalyzer;
using testing::ScriptedModel;

const fs::path kSource = PENDRO_SOURCE_DIR;
const fs::path kReaderFixtures = kSource / "src/understanding/testdata/reader";
const fs::path kUnchanged = kSource / "src/understanding/testdata/e_invoice/without_attachment.txt";

Date scanned() { return dates::fromCivil({2024, 3, 10, 12, 0, 0}, "Europe/Berlin"); }

constexpr const char* kReading =
    R"({"kind":"invoice","issuer":"MÜLLER & SÖHNE GMBH","title":"Büromaterial",)"
    R"("summary":"Rechnung über Büromaterial.","keywords":["Toner","Papier"],)"
    R"("nextStep":"Bis 19.03.2024 überweisen"})";

// A folder of its own for each test, removed afterwards.
class EInvoiceAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pendro-einvoice-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path save(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

// What an analysis stored, the moment of analysis left out.
std::string stored(DA::Analysis analysis) {
  analysis.insight.analyzedAt = Date{};
  return json::write(toJson(analysis.insight)) + "\n" + analysis.text + "\n";
}

// A letter written by the fixture writer: the writer's output for PDFs
// without attachments must not change either.
testing::PdfSpec letter() {
  testing::PdfSpec spec;
  testing::PdfPageSpec page;
  page.runs = {{72, 770, 14, "Stadtwerke Musterstadt GmbH", true},
               {72, 740, 11, "Rechnung Nr. 4711"},
               {72, 725, 11, "Rechnungsdatum: 05.03.2024"},
               {72, 700, 11, "Strom März 2024, Abschlag"},
               {72, 685, 11, "Gesamtbetrag: 84,20 €"},
               {72, 670, 11, "Bitte überweisen Sie den Betrag bis zum 30.03.2024."}};
  spec.pages = {page};
  return spec;
}

// The analyses of PDFs without attachments, by the rules and by a model,
// compared with what they gave before e-invoices were read. Set
// PENDRO_WRITE_REFERENCE=1 to write the reference anew.
TEST_F(EInvoiceAnalysisTest, PdfsWithoutAttachmentAreAnalysedAsBefore) {
  const std::vector<fs::path> pdfs = {kReaderFixtures / "text_invoice.pdf",
                                      kReaderFixtures / "six_pages.pdf",
                                      save("letter.pdf", testing::writePdf(letter()))};
  std::string all;
  for (const fs::path& pdf : pdfs) {
    ScriptedModel rules(ModelAvailability::unavailable, ScriptedModel::answering(kReading));
    ScriptedModel model(ModelAvailability::available, ScriptedModel::answering(kReading));
    all += "== " + pdf.filename().string() + " (rules)\n" +
           stored(DA::analyze(pdf, scanned(), rules)) + "== " + pdf.filename().string() +
           " (model)\n" + stored(DA::analyze(pdf, scanned(), model));
  }
  if (const char* write = getenv("PENDRO_WRITE_REFERENCE"); write && std::string(write) == "1") {
    fs::create_directories(kUnchanged.parent_path());
    std::ofstream(kUnchanged, std::ios::binary) << all;
  }
  std::ifstream in(kUnchanged, std::ios::binary);
  ASSERT_TRUE(in) << kUnchanged;
  std::stringstream reference;
  reference << in.rdbuf();
  EXPECT_EQ(all, reference.str());
}

}  // namespace
}  // namespace pendro
