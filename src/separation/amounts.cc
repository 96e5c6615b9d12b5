#include "separation/amounts.h"

#include <unicode/utf16.h>

#include <algorithm>

namespace pendro::PageSeparationAmounts {

namespace {

// The blanks that separate thousands groups, as they appear in the patterns.
#define PENDRO_LEER_ZEICHEN u" \u00A0\u202F\u2009"

std::u16string verbinde(std::u16string_view a, std::u16string_view b) {
  std::u16string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

struct Muster {
  // A digit chain (group 1) with dot/comma groups of three or blank-separated
  // runs, then a decimal part of exactly two digits (group 2).
  JSRegex kette{uR"re((?<!\d)(\d+(?:[.,]\d{3})+|\d+(?:[)re" PENDRO_LEER_ZEICHEN
                uR"re(]\d+)*)([.,]\d{2})(?!\d|[.,]\d))re",
                "g"};
  JSRegex prozentDanach{uR"re(^\s*%)re", ""};
  JSRegex punktKomma{uR"re([.,])re", ""};
  // The chain continues a number, a time or a code.
  JSRegex angehaengtDavor{uR"re((?:[.,]|\d:|[\wÄÖÜäöüß][-/])$)re", ""};
  JSRegex buchstabeEnde{uR"re([A-Za-zÄÖÜäöüß]$)re", ""};
  JSRegex waehrungCodeEnde{uR"re((?<![A-Za-zÄÖÜäöüß])(?:EUR|USD|GBP|CHF|JPY)$)re", ""};
  JSRegex unangehaengteGruppeVorLeer{uR"re((\d+)[)re" PENDRO_LEER_ZEICHEN uR"re(]$)re", ""};
  JSRegex gueltigGruppiert{uR"re(^[1-9]\d{0,2}(?:[.,]\d{3})+$)re", ""};
  JSRegex dreiZiffernVorn{uR"re(^\d{3}[.,])re", ""};
  JSRegex kurzdatumPunkt{uR"re(^(0?[1-9]|[12]\d|3[01])\.(0[1-9]|1[0-2])$)re", ""};
  JSRegex betragsHinweis{uR"re(EUR|USD|GBP|CHF|JPY|€|\$|£|summe|betrag|gesamt|total|preis)re", "i"};
  JSRegex waehrungVor{uR"re((?:(?<![A-Za-zÄÖÜäöüß])(EUR|USD|GBP|CHF|JPY)|(€|\$|£))\s*[-−]?\s*$)re",
                      ""};
  JSRegex waehrungNach{uR"re(^(?:-|\s+[SH]\b)?\s*(?:(EUR|USD|GBP|CHF|JPY)\b|(€|\$|£)))re", ""};
  JSRegex vorrangWaehrung{
      uR"re((?:(?<![A-Za-zÄÖÜäöüß])(?:EUR|USD|GBP|CHF|JPY)|€|\$|£)\s*:?\s*[-−]?$)re", ""};
  JSRegex gesamtWort{
      uR"re((?<![a-zäöüß])(gesamt\w*|total|summe|(?:zahl|rechnungs|brutto|end)betrag|(?:rechnungs|gesamt)summe|amount\s+due|zu\s+zahlen|betrag(?![a-zäöüß])|brutto(?![a-zäöüß])))re",
      "i"};
  // A total word, an optional colon and minus at the end of the text.
  JSRegex vorrangGesamt{verbinde(gesamtWort.source(), uR"re(\s*:?\s*[-−]?$)re"), "i"};
};

#undef PENDRO_LEER_ZEICHEN

const Muster& muster() {
  static const Muster m;
  return m;
}

// ANGEHAENGT_DAVOR, BUCHSTABE_ENDE and WAEHRUNG_CODE_ENDE match at most three
// units plus one unit of look-behind at the end, so the last eight units
// decide them exactly.
constexpr size_t kKurzesFenster = 8;

// The last `laenge` units of `s`, without half a surrogate pair.
std::u16string_view ende(std::u16string_view s, size_t laenge) {
  if (s.size() <= laenge) return s;
  size_t from = s.size() - laenge;
  if (U16_IS_TRAIL(s[from]) && U16_IS_LEAD(s[from - 1])) --from;
  return s.substr(from);
}

bool istZiffer(char16_t c) { return c >= u'0' && c <= u'9'; }

// What \s of a pattern may match (a superset: U+FEFF and NEL too).
bool istLeerraum(char16_t c) { return c == u'\uFEFF' || jsIsWhitespaceOrNewline(c); }

// What \w of a pattern may match, also where case is ignored (a superset:
// the long s and the Kelvin sign fold to ASCII letters).
bool istWortZeichen(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || istZiffer(c) || c == u'_' ||
         c == u'\u017F' || c == u'\u212A';
}

// The end of the text before a chain that decides every end-anchored test
// of it (VORRANG_WAEHRUNG, VORRANG_GESAMT, WAEHRUNG_VOR,
// UNANGEHAENGTE_GRUPPE_VOR_LEER) exactly as the whole text would. Those
// patterns match a currency, a total word or a digit group, then blanks,
// a colon or a minus up to the end. Walking back over that tail, a word
// (also two words with blanks between: 'amount due', 'zu zahlen') and a few
// more units for a currency sign and a look-behind takes in every place
// where such a match can begin, however far from the chain; and the tests
// only look at this end, so a long line costs no more than a short one.
std::u16string_view kontextVor(std::u16string_view davor) {
  size_t von = davor.size();
  auto zurueck = [&](auto gehoertDazu) {
    while (von > 0 && gehoertDazu(davor[von - 1])) --von;
  };
  zurueck([](char16_t c) { return istLeerraum(c) || c == u':' || c == u'-' || c == u'\u2212'; });
  zurueck(istWortZeichen);
  zurueck(istLeerraum);
  zurueck(istWortZeichen);
  constexpr size_t kRand = 8;  // a currency sign and the look-behind before it
  return ende(davor, davor.size() - von + kRand);
}

bool fuehrendeNull(std::u16string_view g) { return g.size() > 1 && g[0] == u'0'; }

// The text before a chain ends in a way that glues the chain to it: a
// separator, a time, a word character with a hyphen or slash, or a letter
// that is not the end of a currency code.
bool gehoertZumDavor(std::u16string_view davor) {
  const Muster& m = muster();
  const std::u16string_view t = ende(davor, kKurzesFenster);
  return m.angehaengtDavor.test(t) || (m.buchstabeEnde.test(t) && !m.waehrungCodeEnde.test(t));
}

// A currency or a total word stands right before the chain.
bool vorrang(std::u16string_view davor) {
  const Muster& m = muster();
  const std::u16string_view t = kontextVor(davor);
  return m.vorrangWaehrung.test(t) || m.vorrangGesamt.test(t);
}

// Whole euros from decimal digits, with overflow detection. Separators are
// skipped; any other character makes the integer part no number (0).
class Euro {
 public:
  void lies(std::u16string_view teil) {
    for (char16_t c : teil) {
      if (c == u'.' || c == u',' || istLeerZeichen(c)) continue;
      if (!istZiffer(c)) {
        keineZahl_ = true;
        continue;
      }
      if (ueberlauf_ || keineZahl_) continue;
      if (__builtin_mul_overflow(wert_, int64_t{10}, &wert_) ||
          __builtin_add_overflow(wert_, int64_t{c - u'0'}, &wert_)) {
        ueberlauf_ = true;
      }
    }
  }
  bool ueberlauf() const { return ueberlauf_ && !keineZahl_; }

  // Cents with the given two cent units; none on overflow.
  std::optional<int64_t> mitCent(std::u16string_view zweiStellen) const {
    if (keineZahl_) return centTeil(zweiStellen);
    if (ueberlauf_) return std::nullopt;
    int64_t cent = 0;
    if (__builtin_mul_overflow(wert_, int64_t{100}, &cent) ||
        __builtin_add_overflow(cent, centTeil(zweiStellen), &cent)) {
      return std::nullopt;
    }
    return cent;
  }

 private:
  static int64_t centTeil(std::u16string_view s) {
    if (s.empty()) return 0;
    int64_t v = 0;
    for (char16_t c : s) {
      if (!istZiffer(c)) return 0;
      v = v * 10 + (c - u'0');
    }
    return v;
  }

  int64_t wert_ = 0;
  bool ueberlauf_ = false;
  bool keineZahl_ = false;
};

// zuCent of the groups from `von` joined, followed by `nachkomma`. Stops
// reading as soon as the value overflows, so long chains stay cheap.
std::optional<int64_t> centDerGruppen(std::span<const std::u16string> gruppen, size_t von,
                                      std::u16string_view nachkomma) {
  if (nachkomma.size() != 3) {
    std::u16string s;
    for (size_t k = von; k < gruppen.size(); ++k) s += gruppen[k];
    s += nachkomma;
    return zuCent(s);
  }
  Euro euro;
  for (size_t k = von; k < gruppen.size() && !euro.ueberlauf(); ++k) euro.lies(gruppen[k]);
  euro.lies(nachkomma.substr(0, 1));
  return euro.mitCent(nachkomma.substr(1));
}

void fuegeHinzu(std::vector<int64_t>& lesarten, std::optional<int64_t> wert) {
  if (wert && std::find(lesarten.begin(), lesarten.end(), *wert) == lesarten.end()) {
    lesarten.push_back(*wert);
  }
}

std::vector<std::u16string> teileAnLeerZeichen(std::u16string_view kette) {
  std::vector<std::u16string> gruppen;
  size_t von = 0;
  for (size_t i = 0; i <= kette.size(); ++i) {
    if (i == kette.size() || istLeerZeichen(kette[i])) {
      gruppen.emplace_back(kette.substr(von, i - von));
      von = i + 1;
    }
  }
  return gruppen;
}

std::u16string ohnePunktKomma(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c != u'.' && c != u',') out.push_back(c);
  }
  return out;
}

BetragsFund fund(std::optional<int64_t> cent, std::optional<std::string> waehrung,
                 std::optional<BetragsFund::Sperre> sperre = std::nullopt,
                 std::optional<std::u16string> roh = std::nullopt) {
  return BetragsFund{cent, std::move(waehrung), sperre, std::move(roh)};
}

constexpr auto kMehrdeutig = BetragsFund::Sperre::mehrdeutig;
constexpr auto kFehlgebildet = BetragsFund::Sperre::fehlgebildet;

// A chain with a dot or comma: thousands groups with separators.
void lieseGetrennteKette(std::u16string_view zeile, const JSMatch& treffer,
                         std::vector<BetragsFund>& funde) {
  const Muster& m = muster();
  const std::u16string kette = treffer.group(1);
  const std::u16string nachkomma = treffer.group(2);
  const std::u16string_view davor = zeile.substr(0, treffer.index());
  const std::u16string_view danach = zeile.substr(treffer.end());
  if (gehoertZumDavor(davor)) return;

  const std::optional<std::string> waehrung = leseWaehrungUmKette(davor, danach);
  std::u16string roh = verbinde(kette, nachkomma);

  // A loose digit group and one blank right before the chain may belong to it.
  std::optional<std::u16string> vorgruppe;
  std::u16string_view davor2;
  const std::u16string_view kontext = kontextVor(davor);
  if (const auto lose = m.unangehaengteGruppeVorLeer.exec(kontext)) {
    const size_t start = davor.size() - kontext.size() + lose->groupRanges[1].location;
    davor2 = davor.substr(0, start);
    if (!gehoertZumDavor(davor2)) {
      vorgruppe = std::u16string(davor.substr(start, davor.size() - 1 - start));
      roh = std::u16string(zeile.substr(start, treffer.end() - start));
    }
  }

  if (!m.gueltigGruppiert.test(kette)) {
    funde.push_back(fund(std::nullopt, waehrung, kFehlgebildet, roh));
    return;
  }
  const std::optional<int64_t> cent = zuCent(verbinde(kette, nachkomma));
  if (!cent) {  // does not fit 64 bits
    funde.push_back(fund(std::nullopt, waehrung, kFehlgebildet, roh));
    return;
  }
  if (!vorgruppe) {
    funde.push_back(fund(cent, waehrung));
    return;
  }
  if (vorrang(davor2)) {
    std::optional<std::string> w = leseWaehrungUmKette(davor2, danach);
    funde.push_back(fund(std::nullopt, w ? w : waehrung, kFehlgebildet, roh));
    return;
  }
  if (vorgruppe->size() < 4 && !fuehrendeNull(*vorgruppe) && m.dreiZiffernVorn.test(kette)) {
    std::u16string ganz = *vorgruppe + ohnePunktKomma(kette);
    ganz += nachkomma;
    funde.push_back(fund(cent, waehrung, kMehrdeutig));
    if (const auto zweite = zuCent(ganz)) funde.push_back(fund(zweite, waehrung, kMehrdeutig));
    return;
  }
  funde.push_back(fund(cent, waehrung));
}

// A chain of digits and blanks.
void lieseLeerKette(std::u16string_view zeile, const JSMatch& treffer, bool& hinweisGeprueft,
                    bool& hinweis, std::vector<BetragsFund>& funde) {
  const Muster& m = muster();
  const std::u16string nachkomma = treffer.group(2);
  const std::u16string_view davor = zeile.substr(0, treffer.index());
  const std::u16string_view danach = zeile.substr(treffer.end());

  std::vector<std::u16string> gruppen = teileAnLeerZeichen(treffer.group(1));
  size_t start = static_cast<size_t>(treffer.index());
  if (gehoertZumDavor(davor)) {  // the first group belongs to the text before
    start += gruppen.front().size() + 1;
    gruppen.erase(gruppen.begin());
    if (gruppen.empty()) return;
  }
  const std::u16string_view bisStart = zeile.substr(0, start);
  const std::optional<std::string> waehrung = leseWaehrungUmKette(bisStart, danach);

  if (gruppen.size() == 1) {
    const std::u16string g = verbinde(gruppen[0], nachkomma);
    if (m.kurzdatumPunkt.test(g)) {  // looks like day.month
      if (!danach.empty() && danach[0] == u'.') return;
      if (!waehrung) {
        if (!hinweisGeprueft) {
          hinweis = m.betragsHinweis.test(zeile);
          hinweisGeprueft = true;
        }
        if (!hinweis) return;
      }
      funde.push_back(fund(zuCent(g), waehrung));
      return;
    }
  }

  const std::vector<int64_t> lesarten = lesartenDerKette(gruppen, nachkomma, bisStart);
  if (lesarten.size() == 1) {
    funde.push_back(fund(lesarten[0], waehrung));
  } else if (lesarten.size() > 1) {
    for (int64_t l : lesarten) funde.push_back(fund(l, waehrung, kMehrdeutig));
  } else {
    funde.push_back(fund(std::nullopt, waehrung, kFehlgebildet,
                         std::u16string(zeile.substr(start, treffer.end() - start))));
  }
}

}  // namespace

