/*
 * Sorts a document into a category by weighted words and then reads sender, date, total, title and
 * keywords from it by fixed rules. analyze runs the steps in order: the category decides how the
 * sender and the date are looked for and whether an amount is kept, and the title is built from
 * what those steps found. The public functions repair ill-formed text and pass on to the steps in
 * fromValid, which analyze calls directly after a single check. The word lists and patterns are
 * static tables, built on first use and shared by later calls.
 */
#include "understanding/rule_analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "base/text.h"
#include "understanding/fact_extractor.h"
#include "understanding/rule_text.h"
#include "understanding/word_tagger.h"

namespace pendro {

// For a category outside this list, such as contract or bank, analyze leaves amount and currency
// unset even when the document names sums.
bool carriesAmount(DocumentCategory category) {
  switch (category) {
    case DocumentCategory::invoice:
    case DocumentCategory::receipt:
    case DocumentCategory::hospitality:
    case DocumentCategory::travel:
    case DocumentCategory::payslip:
    case DocumentCategory::insurance:
    case DocumentCategory::tax:
      return true;
    default:
      return false;
  }
}

namespace RuleAnalyzer {

namespace {

using ruletext::contains;
using ruletext::lower;
using C = DocumentCategory;

// Store lines that begin so are headings or till chatter, not the shop.
constexpr std::string_view kStoreStopPrefixes[] = {
    "rechnung", "kassenbon", "quittung",   "beleg", "flatpay",       "sumup",
    "verkauf",  "kopie",     "willkommen", "bon",   "zum mitnehmen", "laufkunde",
    "steuer",   "tel",       "www",        "e-mail"};

// Mail providers whose domain says nothing about the sender.
constexpr std::string_view kWebmailDomains[] = {"gmail",  "web",   "gmx",      "outlook",
                                                "icloud", "yahoo", "t-online", "posteo"};

constexpr size_t kStoreLines = 6;
constexpr size_t kStoreMinimumLength = 3;
constexpr size_t kStoreMaximumLength = 32;
constexpr size_t kIssuerLines = 25;
constexpr size_t kIssuerLineLength = 80;
constexpr size_t kHeadLines = 3;
constexpr size_t kKeywordTextLength = 4000;
constexpr size_t kKeywordLength = 4;  // keywords are longer than this
constexpr size_t kKeywordCount = 5;
constexpr size_t kMaximumOccurrences = 3;
// A best score below this leaves the category at other: a single "sendung" in the body scores 1
// and decides nothing.
constexpr double kMinimumScore = 2;
// From this score on, hospitality, travel and identity can displace a higher-scoring general
// category; see categoryOf.
constexpr double kOverrideScore = 4;
constexpr double kDay = 86400;
constexpr double kPastDays = 7300;
constexpr double kFutureDays = 60;
constexpr double kReceiptReach = 34560000;  // 400 days

struct Patterns {
  // Case matters here, unlike in storeNoise: "AG" or "SE" marks a company, while the same letters
  // in lowercase do not.
  Regex legalForm{
      R"(\b(GmbH & Co\. KG|GmbH|gGmbH|mbH|AG|KG|OHG|UG|SE|e\. ?V\.|eG|Ltd\.?|Inc\.?|LLC)\b|\b[Gg]esell[A-Za-zäöü]*)"};
  // A day-month-year date, an ISO date, or a day with a month name.
  Regex writtenDate{
      R"(\b\d{1,2}\.\s?\d{1,2}\.\s?(\d{4}|\d{2})\b|\b\d{4}-\d{2}-\d{2}\b|\b\d{1,2}\.?\s+(Jan|Feb|Mär|Mar|Apr|Mai|May|Jun|Jul|Aug|Sep|Okt|Oct|Nov|Dez|Dec)[a-zäé]*\.?\s+\d{4}\b)"};
  // Store lines with numbers, street names, mail or web addresses.
  Regex storeNoise{R"(\d{3,}|str\.|straße|strasse|@|\.de\b)", Regex::kCaseInsensitive};
  Regex storeWord{R"([A-Za-zÄÖÜäöüßÀ-ÿ]{3,})"};
};

// The patterns are compiled once, on the first call. C++ makes the initialisation of a local
// static safe when several threads arrive together, which matters as documents are analysed in
// parallel.
const Patterns& patterns_() {
  static const Patterns p;
  return p;
}

// The text must already be lowercase and so must the prefixes, as nothing is folded here; the same
// holds for containsAny.
bool startsWithAny(std::string_view lowered, const auto& prefixes) {
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](std::string_view p) { return lowered.starts_with(p); });
}

bool containsAny(std::string_view lowered, const auto& words) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view w) { return contains(lowered, w); });
}

