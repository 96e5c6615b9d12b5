/*
 * Finds the facts of a German business document by word tables, patterns and check digits. The
 * public entry points first make sure that the text is valid UTF-8, repair it if not, and then
 * hand over to the fromValid functions, which rely on that. facts runs the single searches over
 * the same lines, dates and amounts and adds contract facts or line items depending on the
 * category. The compiled patterns are the only shared state; they are built once and then only
 * read. In the word tables the order of the entries decides which label wins.
 */
#include "understanding/fact_extractor.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/text.h"
#include "understanding/rule_text.h"
#include "understanding/sender_names.h"

namespace pendro::FactExtractor {

namespace {

using ruletext::contains;
using ruletext::lower;

// One row of a word table: `key` is searched in lowercase text and so must itself be lowercase,
// `value` is the label given out.
struct Pair {
  std::string_view key;
  std::string_view value;
};

// Reference labels: first key contained in the lowercase label wins.
constexpr Pair kReferenceLabels[] = {
    {"rechnung", "Rechnungsnr."},   {"kunde", "Kundennr."},
    {"vertrag", "Vertragsnr."},     {"versicherung", "Versicherungsnr."},
    {"police", "Versicherungsnr."}, {"bestell", "Bestellnr."},
    {"auftrag", "Auftragsnr."},     {"mitglied", "Mitgliedsnr."},
    {"beleg", "Belegnr."},          {"vorgang", "Vorgangsnr."},
    {"konto", "Kontonr."},          {"steuernummer", "Steuernummer"},
    {"steuer-id", "Steuer-ID"},     {"aktenzeichen", "Aktenzeichen"},
    {"ihr zeichen", "Ihr Zeichen"}, {"unser zeichen", "Unser Zeichen"},
};

// Deadline cues on a dated line: first cue contained wins.
constexpr Pair kDeadlineCues[] = {
    {"zahlbar bis", "Zahlung fällig"},
    {"fällig", "Zahlung fällig"},
    {"zahlungsziel", "Zahlung fällig"},
    {"bitte überweisen", "Zahlung fällig"},
    {"abbuchung", "Lastschrift am"},
    {"lastschrift", "Lastschrift am"},
    {"endet am", "Vertragsende"},
    {"endfällig", "Fällig"},
    {"spätestens", "Frist"},
    {"spatestens", "Frist"},
    {"kündigung", "Kündigung bis"},
    {"einspruch", "Einspruch bis"},
    {"widerspruch", "Widerspruch bis"},
    {"frist", "Frist"},
    {"gültig bis", "Gültig bis"},
    {"vertragsende", "Vertragsende"},
};

// Payment methods: first word contained in the lowercase text wins.
constexpr Pair kPaymentMethods[] = {
    {"girocard", "girocard"},
    {"ec-karte", "girocard"},
    {"visa", "Visa"},
    {"mastercard", "Mastercard"},
    {"american express", "American Express"},
    {"apple pay", "Apple Pay"},
    {"paypal", "PayPal"},
    {"lastschrift", "Lastschrift"},
    {"bar gegeben", "Bar"},
    {"barzahlung", "Bar"},
    {"überweisung", "Überweisung"},
};

constexpr std::string_view kTaxWords[] = {"ust", "mwst", "umsatzsteuer", "mehrwertsteuer"};

// The full length of a country's IBAN in characters, with country code and check digits.
struct CountryLength {
  std::string_view country;
  size_t length;
};
// isValidIBAN accepts only these countries, because in running text the length is what tells where
// an IBAN ends. hasIbanCheckDigits alone knows no such limit.
constexpr CountryLength kIbanLengths[] = {
    {"DE", 22}, {"AT", 20}, {"CH", 21}, {"NL", 18}, {"FR", 27},
    {"ES", 24}, {"IT", 27}, {"BE", 16}, {"LU", 20}, {"GB", 22},
};

constexpr std::string_view kContractStartCues[] = {
    "vertragsbeginn", "beginnt am", "mietbeginn", "versicherungsbeginn", "ab dem", "beginn:"};

// A line with one of these words is taken for a total, tax, discount or payment line, not for
// something bought.
constexpr std::string_view kLineItemExclusions[] = {
    "summe",    "gesamt",    "netto",      "brutto",  "ust",    "mwst",
    "steuer",   "zu zahlen", "rückgeld",   "gegeben", "total",  "betrag",
    "girocard", "visa",      "mastercard", "zahlung", "rabatt", "saldo"};

// How many of the longest IBAN candidate's prefixes are tried.
constexpr size_t kIbanMaximum = 34;
// The same minimum as in the ibanCandidate pattern: 2 letters, 2 digits and 11 more characters.
// Change both together.
constexpr size_t kIbanMinimum = 15;
constexpr size_t kMaximumLineItems = 20;
constexpr size_t kLineItemTextLength = 50;
constexpr size_t kPhraseLength = 60;
constexpr size_t kMaximumParties = 2;

// The compiled patterns with the numbers of their named groups. Members are initialised in the
// order they are declared, so the group numbers must stay below the patterns they are asked from.
struct Patterns {
  // Anchored at the start, so a label counts only at the head of a cell. The value has 4 to 32
  // characters and begins and ends with a letter or digit, which keeps trailing punctuation out. A
  // label added here also needs its stem in kReferenceStems, or mayStartReference drops the cell
  // before the pattern sees it.
  Regex reference{
      R"(^(?<label>(Rechnungs|Kunden|Vertrags|Versicherungs(schein)?|Bestell|Auftrags|Mitglieds|Policen|Beleg|Vorgangs|Konto)[\- ]?(nummer|nr\.?|-nr\.?)|Steuernummer|Steuer-ID|Aktenzeichen|Ihr Zeichen|Unser Zeichen)\s*[:.#]?\s*(?<value>[A-Z0-9][A-Z0-9\-/\. ]{2,30}[A-Z0-9]))",
      Regex::kCaseInsensitive};
  // Group 1 holds the whole per cent, group 2 the one optional decimal: "19,0 %" gives "19" and
  // "0", "7%" gives only "7".
  Regex taxRate{R"((\d{1,2})(?:[,.](\d))?\s?%)"};
  Regex ibanCandidate{R"([A-Z]{2}\d{2}[A-Z0-9]{11,30})"};
  Regex minimumTerm{R"((Mindest)?(Vertrags)?[Ll]aufzeit\s*(:|von|beträgt)\s*(?<term>[^.;]{2,40}))"};
  Regex noticePeriod{
      R"((\d+|ein(em|er)?|zwei|drei|vier|sechs|zwölf)\s+(Woche|Wochen|Monat|Monate|Monaten)\s+(zum|vor|bis)\s+[A-Za-zäöüÄÖÜß\.\s]{3,30})",
      Regex::kCaseInsensitive};
  // At most 80 characters and no full stop may lie between the two parts, so both belong to one
  // sentence.
  Regex noticeExcluded{R"(ordentliche\s+Kündigung[^.]{0,80}ausgeschlossen)",
                       Regex::kCaseInsensitive};
  Regex lineItemTail{R"([-–]?\s*\d{1,3}(\.\d{3})*,\d{2}\s*(EUR|€)?.*$)"};

