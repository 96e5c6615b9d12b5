/*
 * Narrows the lines of a page down to one date in stages that leseDatum runs in order. Stamps and
 * header lines are blanked, a lone label is joined with the date below it, a set of patterns
 * collects the dates of each line, and each find gets a rank from its surroundings. Only the finds
 * of the best occupied rank go on to year repair and merging. The order matters: joining after
 * blanking lets a label supply the context for ranking, and merging after the repair lets a
 * corrected date meet its correct twin. The shared state is the pattern set and the month table,
 * both constant once built.
 */
#include "separation/date.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "separation/text16.h"

namespace pendro::PageSeparationDate {

namespace {

using text16::enthaeltEines;
using text16::gefaltet;
using text16::hatZiffer;
using text16::klein;

// Patterns with the g flag are walked through a whole line or replaced throughout it; the others
// answer yes or no, or replace once at the line end. The lookarounds at the edges of the date
// patterns keep a date from being cut out of a longer number: '112.03.2024' does not yield
// 12.03.2024.
struct Muster {
  // Day.month.year.
  JSRegex punktDatum{uR"re((?<![\d.])(\d{1,2})\.(\d{1,2})\.(\d{4})(?!\d))re", "g"};
  // Year-month-day.
  JSRegex isoDatum{uR"re((?<!\d)(\d{4})-(\d{2})-(\d{2})(?!\d))re", "g"};
  // Day, month word, year.
  JSRegex tagMonatsname{uR"re((?<!\d)(\d{1,2})\.?\s+([A-Za-zäöüÄÖÜ]{3,9})\.?,?\s+(\d{4})(?!\d))re",
                        "g"};
  // Month word, day, year.
  JSRegex monatsnameTag{
      uR"re((?<![A-Za-zäöü])([A-Za-zäöü]{3,9})\.?\s+(\d{1,2}),?\s*(\d{4})(?!\d))re", "g"};
  // Day.month.two-digit year.
  JSRegex zweistellig{uR"re((?<![\d.,])(\d{1,2})\.(\d{1,2})\.([0-3]\d)(?![\d]|[.,]\d))re", "g"};
  // Misread separators: day, month in group 2, 3 or 4, year in group 5.
  JSRegex lesefehler{
      uR"re((?<![\d.,])(\d{1,2})(?:,(\d{1,2}),|\.(\d{1,2})\.\s|\.\s(\d{1,2})\.)(\d{4})(?!\d))re",
      "g"};
  // Day-month-year.
  JSRegex bindestrich{uR"re((?<![\d-])(\d{1,2})-(\d{1,2})-(\d{4})(?![\d-]))re", "g"};
  // Day-month abbreviation-year.
  JSRegex bindestrichMonat{uR"re((?<!\d)(\d{1,2})-([A-Za-z]{3})-(\d{4}|\d{2})(?![\d-]))re", "g"};
  // a/b/year, day and month decided by the values and the language.
  JSRegex schraeg{uR"re((?<![\d/])(\d{1,2})\/(\d{1,2})\/(\d{4}|[0-3]\d)(?![\d/]))re", "g"};
  // German date wording in the line.
  JSRegex deutsch{uR"re(datum|(?<![a-zäöüß])vom(?![a-zäöüß]))re", "i"};
  // A stamp with a date ('bezahlt am 12.03.2024').
  JSRegex stempel{
      uR"re((?:[a-z]?escannt|eingegangen|eingang|erhalten|bezahlt|überwiesen|ueberwiesen|erledigt|gebucht)\s*(?:am)?\s*[:.\-–]?\s*\d{1,2}\.?\s*(?:\d{1,2}\.?|[A-Za-zäöüÄÖÜ]{3,9}\.?)\s*\d{2,4})re",
      "gi"};
  // A print or fax header line.
  JSRegex druckzeile{
      uR"re((?:\b\d+\s*von\s*[\dIl]+\b.*\d{1,2}:\d{2}|file:\/\/|https?:\/\/|\bfax\b.*\d{1,2}:\d{2}|\d{1,2}:\d{2}.*\bfax\b))re",
      "i"};
  // An e-mail header with a date.
  JSRegex mailkopfDatum{uR"re(<[^<>\s@]+@[^<>\s]+>.*\d{1,2}\.\d{1,2}\.\d{2,4})re", "i"};
  // Invoice-date wording.
  JSRegex rechnungsdatum{
      uR"re(rechnungs?-?\s*(?:[/-]\s*liefer)?-?datum|belegdatum|ausstellungsdatum|invoice date|date of issue|issue date|rechnung\b.*\bvom\b)re",
      "i"};
  // A date label.
  JSRegex etikett{uR"re((?<![a-zäöüß])(?:datum|date)\s*[:.]|(?<![a-zäöüß])bon\s+\d)re", "i"};
  // A date word anywhere.
  JSRegex datumWort{uR"re((?<![a-zäöüß])(?:datum|date|vom)(?![a-zäöüß])|issued)re", "i"};
  // Context of a date that is not the document date.
  JSRegex keinDatum{
      uR"re(fällig|faellig|\bdue\b|zahlbar|zahlungsziel|(?<!rechnungs?-?\s{0,20}[/-]\s{0,20})lieferdatum|lieferschein|leistung|zeitraum|period|\bbis\b|ablauf|bestell|auftrag|druck|mhd|verfall|haltbar|gültig|gueltig|geburt|mandat|pedido|bestellung|lizenz|laufzeit|frühestens|fruehestens|\border\b|ausgeführt|ausgefuehrt|\bB[eo][sr]t[a-zäöü]{4,9}[uo][mn]\b)re",
      "i"};
  // The text between two dates of a period.
  JSRegex zeitraumZwischen{uR"re(^\s*(?:[-–]|bis|to)\s*$)re", "i"};
  // A line that is only a date label.
  JSRegex nurEtikett{
      uR"re(^[\W_]*(?:rechnungs-?|beleg|ausstellungs|liefer|bestell|leistungs|faelligkeits|fälligkeits)?(?:datum|date)[\s:.]*$|^[\W_]*(?:invoice|issue|order|due)\s+date[\s:.]*$)re",
      "i"};
  // A line that is only a short date-like token.
  JSRegex nurDatum{uR"re(^[\W_]*[\d./\-\sA-Za-zäöü,]{6,22}[\W_]*$)re", "i"};
  // A line ending in an invoice-date label.
  JSRegex rechnungsdatumEnde{uR"re(rechnungs?-?\s*datum\s*$)re", "i"};
  // A line beginning with a slash and "liefer".
  JSRegex lieferAnfang{uR"re(^\/\s*liefer)re", "i"};
  // The word datum at the line end.
  JSRegex datumEnde{uR"re(datum\s*$)re", "i"};
  // A year 2000 to 2049.
  JSRegex jahr{uR"re((?<!\d)20[0-4]\d(?!\d))re", "g"};
};

// Built on the first call and kept until the program ends, so the pointers that patterns() hands
// out stay valid.
const Muster& muster() {
  static const Muster m;
  return m;
}

bool enthaelt(std::u16string_view s, char16_t c) { return s.find(c) != std::u16string_view::npos; }

// The decimal value of a group; 0 when it did not take part, is empty or is
// not a number (the date then fails validation).
int zahl(const JSMatch& m, size_t gruppe) {
  if (!m.has(gruppe)) return 0;
  const std::u16string& s = *m.groups[gruppe];
  // Nine digits are at most 999,999,999, which fits an int; longer groups are refused before the
  // sum could overflow.
  if (s.empty() || s.size() > 9) return 0;
  int wert = 0;
  for (char16_t c : s) {
    // Only ASCII digits count, so a full-width digit makes the whole group 0.
    if (c < u'0' || c > u'9') return 0;
    wert = wert * 10 + (c - u'0');
  }
  return wert;
}

// A two-character year means 20xx.
int jahrZweistellig(const JSMatch& m, size_t gruppe) {
  // The length of the text decides, not the value: '24' becomes 2024, while a four-digit group is
  // kept as it is.
  const int j = zahl(m, gruppe);
  return m.group(gruppe).size() == 2 ? 2000 + j : j;
}

// An unknown word gives month 0, which the calendar check rejects. The date patterns can therefore
// accept any short word, and '12 Foo 2024' still yields no date.
int monatAusWort(const JSMatch& m, size_t gruppe) {
  const auto& monate = MONATE();
  const auto it = monate.find(klein(m.group(gruppe)));
  return it == monate.end() ? 0 : it->second;
}

// Zero padding gives each four-digit year the same layout, so comparing two such texts as strings
// orders them by date. jahrBerichtigt relies on this when it compares with today.
std::u16string isoText(int jahr, int monat, int tag) {
  char puffer[32];
  std::snprintf(puffer, sizeof puffer, "%04d-%02d-%02d", jahr, monat, tag);
  return std::u16string(puffer, puffer + std::char_traits<char>::length(puffer));
}

// The UTF-16 range [von, bis) of `s`, clamped; empty when the range is empty.
std::u16string_view ausschnitt(std::u16string_view s, int32_t von, int32_t bis) {
  const int32_t n = static_cast<int32_t>(s.size());
  von = std::clamp(von, 0, n);
  bis = std::clamp(bis, 0, n);
  if (von >= bis) return {};
  return s.substr(static_cast<size_t>(von), static_cast<size_t>(bis - von));
}

// A whole-line test evaluated at most once.
class Einmal {
 public:
  // Keeps a reference to the pattern and a view of the line, so both must outlive the object. In
  // leseDatum they do: the pattern is static and the line lives for the whole loop pass.
  Einmal(const JSRegex& regex, std::u16string_view zeile) : regex_(regex), zeile_(zeile) {}
  bool operator()() {
    if (!bekannt_) {
      wert_ = regex_.test(zeile_);
      bekannt_ = true;
    }
    return wert_;
  }

