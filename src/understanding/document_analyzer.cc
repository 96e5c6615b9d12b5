#include "understanding/document_analyzer.h"

#include <memory>
#include <utility>

#include "understanding/document_reader.h"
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
  ReadDocument document = DocumentReader::read(pdf);
  DocumentInsight insight = analyze(document, scannedAt, model);
  return Analysis{std::move(insight), std::move(document.text)};
}

Analysis analyze(const std::filesystem::path& pdf, Date scannedAt) {
  std::unique_ptr<LanguageModel> model = defaultLanguageModel();
  return analyze(pdf, scannedAt, *model);
}

}  // namespace pendro::DocumentAnalyzer
