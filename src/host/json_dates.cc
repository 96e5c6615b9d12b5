/*
 * Walks a JSON tree depth first and edits it in place, putting a text form of each finite numeric
 * date right behind the original member. Call it once per tree, since a second pass would insert
 * the twins again.
 */
#include "host/json_dates.h"

#include <array>
#include <cmath>
#include <string_view>

#include "base/date.h"

namespace pendro::host {

namespace {

bool isDateKey(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kKeys = {"date", "documentDate", "analyzedAt",
                                                            "contractStart"};
  for (std::string_view k : kKeys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

void addIsoDates(json::Value& value) {
  if (value.isArray()) {
    for (json::Value& item : value.arrayValue()) addIsoDates(item);
    return;
  }
  if (!value.isObject()) return;
  json::Value::Object& members = value.objectValue();
  // The size is read anew on each round because members grows inside the loop.
  for (size_t i = 0; i < members.size(); ++i) {
    addIsoDates(members[i].second);
    const json::Value& v = members[i].second;
    if (!isDateKey(members[i].first) || !v.isNumber() || !std::isfinite(v.doubleValue())) continue;
    // Right after its date, so that the pair reads together.
    members.insert(
        members.begin() + static_cast<std::ptrdiff_t>(i) + 1,
        {members[i].first + "ISO", json::Value::string(dates::iso8601(Date{v.doubleValue()}))});
    // Steps over the twin just inserted: with a date at index 0, the twin sits at 1 and the loop
    // goes on at 2.
    ++i;
  }
}

}  // namespace pendro::host