  // The label of the notice period, followed by an optional colon or dash.
  Regex noticeLabel{R"(Kündigungsfrist\s*[:\-]?\s*)"};

  int referenceLabel = reference.groupIndex("label");
  int referenceValue = reference.groupIndex("value");
  int termGroup = minimumTerm.groupIndex("term");
};

// The static is built on the first call, and the language makes that safe when several threads
// come at once. References into it stay valid, so callers may keep them.
const Patterns& patterns_() {
  static const Patterns p;
  return p;
}

// The order of the table decides, not the place in the text: a line with both "frist" and
// "einspruch" gives "Einspruch bis", because that row stands first.
std::optional<std::string_view> firstValue(std::string_view lowered, const auto& table) {
  for (const Pair& pair : table) {
    if (contains(lowered, pair.key)) return pair.value;
  }
  return std::nullopt;
}

bool containsAny(std::string_view lowered, const auto& words) {
  for (std::string_view word : words) {
    if (contains(lowered, word)) return true;
  }
  return false;
}

// The literal words every reference label begins with.
constexpr std::string_view kReferenceStems[] = {
    "rechnungs", "kunden",       "vertrags",    "versicherungs", "bestell", "auftrags",
    "mitglieds", "policen",      "beleg",       "vorgangs",      "konto",   "steuernummer",
    "steuer-id", "aktenzeichen", "ihr zeichen", "unser zeichen"};
// The length of "versicherungs" and "unser zeichen". Raise it when a longer stem is added, or the
// head cut from a cell may be too short to hold that stem.
constexpr size_t kLongestStem = 13;

// Whether a cell may begin with a reference label, decided without the
// pattern: the pattern matches case-insensitively, that is on full case
// folding, so the folded head of the cell must begin with a stem.
bool mayStartReference(std::string_view cell) {
  if (cell.empty()) return false;
  std::string_view head = ruletext::prefix(cell, kLongestStem + 3);
  std::string folded;
  // For pure ASCII, lowercasing and case folding give the same result, so the conversion to UTF-16
  // is spared. Other text needs real folding: the long s (U+017F), for instance, folds to "s".
  if (std::all_of(head.begin(), head.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    folded = lower(head);
  } else {
    icu::UnicodeString u = text::toUnicode(head);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    folded = text::toUtf8(u);
  }
  return std::any_of(std::begin(kReferenceStems), std::end(kReferenceStems),
                     [&](std::string_view stem) { return folded.starts_with(stem); });
}

// The cells of a line: the pieces between runs of two blanks.
std::vector<std::string_view> cells(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    // The search goes on right behind the two blanks. With three blanks the next cell therefore
    // begins with a blank, and with four there is an empty cell between; references trims the
    // first and mayStartReference refuses the second.
    size_t gap = line.find("  ", start);
    if (gap == std::string_view::npos) {
      out.push_back(line.substr(start));
      return out;
    }
    out.push_back(line.substr(start, gap - start));
    start = gap + 2;
  }
}

// The matches of the IBAN candidate pattern, left to right and without
// overlap, as a search over the whole text would give them. A match needs two
// capital letters and a digit at its start and spans at most 34 characters,
// so the pattern only runs on a short window at such places.
std::vector<std::string> ibanCandidates(std::string_view text) {
  constexpr size_t kWindow = 34 * 4;  // 34 characters of up to four bytes
  const Regex& pattern = patterns_().ibanCandidate;
  auto capital = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
  // Whether the character at byte `i` may be a digit (any script) or a
  // capital; moves `i` past it.
  auto alnum = [&](size_t& i, bool digitOnly) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      return (c >= '0' && c <= '9') || (!digitOnly && capital(c));
    }
    // A character outside ASCII passes as a possible digit, since the pattern's \d accepts digits
    // of other scripts. This test may let too much through but must not refuse a real match. The
    // loop skips the continuation bytes.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return true;
  };
  // Two capitals, two digits and at least eleven more letters or digits.
  auto mayStart = [&](size_t p) {
    if (!capital(static_cast<unsigned char>(text[p])) ||
        !capital(static_cast<unsigned char>(text[p + 1]))) {
      return false;
    }
    size_t i = p + 2;
    // 13 characters are the 2 check digits, for which only digits pass, and the 11 that must
    // follow.
    for (int k = 0; k < 13; ++k) {
      if (i >= text.size() || !alnum(i, k < 2)) return false;
    }
    return true;
  };
  std::vector<std::string> out;
  // The bound keeps text[p + 1], which mayStart reads unchecked, inside the text.
  for (size_t p = 0; p + 2 < text.size();) {
    if (!mayStart(p)) {
      ++p;
      continue;
    }
    auto m = pattern.find(text.substr(p, kWindow));
    // A match further on in the window does not count here; it is found when `p` gets there, with
    // a full window of its own.
    if (!m || m->begin() != 0) {
      ++p;
      continue;
    }
    out.push_back(m->str());
    // Going on behind the match keeps the candidates from overlapping.
    p += m->end();
  }
  return out;
}

