// The sender of one scanned page: the company or person that issued it.
//
// The reader works on OCR text without layout. It removes mail-client and
// print headers and receipt stamps, then collects scored candidates from
// four sources (names with a legal form such as "GmbH", well-known brands,
// web and mail domains, and the first segment of the letterhead), adds
// bonuses where the sources agree, and returns the best candidate. A sender
// named in an e-mail header line wins at once. The user's own company names
// and the recipient (a line beginning with 'Praxis') are never returned.
//
// Texts are UTF-16; lengths are UTF-16 code units.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/js_regex.h"

namespace pendro::PageSeparationSender {

// A well-known brand: the name the reader returns and the pattern that
// recognises it in a line.
struct Marke {
  std::u16string_view name;
  const JSRegex* muster;
};

// One scored sender candidate.
struct Kandidat {
  std::u16string name;
  double wert = 0;
  bool operator==(const Kandidat&) const = default;
};

// The brands, in the order in which they are tried.
const std::vector<Marke>& MARKEN();

// Short words that may stand in a company name ('&', 'de', 'of', 'co' ...).
const std::set<std::u16string, std::less<>>& KURZWORT();

// The sender of a page given as its lines, or none. `eigene` are the names
// of the user's own companies; they are matched literally, case-insensitively
// and as whole words, and never returned. Names shorter than 3 units are
// ignored.
std::optional<std::u16string> leseAbsender(const std::vector<std::u16string>& zeilen,
                                           const std::vector<std::u16string>& eigene);

// The same for callers that already hold `bereinigt` =
// PageSeparationDate::ohneStempelUndDruck(zeilen).
std::optional<std::u16string> leseAbsender(const std::vector<std::u16string>& zeilen,
                                           const std::vector<std::u16string>& bereinigt,
                                           const std::vector<std::u16string>& eigene);

// The scored candidates of a page in the order of collection, after the
// domain bonus and the brand alignment; the mail header is not consulted.
// The best candidate (highest value, first on ties) is what `leseAbsender`
// returns when the page has no usable mail header.
std::vector<Kandidat> kandidaten(const std::vector<std::u16string>& zeilen,
                                 const std::vector<std::u16string>& eigene);

// Whether a text reads like words rather than codes or OCR noise.
bool wortartig(std::u16string_view s);

// Whether a text is made only of clean name words (capitalised, lower-case
// or all-capital words with a vowel, and the allowed short words).
bool sauber(std::u16string_view s);

// Edit distance over UTF-16 units (insertion, deletion, substitution: 1).
int abstand(std::u16string_view a, std::u16string_view b);

// Every fixed pattern of this module by name, the brands included (for
// tests and for warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> patterns();

}  // namespace pendro::PageSeparationSender
