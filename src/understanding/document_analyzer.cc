#include "understanding/document_analyzer.h"

#include <memory>
#include <utility>

#include "understanding/document_reader.h"
#include "understanding/e_invoice_insight.h"
#include "understanding/e_invoice_pdf.h"
#include "understanding/model_analyzer.h"
#include "understanding/rule_analyzer.h"

namespace pendro::DocumentAnalyzer {

std::string_view rawValue(Capability capability) {
  switch (capability) {
    case Capability::onDeviceModel:
      return "onDeviceModel";
    case Capability::modelNotEnabled:
      return "modelNotEnabled";
    case Capability::modelNotReady:
      return "modelNotReady";
    case Capability::rulesOnly:
      break;
  }
  return "rulesOnly";
}

Capability capability(ModelAvailability availability) {
  switch (availability) {
    case ModelAvailability::available:
      return Capability::onDeviceModel;
    case ModelAvailability::notEnabled:
      return Capability::modelNotEnabled;
    case ModelAvailability::notReady:
      return Capability::modelNotReady;
    case ModelAvailability::unavailable:
      break;
  }
  return Capability::rulesOnly;
}

Capability capability(LanguageModel& model) { return capability(model.availability()); }

Capability capability() { return capability(*defaultLanguageModel()); }

int currentVersion(LanguageModel& model) {
  return model.availability() == ModelAvailability::available ? modelVersion
                                                              : RuleAnalyzer::version;
}

int currentVersion() { return currentVersion(*defaultLanguageModel()); }

DocumentInsight analyze(const ReadDocument& document, Date scannedAt, LanguageModel& model) {
  if (!hasValidText(document)) return analyze(withValidText(document), scannedAt, model);
  if (model.availability() == ModelAvailability::available) {
    try {
      DocumentInsight insight = ModelAnalyzer::analyze(document, scannedAt, model);
      // Asked again: the model may have gone away while it answered.
      insight.version = currentVersion(model);
      return insight;
    } catch (...) {
      // Whatever went wrong with the model, the rules answer instead.
    }
  }
  return RuleAnalyzer::analyze(document, scannedAt);
}

Analysis analyze(const std::filesystem::path& pdf, Date scannedAt, LanguageModel& model) {
  return analyze(pdf, scannedAt, model, DocumentReader::Services::system());
}

Analysis analyze(const std::filesystem::path& pdf, Date scannedAt, LanguageModel& model,
                 const DocumentReader::Services& services) {
  std::unique_ptr<PdfDocument> doc = services.openPdf(pdf);
  if (!doc) throw CorruptFileError();
  ReadDocument document = DocumentReader::read(*doc, services);
  Analysis analysis{
      analyze(document, scannedAt, model), std::move(document.text), std::nullopt, {}};
  analysis.eInvoice = EInvoiceReader::read(*doc);
  if (!analysis.eInvoice) {
    if (std::optional<std::string> big = EInvoiceReader::oversizedXml(doc->attachments()))
      analysis.notes.push_back(EInvoiceReader::oversizedNote(*big));
  }
  if (analysis.eInvoice) {
    analysis.insight =
        EInvoiceInsight::overlaid(std::move(analysis.insight), *analysis.eInvoice, analysis.text);
  }
  return analysis;
}

Analysis analyze(const std::filesystem::path& pdf, Date scannedAt) {
  std::unique_ptr<LanguageModel> model = defaultLanguageModel();
  return analyze(pdf, scannedAt, *model);
}

namespace {

// Lines of the invoice the rules read, at most.
constexpr size_t kLinesRead = 50;

// The readable form as the rules read it: with the first kLinesRead lines
// of the invoice only. The rules' cost grows with the text, and what they
// take from it beyond summary and keywords (line items, amounts, dates)
// the XML states exactly and replaces; the readable form says how many
// lines follow. None for an invoice of no more lines: the whole readable
// form is that text already.
std::optional<std::string> shortenedText(const EInvoice& invoice) {
  if (invoice.lines.size() <= kLinesRead) return std::nullopt;
  return EInvoicePdf::text(invoice, kLinesRead);
}

}  // namespace

std::optional<Analysis> analyzeXml(std::string_view xml, const std::string& fileName,
                                   Date scannedAt, LanguageModel& model) {
  std::optional<EInvoice> invoice = EInvoiceReader::parse(xml, EInvoiceReader::maximumFileBytes);
  if (!invoice) return std::nullopt;
  invoice->fileName = std::filesystem::path(fileName).filename().string();
  std::string text = EInvoicePdf::text(*invoice);
  const std::optional<std::string> shortened = shortenedText(*invoice);
  ReadDocument document = DocumentReader::facts(shortened ? *shortened : text, std::nullopt, false);
  Analysis analysis{analyze(document, scannedAt, model), std::move(text), std::nullopt, {}};
  analysis.insight = EInvoiceInsight::overlaid(std::move(analysis.insight), *invoice);
  analysis.eInvoice = std::move(invoice);
  return analysis;
}

}  // namespace pendro::DocumentAnalyzer
