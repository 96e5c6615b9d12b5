#include "separation/fields.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "separation/amounts.h"
#include "separation/date.h"
#include "separation/sender.h"
#include "separation/text16.h"
#include "separation/total_selection.h"

namespace pendro::PageSeparationFields {

namespace {

using text16::enthaeltEines;
using text16::gefaltet;
using text16::hatZiffer;

// The role of an amount found next to a label.
enum class Rolle { zahlbetrag, brutto, gesamtNetto, netto, steuer, position, positionssumme };

struct Muster {
  // Document numbers behind a strong label ('Rechnungsnummer:', 'Invoice #').
  JSRegex etikettStark{
      uR"re((?:rechnungs?\s*-?\s*(?:nummer|nr\.?|no\.?)|rechnung\s+(?:nr\.?|nummer)|bele[gs]s?\s*-?\s*(?:nummer|nr\.?|ne)|invoice\s*(?:no\.?|number|nr\.?|#|n°)|receipt\s*-?\s*(?:no\.?|number|nr\.?)|folio\s*no\.?|bon\s*-?\s*nr\.?|(?<![a-zäöüß])r-?nr\.?)\s*[:#]?\s*([A-Z0-9][A-Z0-9\-/_.+]*\d[A-Z0-9\-/_+]*|[A-Z0-9\-/_]*\d[A-Z0-9\-/_+]*))re",
      "i"};
  // Behind a fee note or receipt label.
  JSRegex etikettQuittung{
      uR"re((?:honorarnote|quittung\s*(?:nr\.?)?)\s*[:#]?\s*([A-Z0-9][A-Z0-9\-/_.+]*\d[A-Z0-9\-/_+]*|[A-Z0-9\-/_]*\d[A-Z0-9\-/_+]*))re",
      "i"};
  // Numbers of the form RE-... or INV-...
  JSRegex musterNummer{uR"re((?<![A-Za-z0-9])((?:RE|INV)-[A-Z0-9][A-Z0-9\-/_]*))re", ""};
  // 'Rechnung: 4711' alone on a line, or 'Rechnung 4711 Seite 1'.
  JSRegex rechnungDoppelpunkt{
      uR"re(^\s*rechnung\s*:\s*([A-Z0-9][A-Z0-9\-/_.]*\d[A-Z0-9\-/_]*|[A-Z0-9\-/_]*\d[A-Z0-9\-/_]*)\s*$|(?<![a-zäöüß])rechnung\s+([A-Z0-9][A-Z0-9\-/_.]*\d[A-Z0-9\-/_]*|[A-Z0-9\-/_]*\d[A-Z0-9\-/_]*)\s+seite\s+\d+\b)re",
      "im"};
  // Behind a weak label ('Rechnung', 'Invoice', 'Bon', 'Nummer:').
  JSRegex etikettSchwach{
      uR"re((?:(?<![a-zäöüß-])nummer\s*:|(?<![a-zäöüß])rechnung(?:/invoice)?|(?<![a-zäöüß])invoice|(?<![a-zäöüß])bon\s*:?|(?<![a-zäöüß])rg\.)\s*([A-Z0-9][A-Z0-9\-/_.+]*\d[A-Z0-9\-/_+]*|[A-Z0-9\-/_]*\d[A-Z0-9\-/_+]*))re",
      "i"};
  // A receipt reference of at least eight digits.
  JSRegex referenz{uR"re(receipt\s+refer\w*\b.*?(?<!\d)(\d{8,})(?!\d))re", "i"};
  // An order number.
  JSRegex auftrag{
      uR"re(auf?trags?\s*-?\s*(?:nr\.?|nummer)\s*[:#]?\s*([A-Z0-9][A-Z0-9\-/_.+]*\d[A-Z0-9\-/_+]*|[A-Z0-9\-/_]*\d[A-Z0-9\-/_+]*))re",
      "i"};
  // The supposed number continues as an amount.
  JSRegex betragDanach{uR"re(^\s*(?:[.,](?:\d{2}(?!\d)|-)|€|eur(?:o)?\b))re", "i"};
  // Trailing punctuation of a number.
  JSRegex nachlauf{uR"re([.,;:+\-/]+$)re", ""};
  // Dates, months and years.
  JSRegex datumsartig{
      uR"re(^\d{1,2}[./]\d{1,2}[./]\d{2,4}$|^\d{4}-\d{2}-\d{2}$|^(?:0?[1-9]|1[0-2])[./-](?:19|20)\d{2}$|^(?:19|20)\d{2}[./-](?:0?[1-9]|1[0-2])$|^(?:19|20)\d{2}$)re",
      ""};
  JSRegex zeitTeiler{uR"re([./-])re", ""};
  JSRegex zeitTag{uR"re(^\d{1,2}$)re", ""};
  JSRegex zeitJahr{uR"re(^(?:19|20)\d{2}$)re", ""};
  // A quarter 'Q3/2024'.
  JSRegex quartal{uR"re(^Q[1-4](?:[./-]?(?:19|20)?\d{2})?$)re", "i"};
  // A thousands figure '1.234'.
  JSRegex tausender{uR"re(^\d{1,3}(?:\.\d{3})+$)re", ""};
  // German or Austrian VAT identifiers and tax numbers.
  JSRegex kennung{uR"re(^(?:DE\d{9}|ATU\d{8}|[A-Z]{2}\d{2,3}Z{2,3}\d+)$)re", ""};

