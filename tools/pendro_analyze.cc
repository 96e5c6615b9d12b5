// Runs the document understanding on PDFs, as the host application does:
//
//   pendro_analyze <pdf>...          the analysis of each PDF as JSON
//   pendro_analyze --split <pdf>     the proposed cuts of a multi-page scan
//
// With PENDRO_MODEL_URL set, the analysis asks the local language model
// first; otherwise the rules decide.
#include <iostream>
#include <span>

#include "base/date.h"
#include "base/json.h"
#include "library/document_model.h"
#include "platform/pdf_document.h"
#include "separation/page_separation.h"
#include "understanding/document_analyzer.h"

using namespace pendro;

namespace {

int analyzePdf(const std::string& path) {
  try {
    DocumentAnalyzer::Analysis a = DocumentAnalyzer::analyze(path, Date::now());
    std::cout << path << "\n" << json::write(toJson(a.insight)) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << path << ": " << e.what() << "\n";
    return 1;
  }
}

int split(const std::string& path) {
  std::unique_ptr<PdfDocument> pdf = openPdf(path);
  if (!pdf) {
    std::cerr << path << ": keine lesbare PDF-Datei\n";
    return 1;
  }
  std::vector<std::string> texts;
  std::vector<PageSeparation::Size> sizes;
  for (int i = 0; i < pdf->pageCount(); ++i) {
    std::unique_ptr<PdfPage> page = pdf->page(i);
    texts.push_back(page ? page->text().value_or("") : "");
    PdfBox box = page ? page->mediaBox() : PdfBox{};
    sizes.push_back({box.width, box.height});
  }
  PageSeparation::Proposal proposal =
      PageSeparation::propose(texts, std::span<const PageSeparation::Size>(sizes), {});
  std::cout << path << ": " << texts.size() << " Seiten\n";
  std::vector<int> cuts;
  for (const auto& cut : proposal.cuts) {
    cuts.push_back(cut.beforePage);
    std::cout << "Schnitt vor Seite " << cut.beforePage << ":";
    for (auto r : cut.reasons) std::cout << " " << PageSeparation::label(r) << ";";
    std::cout << "\n";
  }
  for (const auto& r : PageSeparation::ranges(static_cast<int>(texts.size()), cuts)) {
    std::cout << "Dokument: Seiten " << r.first << "\u2013" << r.last << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--split") return split(args[1]);
  if (args.empty() || args[0].rfind("--", 0) == 0) {
    std::cerr << "pendro_analyze <pdf>...\npendro_analyze --split <pdf>\n";
    return 2;
  }
  int status = 0;
  for (const auto& a : args) status |= analyzePdf(a);
  return status;
}
