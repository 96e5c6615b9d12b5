/*
 * Finds the amount a receipt page states by ranking its text lines. Seite reads the amounts and
 * the net/tax flag of each line once. summenTreffer then tries a line as a card payment (rank 4),
 * by its sum word (3 to 1), and last as a tax table (1.5) or for blocked amounts (0);
 * gleicheKartenAb adds blocked markers where card amounts and totals disagree. betraegeFuerBeleg
 * cuts clock times first, then keeps the hits of the highest rank plus the blocked amounts, and
 * leseBetrag gives a value only if these agree on one.
 */
#include "separation/total_selection.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "separation/text16.h"

namespace pendro::PageSeparationAmounts {

namespace {

using text16::enthaeltEines;
using text16::klein;

// hatVerlesenesStarkesSummenwort accepts these with one wrong, missing or extra letter. They must
// be lower case, like the word they are compared with. The shortest has 9 letters, so one lost
// letter leaves the 8 that verlesenSummenwort demands; a shorter entry would need a lower bound
// there.
constexpr std::array<std::u16string_view, 7> kStarkeSummenwoerter = {
    u"zahlbetrag", u"rechnungsbetrag", u"gesamtbetrag", u"bruttobetrag",
    u"endbetrag",  u"rechnungssumme",  u"gesamtsumme",
};

constexpr std::array<std::u16string_view, 22> kKartenzeileWorte = {
    u"betrag",     u"eur",         u"euro",    u"girocard",      u"visa",  u"mastercard",
    u"maestro",    u"vpay",        u"pay",     u"kartenzahlung", u"karte", u"ec",
    u"kontaktlos", u"contactless", u"total",   u"payment",       u"paid",  u"via",
    u"per",        u"mit",         u"zahlung", u"gegeben",
};

struct Muster {
  // Ranking.
  JSRegex rang3Wort{
      uR"re((?<![a-zäöüß])(zu\s+zahlen|amount\s+due|(?:zahl|rechnungs|gesamt|brutto|end)betrag|(?:rechnungs|gesamt)summe|(?:fällige|faellige|offene)[rn]?\s+betrag)(?![a-zäöüß]))re",
      "i"};
  JSRegex rang2Wort{uR"re((?<![a-zäöüß])(summe|gesamt\w*|total)(?![a-zäöüß]))re", "i"};
  JSRegex rang1Wort{uR"re((?<![a-zäöüß])(betrag|brutto)(?![a-zäöüß]))re", "i"};
  JSRegex verlesenSummenwort{uR"re(^([a-zäöüß]{8,})(?![a-zäöüß])\s*:?(.*)$)re", "i"};
  JSRegex keinGesamt{
      uR"re(netto|\bnet\b|mwst|\bust\b|\bvat\b|\btax\b|zwischen|sub-?total|anzahlung|vorherig|vormonat|previous)re",
      "i"};
  JSRegex inklSteuer{
      uR"re(\b(?:inkl(?:usive)?|incl(?:uding)?)\.?\s*(?:\d+(?:[.,]\d+)?\s*%\s*)?(?:mwst|ust|vat|tax|steuer\w*)\b)re",
      "gi"};
  JSRegex skonto{uR"re(skonto)re", "i"};
  // Matches the first time of a range and a time followed by `Uhr` or `h`. `8:00` in `8:00 -
  // 18:00` and `12.30 Uhr` match, while a bare `12.30` does not, because it may be an amount.
  JSRegex uhrzeit{
      uR"re((?<![\d.,])\d{1,2}[.:]\d{2}(?=\s*(?:-|–|bis)\s*\d{1,2}[.:]\d{2})|(?<![\d.,])\d{1,2}[.:]\d{2}(?:[.:]\d{2})?(?=\s*(?:uhr|h)\b))re",
      "gi"};
  JSRegex waehrungZeichen{
      uR"re((?<![A-Za-zÄÖÜäöüß])(?:EUR|USD|GBP|CHF|JPY)(?![A-Za-zÄÖÜäöüß])|[€$£])re", "gi"};
  JSRegex minus{uR"re([-−])re", "g"};
  JSRegex buchstabe{uR"re([A-Za-zÄÖÜäöüß])re", ""};
  JSRegex shEnde{uR"re(\s+[SH]\s*$)re", ""};
  JSRegex spalteGesamt{uR"re((?<![a-zäöüß])(gesamt\w*|brutto\w*|total)(?![a-zäöüß]))re", "i"};

