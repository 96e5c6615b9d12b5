#include "understanding/e_invoice_insight.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "understanding/e_invoice_checks.h"
#include "understanding/fact_extractor.h"
#include "understanding/model_analyzer.h"
#include "understanding/rule_analyzer.h"

namespace pendro::EInvoiceInsight {
namespace {

constexpr std::string_view kNumberLabel = "Rechnungsnr.";
constexpr std::string_view kDueLabel = "Zahlung fällig";
// Line items a record keeps, at most; the XML keeps them all.
constexpr size_t kMaximumLineItems = 500;

// What the page's own analysis found, before the XML's data replace it.
EInvoiceChecks::Page pageOf(const DocumentInsight& insight, const std::string& text) {
  EInvoiceChecks::Page page{text, std::nullopt, insight.amount};
  if (insight.facts) {
    for (const DocumentFacts::Labeled& r : insight.facts->references) {
      if (r.label == kNumberLabel) page.number = r.value;
    }
  }
  return page;
}

// "Gutschrift Lieferant 2024-03-05": the analysis' title with the kind in
// place of the category's label.
std::string titled(const DocumentInsight& insight, const EInvoice& invoice) {
  std::string title =
      RuleAnalyzer::title(insight.category, insight.issuer, insight.documentDate, std::nullopt);
  std::string_view label = pendro::label(insight.category);
  std::string kind = EInvoiceReader::isBookingAid(invoice)
                         ? "Buchungshilfe"
                         : std::string(EInvoiceReader::kindName(invoice));
  if (title.starts_with(label)) title = kind + title.substr(label.size());
  return title;
}

// The invoice number in place of the one the text gave, else in front.
void setNumber(std::vector<DocumentFacts::Labeled>& references, const std::string& number) {
  auto found =
      std::find_if(references.begin(), references.end(),
                   [](const DocumentFacts::Labeled& r) { return r.label == kNumberLabel; });
  if (found != references.end()) {
    found->value = number;
  } else {
    references.insert(references.begin(), {std::string(kNumberLabel), number});
  }
}

// The due date in place of every payment deadline the text gave, the list
// kept in date order as the fact extractor keeps it.
void setDueDate(std::vector<DocumentFacts::Deadline>& deadlines, Date due) {
  std::erase_if(deadlines, [](const DocumentFacts::Deadline& d) { return d.label == kDueLabel; });
  deadlines.push_back({std::string(kDueLabel), due});
  std::stable_sort(deadlines.begin(), deadlines.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
}

// The XML's totals first, then the other labelled amounts of the text.
void setTotals(std::vector<DocumentFacts::Amount>& amounts, const EInvoice& invoice,
               const std::string& currency) {
  std::vector<DocumentFacts::Amount> totals;
  auto add = [&](std::string_view label, const std::optional<Decimal>& amount) {
    if (amount) totals.push_back({std::string(label), *amount, currency});
  };
  add("Netto", invoice.taxBasisTotal ? invoice.taxBasisTotal : invoice.lineTotal);
  add("Umsatzsteuer", invoice.taxTotal);
  add("Gesamt", invoice.grandTotal);
  for (DocumentFacts::Amount& a : amounts) {
    bool replaced = std::any_of(totals.begin(), totals.end(),
                                [&](const DocumentFacts::Amount& t) { return t.label == a.label; });
    if (!replaced) totals.push_back(std::move(a));
  }
  amounts = std::move(totals);
}

void overlayFacts(DocumentFacts& facts, const EInvoice& invoice) {
  setNumber(facts.references, invoice.number);
  if (invoice.dueDate && !invoice.isCreditNote()) setDueDate(facts.deadlines, *invoice.dueDate);
  if (invoice.taxRates.size() == 1) {
    facts.taxRate = invoice.taxRates.front();
  } else if (invoice.taxRates.size() > 1) {
    facts.taxRate.reset();  // one rate from the text would be wrong
  }
  if (invoice.currency) setTotals(facts.amounts, invoice, *invoice.currency);
  if (!invoice.lines.empty()) {
    facts.lineItems.clear();
    for (const EInvoice::Line& line : invoice.lines) {
      if (facts.lineItems.size() == kMaximumLineItems) break;
      facts.lineItems.push_back({line.name, line.total});
    }
  }
  if (!invoice.ibans.empty()) facts.iban = FactExtractor::grouped(invoice.ibans.front());
  if (invoice.paymentMeansCode) {
    if (auto method = EInvoiceReader::paymentMethod(*invoice.paymentMeansCode)) {
      facts.paymentMethod = std::string(*method);
    }
  }
  if (invoice.buyerName) facts.parties = {*invoice.buyerName};
}

}  // namespace

EInvoiceSource source(const EInvoice& invoice) {
  EInvoiceSource out;
  out.syntax = std::string(EInvoiceReader::syntaxKey(invoice.syntax));
  out.profile = invoice.profile;
  out.typeCode = invoice.typeCode;
  out.kind = std::string(EInvoiceReader::kindName(invoice));
  out.file = invoice.fileName;
  out.findings = EInvoiceChecks::check(invoice);
  return out;
}

DocumentInsight overlaid(DocumentInsight insight, const EInvoice& invoice,
                         const std::optional<std::string>& pageText) {
  EInvoiceSource provenance = source(invoice);
  if (pageText) {
    for (EInvoiceChecks::Finding& f :
         EInvoiceChecks::compare(invoice, pageOf(insight, *pageText))) {
      provenance.findings.push_back(std::move(f));
    }
  }
  // A booking aid is no invoice; what it is, the page tells.
  if (!EInvoiceReader::isBookingAid(invoice)) insight.category = DocumentCategory::invoice;
  if (invoice.sellerName) {
    ModelAnalyzer::Tidied names =
        ModelAnalyzer::tidied(DocumentCategory::invoice, *invoice.sellerName, "", "", std::nullopt);
    if (names.issuer) insight.issuer = std::move(names.issuer);
  }
  if (invoice.issueDate) insight.documentDate = invoice.issueDate;
  if (std::optional<Decimal> due = invoice.amountDue(); due && invoice.currency) {
    // The kind says the direction; the amount stays as written.
    insight.amount = due->abs();
    insight.currency = invoice.currency;
  }
  if (!insight.facts) insight.facts = DocumentFacts();
  overlayFacts(*insight.facts, invoice);
  insight.title = titled(insight, invoice);
  insight.eInvoice = std::move(provenance);
  return insight;
}

DocumentInsight overlaid(DocumentInsight insight, const EInvoice& invoice) {
  return overlaid(std::move(insight), invoice, std::nullopt);
}

}  // namespace pendro::EInvoiceInsight
