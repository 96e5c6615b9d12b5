#include "understanding/e_invoice.h"

#include <algorithm>
#include <initializer_list>
#include <pugixml.hpp>
#include <string>

#include "base/text.h"
#include "understanding/fact_extractor.h"

namespace pendro::EInvoiceReader {
namespace {

constexpr std::string_view kRam12 =
    "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:12";
constexpr std::string_view kUdt15 = "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15";
constexpr std::string_view kRam100 =
    "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100";
constexpr std::string_view kUdt100 = "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100";

// Where the two generations keep the same data: the element names that
// differ, and the namespaces of the message (rsm), the aggregates (ram) and
// the data types (udt).
struct Dialect {
  EInvoice::Syntax syntax;
  std::string_view rsm;
  std::string_view root;
  std::string_view ram;
  std::string_view udt;
  std::string_view document;
  std::string_view transaction;
  std::string_view agreement;
  std::string_view settlement;
  std::string_view summation;
  std::string_view rate;
  std::string_view lineSettlement;
  std::string_view lineSummation;
};

constexpr Dialect kZugferd1{EInvoice::Syntax::zugferd1,
                            "urn:ferd:CrossIndustryDocument:invoice:1p0",
                            "CrossIndustryDocument",
                            kRam12,
                            kUdt15,
                            "HeaderExchangedDocument",
                            "SpecifiedSupplyChainTradeTransaction",
                            "ApplicableSupplyChainTradeAgreement",
                            "ApplicableSupplyChainTradeSettlement",
                            "SpecifiedTradeSettlementMonetarySummation",
                            "ApplicablePercent",
                            "SpecifiedSupplyChainTradeSettlement",
                            "SpecifiedTradeSettlementMonetarySummation"};

constexpr Dialect kCii{EInvoice::Syntax::cii,
                       "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
                       "CrossIndustryInvoice",
                       kRam100,
                       kUdt100,
                       "ExchangedDocument",
                       "SupplyChainTradeTransaction",
                       "ApplicableHeaderTradeAgreement",
                       "ApplicableHeaderTradeSettlement",
                       "SpecifiedTradeSettlementHeaderMonetarySummation",
                       "RateApplicablePercent",
                       "SpecifiedLineTradeSettlement",
                       "SpecifiedTradeSettlementLineMonetarySummation"};

// ---- Names independent of prefixes ----

std::string_view localName(pugi::xml_node node) {
  std::string_view name = node.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace of an element: the nearest declaration of its prefix (or of
// the default namespace) on it or its ancestors; empty when undeclared.
std::string_view namespaceOf(pugi::xml_node node) {
  std::string_view name = node.name();
  size_t colon = name.find(':');
  std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node; n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

struct Name {
  std::string_view ns;
  std::string_view local;
};

bool is(pugi::xml_node node, Name name) {
  return node.type() == pugi::node_element && localName(node) == name.local &&
         namespaceOf(node) == name.ns;
}

// Calls `f` for each child element of that name, in order.
template <typename F>
void eachChild(pugi::xml_node parent, Name name, F f) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (is(c, name)) f(c);
  }
}

pugi::xml_node child(pugi::xml_node parent, Name name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (is(c, name)) return c;
  }
  return {};
}

// The first element along a path of names, each the child of the one before.
pugi::xml_node at(pugi::xml_node node, std::initializer_list<Name> path) {
  for (const Name& name : path) {
    if (!node) break;
    node = child(node, name);
  }
  return node;
}

// ---- Values ----

// The element's text, runs of white space as one blank, trimmed, in NFC;
// none when empty or not UTF-8.
std::optional<std::string> textOf(pugi::xml_node node) {
  if (!node) return std::nullopt;
  std::string raw;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) raw += c.value();
  }
  std::string out;
  bool blank = false;
  for (char c : raw) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  if (out.empty() || !text::isValidUtf8(out)) return std::nullopt;
  return text::nfc(out);
}

// An XML Schema decimal ("-12.50", "+3", "5.", ".5"), digit for digit.
std::optional<Decimal> decimalOf(pugi::xml_node node) {
  std::optional<std::string> s = textOf(node);
  if (!s || s->size() > 64) return std::nullopt;
  size_t i = (*s)[0] == '+' || (*s)[0] == '-' ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (size_t k = i; k < s->size(); ++k) {
    char c = (*s)[k];
    bool digit = c >= '0' && c <= '9';
    if (!digit && !(c == '.' && ++dots == 1)) return std::nullopt;
    if (digit) ++digits;
  }
  if (digits == 0) return std::nullopt;
  // Decimal::parse wants digits on both sides of the point.
  if (s->back() == '.') s->pop_back();
  if ((*s)[i] == '.') s->insert(i, "0");
  return Decimal::parse(*s);
}

