// pendro add analyses its scans on all cores: DocumentAnalyzer::analyze
// runs for several PDFs at once, reading text layers and recognising
// scanned pages side by side, and must find what it finds for each alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/parallel.h"
#include "platform/pdf_writer_testing.h"
#include "testing/temp_folder.h"
#include "understanding/document_analyzer.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

TEST(ParallelAnalysisTest, SeveralScansAtOnceAsEachAlone) {
  testing::TempDir temp;
  const fs::path& folder = temp.path();
  std::vector<fs::path> pdfs = {fs::path(PENDRO_SOURCE_DIR) / "examples/scans/scan-01.pdf"};
  const char* const senders[] = {"Stadtwerke Lindau", "Elektro Brandt GmbH", "Finanzamt Passau"};
  for (const char* sender : senders) {
    testing::PdfSpec spec;
    spec.pages.push_back(testing::PdfPageSpec{});
    spec.pages.back().runs = {{60, 760, 14, sender},
                              {60, 720, 12, "Rechnung Nr. 2024-117 vom 14.03.2024"},
                              {60, 690, 12, "Gesamtbetrag 648,55 EUR"},
                              {60, 660, 12, "Zahlbar bis 31.03.2024"}};
    pdfs.push_back(folder / (std::string(sender) + ".pdf"));
    std::ofstream(pdfs.back(), std::ios::binary) << testing::writePdf(spec);
  }
  const Date scanned{800000000};
  std::vector<DocumentAnalyzer::Analysis> alone;
  for (const fs::path& pdf : pdfs) alone.push_back(DocumentAnalyzer::analyze(pdf, scanned));
  const std::vector<DocumentAnalyzer::Analysis> together = parallel::map(
      pdfs, [&](const fs::path& pdf) { return DocumentAnalyzer::analyze(pdf, scanned); }, 4);

  ASSERT_EQ(together.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(together[i].text, alone[i].text) << pdfs[i];
    DocumentInsight insight = together[i].insight;
    insight.analyzedAt = alone[i].insight.analyzedAt;  // the clock went on
    EXPECT_EQ(insight, alone[i].insight) << pdfs[i];
  }
  EXPECT_NE(alone[1].text.find("Stadtwerke Lindau"), std::string::npos) << alone[1].text;
}

}  // namespace
}  // namespace pendro
