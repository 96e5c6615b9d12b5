/*
 * Describes the tools offered to AI clients and runs them. call() is the entry point: it checks
 * the access switch, then whether the folder can be listed, and only then lets dispatch() read the
 * arguments and pick the function that does the work. dispatch() also records each successful call
 * in the access log, so refused and failed calls leave no entry. definitions() is what clients are
 * told about names, defaults and limits, and has to be kept in step with dispatch() by hand.
 */
#include "access/pendro_tools.h"

#include <algorithm>

#include "access/tool_behaviours.h"
#include "base/text.h"

namespace pendro {

namespace {

constexpr const char* kAccessOff =
    "Der KI-Zugang zu Pendro ist ausgeschaltet. Einschalten in Pendro \u203A Einstellungen \u203A "
    "KI-Zugang.";
constexpr const char* kUnreadable =
    "Der Pendro-Ordner ist f\u00fcr dieses Programm nicht lesbar. Pendro-App auf dem Mac "
    "\u00f6ffnen "
    "\u2013 sie beantwortet die Anfragen dann selbst.";
// Given alike for a missing id, one that is not a valid UUID and one that matches no document.
constexpr const char* kNoDocument = "Kein Dokument mit dieser id.";
// Limits the size of one log entry, not of the answer: a list of 200 documents is returned in full
// but logged with its first 50.
constexpr size_t kMaxLoggedDocuments = 50;

JSONValue property(const char* type, std::string description) {
  return JSONValue::object({{"type", type}, {"description", std::move(description)}});
}

// Builds one catalogue entry with its input schema. `required` names the properties a client must
// send; dispatch() checks these itself and does not consult the schema.
JSONValue tool(const char* name, const char* description, JSONValue::Object properties,
               std::vector<std::string> required) {
  JSONValue::Array req(required.begin(), required.end());
  return JSONValue::object({
      {"name", name},
      {"description", description},
      {"inputSchema", JSONValue::object({{"type", "object"},
                                         {"properties", JSONValue(std::move(properties))},
                                         {"required", JSONValue(std::move(req))},
                                         {"additionalProperties", false}})},
      {"annotations", JSONValue::object({{"readOnlyHint", true}, {"openWorldHint", false}})},
  });
}

PendroTools::Result error(std::string text) { return {std::move(text), true, std::nullopt}; }

// Blanks and tabs only: a query of line breaks still counts as given.
bool isBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Reads an integer argument and forces it into lo..hi. A missing or non-integer value gives the
// fallback. For the search limit (20, 1, 100), 500 becomes 100, 0 becomes 1 and "abc" becomes 20.
int64_t clamped(const JSONValue::Object& args, const char* key, int64_t fallback, int64_t lo,
                int64_t hi) {
  int64_t v = fallback;
  if (auto it = args.find(key); it != args.end()) v = it->second.intValue().value_or(fallback);
  return std::clamp(v, lo, hi);
}

// The pointer refers into `args` and is valid only as long as that object is.
const JSONValue* argument(const JSONValue::Object& args, const char* key) {
  auto it = args.find(key);
  return it == args.end() ? nullptr : &it->second;
}

}  // namespace

PendroTools::PendroTools(std::shared_ptr<DocumentLibrary> library, AIAccess access)
    : library_(std::move(library)), access_(std::move(access)) {}

const std::vector<JSONValue>& PendroTools::definitions() {
  // Built once, on first use, and then shared. The defaults and maximums quoted in the
  // descriptions repeat the numbers passed to clamped() in dispatch(), so change both together.
  static const std::vector<JSONValue> all = {
      tool("search_documents",
           "Durchsucht die Dokumente des Nutzers in Pendro (Absender, Art, Betreff und Volltext). "
           "Liefert Treffer mit id, Name, Art, Absender, Datum, Betrag und n\u00e4chster Frist.",
           {{"query", property("string", "Suchw\u00f6rter, alle m\u00fcssen vorkommen")},
            {"limit",
             property("integer", "H\u00f6chstens so viele Treffer (Standard 20, max. 100)")}},
           {"query"}),
      tool("list_documents",
           "Listet Dokumente, neueste zuerst; optional nur eine Art (z. B. invoice, receipt, "
           "contract, "
           "letter, tax) oder ein Jahr.",
           {{"category", property("string", "Art: " + categoryList())},
            {"year", property("integer", "Jahr des Dokuments, z. B. 2026")},
            {"limit", property("integer", "H\u00f6chstens so viele (Standard 50, max. 200)")}},
           {}),
      tool("get_document",
           "Ein Dokument mit allen erkannten Angaben (Betr\u00e4ge, Fristen, Referenzen, "
           "Positionen) und "
           "seinem vollst\u00e4ndigen Text, als Markdown.",
           {{"id", property("string", "id aus search_documents oder list_documents")}}, {"id"}),
      tool("upcoming_deadlines",
           "Offene Fristen (Zahlung, K\u00fcndigung, Einspruch \u2026) der n\u00e4chsten Tage, "
           "fr\u00fcheste zuerst, samt der zuletzt \u00fcberf\u00e4lligen.",
           {{"days", property("integer", "So viele Tage voraus (Standard 60, max. 365)")}}, {}),
      tool("document_file",
           "Pfad der PDF-Datei eines Dokuments auf diesem Mac, falls das Werkzeug die Datei selbst "
           "\u00f6ffnen soll.",
           {{"id", property("string", "id des Dokuments")}}, {"id"}),
  };
  return all;
}

// Being noexcept, it must catch everything itself, as an exception that escaped would end the
// program. The switch is read on each call, so turning access off takes effect without a restart.
// It is tested before the folder, so with access off the library is not touched.
PendroTools::Result PendroTools::call(const std::string& name, const JSONValue::Object& arguments,
                                      const std::string& client) const noexcept {
  try {
    if (!access_.isEnabled()) return error(kAccessOff);
    if (!isReadable()) return error(kUnreadable);
    return dispatch(name, arguments, client);
  } catch (const std::exception& e) {
    // Nothing below is meant to throw; should it, the caller still gets a
    // result and not a crash.
    return error(std::string("Interner Fehler: ") + e.what());
  } catch (...) {
    return error("Interner Fehler.");
  }
}

// Every branch either returns an error at once or fills `answer` and `asked`, which the shared end
// of the method logs and returns. A new tool needs a branch here and an entry in definitions().
PendroTools::Result PendroTools::dispatch(const std::string& name, const JSONValue::Object& args,
                                          const std::string& client) const {
  tools::Answer answer;
  std::string asked;
  if (name == "search_documents") {
    const JSONValue* q = argument(args, "query");
    std::optional<std::string> query = q ? q->stringValue() : std::nullopt;
    if (!query || isBlank(*query)) return error("query fehlt.");
    answer = tools::searchDocuments(*library_, *query, clamped(args, "limit", 20, 1, 100));
    asked = *query;
  } else if (name == "list_documents") {
    std::optional<DocumentCategory> category;
    std::vector<std::string> askedParts;
    // A category that is not a string is ignored and the list stays unfiltered, but an unknown
    // string is refused with the list of possible values.
    if (const JSONValue* c = argument(args, "category"); c && c->stringValue()) {
      category = documentCategory(*c->stringValue());
      if (!category) {
        return error("Unbekannte Art \u201E" + *c->stringValue() +
                     "\u201C. M\u00f6glich: " + categoryList() + ".");
      }
      askedParts.push_back(*c->stringValue());
    }
    std::optional<int64_t> year;
    // A year that is not an integer likewise means no filter.
    if (const JSONValue* y = argument(args, "year")) year = y->intValue();
    if (year) askedParts.push_back(std::to_string(*year));
    answer = tools::listDocuments(*library_, category, year, clamped(args, "limit", 50, 1, 200));
    // With category "invoice" and year 2026 the log shows "invoice 2026"; without filters it shows
    // an empty text.
    asked = text::join(askedParts, " ");
  } else if (name == "get_document" || name == "document_file") {
    // Both tools take the same id and fail in the same way, so they share one branch. `found`
    // stays empty if the id is unusable or the lookup finds nothing.
    std::optional<Uuid> id = documentId(argument(args, "id"));
    std::optional<tools::Answer> found;
    if (id) {
      found = name == "get_document" ? tools::getDocument(*library_, *id)
                                     : tools::documentFile(*library_, *id);
    }
    if (!found) return error(kNoDocument);
    answer = std::move(*found);
    // Logs the parsed id in its standard form, not the text the client sent. `id` is set here,
    // because `found` can only be filled when it is.
    asked = id->toString();
  } else if (name == "upcoming_deadlines") {
    // The log gets the clamped number, the one actually used: a request for 1000 days is recorded
    // as "365 Tage".
    int64_t days = clamped(args, "days", 60, 1, 365);
    answer = tools::upcomingDeadlines(*library_, days, now());
    asked = std::to_string(days) + " Tage";
  } else {
    return error("Unbekanntes Werkzeug " + name + ".");
  }
  // Reached only on success, which includes an answer with no matching documents.
  log(client, name, asked, answer.documents);
  return {std::move(answer.text), false, std::nullopt};
}

// Tells a folder that may not be listed apart from one that does not exist yet. The latter counts
// as readable, so a new library gives empty results and not an error.
bool PendroTools::isReadable() const {
  FileSystem& fs = library_->fileSystem();
  std::filesystem::path documents = library_->root() / "Documents";
  if (!fs.exists(documents)) return true;  // a new, empty library
  return fs.canList(documents);
}

std::optional<Uuid> PendroTools::documentId(const JSONValue* id) {
  if (!id) return std::nullopt;
  std::optional<std::string> s = id->stringValue();
  if (!s) return std::nullopt;
  return Uuid::parse(*s);
}

// Writes one entry with the time, client, tool and question, plus a line of id and name for each
// document up to the cap.
void PendroTools::log(const std::string& client, const std::string& tool, const std::string& asked,
                      const std::vector<StoredDocument>& documents) const {
  AIAccess::Entry entry{now(), client, tool, asked, {}};
  for (size_t i = 0; i < documents.size() && i < kMaxLoggedDocuments; ++i) {
    entry.documents.push_back(documents[i].id.toString() + " " + documents[i].name);
  }
  access_.record(entry);
}

}  // namespace pendro
