#include "access/search_words.h"

#include "base/text.h"

namespace pendro::tools {

SearchWords::SearchWords(std::string_view query) {
  for (std::string& w : text::split(text::lower(text::nfc(query)), " ")) {
    if (!w.empty()) words_.push_back(std::move(w));
  }
  all_ = none();
  for (size_t i = 0; i < words_.size(); ++i) all_[i / 64] |= uint64_t{1} << (i % 64);
}

void SearchWords::find(std::string_view lowered, Found& found) const {
  for (size_t i = 0; i < words_.size(); ++i) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    if ((found[i / 64] & bit) == 0 && lowered.find(words_[i]) != std::string_view::npos) {
      found[i / 64] |= bit;
    }
  }
}

std::string analysisSearchText(const DocumentInsight& insight) {
  std::vector<std::string> parts;
  if (insight.issuer) parts.push_back(*insight.issuer);
  parts.emplace_back(label(insight.category));
  parts.emplace_back(rawValue(insight.category));
  if (insight.summary) parts.push_back(*insight.summary);
  if (!insight.keywords.empty()) parts.push_back(text::join(insight.keywords, " "));
  return searchForm(text::join(parts, " "));
}

std::string searchForm(std::string_view text) { return text::lower(text::nfc(text)); }

}  // namespace pendro::tools
