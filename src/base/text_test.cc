#include "base/text.h"

#include <gtest/gtest.h>

namespace pendro::text {
namespace {

TEST(Text, NormalisationComposesAndFoldsCompatibilityForms) {
  EXPECT_EQ(nfc("A\xCC\x88rger"), "\xC3\x84rger");  // A + combining diaeresis
  EXPECT_EQ(nfkc("\xEF\xAC\x81le"), "file");        // ligature fi
  EXPECT_EQ(nfc("plain"), "plain");
}

TEST(Text, CaseMappingCoversUmlautsAndSharpS) {
  EXPECT_EQ(lower("\xC3\x84RGER GmbH"), "\xC3\xA4rger gmbh");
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