  // Kinds of documents.
  JSRegex kontoauszug{uR"re(kontoauszug|account statement|bank statement)re", "i"};
  JSRegex vertrag{uR"re(vertrag|vereinbarung)re", "i"};
  JSRegex protokoll{uR"re(protokoll|minutes of)re", "i"};
  JSRegex rechnung{uR"re(rechnung|invoice)re", "i"};
  JSRegex kontoauszugWort{uR"re((?<![a-zäöüß])kontoauszug(?![a-zäöüß]))re", "i"};
  JSRegex vertragWort{uR"re((?<![a-zäöüß])(?:[a-zäöüß]*vertrag)(?![a-zäöüß]))re", "i"};
  JSRegex protokollWort{uR"re((?<![a-zäöüß])(?:protokoll|niederschrift)(?![a-zäöüß]))re", "i"};
  JSRegex nummerEtikett{
      uR"re((?:rechnungs?-?\s*(?:nummer|nr\.?)|rechnung\s+(?:nr\.?|nummer)|belegs?-?\s*(?:nummer|nr\.?)|invoice\s*(?:no\.?|number|nr\.?|#))\s*[:#]?\s*([A-Z0-9][A-Z0-9\-/_.]*\d[A-Z0-9\-/_]*|[A-Z0-9\-/_]*\d[A-Z0-9\-/_]*))re",
      "i"};

  // Labelled amounts.
  JSRegex betragDe{uR"re((?<![\d.,])(\d{1,3}(?:\.\d{3})+|\d+),(\d{2})(?![\d%]|\s*%))re", "g"};
  JSRegex betragEn{uR"re((?<![\d.,])(\d{1,3}(?:,\d{3})+|\d+)\.(\d{2})(?![\d%.]|\s*%))re", "g"};
  JSRegex datumInZeile{uR"re(\d{1,2}\.\d{1,2}\.\d{2,4})re", "g"};
  // Quantity and unit price: '2 x 4,50', '3 Stk. à 1,99'.
  JSRegex position{
      uR"re((?<![\d.,])(\d{1,4})\s*(?:x|×|stk\.?\s*(?:x|à|a|@)?|st\.?\s*(?:à|a)|à|@)\s*(?:€|eur\s*)?(\d{1,3}(?:\.\d{3})*,\d{2}|\d+\.\d{2}))re",
      "i"};
  JSRegex einzelpreis{
      uR"re((?<![\d.,])(\d{1,4})\s*(?:x|×)\s*(?:€|eur\s*)?(\d{1,3}(?:\.\d{3})*,\d{2}))re", "i"};
  JSRegex prozentAllein{uR"re(^\s*\d{1,2}(?:[.,]\d{1,2})?\s*%\s*$)re", ""};
  JSRegex nurWert{uR"re(^\s*(?:€|eur)?\s*[\d.,]+\s*(?:€|eur)?\s*$)re", "i"};
  JSRegex steuerZeile{uR"re((?<![a-zäöüß])(?:mwst|ust|umsatzsteuer|vat)(?![a-zäöüß]))re", "i"};

