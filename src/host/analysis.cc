#include "host/analysis.h"

#include "base/parallel.h"
#include "host/messages.h"
#include "host/progress.h"

namespace pendro::host {

std::vector<AnalysisOutcome> analyzeAll(const Context& ctx, const std::vector<AnalysisJob>& jobs) {
  ProgressBar progress(ctx.io.err, ctx.errIsTerminal, "Analyse", jobs.size());
  std::vector<AnalysisOutcome> outcomes = parallel::map(jobs, [&](const AnalysisJob& job) {
    AnalysisOutcome outcome;
    try {
      outcome.analysis = DocumentAnalyzer::analyze(job.pdf, job.scannedAt);
    } catch (const std::exception& e) {
      outcome.failure = describeFailure(e);
    }
    progress.step();
    return outcome;
  });
  progress.finish();
  return outcomes;
}

StoredDocument addAnalyzed(DocumentLibrary& library, std::string_view pdf, int64_t pageCount,
                           Date scannedAt, const std::optional<std::string>& name,
                           const DocumentAnalyzer::Analysis& analysis) {
  StoredDocument added = library.add(pdf, name, pageCount, scannedAt, Uuid::random());
  return library.setInsight(analysis.insight, analysis.text, added.id);
}

}  // namespace pendro::host
