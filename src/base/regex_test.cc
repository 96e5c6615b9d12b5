/*
 * Searches text where bytes, UTF-16 units and characters differ in number and checks that offsets
 * count bytes of the text as given; options, empty matches, escaping and runaway patterns follow.
 */
#include "base/regex.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

TEST(Regex, FindsWithGroupsAndByteOffsets) {
  Regex re("(\\d+),(\\d{2})\\s*(?<cur>€|EUR)?");
  ASSERT_TRUE(re.valid()) << re.error();
  auto m = re.find("Summe: 12,50 € und 3,00");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(), "12,50 €");
  EXPECT_EQ(m->str(1), "12");
  EXPECT_EQ(m->begin(), 7u);
  EXPECT_EQ(m->end(), 7u + 9u);  // "12,50 " + 3 bytes of €
  EXPECT_EQ(m->str(re.groupIndex("cur")), "€");

  auto all = re.findAll("Summe: 12,50 € und 3,00");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[1].has(3));
  EXPECT_EQ(all[1].begin(), std::string("Summe: 12,50 € und ").size());
}

TEST(Regex, OffsetsStayRightAfterNonAsciiText) {
  Regex re("\\p{L}+");
  auto all = re.findAll("Äpfel 😀 Größe");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].str(), "Größe");
  std::string s = "Äpfel 😀 Größe";
  // The word starts at UTF-16 index 9 but byte 12: Ä takes 2 bytes for 1 unit, the emoji 4 for 2.
  EXPECT_EQ(s.substr(all[1].begin(), all[1].end() - all[1].begin()), "Größe");
}

TEST(Regex, TextThatIsNoUtf8IsSearchedWithReplacementCharacters) {
  // Latin-1 bytes, a cut-off character at the end, a lone continuation byte.
  const std::string latin1 = "M\xFCller GmbH & S\xF6hne GmbH \xE2\x82";
  Regex legalForm("\\bGmbH\\b");
  auto all = legalForm.findAll(latin1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].begin(), 7u);
  EXPECT_EQ(latin1.substr(all[1].begin(), all[1].end() - all[1].begin()), "GmbH");
  EXPECT_EQ(legalForm.replaceAll(latin1, "AG"), "M\xFCller AG & S\xF6hne AG \xE2\x82");
  auto word = Regex("(?<first>\\S+) (\\p{L}+)").find(latin1);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->str(1), "M\uFFFDller");
  // The group text is 8 bytes long, as U+FFFD takes 3, but the offset counts the single byte FC of
  // the input: 6.
  EXPECT_EQ(word->groups[1].end, 6u);
  for (const auto& m : Regex("\\S+").findAll("\x80"
                                             "a\xFF\xC3")) {
    EXPECT_LE(m.end(), 4u);
  }
  EXPECT_EQ(Regex("l+").find(latin1, 3)->begin(), 3u);
  EXPECT_TRUE(Regex("^M.ller").search(latin1));
}

TEST(Regex, OptionsLookBehindAndEmptyMatches) {
  EXPECT_TRUE(Regex("rechnung", Regex::kCaseInsensitive).search("RECHNUNG Nr"));
  EXPECT_FALSE(Regex("rechnung").search("RECHNUNG"));
  EXPECT_EQ(Regex("^b", Regex::kMultiline).findAll("a\nb\nb").size(), 2u);
  // Only 45 stands alone: 12 has a digit after it and 23 one before it.
  EXPECT_EQ(Regex("(?<!\\d)\\d{2}(?!\\d)").findAll("123 45 6").size(), 1u);
  // Empty matches are found at 0, 1 and 2, the end of the text included.
  EXPECT_EQ(Regex("x*").findAll("ab").size(), 3u);
  EXPECT_FALSE(Regex("(").valid());
}

TEST(Regex, ReplaceIsLiteralAndEscapeQuotesEverything) {
  Regex re("\\s+");
  EXPECT_EQ(re.replaceAll("a  b\tc", "$1\\"), "a$1\\b$1\\c");
  // The \E in a\Eb would close the quoting early, so escape() turns the text into \Qa\E\\E\Qb\E.
  for (std::string lit : {"A+B (GmbH)", "[x]", "\\", "a\\Eb", "$^.*"}) {
    Regex exact(Regex::escape(lit));
    ASSERT_TRUE(exact.valid()) << lit;
    EXPECT_TRUE(exact.fullMatch(lit)) << lit;
  }
}

TEST(Regex, CatastrophicPatternGivesUpInsteadOfHanging) {
  Regex re("(a+)+$");
  std::string s(5000, 'a');
  s += '!';
  // The ! keeps $ from matching, so the nested repeats try ever more ways to split the run until
  // the match is cut off, which counts as none.
  EXPECT_FALSE(re.search(s));
}

}  // namespace
}  // namespace pendro
