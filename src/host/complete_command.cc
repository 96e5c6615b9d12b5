// pendro __complete ids: what the shell completions ask at completion time.
// Only reads the library (through the catalogue cache, so that a
// completion stays quick in a large library) and prints nothing for people.
#include <ostream>

#include "host/commands.h"

namespace pendro::host {

namespace {

// A name on one line of its own: tabs and line breaks become blanks.
std::string oneLine(std::string name) {
  for (char& c : name) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return name;
}

}  // namespace

int runComplete(Context& ctx) {
  if (ctx.words.front() != "ids") throw UsageError("Unbekannte Frage " + ctx.words.front());
  for (const StoredDocument& d : ctx.library()->documents())
    ctx.io.out << d.id.toString() << "\t" << oneLine(d.name) << "\n";
  return 0;
}

}  // namespace pendro::host
