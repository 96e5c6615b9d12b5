// Black-box tests of the pendro executable: usage, argument errors, the
// AI-access switch and the access log.
#include <gtest/gtest.h>

#include <fstream>

#include "host/host_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::ProcessResult;
using testing::show;

// The exact text expected from pendro, compared character by character: on stdout with status 0
// when help is asked for, and through usageError() on stderr with status 2 when the arguments are
// wrong. Any change to the wording, column spacing or version in the program has to be repeated
// here. Adjacent literals are joined, so a line of output ends only at \n, not where the source
// line ends. The syntax part of several rows also appears in the expected errors and per-command
// help below.
const std::string kUsage =
    "pendro 1.1.0 \u2014 Pendro ohne Fenster: Bibliothek bereitstellen und \u00e4ndern, "
    "KI-Zugang\n"
    "\n"
    "  pendro serve                            Bibliothek f\u00fcr pendro-cli und KI-Programme "
    "bereitstellen\n"
    "  pendro access on|off|status             KI-Zugang ein- oder ausschalten, Stand zeigen\n"
    "  pendro log [--limit N] [--json]         Zugriffsprotokoll lesen\n"
    "  pendro log --clear                      Zugriffsprotokoll l\u00f6schen\n"
    "  pendro add <datei>|<ordner>|-\u2026 [--name <name>] [--json] [--quiet] "
    "[--allow-duplicates]\n"
    "                                          PDFs, Fotos und Ordner hinzuf\u00fcgen und "
    "analysieren\n"
    "  pendro inbox <ordner> [--done <ordner>] [--failed <ordner>] [--once]\n"
    "                                          Dateien aus einem Eingangsordner hinzuf\u00fcgen "
    "und "
    "weglegen\n"
    "  pendro reanalyze [<id>\u2026|--all]          neu analysieren (ohne Angabe: \u00e4ltere "
    "Analysen)\n"
    "  pendro analyze <pdf>\u2026 [--json] [--now JJJJ-MM-TT]\n"
    "                                          Scans analysieren, ohne die Bibliothek zu "
    "ber\u00fchren\n"
    "  pendro analyze <xml> [--pdf <datei>]    E-Rechnung in XML analysieren, als PDF schreiben\n"
    "  pendro analyze --text <txt>|-\u2026 [--json] [--now JJJJ-MM-TT]\n"
    "                                          anderswo gelesene Texte analysieren\n"
    "  pendro attachments <pdf>|<xml>|<id> [--extract <ordner>] [--json]\n"
    "                                          "
    "Anh\u00e4nge einer PDF-Datei oder E-Rechnung zeigen, herausschreiben\n"
    "  pendro split <pdf> [--json] [--own <name>]\u2026 [--today JJJJ-MM-TT]\n"
    "                                          Schnitte eines gestapelten Scans vorschlagen\n"
    "  pendro split <pdf> [--apply <ordner>] [--into-library] [--yes]\n"
    "                                          die Teile als PDFs schreiben, in die Bibliothek "
    "aufnehmen\n"
    "  pendro split <pdf> [--cuts 3,5|--review] [--preview <bild.png>]\n"
    "                                          Schnitte selbst setzen, einzeln pr\u00fcfen, als "
    "Bild zeigen\n"
    "  pendro split --pages <json> [--json] [--own <name>]\u2026 [--today JJJJ-MM-TT]\n"
    "                                          Schnitte f\u00fcr anderswo gelesene Seitentexte\n"
    "  pendro scan --list                      die Scanner nennen\n"
    "  pendro scan [--device <name>] [--source flatbed|adf|duplex] [--resolution <dpi>] "
    "[--mode color|gray|lineart] [--pages N] [--keep-blank] --output <datei.pdf>\n"
    "                                          scannen (leere R\u00fcckseiten weggelassen), "
    "aufrecht und durchsuchbar speichern\n"
    "  pendro scan [\u2026] --into-library [--split [--cuts 3,5|--review|--yes]]\n"
    "                                          scannen und in die Bibliothek aufnehmen, als "
    "Stapel geschnitten\n"
    "  pendro page <txt>|- [--own <name>]\u2026 [--today JJJJ-MM-TT]\n"
    "                                          die Felder einer Seite als JSON\n"
    "  pendro rename <id> <name>               umbenennen\n"
    "  pendro category <id> <art>              Art \u00e4ndern\n"
    "  pendro restore-name <id>                Namen vor der Umbenennung zur\u00fcckholen\n"
    "  pendro forward <id> <agent>             als weitergeleitet an <agent> vermerken\n"
    "  pendro delete <id> [--permanently]      in den Papierkorb legen (PDF, Eintrag und Text), "
    "oder endg\u00fcltig l\u00f6schen\n"
    "  pendro restore <name>|<id>              aus dem Papierkorb zur\u00fcckholen\n"
    "  pendro adopt-names                      vorgeschlagene Namen \u00fcbernehmen\n"
    "  pendro absorb <ordner>                  Dokumente einer anderen Bibliothek herholen\n"
    "  pendro import-legacy <verlauf.json> <pdf-ordner>\n"
    "                                          Scanverlauf der fr\u00fcheren Form einlesen\n"
    "  pendro sync <ger\u00e4te-id>                 Abgleich mit anderen Ger\u00e4ten anfordern\n"
    "  pendro web [--port N] [--open] [--read-only] [--listen <adresse>]\n"
    "                                          die Bibliothek im Browser zeigen (bis "
    "SIGINT/SIGTERM)\n"
    "  pendro watch                            \u00c4nderungen der Bibliothek melden\n"
    "  pendro config                           die Einstellungen und ihre Herkunft zeigen\n"
    "\n"
    "Bibliothek: --library <ordner>, sonst PENDRO_LIBRARY, sonst library = <ordner> in "
    "~/.config/pendro/config, sonst iCloud-Ordner oder lokale Bibliothek\n"
    "KI-Zugang und Protokoll: PENDRO_MCP_ACCESS_DIR, sonst access-dir = <ordner> in "
    "~/.config/pendro/config, sonst ~/Library/Application Support/Pendro AI Access\n"
    "Arten: invoice, receipt, hospitality, travel, contract, letter, tax, insurance, bank, "
    "payslip, health, identity, other\n";

