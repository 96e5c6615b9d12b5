// A small JSON document model with its own reader and writer. Numbers keep
// the exact text they were read with, so decimal amounts survive a round
// trip digit for digit; objects keep their member order.
#ifndef PENDRO_BASE_JSON_H_
#define PENDRO_BASE_JSON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.h"

namespace pendro::json {

class Value {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;  // null
  static Value null() { return Value(); }
  static Value boolean(bool b);
  // `raw` must be a JSON number; the writer copies it as it is.
  static Value numberText(std::string raw);
  static Value number(double d);
  static Value integer(int64_t i);
  static Value decimal(const Decimal& d);
  static Value string(std::string s);
  static Value array(Array items = {});
  static Value object(Object members = {});

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }
  bool isBool() const { return type_ == Type::kBool; }
  bool isNumber() const { return type_ == Type::kNumber; }
  bool isString() const { return type_ == Type::kString; }
  bool isArray() const { return type_ == Type::kArray; }
  bool isObject() const { return type_ == Type::kObject; }

  bool boolValue() const { return bool_; }
  // The number's text as read or written ("12.50", "1e3").
  const std::string& numberText() const { return text_; }
  double doubleValue() const;
  // The number as a 64-bit integer when it is written as one (no fraction,
  // no exponent) and fits; none otherwise.
  std::optional<int64_t> int64Value() const;
  std::optional<Decimal> decimalValue() const;
  const std::string& stringValue() const { return text_; }
  const Array& arrayValue() const { return array_; }
  Array& arrayValue() { return array_; }
  const Object& objectValue() const { return object_; }
  Object& objectValue() { return object_; }

  // Member lookup in an object (the last of duplicate keys wins); null for
  // a missing member or a non-object.
  const Value* find(std::string_view key) const;
  // Appends a member (no check for duplicates).
  void set(std::string key, Value value);

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;  // number text or string content
  Array array_;
  Object object_;
};

// Parses one JSON text (RFC 8259; white space around the value allowed).
// Fails on invalid UTF-8, lone surrogate escapes, trailing garbage, and
// nesting deeper than `maxDepth`. `error` receives a short description.
std::optional<Value> parse(std::string_view text, std::string* error = nullptr,
                           size_t maxDepth = 512);

struct WriteOptions {
  bool sortKeys = false;     // members in byte order of their keys
  bool escapeSlash = false;  // "/" written as "\/"
};

// Compact JSON: no blanks, no line breaks.
std::string write(const Value& value, WriteOptions options = {});
void appendString(std::string& out, std::string_view s, bool escapeSlash);
// The character a one-letter escape stands for ('n' gives a line feed), or
// none for 'u' and letters that are no escape.
std::optional<char> simpleEscape(char letter);
// Shortest text that reads back as the same double ("2.5", "1e+15").
std::string formatDouble(double d);

}  // namespace pendro::json

#endif  // PENDRO_BASE_JSON_H_
