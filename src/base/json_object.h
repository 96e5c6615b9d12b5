// Reading the members of one JSON object by the rules of stored records: a
// missing or null optional member is absent; a missing required member or
// any member of the wrong type spoils the whole object.
//
// Errors: none are thrown; ok() tells whether the object read whole. Once it
// is spoilt, every further read gives an empty value.
// Threading: one reader per object, used on one thread.
#ifndef PENDRO_BASE_JSON_OBJECT_H_
#define PENDRO_BASE_JSON_OBJECT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/json.h"

namespace pendro::json {

// The whole number a JSON number names (12, 12.0 and 1.2e1 alike); none for
// anything else, a fraction, or one outside int64_t.
std::optional<int64_t> wholeNumber(const Value& v);
// The decimal a JSON number names, digit for digit; none for anything else.
std::optional<Decimal> decimalNumber(const Value& v);

class ObjectReader {
 public:
  // `object` must outlive the reader; anything but an object is spoilt.
  explicit ObjectReader(const Value& object) : object_(object), ok_(object.isObject()) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  // The member, neither missing nor null; spoils the object when it is.
  const Value* required(std::string_view key);
  // The member when it is there and not null.
  const Value* present(std::string_view key) const;

  std::string string(std::string_view key);
  std::optional<std::string> optString(std::string_view key);
  bool boolean(std::string_view key);
  std::optional<bool> optBool(std::string_view key);
  int64_t integer(std::string_view key);
  std::optional<int64_t> optInteger(std::string_view key);
  Decimal decimal(std::string_view key);
  std::optional<Decimal> optDecimal(std::string_view key);

  // A required member read with `read` (const Value& -> std::optional<T>);
  // T() when it is spoilt.
  template <typename T, typename F>
  T value(std::string_view key, F read) {
    const Value* m = required(key);
    return m != nullptr ? check(read(*m)).value_or(T()) : T();
  }
  // An optional member read with `read`.
  template <typename T, typename F>
  std::optional<T> optValue(std::string_view key, F read) {
    const Value* m = present(key);
    return m != nullptr ? check(read(*m)) : std::nullopt;
  }
  // A required array whose elements all read with `read`.
  template <typename T, typename F>
  std::vector<T> array(std::string_view key, F read) {
    const Value* m = required(key);
    if (m != nullptr && !m->isArray()) ok_ = false;
    if (!ok_) return {};
    std::vector<T> out;
    for (const Value& item : m->arrayValue()) {
      std::optional<T> t = read(item);
      if (!t) {
        ok_ = false;
        return {};
      }
      out.push_back(std::move(*t));
    }
    return out;
  }
  // `t`, spoiling the object when it is empty.
  template <typename T>
  std::optional<T> check(std::optional<T> t) {
    if (!t) ok_ = false;
    return ok_ ? t : std::nullopt;
  }

 private:
  const Value& object_;
  bool ok_;
};

}  // namespace pendro::json

#endif  // PENDRO_BASE_JSON_OBJECT_H_
