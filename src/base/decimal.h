// An exact decimal number: a signed integer mantissa of up to 38 digits and
// a count of fraction digits. Amounts read from a record are written back
// with the same digits; no binary floating point is involved.
#ifndef PENDRO_BASE_DECIMAL_H_
#define PENDRO_BASE_DECIMAL_H_

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pendro {

class Decimal {
 public:
  Decimal() = default;                          // zero
  Decimal(int64_t value) : mantissa_(value) {}  // NOLINT: integers convert implicitly

  // Parses a number in JSON syntax, also accepting a leading "+" and a
  // missing integer part (".5"): "-12.50", "1e3", "0.1". None for anything
  // else or a value beyond 38 significant integer digits; fraction digits
  // beyond 38 significant digits are rounded away.
  static std::optional<Decimal> parse(std::string_view text);
  // The decimal nearest to `value` with at most 15 significant digits, the
  // precision a double carries reliably. None for NaN and infinities.
  static std::optional<Decimal> fromDouble(double value);
  // mantissa * 10^-scale, scale >= 0.
  static Decimal fromParts(__int128 mantissa, int scale);

  // Shortest plain form: no exponent, no trailing fraction zeros, "0" for
  // zero ("-12.5", "1000", "0.1").
  std::string toString() const;
  double toDouble() const;

  // Rounded to `places` fraction digits, halves away from zero.
  Decimal rounded(int places) const;

  bool isZero() const { return mantissa_ == 0; }
  bool isNegative() const { return mantissa_ < 0; }
  Decimal negated() const { return fromParts(-mantissa_, scale_); }
  Decimal abs() const { return isNegative() ? negated() : *this; }
  // Whole units towards zero, and the value in hundredths rounded half away
  // from zero (None when it does not fit 64 bits).
  std::optional<int64_t> toCents() const;

  __int128 mantissa() const { return mantissa_; }
  int scale() const { return scale_; }

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  Decimal normalized() const;

  __int128 mantissa_ = 0;
  int scale_ = 0;  // number of fraction digits
};

}  // namespace pendro

#endif  // PENDRO_BASE_DECIMAL_H_
