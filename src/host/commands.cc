/*
 * Ties each command name to the syntax it accepts and to the function that carries it out. An
 * entry holds the name, usage lines, arguments and options on one side and a run function on the
 * other. In host.cc, program() takes the syntaxes from this table to scan the command line and to
 * write the usage text; resolve() then looks up the entry by the first word, and run() calls its
 * function with a Context. Scanning and dispatch thus work from the same entries and cannot drift
 * apart. Arguments and options that several commands share are constants, copied into the entries
 * when the table is built.
 */
#include "host/commands.h"

namespace pendro::host {

namespace {

using commandline::Argument;
using commandline::Option;
using commandline::ValueKind;

// The single document a command works on, for entries that need exactly one. It stands first in
// their arguments, and the functions count on that place: Context drops the command's name, so
// "rename <id> <name>" leaves the id in ctx.words[0] and the name in ctx.words[1]. The reanalyze
// entry spells out an id argument of its own, because there it may be left out or repeated.
const Argument kId{.name = "id", .kind = ValueKind::id};
// A bare switch: no value kind is given. Its name matters beyond the entries that list it, since
// run() in host.cc asks for flag("json"), without the dashes, to keep the output stream open under
// --quiet. Renamed here alone, the option would no longer be recognised there and the JSON would
// be silenced with the result lines.
const Option kJson{.name = "--json"};
// Shared by split and page. It may be given several times, one name each, which their usage lines
// show by the ellipsis after the closing bracket; repeatable and that ellipsis have to change
// together.
const Option kOwn{
    .name = "--own", .value = ValueKind::text, .placeholder = "<name>", .repeatable = true};
// Also shared by split and page. The analyze command has an option of the same kind called --now,
// so a caller of Context::day() has to pass the name its own entry declares, "today" or "now".
// That method reads the JJJJ-MM-TT form the usage lines promise and throws a UsageError for
// anything else.
const Option kToday{.name = "--today", .value = ValueKind::date};

}  // namespace

// Hands out one table for the whole program, by reference, because a Call keeps a pointer to the
// command found in it. The table is built on the first call rather than at start-up, but the
// constants above are initialised at start-up: calling this from the initialiser of a global in
// another source file could copy them before they are ready.
const std::vector<Command>& commands() {
  // Usage lines and argument lists are written separately, so a change to one needs the same
  // change in the other. docs_test.cc takes its words from the usage text: "access on|off|status"
  // yields access, on, off and status, and each must appear in the man page and the completion.
  // Within an entry the designated fields must keep the order of their declaration; those left out
  // take their defaults. The same option name can differ between commands: --pages takes a number
  // in scan, but is a switch in split, where the JSON file is the positional argument. The --text
  // switch of analyze works likewise.
  static const std::vector<Command> table = {
      {.syntax = {.name = "serve",
                  .usage = {{"serve",
                             "Bibliothek f\u00fcr pendro-cli und KI-Programme bereitstellen"}}},
       .run = runServe},
      {.syntax = {.name = "access",
                  .usage = {{"access on|off|status",
                             "KI-Zugang ein- oder ausschalten, Stand zeigen"}},
                  .arguments = {{.name = "on|off|status",
                                 .kind = ValueKind::words,
                                 .words = {"on", "off", "status"}}}},
       .run = runAccess},
      {.syntax = {.name = "log",
                  .usage = {{"log [--limit N] [--json]", "Zugriffsprotokoll lesen"},
                            {"log --clear", "Zugriffsprotokoll l\u00f6schen"}},
                  .options = {{.name = "--limit", .value = ValueKind::number},
                              kJson,
                              {.name = "--clear"}}},
       .run = runLog},
      {.syntax =
           {.name = "add",
            .usage = {{"add <pdf>\u2026 [--name <name>]", "Scans hinzuf\u00fcgen und analysieren"}},
            .arguments =
                {{.name = "pdf", .kind = ValueKind::file, .repeated = true, .pattern = "*.pdf"}},
            .options = {{.name = "--name", .value = ValueKind::text, .placeholder = "<name>"}}},
       .run = runAdd},
      {.syntax = {.name = "reanalyze",
                  .usage = {{"reanalyze [<id>\u2026|--all]",
                             "neu analysieren (ohne Angabe: \u00e4ltere Analysen)"}},
                  .arguments =
                      {{.name = "id", .kind = ValueKind::id, .optional = true, .repeated = true}},
                  .options = {{.name = "--all"}}},
       .run = runReanalyze},
      {.syntax =
           {.name = "analyze",
            .usage = {{"analyze <pdf>\u2026 [--json] [--now JJJJ-MM-TT]",
                       "Scans analysieren, ohne die Bibliothek zu ber\u00fchren"},
                      {"analyze --text <txt>|-\u2026 [--json] [--now JJJJ-MM-TT]",
                       "anderswo gelesene Texte analysieren"}},
            .arguments =
                {{.name = "pdf", .kind = ValueKind::file, .repeated = true, .pattern = "*.pdf"}},
            .options = {kJson, {.name = "--now", .value = ValueKind::date}, {.name = "--text"}}},
       .run = runAnalyze},
      {.syntax = {.name = "split",
                  .usage =
                      {{"split <pdf> [--json] [--own <name>]\u2026 [--today JJJJ-MM-TT]",
                        "Schnitte eines gestapelten Scans vorschlagen"},
                       {"split <pdf> [--apply <ordner>] [--into-library] [--yes]",
                        "die Teile als PDFs schreiben, in die Bibliothek aufnehmen"},
                       {"split <pdf> [--cuts 3,5|--review] [--preview <bild.png>]",
                        "Schnitte selbst setzen, einzeln pr\u00fcfen, als Bild zeigen"},
                       {"split --pages <json> [--json] [--own <name>]\u2026 [--today JJJJ-MM-TT]",
                        "Schnitte f\u00fcr anderswo gelesene Seitentexte"}},
                  .arguments = {{.name = "pdf", .kind = ValueKind::file, .pattern = "*.pdf"}},
                  .options = {kJson,
                              kOwn,
                              kToday,
                              {.name = "--apply", .value = ValueKind::folder},
                              {.name = "--into-library"},
                              {.name = "--pages"},
                              {.name = "--cuts", .value = ValueKind::text, .placeholder = "3,5"},
                              {.name = "--review"},
                              {.name = "--preview", .value = ValueKind::file,
                               .placeholder = "bild.png"},
                              {.name = "--yes"}}},
       .run = runSplit},
      {.syntax = {.name = "scan",
                  .usage = {{"scan --list", "die Scanner nennen"},
                            {"scan [--device <name>] [--source flatbed|adf|duplex] "
                             "[--resolution <dpi>] [--mode color|gray|lineart] [--pages N] "
                             "[--keep-blank] --output <datei.pdf>",
                             "scannen (leere R\u00fcckseiten weggelassen), aufrecht und "
                             "durchsuchbar speichern"},
                            {"scan [\u2026] --into-library [--split [--cuts 3,5|--review|--yes]]",
                             "scannen und in die Bibliothek aufnehmen, als Stapel geschnitten"}},
                  .options = {{.name = "--list"},
                              {.name = "--device", .value = ValueKind::text},
                              {.name = "--source",
                               .value = ValueKind::words,
                               .words = {"flatbed", "adf", "duplex"}},
                              {.name = "--resolution", .value = ValueKind::number,
                               .placeholder = "dpi"},
                              {.name = "--mode",
                               .value = ValueKind::words,
                               .words = {"color", "gray", "lineart"}},
                              {.name = "--pages", .value = ValueKind::number},
                              {.name = "--keep-blank"},
                              {.name = "--output", .value = ValueKind::file,
                               .placeholder = "datei.pdf"},
                              {.name = "--into-library"},
                              {.name = "--split"},
                              {.name = "--cuts", .value = ValueKind::text, .placeholder = "3,5"},
                              {.name = "--review"},
                              {.name = "--yes"}}},
       .run = runScan},
      {.syntax = {.name = "page",
                  .usage = {{"page <txt>|- [--own <name>]\u2026 [--today JJJJ-MM-TT]",
                             "die Felder einer Seite als JSON"}},
                  .arguments = {{.name = "txt", .kind = ValueKind::file, .pattern = "*.txt"}},
                  .options = {kOwn, kToday}},
       .run = runPage},
      {.syntax = {.name = "rename",
                  .usage = {{"rename <id> <name>", "umbenennen"}},
                  .arguments = {kId, {.name = "name"}}},
       .run = runRename},
      {.syntax = {.name = "category",
                  .usage = {{"category <id> <art>", "Art \u00e4ndern"}},
                  .arguments = {kId, {.name = "art", .kind = ValueKind::category}}},
       .run = runCategory},
      {.syntax = {.name = "restore-name",
                  .usage = {{"restore-name <id>", "Namen vor der Umbenennung zur\u00fcckholen"}},
                  .arguments = {kId}},
       .run = runRestoreName},
      {.syntax = {.name = "forward",
                  .usage = {{"forward <id> <agent>", "als weitergeleitet an <agent> vermerken"}},
                  .arguments = {kId, {.name = "agent"}}},
       .run = runForward},
      {.syntax = {.name = "delete",
                  .usage = {{"delete <id>", "l\u00f6schen (PDF, Eintrag und Text)"}},
                  .arguments = {kId}},
       .run = runDelete},
      {.syntax = {.name = "adopt-names",
                  .usage = {{"adopt-names", "vorgeschlagene Namen \u00fcbernehmen"}}},
       .run = runAdoptNames},
      {.syntax = {.name = "absorb",
                  .usage = {{"absorb <ordner>", "Dokumente einer anderen Bibliothek herholen"}},
                  .arguments = {{.name = "ordner", .kind = ValueKind::folder}}},
       .run = runAbsorb},
      {.syntax = {.name = "import-legacy",
                  .usage = {{"import-legacy <verlauf.json> <pdf-ordner>",
                             "Scanverlauf der fr\u00fcheren Form einlesen"}},
                  .arguments =
                      {{.name = "verlauf.json", .kind = ValueKind::file, .pattern = "*.json"},
                       {.name = "pdf-ordner", .kind = ValueKind::folder}}},
       .run = runImportLegacy},
      {.syntax = {.name = "sync",
                  .usage = {{"sync <ger\u00e4te-id>",
                             "Abgleich mit anderen Ger\u00e4ten anfordern"}},
                  .arguments = {{.name = "ger\u00e4te-id"}}},
       .run = runSync},
      {.syntax = {.name = "web",
                  .usage = {{"web [--port N] [--open] [--read-only] [--listen <adresse>]",
                             "die Bibliothek im Browser zeigen (bis SIGINT/SIGTERM)"}},
                  .options = {{.name = "--port", .value = ValueKind::number},
                              {.name = "--open"},
                              {.name = "--read-only"},
                              {.name = "--listen", .value = ValueKind::text,
                               .placeholder = "adresse"}}},
       .run = runWeb},
      {.syntax = {.name = "watch", .usage = {{"watch", "\u00c4nderungen der Bibliothek melden"}}},
       .run = runWatch},
  };
  // Nothing alters the table once it is built, so pointers to its entries stay valid until static
  // objects are destroyed at exit.
  return table;
}

}  // namespace pendro::host
