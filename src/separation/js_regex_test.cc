/*
 * Exercises JSRegex, a regular expression class that keeps JavaScript's meaning on another engine,
 * together with the trim, slice and UTF-8 helpers declared beside it. The tests start with the
 * rewriting of pattern text and the flags, then run compiled patterns through test, exec,
 * matchAll, split and replace. After that come the helpers, malformed UTF-16, a pattern that
 * backtracks without bound, and use of one object from several threads. Positions and lengths are
 * expected in UTF-16 units throughout. Table rows build their own JSRegex, so rows share no state.
 */
#include "separation/js_regex.h"

#include <gtest/gtest.h>

#include <thread>

namespace pendro {
namespace {

using S = std::u16string;

// The views point at string literals, so a row may be copied or kept without owning its text.
struct TranslateCase {
  std::u16string_view pattern;
  bool multiline;
  std::u16string_view expected;
};

TEST(JSRegexTranslate, RewritesDialectDifferences) {
  // Inside a set a shorthand is spliced in without brackets of its own, so [\d.,] becomes [0-9.,],
  // while \D has to nest as [^0-9]. A $ without the multiline flag becomes "no character follows",
  // because many engines let $ match before a final newline. Characters that are plain in a
  // JavaScript set but may be set syntax elsewhere gain a backslash. Unfinished input such as \p{L
  // or a trailing backslash comes back unchanged.
  const TranslateCase cases[] = {
      {u"\\d+", false, u"[0-9]+"},
      {u"[\\d.,]", false, u"[0-9.,]"},
      {u"\\D", false, u"[^0-9]"},
      {u"[\\D]", false, u"[[^0-9]]"},
      {u"\\w", false, u"[A-Za-z0-9_]"},
      {u"[\\w-]", false, u"[A-Za-z0-9_-]"},
      {u"\\W", false, u"[^A-Za-z0-9_]"},
      {u"[^\\s\\d]", false, u"[^\\s0-9]"},
      {u"[\\b]", false, u"[\\x08]"},
      {u"a\\bb", false,
       u"a(?:(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_]))b"},
      {u"\\B", false, u"(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))"},
      {u"[\\B]", false,
       u"[(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))]"},
      {u"\\p{L}\\P{Lu}+", false, u"\\p{L}\\P{Lu}+"},
      {u"[\\p{L}\\d]", false, u"[\\p{L}0-9]"},
      {u"\\p{L", false, u"\\p{L"},
      {u"\\s\\S\\.\\/\\-\\(\\n", false, u"\\s\\S\\.\\/\\-\\(\\n"},
      {u"[$]", false, u"[\\$]"},
      {u"[{}&]", false, u"[\\{\\}\\&]"},
      {u"[a[b]", false, u"[a\\[b]"},
      {u"[^$]$", false, u"[^\\$](?![\\s\\S])"},
      {u"abc$", false, u"abc(?![\\s\\S])"},
      {u"abc$", true, u"abc$"},
      {u"a{2}", false, u"a{2}"},
      {u"(?<!\\d)x", false, u"(?<![0-9])x"},
      {u"ab\\", false, u"ab\\"},
      {u"[ä\\]ß]ü😀", false, u"[ä\\]ß]ü😀"},
      {u"\\😀", false, u"\\😀"},
      {u"", false, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSRegex::translate(c.pattern, c.multiline), S(c.expected)) << jsToUtf8(c.pattern);
  }
}

TEST(JSRegex, FlagsAndSource) {
  // source() keeps the caller's text, while translated() shows the rewritten form. The multiline
  // object below has no check on translated(), since the table above already covers $ with that
  // flag.
  const JSRegex r(u"a$", "giu");
  EXPECT_TRUE(r.global());
  EXPECT_TRUE(r.ignoreCase());
  EXPECT_FALSE(r.multiline());
  EXPECT_EQ(r.source(), u"a$");
  EXPECT_EQ(r.translated(), u"a(?![\\s\\S])");
  const JSRegex m(u"a$", "m");
  EXPECT_FALSE(m.global());
  EXPECT_FALSE(m.ignoreCase());
  EXPECT_TRUE(m.multiline());
}

// A pattern may match anywhere in the text, so rows that judge the whole text carry ^ and $
// themselves.
struct TestCase {
  std::u16string_view pattern;
  std::string_view flags;
  std::u16string_view text;
  bool matches;
};

TEST(JSRegex, KeepsJavaScriptMeaning) {
  // Umlauts are not word characters here, which decides the boundary rows: in "für" a boundary
  // lies between f and ü, so \bü matches and \Bü does not. The i flag must not widen the ASCII
  // classes either, so [\w] still refuses Ä.
  const TestCase cases[] = {
      // ASCII-only digit and word classes.
      {u"^\\d$", "", u"5", true},
      {u"\\d", "", u"٣", false},   // Arabic-Indic three
      {u"\\d", "", u"３", false},  // full-width three
      {u"\\w", "", u"ä", false},
      {u"\\w", "", u"ß", false},
      {u"[\\w]", "i", u"Ä", false},
      {u"\\W", "", u"ä", true},
      // ASCII word boundary.
      {u"\\bseite\\b", "i", u"Seite 2", true},
      {u"\\bseite\\b", "i", u"seiten", false},
      {u"f\\b", "", u"für", true},
      {u"\\bü", "", u"für", true},
      {u"\\Bü", "", u"für", false},
      {u"ü\\b", "", u"für", true},
      // Literal set characters.
      {u"^[$]$", "", u"$", true},
      {u"^[{}&]+$", "", u"{&}", true},
      {u"^[{}&]+$", "", u"a", false},
      {u"^[\\d.,]+$", "", u"1.234,5", true},
      {u"^[\\d.,]+$", "", u"1 234", false},
      {u"^[\\w-]+$", "", u"a_B-9", true},
      {u"^[^\\s\\d]+$", "", u"abc", true},
      {u"^[^\\s\\d]+$", "", u"ab1", false},
      {u"[\\b]", "", u"a\bb", true},
      {u"[\\b]", "", u"ab", false},
      // End of input.
      {u"abc$", "", u"abc\n", false},
      {u"abc$", "", u"abc", true},
      {u"abc$", "m", u"abc\n", true},
      {u"^b", "", u"a\nb", false},
      {u"^b", "m", u"a\nb", true},
      // Property classes pass through.
      {u"^\\p{L}+$", "u", u"Grüße", true},
      {u"(?<![\\p{L}])seite", "i", u"Zwischenseite", false},
      // Case-insensitive flag.
      {u"summe", "i", u"SUMME", true},
      {u"summe", "", u"SUMME", false},
  };
  for (const auto& c : cases) {
    const JSRegex r(c.pattern, c.flags);
    EXPECT_EQ(r.test(c.text), c.matches)
        << jsToUtf8(c.pattern) << " /" << c.flags << " on '" << jsToUtf8(c.text) << "'";
  }
}

TEST(JSRegex, ExecGivesRangesAndGroupsInUtf16Units) {
  // The middle group is optional and stays out of the match on "12,50", which gives a case for a
  // group that took no part.
  const JSRegex r(u"(\\d+)(x)?(,\\d{2})", "");
  const auto m = r.exec(u"😀 Größe 12,50 und 3,00");
  // ASSERT ends the test here, because the lines below dereference the optional.
  ASSERT_TRUE(m.has_value());
  // The emoji counts as two units, the umlaut and ß as one each.
  EXPECT_EQ(m->range, (JSRange{9, 5}));
  // The emoji fills units 0 and 1, a space 2, "Größe" 3 to 7 and a space 8, so the match starts at
  // 9. end() is exclusive: 9 + 5 = 14.
  EXPECT_EQ(m->index(), 9);
  EXPECT_EQ(m->end(), 14);
  // Entry 0 is the whole match, followed by one entry for each of the three groups. A group that
  // took no part keeps its place, so later group numbers do not shift.
  ASSERT_EQ(m->groups.size(), 4u);
  EXPECT_EQ(m->groups[0], S(u"12,50"));
  EXPECT_EQ(m->groups[1], S(u"12"));
  // A skipped group is told apart from an empty one by the missing value, by has() and by location
  // -1. group() alone cannot tell them apart, as it gives empty text.
  EXPECT_FALSE(m->groups[2].has_value());
  EXPECT_FALSE(m->has(2));
  EXPECT_EQ(m->group(2), u"");
  EXPECT_EQ(m->groups[3], S(u",50"));
  EXPECT_EQ(m->groupRanges[2].location, -1);
  EXPECT_EQ(m->groupRanges[3], (JSRange{11, 3}));
  EXPECT_FALSE(r.exec(u"keine Zahl").has_value());
}

TEST(JSRegex, TestAndExecIgnoreGlobalState) {
  // In JavaScript a global expression remembers lastIndex, so a second test on "a" would fail.
  // Here repeated calls must give the same answer.
  const JSRegex r(u"a", "g");
  EXPECT_TRUE(r.test(u"a"));
  EXPECT_TRUE(r.test(u"a"));
  EXPECT_EQ(r.exec(u"ba")->index(), 1);
  EXPECT_EQ(r.exec(u"ba")->index(), 1);
}

TEST(JSRegex, MatchAllFindsNonOverlappingMatchesWithoutG) {
  // The search resumes where the last match ended: 12, then 34, then the lone 5 is passed over and
  // 67 is found at index 6. JavaScript's matchAll would throw without the g flag.
  const JSRegex r(u"\\d{2}", "");
  const auto all = r.matchAll(u"12345 67");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].group(0), u"12");
  EXPECT_EQ(all[1].group(0), u"34");
  EXPECT_EQ(all[2].group(0), u"67");
  EXPECT_EQ(all[2].index(), 6);
  EXPECT_TRUE(r.matchAll(u"").empty());
  // Empty matches advance and do not loop.
  EXPECT_EQ(JSRegex(u"x*", "g").matchAll(u"ab").size(), 3u);
}