  // The roles of labelled amounts; the first pattern that matches decides.
  std::array<std::pair<Rolle, JSRegex>, 5> rollen = {{
      {Rolle::zahlbetrag,
       JSRegex(
           uR"re((?<![a-zäöüß])(?:zu zahlen|zahlbetrag|amount due|offene[rn]? betrag|f(?:ä|ae)llige[rn]? betrag|restbetrag))re",
           "i")},
      {Rolle::gesamtNetto,
       JSRegex(
           uR"re((?<![a-zäöüß])(?:gesamt(?:betrag|summe)?\s*netto|netto\s*gesamt|summe\s*netto|nettosumme|gesamtnetto|total\s*net|net\s*total))re",
           "i")},
      {Rolle::steuer,
       JSRegex(
           uR"re((?<![a-zäöüß])(?:mwst|mw\.?\s*st|ust|umsatzsteuer|mehrwertsteuer|vat|tax)(?![a-zäöüß]))re",
           "i")},
      {Rolle::netto,
       JSRegex(
           uR"re((?<![a-zäöüß])(?:netto(?:betrag)?|net(?:\s*amount)?|zwischensumme|subtotal|sub-total)(?![a-zäöüß]))re",
           "i")},
      {Rolle::brutto,
       JSRegex(
           uR"re((?<![a-zäöüß])(?:brutto|gesamtbetrag|rechnungsbetrag|endbetrag|gesamtsumme|rechnungssumme|summe|gesamt|total)(?![a-zäöüß]))re",
           "i")},
  }};
};

const Muster& muster() {
  static const Muster m;
  return m;
}

struct Eintrag {
  int64_t cent;
  Rolle rolle;
};

// The value of a digit string; 0 when it is empty or not a number, none
// when it does not fit.
std::optional<int64_t> ziffernWert(std::u16string_view s) {
  if (s.empty()) return 0;
  int64_t wert = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return 0;
    if (__builtin_mul_overflow(wert, 10, &wert) || __builtin_add_overflow(wert, c - u'0', &wert)) {
      return std::nullopt;
    }
  }
  return wert;
}

// Cents from the euro digits (dots and commas ignored) and the cent digits;
// none when the value does not fit.
std::optional<int64_t> centAus(std::u16string_view euro, std::u16string_view cent) {
  std::u16string ziffern;
  for (char16_t c : euro) {
    if (c != u'.' && c != u',') ziffern.push_back(c);
  }
  const auto e = ziffernWert(ziffern);
  const auto c = ziffernWert(cent);
  int64_t ergebnis = 0;
  if (!e || !c || __builtin_mul_overflow(*e, 100, &ergebnis) ||
      __builtin_add_overflow(ergebnis, *c, &ergebnis)) {
    return std::nullopt;
  }
  return ergebnis;
}

// Cents of a price text that ends in a separator and two digits.
std::optional<int64_t> preisCent(std::u16string_view preis) {
  if (preis.size() < 3) return std::nullopt;
  return centAus(preis.substr(0, preis.size() - 3), preis.substr(preis.size() - 2));
}

std::optional<int64_t> mal(int64_t menge, std::optional<int64_t> preis) {
  int64_t ergebnis = 0;
  if (!preis || __builtin_mul_overflow(menge, *preis, &ergebnis)) return std::nullopt;
  return ergebnis;
}

// The amounts of a line; German notation wins over English notation.
std::vector<int64_t> betraegeDerZeile(std::u16string_view zeile) {
  const Muster& m = muster();
  std::vector<int64_t> betraege;
  // Amounts need a digit; most text lines have none.
  if (!hatZiffer(zeile)) return betraege;
  const std::u16string ohneDatum = m.datumInZeile.replace(zeile, u" ");
  for (const JSRegex* regex : {&m.betragDe, &m.betragEn}) {
    const std::vector<JSMatch> treffer = regex->matchAll(ohneDatum);
    for (const JSMatch& t : treffer) {
      if (const auto cent = centAus(t.group(1), t.group(2))) betraege.push_back(*cent);
    }
    if (!treffer.empty()) break;
  }
  return betraege;
}

std::optional<Rolle> rolleDer(std::u16string_view zeile) {
  for (const auto& [rolle, regex] : muster().rollen) {
    if (regex.test(zeile)) return rolle;
  }
  return std::nullopt;
}

std::u16string ohneSeitenvorschub(std::u16string_view zeile) {
  std::u16string z(zeile);
  std::erase(z, u'\f');
  return z;
}

// The labelled amounts of a page with their roles, in line order, and the
// sum of the positions at the end.
std::vector<Eintrag> leseBetraege(const std::vector<std::u16string>& roheZeilen) {
  const Muster& m = muster();
  std::vector<Eintrag> eintraege;
  int64_t summe = 0;
  bool positionen = false;
  bool ueberlauf = false;
  std::u16string vorige;
  for (size_t i = 0; i < roheZeilen.size(); ++i) {
    const std::u16string zeile = ohneSeitenvorschub(roheZeilen[i]);
    const auto ende = [&] { vorige = zeile; };
    if (const auto p = m.position.exec(zeile)) {
      const auto menge = ziffernWert(p->group(1));
      const auto cent = menge ? mal(*menge, preisCent(p->group(2))) : std::nullopt;
      if (cent) {
        eintraege.push_back({*cent, Rolle::position});
        positionen = true;
        ueberlauf = ueberlauf || __builtin_add_overflow(summe, *cent, &summe);
      }
      ende();
      continue;
    }
    const std::vector<int64_t> betraege = betraegeDerZeile(zeile);
    if (betraege.empty() || m.prozentAllein.test(zeile)) {
      ende();
      continue;
    }
    if (const auto rolle = rolleDer(zeile)) {
      eintraege.push_back({betraege.back(), *rolle});
    } else if (i > 0 && betraegeDerZeile(vorige).empty()) {
      // The label may stand on the line above a bare value.
      const auto rolleDarueber = rolleDer(vorige);
      if (rolleDarueber && m.nurWert.test(zeile)) {
        eintraege.push_back({betraege.back(), *rolleDarueber});
      }
    }
    ende();
  }
  if (positionen && !ueberlauf) eintraege.push_back({summe, Rolle::positionssumme});
  return eintraege;
}

bool hatRolle(const std::vector<Eintrag>& eintraege, std::initializer_list<Rolle> rollen) {
  return std::any_of(eintraege.begin(), eintraege.end(), [&](const Eintrag& e) {
    return std::find(rollen.begin(), rollen.end(), e.rolle) != rollen.end();
  });
}

std::optional<int64_t> letzte(const std::vector<Eintrag>& eintraege, Rolle rolle) {
  for (auto it = eintraege.rbegin(); it != eintraege.rend(); ++it) {
    if (it->rolle == rolle) return it->cent;
  }
  return std::nullopt;
}

std::optional<int64_t> erste(const std::vector<Eintrag>& eintraege, Rolle rolle) {
  for (const Eintrag& e : eintraege) {
    if (e.rolle == rolle) return e.cent;
  }
  return std::nullopt;
}

// Whether a number candidate is no date, period, quarter, thousands figure
// or tax identifier and has at least `mindestens` units.
bool gueltig(std::u16string_view kandidat, size_t mindestens) {
  const Muster& m = muster();
  if (kandidat.size() < mindestens || m.datumsartig.test(kandidat)) return false;
  const std::vector<std::u16string> teile = m.zeitTeiler.split(kandidat);
  if (teile.size() >= 2 && std::all_of(teile.begin(), teile.end(), [&m](const std::u16string& t) {
        return m.zeitTag.test(t) || m.zeitJahr.test(t);
      })) {
    return false;
  }
  return !m.quartal.test(kandidat) && !m.tausender.test(kandidat) && !m.kennung.test(kandidat);
}

std::u16string ohneNachlauf(std::u16string_view s) { return muster().nachlauf.replace(s, u""); }

// A line as the number search sees it.
struct NummernZeile {
  const std::u16string* text;
  std::u16string gefaltet;  // under full case folding
  bool ziffer;              // holds an ASCII digit
};

// The first labelled number of the lines that passes the validity test.
// `woerter` are texts of which every match of `regex` holds one, and
// `mitZiffer` says whether every match holds a digit: lines that lack them
// cannot match and are skipped.
std::optional<std::u16string> erste(const std::vector<NummernZeile>& zeilen, const JSRegex& regex,
                                    size_t mindestens,
                                    std::initializer_list<std::u16string_view> woerter,
                                    bool mitZiffer = true) {
  const Muster& m = muster();
  for (const NummernZeile& zeile : zeilen) {
    if ((mitZiffer && !zeile.ziffer) || !enthaeltEines(zeile.gefaltet, woerter)) continue;
    const auto t = regex.exec(*zeile.text);
    if (!t || !t->has(1)) continue;
    if (m.betragDanach.test(
            std::u16string_view(*zeile.text).substr(static_cast<size_t>(t->end())))) {
      continue;  // the supposed number is an amount
    }
    std::u16string kandidat = ohneNachlauf(*t->groups[1]);
    if (gueltig(kandidat, mindestens)) return kandidat;
  }
  return std::nullopt;
}

std::u16string verbinde(const std::vector<std::u16string>& zeilen, std::u16string_view trenner) {
  std::u16string text;
  for (size_t i = 0; i < zeilen.size(); ++i) {
    if (i > 0) text += trenner;
    text += zeilen[i];
  }
  return text;
}

// A total from net amount and taxes when the page names no total.
std::optional<int64_t> bruttoErsatzAus(std::u16string_view text,
                                       const std::vector<std::u16string>& zeilen) {
  const std::vector<Eintrag> eintraege = leseBetraege(zeilen);
  if (hatRolle(eintraege, {Rolle::zahlbetrag, Rolle::brutto})) return std::nullopt;
  auto netto = letzte(eintraege, Rolle::gesamtNetto);
  if (!netto) netto = letzte(eintraege, Rolle::netto);
  std::vector<int64_t> steuern;
  for (const Eintrag& e : eintraege) {
    if (e.rolle == Rolle::steuer && e.cent > 0 &&
        std::find(steuern.begin(), steuern.end(), e.cent) == steuern.end()) {
      steuern.push_back(e.cent);
    }
  }
  if (netto && !steuern.empty()) {
    int64_t summe = 0;
    for (int64_t s : steuern) {
      if (__builtin_add_overflow(summe, s, &summe)) return std::nullopt;
    }
    // Taxes above a quarter of the net amount are no taxes of it.
    int64_t brutto = 0;
    if (summe > *netto / 4 || __builtin_add_overflow(*netto, summe, &brutto)) {
      return std::nullopt;
    }
    return brutto;
  }
  if (muster().steuerZeile.test(text)) return std::nullopt;
  if (const auto gesamtNetto = letzte(eintraege, Rolle::gesamtNetto)) return gesamtNetto;
  const auto summe = erste(eintraege, Rolle::positionssumme);
  if (summe && *summe > 0) return summe;
  return std::nullopt;
}

// The sum of the positions when `betrag` is the unit price of one of them.
std::optional<int64_t> positionStattEinzelpreisAus(const std::vector<std::u16string>& zeilen,
                                                   int64_t betrag) {
  const Muster& m = muster();
  const std::vector<Eintrag> eintraege = leseBetraege(zeilen);
  if (hatRolle(eintraege, {Rolle::brutto, Rolle::zahlbetrag, Rolle::gesamtNetto, Rolle::netto})) {
    return std::nullopt;
  }
  const auto summe = erste(eintraege, Rolle::positionssumme);
  if (!summe || *summe == betrag) return std::nullopt;
  for (const std::u16string& zeile : zeilen) {
    const auto t = m.einzelpreis.exec(zeile);
    if (!t) continue;
    const auto menge = ziffernWert(t->group(1));
    if (menge && *menge > 1 && preisCent(t->group(2)) == betrag) return summe;
  }
  return std::nullopt;
}

// The document number from the page's lines without stamps and print
// headers.
std::optional<std::u16string> nummerAus(const std::vector<std::u16string>& zeilen) {
  const Muster& m = muster();
  std::vector<NummernZeile> z;
  z.reserve(zeilen.size());
  bool rechnung = false;
  for (const std::u16string& zeile : zeilen) {
    z.push_back({&zeile, gefaltet(zeile), hatZiffer(zeile)});
    rechnung = rechnung || enthaeltEines(z.back().gefaltet, {u"rechnung"});
  }
  if (auto n = erste(z, m.etikettStark, 3,
                     {u"rechnung", u"bele", u"invoice", u"receipt", u"folio", u"bon", u"nr"})) {
    return n;
  }
  if (auto n = erste(z, m.etikettQuittung, 5, {u"honorarnote", u"quittung"})) return n;
  if (auto n = erste(z, m.musterNummer, 3, {u"re-", u"inv-"}, false)) return n;
  if (rechnung) {
    if (const auto t = m.rechnungDoppelpunkt.exec(verbinde(zeilen, u"\n"))) {
      std::u16string kandidat = ohneNachlauf(t->has(1) ? t->group(1) : t->group(2));
      if (gueltig(kandidat, 4)) return kandidat;
    }
  }
  if (auto n =
          erste(z, m.etikettSchwach, 6, {u"nummer", u"rechnung", u"invoice", u"bon", u"rg."})) {
    return n;
  }
  if (auto n = erste(z, m.referenz, 8, {u"receipt"})) return n;
  return erste(z, m.auftrag, 5, {u"trag"});
}

// The total of a page in cents. The total selection is read once: the page
// total, its ambiguous and malformed candidates and the proof by a pure sum
// line are all decided on the same candidate funds, as the total selection
// defines them.
std::optional<int64_t> betragDerSeite(std::u16string_view text,
                                      const std::vector<std::u16string>& zeilen) {
  namespace Betraege = PageSeparationAmounts;
  using Sperre = BetragsFund::Sperre;
  bool gesperrt = false;
  bool unsicher = false;  // an ambiguous or malformed candidate
  bool eindeutig = true;
  std::optional<int64_t> betrag;
  for (const BetragsFund& f : Betraege::betraegeFuerBeleg(zeilen)) {
    if (f.sperre) {
      gesperrt = true;
      unsicher = unsicher || (*f.sperre == Sperre::mehrdeutig && f.cent) ||
                 (*f.sperre == Sperre::fehlgebildet && f.roh);
    } else if (f.cent) {
      eindeutig = eindeutig && (!betrag || *betrag == *f.cent);
      betrag = f.cent;
    }
  }
  if (gesperrt || !eindeutig) betrag.reset();
  if (!betrag) return unsicher ? std::nullopt : bruttoErsatzAus(text, zeilen);

  // Exactly one pure sum line that names the total confirms it.
  int belege = 0;
  bool gleich = false;
  for (const std::u16string& zeile : zeilen) {
    if (const auto b = Betraege::reineSummenzeileBetrag(zeile)) {
      ++belege;
      gleich = *b == *betrag;
    }
  }
  if (belege == 1 && gleich) return betrag;
  // The read total may be the unit price of a position.
  return positionStattEinzelpreisAus(zeilen, *betrag).value_or(*betrag);
}

}  // namespace

