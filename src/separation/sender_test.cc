/*
 * Pins down the sender reader with tables of cases, working from the parts up to whole pages. The
 * first tests check the pattern list, the brand patterns and the quick tests that run ahead of the
 * full patterns. Then come the word checks and the edit distance, next the scores from
 * `kandidaten`, and last the choice made by `leseAbsender`. The tests share no mutable state: each
 * builds its own table and loops over it, and a failing row names itself by its label or its text.
 * Scores are looked up by exact candidate name, so a row says nothing about the other candidates
 * on its page.
 */
#include "separation/sender.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace pendro::PageSeparationSender {
namespace {

using Zeilen = std::vector<std::u16string>;

// Test messages are byte streams, so UTF-16 text is converted before it is streamed into them.
std::string u8(std::u16string_view s) { return jsToUtf8(s); }

// Compares names exactly, including case, and returns the first hit: `rewe` from a domain and
// `REWE` from the brand list are separate entries. An empty result means that no such candidate
// was collected, which differs from a low value.
std::optional<double> wertVon(const std::vector<Kandidat>& liste, std::u16string_view name) {
  for (const Kandidat& k : liste) {
    if (k.name == name) return k.wert;
  }
  return std::nullopt;
}

TEST(PageSeparationSenderPatterns, AllCompileUnderTheirNames) {
  const auto alle = patterns();
  // The 32 patterns of the reader itself and the 41 brands are counted apart. A new brand changes
  // the second number here and both counts of 41 below.
  EXPECT_EQ(alle.size(), 32u + 41u);
  for (const auto& [name, regex] : alle) {
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(regex, nullptr) << name;
    EXPECT_FALSE(regex->source().empty()) << name;
  }
  ASSERT_EQ(MARKEN().size(), 41u);
  // The set drops duplicates, so a size of 41 shows that no two brands return the same name.
  std::set<std::u16string_view> namen;
  for (const Marke& m : MARKEN()) namen.insert(m.name);
  EXPECT_EQ(namen.size(), 41u);
  EXPECT_EQ(KURZWORT().size(), 12u);
}

TEST(PageSeparationSenderPatterns, BrandsMatchTheirUsualSpelling) {
  struct Fall {
    std::u16string_view zeile;
    std::optional<std::u16string_view> marke;
  };
  // Several rows come in pairs that mark a limit: `Netto 12,00` and `Total 12,00` are amounts on a
  // receipt and not shops, `OBI` counts in capitals but `Obi` does not, and `Superewe` ends in
  // `rewe` without being that brand.
  const Fall faelle[] = {
      {u"ALDI SÜD", u"ALDI"},
      {u"Netto Marken-Discount", u"Netto"},
      {u"Netto 12,00", std::nullopt},
      {u"OBI Markt Berlin", u"OBI"},
      {u"Obi", std::nullopt},
      {u"dm-drogerie markt GmbH + Co. KG", u"dm-drogerie markt"},
      {u"Media Markt", u"MediaMarkt"},
      {u"TOTAL Tankstelle", u"TotalEnergies"},
      {u"Total 12,00", std::nullopt},
      {u"DB Vertrieb GmbH", u"Deutsche Bahn"},
      {u"Telefonica Germany", u"Telefónica o2"},
      {u"Uber B.V.", u"Uber"},
      {u"Superewe", std::nullopt},
  };
  for (const Fall& f : faelle) {
    std::optional<std::u16string_view> gefunden;
    // Takes the first brand that matches, so the order of `MARKEN()` is part of what is tested. A
    // broad pattern placed ahead of a narrower one would change the result.
    for (const Marke& m : MARKEN()) {
      if (m.muster->test(f.zeile)) {
        gefunden = m.name;
        break;
      }
    }
    EXPECT_EQ(gefunden, f.marke) << u8(f.zeile);
  }
}

// The returned reference outlives the temporary vector because the vector holds only pointers to
// the patterns. An unknown name throws, so a renamed pattern fails the test with its name in the
// message.
const JSRegex& muster(std::string_view name) {
  for (const auto& [n, regex] : patterns()) {
    if (n == name) return *regex;
  }
  throw std::runtime_error("no pattern " + std::string(name));
}

// The quick tests that skip lines must never skip a line the full patterns
// would match.
TEST(PageSeparationSenderPatterns, QuickLineTestsAdmitEveryMatch) {
  // A brand reaches the candidates exactly when its pattern matches.
  std::vector<std::u16string> zeilen = {
      u"NETTO MARKEN-DISCOUNT", u"Roßmann", u"ALDİ",     u"ſhell",
      u"toom Baumarkt GmbH",    u"Obi",     u"ＲＥＷＥ", u"\u212Aaufland"};
  for (const Marke& m : MARKEN()) {
    const std::u16string name(m.name);
    for (std::u16string zeile : {name, name + u" GmbH", u"x " + name + u" Markt", name + u" se",
                                 name + u" deutschland", name + u".com"}) {
      zeilen.push_back(zeile);
    }
  }
  for (const std::u16string& zeile : zeilen) {
    std::optional<std::u16string_view> marke;
    for (const Marke& m : MARKEN()) {
      // Once `marke` is set, later brands are not tried, so this too picks the first match in list
      // order.
      if (!marke && m.muster->test(zeile)) marke = m.name;
    }
    const auto liste = kandidaten({zeile}, {});
    // Each page has a single line, so a brand stands at the top and must reach at least 7, the
    // value of a brand in the head. The limit also keeps a weaker candidate with the same text,
    // such as a first segment worth 1, from passing as the brand. Where no brand matches, both
    // sides of the comparison are false.
    const bool gefunden = marke && wertVon(liste, *marke).value_or(0) >= 7;
    EXPECT_EQ(gefunden, marke.has_value()) << u8(zeile);
  }

  const JSRegex& form = muster("RECHTSFORM");
  const JSRegex& vorab = muster("RECHTSFORM_VORAB");
  for (std::u16string_view teil :
       {u"Muster GmbH", u"Muster gGmbH", u"Muster AG", u"Muster e. K.", u"Muster e.V.",
        u"Muster S.p.A.", u"Muster B.V.", u"Muster Inc.", u"Muster SLU", u"Muster Corp",
        u"Muster GMBH", u"Muster OHG", u"Muster GbR", u"Muster Ltd"}) {
    // The full pattern is tried on the part alone and the quick test on whole lines. If the part
    // did not match here, the checks below would prove nothing, hence the ASSERT.
    ASSERT_TRUE(form.test(teil)) << u8(teil);
    // The separators `|`, `·` and `•` put the legal form at the end, at the start and in the
    // middle of a line; the quick test must find it in each place.
    for (std::u16string zeile : {std::u16string(teil), std::u16string(teil) + u"|Berlin",
                                 u"Berlin·" + std::u16string(teil) + u"•x"}) {
      EXPECT_TRUE(vorab.test(zeile)) << u8(zeile);
    }
  }
}

TEST(PageSeparationSender, WordLikeTexts) {
  struct Fall {
    std::u16string_view text;
    bool wortartig;
  };
  // The rows sit close to the limits: one short word beside a longer one passes (`Ab Muster`), two
  // do not (`Ab Cd Muster`). Letters without a vowel and vowels alone both fail, as do digits,
  // blanks and the empty text.
  const Fall faelle[] = {
      {u"Muster GmbH", true},
      {u"Mueller", true},
      {u"Straße", true},
      {u"XYZ", true},
      {u"Ab Muster", true},
      {u"„Muster“", true},
      {u"", false},
      {u"   ", false},
      {u"12345", false},
      {u"A B C D", false},
      {u"Ab Cd Muster", false},
      {u"BCDF", false},
      {u"aeiou", false},
      {u"#### Muster", false},
      {u"Mus", false},
      {u"RE-2024-0815", false},
  };
  for (const Fall& f : faelle) EXPECT_EQ(wortartig(f.text), f.wortartig) << u8(f.text);
}

TEST(PageSeparationSender, CleanNameTexts) {
  struct Fall {
    std::u16string_view text;
    bool sauber;
  };
  // Stricter than the word-like check: `Muster GmbH` passes there but fails here. A trailing comma
  // and a hyphen standing alone are tolerated, while a hyphen inside a word, a digit or a single
  // stray letter spoils the whole text.
  const Fall faelle[] = {
      {u"Bäckerei Sonne", true},
      {u"Müller & Co", true},
      {u"Haus am See", true},
      {u"Mustermann,", true},
      {u"MÜLLER und SÖHNE", true},
      {u"Sonne - Mond", true},
      {u"Muster GmbH", false},
      {u"Dr. Muster", false},
      {u"ABC", false},
      {u"Muster-Handel", false},
      {u"Brx Muster", false},
      {u"Muster x", false},
      {u"", false},
      {u"Muster 12", false},
  };
  for (const Fall& f : faelle) EXPECT_EQ(sauber(f.text), f.sauber) << u8(f.text);
}

TEST(PageSeparationSender, EditDistanceInUtf16Units) {
  struct Fall {
    std::u16string_view a, b;
    int abstand;
  };
  // The last row shows the unit of counting: the letter outside the basic plane is a surrogate
  // pair, so turning it into `U` takes one substitution and one deletion, 2 in all. `kitten` to
  // `sitting` is two substitutions and one insertion, 3.
  const Fall faelle[] = {
      {u"kaufland", u"kauflamd", 1}, {u"", u"abc", 3}, {u"abc", u"", 3}, {u"rewe", u"rewe", 0},
      {u"kitten", u"sitting", 3},    {u"ä", u"a", 1},  {u"𝔘", u"U", 2},
  };
  for (const Fall& f : faelle) {
    // Both directions are checked because the distance must be symmetric; the rows with an empty
    // text thus cover insertion and deletion alike.
    EXPECT_EQ(abstand(f.a, f.b), f.abstand) << u8(f.a) << " / " << u8(f.b);
    EXPECT_EQ(abstand(f.b, f.a), f.abstand) << u8(f.b) << " / " << u8(f.a);
  }
}

TEST(PageSeparationSender, CandidatesAndTheirValues) {
  struct Fall {
    const char* was;
    Zeilen zeilen;
    std::u16string_view name;
    std::optional<double> wert;
  };
  // A page of 15 lines: the misread name on top, twelve filler lines, then the correct brand twice
  // near the end. `Kauflamd` is one substitution away from `Kaufland`.
  Zeilen kauflamd = {u"Kauflamd GmbH"};
  for (int i = 0; i < 12; ++i)
    kauflamd.push_back(u"Milch " + jsFromUtf8(std::to_string(i)) + u",19");
  kauflamd.push_back(u"Kaufland Filiale 123");
  kauflamd.push_back(u"Danke für Ihren Einkauf bei Kaufland");
  // The expected values follow from the place in the page: a legal form gives 6 in line one, 5.8
  // in line two and 5.6 in line three. A domain that agrees adds 3, so the brand rises from 7 to
  // 10 and the legal form from 6 to 9. The misread brand is lifted to 6.1, just above the 6 of the
  // misread name. An empty value means that the name must not appear among the candidates.
  const Fall faelle[] = {
      {"legal form in the first line",
       {u"Muster Handel GmbH · Hauptstraße 5 · Berlin"},
       u"Muster Handel GmbH",
       6},
      {"legal form in the third line",
       {u"Brief", u"Seite 1", u"Muster Handel GmbH"},
       u"Muster Handel GmbH",
       5.6},
      {"register footer",
       {u"Geschäftsführer: A. Muster · Amtsgericht Berlin HRB 1234"},
       u"A. Muster",
       std::nullopt},
      {"register footer after one part",
       {u"Muster GmbH · Geschäftsführer: A. Muster · Amtsgericht Berlin HRB 1234"},
       u"Muster GmbH",
       std::nullopt},
      {"register footer after an address",
       {u"Muster GmbH · Hauptstr. 5 · 10115 Berlin · Amtsgericht Berlin HRB 1234"},
       u"Muster GmbH",
       6},
      {"bare legal form takes the line above",
       {u"Muster", u"GmbH & Co. KG"},
       u"Muster GmbH & Co. KG",
       5.8},
      {"bank line",
       {u"Commerzbank AG IBAN DE02 1203 0000 0000 2020 51"},
       u"Commerzbank AG",
       std::nullopt},
      {"payment provider", {u"Sumup Payments Ltd."}, u"Sumup Payments Ltd.", 0.5},
      {"fraction", {u"Muster 1/2 GmbH"}, u"Muster 1/2 GmbH", std::nullopt},
      {"too many words",
       {u"Verein der Freunde und Förderer des Museums e.V."},
       u"Verein der Freunde und Förderer des Museums e.V.",
       std::nullopt},
      {"legal form in parentheses", {u"Muster (GmbH)"}, u"Muster (GmbH)", std::nullopt},
      {"misread brand lifts the brand", kauflamd, u"Kaufland", 6.1},
      {"misread name keeps its value", kauflamd, u"Kauflamd GmbH", 6},
      {"brand with domain bonus",
       {u"REWE Markt GmbH", u"Musterstraße 1", u"12345 Musterstadt", u"www.rewe.de"},
       u"REWE",
       10},
      {"legal form with domain bonus",
       {u"REWE Markt GmbH", u"Musterstraße 1", u"12345 Musterstadt", u"www.rewe.de"},
       u"REWE Markt GmbH",
       9},
      {"domain candidate",
       {u"REWE Markt GmbH", u"Musterstraße 1", u"12345 Musterstadt", u"www.rewe.de"},
       u"rewe",
       2},
      {"mail services are no domains",
       {u"service@paypal.de", u"info@gmail.com", u"www.muster-shop.de"},
       u"paypal",
       std::nullopt},
      {"shop domain",
       {u"service@paypal.de", u"info@gmail.com", u"www.muster-shop.de"},
       u"muster-shop",
       2},
      {"first segment", {u"Bäckerei Sonnenschein | Hauptstraße 5"}, u"Bäckerei Sonnenschein", 1},
      {"first segment of a payment provider", {u"sumup kasse"}, u"sumup kasse", 0.5},
      {"country skipped", {u"Deutschland", u"Bäckerei Sonne"}, u"Bäckerei Sonne", 1},
      {"sentence skipped", {u"Vielen Dank.", u"Bäckerei Sonne"}, u"Bäckerei Sonne", 1},
      {"sentence not taken", {u"Vielen Dank.", u"Bäckerei Sonne"}, u"Vielen Dank.", std::nullopt},
      {"five words are too many",
       {u"Die Bäckerei am Alten Markt"},
       u"Die Bäckerei am Alten Markt",
       std::nullopt},
      {"brand in the head", {u"ALDI SÜD", u"Vielen Dank"}, u"ALDI", 7},
  };
  for (const Fall& f : faelle) {
    // The doubles are compared exactly, without a tolerance. Changing the order of additions in
    // the scoring can alter the last bit of values such as 5.6 or 6.1 and fail a row.
    EXPECT_EQ(wertVon(kandidaten(f.zeilen, {}), f.name), f.wert) << f.was;
  }
}

TEST(PageSeparationSender, SenderOfAPage) {
  struct Fall {
    const char* was;
    Zeilen zeilen;
    Zeilen eigene;
    std::optional<std::u16string> absender;
  };
  // Same layout as in the candidate test, now for the final choice: the corrected brand with 6.1
  // must win over `Kauflamd GmbH` with 6.
  Zeilen kauflamd = {u"Kauflamd GmbH"};
  for (int i = 0; i < 12; ++i) kauflamd.push_back(u"Milch 1," + jsFromUtf8(std::to_string(i)));
  kauflamd.push_back(u"Kaufland Filiale 123");
  kauflamd.push_back(u"Danke für Ihren Einkauf bei Kaufland");
  // Rows with own names show that one whole-word hit rejects the entire candidate: `Firma` removes
  // `Meine Firma GmbH`, `Firm` does not. Own names are literal text: read as a pattern, `.*` would
  // reject every sender and `(GmbH` would not compile. In the forwarded mails the `Von:` or
  // `From:` line does not win, so the answer comes from the scored candidates, in the first case
  // the domain `muster`.
  const Fall faelle[] = {
      {"mail header",
       {u"Von: Max Mustermann <max@muster-mail.de>", u"Betreff: Angebot", u"Muster Handel GmbH"},
       {},
       u"Max Mustermann"},
      {"mail header without label", {u"Max Mustermann <max@muster.de>"}, {}, u"Max Mustermann"},
      {"mail header of the user",
       {u"Von: Meine Firma <info@meine-firma.de>", u"Muster Handel GmbH"},
       {u"Meine Firma"},
       u"Muster Handel GmbH"},
      {"forwarded mail",
       {u"WG: Angebot", u"Von: Max Mustermann <max@muster.de>", u"Sehr geehrte Damen und Herren,"},
       {},
       u"muster"},
      {"forwarded mail, Fwd",
       {u"Fwd: Angebot", u"From: Max Mustermann <max@muster.de>", u"Muster Handel GmbH"},
       {},
       u"Muster Handel GmbH"},
      {"mail-client header line dropped",
       {u"Posteingang - Max Mustermann <max@muster.de>", u"Bäckerei Sonne"},
       {},
       u"Bäckerei Sonne"},
      {"legal form", {u"Muster Handel GmbH · Hauptstraße 5 · Berlin"}, {}, u"Muster Handel GmbH"},
      {"legal form over two lines", {u"Muster", u"GmbH & Co. KG"}, {}, u"Muster GmbH & Co. KG"},
      {"brand beats legal form with domain",
       {u"REWE Markt GmbH", u"Musterstraße 1", u"12345 Musterstadt", u"www.rewe.de"},
       {},
       u"REWE"},
      {"misread brand", kauflamd, {}, u"Kaufland"},
      {"own company and recipient only",
       {u"Meine Firma GmbH", u"Praxis Dr. Muster", u"Musterweg 3", u"12345 Musterstadt"},
       {u"Meine Firma GmbH"},
       std::nullopt},
      {"own company skipped",
       {u"Meine Firma GmbH", u"Muster Handel GmbH"},
       {u"  meine firma gmbh  "},
       u"Muster Handel GmbH"},
      {"own name as a whole word",
       {u"Meine Firma GmbH", u"Muster Handel GmbH"},
       {u"Firma"},
       u"Muster Handel GmbH"},
      {"own name inside a word is no match",
       {u"Meine Firma GmbH", u"Muster Handel GmbH"},
       {u"Firm"},
       u"Meine Firma GmbH"},
      {"own name with pattern characters",
       {u"Werkstatt A+B GmbH", u"Beispiel Handel GmbH"},
       {u"Werkstatt A+B GmbH"},
       u"Beispiel Handel GmbH"},
      {"own name pattern characters are literal",
       {u"Werkstatt AAB GmbH", u"Beispiel Handel GmbH"},
       {u"Werkstatt A+B GmbH"},
       u"Werkstatt AAB GmbH"},
      {"odd own names",
       {u"Werkstatt A+B GmbH", u"Beispiel Handel GmbH"},
       {u"A+B (GmbH)", u"[x]", u"\\", u"", u"  ", u"ab", u"(GmbH", u"$1", u"a|b", u".*", u"\\Q",
        u"\\E)", u"\\p{L}", u"(?i)x", u"#x", u"\\d+", u"{2,}", u"^$"},
       u"Werkstatt A+B GmbH"},
      {"own name with a backslash",
       {u"Werkstatt \\d+ GmbH", u"Beispiel Handel GmbH"},
       {u"Werkstatt \\d+ GmbH"},
       u"Beispiel Handel GmbH"},
      {"own name with brackets",
       {u"[Muster] Handel GmbH", u"Beispiel Handel GmbH"},
       {u"[Muster]"},
       u"Beispiel Handel GmbH"},
      {"stamps removed",
       {u"EINGEGANGEN AM 12.03.2024", u"ERLEDIGT", u"Bäckerei Sonne"},
       {},
       u"Bäckerei Sonne"},
      {"nothing to read", {u"12,00", u"", u"---"}, {}, std::nullopt},
      {"no lines", {}, {}, std::nullopt},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(leseAbsender(f.zeilen, f.eigene), f.absender) << f.was;
  }
}

TEST(PageSeparationSender, HugeAndDegenerateInput) {
  // The long run of dots must neither become the sender nor keep the line after it from being
  // read.
  const std::u16string punkte(10000, u'.');
  EXPECT_EQ(leseAbsender({punkte, u"Muster Handel GmbH"}, {u"A+B (GmbH)"}), u"Muster Handel GmbH");

  // Each round adds 35 units, so the loop ends after 2858 rounds with one line of 100030 units.
  // Only the presence of a sender is asserted, not which one.
  std::u16string lang;
  while (lang.size() < 100000) lang += u"Muster Handel GmbH   www.muster.de ";
  EXPECT_TRUE(leseAbsender({lang}, {}).has_value());

  // Unpaired surrogates in own names and lines.
  const std::u16string halb(1, char16_t(0xD800));
  EXPECT_EQ(leseAbsender({halb + u"Muster" + halb, u"Beispiel Handel GmbH"},
                         {halb + u"abc", u"abc" + halb}),
            u"Beispiel Handel GmbH");

  // The sender stands in the first of 3001 lines and must survive the rest. The own name is a
  // single backslash, below the minimum of 3 units, and is therefore ignored.
  Zeilen seite = {u"Muster Handel GmbH"};
  for (int i = 0; i < 3000; ++i) seite.push_back(u"Artikel " + jsFromUtf8(std::to_string(i)));
  EXPECT_EQ(leseAbsender(seite, {u"\\"}), u"Muster Handel GmbH");
}

}  // namespace
}  // namespace pendro::PageSeparationSender