// A usage error: the message, a blank line, the usage text.
std::string usageError(const std::string& message) { return message + "\n\n" + kUsage; }

// Help and version are successful answers: stdout only, empty stderr, status 0. The rows also fix
// precedence. The word help yields the whole usage text even as the last argument of rename,
// --version wins over the unknown --bogus after it, and --help or -h behind a command narrows the
// text to that command's rows and options.
TEST_F(HostTest, UsageAndVersion) {
  // One row is a command line and its complete stdout. The first row has an empty args list, which
  // stands for pendro started without arguments.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kUsage},
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"help"}, kUsage},
      {{"rename", "x", "help"}, kUsage},
      {{"-v"}, "1.1.0\n"},
      {{"--version"}, "1.1.0\n"},
      {{"log", "--version", "--bogus"}, "1.1.0\n"},
      {{"rename", "--help"},
       "  pendro rename <id> <name>               umbenennen\n"
       "\n"
       "Optionen: --quiet\n"
       "Immer: --library <ordner>, --help, --version\n"},
      {{"log", "-h"},
       "  pendro log [--limit N] [--json]         Zugriffsprotokoll lesen\n"
       "  pendro log --clear                      Zugriffsprotokoll l\u00f6schen\n"
       "\n"
       "Optionen: --limit N, --json, --clear\n"
       "Immer: --library <ordner>, --help, --version\n"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and show() names the row that failed.
  for (const auto& c : cases) EXPECT_TRUE(hasStreams(pendro(c.args), c.out, "", 0)) << show(c.args);
}

// Checks that --name=value works like --name value, and that a bare -- turns what follows into
// plain arguments.
TEST_F(HostTest, OptionsWithEqualsSignAndTheEndOfOptions) {
  fx_.access().record({Date{0}, "c", "t", "a", {}});
  fx_.access().record({Date{1}, "d", "u", "b", {}});
  // The expected text is taken from an unlimited run rather than spelled out. The entries get the
  // times 0 and 1 so that their order is fixed.
  ProcessResult all = onLibrary({"log", "--json"});
  ASSERT_EQ(all.status, 0) << all.err;
  // With --json each entry is one line, oldest first, so what follows the first newline is the
  // entry of client d, including its own newline. If the output had no newline, npos + 1 would
  // wrap to 0 and last would be the whole output.
  const std::string last = all.out.substr(all.out.find('\n') + 1);
  // Calls pendro() with root() because onLibrary() would pass --library and the folder as two
  // arguments, and here the joined form is under test.
  EXPECT_TRUE(
      hasStreams(pendro({"--library=" + root(), "log", "--limit=1", "--json"}), last, "", 0));
  // After -- the word --limit=1 is no longer an option but a surplus argument. log takes none,
  // hence the usage error and status 2 instead of one entry.
  EXPECT_TRUE(hasStreams(onLibrary({"log", "--json", "--", "--limit=1"}), "",
                         usageError("Zu viele Angaben: pendro log [--limit N] [--json] | pendro "
                                    "log --clear"),
                         2));
}

