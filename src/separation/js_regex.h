// JavaScript-dialect regular expressions on top of ICU.
//
// Every text pattern of page separation is written in the JavaScript dialect
// (a pattern plus a flag string such as "giu" or "gim"). `JSRegex` translates
// the few constructs where JavaScript and ICU disagree (ASCII-only \d, \w, \b;
// `$` that only matches at the very end of the input without the `m` flag;
// set syntax inside character classes) and offers the JavaScript-style
// operations the page-separation code needs.
//
// Text model: all texts are UTF-16 (`std::u16string` / `std::u16string_view`)
// and every position or length is counted in UTF-16 code units, the unit of
// ICU. Unpaired surrogates are allowed in the input and never crash anything.
// `jsFromUtf8` / `jsToUtf8` convert at the edges (invalid UTF-8 and unpaired
// surrogates become U+FFFD).
//
// Thread safety: a `JSRegex` is immutable after construction and may be used
// from any number of threads at once. Compiled patterns are meant to be
// created once, as function-local statics, and shared.
//
// Runaway protection: every matching operation runs with a work budget and a
// backtracking-stack limit. When either is exhausted the operation treats the
// rest of the input as holding no match (test gives false, exec none, matchAll
// the matches found so far, split/replace leave the rest untouched).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendro {

// Location and length of a match or group, in UTF-16 code units.
struct JSRange {
  int32_t location = 0;
  int32_t length = 0;
  int32_t end() const { return location + length; }
  bool operator==(const JSRange&) const = default;
};

// One match: the whole match and every capture group.
struct JSMatch {
  // Range of the whole match.
  JSRange range;
  // groups[0] is the whole match, groups[n] the n-th capture group; absent
  // where the group did not take part in the match.
  std::vector<std::optional<std::u16string>> groups;
  // Ranges parallel to `groups`; absent groups have location -1, length 0.
  std::vector<JSRange> groupRanges;

  int32_t index() const { return range.location; }
  int32_t end() const { return range.end(); }
  // Whether group n took part in the match (false for n out of range).
  bool has(size_t n) const { return n < groups.size() && groups[n].has_value(); }
  // Group n, or an empty string when it is absent or out of range.
  std::u16string group(size_t n) const { return has(n) ? *groups[n] : std::u16string(); }
};

// A compiled JavaScript-dialect pattern.
class JSRegex {
 public:
  // Compiles `pattern` with the JavaScript `flags`: `i` case-insensitive,
  // `m` multi-line anchors, `g` global; any other letter (e.g. `u`) is
  // accepted and ignored. A pattern that does not compile is a programming
  // error: the message goes to standard error and the program aborts.
  JSRegex(std::u16string_view pattern, std::string_view flags);

  // The dialect translation from JavaScript to ICU syntax.
  static std::u16string translate(std::u16string_view pattern, bool multiline);

  // `text` with every pattern metacharacter escaped, so that the result
  // matches `text` literally when used as (part of) a pattern.
  static std::u16string escapedPattern(std::u16string_view text);

  // The pattern as written, before translation.
  const std::u16string& source() const;
  // The translated pattern that ICU compiled.
  const std::u16string& translated() const;
  bool global() const;
  bool ignoreCase() const;
  bool multiline() const;

  // True when the pattern matches anywhere in `text`. Stateless: always
  // searches from the start, whatever `global` says.
  bool test(std::u16string_view text) const;
  // The first match in `text`, or none.
  std::optional<JSMatch> exec(std::u16string_view text) const;
  // All non-overlapping matches from left to right, whatever `global` says.
  std::vector<JSMatch> matchAll(std::u16string_view text) const;
  // The pieces between matches. Empty matches do not split; empty pieces
  // stay; capture groups are not inserted. No match gives {text}.
  std::vector<std::u16string> split(std::u16string_view text) const;
  // Replaces every match (with `g`) or only the first (without) by the
  // literal `replacement` ('$1' and backslashes have no special meaning).
  std::u16string replace(std::u16string_view text, std::u16string_view replacement) const;

 private:
  struct Impl;
  class Scan;
  std::shared_ptr<const Impl> impl_;
};

// The shared pattern "\s+" without flags.
const JSRegex& jsWhitespace();

// Whether a code point is white space or a line break: general category Z
// (Zs, Zl, Zp), U+0009 to U+000D and U+0085.
bool jsIsWhitespaceOrNewline(char32_t c);

// JavaScript trimStart over white space and line breaks (see above): the
// text from its first code point that is neither to its end; empty if none.
std::u16string jsTrimStart(std::u16string_view s);
// The same at the end, and at both ends.
std::u16string jsTrimEnd(std::u16string_view s);
std::u16string jsTrim(std::u16string_view s);

// JavaScript slice(start, end) in UTF-16 units: negative values count from
// the end (floored at 0), values beyond the length are clamped, an absent
// end means the length, start >= end gives the empty string.
std::u16string jsSlice(std::u16string_view s, int64_t start,
                       std::optional<int64_t> end = std::nullopt);

namespace js_detail {
// Resolves JavaScript slice bounds for a sequence of `length` elements.
inline std::pair<size_t, size_t> sliceBounds(size_t length, int64_t start,
                                             std::optional<int64_t> end) {
  const int64_t n = static_cast<int64_t>(length);
  auto resolve = [n](int64_t v) {
    if (v < 0) v = n + v < 0 ? 0 : n + v;
    return v > n ? n : v;
  };
  const int64_t from = resolve(start);
  const int64_t to = end ? resolve(*end) : n;
  if (from >= to) return {0, 0};
  return {static_cast<size_t>(from), static_cast<size_t>(to)};
}
}  // namespace js_detail

// JavaScript slice(start, end) on an array, same rules as on strings.
template <typename T>
std::vector<T> jsSlice(const std::vector<T>& items, int64_t start,
                       std::optional<int64_t> end = std::nullopt) {
  const auto [from, to] = js_detail::sliceBounds(items.size(), start, end);
  return std::vector<T>(items.begin() + from, items.begin() + to);
}

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string jsFromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string jsToUtf8(std::u16string_view utf16);

}  // namespace pendro
