#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace pendro::text {

icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::u16string toU16(std::string_view utf8) {
  icu::UnicodeString u = toUnicode(utf8);
  return std::u16string(u.getBuffer(), u.getBuffer() + u.length());
}

std::string fromU16(std::u16string_view s) {
  return toUtf8(icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())));
}

bool isValidUtf8(std::string_view bytes) {
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

namespace {

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Works on the UTF-8 bytes directly; text that is already normalised (the
// common case) is only checked, not converted.
std::string normalize(std::string_view s, const icu::Normalizer2* norm) {
  if (norm == nullptr || isAscii(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
  if (isValidUtf8(s) && norm->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
    return std::string(s);
  }
  status = U_ZERO_ERROR;
  icu::UnicodeString out = norm->normalize(toUnicode(s), status);
  if (U_FAILURE(status)) return toUtf8(toUnicode(s));
  return toUtf8(out);
}

}  // namespace

std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  return normalize(s, icu::Normalizer2::getNFCInstance(status));
}

std::string nfkc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  return normalize(s, icu::Normalizer2::getNFKCInstance(status));
}

std::string lower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  if (!isValidUtf8(s)) {
    icu::UnicodeString u = toUnicode(s);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
  }
  // Case mapping straight on UTF-8 (root locale), without a UTF-16 detour.
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  std::string out(s.size() + 16, '\0');
  status = U_ZERO_ERROR;
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                   static_cast<int32_t>(s.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                             static_cast<int32_t>(s.size()), &status);
  }
  ucasemap_close(map);
  if (U_FAILURE(status)) {
    icu::UnicodeString u = toUnicode(s);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string upper(std::string_view s) {
  icu::UnicodeString u = toUnicode(s);
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string trim(std::string_view s) {
  icu::UnicodeString u = toUnicode(s);
  int32_t start = 0;
  int32_t end = u.length();
  while (start < end) {
    UChar32 c = u.char32At(start);
    if (!u_isUWhiteSpace(c)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    UChar32 c = u.char32At(end - 1);
    if (!u_isUWhiteSpace(c)) break;
    end -= U16_LENGTH(c);
  }
  return toUtf8(u.tempSubStringBetween(start, end));
}

std::vector<std::string> split(std::string_view s, std::string_view separator) {
  std::vector<std::string> parts;
  if (separator.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  size_t start = 0;
  while (true) {
    size_t pos = s.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + separator.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

size_t utf16Length(std::string_view s) { return static_cast<size_t>(toUnicode(s).length()); }

size_t codePointCount(std::string_view s) {
  return static_cast<size_t>(toUnicode(s).countChar32());
}

std::string prefixCodePoints(std::string_view s, size_t n) {
  icu::UnicodeString u = toUnicode(s);
  int32_t end = u.moveIndex32(0, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)));
  return toUtf8(u.tempSubStringBetween(0, end));
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace pendro::text
