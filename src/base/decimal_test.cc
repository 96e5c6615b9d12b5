/*
 * Checks Decimal by reading numbers from text, printing them back, and comparing sums, products
 * and roundings with their exact decimal results.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

TEST(Decimal, ParsePrintsShortestExactForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"12.5", "12.5"},
               {"12.50", "12.5"},
               {"0.1", "0.1"},
               {"-0.10", "-0.1"},
               {"1e3", "1000"},
               {"1.5E-2", "0.015"},
               {"-0", "0"},
               {"007", "7"},
               {"1234567.89", "1234567.89"},
               {"0.000001", "0.000001"},
               {".5", "0.5"},
               {"-.25", "-0.25"},
               {"+3", "3"},
               {"12345678901234567890.123456", "12345678901234567890.123456"}};
  // The assertion comes before the dereference, because reading an empty optional would be
  // undefined.
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->toString(), c.out) << c.in;
  }
  // The last entry has an exponent too long for any integer type; parse caps it and still refuses
  // the value as too large.
  for (const char* bad : {"", "-", "1.", "abc", "1e", "1e+", "1e-x", ".", "-.", "1,5", "1e400000000000000000000"}) {
    EXPECT_FALSE(Decimal::parse(bad)) << bad;
  }
}

TEST(Decimal, ArithmeticComparisonAndRounding) {
  Decimal a = *Decimal::parse("0.1"), b = *Decimal::parse("0.2");
  EXPECT_EQ((a + b).toString(), "0.3");
  // 0.30 loses its trailing zero in parse, so both sides hold mantissa 3 and scale 1.
  EXPECT_EQ(a + b, *Decimal::parse("0.30"));
  EXPECT_LT(a, b);
  EXPECT_EQ((b - a - a).toString(), "0");
  EXPECT_EQ((*Decimal::parse("2.5") * *Decimal::parse("0.19")).toString(), "0.475");
  // These two are exact halves, and both move away from zero.
  EXPECT_EQ(Decimal::parse("2.345")->rounded(2).toString(), "2.35");
  EXPECT_EQ(Decimal::parse("-2.345")->rounded(2).toString(), "-2.35");
  EXPECT_EQ(Decimal::parse("2.344")->rounded(2).toString(), "2.34");
  EXPECT_EQ(Decimal::parse("12.34")->toCents(), 1234);
  EXPECT_EQ(Decimal::fromDouble(12.3)->toString(), "12.3");
  // Twenty integer digits exceed the 18 that toCents accepts.
  EXPECT_FALSE(Decimal::parse("99999999999999999999")->toCents());
}

}  // namespace
}  // namespace pendro