// The pieces include empty ones, which appear between adjacent separators and at the ends of the
// text.
struct SplitCase {
  std::u16string_view pattern;
  std::u16string_view text;
  std::vector<S> pieces;
};

TEST(JSRegex, Split) {
  // Two spaces in "a  b" are two matches and so give three pieces, the middle one empty. Empty
  // text gives one empty piece, not an empty list. JavaScript itself would insert the group's text
  // and would split "ab" at the empty match of x*.
  const SplitCase cases[] = {
      {u"\\s", u"a  b", {u"a", u"", u"b"}},
      {u"\\s", u"", {u""}},
      {u"\\s+", u" a b ", {u"", u"a", u"b", u""}},
      {u"x", u"abc", {u"abc"}},
      {u"(,)", u"a,b", {u"a", u"b"}},  // groups are not inserted
      {u"x*", u"ab", {u"ab"}},         // empty matches do not split
      {u"x*", u"axxb", {u"a", u"b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSRegex(c.pattern, "").split(c.text), c.pieces)
        << jsToUtf8(c.pattern) << " on '" << jsToUtf8(c.text) << "'";
  }
  // The no-break space and the tab separate just as a plain space does.
  EXPECT_EQ(jsWhitespace().split(u"Seite\u00a02\tvon 3"),
            (std::vector<S>{u"Seite", u"2", u"von", u"3"}));
}

TEST(JSRegex, ReplaceIsLiteralAndHonoursGlobal) {
  // Without g only the first match is replaced. The replacement is inserted as it stands, so $1
  // and a backslash have no special meaning, unlike in JavaScript's replace. An empty match, as at
  // ^, inserts the text without removing anything.
  EXPECT_EQ(JSRegex(u"a", "").replace(u"banana", u"o"), u"bonana");
  EXPECT_EQ(JSRegex(u"a", "g").replace(u"banana", u"o"), u"bonono");
  EXPECT_EQ(JSRegex(u"(a)", "g").replace(u"banana", u"$1"), u"b$1n$1n$1");
  EXPECT_EQ(JSRegex(u"n", "g").replace(u"banana", u"\\"), u"ba\\a\\a");
  EXPECT_EQ(JSRegex(u"x", "g").replace(u"banana", u"o"), u"banana");
  EXPECT_EQ(JSRegex(u"^", "").replace(u"ab", u"-"), u"-ab");
}

TEST(JSRegex, EscapedPatternMatchesLiterally) {
  // The name is full of pattern syntax, including a backslash followed by d, which has to match as
  // those two characters.
  const S name = u"A.B (Köln) $1 [x]+? a\\d/c|{2}^-";
  S pattern = u"^";
  pattern.append(JSRegex::escapedPattern(name)).append(u"$");
  const JSRegex r(pattern, "iu");
  EXPECT_TRUE(r.test(name));
  // An unescaped dot would accept the x, so this line proves that the escaping took effect.
  EXPECT_FALSE(r.test(u"AxB (Köln) $1 [x]+? a\\d/c|{2}^-"));
}

TEST(JSRegex, SharedWhitespacePattern) {
  EXPECT_EQ(jsWhitespace().source(), u"\\s+");
  EXPECT_FALSE(jsWhitespace().global());
  EXPECT_TRUE(jsWhitespace().test(u"\u202f"));
}

TEST(JSRegexHelpers, TrimStart) {
  // Only the start is trimmed, so the trailing space stays. Line separators and no-break spaces
  // count as white space.
  EXPECT_EQ(jsTrimStart(u" \t\n\u00a0\u2028abc "), u"abc ");
  EXPECT_EQ(jsTrimStart(u" \r\n "), u"");
  EXPECT_EQ(jsTrimStart(u""), u"");
  EXPECT_EQ(jsTrimStart(u"\u200bx"), u"\u200bx");  // zero-width space is no white space
  EXPECT_EQ(jsTrimEnd(u" abc \u3000\n"), u" abc");
  EXPECT_EQ(jsTrim(u"\u0085 abc\u2009"), u"abc");
}

TEST(JSRegexHelpers, SliceStrings) {
  // A negative position counts from the end, so -3 of five units starts at 2. Positions outside
  // the text are clamped to it, and a start at or behind the end gives empty text.
  EXPECT_EQ(jsSlice(u"Seite", -3), u"ite");
  EXPECT_EQ(jsSlice(u"Seite", 2, 1), u"");
  EXPECT_EQ(jsSlice(u"Seite", 0, 100), u"Seite");
  EXPECT_EQ(jsSlice(u"Seite", -100, 2), u"Se");
  EXPECT_EQ(jsSlice(u"Seite", 1, -1), u"eit");
  EXPECT_EQ(jsSlice(u"Seite", 9), u"");
  EXPECT_EQ(jsSlice(u"a😀b", 1, 3), u"😀");  // UTF-16 units
}

TEST(JSRegexHelpers, SliceArrays) {
  // The array form follows the same rules: -10 is clamped to 0 and -4 becomes 1, which leaves the
  // first element.
  const std::vector<int> v{1, 2, 3, 4, 5};
  EXPECT_EQ(jsSlice(v, -2), (std::vector<int>{4, 5}));
  EXPECT_EQ(jsSlice(v, 1, 3), (std::vector<int>{2, 3}));
  EXPECT_EQ(jsSlice(v, 3, 1), (std::vector<int>{}));
  EXPECT_EQ(jsSlice(v, -10, -4), (std::vector<int>{1}));
  EXPECT_EQ(jsSlice(std::vector<S>{}, 0, 5), (std::vector<S>{}));
}

TEST(JSRegexHelpers, Utf8Conversion) {
  EXPECT_EQ(jsFromUtf8("Grüße 😀"), u"Grüße 😀");
  EXPECT_EQ(jsToUtf8(u"Grüße 😀"), "Grüße 😀");
  // Invalid UTF-8 and encoded surrogates become replacement characters.
  EXPECT_EQ(jsFromUtf8("a\xff"
                       "b"),
            u"a\ufffdb");
  // These bytes encode the surrogate U+D800. The check only demands that no such unit gets
  // through, not how many replacement characters stand in for it.
  EXPECT_EQ(jsFromUtf8("\xed\xa0\x80").find(u'\xd800'), S::npos);
  // An unpaired surrogate becomes a replacement character.
  const S lone{u'a', static_cast<char16_t>(0xD800), u'b'};
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
  EXPECT_EQ(jsToUtf8(lone),
            "a\xef\xbf\xbd"
            "b");
}

TEST(JSRegexBadInput, UnpairedSurrogatesAreHarmless) {
  // A low surrogate at the start and a high one at the end cannot form a pair, yet both must count
  // as one unit for the match to lie at 1.
  const S lone{static_cast<char16_t>(0xDC00), u'1', u'2', static_cast<char16_t>(0xD800)};
  const JSRegex r(u"\\d+", "g");
  const auto all = r.matchAll(lone);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].range, (JSRange{1, 2}));
  EXPECT_EQ(jsTrimStart(lone), lone);
  EXPECT_EQ(jsWhitespace().split(lone).size(), 1u);
}

