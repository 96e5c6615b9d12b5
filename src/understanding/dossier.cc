/*
 * Builds Markdown for stored documents as a vector of lines that is joined with newlines at the
 * end. One dossier runs from front matter through heading, notes, the sections drawn from the
 * insight and the caller's own sections to the fenced full text; the shorter overloads forward to
 * the one that does this. The overload for several documents writes a list with a sum first and
 * then appends each full dossier. Readable parts use the German money and date formats, while the
 * front matter takes plain decimals and ISO dates. The only state kept between calls is the
 * formatter cache in money.
 */
#include "understanding/dossier.h"

#include <unicode/numfmt.h>

#include <map>
#include <memory>

#include "base/document_time_zone.h"
#include "base/text.h"

namespace pendro::Dossier {

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A bare pipe would start a new column and a line break would end the table row, so "R|17", a line
// break and "B" come out as "R\|17 B".
std::string cell(const std::string& s) {
  return text::replaceAll(text::replaceAll(s, "|", "\\|"), "\n", " ");
}

// Three backticks in a text would close its fence; they become three
// modifier apostrophes (U+02BC).
std::string fenced(const std::string& s) {
  return text::replaceAll(s, "```", "\u02BC\u02BC\u02BC");
}

// Stands in for amounts that carry no currency of their own, namely the insight's total and the
// line items; an insight without a currency counts as EUR.
std::string currencyOf(const DocumentInsight& insight) { return insight.currency.value_or("EUR"); }

// The order of the calls is the order of the table. The first row doesn't depend on optional data,
// so the result is never empty and the table in body has at least one row.
std::vector<std::pair<std::string, std::string>> detailRows(const DocumentInsight& insight) {
  std::vector<std::pair<std::string, std::string>> rows;
  // An e-invoice names its kind ("Gutschrift") where the category would
  // say "Rechnung" for every kind.
  rows.emplace_back(
      "Art", insight.eInvoice ? insight.eInvoice->kind : std::string(label(insight.category)));
  if (insight.issuer) rows.emplace_back("Absender", *insight.issuer);
  if (insight.documentDate) rows.emplace_back("Datum", german(*insight.documentDate));
  // Everything below reads the facts; without them the rows from the insight itself still stand.
  if (!insight.facts) return rows;
  const DocumentFacts& f = *insight.facts;
  for (const auto& r : f.references) rows.emplace_back(r.label, r.value);
  for (const auto& a : f.amounts) rows.emplace_back(a.label, money(a.amount, a.currency));
  if (f.taxRate) rows.emplace_back("USt-Satz", f.taxRate->toString() + " %");
  if (f.iban) rows.emplace_back("IBAN", *f.iban);
  if (f.paymentMethod) rows.emplace_back("Zahlungsart", *f.paymentMethod);
  if (!f.parties.empty()) rows.emplace_back("Parteien", text::join(f.parties, " \u00B7 "));
  if (f.contractStart) rows.emplace_back("Beginn", german(*f.contractStart));
  if (f.minimumTerm) rows.emplace_back("Laufzeit", *f.minimumTerm);
  if (f.noticePeriod) rows.emplace_back("K\u00fcndigungsfrist", *f.noticePeriod);
  return rows;
}

// The title has to stay directly under the opening dashes, because the overload for several
// documents finds the start of a dossier by that pair of lines. Name and issuer are free text and
// therefore quoted.
void frontMatter(const StoredDocument& d, std::vector<std::string>& lines) {
  lines.push_back("---");
  lines.push_back("title: " + quoted(d.name));
  if (const auto& i = d.insight) {
    lines.push_back("art: " + std::string(label(i->category)));
    if (i->issuer) lines.push_back("absender: " + quoted(*i->issuer));
    if (i->documentDate) lines.push_back("datum: " + iso(*i->documentDate));
    // A plain decimal with a point and the currency code, such as "84.2 EUR", not the rounded
    // German form of the table.
    if (i->amount) lines.push_back("betrag: " + i->amount->toString() + " " + currencyOf(*i));
  }
  lines.push_back("seiten: " + std::to_string(d.pageCount));
  lines.push_back("gescannt: " + iso(d.date));
  lines.push_back("---");
  lines.push_back("");
}

// Each block ends with an empty line, which separates it from whatever follows, so a block can be
// left out without disturbing its neighbours.
void body(const DocumentInsight& i, std::vector<std::string>& lines) {
  // Points into the caller's insight and is null when there are no facts; each use below tests it
  // first.
  const DocumentFacts* f = i.facts ? &*i.facts : nullptr;
  if (i.summary) {
    lines.push_back(*i.summary);
    lines.push_back("");
  }
  if (f && f->nextStep) {
    lines.push_back("**N\u00e4chster Schritt:** " + *f->nextStep);
    lines.push_back("");
  }
  auto rows = detailRows(i);
  lines.push_back("## Eckdaten");
  lines.push_back("");
  lines.push_back("| Feld | Wert |");
  lines.push_back("|---|---|");
  for (const auto& [k, v] : rows) lines.push_back("| " + cell(k) + " | " + cell(v) + " |");
  lines.push_back("");
  if (f && !f->deadlines.empty()) {
    lines.push_back("## Fristen");
    lines.push_back("");
    for (const auto& d : f->deadlines) lines.push_back("- " + d.label + ": " + german(d.date));
    lines.push_back("");
  }
  if (f && !f->lineItems.empty()) {
    lines.push_back("## Positionen");
    lines.push_back("");
    for (const auto& item : f->lineItems) {
      // Line items hold just a text and an amount, so they share the insight's currency, unlike
      // the amounts in detailRows.
      lines.push_back("- " + item.text + ": " + money(item.amount, currencyOf(i)));
    }
    lines.push_back("");
  }
  if (i.eInvoice && !i.eInvoice->findings.empty()) {
    lines.push_back("## Pr\u00fcfung der E-Rechnung");
    lines.push_back("");
    for (const auto& finding : i.eInvoice->findings) {
      lines.push_back("- " + finding.rule + ": " + finding.text);
    }
    lines.push_back("");
  }
}

}  // namespace

