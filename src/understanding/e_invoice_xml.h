// Reading values out of the XML of an e-invoice, shared by the readers of
// both syntaxes: elements matched by namespace and local name whatever
// their prefix, text trimmed and checked for UTF-8, decimals digit for
// digit, IBANs only with valid check digits. Everything missing or
// malformed is none; nothing here throws beyond what pugixml or the
// standard library throw when memory runs out. Pure functions.
#ifndef PENDRO_UNDERSTANDING_E_INVOICE_XML_H_
#define PENDRO_UNDERSTANDING_E_INVOICE_XML_H_

#include <initializer_list>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/decimal.h"

namespace pendro::EInvoiceXml {

struct Name {
  std::string_view ns;
  std::string_view local;
};

std::string_view localName(pugi::xml_node node);
// The namespace of an element: the nearest declaration of its prefix (or of
// the default namespace) on it or its ancestors; empty when undeclared.
std::string_view namespaceOf(pugi::xml_node node);
bool is(pugi::xml_node node, Name name);
pugi::xml_node child(pugi::xml_node parent, Name name);
// The first element along a path of names, each the child of the one before.
pugi::xml_node at(pugi::xml_node node, std::initializer_list<Name> path);

// Calls `f` for each child element of that name, in order.
template <typename F>
void eachChild(pugi::xml_node parent, Name name, F f) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (is(c, name)) f(c);
  }
}

// The element's text, runs of white space as one blank, trimmed, in NFC;
// none when empty or not UTF-8.
std::optional<std::string> textOf(pugi::xml_node node);
// An XML Schema decimal ("-12.50", "+3", "5.", ".5"), digit for digit.
std::optional<Decimal> decimalOf(pugi::xml_node node);
// A date "YYYY-MM-DD" (UBL) or, with `compact`, "YYYYMMDD" (CII format
// 102), at noon in `timeZone`.
std::optional<Date> dateOf(std::string_view text, bool compact, std::string_view timeZone);
bool isCurrencyCode(std::string_view s);
// The first amount of that name in `currency` (or without a currency of
// its own): a tax total may be stated a second time in the currency of the
// tax accounting.
std::optional<Decimal> amountOf(pugi::xml_node parent, Name name,
                                const std::optional<std::string>& currency);
// An IBAN as the XML states it, without blanks, upper case; none unless it
// has the form of an IBAN and its check digits hold.
std::optional<std::string> ibanOf(pugi::xml_node node);
// The bytes of base64 text (blanks and line breaks ignored); none when it
// is not base64 or decodes to more than `maxBytes`.
std::optional<std::string> base64Decoded(std::string_view text, size_t maxBytes);

}  // namespace pendro::EInvoiceXml

#endif  // PENDRO_UNDERSTANDING_E_INVOICE_XML_H_
