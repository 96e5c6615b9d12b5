/*
 * Turns document insights, with their facts and e-invoice details, into JSON values and back, and
 * maps categories and engines to their fixed texts. The toJson overloads build objects from the
 * inside out and leave out optional fields that are unset. The reading functions mirror them key
 * by key, so a key has to change on both sides at once. They fetch their fields through an
 * ObjectReader and ask ok() once at the end, giving either a complete object or nullopt. One table
 * of categories feeds the lookups in both directions.
 */
#include "library/document_model.h"

#include <cmath>

#include "base/json_object.h"

namespace pendro {

namespace {

// raw is the text used in JSON and in categoryList, while label is the German wording. The views
// point at string literals, so handing them out by value is fine for the life of the program.
struct CategoryInfo {
  DocumentCategory category;
  std::string_view raw;
  std::string_view label;
  std::string_view symbol;
};

// Rows must stand in the order of the enum's values, because info() uses the value as the index. A
// new category needs its row here and a larger array size in allDocumentCategories. Changing a raw
// text makes insights written with the old one unreadable, since insightFromJson rejects unknown
// categories.
constexpr CategoryInfo kCategories[] = {
    {DocumentCategory::invoice, "invoice", "Rechnung", "doc.text"},
    {DocumentCategory::receipt, "receipt", "Beleg", "receipt"},
    {DocumentCategory::hospitality, "hospitality", "Bewirtung", "fork.knife"},
    {DocumentCategory::travel, "travel", "Tanken & Fahrt", "fuelpump"},
    {DocumentCategory::contract, "contract", "Vertrag", "signature"},
    {DocumentCategory::letter, "letter", "Brief", "envelope"},
    {DocumentCategory::tax, "tax", "Steuer", "building.columns"},
    {DocumentCategory::insurance, "insurance", "Versicherung", "umbrella"},
    {DocumentCategory::bank, "bank", "Bank", "creditcard"},
    {DocumentCategory::payslip, "payslip", "Gehalt", "eurosign.circle"},
    {DocumentCategory::health, "health", "Gesundheit", "cross.case"},
    {DocumentCategory::identity, "identity", "Ausweis", "person.text.rectangle"},
    {DocumentCategory::other, "other", "Sonstiges", "doc"},
};

// The index isn't checked: c has to be one of the enumerators that has a row in the table.
const CategoryInfo& info(DocumentCategory c) { return kCategories[static_cast<int>(c)]; }

using json::Value;

using json::ObjectReader;

// Item converter for ObjectReader::array, used for the keywords and parties; an item that isn't a
// string gives nullopt.
std::optional<std::string> stringItem(const Value& v) {
  if (!v.isString()) return std::nullopt;
  return v.stringValue();
}

// The struct is filled before ok() is asked, so one check covers both fields; a half-read value is
// never returned.
std::optional<DocumentFacts::Labeled> labeledFromJson(const Value& v) {
  ObjectReader r(v);
  DocumentFacts::Labeled out{r.string("label"), r.string("value")};
  return r.ok() ? std::optional(out) : std::nullopt;
}

// The date goes through jsonform::dateItem, so it has to be a finite number.
std::optional<DocumentFacts::Deadline> deadlineFromJson(const Value& v) {
  ObjectReader r(v);
  DocumentFacts::Deadline out{r.string("label"), r.value<Date>("date", jsonform::dateItem)};
  return r.ok() ? std::optional(out) : std::nullopt;
}

// The amount is read as a Decimal, matching Value::decimal in toJson, and does not pass through a
// double here.
std::optional<DocumentFacts::Amount> amountFromJson(const Value& v) {
  ObjectReader r(v);
  DocumentFacts::Amount out{r.string("label"), r.decimal("amount"), r.string("currency")};
  return r.ok() ? std::optional(out) : std::nullopt;
}

std::optional<DocumentFacts::LineItem> lineItemFromJson(const Value& v) {
  ObjectReader r(v);
  DocumentFacts::LineItem out{r.string("text"), r.decimal("amount")};
  return r.ok() ? std::optional(out) : std::nullopt;
}

Value stringArray(const std::vector<std::string>& items) {
  Value::Array out;
  for (const auto& s : items) out.push_back(Value::string(s));
  return Value::array(std::move(out));
}

// The toJson overload is found at instantiation through the namespace of T, which is why the
// overloads may be defined further down. An empty vector gives an empty array, not a missing key.
template <typename T>
Value arrayOf(const std::vector<T>& items) {
  Value::Array out;
  for (const auto& item : items) out.push_back(toJson(item));
  return Value::array(std::move(out));
}

// An unset value leaves the key out instead of writing null; a set but empty string is still
// written.
void setOpt(Value& o, const char* key, const std::optional<std::string>& s) {
  if (s) o.set(key, Value::string(*s));
}

}  // namespace

// Built once, on the first call, in table order. The array size must equal the number of table
// rows, as the loop runs over the array and indexes the table.
const std::array<DocumentCategory, 13>& allDocumentCategories() {
  static const std::array<DocumentCategory, 13> all = [] {
    std::array<DocumentCategory, 13> a{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = kCategories[i].category;
    return a;
  }();
  return all;
}

// Gives "invoice, receipt, hospitality" and so on in table order; the separator is added only once
// the list has content, so none leads or trails.
std::string categoryList() {
  std::string list;
  for (DocumentCategory c : allDocumentCategories()) {
    if (!list.empty()) list += ", ";
    list += rawValue(c);
  }
  return list;
}

std::string_view rawValue(DocumentCategory c) { return info(c).raw; }
std::string_view label(DocumentCategory c) { return info(c).label; }
std::string_view symbol(DocumentCategory c) { return info(c).symbol; }

// The match is exact, case included: "invoice" is found, "Invoice" and the label "Rechnung" give
// nullopt.
std::optional<DocumentCategory> documentCategory(std::string_view raw) {
  for (const auto& i : kCategories) {
    if (i.raw == raw) return i.category;
  }
  return std::nullopt;
}

std::string_view rawValue(DocumentInsight::Engine e) {
  return e == DocumentInsight::Engine::onDeviceModel ? "onDeviceModel" : "rules";
}

// Unlike the writing side, which treats anything but onDeviceModel as rules, this has no default:
// an unknown text gives nullopt and the caller decides.
std::optional<DocumentInsight::Engine> insightEngine(std::string_view raw) {
  if (raw == "onDeviceModel") return DocumentInsight::Engine::onDeviceModel;
  if (raw == "rules") return DocumentInsight::Engine::rules;
  return std::nullopt;
}

namespace jsonform {

Value date(Date d) { return Value::number(d.seconds); }

// Takes a pointer so that an absent field can be passed as null. Infinity and NaN are refused, as
// a NaN date would break every ordering by date.
std::optional<Date> date(const Value* v) {
  if (v == nullptr || !v->isNumber()) return std::nullopt;
  double s = v->doubleValue();
  if (!std::isfinite(s)) return std::nullopt;
  return Date{s};
}

// The same check in the shape ObjectReader::value and optValue are given as a converter, taking a
// reference instead of a pointer.
std::optional<Date> dateItem(const Value& v) { return date(&v); }

std::optional<Decimal> decimal(const Value* v) {
  return v != nullptr ? json::decimalNumber(*v) : std::nullopt;
}

std::optional<int64_t> integer(const Value* v) {
  return v != nullptr ? json::wholeNumber(*v) : std::nullopt;
}

}  // namespace jsonform

Value toJson(const DocumentFacts::Labeled& v) {
  return Value::object({{"label", Value::string(v.label)}, {"value", Value::string(v.value)}});
}

Value toJson(const DocumentFacts::Deadline& v) {
  return Value::object({{"label", Value::string(v.label)}, {"date", jsonform::date(v.date)}});
}

Value toJson(const DocumentFacts::Amount& v) {
  return Value::object({{"label", Value::string(v.label)},
                        {"amount", Value::decimal(v.amount)},
                        {"currency", Value::string(v.currency)}});
}

Value toJson(const DocumentFacts::LineItem& v) {
  return Value::object({{"text", Value::string(v.text)}, {"amount", Value::decimal(v.amount)}});
}

// The five lists are written even when empty, while unset single fields are left out.
Value toJson(const DocumentFacts& f) {
  Value o = Value::object();
  o.set("references", arrayOf(f.references));
  o.set("deadlines", arrayOf(f.deadlines));
  o.set("amounts", arrayOf(f.amounts));
  if (f.taxRate) o.set("taxRate", Value::decimal(*f.taxRate));
  setOpt(o, "iban", f.iban);
  setOpt(o, "paymentMethod", f.paymentMethod);
  o.set("parties", stringArray(f.parties));
  if (f.contractStart) o.set("contractStart", jsonform::date(*f.contractStart));
  setOpt(o, "minimumTerm", f.minimumTerm);
  setOpt(o, "noticePeriod", f.noticePeriod);
  o.set("lineItems", arrayOf(f.lineItems));
  setOpt(o, "nextStep", f.nextStep);
  return o;
}

Value toJson(const EInvoiceSource& e) {
  Value o = Value::object();
  o.set("syntax", Value::string(e.syntax));
  setOpt(o, "profile", e.profile);
  setOpt(o, "typeCode", e.typeCode);
  o.set("kind", Value::string(e.kind));
  o.set("file", Value::string(e.file));
  // Built in place through arrayValue(), because each finding is a small object without a toJson
  // overload of its own.
  Value findings = Value::array();
  for (const EInvoiceSource::Finding& f : e.findings) {
    findings.arrayValue().push_back(
        Value::object({{"rule", Value::string(f.rule)}, {"text", Value::string(f.text)}}));
  }
  o.set("findings", std::move(findings));
  return o;
}

Value toJson(const DocumentInsight& i) {
  Value o = Value::object();
  o.set("category", Value::string(std::string(rawValue(i.category))));
  o.set("title", Value::string(i.title));
  setOpt(o, "issuer", i.issuer);
  if (i.documentDate) o.set("documentDate", jsonform::date(*i.documentDate));
  if (i.amount) o.set("amount", Value::decimal(*i.amount));
  setOpt(o, "currency", i.currency);
  setOpt(o, "summary", i.summary);
  o.set("keywords", stringArray(i.keywords));
  // Absent facts and empty facts stay distinct: the first writes no key, the second an object
  // holding five empty arrays.
  if (i.facts) o.set("facts", toJson(*i.facts));
  if (i.eInvoice) o.set("eInvoice", toJson(*i.eInvoice));
  o.set("engine", Value::string(std::string(rawValue(i.engine))));
  // Three states are kept: true, false and not recorded, the last by leaving the key out.
  if (i.categoryChosenByUser)
    o.set("categoryChosenByUser", Value::boolean(*i.categoryChosenByUser));
  o.set("version", Value::integer(i.version));
  o.set("analyzedAt", jsonform::date(i.analyzedAt));
  return o;
}

// One deadline, amount or other list item that its converter refuses is reported to the reader as
// nullopt; the result is judged as a whole by ok() at the end.
std::optional<DocumentFacts> factsFromJson(const Value& v) {
  ObjectReader r(v);
  DocumentFacts f;
  f.references = r.array<DocumentFacts::Labeled>("references", labeledFromJson);
  f.deadlines = r.array<DocumentFacts::Deadline>("deadlines", deadlineFromJson);
  f.amounts = r.array<DocumentFacts::Amount>("amounts", amountFromJson);
  f.taxRate = r.optDecimal("taxRate");
  f.iban = r.optString("iban");
  f.paymentMethod = r.optString("paymentMethod");
  f.parties = r.array<std::string>("parties", stringItem);
  f.contractStart = r.optValue<Date>("contractStart", jsonform::dateItem);
  f.minimumTerm = r.optString("minimumTerm");
  f.noticePeriod = r.optString("noticePeriod");
  f.lineItems = r.array<DocumentFacts::LineItem>("lineItems", lineItemFromJson);
  f.nextStep = r.optString("nextStep");
  return r.ok() ? std::optional(std::move(f)) : std::nullopt;
}

std::optional<EInvoiceSource> eInvoiceFromJson(const Value& v) {
  ObjectReader r(v);
  EInvoiceSource e;
  e.syntax = r.string("syntax");
  e.profile = r.optString("profile");
  e.typeCode = r.optString("typeCode");
  e.kind = r.string("kind");
  e.file = r.string("file");
  e.findings = r.array<EInvoiceSource::Finding>(
      "findings", [](const Value& item) -> std::optional<EInvoiceSource::Finding> {
        // Each finding gets its own reader, so both rule and text are required for that item.
        ObjectReader f(item);
        EInvoiceSource::Finding out{f.string("rule"), f.string("text")};
        return f.ok() ? std::optional(std::move(out)) : std::nullopt;
      });
  return r.ok() ? std::optional(std::move(e)) : std::nullopt;
}

std::optional<DocumentInsight> insightFromJson(const Value& v) {
  ObjectReader r(v);
  DocumentInsight i;
  // check() marks the reader as failed when the category is unknown, so the fallback only gives
  // the field some value until ok() rejects the insight. The engine below is handled the same way.
  i.category = r.check(documentCategory(r.string("category"))).value_or(DocumentCategory::other);
  i.title = r.string("title");
  i.issuer = r.optString("issuer");
  i.documentDate = r.optValue<Date>("documentDate", jsonform::dateItem);
  i.amount = r.optDecimal("amount");
  i.currency = r.optString("currency");
  i.summary = r.optString("summary");
  i.keywords = r.array<std::string>("keywords", stringItem);
  // Facts that are present but unreadable fail the whole insight. An unreadable eInvoice, read
  // without check(), is just left empty and the rest of the insight stands.
  if (const Value* f = r.present("facts")) i.facts = r.check(factsFromJson(*f));
  if (const Value* e = r.present("eInvoice")) i.eInvoice = eInvoiceFromJson(*e);
  i.engine = r.check(insightEngine(r.string("engine"))).value_or(DocumentInsight::Engine::rules);
  i.categoryChosenByUser = r.optBool("categoryChosenByUser");
  int64_t version = r.integer("version");
  // Passing an empty optional to check() serves only to fail the reader. A version of 2147483648,
  // one above INT32_MAX, is refused this way, so the narrowed value from the cast below never
  // leaves the function.
  if (version < INT32_MIN || version > INT32_MAX) r.check(std::optional<int>());
  i.version = static_cast<int>(version);
  i.analyzedAt = r.value<Date>("analyzedAt", jsonform::dateItem);
  return r.ok() ? std::optional(std::move(i)) : std::nullopt;
}

}  // namespace pendro
