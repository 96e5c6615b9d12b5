/*
 * Proposes where a stack of scanned pages should be cut into documents. propose first classifies
 * each page as blank, separator sheet, unclear or readable, then Gang walks the pages in order and
 * compares each readable one with the document assembled so far. Differences become reasons, and a
 * page with at least one reason gets a cut before it. Afterwards cuts inside a pair of card slip
 * and receipt are removed, unless a separator sheet or page counter supports them. ranges turns
 * cut positions into page ranges.
 */
#include "separation/page_separation.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "separation/amounts.h"
#include "separation/card_receipt_pair.h"
#include "separation/date.h"
#include "separation/fields.h"
#include "separation/js_regex.h"
#include "separation/page_counter.h"
#include "separation/page_separation_rules.h"

namespace pendro::PageSeparation {

namespace {

using PageCounter::Verdict;

struct ReasonInfo {
  Reason reason;
  std::string_view raw;
  std::string_view label;
};

// allReasons() returns the reasons in the order of this table, and reasonFromRawValue() finds them
// by the raw text, so a changed raw text no longer resolves values stored under the old one.
constexpr std::array<ReasonInfo, 9> kReasons = {{
    {Reason::newSender, "neuer_absender", "Neuer Absender"},
    {Reason::newInvoiceNumber, "neue_rechnungsnummer", "Neue Rechnungsnummer"},
    {Reason::newTotal, "neue_endsumme", "Neue Endsumme"},
    {Reason::pageCounter, "seitenzaehlung", "Neue Seitenzählung"},
    {Reason::newSheet, "neues_blatt", "Neues Blatt"},
    {Reason::blankPage, "leerseite", "Leerseite"},
    {Reason::separatorSheet, "trennblatt", "Trennblatt"},
    {Reason::newFooter, "neuer_fuss", "Firmenfuß wechselt"},
    {Reason::newKind, "neue_belegart", "Neue Belegart"},
}};

const ReasonInfo& info(Reason reason) {
  for (const ReasonInfo& i : kReasons) {
    if (i.reason == reason) return i;
  }
  // A reason without an entry falls back to the first one, so the returned reference is valid in
  // either case.
  return kReasons.front();
}

// What a page is, as far as separation is concerned.
enum class Art {
  leer,        // blank
  trennblatt,  // separator sheet
  unsicher,    // text that cannot be judged
  lesbar,      // readable
};

struct Seite {
  Art art = Art::leer;
  // The text with white space and line breaks trimmed at both ends.
  std::u16string getrimmt;
  // All absent for blank pages and separator sheets.
  Felder felder;
  // Read only for readable pages.
  std::optional<PageCounter::Count> zaehler;
  // The total counts for the document: the page names an end sum.
  bool endsumme = false;
};

// A separator sheet has at most four lines, names itself and holds no amount.
bool istTrennblatt(std::u16string_view text) {
  int zeilen = 0;
  for (const std::u16string& zeile : PageSeparationAmounts::zeilenVon(text)) {
    // Blank lines are not counted, because the increment runs only for lines with text. The fifth
    // line with text rules the sheet out.
    if (!jsTrim(zeile).empty() && ++zeilen > 4) return false;
  }
  return nenntTrennblatt(text) && PageSeparationAmounts::findeBetraege(text).empty();
}

Seite klassifiziere(std::u16string_view text, const std::vector<std::u16string>& eigene,
                    std::u16string_view heute) {
  Seite seite;
  seite.getrimmt = jsTrim(text);
  // A blank page leaves with the defaults, so its kind stays leer and its fields stay absent.
  if (seite.getrimmt.empty()) return seite;
  // Tested before the fields are read, so that words on a separator sheet are not taken for a
  // sender or a number.
  if (istTrennblatt(text)) {
    seite.art = Art::trennblatt;
    return seite;
  }
  seite.felder = PageSeparationFields::lese(text, eigene, heute);
  // Reading the counter is costly; the readability test and the walk share
  // one reading.
  std::optional<PageCounter::Count> zaehler = PageCounter::read(seite.getrimmt);
  // An unclear page keeps its fields but not the counter, which is stored for readable pages only.
  if (!istSeiteLesbar(seite.getrimmt, seite.felder, zaehler)) {
    seite.art = Art::unsicher;
    return seite;
  }
  seite.art = Art::lesbar;
  seite.zaehler = zaehler;
  seite.endsumme = nenntEndsumme(seite.getrimmt);
  return seite;
}

// The pages' sizes when there is one per page, as far as they are known.
class Groessen {
 public:
  // A list whose length differs from the page count is ignored as a whole, since its sizes could
  // not be assigned to pages.
  Groessen(std::optional<std::span<const Size>> sizes, size_t seiten)
      : sizes_(sizes && sizes->size() == seiten ? *sizes : std::span<const Size>()),
        gegeben_(sizes && sizes->size() == seiten) {}

