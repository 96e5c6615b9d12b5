// The catalogue of the five read-only tools through which AI programs and
// the command line reach the library, and the one entry point that runs
// them: the AI-access gate, the readability check, argument reading and
// clamping, the tool itself and the access log.
#ifndef PENDRO_ACCESS_PENDRO_TOOLS_H_
#define PENDRO_ACCESS_PENDRO_TOOLS_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/json_value.h"
#include "base/date.h"
#include "library/ai_access.h"
#include "library/document_library.h"

namespace pendro {

class PendroTools {
 public:
  struct Result {
    std::string text;  // German, plain text or Markdown
    bool isError = false;
    // A structured form of the answer; no tool fills it.
    std::optional<JSONValue::Object> structured;
  };
  using Clock = std::function<Date()>;

  PendroTools(std::shared_ptr<DocumentLibrary> library, AIAccess access);

  // The five tool definitions with their input schemas, in catalogue order.
  static const std::vector<JSONValue>& definitions();

  // Runs tool `name`. Never throws: every failure is an error result with
  // a German text. Served calls are logged under `client`.
  Result call(const std::string& name, const JSONValue::Object& arguments,
              const std::string& client) const noexcept;

  DocumentLibrary& library() const { return *library_; }
  const AIAccess& access() const { return access_; }

  // The current time for the log and for deadlines; replaceable in tests.
  Clock now = [] { return Date::now(); };

 private:
  Result dispatch(const std::string& name, const JSONValue::Object& arguments,
                  const std::string& client) const;
  bool isReadable() const;
  // The id argument of get_document and document_file: a string that
  // parses as a UUID; anything else never reaches the library.
  static std::optional<Uuid> documentId(const JSONValue* id);
  void log(const std::string& client, const std::string& tool, const std::string& asked,
           const std::vector<StoredDocument>& documents) const;

  std::shared_ptr<DocumentLibrary> library_;
  AIAccess access_;
};

}  // namespace pendro

#endif  // PENDRO_ACCESS_PENDRO_TOOLS_H_
