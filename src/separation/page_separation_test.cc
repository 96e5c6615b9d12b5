/*
 * Runs whole streams of pages through propose and compares the complete proposal: the cuts with
 * their reasons, the uncertain flag and the doubt flag. Sample invoices and receipts are built
 * first, and one test checks that the field reader sees in them what the stream tests rely on. The
 * streams then go from pruefe through vorschlag, which supplies a fixed date. Further tests cover
 * the stored names of reasons, the page ranges made from cuts, useless sizes, very large or broken
 * input, and the UTF-8 entry point.
 */
#include "separation/page_separation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "separation/fields.h"
#include "separation/js_regex.h"

namespace pendro::PageSeparation {

// Readable failure messages.
void PrintTo(const Proposal& p, std::ostream* os) {
  *os << "cuts:";
  // A cut before page 3 for a blank page prints as 'cuts: 3[leerseite ]', with '?' behind it if
  // that cut is uncertain. The words after the loop describe the proposal as a whole.
  for (const Cut& c : p.cuts) {
    *os << " " << c.beforePage << "[";
    for (Reason r : c.reasons) *os << rawValue(r) << " ";
    *os << "]" << (c.uncertain ? "?" : "");
  }
  *os << (p.uncertain ? " uncertain" : "") << (p.doubt ? " doubt" : "");
}

namespace {

using Seiten = std::vector<std::u16string>;
using Groessen = std::vector<Size>;

// A fixed current date keeps the results independent of the clock. The dates in the sample pages,
// 12.03.2024 and 02.12.2024, lie before it.
constexpr std::u16string_view kHeute = u"2024-12-31";

// Leaving out groessen means that no sizes are known, which is not the same input as an empty list
// of sizes. SizesThatTellNothingAreIgnored expects both to give the same proposal.
Proposal vorschlag(const Seiten& seiten, std::optional<Groessen> groessen = std::nullopt,
                   const std::vector<std::u16string>& eigene = {}) {
  std::optional<std::span<const Size>> sizes;
  // The span points into the by-value parameter, which stays alive until this function returns and
  // so covers the whole call of propose.
  if (groessen) sizes = std::span<const Size>(*groessen);
  return propose(seiten, sizes, eigene, kHeute);
}

// Expected cut that is not uncertain. gruende must not be empty, because its first entry also
// becomes the cut's single main reason; list the reasons in the order the proposal gives them.
Cut schnitt(int vorSeite, std::vector<Reason> gruende) {
  const Reason erster = gruende.front();
  return Cut{vorSeite, erster, std::move(gruende), false};
}

// A one-page invoice of `absender` with number `nummer` and end total
// `summe`; `fuss` is appended as the last line.
std::u16string rechnung(std::u16string_view absender, std::u16string_view nummer,
                        std::u16string_view summe, std::u16string_view fuss = u"") {
  // The recipient block and the 100,00 line are there to be passed over: the sender has to come
  // from the first line and the amount from the 'Gesamtbetrag' line. With an empty fuss the text
  // ends after that line.
  std::u16string s;
  s += absender;
  s += u"\nHauptstraße 5\n04109 Leipzig\n\nLindner Grafikdesign\nAm Anger 7\n04109 Leipzig\n\n";
  s += u"Rechnung Nr. ";
  s += nummer;
  s += u"\nRechnungsdatum: 12.03.2024\n\nLeistung laut Auftrag            100,00\n";
  s += u"Gesamtbetrag                     ";
  s += summe;
  s += u" €\n";
  s += fuss;
  return s;
}

const std::u16string kHoffmann = rechnung(u"Druckerei Hoffmann GmbH", u"2024-1187", u"163,03");
// Same sender, number and total as kHoffmann, with only the last line added. A cut between the two
// must therefore come from what lies between them or from the sheets, not from their contents.
const std::u16string kHoffmannWieder =
    rechnung(u"Druckerei Hoffmann GmbH", u"2024-1187", u"163,03", u"Kopie");
const std::u16string kKrause = rechnung(u"Bürobedarf Krause KG", u"88213", u"158,51");
// Shares only the total 163,03 with kHoffmann, which lets a test see the sender and the number
// without newTotal.
const std::u16string kKrauseGleicheSumme = rechnung(u"Bürobedarf Krause KG", u"88213", u"163,03");

// A till receipt paid by card, and the card slip of the same payment.
constexpr std::u16string_view kBon =
    u"Bäckerei Möbius\nBautzner Straße 7\n01099 Dresden\n\n2 x Roggenbrötchen 1,20\n"
    u"1 x Mohnkuchen 2,80\nSUMME EUR 4,00\ngirocard EUR 4,00\n02.12.2024  15:47  Bon 2210";
// Agrees with kBon in date, time 15:47 and amount 4,00 but has a different head, so the pairing
// has to rest on the payment data.
constexpr std::u16string_view kKartenbeleg =
    u"Kundenbeleg\nZahlungsdienst Nord\ngirocard kontaktlos\n02.12.2024 15:47\nBetrag EUR 4,00";
const Size kA4{595, 842};
// Neither this size nor the slip's is a standard format, and they differ far beyond three percent:
// 67 in width, where 160 allows 4.8. Both facts are needed for the newSheet and pairing cases.
const Size kBonGroesse{227, 500};
const Size kBelegGroesse{160, 340};

// Checks that the sample pages read as the stream tests below assume.
TEST(PageSeparationTest, SamplePagesReadAsIntended) {
  const auto felder = [](std::u16string_view text) {
    return PageSeparationFields::lese(text, {}, kHeute);
  };
  const auto hoffmann = felder(kHoffmann);
  EXPECT_EQ(hoffmann.absender, u"Druckerei Hoffmann GmbH");
  EXPECT_EQ(hoffmann.nummer, u"2024-1187");
  // Amounts are whole cents, so 163,03 becomes 16303. The value also shows that the 100,00 line
  // was not taken for the total.
  EXPECT_EQ(hoffmann.betragCent, 16303);
  const auto krause = felder(kKrause);
  EXPECT_EQ(krause.absender, u"Bürobedarf Krause KG");
  EXPECT_EQ(krause.nummer, u"88213");
  EXPECT_EQ(krause.betragCent, 15851);
  const auto bon = felder(kBon);
  const auto beleg = felder(kKartenbeleg);
  EXPECT_EQ(bon.betragCent, 400);
  EXPECT_EQ(beleg.betragCent, 400);
  EXPECT_EQ(bon.datum, beleg.datum);
  // The senders must differ, because the card slip tests expect newSender wherever the pairing
  // does not apply.
  EXPECT_NE(bon.absender, beleg.absender);
}

TEST(PageSeparationTest, ReasonsHaveStoredFormsAndGermanLabels) {
  struct Fall {
    Reason reason;
    std::string_view raw;
    std::string_view label;
  };
  // The rows follow the order of allReasons(), since the loop compares by index. The raw form is
  // the one that is read back into a Reason; the label is only for display.
  const Fall faelle[] = {
      {Reason::newSender, "neuer_absender", "Neuer Absender"},
      {Reason::newInvoiceNumber, "neue_rechnungsnummer", "Neue Rechnungsnummer"},
      {Reason::newTotal, "neue_endsumme", "Neue Endsumme"},
      {Reason::pageCounter, "seitenzaehlung", "Neue Seitenzählung"},
      {Reason::newSheet, "neues_blatt", "Neues Blatt"},
      {Reason::blankPage, "leerseite", "Leerseite"},
      {Reason::separatorSheet, "trennblatt", "Trennblatt"},
      {Reason::newFooter, "neuer_fuss", "Firmenfuß wechselt"},
      {Reason::newKind, "neue_belegart", "Neue Belegart"},
  };
  // ASSERT ends the test on a size mismatch, before the loop could index past the end of
  // allReasons().
  ASSERT_EQ(allReasons().size(), std::size(faelle));
  for (size_t i = 0; i < std::size(faelle); ++i) {
    const Fall& f = faelle[i];
    EXPECT_EQ(allReasons()[i], f.reason);
    EXPECT_EQ(rawValue(f.reason), f.raw);
    EXPECT_EQ(label(f.reason), f.label);
    EXPECT_EQ(reasonFromRawValue(f.raw), f.reason);
  }
  // A label is not accepted in place of the raw form, and unknown text gives nullopt instead of
  // some default reason.
  EXPECT_EQ(reasonFromRawValue("Neuer Absender"), std::nullopt);
  EXPECT_EQ(reasonFromRawValue(""), std::nullopt);
}

TEST(PageSeparationTest, CutsAndProposalsArePlainValues) {
  Cut c{4, Reason::blankPage, {Reason::blankPage, Reason::newSender}, true};
  c.beforePage = 5;
  c.uncertain = false;
  // The members are the cuts, uncertain and doubt, in this order; the expected proposals in the
  // stream tables below rely on it. The proposal holds its own copy of c.
  Proposal p{{c}, true, false};
  p.doubt = true;
  EXPECT_EQ(p, (Proposal{{Cut{5, Reason::blankPage, {Reason::blankPage, Reason::newSender}, false}},
                         true,
                         true}));
  EXPECT_NE(p, Proposal{});
}

TEST(PageSeparationTest, RangesFromCutPositions) {
  struct Fall {
    int seiten;
    std::vector<int> schnitte;
    std::vector<PageRange> bereiche;
  };
  // A cut names the first page of the next range. For five pages {3, 3, 1, 7} leaves only 3: the
  // duplicate counts once, 1 would leave nothing before it, and 7 lies beyond the end. That gives
  // pages 1 to 2 and 3 to 5. Without pages there are no ranges.
  const Fall faelle[] = {
      {5, {3, 3, 1, 7}, {{1, 2}, {3, 5}}},
      {5, {}, {{1, 5}}},
      {5, {5, 2}, {{1, 1}, {2, 4}, {5, 5}}},
      {5, {0, -3, 6}, {{1, 5}}},
      {1, {2}, {{1, 1}}},
      {3, {2, 3}, {{1, 1}, {2, 2}, {3, 3}}},
      {0, {2}, {}},
      {-4, {}, {}},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(ranges(f.seiten, f.schnitte), f.bereiche) << f.seiten;
  }
}

// One stream of pages and the proposal the rules make for it.
struct Strom {
  const char* name;
  Seiten seiten;
  // One size for each page, in page order; nullopt when the stream has no sizes.
  std::optional<Groessen> groessen;
  Proposal erwartet;
};

// Runs each stream without own company names. EXPECT lets the remaining streams run after a
// failure, and the name tells which one failed.
void pruefe(const std::vector<Strom>& stroeme) {
  for (const Strom& s : stroeme) {
    const Proposal p = vorschlag(s.seiten, s.groessen);
    EXPECT_EQ(p, s.erwartet) << s.name;
  }
}

TEST(PageSeparationTest, FewerThanTwoPagesNeverCut) {
  // A lone blank or unreadable page does not even set uncertain, although the same page inside a
  // longer stream does.
  pruefe({
      {"no page", {}, std::nullopt, {}},
      {"one invoice", {kHoffmann}, std::nullopt, {}},
      {"one blank page", {u""}, Groessen{kA4}, {}},
      {"one unreadable page", {u"~ .. ,;"}, std::nullopt, {}},
  });
}

TEST(PageSeparationTest, SenderNumberAndTotal) {
  // The number decides first: an equal number keeps pages together even when sender and total
  // differ, and another number cuts even when both agree. The reasons come in the order sender,
  // number, total, and a value that stays the same gives no reason.
  pruefe({
      {"two invoices",
       {kHoffmann, kKrause},
       std::nullopt,
       {{schnitt(2, {Reason::newSender, Reason::newInvoiceNumber, Reason::newTotal})}}},
      {"two invoices with the same total",
       {kHoffmann, kKrauseGleicheSumme},
       std::nullopt,
       {{schnitt(2, {Reason::newSender, Reason::newInvoiceNumber})}}},
      {"same sender, other number",
       {kHoffmann, rechnung(u"Druckerei Hoffmann GmbH", u"2024-1190", u"163,03")},
       std::nullopt,
       {{schnitt(2, {Reason::newInvoiceNumber})}}},
      {"same number wins over another sender and total",
       {kHoffmann, rechnung(u"Bürobedarf Krause KG", u"2024-1187", u"99,00")},
       std::nullopt,
       {}},
      {"a second page of the same invoice", {kHoffmann, kHoffmannWieder}, std::nullopt, {}},
  });
}

TEST(PageSeparationTest, PageCounters) {
  // Pages whose counters continue each other stay together, and a restart or another total cuts. A
  // pair scanned in reverse also stays together: for 1/1, 2/2, 1/2, 1/1 the cuts lie before pages
  // 2 and 4, leaving pages 2 and 3 as one document. Where the counters join pages of different
  // senders, the proposal has no cut but raises doubt.
  pruefe({
      {"a document of two pages and one of one page",
       {u"Seite 1 von 2", u"Seite 2 von 2", u"Seite 1 von 1"},
       std::nullopt,
       {{schnitt(3, {Reason::pageCounter})}}},
      {"page 1 after page 1",
       {u"Seite 1 von 2", u"Seite 1 von 2"},
       std::nullopt,
       {{schnitt(2, {Reason::pageCounter})}}},
      {"another total",
       {u"Seite 1 von 3", u"Seite 2 von 2"},
       std::nullopt,
       {{schnitt(2, {Reason::pageCounter})}}},
      {"counters keep different senders together",
       {rechnung(u"Druckerei Hoffmann GmbH", u"2024-1187", u"163,03", u"Seite 1 von 2"),
        u"EIZO Europe GmbH\nDatenblatt ColorEdge\nSeite 2 von 2"},
       std::nullopt,
       {{}, false, true}},
      {"reversed pair after a document without counter",
       {kHoffmann, u"Seite 2 von 2\nÜbersicht der Leistungen", u"Seite 1 von 2\nLeistungen"},
       std::nullopt,
       {{schnitt(2, {Reason::pageCounter})}}},
      {"reversed pair after a complete document",
       {u"Seite 1 von 1", u"Seite 2 von 2", u"Seite 1 von 2", u"Seite 1 von 1"},
       std::nullopt,
       {{schnitt(2, {Reason::pageCounter}), schnitt(4, {Reason::pageCounter})}}},
      {"a page without counter between counted pages",
       {u"Seite 1 von 2", kHoffmann, u"Seite 2 von 2"},
       std::nullopt,
       {}},
  });
}

TEST(PageSeparationTest, BlankPagesAndSeparatorSheets) {
  const std::u16string trennblatt = u"TRENNBLATT";
  // The cut falls before the first page with content after the blanks or sheets, so with blanks on
  // pages 2 and 3 it is before page 4, and repeated blanks give one reason. At either end of the
  // stream there is nothing to separate, which leaves only uncertain. A sheet with an amount is
  // judged as an ordinary page: its total of 10,00 differs from both neighbours, hence two cuts.
  pruefe({
      {"blank page between pages of one invoice",
       {kHoffmann, u"", kHoffmannWieder},
       std::nullopt,
       {{schnitt(3, {Reason::blankPage})}}},
      {"form feeds make a blank page",
       {kHoffmann, u"\f\n\f\f ", kHoffmannWieder},
       std::nullopt,
       {{schnitt(3, {Reason::blankPage})}}},
      {"two blank pages give one reason",
       {kHoffmann, u"", u"\n", kHoffmannWieder},
       std::nullopt,
       {{schnitt(4, {Reason::blankPage})}}},
      {"blank first page", {u"", kHoffmann, kHoffmannWieder}, std::nullopt, {{}, true, false}},
      {"blank last page", {kHoffmann, kHoffmannWieder, u"  "}, std::nullopt, {{}, true, false}},
      {"separator sheet between two invoices",
       {kHoffmann, trennblatt, kKrause},
       std::nullopt,
       {{schnitt(3, {Reason::separatorSheet, Reason::newSender, Reason::newInvoiceNumber,
                     Reason::newTotal})}}},
      {"separator sheet and blank page",
       {kHoffmann, u"Neuer Beleg\nbitte hier trennen", u"", kHoffmannWieder},
       std::nullopt,
       {{schnitt(4, {Reason::separatorSheet, Reason::blankPage})}}},
      {"separator sheet as first page",
       {trennblatt, kHoffmann, kKrause},
       std::nullopt,
       {{schnitt(3, {Reason::newSender, Reason::newInvoiceNumber, Reason::newTotal})},
        true,
        false}},
      {"a page with an amount is no separator sheet",
       {kHoffmann, u"Trennblatt\nGesamt 10,00", kHoffmannWieder},
       std::nullopt,
       {{schnitt(2, {Reason::newTotal}), schnitt(3, {Reason::newTotal})}}},
      {"a page of five lines is no separator sheet",
       {kHoffmann, u"Trennblatt\neins\nzwei\ndrei\nvier", kHoffmannWieder},
       std::nullopt,
       {{}, true, false}},
      {"blank page after an unreadable page does not count",
       {kHoffmann, u"~ .. ,;", u"", kHoffmannWieder},
       std::nullopt,
       {{}, true, false}},
  });
}

TEST(PageSeparationTest, UnreadablePagesAndSheetFormats) {
  // Only 'lIl' has three letters, so the page misses the two words a readable page needs, and it
  // has no counter to make up for it.
  const std::u16string rauschen = u"~ .. ' ,;  lIl ''";
  // Neither of these two sizes is a standard format, and they do not match each other even when
  // one is turned.
  const Size klein{200, 300};
  const Size gross{300, 400};
  // An unreadable page sets uncertain and can cut only through its sheet. {205, 296} still matches
  // {200, 300}, since 5 is within 6 and 4 within 9. For readable pages an equal number outweighs a
  // new sheet, but after an unreadable page of another size the return to the first size cuts
  // again.
  pruefe({
      {"unreadable page inside an invoice",
       {kHoffmann, rauschen, kHoffmannWieder},
       std::nullopt,
       {{}, true, false}},
      {"unreadable page of standard size",
       {kHoffmann, rauschen, kHoffmannWieder},
       Groessen{kA4, kA4, kA4},
       {{}, true, false}},
      {"unreadable page of another special size",
       {kHoffmann, rauschen, kHoffmannWieder},
       Groessen{klein, gross, gross},
       {{schnitt(2, {Reason::newSheet})}, true, false}},
      {"unreadable page of another special size and back",
       {kHoffmann, rauschen, kHoffmannWieder},
       Groessen{klein, gross, klein},
       {{schnitt(2, {Reason::newSheet}), schnitt(3, {Reason::newSheet})}, true, false}},
      {"special sizes within three percent",
       {kHoffmann, rauschen, kHoffmannWieder},
       Groessen{klein, {205, 296}, klein},
       {{}, true, false}},
      {"readable pages of different special sizes",
       {kHoffmann, u"Seite 2 von 2\nLeistungen", u"Seite 1 von 1"},
       Groessen{klein, gross, gross},
       {{schnitt(2, {Reason::newSheet}), schnitt(3, {Reason::pageCounter})}}},
      {"the number keeps a new sheet in the document",
       {kHoffmann, kHoffmannWieder},
       Groessen{klein, gross},
       {}},
  });
}

TEST(PageSeparationTest, ContinuationPagesAndDoubt) {
  // A page marked as a continuation stays with its document even if it names another company or
  // total. Doubt covers the case where the counters run on from 1 of 2 to 2 of 2 but the
  // letterhead changes: the pages stay together and the proposal is flagged instead of cut.
  pruefe({
      {"continuation page with another name and total",
       {kHoffmann, u"Fortsetzung\nOtto Handel GmbH\nPos. 3 Lieferung 99,00\nGesamtbetrag 99,00"},
       std::nullopt,
       {}},
      {"page 2 of its own naming another company",
       {kHoffmann, u"Seite 2\nOtto Handel GmbH\nDatenblatt zur Lieferung"},
       std::nullopt,
       {}},
      {"another letterhead on a counted page raises doubt",
       {rechnung(u"Computer Service GmbH", u"CSL-1190", u"653,31", u"Seite 1 von 2"),
        u"EIZO Europe GmbH\nHelmut-Grashoff-Straße 18\n41179 Mönchengladbach\nDatenblatt\n"
        u"Seite 2 von 2"},
       std::nullopt,
       {{}, false, true}},
      {"the same letterhead on a counted page raises none",
       {rechnung(u"Computer Service GmbH", u"CSL-1190", u"653,31", u"Seite 1 von 2"),
        u"Computer Service GmbH\nDatenblatt\nSeite 2 von 2"},
       std::nullopt,
       {}},
  });
}

TEST(PageSeparationTest, CardSlipsStayWithTheirReceipts) {
  const std::u16string bon(kBon);
  const std::u16string beleg(kKartenbeleg);
  // A pair needs sizes that are not standard formats and the same payment, down to the minute:
  // 15:48 against 15:47 is no pair. Receipt and slip may come in either order. Pairing removes
  // cuts made for the sender, the sheet or a blank page between them, but not those supported by a
  // separator sheet or a page counter.
  pruefe({
      {"receipt and its slip", {bon, beleg}, Groessen{kBonGroesse, kBelegGroesse}, {}},
      {"slip before its receipt", {beleg, bon}, Groessen{kBelegGroesse, kBonGroesse}, {}},
      {"without sizes the rules decide",
       {bon, beleg},
       std::nullopt,
       {{schnitt(2, {Reason::newSender})}}},
      {"scanned on A4 they are no pair",
       {bon, beleg},
       Groessen{kA4, kA4},
       {{schnitt(2, {Reason::newSender})}}},
      {"a separator sheet between them stays",
       {bon, u"Trennblatt", beleg},
       Groessen{kBonGroesse, kA4, kBelegGroesse},
       {{schnitt(3, {Reason::separatorSheet, Reason::newSender, Reason::newSheet})}}},
      {"a page counter cut between them stays",
       {bon + u"\nSeite 1 von 1", beleg + u"\nSeite 1 von 1"},
       Groessen{kBonGroesse, kBelegGroesse},
       {{schnitt(2, {Reason::newSender, Reason::pageCounter, Reason::newSheet})}}},
      {"a slip of another time is no pair",
       {bon, u"Kundenbeleg\nZahlungsdienst Nord\ngirocard\n02.12.2024 15:48\nBetrag EUR 4,00"},
       Groessen{kBonGroesse, kBelegGroesse},
       {{schnitt(2, {Reason::newSender, Reason::newSheet})}}},
      {"a blank page between them is skipped",
       {bon, u"", beleg},
       Groessen{kBonGroesse, kBelegGroesse, kBelegGroesse},
       {}},
  });
}

TEST(PageSeparationTest, SizesThatTellNothingAreIgnored) {
  const std::u16string bon(kBon);
  const std::u16string beleg(kKartenbeleg);
  const Seiten seiten = {bon, beleg, kHoffmann, kHoffmannWieder};
  const Proposal ohne = vorschlag(seiten);
  // Without sizes the receipt and its slip are cut apart, while usable sizes would join them. The
  // baseline must hold cuts, or the comparisons below could not reveal sizes that were used after
  // all.
  ASSERT_FALSE(ohne.cuts.empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The sizes count only as a whole set that fits the four pages. With three entries the first two
  // would be good enough to pair receipt and slip, yet the result has to equal the one without
  // sizes.
  const std::vector<Groessen> faelle = {
      {kBonGroesse, kBelegGroesse, kA4},  // one size too few
      {kBonGroesse, kBelegGroesse, kA4, kA4, kA4},
      {},
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
      {{-227, -500}, {-160, -340}, {-595, -842}, {-595, -842}},
      {{nan, nan}, {nan, 340}, {nan, nan}, {595, nan}},
      {{inf, 500}, {160, inf}, {inf, inf}, {-inf, 842}},
  };
  for (const Groessen& g : faelle) {
    EXPECT_EQ(vorschlag(seiten, g), ohne) << g.size() << " sizes";
  }
}

TEST(PageSeparationTest, UnusualInputNeverFails) {
  // Ten thousand pages: separator sheets between one-page documents.
  Seiten stapel;
  // Puts content on the odd pages and blanks on the even ones, with empty text and a lone form
  // feed taking turns as the blank page.
  for (int i = 0; i < 5000; ++i) {
    stapel.push_back(u"Seite 1 von 1");
    stapel.push_back(i % 2 == 0 ? u"" : u"\f");
  }
  const Proposal p = vorschlag(stapel, Groessen(stapel.size(), kA4));
  // Each content page except the first gets a cut, which makes 5000 - 1. ASSERT also protects the
  // checks below from running over a wrong number of cuts.
  ASSERT_EQ(p.cuts.size(), 4999u);
  EXPECT_TRUE(p.uncertain);  // the last page is blank
  for (size_t i = 0; i < p.cuts.size(); ++i) {
    // Cut i lies before page 2i + 3: the first before page 3, the last (i = 4998) before page
    // 9999. With all sheets in A4 no newSheet reason joins in.
    EXPECT_EQ(p.cuts[i],
              schnitt(static_cast<int>(2 * i + 3), {Reason::blankPage, Reason::pageCounter}));
  }

  // Only blank pages, only form feeds, only separator sheets, broken text.
  for (const Seiten& seiten : std::vector<Seiten>{
           Seiten(3, u""),
           Seiten(3, u"\f\f\f"),
           Seiten(3, u"Trennblatt"),
           {std::u16string(1, u'\xD800'), std::u16string(u"\xDC00 Rechnung 12,50"), u"\0"},
       }) {
    // Unpaired surrogates are not valid UTF-16, so this also checks that such text passes through
    // the rules. With no document on both sides of a boundary nothing is cut, and uncertain marks
    // the result.
    const Proposal q = vorschlag(seiten);
    EXPECT_TRUE(q.cuts.empty());
    EXPECT_TRUE(q.uncertain);
  }
}

TEST(PageSeparationTest, Utf8InputGivesTheSameProposal) {
  const Seiten seiten = {kHoffmann, u"", kKrause};
  std::vector<std::string> utf8;
  for (const auto& s : seiten) utf8.push_back(jsToUtf8(s));
  // Passes the same pages and the same date as kHeute in UTF-8, so a difference can only come from
  // the conversion.
  const Proposal p = propose(utf8, std::nullopt, std::vector<std::string>{}, "2024-12-31");
  EXPECT_EQ(p, vorschlag(seiten));
  // Makes sure that the equality above compares a real cut and not two empty proposals.
  EXPECT_EQ(p.cuts.size(), 1u);
}

// In sender.cc a legal form in the first line scores 6, and one in the fourth line that is not
// empty 6 - 0.6 = 5.4, so the position alone would favour the user's company. Passing its name
// excludes that line and leaves Druckerei Hoffmann GmbH.
TEST(PageSeparationTest, OwnNamesAreNoSenders) {
  // The second page names the user's company before the supplier; without
  // own names the reader would take the user's company for the sender.
  const std::u16string eigen =
      u"Lindner Grafikdesign GmbH\nAm Anger 7\n04109 Leipzig\n\nDruckerei Hoffmann GmbH\n"
      u"Rechnung Nr. 2024-1187\nSeite 2\nGesamtbetrag 163,03 €";
  const Seiten seiten = {kHoffmann, eigen};
  // With the supplier recognised, sender, number 2024-1187 and total all agree with the first
  // page, so neither a cut nor a flag is expected.
  EXPECT_EQ(vorschlag(seiten, std::nullopt, {u"Lindner Grafikdesign GmbH"}), Proposal{});
}

}  // namespace
}  // namespace pendro::PageSeparation
