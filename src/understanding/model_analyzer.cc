/*
 * Turns a document's text into a model request and the model's JSON answer into a DocumentInsight.
 * Control runs from `analyze` through `request`, which joins instructions, prompt, hints and
 * schema, to the model, then through `reading`, which decodes strictly, to `insight`, which
 * combines the answer with the rules' date, amount and facts. `tidied` cleans the model's wording
 * on the way and builds the title. `request`, `insight` and `analyze` first swap a document with
 * invalid text for its `withValidText` form. The kinds, their raw values and the schema's choices
 * depend on one shared order and spelling.
 */
#include "understanding/model_analyzer.h"

#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/regex.h"
#include "base/text.h"
#include "understanding/fact_extractor.h"
#include "understanding/rule_analyzer.h"
#include "understanding/rule_text.h"
#include "understanding/sender_names.h"

namespace pendro::ModelAnalyzer {
namespace {

// Characters as people count them (extended grapheme clusters), walked over
// the UTF-8 text in place. One iterator per thread: break iterators are not
// shareable.
class Characters {
 public:
  // Points the thread's iterator at `s`, so only one Characters object may be in use per thread at
  // a time: a second one would move the first one's iterator to other text. The bytes behind `s`
  // are not copied and must outlive the object.
  explicit Characters(std::string_view s) : text_(s) {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
      UErrorCode status = U_ZERO_ERROR;
      return std::unique_ptr<icu::BreakIterator>(
          icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    UErrorCode status = U_ZERO_ERROR;
    utext_ = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (iterator && U_SUCCESS(status)) {
      iterator->setText(utext_, status);
      // Set only when opening and attaching the text both worked. A null `iterator_` therefore
      // tells the methods to count bytes, and an iterator still attached to earlier text is not
      // walked.
      if (U_SUCCESS(status)) iterator_ = iterator.get();
    }
  }
  ~Characters() { utext_close(utext_); }
  // A copy would close the same UText a second time.
  Characters(const Characters&) = delete;
  Characters& operator=(const Characters&) = delete;

  // The byte offset after the first `n` characters (the end when shorter).
  size_t offsetAfter(size_t n) {
    // Without an iterator `n` counts bytes. As n bytes hold at most n characters, the upper limit
    // still holds.
    if (iterator_ == nullptr) return std::min(n, text_.size());
    // On UTF-8 text the iterator reports byte offsets, so its position can go straight to substr.
    // For "üb" and n = 1, next() gives 2 because 'ü' takes two bytes; for n = 0 the result is 0.
    int32_t at = iterator_->first();
    for (size_t i = 0; i < n; ++i) {
      const int32_t next = iterator_->next();
      if (next == icu::BreakIterator::DONE) return text_.size();
      at = next;
    }
    return static_cast<size_t>(at);
  }
  // Whether there are at least `n` characters.
  bool atLeast(size_t n) {
    if (n == 0) return true;
    if (iterator_ == nullptr) return text_.size() >= n;
    iterator_->first();
    for (size_t i = 0; i < n; ++i) {
      // Reaching the end before step `n` means too few characters: "ab" with n = 3 yields 1, 2,
      // then DONE. The walk stops after `n` steps, so long text costs no more than `n` characters.
      if (iterator_->next() == icu::BreakIterator::DONE) return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  UText* utext_ = nullptr;
  icu::BreakIterator* iterator_ = nullptr;
};

std::string characterPrefix(std::string_view s, size_t n) {
  return std::string(s.substr(0, Characters(s).offsetAfter(n)));
}

bool hasAtLeastCharacters(std::string_view s, size_t n) { return Characters(s).atLeast(n); }

// The date alone in the long style of `locale` ("5. März 2024" in de_DE).
std::string longDate(Date date, std::string_view locale, std::string_view timeZone) {
  // ICU needs a zero-terminated locale name, which a string_view does not promise, hence the
  // std::string copy.
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(
      icu::DateFormat::kLong, icu::Locale(std::string(locale).c_str())));
  if (!format) return dates::format(date, "yyyy-MM-dd", timeZone);
  // The format takes ownership of the new time zone, so it must not be deleted here.
  format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
      icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
  icu::UnicodeString out;
  // ICU counts milliseconds since the epoch, the Date seconds: 1.5 becomes 1500.
  format->format(static_cast<UDate>(date.unixTime() * 1000.0), out);
  return text::toUtf8(out);
}

// Treats an absent property and an explicit null alike, so `"keywords": null` is reported as
// missing and not as a wrong type.
const json::Value* member(const json::Value& content, std::string_view name) {
  const json::Value* value = content.find(name);
  if (value == nullptr || value->isNull()) {
    throw DecodingError("Missing value for property \"" + std::string(name) + "\" of Reading");
  }
  return value;
}

// An empty string passes: the schema asks the model to leave the issuer or next step empty when
// there is none.
std::string stringMember(const json::Value& content, std::string_view name) {
  const json::Value* value = member(content, name);
  if (!value->isString()) {
    throw DecodingError("Expected a string for property \"" + std::string(name) + "\" of Reading");
  }
  return value->stringValue();
}

// Gives an empty string for "no issuer", which identity documents get whatever the model said. The
// capitals are folded before the name is shortened, so "DEUTSCHE TELEKOM AG" ends as "Deutsche
// Telekom".
std::string tidiedIssuer(DocumentCategory category, std::string_view raw) {
  std::string issuer = text::trim(raw);
  if (issuer.empty() || category == DocumentCategory::identity) return {};
  // Text in capitals with fewer than four characters is left as it is, since it may be an
  // abbreviation: "AB" stays "AB".
  if (issuer == ruletext::upper(issuer) && hasAtLeastCharacters(issuer, 4)) {
    issuer = ruletext::capitalizeWords(issuer);
  }
  if (std::optional<std::string> name = RuleAnalyzer::shortName(issuer)) return *name;
  return issuer;
}

// Expects the issuer already tidied. The reply prefix, date and issuer go first so that they do
// not use up the four words; fillers go after the cut, because the cut itself can leave one at the
// end.
std::string tidiedSubject(std::string_view raw, const std::optional<std::string>& issuer) {
  static const Regex kReplyPrefix(R"(^(Betreff|Betr\.|Re|AW|WG)\s*:\s*)", Regex::kCaseInsensitive);
  static const Regex kTrailingIsoDate(R"(\s*\d{4}-\d{2}(-\d{2})?\s*$)");

  std::string subject = text::trim(raw);
  subject = kReplyPrefix.replaceAll(subject, "");
  subject = kTrailingIsoDate.replaceAll(subject, "");
  // An empty pattern would match at every position, so an empty issuer is skipped. The name is
  // escaped because characters such as '.' have a meaning in a regex. It is removed here because
  // the title adds the issuer again behind the subject.
  if (issuer && !issuer->empty()) {
    const Regex issuerText(Regex::escape(*issuer), Regex::kCaseInsensitive);
    subject = issuerText.replaceAll(subject, "");
  }

  // The views own no text, so `subject` must not change until `joined` is built.
  std::vector<std::string_view> words = ruletext::words(subject);
  if (words.size() > 4) words.resize(4);
  const std::vector<std::string_view>& fillers = subjectFillers();
  // "Antrag auf Förderung der Wärmepumpe" was cut to "Antrag auf Förderung der"; this loop drops
  // "der" and stops at "Förderung". If every word is a filler the result is empty, and the caller
  // uses a label instead.
  while (!words.empty()) {
    const std::string last = ruletext::lower(words.back());
    if (std::find(fillers.begin(), fillers.end(), last) == fillers.end()) break;
    words.pop_back();
  }
  std::string joined;
  for (std::string_view word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return std::string(ruletext::trimSpaceAndPunctuation(joined));
}

// Drops the step altogether for categories whose documents record something already paid, before
// looking at the text.
std::optional<std::string> tidiedNextStep(DocumentCategory category, std::string_view raw) {
  if (category == DocumentCategory::receipt || category == DocumentCategory::hospitality ||
      category == DocumentCategory::travel) {
    return std::nullopt;
  }
  std::string step = text::trim(raw);
  // Asking for 121 characters means "longer than 120": a step of exactly 120 is kept, a longer one
  // is dropped whole rather than cut, as half a sentence could mislose its deadline.
  if (step.empty() || hasAtLeastCharacters(step, 121)) return std::nullopt;
  const std::string lowered = ruletext::lower(step);
  for (std::string_view beginning : noActionBeginnings()) {
    if (text::startsWith(lowered, beginning)) return std::nullopt;
  }
  // Catches the phrase behind other words, as in "Bezahlt, keine weiteren Schritte", which starts
  // with none of the beginnings.
  if (ruletext::contains(lowered, "keine weiteren")) return std::nullopt;
  return step;
}

}  // namespace

const std::array<Kind, 13>& allKinds() {
  static constexpr std::array<Kind, 13> kKinds = {
      Kind::invoice, Kind::receipt,  Kind::hospitality, Kind::travel, Kind::contract,
      Kind::letter,  Kind::tax,      Kind::insurance,   Kind::bank,   Kind::payslip,
      Kind::health,  Kind::identity, Kind::other,
  };
  return kKinds;
}

// Indexes by the enum's numeric value, so the strings must stand in declaration order:
// Kind::hospitality is 2 and picks the third entry. A new kind has to be added to the enum, to
// this list and to `allKinds`, with both array sizes raised.
std::string_view rawValue(Kind kind) {
  static constexpr std::array<std::string_view, 13> kRawValues = {
      "invoice",   "receipt", "hospitality", "travel", "contract", "letter", "tax",
      "insurance", "bank",    "payslip",     "health", "identity", "other",
  };
  return kRawValues[static_cast<size_t>(kind)];
}

Kind kind(std::string_view raw) {
  for (Kind k : allKinds()) {
    if (rawValue(k) == raw) return k;
  }
  throw DecodingError("Unexpected rawValue \"" + std::string(raw) + "\" for Kind");
}

const GenerationSchema& readingSchema() {
  static const GenerationSchema kSchema = [] {
    using Property = GenerationSchema::Property;
    std::vector<std::string> kinds;
    // Filling the choices from the same list that `kind` searches keeps what the model may answer
    // and what decodes in step.
    for (Kind k : allKinds()) kinds.emplace_back(rawValue(k));
    GenerationSchema schema;
    schema.name = "Reading";
    schema.properties = {
        Property{"kind",
                 "Art: invoice = Rechnung eines Lieferanten/Dienstleisters; receipt = Kassenbon "
                 "im Laden; hospitality = Restaurant, Café, Imbiss, Bar, Lieferdienst "
                 "(Bewirtung); travel = Tankstelle, Parken, Bahn, Taxi, Hotel; letter = Brief, "
                 "Schreiben oder Bescheid \u2013 auch wenn er von einer Rechnung handelt "
                 "(Reklamation, Widerspruch, Rechnungskorrektur, Mahnung beantworten); other = "
                 "nichts davon",
                 Property::Type::choice, std::move(kinds), std::nullopt},
        Property{"issuer",
                 "Absender oder ausstellende Firma/Behörde, kurz, ohne Rechtsform (z. B. "
                 "'Telekom', 'Finanzamt Berlin'); leer, wenn unklar",
                 Property::Type::string,
                 {},
                 std::nullopt},
        Property{"title",
                 "Worum es geht, 1 bis 4 Wörter, ohne Absender und ohne Datum (z. B. "
                 "'Mobilfunk September', 'Bußgeldverfahren', 'Förderbescheid')",
                 Property::Type::string,
                 {},
                 std::nullopt},
        Property{"summary",
                 "Ein Satz auf Deutsch: worum geht es, was ist zu tun (Frist, Betrag), sachlich",
                 Property::Type::string,
                 {},
                 std::nullopt},
        Property{
            "keywords", "Bis zu fünf Suchbegriffe auf Deutsch", Property::Type::stringArray, {}, 5},
        Property{"nextStep",
                 "Was die Person als Nächstes tun muss, ein kurzer Satz mit Frist (z. B. 'Bis "
                 "30.09. 100 € überweisen'); leer, wenn nichts zu tun ist oder schon bezahlt "
                 "wurde (Kassenbon)",
                 Property::Type::string,
                 {},
                 std::nullopt},
    };
    return schema;
  }();
  return kSchema;
}

// Stops at the first property that does not fit, so a caller gets either a complete Reading or an
// exception.
Reading reading(const json::Value& content) {
  if (!content.isObject()) throw DecodingError("Expected an object for Reading");
  Reading result;
  const json::Value* kindValue = member(content, "kind");
  if (!kindValue->isString()) throw DecodingError("Expected a string for property \"kind\"");
  result.kind = kind(kindValue->stringValue());
  result.issuer = stringMember(content, "issuer");
  result.title = stringMember(content, "title");
  result.summary = stringMember(content, "summary");
  const json::Value* keywords = member(content, "keywords");
  if (!keywords->isArray()) throw DecodingError("Expected an array for property \"keywords\"");
  for (const json::Value& keyword : keywords->arrayValue()) {
    // The type is checked before the limit, so a number in sixth place still fails the whole
    // answer although a string there would just be dropped.
    if (!keyword.isString()) throw DecodingError("Expected strings in property \"keywords\"");
    // The schema allows five; a server that ignores the guide must not
    // bring more.
    if (result.keywords.size() < 5) result.keywords.push_back(keyword.stringValue());
  }
  result.nextStep = stringMember(content, "nextStep");
  return result;
}

std::string_view instructions() {
  return "Du liest gescannte Dokumente einer Person in Deutschland und ordnest sie ein. Antworte "
         "nur mit dem, was im Text steht; erfinde keine Namen, Beträge oder Fristen.";
}

const std::vector<std::string_view>& subjectFillers() {
  static const std::vector<std::string_view> kFillers = {
      "für", "von", "vom", "mit", "an",  "zu", "zur", "zum", "über",
      "der", "die", "das", "des", "und", "im", "in",  "bei",
  };
  return kFillers;
}

const std::vector<std::string_view>& noActionBeginnings() {
  static const std::vector<std::string_view> kBeginnings = {
      "keine", "nichts", "nicht erforderlich", "nicht notwendig", "entfällt",
  };
  return kBeginnings;
}

std::vector<std::string> hints(const ReadDocument& document, Date scannedAt,
                               std::string_view locale, std::string_view timeZone) {
  std::vector<std::string> result;
  if (std::optional<ReadDocument::Money> total = RuleAnalyzer::totalAmount(document)) {
    result.push_back("Betrag: " + total->amount.toString() + " " + total->currency);
  }
  // The category is not known before the model has answered, so the date is judged as for `other`.
  // `insight` judges it again with the real category, and the two dates can differ.
  if (std::optional<Date> date =
          RuleAnalyzer::documentDate(document, scannedAt, DocumentCategory::other)) {
    result.push_back("Datum: " + longDate(*date, locale, timeZone));
  }
  return result;
}

std::vector<std::string> hints(const ReadDocument& document, Date scannedAt) {
  return hints(document, scannedAt, icu::Locale::getDefault().getName(), dates::machineTimeZone());
}

// The limit applies to the document text alone. The hints follow after it and come from the whole
// document, so a total beyond the first 3000 characters still reaches the model.
std::string prompt(std::string_view text, const std::vector<std::string>& hints) {
  std::string result =
      "Dokumenttext:\n" + characterPrefix(text, promptCharacters) + "\n\nVom System erkannt: ";
  result += hints.empty() ? std::string("nichts") : text::join(hints, "; ");
  return result;
}

ModelRequest request(const ReadDocument& document, Date scannedAt) {
  // Needs `withValidText` to return text that passes `hasValidText`; otherwise this call would
  // repeat without end.
  if (!hasValidText(document)) return request(withValidText(document), scannedAt);
  ModelRequest result;
  result.instructions = std::string(instructions());
  result.prompt = prompt(document.text, hints(document, scannedAt));
  result.schema = readingSchema();
  result.includeSchemaInPrompt = true;
  return result;
}

Tidied tidied(DocumentCategory category, std::string_view issuer, std::string_view subject,
              std::string_view nextStep, const std::optional<Date>& date,
              std::string_view timeZone) {
  Tidied result;
  // An empty name becomes nullopt, so neither the title nor the insight carries a blank issuer.
  // This has to come before the subject, which is cleaned of the tidied issuer.
  if (std::string name = tidiedIssuer(category, issuer); !name.empty()) result.issuer = name;

  std::string first;
  // Other categories ignore the subject, as their label already says what the document is: an
  // invoice titled "Mobilfunk September" from Telekom becomes "Rechnung Telekom" plus its date.
  if (category == DocumentCategory::letter || category == DocumentCategory::other) {
    first = tidiedSubject(subject, result.issuer);
  }
  if (first.empty()) {
    first = category == DocumentCategory::other ? "Dokument" : std::string(label(category));
  }
  // Missing parts are left out before joining, so no double or trailing space appears: a tax
  // document with a date but no issuer gives "Steuer 2024-03-05".
  std::vector<std::string> parts = {first};
  if (result.issuer) parts.push_back(*result.issuer);
  if (date) parts.push_back(dates::format(*date, "yyyy-MM-dd", timeZone));
  result.title = text::join(parts, " ");

  result.nextStep = tidiedNextStep(category, nextStep);
  return result;
}

Tidied tidied(DocumentCategory category, std::string_view issuer, std::string_view subject,
              std::string_view nextStep, const std::optional<Date>& date) {
  return tidied(category, issuer, subject, nextStep, date, dates::machineTimeZone());
}

DocumentInsight insight(const ReadDocument& document, const Reading& reading, Date scannedAt) {
  if (!hasValidText(document)) return insight(withValidText(document), reading, scannedAt);
  // The two enums are linked by their raw values, not by their numbers.
  const DocumentCategory category =
      documentCategory(rawValue(reading.kind)).value_or(DocumentCategory::other);
  const std::optional<Date> date = RuleAnalyzer::documentDate(document, scannedAt, category);
  std::optional<Decimal> amount;
  std::optional<std::string> currency;
  // Amount and currency are set from the same total, so an insight has both or neither.
  if (carriesAmount(category)) {
    if (std::optional<ReadDocument::Money> total = RuleAnalyzer::totalAmount(document)) {
      amount = total->amount;
      currency = total->currency;
    }
  }
  Tidied names = tidied(category, reading.issuer, reading.title, reading.nextStep, date);
  DocumentFacts facts = FactExtractor::facts(document, category);
  // Replaces the next step even when the tidied one is empty, so the facts carry the model's step
  // or none.
  facts.nextStep = names.nextStep;

  DocumentInsight result;
  result.category = category;
  result.title = std::move(names.title);
  result.issuer = std::move(names.issuer);
  result.documentDate = date;
  result.amount = amount;
  result.currency = currency;
  // An empty summary stays unset; any other text is taken over untrimmed.
  if (!reading.summary.empty()) result.summary = reading.summary;
  result.keywords = reading.keywords;
  result.facts = std::move(facts);
  result.engine = DocumentInsight::Engine::onDeviceModel;
  result.version = version;
  result.analyzedAt = Date::now();
  return result;
}

DocumentInsight analyze(const ReadDocument& document, Date scannedAt, LanguageModel& model) {
  // Converting here lets `request` and `insight` work on the same text without each converting it
  // again.
  if (!hasValidText(document)) return analyze(withValidText(document), scannedAt, model);
  // Errors from the model and from decoding pass through to the caller; nothing is retried or
  // replaced here.
  const json::Value content = model.respond(request(document, scannedAt));
  return insight(document, reading(content), scannedAt);
}

DocumentInsight analyze(const ReadDocument& document, Date scannedAt) {
  std::unique_ptr<LanguageModel> model = defaultLanguageModel();
  return analyze(document, scannedAt, *model);
}

}  // namespace pendro::ModelAnalyzer
