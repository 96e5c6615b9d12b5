/*
 * Reads JSON text into a tree of Value objects and writes such a tree back as compact text. parse
 * runs a recursive-descent Parser that walks the input once and stops at the first error; write
 * recurses over the tree with writeValue. A number stays the text it was read as and is converted
 * only when one of the numeric getters is called. Strings are decoded on reading and escaped again
 * by appendString.
 */
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text.h"

namespace pendro::json {

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::kBool;
  v.bool_ = b;
  return v;
}

Value Value::numberText(std::string raw) {
  Value v;
  // Numbers and strings share text_, so type_ alone decides whether the writer adds quotes. The
  // raw text is not checked here.
  v.type_ = Type::kNumber;
  v.text_ = std::move(raw);
  return v;
}

Value Value::number(double d) { return numberText(formatDouble(d)); }
Value Value::integer(int64_t i) { return numberText(std::to_string(i)); }
Value Value::decimal(const Decimal& d) { return numberText(d.toString()); }

Value Value::string(std::string s) {
  Value v;
  v.type_ = Type::kString;
  v.text_ = std::move(s);
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.type_ = Type::kArray;
  v.array_ = std::move(items);
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.type_ = Type::kObject;
  v.object_ = std::move(members);
  return v;
}

// The type is not checked: a null or a bool has an empty text and gives 0.
double Value::doubleValue() const {
  double d = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves d alone on overflow; mirror strtod.
    bool negative = !text_.empty() && text_[0] == '-';
    // from_chars reports too large and too small with the same code, so a minus sign in the
    // exponent decides: 1e-400 gives 0.0, -1e400 gives minus infinity.
    size_t e = text_.find_first_of("eE");
    bool tiny = e != std::string::npos && text_.find('-', e) != std::string::npos;
    d = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  (void)ptr;
  return d;
}

std::optional<int64_t> Value::int64Value() const {
  if (type_ != Type::kNumber) return std::nullopt;
  if (text_.find_first_of(".eE") != std::string::npos) return std::nullopt;
  int64_t i = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), i);
  // The end pointer must reach the end of the text, or a number followed by other characters would
  // pass. 9223372036854775808 is one above the range and gives none through ec.
  if (ec != std::errc() || ptr != text_.data() + text_.size()) return std::nullopt;
  return i;
}

std::optional<Decimal> Value::decimalValue() const {
  if (type_ != Type::kNumber) return std::nullopt;
  return Decimal::parse(text_);
}

