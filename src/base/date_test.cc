/*
 * Pins down the date functions with fixed instants: the 2001 reference point, the exact ISO forms,
 * Berlin's summer time and the leap year rules. Expected values are mostly written as UTC text, so
 * the results do not depend on the machine's time zone.
 */
#include "base/date.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

TEST(Date, ReferenceEpochAndIso8601) {
  EXPECT_EQ(dates::iso8601(Date{0}), "2001-01-01T00:00:00Z");
  Date d = Date::fromUnix(1768472430.9);  // 2026-01-15T10:20:30.9Z
  EXPECT_EQ(dates::iso8601(d), "2026-01-15T10:20:30Z");
  auto back = dates::parseIso8601("2026-01-15T10:20:30Z");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->unixTime(), 1768472430.0);
  // In turn: a fraction, a day that does not exist, a space in place of the T, and no text.
  for (const char* bad :
       {"2026-01-15T10:20:30.5Z", "2026-02-30T00:00:00Z", "2026-01-15 10:20:30Z", ""}) {
    EXPECT_FALSE(dates::parseIso8601(bad)) << bad;
  }
}

TEST(Date, CivilTimeInZonesAcrossDaylightSaving) {
  // 2026-03-29 is the spring change in Berlin: 01:00Z is 03:00 local.
  Date d = *dates::parseIso8601("2026-03-29T01:00:00Z");
  CivilTime c = dates::civil(d, "Europe/Berlin");
  EXPECT_EQ(c, (CivilTime{2026, 3, 29, 3, 0, 0}));
  Date noon = dates::fromCivil({2026, 7, 1, 12, 0, 0}, "Europe/Berlin");
  EXPECT_EQ(dates::iso8601(noon), "2026-07-01T10:00:00Z");
  // Berlin is two hours ahead in July, so its midnight falls on the previous UTC day.
  EXPECT_EQ(dates::iso8601(dates::startOfDay(noon, "Europe/Berlin")), "2026-06-30T22:00:00Z");
  EXPECT_EQ(dates::iso8601(dates::addDays(noon, -14, "Europe/Berlin")), "2026-06-17T10:00:00Z");
  EXPECT_EQ(dates::format(noon, "dd.MM.yyyy HH:mm", "Europe/Berlin"), "01.07.2026 12:00");
  EXPECT_EQ(dates::format(noon, "yyyy-MM-dd", "UTC"), "2026-07-01");
}

TEST(Date, CalendarValidity) {
  EXPECT_TRUE(dates::isValidDay(2024, 2, 29));
  EXPECT_FALSE(dates::isValidDay(2025, 2, 29));
  // 1900 is divisible by 100 but not by 400, unlike 2000 below.
  EXPECT_FALSE(dates::isValidDay(1900, 2, 29));
  EXPECT_TRUE(dates::isValidDay(2000, 2, 29));
  EXPECT_FALSE(dates::isValidDay(2025, 13, 1));
}

TEST(Date, IsoDay) {
  EXPECT_EQ(dates::parseIsoDay("2024-02-29"), (CivilTime{2024, 2, 29, 0, 0, 0}));
  // The last entry has the right length and would pass as year 24 if signs were accepted.
  for (const char* bad : {"2025-02-29", "2024-2-29", "2024-02-29T", " 2024-02-29", "2024/02/29",
                          "20240229", "2024-13-01", "", "+024-02-29"}) {
    EXPECT_FALSE(dates::parseIsoDay(bad)) << bad;
  }
}

}  // namespace
}  // namespace pendro