 private:
  const JSRegex& regex_;
  std::u16string_view zeile_;
  bool bekannt_ = false;
  bool wert_ = false;
};

// The rank of one find (0 best, 5 worst) from the text before it, the text
// to the next find and the whole line.
int rang(const std::vector<Fund>& funde, size_t k, std::u16string_view zeile, Einmal& mailkopf,
         Einmal& keinDatum, Einmal& rechnungsdatum, Einmal& etikett, Einmal& datumWort) {
  const Muster& m = muster();
  const Fund& f = funde[k];
  // The text before a find starts at the end of the previous one, so a label counts for the
  // nearest date after it. In 'Rechnungsdatum: 12.03.2024 Lieferdatum: 10.03.2024' the first date
  // gets rank 0 and the second rank 5. Should two finds overlap, the range is empty.
  const int32_t vorherEnde = k > 0 ? funde[k - 1].bis : 0;
  const std::u16string_view davor = ausschnitt(zeile, vorherEnde, f.von);
  const bool hatNaechsten = k + 1 < funde.size();
  if (k > 0 && m.zeitraumZwischen.test(davor)) return 5;  // ends a period
  if (hatNaechsten && m.zeitraumZwischen.test(ausschnitt(zeile, f.bis, funde[k + 1].von))) {
    return 5;  // starts a period
  }
  // Words directly before the date are judged first, and an excluding word there wins over an
  // invoice or date label in the same stretch.
  if (m.keinDatum.test(davor)) return 5;
  if (m.rechnungsdatum.test(davor)) return 0;
  if (m.etikett.test(davor)) return 1;
  // From here on the whole line is tested, including text after the date. These words are weaker
  // evidence: '12.03.2024 Rechnungsdatum' gets rank 1, not 0. The mail header comes before the
  // excluding words, so a header line that also contains 'Bestellung' keeps rank 2.
  if (mailkopf()) return 2;
  if (keinDatum()) return 5;
  if (rechnungsdatum()) return 1;
  if (etikett()) return 1;
  if (datumWort()) return 3;
  return 4;
}

}  // namespace

// Keys must be lower case, because monatAusWort lowers the word before the lookup. The patterns
// limit what can arrive here: three to nine letters in the spaced forms, exactly three in the
// hyphenated form. A longer key would never be found through them.
const std::map<std::u16string, int, std::less<>>& MONATE() {
  static const std::map<std::u16string, int, std::less<>> monate = {
      {u"jan", 1},       {u"januar", 1},    {u"january", 1},   {u"feb", 2},    {u"februar", 2},
      {u"february", 2},  {u"mar", 3},       {u"maerz", 3},     {u"märz", 3},   {u"marz", 3},
      {u"mrz", 3},       {u"march", 3},     {u"apr", 4},       {u"april", 4},  {u"mai", 5},
      {u"may", 5},       {u"jun", 6},       {u"juni", 6},      {u"june", 6},   {u"jul", 7},
      {u"juli", 7},      {u"july", 7},      {u"aug", 8},       {u"august", 8}, {u"sep", 9},
      {u"sept", 9},      {u"september", 9}, {u"okt", 10},      {u"oct", 10},   {u"oktober", 10},
      {u"october", 10},  {u"nov", 11},      {u"november", 11}, {u"dez", 12},   {u"dec", 12},
      {u"dezember", 12}, {u"december", 12},
  };
  return monate;
}

bool istGueltigesKalenderdatum(int jahr, int monat, int tag) {
  // The month is checked before it is used as an index into kTage, and the year limits keep the
  // ISO text at four year digits.
  if (jahr < 1000 || jahr > 9999 || monat < 1 || monat > 12 || tag < 1) return false;
  static constexpr std::array<int, 12> kTage = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Full centuries are leap years only when 400 divides them: 2000 has a 29 February, 1900 has
  // not.
  const bool schaltjahr = (jahr % 4 == 0 && jahr % 100 != 0) || jahr % 400 == 0;
  const int laenge = monat == 2 && schaltjahr ? 29 : kTage[monat - 1];
  return tag <= laenge;
}

std::u16string isoHeute() {
  const std::time_t jetzt = std::time(nullptr);
  std::tm utc{};
  // The result goes into a local structure, so threads share no buffer. Years count from 1900 and
  // months from 0, hence the two corrections in the next line.
  gmtime_r(&jetzt, &utc);
  return isoText(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

// Runs the patterns one after another over the whole line and collects what passes the calendar
// check. The finds thus arrive grouped by pattern and are put into line order at the end.
std::vector<Fund> fundeInZeile(std::u16string_view zeile) {
  std::vector<Fund> funde;
  if (!hatZiffer(zeile)) return funde;
  const Muster& m = muster();
  // Groups that could not be read arrive as 0 and are dropped here, so the loops below need no
  // error handling. The recorded range is that of the whole match.
  auto nimm = [&](const JSMatch& t, int jahr, int monat, int tag) {
    if (istGueltigesKalenderdatum(jahr, monat, tag)) {
      funde.push_back({isoText(jahr, monat, tag), t.index(), t.end()});
    }
  };
  // Each pattern needs its separator; lines without it skip the pattern.
  const bool punkt = enthaelt(zeile, u'.');
  const bool strich = enthaelt(zeile, u'-');
  if (punkt) {
    for (const JSMatch& t : m.punktDatum.matchAll(zeile))
      nimm(t, zahl(t, 3), zahl(t, 2), zahl(t, 1));
  }
  if (strich) {
    for (const JSMatch& t : m.isoDatum.matchAll(zeile)) nimm(t, zahl(t, 1), zahl(t, 2), zahl(t, 3));
  }
  for (const JSMatch& t : m.tagMonatsname.matchAll(zeile)) {
    nimm(t, zahl(t, 3), monatAusWort(t, 2), zahl(t, 1));
  }
  for (const JSMatch& t : m.monatsnameTag.matchAll(zeile)) {
    nimm(t, zahl(t, 3), monatAusWort(t, 1), zahl(t, 2));
  }
  if (punkt) {
    for (const JSMatch& t : m.zweistellig.matchAll(zeile)) {
      // The pattern admits only 00 to 39 as the year, so '12.03.45' is no date. In '12.03.2024' it
      // does not stop at '12.03.20', because a digit follows.
      nimm(t, 2000 + zahl(t, 3), zahl(t, 2), zahl(t, 1));
    }
  }
  if (punkt || enthaelt(zeile, u',')) {
    for (const JSMatch& t : m.lesefehler.matchAll(zeile)) {
      // Only one of the three month groups takes part in a match: group 2 in '12,03,2024', group 3
      // in '12.03. 2024' and group 4 in '12. 03.2024'.
      const size_t monatsGruppe = t.has(2) ? 2 : t.has(3) ? 3 : 4;
      nimm(t, zahl(t, 5), zahl(t, monatsGruppe), zahl(t, 1));
    }
  }
  if (strich) {
    for (const JSMatch& t : m.bindestrich.matchAll(zeile)) {
      nimm(t, zahl(t, 3), zahl(t, 2), zahl(t, 1));
    }
    for (const JSMatch& t : m.bindestrichMonat.matchAll(zeile)) {
      // Unlike the dotted short form, this one takes any two-digit year: '12-Mar-45' gives 2045.
      nimm(t, jahrZweistellig(t, 3), monatAusWort(t, 2), zahl(t, 1));
    }
  }
  if (enthaelt(zeile, u'/')) {
    // The wording is a property of the line, so it is tested at most once, and only when an
    // ambiguous date turns up.
    std::optional<bool> deutsch;
    for (const JSMatch& t : m.schraeg.matchAll(zeile)) {
      const int a = zahl(t, 1);
      const int b = zahl(t, 2);
      const int jahr = jahrZweistellig(t, 3);
      // A value above 12 can only be the day: '14/03/2024' and '03/14/2024' both give 2024-03-14.
      if (a >= 13 && b <= 12) {
        nimm(t, jahr, b, a);
      } else if (a <= 12 && b >= 13) {
        nimm(t, jahr, a, b);
      } else {
        // Both readings possible: only German wording makes it day/month.
        if (!deutsch) deutsch = m.deutsch.test(zeile);
        // 'Datum 03/04/2024' gives 2024-04-03, while the bare '03/04/2024' gives nothing. Two
        // values above 12 also end up here, and the calendar check rejects them.
        if (*deutsch) nimm(t, jahr, b, a);
      }
    }
  }
  // rang looks at the neighbours k - 1 and k + 1, so the finds must be in line order. Finds with
  // the same start keep the order of the patterns.
  std::stable_sort(funde.begin(), funde.end(),
                   [](const Fund& x, const Fund& y) { return x.von < y.von; });
  return funde;
}

std::vector<std::u16string> ohneStempelUndDruck(const std::vector<std::u16string>& zeilen) {
  const Muster& m = muster();
  std::vector<std::u16string> ergebnis;
  ergebnis.reserve(zeilen.size());
  for (const std::u16string& zeile : zeilen) {
    // Every header alternative holds a colon, every stamp a digit; the
    // patterns run only on lines that can hold them.
    if (!hatZiffer(zeile) && !enthaelt(zeile, u':')) {
      ergebnis.push_back(zeile);
      continue;
    }
    const std::u16string klein = gefaltet(zeile);
    // A cheap word search comes before the costly pattern. The word lists here and below must
    // cover each alternative of druckzeile and stempel; a word added only to the pattern would
    // have no effect.
    if (enthaelt(zeile, u':') && enthaeltEines(klein, {u"von", u"file:", u"http", u"fax"}) &&
        m.druckzeile.test(zeile)) {
      // An empty line takes the header's place, so line positions stay the same. The header check
      // comes first, and a line that is both header and stamp is emptied completely.
      ergebnis.emplace_back();
    } else if (hatZiffer(zeile) &&
               enthaeltEines(klein,
                             {u"escannt", u"eingegangen", u"eingang", u"erhalten", u"bezahlt",
                              u"überwiesen", u"ueberwiesen", u"erledigt", u"gebucht"})) {
      // The blank keeps the words on both sides of the stamp apart. The rest of the line stays and
      // may still hold a date.
      ergebnis.push_back(m.stempel.replace(zeile, u" "));
    } else {
      ergebnis.push_back(zeile);
    }
  }
  return ergebnis;
}

// Works on its own copy and looks at neighbouring pairs from top to bottom. With two dates on the
// lower line it would be open which one the label means, so nothing is joined.
std::vector<std::u16string> etikettenZusammen(std::vector<std::u16string> zeilen) {
  if (zeilen.size() < 2) return zeilen;
  const Muster& m = muster();
  for (size_t i = 0; i + 1 < zeilen.size(); ++i) {
    // Both joins need exactly one date on the next line.
    if (!hatZiffer(zeilen[i + 1])) continue;
    const std::u16string cur = jsTrim(zeilen[i]);
    const std::u16string next = jsTrim(zeilen[i + 1]);
    // The joined form matters for the ranking: keinDatum excludes 'Lieferdatum' unless
    // 'Rechnungs-/' stands before it, and rechnungsdatum accepts this combination, so the date
    // gets rank 0.
    if (m.rechnungsdatumEnde.test(cur) && m.lieferAnfang.test(next) &&
        fundeInZeile(next).size() == 1) {
      // 'Rechnungsdatum' + '/Lieferdatum 12.03.2024'
      // -> 'Rechnungs-/Lieferdatum 12.03.2024'
      zeilen[i + 1] = m.datumEnde.replace(cur, u"-") + next;
      // The line is cleared, not erased, so the indices of the loop and the number of lines stay
      // unchanged.
      zeilen[i].clear();
    } else if (m.nurEtikett.test(cur) && m.nurDatum.test(next) && fundeInZeile(next).size() == 1) {
      zeilen[i + 1] = cur + u" " + next;
      zeilen[i].clear();
    }
  }
  return zeilen;
}

std::u16string jahrBerichtigt(std::u16string_view iso, const JahresZaehlung& jahre,
                              std::u16string_view heute) {
  // Position 3 is the last digit of the year. The length is checked first, so the fixed positions
  // used below exist.
  if (iso.size() < 10 || iso[3] != u'8') return std::u16string(iso);
  const bool zukunft = heute < iso;
  auto anzahl = [&jahre](std::u16string_view jahr) {
    const auto it = jahre.find(jahr);
    return it == jahre.end() ? 0 : it->second;
  };
  const int anzahlIso = anzahl(iso.substr(0, 4));
  std::vector<std::u16string> bleiben;
  // The order is a preference: if the page gives no hint, the first candidate that survives the
  // checks is taken, 6 before 3 before 0.
  for (char16_t ziffer : {u'6', u'3', u'0'}) {
    std::u16string kandidat(iso);
    kandidat[3] = ziffer;
    const std::u16string_view k = kandidat;
    auto teil = [&k](size_t von, size_t laenge) {
      int wert = 0;
      for (char16_t c : k.substr(von, laenge)) {
        if (c < u'0' || c > u'9') return 0;
        wert = wert * 10 + (c - u'0');
      }
      return wert;
    };
    // A changed year can make the day impossible: 2028-02-29 has no counterpart in 2026 or 2023,
    // only in 2020.
    if (!istGueltigesKalenderdatum(teil(0, 4), teil(5, 2), teil(8, 2))) continue;
    if (heute < k) continue;
    // A date that is not in the future is plausible as read, so the other year must occur strictly
    // more often. With 2016 and 2018 once each, 2018 stays; with 2016 twice it becomes 2016.
    if (!zukunft && anzahl(k.substr(0, 4)) <= anzahlIso) continue;
    bleiben.push_back(std::move(kandidat));
  }
  // Of the remaining candidates, those whose year occurs on the page.
  std::vector<std::u16string> belegt;
  for (const std::u16string& k : bleiben) {
    if (anzahl(std::u16string_view(k).substr(0, 4)) >= 1) belegt.push_back(k);
  }
  if (belegt.size() == 1) return belegt.front();
  // A future date is implausible in itself, so it is changed even without support on the page:
  // 2028-05-10 read on 2026-06-01 becomes 2026-05-10. If the page supports two candidates, the
  // date stays as read.
  if (zukunft && belegt.empty() && !bleiben.empty()) return bleiben.front();
  return std::u16string(iso);
}

std::optional<std::u16string> leseDatum(const std::vector<std::u16string>& zeilen,
                                        std::u16string_view heute) {
  return leseDatum(zeilen, ohneStempelUndDruck(zeilen), heute);
}

std::optional<std::u16string> leseDatum(const std::vector<std::u16string>& zeilen,
                                        const std::vector<std::u16string>& bereinigt,
                                        std::u16string_view heute) {
  const Muster& m = muster();
  // The years of the page, as the repair of misread years needs them. The
  // pattern cannot span a line break, so the lines are counted one by one.
  JahresZaehlung jahre;
  // Counts on the original lines, so a year inside a removed stamp or header still supports the
  // repair.
  for (const std::u16string& zeile : zeilen) {
    if (!hatZiffer(zeile)) continue;
    for (const JSMatch& t : m.jahr.matchAll(zeile)) ++jahre[t.group(0)];
  }

  // One list for each rank from 0 to 5; the rank is the index.
  std::array<std::vector<std::u16string>, 6> raenge;
  for (const std::u16string& zeile : etikettenZusammen(bereinigt)) {
    const std::vector<Fund> funde = fundeInZeile(zeile);
    if (funde.empty()) continue;
    // These tests belong to the line and are shared by its finds, so a line with many dates runs
    // each whole-line pattern at most once.
    Einmal mailkopf(m.mailkopfDatum, zeile);
    Einmal keinDatum(m.keinDatum, zeile);
    Einmal rechnungsdatum(m.rechnungsdatum, zeile);
    Einmal etikett(m.etikett, zeile);
    Einmal datumWort(m.datumWort, zeile);
    for (size_t k = 0; k < funde.size(); ++k) {
      const int r = rang(funde, k, zeile, mailkopf, keinDatum, rechnungsdatum, etikett, datumWort);
      raenge[static_cast<size_t>(r)].push_back(funde[k].iso);
    }
  }

  const auto beste =
      std::find_if(raenge.begin(), raenge.end(), [](const auto& liste) { return !liste.empty(); });
  if (beste == raenge.end()) return std::nullopt;
  std::vector<std::u16string> daten;
  for (const std::u16string& iso : *beste) {
    // The repair comes before the comparison: 2028-05-10, corrected to 2026-05-10, then counts as
    // the same date as a 2026-05-10 found elsewhere.
    std::u16string berichtigt = jahrBerichtigt(iso, jahre, heute);
    if (std::find(daten.begin(), daten.end(), berichtigt) == daten.end()) {
      daten.push_back(std::move(berichtigt));
    }
  }
  // Different dates of equal rank give no answer, and lower ranks are not consulted to settle it.
  if (daten.size() != 1) return std::nullopt;
  return daten.front();
}

// The pointers refer to the static pattern set, so callers may keep them.
std::vector<std::pair<std::string_view, const JSRegex*>> patterns() {
  const Muster& m = muster();
  return {{"PUNKT_DATUM", &m.punktDatum},
          {"ISO_DATUM", &m.isoDatum},
          {"TAG_MONATSNAME", &m.tagMonatsname},
          {"MONATSNAME_TAG", &m.monatsnameTag},
          {"ZWEISTELLIG", &m.zweistellig},
          {"LESEFEHLER", &m.lesefehler},
          {"BINDESTRICH", &m.bindestrich},
          {"BINDESTRICH_MONAT", &m.bindestrichMonat},
          {"SCHRAEG", &m.schraeg},
          {"DEUTSCH", &m.deutsch},
          {"STEMPEL", &m.stempel},
          {"DRUCKZEILE", &m.druckzeile},
          {"MAILKOPF_DATUM", &m.mailkopfDatum},
          {"RECHNUNGSDATUM", &m.rechnungsdatum},
          {"ETIKETT", &m.etikett},
          {"DATUM_WORT", &m.datumWort},
          {"KEIN_DATUM", &m.keinDatum},
          {"ZEITRAUM_ZWISCHEN", &m.zeitraumZwischen},
          {"NUR_ETIKETT", &m.nurEtikett},
          {"NUR_DATUM", &m.nurDatum},
          {"RECHNUNGSDATUM_ENDE", &m.rechnungsdatumEnde},
          {"LIEFER_ANFANG", &m.lieferAnfang},
          {"DATUM_ENDE", &m.datumEnde},
          {"JAHR", &m.jahr}};
}

}  // namespace pendro::PageSeparationDate
