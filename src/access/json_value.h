// The dynamic JSON value of the access service: tool arguments, tool
// schemas, JSON-RPC requests and replies. Six cases and no integer case:
// every number is a double.
#ifndef PENDRO_ACCESS_JSON_VALUE_H_
#define PENDRO_ACCESS_JSON_VALUE_H_

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pendro {

class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue>;
  enum class Kind { boolean, number, string, array, object, null };

  JSONValue() : v_(Null{}) {}                           // null
  JSONValue(bool b) : v_(b) {}                          // NOLINT
  JSONValue(int i) : v_(static_cast<double>(i)) {}      // NOLINT
  JSONValue(int64_t i) : v_(static_cast<double>(i)) {}  // NOLINT
  JSONValue(double d) : v_(d) {}                        // NOLINT
  JSONValue(const char* s) : v_(std::string(s)) {}      // NOLINT
  JSONValue(std::string s) : v_(std::move(s)) {}        // NOLINT
  JSONValue(Array a) : v_(std::move(a)) {}              // NOLINT
  JSONValue(Object o) : v_(std::move(o)) {}             // NOLINT
  static JSONValue null() { return JSONValue(); }
  static JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue(Object(members));
  }
  static JSONValue array(std::initializer_list<JSONValue> items) { return JSONValue(Array(items)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  const bool* boolPtr() const { return std::get_if<bool>(&v_); }
  const double* numberPtr() const { return std::get_if<double>(&v_); }
  const Array* arrayPtr() const { return std::get_if<Array>(&v_); }

  // The text of a string; none for every other case.
  std::optional<std::string> stringValue() const;
  // A string parsed as a decimal 64-bit integer (optional sign, digits,
  // nothing else), or a number truncated toward zero; none otherwise,
  // also for numbers outside the 64-bit range.
  std::optional<int64_t> intValue() const;
  // The members of an object; null for every other case.
  const Object* objectValue() const { return std::get_if<Object>(&v_); }
  // Member `key` of an object; none when missing or not an object.
  std::optional<JSONValue> operator[](std::string_view key) const;
  const JSONValue* member(std::string_view key) const;

  friend bool operator==(const JSONValue&, const JSONValue&) = default;

  // Reads one JSON text. Fails on malformed input, nesting deeper than 512
  // levels and numbers too large for a double.
  static std::optional<JSONValue> decode(std::string_view text, std::string* error = nullptr);

  struct WriteOptions {
    bool sortKeys = true;
    bool escapeSlash = false;
  };
  // Compact JSON. Integral numbers below 1e15 in magnitude are written as
  // integers (minus zero as 0). None when a number is not finite.
  std::optional<std::string> encode(WriteOptions options) const;

 private:
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  // Order matches Kind.
  std::variant<bool, double, std::string, Array, Object, Null> v_;
};

}  // namespace pendro

#endif  // PENDRO_ACCESS_JSON_VALUE_H_