std::string_view rawValue(Belegart art) {
  switch (art) {
    case Belegart::rechnung:
      return "rechnung";
    case Belegart::kontoauszug:
      return "kontoauszug";
    case Belegart::vertrag:
      return "vertrag";
    case Belegart::protokoll:
      return "protokoll";
    case Belegart::sonstiges:
      return "sonstiges";
  }
  return "sonstiges";
}

std::optional<Belegart> belegartAus(std::string_view raw) {
  for (Belegart art : {Belegart::rechnung, Belegart::kontoauszug, Belegart::vertrag,
                       Belegart::protokoll, Belegart::sonstiges}) {
    if (rawValue(art) == raw) return art;
  }
  return std::nullopt;
}

std::vector<std::u16string> zeilenVon(std::u16string_view text) {
  // The same lines as the total selection reads.
  return PageSeparationAmounts::zeilenVon(text);
}

std::optional<int64_t> bruttoErsatz(std::u16string_view text) {
  return bruttoErsatzAus(text, zeilenVon(text));
}

std::optional<int64_t> positionStattEinzelpreis(std::u16string_view text, int64_t betrag) {
  return positionStattEinzelpreisAus(zeilenVon(text), betrag);
}

std::optional<std::u16string> leseNummer(std::u16string_view text) {
  return nummerAus(PageSeparationDate::ohneStempelUndDruck(zeilenVon(text)));
}

