// pendro access on|off|status, pendro log.
#include <charconv>
#include <ostream>

#include "host/commands.h"
#include "host/messages.h"

namespace pendro::host {

namespace {

constexpr size_t kDefaultLogLimit = 20;

// A count given as plain decimal digits.
std::optional<size_t> count(const std::string& text) {
  size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

void printEntry(std::ostream& out, const AIAccess::Entry& e) {
  out << localTime(e.at) << "  " << e.client << "\n  " << e.tool;
  if (!e.asked.empty()) out << " \u201E" << e.asked << "\u201C";
  out << "\n";
  for (const std::string& d : e.documents) out << "  - " << d << "\n";
}

}  // namespace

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
    if (ctx.flag("json") || ctx.option("limit"))
      throw UsageError("--clear steht ohne --json und --limit");
    access.clearLog();
    ctx.io.out << "Zugriffsprotokoll gel\u00f6scht.\n";
    return 0;
  }
  size_t limit = kDefaultLogLimit;
  if (std::optional<std::string> given = ctx.option("limit")) {
    std::optional<size_t> n = count(*given);
    if (!n) throw UsageError("--limit erwartet eine Zahl ab 0");
    limit = *n;
  }
  std::vector<std::string> lines = access.recentLines(limit);
  if (ctx.flag("json")) {
    for (const std::string& line : lines) ctx.io.out << line << "\n";
    return 0;
  }
  if (lines.empty() && limit > 0) ctx.io.out << "Das Zugriffsprotokoll ist leer.\n";
  for (const std::string& line : lines) printEntry(ctx.io.out, *AIAccess::decode(line));
  return 0;
}

}  // namespace pendro::host