// Every row must end with status 2, an empty stdout and exactly the given stderr. The checks after
// the loop then show that the document, the access log and the AI switch are as they were before.
TEST_F(HostTest, ArgumentErrorsChangeNothing) {
  // A real document, so that rows using its id fail because of their arguments and not because the
  // id is unknown.
  StoredDocument doc = fx_.add("Rechnung", testing::makeInsight(DocumentCategory::invoice, "EWE"));
  const std::string id = doc.id.toString();
  // The rows separate errors that look alike. --frobnicate is unknown everywhere, while --json is
  // known but does not apply to serve. In --limit -1 the -1 is read as the value and rejected as a
  // number, not as an option, and 5x fails because the whole value must be numeric. 2026-02-30 has
  // the right form but is no calendar day.
  struct Case {
    std::vector<std::string> args;
    // The complete stderr, not a fragment. It is mostly built with usageError(), but the row with
    // the wrong kind expects its message without the usage text.
    std::string err;
  } cases[] = {
      {{"frobnicate"}, "Unbekannter Befehl frobnicate\n\n" + kUsage},
      {{"--bogus"}, usageError("Unbekannte Option --bogus")},
      {{"list", "--library"}, usageError("--library braucht einen Ordner")},
      {{"add", "x.pdf", "--name"}, usageError("--name braucht einen Wert")},
      {{"add"},
       usageError("Zu wenige Angaben: pendro add <datei>|<ordner>|-\u2026 [--name <name>] "
                  "[--json] [--quiet] [--allow-duplicates]")},
      {{"rename", id}, usageError("Zu wenige Angaben: pendro rename <id> <name>")},
      {{"rename", id, "Neu", "Name"}, usageError("Zu viele Angaben: pendro rename <id> <name>")},
      {{"delete", id, "--name", "x"},
       usageError("Die Option --name gilt nicht f\u00fcr pendro delete")},
      {{"serve", "--json"}, usageError("Die Option --json gilt nicht f\u00fcr pendro serve")},
      {{"log", "x"},
       usageError("Zu viele Angaben: pendro log [--limit N] [--json] | pendro log --clear")},
      {{"access"}, usageError("Zu wenige Angaben: pendro access on|off|status")},
      {{"access", "an"}, usageError("pendro access on|off|status")},
      {{"log", "--limit", "-1"}, usageError("--limit erwartet eine Zahl ab 0")},
      {{"log", "--limit", "5x"}, usageError("--limit erwartet eine Zahl ab 0")},
      {{"log", "--clear", "--json"}, usageError("--clear steht ohne --json und --limit")},
      // A wrong kind is answered with the kinds, not the whole usage text.
      {{"category", id, "Invoice"},
       "Unbekannte Art \u201EInvoice\u201C. M\u00f6glich: invoice (Rechnung), receipt (Beleg), "
       "hospitality (Bewirtung), travel (Tanken & Fahrt), contract (Vertrag), letter (Brief), "
       "tax (Steuer), insurance (Versicherung), bank (Bank), payslip (Gehalt), health "
       "(Gesundheit), identity (Ausweis), other (Sonstiges).\n"},
      {{"split", "a.pdf", "--review", "--quiet"},
       usageError("--quiet und --review passen nicht zusammen")},
      {{"reanalyze", "--all", id}, usageError("Entweder ids oder --all")},
      {{"sync", "../x"}, usageError("Die Ger\u00e4te-id muss ein einfacher Name sein")},
      {{"analyze"},
       usageError("Zu wenige Angaben: pendro analyze <pdf>\u2026 [--json] [--now JJJJ-MM-TT] | "
                  "pendro analyze <xml> [--pdf <datei>] | "
                  "pendro analyze --text <txt>|-\u2026 [--json] [--now JJJJ-MM-TT]")},
      {{"analyze", "a.pdf", "--now", "2026-02-30"},
       usageError("--now erwartet ein Datum JJJJ-MM-TT")},
      {{"analyze", "a.pdf", "--own", "x"},
       usageError("Die Option --own gilt nicht f\u00fcr pendro analyze")},
      {{"split", "a.pdf", "b.pdf"},
       usageError("Zu viele Angaben: pendro split <pdf> [--json] [--own <name>]\u2026 [--today "
                  "JJJJ-MM-TT] | pendro split <pdf> [--apply <ordner>] [--into-library] [--yes] | "
                  "pendro split <pdf> [--cuts 3,5|--review] [--preview <bild.png>] | pendro "
                  "split --pages <json> [--json] [--own <name>]\u2026 [--today JJJJ-MM-TT]")},
      {{"split", "--pages", "p.json", "--into-library"},
       usageError("--apply und --into-library brauchen die PDF-Datei, nicht --pages")},
      {{"split", "a.pdf", "--today", "heute"}, usageError("--today erwartet ein Datum JJJJ-MM-TT")},
      {{"split", "a.pdf", "--own", " "}, usageError("--own erwartet einen Namen")},
      {{"split", "a.pdf", "--now", "2026-01-01"},
       usageError("Die Option --now gilt nicht f\u00fcr pendro split")},
      {{"split", "a.pdf", "--frobnicate"}, usageError("Unbekannte Option --frobnicate")},
      {{"page", "a.txt", "--json"},
       usageError("Die Option --json gilt nicht f\u00fcr pendro page")},
      {{"page"},
       usageError("Zu wenige Angaben: pendro page <txt>|- [--own <name>]\u2026 [--today "
                  "JJJJ-MM-TT]")},
  };
  // Gives the log one entry to lose. With an empty log, a --clear carried out despite the error
  // would go unnoticed.
  fx_.access().record({Date{0}, "c", "t", "a", {}});
  // onLibrary() puts a valid --library in front of each row, so in the row that ends in --library
  // it is the second, valueless one that is reported.
  for (const auto& c : cases)
    EXPECT_TRUE(hasStreams(onLibrary(c.args), "", c.err, 2)) << show(c.args);
  std::vector<StoredDocument> docs = fx_.library()->documents();
  // ASSERT stops the test here if the count is wrong, since docs[0] below needs an element.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].name, "Rechnung");
  EXPECT_EQ(docs[0].insight->category, DocumentCategory::invoice);
  // Exactly one entry means that the rejected commands neither cleared the log nor added to it.
  EXPECT_EQ(fx_.access().recent(10).size(), 1u);
  // The switch is off in a new fixture, so the rejected "access an" must not have turned it on.
  EXPECT_FALSE(fx_.access().isEnabled());
}

