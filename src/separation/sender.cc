#include "separation/sender.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "separation/date.h"
#include "separation/text16.h"

namespace pendro::PageSeparationSender {

namespace {

using text16::enthaeltEines;
using text16::gefaltet;
using text16::hatZiffer;
using text16::klein;

struct Muster {
  // Mail-client headers and PDF print headers.
  JSRegex mailkopf{uR"re(mail business|posteingang|\.pdf\b|ausdruck\b)re", "i"};
  // A receipt stamp 'EINGANG AM 12.03.2024' with the word before it.
  JSRegex stempelAm{
      uR"re((?:\S+\s+)?AM\s*[-–]?\s*\d{1,2}[.,]?\s*(?:[A-Za-zÄÖÜäöü]{3,5}\.?,?|\d{1,2}[.,]?)\s*\d{1,4}\b)re",
      "g"};
  // A stamp word in capitals.
  JSRegex stempelWort{uR"re(\b(?:[A-Z]?ESCANNT|EINGEGANGEN|BEZAHLT|ERLEDIGT|GEBUCHT)\b)re", "g"};
  // A forwarded mail.
  JSRegex weitergeleitet{uR"re((?<![a-zäöüß])(?:fwd?|wg)\s*[:_])re", "i"};
  // 'Von: Name <name@example.de>': the name in group 1.
  JSRegex mailAbsender{
      uR"re(^(?:(?:von|from)\s*:\s*)?([^<>@:|]*[A-Za-zÄÖÜäöü]{2}[^<>@:|]*?)\s*<[^<>@\s]+@[^<>\s]+\.[a-z]{2,}>)re",
      "i"};
  // The recipient, a practice.
  JSRegex empfaenger{uR"re(^\s*praxis\s)re", "i"};
  // Separators of the segments of a letterhead line.
  JSRegex teiler{uR"re(\s{3,}|\s*[|·•]\s*|\s[-–—]\s|,\s+)re", ""};
  // A legal form.
  JSRegex rechtsform{
      uR"re((?<![\p{L}\[(])(?:g?[Gg][Mm][Bb][Hh]|AG|UG|KG|OHG|GbR|GBR|SE|Inc\.?|INC|Ltd\.?|LTD|LLC|e\.\s?K\.|e\.\s?V\.|mbH|MBH|Corp\.?|S\.?L\.?U?|SLU|S\.?p\.?A\.?|B\.?V\.?)(?=\s|$|[,.)]))re",
      "u"};
  // A legal form without the test of the character after it: every line
  // part that matches `rechtsform` holds a match of this in its line, so a
  // line without one is skipped before it is cut into parts.
  JSRegex rechtsformVorab{
      uR"re((?<![\p{L}\[(])(?:g?[Gg][Mm][Bb][Hh]|AG|UG|KG|OHG|GbR|GBR|SE|Inc\.?|INC|Ltd\.?|LTD|LLC|e\.\s?K\.|e\.\s?V\.|mbH|MBH|Corp\.?|S\.?L\.?U?|SLU|S\.?p\.?A\.?|B\.?V\.?))re",
      "u"};
  // Nothing but legal forms ('GmbH & Co. KG').
  JSRegex nurRechtsform{
      uR"re(^[\s&,.+-]*(?:(?:g?gmbh|ag|ug|kg|ohg|gbr|se|co|mbh|inc|ltd|llc|slu?|s\.l\.u?|spa|bv|b\.v)[\s&,.+-]*)+$)re",
      "i"};
  // Register court, registered office, management: the letterhead footer.
  JSRegex registerAngabe{
      uR"re(handelsregister|amtsgericht|registergericht|\bhrb?\b|\bsitz\b|geschäftsführ|geschaeftsfuehr|vorstand|aufsichtsrat)re",
      "i"};
  // Bank details.
  JSRegex bankzeile{
      uR"re(iban|\bbic\b|konto|bankverbindung|\bblz\b|^\s*bank\b|commerzbank|sparkasse|volksbank|deutsche bank|postbank|apobank|raiffeisen|hypovereinsbank|\bdkb\b|comdirect)re",
      "i"};
  // A postcode with a town, a street with a number, a post-office box.
  JSRegex adresse{
      uR"re(\b\d{4,5}\s+\p{Lu}|(?:stra(?:ß|ss|b)e|str\.|allee|weg|platz|gasse|damm|ufer)\s*\d|^\s*(?:pf|postfach)\b)re",
      "iu"};
  // Labels and words that are no sender.
  JSRegex etikett{
      uR"re((?<![a-zäöüß])(?:rechnungs?|invoice|receipt|quittung|beleg|datum|date|summary|nr\.?|nummer|kunden|seite|page|tel\.?|telefon|fax|e-?mail|www|ust|steuer|informationen|vertrag|lieferschein|bestellung|auftrag|betreff|zahlungserinnerung|mahnung|herrn?|frau|an|vat|tax|filiale|\w*adresse|grüße|gruesse|twitter|facebook|instagram)(?![a-zäöüß]))re",
      "i"};
  // A country name alone.
  JSRegex nurLand{
      uR"re(^\W*(?:deutschland|germany|belgium|belgien|österreich|austria|schweiz|switzerland|nederland|españa|spain|france|italia)\W*$)re",
      "i"};
  // A payment provider.
  JSRegex zahldienst{
      uR"re(\b(?:sumup|ratepay|mollie|paypal|klarna|stripe|adyen|payone|telecash|concardis|nexi|worldline)\b)re",
      "i"};
  // The name part of a web address or mail domain (group 1).
  JSRegex domain{
      uR"re((?:www\.|@|(?<![\w.@/-]))([a-z0-9-]{3,})\.(?:de|com|eu|net|org|at|ch|es|it|fr|nl)\b)re",
      "gi"};
  // Mail services and payment and platform providers.
  JSRegex keineDomain{
      uR"re(^(?:gmail|googlemail|web|gmx|mail|t-online|outlook|hotmail|icloud|yahoo|freenet|paypal|telecash|payone|sumup|ratepay|klarna|google|apple|microsoft|mailbusiness)$)re",
      "i"};
  JSRegex nichtKern{uR"re([^a-z0-9äöü])re", "g"};
  JSRegex nichtKernStrich{uR"re([^a-z0-9äöü-])re", "g"};
  JSRegex nameNachlauf{uR"re([\s,;:|-]+$)re", ""};
  JSRegex wortNachlauf{uR"re([.,'’]+$)re", ""};
  JSRegex sauberesWort{uR"re(^(?:\p{Lu}?\p{Ll}+|\p{Lu}+|&|und|-)$)re", "u"};
  JSRegex vokal{uR"re([aeiouyäöü])re", "i"};
  JSRegex konsonant{uR"re([^aeiouyäöü\d])re", "i"};
  JSRegex wortform{uR"re(^(?:\p{Lu}\p{Ll}{3,}|\p{Lu}{3,}|\p{Ll}{4,})$)re", "u"};
  JSRegex rand{uR"re(^[^\p{L}\d]+|[^\p{L}\d]+$)re", "gu"};
  JSRegex buchstabeZiffer{uR"re([\p{L}\d])re", "gu"};
  JSRegex nichtLeer{uR"re(\S)re", "gu"};
  JSRegex nurZiffern{uR"re(^\d+$)re", ""};
  JSRegex bruch{uR"re(\d+\/\d+)re", ""};
  JSRegex satzende{uR"re([.!?]$)re", ""};
};

const Muster& muster() {
  static const Muster m;
  return m;
}

struct MarkenMuster {
  std::u16string_view name;
  JSRegex muster;
};

const std::vector<MarkenMuster>& markenMuster() {
  static const std::vector<MarkenMuster> marken = [] {
    const std::pair<std::u16string_view, std::u16string_view> quelle[] = {
        {u"ALDI", uR"re(\baldi\b)re"},
        {u"LIDL", uR"re(\blidl\b)re"},
        {u"REWE", uR"re(\brewe\b)re"},
        {u"EDEKA", uR"re(\bedeka\b)re"},
        {u"Netto", uR"re(\bnetto marken)re"},
        {u"Penny", uR"re(\bpenny\b)re"},
        {u"Kaufland", uR"re(\bkaufland\b)re"},
        {u"Globus", uR"re(\bglobus\b)re"},
        {u"Rossmann", uR"re(\brossmann\b)re"},
        {u"dm-drogerie markt", uR"re(\bdm-drogerie\b)re"},
        {u"IKEA", uR"re(\bikea\b)re"},
        {u"toom Baumarkt", uR"re(\btoom\b)re"},
        {u"OBI", uR"re(\bobi\s+(?:bau|markt|gmbh))re"},
        {u"Hornbach", uR"re(\bhornbach\b)re"},
        {u"Bauhaus", uR"re(\bbauhaus\b)re"},
        {u"Hellweg", uR"re(\bhellweg\b)re"},
        {u"JYSK", uR"re(\bjysk\b)re"},
        {u"Action", uR"re(\baction\s+(?:b\.?v|deutschland|gmbh)|\baction\.com)re"},
        {u"MediaMarkt", uR"re(\bmedia\s?markt\b)re"},
        {u"Saturn", uR"re(\bsaturn\b)re"},
        {u"Thalia", uR"re(\bthalia\b)re"},
        {u"Decathlon", uR"re(\bdecathlon\b)re"},
        {u"Tchibo", uR"re(\btchibo\b)re"},
        {u"Aral", uR"re(\baral\b)re"},
        {u"Shell", uR"re(\bshell\b)re"},
        {u"Esso", uR"re(\besso\b)re"},
        {u"TotalEnergies", uR"re(\btotal(?:energies)?\s+(?:tankstelle|station|deutschland))re"},
        {u"Deutsche Bahn", uR"re(\bdb vertrieb|deutsche bahn\b)re"},
        {u"BVG", uR"re(\bbvg\b)re"},
        {u"EasyPark", uR"re(\beasy\s?park\b)re"},
        {u"fair parken", uR"re(\bfair\s?parken\b)re"},
        {u"Amazon", uR"re(\bamazon\b)re"},
        {u"IONOS", uR"re(\bionos\s+se\b)re"},
        {u"Telekom", uR"re(\btelekom deutschland\b)re"},
        {u"Vodafone", uR"re(\bvodafone\b)re"},
        {u"Telefónica o2", uR"re(\btelef[oó]nica\b)re"},
        {u"flaschenpost", uR"re(\bflaschenpost\b)re"},
        {u"FLYERALARM", uR"re(\bflyeralarm\b)re"},
        {u"Edenred", uR"re(\bedenred\b)re"},
        {u"Bolt", uR"re(\bbolt\s+(?:operations|technology))re"},
        {u"Uber", uR"re(\buber\s+(?:b\.?v|technologies))re"},
    };
    std::vector<MarkenMuster> liste;
    liste.reserve(std::size(quelle));
    for (const auto& [name, muster] : quelle) liste.push_back({name, JSRegex(muster, "i")});
    return liste;
  }();
  return marken;
}

// The words of a text split at white space, without empty pieces.
std::vector<std::u16string> woerter(std::u16string_view s) {
  std::vector<std::u16string> liste = jsWhitespace().split(s);
  std::erase_if(liste, [](const std::u16string& w) { return w.empty(); });
  return liste;
}

std::u16string verbinde(const std::vector<std::u16string>& teile, size_t bis,
                        std::u16string_view trenner) {
  std::u16string ergebnis;
  for (size_t i = 0; i < bis && i < teile.size(); ++i) {
    if (i > 0) ergebnis += trenner;
    ergebnis += teile[i];
  }
  return ergebnis;
}

// The segments of a letterhead line, each trimmed.
std::vector<std::u16string> segmente(std::u16string_view zeile) {
  std::vector<std::u16string> teile = muster().teiler.split(zeile);
  for (std::u16string& t : teile) t = jsTrim(t);
  return teile;
}

bool enthaelt(std::u16string_view s, std::u16string_view teil) {
  return s.find(teil) != std::u16string_view::npos;
}

// Whether a line holds one of the words of `stempelWort`.
bool enthaeltStempelwort(std::u16string_view s) {
  for (std::u16string_view wort :
       {u"ESCANNT", u"EINGEGANGEN", u"BEZAHLT", u"ERLEDIGT", u"GEBUCHT"}) {
    if (enthaelt(s, wort)) return true;
  }
  return false;
}

// Every match of `mailkopf` holds one of these.
bool kannMailkopfSein(std::u16string_view zeile) {
  return enthaeltEines(gefaltet(zeile), {u"mail business", u"posteingang", u".pdf", u"ausdruck"});
}

// Every match of some brand pattern holds one of these.
bool kannMarkeSein(std::u16string_view zeile) {
  return enthaeltEines(
      gefaltet(zeile),
      {u"aldi",     u"lidl",      u"rewe",         u"edeka",         u"netto marken",
       u"penny",    u"kaufland",  u"globus",       u"rossmann",      u"dm-drogerie",
       u"ikea",     u"toom",      u"obi",          u"hornbach",      u"bauhaus",
       u"hellweg",  u"jysk",      u"action",       u"media",         u"saturn",
       u"thalia",   u"decathlon", u"tchibo",       u"aral",          u"shell",
       u"esso",     u"total",     u"db vertrieb",  u"deutsche bahn", u"bvg",
       u"easy",     u"fair",      u"amazon",       u"ionos",         u"telekom deutschland",
       u"vodafone", u"telef",     u"flaschenpost", u"flyeralarm",    u"edenred",
       u"bolt",     u"uber"});
}

size_t anzahlTreffer(const JSRegex& regex, std::u16string_view s) {
  return regex.matchAll(s).size();
}

// The patterns of the user's own company names. Compiled patterns are kept
// across calls, since every page of a scan brings the same names.
class Eigene {
 public:
  explicit Eigene(const std::vector<std::u16string>& namen) {
    for (const std::u16string& name : namen) {
      const std::u16string getrimmt = jsTrim(name);
      if (getrimmt.size() >= 3) muster_.push_back(fuer(getrimmt));
    }
  }

