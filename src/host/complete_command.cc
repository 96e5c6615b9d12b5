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
  // Ids and names are all the index needs to give: no record is taken in
  // full. Printed once the read is through, as read() may run it again.
  std::string lines;
  ctx.library()->read([&](DocumentLibrary::View& view) {
    lines.clear();
    for (size_t i = 0; i < view.documents().size(); ++i) {
      lines += view.documents()[i].id.toString() + "\t" + oneLine(std::string(view.name(i))) + "\n";
    }
  });
  ctx.io.out << lines;
  return 0;
}

}  // namespace pendro::host
