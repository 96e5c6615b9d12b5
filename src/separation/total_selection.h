// The total of a page: which of its amounts is the amount of the document
// (the end total of an invoice, the paid amount of a receipt), or that none
// can be named safely.
//
// Lines are ranked by the sum words they carry; a sum word misread by OCR is
// tolerated; card-payment lines are recognised and reconciled with the total
// (partial card payments, vouchers, tips, cash); tax tables (net + tax =
// gross) collapse to their gross amount; clock times, subtotals, net and tax
// amounts are skipped. When two readings remain the page has no total.
//
// Texts are UTF-16 (positions in UTF-16 units); the page-level operations
// also take UTF-8. A page given as text is split into lines after every
// "\r\n" became "\n".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/amounts.h"
#include "separation/js_regex.h"

namespace pendro::PageSeparationAmounts {

// One candidate line for the total.
struct SummenTreffer {
  // 4 card amount, 3 strong sum word, 2 medium, 1.5 tax table under a
  // header, 1 weak sum word, 0 no sum word but blocked amounts.
  double rang = 0;
  // The rank from exactly spelled words only (3, 2, 1 or 0; 4 and 1.5 for
  // card lines and tax tables).
  double exaktRang = 0;
  // The rank 3 comes only from a misread strong sum word.
  bool nurUnscharf = false;
  // The line; empty for a doubt marker of the card reconciliation.
  std::u16string zeile;
  // Never empty.
  std::vector<BetragsFund> funde;

  bool operator==(const SummenTreffer&) const = default;
};

// The total of a page in cents, or none.
std::optional<int64_t> leseBetrag(const std::vector<std::u16string>& zeilen);
std::optional<int64_t> leseBetrag(const std::vector<std::string>& utf8Zeilen);

// Whether a single pure sum line ('Summe: 12,34 EUR') confirms the page total
// (and `betrag`, when given).
bool hatSummenzeilenNachweis(std::u16string_view text, std::optional<int64_t> betrag);
bool hatSummenzeilenNachweis(std::string_view utf8Text, std::optional<int64_t> betrag);

// The ambiguous candidate amounts of a page: distinct, ascending.
std::vector<int64_t> unsichereBetraege(std::u16string_view text);
std::vector<int64_t> unsichereBetraege(std::string_view utf8Text);

// The raw texts of malformed candidate amounts: distinct, in page order.
std::vector<std::u16string> fehlgebildeteBetraege(std::u16string_view text);
std::vector<std::string> fehlgebildeteBetraege(std::string_view utf8Text);

// Inner steps, exposed for tests.

// The candidate funds of a page, clock times removed, highest rank first.
std::vector<BetragsFund> betraegeFuerBeleg(const std::vector<std::u16string>& zeilen);
// At most one candidate per line, in line order, then the card reconciliation.
std::vector<SummenTreffer> summenTreffer(const std::vector<std::u16string>& zeilen);
// A net, tax, subtotal, prepayment or previous-month line (a tax remark such
// as 'inkl. 19 % MwSt' does not count).
bool istKeinGesamt(std::u16string_view zeile);
// A line that states a card payment amount ('Betrag 23,40', 'VISA 12,00').
bool istKartenbetragZeile(std::u16string_view zeile);
// A line that starts with a strong sum word misread in one place
// ('Zahlbetrog 45,10') followed by nothing but an amount.
bool hatVerlesenesStarkesSummenwort(std::u16string_view zeile);
// 2 when the lengths differ by more than 1, else the edit distance.
int wortAbstand(std::u16string_view a, std::u16string_view b);
// A line of numbers without letters (currencies and a trailing S/H aside).
bool istReineZahlzeile(std::u16string_view zeile);
// Collapses a tax table line (net, tax, gross) to its gross amount.
std::vector<BetragsFund> fasseSteuertabelleZusammen(const std::vector<BetragsFund>& funde);
// The gross amount of a tax table below a column header such as
// 'Netto MwSt Brutto' at `index`.
std::optional<BetragsFund> steuertabelleUnterKopf(const std::vector<std::u16string>& zeilen,
                                                  size_t index);
// The amount of a pure sum line ('Summe: 12,34 EUR'), or none.
std::optional<int64_t> reineSummenzeileBetrag(std::u16string_view zeile);

// Every pattern of the total selection by name (for tests and warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> summenPatterns();

}  // namespace pendro::PageSeparationAmounts
