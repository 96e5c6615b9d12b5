// Analysing PDFs for the library, as the host application does: on all
// cores with a progress bar, and adding an analysed scan to the store.
// Shared by the commands that bring documents in or analyse them again.
#ifndef PENDRO_HOST_ANALYSIS_H_
#define PENDRO_HOST_ANALYSIS_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "host/host.h"
#include "library/document_library.h"
#include "understanding/document_analyzer.h"

namespace pendro::host {

struct AnalysisJob {
  std::filesystem::path pdf;
  Date scannedAt;
  // When set, gives the document to analyse in place of reading `pdf` (a
  // text read elsewhere, the pages of a scan read already); called on a
  // worker thread. Such an analysis has no e-invoice.
  std::function<ReadDocument()> read;
};

// The analysis of one job, or the German reason it failed.
struct AnalysisOutcome {
  std::optional<DocumentAnalyzer::Analysis> analysis;
  std::string failure;
};

// Analyses every job (DocumentAnalyzer, with the language model when one
// is configured) on all cores, with a progress bar on standard error while
// it is a terminal; the outcomes in the jobs' order. Never throws for a
// job's sake.
std::vector<AnalysisOutcome> analyzeAll(const Context& ctx, const std::vector<AnalysisJob>& jobs);

// A PDF named on the command line, read and checked.
struct Scan {
  std::string word;  // as named on the command line
  std::filesystem::path path;
  std::string bytes;
  int pageCount = 0;
  Date scannedAt;
  bool fromXml = false;  // an e-invoice in XML, `bytes` its readable PDF
};

// The scan named by `word`, scanned now. Throws InputError (input_error.h)
// when it cannot be read as a PDF. An e-invoice in XML (UBL or CII, at most
// EInvoiceReader::maximumFileBytes) comes as its readable PDF with the XML
// embedded (EInvoicePdf); analyzeAll reads such a file's data from the XML.
Scan readScan(const Context& ctx, const std::string& word);

// Adds a scan with its analysis, in one change, as `add` and then
// `setInsight` with the text would (which may rename the document after
// its analysis). Throws what the store throws. `pdf` is taken, not copied:
// scans are large.
StoredDocument addAnalyzed(DocumentLibrary& library, std::string pdf, int64_t pageCount,
                           Date scannedAt, const std::optional<std::string>& name,
                           const DocumentAnalyzer::Analysis& analysis,
                           const DocumentLibrary::Origin& origin = {});

}  // namespace pendro::host

#endif  // PENDRO_HOST_ANALYSIS_H_
