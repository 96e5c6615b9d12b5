// Test support: instants on the documents' wall clock, written as a person
// reads them off a letter ("12 March 2024, noon"), so that tests name dates
// the way the documents do.
#ifndef PENDRO_TESTING_DOCUMENT_DATES_H_
#define PENDRO_TESTING_DOCUMENT_DATES_H_

#include "base/date.h"
#include "base/document_time_zone.h"

namespace pendro::testing {

// The instant of that wall-clock time in the documents' time zone.
inline Date documentTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0) {
  return dates::fromCivil({year, month, day, hour, minute, second}, dates::documentTimeZone);
}

// Noon of that day in the documents' time zone: a date far from both ends
// of the day, which no zone shifts into another day.
inline Date documentNoon(int year, int month, int day) {
  return documentTime(year, month, day, 12);
}

}  // namespace pendro::testing

#endif  // PENDRO_TESTING_DOCUMENT_DATES_H_