std::string money(const Decimal& amount, const std::string& currency) {
  // One formatter per currency and thread: building one costs far more than
  // formatting with it, and the tool lines format an amount per document.
  thread_local std::map<std::string, std::unique_ptr<icu::NumberFormat>> cache;
  auto it = cache.find(currency);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> fmt(
        icu::NumberFormat::createCurrencyInstance(icu::Locale("de_DE"), status));
    // Returning before the emplace keeps a failed formatter out of the cache, so the next call for
    // this currency tries again. The caller still gets a readable "12 CHF".
    if (U_FAILURE(status)) return amount.toString() + " " + currency;
    icu::UnicodeString code = text::toUnicode(currency);
    // ICU reads the currency code up to a terminating null, which getBuffer alone wouldn't
    // guarantee.
    fmt->setCurrency(code.getTerminatedBuffer(), status);
    it = cache.emplace(currency, std::move(fmt)).first;
  }
  UErrorCode status = U_ZERO_ERROR;
  // The amount reaches ICU as decimal digits and not as a double, so no binary rounding creeps in
  // before the format rounds to the currency's fraction digits.
  std::string digits = amount.toString();
  icu::Formattable value(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())),
                         status);
  icu::UnicodeString out;
  it->second->format(value, out, status);
  if (U_FAILURE(status)) return amount.toString() + " " + currency;
  return text::replaceAll(text::toUtf8(out), "\u00A0", " ");
}

std::string iso(Date date) { return dates::format(date, "yyyy-MM-dd", dates::documentTimeZone); }

std::string german(Date date) {
  return dates::format(date, "dd.MM.yyyy", dates::machineTimeZone());
}

std::string markdown(const StoredDocument& d, const std::optional<std::string>& text) {
  return markdown(d, text, {});
}

std::string markdown(const StoredDocument& d, const std::optional<std::string>& text,
                     const std::vector<std::string>& notes) {
  return markdown(d, text, notes, {});
}

// Without a text the last line is empty, so the result ends in a line break; with a text it ends
// right after the closing fence.
std::string markdown(const StoredDocument& d, const std::optional<std::string>& text,
                     const std::vector<std::string>& notes, const std::vector<Section>& sections) {
  std::vector<std::string> lines;
  frontMatter(d, lines);
  lines.push_back("# " + d.name);
  lines.push_back("");
  for (const std::string& note : notes) {
    lines.push_back(note);
    lines.push_back("");
  }
  if (d.insight) body(*d.insight, lines);
  for (const Section& section : sections) {
    // A section without items leaves no trace, not even its heading.
    if (section.items.empty()) continue;
    lines.push_back("## " + section.heading);
    lines.push_back("");
    for (const std::string& item : section.items) lines.push_back("- " + item);
    lines.push_back("");
  }
  if (text && !text->empty()) {
    lines.push_back("## Text (auf dem Ger\u00e4t erkannt)");
    lines.push_back("");
    lines.push_back("```text");
    lines.push_back(fenced(*text));
    lines.push_back("```");
  }
  return text::join(lines, "\n");
}

// Each item pairs a document with its full text, which only goes into the dossier, not into the
// list at the top.
std::string markdown(
    const std::vector<std::pair<StoredDocument, std::optional<std::string>>>& items) {
  std::vector<std::string> elements;
  elements.push_back("# " + std::to_string(items.size()) + " Dokumente");
  elements.push_back("");
  Decimal sum;
  for (const auto& [d, t] : items) {
    std::string line = "- " + d.name;
    if (d.insight && d.insight->amount) {
      line += " \u2014 " + money(*d.insight->amount, currencyOf(*d.insight));
      sum = sum + *d.insight->amount;
    }
    elements.push_back(line);
  }
  // A sum of zero or less gets no line, which also covers a list where no document has an amount.
  if (sum > Decimal(0)) {
    elements.push_back("");
    elements.push_back("Summe der erkannten Betr\u00e4ge: " + money(sum, "EUR"));
  }
  elements.push_back("");
  elements.push_back("");
  for (const auto& [d, t] : items) elements.push_back(markdown(d, t));
  // A dossier that ends in a fence would have the next front matter directly below it. The extra
  // line break puts an empty line between them; where one is there already, the gap just grows by
  // one line.
  return text::replaceAll(text::join(elements, "\n"), "\n---\ntitle", "\n\n---\ntitle");
}

}  // namespace pendro::Dossier