std::optional<Belegart> leseBelegart(const std::vector<std::u16string>& zeilen,
                                     std::u16string_view text) {
  const Muster& m = muster();
  if (jsTrim(text).empty()) return std::nullopt;
  std::vector<std::u16string> kopf;
  for (const std::u16string& zeile : zeilen) {
    if (kopf.size() == 5) break;
    if (!jsTrim(zeile).empty()) kopf.push_back(zeile);
  }
  const auto art = [&m](std::u16string_view s, bool mitRechnung) -> std::optional<Belegart> {
    if (m.kontoauszug.test(s)) return Belegart::kontoauszug;
    if (m.vertrag.test(s)) return Belegart::vertrag;
    if (m.protokoll.test(s)) return Belegart::protokoll;
    if (mitRechnung && m.rechnung.test(s)) return Belegart::rechnung;
    return std::nullopt;
  };
  if (const auto ausKopf = art(verbinde(kopf, u"\n"), true)) return ausKopf;
  if (m.kontoauszugWort.test(text)) return Belegart::kontoauszug;
  if (m.vertragWort.test(text)) return Belegart::vertrag;
  if (m.protokollWort.test(text)) return Belegart::protokoll;
  if (m.nummerEtikett.test(text)) return Belegart::rechnung;
  return art(text, false).value_or(Belegart::sonstiges);
}

