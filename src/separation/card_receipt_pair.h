// Whether a card terminal's slip (the customer copy 'Kundenbeleg' or the
// merchant copy 'Händlerbeleg') and a till receipt belong together.
//
// The two pages of such a pair have different layouts and would otherwise be
// cut apart by page separation. They belong together when exactly one of
// them is a card slip, the other one names card payment, both show the same
// date and the same total, and both share a time of day.
//
// Texts are UTF-16.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "separation/fields.h"
#include "separation/js_regex.h"

namespace pendro::CardReceiptPair {

// One page as the pairing test sees it.
struct Side {
  // The page text trimmed of white space and line breaks at both ends.
  std::u16string trimmed;
  // The fields of the page; the total (`betragCent`) and the date (`datum`)
  // are compared.
  PageSeparationFields::Felder fields;
  bool operator==(const Side&) const = default;
};

// The times of day of a text, hours without leading zeros: '08:05' and
// '8:05' both give u"8:05".
std::set<std::u16string> uhrzeiten(std::u16string_view text);

// Whether one side is a card slip and the other the receipt it paid.
// Symmetric in its arguments; any missing field gives false.
bool belongTogether(const Side& a, const Side& b);

// Every pattern of this module by name (for tests and for warming up).
std::vector<std::pair<std::string_view, const JSRegex*>> patterns();

}  // namespace pendro::CardReceiptPair
