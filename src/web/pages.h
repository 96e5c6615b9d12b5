// The pages of the web server, each a function from what the request asks
// to a finished reply. They read and change the library only through the
// store (DocumentLibrary) and the read-only tools' own listing and search,
// so a page shows what `pendro` and `pendro-cli` would print at that moment.
// Called from the server's worker threads; the store serialises its work.
#ifndef PENDRO_WEB_PAGES_H_
#define PENDRO_WEB_PAGES_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "library/ai_access.h"
#include "library/document_library.h"
#include "web/html.h"

namespace pendro::web {

namespace fs = std::filesystem;

struct Reply {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::string location;     // a redirect (303) when set
  std::string disposition;  // Content-Disposition, when set
};

// One uploaded file of /hinzufuegen.
struct Upload {
  std::string filename;
  std::string bytes;
};

// A scanned stack read for review: its pages and the proposed cuts.
struct StackReview {
  std::string key;  // names the stack in later requests: 32 hex digits
  int pageCount = 0;
  struct Cut {
    int beforePage = 0;   // from 1
    std::string reasons;  // German, for people
    bool uncertain = false;
  };
  std::vector<Cut> cuts;
  bool uncertain = false;  // not every page could be judged
  bool doubt = false;      // a cut may be missing
};

// What the program around the server does for pages that need more than
// the store. `add` adds files as `pendro add` does, one German line per
// file (the document's line, or why it was not added). `review` reads a
// stack and proposes its cuts (std::runtime_error with a German text when
// it cannot); `thumbnail` draws a page of a reviewed stack as PNG; `split`
// adds the parts between `cuts` to the library as `pendro split
// --into-library` does, one line per part (std::runtime_error on failure).
struct Operations {
  std::function<std::vector<std::string>(const std::vector<Upload>&)> add;
  std::function<StackReview(const Upload&)> review;
  std::function<std::optional<std::string>(const std::string& key, int page)> thumbnail;
  std::function<std::vector<std::string>(const std::string& key, const std::vector<int>& cuts)>
      split;
  // The desktop's trash (its home folder), where deleting puts a document
  // so that the next page can offer to undo it; empty: deleting is final.
  std::filesystem::path trash;
};

using Parameters = std::multimap<std::string, std::string>;

class Pages {
 public:
  static constexpr size_t kPageSize = 50;

  Pages(std::shared_ptr<DocumentLibrary> library, AIAccess access, Operations operations);

  // `/`: the library, newest first; `q`, `art`, `jahr`, `seite`; with
  // teil=liste only the list itself (search as you type).
  Reply library(const Frame& frame, const Parameters& p) const;
  Reply document(const Frame& frame, const Uuid& id, const Parameters& p) const;
  Reply pdf(const Uuid& id, bool download) const;
  // Page `page` (from 1) of a document drawn as PNG by the project's own
  // renderer.
  Reply pageImage(const Uuid& id, const std::string& page) const;
  Reply deadlines(const Frame& frame) const;
  Reply aiAccess(const Frame& frame) const;
  Reply addForm(const Frame& frame) const;

  // Changes (POST); each answers with a redirect or an error page.
  Reply change(const Frame& frame, const Uuid& id, const std::string& what,
               const Parameters& p) const;
  Reply switchAccess(const Frame& frame, const Parameters& p) const;
  Reply add(const Frame& frame, const std::vector<Upload>& uploads) const;

  // The split review: the upload form, the review of an uploaded stack, a
  // page picture, and the parts taken into the library.
  Reply splitForm(const Frame& frame) const;
  Reply review(const Frame& frame, const Upload& stack) const;
  Reply thumbnail(const std::string& key, const std::string& page) const;
  Reply split(const Frame& frame, const std::string& key, const Parameters& p) const;

  // An error page with status `status` and a German sentence.
  static Reply error(const Frame& frame, int status, const std::string& message);

 private:
  std::string rows(const std::vector<StoredDocument>& documents) const;
  // The document's PDF when it lies in the library's Documents folder.
  std::optional<fs::path> servedFile(const Uuid& id, StoredDocument* document) const;

  std::shared_ptr<DocumentLibrary> library_;
  AIAccess access_;
  Operations operations_;
};

// The first value of `key`, or "".
std::string parameter(const Parameters& p, const std::string& key);

}  // namespace pendro::web

#endif  // PENDRO_WEB_PAGES_H_
