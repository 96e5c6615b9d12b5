// The time zone of the documents' dates.
#ifndef PENDRO_BASE_DOCUMENT_TIME_ZONE_H_
#define PENDRO_BASE_DOCUMENT_TIME_ZONE_H_

#include <string_view>

namespace pendro::dates {

// The paperwork is German: a date read from a document, and the day a scan
// names, lie on the wall clock of this zone (an IANA id).
inline constexpr std::string_view documentTimeZone = "Europe/Berlin";

}  // namespace pendro::dates

#endif  // PENDRO_BASE_DOCUMENT_TIME_ZONE_H_