// --- Line-item tail -------------------------------------------------------

// ICU's \s: tab, line feed, form feed, carriage return and separators.
bool isRegexSpace(UChar32 c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// Where the line-item tail first matches in `line`, found in one pass so that
// long lines with long blank runs or digit groups stay linear (a plain
// search of the pattern is quadratic there and runs out of time): the tail
// is an optional dash and white space before the leftmost German amount
// (\d{1,3}(\.\d{3})*,\d{2}).
std::optional<size_t> tailStart(std::string_view line) {
  // A character with the byte it begins at: the search counts characters, but the result has to
  // cut the line by bytes.
  struct Char {
    UChar32 c;
    size_t byte;
  };
  std::vector<Char> chars;
  chars.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    size_t at = i;
    int32_t j = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(line.data()), j, static_cast<int32_t>(line.size()), c);
    chars.push_back({c < 0 ? 0xFFFD : c, at});
    i = static_cast<size_t>(j);
  }
  const size_t n = chars.size();
  // u_isdigit accepts the decimal digits of all scripts, as \d does in ICU, so this search and the
  // pattern agree.
  auto digit = [&](size_t k) { return k < n && u_isdigit(chars[k].c); };
  // rest[k]: "(\.\d{3})*,\d{2}" matches at k.
  std::vector<char> rest(n + 1, 0);
  // Runs from right to left because a ".ddd" group depends on the entry four places on. In
  // "1.234,56" the comma at 5 is set first, then the point at 1 takes over its value. The extra
  // last entry stays 0 and stands for the end of the line.
  for (size_t k = n; k-- > 0;) {
    if (chars[k].c == ',') {
      rest[k] = digit(k + 1) && digit(k + 2);
    } else if (chars[k].c == '.' && digit(k + 1) && digit(k + 2) && digit(k + 3)) {
      rest[k] = k + 4 <= n && rest[k + 4];
    }
  }
  std::optional<size_t> core;
  for (size_t k = 0; k < n && !core;) {
    if (!digit(k)) {
      ++k;
      continue;
    }
    size_t end = k;
    while (digit(end)) ++end;
    // \d{1,3} must take the digits up to the end of the run.
    if (rest[end]) core = std::max(k, end >= 3 ? end - 3 : 0);
    // No digit inside a run that failed can start an amount, so the whole run is skipped; this
    // keeps the pass linear.
    k = end;
  }
  if (!core) return std::nullopt;
  // Steps back over white space first and then over one hyphen or en dash, the reverse of their
  // order in the pattern. In "Kaffee - 3,50" the amount begins at 9, the blank at 8 and the dash
  // at 7, so the tail starts at 7.
  size_t start = *core;
  while (start > 0 && isRegexSpace(chars[start - 1].c)) --start;
  if (start > 0 && (chars[start - 1].c == '-' || chars[start - 1].c == 0x2013)) --start;
  return chars[start].byte;
}

