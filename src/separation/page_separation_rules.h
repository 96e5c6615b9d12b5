// The rules by which page separation judges single pages and compares them:
// whether a page can be read, paper formats, continuation pages, the sender
// that counts for separation, and whether two senders are the same.
//
// Texts are UTF-16; lengths are UTF-16 code units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/fields.h"
#include "separation/js_regex.h"
#include "separation/page_counter.h"
#include "separation/page_separation.h"

namespace pendro::PageSeparation {

using PageSeparationFields::Felder;

// Whether a page's text says enough to judge the page: a page counter, a
// field, a kind other than `sonstiges`, an amount or a typical document word,
// and at least two words of three letters; never a page marked unreadable.
bool istSeiteLesbar(std::u16string_view text, const Felder& felder);
// The same for a caller that has already read the page counter of `text`.
bool istSeiteLesbar(std::u16string_view text, const Felder& felder,
                    const std::optional<PageCounter::Count>& zaehler);

// Whether a size can tell a page's format: both dimensions are positive
// finite numbers. The format rules of the proposal skip other sizes.
bool istEchteGroesse(Size s);

// Whether a size is within 4 % of A4, US Letter or A5, in either
// orientation.
bool istStandardFormat(Size s);

// Whether both dimensions of `a` deviate from those of `b` by at most 3 %
// of `b`, in the same orientation or turned. False when either size has a
// dimension that is not a positive finite number.
bool gleichesFormat(Size a, Size b);

// Whether a page continues the running document whose number is `nummer`:
// its head says 'Fortsetzung', 'Seite 2' or later, or 'Übertrag', and it has
// no number of its own or the running document's number.
bool istFortsetzungsSeite(std::u16string_view text, const Felder& felder,
                          std::optional<std::u16string_view> nummer);

// The sender of a page that counts for separation, or none: never for a
// continuation page, a heading ('Seite 2', 'Summe') or a text holding an
// amount; for a page that is not an invoice only with a number, a date or a
// business word in the name.
std::optional<std::u16string> erkannterSeitenAbsender(std::u16string_view text,
                                                      const Felder& felder,
                                                      std::optional<std::u16string_view> nummer);

// NFKC, lower case, every run of characters that are neither letters nor
// numbers as one blank, trimmed.
std::u16string normalisiere(std::u16string_view s);

// The words of a sender name that identify it: the normalised words of at
// least three units that are not everyday words (`ALLERWELT`).
std::vector<std::u16string> kennWoerter(std::u16string_view s);

// Whether two sender names name the same sender: equal after `normalisiere`,
// or sharing an identifying word.
bool gleicherAbsender(std::u16string_view a, std::u16string_view b);

// Whether a text names a separator sheet ('Trennblatt', 'Neuer Beleg').
bool nenntTrennblatt(std::u16string_view text);

// Whether a text holds an end-sum word ('Gesamt', 'Summe', 'zu zahlen'), so
// that the page's total counts as the total of its document.
bool nenntEndsumme(std::u16string_view text);

// Whether a name holds a legal form or a business word ('GmbH', 'Praxis',
// 'Apotheke', 'Verlag').
bool nenntFirma(std::u16string_view name);

// The everyday words that say nothing about a sender (legal forms, articles,
// cities, trades).
const std::vector<std::u16string_view>& ALLERWELT();

// Every pattern of the rules and of the proposal by name (for tests and for
// warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> patterns();

}  // namespace pendro::PageSeparation