  // Card lines and payments.
  JSRegex kartenBetrag{
      uR"re((?<![a-zäöüß])(?:betrag|girocard|visa|mastercard|maestro|kartenzahlu\w*|ec-?karte)(?![a-zäöüß]))re",
      "i"};
  JSRegex karteInZeile{uR"re(girocard|visa|mastercard|maestro|kartenzahlu|ec-?karte)re", "i"};
  JSRegex kartenvermerk{
      uR"re(girocard|visa|mastercard|maestro|v\s?pay|kartenzahlung|kontaktlos|contactless|ec-?karte|kunden-?beleg)re",
      "i"};
  JSRegex zahlgruppe{uR"re(\d[\d.,\s]*\d|\d)re", "g"};
  JSRegex nichtKleinbuchstabe{uR"re([^a-zäöüß]+)re", ""};
  JSRegex markenSchraeg{
      uR"re((?:visa|mastercard|maestro|girocard|v\s?pay)\s*\/\s*(?=visa|mastercard|maestro|girocard|v\s?pay))re",
      "gi"};
  JSRegex maske{uR"re([*+«»•#~-]{2,})re", "g"};
  JSRegex hinweisZeichen{uR"re([<>≥≤+%/])re", ""};
  JSRegex andereZahlart{
      uR"re((?<![a-zäöüß])(?:bar(?:geld|zahlung)?|gutschein\w*|anzahlung|überweisung|ueberweisung|gegeben)(?![\wäöüß-]))re",
      "i"};
  JSRegex verrechnung{
      uR"re(verrechn|gutschrift|gutschein|rabatt|pfand|erstattung|abzug|storno|coupon|voucher)re",
      "i"};
  JSRegex trinkgeld{uR"re(trinkgeld|(?<![a-z])tip(?![a-z])|gratuity|bedienungsgeld)re", "i"};
  JSRegex bargeld{
      uR"re((?<![a-zäöüß])(?:bar\w*|gegeben\w*|erhalten\w*|rückgeld\w*|rueckgeld\w*|wechselgeld\w*))re",
      "i"};

