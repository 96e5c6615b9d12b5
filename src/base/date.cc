/*
 * Converts between stored instants, wall-clock readings and text, leaving the calendar work to
 * ICU. Instants go to ICU as milliseconds since 1970 and come back through the inverse conversion.
 * civil, fromCivil and addDays share one calendar per thread, cleared each time it is handed out,
 * so each must finish with it before another asks for it. The parsers check a fixed layout digit
 * by digit and reach ICU only when a valid reading has to become an instant.
 */
#include "base/date.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.h"

namespace pendro {

Date Date::now() {
  using namespace std::chrono;
  double unixSeconds =
      duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
  return fromUnix(unixSeconds);
}

namespace dates {

namespace {

std::unique_ptr<icu::TimeZone> zone(std::string_view id) {
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(text::toUnicode(id)));
}

std::unique_ptr<icu::Calendar> makeCalendar(std::string_view timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the zone, hence release().
  auto cal = std::make_unique<icu::GregorianCalendar>(zone(timeZone).release(), status);
  // Proleptic Gregorian throughout, as file formats and ISO dates expect.
  cal->setGregorianChange(-INFINITY, status);
  return cal;
}

// Calendars are costly to build; each thread keeps one per time zone it used
// last and hands out fresh copies of its state.
icu::Calendar& cachedCalendar(std::string_view timeZone) {
  thread_local std::string lastZone;
  thread_local std::unique_ptr<icu::Calendar> last;
  // Only one calendar is kept, so a thread that alternates between two zones rebuilds it at each
  // change.
  if (!last || lastZone != timeZone) {
    last = makeCalendar(timeZone);
    lastZone = std::string(timeZone);
  }
  // Clearing removes the fields of the previous use; those a caller leaves unset, such as
  // milliseconds, then count as zero.
  last->clear();
  return *last;
}

// A separate copy for a caller that keeps the calendar, as format's formatters do. The shared one
// would change under them.
std::unique_ptr<icu::Calendar> calendar(std::string_view timeZone) {
  return std::unique_ptr<icu::Calendar>(cachedCalendar(timeZone).clone());
}

// UDate counts milliseconds from 1970: Date{0} becomes 978307200000.
UDate toUDate(Date d) { return d.unixTime() * 1000.0; }
Date fromUDate(UDate u) { return Date::fromUnix(u / 1000.0); }

}  // namespace

std::string machineTimeZone() {
  // ICU reads the host's zone into buffers of its own, unguarded: one
  // thread at a time.
  static std::mutex mutex;
  std::unique_lock lock(mutex);
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::detectHostTimeZone());
  // The detected zone is an object of our own, so reading its id needs no lock.
  lock.unlock();
  icu::UnicodeString id;
  if (tz) tz->getID(id);
  std::string out = text::toUtf8(id);
  if (out.empty() || out == "Etc/Unknown") return "UTC";
  return out;
}

CivilTime civil(Date date, std::string_view timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar* cal = &cachedCalendar(timeZone);
  cal->setTime(toUDate(date), status);
  CivilTime c;
  // The extended year runs on through 0 and negative numbers, where the plain year field would
  // need an era beside it.
  c.year = cal->get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0, CivilTime from 1; fromCivil takes the 1 off again.
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  c.minute = cal->get(UCAL_MINUTE, status);
  c.second = cal->get(UCAL_SECOND, status);
  return c;
}

Date fromCivil(const CivilTime& c, std::string_view timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar* cal = &cachedCalendar(timeZone);
  cal->set(UCAL_EXTENDED_YEAR, c.year);
  cal->set(UCAL_MONTH, c.month - 1);
  cal->set(UCAL_DATE, c.day);
  cal->set(UCAL_HOUR_OF_DAY, c.hour);
  cal->set(UCAL_MINUTE, c.minute);
  cal->set(UCAL_SECOND, c.second);
  UDate u = cal->getTime(status);
  return fromUDate(u);
}

