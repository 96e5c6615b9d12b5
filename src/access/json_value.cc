/*
 * Converts between JSON text and the JSONValue tree, and reads values out of that tree. Decoding
 * first parses the text into a json::Value, which fromJson then copies node by node; encoding
 * walks the tree with write, which appends to one string. Both recursions stop at the first number
 * that is not finite, and decode and encode then return none instead of a partial result. The
 * accessors leave the value unchanged and report a wrong kind as none or a null pointer.
 */
#include "access/json_value.h"

#include <cmath>

#include "base/json.h"

namespace pendro {

namespace {

// Converts a parsed tree; false when a number does not fit a double.
bool fromJson(const json::Value& v, JSONValue& out) {
  switch (v.type()) {
    case json::Value::Type::kNull:
      out = JSONValue::null();
      return true;
    case json::Value::Type::kBool:
      out = JSONValue(v.boolValue());
      return true;
    case json::Value::Type::kNumber: {
      double d = v.doubleValue();
      out = JSONValue(d);
      // A literal too large for a double, such as 1e400, fails here if the parser hands it on as
      // infinity.
      return std::isfinite(d);
    }
    case json::Value::Type::kString:
      out = JSONValue(v.stringValue());
      return true;
    case json::Value::Type::kArray: {
      JSONValue::Array items(v.arrayValue().size());
      for (size_t i = 0; i < items.size(); ++i) {
        if (!fromJson(v.arrayValue()[i], items[i])) return false;
      }
      out = JSONValue(std::move(items));
      return true;
    }
    case json::Value::Type::kObject: {
      JSONValue::Object members;
      for (const auto& [key, value] : v.objectValue()) {
        if (!fromJson(value, members[key])) return false;
      }
      out = JSONValue(std::move(members));
      return true;
    }
  }
  return false;
}

// Whole numbers below 1e15 in magnitude go through int64_t, so 20.0 gives 20; 0.5 and 1e15 go to
// formatDouble. The limit also keeps the cast within the range of int64_t.
bool writeNumber(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  double rounded = std::round(d);  // halves away from zero
  if (rounded == d && std::fabs(d) < 1e15) {
    out += std::to_string(static_cast<int64_t>(d));  // -0.0 becomes 0
  } else {
    out += json::formatDouble(d);
  }
  return true;
}

// On false, `out` still holds the text written so far, for example `[1,` for an array whose second
// item is NaN, so the caller must discard it.
bool write(std::string& out, const JSONValue& v, const JSONValue::WriteOptions& o) {
  switch (v.kind()) {
    case JSONValue::Kind::null:
      out += "null";
      return true;
    case JSONValue::Kind::boolean:
      out += *v.boolPtr() ? "true" : "false";
      return true;
    case JSONValue::Kind::number:
      return writeNumber(out, *v.numberPtr());
    case JSONValue::Kind::string:
      json::appendString(out, *v.stringValue(), o.escapeSlash);
      return true;
    case JSONValue::Kind::array: {
      out += '[';
      bool first = true;
      for (const JSONValue& item : *v.arrayPtr()) {
        if (!first) out += ',';
        first = false;
        if (!write(out, item, o)) return false;
      }
      out += ']';
      return true;
    }
    case JSONValue::Kind::object: {
      // std::map keeps keys in byte order, which is the sorted order; an
      // unsorted writer may use any order, so this one serves both.
      out += '{';
      bool first = true;
      for (const auto& [key, value] : *v.objectValue()) {
        if (!first) out += ',';
        first = false;
        json::appendString(out, key, o.escapeSlash);
        out += ':';
        if (!write(out, value, o)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> JSONValue::stringValue() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  return std::nullopt;
}

std::optional<int64_t> JSONValue::intValue() const {
  if (const auto* d = std::get_if<double>(&v_)) {
    if (!std::isfinite(*d)) return std::nullopt;
    double t = std::trunc(*d);
    // 2^63 is exactly representable; anything at or beyond it overflows.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(t);
  }
  if (const auto* s = std::get_if<std::string>(&v_)) {
    std::string_view text = *s;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate negatively so that INT64_MIN parses too.
    int64_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      int digit = c - '0';
      // The bound is tested before multiplying because signed overflow is undefined. With value at
      // -922337203685477580, a digit 8 passes and yields INT64_MIN, while for a 9 the bound is
      // -922337203685477579 and the text is refused.
      if (value < (INT64_MIN + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    }
    if (!negative) {
      // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus is refused
      // here.
      if (value == INT64_MIN) return std::nullopt;
      value = -value;
    }
    return value;
  }
  return std::nullopt;
}

// The pointer refers into this object's own map, so it is valid only as long as that member
// exists.
const JSONValue* JSONValue::member(std::string_view key) const {
  const Object* o = objectValue();
  if (o == nullptr) return nullptr;
  auto it = o->find(std::string(key));
  return it == o->end() ? nullptr : &it->second;
}

// Returns a copy. A member that is present but null gives a JSONValue of kind null, which differs
// from the none of a missing key.
std::optional<JSONValue> JSONValue::operator[](std::string_view key) const {
  if (const JSONValue* m = member(key)) return *m;
  return std::nullopt;
}

std::optional<JSONValue> JSONValue::decode(std::string_view text, std::string* error) {
  std::optional<json::Value> parsed = json::parse(text, error, 512);
  if (!parsed) return std::nullopt;
  JSONValue v;
  if (!fromJson(*parsed, v)) {
    if (error) *error = "number out of range";
    return std::nullopt;
  }
  return v;
}

std::optional<std::string> JSONValue::encode(WriteOptions options) const {
  std::string out;
  if (!write(out, *this, options)) return std::nullopt;
  return out;
}

}  // namespace pendro