// Whether `line` holds a character that ends a line for '.' and '$'.
bool hasLineTerminator(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return true;
    // The bytes C2 85 are U+0085; below, E2 80 followed by A8 or A9 are U+2028 and U+2029, and the
    // mask 0xFE covers both in one comparison.
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0x85) {
      return true;
    }
    if (c == 0xE2 && i + 2 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(line[i + 2]) & 0xFE) == 0xA8) {
      return true;
    }
  }
  return false;
}

// The line without its amount and what follows it.
std::string_view withoutTail(std::string_view line) {
  const Regex& tail = patterns_().lineItemTail;
  std::optional<size_t> start = tailStart(line);
  // Without line terminators, '.*$' runs to the end from any place, so the
  // place found is where the pattern matches; otherwise ask the pattern.
  if (start && !hasLineTerminator(line)) return line.substr(0, *start);
  if (start) {
    auto m = tail.find(line, *start);
    if (m && m->begin() == *start) return line.substr(0, *start);
  }
  // A line break after the amount stops '.*$' there: search with the
  // pattern alone.
  auto m = tail.find(line);
  // A line in which the pattern finds no amount is returned whole.
  return m ? line.substr(0, m->begin()) : line;
}

int ibanValue(UChar32 c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Characters below '0' would give negative numbers, which have no
  // decimal digits to fold; they cannot be part of an IBAN.
  if (c < '0' || c >= 0x80) return -1;
  // 'A' (65) gives 10 and 'Z' (90) gives 35, the values letters have in the check sum.
  return c - 55;
}

}  // namespace

namespace {
namespace fromValid {

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : ruletext::splitLines(text)) {
    out.emplace_back(ruletext::trimBlanks(line));
  }
  return out;
}

}  // namespace fromValid
}  // namespace

std::vector<std::string> lines(std::string_view text) {
  // The repaired copy goes through the same function again and passes the test the second time.
  // The other public functions with this opening work alike.
  if (!pendro::text::isValidUtf8(text)) return lines(pendro::text::validUtf8(text));
  return fromValid::lines(text);
}

