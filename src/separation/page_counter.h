// Page counters of scanned pages ('Seite 2 von 3', 'Page 1 of 2', a print
// footer '2 von 3 12.03.2024') and whether a counter continues the document
// being assembled or starts a new one.
//
// Texts are UTF-16 (`std::u16string_view`); a UTF-8 overload of `read` is
// offered for callers that hold UTF-8.
#pragma once

#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/js_regex.h"

namespace pendro::PageCounter {

// The counter of one page. Every Count from `read` has 1 <= page <= of <= 30.
struct Count {
  int page = 0;  // 1-based number of this page
  int of = 0;    // total pages of its document
  bool operator==(const Count&) const = default;
};

// Counter state of the document being assembled.
struct Running {
  int of = 0;          // total announced by the document's first counter
  std::set<int> seen;  // page numbers met so far in this document
  bool operator==(const Running&) const = default;
};

enum class Verdict {
  newDocument,  // the counter says a new document begins
  continues,    // the counter says this page belongs to the running document
  undecided,    // the counter says nothing
};

// The page counter of a page text; none when there is none or when the page
// names two different counters. Tolerates "0f" for "of" and a capital I or
// small l for the total 1.
std::optional<Count> read(std::u16string_view text);
std::optional<Count> read(std::string_view utf8Text);

// "I" or "l" alone is 1; otherwise the decimal value, or 0 when `s` is not a
// number.
int zahl(std::u16string_view s);

// Judges a page's counter against the running document.
Verdict verdict(const std::optional<Running>& running, const std::optional<Count>& count);

// Every pattern of this module by name (for tests and for warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> patterns();

}  // namespace pendro::PageCounter