bool isOneOf(C category, std::initializer_list<C> set) {
  return std::find(set.begin(), set.end(), category) != set.end();
}

// A category without an entry, such as other, scores 0.
double scoreOf(const std::vector<std::pair<C, double>>& all, C category) {
  for (const auto& [c, score] : all) {
    if (c == category) return score;
  }
  return 0;
}

// The lowercase text the category is read from, and its head: the heading,
// else the first three lines.
std::string headOf(const ReadDocument& document) {
  // A heading replaces the first lines altogether, even when it is empty.
  if (document.heading) return lower(*document.heading);
  std::vector<std::string_view> all = ruletext::splitLines(document.text, kHeadLines);
  std::string head;
  for (size_t i = 0; i < all.size() && i < kHeadLines; ++i) {
    if (i > 0) head += ' ';
    head += all[i];
  }
  return lower(head);
}

// Derives a sender from the first address that holds more than '@' signs, using the second-to-last
// label of its domain: the labels "mail", "brandt" and "de" give "Brandt". There is no result if
// the domain has fewer than two labels or the chosen label is a mail provider.
std::optional<std::string> issuerFromEmail(const std::vector<std::string>& emails) {
  auto address = std::find_if(emails.begin(), emails.end(), [](const std::string& e) {
    return e.find_first_not_of('@') != std::string::npos;
  });
  if (address == emails.end()) return std::nullopt;
  std::string domain;
  std::vector<std::string> pieces = text::split(*address, "@");
  // Searching from the back finds the last non-empty piece, so a trailing '@' does not leave the
  // domain empty.
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
    if (!piece->empty()) {
      domain = *piece;
      break;
    }
  }
  std::vector<std::string_view> labels;
  std::string_view all(domain);
  for (size_t start = 0; start <= all.size();) {
    size_t dot = all.find('.', start);
    if (dot == std::string_view::npos) dot = all.size();
    // Empty labels are dropped, so a doubled or trailing dot does not shift which label is second
    // to last.
    if (dot > start) labels.push_back(all.substr(start, dot - start));
    start = dot + 1;
  }
  if (labels.size() < 2) return std::nullopt;
  std::string_view label = labels[labels.size() - 2];
  std::string lowered = lower(label);
  if (std::find(std::begin(kWebmailDomains), std::end(kWebmailDomains), lowered) !=
      std::end(kWebmailDomains)) {
    return std::nullopt;
  }
  return ruletext::uppercaseFirst(label);
}

}  // namespace

