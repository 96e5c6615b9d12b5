#include "platform/data_detector.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "base/text.h"

namespace pendro {
namespace {

// Blanks within one line; detection never reaches across a line break.
constexpr const char* kH = "[ \\t\\u00A0\\u202F]";

std::string h(const char* quantifier) { return std::string(kH) + quantifier; }

// ---- Money ----------------------------------------------------------------

// A number as written beside a currency: digit runs with single separators
// between them ("1.234,50", "1,129,00", "3 500,00" with a no-break space),
// optionally ending in "12,-" for whole units. The pattern only delimits the
// number; `parseAmount` alone gives it a meaning, and a number that has
// none is no amount.
const char* kNumberSeparators = "[.,'\\u2019\\u00A0\\u202F]";

const Regex& moneyPattern() {
  static const Regex kMoney = [] {
    const std::string num = std::string("\\d(?:\\d|") + kNumberSeparators +
                            "(?=\\d))*(?:[.,][-\\u2013\\u2014](?![\\d]))?";
    // Not a longer number's tail: "1234,50 €" holds no "234,50 €". A digit,
    // or a digit and a dot or comma, right before the number rejects it;
    // other marks do not ("Summe.....12,50 €").
    const std::string notTail = "(?<![\\d])(?<![\\d][.,])";
    const std::string notContinued = std::string("(?![\\d]|") + kNumberSeparators + "\\d)";
    const std::string currency =
        "(?:€|\\$|£|(?i:EUR|Euro|USD|US\\$|Dollar|GBP|CHF|SFr\\.?|Franken))(?![\\p{L}])";
    const std::string sign = "(?:-|\\u2212)";
    std::string p;
    // Currency first: "€ 12,50", "-$3.99", "EUR -12,00", "Euro 24,23".
    p += "(?<![\\p{L}\\d])(?<s1>" + sign + ")?(?<c1>" + currency + ")" + h("{0,2}") + "(?<s2>" +
         sign + ")?(?<n1>" + num + ")" + notContinued;
    // Currency after: "1.234,50 €", "-12,00 EUR", "12,- Euro".
    p += "|" + notTail + "(?<s3>" + sign + ")?(?<n2>" + num + ")" + h("{0,2}") + "(?<c2>" +
         currency + ")";
    return Regex(p);
  }();
  return kMoney;
}

std::string currencyCode(std::string_view token) {
  std::string t = text::lower(token);
  if (t == "€" || t == "eur" || t == "euro") return "EUR";
  if (t == "$" || t == "us$" || t == "usd" || t == "dollar") return "USD";
  if (t == "£" || t == "gbp") return "GBP";
  return "CHF";  // chf, sfr, sfr., franken
}

// ---- Dates ----------------------------------------------------------------

// A month name is matched as a short word and checked against the table
// afterwards: a long case-insensitive alternation would be tried at every
// position of the text.
const char* kMonthWord = "\\p{L}{3,9}\\.?(?![\\p{L}])";

int monthNumber(std::string_view token) {
  static const std::pair<const char*, int> kNames[] = {
      {"januar", 1},    {"jänner", 1},    {"january", 1}, {"jan", 1},       {"februar", 2},
      {"feber", 2},     {"february", 2},  {"feb", 2},     {"märz", 3},      {"maerz", 3},
      {"march", 3},     {"mär", 3},       {"mrz", 3},     {"mar", 3},       {"april", 4},
      {"apr", 4},       {"mai", 5},       {"may", 5},     {"juni", 6},      {"june", 6},
      {"jun", 6},       {"juli", 7},      {"july", 7},    {"jul", 7},       {"august", 8},
      {"aug", 8},       {"september", 9}, {"sept", 9},    {"sep", 9},       {"oktober", 10},
      {"october", 10},  {"okt", 10},      {"oct", 10},    {"november", 11}, {"nov", 11},
      {"dezember", 12}, {"december", 12}, {"dez", 12},    {"dec", 12}};
  std::string t = text::lower(token);
  if (!t.empty() && t.back() == '.') t.pop_back();
  for (const auto& [name, month] : kNames) {
    if (t == name) return month;
  }
  return 0;
}

// An optional time after a date: "um 10:30 Uhr", ", 14:00", "um 9 Uhr".
std::string timeSuffix() {
  return "(?:" + h("*") + ",?" + h("*") + "(?i:um|at|ab)?" + h("*") +
         "(?<hh>\\d{1,2}):(?<mm>\\d{2})(?![\\d])(?:" + h("*") + "(?i:Uhr))?" + "|" + h("*") + ",?" +
         h("*") + "(?i:um|ab)?" + h("*") + "(?<hh2>\\d{1,2})(?:\\.(?<mm2>\\d{2}))?" + h("*") +
         "(?i:Uhr))?";
}

const char* kOrdinal = "(?:\\.|(?i:st|nd|rd|th))";

struct DateForm {
  Regex regex;
  enum Order { dayMonthYear, monthDayYear, numeric, iso } order;
};

const std::vector<DateForm>& dateForms() {
  static const std::vector<DateForm> kForms = [] {
    std::vector<DateForm> forms;
    const std::string t = timeSuffix();
    // "12. März 2024", "1st of May 2024", "12.–14. März 2024", "12. bis 14. März 2024".
    forms.push_back(
        {Regex("(?<date>(?<![\\d.])(?<d>\\d{1,2})" + std::string(kOrdinal) + "?(?:" + h("*") +
                   "(?:[-\\u2013\\u2014]|(?i:bis|to))" + h("*") + "\\d{1,2}" + kOrdinal + "?)?" +
                   h("*") + "(?:(?i:of)" + h("+") + ")?(?<m>" + kMonthWord + ")" + h("*") + ",?" +
                   h("*") + "(?<y>\\d{4})(?![\\d]))" + t,
               Regex::kNone),
         DateForm::dayMonthYear});
    // "March 12, 2024", "Mar. 3rd 2024".
    forms.push_back({Regex("(?<date>(?<![\\p{L}])(?<m>" + std::string(kMonthWord) + ")" + h("+") +
                               "(?<d>\\d{1,2})(?i:st|nd|rd|th)?" + h("*") + ",?" + h("*") +
                               "(?<y>\\d{4})(?![\\d]))" + t,
                           Regex::kNone),
                     DateForm::monthDayYear});
    // "12.03.2024", "5.3.24".
    forms.push_back({Regex("(?<date>(?<![\\d.])(?<d>\\d{1,2})\\." + h("?") + "(?<m>\\d{1,2})\\." +
                               h("?") + "(?<y>\\d{4}|\\d{2})(?![\\d]))" + t,
                           Regex::kNone),
                     DateForm::numeric});
    // "2024-03-12".
    forms.push_back(
        {Regex("(?<date>(?<![\\d-])(?<y>\\d{4})-(?<m>\\d{2})-(?<d>\\d{2})(?![\\d]))" + t,
               Regex::kNone),
         DateForm::iso});
    return forms;
  }();
  return kForms;
}

int toInt(const std::string& digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// ---- E-mail ---------------------------------------------------------------

const Regex& emailPattern() {
  static const Regex kEmail(
      "(?<![\\p{L}\\d._%+-])[\\p{L}\\d_%+-][\\p{L}\\d._%+-]*@[\\p{L}\\d](?:[\\p{L}\\d-]*[\\p{L}\\d]"
      ")?"
      "(?:\\.[\\p{L}\\d](?:[\\p{L}\\d-]*[\\p{L}\\d])?)*\\.\\p{L}{2,}(?![\\p{L}\\d-])");
  return kEmail;
}

}  // namespace

std::optional<Decimal> PatternDataDetector::parseAmount(std::string_view number) {
  std::string s = text::replaceAll(number, "\u2019", "'");
  s = text::replaceAll(s, "\u00A0", "'");
  s = text::replaceAll(s, "\u202F", "'");
  s = text::replaceAll(s, "\u2013", "-");
  s = text::replaceAll(s, "\u2014", "-");
  // "12,-": whole units.
  if (s.size() >= 2 && s.back() == '-' && (s[s.size() - 2] == ',' || s[s.size() - 2] == '.')) {
    s.resize(s.size() - 2);
  }

  // Digit runs and the single separators between them.
  std::vector<std::string> runs(1);
  std::string separators;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      runs.back() += c;
    } else if ((c == '.' || c == ',' || c == '\'') && !runs.back().empty()) {
      separators += c;
      runs.emplace_back();
    } else {
      return std::nullopt;
    }
  }
  if (runs.back().empty()) return std::nullopt;

