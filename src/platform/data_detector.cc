#include "platform/data_detector.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/regex.h"
#include "base/text.h"

namespace pendro {
namespace {

// Blanks within one line; detection never reaches across a line break.
constexpr const char* kH = "[ \\t\\u00A0\\u202F]";

std::string h(const char* quantifier) { return std::string(kH) + quantifier; }

// ---- Money ----------------------------------------------------------------

const Regex& moneyPattern() {
  static const Regex kMoney = [] {
    const std::string num =
        "(?:\\d{1,3}(?:[.,'\\u2019\\u00A0\\u202F]\\d{3})+(?:[.,]\\d{1,2})?|\\d+(?:[.,]\\d{1,3})?)"
        "(?:[.,][-\\u2013\\u2014](?![\\d]))?";
    const std::string before = "(?:€|\\$|£|(?i:EUR|USD|US\\$|GBP|CHF|SFr\\.?))";
    const std::string after =
        "(?:€|\\$|£|(?i:EUR|Euro|USD|US\\$|Dollar|GBP|CHF|SFr\\.?|Franken))(?![\\p{L}])";
    const std::string sign = "(?:-|\\u2212)";
    std::string p;
    // Currency first: "€ 12,50", "-$3.99", "EUR -12,00".
    p += "(?<![\\p{L}\\d])(?<s1>" + sign + ")?(?<c1>" + before + ")" + h("{0,2}") + "(?<s2>" +
         sign + ")?(?<n1>" + num + ")(?![\\d])";
    // Currency after: "1.234,50 €", "-12,00 EUR", "12,- Euro". Not inside a
    // longer number ("1.1234,50 €"); after a dot of another kind, yes
    // ("Summe.....12,50 €").
    p += "|(?<![\\p{L}\\d])(?<!\\d[.,])(?<s3>" + sign + ")?(?<n2>" + num + ")" + h("{0,2}") +
         "(?<c2>" + after + ")";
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
  if (s.empty()) return std::nullopt;

  size_t last = s.find_last_of(".,'");
  std::string digits;
  if (last == std::string::npos) {
    digits = s;
  } else {
    char sep = s[last];
    size_t after = s.size() - last - 1;
    bool mixed = s.find(sep == '.' ? ',' : '.') != std::string::npos;
    bool once = s.find(sep) == last;
    bool decimal = sep != '\'' && (mixed || (once && after != 3));
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (i == last && decimal) {
        digits += '.';
      } else if (c != '.' && c != ',' && c != '\'') {
        digits += c;
      }
    }
  }
  if (digits.empty() || digits.front() == '.' || digits.back() == '.') return std::nullopt;
  for (char c : digits) {
    if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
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
