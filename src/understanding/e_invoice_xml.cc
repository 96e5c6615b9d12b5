/*
 * Turns pugixml nodes and raw text into checked values. The matching helpers build on one another:
 * namespaceOf and localName feed is, is feeds child, and at repeats child along a path. Element
 * values go through textOf, which decimalOf and ibanOf then narrow, while dateOf and base64Decoded
 * take text the caller has already fetched. No state is kept, and a value that fails a check comes
 * back as none.
 */
#include "understanding/e_invoice_xml.h"

#include <algorithm>

#include "base/text.h"
#include "understanding/fact_extractor.h"

namespace pendro::EInvoiceXml {

std::string_view localName(pugi::xml_node node) {
  std::string_view name = node.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// For "a:B" this looks for the attribute "xmlns:a", for "B" for "xmlns", from the element
// outwards, so an inner declaration hides an outer one. The walk ends at the document node, which
// is no element. The view points into the document and must not outlive it.
std::string_view namespaceOf(pugi::xml_node node) {
  std::string_view name = node.name();
  size_t colon = name.find(':');
  std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node; n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

bool is(pugi::xml_node node, Name name) {
  return node.type() == pugi::node_element && localName(node) == name.local &&
         namespaceOf(node) == name.ns;
}

pugi::xml_node child(pugi::xml_node parent, Name name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (is(c, name)) return c;
  }
  return {};
}

// A missing step ends the walk with a null node, which textOf turns into none, so callers can
// chain the two without a check between.
pugi::xml_node at(pugi::xml_node node, std::initializer_list<Name> path) {
  for (const Name& name : path) {
    if (!node) break;
    node = child(node, name);
  }
  return node;
}

std::optional<std::string> textOf(pugi::xml_node node) {
  if (!node) return std::nullopt;
  std::string raw;
  // Only text and CDATA directly under the element count, not the text of nested elements.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) raw += c.value();
  }
  std::string out;
  bool blank = false;
  for (char c : raw) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // The blank is only noted here and written before the next visible character, so leading and
      // trailing white space leaves no trace.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  if (out.empty() || !text::isValidUtf8(out)) return std::nullopt;
  return text::nfc(out);
}

std::optional<Decimal> decimalOf(pugi::xml_node node) {
  std::optional<std::string> s = textOf(node);
  if (!s || s->size() > 64) return std::nullopt;
  // textOf gives no empty string, so the first character exists.
  size_t i = (*s)[0] == '+' || (*s)[0] == '-' ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (size_t k = i; k < s->size(); ++k) {
    char c = (*s)[k];
    bool digit = c >= '0' && c <= '9';
    if (!digit && !(c == '.' && ++dots == 1)) return std::nullopt;
    if (digit) ++digits;
  }
  if (digits == 0) return std::nullopt;
  // Decimal::parse wants digits on both sides of the point.
  if (s->back() == '.') s->pop_back();
  // Index `i` lies behind a sign, so "-.5" becomes "-0.5".
  if ((*s)[i] == '.') s->insert(i, "0");
  return Decimal::parse(*s);
}

std::optional<Date> dateOf(std::string_view t, bool compact, std::string_view timeZone) {
  auto digits = [&](size_t from, size_t count) -> int {
    int value = 0;
    for (size_t k = from; k < from + count; ++k) {
      if (t[k] < '0' || t[k] > '9') return -1;
      value = value * 10 + (t[k] - '0');
    }
    return value;
  };
  int year, month, day;
  if (compact) {
    if (t.size() != 8) return std::nullopt;
    year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
  } else {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  }
  if (year < 0 || month < 0 || day < 0 || !dates::isValidDay(year, month, day)) {
    return std::nullopt;
  }
  return dates::fromCivil({year, month, day, 12, 0, 0}, timeZone);
}

bool isCurrencyCode(std::string_view s) {
  return s.size() == 3 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::optional<Decimal> amountOf(pugi::xml_node parent, Name name,
                                const std::optional<std::string>& currency) {
  std::optional<Decimal> found;
  eachChild(parent, name, [&](pugi::xml_node n) {
    // An amount that is no decimal leaves `found` empty, so a later one of the same name can still
    // be taken.
    if (found) return;
    pugi::xml_attribute id = n.attribute("currencyID");
    if (id && currency && id.value() != *currency) return;
    found = decimalOf(n);
  });
  return found;
}

std::optional<std::string> ibanOf(pugi::xml_node node) {
  std::optional<std::string> t = textOf(node);
  if (!t) return std::nullopt;
  std::string iban;
  for (char c : *t) {
    if (c != ' ') iban += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (iban.size() < 15 || iban.size() > 34) return std::nullopt;
  for (size_t i = 0; i < iban.size(); ++i) {
    char c = iban[i];
    bool letter = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    // Two letters, two digits, then letters or digits; this must hold first because
    // hasIbanCheckDigits does not test the form.
    if (i < 2 ? !letter : i < 4 ? !digit : !(letter || digit)) return std::nullopt;
  }
  if (!FactExtractor::hasIbanCheckDigits(iban)) return std::nullopt;
  return iban;
}

std::optional<std::string> base64Decoded(std::string_view text, size_t maxBytes) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  bool padded = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    int v = value(c);
    // After the first '=' only white space and further '=' may follow.
    if (v < 0 || padded) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
      if (out.size() > maxBytes) return std::nullopt;
    }
  }
  // One left-over character holds 6 bits, too few for a byte. Two hold 12 bits, of which the upper
  // 8 count: "TQ==" gives 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, 'M'. Three hold 18 bits, which
  // give two bytes.
  if (count == 1) return std::nullopt;
  if (count == 2) out += static_cast<char>((bits >> 4) & 0xFF);
  if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  if (out.size() > maxBytes) return std::nullopt;
  return out;
}

}  // namespace pendro::EInvoiceXml
