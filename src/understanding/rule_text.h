// Small text helpers shared by the rule-based readers of German documents
// (sender names, fact extraction, rule analysis, word tagging). All work on
// UTF-8; "characters" are Unicode code points, which for the NFC text the
// reader delivers is what a person counts. Invalid UTF-8 counts as U+FFFD.
#ifndef PENDRO_UNDERSTANDING_RULE_TEXT_H_
#define PENDRO_UNDERSTANDING_RULE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::ruletext {

// Walks the lines of a text one at a time, split as by splitLines.
class LineCursor {
 public:
  // `text` must outlive the cursor.
  explicit LineCursor(std::string_view text) : text_(text) {}
  // The next line; false after the last one.
  bool next(std::string_view& line);

 private:
  std::string_view text_;
  size_t start_ = 0;
  bool done_ = false;
};

// Splits at line breaks (LF, CR LF, CR, NEL, LS, PS), keeping empty lines;
// at most `limit` lines.
std::vector<std::string_view> splitLines(std::string_view text, size_t limit = SIZE_MAX);

// Trims blanks (U+0020) and tabs at both ends.
std::string_view trimBlanks(std::string_view s);
// Trims every character of the ASCII set `chars` at both ends.
std::string_view trimAscii(std::string_view s, std::string_view chars);
// Trims Unicode white space, line breaks and punctuation (general
// category P) at both ends.
std::string_view trimSpaceAndPunctuation(std::string_view s);

// Splits at blanks (U+0020), dropping empty pieces.
std::vector<std::string_view> words(std::string_view s);

// Unicode lowercase (root locale, which is also German case mapping).
std::string lower(std::string_view s);
// Unicode uppercase (root locale).
std::string upper(std::string_view s);
// Uppercases the first letter of each word and lowercases the rest, with
// German case rules: 'REWE MARKT' becomes 'Rewe Markt'.
std::string capitalizeWords(std::string_view s);
// The text with its first character uppercased and the rest unchanged.
std::string uppercaseFirst(std::string_view s);

// Number of code points.
size_t length(std::string_view s);
// The first `n` code points.
std::string_view prefix(std::string_view s, size_t n);
// Number of code points with the Unicode letter property.
size_t letterCount(std::string_view s);
// Whether a decimal digit (general category Nd) occurs.
bool hasDecimalDigit(std::string_view s);
// Whether the first code point is an uppercase letter.
bool startsUppercase(std::string_view s);

// Non-overlapping occurrences of `needle` in `haystack`, counted up to
// `limit`.
size_t occurrences(std::string_view haystack, std::string_view needle, size_t limit = SIZE_MAX);
bool contains(std::string_view haystack, std::string_view needle);

// Finds many short needles in one text quickly: every position is filed
// under a hash of the two bytes that begin there, so a needle is compared
// only at the places where its first two bytes stand.
class SubstringIndex {
 public:
  // `text` must outlive the index.
  explicit SubstringIndex(std::string_view text);
  // Non-overlapping occurrences of `needle`, counted up to `limit`.
  size_t count(std::string_view needle, size_t limit = SIZE_MAX) const;
  bool contains(std::string_view needle) const { return count(needle, 1) > 0; }

 private:
  static constexpr size_t kBuckets = 4096;
  static size_t bucket(unsigned char a, unsigned char b) { return (a * 31u + b) % kBuckets; }

  std::string_view text_;
  bool indexed_ = false;               // false for texts too short or too long to index
  std::vector<uint32_t> bucketStart_;  // kBuckets + 1 offsets into positions_
  std::vector<uint32_t> positions_;    // ascending within each bucket
};

}  // namespace pendro::ruletext

#endif  // PENDRO_UNDERSTANDING_RULE_TEXT_H_
