/*
 * Runs JavaScript-dialect patterns on ICU. A pattern is translated and compiled once into an Impl
 * that copies of a JSRegex share; after that only its mutex-guarded pool of matchers changes. Each
 * search opens a Scan, which borrows a matcher, points it at the caller's text without copying,
 * and returns it to the pool when done. An error while matching, a used-up budget included, looks
 * like the end of the matches, whereas a failure to compile or to create a matcher aborts. Text
 * helpers for trimming, slicing and UTF-8 conversion follow.
 */
#include "separation/js_regex.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace pendro {

namespace {

// Work budget of one matching operation, in ICU ticks of 10,000 backtracking
// state saves. Real pages need a small fraction of this; a pathological line
// (tens of thousands of digits and separators) stops here instead of
// backtracking for minutes.
constexpr int32_t kTimeLimitTicks = 200;
// Backtracking stack of one matcher, in bytes.
constexpr int32_t kStackLimitBytes = 4 * 1024 * 1024;

// Has no brackets of its own, so it can be placed inside a class: `[\w.]` becomes `[A-Za-z0-9_.]`.
constexpr std::u16string_view kWordClass = u"A-Za-z0-9_";
// Spelled out with look-arounds because ICU's own `\b` treats letters beyond ASCII as word
// characters. In "für" the ü is no word character here, so there is a boundary on both sides of
// it, as in JavaScript.
constexpr std::u16string_view kWordBoundary =
    u"(?:(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_]))";
// Holds where both neighbours are word characters or neither is; the second case includes an empty
// text.
constexpr std::u16string_view kNotWordBoundary =
    u"(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))";

// An unpaired surrogate read by U16_NEXT arrives as its own value below U+10000 and is copied
// unchanged as one unit.
void appendCodePoint(std::u16string& out, UChar32 c) {
  if (U_IS_BMP(c)) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(U16_LEAD(c));
    out.push_back(U16_TRAIL(c));
  }
}

// A read-only ICU string over `text` without copying it.
icu::UnicodeString alias(std::u16string_view text) {
  // An empty view may carry a null pointer; ICU gets a valid address instead.
  static const char16_t kEmpty[] = u"";
  const char16_t* data = text.empty() ? kEmpty : text.data();
  // `false` says that the text need not end in NUL. The result refers to the caller's buffer,
  // which must outlive it, and the length has to fit 32 bits.
  return icu::UnicodeString(false, data, static_cast<int32_t>(text.size()));
}

}  // namespace

struct JSRegex::Impl {
  std::u16string source;
  std::u16string translated;
  bool global = false;
  bool ignoreCase = false;
  bool multiline = false;
  std::unique_ptr<icu::RegexPattern> pattern;

  // Matchers are expensive to create; finished ones wait here for reuse.
  mutable std::mutex poolMutex;
  // Declared after `pattern` and therefore destroyed before it, which matters because matchers
  // refer to the pattern that made them.
  mutable std::vector<std::unique_ptr<icu::RegexMatcher>> pool;

  // Hands out a pooled matcher or makes a new one. The lock covers only the pool, so a slow
  // creation does not hold up other threads.
  std::unique_ptr<icu::RegexMatcher> acquire() const {
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      if (!pool.empty()) {
        auto m = std::move(pool.back());
        pool.pop_back();
        return m;
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(status));
    if (U_FAILURE(status) || !m) {
      std::fprintf(stderr, "JSRegex: cannot create matcher: %s\n", u_errorName(status));
      std::abort();
    }
    // Both limits are set once at creation; a matcher keeps them while it goes in and out of the
    // pool.
    m->setTimeLimit(kTimeLimitTicks, status);
    m->setStackLimit(kStackLimitBytes, status);
    return m;
  }

  void release(std::unique_ptr<icu::RegexMatcher> m) const {
    std::lock_guard<std::mutex> lock(poolMutex);
    // At most 16 idle matchers are kept; one returned beyond that is destroyed.
    if (pool.size() < 16) pool.push_back(std::move(m));
  }
};