  // Own name or recipient.
  bool ausgeschlossen(std::u16string_view s) const {
    if (muster().empfaenger.test(s)) return true;
    return std::any_of(muster_.begin(), muster_.end(), [s](const JSRegex& r) { return r.test(s); });
  }

 private:
  // The name is user input: it enters the pattern only escaped as a literal.
  static JSRegex fuer(const std::u16string& name) {
    static std::mutex sperre;
    static std::map<std::u16string, JSRegex> zwischenspeicher;
    std::lock_guard<std::mutex> lock(sperre);
    if (const auto it = zwischenspeicher.find(name); it != zwischenspeicher.end()) {
      return it->second;
    }
    if (zwischenspeicher.size() >= 256) zwischenspeicher.clear();
    JSRegex regex(u"(?<![\\p{L}])" + JSRegex::escapedPattern(name) + u"(?![\\p{L}])", "iu");
    zwischenspeicher.emplace(name, regex);
    return regex;
  }

  std::vector<JSRegex> muster_;
};

class Sammlung {
 public:
  // Adds a candidate without trailing blanks, commas, colons, bars, hyphens.
  void nimm(std::u16string_view name, double wert) {
    liste_.push_back({jsTrim(muster().nameNachlauf.replace(name, u"")), wert});
  }
  std::vector<Kandidat>& liste() { return liste_; }