// Different spellings end in one label: "Policennummer" and "Versicherungsnummer" both become
// "Versicherungsnr.". A label without a row in the table is returned as it stands.
std::string normalizedLabel(std::string_view label) {
  std::string lowered = lower(label);
  for (const Pair& pair : kReferenceLabels) {
    if (contains(lowered, pair.key)) return std::string(pair.value);
  }
  return std::string(label);
}

// Keeps the first reference of each normalised label, in the order of the document; later ones
// with the same label are dropped even if their value differs.
std::vector<DocumentFacts::Labeled> references(const std::vector<std::string>& lines) {
  const Patterns& p = patterns_();
  std::vector<DocumentFacts::Labeled> out;
  for (const std::string& line : lines) {
    for (std::string_view rawCell : cells(line)) {
      std::string_view cell = ruletext::trimBlanks(rawCell);
      // A cheap test that spares most cells the pattern; it sees the trimmed cell because the
      // pattern is anchored at its start.
      if (!mayStartReference(cell)) continue;
      auto m = p.reference.find(cell);
      if (!m || !m->has(p.referenceLabel) || !m->has(p.referenceValue)) continue;
      std::string label = normalizedLabel(m->str(p.referenceLabel));
      bool known = std::any_of(out.begin(), out.end(),
                               [&](const DocumentFacts::Labeled& l) { return l.label == label; });
      if (known) continue;
      out.push_back({label, std::string(ruletext::trimBlanks(m->str(p.referenceValue)))});
    }
  }
  return out;
}

namespace {
namespace fromValid {

// Each date is judged by the line it stands on; dates without a cue are left out. The same label
// may come back with another date, only exact repeats are dropped.
std::vector<DocumentFacts::Deadline> deadlines(const ReadDocument& document) {
  std::vector<DocumentFacts::Deadline> out;
  for (const ReadDocument::DateMention& mention : document.dates) {
    auto label = firstValue(lower(mention.line), kDeadlineCues);
    if (!label) continue;
    DocumentFacts::Deadline deadline{std::string(*label), mention.date};
    if (std::find(out.begin(), out.end(), deadline) == out.end()) out.push_back(deadline);
  }
  // The stable sort keeps deadlines of the same day in the order of the document.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
  return out;
}

}  // namespace fromValid
}  // namespace

std::vector<DocumentFacts::Deadline> deadlines(const ReadDocument& document) {
  if (!hasValidText(document)) return deadlines(withValidText(document));
  return fromValid::deadlines(document);
}

namespace {

// The tests go from top to bottom and the first hit wins, so their order is part of the result. A
// line with both "netto" and "brutto" is not "Netto"; without a tax word it becomes "Gesamt". None
// means that the amount is not listed.
std::optional<std::string_view> amountLabel(std::string_view lowered) {
  auto has = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return contains(lowered, w); });
  };
  if (contains(lowered, "netto") && !contains(lowered, "brutto")) return "Netto";
  if (has({"ust", "mwst", "umsatzsteuer", "mehrwertsteuer"})) return "Umsatzsteuer";
  if (has({"gesamt", "summe", "zu zahlen", "rechnungsbetrag", "endbetrag", "zahlbetrag", "brutto",
           "total"})) {
    return "Gesamt";
  }
  if (has({"monatlich", "mtl", "pro monat", "/monat", "je monat"})) return "monatlich";
  if (has({"jährlich", "pro jahr", "jahresbeitrag"})) return "jährlich";
  if (contains(lowered, "auszahlung")) return "Auszahlung";
  return std::nullopt;
}

}  // namespace

namespace {
namespace fromValid {

// Only the first amount under each label is kept, so the order of document.amounts decides which
// one is reported.
std::vector<DocumentFacts::Amount> labeledAmounts(const ReadDocument& document) {
  std::vector<DocumentFacts::Amount> out;
  for (const ReadDocument::Money& money : document.amounts) {
    auto label = amountLabel(lower(money.line));
    if (!label) continue;
    bool known = std::any_of(out.begin(), out.end(),
                             [&](const DocumentFacts::Amount& a) { return a.label == *label; });
    if (!known) out.push_back({std::string(*label), money.amount, money.currency});
  }
  return out;
}

}  // namespace fromValid
}  // namespace