// One matching pass over one input: borrows a matcher from the pattern's pool
// and walks the matches left to right.
class JSRegex::Scan {
 public:
  Scan(const JSRegex::Impl& impl, std::u16string_view text)
      : impl_(impl), text_(text), input_(alias(text)), matcher_(impl.acquire()) {
    // ICU keeps a reference to the string given to `reset`, which is why `input_` is a member and
    // not a temporary.
    matcher_->reset(input_);
  }
  ~Scan() {
    // Detach from the caller's text before the matcher goes back to the pool.
    static const icu::UnicodeString kNothing;
    // `kNothing` is static because the pooled matcher goes on referring to it after this Scan and
    // its `input_` are gone.
    matcher_->reset(kNothing);
    impl_.release(std::move(matcher_));
  }
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  // Advances to the next match; false at the end or when a limit was hit.
  bool next() {
    // Once stopped, a Scan stays stopped, so a search that ran out of budget is not resumed
    // further on.
    if (stopped_) return false;
    UErrorCode status = U_ZERO_ERROR;
    // After an empty match ICU moves ahead before searching again, so loops over `next` come to an
    // end.
    const bool found = matcher_->find(status);
    if (U_FAILURE(status) || !found) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  JSRange range(int32_t group = 0) const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher_->start(group, status);
    const int32_t end = matcher_->end(group, status);
    // ICU reports start -1 for a group that took no part in the match; it becomes {-1, 0}, the
    // form JSMatch promises.
    if (U_FAILURE(status) || start < 0) return {-1, 0};
    return {start, end - start};
  }

  JSMatch match() const {
    JSMatch m;
    // The count leaves out group 0, the whole match, hence the `+ 1` below and the `<=` in the
    // loop.
    const int32_t count = matcher_->groupCount();
    m.groups.reserve(count + 1);
    m.groupRanges.reserve(count + 1);
    for (int32_t g = 0; g <= count; ++g) {
      const JSRange r = range(g);
      m.groupRanges.push_back(r);
      if (r.location < 0) {
        m.groups.emplace_back(std::nullopt);
      } else {
        // Copies the text of the group, so a JSMatch stays valid after the searched text is gone.
        m.groups.emplace_back(std::u16string(text_.substr(r.location, r.length)));
      }
    }
    m.range = m.groupRanges[0];
    return m;
  }

 private:
  const JSRegex::Impl& impl_;
  std::u16string_view text_;
  icu::UnicodeString input_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
  bool stopped_ = false;
};

JSRegex::JSRegex(std::u16string_view pattern, std::string_view flags) {
  auto impl = std::make_shared<Impl>();
  impl->source = std::u16string(pattern);
  impl->global = flags.find('g') != std::string_view::npos;
  impl->ignoreCase = flags.find('i') != std::string_view::npos;
  impl->multiline = flags.find('m') != std::string_view::npos;
  // The `m` flag is needed here as well as in the ICU options, because the translation of `$`
  // depends on it.
  impl->translated = translate(pattern, impl->multiline);

  uint32_t options = 0;
  if (impl->ignoreCase) options |= UREGEX_CASE_INSENSITIVE;
  if (impl->multiline) options |= UREGEX_MULTILINE;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  impl->pattern.reset(
      icu::RegexPattern::compile(alias(impl->translated), options, parseError, status));
  if (U_FAILURE(status) || !impl->pattern) {
    std::fprintf(stderr, "JSRegex: pattern does not compile (%s at offset %d): %s\n",
                 u_errorName(status), parseError.offset, jsToUtf8(impl->source).c_str());
    std::abort();
  }
  impl_ = std::move(impl);
}

