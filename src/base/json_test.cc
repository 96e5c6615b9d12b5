/*
 * Parses JSON text, queries it and writes it back, feeds in broken text that must yield no value,
 * and writes values built in code.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pendro::json {
namespace {

TEST(Json, RoundTripKeepsNumberDigitsAndMemberOrder) {
  const char* text = R"({"b":12.50,"a":[1,-0.1,1e3,true,null],"s":"x\/y\u00e4\ud83d\ude00"})";
  auto v = parse(text);
  ASSERT_TRUE(v);
  // The number keeps its source text, so 12.50 is written back unchanged although its decimal
  // value prints as 12.5.
  EXPECT_EQ(v->find("b")->numberText(), "12.50");
  EXPECT_EQ(v->find("b")->decimalValue()->toString(), "12.5");
  EXPECT_EQ(v->find("s")->stringValue(), "x/yä😀");
  EXPECT_EQ(write(*v), R"({"b":12.50,"a":[1,-0.1,1e3,true,null],"s":"x/yä😀"})");
  EXPECT_EQ(write(*v, {.sortKeys = true, .escapeSlash = true}),
            R"({"a":[1,-0.1,1e3,true,null],"b":12.50,"s":"x\/yä😀"})");
}

TEST(Json, RejectsMalformedInput) {
  for (std::string bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "\"\\ud800\"", "\"a\nb\"",
                          "tru", "[1] x", "\"\xC3\"", "\"\\x\"", "-"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

TEST(Json, DeepNestingIsRefusedNotOverflowed) {
  std::string deep(100000, '[');
  std::string error;
  // The brackets are never closed, so parsing would fail in any case; the word in the error shows
  // that depth was the reason.
  EXPECT_FALSE(parse(deep, &error));
  EXPECT_NE(error.find("deep"), std::string::npos);
  EXPECT_TRUE(parse(std::string(100, '[') + std::string(100, ']')));
}

TEST(Json, WritesEscapesAndNumbers) {
  Value o = Value::object();
  o.set("t", Value::string("a\"b\\c\n\x01"));
  o.set("n", Value::number(2.5));
  o.set("i", Value::integer(-7));
  EXPECT_EQ(write(o), R"({"t":"a\"b\\c\n\u0001","n":2.5,"i":-7})");
  EXPECT_EQ(formatDouble(1e15), "1e+15");
  EXPECT_EQ(formatDouble(0.1), "0.1");
  EXPECT_EQ(parse("1e400")->doubleValue(), HUGE_VAL);
  // 12.0 is whole in value but written with a fraction, so it yields no integer.
  EXPECT_FALSE(parse("12.0")->int64Value());
  EXPECT_EQ(parse("12")->int64Value(), 12);
}

}  // namespace
}  // namespace pendro::json
