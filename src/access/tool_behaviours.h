// What each tool does once the catalogue has passed the gate and read its
// arguments, and the text forms of its answers.
//
// The tools read the library through DocumentLibrary::read: they order and
// filter the documents by what the store keeps of each (dates, category,
// deadlines), search the texts as they read them, and take in full only the
// documents they print. Their answers are those of the whole document list
// that documents() gives.
#ifndef PENDRO_ACCESS_TOOL_BEHAVIOURS_H_
#define PENDRO_ACCESS_TOOL_BEHAVIOURS_H_

#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/uuid.h"
#include "library/document_library.h"
#include "library/document_model.h"
#include "library/stored_document.h"

namespace pendro::tools {

// The text of a tool and the documents it hands out (for the log).
struct Answer {
  std::string text;
  std::vector<StoredDocument> documents;
};

// "id <UUID> · name · label · issuer · yyyy-MM-dd · money" (parts missing
// where the document has no such value).
std::string line(const StoredDocument& d);
// "<n> Dokumente:\n- line\n- line", or `empty` for no documents.
std::string listing(const std::vector<StoredDocument>& documents, const std::string& empty);

Answer searchDocuments(DocumentLibrary& library, const std::string& query, int64_t limit);
Answer listDocuments(DocumentLibrary& library, const std::optional<DocumentCategory>& category,
                     std::optional<int64_t> year, int64_t limit);
Answer upcomingDeadlines(DocumentLibrary& library, int64_t days, Date now);
// None when no document has `id`.
std::optional<Answer> getDocument(DocumentLibrary& library, const Uuid& id);
std::optional<Answer> documentFile(DocumentLibrary& library, const Uuid& id);

}  // namespace pendro::tools

#endif  // PENDRO_ACCESS_TOOL_BEHAVIOURS_H_