  bool gegeben() const { return gegeben_; }

  // Whether page i has a real size that is no standard paper format.
  bool sonderformat(size_t i) const {
    // gegeben_ is tested first because sizes_ is empty without it and must not be indexed.
    return gegeben_ && istEchteGroesse(sizes_[i]) && !istStandardFormat(sizes_[i]);
  }

  // Whether pages a and b, both of special formats, differ in format.
  bool formatWechsel(size_t a, size_t b) const {
    // A page of standard or unknown size never counts as a change, whatever the other page is.
    return sonderformat(a) && sonderformat(b) && !gleichesFormat(sizes_[a], sizes_[b]);
  }

 private:
  // Only a view of the caller's sizes, which must outlive this object.
  std::span<const Size> sizes_;
  bool gegeben_;
};

// The document being assembled.
struct Dokument {
  bool offen = false;
  std::optional<std::u16string> absender;
  std::optional<std::u16string> nummer;
  std::optional<int64_t> summe;
  std::optional<PageCounter::Running> zaehler;

  // offen is left alone. After a cut before an unclear page, the next readable page can therefore
  // join the emptied document and supply its values instead of opening another.
  void leere() {
    absender.reset();
    nummer.reset();
    summe.reset();
    zaehler.reset();
  }
};

std::optional<PageCounter::Running> zaehlerStart(const std::optional<PageCounter::Count>& c) {
  if (!c) return std::nullopt;
  // The page itself counts as seen: a first counter of 2 of 3 gives a total of 3 and the set {2}.
  return PageCounter::Running{c->of, {c->page}};
}

// An amount on a page that names no end sum is withheld, so it can neither cause a cut nor become
// the document's total.
std::optional<int64_t> gezaehlteSumme(const Seite& s) {
  return s.endsumme ? s.felder.betragCent : std::nullopt;
}

// Two missing numbers are not equal, so an unknown number never suppresses a cut.
bool gleicheNummer(const std::optional<std::u16string>& a, const std::optional<std::u16string>& b) {
  return a && b && normalisiere(*a) == normalisiere(*b);
}

class Gang {
 public:
  // Computes in advance what the walk must know about later pages. For readable, blank, readable
  // the vectors become {no, yes, yes} for a readable page before, {yes, yes, no} for one after,
  // and {2, 2, 3} for the next page that is not blank, where 3, the page count, means none.
  Gang(const std::vector<Seite>& seiten, const Groessen& groessen)
      : seiten_(seiten), groessen_(groessen) {
    const size_t n = seiten.size();
    lesbarDavor_.assign(n, false);
    lesbarDanach_.assign(n, false);
    naechsteNichtLeer_.assign(n, n);
    for (size_t i = 1; i < n; ++i) {
      lesbarDavor_[i] = lesbarDavor_[i - 1] || seiten[i - 1].art == Art::lesbar;
    }
    // Runs backwards because each entry builds on the one after it. Counting i down to 2 keeps the
    // unsigned index from wrapping, and with fewer than two pages the loop does not run.
    for (size_t i = n; i >= 2; --i) {
      const size_t j = i - 2;  // from the second-to-last page down to the first
      lesbarDanach_[j] = lesbarDanach_[j + 1] || seiten[j + 1].art == Art::lesbar;
      naechsteNichtLeer_[j] = seiten[j + 1].art != Art::leer ? j + 1 : naechsteNichtLeer_[j + 1];
    }
  }

  // Meant for one call per object, since the document, the flags and the proposal build up in the
  // members.
  Proposal gehe() {
    for (size_t i = 0; i < seiten_.size(); ++i) {
      switch (seiten_[i].art) {
        case Art::leer:
        case Art::trennblatt:
          leerOderTrennblatt(i);
          break;
        case Art::unsicher:
          unsicher(i);
          break;
        case Art::lesbar:
          if (dokument_.offen) {
            lesbar(i);
          } else {
            // The first readable page opens the document without a cut, as there is nothing yet to
            // compare it with.
            oeffne(i, erkannterSeitenAbsender(seiten_[i].getrimmt, seiten_[i].felder, {}));
          }
          // Updated only after lesbar(i), which still needs the previous page and the pending
          // flags.
          vorherGeurteilt_ = i;
          trennblattOffen_ = leerOffen_ = false;
          vorherGezaehlt_ = true;
          break;
      }
    }
    return vorschlag_;
  }

