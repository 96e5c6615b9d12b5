/*
 * Folds text into one comparison form and gathers an insight's searchable parts, without its
 * title, into a single string of that form.
 */
#include "library/search_text.h"

#include <vector>

#include "base/text.h"

namespace pendro {

std::string searchForm(std::string_view text) { return text::lower(text::nfc(text)); }

std::string analysisSearchText(const DocumentInsight& insight) {
  std::vector<std::string> parts;
  // Absent parts are skipped, so the join adds no separator for them.
  if (insight.issuer) parts.push_back(*insight.issuer);
  parts.emplace_back(label(insight.category));
  parts.emplace_back(rawValue(insight.category));
  if (insight.summary) parts.push_back(*insight.summary);
  if (!insight.keywords.empty()) parts.push_back(text::join(insight.keywords, " "));
  return searchForm(text::join(parts, " "));
}

}  // namespace pendro