bool istLeerZeichen(char16_t c) {
  return c == u' ' || c == u'\u00A0' || c == u'\u202F' || c == u'\u2009';
}

std::optional<int64_t> zuCent(std::u16string_view s) {
  const size_t n = s.size();
  Euro euro;
  euro.lies(n >= 3 ? s.substr(0, n - 3) : std::u16string_view());
  return euro.mitCent(n >= 2 ? s.substr(n - 2) : s);
}

std::optional<std::string> waehrungsCode(std::optional<std::u16string_view> zeichen) {
  if (!zeichen) return std::nullopt;
  if (*zeichen == u"€") return "EUR";
  if (*zeichen == u"$") return "USD";
  if (*zeichen == u"£") return "GBP";
  return jsToUtf8(*zeichen);
}

std::optional<std::string> leseWaehrungUmKette(std::u16string_view davor,
                                               std::u16string_view danach) {
  const Muster& m = muster();
  auto code = [](const JSMatch& t) -> std::optional<std::string> {
    if (t.has(1)) return waehrungsCode(*t.groups[1]);
    if (t.has(2)) return waehrungsCode(*t.groups[2]);
    return std::nullopt;
  };
  if (const auto t = m.waehrungNach.exec(danach)) return code(*t);
  if (const auto t = m.waehrungVor.exec(kontextVor(davor))) return code(*t);
  return std::nullopt;
}

