/*
 * Cuts, trims, recases, counts and searches UTF-8 text. Functions that return string views hand
 * back pieces of the caller's text, which must outlive them, while the case functions build new
 * strings. Trimming, prefixes and the letter and digit checks step through the bytes with the two
 * decoding helpers; line breaks, blanks and needles are matched as bytes. SubstringIndex sorts the
 * positions of one text once and answers each count from them, or hands over to occurrences when
 * it has no index or the needle is under two bytes.
 */
#include "understanding/rule_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace pendro::ruletext {

namespace {

// Decodes the code point at byte `i` and moves `i` past it.
UChar32 next(std::string_view s, size_t& i) {
  // The index must be below s.size(), because U8_NEXT reads its first byte unchecked.
  int32_t at = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(at);
  // ICU reports ill-formed bytes as a negative value. U+FFFD is no letter, digit, white space or
  // punctuation, so broken input stops a trim.
  return c < 0 ? 0xFFFD : c;
}

// Decodes the code point that ends at byte `i` and moves `i` to its start.
UChar32 previous(std::string_view s, size_t& i) {
  int32_t at = static_cast<int32_t>(i);
  UChar32 c;
  // Needs an index above 0; the 0 passed here is the limit for stepping back.
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, at, c);
  i = static_cast<size_t>(at);
  return c < 0 ? 0xFFFD : c;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Each loop decodes on a copy of its index and adopts it only if the code point is dropped, so
// both cuts fall between code points. If everything is dropped, begin reaches the end and the
// result is empty.
template <typename Pred>
std::string_view trimWhere(std::string_view s, Pred drop) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t at = begin;
    if (!drop(next(s, at))) break;
    begin = at;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t at = end;
    if (!drop(previous(s, at))) break;
    end = at;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

// A text that ends in a break yields one more, empty line, and an empty text yields a single empty
// line. done_ is needed because start_ alone cannot tell that last line from the end.
bool LineCursor::next(std::string_view& line) {
  if (done_) return false;
  const std::string_view text = text_;
  size_t i = start_;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t breakLength = 0;
    if (b == '\n') {
      breakLength = 1;
    } else if (b == '\r') {
      // CR LF must count as one break, or an empty line would appear between the two bytes.
      breakLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else if (b == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x85) {
      breakLength = 2;  // NEL
    } else if (b == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      breakLength = 3;  // LS, PS
    }
    if (breakLength == 0) {
      ++i;
      continue;
    }
    line = text.substr(start_, i - start_);
    start_ = i + breakLength;
    return true;
  }
  line = text.substr(start_);
  done_ = true;
  return true;
}

std::vector<std::string_view> splitLines(std::string_view text, size_t limit) {
  std::vector<std::string_view> lines;
  // The limit is tested before the cursor moves, so nothing after the last wanted line is scanned
  // and a limit of 0 gives no lines.
  LineCursor cursor(text);
  std::string_view line;
  while (lines.size() < limit && cursor.next(line)) lines.push_back(line);
  return lines;
}

std::string_view trimBlanks(std::string_view s) { return trimAscii(s, " \t"); }

std::string_view trimAscii(std::string_view s, std::string_view chars) {
  // The search compares single bytes, so `chars` must be ASCII; the bytes of a longer character
  // would match separately and could split another character.
  size_t begin = s.find_first_not_of(chars);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(chars);
  return s.substr(begin, end - begin + 1);
}

std::string_view trimSpaceAndPunctuation(std::string_view s) {
  return trimWhere(s, [](UChar32 c) { return u_isUWhiteSpace(c) || u_ispunct(c); });
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string lower(std::string_view s) {
  // Per code point with the simple mapping, which equals the full root
  // mapping for everything but U+0130 and the context-dependent final sigma;
  // texts with those (or with broken UTF-8) go through ICU whole.
  std::string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, n, c);
    // Gives up the partial result and starts over, since these cases need more than one code point
    // of output, context or repair.
    if (c < 0 || c == 0x130 || c == 0x3A3) return text::lower(s);
    const UChar32 l = u_tolower(c);
    if (l == c) {
      out.append(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    // Four bytes hold any code point, so the unchecked append fits. The lowercase form may differ
    // in length from the original, so the reserved size is only an estimate.
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, l);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
  }
  return out;
}

std::string upper(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  // Full mapping can lengthen the text, as 'ß' becomes 'SS', so it cannot be done in place like
  // the ASCII case.
  return text::upper(s);
}

std::string capitalizeWords(std::string_view s) {
  icu::UnicodeString u = text::toUnicode(s);
  // With a null iterator ICU finds the word boundaries itself.
  u.toTitle(nullptr, icu::Locale::getGerman());
  return text::toUtf8(u);
}

std::string uppercaseFirst(std::string_view s) {
  if (s.empty()) return std::string();
  size_t end = 0;
  next(s, end);
  // Only the first code point goes through upper, which may return more than one: 'ßa' becomes
  // 'SSa'.
  return upper(s.substr(0, end)) + std::string(s.substr(end));
}

size_t length(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so '€' with its three bytes
    // counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string_view prefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next(s, i);
  return s.substr(0, i);
}

size_t letterCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    if (u_isalpha(next(s, i))) ++n;
  }
  return n;
}

