#include "understanding/word_tagger.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <set>

#include "base/regex.h"
#include "understanding/rule_text.h"

namespace pendro::WordTagger {

namespace {

using WordSet = std::set<std::string, std::less<>>;

// Lowercase words of closed classes (articles, pronouns, prepositions,
// conjunctions, particles, auxiliaries) and the adjectives of letter
// formulae: capitalised only at the start of a sentence, never nouns.
const WordSet& closedClassWords() {
  static const WordSet words{
      // articles and pronouns
      "der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer", "eines",
      "kein", "keine", "keinen", "keinem", "keiner", "ich", "du", "er", "sie", "es", "wir", "ihr",
      "ihre", "ihren", "ihrem", "ihrer", "ihres", "mein", "meine", "meinen", "meinem", "meiner",
      "dein", "deine", "sein", "seine", "seinen", "seinem", "seiner", "unser", "unsere", "unseren",
      "unserem", "unserer", "euer", "eure", "uns", "ihnen", "mir", "mich", "dir", "dich", "sich",
      "man", "dies", "diese", "dieser", "dieses", "diesem", "diesen", "jene", "jener", "jenes",
      "alle", "allen", "aller", "alles", "jede", "jeder", "jedes", "jeden", "jedem", "welche",
      "welcher", "welches", "was", "wer", "wen", "wem", "wessen", "etwas", "nichts", "einige",
      "mehrere", "viele", "wenige",
      // prepositions
      "an", "am", "auf", "aus", "bei", "beim", "bis", "durch", "für", "gegen", "hinter", "in", "im",
      "ins", "mit", "nach", "neben", "ohne", "seit", "über", "um", "unter", "von", "vom", "vor",
      "während", "wegen", "zu", "zum", "zur", "zwischen", "ab", "laut", "gemäß", "per", "pro",
      "inkl", "zzgl", "abzgl", "trotz", "innerhalb", "außerhalb", "aufgrund", "bezüglich",
      // conjunctions and adverbs
      "und", "oder", "aber", "denn", "sondern", "dass", "daß", "ob", "wenn", "falls", "weil", "da",
      "als", "wie", "so", "sofern", "soweit", "damit", "sowie", "bzw", "also", "auch", "noch",
      "nur", "schon", "bereits", "sehr", "bitte", "danke", "gerne", "gern", "leider", "hiermit",
      "hierbei", "hierzu", "dazu", "daher", "deshalb", "außerdem", "zudem", "jedoch", "dennoch",
      "sonst", "dann", "nun", "jetzt", "heute", "morgen", "gestern", "hier", "dort", "wo", "wann",
      "warum", "weshalb", "ja", "nein", "nicht", "ebenfalls", "insgesamt", "zusätzlich", "bitte",
      "herzlich", "herzlichen", "vielen", "freundlichen", "freundliche", "beste", "besten", "liebe",
      "lieber", "geehrte", "geehrter", "geehrten", "hallo", "guten", "mfg", "anbei", "beiliegend",
      "nachfolgend", "folgende", "folgenden", "neue", "neuer", "neuen", "alte", "alten",
      // auxiliaries and modal verbs
      "ist", "sind", "war", "waren", "wird", "werden", "wurde", "wurden", "hat", "haben", "hatte",
      "hatten", "habe", "kann", "können", "konnte", "muss", "müssen", "soll", "sollen", "sollte",
      "sollten", "darf", "dürfen", "möchte", "möchten", "will", "wollen", "bin", "sei", "seien",
      "wäre", "würde", "würden", "gibt", "bleibt"};
  return words;
}

// Legal forms as written (case-sensitive), also the pieces of 'e. V.'.
const WordSet& legalForms() {
  static const WordSet forms{"GmbH", "gGmbH", "mbH", "AG",   "KG",  "OHG", "UG",    "SE",
                             "eG",   "e.V.",  "e.V", "e.",   "V.",  "Ltd", "Ltd.",  "Inc",
                             "Inc.", "LLC",   "GbR", "KGaA", "Co.", "Co",  "PartG", "mbB"};
  return forms;
}

// Legal forms written in capitals ('MUSTERLIEFERANT GMBH'). 'EG' is left
// out: in capitals it is the ground floor.
const WordSet& upperCaseLegalForms() {
  static const WordSet forms{"GMBH", "GGMBH", "MBH",  "AG",  "KG",   "OHG", "UG",
                             "SE",   "E.V.",  "E.V",  "LTD", "LTD.", "INC", "INC.",
                             "LLC",  "GBR",   "KGAA", "CO.", "CO",   "MBB"};
  return forms;
}

// Words that name a document, its parts or its figures; a compound that
// ends in one is such a word too ('Teilrechnung', 'Rechnungsbetrag').
// A run of names that holds one is a heading or a label ('Teilrechnung
// Bau', 'Abschlagsrechnung Energie'), not an organisation, unless it
// carries a legal form.
constexpr std::string_view kDocumentWords[] = {"rechnung",      "gutschrift",
                                               "angebot",       "auftrag",
                                               "bestellung",    "lieferschein",
                                               "mahnung",       "quittung",
                                               "beleg",         "abrechnung",
                                               "vertrag",       "bescheid",
                                               "bescheinigung", "übersicht",
                                               "auszug",        "summe",
                                               "betrag",        "nummer",
                                               "datum",         "zeitraum",
                                               "position",      "kostenvoranschlag",
                                               "erinnerung",    "anschrift"};
// Compounds with a document word in front ('Rechnungsanschrift').
constexpr std::string_view kDocumentPrefixes[] = {"rechnungs", "zahlungs", "kunden"};

// Compounds that end in a business word but name a line of a document:
// kinds of insurance on a payslip or a policy ('Krankenversicherung'), and
// groupings of goods ('Warengruppe'). Beside a name word they still make
// an organisation ('Allianz Lebensversicherung').
constexpr std::string_view kProductStems[] = {
    "kranken", "renten",  "pflege", "arbeitslosen", "sozial",  "unfall", "haftpflicht",
    "hausrat", "kfz-",    "lebens", "rechtsschutz", "gebäude", "reise",  "zahnzusatz",
    "waren",   "produkt", "ziel",   "artikel",      "preis",   "steuer"};

// Business words that name an organisation next to another name word
// ('Hotel Adlon', 'Meier Bau').
const WordSet& businessWords() {
  static const WordSet words{"bank",
                             "kasse",
                             "sparkasse",
                             "krankenkasse",
                             "versicherung",
                             "versicherungen",
                             "hotel",
                             "restaurant",
                             "café",
                             "cafe",
                             "bistro",
                             "apotheke",
                             "praxis",
                             "klinik",
                             "klinikum",
                             "kanzlei",
                             "verlag",
                             "gruppe",
                             "group",
                             "holding",
                             "service",
                             "services",
                             "systems",
                             "solutions",
                             "consulting",
                             "media",
                             "logistik",
                             "energie",
                             "handel",
                             "markt",
                             "bau",
                             "immobilien",
                             "technik",
                             "telekom",
                             "werke",
                             "stadtwerke",
                             "versand",
                             "reisen",
                             "touristik",
                             "autohaus",
                             "agentur",
                             "institut",
                             "akademie",
                             "verwaltung",
                             "hausverwaltung",
                             "genossenschaft",
                             "verein",
                             "verband",
                             "stiftung",
                             "bäckerei",
                             "metzgerei",
                             "tankstelle",
                             "shop",
                             "store",
                             "center",
                             "zentrum",
                             "finanzamt",
                             "amt",
                             "stadt",
                             "gemeinde"};
  return words;
}

// Word endings that make a compound an organisation name on its own
// ('Volksbank', 'Stadtwerke', 'Bezirksamt').
constexpr std::string_view kBusinessEndings[] = {
    "bank",    "kasse",      "versicherung",   "werke",    "markt",     "apotheke",
    "verlag",  "klinik",     "klinikum",       "kanzlei",  "gruppe",    "holding",
    "agentur", "verwaltung", "genossenschaft", "bäckerei", "metzgerei", "amt"};

// A compound must be this many characters longer than its ending.
constexpr size_t kCompoundStem = 3;

UChar32 decode(std::string_view s, size_t& i) {
  int32_t at = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(at);
  return c < 0 ? 0xFFFD : c;
}

bool isWordChar(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return u_isalpha(c) || u_isdigit(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

bool isInnerJoiner(UChar32 c) { return c == '-' || c == '\'' || c == 0x2019 || c == 0x2010; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool endsWith(std::string_view s, std::string_view ending) {
  return s.size() >= ending.size() && s.substr(s.size() - ending.size()) == ending;
}

bool isDocumentWord(std::string_view lowered) {
  for (std::string_view word : kDocumentWords) {
    if (endsWith(lowered, word)) return true;
  }
  for (std::string_view prefix : kDocumentPrefixes) {
    if (lowered.starts_with(prefix) && lowered.size() > prefix.size()) return true;
  }
  return false;
}

bool isProductCompound(std::string_view lowered) {
  if (!endsWith(lowered, "versicherung") && !endsWith(lowered, "gruppe")) return false;
  for (std::string_view stem : kProductStems) {
    if (lowered.starts_with(stem)) return true;
  }
  return false;
}

bool endsWithBusinessWord(std::string_view lowered) {
  if (endsWith(lowered, "gesamt")) return false;
  for (std::string_view ending : kBusinessEndings) {
    if (lowered.size() >= ending.size() &&
        lowered.substr(lowered.size() - ending.size()) == ending &&
        ruletext::length(lowered) >= ruletext::length(ending) + kCompoundStem) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool isNoun(std::string_view word) {
  if (!ruletext::startsUppercase(word)) return false;
  if (ruletext::letterCount(word) < 2) return false;
  // No closed-class word is longer than this many bytes.
  constexpr size_t kLongestClosedClassWord = 16;
  if (word.size() > kLongestClosedClassWord) return true;
  return closedClassWords().count(ruletext::lower(word)) == 0;
}

std::vector<Word> lexicalClasses(std::string_view text) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    size_t after = i;
    if (!isWordChar(decode(text, after))) {
      i = after;
      continue;
    }
    size_t end = after;
    while (end < text.size()) {
      size_t at = end;
      UChar32 c = decode(text, at);
      if (isWordChar(c)) {
        end = at;
        continue;
      }
      if (isInnerJoiner(c) && at < text.size()) {
        size_t peek = at;
        if (isWordChar(decode(text, peek))) {
          end = at;
          continue;
        }
      }
      break;
    }
    std::string_view word = text.substr(start, end - start);
    out.push_back({std::string(word), isNoun(word) ? LexicalClass::noun : LexicalClass::other});
    i = end;
  }
  return out;
}

namespace {

// One blank-separated piece of a line, as it takes part in a name.
struct Piece {
  enum Kind { name, legalForm, joiner, other };
  std::string_view text;
  Kind kind = other;
  bool endsRun = false;  // punctuation followed it
};

bool isLegalForm(std::string_view word) {
  if (legalForms().count(word) > 0) return true;
  return upperCaseLegalForms().count(word) > 0;
}

Piece piece(std::string_view raw) {
  if (raw == "&" || raw == "+") return {raw, Piece::joiner, false};
  std::string_view text = raw;
  // Opening quotes and brackets before a word.
  while (!text.empty()) {
    size_t at = 0;
    UChar32 c = decode(text, at);
    if (!u_ispunct(c)) break;
    text.remove_prefix(at);
  }
  Piece p{text, Piece::other, false};
  // Trailing punctuation ends the run; the dots of 'e.V.' or 'Co.' belong
  // to the legal form.
  std::string_view core = text;
  while (!core.empty() && core.back() != '.') {
    // Back to the lead byte of the last character.
    size_t at = core.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(core[at]) & 0xC0) == 0x80) --at;
    size_t probe = at;
    if (!u_ispunct(decode(core, probe))) break;
    core = core.substr(0, at);
  }
  if (!isLegalForm(core)) {
    while (!core.empty() && core.back() == '.') core.remove_suffix(1);
    core = ruletext::trimSpaceAndPunctuation(core);
  }
  p.endsRun = core.size() < text.size();
  p.text = core;
  if (p.text.empty()) return {raw, Piece::other, true};
  if (isLegalForm(p.text)) {
    p.kind = Piece::legalForm;
  } else if (p.text == "und") {
    p.kind = Piece::joiner;
  } else if (ruletext::startsUppercase(p.text)) {
    p.kind = Piece::name;
  }
  return p;
}

std::string joined(const std::vector<Piece>& run, size_t first) {
  std::string name;
  for (size_t i = first; i < run.size(); ++i) {
    if (!name.empty()) name += ' ';
    name += run[i].text;
  }
  return name;
}

// The organisation name a run of pieces stands for, if it is one.
std::optional<std::string> organization(std::vector<Piece> run) {
  while (!run.empty() && run.back().kind == Piece::joiner) run.pop_back();
  size_t first = 0;
  while (first < run.size() &&
         (run[first].kind == Piece::joiner || run[first].kind == Piece::legalForm ||
          closedClassWords().count(ruletext::lower(run[first].text)) > 0)) {
    ++first;
  }
  size_t nameWords = 0;
  bool legal = false;
  bool business = false;
  bool compound = false;
  bool document = false;
  for (size_t i = first; i < run.size(); ++i) {
    if (run[i].kind == Piece::legalForm) {
      legal = legal || nameWords > 0;
      continue;
    }
    if (run[i].kind != Piece::name) continue;
    ++nameWords;
    std::string lowered = ruletext::lower(run[i].text);
    document = document || isDocumentWord(lowered);
    bool businessCompound = endsWithBusinessWord(lowered);
    bool product = businessCompound && isProductCompound(lowered);
    business = business || businessWords().count(lowered) > 0 || product;
    compound = compound || (businessCompound && !product);
  }
  if (nameWords == 0) return std::nullopt;
  if (legal) return joined(run, first);
  if (document) return std::nullopt;
  if (!compound && !(business && nameWords >= 2)) return std::nullopt;
  return joined(run, first);
}

bool endsWithLegalForm(const std::vector<Piece>& run) {
  for (auto p = run.rbegin(); p != run.rend(); ++p) {
    if (p->kind != Piece::joiner) return p->kind == Piece::legalForm;
  }
  return false;
}

void namesInLine(std::string_view line, std::vector<std::string>& out) {
  std::vector<Piece> run;
  auto close = [&] {
    if (auto name = organization(run)) out.push_back(std::move(*name));
    run.clear();
  };
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i == start) break;
    Piece p = piece(line.substr(start, i - start));
    switch (p.kind) {
      case Piece::other:
        close();
        break;
      case Piece::joiner:
        if (!run.empty()) run.push_back(p);
        break;
      case Piece::name:
        // A legal form ends a name unless joined on ('GmbH & Co. KG').
        if (endsWithLegalForm(run)) close();
        [[fallthrough]];
      case Piece::legalForm:
        run.push_back(p);
        if (p.endsRun) close();
        break;
    }
  }
  close();
}

}  // namespace

namespace {

// The recipient's address block of a letter: it opens after a line that
// addresses someone ('Herrn', 'Frau', 'An', 'z. Hd.') or after the
// sender's return-address line above the window ('Muster GmbH · Weg 1 ·
// 12345 Stadt'), and closes with the postcode line. What stands there is
// the addressee, never the sender, so its names are left out. Only the
// first column of a row belongs to the window: a sender block printed to
// its right stays.
class RecipientBlock {
 public:
  // Whether the first column of `lines[index]` lies in an address block.
  static std::vector<bool> mark(const std::vector<std::string_view>& lines) {
    std::vector<bool> inside(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string_view cell = firstColumn(lines[i]);
      bool cue = patterns().addressCue.search(cell);
      bool returnAddress = !cue && patterns().returnAddress.search(cell);
      if (!cue && !returnAddress) continue;
      // The block runs to the postcode line, which must come soon.
      size_t from = returnAddress ? i + 1 : i;
      for (size_t j = i + 1; j < lines.size() && j <= i + kMostLines; ++j) {
        if (!patterns().postcodeLine.search(firstColumn(lines[j]))) continue;
        for (size_t k = from; k <= j; ++k) inside[k] = true;
        i = j;
        break;
      }
    }
    return inside;
  }

