// The answer of a language model server, which the analysis trusts no more
// than any other input: any response body gives the generated reading or
// fails with LanguageModelError or DecodingError, and a reading becomes an
// insight the record format can store.
#include "fuzz/fuzz_support.h"
#include "library/stored_document.h"
#include "understanding/document_reader.h"
#include "understanding/model_analyzer.h"
#include "understanding/openai_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pendro::ModelAnalyzer::Reading reading;
  try {
    reading = pendro::ModelAnalyzer::reading(
        pendro::OpenAIModel::content(pendro::fuzz::bytes(data, size)));
  } catch (const pendro::LanguageModelError&) {
    return 0;
  } catch (const pendro::ModelAnalyzer::DecodingError&) {
    return 0;
  }
  static const pendro::ReadDocument document = pendro::DocumentReader::facts(
      "Stadtwerke München GmbH\nRechnung Nr. 2024-117\nDatum: 05.03.2024\nGesamt 84,20 EUR",
      std::nullopt, false);
  pendro::DocumentRecord record;
  record.filename = "a.pdf";
  record.insight = pendro::ModelAnalyzer::insight(document, reading, pendro::Date{800000000});
  PENDRO_FUZZ_CHECK(pendro::decodeRecord(pendro::encodeRecord(record)).has_value());
  return 0;
}