 private:
  void leerOderTrennblatt(size_t i) {
    // Between readable pages the sheet only sets a flag, and the cut is made at the next readable
    // page: readable, blank, readable is cut before the third page. At either end of the stack, or
    // after an unclear page, its role is open and the proposal is marked uncertain.
    if (vorherGezaehlt_ && lesbarDavor_[i] && lesbarDanach_[i]) {
      (seiten_[i].art == Art::trennblatt ? trennblattOffen_ : leerOffen_) = true;
      return;
    }
    vorschlag_.uncertain = true;
    vorherGezaehlt_ = false;
  }

  void unsicher(size_t i) {
    // vorherGeurteilt_ is the last readable or unclear page, so blank pages and separator sheets
    // in between are skipped in the comparison.
    if (vorherGeurteilt_ && groessen_.formatWechsel(*vorherGeurteilt_, i)) {
      schneide(i, {Reason::newSheet});
      // The values belong to the document before the cut and must not be compared with what
      // follows.
      dokument_.leere();
    }
    vorschlag_.uncertain = true;
    // An unclear page discards a pending blank page or separator sheet, so readable, blank,
    // unclear, readable gets no cut on account of the blank page.
    trennblattOffen_ = leerOffen_ = false;
    vorherGeurteilt_ = i;
    vorherGezaehlt_ = false;
  }

  // Overwrites every value of the document, including with absent ones, so nothing of the previous
  // document remains. The sender is passed in because the caller has already worked it out.
  void oeffne(size_t i, std::optional<std::u16string> absender) {
    const Seite& p = seiten_[i];
    dokument_.offen = true;
    dokument_.summe = gezaehlteSumme(p);
    dokument_.zaehler = zaehlerStart(p.zaehler);
    dokument_.absender = std::move(absender);
    dokument_.nummer = p.felder.nummer;
  }

  // The counter verdict of page i, with pages of a reversed pair ('Seite 2
  // von 2' before 'Seite 1 von 2') judged as a document of their own.
  Verdict zaehlerUrteil(size_t i) const {
    const Seite& p = seiten_[i];
    const Verdict v = PageCounter::verdict(dokument_.zaehler, p.zaehler);
    const size_t n = naechsteNichtLeer_[i];
    // The partner must be the next page that is not blank, and it must be readable with a counter
    // of its own.
    if (n < seiten_.size() && seiten_[n].art == Art::lesbar && p.zaehler && seiten_[n].zaehler) {
      const PageCounter::Count& a = *p.zaehler;
      const PageCounter::Count& b = *seiten_[n].zaehler;
      if (a.of == b.of && a.page >= 2 && a.page == b.page + 1) {
        // With no counter running, 2 of 2 followed by 1 of 2 would be undecided and is raised to a
        // new document. If the running document has seen only page 1 of 3, then 3 of 3 followed by
        // 2 of 3 still continues it.
        return v == Verdict::continues ? Verdict::continues : Verdict::newDocument;
      }
    }
    return v;
  }

