#include "base/regex.h"

#include <unicode/regex.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>

#include "base/text.h"

namespace pendro {

namespace {

// Bounds the work of one match so that a pathological input cannot hang the
// caller; a match that runs out counts as no match. ICU counts in steps of
// roughly a millisecond.
constexpr int32_t kTimeLimit = 2000;

uint32_t icuFlags(unsigned options) {
  uint32_t flags = 0;
  if (options & Regex::kCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options & Regex::kMultiline) flags |= UREGEX_MULTILINE;
  if (options & Regex::kDotAll) flags |= UREGEX_DOTALL;
  if (options & Regex::kComments) flags |= UREGEX_COMMENTS;
  return flags;
}

// The UTF-16 string that is searched for `text`. Each ill-formed sequence
// of `text` becomes one U+FFFD, exactly as OffsetMapper steps over it.
icu::UnicodeString searched(std::string_view text) {
  if (text::isValidUtf8(text)) return text::toUnicode(text);
  icu::UnicodeString u;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, n, c);
    u.append(c);
  }
  return u;
}

// Turns positions in the searched string into byte offsets of the text it
// was made from, walking both side by side. Matches come from left to
// right, so the walk goes forward; a position before the mark (the start of
// the current match) starts over from the beginning.
class OffsetMapper {
 public:
  explicit OffsetMapper(std::string_view text) : text_(text) {}

  size_t toByte(int32_t index) {
    if (index < at_.u16) at_ = index < mark_.u16 ? Position{} : mark_;
    while (at_.u16 < index && at_.byte < text_.size()) step();
    return at_.byte;
  }

  // The position of the first character that ends at or after `byte`.
  int32_t toIndex(size_t byte) {
    while (at_.byte < byte && at_.byte < text_.size()) step();
    return at_.u16;
  }

  void mark() { mark_ = at_; }

 private:
  struct Position {
    int32_t u16 = 0;
    size_t byte = 0;
  };

  void step() {
    const auto* p = reinterpret_cast<const uint8_t*>(text_.data());
    auto i = static_cast<int32_t>(at_.byte);
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, static_cast<int32_t>(text_.size()), c);
    at_.byte = static_cast<size_t>(i);
    at_.u16 += U16_LENGTH(c);
  }

  std::string_view text_;
  Position at_;
  Position mark_;
};

}  // namespace

Regex::Regex(std::string_view pattern, unsigned options) : source_(pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(text::toUnicode(pattern), icuFlags(options), parseError, status));
  if (U_FAILURE(status)) {
    error_ = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
    return;
  }
  pattern_ = std::move(compiled);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::vector<Regex::Match> Regex::run(std::string_view text, size_t from, size_t limit) const {
  std::vector<Match> out;
  if (!pattern_) return out;
  if (text.size() > static_cast<size_t>(INT32_MAX)) return out;
  icu::UnicodeString u = searched(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(u, status));
  if (U_FAILURE(status)) return out;
  m->setTimeLimit(kTimeLimit, status);
  OffsetMapper mapper(text);
  int32_t start = mapper.toIndex(from);
  const int32_t groups = m->groupCount();
  while (out.size() < limit) {
    status = U_ZERO_ERROR;
    if (!m->find(start, status) || U_FAILURE(status)) break;
    Match match;
    match.groups.resize(static_cast<size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
      int32_t b = m->start(g, status);
      int32_t e = m->end(g, status);
      if (U_FAILURE(status) || b < 0) continue;
      Group& group = match.groups[static_cast<size_t>(g)];
      group.matched = true;
      group.text = text::toUtf8(u.tempSubStringBetween(b, e));
      group.begin = mapper.toByte(b);
      if (g == 0) mapper.mark();
      group.end = mapper.toByte(e);
    }
    int32_t b0 = m->start(status);
    int32_t e0 = m->end(status);
    out.push_back(std::move(match));
    // An empty match moves on by one code point so the loop ends.
    start = e0 > b0 ? e0 : (e0 < u.length() ? u.moveIndex32(e0, 1) : e0 + 1);
    if (start > u.length()) break;
  }
  return out;
}

std::optional<Regex::Match> Regex::find(std::string_view text, size_t from) const {
  auto all = run(text, from, 1);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

std::vector<Regex::Match> Regex::findAll(std::string_view text) const {
  return run(text, 0, SIZE_MAX);
}

bool Regex::test(std::string_view text, bool whole) const {
  if (!pattern_ || text.size() > static_cast<size_t>(INT32_MAX)) return false;
  icu::UnicodeString u = searched(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(u, status));
  if (U_FAILURE(status)) return false;
  m->setTimeLimit(kTimeLimit, status);
  bool found = whole ? m->matches(status) : m->find(status);
  return U_SUCCESS(status) && found;
}

bool Regex::search(std::string_view text) const { return test(text, false); }

bool Regex::fullMatch(std::string_view text) const { return test(text, true); }

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  auto matches = findAll(text);
  if (matches.empty()) return std::string(text);
  std::string out;
  size_t last = 0;
  for (const Match& m : matches) {
    out.append(text.substr(last, m.begin() - last));
    out.append(replacement);
    last = m.end();
  }
  out.append(text.substr(last));
  return out;
}

int Regex::groupIndex(std::string_view name) const {
  if (!pattern_) return -1;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = pattern_->groupNumberFromName(text::toUnicode(name), status);
  return U_SUCCESS(status) ? n : -1;
}

std::string Regex::escape(std::string_view literal) {
  // \Q...\E quotes everything but a literal \E, which is split apart.
  std::string out = "\\Q";
  size_t start = 0;
  while (true) {
    size_t pos = literal.find("\\E", start);
    if (pos == std::string_view::npos) break;
    out.append(literal.substr(start, pos - start));
    out.append("\\E\\\\E\\Q");
    start = pos + 2;
  }
  out.append(literal.substr(start));
  out.append("\\E");
  return out;
}

}  // namespace pendro
