#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isControlOrFormat(UChar32 c) {
  const int8_t type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > n) return false;
    uint32_t c = b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
    if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

std::string validUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return toUtf8(toUnicode(bytes));
}

size_t completeUtf8Length(std::string_view bytes) {
  // The last character begins at most three bytes before the end.
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return length > back ? n - back : n;
  }
  return n;
}

namespace {

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The code points below U+10000 that are in NFC whatever stands around
// them (quick check "yes", combining class 0), one bit each, from ICU's
// tables. A text of such code points only is in NFC: the normalisation's
// own quick check.
const std::vector<uint64_t>& composedEverywhere() {
  static const std::vector<uint64_t> bits = [] {
    std::vector<uint64_t> b(0x10000 / 64, 0);
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES &&
          u_getCombiningClass(c) == 0) {
        b[static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
      }
    }
    return b;
  }();
  return bits;
}

// Whether `s` is well-formed UTF-8 of such code points only; false does not
// mean that it is not in NFC.
bool isPlainlyComposed(std::string_view s) {
  const std::vector<uint64_t>& bits = composedEverywhere();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      // Runs of ASCII, eight bytes at a time.
      uint64_t w;
      while (i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0)) i += 8;
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    uint32_t c;
    if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      c = (p[i] & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu);
      i += 2;
    } else if (p[i] >= 0xE0 && p[i] <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      c = (p[i] & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return false;
      i += 3;
    } else {
      return false;  // four bytes, or not UTF-8: left to ICU
    }
    if ((bits[c / 64] >> (c % 64) & 1) == 0) return false;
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
  if (isPlainlyComposed(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  return normalize(s, icu::Normalizer2::getNFCInstance(status));
}

std::string nfkc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  return normalize(s, icu::Normalizer2::getNFKCInstance(status));
}

namespace {

std::string icuLower(std::string_view s) {
  icu::UnicodeString u = toUnicode(s);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

// The lower case of a two-byte character, as UTF-8.
struct LowerCase {
  char bytes[4];
  uint8_t size;
};

// Lower case of every two-byte UTF-8 character (U+0080 to U+07FF), computed
// once with ICU's full case mapping. Apart from the capital sigma, whose
// lower case depends on its neighbours, these mappings need no context;
// none is longer than three bytes (U+0130 gives "i" and a combining dot).
const std::vector<LowerCase>& twoByteLower() {
  static const std::vector<LowerCase> table = [] {
    std::vector<LowerCase> t(0x800);
    for (UChar32 c = 0x80; c < 0x800; ++c) {
      icu::UnicodeString u(c);
      u.toLower(icu::Locale::getRoot());
      const std::string lowered = toUtf8(u);
      LowerCase& entry = t[static_cast<size_t>(c)];
      entry.size = static_cast<uint8_t>(std::min<size_t>(lowered.size(), sizeof entry.bytes));
      std::memcpy(entry.bytes, lowered.data(), entry.size);
    }
    return t;
  }();
  return table;
}

// Lowers the ASCII letters of eight ASCII bytes at once: a byte from 'A' to
// 'Z' gets the bit 0x20. No byte carries into the next, as none is above
// 0x7F.
uint64_t lowerAscii(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t atLeastA = w + (0x80 - 'A') * kOnes;
  const uint64_t aboveZ = w + (0x80 - 'Z' - 1) * kOnes;
  return w | ((atLeastA & ~aboveZ & 0x80 * kOnes) >> 2);
}

}  // namespace

std::string lower(std::string_view s) {
  const auto& table = twoByteLower();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  // No character's lower case takes more than half as many bytes again.
  std::string out(n + n / 2 + 4, '\0');
  char* dst = out.data();
  size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time, then byte by byte.
    for (uint64_t w; i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0);
         i += 8, dst += 8) {
      w = lowerAscii(w);
      std::memcpy(dst, &w, 8);
    }
    for (; i < n && p[i] < 0x80; ++i)
      *dst++ = static_cast<char>(p[i] + (p[i] >= 'A' && p[i] <= 'Z' ? 32 : 0));
    if (i >= n) break;
    // Bytes that are no UTF-8, and the capital sigma (CE A3), which needs
    // its neighbours, are left to ICU.
    if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      if (p[i] == 0xCE && p[i + 1] == 0xA3) return icuLower(s);
      const LowerCase& l = table[static_cast<size_t>((p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F))];
      std::memcpy(dst, l.bytes, sizeof l.bytes);
      dst += l.size;
      i += 2;
      continue;
    }
    // From U+0800 on, the full lower-case mapping of a character is its
    // simple one (the special mappings without context all lie below).
    UChar32 c;
    int32_t at = static_cast<int32_t>(i);
    U8_NEXT(p, at, static_cast<int32_t>(n), c);
    if (c < 0x800) return icuLower(s);  // not UTF-8
    i = static_cast<size_t>(at);
    const UChar32 l = u_tolower(c);
    int32_t written = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(dst), written, l);
    dst += written;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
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
