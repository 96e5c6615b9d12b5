/*
 * Checks the reading of page counters from text, the conversion of their numbers and the verdict
 * on a running document. Tables hold the readings and verdicts, while separate tests cover UTF-8,
 * very long and malformed input. A last test runs the compiled patterns once.
 */
#include "separation/page_counter.h"

#include <gtest/gtest.h>

namespace pendro::PageCounter {
namespace {

struct ReadCase {
  std::u16string_view text;
  std::optional<Count> expected;
};

TEST(PageCounterRead, Readings) {
  const ReadCase cases[] = {
      {u"Seite 2 von 3", Count{2, 3}},
      {u"Page 1 of 2", Count{1, 2}},
      {u"page(s) 1 of 2", Count{1, 2}},
      {u"Seite: 1/3", Count{1, 3}},
      {u"SEITE 1 aus 4", Count{1, 4}},
      {u"Seite 1 0f 2", Count{1, 2}},
      {u"Seite 1 von l", Count{1, 1}},
      {u"Seite 1 von I", Count{1, 1}},
      {u"Seite 1 von i", std::nullopt},
      {u"Seite 1 von L", std::nullopt},
      {u"Zwischenseite 1 von 2", std::nullopt},
      {u"Übersicht-Seite 1 von 2", Count{1, 2}},
      {u"Seite 3 von 2", std::nullopt},
      {u"Seite 0 von 2", std::nullopt},
      {u"Seite 1 von 31", std::nullopt},
      {u"Seite 30 von 30", Count{30, 30}},
      {u"Seite 1 von 123", std::nullopt},
      {u"Seite 1 von 2\nText\nSeite 1 von 2", Count{1, 2}},
      {u"Seite 1 von 2\nSeite 2 von 2", std::nullopt},
      {u"Rate 2 von 12 fällig am 01.02.2024", std::nullopt},
      {u"Teilzahlung  2 von 6 12.03.2024", std::nullopt},
      {u"Ausdruck  2 von 3  12.03.2024", Count{2, 3}},
      {u"2 von 3 12.03.24", Count{2, 3}},
      {u"Stand 2 von 3 - 1.3.2024", Count{2, 3}},
      {u"2 von 3", Count{2, 3}},
      {u"Rechnung\n  2 von 3  \nSumme 12,00", Count{2, 3}},
      {u"Rechnung\n2 von 3 Artikeln\n", std::nullopt},
      {u"Seite 2 von 3\n2 von 3", Count{2, 3}},
      {u"Seite 1 von 3\n2 von 3", std::nullopt},
      {u"", std::nullopt},
      {u"Keine Seitenangabe", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), c.expected) << jsToUtf8(c.text);
  }
}

TEST(PageCounterRead, Utf8AndBadInput) {
  EXPECT_EQ(read(std::string_view("Seite 2 von 3")), (Count{2, 3}));
  // Broken bytes on both sides must not hide the counter between them.
  EXPECT_EQ(read(std::string_view("\xff\xfeSeite 2 von 3\xed\xa0\x80")), (Count{2, 3}));
  std::u16string lang;
  while (lang.size() < 100000) lang += u"Wort 12 von ";
  // Replaces 15 units by 15, so the single valid counter sits behind nearly 100,000 units of near
  // misses.
  lang.replace(lang.size() - 40, 15, u" Seite 2 von 3 ");
  EXPECT_EQ(read(lang), (Count{2, 3}));
  std::u16string ziffern;
  for (int i = 0; i < 25000; ++i) ziffern += u"1 ";
  // A long run of numbers without a counter has to end with no result.
  EXPECT_EQ(read(ziffern), std::nullopt);
  const std::u16string lone{u"Seite 1 von 2"};
  EXPECT_EQ(read(lone + static_cast<char16_t>(0xD800)), (Count{1, 2}));
}

TEST(PageCounterZahl, Values) {
  EXPECT_EQ(zahl(u"I"), 1);
  EXPECT_EQ(zahl(u"l"), 1);
  // The misread one is case-sensitive, so a small i is no number.
  EXPECT_EQ(zahl(u"i"), 0);
  EXPECT_EQ(zahl(u"07"), 7);
  EXPECT_EQ(zahl(u"30"), 30);
  EXPECT_EQ(zahl(u""), 0);
  EXPECT_EQ(zahl(u"x1"), 0);
}

struct VerdictCase {
  std::optional<Running> running;
  std::optional<Count> count;
  Verdict expected;
};

TEST(PageCounterVerdict, Verdicts) {
  // Running{2, {1, 2}} is complete, so even a page without a counter starts a new document.
  // Running{3, {2}} accepts page 1, since pages may arrive in any order, whereas a page number
  // already seen means a new document.
  const VerdictCase cases[] = {
      {std::nullopt, Count{1, 2}, Verdict::undecided},
      {Running{2, {1}}, Count{2, 2}, Verdict::continues},
      {Running{2, {1, 2}}, Count{2, 2}, Verdict::newDocument},
      {Running{2, {1, 2}}, std::nullopt, Verdict::newDocument},
      {Running{2, {1}}, Count{1, 2}, Verdict::newDocument},
      {Running{2, {1}}, Count{1, 3}, Verdict::newDocument},
      {Running{2, {1}}, std::nullopt, Verdict::undecided},
      {Running{3, {}}, Count{3, 3}, Verdict::continues},
      {Running{3, {2}}, Count{1, 3}, Verdict::continues},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(c.running, c.count), c.expected);
  }
}

TEST(PageCounterPatterns, AllCompile) {
  // The list is a copy, but its pointers lead to the shared patterns and stay valid.
  const auto all = patterns();
  EXPECT_EQ(all.size(), 3u);
  for (const auto& [name, regex] : all) {
    EXPECT_FALSE(regex->source().empty()) << name;
    regex->test(u"Seite 1 von 2");
  }
}

}  // namespace
}  // namespace pendro::PageCounter
