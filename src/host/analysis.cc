#include "host/analysis.h"

#include "base/parallel.h"
#include "host/messages.h"
#include "host/progress.h"
#include "platform/file_system.h"
#include "platform/pdf_page_count.h"

namespace pendro::host {

namespace fs = std::filesystem;

std::vector<AnalysisOutcome> analyzeAll(const Context& ctx, const std::vector<AnalysisJob>& jobs) {
  ProgressBar progress(ctx.io.err, ctx.errIsTerminal, "Analyse", jobs.size());
  std::vector<AnalysisOutcome> outcomes = parallel::map(jobs, [&](const AnalysisJob& job) {
    AnalysisOutcome outcome;
    try {
      if (job.read) {
        ReadDocument read = job.read();
        std::unique_ptr<LanguageModel> model = defaultLanguageModel();
        DocumentInsight insight = DocumentAnalyzer::analyze(read, job.scannedAt, *model);
        outcome.analysis = {std::move(insight), std::move(read.text), std::nullopt};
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
  Scan scan{word, ctx.path(word), {}, 0, Date::now()};
  std::error_code ec;
  if (!fs::exists(scan.path, ec)) {
    failure = "Die Datei gibt es nicht.";
    return std::nullopt;
  }
  std::optional<std::string> bytes = machineFileSystem().read(scan.path);
  std::optional<int> pages = bytes ? pdfPageCountOfData(*bytes) : std::nullopt;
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
