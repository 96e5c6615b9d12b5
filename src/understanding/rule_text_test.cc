/*
 * Checks the text helpers against fixed examples and against slower or more general ways to the
 * same result. Lowercasing is compared with the full mapping of text::lower, and the substring
 * index with the plain scan of occurrences, first on chosen needles and then on random texts. A
 * change to either side of such a pair must keep both in agreement.
 */
#include "understanding/rule_text.h"

#include <gtest/gtest.h>

#include <random>

#include "base/text.h"

namespace pendro::ruletext {
namespace {

using Views = std::vector<std::string_view>;

TEST(RuleText, SplitLines) {
  const std::pair<std::string_view, Views> cases[] = {
      {"a\nb", Views{"a", "b"}},
      {"a\r\nb\rc", Views{"a", "b", "c"}},
      {"a\n\nb\n", Views{"a", "", "b", ""}},
      {"a\u2028b\u2029c\u0085d", Views{"a", "b", "c", "d"}},
      {"", Views{""}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(splitLines(text), expected) << text;
  // The text has four lines, the last one empty; the limit drops it and does not join it to 'c'.
  EXPECT_EQ(splitLines("a\nb\nc\n", 3), (Views{"a", "b", "c"}));
  EXPECT_EQ(splitLines("a\nb", 5), (Views{"a", "b"}));
  EXPECT_EQ(splitLines("a\nb", 0), Views{});
}

TEST(RuleText, TrimsAndWords) {
  EXPECT_EQ(trimBlanks(" \t a b \t"), "a b");
  EXPECT_EQ(trimBlanks("\n a \n"), "\n a \n");  // line breaks stay
  // The characters form a set, so their order does not matter.
  EXPECT_EQ(trimAscii("**-Rewe-##", "*#-"), "Rewe");
  // Quotes, comma, blank, ellipsis and no-break space are removed in one mixed run.
  EXPECT_EQ(trimSpaceAndPunctuation("„Zitat“, …\u00a0"), "Zitat");
  EXPECT_EQ(trimSpaceAndPunctuation("12,50 €"), "12,50 €");  // symbols are no punctuation
  EXPECT_EQ(trimSpaceAndPunctuation(".,;"), "");
  EXPECT_EQ(words("  a  bb c "), (Views{"a", "bb", "c"}));
  EXPECT_EQ(words(""), Views{});
}

TEST(RuleText, CaseAndCounts) {
  EXPECT_EQ(lower("ÄÖÜ Straße ABC"), "äöü straße abc");
  // The per-character path agrees with full case mapping, also where that
  // needs more than one character or context.
  for (std::string_view s : {"İstanbul", "ΟΔΟΣ ΟΔΟΣ", "ẞ ǅ Ω K", "Ünïcödé ÀÉÎÕÜ", "\xff A"}) {
    EXPECT_EQ(lower(s), text::lower(s)) << s;
  }
  EXPECT_EQ(upper("straße"), "STRASSE");
  EXPECT_EQ(capitalizeWords("REWE MARKT"), "Rewe Markt");
  EXPECT_EQ(capitalizeWords("BÄCKEREI ÖZTÜRK"), "Bäckerei Öztürk");
  EXPECT_EQ(uppercaseFirst("ärger"), "Ärger");
  EXPECT_EQ(uppercaseFirst(""), "");
  EXPECT_EQ(length("Größe €"), 7u);
  EXPECT_EQ(prefix("Größe", 3), "Grö");
  EXPECT_EQ(prefix("ab", 5), "ab");
  EXPECT_EQ(letterCount("a1 ß-€"), 2u);
  // An Arabic-Indic three is a decimal digit, while '½' below is a number of another category.
  EXPECT_TRUE(hasDecimalDigit("x٣"));
  EXPECT_FALSE(hasDecimalDigit("x½"));
  EXPECT_TRUE(startsUppercase("Ärger"));
  EXPECT_FALSE(startsUppercase("1A"));
  EXPECT_FALSE(startsUppercase(""));
}

TEST(RuleText, SubstringIndexCountsLikeAScan) {
  // Each 'aaaa' holds two separate 'aa', which makes four. The last needle is longer than the
  // text, and the one-byte and empty needles take the path without the index.
  const std::string text = "aaaa rechnung rechnungsnummer aaaa ä ää";
  const SubstringIndex index(text);
  const std::tuple<std::string_view, size_t, size_t> cases[] = {
      {"aa", SIZE_MAX, 4}, {"aa", 3, 3},        {"rechnung", SIZE_MAX, 2},
      {"nummer", 9, 1},    {"ää", SIZE_MAX, 1}, {"x", SIZE_MAX, 0},
      {"a", SIZE_MAX, 8},  {"", SIZE_MAX, 0},   {"aaaa rechnung rechnungsnummer aaaa ä äää", 1, 0},
  };
  for (const auto& [needle, limit, expected] : cases) {
    EXPECT_EQ(index.count(needle, limit), expected) << needle;
    EXPECT_EQ(occurrences(text, needle, limit), expected) << needle;
  }
  EXPECT_FALSE(SubstringIndex("").contains("ab"));
  EXPECT_TRUE(SubstringIndex("ab").contains("ab"));

  // Random texts over a small alphabet, where collisions and overlaps abound.
  std::mt19937 random(7);
  // The fixed seed makes every run test the same texts. Needles have 2 to 5 letters, so all of
  // them use the index, and the limit of 3 checks the early stop.
  for (int round = 0; round < 200; ++round) {
    std::string hay;
    for (int i = 0; i < 300; ++i) hay += "abc"[random() % 3];
    std::string needle;
    for (int i = 0, n = 2 + static_cast<int>(random() % 4); i < n; ++i)
      needle += "abc"[random() % 3];
    EXPECT_EQ(SubstringIndex(hay).count(needle, 3), occurrences(hay, needle, 3));
    EXPECT_EQ(SubstringIndex(hay).count(needle), occurrences(hay, needle));
  }
}

}  // namespace
}  // namespace pendro::ruletext
