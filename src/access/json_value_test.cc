/*
 * Checks JSONValue's decoding, its integer and member accessors and its encoding, mostly by
 * setting literal inputs beside the expected result. The two helpers wrap decode and encode so
 * that a failed conversion does not end the test.
 */
#include "access/json_value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pendro {
namespace {

// A failed decode is recorded with its text and then stands in as null, so the remaining checks
// still run.
JSONValue decoded(std::string_view text) {
  auto v = JSONValue::decode(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(JSONValue());
}

std::string encoded(const JSONValue& v, JSONValue::WriteOptions o = {}) {
  // The fallback is not valid JSON, so a failed encode cannot pass for real output.
  return v.encode(o).value_or("<fail>");
}

TEST(JSONValue, DecodingPicksTheFirstFittingCase) {
  EXPECT_EQ(decoded("1").kind(), JSONValue::Kind::number);
  EXPECT_EQ(decoded("0").kind(), JSONValue::Kind::number);
  EXPECT_EQ(decoded("\"true\"").kind(), JSONValue::Kind::string);
  EXPECT_EQ(decoded("true").kind(), JSONValue::Kind::boolean);
  EXPECT_EQ(decoded("null").kind(), JSONValue::Kind::null);
  // Objects compare equal whatever the order of members in the text, and 1 equals 1.0 since both
  // become doubles.
  EXPECT_EQ(decoded(R"({"a":1,"b":[true,null]})"), decoded(R"({"b":[true,null],"a":1.0})"));
  EXPECT_FALSE(JSONValue::decode("1e400"));
  EXPECT_FALSE(JSONValue::decode(std::string(100000, '[')));
  // The byte 0xff never occurs in UTF-8.
  EXPECT_FALSE(JSONValue::decode("\xff"));
}

// Text is held to stricter rules than numbers: the number 5.7 truncates to 5, but the string
// "20.0" gives none.
TEST(JSONValue, IntValueRules) {
  struct Case {
    JSONValue v;
    std::optional<int64_t> want;
  } cases[] = {
      {5, 5},
      {"5", 5},
      {5.7, 5},
      {-2.9, -2},
      {"+7", 7},
      {"-3", -3},
      {"20.0", std::nullopt},
      {" 20", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {1e300, std::nullopt},
      {-1e19, std::nullopt},
      {true, std::nullopt},
      {JSONValue(), std::nullopt},
      {JSONValue::array({1}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.intValue(), c.want) << encoded(c.v);
}

TEST(JSONValue, AccessorsAndSubscript) {
  JSONValue o = decoded(R"({"limit":5,"q":"x"})");
  EXPECT_EQ(o["limit"]->intValue(), 5);
  EXPECT_EQ(o["q"]->stringValue(), "x");
  EXPECT_FALSE(o["missing"]);
  EXPECT_FALSE(JSONValue("s")["limit"]);
  EXPECT_FALSE(JSONValue::array({1})["limit"]);
  EXPECT_FALSE(JSONValue(3).stringValue());
  EXPECT_EQ(JSONValue(3).objectValue(), nullptr);
}

TEST(JSONValue, EncodingNumbersAndOptions) {
  EXPECT_EQ(encoded(3), "3");
  EXPECT_EQ(encoded(20.0), "20");
  EXPECT_EQ(encoded(-0.0), "0");
  EXPECT_EQ(encoded(0.5), "0.5");
  EXPECT_EQ(encoded(2.5), "2.5");
  EXPECT_EQ(encoded(999999999999999.0), "999999999999999");
  // The integer form ends just below 1e15: the value one less, checked above, still prints all its
  // digits.
  EXPECT_EQ(encoded(1e15), "1e+15");
  EXPECT_FALSE(JSONValue(NAN).encode({}));
  JSONValue o = JSONValue::object({{"b", "a/b"}, {"a", JSONValue::array({1, "x\ny"})}});
  EXPECT_EQ(encoded(o), R"({"a":[1,"x\ny"],"b":"a/b"})");
  EXPECT_EQ(encoded(o, {.sortKeys = true, .escapeSlash = true}), R"({"a":[1,"x\ny"],"b":"a\/b"})");
}

}  // namespace
}  // namespace pendro