bool hasDecimalDigit(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (u_isdigit(next(s, i))) return true;
  }
  return false;
}

bool startsUppercase(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  UChar32 c = next(s, i);
  // Both tests are needed: 'Ⓐ' has the uppercase property but is no letter.
  return u_isalpha(c) && u_isUUppercase(c);
}

size_t occurrences(std::string_view haystack, std::string_view needle, size_t limit) {
  // An empty needle would never move the search forward.
  if (needle.empty() || haystack.size() < needle.size()) return 0;
  size_t count = 0;
  const char* at = haystack.data();
  const char* end = haystack.data() + haystack.size();
  while (count < limit && static_cast<size_t>(end - at) >= needle.size()) {
    const void* hit = memmem(at, static_cast<size_t>(end - at), needle.data(), needle.size());
    if (hit == nullptr) break;
    ++count;
    at = static_cast<const char*>(hit) + needle.size();
  }
  return count;
}

bool contains(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  // A plain search is quicker on short texts; the two-way search of memmem
  // keeps long ones linear.
  if (haystack.size() < 1024) return haystack.find(needle) != std::string_view::npos;
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

SubstringIndex::SubstringIndex(std::string_view text) : text_(text) {
  if (text.size() < 2 || text.size() > UINT32_MAX) return;
  indexed_ = true;
  bucketStart_.assign(kBuckets + 1, 0);
  const size_t n = text.size() - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Counting sort: each pair is counted one slot too high, so that the running sum below turns the
  // counts into start offsets. For 'abab', 'ab' has bucket 3105 and 'ba' 3135, which gives the
  // offsets 0 and 2 and the positions 0, 2, 1.
  for (size_t i = 0; i < n; ++i) ++bucketStart_[bucket(bytes[i], bytes[i + 1]) + 1];
  for (size_t b = 0; b < kBuckets; ++b) bucketStart_[b + 1] += bucketStart_[b];
  positions_.resize(n);
  // A copy serves as the write cursors, because bucketStart_ must keep the starts for count.
  std::vector<uint32_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    positions_[fill[bucket(bytes[i], bytes[i + 1])]++] = static_cast<uint32_t>(i);
  }
}

size_t SubstringIndex::count(std::string_view needle, size_t limit) const {
  if (!indexed_ || needle.size() < 2) return occurrences(text_, needle, limit);
  const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
  const size_t b = bucket(n[0], n[1]);
  size_t found = 0;
  size_t nextFree = 0;  // occurrences may not overlap
  // Positions ascend within a bucket, so hits come in text order and one nextFree suffices. In
  // 'aaaa' the needle 'aa' hits at 0, skips 1 and hits at 2.
  for (uint32_t k = bucketStart_[b]; k < bucketStart_[b + 1] && found < limit; ++k) {
    const size_t at = positions_[k];
    // The length check also keeps memcmp inside the text.
    if (at < nextFree || at + needle.size() > text_.size()) continue;
    // Compares from the first byte, because different pairs can share a bucket: 'ab' and 'bC' both
    // give 3105.
    if (std::memcmp(text_.data() + at, needle.data(), needle.size()) != 0) continue;
    ++found;
    nextFree = at + needle.size();
  }
  return found;
}

}  // namespace pendro::ruletext
