// pendro add: files, photos, folders and standard input into the library,
// each document added as soon as it is analysed.
#include <ostream>

#include "base/date.h"
#include "base/json.h"
#include "base/text.h"
#include "host/add_inputs.h"
#include "host/adding.h"
#include "host/commands.h"
#include "host/messages.h"
#include "host/progress.h"
#include "understanding/dossier.h"

namespace pendro::host {

namespace {

// One object per input: {"input", "id", "name", "category"} for a new
// document, {"input", "duplicateOf", "error"} for a copy, {"input",
// "error"} for a failure.
std::string resultJson(const AddResult& r) {
  json::Value o = json::Value::object();
  o.set("input", json::Value::string(r.label));
  if (r.added) {
    o.set("id", json::Value::string(r.added->id.toString()));
    o.set("name", json::Value::string(r.added->name));
    if (r.added->insight)
      o.set("category", json::Value::string(std::string(rawValue(r.added->insight->category))));
  }
  if (r.duplicateOf) o.set("duplicateOf", json::Value::string(r.duplicateOf->id.toString()));
  if (!r.error.empty()) o.set("error", json::Value::string(r.error));
  return json::write(o);
}

}  // namespace

int runAdd(Context& ctx) {
  const bool quiet = ctx.flag("quiet");
  const bool asJson = ctx.flag("json");
  const AddOptions options{ctx.option("name"), ctx.flag("allow-duplicates")};
  // Guarded from here on: no thread may start before, or a signal could
  // land on one that does not block it.
  std::mutex outputMutex;
  Interruption interruption(
      [&] {
        std::lock_guard lock(outputMutex);
        ctx.io.err << "\nAbbruch: Was schon analysiert wird, kommt noch hinzu; ein zweites "
                      "Strg+C beendet sofort.\n";
        ctx.io.err.flush();
      },
      [&] {
        removeTemporaryPdfs();
        ctx.io.out.flush();
        ctx.io.err << "\nAbgebrochen.\n";
        ctx.io.err.flush();
      });
  std::shared_ptr<DocumentLibrary> library = ctx.library();

  int status = 0;
  const std::vector<AddInput> inputs = gatherInputs(ctx.words, ctx.path("."), library->root());
  ProgressBar progress(ctx.io.err, ctx.errIsTerminal && !quiet, "Hinzuf\u00fcgen", inputs.size());
  const bool complete =
      addInputs(*library, inputs, options, ctx.io.in, &interruption, [&](AddResult&& r) {
        std::lock_guard lock(outputMutex);
        if (!r.error.empty()) {
          progress.print(ctx.io.err, r.label + ": " + r.error);
          status = 1;
        }
        if (asJson) {
          progress.print(ctx.io.out, resultJson(r));
        } else if (r.added && !quiet) {
          progress.print(ctx.io.out, addedLine(r.label, *r.added));
        }
        progress.step();
      });
  progress.finish();
  if (!complete) {
    std::lock_guard lock(outputMutex);
    ctx.io.err << "Abgebrochen: Was bis dahin fertig war, ist in der Bibliothek.\n";
    status = 1;
  }
  return status;
}

}  // namespace pendro::host
