#include "host/analysis.h"

#include "base/parallel.h"
#include "host/messages.h"
#include "host/progress.h"
#include "platform/file_system.h"
#include "platform/pdf_page_count.h"
#include "understanding/e_invoice_pdf.h"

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
        if (!outcome.analysis) outcome.failure = "keine lesbare E-Rechnung.";
      } else {
        outcome.analysis = DocumentAnalyzer::analyze(job.pdf, job.scannedAt);
      }
    } catch (const std::exception& e) {
      outcome.failure = describeFailure(e);
    }
    progress.step();
    return outcome;
  });
  progress.finish();
  return outcomes;
}

std::optional<Scan> readScan(const Context& ctx, const std::string& word, std::string& failure) {
  Scan scan{word, ctx.path(word), {}, 0, Date::now(), false};
  std::error_code ec;
  if (!fs::exists(scan.path, ec)) {
    failure = "Die Datei gibt es nicht.";
    return std::nullopt;
  }
  std::optional<std::string> bytes = machineFileSystem().read(scan.path);
  std::optional<int> pages = bytes ? pdfPageCountOfData(*bytes) : std::nullopt;
  if (!pages && bytes && EInvoiceReader::looksLikeEInvoice(*bytes)) {
    // An e-invoice received as XML becomes its readable PDF with the XML
    // embedded; the analysis reads the XML itself (analyzeAll).
    if (bytes->size() > EInvoiceReader::maximumFileBytes) {
      failure = "Die E-Rechnung ist gr\u00f6\u00dfer als " +
                std::to_string(EInvoiceReader::maximumFileBytes >> 20) + " MB.";
      return std::nullopt;
    }
    std::optional<std::string> pdf = EInvoicePdf::render(*bytes, scan.path.filename().string());
    if (!pdf) {
      failure = "keine lesbare E-Rechnung (UBL oder CII).";
      return std::nullopt;
    }
    bytes = std::move(pdf);
    pages = pdfPageCountOfData(*bytes);
    scan.fromXml = true;
  }
  if (!pages) {
    failure = bytes ? "keine lesbare PDF-Datei." : "Die Datei ist nicht lesbar.";
    return std::nullopt;
  }
  scan.bytes = std::move(*bytes);
  scan.pageCount = *pages;
  return scan;
}

StoredDocument addAnalyzed(DocumentLibrary& library, std::string_view pdf, int64_t pageCount,
                           Date scannedAt, const std::optional<std::string>& name,
                           const DocumentAnalyzer::Analysis& analysis,
                           const DocumentLibrary::Origin& origin) {
  StoredDocument added =
      library.add(pdf, name, pageCount, scannedAt, Uuid::random(), std::nullopt, origin);
  return library.setInsight(analysis.insight, analysis.text, added.id);
}

}  // namespace pendro::host
