// The form in which the search compares texts, and the part of a
// document's search text that its analysis gives. Kept beside the library
// since the library's search index is built from the same forms.
#ifndef PENDRO_LIBRARY_SEARCH_TEXT_H_
#define PENDRO_LIBRARY_SEARCH_TEXT_H_

#include <string>
#include <string_view>

#include "library/document_model.h"

namespace pendro {

// A text in NFC and lower case, as the search compares it.
std::string searchForm(std::string_view text);

// The part of a document's search text that its analysis gives, in NFC and
// lower case: issuer, category label, raw value, summary, keywords.
std::string analysisSearchText(const DocumentInsight& insight);

}  // namespace pendro

#endif  // PENDRO_LIBRARY_SEARCH_TEXT_H_
