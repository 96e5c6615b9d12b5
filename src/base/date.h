// Points in time as stored in records: seconds since 2001-01-01T00:00:00Z,
// with calendar arithmetic and formatting in named time zones through ICU.
#ifndef PENDRO_BASE_DATE_H_
#define PENDRO_BASE_DATE_H_

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace pendro {

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z.
inline constexpr double kReferenceToUnix = 978307200.0;

struct Date {
  double seconds = 0;  // since 2001-01-01T00:00:00Z

  static Date fromUnix(double unixSeconds) { return Date{unixSeconds - kReferenceToUnix}; }
  double unixTime() const { return seconds + kReferenceToUnix; }
  static Date now();
  Date plusSeconds(double s) const { return Date{seconds + s}; }

  friend auto operator<=>(const Date&, const Date&) = default;
};

// A wall-clock reading in some time zone. Months and days count from 1.
struct CivilTime {
  int year = 2001;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

namespace dates {

// The machine's time zone: $TZ when set, else the system's setting.
std::string machineTimeZone();

// Reads `date` on the wall clock of `timeZone` (an IANA id, e.g.
// "Europe/Berlin"; unknown ids read as UTC).
CivilTime civil(Date date, std::string_view timeZone);
// The instant a wall-clock reading stands for in `timeZone`. Out-of-range
// fields roll over (month 13 is January of the next year).
Date fromCivil(const CivilTime& civil, std::string_view timeZone);
// Midnight at the start of the calendar day of `date` in `timeZone`.
Date startOfDay(Date date, std::string_view timeZone);
// Adds whole calendar days in `timeZone` (keeps the wall-clock time).
Date addDays(Date date, int days, std::string_view timeZone);
// Whether y-m-d is a real day of the Gregorian calendar.
bool isValidDay(int year, int month, int day);

// Formats `date` with an ICU/Unicode date pattern ("yyyy-MM-dd",
// "dd.MM.yyyy HH:mm") in `timeZone` and `locale` (default: en_US_POSIX,
// the fixed-format locale).
std::string format(Date date, std::string_view pattern, std::string_view timeZone,
                   std::string_view locale = "en_US_POSIX");

// ISO 8601 in UTC with whole seconds: 2026-01-15T10:20:30Z.
std::string iso8601(Date date);
// Reads exactly the form iso8601() writes; none for anything else.
std::optional<Date> parseIso8601(std::string_view text);

// Reads a calendar day written yyyy-MM-dd (a real day, nothing around it);
// the time of day is midnight.
std::optional<CivilTime> parseIsoDay(std::string_view text);

}  // namespace dates
}  // namespace pendro

#endif  // PENDRO_BASE_DATE_H_