// A date written as format 102 (YYYYMMDD) inside `dateTime`, at noon in
// Berlin.
std::optional<Date> dateOf(pugi::xml_node dateTime, const Dialect& d) {
  pugi::xml_node s = child(dateTime, {d.udt, "DateTimeString"});
  if (pugi::xml_attribute format = s.attribute("format");
      format && format.value() != std::string("102")) {
    return std::nullopt;
  }
  std::optional<std::string> t = textOf(s);
  if (!t || t->size() != 8 ||
      !std::all_of(t->begin(), t->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int year = std::stoi(t->substr(0, 4)), month = std::stoi(t->substr(4, 2)),
      day = std::stoi(t->substr(6, 2));
  if (!dates::isValidDay(year, month, day)) return std::nullopt;
  return dates::fromCivil({year, month, day, 12, 0, 0}, timeZone);
}

bool isCurrencyCode(std::string_view s) {
  return s.size() == 3 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The first amount of that name in the invoice's currency (or without a
// currency of its own): D16B may state the tax total twice, the second time
// in the currency of the tax accounting.
std::optional<Decimal> amountOf(pugi::xml_node parent, Name name,
                                const std::optional<std::string>& currency) {
  std::optional<Decimal> found;
  eachChild(parent, name, [&](pugi::xml_node n) {
    if (found) return;
    pugi::xml_attribute id = n.attribute("currencyID");
    if (id && currency && id.value() != *currency) return;
    found = decimalOf(n);
  });
  return found;
}

// An IBAN as the XML states it, without blanks; none unless it has the form
// of an IBAN and its check digits hold.
std::optional<std::string> ibanOf(pugi::xml_node node) {
  std::optional<std::string> t = textOf(node);
  if (!t) return std::nullopt;
  std::string iban;
  for (char c : *t) {
    if (c != ' ') iban += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (iban.size() < 15 || iban.size() > 34) return std::nullopt;
  for (size_t i = 0; i < iban.size(); ++i) {
    char c = iban[i];
    bool letter = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    if (i < 2 ? !letter : i < 4 ? !digit : !(letter || digit)) return std::nullopt;
  }
  if (!FactExtractor::hasIbanCheckDigits(iban)) return std::nullopt;
  return iban;
}

// ---- The invoice ----

void readSettlement(pugi::xml_node settlement, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  if (std::optional<std::string> code = textOf(child(settlement, {ram, "InvoiceCurrencyCode"}));
      code && isCurrencyCode(*code)) {
    invoice.currency = code;
  }
  pugi::xml_node sums = child(settlement, {ram, d.summation});
  if (!invoice.currency) {
    // The early generation often states the currency only at the amounts.
    std::string id = child(sums, {ram, "GrandTotalAmount"}).attribute("currencyID").value();
    if (isCurrencyCode(id)) invoice.currency = id;
  }
  invoice.lineTotal = amountOf(sums, {ram, "LineTotalAmount"}, invoice.currency);
  invoice.taxBasisTotal = amountOf(sums, {ram, "TaxBasisTotalAmount"}, invoice.currency);
  invoice.taxTotal = amountOf(sums, {ram, "TaxTotalAmount"}, invoice.currency);
  invoice.grandTotal = amountOf(sums, {ram, "GrandTotalAmount"}, invoice.currency);
  invoice.duePayable = amountOf(sums, {ram, "DuePayableAmount"}, invoice.currency);

  eachChild(settlement, {ram, "ApplicableTradeTax"}, [&](pugi::xml_node tax) {
    std::optional<std::string> type = textOf(child(tax, {ram, "TypeCode"}));
    if (type && *type != "VAT") return;
    std::optional<Decimal> rate = decimalOf(child(tax, {ram, d.rate}));
    if (rate && std::find(invoice.taxRates.begin(), invoice.taxRates.end(), *rate) ==
                    invoice.taxRates.end()) {
      invoice.taxRates.push_back(*rate);
    }
  });
  eachChild(settlement, {ram, "SpecifiedTradePaymentTerms"}, [&](pugi::xml_node terms) {
    if (!invoice.dueDate) invoice.dueDate = dateOf(child(terms, {ram, "DueDateDateTime"}), d);
  });
  eachChild(settlement, {ram, "SpecifiedTradeSettlementPaymentMeans"}, [&](pugi::xml_node means) {
    if (!invoice.paymentMeansCode)
      invoice.paymentMeansCode = textOf(child(means, {ram, "TypeCode"}));
    eachChild(means, {ram, "PayeePartyCreditorFinancialAccount"}, [&](pugi::xml_node account) {
      if (std::optional<std::string> iban = ibanOf(child(account, {ram, "IBANID"}))) {
        invoice.ibans.push_back(std::move(*iban));
      }
    });
  });
}

void readLines(pugi::xml_node transaction, const Dialect& d, EInvoice& invoice) {
  const std::string_view ram = d.ram;
  eachChild(transaction, {ram, "IncludedSupplyChainTradeLineItem"}, [&](pugi::xml_node line) {
    if (invoice.lines.size() >= maximumLines) return;
    std::optional<std::string> name =
        textOf(at(line, {{ram, "SpecifiedTradeProduct"}, {ram, "Name"}}));
    std::optional<Decimal> total = decimalOf(
        at(line, {{ram, d.lineSettlement}, {ram, d.lineSummation}, {ram, "LineTotalAmount"}}));
    if (name && total) invoice.lines.push_back({std::move(*name), *total});
  });
}

std::optional<EInvoice> readInvoice(pugi::xml_node root, const Dialect& d) {
  const std::string_view ram = d.ram;
  pugi::xml_node document = child(root, {d.rsm, d.document});
  std::optional<std::string> number = textOf(child(document, {ram, "ID"}));
  if (!number) return std::nullopt;

  EInvoice invoice;
  invoice.syntax = d.syntax;
  invoice.number = std::move(*number);
  invoice.typeCode = textOf(child(document, {ram, "TypeCode"}));
  invoice.issueDate = dateOf(child(document, {ram, "IssueDateTime"}), d);

  pugi::xml_node transaction = child(root, {d.rsm, d.transaction});
  pugi::xml_node agreement = child(transaction, {ram, d.agreement});
  invoice.sellerName = textOf(at(agreement, {{ram, "SellerTradeParty"}, {ram, "Name"}}));
  invoice.buyerName = textOf(at(agreement, {{ram, "BuyerTradeParty"}, {ram, "Name"}}));
  readSettlement(child(transaction, {ram, d.settlement}), d, invoice);
  readLines(transaction, d, invoice);
  return invoice;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isKnownName(std::string_view name) {
  return std::any_of(knownNames.begin(), knownNames.end(),
                     [&](std::string_view known) { return lowered(name) == lowered(known); });
}

}  // namespace

std::optional<EInvoice> parse(std::string_view xml) {
  if (xml.size() > maximumBytes) return std::nullopt;
  try {
    // pugixml resolves only the predefined entities and character
    // references; a document type declaration is kept as a node so that it
    // can be refused, never read.
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed) return std::nullopt;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) return std::nullopt;
    }
    pugi::xml_node root = doc.document_element();
    for (const Dialect* d : {&kCii, &kZugferd1}) {
      if (is(root, {d->rsm, d->root})) return readInvoice(root, *d);
    }
  } catch (...) {
    // Out of memory or anything else: no e-invoice.
  }
  return std::nullopt;
}

std::optional<EInvoice> read(const PdfDocument& pdf) {
  try {
    const std::vector<PdfAttachment> files = pdf.attachments();
    std::vector<size_t> order;
    for (size_t i = 0; i < files.size(); ++i) {
      if (isKnownName(files[i].name)) order.push_back(i);
    }
    size_t others = 0;
    for (size_t i = 0; i < files.size() && others < maximumOtherAttachments; ++i) {
      if (!isKnownName(files[i].name)) {
        order.push_back(i);
        ++others;
      }
    }
    for (size_t i : order) {
      std::optional<std::string> data = pdf.attachmentData(i, maximumBytes);
      if (!data) continue;
      if (std::optional<EInvoice> invoice = parse(*data)) {
        invoice->fileName = files[i].name;
        return invoice;
      }
    }
  } catch (...) {
    // A document that fails while its attachments are read carries none.
  }
  return std::nullopt;
}

std::string_view syntaxName(EInvoice::Syntax syntax) {
  return syntax == EInvoice::Syntax::zugferd1 ? "ZUGFeRD 1.0"
                                              : "ZUGFeRD 2 / Factur-X / XRechnung (CII)";
}

std::string sourceNote(const EInvoice& invoice) {
  std::string name = invoice.fileName.empty() ? "" : invoice.fileName + " ";
  return "Daten aus der eingebetteten E-Rechnung " + name + "(" +
         std::string(syntaxName(invoice.syntax)) + ")";
}

std::optional<std::string_view> paymentMethod(std::string_view meansCode) {
  if (meansCode == "30" || meansCode == "31" || meansCode == "42" || meansCode == "58") {
    return "Überweisung";
  }
  if (meansCode == "49" || meansCode == "59") return "Lastschrift";
  if (meansCode == "10") return "Bar";
  return std::nullopt;
}

}  // namespace pendro::EInvoiceReader