  // The last separator before one or two digits is the decimal mark; every
  // other separator groups thousands: the same mark throughout, three
  // digits after each, at most three before the first. "1,129,00" is read
  // 1129.00, a misread 1.129,00: the only reading in which every group
  // holds three digits.
  size_t groups = separators.size();
  std::string fraction;
  if (groups > 0 && separators.back() != '\'' && runs.back().size() <= 2) {
    fraction = runs.back();
    runs.pop_back();
    --groups;
  }
  if (groups > 0) {
    if (runs.front().size() > 3) return std::nullopt;
    for (size_t i = 0; i < groups; ++i) {
      if (separators[i] != separators[0] || runs[i + 1].size() != 3) return std::nullopt;
    }
  }
  std::string digits;
  for (const std::string& run : runs) digits += run;
  if (!fraction.empty()) digits += "." + fraction;
  return Decimal::parse(digits);
}

std::vector<DetectedMatch> PatternDataDetector::matches(std::string_view text) const {
  std::vector<DetectedMatch> found;

  const Regex& money = moneyPattern();
  for (const Regex::Match& m : money.findAll(text)) {
    bool first = m.has(money.groupIndex("n1"));
    std::optional<Decimal> amount = parseAmount(m.str(money.groupIndex(first ? "n1" : "n2")));
    if (!amount) continue;
    bool negative = first ? (m.has(money.groupIndex("s1")) || m.has(money.groupIndex("s2")))
                          : m.has(money.groupIndex("s3"));
    DetectedMatch d;
    d.kind = DetectedMatch::Kind::moneyAmount;
    d.range = TextRange{m.begin(), m.end()};
    d.amount = negative ? amount->negated() : *amount;
    d.currency = currencyCode(m.str(money.groupIndex(first ? "c1" : "c2")));
    found.push_back(std::move(d));
  }

  for (const DateForm& form : dateForms()) {
    const Regex& r = form.regex;
    const bool named = form.order == DateForm::dayMonthYear || form.order == DateForm::monthDayYear;
    for (const Regex::Match& match : r.findAll(text)) {
      const Regex::Match* m = &match;
      int year = toInt(m->str(r.groupIndex("y")));
      int day = toInt(m->str(r.groupIndex("d")));
      int month = named ? monthNumber(m->str(r.groupIndex("m"))) : toInt(m->str(r.groupIndex("m")));
      if (form.order == DateForm::numeric && m->str(r.groupIndex("y")).size() == 2) year += 2000;
      // No month name after all, or no such day.
      if (!dates::isValidDay(year, month, day)) continue;

      int hour = 12, minute = 0;
      size_t end = m->groups[r.groupIndex("date")].end;
      int hh = r.groupIndex(m->has(r.groupIndex("hh")) ? "hh" : "hh2");
      if (m->has(hh)) {
        int mmGroup = r.groupIndex(hh == r.groupIndex("hh") ? "mm" : "mm2");
        int h24 = toInt(m->str(hh));
        int min = m->has(mmGroup) ? toInt(m->str(mmGroup)) : 0;
        if (h24 <= 23 && min <= 59) {
          hour = h24;
          minute = min;
          end = m->end();
        }
      }
      DetectedMatch d;
      d.kind = DetectedMatch::Kind::calendarEvent;
      d.range = TextRange{m->begin(), end};
      d.startDate = dates::fromCivil({year, month, day, hour, minute, 0}, timeZone_);
      found.push_back(std::move(d));
    }
  }

  // Most texts hold no address; the pattern is not tried on them.
  if (text.find('@') != std::string_view::npos) {
    for (const Regex::Match& m : emailPattern().findAll(text)) {
      DetectedMatch d;
      d.kind = DetectedMatch::Kind::emailAddress;
      d.range = TextRange{m.begin(), m.end()};
      d.emailAddress = m.str();
      found.push_back(std::move(d));
    }
  }

  // Text order; of overlapping matches the earlier, then the longer, stays.
  std::stable_sort(found.begin(), found.end(), [](const DetectedMatch& a, const DetectedMatch& b) {
    if (a.range->begin != b.range->begin) return a.range->begin < b.range->begin;
    return a.range->end > b.range->end;
  });
  std::vector<DetectedMatch> result;
  size_t reached = 0;
  for (DetectedMatch& d : found) {
    if (!result.empty() && d.range->begin < reached) continue;
    reached = d.range->end;
    result.push_back(std::move(d));
  }
  return result;
}

}  // namespace pendro
