// The analysis of a document's text, which comes from any PDF's text layer
// or from text recognition: the reader's facts, the rules' insight and the
// fact extraction for every kind of document take any bytes, valid UTF-8
// or not, and give an insight the record format can store.
#include "fuzz/fuzz_support.h"
#include "library/stored_document.h"
#include "understanding/document_reader.h"
#include "understanding/fact_extractor.h"
#include "understanding/rule_analyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the kind of document for the fact extraction and
  // whether the text comes with a heading (its first line).
  const auto& categories = pendro::allDocumentCategories();
  const pendro::DocumentCategory category = categories[data[0] % categories.size()];
  const std::string_view text = pendro::fuzz::bytes(data + 1, size - 1);
  std::optional<std::string> heading;
  if (data[0] & 0x80) heading = std::string(text.substr(0, text.find('\n')));

  const pendro::Date scanned{800000000};
  pendro::ReadDocument document = pendro::DocumentReader::facts(text, heading, data[0] & 0x40);
  pendro::DocumentInsight insight = pendro::RuleAnalyzer::analyze(document, scanned);
  (void)pendro::FactExtractor::facts(document, category);

  // A document read elsewhere, its text as it came.
  document.text = std::string(text);
  (void)pendro::RuleAnalyzer::analyze(document, scanned);
  (void)pendro::FactExtractor::facts(document, category);

  pendro::DocumentRecord record;
  record.filename = "a.pdf";
  record.insight = insight;
  std::optional<pendro::DocumentRecord> stored = pendro::decodeRecord(pendro::encodeRecord(record));
  PENDRO_FUZZ_CHECK(stored.has_value());
  return 0;
}