// Walks the pattern once by code point. `inClass` records whether the position is inside `[...]`,
// where the same character can need another translation.
std::u16string JSRegex::translate(std::u16string_view pattern, bool multiline) {
  std::u16string out;
  out.reserve(pattern.size() * 2);
  const char16_t* s = pattern.data();
  const int32_t n = static_cast<int32_t>(pattern.size());
  bool inClass = false;
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    if (c == u'\\') {
      if (i >= n) {  // a trailing backslash stays as it is
        out.push_back(u'\\');
        break;
      }
      UChar32 e;
      U16_NEXT(s, i, n, e);
      switch (e) {
        case u'd':
          out += inClass ? u"0-9" : u"[0-9]";
          break;
        case u'D':
          // Works inside a class too, since ICU reads a nested set as a union: `[\D5]` becomes
          // `[[^0-9]5]`.
          out += u"[^0-9]";
          break;
        case u'w':
          if (inClass) {
            out += kWordClass;
          } else {
            out += u"[";
            out += kWordClass;
            out += u"]";
          }
          break;
        case u'W':
          out += u"[^A-Za-z0-9_]";
          break;
        case u'b':
          if (inClass) {
            // Inside a class JavaScript reads `\b` as the backspace character, not as a word
            // boundary.
            out += u"\\x08";
          } else {
            out += kWordBoundary;
          }
          break;
        case u'B':
          out += kNotWordBoundary;
          break;
        // Copied as a whole because the class branch below would otherwise escape the braces of
        // `[\p{L}]`.
        case u'p':
        case u'P':
          // Property escapes pass through up to and including the closing brace.
          out.push_back(u'\\');
          appendCodePoint(out, e);
          while (i < n) {
            UChar32 p;
            U16_NEXT(s, i, n, p);
            appendCodePoint(out, p);
            if (p == u'}') break;
          }
          break;
        // Other escapes keep their backslash. Since both characters are consumed here, an escaped
        // `]` does not end the class.
        default:
          out.push_back(u'\\');
          appendCodePoint(out, e);
          break;
      }
      continue;
    }
    if (inClass) {
      switch (c) {
        case u'$':
        case u'&':
        case u'{':
        case u'}':
        case u'[':
          // Set operators and nested-set syntax in ICU; literal in JavaScript.
          out.push_back(u'\\');
          out.push_back(static_cast<char16_t>(c));
          break;
        case u']':
          out.push_back(u']');
          inClass = false;
          break;
        default:
          appendCodePoint(out, c);
          break;
      }
      continue;
    }
    switch (c) {
      // Without `m` this becomes a look-ahead saying that no character follows, so `a$` does not
      // match "a\n".
      case u'$':
        // ICU's `$` also matches before a final line break; JavaScript's does not.
        out += multiline ? u"$" : u"(?![\\s\\S])";
        break;
      case u'[':
        out.push_back(u'[');
        if (i < n && s[i] == u'^') {
          out.push_back(u'^');
          ++i;
        }
        inClass = true;
        break;
      default:
        appendCodePoint(out, c);
        break;
    }
  }
  return out;
}

