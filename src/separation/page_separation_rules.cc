/*
 * Judges single scanned pages and compares senders, numbers and paper sizes, so that a caller
 * walking the pages can decide where a document ends. Page text is tested against one shared set
 * of patterns together with the fields already read from it. Names and numbers go through one
 * normalisation before they are compared, and sender names are then reduced to their identifying
 * words. The continuation test feeds the sender test, so both need the number of the running
 * document. Apart from tables and patterns built on first use, nothing is kept between calls.
 */
#include "separation/page_separation_rules.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "separation/amounts.h"
#include "separation/page_counter.h"

namespace pendro::PageSeparation {

namespace {

// All patterns sit in one object, so they are built together and shared by the rules below. A new
// one must also be entered in `patterns`, whose list is written by hand.
struct Muster {
  // A separator sheet between two documents.
  JSRegex trennblattWort{
      uR"re(\b(trennblatt|trennseite|trennstreifen|neuer\s+beleg|neue\s+rechnung|separator)\b)re",
      "i"};
  // OCR marked the page as unreadable.
  JSRegex unlesbarWort{uR"re(\b(unleserlich|nicht\s+lesbar|unlesbar)\b)re", "i"};
  // A word of three or more letters.
  JSRegex wortAbDrei{uR"re(\p{L}{3,})re", "gu"};
  // Words that only documents carry.
  JSRegex belegStichwort{
      uR"re(\b(fortsetzung|seite\s+\d|page\s+\d|übertrag|uebertrag|pos\.?\s*\d|position|artikel|menge|summe|gesamt\w*|endbetrag|mwst|ust|iban|rechnung\w*|quittung|beleg|invoice|total|datum)\b)re",
      "i"};
  // The head of a continuation page: page 2 or later, a carry-over.
  JSRegex fortsetzungKopf{
      uR"re(\b(fortsetzung|seite\s+[2-9]\d*(?:\s*(?:von|\/)\s*\d+)?|page\s+[2-9]\d*|übertrag|uebertrag)\b)re",
      "i"};
  // A heading that the sender reader may take for a name.
  JSRegex keinAbsenderAnfang{
      uR"re(^(fortsetzung|seite\s+\d|page\s+\d|übertrag|uebertrag|pos\.?\s*\d|position\s+\d|zwischensumme|endbetrag|gesamtbetrag|summe)\b)re",
      "i"};
  // A legal form or a business word in a name.
  JSRegex firmenHinweis{
      uR"re(\b(gmbh|ag|ug|kg|ohg|gbr|se|inc\.?|ltd\.?|llc|e\.\s?k\.|e\.\s?v\.|mbh|corp\.?|praxis|labor\w*|apotheke|verlag|werke?|technik|handel|bedarf|klinik|institut|zentrum)\b)re",
      "i"};
  // A word that introduces the end total.
  JSRegex endsummeWort{
      uR"re((?<![a-zäöüß])(?:gesamt\w*|summe|total|zu\s+zahlen|rechnungsbetrag|endbetrag|zahlbetrag)(?![a-zäöüß]))re",
      "i"};
  // Takes whole runs, so " & " between two words becomes a single blank.
  JSRegex nichtBuchstabeZiffer{uR"re([^\p{L}\p{N}]+)re", "gu"};
  // Keeps letters and the digits 0 to 9 only, which is narrower than the pattern above: other
  // number characters that survive normalisation split a word here.
  JSRegex kennwortTeiler{uR"re([^\p{L}\d]+)re", "u"};
};

// The static is initialised on the first call, once even when several threads arrive together, and
// lives until the program ends.
const Muster& muster() {
  static const Muster m;
  return m;
}

// The lines of a text that are not empty after trimming, at most `anzahl`.
std::vector<std::u16string> ersteZeilen(std::u16string_view text, size_t anzahl) {
  std::vector<std::u16string> kopf;
  for (std::u16string& zeile : PageSeparationAmounts::zeilenVon(text)) {
    if (kopf.size() == anzahl) break;
    // Trimming only decides whether the line counts; the line itself is kept with its blanks.
    if (!jsTrim(zeile).empty()) kopf.push_back(std::move(zeile));
  }
  return kopf;
}

// The comparison is exact, so the word must already be normalised.
bool istAllerwelt(std::u16string_view wort) {
  static const std::set<std::u16string_view> woerter(ALLERWELT().begin(), ALLERWELT().end());
  return woerter.contains(wort);
}

// `kennWoerter` of a text that is already normalised.
std::vector<std::u16string> kennWoerterNormalisiert(std::u16string_view normal) {
  // "zahnarztpraxis müller gmbh" leaves only "müller". The length test also removes the empty
  // pieces a split can give.
  std::vector<std::u16string> woerter;
  for (std::u16string& wort : muster().kennwortTeiler.split(normal)) {
    if (wort.size() >= 3 && !istAllerwelt(wort)) woerter.push_back(std::move(wort));
  }
  return woerter;
}

// Whether `value` is within `toleranz` of `reference`, relative to the
// reference (which is positive wherever this is called).
bool nahe(double value, double reference, double toleranz, bool strikt) {
  // Measured against the reference, so swapping the two values can change the answer. A width of
  // 572 against 595 deviates by 23 / 595, about 3.9 %, and passes a limit of 4 %.
  const double abweichung = std::abs(value - reference) / reference;
  return strikt ? abweichung < toleranz : abweichung <= toleranz;
}

}  // namespace

bool istSeiteLesbar(std::u16string_view text, const Felder& felder) {
  return istSeiteLesbar(text, felder, PageCounter::read(text));
}

bool istSeiteLesbar(std::u16string_view text, const Felder& felder,
                    const std::optional<PageCounter::Count>& zaehler) {
  // The order matters at the top: a page marked unreadable is refused even if it has a counter,
  // while a counter is enough without the two words asked for below.
  const Muster& m = muster();
  if (text.empty()) return false;
  if (m.unlesbarWort.test(text)) return false;
  if (zaehler) return true;
  // Two words of three letters are enough. A match takes every letter of its
  // run, so the second word is the first one after the first match.
  const std::optional<JSMatch> erstesWort = m.wortAbDrei.exec(text);
  if (!erstesWort || !m.wortAbDrei.test(text.substr(static_cast<size_t>(erstesWort->end())))) {
    return false;
  }
  // From here on a test can only accept the page, so the order of the remaining ones does not
  // change the result.
  if (felder.nummer || felder.datum || felder.betragCent) return true;
  if (felder.belegart && *felder.belegart != PageSeparationFields::Belegart::sonstiges) {
    return true;
  }
  // Accepts a page whose text holds an amount even though no total was read into the fields.
  if (!PageSeparationAmounts::findeBetraege(text).empty()) return true;
  return m.belegStichwort.test(text);
}

bool istEchteGroesse(Size s) {
  // The values serve as divisors in `nahe`, so zero must be excluded as well as infinity and NaN.
  return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
}

// No check for real sizes is needed, because the divisors come from the table and a zero, infinite
// or NaN dimension fails the comparison.
bool istStandardFormat(Size s) {
  static constexpr std::array<Size, 3> kFormate = {
      Size{595, 842},  // A4
      Size{612, 792},  // US Letter
      Size{420, 595},  // A5
  };
  for (const Size& f : kFormate) {
    if (nahe(s.width, f.width, 0.04, true) && nahe(s.height, f.height, 0.04, true)) return true;
    // The turned comparison accepts 842 x 595 as A4. Both sides must fit the same format: 226.8 x
    // 600 is close to A5 in height only and is refused.
    if (nahe(s.width, f.height, 0.04, true) && nahe(s.height, f.width, 0.04, true)) return true;
  }
  return false;
}

// The deviation is relative to `b`, so the order of arguments can matter near the limit: a width
// of 200 against 206.1 deviates by 2.96 %, but 206.1 against 200 by 3.05 %.
bool gleichesFormat(Size a, Size b) {
  if (!istEchteGroesse(a) || !istEchteGroesse(b)) return false;
  if (nahe(a.width, b.width, 0.03, false) && nahe(a.height, b.height, 0.03, false)) return true;
  return nahe(a.width, b.height, 0.03, false) && nahe(a.height, b.width, 0.03, false);
}

// Only the first three lines that are not blank are searched, so 'Seite 2' further down does not
// make a page a continuation.
bool istFortsetzungsSeite(std::u16string_view text, const Felder& felder,
                          std::optional<std::u16string_view> nummer) {
  std::u16string kopf;
  for (const std::u16string& zeile : ersteZeilen(text, 3)) {
    if (!kopf.empty()) kopf += u'\n';
    kopf += zeile;
  }
  if (!muster().fortsetzungKopf.test(kopf)) return false;
  if (!felder.nummer) return true;
  // "RE-2024/17" and "re 2024 17" count as the same number, since both normalise to the latter. A
  // page with its own number is no continuation when the running document has none.
  return nummer && normalisiere(*felder.nummer) == normalisiere(*nummer);
}

std::optional<std::u16string> erkannterSeitenAbsender(std::u16string_view text,
                                                      const Felder& felder,
                                                      std::optional<std::u16string_view> nummer) {
  // The refusals come first and then the evidence, so a continuation page yields no sender even if
  // its letterhead names a company.
  const Muster& m = muster();
  if (!felder.absender || felder.absender->empty()) return std::nullopt;
  const std::u16string& absender = *felder.absender;
  if (istFortsetzungsSeite(text, felder, nummer)) return std::nullopt;
  // The pattern is anchored at the start, so a heading word later in the name does no harm.
  if (m.keinAbsenderAnfang.test(absender)) return std::nullopt;
  if (!PageSeparationAmounts::findeBetraege(absender).empty()) return std::nullopt;
  // An invoice needs no further evidence. Any other kind, or none, needs a number, a date or,
  // failing both, a business word in the name.
  if (felder.belegart == PageSeparationFields::Belegart::rechnung) return absender;
  if (felder.nummer || felder.datum) return absender;
  if (nenntFirma(absender)) return absender;
  return std::nullopt;
}

std::u16string normalisiere(std::u16string_view s) {
  const icu::UnicodeString u(s.data(), static_cast<int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The instance belongs to ICU and must not be deleted.
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString normal;
  if (U_SUCCESS(status)) normal = nfkc->normalize(u, status);
  // Covers both a missing instance and a failed normalisation; the text then goes on without NFKC
  // but is still lowered and cleaned.
  if (U_FAILURE(status)) normal = u;
  // The root locale keeps the result independent of the system language; under Turkish rules "I"
  // would not become "i".
  normal.toLower(icu::Locale::getRoot());
  // This is a view into the buffer of `normal`, which must stay alive and unchanged until the
  // replacement is done.
  const std::u16string_view klein(normal.getBuffer(), static_cast<size_t>(normal.length()));
  // "Müller & Söhne GmbH" ends as "müller söhne gmbh". Trimming removes the blank left by
  // punctuation at either end.
  return jsTrim(muster().nichtBuchstabeZiffer.replace(klein, u" "));
}

std::vector<std::u16string> kennWoerter(std::u16string_view s) {
  return kennWoerterNormalisiert(normalisiere(s));
}

bool gleicherAbsender(std::u16string_view a, std::u16string_view b) {
  const std::u16string normalA = normalisiere(a);
  const std::u16string normalB = normalisiere(b);
  // Has to precede the word comparison, because a name made only of everyday words, such as
  // "Praxis Berlin", has no identifying word and would not even match itself. Two names that are
  // empty after normalisation also count as equal.
  if (normalA == normalB) return true;
  const std::vector<std::u16string> woerterA = kennWoerterNormalisiert(normalA);
  if (woerterA.empty()) return false;
  for (const std::u16string& wort : kennWoerterNormalisiert(normalB)) {
    // One shared whole word is enough: "Nordlicht Dental GmbH" and "Nordlicht Labor" match through
    // "nordlicht", while "Dental Berlin" and "Dental Hamburg" share nothing that counts.
    if (std::find(woerterA.begin(), woerterA.end(), wort) != woerterA.end()) return true;
  }
  return false;
}

bool nenntTrennblatt(std::u16string_view text) { return muster().trennblattWort.test(text); }

// The pattern refuses a letter directly before or after the word, so 'Zwischensumme' does not
// count as an end sum although it contains 'summe'.
bool nenntEndsumme(std::u16string_view text) { return muster().endsummeWort.test(text); }

bool nenntFirma(std::u16string_view name) { return muster().firmenHinweis.test(name); }

// Entries must be single words in the form `normalisiere` produces, lower case with composed
// umlauts, or they never match. Adding a word means that two senders sharing only this word no
// longer count as the same.
const std::vector<std::u16string_view>& ALLERWELT() {
  static const std::vector<std::u16string_view> woerter = {
      u"gmbh",
      u"mbh",
      u"co",
      u"kg",
      u"ag",
      u"se",
      u"ug",
      u"ohg",
      u"gbr",
      u"inc",
      u"ltd",
      u"und",
      u"the",
      u"der",
      u"die",
      u"das",
      u"deutschland",
      u"germany",
      u"berlin",
      u"service",
      u"online",
      u"shop",
      u"praxis",
      u"labor",
      u"dentallabor",
      u"dental",
      u"apotheke",
      u"physio",
      u"physiotherapie",
      u"zahnarzt",
      u"zahnarztpraxis",
      u"arztpraxis",
      u"medizin",
      u"hamburg",
      u"münchen",
      u"köln",
      u"frankfurt",
      u"düsseldorf",
      u"stuttgart",
      u"leipzig",
      u"dresden",
      u"potsdam",
  };
  return woerter;
}

// The first call builds all patterns, which is what makes it usable for warming up. The pointers
// lead into the shared static object and stay valid after the returned vector is gone.
std::vector<std::pair<std::string_view, const JSRegex*>> patterns() {
  const Muster& m = muster();
  return {
      {"TRENNBLATT_WORT", &m.trennblattWort},
      {"UNLESBAR_WORT", &m.unlesbarWort},
      {"WORT_AB_DREI", &m.wortAbDrei},
      {"BELEG_STICHWORT", &m.belegStichwort},
      {"FORTSETZUNG_KOPF", &m.fortsetzungKopf},
      {"KEIN_ABSENDER_ANFANG", &m.keinAbsenderAnfang},
      {"FIRMEN_HINWEIS", &m.firmenHinweis},
      {"ENDSUMME_WORT", &m.endsummeWort},
      {"NICHT_BUCHSTABE_ZIFFER", &m.nichtBuchstabeZiffer},
      {"KENNWORT_TEILER", &m.kennwortTeiler},
  };
}

}  // namespace pendro::PageSeparation
