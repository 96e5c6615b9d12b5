/*
 * Finds a "page x of y" counter in a page's text and judges whether it continues the document
 * being assembled. read runs two patterns over the text, turns their groups into numbers with zahl
 * and answers only when a single distinct counter remains. verdict then compares that counter with
 * the total and the page numbers met so far. The compiled patterns are shared and built on first
 * use.
 */
#include "separation/page_counter.h"

#include <utility>
#include <vector>

#include "separation/js_regex.h"

namespace pendro::PageCounter {

namespace {

struct Muster {
  // 'Seite 2 von 3', 'Page(s) 1 of 2', 'Seite: 1/3', not preceded by a letter.
  JSRegex mitWort{
      uR"re((?<![\p{L}])(?:seite|page(?:\(s\))?)\s*:?\s*(\d{1,2})\s*(?:von|of|\/|0f|aus)\s*(\d{1,2}|[Il])(?!\d))re",
      "giu"};
  // A print footer '2 von 3 12.03.2024' (not an instalment 'Rate 2 von 12'),
  // or a line holding nothing but '2 von 3'.
  JSRegex druckfuss{
      uR"re((?:^|\s)(?<!(?:rate|raten|teilzahlung|monat)\s{1,20})(\d{1,2})\s*von\s*(\d{1,2}|[Il])\s*[^\d\s]?\s*\d{1,2}\.\d{1,2}\.\d{2,4}|^\s*(\d{1,2})\s*von\s*(\d{1,2}|[Il])\s*$)re",
      "gim"};
  // A misread total of one.
  JSRegex eins{uR"re(^[Il]$)re", ""};
};

const Muster& muster() {
  // Initialisation of a local static is thread-safe, and the object lives to the end of the
  // program, so patterns() can hand out pointers into it.
  static const Muster m;
  return m;
}

// Group a, or group b where a did not take part; "" when neither did.
std::u16string eineDer(const JSMatch& m, size_t a, size_t b) {
  if (m.has(a)) return *m.groups[a];
  if (m.has(b)) return *m.groups[b];
  return {};
}

}  // namespace

int zahl(std::u16string_view s) {
  if (muster().eins.test(s)) return 1;
  // Nine digits give at most 999999999, which fits an int.
  if (s.empty() || s.size() > 9) return 0;
  int value = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::optional<Count> read(std::u16string_view text) {
  std::vector<Count> kandidaten;
  for (const JSRegex* regex : {&muster().mitWort, &muster().druckfuss}) {
    for (const JSMatch& m : regex->matchAll(text)) {
      const Count c{zahl(eineDer(m, 1, 3)), zahl(eineDer(m, 2, 4))};
      // Unreadable numbers arrive as 0 and are dropped here too.
      if (c.page < 1 || c.page > c.of || c.of >= 31) continue;
      bool bekannt = false;
      for (const Count& k : kandidaten) bekannt = bekannt || k == c;
      if (!bekannt) kandidaten.push_back(c);
    }
  }
  if (kandidaten.size() != 1) return std::nullopt;
  return kandidaten.front();
}

std::optional<Count> read(std::string_view utf8Text) { return read(jsFromUtf8(utf8Text)); }

Verdict verdict(const std::optional<Running>& running, const std::optional<Count>& count) {
  if (!running) return Verdict::undecided;
  // A complete document ends even when the next page has no counter, so this test precedes the one
  // for a missing count.
  if (static_cast<int64_t>(running->seen.size()) >= running->of) return Verdict::newDocument;
  if (!count) return Verdict::undecided;
  if (count->of != running->of) return Verdict::newDocument;
  if (running->seen.empty()) return Verdict::continues;
  return running->seen.count(count->page) ? Verdict::newDocument : Verdict::continues;
}

std::vector<std::pair<std::string_view, const JSRegex*>> patterns() {
  const Muster& m = muster();
  return {{"MIT_WORT", &m.mitWort}, {"DRUCKFUSS", &m.druckfuss}, {"EINS", &m.eins}};
}

}  // namespace pendro::PageCounter
