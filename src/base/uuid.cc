/*
 * Computes SHA-256 digests and makes 16-byte identifiers from a digest, from text or from random
 * bytes. The ways of making one end in the same byte array, most significant byte first, and
 * toString() relies on format() to write it out.
 */
#include "base/uuid.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

namespace pendro {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string sha256Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (uint8_t b : sha256(bytes)) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// The marks overwrite six bits of the digest: with version8, a byte 6 of CF becomes 8F and a byte
// 8 of 41 becomes 81.
Uuid Uuid::fromDigest(const std::array<uint8_t, 32>& digest, Mark mark) {
  std::array<uint8_t, 16> bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  if (mark == Mark::version8) {
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x80);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // the standard variant
  }
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view s) {
  // With the length settled, s[i + 1] stays in range. Each group has an even number of digits, so
  // a pair never straddles a dash, and the 32 digits fill the 16 bytes exactly.
  if (s.size() != 36) return std::nullopt;
  std::array<uint8_t, 16> bytes{};
  size_t b = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return Uuid(bytes);
}

Uuid Uuid::random() {
  std::array<uint8_t, 16> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

void Uuid::format(char* out) const {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kHex[bytes_[i] >> 4];
    *out++ = kHex[bytes_[i] & 0xF];
  }
}

std::string Uuid::toString() const {
  // format() writes exactly 36 characters and no terminator, so the string must have its full size
  // first.
  std::string out(36, '\0');
  format(out.data());
  return out;
}

}  // namespace pendro
