// The fields of one scanned page by which page separation tells documents
// apart: the total amount, the document date, the document number, the
// sender and the kind of document.
//
// The reader prefers an empty field to a wrong one: an amount that cannot be
// named safely stays absent, and a number candidate that looks like a date, a
// quarter, a thousands figure or a tax identifier is rejected.
//
// Texts are UTF-16 (lengths in UTF-16 units); `lese` also takes UTF-8. The
// lines of a text are its pieces between line feeds after every "\r\n"
// became "\n". Amounts are signed 64-bit cents; an amount, a position
// (quantity x unit price) or a sum of positions that does not fit is not
// read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/js_regex.h"

namespace pendro::PageSeparationFields {

// The kind of document a page belongs to.
enum class Belegart {
  rechnung,
  kontoauszug,
  vertrag,
  protokoll,
  sonstiges,
};

// "rechnung", "kontoauszug", "vertrag", "protokoll", "sonstiges".
std::string_view rawValue(Belegart art);
// The kind for a raw value, or none.
std::optional<Belegart> belegartAus(std::string_view raw);

// The fields of one page; every field may be absent.
struct Felder {
  std::optional<int64_t> betragCent;       // the total of the page in cents
  std::optional<std::u16string> datum;     // the document date, yyyy-MM-dd
  std::optional<std::u16string> nummer;    // the document number as printed
  std::optional<std::u16string> absender;  // the sender
  std::optional<Belegart> belegart;
  bool operator==(const Felder&) const = default;
};

// The fields of one page. `eigene` are the names of the user's own
// companies, never returned as sender; `heute` is today's date as
// yyyy-MM-dd, or absent for the current day (UTC).
Felder lese(std::u16string_view text, const std::vector<std::u16string>& eigene,
            std::optional<std::u16string_view> heute = std::nullopt);
Felder lese(std::string_view utf8Text, const std::vector<std::string>& eigene,
            std::optional<std::string_view> heute = std::nullopt);

// The document number of a page (invoice, receipt, order or reference
// number) without trailing punctuation, or none.
std::optional<std::u16string> leseNummer(std::u16string_view text);

// The kind of a page from the words of its head, else of its whole text;
// none for an empty page.
std::optional<Belegart> leseBelegart(const std::vector<std::u16string>& zeilen,
                                     std::u16string_view text);

// A total built from the net amount and the taxes of a page that names no
// total, or none.
std::optional<int64_t> bruttoErsatz(std::u16string_view text);

// When `betrag` is the unit price of a position with a quantity above 1 and
// the page names no total, net or payable amount: the sum of the positions.
std::optional<int64_t> positionStattEinzelpreis(std::u16string_view text, int64_t betrag);

// The lines of a text.
std::vector<std::u16string> zeilenVon(std::u16string_view text);

// Every pattern of this module by name, the roles included (for tests and
// for warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> patterns();

}  // namespace pendro::PageSeparationFields
