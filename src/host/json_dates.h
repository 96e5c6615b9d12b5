// The dates of pendro's JSON output in a form people and other programs
// read: beside every date written as seconds since 2001-01-01 (the record
// format), the same moment as ISO 8601 in UTC under the key + "ISO"
// ("documentDate": 787449600, "documentDateISO": "2025-12-15T00:00:00Z").
// A plain function over values; thread-safe.
#ifndef PENDRO_HOST_JSON_DATES_H_
#define PENDRO_HOST_JSON_DATES_H_

#include "base/json.h"

namespace pendro::host {

// Adds the ISO 8601 twin of every date member (keys "date", "documentDate",
// "analyzedAt", "contractStart") anywhere in `value`.
void addIsoDates(json::Value& value);

}  // namespace pendro::host

#endif  // PENDRO_HOST_JSON_DATES_H_
