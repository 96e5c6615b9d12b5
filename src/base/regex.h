// Regular expressions in the ICU dialect (look-behind, \p{L} classes, named
// groups) over UTF-8 text. A Regex is compiled once and is immutable, so one
// instance can be shared by many threads; build constant patterns as
// function-local statics.
//
// Text that is not valid UTF-8 is searched as if each ill-formed sequence
// were one U+FFFD: match offsets still point into the text as given (never
// past its end), and group texts hold U+FFFD in place of such bytes.
#ifndef PENDRO_BASE_REGEX_H_
#define PENDRO_BASE_REGEX_H_

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace pendro {

class Regex {
 public:
  enum Options : unsigned {
    kNone = 0,
    kCaseInsensitive = 1u << 0,
    kMultiline = 1u << 1,  // ^ and $ match at line breaks
    kDotAll = 1u << 2,     // . matches line breaks
    kComments = 1u << 3,   // white space and #-comments in the pattern
  };

  // One capture group of a match. Offsets are UTF-8 byte offsets into the
  // searched text; an unmatched group has matched == false.
  struct Group {
    bool matched = false;
    size_t begin = 0;
    size_t end = 0;
    std::string text;
  };

  struct Match {
    std::vector<Group> groups;  // [0] is the whole match
    const Group& operator[](size_t i) const { return groups[i]; }
    // Text of group i, empty when it did not take part.
    const std::string& str(size_t i = 0) const { return groups[i].text; }
    bool has(size_t i) const { return i < groups.size() && groups[i].matched; }
    size_t begin() const { return groups[0].begin; }
    size_t end() const { return groups[0].end; }
  };

  explicit Regex(std::string_view pattern, unsigned options = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  bool valid() const { return pattern_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& pattern() const { return source_; }

  // First match at or after byte offset `from`; none when there is none (or
  // the match ran out of its time budget).
  std::optional<Match> find(std::string_view text, size_t from = 0) const;
  // Every non-overlapping match, left to right.
  std::vector<Match> findAll(std::string_view text) const;
  // Whether the pattern matches anywhere in `text`.
  bool search(std::string_view text) const;
  // Whether the pattern matches the whole of `text`.
  bool fullMatch(std::string_view text) const;
  // Replaces every match by `replacement`, taken literally ($ and \ mean
  // themselves).
  std::string replaceAll(std::string_view text, std::string_view replacement) const;
  // Index of a named group, or -1.
  int groupIndex(std::string_view name) const;

  // The pattern that matches `literal` exactly.
  static std::string escape(std::string_view literal);

 private:
  std::vector<Match> run(std::string_view text, size_t from, size_t limit) const;
  // Whether the pattern matches anywhere in `text`, or all of it.
  bool test(std::string_view text, bool whole) const;

  std::string source_;
  std::string error_;
  std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace pendro

#endif  // PENDRO_BASE_REGEX_H_