// A wrong --library path has to be reported, not silently turned into a new empty library. This is
// a failure while running, not a usage error: status 1 and one line without the usage text.
TEST_F(HostTest, MissingLibraryFolderIsNeverCreated) {
  std::string missing = fx_.dir().string() + "/gibt-es-nicht";
  // The first element spells out its type so that the braced lists after it can convert to it.
  // args is a copy because the loop body changes it.
  for (std::vector<std::string> args : {std::vector<std::string>{"serve"},
                                        {"watch"},
                                        {"adopt-names"},
                                        {"reanalyze"},
                                        {"add", PENDRO_SOURCE_DIR "/examples/scans/scan-01.pdf"}}) {
    // Done by hand with pendro(), as onLibrary() would name the fixture's existing library.
    args.insert(args.begin(), {"--library", missing});
    EXPECT_TRUE(hasStreams(pendro(args), "", "Den Ordner " + missing + " gibt es nicht.\n", 1))
        << show(args);
  }
  // One check after the loop covers all five commands, because a folder created by any of them
  // would still be there.
  EXPECT_FALSE(fs::exists(missing));
}

// Each step is a new process, so the switch has to survive in the access directory between runs.
// The order matters: a status row reports what the steps before it left behind. Repeating on or
// off succeeds and prints the same line again.
TEST_F(HostTest, AccessSwitch) {
  // enabled is the state expected after the step has run, not before it.
  struct Step {
    std::string word;
    std::string out;
    bool enabled;
  } steps[] = {
      {"status", "KI-Zugang: aus\n", false}, {"on", "KI-Zugang: an\n", true},
      {"on", "KI-Zugang: an\n", true},       {"status", "KI-Zugang: an\n", true},
      {"off", "KI-Zugang: aus\n", false},    {"off", "KI-Zugang: aus\n", false},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(hasStreams(pendro({"access", s.word}), s.out, "", 0)) << s.word;
    // Reads the switch through the fixture as well, so that a correct message with a wrong stored
    // state still fails.
    EXPECT_EQ(fx_.access().isEnabled(), s.enabled) << s.word;
  }
}