  // Pure sum lines.
  JSRegex reineSummenPhrase{
      uR"re(^(summe\s+der\s+belastungen|summe\s+der\s+gutschriften|summe\s+soll|summe\s+haben|gesamtsumme|gesamtbetrag|summe|gesamt|total)(?![a-zäöüß0-9_-])(?:\s*:\s*|\s+)(.+)$)re",
      "i"};
  JSRegex reineVorBetrag{
      uR"re(^(?:(EUR|USD|GBP|CHF|JPY|€|\$|£)\s*)?([-+−])?\s*(?:(EUR|USD|GBP|CHF|JPY|€|\$|£))?$)re",
      ""};
  JSRegex reineNachBetrag{
      uR"re(^(?:([-+−]|[SH]\b)\s*)?(?:(EUR|USD|GBP|CHF|JPY)\b|(€|\$|£))?(?:\s*([-+−]|[SH]\b))?$)re",
      ""};
  JSRegex vorzeichen{uR"re([-+−])re", ""};
};

// Builds the patterns on the first call, which the language makes thread-safe, and shares them
// from then on. The object lives until the program ends; summenPatterns relies on this when it
// hands out pointers.
const Muster& muster() {
  static const Muster m;
  return m;
}

// Letter sequences of which every match of KEIN_GESAMT and of INKL_STEUER
// holds one, in case-folded form.
constexpr std::array<std::u16string_view, 11> kKeinGesamtKerne = {
    u"net", u"mwst",      u"ust",      u"vat",      u"tax",      u"zwischen",
    u"sub", u"anzahlung", u"vorherig", u"vormonat", u"previous",
};
constexpr std::array<std::u16string_view, 2> kInklSteuerKerne = {u"inkl", u"incl"};

// Every clock time holds a digit right before a dot or colon.
bool hatZifferVorPunkt(std::u16string_view s) {
  for (size_t i = 1; i < s.size(); ++i) {
    if ((s[i] == u'.' || s[i] == u':') && s[i - 1] >= u'0' && s[i - 1] <= u'9') return true;
  }
  return false;
}

constexpr auto kMehrdeutig = BetragsFund::Sperre::mehrdeutig;

bool nurLeerraum(std::u16string_view s) { return jsTrim(s).empty(); }

// Besides the exact word, a cut-off word of 4 or more letters passes (`maste` for `mastercard`),
// and so does a longer form of an entry with 7 or more (`zahlungen` for `zahlung`). `betrag` has
// only 6, so `betrags` fails. Without these limits short entries such as `ec` would let in
// unrelated words.
bool istKartenwort(std::u16string_view wort) {
  for (std::u16string_view e : kKartenzeileWorte) {
    if (wort == e) return true;
    if (wort.size() > 3 && e.starts_with(wort)) return true;
    if (e.size() > 6 && wort.starts_with(e)) return true;
  }
  return false;
}

// The lines of one page with what every step asks of each line, read once.
struct Seite {
  // funde and keinGesamt run parallel to zeilen, one entry for each index. The lines are held by
  // reference, so the caller's vector must outlive this object and stay unchanged, or text and
  // amounts drift apart.
  explicit Seite(const std::vector<std::u16string>& z) : zeilen(z) {
    funde.reserve(zeilen.size());
    keinGesamt.reserve(zeilen.size());
    for (const auto& zeile : zeilen) {
      funde.push_back(betraegeInZeile(zeile));
      keinGesamt.push_back(istKeinGesamt(zeile));
    }
  }
  const std::vector<std::u16string>& zeilen;
  std::vector<std::vector<BetragsFund>> funde;
  std::vector<bool> keinGesamt;
};

// The header must name a total column and a net or tax column but hold no amount, as in `Netto
// MwSt Brutto`. The first non-blank line of the next three decides: it must be purely numeric,
// with three or more amounts that collapse to one, as 1000, 190 and 1190 do to 1190.
std::optional<BetragsFund> steuertabelleUnterKopf(const Seite& seite, size_t index) {
  const Muster& m = muster();
  const std::u16string& kopf = seite.zeilen[index];
  if (!m.spalteGesamt.test(kopf) || !m.keinGesamt.test(kopf) || !seite.funde[index].empty()) {
    return std::nullopt;
  }
  for (size_t j = index + 1; j <= index + 3 && j < seite.zeilen.size(); ++j) {
    if (jsTrim(seite.zeilen[j]).empty()) continue;
    const auto& funde = seite.funde[j];
    if (!istReineZahlzeile(seite.zeilen[j]) || funde.size() <= 2) return std::nullopt;
    std::vector<BetragsFund> zusammen = fasseSteuertabelleZusammen(funde);
    if (zusammen.size() != 1) return std::nullopt;
    return zusammen.front();
  }
  return std::nullopt;
}

// Step 1 of the candidate of one line: a card payment amount.
std::optional<SummenTreffer> kartenTreffer(const Seite& seite, size_t i) {
  const Muster& m = muster();
  const std::u16string& zeile = seite.zeilen[i];
  if (!m.kartenBetrag.test(zeile) || seite.keinGesamt[i] || m.skonto.test(zeile) ||
      jsTrim(zeile).size() > 48) {
    return std::nullopt;
  }
  bool karte = m.karteInZeile.test(zeile);
  const size_t von = i >= 3 ? i - 3 : 0;
  // A plain `Betrag` line names no card itself, so a card note up to three lines above or below
  // must back it. `Kontaktlos` two lines up lifts such a line from rank 1 to rank 4.
  for (size_t j = von; !karte && j <= i + 3 && j < seite.zeilen.size(); ++j) {
    karte = m.kartenvermerk.test(seite.zeilen[j]);
  }
  if (!karte) return std::nullopt;
  const auto& funde = seite.funde[i];
  if (!istKartenbetragZeile(zeile) || funde.size() != 1) return std::nullopt;
  // A zero is no card payment, but the line still goes on to rangTreffer. An amount without a cent
  // value is let through, and gleicheKartenAb counts it as 0.
  if (funde[0].cent && *funde[0].cent == 0) return std::nullopt;
  return SummenTreffer{4, 4, false, zeile, funde};
}

// Steps 2 and 3: a line ranked by its sum word. `weiter` is set when the line
// holds no ranked word (or is a net/tax line) and goes on to the unranked step.
std::optional<SummenTreffer> rangTreffer(const Seite& seite, size_t i, bool& weiter) {
  const Muster& m = muster();
  const std::u16string& zeile = seite.zeilen[i];
  weiter = false;
  if (seite.keinGesamt[i]) {
    weiter = true;
    return std::nullopt;
  }
  // The tests run from strong to weak because the patterns overlap: `Gesamtbetrag` also fits
  // `gesamt\w*` of rank 2. The misread test runs only when no exact word of rank 3 is there.
  const bool exakt3 = m.rang3Wort.test(zeile);
  const bool unscharf = !exakt3 && hatVerlesenesStarkesSummenwort(zeile);
  const bool exakt2 = !exakt3 && m.rang2Wort.test(zeile);
  const bool exakt1 = !exakt3 && !exakt2 && m.rang1Wort.test(zeile);
  double rang = 0;
  if (exakt3 || unscharf) {
    rang = 3;
  } else if (exakt2) {
    rang = 2;
  } else if (exakt1) {
    rang = 1;
  } else {
    weiter = true;
    return std::nullopt;
  }
  // A misread word ranks as 3 but remembers the exact rank beneath it: `Gesamtbetrog` has
  // exaktRang 2 through `gesamt\w*`, `Rechnungssume` has 0. summenTreffer falls back on this
  // value, and gleicheKartenAb goes by it alone.
  const double exaktRang = exakt3 ? 3 : exakt2 ? 2 : exakt1 ? 1 : 0;

  std::vector<BetragsFund> funde = fasseSteuertabelleZusammen(seite.funde[i]);
  if (funde.empty()) {
    // The amount may stand on one of the next three lines, alone.
    for (size_t j = i + 1; j <= i + 3 && j < seite.zeilen.size(); ++j) {
      // The first following line that holds amounts ends the search, whether it is taken or not.
      // Otherwise `Summe`, `Rabatt 1,00`, `9,00` would give the sum word an amount from behind an
      // unrelated line.
      if (seite.funde[j].empty()) continue;
      if (istReineZahlzeile(seite.zeilen[j])) funde = seite.funde[j];
      break;
    }
  }
  if (funde.empty()) return std::nullopt;
  return SummenTreffer{rang, exaktRang, unscharf, zeile, std::move(funde)};
}

// Step 4: a tax table under a header, or the blocked amounts of the line.
std::optional<SummenTreffer> ungerankterTreffer(const Seite& seite, size_t i) {
  // Rank 1.5 puts a tax table that adds up above a line with just `Betrag` or `Brutto`, and below
  // an exact `Summe` or `Total`.
  if (auto f = steuertabelleUnterKopf(seite, i)) {
    return SummenTreffer{1.5, 1.5, false, seite.zeilen[i], {*f}};
  }
  // Rank 0 cannot beat a ranked line, but betraegeFuerBeleg carries blocked amounts along from
  // every hit, so one on an ordinary line still makes leseBetrag give up.
  std::vector<BetragsFund> gesperrt;
  for (const auto& f : seite.funde[i]) {
    if (f.sperre) gesperrt.push_back(f);
  }
  if (gesperrt.empty()) return std::nullopt;
  return SummenTreffer{0, 0, false, seite.zeilen[i], std::move(gesperrt)};
}

// The marker has the rank of a card hit and is blocked as ambiguous: unsichereBetraege lists its
// amount, and leseBetrag returns nothing once it meets it.
SummenTreffer zweifel(int64_t y) {
  return SummenTreffer{4, 4, false, u"", {BetragsFund{y, std::nullopt, kMehrdeutig, std::nullopt}}};
}

// A line with a percent sign holds the card amount itself, or two of its
// amounts add up to it (a tax breakdown that explains the card amount).
bool prozentZeileErklaert(const Seite& seite, int64_t y) {
  for (size_t i = 0; i < seite.zeilen.size(); ++i) {
    if (seite.zeilen[i].find(u'%') == std::u16string::npos) continue;
    std::unordered_set<int64_t> frueher;
    for (const auto& f : seite.funde[i]) {
      if (!f.cent) continue;
      const int64_t c = *f.cent;
      // An amount is stored only after its check, so it cannot pair with itself: for y = 1000 a
      // single 500 explains nothing, two of them do. With 1000 and 190 on the line and y = 1190,
      // the second pass finds 1190 - 190 in the set.
      if (c == y || frueher.count(y - c)) return true;
      frueher.insert(c);
    }
  }
  return false;
}

// Step 6: reconciles card amounts with the totals and other payments, and
// appends doubt markers where they disagree without explanation.
void gleicheKartenAb(const Seite& seite, std::vector<SummenTreffer>& treffer) {
  const Muster& m = muster();
  std::vector<int64_t> kartenCents;
  std::vector<int64_t> v;
  for (const auto& t : treffer) {
    for (const auto& f : t.funde) {
      // exaktRang keeps a misread word from counting as a total just because its rank was raised.
      // Amounts without a cent value enter as 0, so they still mark that a card line or total
      // exists.
      if (t.exaktRang == 4) kartenCents.push_back(f.cent.value_or(0));
      if (t.exaktRang == 3 || t.exaktRang == 2) v.push_back(f.cent.value_or(0));
    }
  }
  if (kartenCents.empty()) return;
  const int64_t y = *std::max_element(kartenCents.begin(), kartenCents.end());
  // S: the largest total of rank 3 or 2, when there is one.
  const bool hatSumme = !v.empty();
  const int64_t summe = hatSumme ? *std::max_element(v.begin(), v.end()) : 0;

  struct Zahlung {
    size_t zeile;
    BetragsFund fund;
  };
  std::vector<Zahlung> andere;
  for (size_t i = 0; i < seite.zeilen.size(); ++i) {
    if (!m.andereZahlart.test(seite.zeilen[i]) || m.karteInZeile.test(seite.zeilen[i])) continue;
    for (const auto& f : seite.funde[i]) {
      if (f.cent && *f.cent != 0) andere.push_back({i, f});
    }
  }

  // Doubt by other payments.
  const bool andereAbweichung = std::any_of(andere.begin(), andere.end(),
                                            [y](const Zahlung& z) { return *z.fund.cent != y; });
  // Doubt needs a gap as well as a sign of split payment. A total of 5000 with 2000 in cash and
  // 3000 by card qualifies, as do two card amounts of 2500 that add up to 5000. With one distinct
  // card amount and no such sign, the gap is left to the checks below.
  if ((hatSumme && y < summe) || (!hatSumme && andereAbweichung)) {
    const std::set<int64_t> verschiedene(kartenCents.begin(), kartenCents.end());
    int64_t kartenSumme = 0;
    bool summeGueltig = true;
    for (int64_t c : kartenCents) {
      summeGueltig = summeGueltig && !__builtin_add_overflow(kartenSumme, c, &kartenSumme);
    }
    const bool teilzahlungen =
        kartenCents.size() >= 2 && hatSumme && summeGueltig && kartenSumme == summe;
    if (!andere.empty() || verschiedene.size() > 1 || teilzahlungen) {
      treffer.push_back(zweifel(y));
      for (const auto& z : andere) {
        BetragsFund f = z.fund;
        f.sperre = kMehrdeutig;
        treffer.push_back(SummenTreffer{4, 4, false, seite.zeilen[z.zeile], {f}});
      }
    }
  }

  // A difference to the total explained by a deduction or a tip.
  bool erklaert = !hatSumme || y == summe;
  // Without a total, or with an equal one, nothing needs explaining. Otherwise one amount must
  // close the gap exactly: total 5000, `Rabatt` 500, card 4500, or total 5000, `Trinkgeld` 300,
  // card 5300. An overflow counts as no match.
  for (size_t i = 0; !erklaert && i < seite.zeilen.size(); ++i) {
    const bool abzug = summe > y && m.verrechnung.test(seite.zeilen[i]);
    const bool aufschlag = summe < y && m.trinkgeld.test(seite.zeilen[i]);
    if (!abzug && !aufschlag) continue;
    for (const auto& f : seite.funde[i]) {
      if (!f.cent || *f.cent == 0) continue;
      int64_t ergebnis = 0;
      const bool ueberlauf = abzug ? __builtin_sub_overflow(summe, *f.cent, &ergebnis)
                                   : __builtin_add_overflow(summe, *f.cent, &ergebnis);
      if (!ueberlauf && ergebnis == y) erklaert = true;
    }
  }

  // Confirmation by further lines with the card amount.
  int bestaetigt = 0;
  for (size_t i = 0; i < seite.zeilen.size(); ++i) {
    if (m.bargeld.test(seite.zeilen[i]) || m.andereZahlart.test(seite.zeilen[i])) continue;
    const auto& funde = seite.funde[i];
    if (std::any_of(funde.begin(), funde.end(),
                    [y](const BetragsFund& f) { return f.cent == y; })) {
      ++bestaetigt;
    }
  }
  // The card line itself usually gives the first confirmation, so 2 asks for another line with the
  // same amount. As erklaert already holds without a total, this doubt arises only where a total
  // differs from y.
  if (bestaetigt < 2 && !prozentZeileErklaert(seite, y) && !erklaert) treffer.push_back(zweifel(y));
}

std::vector<SummenTreffer> summenTreffer(const Seite& seite) {
  std::vector<SummenTreffer> treffer;
  for (size_t i = 0; i < seite.zeilen.size(); ++i) {
    if (auto t = kartenTreffer(seite, i)) {
      treffer.push_back(std::move(*t));
      continue;
    }
    bool weiter = false;
    if (auto t = rangTreffer(seite, i, weiter)) {
      treffer.push_back(std::move(*t));
      continue;
    }
    if (!weiter) continue;
    if (auto t = ungerankterTreffer(seite, i)) treffer.push_back(std::move(*t));
  }

  // An exact sum word of rank 2 or more outranks a merely misread one.
  const bool exaktStark = std::any_of(treffer.begin(), treffer.end(), [](const SummenTreffer& t) {
    return !t.nurUnscharf && t.rang >= 2;
  });
  if (exaktStark) {
    // Beside an exact `Summe` of rank 2, `Rechnungssume` drops from 3 to 0 and no longer beats it.
    // Without such a line the misread word keeps its rank 3.
    for (auto& t : treffer) {
      if (t.nurUnscharf) t.rang = t.exaktRang;
    }
  }

  if (std::any_of(treffer.begin(), treffer.end(),
                  [](const SummenTreffer& t) { return t.exaktRang == 4; })) {
    gleicheKartenAb(seite, treffer);
  }
  return treffer;
}

std::vector<std::u16string> ohneUhrzeiten(const std::vector<std::u16string>& zeilen) {
  std::vector<std::u16string> bereinigt;
  bereinigt.reserve(zeilen.size());
  for (const auto& z : zeilen) {
    // A space takes the place of the time, so that the text on both sides cannot join into a new
    // number.
    bereinigt.push_back(hatZifferVorPunkt(z) ? muster().uhrzeit.replace(z, u" ") : z);
  }
  return bereinigt;
}

std::vector<std::u16string> zeilenAusUtf8(const std::vector<std::string>& utf8Zeilen) {
  std::vector<std::u16string> zeilen;
  zeilen.reserve(utf8Zeilen.size());
  for (const auto& z : utf8Zeilen) zeilen.push_back(jsFromUtf8(z));
  return zeilen;
}

}  // namespace

bool istKeinGesamt(std::u16string_view zeile) {
  const Muster& m = muster();
  // Case-insensitive matching compares case-folded text, so a line whose
  // folded form holds none of the patterns' letter sequences cannot match;
  // this spares most lines the costly scan.
  const std::u16string gefaltet = text16::gefaltet(zeile);
  if (!enthaeltEines(gefaltet, kKeinGesamtKerne)) return false;
  // `Gesamt inkl. 19 % MwSt` is a total, not a tax line, so the `inkl.` phrase is cut before the
  // test. Where neither `inkl` nor `incl` occurs there is nothing to cut, and the line is tested
  // as it stands.
  if (!enthaeltEines(gefaltet, kInklSteuerKerne)) return m.keinGesamt.test(zeile);
  return m.keinGesamt.test(m.inklSteuer.replace(zeile, u""));
}

bool istReineZahlzeile(std::u16string_view zeile) {
  const Muster& m = muster();
  // Currency goes first: in `12,50 S EUR` the S reaches the end only once `EUR` is gone, and would
  // otherwise count as a letter. A line without digits passes too, so callers also look at its
  // amounts.
  const std::u16string ohneWaehrung = m.waehrungZeichen.replace(zeile, u"");
  return !m.buchstabe.test(m.shEnde.replace(ohneWaehrung, u""));
}

// Edit distance kept in two rows. A length gap above 1 needs at least two edits, so 2 then stands
// for `2 or more`; otherwise the result is exact. `rechnungssume` against `rechnungssumme` gives
// 1.
int wortAbstand(std::u16string_view a, std::u16string_view b) {
  const size_t la = a.size();
  const size_t lb = b.size();
  if ((la > lb ? la - lb : lb - la) > 1) return 2;
  std::vector<size_t> vorher(lb + 1);
  std::vector<size_t> jetzt(lb + 1);
  for (size_t j = 0; j <= lb; ++j) vorher[j] = j;
  for (size_t i = 1; i <= la; ++i) {
    jetzt[0] = i;
    for (size_t j = 1; j <= lb; ++j) {
      const size_t ersetzen = vorher[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      jetzt[j] = std::min({vorher[j] + 1, jetzt[j - 1] + 1, ersetzen});
    }
    std::swap(vorher, jetzt);
  }
  return static_cast<int>(vorher[lb]);
}

// Looks at the first word only. After currency marks, matches of ketteMuster and minus signs are
// taken out, the rest must be blank; a further word rejects the line, which keeps the loose
// spelling test away from running text.
bool hatVerlesenesStarkesSummenwort(std::u16string_view zeile) {
  const Muster& m = muster();
  const auto treffer = m.verlesenSummenwort.exec(jsTrimStart(zeile));
  if (!treffer) return false;
  std::u16string rest = treffer->group(2);
  rest = m.waehrungZeichen.replace(rest, u"");
  rest = ketteMuster().replace(rest, u"");
  rest = m.minus.replace(rest, u"");
  if (!nurLeerraum(rest)) return false;
  const std::u16string wort = klein(treffer->group(1));
  return std::any_of(kStarkeSummenwoerter.begin(), kStarkeSummenwoerter.end(),
                     [&wort](std::u16string_view s) { return wortAbstand(wort, s) < 2; });
}

bool istKartenbetragZeile(std::u16string_view zeile) {
  const Muster& m = muster();
  std::vector<std::u16string> woerter;
  // Lower case comes before the split because the pattern knows only small letters, and capitals
  // would act as separators. Single letters are dropped and need not be card words.
  for (auto& w : m.nichtKleinbuchstabe.split(klein(m.zahlgruppe.replace(zeile, u" ")))) {
    if (w.size() >= 2) woerter.push_back(std::move(w));
  }
  // Slashes between card brands, masks such as `****` and number groups are normal on a card line,
  // so they go before the search for telltale signs. `Visa/Mastercard` passes; a `%` or a lone `+`
  // rejects the line.
  std::u16string rest = m.markenSchraeg.replace(zeile, u" ");
  rest = m.maske.replace(rest, u" ");
  rest = m.zahlgruppe.replace(rest, u" ");
  if (m.hinweisZeichen.test(rest)) return false;
  if (!std::all_of(woerter.begin(), woerter.end(), istKartenwort)) return false;
  // `gegeben` also stands on cash lines, so it needs a card name on the same line. The stem covers
  // cut-off forms such as `gegebe`.
  const bool gegeben = std::any_of(woerter.begin(), woerter.end(),
                                   [](const std::u16string& w) { return w.starts_with(u"gegeb"); });
  return !gegeben || m.karteInZeile.test(zeile);
}

// Reduces a row such as 1000, 190, 1190 to 1190 when the largest amount is the sum of the others.
// If a condition fails (fewer than 3 amounts, a blocked or unread one, two currencies, an
// overflow), the input comes back unchanged, so callers can pass any line.
std::vector<BetragsFund> fasseSteuertabelleZusammen(const std::vector<BetragsFund>& funde) {
  if (funde.size() < 3) return funde;
  std::set<std::string> waehrungen;
  for (const auto& f : funde) {
    if (!f.cent || f.sperre) return funde;
    if (f.waehrung) waehrungen.insert(*f.waehrung);
  }
  if (waehrungen.size() > 1) return funde;
  std::vector<const BetragsFund*> sortiert;
  for (const auto& f : funde) sortiert.push_back(&f);
  std::stable_sort(sortiert.begin(), sortiert.end(),
                   [](const BetragsFund* a, const BetragsFund* b) { return *a->cent < *b->cent; });
  const BetragsFund& groesster = *sortiert.back();
  int64_t summe = 0;
  for (size_t k = 0; k + 1 < sortiert.size(); ++k) {
    if (__builtin_add_overflow(summe, *sortiert[k]->cent, &summe)) return funde;
  }
  if (summe != *groesster.cent) return funde;
  std::optional<std::string> waehrung = groesster.waehrung;
  // The largest amount may lack a currency that another one names. At most one distinct currency
  // is left here, so the first found fits.
  for (size_t k = 0; !waehrung && k < funde.size(); ++k) waehrung = funde[k].waehrung;
  return {BetragsFund{groesster.cent, waehrung, std::nullopt, std::nullopt}};
}

std::optional<BetragsFund> steuertabelleUnterKopf(const std::vector<std::u16string>& zeilen,
                                                  size_t index) {
  if (index >= zeilen.size()) return std::nullopt;
  return steuertabelleUnterKopf(Seite(zeilen), index);
}

std::vector<SummenTreffer> summenTreffer(const std::vector<std::u16string>& zeilen) {
  return summenTreffer(Seite(zeilen));
}

std::vector<BetragsFund> betraegeFuerBeleg(const std::vector<std::u16string>& zeilen) {
  const std::vector<std::u16string> bereinigt = ohneUhrzeiten(zeilen);
  const Seite seite(bereinigt);
  const std::vector<SummenTreffer> treffer = summenTreffer(seite);
  double hoechster = 0;
  for (const auto& t : treffer) hoechster = std::max(hoechster, t.rang);

  std::vector<BetragsFund> funde;
  if (hoechster > 0) {
    for (const auto& t : treffer) {
      for (const auto& f : t.funde) {
        // The comparison of doubles is exact, since hoechster is a copy of one of these ranks.
        if (t.rang == hoechster || f.sperre) funde.push_back(f);
      }
    }
    return funde;
  }
  // With no ranked line, all amounts of the page count, and leseBetrag succeeds only if they
  // agree.
  for (const auto& zeilenFunde : seite.funde) {
    funde.insert(funde.end(), zeilenFunde.begin(), zeilenFunde.end());
  }
  return funde;
}

// Repeats are fine, contradictions are not: 1190 twice gives 1190, 1190 and 1000 give nothing. One
// blocked amount is enough to give up, while an unblocked amount without a cent value is skipped.
std::optional<int64_t> leseBetrag(const std::vector<std::u16string>& zeilen) {
  std::optional<int64_t> betrag;
  for (const auto& f : betraegeFuerBeleg(zeilen)) {
    if (f.sperre) return std::nullopt;
    if (!f.cent) continue;
    if (betrag && *betrag != *f.cent) return std::nullopt;
    betrag = f.cent;
  }
  return betrag;
}

std::optional<int64_t> leseBetrag(const std::vector<std::string>& utf8Zeilen) {
  return leseBetrag(zeilenAusUtf8(utf8Zeilen));
}

// The line must be a sum phrase followed by a single amount with at most one currency and one
// sign. `Summe: EUR 12,50` fits this form; `Summe EUR 12,50 €` fails because it names a currency
// on both sides.
std::optional<int64_t> reineSummenzeileBetrag(std::u16string_view zeile) {
  const Muster& m = muster();
  const auto phrase = m.reineSummenPhrase.exec(jsTrim(zeile));
  if (!phrase) return std::nullopt;
  const std::u16string betragsTeil = jsTrim(phrase->group(2));
  const auto ketten = ketteMuster().matchAll(betragsTeil);
  if (ketten.size() != 1) return std::nullopt;
  const auto funde = betraegeInZeile(zeile);
  if (funde.size() != 1 || !funde[0].cent || funde[0].sperre) return std::nullopt;

  const std::u16string vorText =
      jsTrim(std::u16string_view(betragsTeil).substr(0, ketten[0].index()));
  const std::u16string nachText = jsTrim(std::u16string_view(betragsTeil).substr(ketten[0].end()));
  const auto vor = m.reineVorBetrag.exec(vorText);
  const auto nach = m.reineNachBetrag.exec(nachText);
  if (!vor || !nach) return std::nullopt;

  if (vor->has(1) && vor->has(3)) return std::nullopt;    // two currencies before
  if (nach->has(1) && nach->has(4)) return std::nullopt;  // signs around the currency after
  const bool waehrungVor = vor->has(1) || vor->has(3);
  const bool waehrungNach = nach->has(2) || nach->has(3);
  if (waehrungVor && waehrungNach) return std::nullopt;
  // Groups 1 and 4 also match the letters S and H, which do not count as signs here. A minus
  // before the amount may thus go with a trailing S, but not with a second minus.
  const bool vorzeichenNach = (nach->has(1) && m.vorzeichen.test(*nach->groups[1])) ||
                              (nach->has(4) && m.vorzeichen.test(*nach->groups[4]));
  if (vor->has(2) && vorzeichenNach) return std::nullopt;
  return funde[0].cent;
}

// The page must yield one clear amount, equal to `betrag` if that is given, and exactly one pure
// sum line must state it. Two such lines fail even when they agree.
bool hatSummenzeilenNachweis(std::u16string_view text, std::optional<int64_t> betrag) {
  if (text.empty()) return false;
  const std::vector<std::u16string> zeilen = zeilenVon(text);
  const std::optional<int64_t> gesamt = leseBetrag(zeilen);
  if (!gesamt || (betrag && *gesamt != *betrag)) return false;
  std::optional<int64_t> belegt;
  int anzahl = 0;
  for (const auto& z : zeilen) {
    if (auto b = reineSummenzeileBetrag(z)) {
      belegt = b;
      ++anzahl;
    }
  }
  return anzahl == 1 && belegt == gesamt;
}

bool hatSummenzeilenNachweis(std::string_view utf8Text, std::optional<int64_t> betrag) {
  return hatSummenzeilenNachweis(jsFromUtf8(utf8Text), betrag);
}

// The set removes duplicates and returns the amounts in ascending order.
std::vector<int64_t> unsichereBetraege(std::u16string_view text) {
  std::set<int64_t> cents;
  for (const auto& f : betraegeFuerBeleg(zeilenVon(text))) {
    if (f.sperre == kMehrdeutig && f.cent) cents.insert(*f.cent);
  }
  return {cents.begin(), cents.end()};
}

std::vector<int64_t> unsichereBetraege(std::string_view utf8Text) {
  return unsichereBetraege(jsFromUtf8(utf8Text));
}

std::vector<std::u16string> fehlgebildeteBetraege(std::u16string_view text) {
  std::vector<std::u16string> roh;
  for (const auto& f : betraegeFuerBeleg(zeilenVon(text))) {
    // An amount without a block also compares unequal and is skipped. The linear search drops
    // repeats but keeps the order of first appearance.
    if (f.sperre != BetragsFund::Sperre::fehlgebildet || !f.roh) continue;
    if (std::find(roh.begin(), roh.end(), *f.roh) == roh.end()) roh.push_back(*f.roh);
  }
  return roh;
}

std::vector<std::string> fehlgebildeteBetraege(std::string_view utf8Text) {
  std::vector<std::string> roh;
  for (const auto& r : fehlgebildeteBetraege(jsFromUtf8(utf8Text))) roh.push_back(jsToUtf8(r));
  return roh;
}

// The pointers lead into the shared pattern set and stay valid until the program ends. The list is
// kept by hand, so a new pattern shows up only once it gets an entry here.
std::vector<std::pair<std::string_view, const JSRegex*>> summenPatterns() {
  const Muster& m = muster();
  return {
      {"RANG_3_WORT", &m.rang3Wort},
      {"RANG_2_WORT", &m.rang2Wort},
      {"RANG_1_WORT", &m.rang1Wort},
      {"VERLESEN_SUMMENWORT", &m.verlesenSummenwort},
      {"KEIN_GESAMT", &m.keinGesamt},
      {"INKL_STEUER", &m.inklSteuer},
      {"SKONTO", &m.skonto},
      {"UHRZEIT", &m.uhrzeit},
      {"WAEHRUNG_ZEICHEN", &m.waehrungZeichen},
      {"MINUS", &m.minus},
      {"BUCHSTABE", &m.buchstabe},
      {"SH_ENDE", &m.shEnde},
      {"SPALTE_GESAMT", &m.spalteGesamt},
      {"KARTEN_BETRAG", &m.kartenBetrag},
      {"KARTE_IN_ZEILE", &m.karteInZeile},
      {"KARTENVERMERK", &m.kartenvermerk},
      {"ZAHLGRUPPE", &m.zahlgruppe},
      {"NICHT_KLEINBUCHSTABE", &m.nichtKleinbuchstabe},
      {"MARKEN_SCHRAEG", &m.markenSchraeg},
      {"MASKE", &m.maske},
      {"HINWEIS_ZEICHEN", &m.hinweisZeichen},
      {"ANDERE_ZAHLART", &m.andereZahlart},
      {"VERRECHNUNG", &m.verrechnung},
      {"TRINKGELD", &m.trinkgeld},
      {"BARGELD", &m.bargeld},
      {"REINE_SUMMEN_PHRASE", &m.reineSummenPhrase},
      {"REINE_VOR_BETRAG", &m.reineVorBetrag},
      {"REINE_NACH_BETRAG", &m.reineNachBetrag},
      {"VORZEICHEN", &m.vorzeichen},
  };
}

}  // namespace pendro::PageSeparationAmounts