  // The text of a row right of its first column ('' when it has one).
  static std::string_view besideFirstColumn(std::string_view line) {
    std::string_view trimmed = ruletext::trimBlanks(line);
    size_t gap = trimmed.find("  ");
    return gap == std::string_view::npos ? std::string_view() : trimmed.substr(gap + 2);
  }

 private:
  // Name, addition, street and postcode lines of an address.
  static constexpr size_t kMostLines = 6;

  struct Patterns {
    Regex addressCue{R"(^(Herrn|Herr|Frau|An|An die|An den|An das|z\. ?Hd\.?)(\s.*)?$)",
                     Regex::kCaseInsensitive};
    // Pieces parted by '·', '•' or '|', one of them a postcode and town.
    Regex returnAddress{R"(^[^·•|]{2,}\s?[·•|]\s?.*\b\d{5}\s+\p{L})"};
    Regex postcodeLine{R"(^(D-?\s?)?\d{5}\s+\p{L})"};
  };
  static const Patterns& patterns() {
    static const Patterns p;
    return p;
  }

  static std::string_view firstColumn(std::string_view line) {
    std::string_view trimmed = ruletext::trimBlanks(line);
    return trimmed.substr(0, trimmed.find("  "));
  }
};

}  // namespace

std::vector<std::string> organizationNames(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::string_view> lines = ruletext::splitLines(text);
  std::vector<bool> recipient = RecipientBlock::mark(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    namesInLine(recipient[i] ? RecipientBlock::besideFirstColumn(lines[i]) : lines[i], out);
  }
  return out;
}

}  // namespace pendro::WordTagger