 private:
  std::vector<Kandidat> liste_;
};

// Whether a word may stand before a bare legal form ('Muster' before
// 'GmbH & Co. KG').
bool istZeilenKandidat(std::u16string_view s, const Eigene& eigene) {
  const Muster& m = muster();
  return s.size() > 1 && s.find(u':') == std::u16string_view::npos && wortartig(s) &&
         !m.registerAngabe.test(s) && !eigene.ausgeschlossen(s) && !m.bankzeile.test(s) &&
         !m.adresse.test(s) && !m.etikett.test(s);
}

bool istKurzwort(std::u16string_view wort) { return KURZWORT().count(klein(wort)) > 0; }

// Candidates from the parts of a line that carry a legal form.
void mitRechtsform(std::u16string_view zeile, const std::u16string* vorige, double wert,
                   const Eigene& eigene, Sammlung& sammlung) {
  const Muster& m = muster();
  if (!m.rechtsformVorab.test(zeile)) return;
  if (m.bankzeile.test(zeile) || eigene.ausgeschlossen(zeile)) return;
  std::vector<std::u16string> teile = segmente(zeile);
  // A part with register or management details is the letterhead footer:
  // only an address line before it still names the company, in its first part.
  for (size_t j = 0; j < teile.size(); ++j) {
    if (!m.registerAngabe.test(teile[j])) continue;
    if (j >= 2 && m.adresse.test(verbinde(teile, j, u" "))) {
      teile.resize(1);
    } else {
      teile.clear();
    }
    break;
  }
  for (size_t i = 0; i < teile.size(); ++i) {
    const std::u16string& teil = teile[i];
    if (!m.rechtsform.test(teil)) continue;
    std::u16string davor;
    if (i > 0) {
      davor = teile[i - 1];
    } else if (vorige != nullptr) {
      davor = segmente(*vorige).back();
    }
    std::u16string name = teil;
    if (m.nurRechtsform.test(teil) && !davor.empty() && istZeilenKandidat(davor, eigene)) {
      name = davor + u" " + teil;
    }
    const std::vector<std::u16string> alle = woerter(name);
    size_t kern = 0;
    size_t gut = 0;
    for (const std::u16string& wort : alle) {
      if (m.nurRechtsform.test(wort) || wort == u"&") continue;
      ++kern;
      const std::u16string w = m.wortNachlauf.replace(wort, u"");
      const bool sauberesWort =
          m.sauberesWort.test(w) && ((w.size() > 2 && m.vokal.test(w)) || istKurzwort(w));
      if (sauberesWort || m.nurZiffern.test(wort)) ++gut;
    }
    // The cheap tests first: `etikett` takes time quadratic in the length
    // of a long run of word characters.
    if (2 * gut < kern || (alle.size() >= 7 && kern >= 5) ||
        name.find(u':') != std::u16string::npos || m.nurRechtsform.test(name) ||
        m.bruch.test(name) || !wortartig(name) || m.adresse.test(name) || m.etikett.test(name)) {
      continue;
    }
    sammlung.nimm(name, m.zahldienst.test(name) ? 0.5 : wert);
  }
}

// The page's lines as the sources read them: without print and mail-client
// headers and stamps, trimmed, empty lines dropped.
std::vector<std::u16string> kopfDerSeite(const std::vector<std::u16string>& bereinigt) {
  const Muster& m = muster();
  std::vector<std::u16string> kopf;
  for (const std::u16string& zeile : bereinigt) {
    if (zeile.empty() || (kannMailkopfSein(zeile) && m.mailkopf.test(zeile))) continue;
    // Both stamp patterns are case-sensitive: without the capitals they
    // need, a line cannot hold a stamp.
    std::u16string z = zeile;
    if (enthaelt(z, u"AM") && hatZiffer(z)) z = m.stempelAm.replace(z, u" ");
    if (enthaeltStempelwort(z)) z = m.stempelWort.replace(z, u" ");
    z = jsTrim(z);
    if (!z.empty()) kopf.push_back(std::move(z));
  }
  return kopf;
}

// The sender named in an e-mail header among the first lines, unless the
// page is a forwarded mail.
std::optional<std::u16string> mailAbsender(const std::vector<std::u16string>& zeilen,
                                           const std::vector<std::u16string>& kopf,
                                           const Eigene& eigene) {
  const Muster& m = muster();
  for (size_t i = 0; i < zeilen.size() && i < 6; ++i) {
    if (m.weitergeleitet.test(zeilen[i])) return std::nullopt;
  }
  for (size_t i = 0; i < kopf.size() && i < 4; ++i) {
    // A mail header needs an address in angle brackets.
    const std::u16string& zeile = kopf[i];
    if (!enthaelt(zeile, u"<") || !enthaelt(zeile, u"@") || !enthaelt(zeile, u">")) continue;
    const auto treffer = m.mailAbsender.exec(zeile);
    if (!treffer) continue;
    std::u16string name = jsTrim(treffer->group(1));
    if (!name.empty() && !eigene.ausgeschlossen(name) && wortartig(name)) return name;
  }
  return std::nullopt;
}

// The words of a candidate that carry its name: lower-cased, without legal
// forms and without 'deutschland'.
std::vector<std::u16string> kernWoerter(std::u16string_view name) {
  std::vector<std::u16string> liste = woerter(klein(name));
  std::erase_if(liste, [](const std::u16string& w) {
    return w == u"deutschland" || muster().nurRechtsform.test(w);
  });
  return liste;
}

std::vector<std::u16string> domainsDerSeite(const std::vector<std::u16string>& kopf,
                                            const Eigene& eigene) {
  const Muster& m = muster();
  std::vector<std::u16string> domains;
  for (const JSMatch& t : m.domain.matchAll(verbinde(kopf, kopf.size(), u"\n"))) {
    const std::u16string name = t.group(1);
    if (m.keineDomain.test(name) || eigene.ausgeschlossen(name)) continue;
    std::u16string d = klein(name);
    if (std::find(domains.begin(), domains.end(), d) == domains.end()) {
      domains.push_back(std::move(d));
    }
  }
  return domains;
}

// A candidate whose name the page's own domain repeats gains 3.
void domainBonus(std::vector<Kandidat>& liste, const std::vector<std::u16string>& domains) {
  const Muster& m = muster();
  for (Kandidat& k : liste) {
    const std::vector<std::u16string> w = kernWoerter(k.name);
    const std::u16string kern = m.nichtKern.replace(verbinde(w, w.size(), u""), u"");
    std::u16string anfang;
    if (!w.empty() && w.front().size() > 3) anfang = m.nichtKernStrich.replace(w.front(), u"");
    const bool bonus = std::any_of(domains.begin(), domains.end(), [&](const std::u16string& d) {
      // An empty prefix would begin every domain; it proves nothing.
      return d == kern || (!anfang.empty() && d.starts_with(anfang));
    });
    if (bonus) k.wert += 3;
  }
}

// The first segment of the first lines that reads like a name.
void ersterAbschnitt(const std::vector<std::u16string>& kopf12, const Eigene& eigene,
                     Sammlung& sammlung) {
  const Muster& m = muster();
  for (size_t i = 0; i < kopf12.size() && i < 6; ++i) {
    const std::u16string s = segmente(kopf12[i]).front();
    // All conditions must hold; the cheap and selective ones are tested first.
    if (s.size() > 1 && s.find(u':') == std::u16string::npos && woerter(s).size() <= 4 &&
        !m.satzende.test(s) && sauber(s) && wortartig(s) && !m.nurLand.test(s) &&
        !m.registerAngabe.test(s) && !eigene.ausgeschlossen(s) && !m.bankzeile.test(s) &&
        !m.adresse.test(s) && !m.etikett.test(s)) {
      sammlung.nimm(s, m.zahldienst.test(s) ? 0.5 : 1);
      return;
    }
  }
}

std::u16string erstesWortKlein(std::u16string_view name) {
  const std::vector<std::u16string> w = woerter(klein(name));
  return w.empty() ? std::u16string() : w.front();
}

// A misread brand name lifts the canonical brand just above itself.
void markenAngleichen(std::vector<Kandidat>& liste) {
  auto istMarke = [](const Kandidat& k) {
    const auto& marken = MARKEN();
    return std::any_of(marken.begin(), marken.end(),
                       [&k](const Marke& marke) { return marke.name == k.name; });
  };
  for (size_t c = 0; c < liste.size(); ++c) {
    const std::u16string wort = erstesWortKlein(liste[c].name);
    if (wort.size() <= 3) continue;
    for (size_t b = 0; b < liste.size(); ++b) {
      if (b == c || !istMarke(liste[b])) continue;
      if (abstand(erstesWortKlein(liste[b].name), wort) > 2) continue;
      liste[b].wert = std::max(liste[b].wert, liste[c].wert + 0.1);
      break;
    }
  }
}

std::vector<Kandidat> sammle(const std::vector<std::u16string>& kopf, const Eigene& eigene) {
  const std::vector<std::u16string> kopf12(kopf.begin(),
                                           kopf.begin() + std::min<size_t>(kopf.size(), 12));
  Sammlung sammlung;
  for (size_t i = 0; i < kopf12.size(); ++i) {
    mitRechtsform(kopf12[i], i > 0 ? &kopf12[i - 1] : nullptr, 6 - 0.2 * static_cast<double>(i),
                  eigene, sammlung);
  }
  for (size_t i = 12; i < kopf.size(); ++i)
    mitRechtsform(kopf[i], &kopf[i - 1], 3, eigene, sammlung);

  // Only lines with a brand word can match a brand; `imKopf12` tells which
  // of them are among the first twelve.
  std::vector<std::pair<const std::u16string*, bool>> markenZeilen;
  for (size_t i = 0; i < kopf.size(); ++i) {
    if (kannMarkeSein(kopf[i])) markenZeilen.emplace_back(&kopf[i], i < 12);
  }
  for (const MarkenMuster& marke : markenMuster()) {
    bool imKopf12 = false;
    int anzahl = 0;
    for (const auto& [zeile, vorn] : markenZeilen) {
      if (!marke.muster.test(*zeile)) continue;
      imKopf12 = imKopf12 || vorn;
      ++anzahl;
    }
    if (imKopf12) {
      sammlung.nimm(marke.name, 7);
    } else if (anzahl >= 2) {
      sammlung.nimm(marke.name, 4);
    }
  }

  const std::vector<std::u16string> domains = domainsDerSeite(kopf, eigene);
  domainBonus(sammlung.liste(), domains);
  for (const std::u16string& d : domains) sammlung.nimm(d, 2);

  ersterAbschnitt(kopf12, eigene, sammlung);
  markenAngleichen(sammlung.liste());
  return std::move(sammlung.liste());
}

}  // namespace

const std::vector<Marke>& MARKEN() {
  static const std::vector<Marke> marken = [] {
    std::vector<Marke> liste;
    for (const MarkenMuster& m : markenMuster()) liste.push_back({m.name, &m.muster});
    return liste;
  }();
  return marken;
}

const std::set<std::u16string, std::less<>>& KURZWORT() {
  static const std::set<std::u16string, std::less<>> woerter = {
      u"&", u"-", u"de", u"la", u"le", u"el", u"am", u"im", u"zu", u"of", u"by", u"co"};
  return woerter;
}

bool wortartig(std::u16string_view s) {
  const Muster& m = muster();
  std::vector<std::u16string> liste;
  for (const std::u16string& wort : woerter(s)) {
    std::u16string w = m.rand.replace(wort, u"");
    if (!w.empty()) liste.push_back(std::move(w));
  }
  if (liste.empty()) return false;
  const size_t zeichen = anzahlTreffer(m.nichtLeer, s);
  const size_t buchstaben = anzahlTreffer(m.buchstabeZiffer, s);
  if (zeichen == 0 || static_cast<double>(buchstaben) / static_cast<double>(zeichen) < 0.75) {
    return false;
  }
  const auto kurz = std::count_if(liste.begin(), liste.end(),
                                  [](const std::u16string& w) { return w.size() <= 2; });
  if (2 * static_cast<size_t>(kurz) > liste.size()) return false;
  return std::any_of(liste.begin(), liste.end(), [&m](const std::u16string& w) {
    return m.wortform.test(w) && m.vokal.test(w) && m.konsonant.test(w);
  });
}

bool sauber(std::u16string_view s) {
  const Muster& m = muster();
  std::vector<std::u16string> liste;
  for (const std::u16string& wort : woerter(s)) {
    std::u16string w = m.wortNachlauf.replace(wort, u"");
    if (!w.empty()) liste.push_back(std::move(w));
  }
  if (liste.empty()) return false;
  bool langesWort = false;
  for (const std::u16string& w : liste) {
    if (!m.sauberesWort.test(w)) return false;
    if (w.size() < 3 ? !istKurzwort(w) : !m.vokal.test(w)) return false;
    if (w.size() == 1 && w != u"&" && w != u"-") return false;
    langesWort = langesWort || w.size() > 3;
  }
  return langesWort;
}

int abstand(std::u16string_view a, std::u16string_view b) {
  std::vector<int> vorher(b.size() + 1);
  std::vector<int> jetzt(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) vorher[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    jetzt[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int ersetzen = vorher[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      jetzt[j] = std::min({vorher[j] + 1, jetzt[j - 1] + 1, ersetzen});
    }
    std::swap(vorher, jetzt);
  }
  return vorher[b.size()];
}

std::vector<Kandidat> kandidaten(const std::vector<std::u16string>& zeilen,
                                 const std::vector<std::u16string>& eigene) {
  return sammle(kopfDerSeite(PageSeparationDate::ohneStempelUndDruck(zeilen)), Eigene(eigene));
}

std::optional<std::u16string> leseAbsender(const std::vector<std::u16string>& zeilen,
                                           const std::vector<std::u16string>& eigene) {
  return leseAbsender(zeilen, PageSeparationDate::ohneStempelUndDruck(zeilen), eigene);
}

std::optional<std::u16string> leseAbsender(const std::vector<std::u16string>& zeilen,
                                           const std::vector<std::u16string>& bereinigt,
                                           const std::vector<std::u16string>& eigeneNamen) {
  const Eigene eigene(eigeneNamen);
  const std::vector<std::u16string> kopf = kopfDerSeite(bereinigt);
  if (auto absender = mailAbsender(zeilen, kopf, eigene)) return absender;
  std::vector<Kandidat> liste = sammle(kopf, eigene);
  if (liste.empty()) return std::nullopt;
  std::stable_sort(liste.begin(), liste.end(),
                   [](const Kandidat& a, const Kandidat& b) { return a.wert > b.wert; });
  return liste.front().name;
}

std::vector<std::pair<std::string_view, const JSRegex*>> patterns() {
  const Muster& m = muster();
  std::vector<std::pair<std::string_view, const JSRegex*>> alle = {
      {"MAILKOPF", &m.mailkopf},
      {"STEMPEL_AM", &m.stempelAm},
      {"STEMPEL_WORT", &m.stempelWort},
      {"WEITERGELEITET", &m.weitergeleitet},
      {"MAIL_ABSENDER", &m.mailAbsender},
      {"EMPFAENGER", &m.empfaenger},
      {"TEILER", &m.teiler},
      {"RECHTSFORM", &m.rechtsform},
      {"NUR_RECHTSFORM", &m.nurRechtsform},
      {"REGISTER", &m.registerAngabe},
      {"BANKZEILE", &m.bankzeile},
      {"ADRESSE", &m.adresse},
      {"ETIKETT", &m.etikett},
      {"NUR_LAND", &m.nurLand},
      {"ZAHLDIENST", &m.zahldienst},
      {"DOMAIN", &m.domain},
      {"KEINE_DOMAIN", &m.keineDomain},
      {"NICHT_KERN", &m.nichtKern},
      {"NICHT_KERN_STRICH", &m.nichtKernStrich},
      {"NAME_NACHLAUF", &m.nameNachlauf},
      {"WORT_NACHLAUF", &m.wortNachlauf},
      {"SAUBERES_WORT", &m.sauberesWort},
      {"VOKAL", &m.vokal},
      {"KONSONANT", &m.konsonant},
      {"WORTFORM", &m.wortform},
      {"RAND", &m.rand},
      {"BUCHSTABE_ZIFFER", &m.buchstabeZiffer},
      {"NICHT_LEER", &m.nichtLeer},
      {"NUR_ZIFFERN", &m.nurZiffern},
      {"BRUCH", &m.bruch},
      {"SATZENDE", &m.satzende},
      {"RECHTSFORM_VORAB", &m.rechtsformVorab},
  };
  for (const MarkenMuster& marke : markenMuster()) {
    alle.emplace_back("MARKEN", &marke.muster);
  }
  return alle;
}

}  // namespace pendro::PageSeparationSender
