#include "understanding/word_tagger.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <set>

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

bool endsWithBusinessWord(std::string_view lowered) {
  if (lowered.size() >= 6 && lowered.substr(lowered.size() - 6) == "gesamt") return false;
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
  if (legalForms().count(core) == 0) {
    while (!core.empty() && core.back() == '.') core.remove_suffix(1);
    core = ruletext::trimSpaceAndPunctuation(core);
  }
  p.endsRun = core.size() < text.size();
  p.text = core;
  if (p.text.empty()) return {raw, Piece::other, true};
  if (legalForms().count(p.text) > 0) {
    p.kind = Piece::legalForm;
  } else if (p.text == "und") {
    p.kind = Piece::joiner;
  } else if (ruletext::startsUppercase(p.text)) {
    p.kind = Piece::name;
  }
  return p;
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
  for (size_t i = first; i < run.size(); ++i) {
    if (run[i].kind == Piece::legalForm) {
      legal = legal || nameWords > 0;
      continue;
    }
    if (run[i].kind != Piece::name) continue;
    ++nameWords;
    std::string lowered = ruletext::lower(run[i].text);
    business = business || businessWords().count(lowered) > 0;
    compound = compound || endsWithBusinessWord(lowered);
  }
  if (nameWords == 0) return std::nullopt;
  if (!legal && !compound && !(business && nameWords >= 2)) return std::nullopt;
  std::string name;
  for (size_t i = first; i < run.size(); ++i) {
    if (!name.empty()) name += ' ';
    name += run[i].text;
  }
  return name;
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

std::vector<std::string> organizationNames(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : ruletext::splitLines(text)) namesInLine(line, out);
  return out;
}

}  // namespace pendro::WordTagger
