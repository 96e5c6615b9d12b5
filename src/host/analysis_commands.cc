// pendro reanalyze.
#include <algorithm>
#include <ostream>
#include <set>

#include "host/analysis.h"
#include "host/commands.h"
#include "host/messages.h"

namespace pendro::host {

namespace {

// The documents `reanalyze` works on; unknown ids are reported.
std::vector<StoredDocument> selectForAnalysis(Context& ctx, std::vector<StoredDocument> documents,
                                              int& status) {
  const bool all = ctx.flag("all");
  // An empty word list without --all is allowed and selects what is out of date.
  if (all && !ctx.words.empty()) throw UsageError("Entweder ids oder --all");
  std::vector<StoredDocument> selected;
  if (!ctx.words.empty()) {
    std::set<Uuid> seen;
    for (const std::string& word : ctx.words) {
      std::optional<Uuid> id = Uuid::parse(word);
      // A word that is no valid id leaves `id` empty and matches nothing, so it is reported like
      // an unknown id.
      auto it = std::find_if(documents.begin(), documents.end(),
                             [&](const StoredDocument& d) { return id && d.id == *id; });
      if (it == documents.end()) {
        ctx.report(word, std::string(DocumentLibraryError::notFound().errorDescription()));
        // Named twice, a document is analysed once. It is copied, not moved, because later words
        // search the same list.
        status = 1;
      } else if (seen.insert(it->id).second) {
        selected.push_back(*it);
      }
    }
    return selected;
  }
  const int current = DocumentAnalyzer::currentVersion();
  for (StoredDocument& d : documents) {
    // Skipped even with --all; documents named by id do not pass through this filter.
    if (d.isAwaitingRecord || !d.isReadable()) continue;
    // With `current` at 5, an insight of version 4 is selected and one of version 5 only with
    // --all.
    if (all || !d.insight || d.insight->version < current) selected.push_back(std::move(d));
  }
  return selected;
}

}  // namespace

int runReanalyze(Context& ctx) {
  std::shared_ptr<DocumentLibrary> library = ctx.library();
  int status = 0;
  std::vector<StoredDocument> selected = selectForAnalysis(ctx, library->documents(), status);
  // With words given, an empty selection means that each was reported as unknown; the run then
  // goes on with no jobs and returns 1.
  if (selected.empty() && ctx.words.empty()) {
    ctx.io.out << (ctx.flag("all") ? "Die Bibliothek ist leer.\n"
                                   : "Alle Analysen sind auf dem neuesten Stand.\n");
    return status;
  }
  // The analyses run without the library's lock: each file's stamp before
  // and after its analysis tells which file it was made from, and the
  // store writes it only where the document is still that file.
  FileSystem& files = library->fileSystem();
  std::vector<AnalysisJob> jobs;
  // `selected`, `jobs`, `before` and `outcomes` share one index.
  std::vector<std::optional<FileStamp>> before;
  for (const StoredDocument& d : selected) {
    jobs.push_back({d.url, d.date, {}});
    before.push_back(files.stamp(d.url));
  }
  std::vector<AnalysisOutcome> outcomes = analyzeAll(ctx, jobs);
  for (size_t i = 0; i < selected.size(); ++i) {
    const StoredDocument& d = selected[i];
    try {
      // Caught below like the store's errors, so one failed document does not keep the rest from
      // being saved.
      if (!outcomes[i].analysis) throw Failure(outcomes[i].failure);
      std::optional<FileStamp> after = files.stamp(d.url);
      // A file that appeared or vanished meanwhile counts as changed; past this test, `after`
      // being set means `before[i]` is too.
      if (before[i].has_value() != after.has_value() ||
          (after && !DocumentLibrary::sameVersion(*before[i], *after))) {
        throw DocumentLibraryError::changed();
      }
      const DocumentAnalyzer::Analysis& a = *outcomes[i].analysis;
      // Prints the document as the store returns it, since saving the insight may rename it.
      ctx.io.out << documentLine(library->setInsight(a.insight, a.text, d.id, before[i])) << "\n";
    } catch (const std::exception& e) {
      ctx.report(d.name, describeFailure(e));
      status = 1;
    }
  }
  return status;
}

}  // namespace pendro::host
