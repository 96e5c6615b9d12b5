// Analysis of a German document by the language model: the model reads the
// start of the text (with the rules' total and date as hints) and answers a
// structured reading (kind, sender, subject, summary, keywords, next step);
// the reading is tidied with the rules' name and date operations and becomes
// a DocumentInsight. Amount, date and facts always come from the rules.
//
// `analyze` blocks while the model works and throws when the model fails in
// any way (no model, refusal, time-out, an answer that does not decode);
// callers fall back to the rules (DocumentAnalyzer).
#ifndef PENDRO_UNDERSTANDING_MODEL_ANALYZER_H_
#define PENDRO_UNDERSTANDING_MODEL_ANALYZER_H_

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/json.h"
#include "library/document_model.h"
#include "understanding/language_model.h"
#include "understanding/read_document.h"

namespace pendro::ModelAnalyzer {

// Written into every insight this analyzer makes.
inline constexpr int version = 6;
// The prompt carries at most this many characters of the document text.
inline constexpr size_t promptCharacters = 3000;

// The kinds the model chooses from; raw values equal the category raw values.
enum class Kind {
  invoice,
  receipt,
  hospitality,
  travel,
  contract,
  letter,
  tax,
  insurance,
  bank,
  payslip,
  health,
  identity,
  other,
};

const std::array<Kind, 13>& allKinds();
std::string_view rawValue(Kind kind);

// Generated content that does not fit the reading.
class DecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The kind with this raw value (exact match). Throws DecodingError
// 'Unexpected rawValue "rechnung" for Kind' for any other text.
Kind kind(std::string_view raw);

// What the model answers about one document.
struct Reading {
  Kind kind = Kind::other;
  std::string issuer;
  std::string title;
  std::string summary;
  std::vector<std::string> keywords;
  std::string nextStep;
  friend bool operator==(const Reading&, const Reading&) = default;
};

// The generation schema of Reading: the properties in the order above with
// their German descriptions, the choice among the kinds' raw values, and at
// most five keywords.
const GenerationSchema& readingSchema();

// Decodes generated content. Every property must be there with its type;
// unknown members are ignored; keywords beyond the schema's five are
// dropped. Throws DecodingError.
Reading reading(const json::Value& content);

// The fixed German instructions for the model.
std::string_view instructions();
// Words dropped from the end of a subject ('für', 'die' …).
const std::vector<std::string_view>& subjectFillers();
// Lowercase beginnings of a next step that says nothing is to be done.
const std::vector<std::string_view>& noActionBeginnings();

// 'Betrag: 12.5 EUR' for the rules' total, then 'Datum: …' for the rules'
// document date (judged against the scan time, as for category other) in
// the long date style of `locale` and `timeZone`.
std::vector<std::string> hints(const ReadDocument& document, Date scannedAt,
                               std::string_view locale, std::string_view timeZone);
// The same in the current locale and the machine's time zone.
std::vector<std::string> hints(const ReadDocument& document, Date scannedAt);

// "Dokumenttext:\n" + the first 3000 characters + "\n\nVom System erkannt: "
// + the hints joined with "; ", or "nichts" without any.
std::string prompt(std::string_view text, const std::vector<std::string>& hints);

// The model request for `document`: instructions, prompt and reading schema.
ModelRequest request(const ReadDocument& document, Date scannedAt);

struct Tidied {
  std::string title;
  std::optional<std::string> issuer;
  std::optional<std::string> nextStep;
  friend bool operator==(const Tidied&, const Tidied&) = default;
};

// Cleans the model's issuer, subject (its `title`) and next step and builds
// the title: category label (or the subject, for letters and others),
// issuer, and date as yyyy-MM-dd in `timeZone`.
Tidied tidied(DocumentCategory category, std::string_view issuer, std::string_view subject,
              std::string_view nextStep, const std::optional<Date>& date,
              std::string_view timeZone);
// The same in the machine's time zone.
Tidied tidied(DocumentCategory category, std::string_view issuer, std::string_view subject,
              std::string_view nextStep, const std::optional<Date>& date);

// The insight from a decoded reading: category from the kind, date, total
// and facts from the rules, tidied names, engine onDeviceModel, version 6.
DocumentInsight insight(const ReadDocument& document, const Reading& reading, Date scannedAt);

// Asks `model` about `document` and builds the insight. Throws
// LanguageModelError or DecodingError.
DocumentInsight analyze(const ReadDocument& document, Date scannedAt, LanguageModel& model);
// The same with the machine's model (defaultLanguageModel()).
DocumentInsight analyze(const ReadDocument& document, Date scannedAt);

}  // namespace pendro::ModelAnalyzer

#endif  // PENDRO_UNDERSTANDING_MODEL_ANALYZER_H_