TEST_F(HostTest, AccessSwitchThatCannotBeWritten) {
  // Creates a regular file where a folder would be needed. The temporary stream is closed at the
  // end of the statement, so the file is in place before pendro starts.
  std::ofstream(fx_.dir() / "datei") << "x";
  testing::ProcessOptions o = options();
  // Replaces the directory set by options(). A path below a regular file cannot be created
  // whatever permissions the user has, which makes the failure reproducible.
  o.env["PENDRO_MCP_ACCESS_DIR"] = (fx_.dir() / "datei" / "access").string();
  // Uses runProcess() directly because pendro() builds its own options and would lose the changed
  // directory.
  ProcessResult r = testing::runProcess(PENDRO_PATH, {"access", "on"}, o);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Konnte den KI-Zugang in " + fx_.dir().string() +
                       "/datei/access nicht einschalten: ein Teil des Pfads ist kein Ordner.\n");
  EXPECT_EQ(r.status, 1);
}

// Follows one log through its life: empty, two entries with a broken line between them, limited,
// cleared.
TEST_F(HostTest, LogReadableJsonLimitAndClear) {
  // Only the readable form says that the log is empty. The --json run at the end of the test
  // expects no output for the same state.
  ProcessResult r = pendro({"log"});
  EXPECT_EQ(r.out, "Das Zugriffsprotokoll ist leer.\n");
  EXPECT_EQ(r.status, 0);

  AIAccess access = fx_.access();
  // 2026-01-15T10:20:30Z is 11:20:30 in Berlin (the tests' TZ).
  access.record({*dates::parseIso8601("2026-01-15T10:20:30Z"),
                 "Claude \u00B7 N 1.0",
                 "search_documents",
                 "strom rechnung",
                 {"6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42 Rechnung Stadtwerke"}});
  // Append mode keeps the entry written above. The line that is not JSON must be skipped without a
  // message and without hiding the entry after it.
  std::ofstream(access.logFile(), std::ios::app) << "kein JSON\n";
  // Summer time and a change of day: 22:00 UTC is midnight in Berlin, so the readable log shows
  // 2026-07-02 00:00:00. The empty question and document list must leave out the quotation marks
  // and the list lines.
  access.record({*dates::parseIso8601("2026-07-01T22:00:00Z"), "cli", "list_documents", "", {}});

  r = pendro({"log"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "2026-01-15 11:20:30  Claude \u00B7 N 1.0\n"
            "  search_documents \u201Estrom rechnung\u201C\n"
            "  - 6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42 Rechnung Stadtwerke\n"
            "2026-07-02 00:00:00  cli\n"
            "  list_documents\n");

  // The limit counts from the newest entry. JSON keeps the time in UTC and writes empty fields
  // out, unlike the readable form.
  r = pendro({"log", "--limit", "1", "--json"});
  EXPECT_EQ(r.out,
            "{\"at\":\"2026-07-01T22:00:00Z\",\"client\":\"cli\",\"tool\":\"list_documents\","
            "\"asked\":\"\",\"documents\":[]}\n");
  // Zero is a valid limit and prints nothing, not even the sentence for an empty log, because the
  // log does have entries.
  r = pendro({"log", "--limit", "0"});
  EXPECT_EQ(r.out, "");

  r = pendro({"log", "--clear"});
  EXPECT_EQ(r.out, "Zugriffsprotokoll gel\u00f6scht.\n");
  EXPECT_EQ(r.status, 0);
  // Clearing removes the file itself, so the next run also covers reading a log that does not
  // exist.
  EXPECT_FALSE(fs::exists(access.logFile()));
  r = pendro({"log", "--json"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace pendro
