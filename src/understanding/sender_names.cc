/*
 * Reduces a line of text to a short name in stages, each working on the previous one's result:
 * label and separator cuts on views of the line, two regex removals that produce a new string,
 * then a word filter that rebuilds the name. The plausibility check comes last and can also be
 * called alone. Patterns and word lists are function-local statics, built on first use and shared
 * by later calls.
 */
#include "understanding/sender_names.h"

#include "base/text.h"
#include "understanding/rule_text.h"

namespace pendro::RuleAnalyzer {

namespace {

struct Patterns {
  // A trade-register or phone tail and everything after it.
  Regex registerTail{R"(\b(HRB|HRA|Amtsgericht|Tel|TEL|Fax|USt)\b.*$)"};
  // Legal forms, and everything from a word beginning with 'Gesell'.
  Regex legalForms{
      R"(\b(GmbH & Co\. KG|GmbH|gGmbH|mbH|AG|KG|OHG|UG|SE|e\. ?V\.|eG|Ltd\.?|Inc\.?|LLC)\b|\b[Gg]esell[A-Za-zäöü]*.*$)",
      Regex::kCaseInsensitive};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Characters at which a line is cut; the first piece is the name.
constexpr std::string_view kSeparators[] = {",", "·", "|", "–", "(", "&"};

// How far from the start a label colon may stand ('Absender: …').
constexpr size_t kLabelColonReach = 20;

std::string_view afterLabel(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line;
  // Counts characters, not bytes, so umlauts don't shorten the reach: a label of 20 characters is
  // cut off, one of 21 leaves the line whole.
  if (ruletext::length(line.substr(0, colon)) > kLabelColonReach) return line;
  return line.substr(colon + 1);
}

std::string_view beforeSeparator(std::string_view line) {
  size_t cut = line.size();
  // A separator that doesn't occur yields npos, the largest size_t, so it never wins the minimum.
  for (std::string_view separator : kSeparators) cut = std::min(cut, line.find(separator));
  return line.substr(0, cut);
}

bool hasLetter(std::string_view word) { return ruletext::letterCount(word) > 0; }

}  // namespace

const std::set<std::string, std::less<>>& leadingFillers() {
  static const std::set<std::string, std::less<>> words{
      "und", "der", "die", "das", "den", "dem", "zwischen", "von", "vom", "an", "firma"};
  return words;
}

const std::set<std::string, std::less<>>& notNames() {
  static const std::set<std::string, std::less<>> words{
      "rabatt", "ust",   "mwst",    "ort",          "datum",        "summe",      "gesamt",
      "betrag", "seite", "kunde",   "kundennummer", "rechnung",     "abb",        "netto",
      "brutto", "menge", "artikel", "position",     "beschreibung", "firmenname", "name"};
  return words;
}

std::optional<std::string> shortName(std::string_view line) {
  // The repaired temporary lives until the inner call returns, and the result owns its text.
  if (!text::isValidUtf8(line)) return shortName(text::validUtf8(line));
  // 'Musterfirma GmbH & Co. KG, Hauptstraße 1' is cut at '&', the earliest separator, leaving
  // 'Musterfirma GmbH ' for the patterns.
  std::string_view piece = beforeSeparator(afterLabel(line));
  std::string cleaned = patterns().registerTail.replaceAll(piece, "");
  cleaned = patterns().legalForms.replaceAll(cleaned, "");

  // These views point into `cleaned`, which must stay unchanged while they are used.
  std::vector<std::string_view> all = ruletext::words(cleaned);
  size_t first = 0;
  while (first < all.size() && leadingFillers().count(ruletext::lower(all[first])) > 0) ++first;
  std::string name;
  size_t kept = 0;
  for (size_t i = first; i < all.size() && kept < 3; ++i) {
    // Skipped words don't use up one of the three places: '123 Backhaus 456' gives 'Backhaus'.
    if (!hasLetter(all[i])) continue;
    if (kept++ > 0) name += ' ';
    name += all[i];
  }
  std::string trimmed(ruletext::trimSpaceAndPunctuation(name));
  if (!isPlausibleName(trimmed)) return std::nullopt;
  return trimmed;
}

bool isPlausibleName(std::string_view text) {
  if (!pendro::text::isValidUtf8(text)) return isPlausibleName(pendro::text::validUtf8(text));
  if (ruletext::letterCount(text) <= 2) return false;
  if (ruletext::length(text) > 40) return false;
  std::vector<std::string_view> all = ruletext::words(text);
  if (all.empty()) return false;
  // The first word alone can rule a text out, as in 'Seite 2 von 3'.
  if (notNames().count(ruletext::lower(all.front())) > 0) return false;
  if (notNames().count(ruletext::lower(text)) > 0) return false;
  if (all.size() == 1) return true;
  for (std::string_view word : all) {
    if (ruletext::startsUppercase(word)) return true;
  }
  return false;
}

// The pointers refer to the static patterns and stay valid after the call.
std::vector<std::pair<std::string_view, const Regex*>> senderNamePatterns() {
  return {{"registerTail", &patterns().registerTail}, {"legalForms", &patterns().legalForms}};
}

}  // namespace pendro::RuleAnalyzer
