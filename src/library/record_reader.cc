/*
 * Decodes a record's JSON bytes straight into a DocumentRecord in one forward pass. A cursor class
 * handles the syntax, small value readers turn number text and words into dates, decimals and
 * enums, and one function per object type maps member names to case numbers and notes which of
 * them appeared. Control runs from readPlainRecord down through readRecord, readInsight and
 * readFacts, which share the one cursor. A false from a value reader travels straight up and ends
 * the read: nothing is rewound, so the cursor and the half-filled output are of no further use
 * after it.
 */
#include "library/record_reader.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/json.h"
#include "base/text.h"

namespace pendro::recordreader {

namespace {

// Unknown members may hold any JSON; deeper than this the general reader
// decides (it knows the exact nesting limit).
constexpr int kMaximumSkipDepth = 16;

// A cursor over the input. The token methods skip leading white space themselves, so callers need
// not. True means the token was consumed; after a false from a longer method such as string() or
// number(), the position may lie in the middle of the token.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // White space after the last token is allowed, so a file ending in a line break passes while
  // "{...} x" does not.
  bool atEnd() {
    space();
    return pos_ == s_.size();
  }

  void space() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }

  // On a mismatch only white space is consumed, which lets callers try one character and then
  // another, as in the loops that take ',' and then the closing bracket.
  bool take(char c) {
    space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool peek(char c) {
    space();
    return pos_ < s_.size() && s_[pos_] == c;
  }

  // substr shortens the piece at the end of the input, so a cut-off "nul" simply fails to match.
  // What follows the word is not looked at here: in "nullx" the caller stumbles over the x when it
  // wants a comma or a bracket.
  bool null() {
    space();
    if (s_.substr(pos_, 4) != "null") return false;
    pos_ += 4;
    return true;
  }

  bool boolean(bool& out) {
    space();
    if (s_.substr(pos_, 4) == "true") {
      pos_ += 4;
      out = true;
      return true;
    }
    if (s_.substr(pos_, 5) == "false") {
      pos_ += 5;
      out = false;
      return true;
    }
    return false;
  }

  // A member name: plain printable ASCII without escapes, else give up.
  bool key(std::string_view& out) {
    if (!take('"')) return false;
    const char* begin = s_.data() + pos_;
    // This may find an escaped quote, as in "a\"b", and end the name too early; the piece before
    // it then holds the backslash and is refused below.
    const char* quote = static_cast<const char*>(std::memchr(begin, '"', s_.size() - pos_));
    if (quote == nullptr) return false;
    bool control = false, nonAscii = false;
    scan(begin, quote, control, nonAscii);
    out = std::string_view(begin, static_cast<size_t>(quote - begin));
    if (control || nonAscii || out.find('\\') != std::string_view::npos) return false;
    pos_ += out.size() + 1;
    return take(':');
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    bool nonAscii = false;
    const char* const end = s_.data() + s_.size();
    const char* quote = nullptr;  // the next quote, found once per run of escapes
    while (true) {
      // A run of plain characters, up to a quote or a backslash.
      const char* begin = s_.data() + pos_;
      // The quote found earlier still serves while it lies ahead. In a\nb" the quote at offset 4
      // is kept after the escape; in a\"b" the first one found, at offset 2, belongs to the
      // escape, and once the position has moved to 3 a new search finds the one at 4.
      if (quote == nullptr || quote < begin) {
        quote = static_cast<const char*>(std::memchr(begin, '"', end - begin));
        if (quote == nullptr) return false;
      }
      // The search stops at the quote, so a backslash in a later member is not mistaken for one in
      // this string.
      const char* stop = static_cast<const char*>(std::memchr(begin, '\\', quote - begin));
      if (stop == nullptr) stop = quote;
      bool control = false;
      scan(begin, stop, control, nonAscii);
      if (control) return false;
      out.append(begin, stop);
      pos_ = static_cast<size_t>(stop - s_.data()) + 1;
      // UTF-8 is checked once, over the whole decoded text, and only if a raw byte of 0x80 or
      // above turned up. A sequence broken up by an escape stays invalid after decoding, so the
      // late check still catches it.
      if (stop == quote) return !nonAscii || text::isValidUtf8(out);
      if (pos_ >= s_.size()) return false;
      char letter = s_[pos_++];
      if (std::optional<char> plain = json::simpleEscape(letter)) {
        out += *plain;
      } else if (letter != 'u' || !unicodeEscape(out)) {
        return false;
      }
    }
  }

  // A number in JSON syntax; `out` is its text.
  bool number(std::string_view& out) {
    space();
    size_t start = pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    // A leading zero stands alone. For "01" this takes the 0 and succeeds, and the caller then
    // fails on the 1, where it needs a comma or a bracket.
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    // A point needs at least one digit after it, so "1." fails; the exponent below has the same
    // rule.
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    // Only the syntax is settled here. The text is a view into the input, and a number too large
    // for its target, such as -1e400, is left for the conversion to judge.
    out = s_.substr(start, pos_ - start);
    return true;
  }

  // Any JSON value, checked and left aside.
  bool skip(int depth = 0) {
    // The outermost value has depth 0, so a number inside 16 brackets is still read and one inside
    // 17 is not. The limit also bounds the recursion.
    if (depth > kMaximumSkipDepth) return false;
    space();
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      // The text is decoded although nobody wants it, so that a bad escape or invalid UTF-8 in an
      // unknown member makes the reader give up as well.
      case '"': {
        std::string ignored;
        return string(ignored);
      }
      case '{': {
        ++pos_;
        if (take('}')) return true;
        do {
          std::string name;
          // Names in here are read as ordinary strings, escapes included, because they are not
          // matched against anything. A trailing comma fails at this point, since a quote must
          // follow each comma.
          if (!string(name) || !take(':') || !skip(depth + 1)) return false;
        } while (take(','));
        return take('}');
      }
      case '[': {
        ++pos_;
        if (take(']')) return true;
        do {
          if (!skip(depth + 1)) return false;
        } while (take(','));
        return take(']');
      }
      case 't':
      case 'f': {
        bool ignored;
        return boolean(ignored);
      }
      case 'n':
        return null();
      default: {
        std::string_view ignored;
        return number(ignored);
      }
    }
  }

