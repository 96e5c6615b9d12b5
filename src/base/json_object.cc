/*
 * Reads typed members from a JSON object and gathers all failures in one flag, ok_. Every getter
 * goes through required or present, which return null once the flag is down, so a caller can read
 * all members in a row and test ok() once at the end.
 */
#include "base/json_object.h"

namespace pendro::json {

std::optional<int64_t> wholeNumber(const Value& v) {
  if (!v.isNumber()) return std::nullopt;
  if (auto i = v.int64Value()) return i;
  // 12.0 or 1.2e1 still name a whole number.
  std::optional<Decimal> d = v.decimalValue();
  // Decimal strips trailing fraction zeros, so a scale other than 0 means a real fraction: 12.0
  // becomes 12 with scale 0, 12.5 keeps scale 1.
  if (!d || d->scale() != 0) return std::nullopt;
  __int128 m = d->mantissa();
  // Compared in 128 bits, before the cast could lose high bits.
  if (m > INT64_MAX || m < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(m);
}

std::optional<Decimal> decimalNumber(const Value& v) {
  if (!v.isNumber()) return std::nullopt;
  return v.decimalValue();
}

const Value* ObjectReader::required(std::string_view key) {
  const Value* m = present(key);
  if (m == nullptr) ok_ = false;
  return ok_ ? m : nullptr;
}

const Value* ObjectReader::present(std::string_view key) const {
  const Value* m = ok_ ? object_.find(key) : nullptr;
  return m != nullptr && !m->isNull() ? m : nullptr;
}

std::string ObjectReader::string(std::string_view key) {
  const Value* m = required(key);
  if (m != nullptr && !m->isString()) ok_ = false;
  // ok_ implies that m is set, because required clears the flag when it finds nothing.
  return ok_ ? m->stringValue() : std::string();
}

std::optional<std::string> ObjectReader::optString(std::string_view key) {
  const Value* m = present(key);
  if (m == nullptr) return std::nullopt;
  // A wrong type is no absence: it spoils the object even for an optional member.
  if (!m->isString()) ok_ = false;
  return ok_ ? std::optional(m->stringValue()) : std::nullopt;
}

bool ObjectReader::boolean(std::string_view key) {
  const Value* m = required(key);
  if (m != nullptr && !m->isBool()) ok_ = false;
  return ok_ && m->boolValue();
}

std::optional<bool> ObjectReader::optBool(std::string_view key) {
  const Value* m = present(key);
  if (m == nullptr) return std::nullopt;
  if (!m->isBool()) ok_ = false;
  return ok_ ? std::optional(m->boolValue()) : std::nullopt;
}

int64_t ObjectReader::integer(std::string_view key) { return value<int64_t>(key, wholeNumber); }

std::optional<int64_t> ObjectReader::optInteger(std::string_view key) {
  return optValue<int64_t>(key, wholeNumber);
}

Decimal ObjectReader::decimal(std::string_view key) { return value<Decimal>(key, decimalNumber); }

std::optional<Decimal> ObjectReader::optDecimal(std::string_view key) {
  return optValue<Decimal>(key, decimalNumber);
}

}  // namespace pendro::json
