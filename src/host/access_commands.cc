// pendro access on|off|status, pendro log.
#include <ostream>

#include "host/commands.h"
#include "host/messages.h"

namespace pendro::host {

namespace {

constexpr size_t kDefaultLogLimit = 20;

void printEntry(std::ostream& out, const AIAccess::Entry& e) {
  out << localTime(e.at) << "  " << e.client << "\n  " << e.tool;
  // An entry without a question ends after the tool name, so no empty pair of quotation marks
  // appears.
  if (!e.asked.empty()) out << " \u201E" << e.asked << "\u201C";
  out << "\n";
  for (const std::string& d : e.documents) out << "  - " << d << "\n";
}

}  // namespace

// Takes the first word, so the caller must pass at least one. After a successful on or off the
// status line below follows as well, and it shows what isEnabled() then reports, not the word that
// was given.
int runAccess(Context& ctx) {
  const AIAccess& access = ctx.location.access;
  const std::string& word = ctx.words.front();
  if (word == "on" || word == "off") {
    if (std::error_code ec = access.setEnabled(word == "on")) {
      throw Failure("Konnte den KI-Zugang in " + access.directory().string() + " nicht " +
                    (word == "on" ? "einschalten: " : "ausschalten: ") + describeCause(ec) + ".");
    }
  } else if (word != "status") {
    throw UsageError("pendro access on|off|status");
  }
  ctx.io.out << "KI-Zugang: " << (access.isEnabled() ? "an" : "aus") << "\n";
  return 0;
}

int runLog(Context& ctx) {
  const AIAccess& access = ctx.location.access;
  if (ctx.flag("clear")) {
    // Checked before clearLog(), so a refused combination deletes nothing.
    if (ctx.flag("json") || ctx.option("limit"))
      throw UsageError("--clear steht ohne --json und --limit");
    access.clearLog();
    ctx.io.out << "Zugriffsprotokoll gel\u00f6scht.\n";
    return 0;
  }
  const size_t limit = static_cast<size_t>(ctx.scan.integer("limit", 0).value_or(kDefaultLogLimit));
  std::vector<std::string> lines = access.recentLines(limit);
  // JSON output passes the log's lines through undecoded; an empty log prints nothing, so the
  // output holds entries alone.
  if (ctx.flag("json")) {
    for (const std::string& line : lines) ctx.io.out << line << "\n";
    return 0;
  }
  // With --limit 0 an empty result says nothing about the log, so the message is held back.
  if (lines.empty() && limit > 0) ctx.io.out << "Das Zugriffsprotokoll ist leer.\n";
  for (const std::string& line : lines) printEntry(ctx.io.out, *AIAccess::decode(line));
  return 0;
}

}  // namespace pendro::host