bool istGueltigeGruppierung(std::span<const std::u16string> gruppen) {
  if (gruppen.size() < 2) return false;
  const std::u16string& erste = gruppen[0];
  if (erste.empty() || erste.size() > 3 || fuehrendeNull(erste)) return false;
  return std::all_of(gruppen.begin() + 1, gruppen.end(),
                     [](const std::u16string& g) { return g.size() == 3; });
}

std::vector<int64_t> lesartenDerKette(std::span<const std::u16string> gruppen,
                                      std::u16string_view nachkomma, std::u16string_view davor) {
  std::vector<int64_t> lesarten;
  const size_t n = gruppen.size();
  if (n == 0) return lesarten;
  if (vorrang(davor)) {
    if (istGueltigeGruppierung(gruppen)) {
      fuegeHinzu(lesarten, centDerGruppen(gruppen, 0, nachkomma));
    } else if (n == 1 && !fuehrendeNull(gruppen[0])) {
      fuegeHinzu(lesarten, centDerGruppen(gruppen, 0, nachkomma));
    }
    return lesarten;
  }
  // dreierAb[k]: every group from k on has exactly three digits. Makes the
  // validity of each tail a constant-time test.
  std::vector<bool> dreierAb(n + 1, true);
  for (size_t k = n; k-- > 0;) dreierAb[k] = dreierAb[k + 1] && gruppen[k].size() == 3;
  for (size_t i = 0; i + 1 < n; ++i) {
    const std::u16string& g = gruppen[i];
    if (!g.empty() && g.size() <= 3 && !fuehrendeNull(g) && dreierAb[i + 1]) {
      fuegeHinzu(lesarten, centDerGruppen(gruppen, i, nachkomma));
    }
  }
  if (!fuehrendeNull(gruppen[n - 1]))
    fuegeHinzu(lesarten, centDerGruppen(gruppen, n - 1, nachkomma));
  return lesarten;
}