  // The members of an object: `member(name)` reads each value. Fails on a
  // repeated name among the first 64 known to `index`.
  template <typename Index, typename Member>
  bool object(Index index, Member member) {
    if (!take('{')) return false;
    // An empty object succeeds, so it is up to the caller to check that the members it needs were
    // there.
    if (take('}')) return true;
    uint64_t seen = 0;
    do {
      std::string_view name;
      if (!key(name)) return false;
      int i = index(name);
      if (i >= 0) {
        // Bit i stands for the known name with index i; a second occurrence finds its bit set.
        // Unknown names have index -1 and leave no trace, so a repeat among them goes unnoticed.
        // An index of 64 or more would make the shift undefined.
        if (seen & (uint64_t{1} << i)) return false;
        seen |= uint64_t{1} << i;
      }
      if (!(i >= 0 ? member(i) : skip())) return false;
    } while (take(','));
    return take('}');
  }

  // Reads an array by calling `item` with the cursor before each element; `item` must consume
  // exactly one value. Elements already stored when a later one fails are left to the caller to
  // drop.
  template <typename Item>
  bool array(Item item) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!item()) return false;
    } while (take(','));
    return take(']');
  }

 private:
  // Looks through [p, end) eight bytes at a time: sets `control` when a
  // byte is below 0x20 and `nonAscii` when one is 0x80 or above.
  static void scan(const char* p, const char* end, bool& control, bool& nonAscii) {
    // The flags are only ever set, not cleared, so one flag can gather the result of several
    // calls, as `nonAscii` does across the runs of a string.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto byteByByte = [&](const char* from, const char* to) {
      for (; from < to; ++from) {
        unsigned char b = static_cast<unsigned char>(*from);
        control |= b < 0x20;
        nonAscii |= b >= 0x80;
      }
    };
    for (; end - p >= 8; p += 8) {
      uint64_t w;
      // memcpy loads the word from any alignment, since a string may begin anywhere in the input.
      std::memcpy(&w, p, 8);
      // A word with a high bit set is gone through byte by byte, as it can hold control characters
      // as well and both flags must come out right.
      if ((w & kHigh) != 0) {
        byteByByte(p, p + 8);
      } else if (((w - kOnes * 0x20) & ~w & kHigh) != 0) {  // a byte below 0x20
        control = true;
      }
    }
    // The remaining bytes, seven at most; a full load here would read past `end`.
    byteByByte(p, end);
  }

  bool hex4(uint32_t& out) {
    // The length is checked once for all four digits, so the loop can index without a test. Each
    // digit shifts the former ones up by four bits: "00e4" gives 0xe4.
    if (pos_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Called with the cursor just after the 'u'. Half of a surrogate pair on its own is refused, as
  // it has no UTF-8 form.
  bool unicodeEscape(std::string& out) {
    uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low;
      if (s_.substr(pos_, 2) != "\\u") return false;
      pos_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::appendUtf8(out, cp);
    return true;
  }

  // Not owned: the bytes must outlive the reader and the views that key() and number() hand out.
  std::string_view s_;
  size_t pos_ = 0;
};

// The value readers. Numbers go through the same conversions as the
// general reader, so dates, decimals and integers come out bit for bit the
// same.
bool readDate(Reader& r, Date& out) {
  std::string_view raw;
  if (!r.number(raw)) return false;
  json::Value v = json::Value::numberText(std::string(raw));
  std::optional<Date> d = jsonform::date(&v);
  if (d) out = *d;
  return d.has_value();
}

bool readDecimal(Reader& r, Decimal& out) {
  std::string_view raw;
  if (!r.number(raw)) return false;
  // What the general reader does with a number's text (jsonform::decimal).
  std::optional<Decimal> d = Decimal::parse(raw);
  if (d) out = *d;
  return d.has_value();
}

bool readInteger(Reader& r, int64_t& out) {
  std::string_view raw;
  if (!r.number(raw)) return false;
  json::Value v = json::Value::numberText(std::string(raw));
  // The conversion decides what counts as whole: 2.0 is taken as an integer, 1.5 is refused.
  std::optional<int64_t> i = jsonform::integer(&v);
  if (i) out = *i;
  return i.has_value();
}

// An optional member: null is absent.
template <typename T, typename Read>
bool optional(Reader& r, std::optional<T>& out, Read read) {
  // null() moves past white space only when it fails, so `read` still finds the whole value.
  if (r.null()) {
    out.reset();
    return true;
  }
  // The value exists before it is read, so a failed read leaves a default or partial one behind;
  // the false that goes up makes the caller discard it.
  out.emplace();
  return read(r, *out);
}

bool readString(Reader& r, std::string& out) { return r.string(out); }
bool readBool(Reader& r, bool& out) { return r.boolean(out); }

// Index of `name` in `names`, or -1.
template <size_t N>
int indexOf(const std::string_view (&names)[N], std::string_view name) {
  // The position found serves three times: as case number in the callers, as bit in `present` and
  // as bit in object()'s `seen`. Reordering a name list therefore means reordering its cases and
  // masks.
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Reads one object whose members are all required: `member(i)` for the
// member named names[i].
template <size_t N, typename Member>
bool requiredObject(Reader& r, const std::string_view (&names)[N], Member member) {
  uint64_t present = 0;
  bool ok = r.object([&](std::string_view name) { return indexOf(names, name); },
                     [&](int i) {
                       present |= uint64_t{1} << i;
                       return member(i);
                     });
  // With N names the lowest N bits must all be set: for two names 0b11, for three 0b111. N must
  // stay below 64 for the shift to be defined.
  return ok && present == (uint64_t{1} << N) - 1;
}

bool readLabeled(Reader& r, DocumentFacts::Labeled& out) {
  static constexpr std::string_view kNames[] = {"label", "value"};
  return requiredObject(r, kNames,
                        [&](int i) { return i == 0 ? r.string(out.label) : r.string(out.value); });
}

bool readDeadline(Reader& r, DocumentFacts::Deadline& out) {
  static constexpr std::string_view kNames[] = {"label", "date"};
  return requiredObject(
      r, kNames, [&](int i) { return i == 0 ? r.string(out.label) : readDate(r, out.date); });
}

bool readAmount(Reader& r, DocumentFacts::Amount& out) {
  static constexpr std::string_view kNames[] = {"label", "amount", "currency"};
  return requiredObject(r, kNames, [&](int i) {
    switch (i) {
      case 0:
        return r.string(out.label);
      case 1:
        return readDecimal(r, out.amount);
      default:
        return r.string(out.currency);
    }
  });
}

bool readLineItem(Reader& r, DocumentFacts::LineItem& out) {
  static constexpr std::string_view kNames[] = {"text", "amount"};
  return requiredObject(
      r, kNames, [&](int i) { return i == 0 ? r.string(out.text) : readDecimal(r, out.amount); });
}

// The elements are gathered in a list kept per thread, then moved into a
// vector of exactly their number: one allocation per array. (No element
// type holds an array of its own type, so the list is never in use twice.)
template <typename T, typename Read>
bool readArray(Reader& r, std::vector<T>& out, Read read) {
  thread_local std::vector<T> scratch;
  // Clears what the last call left: moved-from elements, or partial ones if it failed.
  scratch.clear();
  bool ok = r.array([&] {
    scratch.emplace_back();
    return read(r, scratch.back());
  });
  if (!ok) return false;
  // Elements are appended, so `out` must come in empty for it to hold just this array.
  out.reserve(out.size() + scratch.size());
  for (T& item : scratch) out.push_back(std::move(item));
  return true;
}

bool readStrings(Reader& r, std::vector<std::string>& out) { return readArray(r, out, readString); }

bool readFacts(Reader& r, DocumentFacts& out) {
  static constexpr std::string_view kNames[] = {
      "references", "deadlines",     "amounts",     "taxRate",      "iban",      "paymentMethod",
      "parties",    "contractStart", "minimumTerm", "noticePeriod", "lineItems", "nextStep"};
  // Bits of the members that must be there (the five arrays).
  constexpr uint64_t kRequired = 1 << 0 | 1 << 1 | 1 << 2 | 1 << 6 | 1 << 10;
  uint64_t present = 0;
  bool ok = r.object([&](std::string_view name) { return indexOf(kNames, name); },
                     [&](int i) {
                       present |= uint64_t{1} << i;
                       switch (i) {
                         case 0:
                           return readArray(r, out.references, readLabeled);
                         case 1:
                           return readArray(r, out.deadlines, readDeadline);
                         case 2:
                           return readArray(r, out.amounts, readAmount);
                         case 3:
                           return optional(r, out.taxRate, readDecimal);
                         case 4:
                           return optional(r, out.iban, readString);
                         case 5:
                           return optional(r, out.paymentMethod, readString);
                         case 6:
                           return readStrings(r, out.parties);
                         case 7:
                           return optional(r, out.contractStart, readDate);
                         case 8:
                           return optional(r, out.minimumTerm, readString);
                         case 9:
                           return optional(r, out.noticePeriod, readString);
                         case 10:
                           return readArray(r, out.lineItems, readLineItem);
                         default:
                           return optional(r, out.nextStep, readString);
                       }
                     });
  // Optional members also set bits, which the mask removes. An empty array satisfies the
  // requirement, whereas null does not, because array() wants a '['.
  return ok && (present & kRequired) == kRequired;
}

bool readInsight(Reader& r, DocumentInsight& out) {
  static constexpr std::string_view kNames[] = {
      "category", "title",   "issuer",    "documentDate", "amount",
      "currency", "summary", "keywords",  "facts",        "categoryChosenByUser",
      "version",  "engine",  "analyzedAt"};
  // Category, title, keywords, version, engine and analyzedAt must be present; the rest may be
  // missing or null.
  constexpr uint64_t kRequired = 1 << 0 | 1 << 1 | 1 << 7 | 1 << 10 | 1 << 11 | 1 << 12;
  uint64_t present = 0;
  std::string word;
  bool ok =
      r.object([&](std::string_view name) { return indexOf(kNames, name); },
               [&](int i) {
                 present |= uint64_t{1} << i;
                 switch (i) {
                   case 0: {
                     if (!r.string(word)) return false;
                     // A word that names no known category makes the whole record fail here,
                     // rather than falling back to some default; the engine below is treated
                     // alike.
                     std::optional<DocumentCategory> c = documentCategory(word);
                     if (c) out.category = *c;
                     return c.has_value();
                   }
                   case 1:
                     return r.string(out.title);
                   case 2:
                     return optional(r, out.issuer, readString);
                   case 3:
                     return optional(r, out.documentDate, readDate);
                   case 4:
                     return optional(r, out.amount, readDecimal);
                   case 5:
                     return optional(r, out.currency, readString);
                   case 6:
                     return optional(r, out.summary, readString);
                   case 7:
                     return readStrings(r, out.keywords);
                   case 8:
                     return optional(r, out.facts, readFacts);
                   case 9:
                     return optional(r, out.categoryChosenByUser, readBool);
                   case 10: {
                     int64_t version;
                     // The range is checked in 64 bits before narrowing, since the cast would
                     // silently change a larger number. The order matters too: `version` has no
                     // value until readInteger succeeds.
                     if (!readInteger(r, version) || version < INT32_MIN || version > INT32_MAX) {
                       return false;
                     }
                     out.version = static_cast<int>(version);
                     return true;
                   }
                   case 11: {
                     if (!r.string(word)) return false;
                     std::optional<DocumentInsight::Engine> e = insightEngine(word);
                     if (e) out.engine = *e;
                     return e.has_value();
                   }
                   default:
                     return readDate(r, out.analyzedAt);
                 }
               });
  return ok && (present & kRequired) == kRequired;
}

bool readRecord(Reader& r, DocumentRecord& out) {
  static constexpr std::string_view kNames[] = {
      "id",          "filename",     "date",       "pageCount", "sentToAgent", "insight",
      "namedByUser", "originalName", "nameChosen", "byteCount", "sourceSha256"};
  // The id, filename, date and pageCount, bits 0 to 3; a record without an insight is complete.
  constexpr uint64_t kRequired = 1 << 0 | 1 << 1 | 1 << 2 | 1 << 3;
  uint64_t present = 0;
  std::string id;
  bool ok = r.object([&](std::string_view name) { return indexOf(kNames, name); },
                     [&](int i) {
                       present |= uint64_t{1} << i;
                       switch (i) {
                         case 0: {
                           if (!r.string(id)) return false;
                           std::optional<Uuid> u = Uuid::parse(id);
                           if (u) out.id = *u;
                           return u.has_value();
                         }
                         case 1:
                           return r.string(out.filename);
                         case 2:
                           return readDate(r, out.date);
                         case 3:
                           return readInteger(r, out.pageCount);
                         case 4:
                           return optional(r, out.sentToAgent, readString);
                         case 5:
                           return optional(r, out.insight, readInsight);
                         case 6:
                           return optional(r, out.namedByUser, readBool);
                         case 7:
                           return optional(r, out.originalName, readString);
                         case 8:
                           return optional(r, out.nameChosen, readBool);
                         case 9:
                           return optional(r, out.byteCount, readInteger);
                         default:
                           return optional(r, out.sourceSha256, readString);
                       }
                     });
  return ok && (present & kRequired) == kRequired;
}

}  // namespace

bool readPlainRecord(std::string_view bytes, DocumentRecord& out) {
  Reader r(bytes);
  // The order is needed: atEnd() means something only once the closing brace has been consumed.
  return readRecord(r, out) && r.atEnd();
}

std::optional<DocumentRecord> readPlainRecord(std::string_view bytes) {
  std::optional<DocumentRecord> record(std::in_place);
  // Emptying the optional keeps a half-read record from reaching the caller.
  if (!readPlainRecord(bytes, *record)) record.reset();
  return record;
}

}  // namespace pendro::recordreader