// The words must be lowercase, because they are looked up in lowercased text. They match inside
// longer words, so one "Rechnungsnummer" counts for "rechnung" as well and brings 3 + 3 = 6
// points. The order of the categories matters too: on equal scores categoryOf keeps the earlier
// one.
const std::vector<CategorySignals>& signals() {
  static const std::vector<CategorySignals> table{
      {C::invoice,
       {{"rechnung", 3},
        {"rechnungsnummer", 3},
        {"rechnungsdatum", 3},
        {"invoice", 3},
        {"zahlbar bis", 2},
        {"umsatzsteuer", 1},
        {"ust-id", 1},
        {"mwst", 1},
        {"nettobetrag", 1},
        {"zahlungsziel", 2}}},
      {C::receipt,
       {{"quittung", 3},
        {"kassenbon", 3},
        {"kassenbeleg", 3},
        {"receipt", 3},
        {"kartenzahlung", 2},
        {"girocard", 2},
        {"vielen dank für ihren einkauf", 3},
        {"bar gegeben", 2},
        {"rückgeld", 2},
        {"tse", 1},
        {"sendung", 1},
        {"porto", 2},
        {"frankierung", 2},
        {"postfiliale", 2},
        {"dhl paket", 2},
        {"paket", 1}}},
      {C::hospitality,
       {{"bewirtung", 4},     {"restaurant", 3}, {"gaststätte", 3}, {"trinkgeld", 3},
        {"tisch:", 4},        {"tisch ", 1},     {"kellner", 3},    {"bedienung", 2},
        {"zum mitnehmen", 3}, {"außer haus", 2}, {"im haus", 1},    {"speisen", 2},
        {"getränke", 2},      {"cucina", 3},     {"ristorante", 3}, {"trattoria", 3},
        {"pizzeria", 3},      {"bistro", 3},     {"café", 2},       {"cafe", 2},
        {"imbiss", 3},        {"gastro", 3},     {"sushi", 3},      {"ramen", 2},
        {"burger", 1},        {"pizza", 1},      {"pasta", 1},      {"schorle", 1},
        {"cappuccino", 1},    {"espresso", 1},   {"latte", 0.5},    {"bier", 0.5},
        {"wein", 0.5},        {"cola", 0.5},     {"matcha", 1},     {"bowl", 1},
        {"salat", 1},         {"chicken", 1},    {"teriyaki", 2},   {"lieferando", 3},
        {"wolt", 3}}},
      {C::travel,
       {{"tankstelle", 4}, {"liter", 1},        {"säulennummer", 3}, {"saulennummer", 3},
        {"säule", 2},      {"super e10", 3},    {"super e5", 3},     {"diesel", 2},
        {"kraftstoff", 2}, {"tankautomat", 3},  {"parkhaus", 3},     {"parkschein", 3},
        {"taxi", 3},       {"fahrkarte", 3},    {"bahncard", 3},     {"db fernverkehr", 4},
        {"hotel", 2},      {"übernachtung", 2}, {"boarding", 3},     {"mietwagen", 3},
        {"ladestation", 2}}},
      {C::contract,
       {{"vertrag", 2},
        {"vereinbarung", 2},
        {"vertragspartner", 3},
        {"laufzeit", 1},
        {"kündigungsfrist", 2},
        {"vertragsbeginn", 3},
        {"agreement", 2},
        {"unterschrift", 1}}},
      {C::letter,
       {{"sehr geehrte", 1},
        {"mit freundlichen grüßen", 1},
        {"betreff", 0.5},
        {"einschreiben", 2},
        {"postanschrift", 1},
        {"hiermit bestätige", 2},
        {"bestätigung", 1},
        {"ihr schreiben", 1},
        {"bußgeld", 2},
        {"verwarnung", 2},
        {"verwarnungsgeld", 3},
        {"anhörung", 2},
        {"bescheid", 1}}},
      {C::tax,
       {{"finanzamt", 3},
        {"steuerbescheid", 4},
        {"einkommensteuer", 3},
        {"steuernummer", 2},
        {"elster", 2},
        {"steuer-id", 2},
        {"umsatzsteuervoranmeldung", 4},
        {"lohnsteuerbescheinigung", 4}}},
      {C::insurance,
       {{"versicherung", 2},
        {"versicherungsschein", 4},
        {"versicherungsnummer", 3},
        {"police", 2},
        {"schadennummer", 3},
        {"versicherungsbeitrag", 3}}},
      {C::bank,
       {{"kontoauszug", 4},
        {"saldo", 2},
        {"kontostand", 3},
        {"buchungstag", 3},
        {"alter kontostand", 3},
        {"neuer kontostand", 3},
        {"iban", 0.5}}},
      {C::payslip,
       {{"gehaltsabrechnung", 4},
        {"lohnabrechnung", 4},
        {"entgeltabrechnung", 4},
        {"bruttobezüge", 3},
        {"auszahlungsbetrag", 2},
        {"sozialversicherung", 1},
        {"rentenversicherung", 1}}},
      {C::health,
       {{"diagnose", 3},
        {"rezept", 2},
        {"krankenkasse", 2},
        {"befund", 3},
        {"patient", 2},
        {"arztpraxis", 3},
        {"behandlung", 1},
        {"überweisungsschein", 3},
        {"arbeitsunfähigkeit", 3}}},
      {C::identity,
       {{"personalausweis", 4},
        {"reisepass", 4},
        {"führerschein", 4},
        {"aufenthaltstitel", 4},
        {"passport", 4},
        {"بطاقة تحقيق الشخصية", 4},
        {"carte d'identité", 4},
        {"identity card", 4}}},
  };
  return table;
}

// These are written with capitals, so issuer lowercases them before it compares them with a
// lowercased line.
const std::vector<std::string_view>& institutions() {
  static const std::vector<std::string_view> words{"Finanzamt",    "Sparkasse",    "Volksbank",
                                                   "Krankenkasse", "Versicherung", "Praxis",
                                                   "Stadt",        "Bezirksamt",   "Bundesagentur"};
  return words;
}