std::u16string JSRegex::escapedPattern(std::u16string_view text) {
  static constexpr std::u16string_view kMeta = u"*?+[](){}^$|\\./-";
  std::u16string out;
  out.reserve(text.size() * 2);
  // Going unit by unit is enough: the metacharacters are ASCII and never half of a surrogate pair.
  // "A+B" becomes "A\+B", and `translate` keeps such escapes.
  for (char16_t c : text) {
    if (kMeta.find(c) != std::u16string_view::npos) out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

const std::u16string& JSRegex::source() const { return impl_->source; }
const std::u16string& JSRegex::translated() const { return impl_->translated; }
bool JSRegex::global() const { return impl_->global; }
bool JSRegex::ignoreCase() const { return impl_->ignoreCase; }
bool JSRegex::multiline() const { return impl_->multiline; }

bool JSRegex::test(std::u16string_view text) const {
  Scan scan(*impl_, text);
  return scan.next();
}

std::optional<JSMatch> JSRegex::exec(std::u16string_view text) const {
  Scan scan(*impl_, text);
  if (!scan.next()) return std::nullopt;
  return scan.match();
}

std::vector<JSMatch> JSRegex::matchAll(std::u16string_view text) const {
  std::vector<JSMatch> matches;
  Scan scan(*impl_, text);
  while (scan.next()) matches.push_back(scan.match());
  return matches;
}

std::vector<std::u16string> JSRegex::split(std::u16string_view text) const {
  std::vector<std::u16string> pieces;
  size_t from = 0;
  Scan scan(*impl_, text);
  while (scan.next()) {
    const JSRange r = scan.range();
    // With `x*` on "axb" the empty matches are skipped and only the x splits, giving "a" and "b".
    if (r.length == 0) continue;
    pieces.emplace_back(text.substr(from, r.location - from));
    from = static_cast<size_t>(r.end());
  }
  // The rest is added even when empty, so splitting "a," at the comma gives "a" and "".
  pieces.emplace_back(text.substr(from));
  return pieces;
}

std::u16string JSRegex::replace(std::u16string_view text, std::u16string_view replacement) const {
  std::u16string out;
  size_t from = 0;
  Scan scan(*impl_, text);
  while (scan.next()) {
    const JSRange r = scan.range();
    // Empty matches count here, unlike in `split`: replacing `x*` by "-" in "ab" with `g` gives
    // "-a-b-".
    out.append(text.substr(from, r.location - from));
    out.append(replacement);
    from = static_cast<size_t>(r.end());
    if (!impl_->global) break;
  }
  // Also keeps whatever lies behind the point where a limit ended the scan.
  out.append(text.substr(from));
  return out;
}

const JSRegex& jsWhitespace() {
  // A function-local static is initialised once even when threads race for it. `translate` leaves
  // `\s` alone, so ICU decides what counts as white space here.
  static const JSRegex regex(u"\\s+", "");
  return regex;
}

bool jsIsWhitespaceOrNewline(char32_t c) {
  // Tab, the line breaks in this range and U+0085 are control characters, so the category test
  // below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::u16string jsTrimStart(std::u16string_view s) {
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    // U16_NEXT moves `i` past the character, so its start is kept for the cut.
    int32_t at = i;
    UChar32 c;
    U16_NEXT(s.data(), i, n, c);
    if (!jsIsWhitespaceOrNewline(static_cast<char32_t>(c))) return std::u16string(s.substr(at));
  }
  return {};
}

std::u16string jsTrimEnd(std::u16string_view s) {
  int32_t i = static_cast<int32_t>(s.size());
  while (i > 0) {
    // U16_PREV moves `i` to the start of the character, so `at` is the position just behind it and
    // the cut keeps it whole.
    int32_t at = i;
    UChar32 c;
    U16_PREV(s.data(), 0, i, c);
    if (!jsIsWhitespaceOrNewline(static_cast<char32_t>(c))) return std::u16string(s.substr(0, at));
  }
  return {};
}

std::u16string jsTrim(std::u16string_view s) { return jsTrimEnd(jsTrimStart(s)); }

std::u16string jsSlice(std::u16string_view s, int64_t start, std::optional<int64_t> end) {
  // For "abcdef" with start -3 and end 5 the bounds are 3 and 5, which gives "de". Bounds count
  // units, so a cut can fall inside a surrogate pair.
  const auto [from, to] = js_detail::sliceBounds(s.size(), start, end);
  return std::u16string(s.substr(from, to - from));
}

std::u16string jsFromUtf8(std::string_view utf8) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The length is passed along because the ICU buffer need not end in NUL; the copy is made before
  // `u` is destroyed.
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::string jsToUtf8(std::u16string_view utf16) {
  std::string out;
  // ICU appends to `out`, and the temporary alias is needed only during this call.
  alias(utf16).toUTF8String(out);
  return out;
}

}  // namespace pendro
