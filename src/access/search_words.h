// The matching of search_documents: the query's words against the search
// text of a document (its name; the analysis' issuer, category label and
// raw value, summary and keywords; its full text), each part in NFC and
// lower case. A word never holds a blank and the parts are joined with
// blanks, so a word occurs in the joined text exactly when it occurs in one
// part: the parts are checked one after the other, the cheapest first, and
// the full text is read only while words are still missing.
#ifndef PENDRO_ACCESS_SEARCH_WORDS_H_
#define PENDRO_ACCESS_SEARCH_WORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/search_text.h"

namespace pendro::tools {

class SearchWords {
 public:
  // Which of the words were found, one bit each.
  using Found = std::vector<uint64_t>;

  // The words of `query`: in NFC, lower-cased, split at every blank, empty
  // pieces dropped.
  explicit SearchWords(std::string_view query);

  const std::vector<std::string>& words() const { return words_; }
  Found none() const { return Found((words_.size() + 63) / 64, 0); }
  // Marks the words that occur in `lowered` (a part in NFC and lower case)
  // and are not marked yet.
  void find(std::string_view lowered, Found& found) const;
  bool allFound(const Found& found) const { return found == all_; }
  // The words not marked in `found`.
  std::vector<std::string_view> missing(const Found& found) const;

 private:
  std::vector<std::string> words_;
  Found all_;
};

// The forms the search compares (library/search_text.h).
using pendro::analysisSearchText;
using pendro::searchForm;

}  // namespace pendro::tools

#endif  // PENDRO_ACCESS_SEARCH_WORDS_H_
