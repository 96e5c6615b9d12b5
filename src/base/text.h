// Unicode helpers over ICU for UTF-8 strings: normalisation, case mapping,
// conversion to and from UTF-16, and small string utilities.
#ifndef PENDRO_BASE_TEXT_H_
#define PENDRO_BASE_TEXT_H_

#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

namespace pendro::text {

// Conversions. Invalid UTF-8 sequences become U+FFFD.
icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& s);
std::u16string toU16(std::string_view utf8);
std::string fromU16(std::u16string_view s);

// Appends the UTF-8 form of code point `c` (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// Whether `c` is a control or format character (general category Cc or
// Cf): invisible, or moving the cursor, when a name holding it is shown.
bool isControlOrFormat(UChar32 c);

// Whether `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);
// `bytes` with every ill-formed UTF-8 sequence turned into U+FFFD; valid
// text comes back as it is.
std::string validUtf8(std::string_view bytes);
// The length of `bytes` without a sequence cut off at its end, for text read
// only up to a limit: the end of the last whole character.
size_t completeUtf8Length(std::string_view bytes);

// Unicode canonical composition (NFC) and compatibility composition (NFKC).
std::string nfc(std::string_view s);
std::string nfkc(std::string_view s);

// Full Unicode case mapping, locale-independent (root locale).
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// Trims Unicode white space (and line breaks) at both ends.
std::string trim(std::string_view s);

// Splits at every occurrence of `separator`; keeps empty pieces.
std::vector<std::string> split(std::string_view s, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Number of UTF-16 code units / Unicode scalar values in `s`.
size_t utf16Length(std::string_view s);
size_t codePointCount(std::string_view s);

// The first `n` code points of `s` (all of it when shorter).
std::string prefixCodePoints(std::string_view s, size_t n);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);

// Replaces every occurrence of `from` by `to`.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace pendro::text

#endif  // PENDRO_BASE_TEXT_H_
