// The entry point of document analysis: reads a PDF and analyses it with the
// language model when one is available, else, or when the model fails in any
// way, with the rules. The caller tells the two apart only by the insight's
// engine. When the PDF carries an e-invoice, its exact data then replaces
// what the analysis found in the text (EInvoiceInsight).
//
// The operations block while the reader and the model work; each analysis
// uses its own model session, so several may run at once.
#ifndef PENDRO_UNDERSTANDING_DOCUMENT_ANALYZER_H_
#define PENDRO_UNDERSTANDING_DOCUMENT_ANALYZER_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "library/document_model.h"
#include "understanding/e_invoice.h"
#include "understanding/language_model.h"
#include "understanding/read_document.h"

namespace pendro::DocumentReader {
struct Services;  // understanding/document_reader.h, an internal step
}  // namespace pendro::DocumentReader

namespace pendro::DocumentAnalyzer {

// Which engine analyses documents right now, and why not the model.
enum class Capability {
  onDeviceModel,    // the model is available
  modelNotEnabled,  // the user has not switched the model features on
  modelNotReady,    // the model is being prepared or its server does not answer
  rulesOnly,        // no model on this machine, or any other reason
};

std::string_view rawValue(Capability capability);

// The version of a model analysis made through this entry point.
inline constexpr int modelVersion = 106;

Capability capability(ModelAvailability availability);
// Asked anew on each call.
Capability capability(LanguageModel& model);
// The machine's model (defaultLanguageModel()).
Capability capability();

// modelVersion while the model is available, else the rules' version.
int currentVersion(LanguageModel& model);
int currentVersion();

struct Analysis {
  DocumentInsight insight;
  std::string text;  // the text the reader found
  // The e-invoice whose data the insight carries; none for a PDF without
  // one. EInvoiceReader::sourceNote tells people where the data came from.
  std::optional<EInvoice> eInvoice;
  // Lines for people about the e-invoice: one attached but passed over for
  // its size (EInvoiceReader::oversizedNote).
  std::vector<std::string> notes;
};

// The engine choice for a document already read: the model's insight with
// the current version, else the rules' insight (version 12). Never throws
// for the model's sake.
DocumentInsight analyze(const ReadDocument& document, Date scannedAt, LanguageModel& model);

// Reads `pdf` (DocumentReader) and analyses it, then lays the data of an
// attached e-invoice over the insight. Throws only what reading throws
// (CorruptFileError, TextRecognitionError); an attachment never makes it
// fail.
Analysis analyze(const std::filesystem::path& pdf, Date scannedAt, LanguageModel& model);
// The same through the given reader services.
Analysis analyze(const std::filesystem::path& pdf, Date scannedAt, LanguageModel& model,
                 const DocumentReader::Services& services);
// The same with the machine's model.
Analysis analyze(const std::filesystem::path& pdf, Date scannedAt);

// Analyses an e-invoice received as XML alone (`xml`, named `fileName`):
// every field the XML states comes from it; the text is that of its
// readable form (EInvoicePdf::text), analysed as any document's for what
// the XML does not say (of a long invoice only the first lines). None when `xml` is no e-invoice
// (EInvoiceReader::parse, at most EInvoiceReader::maximumFileBytes).
std::optional<Analysis> analyzeXml(std::string_view xml, const std::string& fileName,
                                   Date scannedAt, LanguageModel& model);

}  // namespace pendro::DocumentAnalyzer

#endif  // PENDRO_UNDERSTANDING_DOCUMENT_ANALYZER_H_