Date startOfDay(Date date, std::string_view timeZone) {
  CivilTime c = civil(date, timeZone);
  // civil has already dropped fractions of a second, so zeroing these three fields gives exact
  // midnight. Noon on 2026-07-01 in Berlin gives 2026-06-30T22:00:00Z.
  c.hour = c.minute = c.second = 0;
  return fromCivil(c, timeZone);
}

Date addDays(Date date, int days, std::string_view timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar* cal = &cachedCalendar(timeZone);
  cal->setTime(toUDate(date), status);
  // Calendar days are not always 24 hours long: one day after 2026-03-28 12:00 in Berlin is only
  // 23 hours later, as the clocks go forward in between.
  cal->add(UCAL_DATE, days, status);
  return fromUDate(cal->getTime(status));
}

bool isValidDay(int year, int month, int day) {
  // The month is checked before it is used as an index into kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max;
}

std::string format(Date date, std::string_view pattern, std::string_view timeZone,
                   std::string_view locale) {
  // Building a formatter costs far more than formatting; each thread keeps
  // the ones it made, keyed by pattern, zone and locale.
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
  // The separator keeps the three parts apart, so that different combinations do not run together
  // into the same key.
  std::string key =
      std::string(pattern) + '\x1f' + std::string(timeZone) + '\x1f' + std::string(locale);
  auto it = cache.find(key);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    auto fmt = std::make_unique<icu::SimpleDateFormat>(
        text::toUnicode(pattern), icu::Locale(std::string(locale).c_str()), status);
    // A formatter that could not be built is not stored; the caller gets empty text, and the next
    // call tries again.
    if (U_FAILURE(status)) return "";
    // The formatter takes over this calendar, and with it the requested zone and the proleptic
    // rules. Without it, the default zone would apply.
    fmt->adoptCalendar(calendar(timeZone).release());
    it = cache.emplace(std::move(key), std::move(fmt)).first;
  }
  icu::UnicodeString out;
  it->second->format(toUDate(date), out);
  return text::toUtf8(out);
}

std::string iso8601(Date date) {
  // Whole seconds, truncated like a formatter without fraction digits.
  double unixSeconds = std::floor(date.unixTime());
  // Flooring goes towards the earlier second before 1970 too: -0.5 becomes -1, which is
  // 1969-12-31T23:59:59Z.
  CivilTime c = civil(Date::fromUnix(unixSeconds), "UTC");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

namespace {

// The decimal number of the n digits at `pos` of `s` (which has them).
bool readDigits(std::string_view s, size_t pos, size_t n, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    // Signs and spaces are refused here, which a general number parser might accept.
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Reads "yyyy-MM-dd" at the start of `s` (which is long enough) into `c`.
bool readDay(std::string_view s, CivilTime& c) {
  // The && chain reads all three numbers before isValidDay judges them.
  return readDigits(s, 0, 4, c.year) && s[4] == '-' && readDigits(s, 5, 2, c.month) &&
         s[7] == '-' && readDigits(s, 8, 2, c.day) && isValidDay(c.year, c.month, c.day);
}

}  // namespace

std::optional<Date> parseIso8601(std::string_view s) {
  CivilTime c;
  // The length comes first, because the checks after it index fixed positions up to 19 without
  // looking at the size.
  if (s.size() != 20 || !readDay(s, c) || s[10] != 'T' || !readDigits(s, 11, 2, c.hour) ||
      s[13] != ':' || !readDigits(s, 14, 2, c.minute) || s[16] != ':' ||
      !readDigits(s, 17, 2, c.second) || s[19] != 'Z') {
    return std::nullopt;
  }
  // fromCivil would roll hour 24 over into the next day, so out-of-range times are refused before
  // it. A leap second written as 60 is refused as well.
  if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
  return fromCivil(c, "UTC");
}

std::optional<CivilTime> parseIsoDay(std::string_view s) {
  CivilTime c;
  if (s.size() != 10 || !readDay(s, c)) return std::nullopt;
  // The time fields still hold their defaults of zero, which makes this midnight.
  return c;
}

}  // namespace dates
}  // namespace pendro
