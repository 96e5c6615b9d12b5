// Money amounts in single lines of OCR text, as whole cents.
//
// Understands German and English decimal and thousands separators, thousands
// groups separated by blanks (also the no-break, narrow no-break and thin
// spaces OCR produces), currency codes and signs before or after the number,
// and skips numbers that belong to percentages, dates and codes glued to
// other text. Amounts that cannot be read safely are marked instead of
// guessed: chains with several readings (`mehrdeutig`) and chains with broken
// grouping (`fehlgebildet`).
//
// Texts are UTF-16; positions are UTF-16 code units. `findeBetraege` also
// takes UTF-8. Cent values are signed 64-bit; a chain whose cents do not fit
// has no reading: it is reported as `fehlgebildet` (with its raw text) where
// it would have been the only reading, and dropped among several readings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/js_regex.h"

namespace pendro {

// One amount found in a line.
struct BetragsFund {
  enum class Sperre {
    mehrdeutig,    // one of several readings of the same digits
    fehlgebildet,  // malformed grouping; no cent value
  };

  // Cents, never negative (signs are not part of the amount); absent for a
  // malformed amount.
  std::optional<int64_t> cent;
  // ISO code "EUR", "USD", "GBP", "CHF" or "JPY" when a currency stands next
  // to the amount.
  std::optional<std::string> waehrung;
  // Absent for a reliable amount.
  std::optional<Sperre> sperre;
  // The raw text of a malformed amount; absent otherwise.
  std::optional<std::u16string> roh;

  bool operator==(const BetragsFund&) const = default;
};

namespace PageSeparationAmounts {

// The four blanks that separate thousands groups: U+0020, U+00A0, U+202F,
// U+2009.
bool istLeerZeichen(char16_t c);

// All amounts of one line, in the order of their position.
std::vector<BetragsFund> betraegeInZeile(std::u16string_view zeile);

// The cents of all reliable amounts of a page text, in line order.
std::vector<int64_t> findeBetraege(std::u16string_view text);
std::vector<int64_t> findeBetraege(std::string_view utf8Text);

// Cents of a chain that ends in a separator and two digits ('1.234,56',
// '1,234.56' and '1 234,56' give 123456); none when they do not fit 64 bits.
std::optional<int64_t> zuCent(std::u16string_view s);

// The readings of a blank-separated chain: its groups, its decimal part
// (separator and two digits) and the text before it. A currency or a total
// word right before the chain admits only the whole chain.
std::vector<int64_t> lesartenDerKette(std::span<const std::u16string> gruppen,
                                      std::u16string_view nachkomma, std::u16string_view davor);

// Whether the groups form a thousands grouping: at least two groups, the first
// with 1 to 3 digits (no leading 0 unless it is a single digit), every further
// group with exactly 3.
bool istGueltigeGruppierung(std::span<const std::u16string> gruppen);

// "€", "$" and "£" become "EUR", "USD" and "GBP"; other values stay.
std::optional<std::string> waehrungsCode(std::optional<std::u16string_view> zeichen);

// The currency of an amount from the text before and after it; a currency
// after the amount wins.
std::optional<std::string> leseWaehrungUmKette(std::u16string_view davor,
                                               std::u16string_view danach);

// The lines of a page text: "\r\n" becomes "\n", then split at "\n".
std::vector<std::u16string> zeilenVon(std::u16string_view text);

// Every amount pattern by name (for tests and for warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> patterns();

// The amount chain pattern, shared with the total selection.
const JSRegex& ketteMuster();

}  // namespace PageSeparationAmounts
}  // namespace pendro
