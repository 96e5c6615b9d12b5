/*
 * Does decimal arithmetic on a 128-bit integer mantissa and a count of fraction digits. Text
 * enters through parse, and computed results are built by fromParts, which strips trailing
 * fraction zeros so that equal values share one form. Sums and comparisons first bring both
 * operands to a common scale with align. Where 38 digits would not hold the scaled operands or a
 * product, the operators work on doubles instead.
 */
#include "base/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace pendro {

namespace {

constexpr int kMaxDigits = 38;

// 10^38 is the largest power of ten an __int128 holds, so n must not exceed kMaxDigits; the
// callers bound it first.
__int128 pow10(int n) {
  __int128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

int digitCount(__int128 v) {
  if (v < 0) v = -v;
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// Divides by 10^n, rounding halves away from zero.
__int128 divRound(__int128 v, int n) {
  if (n <= 0) return v;
  if (n > kMaxDigits) return 0;
  __int128 d = pow10(n);
  __int128 q = v / d;
  __int128 r = v % d;
  // The remainder takes the sign of v, so it is made positive for the half test: -2345 by 10
  // leaves -5, a half, and gives -235.
  if (r < 0) r = -r;
  if (r * 2 >= d) q += v < 0 ? -1 : 1;
  return q;
}

// Brings two decimals to the same scale; false when that would overflow.
bool align(const Decimal& a, const Decimal& b, __int128& ma, __int128& mb, int& scale) {
  scale = std::max(a.scale(), b.scale());
  int da = scale - a.scale();
  int db = scale - b.scale();
  // Checked before multiplying, since the products themselves could overflow. For 1.5 and 0.25 the
  // scale is 2, da is 1, and the mantissas become 150 and 25.
  if (digitCount(a.mantissa()) + da > kMaxDigits || digitCount(b.mantissa()) + db > kMaxDigits) {
    return false;
  }
  ma = a.mantissa() * pow10(da);
  mb = b.mantissa() * pow10(db);
  return true;
}

}  // namespace

Decimal Decimal::fromParts(__int128 mantissa, int scale) {
  Decimal d;
  d.mantissa_ = mantissa;
  d.scale_ = scale;
  return d.normalized();
}

Decimal Decimal::normalized() const {
  Decimal d = *this;
  // 12.50 goes from mantissa 1250, scale 2 to 125, scale 1. At scale 0 the loop stops, so 1000
  // keeps its zeros.
  while (d.scale_ > 0 && d.mantissa_ % 10 == 0) {
    d.mantissa_ /= 10;
    --d.scale_;
  }
  if (d.mantissa_ == 0) d.scale_ = 0;
  return d;
}

std::optional<Decimal> Decimal::parse(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::string digits;
  int fractionDigits = 0;
  bool sawDigit = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    digits += s[i++];
    sawDigit = true;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    bool sawFraction = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      digits += s[i++];
      ++fractionDigits;
      sawFraction = true;
    }
    if (!sawFraction) return std::nullopt;
    sawDigit = true;
  }
  if (!sawDigit) return std::nullopt;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNegative = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Further digits are skipped once the exponent has six, so a long run of them cannot
      // overflow.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  // Drop leading zeros, then keep at most kMaxDigits significant digits.
  size_t first = digits.find_first_not_of('0');
  // Sign and exponent are dropped here, so "-0" is plain zero.
  if (first == std::string::npos) return Decimal();
  digits = digits.substr(first);
  // 1.5E-2 has digits 15, one fraction digit and exponent -2, hence scale 3. 1e3 gives scale -3,
  // which is multiplied out below.
  long scale = fractionDigits - exponent;
  int extra = static_cast<int>(digits.size()) - kMaxDigits;
  bool roundUp = false;
  if (extra > 0) {
    if (scale - extra < 0) return std::nullopt;  // integer part too large
    roundUp = digits[kMaxDigits] >= '5';
    digits.resize(kMaxDigits);
    scale -= extra;
  }
  __int128 m = 0;
  for (char c : digits) m = m * 10 + (c - '0');
  if (roundUp) m += 1;
  if (scale < 0) {
    // The zeros to be appended count as digits: 1e38 would need 39 and is refused.
    if (static_cast<long>(digits.size()) - scale > kMaxDigits) return std::nullopt;
    m *= pow10(static_cast<int>(-scale));
    scale = 0;
  }
  if (scale > 1000) return Decimal();  // vanishingly small: zero
  return fromParts(negative ? -m : m, static_cast<int>(scale));
}

std::optional<Decimal> Decimal::fromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[64];
  // Fifteen digits drop binary noise: the double sum of 0.1 and 0.2 prints as 0.3. Magnitudes from
  // 10^38 up give none, because parse refuses them.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return parse(buf);
}

std::string Decimal::toString() const {
  // Built backwards, least significant digit first.
  __int128 m = mantissa_ < 0 ? -mantissa_ : mantissa_;
  std::string reversed;
  int written = 0;
  // Runs on past the last mantissa digit until one digit stands before the point: 15 with scale 3
  // yields 5, 1, 0, point, 0, which reversed is 0.015.
  do {
    if (scale_ > 0 && written == scale_) reversed += '.';
    reversed += static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
    ++written;
  } while (m > 0 || written <= scale_);
  if (mantissa_ < 0) reversed += '-';
  return std::string(reversed.rbegin(), reversed.rend());
}

double Decimal::toDouble() const {
  std::string s = toString();
  double v = 0;
  // A value too small for a double leaves v at 0.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

Decimal Decimal::rounded(int places) const {
  if (places < 0) places = 0;
  if (scale_ <= places) return *this;
  return fromParts(divRound(mantissa_, scale_ - places), places);
}

std::optional<int64_t> Decimal::toCents() const {
  Decimal r = rounded(2);
  // Any number of 18 digits fits int64_t. 12.5 has mantissa 125 and scale 1, so it counts as four
  // digits and gives 1250.
  if (digitCount(r.mantissa_) + (2 - r.scale_) > 18) return std::nullopt;
  return static_cast<int64_t>(r.mantissa_ * pow10(2 - r.scale_));
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  __int128 ma, mb;
  int scale;
  if (!align(a, b, ma, mb, scale)) {
    // Out of range for exact sums: fall back to the nearest double.
    return Decimal::fromDouble(a.toDouble() + b.toDouble()).value_or(Decimal());
  }
  return Decimal::fromParts(ma + mb, scale);
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + b.negated(); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  // A product has at most as many digits as both factors together, so this test rules out overflow
  // below. 2.5 * 0.19 is 25 * 19 = 475 with scale 3, or 0.475.
  if (digitCount(a.mantissa()) + digitCount(b.mantissa()) > kMaxDigits) {
    return Decimal::fromDouble(a.toDouble() * b.toDouble()).value_or(Decimal());
  }
  return Decimal::fromParts(a.mantissa() * b.mantissa(), a.scale() + b.scale());
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  __int128 ma, mb;
  int scale;
  if (!align(a, b, ma, mb, scale)) {
    double x = a.toDouble(), y = b.toDouble();
    return x < y   ? std::strong_ordering::less
           : x > y ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
  }
  return ma < mb   ? std::strong_ordering::less
         : ma > mb ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

}  // namespace pendro
