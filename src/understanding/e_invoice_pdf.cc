/*
 * Builds the readable form of an e-invoice as a list of typeset blocks and hands it out as blocks,
 * as plain text or as a PDF. The section builders run in a fixed order and append to one vector
 * through add(), which drops empty texts. text() and render() both start from blocks(), so the two
 * show the same content. render() parses the XML first and has to set the file name before the
 * blocks are built, because the closing line prints it. The invoice is only read by the builders,
 * and they keep no state between calls.
 */
#include "understanding/e_invoice_pdf.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "base/text.h"
#include "understanding/dossier.h"
#include "understanding/e_invoice_checks.h"
#include "understanding/fact_extractor.h"

namespace pendro::EInvoicePdf {
namespace {

using Style = TypesetBlock::Style;

// Columns of the line table: position, name, quantity, price, rate, total.
const std::vector<double> kLineTabs = {22, -330, -395, -430, -483};
// Label and amount of the totals.
const std::vector<double> kTotalTabs = {-483};

// An invoice without a currency is shown in euros.
std::string money(const EInvoice& e, const Decimal& amount) {
  return Dossier::money(amount, e.currency.value_or("EUR"));
}

// Decimal writes a point, the page a comma: 7.5 becomes "7,5 %".
std::string percent(const Decimal& rate) {
  return text::replaceAll(rate.toString(), ".", ",") + " %";
}

std::string number(const Decimal& d) { return text::replaceAll(d.toString(), ".", ","); }

// Tabs and line breaks inside a value would break the table.
std::string flat(std::string_view s) {
  return text::replaceAll(text::replaceAll(std::string(s), "\t", " "), "\n", " ");
}

// The one gate to the output: an empty text adds no block, so callers may pass a join of nothing.
// A heading is never empty and would stay behind alone, which is why the optional sections test
// their data before adding one.
void add(std::vector<TypesetBlock>& out, Style style, std::string text,
         std::vector<double> tabs = {}) {
  if (!text.empty()) out.push_back({style, std::move(text), std::move(tabs)});
}

std::string party(const std::optional<std::string>& name, const EInvoice::Address& a) {
  std::vector<std::string> lines;
  if (name) lines.push_back(*name);
  if (a.street) lines.push_back(*a.street);
  // Trimming covers the missing halves: postcode 10115 without a city gives "10115", and with both
  // missing the single blank shrinks to nothing and no row is added.
  std::string place = text::trim(a.postcode.value_or("") + " " + a.city.value_or(""));
  if (!place.empty()) lines.push_back(place);
  if (a.country) lines.push_back(*a.country);
  return text::join(lines, "\n");
}

void head(const EInvoice& e, std::vector<TypesetBlock>& out) {
  add(out, Style::title, std::string(EInvoiceReader::kindName(e)) + " " + e.number);
  std::vector<std::string> facts;
  if (e.issueDate) facts.push_back("Datum: " + Dossier::german(*e.issueDate));
  if (e.dueDate) facts.push_back("F\u00e4llig: " + Dossier::german(*e.dueDate));
  if (e.typeCode) facts.push_back("Rechnungsart: " + *e.typeCode);
  if (e.buyerReference) facts.push_back("K\u00e4uferreferenz: " + *e.buyerReference);
  add(out, Style::body, text::join(facts, "\n"));
  add(out, Style::heading, "Verk\u00e4ufer");
  add(out, Style::body, party(e.sellerName, e.sellerAddress));
  add(out, Style::heading, "K\u00e4ufer");
  add(out, Style::body, party(e.buyerName, e.buyerAddress));
}

// The table is one block of text, with line breaks between rows and tabs between columns. A
// missing quantity, price or rate still writes its tab, or the later columns would slide to the
// left.
void lines(const EInvoice& e, size_t maximumLines, std::vector<TypesetBlock>& out) {
  if (e.lines.empty()) return;
  add(out, Style::heading, "Positionen");
  std::string table = "Nr.\tBezeichnung\tMenge\tPreis\tUSt\tBetrag";
  size_t n = 0;
  // first() on a span must not ask for more than there is: with 400 lines a maximum of 20 shows
  // 20, a maximum of 1000 shows 400.
  const size_t shown = std::min(e.lines.size(), maximumLines);
  for (const EInvoice::Line& line : std::span(e.lines).first(shown)) {
    std::string quantity = line.quantity ? number(*line.quantity) : "";
    if (line.quantity && line.unitCode) quantity += " " + *line.unitCode;
    // The position is counted here, not taken from the XML.
    table += "\n" + std::to_string(++n) + "\t" + flat(line.name) + "\t" + quantity + "\t" +
             (line.price ? money(e, *line.price) : "") + "\t" +
             (line.taxRate ? percent(*line.taxRate) : "") + "\t" + money(e, line.total);
  }
  // Measured against lineCount, not lines.size(): when the reader itself kept fewer lines than the
  // XML has, the row appears even without a smaller maximum. The comparison also keeps the
  // unsigned subtraction from wrapping. The leading tab puts the text in the name column.
  if (e.lineCount > shown) {
    table += "\n\t\u2026 und " + std::to_string(e.lineCount - shown) +
             " weitere Positionen (in der XML)";
  }
  add(out, Style::body, table, kLineTabs);
}

void allowances(const EInvoice& e, std::vector<TypesetBlock>& out) {
  if (e.allowancesCharges.empty()) return;
  add(out, Style::heading, "Nachl\u00e4sse und Zuschl\u00e4ge");
  std::vector<std::string> rows;
  for (const EInvoice::AllowanceCharge& ac : e.allowancesCharges) {
    std::string row = ac.charge ? "Zuschlag" : "Nachlass";
    if (ac.reason) row += ": " + flat(*ac.reason);
    if (ac.taxRate) row += " (" + percent(*ac.taxRate) + ")";
    // An allowance is shown as a deduction, so 5 is passed on as -5, while a charge keeps its
    // sign.
    row += "\t" + (ac.amount ? money(e, ac.charge ? *ac.amount : ac.amount->negated()) : "");
    rows.push_back(row);
  }
  add(out, Style::body, text::join(rows, "\n"), kTotalTabs);
}

void taxes(const EInvoice& e, std::vector<TypesetBlock>& out) {
  if (e.taxes.empty()) return;
  add(out, Style::heading, "Umsatzsteuer");
  std::vector<std::string> rows;
  for (const EInvoice::Tax& t : e.taxes) {
    std::string row = "Kategorie " + t.category.value_or("?");
    if (t.rate) row += ", " + percent(*t.rate);
    if (t.basis) row += " auf " + money(e, *t.basis);
    row += "\t" + (t.amount ? money(e, *t.amount) : "");
    rows.push_back(row);
  }
  add(out, Style::body, text::join(rows, "\n"), kTotalTabs);
}

// The rows follow the sum: lines, less allowances, plus charges, give the net; with tax the gross;
// less what is paid, plus rounding, the amount due. Allowances and prepaid amounts keep the sign
// they have in the invoice. A total of 0 gets a row, an absent one does not.
void totals(const EInvoice& e, std::vector<TypesetBlock>& out) {
  add(out, Style::heading, "Summen");
  std::vector<std::string> rows;
  auto row = [&](std::string_view label, const std::optional<Decimal>& amount) {
    if (amount) rows.push_back(std::string(label) + "\t" + money(e, *amount));
  };
  row("Summe der Positionen", e.lineTotal);
  row("Nachl\u00e4sse", e.allowanceTotal);
  row("Zuschl\u00e4ge", e.chargeTotal);
  row("Gesamt ohne Umsatzsteuer", e.taxBasisTotal);
  row("Umsatzsteuer", e.taxTotal);
  row("Gesamt mit Umsatzsteuer", e.grandTotal);
  row("Bereits gezahlt", e.prepaid);
  row("Rundung", e.rounding);
  row("Zu zahlen", e.duePayable);
  add(out, Style::body, text::join(rows, "\n"), kTotalTabs);
}

// The rows are collected before the heading, so that an invoice without payment data gets no empty
// section.
void payment(const EInvoice& e, std::vector<TypesetBlock>& out) {
  std::vector<std::string> rows;
  if (e.paymentMeansCode) {
    std::optional<std::string_view> method = EInvoiceReader::paymentMethod(*e.paymentMeansCode);
    // An unmapped code such as 48 is shown as "Code 48". value_or() then returns a view into a
    // temporary string, so the copy into std::string has to stay within this expression.
    rows.push_back("Zahlungsart: " + std::string(method.value_or("Code " + *e.paymentMeansCode)));
  }
  for (const std::string& iban : e.ibans) rows.push_back("IBAN: " + FactExtractor::grouped(iban));
  // Rejected accounts are still shown, but ungrouped and under another label than the IBANs.
  for (const std::string& iban : e.rejectedIbans) rows.push_back("Konto: " + iban);
  if (e.paymentTerms) rows.push_back(*e.paymentTerms);
  if (rows.empty()) return;
  add(out, Style::heading, "Zahlung");
  add(out, Style::body, text::join(rows, "\n"));
}

void rest(const EInvoice& e, std::vector<TypesetBlock>& out) {
  if (!e.notes.empty()) {
    add(out, Style::heading, "Hinweise");
    add(out, Style::body, text::join(e.notes, "\n"));
  }
  if (!e.attachments.empty()) {
    add(out, Style::heading, "Anlagen in der XML");
    std::vector<std::string> rows;
    for (const EInvoice::Attachment& a : e.attachments) {
      // Gives "beleg.pdf (application/pdf, 1234 Bytes)", or "beleg.pdf (1234 Bytes)" without a
      // type.
      std::string row = a.name + " (" + (a.mimeCode.empty() ? "" : a.mimeCode + ", ") +
                        std::to_string(a.data.size()) + " Bytes)";
      if (a.description) row += ": " + *a.description;
      rows.push_back(row);
    }
    add(out, Style::body, text::join(rows, "\n"));
  }
  // The check runs anew on each call; its section appears only when there is a finding.
  std::vector<EInvoiceChecks::Finding> findings = EInvoiceChecks::check(e);
  if (!findings.empty()) {
    add(out, Style::heading, "Pr\u00fcfung der E-Rechnung");
    std::vector<std::string> rows;
    for (const auto& f : findings) rows.push_back(f.rule + ": " + f.text);
    add(out, Style::body, text::join(rows, "\n"));
  }
  add(out, Style::small,
      "Lesbare Fassung der E-Rechnung " + e.fileName + " (" +
          std::string(EInvoiceReader::syntaxName(e.syntax)) + (e.profile ? ", " + *e.profile : "") +
          "). Die XML ist unver\u00e4ndert eingebettet und ist die Rechnung.");
}

}  // namespace

std::vector<TypesetBlock> blocks(const EInvoice& invoice) {
  // The size of the kept lines as maximum means no further cut.
  return blocks(invoice, invoice.lines.size());
}

std::vector<TypesetBlock> blocks(const EInvoice& invoice, size_t maximumLines) {
  std::vector<TypesetBlock> out;
  // The order of these calls is the order on the page, as each one only appends.
  head(invoice, out);
  lines(invoice, maximumLines, out);
  allowances(invoice, out);
  taxes(invoice, out);
  totals(invoice, out);
  payment(invoice, out);
  rest(invoice, out);
  return out;
}

std::string text(const EInvoice& invoice) { return text(invoice, invoice.lines.size()); }

// An empty table cell leaves two blanks in a row, since each tab becomes one.
std::string text(const EInvoice& invoice, size_t maximumLines) {
  std::vector<std::string> parts;
  for (const TypesetBlock& b : blocks(invoice, maximumLines))
    parts.push_back(text::replaceAll(b.text, "\t", " "));
  return text::join(parts, "\n");
}

std::optional<std::string> render(std::string_view xml, const std::string& fileName) {
  // The larger limit has to be passed, as parse() by itself stops at the smaller maximumBytes.
  std::optional<EInvoice> invoice = EInvoiceReader::parse(xml, EInvoiceReader::maximumFileBytes);
  if (!invoice) return std::nullopt;
  // "/in/r.xml" becomes "r.xml". This name goes into the closing line and onto the embedded file,
  // so it is set before either is made.
  invoice->fileName = std::filesystem::path(fileName).filename().string();
  TypesetFile file{invoice->fileName, "text/xml", "E-Rechnung", std::string(xml), "Source"};
  std::string title = std::string(EInvoiceReader::kindName(*invoice)) + " " + invoice->number;
  return typesetPdf(blocks(*invoice), {file}, title);
}

}  // namespace pendro::EInvoicePdf