const std::vector<std::string_view>& dateCues() {
  static const std::vector<std::string_view> words{"datum", "date", "vom", "rechnungsdatum",
                                                   "ausgestellt"};
  return words;
}

// Matching is by substring in the lowercased line, so "gesamt" also covers "Gesamtbetrag" and
// "Gesamtsumme".
const std::vector<std::string_view>& totalCues() {
  static const std::vector<std::string_view> words{
      "gesamt",          "summe",     "total",      "zu zahlen",
      "rechnungsbetrag", "endbetrag", "zahlbetrag", "auszahlungsbetrag"};
  return words;
}

namespace {

// What the category steps share: the lowercase text and its index.
struct Lowered {
  // text must stay declared before index: members are initialised in the order of declaration, and
  // index is built from text. Copying is switched off, so an index is never paired with a text
  // other than its own.
  explicit Lowered(const ReadDocument& document)
      : text(lower(document.text)), index(text), head(headOf(document)) {}
  Lowered(const Lowered&) = delete;
  Lowered& operator=(const Lowered&) = delete;

  const std::string text;
  const ruletext::SubstringIndex index;
  const std::string head;
};

// Each word adds its weight for up to three occurrences in the text, and twice its weight again if
// it stands in the head. "rechnung" with weight 3, found five times and also in the head, gives 3
// * 3 + 2 * 3 = 15. The cap keeps a word repeated on every page from outweighing the rest.
std::vector<std::pair<C, double>> scoresOf(const Lowered& lowered) {
  std::vector<std::pair<C, double>> out;
  for (const CategorySignals& entry : signals()) {
    double score = 0;
    for (const Signal& signal : entry.signals) {
      size_t n = lowered.index.count(signal.word, kMaximumOccurrences);
      score += signal.weight * static_cast<double>(n);
      if (contains(lowered.head, signal.word)) score += 2 * signal.weight;
    }
    out.emplace_back(entry.category, score);
  }
  return out;
}

// Takes the category with the highest score, then lets two exceptions overrule it before the
// minimum score is applied. The letter exception comes first and so wins over the strong
// categories.
C categoryOf(const Lowered& lowered) {
  const std::vector<std::pair<C, double>> all = scoresOf(lowered);
  C best = C::other;
  double bestScore = 0;
  for (const auto& [c, score] : all) {
    // The strict comparison keeps the earlier table entry on a tie and leaves other in place when
    // nothing scored.
    if (score > bestScore) {
      best = c;
      bestScore = score;
    }
  }
  // A registered letter with a salutation often speaks of invoices. With "rechnung" twice (6)
  // against "einschreiben" and "sehr geehrte" once each (2 + 1), the invoice would win by score,
  // yet the result is letter.
  if (lowered.index.contains("einschreiben") && lowered.index.contains("sehr geehrte") &&
      isOneOf(best, {C::invoice, C::receipt, C::other})) {
    return C::letter;
  }
  // A restaurant or fuel bill also uses invoice words. With "rechnung" twice (6) and "tisch:" once
  // (4), none in the head, invoice leads but hospitality reaches the override score and is
  // returned. Among several strong categories the first in this list wins, not the highest.
  for (C strong : {C::hospitality, C::travel, C::identity}) {
    if (scoreOf(all, strong) >= kOverrideScore &&
        isOneOf(best, {C::invoice, C::receipt, C::tax, C::other})) {
      return strong;
    }
  }
  return bestScore >= kMinimumScore ? best : C::other;
}

}  // namespace

std::vector<std::pair<C, double>> scores(const ReadDocument& document) {
  // The repaired copy passes the check, so the function calls itself at most once. The other
  // public functions that take a document do the same.
  if (!hasValidText(document)) return scores(withValidText(document));
  return scoresOf(Lowered(document));
}

DocumentCategory category(const ReadDocument& document) {
  if (!hasValidText(document)) return category(withValidText(document));
  return categoryOf(Lowered(document));
}