const Value* Value::find(std::string_view key) const {
  if (type_ != Type::kObject) return nullptr;
  // Searching from the back makes the last duplicate win: {"a":1,"a":2} finds 2. The pointer
  // refers into object_, so a later set may leave it dangling.
  for (auto it = object_.rbegin(); it != object_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// Leaves type_ unchanged, so call it on an object: on any other type neither find nor the writer
// looks at the member.
void Value::set(std::string key, Value value) {
  object_.emplace_back(std::move(key), std::move(value));
}

namespace {

// Each reading function starts with pos_ on the first character of its item and leaves it just
// behind the last. Failure is recorded by fail() and passed up as an empty optional or false, and
// callers return at once, so pos_ still marks the place when run() builds the message.
class Parser {
 public:
  Parser(std::string_view text, size_t maxDepth) : s_(text), maxDepth_(maxDepth) {}

  std::optional<Value> run(std::string* error) {
    skipSpace();
    std::optional<Value> v = value(0);
    if (v) {
      skipSpace();
      if (pos_ != s_.size()) fail("trailing characters");
    }
    // Tests error_ rather than v, because trailing characters are found after a value was read. "1
    // x" reports them at offset 2.
    if (!error_.empty()) {
      if (error) *error = error_ + " at offset " + std::to_string(pos_);
      return std::nullopt;
    }
    return v;
  }

 private:
  void fail(const char* message) {
    // The first message is kept, as it is the one closest to the cause.
    if (error_.empty()) error_ = message;
  }
  bool ok() const { return error_.empty(); }

  void skipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // substr cuts off at the end of the input, so a truncated word such as "tru" compares unequal
    // instead of reading past it.
    if (s_.substr(pos_, word.size()) != word) {
      fail("invalid literal");
      return false;
    }
    pos_ += word.size();
    return true;
  }

  std::optional<Value> value(size_t depth) {
    // Bounds the recursion and with it the stack. The outermost value has depth 0 and each element
    // or member one more, scalars included: with a limit of 1, [[]] passes but the 1 in [[1]] is
    // at depth 2 and fails.
    if (depth > maxDepth_) {
      fail("nesting too deep");
      return std::nullopt;
    }
    if (pos_ >= s_.size()) {
      fail("unexpected end of input");
      return std::nullopt;
    }
    char c = s_[pos_];
    switch (c) {
      case 'n':
        if (literal("null")) return Value();
        return std::nullopt;
      case 't':
        if (literal("true")) return Value::boolean(true);
        return std::nullopt;
      case 'f':
        if (literal("false")) return Value::boolean(false);
        return std::nullopt;
      case '"': {
        std::string str;
        if (!string(str)) return std::nullopt;
        return Value::string(std::move(str));
      }
      case '[':
        return array(depth);
      case '{':
        return object(depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        fail("unexpected character");
        return std::nullopt;
    }
  }

  // Only checks the grammar and keeps the matched text. value() calls it with pos_ on a minus sign
  // or a digit, so the first character exists.
  std::optional<Value> number() {
    size_t start = pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (s_[pos_] == '-') ++pos_;
    // A leading zero is the whole integer part: for 01 the number ends after the 0, and the caller
    // then rejects the 1.
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      fail("invalid number");
      return std::nullopt;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) {
        fail("invalid number");
        return std::nullopt;
      }
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) {
        fail("invalid number");
        return std::nullopt;
      }
    }
    return Value::numberText(std::string(s_.substr(start, pos_ - start)));
  }

  bool hex4(uint32_t& out) {
    // Makes sure that all four characters exist before the loop reads them.
    if (pos_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      // Each digit moves the earlier ones up four bits: 20AC builds 0x2, 0x20, 0x20A, 0x20AC.
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // Decodes into out, copying unescaped stretches in one piece. runStart marks where the current
  // stretch begins; it is appended at a backslash or the closing quote, and runStart is reset
  // after each escape. Both callers have already seen the opening quote at pos_.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    size_t runStart = pos_;
    while (true) {
      if (pos_ >= s_.size()) {
        fail("unterminated string");
        return false;
      }
      // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and mistaken for control
      // characters.
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        out.append(s_.substr(runStart, pos_ - runStart));
        ++pos_;
        break;
      }
      if (c < 0x20) {
        fail("control character in string");
        return false;
      }
      if (c != '\\') {
        ++pos_;
        continue;
      }
      out.append(s_.substr(runStart, pos_ - runStart));
      ++pos_;
      if (pos_ >= s_.size()) {
        fail("unterminated string");
        return false;
      }
      char e = s_[pos_++];
      if (std::optional<char> plain = simpleEscape(e)) {
        out += *plain;
        runStart = pos_;
        continue;
      }
      switch (e) {
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) {
            fail("invalid escape");
            return false;
          }
          // Characters above 0xFFFF are escaped as two halves, so a high half must be followed
          // directly by an escaped low one.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (pos_ + 2 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
              fail("unpaired surrogate");
              return false;
            }
            pos_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
              fail("unpaired surrogate");
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail("unpaired surrogate");
            return false;
          }
          text::appendUtf8(out, cp);
          break;
        }
        default:
          fail("invalid escape");
          return false;
      }
      runStart = pos_;
    }
    // The copied stretches have not been checked so far. One test on the finished text covers
    // them, for member names as well as values.
    if (!text::isValidUtf8(out)) {
      fail("invalid UTF-8");
      return false;
    }
    return true;
  }

  std::optional<Value> array(size_t depth) {
    ++pos_;
    Value::Array items;
    skipSpace();
    // The empty array is handled before the loop, so the loop can demand a value after each comma;
    // [1,] fails because ] starts no value.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return Value::array(std::move(items));
    }
    while (true) {
      skipSpace();
      std::optional<Value> item = value(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return Value::array(std::move(items));
      }
      fail("expected , or ]");
      return std::nullopt;
    }
  }

  std::optional<Value> object(size_t depth) {
    ++pos_;
    Value::Object members;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return Value::object(std::move(members));
    }
    while (true) {
      skipSpace();
      // Also rejects a trailing comma, since after one the next character must open a name.
      if (pos_ >= s_.size() || s_[pos_] != '"') {
        fail("expected member name");
        return std::nullopt;
      }
      std::string key;
      if (!string(key)) return std::nullopt;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') {
        fail("expected :");
        return std::nullopt;
      }
      ++pos_;
      skipSpace();
      std::optional<Value> item = value(depth + 1);
      if (!item) return std::nullopt;
      // Duplicate names are all kept in reading order; find() picks among them.
      members.emplace_back(std::move(key), std::move(*item));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return Value::object(std::move(members));
      }
      fail("expected , or }");
      return std::nullopt;
    }
  }

  // Only a view: the text must stay alive while the parser runs. The resulting values own copies.
  std::string_view s_;
  size_t maxDepth_;
  size_t pos_ = 0;
  // Empty as long as nothing has failed.
  std::string error_;
};