Felder lese(std::u16string_view text, const std::vector<std::u16string>& eigene,
            std::optional<std::u16string_view> heute) {
  const std::vector<std::u16string> zeilen = zeilenVon(text);
  // Lines without stamps and print headers, shared by date, number and sender.
  const std::vector<std::u16string> bereinigt = PageSeparationDate::ohneStempelUndDruck(zeilen);
  Felder felder;
  felder.betragCent = betragDerSeite(text, zeilen);
  felder.datum =
      heute ? PageSeparationDate::leseDatum(zeilen, bereinigt, *heute)
            : PageSeparationDate::leseDatum(zeilen, bereinigt, PageSeparationDate::isoHeute());
  felder.nummer = nummerAus(bereinigt);
  felder.absender = PageSeparationSender::leseAbsender(zeilen, bereinigt, eigene);
  felder.belegart = leseBelegart(zeilen, text);
  return felder;
}

Felder lese(std::string_view utf8Text, const std::vector<std::string>& eigene,
            std::optional<std::string_view> heute) {
  std::vector<std::u16string> eigene16;
  eigene16.reserve(eigene.size());
  for (const std::string& name : eigene) eigene16.push_back(jsFromUtf8(name));
  if (heute) {
    const std::u16string heute16 = jsFromUtf8(*heute);
    return lese(jsFromUtf8(utf8Text), eigene16, std::u16string_view(heute16));
  }
  return lese(jsFromUtf8(utf8Text), eigene16, std::nullopt);
}

