// The document date of one scanned page.
//
// A page of German paperwork shows many dates besides the one of the
// document itself: due dates, delivery periods, 'bezahlt am' stamps, fax and
// print headers, e-mail headers, birth dates. The reader finds every date in
// every line, ranks each by the words around it, takes the best-ranked group,
// repairs a year whose last digit OCR misread as 8, and answers only when
// exactly one date remains.
//
// Texts are UTF-16; positions are UTF-16 code units. Dates are ISO texts
// yyyy-MM-dd.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/js_regex.h"

namespace pendro::PageSeparationDate {

// One date found in a line.
struct Fund {
  std::u16string iso;  // yyyy-MM-dd
  int32_t von = 0;     // start of the match in the line
  int32_t bis = 0;     // end of the match (start + length)
  bool operator==(const Fund&) const = default;
};

// How often each year text (e.g. u"2024") occurs on a page.
using JahresZaehlung = std::map<std::u16string, int, std::less<>>;

// Lower-case month words (German and English, with the usual abbreviations
// and OCR spellings) to month numbers.
const std::map<std::u16string, int, std::less<>>& MONATE();

// The document date of a page given as its lines, or none when the page has
// no unambiguous date. `heute` is today's date as yyyy-MM-dd; it bounds the
// year repair.
std::optional<std::u16string> leseDatum(const std::vector<std::u16string>& zeilen,
                                        std::u16string_view heute);

// The same for callers that already hold `bereinigt` =
// ohneStempelUndDruck(zeilen), which several readers of a page share.
std::optional<std::u16string> leseDatum(const std::vector<std::u16string>& zeilen,
                                        const std::vector<std::u16string>& bereinigt,
                                        std::u16string_view heute);

// Today's date in UTC as yyyy-MM-dd.
std::u16string isoHeute();

// Whether year-month-day is a day of the Gregorian calendar (years 1000 to
// 9999).
bool istGueltigesKalenderdatum(int jahr, int monat, int tag);

// The lines without stamps ('bezahlt am 12.03.2024' becomes a blank) and
// with print and fax header lines emptied; the number of lines stays.
std::vector<std::u16string> ohneStempelUndDruck(const std::vector<std::u16string>& zeilen);

// Every valid date of a line, ordered by start position.
std::vector<Fund> fundeInZeile(std::u16string_view zeile);

// Joins a line that is only a date label ('Rechnungsdatum:') with the date on
// the next line; the label line becomes empty.
std::vector<std::u16string> etikettenZusammen(std::vector<std::u16string> zeilen);

// Repairs a year whose last digit OCR read as 8 instead of 6, 3 or 0, using
// the years counted on the page and today's date.
std::u16string jahrBerichtigt(std::u16string_view iso, const JahresZaehlung& jahre,
                              std::u16string_view heute);

// Every pattern of this module by name (for tests and for warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> patterns();

}  // namespace pendro::PageSeparationDate