  void lesbar(size_t i) {
    const Seite& p = seiten_[i];
    // A reference into dokument_, so its value changes as soon as oeffne or the last line of this
    // method assigns the number.
    const std::optional<std::u16string>& laufendeNummer = dokument_.nummer;
    std::vector<Reason> gruende;
    // The order of the checks matters: schneide reports the first reason as the main one, so a
    // separator sheet comes before whatever the text shows.
    if (trennblattOffen_) gruende.push_back(Reason::separatorSheet);
    if (leerOffen_) gruende.push_back(Reason::blankPage);

    const bool formatWechsel = vorherGeurteilt_ && groessen_.formatWechsel(*vorherGeurteilt_, i);
    // An equal invoice number holds pages together against a different sender, format or total. It
    // does not stop a cut for a separator sheet, a blank page or the page counter.
    const bool gleicheNr = gleicheNummer(p.felder.nummer, laufendeNummer);
    const Verdict v = zaehlerUrteil(i);
    const bool fortsetzung = v == Verdict::continues;

    std::optional<std::u16string> absender =
        erkannterSeitenAbsender(p.getrimmt, p.felder, laufendeNummer);
    // Both senders must be known. A page without one is no sign of a new document.
    if (absender && dokument_.absender && !fortsetzung && !gleicheNr &&
        !gleicherAbsender(*absender, *dokument_.absender)) {
      gruende.push_back(Reason::newSender);
    }
    // A letterhead of another company on a page the counter keeps in the
    // document: no cut, but the user should look.
    if (p.felder.absender && nenntFirma(*p.felder.absender) && !gleicheNr && fortsetzung &&
        dokument_.absender && !gleicherAbsender(*p.felder.absender, *dokument_.absender)) {
      vorschlag_.doubt = true;
    }
    // This holds even when the counter continues the document, unlike the checks of sender, format
    // and total.
    if (p.felder.nummer && laufendeNummer && !gleicheNr) {
      gruende.push_back(Reason::newInvoiceNumber);
    }
    if (v == Verdict::newDocument) gruende.push_back(Reason::pageCounter);
    if (formatWechsel && !fortsetzung && !gleicheNr) gruende.push_back(Reason::newSheet);

    const std::optional<int64_t> summe = gezaehlteSumme(p);
    // A differing total counts only if the page has neither a continuing counter nor the same
    // number, and is not recognised as a continuation page.
    if (!fortsetzung && summe && !gleicheNr && dokument_.summe && *summe != *dokument_.summe &&
        !istFortsetzungsSeite(p.getrimmt, p.felder, laufendeNummer)) {
      gruende.push_back(Reason::newTotal);
    }

    if (!gruende.empty()) {
      // The cut is recorded first, then the page becomes the start of the next document and its
      // values replace the old ones.
      schneide(i, std::move(gruende));
      oeffne(i, std::move(absender));
      return;
    }
    // The page joins the running document.
    if (!dokument_.summe) dokument_.summe = summe;
    if (p.zaehler) {
      if (!dokument_.zaehler) {
        dokument_.zaehler = zaehlerStart(p.zaehler);
      } else if (dokument_.zaehler->of == p.zaehler->of) {
        // The growing set lets later verdicts notice a repeated page number or a complete
        // document.
        dokument_.zaehler->seen.insert(p.zaehler->page);
      }
    }
    // Values already known are kept, so the first sender and number found speak for the whole
    // document and later pages only fill gaps.
    if (!dokument_.absender) dokument_.absender = std::move(absender);
    if (!dokument_.nummer) dokument_.nummer = p.felder.nummer;
  }

  void schneide(size_t i, std::vector<Reason> gruende) {
    // Taken before the list is moved into the cut. The list must not be empty. Pages in a cut
    // count from 1, so index 2 gives a cut before page 3.
    const Reason erster = gruende.front();
    vorschlag_.cuts.push_back(Cut{static_cast<int>(i + 1), erster, std::move(gruende), false});
  }

  const std::vector<Seite>& seiten_;
  const Groessen& groessen_;
  std::vector<bool> lesbarDavor_;
  std::vector<bool> lesbarDanach_;
  std::vector<size_t> naechsteNichtLeer_;

