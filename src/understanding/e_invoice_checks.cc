/*
 * Turns a parsed e-invoice into a list of findings in German, each a rule name and a sentence for
 * the reader. check runs three passes over the invoice, required fields, then sums, then payment,
 * and each appends to the same vector, so the order of the calls is the order of the findings.
 * compare is separate and sets the number and total read from the page against the XML. Nothing is
 * kept between calls, and a missing optional value either gives its own finding or silences the
 * checks that need it.
 */
#include "understanding/e_invoice_checks.h"

#include <algorithm>

#include "base/text.h"
#include "understanding/dossier.h"

namespace pendro::EInvoiceChecks {
namespace {

// An invoice without a currency is shown in EUR, so the sums can still be worded; the missing code
// itself is reported as BR-05.
std::string money(const Decimal& amount, const EInvoice& invoice) {
  return Dossier::money(amount, invoice.currency.value_or("EUR"));
}

// Without a profile the answer is no, so the BR-DE field rules are not asked of an invoice that
// does not say what it follows.
bool isXRechnung(const EInvoice& invoice) {
  if (!invoice.profile) return false;
  std::string profile = text::lower(*invoice.profile);
  return profile.find("xrechnung") != std::string::npos;
}

void requiredFields(const EInvoice& e, std::vector<Finding>& out) {
  auto require = [&](bool present, std::string_view rule, std::string_view text) {
    if (!present) out.push_back({std::string(rule), std::string(text)});
  };
  const bool full = !EInvoiceReader::isBookingAid(e);
  require(e.profile.has_value(), "BR-01", "Die Kennung der Spezifikation fehlt.");
  require(e.issueDate.has_value(), "BR-03", "Das Rechnungsdatum fehlt.");
  require(e.typeCode.has_value(), "BR-04", "Der Code der Rechnungsart fehlt.");
  require(e.currency.has_value(), "BR-05", "Der W\u00e4hrungscode fehlt.");
  require(e.sellerName.has_value(), "BR-06", "Der Name des Verk\u00e4ufers fehlt.");
  require(e.buyerName.has_value(), "BR-07", "Der Name des K\u00e4ufers fehlt.");
  if (full) {
    require(!e.sellerAddress.empty(), "BR-08", "Die Anschrift des Verk\u00e4ufers fehlt.");
    // An empty address passes here, so it gives BR-08 alone and not BR-09 as well; BR-10 and BR-11
    // work the same way.
    require(e.sellerAddress.empty() || e.sellerAddress.country, "BR-09",
            "Das Land in der Anschrift des Verk\u00e4ufers fehlt.");
    require(!e.buyerAddress.empty(), "BR-10", "Die Anschrift des K\u00e4ufers fehlt.");
    require(e.buyerAddress.empty() || e.buyerAddress.country, "BR-11",
            "Das Land in der Anschrift des K\u00e4ufers fehlt.");
    require(e.lineTotal.has_value(), "BR-12", "Die Summe der Positionen fehlt.");
  }
  require(e.taxBasisTotal.has_value(), "BR-13", "Der Gesamtbetrag ohne Umsatzsteuer fehlt.");
  require(e.grandTotal.has_value(), "BR-14", "Der Gesamtbetrag mit Umsatzsteuer fehlt.");
  require(e.duePayable.has_value(), "BR-15", "Der f\u00e4llige Betrag fehlt.");
  if (full) require(e.lineCount > 0, "BR-16", "Die Rechnung hat keine Position.");
  if (isXRechnung(e)) {
    require(e.buyerReference.has_value(), "BR-DE-15",
            "Die K\u00e4uferreferenz (Leitweg-ID) fehlt.");
    require(e.paymentMeansCode.has_value(), "BR-DE-1", "Die Zahlungsanweisungen fehlen.");
  }
}

// A sum the XML states against the one its parts give.
void sum(const EInvoice& e, std::string_view rule, std::string_view what,
         const std::optional<Decimal>& stated, const std::optional<Decimal>& computed,
         std::vector<Finding>& out) {
  // Silent when either side is missing: an absent total is a matter for requiredFields, not a
  // wrong sum.
  if (!stated || !computed || *stated == *computed) return;
  out.push_back({std::string(rule), std::string(what) + " ist mit " + money(*stated, e) +
                                        " angegeben, ergibt sich aber zu " + money(*computed, e) +
                                        "."});
}

// Gives no sum if there are no tax entries or one lacks its amount, since a partial sum would
// report a correct total as wrong.
std::optional<Decimal> taxSum(const EInvoice& e) {
  if (e.taxes.empty()) return std::nullopt;
  Decimal total;
  for (const EInvoice::Tax& t : e.taxes) {
    if (!t.amount) return std::nullopt;
    total = total + *t.amount;
  }
  return total;
}

void sums(const EInvoice& e, std::vector<Finding>& out) {
  const Decimal zero;
  sum(e, "BR-CO-10", "Die Summe der Positionen", e.lineTotal, e.lineSum, out);
  if (e.lineTotal) {
    // Starts from the stated line total, not the summed lines, so one wrong line total can give
    // both BR-CO-10 and BR-CO-13.
    sum(e, "BR-CO-13", "Der Gesamtbetrag ohne Umsatzsteuer", e.taxBasisTotal,
        *e.lineTotal - e.allowanceTotal.value_or(zero) + e.chargeTotal.value_or(zero), out);
  }
  sum(e, "BR-CO-14", "Die Umsatzsteuer", e.taxTotal, taxSum(e), out);
  // A missing tax total counts as zero only when there are no tax entries either. With entries but
  // no total, zero would make a correct grand total look wrong.
  if (e.taxBasisTotal && (e.taxTotal || e.taxes.empty())) {
    sum(e, "BR-CO-15", "Der Gesamtbetrag mit Umsatzsteuer", e.grandTotal,
        *e.taxBasisTotal + e.taxTotal.value_or(zero), out);
  }
  if (e.grandTotal) {
    // With a grand total of 136.67 and 36.67 prepaid, 100.00 must be due; a missing prepayment or
    // rounding counts as zero.
    sum(e, "BR-CO-16", "Der f\u00e4llige Betrag", e.duePayable,
        *e.grandTotal - e.prepaid.value_or(zero) + e.rounding.value_or(zero), out);
  }
}

void payment(const EInvoice& e, std::vector<Finding>& out) {
  // Only a SEPA transfer must name an IBAN; other means may name other accounts.
  for (const std::string& iban :
       e.paymentMeansCode == "58" ? e.rejectedIbans : std::vector<std::string>()) {
    out.push_back({"BR-DE-19", "Die IBAN " + iban + " ist ung\u00fcltig (Pr\u00fcfziffern)."});
  }
  // Payment due on the day of issue is accepted; only an earlier date is reported.
  if (e.dueDate && e.issueDate && *e.dueDate < *e.issueDate) {
    out.push_back({"DUE-DATE", "Das F\u00e4lligkeitsdatum " + Dossier::german(*e.dueDate) +
                                   " liegt vor dem Rechnungsdatum " +
                                   Dossier::german(*e.issueDate) + "."});
  }
}

// Letters and digits only, upper case: "RE-2020/508" and "re 2020 508"
// are the same number.
std::string folded(std::string_view s) {
  std::string out;
  for (char c : text::upper(s)) {
    // Bytes from 0x80 up belong to UTF-8 letters such as umlauts and are kept. The cast is needed
    // because a signed char would make them negative and drop them.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80)
      out += c;
  }
  return out;
}

bool pageShows(const std::string& pageText, const Decimal& amount) {
  // "336,90" or "336.90", with or without thousands separators.
  std::string plain = amount.rounded(2).toString();
  // Brings the number to two decimals, as pages print it: 114 becomes "114.00", and the next line
  // makes 336.9 into "336.90".
  if (plain.find('.') == std::string::npos) plain += ".00";
  if (plain.size() - plain.find('.') == 2) plain += "0";
  std::string comma = text::replaceAll(plain, ".", ",");
  // Dropping the dots removes German thousands separators, so "1.234,50" on the page matches
  // "1234,50".
  std::string joined = text::replaceAll(pageText, ".", "");
  return pageText.find(plain) != std::string::npos || pageText.find(comma) != std::string::npos ||
         joined.find(comma) != std::string::npos;
}

}  // namespace

std::vector<Finding> check(const EInvoice& invoice) {
  std::vector<Finding> out;
  requiredFields(invoice, out);
  sums(invoice, out);
  payment(invoice, out);
  return out;
}

std::vector<Finding> compare(const EInvoice& invoice, const Page& page) {
  std::vector<Finding> out;
  // Folding the whole page text also removes spaces and line breaks, so a number split across them
  // is still found. If the XML's number stands anywhere on the page, a different number picked out
  // by the analysis is no finding.
  if (page.number && folded(*page.number) != folded(invoice.number) &&
      folded(page.text).find(folded(invoice.number)) == std::string::npos) {
    out.push_back({"PAGE-NUMBER", "Die Seite nennt die Rechnungsnummer " + *page.number +
                                      ", die E-Rechnung " + invoice.number + "."});
  }
  std::optional<Decimal> xml = invoice.amountDue();
  // A page total equal to the grand total is accepted too, because after a prepayment the page may
  // show the full sum while the XML asks for the rest.
  if (page.total && xml && *page.total != *xml &&
      (!invoice.grandTotal || *page.total != *invoice.grandTotal) && !pageShows(page.text, *xml)) {
    out.push_back({"PAGE-TOTAL", "Die Seite nennt den Betrag " + money(*page.total, invoice) +
                                     ", die E-Rechnung " + money(*xml, invoice) + "."});
  }
  return out;
}

}  // namespace pendro::EInvoiceChecks