std::vector<DocumentFacts::Amount> labeledAmounts(const ReadDocument& document) {
  if (!hasValidText(document)) return labeledAmounts(withValidText(document));
  return fromValid::labeledAmounts(document);
}

std::optional<Decimal> taxRate(const std::vector<std::string>& lines) {
  const Regex& pattern = patterns_().taxRate;
  for (const std::string& line : lines) {
    if (!containsAny(lower(line), kTaxWords)) continue;
    auto m = pattern.find(line);
    if (!m) continue;
    std::string number = m->str(1);
    // The decimal is joined with a point whatever the document used: "19,0 %" becomes "19.0".
    if (m->has(2)) number += "." + m->str(2);
    auto rate = Decimal::parse(number);
    // A rate must lie above 0 and not above 25, otherwise the search goes on with the next line.
    // In "100 %" the pattern can only take "00", which is 0 and refused here.
    if (rate && *rate > Decimal(0) && *rate <= Decimal(25)) return rate;
  }
  return std::nullopt;
}

// Decodes to characters first, because the lengths in the table count characters, not bytes. The
// length test comes before the check digits and also makes sure that chars[0] and chars[1] exist.
bool isValidIBAN(std::string_view candidate) {
  std::u32string chars;
  for (size_t i = 0; i < candidate.size();) {
    int32_t j = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(candidate.data()), j,
            static_cast<int32_t>(candidate.size()), c);
    chars.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    i = static_cast<size_t>(j);
  }
  if (chars.size() < 4) return false;
  auto country = std::find_if(std::begin(kIbanLengths), std::end(kIbanLengths),
                              [&](const CountryLength& entry) {
                                return chars[0] == static_cast<char32_t>(entry.country[0]) &&
                                       chars[1] == static_cast<char32_t>(entry.country[1]);
                              });
  if (country == std::end(kIbanLengths) || chars.size() != country->length) return false;
  return hasIbanCheckDigits(candidate);
}

// Moves the first four characters to the end, writes letters as two-digit numbers and demands a
// remainder of 1 modulo 97. The length is not judged: "DE36" becomes 131436, which leaves 1, so
// callers must test the form themselves, as isValidIBAN and EInvoiceXml::ibanOf do.
bool hasIbanCheckDigits(std::string_view candidate) {
  if (candidate.size() < 4) return false;
  std::string rotated = std::string(candidate.substr(4)) + std::string(candidate.substr(0, 4));
  int remainder = 0;
  for (unsigned char c : rotated) {
    int value = c < 0x80 ? ibanValue(c) : -1;
    if (value < 0) return false;
    // Taking the remainder digit by digit keeps the value below 970, so an IBAN of any length fits
    // into an int.
    for (char digit : std::to_string(value)) remainder = (remainder * 10 + (digit - '0')) % 97;
  }
  return remainder == 1;
}

// The blank goes in front of every fifth character, not behind every fourth, so none is left at
// the end: "DE8937" becomes "DE89 37". Characters of several bytes stay whole and count once.
std::string grouped(std::string_view s) {
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    if (count > 0 && count % 4 == 0) out += ' ';
    out.append(s.substr(start, i - start));
    ++count;
  }
  return out;
}

namespace {
namespace fromValid {

std::optional<std::string> iban(std::string_view text) {
  // Removes the blanks of a grouped IBAN. Line breaks stay and still end a candidate, but words on
  // the same line now touch it.
  std::string joined = text::replaceAll(text, " ", "");
  for (const std::string& found : ibanCandidates(joined)) {
    std::string_view candidate = found;
    size_t length = std::min(ruletext::length(candidate), kIbanMaximum);
    // Shortens the candidate from the end until it is valid, since text behind the IBAN may have
    // been drawn in. With "BIC" stuck to a German IBAN, 25, 24 and 23 characters fail on the
    // length and 22 is tested in full.
    for (; length >= kIbanMinimum; --length) {
      std::string_view head = ruletext::prefix(candidate, length);
      if (isValidIBAN(head)) return grouped(head);
    }
  }
  return std::nullopt;
}

}  // namespace fromValid
}  // namespace

