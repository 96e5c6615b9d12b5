/*
 * Splits a query into words once and marks, in a bit set the caller carries from part to part,
 * which of them have occurred.
 */
#include "access/search_words.h"

#include "base/text.h"

namespace pendro::tools {

SearchWords::SearchWords(std::string_view query) {
  for (std::string& w : text::split(text::lower(text::nfc(query)), " ")) {
    if (!w.empty()) words_.push_back(std::move(w));
  }
  // One bit per word: 70 words take two blocks, the second with 6 bits set. The unused bits stay
  // zero, as in none(), so allFound() can compare whole blocks.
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

std::vector<std::string_view> SearchWords::missing(const Found& found) const {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < words_.size(); ++i) {
    if ((found[i / 64] >> (i % 64) & 1) == 0) out.push_back(words_[i]);
  }
  return out;
}

}  // namespace pendro::tools
