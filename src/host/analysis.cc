#include "host/analysis.h"

#include "base/parallel.h"
#include "host/add_inputs.h"
#include "host/input_error.h"
#include "host/messages.h"
#include "host/progress.h"
#include "platform/file_system.h"
#include "platform/pdf_page_count.h"
#include "understanding/e_invoice.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// The content of the file at `path` when it is an e-invoice in XML; none
// for a PDF and anything else.
std::optional<std::string> eInvoiceXml(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > EInvoiceReader::maximumFileBytes) return std::nullopt;
  std::optional<std::string> bytes = machineFileSystem().read(path);
  if (!bytes || !EInvoiceReader::looksLikeEInvoice(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::vector<AnalysisOutcome> analyzeAll(const Context& ctx, const std::vector<AnalysisJob>& jobs) {
  ProgressBar progress(ctx.io.err, ctx.errIsTerminal, "Analyse", jobs.size());
  std::vector<AnalysisOutcome> outcomes = parallel::map(jobs, [&](const AnalysisJob& job) {
    AnalysisOutcome outcome;
    try {
      if (job.read) {
        ReadDocument read = job.read();
        std::unique_ptr<LanguageModel> model = defaultLanguageModel();
        DocumentInsight insight = DocumentAnalyzer::analyze(read, job.scannedAt, *model);
        outcome.analysis = {std::move(insight), std::move(read.text), std::nullopt, {}};
      } else if (std::optional<std::string> xml = eInvoiceXml(job.pdf)) {
        // An e-invoice received as XML: its data come from the XML.
        std::unique_ptr<LanguageModel> model = defaultLanguageModel();
        outcome.analysis =
            DocumentAnalyzer::analyzeXml(*xml, job.pdf.filename().string(), job.scannedAt, *model);
        if (!outcome.analysis) throw InputError(InputProblem::noEInvoiceData);
      } else {
        outcome.analysis = DocumentAnalyzer::analyze(job.pdf, job.scannedAt);
      }
    } catch (const std::exception& e) {
      // A file that went away meanwhile is no unreadable PDF.
      std::error_code ec;
      const bool vanished = !job.read && !fs::exists(job.pdf, ec) && !ec;
      outcome.failure = vanished ? "Die Datei ist verschwunden." : describeFailure(e);
    }
    progress.step();
    return outcome;
  });
  progress.finish();
  return outcomes;
}

Scan readScan(const Context& ctx, const std::string& word) {
  Scan scan{word, ctx.path(word), {}, 0, Date::now(), false};
  std::error_code ec;
  if (!fs::exists(scan.path, ec)) throw InputError(InputProblem::missing);
  std::optional<std::string> bytes = machineFileSystem().read(scan.path);
  if (!bytes) throw InputError(InputProblem::unreadable);
  std::optional<int> pages = pdfPageCountOfData(*bytes);
  if (!pages && EInvoiceReader::looksLikeEInvoice(*bytes)) {
    // An e-invoice received as XML becomes its readable PDF with the XML
    // embedded; the analysis reads the XML itself (analyzeAll).
    bytes = eInvoicePdfOf(*bytes, scan.path.filename().string());
    pages = pdfPageCountOfData(*bytes);
    scan.fromXml = true;
  }
  if (!pages) throw InputError(InputProblem::notPdf);
  scan.bytes = std::move(*bytes);
  scan.pageCount = *pages;
  return scan;
}

StoredDocument addAnalyzed(DocumentLibrary& library, std::string pdf, int64_t pageCount,
                           Date scannedAt, const std::optional<std::string>& name,
                           const DocumentAnalyzer::Analysis& analysis,
                           const DocumentLibrary::Origin& origin) {
  // One change, so that a stop in between never leaves the document
  // without its analysis.
  // Pushed, not listed in braces: an initializer list's elements are const
  // and would be copied, PDF and all.
  std::vector<DocumentLibrary::NewPart> parts;
  parts.push_back(
      {std::move(pdf), pageCount, Uuid::random(), analysis.insight, analysis.text, name, origin});
  return library.addParts(parts, scannedAt).front().document;
}

}  // namespace pendro::host