std::optional<std::string> iban(std::string_view text) {
  if (!pendro::text::isValidUtf8(text)) return iban(pendro::text::validUtf8(text));
  return fromValid::iban(text);
}

namespace {

std::optional<std::string> paymentMethodInLowered(std::string_view lowered) {
  auto label = firstValue(lowered, kPaymentMethods);
  if (!label) return std::nullopt;
  return std::string(*label);
}

}  // namespace

std::optional<std::string> paymentMethod(std::string_view text) {
  if (!pendro::text::isValidUtf8(text)) return paymentMethod(pendro::text::validUtf8(text));
  return paymentMethodInLowered(lower(text));
}

// A line that opens with "zwischen", "und" or "- nachfolgend", or speaks of a landlord or tenant,
// announces a party. The name is looked for on that line and then on the next one.
std::vector<std::string> parties(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size() && out.size() < kMaximumParties; ++i) {
    std::string lowered = lower(lines[i]);
    bool trigger = lowered.starts_with("zwischen") || lowered.starts_with("und") ||
                   lowered.starts_with("- nachfolgend") || contains(lowered, "vermieter") ||
                   contains(lowered, "mieter");
    if (!trigger) continue;
    for (size_t k = i; k <= i + 1 && k < lines.size(); ++k) {
      auto name = RuleAnalyzer::shortName(lines[k]);
      // Text such as "nachfolgend Vermieter genannt" is no name, so the next line gets its turn;
      // the same happens when the name is already listed.
      if (!name || contains(lower(*name), "nachfolg")) continue;
      if (std::find(out.begin(), out.end(), *name) != out.end()) continue;
      out.push_back(*name);
      break;
    }
  }
  return out;
}

std::optional<std::string> term(const std::vector<std::string>& lines) {
  const Patterns& p = patterns_();
  for (const std::string& line : lines) {
    auto m = p.minimumTerm.find(line);
    if (!m || !m->has(p.termGroup)) continue;
    const std::string& found = m->str(p.termGroup);
    // Demands a digit or "unbefristet", so "Laufzeit: 24 Monate" counts and "Laufzeit: siehe
    // Anlage" is passed over for a later line.
    if (!ruletext::hasDecimalDigit(found) && !contains(lower(found), "unbefristet")) continue;
    return std::string(ruletext::trimSpaceAndPunctuation(found));
  }
  return std::nullopt;
}

namespace {

// The label goes into the pattern unescaped, so characters with a meaning in patterns keep that
// meaning.
std::string phrasePattern(std::string_view label) { return std::string(label) + R"(\s*[:\-]?\s*)"; }

// Must be the same word as in Patterns::noticeLabel, because phraseAfter uses that ready pattern
// in place of this label.
constexpr std::string_view kNoticeLabel = "Kündigungsfrist";

std::optional<std::string> phraseAfter(const Regex& pattern,
                                       const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    auto m = pattern.find(line);
    if (!m) continue;
    std::string_view rest =
        ruletext::trimSpaceAndPunctuation(std::string_view(line).substr(m->end()));
    // Two characters or fewer after the label are no phrase, for example when the label ends its
    // line; the search then goes on with later lines.
    if (ruletext::length(rest) > 2) return std::string(ruletext::prefix(rest, kPhraseLength));
  }
  return std::nullopt;
}

}  // namespace

// The notice label has a ready pattern; any other label is compiled anew on each call.
std::optional<std::string> phraseAfter(std::string_view label,
                                       const std::vector<std::string>& lines) {
  if (label == kNoticeLabel) return phraseAfter(patterns_().noticeLabel, lines);
  return phraseAfter(Regex(phrasePattern(label)), lines);
}

std::optional<std::string> noticeSearch(const std::vector<std::string>& lines) {
  const Regex& pattern = patterns_().noticePeriod;
  for (const std::string& line : lines) {
    // The pattern matches any period such as "drei Monate vor Beginn", so only lines that speak of
    // giving notice are searched.
    if (!contains(lower(line), "kündig")) continue;
    auto m = pattern.find(line);
    if (m) return std::string(ruletext::trimSpaceAndPunctuation(m->str()));
  }
  return std::nullopt;
}