std::vector<std::pair<std::string_view, const JSRegex*>> patterns() {
  const Muster& m = muster();
  std::vector<std::pair<std::string_view, const JSRegex*>> alle = {
      {"ETIKETT_STARK", &m.etikettStark},
      {"ETIKETT_QUITTUNG", &m.etikettQuittung},
      {"MUSTER", &m.musterNummer},
      {"RECHNUNG_DOPPELPUNKT", &m.rechnungDoppelpunkt},
      {"ETIKETT_SCHWACH", &m.etikettSchwach},
      {"REFERENZ", &m.referenz},
      {"AUFTRAG", &m.auftrag},
      {"BETRAG_DANACH", &m.betragDanach},
      {"NACHLAUF", &m.nachlauf},
      {"DATUMSARTIG", &m.datumsartig},
      {"ZEIT_TEILER", &m.zeitTeiler},
      {"ZEIT_TAG", &m.zeitTag},
      {"ZEIT_JAHR", &m.zeitJahr},
      {"QUARTAL", &m.quartal},
      {"TAUSENDER", &m.tausender},
      {"KENNUNG", &m.kennung},
      {"KONTOAUSZUG", &m.kontoauszug},
      {"VERTRAG", &m.vertrag},
      {"PROTOKOLL", &m.protokoll},
      {"RECHNUNG", &m.rechnung},
      {"KONTOAUSZUG_WORT", &m.kontoauszugWort},
      {"VERTRAG_WORT", &m.vertragWort},
      {"PROTOKOLL_WORT", &m.protokollWort},
      {"NUMMER_ETIKETT", &m.nummerEtikett},
      {"BETRAG_DE", &m.betragDe},
      {"BETRAG_EN", &m.betragEn},
      {"DATUM_IN_ZEILE", &m.datumInZeile},
      {"POSITION", &m.position},
      {"EINZELPREIS", &m.einzelpreis},
      {"PROZENT_ALLEIN", &m.prozentAllein},
      {"NUR_WERT", &m.nurWert},
      {"STEUER_ZEILE", &m.steuerZeile},
  };
  for (const auto& [rolle, regex] : m.rollen) alle.emplace_back("ROLLEN", &regex);
  return alle;
}

}  // namespace pendro::PageSeparationFields
