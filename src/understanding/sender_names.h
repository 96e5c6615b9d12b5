// Cutting a line of a German document down to a short sender name ('Musterfirma
// GmbH & Co. KG, Hauptstraße 1' → 'Musterfirma') and judging whether a text
// can be a name at all. Used for store names, issuers, contract parties and
// to tidy issuers that come from elsewhere.
#ifndef PENDRO_UNDERSTANDING_SENDER_NAMES_H_
#define PENDRO_UNDERSTANDING_SENDER_NAMES_H_

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.h"

namespace pendro::RuleAnalyzer {

// The short sender name in `line`: the part after a leading label ("Von:"),
// before the first separator, without register or phone tails and legal
// forms, without leading filler words, at most three words. None when what
// remains is no plausible name.
std::optional<std::string> shortName(std::string_view line);

// Whether `text` can be a name: more than two letters, at most 40
// characters, not a known table word ('Gesamt', 'Datum'), and a single word
// or one with a capitalised word.
bool isPlausibleName(std::string_view text);

// Words dropped at the start of a name ('Firma', 'zwischen', articles).
const std::set<std::string, std::less<>>& leadingFillers();
// Lowercase words that are never names (column heads, totals).
const std::set<std::string, std::less<>>& notNames();

// The compiled patterns of the name rules, by name (for tests).
std::vector<std::pair<std::string_view, const Regex*>> senderNamePatterns();

}  // namespace pendro::RuleAnalyzer

#endif  // PENDRO_UNDERSTANDING_SENDER_NAMES_H_
