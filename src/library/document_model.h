// What is known about one scanned document: its kind, the result of an
// analysis and the facts extracted from its text, with their JSON form as
// kept in record files. All plain values.
#ifndef PENDRO_LIBRARY_DOCUMENT_MODEL_H_
#define PENDRO_LIBRARY_DOCUMENT_MODEL_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/json.h"

namespace pendro {

// Declaration order is the order of every list that shows the categories.
enum class DocumentCategory {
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

const std::array<DocumentCategory, 13>& allDocumentCategories();
// The raw values of all categories in that order, joined with ", " (usage
// texts and error messages list them).
std::string categoryList();
// The raw value ("invoice"), which is also the category's id.
std::string_view rawValue(DocumentCategory c);
// Exactly the thirteen raw values, case-sensitive; none otherwise.
std::optional<DocumentCategory> documentCategory(std::string_view raw);
// German display name ("Rechnung").
std::string_view label(DocumentCategory c);
// Name of a system symbol image for user interfaces ("doc.text").
std::string_view symbol(DocumentCategory c);

struct DocumentFacts {
  struct Labeled {
    std::string label;
    std::string value;
    friend bool operator==(const Labeled&, const Labeled&) = default;
  };
  struct Deadline {
    std::string label;
    Date date;
    friend bool operator==(const Deadline&, const Deadline&) = default;
  };
  struct Amount {
    std::string label;
    Decimal amount;
    std::string currency;  // ISO 4217
    friend bool operator==(const Amount&, const Amount&) = default;
  };
  struct LineItem {
    std::string text;
    Decimal amount;
    friend bool operator==(const LineItem&, const LineItem&) = default;
  };

  std::vector<Labeled> references;
  std::vector<Deadline> deadlines;
  std::vector<Amount> amounts;
  std::optional<Decimal> taxRate;  // percent: 19 means 19 %
  std::optional<std::string> iban;
  std::optional<std::string> paymentMethod;
  std::vector<std::string> parties;
  std::optional<Date> contractStart;
  std::optional<std::string> minimumTerm;
  std::optional<std::string> noticePeriod;
  std::vector<LineItem> lineItems;
  std::optional<std::string> nextStep;

  // True exactly when every array is empty and every optional absent.
  bool isEmpty() const { return *this == DocumentFacts(); }
  friend bool operator==(const DocumentFacts&, const DocumentFacts&) = default;
};

// Where an insight's data came from when the document is an e-invoice:
// the XML's syntax, profile and type, and what checking it found.
struct EInvoiceSource {
  // One thing the check of the e-invoice found wrong or missing.
  struct Finding {
    std::string rule;  // the rule's identifier ("BR-CO-15", "BR-DE-15")
    std::string text;  // German, for people
    friend bool operator==(const Finding&, const Finding&) = default;
  };

  std::string syntax;                   // "CII", "UBL" or "ZUGFeRD1"
  std::optional<std::string> profile;   // the specification identifier as written
  std::optional<std::string> typeCode;  // UNTDID 1001 ("380", "381" …)
  std::string kind;                     // German: "Rechnung", "Gutschrift" …
  std::string file;                     // the XML's file name
  std::vector<Finding> findings;
  friend bool operator==(const EInvoiceSource&, const EInvoiceSource&) = default;
};

struct DocumentInsight {
  enum class Engine { onDeviceModel, rules };

  DocumentCategory category = DocumentCategory::other;
  std::string title;
  std::optional<std::string> issuer;
  std::optional<Date> documentDate;  // printed on the document, not the scan date
  std::optional<Decimal> amount;
  std::optional<std::string> currency;
  std::optional<std::string> summary;
  std::vector<std::string> keywords;
  std::optional<DocumentFacts> facts;
  // Only for a document whose data came from an e-invoice.
  std::optional<EInvoiceSource> eInvoice;
  Engine engine = Engine::rules;
  // Set only by the library store, once a person chose the category.
  std::optional<bool> categoryChosenByUser;
  int version = 0;
  Date analyzedAt;

  // Only an insight that names the document may give it a file name: a
  // category other than `other`, or an issuer (even an empty one).
  bool namesTheDocument() const {
    return category != DocumentCategory::other || issuer.has_value();
  }
  friend bool operator==(const DocumentInsight&, const DocumentInsight&) = default;
};

std::string_view rawValue(DocumentInsight::Engine e);
std::optional<DocumentInsight::Engine> insightEngine(std::string_view raw);

// JSON forms. An insight's "eInvoice" that cannot be read is left aside
// (the rest of the insight still counts). Absent optionals are left out; a missing key and null
// both read as absent; a missing required field, a wrong type or an unknown category or engine
// makes the object unreadable (none).
json::Value toJson(const DocumentFacts::Labeled& v);
json::Value toJson(const DocumentFacts::Deadline& v);
json::Value toJson(const DocumentFacts::Amount& v);
json::Value toJson(const DocumentFacts::LineItem& v);
json::Value toJson(const DocumentFacts& v);
json::Value toJson(const EInvoiceSource& v);
json::Value toJson(const DocumentInsight& v);
std::optional<DocumentFacts> factsFromJson(const json::Value& v);
std::optional<EInvoiceSource> eInvoiceFromJson(const json::Value& v);
std::optional<DocumentInsight> insightFromJson(const json::Value& v);

// Helpers for the value encodings shared by every record type.
namespace jsonform {
json::Value date(Date d);  // seconds since 2001-01-01Z as a JSON number
std::optional<Date> date(const json::Value* v);
// date(&v), in the form json::ObjectReader's value() and array() take.
std::optional<Date> dateItem(const json::Value& v);
std::optional<Decimal> decimal(const json::Value* v);
std::optional<int64_t> integer(const json::Value* v);  // integral numbers only
}  // namespace jsonform

}  // namespace pendro

#endif  // PENDRO_LIBRARY_DOCUMENT_MODEL_H_
