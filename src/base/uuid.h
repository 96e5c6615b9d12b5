// 128-bit identifiers written in the standard 8-4-4-4-12 upper-case form,
// and the SHA-256 digest they can be derived from.
#ifndef PENDRO_BASE_UUID_H_
#define PENDRO_BASE_UUID_H_

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pendro {

std::array<uint8_t, 32> sha256(std::string_view bytes);
// The same digest in lower-case hex (64 characters).
std::string sha256Hex(std::string_view bytes);

class Uuid {
 public:
  Uuid() = default;  // all zero
  explicit Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Reads the 36-character form, hex digits in either case.
  static std::optional<Uuid> parse(std::string_view text);
  // A new random (version 4) identifier.
  static Uuid random();

  // How an identifier taken from a digest is marked.
  enum class Mark {
    none,      // the digest's bytes as they are
    version8,  // the version and variant bits of a version 8 (own-made) one
  };
  // The identifier of the first 16 bytes of a SHA-256 `digest`: the same
  // content always gets the same one.
  static Uuid fromDigest(const std::array<uint8_t, 32>& digest, Mark mark);

  // Upper-case 8-4-4-4-12 form.
  std::string toString() const;
  // The same 36 characters written to `out` (no terminating zero): for
  // names built at every file of a folder, without an allocation each.
  void format(char* out) const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace pendro

template <>
struct std::hash<pendro::Uuid> {
  size_t operator()(const pendro::Uuid& u) const noexcept {
    size_t h = 0;
    for (uint8_t b : u.bytes()) h = h * 131 + b;
    return h;
  }
};

#endif  // PENDRO_BASE_UUID_H_