namespace {
namespace fromValid {

// Looks for the shop at the top of a receipt: the heading, if there is one, and then the first
// lines, six candidates together. The first candidate that passes the filters and yields a short
// name is the result.
std::optional<std::string> storeName(const ReadDocument& document) {
  std::vector<std::string_view> candidates;
  if (document.heading) candidates.push_back(*document.heading);
  ruletext::LineCursor cursor(document.text);
  std::string_view next;
  while (candidates.size() < kStoreLines && cursor.next(next)) candidates.push_back(next);
  if (candidates.size() > kStoreLines) candidates.resize(kStoreLines);

  const Patterns& p = patterns_();
  for (std::string_view raw : candidates) {
    // Removes the decoration around till headings, so "*** Bistro Lindau ***" is judged as "Bistro
    // Lindau".
    std::string_view line = ruletext::trimAscii(raw, " \t*#-");
    size_t length = ruletext::length(line);
    if (length < kStoreMinimumLength || length > kStoreMaximumLength) continue;
    if (startsWithAny(lower(line), kStoreStopPrefixes)) continue;
    if (p.storeNoise.search(line)) continue;
    // At least 60 percent of the line must be letters, computed in whole numbers: at length 10,
    // five letters fail (50 < 60) and six pass.
    if (ruletext::letterCount(line) * 10 < length * 6) continue;
    if (!p.storeWord.search(line)) continue;
    std::string name(line);
    // Shop names are often printed in capitals throughout; only such a name is recapitalised, and
    // mixed spelling stays as printed.
    if (name == ruletext::upper(name)) name = ruletext::capitalizeWords(name);
    if (auto shortened = shortName(name)) return shortened;
  }
  return std::nullopt;
}

}  // namespace fromValid
}  // namespace

std::optional<std::string> storeName(const ReadDocument& document) {
  if (!hasValidText(document)) return storeName(withValidText(document));
  return fromValid::storeName(document);
}

namespace {
namespace fromValid {

// Tries three sources, from the most to the least explicit: a line with a legal form or an
// institution, an organisation recognised by the word tagger, and the domain of an e-mail address.
// Each is used only if those before it gave no name.
std::optional<std::string> issuer(const ReadDocument& document) {
  std::vector<std::string_view> first;
  ruletext::LineCursor cursor(document.text);
  std::string_view next;
  while (first.size() < kIssuerLines && cursor.next(next)) {
    std::string_view trimmed = ruletext::trimBlanks(next);
    // Blank lines do not count towards the limit, so the 25 lines may reach further down a loosely
    // set page.
    if (!trimmed.empty()) first.push_back(trimmed);
  }

  std::vector<std::string> loweredInstitutions;
  for (std::string_view word : institutions()) loweredInstitutions.push_back(lower(word));
  for (std::string_view line : first) {
    if (ruletext::length(line) > kIssuerLineLength) continue;
    // The legal form is searched in the line as written, because its pattern depends on capitals;
    // the institutions are compared in lowercase.
    bool candidate =
        patterns_().legalForm.search(line) || containsAny(lower(line), loweredInstitutions);
    if (!candidate) continue;
    // A matching line that gives no short name does not end the search; the next line is tried.
    if (auto name = shortName(line)) return name;
  }

  std::string joined;
  for (std::string_view line : first) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  std::vector<std::string> organizations = WordTagger::organizationNames(joined);
  // Only the first organisation is considered. If no short name can be made from it, the e-mail
  // addresses decide.
  if (!organizations.empty()) {
    if (auto name = shortName(organizations.front())) return name;
  }

  return issuerFromEmail(document.emails);
}

}  // namespace fromValid
}  // namespace

std::optional<std::string> issuer(const ReadDocument& document) {
  if (!hasValidText(document)) return issuer(withValidText(document));
  return fromValid::issuer(document);
}

