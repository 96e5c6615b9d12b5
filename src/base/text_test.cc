/*
 * Checks the UTF-8 helpers in two ways: against byte strings written out here, and against ICU's
 * own result worked out inside the test. The second way guards lower() and nfc(), which must match
 * ICU even where a character's result depends on its neighbours. A literal is split where the next
 * letter would otherwise be read as a further hex digit.
 */
#include "base/text.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>

namespace pendro::text {
namespace {

TEST(Text, NormalisationComposesAndFoldsCompatibilityForms) {
  EXPECT_EQ(nfc("A\xCC\x88rger"), "\xC3\x84rger");  // A + combining diaeresis
  EXPECT_EQ(nfkc("\xEF\xAC\x81le"), "file");        // ligature fi
  EXPECT_EQ(nfc("plain"), "plain");
}

TEST(Text, CaseMappingCoversUmlautsAndSharpS) {
  EXPECT_EQ(lower("\xC3\x84RGER GmbH"), "\xC3\xA4rger gmbh");
  // Full mapping can lengthen text: the one sharp s becomes two letters, so upper() cannot replace
  // character for character.
  EXPECT_EQ(upper("stra\xC3\x9F"
                  "e"),
            "STRASSE");
}

TEST(Text, TrimSplitJoin) {
  EXPECT_EQ(trim(" \t\n x y \xC2\xA0"), "x y");
  EXPECT_EQ(split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(join({"a", "b"}, ", "), "a, b");
  EXPECT_EQ(replaceAll("a.b.c", ".", "~"), "a~b~c");
}

TEST(Text, LengthsAndPrefixesCountCharactersNotBytes) {
  EXPECT_EQ(utf16Length("\xC3\xA4\xF0\x9F\x98\x80"), 3u);  // ä + emoji (surrogate pair)
  EXPECT_EQ(codePointCount("\xC3\xA4\xF0\x9F\x98\x80"), 2u);
  EXPECT_EQ(prefixCodePoints("\xC3\xA4"
                             "bc",
                             2),
            "\xC3\xA4"
            "b");
  EXPECT_TRUE(isValidUtf8("\xC3\xA4"));
  EXPECT_FALSE(isValidUtf8("\xC3"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // encoded surrogate
}

}  // namespace
}  // namespace pendro::text

namespace pendro::text {
namespace {

// The fast lower-casing must agree with ICU's full mapping everywhere.
TEST(Text, LowerAgreesWithIcuOnMixedScripts) {
  // Σ depends on its place: it becomes ς at the end of a word but σ when it stands alone. İ grows
  // into i plus a combining dot. Mapping single characters one to one would miss both.
  for (std::string s :
       {"Größe ÄÖÜ ẞ İstanbul", "ΟΔΥΣΣΕΥΣ Σ", "Ǆemal ǅ", "ＡＢＣ Ⅻ", "Ἀθῆναι ᾼ", "abc\xC3\x84"}) {
    icu::UnicodeString u = toUnicode(s);
    u.toLower(icu::Locale::getRoot());
    EXPECT_EQ(lower(s), toUtf8(u)) << s;
  }
}

// The same for every character of the first plane, a few beyond it, and
// bytes that are no UTF-8 (ICU puts U+FFFD in their place).
TEST(Text, LowerAgreesWithIcuForEveryCharacter) {
  auto icuLower = [](const icu::UnicodeString& u) {
    icu::UnicodeString lowered = u;
    lowered.toLower(icu::Locale::getRoot());
    return toUtf8(lowered);
  };
  for (UChar32 c = 1; c < 0x10000 + 0x500; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // The character stands inside a word and again at its end, so a rule that looks at the
    // neighbours is tried both ways, next to plain letters that a fast path may take in bulk.
    const icu::UnicodeString u =
        icu::UnicodeString("Ab") + icu::UnicodeString(c) + "CdEfGhIjK" + icu::UnicodeString(c);
    ASSERT_EQ(lower(toUtf8(u)), icuLower(u)) << "U+" << std::hex << c;
  }
  for (std::string bytes : {"ABC\xC3", "\xC3(ABC", "\xE2\x82QRS", "\xED\xA0\x80X",
                            "\xF4\x90\x80\x80", "\xC0\xAFQRSTUVWXYZ", "ABCDEFGHIJ\xFF"}) {
    // The expected value goes through toUnicode(), so lower() must also put in the same number of
    // U+FFFD.
    EXPECT_EQ(lower(bytes), icuLower(toUnicode(bytes))) << bytes;
  }
}

// The quick path of nfc() (text of characters that are composed wherever
// they stand) must give ICU's result for every character of the first
// plane, between letters, after a letter it might combine with, and
// before a combining mark.
TEST(Text, NfcAgreesWithIcuForEveryCharacter) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* icuNfc = icu::Normalizer2::getNFCInstance(status);
  for (UChar32 c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    icu::UnicodeString character(c);
    // With c = U+0308 the second string composes to U+00EB, and with c = A the third composes to
    // U+00C1, so looking at c alone is not enough.
    for (const icu::UnicodeString& u :
         {icu::UnicodeString("a") + character + "b", icu::UnicodeString("e") + character,
          character + icu::UnicodeString(static_cast<UChar32>(0x0301))}) {
      const std::string s = toUtf8(u);
      ASSERT_EQ(nfc(s), toUtf8(icuNfc->normalize(u, status))) << "U+" << std::hex << c;
    }
  }
}

}  // namespace
}  // namespace pendro::text

namespace pendro::text {
namespace {

// F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 is the one after it. Two of the
// cut-off sequences follow eight and fifteen ASCII letters, to catch a check that steps over ASCII
// in blocks and misses the tail.
TEST(Text, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain ascii text of some length", true},
      {"\xC3\xA4", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"", true},
      {"\xC0\xAF", false},  // overlong
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xC3", false},
      {"abcdefgh\xC3", false},
      {"\x80", false},
      {"\xFF", false},
      {"abcdefghijklmno\xE2\x82", false},
      {"\xC3\x28", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

// The number of replacements matters: E2 82 is the start of a possible character and gives one,
// while A0 can never follow ED, so each byte of ED A0 80 gives its own.
TEST(Text, IllFormedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::string valid;
  } cases[] = {
      {"M\xC3\xBCller", "M\xC3\xBCller"},
      {"M\xFCller GmbH", "M\uFFFDller GmbH"},  // Latin-1
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {"ab\xE2\x82", "ab\uFFFD"},  // a character cut off
      {"\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(isValidUtf8(validUtf8(c.bytes)));
  }
}

TEST(Text, ACharacterCutOffAtTheEndIsLeftOut) {
  struct Case {
    std::string bytes;
    size_t complete;
  } cases[] = {
      {"", 0},          {"abc", 3},           {"a\xC3\xA4", 3},     {"a\xC3", 1},
      {"a\xE2\x82", 1}, {"a\xE2\x82\xAC", 4}, {"a\xF0\x9F\x98", 1}, {"a\xF0\x9F\x98\x80", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(completeUtf8Length(c.bytes), c.complete) << ::testing::PrintToString(c.bytes);
}

TEST(Text, ControlAndFormatCharactersAreTold) {
  for (UChar32 c : {0x00, 0x09, 0x1B, 0x7F, 0x85, 0x200B, 0x200E, 0x202E, 0xFEFF})
    EXPECT_TRUE(isControlOrFormat(c)) << std::hex << c;
  // The no-break space and the line separator U+2028 are space and separator characters, not
  // control or format ones, although they show nothing.
  for (UChar32 c : {0x20, 0x41, 0xE4, 0xA0, 0x2028, 0x20AC, 0x1F600})
    EXPECT_FALSE(isControlOrFormat(c)) << std::hex << c;
}

}  // namespace
}  // namespace pendro::text