std::vector<BetragsFund> betraegeInZeile(std::u16string_view zeile) {
  const Muster& m = muster();
  std::vector<BetragsFund> funde;
  bool hinweisGeprueft = false;
  bool hinweis = false;
  for (const JSMatch& treffer : m.kette.matchAll(zeile)) {
    if (m.prozentDanach.test(zeile.substr(treffer.end()))) continue;  // a percentage
    if (m.punktKomma.test(*treffer.groups[1])) {
      lieseGetrennteKette(zeile, treffer, funde);
    } else {
      lieseLeerKette(zeile, treffer, hinweisGeprueft, hinweis, funde);
    }
  }
  return funde;
}

std::vector<std::u16string> zeilenVon(std::u16string_view text) {
  std::vector<std::u16string> zeilen;
  std::u16string zeile;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (c == u'\n') {
      zeilen.push_back(std::move(zeile));
      zeile.clear();
    } else {
      zeile.push_back(c);
    }
  }
  zeilen.push_back(std::move(zeile));
  return zeilen;
}

std::vector<int64_t> findeBetraege(std::u16string_view text) {
  std::vector<int64_t> cents;
  for (const std::u16string& zeile : zeilenVon(text)) {
    for (const BetragsFund& f : betraegeInZeile(zeile)) {
      if (!f.sperre && f.cent) cents.push_back(*f.cent);
    }
  }
  return cents;
}