void writeValue(std::string& out, const Value& v, const WriteOptions& options) {
  switch (v.type()) {
    case Value::Type::kNull:
      out += "null";
      break;
    case Value::Type::kBool:
      out += v.boolValue() ? "true" : "false";
      break;
    case Value::Type::kNumber:
      // Copied without quotes or reformatting, so 12.50 keeps its last zero.
      out += v.numberText();
      break;
    case Value::Type::kString:
      appendString(out, v.stringValue(), options.escapeSlash);
      break;
    case Value::Type::kArray: {
      out += '[';
      bool first = true;
      for (const Value& item : v.arrayValue()) {
        if (!first) out += ',';
        first = false;
        writeValue(out, item, options);
      }
      out += ']';
      break;
    }
    case Value::Type::kObject: {
      out += '{';
      // Sorting works on pointers, which leaves the value untouched and copies no member. The sort
      // is stable, so duplicate names keep their order and the last one still wins when the text
      // is read again.
      std::vector<const Value::Member*> members;
      members.reserve(v.objectValue().size());
      for (const auto& m : v.objectValue()) members.push_back(&m);
      if (options.sortKeys) {
        std::stable_sort(
            members.begin(), members.end(),
            [](const Value::Member* a, const Value::Member* b) { return a->first < b->first; });
      }
      bool first = true;
      for (const Value::Member* m : members) {
        if (!first) out += ',';
        first = false;
        appendString(out, m->first, options.escapeSlash);
        out += ':';
        writeValue(out, m->second, options);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::optional<Value> parse(std::string_view text, std::string* error, size_t maxDepth) {
  return Parser(text, maxDepth).run(error);
}

void appendString(std::string& out, std::string_view s, bool escapeSlash) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // Unsigned, because c also serves to index kHex below.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '/':
        out += escapeSlash ? "\\/" : "/";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string write(const Value& value, WriteOptions options) {
  std::string out;
  writeValue(out, value, options);
  return out;
}

// Parser::string asks here first and handles 'u' itself when it gets none.
std::optional<char> simpleEscape(char letter) {
  switch (letter) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

std::string formatDouble(double d) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(d)) return "null";
  char buf[64];
  // The shortest form of a double takes at most 24 characters, so the buffer suffices and ec needs
  // no check.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
  (void)ec;
  return std::string(buf, ptr);
}

}  // namespace pendro::json
