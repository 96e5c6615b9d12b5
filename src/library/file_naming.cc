/*
 * Builds, cleans, compares and takes apart file names by string work alone, without looking at a
 * folder. Names come and go as UTF-8; where single characters matter they are handled as ICU
 * strings in between. The functions depend on each other's formats: isDefaultName() has to accept
 * what defaultName() writes, and stemOf() takes off the ".pdf" that candidateFilename() adds. The
 * overloads without a time zone pass on the machine's. The only state kept between calls is the
 * compiled patterns, built on first use.
 */
#include "library/file_naming.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/regex.h"
#include "base/text.h"

namespace pendro::naming {

namespace {

constexpr int32_t kMaximumStemLength = 120;  // user-perceived characters

// The tab is named apart because Unicode classes it as a control character, not as a space. The
// space class also takes in the no-break space and the em space.
bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isBlankOrLineBreak(UChar32 c) {
  int8_t type = u_charType(c);
  return isBlank(c) || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
         (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

template <typename Predicate>
icu::UnicodeString trimmed(const icu::UnicodeString& s, Predicate strip) {
  // Both ends move by whole code points, so a surrogate pair is never split. If everything is
  // stripped, begin meets end and the result is empty.
  int32_t begin = 0, end = s.length();
  while (begin < end && strip(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
  while (end > begin) {
    int32_t last = s.moveIndex32(end, -1);
    if (!strip(s.char32At(last))) break;
    end = last;
  }
  return icu::UnicodeString(s, begin, end - begin);
}

// The first `count` grapheme clusters of `s`.
icu::UnicodeString prefixCharacters(const icu::UnicodeString& s, int32_t count) {
  if (s.countChar32() <= count) return s;  // a cluster holds one code point at least
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator the cut falls after `count` code points. That still keeps to the
  // limit but may separate a letter from its combining mark.
  if (U_FAILURE(status)) return icu::UnicodeString(s, 0, s.moveIndex32(0, count));
  it->setText(s);
  int32_t end = it->first();
  for (int32_t i = 0; i < count; ++i) {
    int32_t next = it->next();
    // With fewer clusters than `count`, end stays at the last boundary found, which is the end of
    // the string.
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  return icu::UnicodeString(s, 0, end);
}

bool endsWithPdfExtension(const icu::UnicodeString& s) {
  if (s.length() < 4) return false;
  icu::UnicodeString tail(s, s.length() - 4, 4);
  return tail.toLower(icu::Locale::getRoot()) == icu::UnicodeString(u".pdf");
}

// Whether `s` starts with `prefix` as whole characters: the prefix does not
// end inside a character (no combining mark joins its last letter).
bool startsWithCharacters(std::string_view s, std::string_view prefix) {
  if (!text::startsWith(s, prefix)) return false;
  // Must come before the look at the next character, since here there is none.
  if (s.size() == prefix.size()) return true;
  icu::UnicodeString rest = text::toUnicode(s.substr(prefix.size()));
  // If "Rechnung" is followed by U+0308, the mark belongs to the "g", so the title does not start
  // with that label and must not be cut there.
  int32_t gcb = u_getIntPropertyValue(rest.char32At(0), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK;
}

std::string_view categoryLabel(DocumentCategory c) {
  return c == DocumentCategory::other ? "Dokument" : label(c);
}

}  // namespace

std::string defaultName(Date date) { return defaultName(date, dates::machineTimeZone()); }

std::string defaultName(Date date, std::string_view timeZone) {
  // The time has dots because sanitized() would turn colons into hyphens. The fixed locale keeps
  // the form independent of the machine's language; a change here needs one in isDefaultName().
  return "Scan " + dates::format(date, "yyyy-MM-dd HH.mm.ss", timeZone, "en_US_POSIX");
}

bool isDefaultName(std::string_view stem) {
  if (!text::startsWith(stem, "Scan")) return false;  // most names; spares the patterns
  // In "Scan 2024-05-01 14.03 17" the 17 is a collision number: seconds follow a dot, the number a
  // blank.
  static const Regex kCurrent(R"(^Scan \d{4}-\d{2}-\d{2} \d{2}\.\d{2}(\.\d{2})?( \d+)?$)");
  static const Regex kOlder(R"(^Scan_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}$)");
  return kCurrent.fullMatch(stem) || kOlder.fullMatch(stem);
}

std::string folded(std::string_view filename) {
  // ASCII text is unchanged by NFC, so this shortcut gives the same result as the full path. The
  // cast is needed because char may be signed, which would make bytes from 0x80 negative.
  bool ascii = std::all_of(filename.begin(), filename.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(filename);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return text::lower(text::nfc(filename));
}

bool sameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  // ASCII is composed already: unequal stays unequal.
  if (ascii(a) && ascii(b)) return false;
  // Both names have to be ASCII for the shortcut above: the Kelvin sign U+212A, for one, composes
  // to a plain "K".
  return text::nfc(a) == text::nfc(b);
}

std::string candidateFilename(std::string_view stem, int n, std::string_view extension) {
  return std::string(stem) + (n <= 1 ? "" : " " + std::to_string(n)) + std::string(extension);
}

std::string sanitized(std::string_view name) {
  icu::UnicodeString in = text::toUnicode(name);
  icu::UnicodeString s;
  for (int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1)) {
    UChar32 c = in.char32At(i);
    if (c == '/' || c == ':') {
      s.append(static_cast<UChar>('-'));
      continue;
    }
    if (text::isControlOrFormat(c)) continue;
    s.append(c);
  }
  // Only one extension is taken off, and before trimming, so a blank after ".pdf" protects it.
  if (endsWithPdfExtension(s)) s.truncate(s.length() - 4);
  s = trimmed(s, isBlankOrLineBreak);
  int32_t dots = 0;
  while (dots < s.length() && s.charAt(dots) == '.') ++dots;
  s.remove(0, dots);
  // Cutting comes after the removals, so only characters that stay count towards the limit. The
  // cut can leave a blank at the end, hence the second trimming: 119 letters, two blanks and "yz"
  // end as 119 letters.
  s = prefixCharacters(s, kMaximumStemLength);
  s = trimmed(s, isBlank);
  return text::toUtf8(s);
}

std::string datedName(std::string_view name, const DocumentInsight& insight, Date scannedAt) {
  return datedName(name, insight, scannedAt, dates::machineTimeZone());
}

std::string datedName(std::string_view name, const DocumentInsight& insight, Date scannedAt,
                      std::string_view timeZone) {
  static const Regex kDate(R"(\d{4}-\d{2}(-\d{2})?)");
  // An empty name stays empty instead of becoming a bare date. A year and month anywhere in the
  // name are enough to count as a date.
  if (name.empty() || insight.documentDate || kDate.search(name)) return std::string(name);
  return std::string(name) + " " + dates::format(scannedAt, "yyyy-MM-dd", timeZone, "en_US_POSIX");
}

std::string retitled(std::string_view title, DocumentCategory from, DocumentCategory to) {
  std::string_view oldLabel = categoryLabel(from);
  std::string newLabel(categoryLabel(to));
  // Tested before the case of `other`, so "Rechnung Telekom" becomes "Dokument Telekom" while a
  // bare "Telekom" stays as it is. The label need not end at a word boundary.
  if (startsWithCharacters(title, oldLabel))
    return newLabel + std::string(title.substr(oldLabel.size()));
  if (to == DocumentCategory::other) return std::string(title);
  return newLabel + " " + std::string(title);
}

bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string stemOf(std::string_view filename) {
  // A name that is nothing but ".pdf" fails the length test and goes to the fallback, which treats
  // a leading dot as part of the stem and returns it whole. The comparison is case-sensitive, so
  // ".PDF" is also left to the fallback.
  if (filename.size() > 4 && filename.substr(filename.size() - 4) == ".pdf")
    return std::string(filename.substr(0, filename.size() - 4));
  return std::filesystem::path(filename).stem().string();
}

}  // namespace pendro::naming