std::vector<int64_t> findeBetraege(std::string_view utf8Text) {
  return findeBetraege(jsFromUtf8(utf8Text));
}

const JSRegex& ketteMuster() { return muster().kette; }

std::vector<std::pair<std::string_view, const JSRegex*>> patterns() {
  const Muster& m = muster();
  return {
      {"KETTE_MUSTER", &m.kette},
      {"PROZENT_DANACH", &m.prozentDanach},
      {"PUNKT_KOMMA", &m.punktKomma},
      {"ANGEHAENGT_DAVOR", &m.angehaengtDavor},
      {"BUCHSTABE_ENDE", &m.buchstabeEnde},
      {"WAEHRUNG_CODE_ENDE", &m.waehrungCodeEnde},
      {"UNANGEHAENGTE_GRUPPE_VOR_LEER", &m.unangehaengteGruppeVorLeer},
      {"GUELTIG_GRUPPIERT", &m.gueltigGruppiert},
      {"DREI_ZIFFERN_VORN", &m.dreiZiffernVorn},
      {"KURZDATUM_PUNKT", &m.kurzdatumPunkt},
      {"BETRAGS_HINWEIS", &m.betragsHinweis},
      {"WAEHRUNG_VOR", &m.waehrungVor},
      {"WAEHRUNG_NACH", &m.waehrungNach},
      {"VORRANG_WAEHRUNG", &m.vorrangWaehrung},
      {"VORRANG_GESAMT", &m.vorrangGesamt},
      {"GESAMT_WORT", &m.gesamtWort},
  };
}

}  // namespace pendro::PageSeparationAmounts