namespace {
namespace fromValid {

// Turns amounts into items: the line must be free of excluded words and keep more than two letters
// once the amount is cut off. "Kaffee - 3,50" gives the text "Kaffee", while the price comes from
// the Money entry and is not read from the line again.
std::vector<DocumentFacts::LineItem> lineItems(const ReadDocument& document) {
  std::vector<DocumentFacts::LineItem> out;
  for (const ReadDocument::Money& money : document.amounts) {
    if (out.size() >= kMaximumLineItems) break;
    if (money.amount <= Decimal(0)) continue;
    if (containsAny(lower(money.line), kLineItemExclusions)) continue;
    std::string_view rest = ruletext::trimSpaceAndPunctuation(withoutTail(money.line));
    if (ruletext::letterCount(rest) <= 2) continue;
    out.push_back({std::string(ruletext::prefix(rest, kLineItemTextLength)), money.amount});
  }
  return out;
}

}  // namespace fromValid
}  // namespace

std::vector<DocumentFacts::LineItem> lineItems(const ReadDocument& document) {
  if (!hasValidText(document)) return lineItems(withValidText(document));
  return fromValid::lineItems(document);
}

namespace {
namespace fromValid {

// Needs a document with valid text. `loweredText` serves only the payment method; the other
// searches lower their own lines, because their results are cut from the original spelling.
DocumentFacts facts(const ReadDocument& document, DocumentCategory category,
                    std::string_view loweredText) {
  const std::vector<std::string> all = fromValid::lines(document.text);
  DocumentFacts f;
  f.references = references(all);
  f.deadlines = fromValid::deadlines(document);
  f.amounts = fromValid::labeledAmounts(document);
  f.taxRate = taxRate(all);
  f.iban = fromValid::iban(document.text);
  f.paymentMethod = paymentMethodInLowered(loweredText);

  if (category == DocumentCategory::contract || category == DocumentCategory::insurance) {
    f.parties = parties(all);
    // The first dated line with a start cue wins, in the order of document.dates, not the earliest
    // date.
    for (const ReadDocument::DateMention& mention : document.dates) {
      if (containsAny(lower(mention.line), kContractStartCues)) {
        f.contractStart = mention.date;
        break;
      }
    }
    f.minimumTerm = term(all);
    // Three attempts, from precise to general: the phrase behind the label, then a period on a
    // line about giving notice, then the statement that notice is excluded. The last one searches
    // the whole text because its sentence may run over a line break.
    f.noticePeriod = FactExtractor::phraseAfter(kNoticeLabel, all);
    if (!f.noticePeriod) f.noticePeriod = noticeSearch(all);
    if (!f.noticePeriod && patterns_().noticeExcluded.search(document.text)) {
      f.noticePeriod = "Ordentliche Kündigung ausgeschlossen";
    }
  }

  if (category == DocumentCategory::receipt || category == DocumentCategory::invoice ||
      category == DocumentCategory::hospitality || category == DocumentCategory::travel) {
    f.lineItems = fromValid::lineItems(document);
  }
  return f;
}

}  // namespace fromValid
}  // namespace

DocumentFacts facts(const ReadDocument& document, DocumentCategory category) {
  if (!hasValidText(document)) return facts(withValidText(document), category);
  return fromValid::facts(document, category, lower(document.text));
}

// For callers that already hold the lowercase text, which saves lowering it again. If the document
// has to be repaired, `loweredText` is set aside and made anew from the repaired text.
DocumentFacts facts(const ReadDocument& document, DocumentCategory category,
                    std::string_view loweredText) {
  // The lowered text is only searched for words; invalid bytes in it do no
  // harm.
  if (!hasValidText(document)) return facts(withValidText(document), category);
  return fromValid::facts(document, category, loweredText);
}

// Gives each compiled pattern under its member name. The pointers lead into the static Patterns
// object, so the caller must not free them. A new pattern has to be added here by hand.
std::vector<std::pair<std::string_view, const Regex*>> patterns() {
  const Patterns& p = patterns_();
  return {{"reference", &p.reference},         {"taxRate", &p.taxRate},
          {"ibanCandidate", &p.ibanCandidate}, {"minimumTerm", &p.minimumTerm},
          {"noticePeriod", &p.noticePeriod},   {"noticeExcluded", &p.noticeExcluded},
          {"lineItemTail", &p.lineItemTail},   {"noticeLabel", &p.noticeLabel}};
}

}  // namespace pendro::FactExtractor