namespace {
namespace fromValid {

// Chooses among the mentions in a window around `now`, both ends included. For 10 March 2024 it
// runs from 15 March 2004 (7300 days back) to 9 May 2024 (60 days ahead), which excludes most
// birth dates and far deadlines.
std::optional<Date> documentDate(const ReadDocument& document, Date now,
                                 DocumentCategory category) {
  const Date earliest = now.plusSeconds(-kPastDays * kDay);
  const Date latest = now.plusSeconds(kFutureDays * kDay);
  std::vector<const ReadDocument::DateMention*> candidates;
  for (const ReadDocument::DateMention& mention : document.dates) {
    if (mention.date < earliest || mention.date > latest) continue;
    // The line must contain a date written out with its year. A mention whose line has only a time
    // such as "14:30" or a word such as "morgen" is dropped.
    if (!patterns_().writtenDate.search(mention.line)) continue;
    candidates.push_back(&mention);
  }
  if (candidates.empty()) return std::nullopt;

  // A receipt is usually filed soon after the purchase, so the mention nearest to `now` wins,
  // whether before or after it. If none is less than 400 days away, there is no date at all; the
  // cue words below are not tried.
  if (isOneOf(category, {C::receipt, C::hospitality, C::travel})) {
    const ReadDocument::DateMention* nearest = nullptr;
    double nearestDistance = 0;
    for (const ReadDocument::DateMention* mention : candidates) {
      double distance = std::abs(mention->date.seconds - now.seconds);
      if (distance >= kReceiptReach) continue;
      // On equal distance the earlier mention in the list stays.
      if (nearest == nullptr || distance < nearestDistance) {
        nearest = mention;
        nearestDistance = distance;
      }
    }
    if (nearest == nullptr) return std::nullopt;
    return nearest->date;
  }

  // Other documents often name several dates, such as a due date beside the date of issue. The
  // first one whose line holds a cue word wins; without a cue, the first candidate does.
  for (const ReadDocument::DateMention* mention : candidates) {
    if (containsAny(lower(mention->line), dateCues())) return mention->date;
  }
  return candidates.front()->date;
}

}  // namespace fromValid
}  // namespace

std::optional<Date> documentDate(const ReadDocument& document, Date now,
                                 DocumentCategory category) {
  if (!hasValidText(document)) return documentDate(withValidText(document), now, category);
  return fromValid::documentDate(document, now, category);
}

namespace {
namespace fromValid {

// Returns the largest positive amount, taken from lines with a total cue if there are any. Given
// "Summe 12,50", "Gesamtbetrag 1.234,50" and an unlabelled 5.000,00, the result is 1.234,50,
// because the unlabelled sum is not in the pool.
std::optional<ReadDocument::Money> totalAmount(const ReadDocument& document) {
  std::vector<const ReadDocument::Money*> positive;
  std::vector<const ReadDocument::Money*> labelled;
  for (const ReadDocument::Money& money : document.amounts) {
    // Zero and negative amounts, such as discounts or credits, can never be the total, even on a
    // labelled line.
    if (money.amount <= Decimal(0)) continue;
    positive.push_back(&money);
    if (containsAny(lower(money.line), totalCues())) labelled.push_back(&money);
  }
  const auto& pool = labelled.empty() ? positive : labelled;
  if (pool.empty()) return std::nullopt;
  const ReadDocument::Money* best = pool.front();
  for (const ReadDocument::Money* money : pool) {
    if (money->amount > best->amount) best = money;
  }
  return *best;
}

}  // namespace fromValid
}  // namespace

std::optional<ReadDocument::Money> totalAmount(const ReadDocument& document) {
  if (!hasValidText(document)) return totalAmount(withValidText(document));
  return fromValid::totalAmount(document);
}

// Decides whether a recognised heading can serve as the title of a document without a category. It
// needs one to five words of at least two characters, more than three letters altogether and no
// digit, which filters out numbers and recognition debris.
bool isUsableHeading(std::string_view heading, const std::optional<std::string>& issuer) {
  std::vector<std::string_view> all = ruletext::words(heading);
  if (all.empty() || all.size() > 5) return false;
  if (ruletext::hasDecimalDigit(heading)) return false;
  for (std::string_view word : all) {
    if (ruletext::length(word) < 2) return false;
  }
  if (ruletext::letterCount(heading) <= 3) return false;
  // title appends the issuer, so a heading that contains it or is part of it would repeat the
  // name: "Elektro Brandt" with the issuer "Elektro Brandt GmbH" is refused. The comparison
  // ignores case.
  if (issuer) {
    std::string h = lower(heading);
    std::string i = lower(*issuer);
    if (contains(h, i) || contains(i, h)) return false;
  }
  return true;
}

// Joins a leading word, the issuer and the date, leaving out whichever of the last two is absent.
// The leading word is the category's label; for other it is a usable heading, or else "Dokument".
std::string title(DocumentCategory category, const std::optional<std::string>& issuer,
                  const std::optional<Date>& date, const std::optional<std::string>& heading,
                  std::string_view timeZone) {
  std::string out;
  if (category != C::other) {
    out = std::string(label(category));
  } else if (heading && isUsableHeading(*heading, issuer)) {
    out = *heading;
  } else {
    out = "Dokument";
  }
  if (issuer) out += " " + *issuer;
  if (date) {
    // The zone decides which day is printed: 23:30 UTC on 4 March is already 5 March in Berlin.
    CivilTime day = dates::civil(*date, timeZone);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.year, day.month, day.day);
    out += " ";
    out += buffer;
  }
  return out;
}