  Dokument dokument_;
  std::optional<size_t> vorherGeurteilt_;
  bool trennblattOffen_ = false;
  bool leerOffen_ = false;
  bool vorherGezaehlt_ = true;
  Proposal vorschlag_;
};

// Pairs (first, second) of consecutive readable pages of special formats
// that are a card slip and the receipt it paid.
std::vector<std::pair<size_t, size_t>> kartenPaare(const std::vector<Seite>& seiten,
                                                   const Groessen& groessen) {
  std::vector<std::pair<size_t, size_t>> paare;
  if (!groessen.gegeben()) return paare;
  std::optional<size_t> vorher;
  for (size_t i = 0; i < seiten.size(); ++i) {
    // Blank and unclear pages are passed over without resetting vorher, so a slip and its receipt
    // may have such a page between them.
    if (seiten[i].art != Art::lesbar) continue;
    if (vorher && groessen.sonderformat(*vorher) && groessen.sonderformat(i)) {
      const CardReceiptPair::Side a{seiten[*vorher].getrimmt, seiten[*vorher].felder};
      const CardReceiptPair::Side b{seiten[i].getrimmt, seiten[i].felder};
      if (CardReceiptPair::belongTogether(a, b)) paare.emplace_back(*vorher, i);
    }
    // Set for every readable page, whatever its format, so a readable page of standard format
    // between the two prevents the pair.
    vorher = i;
  }
  return paare;
}

// Removes the cuts between a card slip and its receipt, unless a separator
// sheet or a page counter cut between them.
std::vector<Cut> ohneSchnitteInPaaren(std::vector<Cut> cuts,
                                      const std::vector<std::pair<size_t, size_t>>& paare) {
  if (paare.empty()) return cuts;
  const auto paarVon = [&paare](const Cut& c) -> std::optional<size_t> {
    const size_t index = static_cast<size_t>(c.beforePage - 1);
    for (size_t k = 0; k < paare.size(); ++k) {
      // A cut before page 3 has index 2 and lies within the pair (0, 2), as does one before page
      // 2. A cut before the first page of a pair lies outside. Neighbouring pairs share a page but
      // no cut position, so at most one pair fits.
      if (index > paare[k].first && index <= paare[k].second) return k;
    }
    return std::nullopt;
  };
  const auto hart = [](const Cut& c) {
    // Looks at all reasons of the cut, not just the main one.
    return std::find_if(c.reasons.begin(), c.reasons.end(), [](Reason r) {
             return r == Reason::separatorSheet || r == Reason::pageCounter;
           }) != c.reasons.end();
  };
  std::set<size_t> paareMitHartemSchnitt;
  for (const Cut& c : cuts) {
    // Collected in a pass of its own, because one strong cut also keeps the weaker cuts of the
    // same pair, including those that come before it.
    if (const auto k = paarVon(c); k && hart(c)) paareMitHartemSchnitt.insert(*k);
  }
  std::vector<Cut> bleibend;
  for (Cut& c : cuts) {
    const auto k = paarVon(c);
    if (!k || paareMitHartemSchnitt.contains(*k)) bleibend.push_back(std::move(c));
  }
  return bleibend;
}

}  // namespace

const std::vector<Reason>& allReasons() {
  static const std::vector<Reason> alle = [] {
    std::vector<Reason> r;
    for (const ReasonInfo& i : kReasons) r.push_back(i.reason);
    return r;
  }();
  return alle;
}

std::string_view rawValue(Reason reason) { return info(reason).raw; }

std::optional<Reason> reasonFromRawValue(std::string_view raw) {
  for (const ReasonInfo& i : kReasons) {
    if (i.raw == raw) return i.reason;
  }
  return std::nullopt;
}

std::string_view label(Reason reason) { return info(reason).label; }

Proposal propose(const std::vector<std::u16string>& pageTexts,
                 std::optional<std::span<const Size>> pageSizes,
                 const std::vector<std::u16string>& ownNames,
                 std::optional<std::u16string_view> heute) {
  // A single page or none leaves nothing to cut.
  if (pageTexts.size() < 2) return Proposal{};
  // The date is fixed once, so all pages are read against the same day even if midnight passes
  // meanwhile.
  const std::u16string heuteText = heute ? std::u16string(*heute) : PageSeparationDate::isoHeute();
  std::vector<Seite> seiten;
  seiten.reserve(pageTexts.size());
  for (const std::u16string& text : pageTexts) {
    seiten.push_back(klassifiziere(text, ownNames, heuteText));
  }
  const Groessen groessen(pageSizes, pageTexts.size());
  Proposal vorschlag = Gang(seiten, groessen).gehe();
  // Only the cuts are filtered. The uncertain and doubt marks from the walk stay as they are.
  vorschlag.cuts = ohneSchnitteInPaaren(std::move(vorschlag.cuts), kartenPaare(seiten, groessen));
  return vorschlag;
}

Proposal propose(const std::vector<std::string>& utf8PageTexts,
                 std::optional<std::span<const Size>> pageSizes,
                 const std::vector<std::string>& utf8OwnNames,
                 std::optional<std::string_view> heute) {
  std::vector<std::u16string> texte;
  texte.reserve(utf8PageTexts.size());
  for (const std::string& text : utf8PageTexts) texte.push_back(jsFromUtf8(text));
  std::vector<std::u16string> eigene;
  eigene.reserve(utf8OwnNames.size());
  for (const std::string& name : utf8OwnNames) eigene.push_back(jsFromUtf8(name));
  // Leaves the date out, so that the UTF-16 form fills in today's.
  if (!heute) return propose(texte, pageSizes, eigene);
  // Needs a name of its own because the call below receives only a view of it.
  const std::u16string heute16 = jsFromUtf8(*heute);
  return propose(texte, pageSizes, eigene, std::u16string_view(heute16));
}

// Returns ranges without gaps that together cover pages 1 to pageCount, both ends included. Five
// pages with cuts {3, 3, 9} give 1 to 2 and 3 to 5.
std::vector<PageRange> ranges(int pageCount, const std::vector<int>& cuts) {
  std::vector<PageRange> result;
  if (pageCount <= 0) return result;
  std::set<int> anfaenge = {1};
  for (int c : cuts) {
    // A cut before page 1 would change nothing, and one outside the stack is ignored. The set
    // sorts the starts and drops duplicates.
    if (c > 1 && c <= pageCount) anfaenge.insert(c);
  }
  for (auto it = anfaenge.begin(); it != anfaenge.end(); ++it) {
    const auto naechster = std::next(it);
    result.push_back(PageRange{*it, naechster == anfaenge.end() ? pageCount : *naechster - 1});
  }
  return result;
}

}  // namespace pendro::PageSeparation