TEST(JSRegexBadInput, CatastrophicBacktrackingStopsAsNoMatch) {
  // Exponential on a backtracking engine; the work budget ends it.
  const JSRegex r(u"^(a+)+$", "");
  // The final ! makes the match fail after the nested repeats could divide 40 letters in 2^39
  // ways. A stopped search looks to the caller like a failed one: false, no matches, or unchanged
  // text.
  const S text = S(40, u'a') + u"!";
  EXPECT_FALSE(r.test(text));
  EXPECT_TRUE(r.matchAll(text).empty());
  EXPECT_EQ(r.replace(text, u"x"), text);
  // The matcher is reusable afterwards.
  EXPECT_TRUE(r.test(u"aaa"));
}

TEST(JSRegex, SharedAcrossThreads) {
  // One const object serves the four threads, without a lock around it.
  const JSRegex r(u"(\\d+),(\\d{2})", "g");
  std::vector<std::thread> threads;
  std::vector<int> counts(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run. Each thread writes
    // only its own entry of counts.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        counts[t] += static_cast<int>(r.matchAll(u"1,23 und 4,56").size());
    });
  }
  // Joining comes before the counts are read, and a thread still joinable when destroyed would end
  // the program. Each thread finds 2 matches 500 times, hence 1000.
  for (auto& th : threads) th.join();
  for (int c : counts) EXPECT_EQ(c, 1000);
}

}  // namespace
}  // namespace pendro