std::string title(DocumentCategory category, const std::optional<std::string>& issuer,
                  const std::optional<Date>& date, const std::optional<std::string>& heading) {
  // Without a date the zone is never used, so the machine's zone need not be looked up and "UTC"
  // merely fills the parameter.
  if (!date) return title(category, issuer, date, heading, "UTC");
  return title(category, issuer, date, heading, dates::machineTimeZone());
}

namespace {
namespace fromValid {

// Counts capitalised nouns of at least five characters in the first part of the text and returns
// the five most frequent, with the issuer in front if it is not among them. The list can therefore
// hold six entries.
std::vector<std::string> keywords(const ReadDocument& document,
                                  const std::optional<std::string>& issuer) {
  std::map<std::string, int, std::less<>> counts;
  std::string_view head = ruletext::prefix(document.text, kKeywordTextLength);
  for (const WordTagger::Word& word : WordTagger::lexicalClasses(head)) {
    if (word.lexicalClass != WordTagger::LexicalClass::noun) continue;
    if (ruletext::length(word.text) <= kKeywordLength) continue;
    if (!ruletext::startsUppercase(word.text)) continue;
    ++counts[word.text];
  }
  std::vector<std::pair<std::string, int>> ranked(counts.begin(), counts.end());
  // The map delivers the words in byte order and the stable sort keeps that order for equal
  // counts, so results are repeatable: Vertrag 2, Rechnung 2, Kunde 3 become Kunde, Rechnung,
  // Vertrag.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (size_t i = 0; i < ranked.size() && i < kKeywordCount; ++i) out.push_back(ranked[i].first);
  if (issuer && std::find(out.begin(), out.end(), *issuer) == out.end()) {
    out.insert(out.begin(), *issuer);
  }
  return out;
}

}  // namespace fromValid
}  // namespace

std::vector<std::string> keywords(const ReadDocument& document,
                                  const std::optional<std::string>& issuer) {
  if (!hasValidText(document)) return keywords(withValidText(document), issuer);
  return fromValid::keywords(document, issuer);
}

DocumentInsight analyze(const ReadDocument& document, Date now) {
  if (!hasValidText(document)) return analyze(withValidText(document), now);
  // The text is lowercased and indexed once here; the category step and, further down, the facts
  // both use it.
  const Lowered lowered(document);
  DocumentInsight insight;
  insight.category = categoryOf(lowered);
  // An identity document gets no issuer, so its title and keywords carry none either.
  if (insight.category == C::identity) {
    insight.issuer = std::nullopt;
  } else if (isOneOf(insight.category, {C::receipt, C::hospitality, C::travel})) {
    insight.issuer = fromValid::storeName(document);
    // If no line at the top passes as a shop name, the general search for a sender takes over.
    if (!insight.issuer) insight.issuer = fromValid::issuer(document);
  } else {
    insight.issuer = fromValid::issuer(document);
  }
  insight.documentDate = fromValid::documentDate(document, now, insight.category);
  if (carriesAmount(insight.category)) {
    if (auto total = fromValid::totalAmount(document)) {
      insight.amount = total->amount;
      insight.currency = total->currency;
    }
  }
  // Issuer and date must be settled before this line, since the title is composed from them.
  insight.title = title(insight.category, insight.issuer, insight.documentDate, document.heading);
  insight.keywords = fromValid::keywords(document, insight.issuer);
  insight.facts = FactExtractor::facts(document, insight.category, lowered.text);
  insight.engine = DocumentInsight::Engine::rules;
  insight.version = version;
  // The stamp comes from the clock, while `now` steers only the choice of the document date. Two
  // runs with the same arguments can thus differ here.
  insight.analyzedAt = Date::now();
  return insight;
}

// The pointers refer to the static patterns and stay valid while the program runs; the caller must
// not delete them.
std::vector<std::pair<std::string_view, const Regex*>> patterns() {
  const Patterns& p = patterns_();
  return {{"legalForm", &p.legalForm},
          {"writtenDate", &p.writtenDate},
          {"storeNoise", &p.storeNoise},
          {"storeWord", &p.storeWord}};
}

}  // namespace RuleAnalyzer
}  // namespace pendro
